// Log handles: initialisation, thresholds and writing whole lines.
#include "logio/logio.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <strings.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// Sends log lines whole: logioInit fixes one target per handle and logioMsg writes each line
// there. The target is a caller's function, the system log or a stream, tried in that order by
// writeLine. A log file is opened and closed again for every line, while the standard streams are
// just flushed. The handle's mutex guards its threshold, prefix and message buffer, so logioInit
// must have run before a handle is used.
static bool isStdout(const char *path)
{
    return strcmp(path, "-") == 0 || strcasecmp(path, "stdout") == 0;
}

static bool isStderr(const char *path)
{
    return strcasecmp(path, "stderr") == 0;
}

bool logioIsAbsolutePath(const char *text)
{
    if (text == nullptr)
        return false;
    return text[0] == '/' || isStdout(text) || isStderr(text);
}

FILE *logioOpenLogFile(LOGIO *lp)
{
    if (lp == nullptr)
        return nullptr;
    if (isStderr(lp->path))
        return stderr;
    if (isStdout(lp->path))
        return stdout;
    return fopen(lp->path, "a+");
}

// Closing a standard stream would cut off the rest of the program, so those are flushed instead.
static void closeLogFile(FILE *fp)
{
    if (fp == stdout || fp == stderr)
        fflush(fp);
    else
        fclose(fp);
}

int CloseFp(FILE *stream, int value)
{
    if (stream != nullptr)
        fclose(stream);
    return value;
}

char *logioTstamp(char *buffer)
{
    static char shared[64];
    if (buffer == nullptr)
        buffer = shared;
    time_t now = time(nullptr);
    struct tm tm;
    // 1 February 2024, 14:05:09 becomes 2024:032-14:05:09, %j being the day of the year. A failure
    // gives an empty string.
    if (localtime_r(&now, &tm) == nullptr || strftime(buffer, 64, "%Y:%j-%H:%M:%S", &tm) == 0)
        buffer[0] = 0;
    return buffer;
}

// Sets up the system log from the text after "syslog" or "syslogd".
static bool initSyslog(LOGIO *lp, const char *rest)
{
    int facility = LOG_USER;
    // For "syslog:local0" rest is ":local0", and one character of any kind is skipped. Both
    // "syslog" and "syslog:" keep LOG_USER.
    if (*rest != 0)
        ++rest; // the separator
    if (*rest != 0) {
        facility = logioFacilityStringToInt(rest);
        if (facility < 0) {
            errno = EINVAL;
            return false;
        }
    }
    lp->syslogd = true;
    // openlog may keep the pointer to pname, so the handle must stay in place while the system log
    // is in use. Its settings belong to the whole process: the latest call wins.
    openlog(lp->pname, LOG_CONS, facility);
    return true;
}

bool logioInit(LOGIO *lp, const char *destination, LOGIO_FUNC func, const char *name)
{
    if (lp == nullptr)
        return true;
    if (destination != nullptr && func != nullptr) {
        errno = EINVAL;
        return false;
    }
    pthread_mutex_init(&lp->mutex, nullptr);
    lp->syslogd = false;
    lp->func = nullptr;
    lp->path[0] = 0;
    lp->prefix[0] = 0;
    lp->msgbuf[0] = 0;
    lp->threshold = LOG_INFO;
    snprintf(lp->pname, sizeof lp->pname, "%s", name != nullptr ? name : "");

    if (func != nullptr) {
        lp->func = func;
        return true;
    }
    if (destination == nullptr)
        destination = "-";
    if (strlen(destination) > LOGIO_MAX_DEST) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (strncasecmp(destination, "syslogd", 7) == 0 || strncasecmp(destination, "syslog", 6) == 0) {
        strcpy(lp->path, destination);
        // The longer word is tried first; otherwise the d of "syslogd:local0" would be taken for
        // the separator.
        return initSyslog(lp, destination + (strncasecmp(destination, "syslogd", 7) == 0 ? 7 : 6));
    }

    if (logioIsAbsolutePath(destination)) {
        strcpy(lp->path, destination);
    } else {
        // The working directory goes into the path now, so a later chdir does not move the log.
        char cwd[LOGIO_MAX_DEST + 1];
        if (getcwd(cwd, sizeof cwd) == nullptr)
            return false;
        // A cut path would name another file: refuse it instead.
        if (strlen(cwd) + 1 + strlen(destination) > LOGIO_MAX_DEST) {
            errno = ENAMETOOLONG;
            return false;
        }
        size_t n = strlen(cwd);
        memcpy(lp->path, cwd, n);
        lp->path[n] = '/';
        strcpy(lp->path + n + 1, destination);
    }
    // A trial opening creates the file and reports a bad path here, since writeLine drops the line
    // silently when the file cannot be opened.
    FILE *fp = logioOpenLogFile(lp);
    if (fp == nullptr)
        return false;
    closeLogFile(fp);
    return true;
}

