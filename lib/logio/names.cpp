// Names of the syslog facilities and severities, with and without "LOG_".
#include "logio/logio.h"

#include <stddef.h>
#include <strings.h>

// Maps syslog names to numbers and back through two constant tables searched from front to back.
// lookUp and nameOf take a table by reference, so its length comes from its type and new rows need
// no other change.
struct Name {
    const char *text;
    int value;
};

// The first entry of a value is the name given back.
static const Name FACILITIES[] = {
    {"KERN", 0},     {"USER", 8},     {"MAIL", 16},    {"DAEMON", 24},  {"AUTH", 32},    {"LPR", 48},
    {"NEWS", 56},    {"UUCP", 64},    {"CRON", 72},    {"LOCAL0", 128}, {"LOCAL1", 136}, {"LOCAL2", 144},
    {"LOCAL3", 152}, {"LOCAL4", 160}, {"LOCAL5", 168}, {"LOCAL6", 176}, {"LOCAL7", 184},
};

static const Name SEVERITIES[] = {
    {"EMERG", 0}, {"ALERT", 1}, {"CRIT", 2}, {"ERR", 3}, {"WARNING", 4}, {"NOTICE", 5}, {"INFO", 6}, {"DEBUG", 7},
};

// Case is ignored and one "LOG_" is skipped: "log_local0" gives 128. Null and unknown names give
// -1, which initSyslog tests for.
template <size_t N>
static int lookUp(const Name (&table)[N], const char *name)
{
    if (name == nullptr)
        return -1;
    if (strncasecmp(name, "LOG_", 4) == 0)
        name += 4;
    for (const Name &n : table) {
        if (strcasecmp(n.text, name) == 0)
            return n.value;
    }
    return -1;
}

template <size_t N>
static const char *nameOf(const Name (&table)[N], int value)
{
    for (const Name &n : table) {
        if (n.value == value)
            return n.text;
    }
    return nullptr;
}

int logioFacilityStringToInt(const char *name)
{
    return lookUp(FACILITIES, name);
}

// Facility codes are the shifted syslog values, so LOCAL0 is 16 * 8 = 128, while code 16 gives
// MAIL. An unknown code gives null.
const char *logioIntToFacilityString(int code)
{
    return nameOf(FACILITIES, code);
}

int logioSeverityStringToInt(const char *name)
{
    return lookUp(SEVERITIES, name);
}

const char *logioIntToSeverityString(int level)
{
    return nameOf(SEVERITIES, level);
}
