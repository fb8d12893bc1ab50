// A recorder in place of the system log, so that tests can check the
// facility a log was opened with and every text sent to it. It defines
// openlog and syslog themselves: include it in one file of a test program,
// and only in programs that must not reach the real system log.
#pragma once

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

struct SyslogRecord {
    std::string ident;
    int option = -1;
    int facility = -1;
    std::vector<std::pair<int, std::string>> lines; // priority, text
};

static SyslogRecord &recordedSyslog()
{
    static SyslogRecord record;
    return record;
}

extern "C" void openlog(const char *ident, int option, int facility)
{
    recordedSyslog().ident = ident != nullptr ? ident : "";
    recordedSyslog().option = option;
    recordedSyslog().facility = facility;
}

extern "C" void syslog(int priority, const char *format, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    recordedSyslog().lines.emplace_back(priority, text);
}