int logioThreshold(LOGIO *lp)
{
    if (lp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    pthread_mutex_lock(&lp->mutex);
    int threshold = lp->threshold;
    pthread_mutex_unlock(&lp->mutex);
    return threshold;
}

int logioSetThreshold(LOGIO *lp, int level)
{
    if (lp == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (level < LOG_EMERG || level > LOG_DEBUG)
        return -1;
    pthread_mutex_lock(&lp->mutex);
    lp->threshold = level;
    pthread_mutex_unlock(&lp->mutex);
    return level;
}

void logioSetPrefix(LOGIO *lp, const char *prefix)
{
    if (lp == nullptr || prefix == nullptr)
        return;
    pthread_mutex_lock(&lp->mutex);
    snprintf(lp->prefix, sizeof lp->prefix, "%s", prefix);
    pthread_mutex_unlock(&lp->mutex);
}

// The caller must hold the mutex, because msgbuf is shared by all lines of the handle. Larger
// levels are less severe: with the threshold at LOG_INFO (6) a LOG_DEBUG (7) line is dropped.
static void writeLine(LOGIO *lp, int level, const char *format, va_list ap)
{
    if (level > lp->threshold)
        return;
    vsnprintf(lp->msgbuf, sizeof lp->msgbuf, format, ap);
    size_t len = strlen(lp->msgbuf);
    while (len > 0 && lp->msgbuf[len - 1] == '\n')
        lp->msgbuf[--len] = 0;

    if (lp->func != nullptr) {
        // The function runs with the mutex held: it must not log to this handle or change it, and
        // must copy the text if it keeps it.
        lp->func(lp->msgbuf);
        return;
    }

    char tag[LOGIO_MAX_PREFIX + LOGIO_MAX_NAME + 64];
    snprintf(tag, sizeof tag, "%s%s%s[%d:%lx]", lp->prefix, lp->prefix[0] != 0 ? " " : "", lp->pname,
             (int)getpid(), (unsigned long)syscall(SYS_gettid));

    if (lp->syslogd) {
        // The message is data, never a format.
        syslog(level, "%s %s", tag, lp->msgbuf);
        return;
    }
    FILE *fp = logioOpenLogFile(lp);
    if (fp == nullptr)
        return;
    char stamp[64];
    fprintf(fp, "%s %s %s\n", logioTstamp(stamp), tag, lp->msgbuf);
    closeLogFile(fp);
}

void logioMsg(LOGIO *lp, int level, const char *format, ...)
{
    LOGIO local;
    if (lp == nullptr) {
        // Each line of the null handle gets a handle of its own, so these
        // lines are not serialised with each other.
        logioInit(&local, "stdout", nullptr, "logioMsg");
        lp = &local;
    }
    va_list ap;
    va_start(ap, format);
    pthread_mutex_lock(&lp->mutex);
    writeLine(lp, level, format, ap);
    pthread_mutex_unlock(&lp->mutex);
    va_end(ap);
    // Just the handle made here is torn down; a caller's mutex is needed for the next line.
    if (lp == &local)
        pthread_mutex_destroy(&local.mutex);
}
