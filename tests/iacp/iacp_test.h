// Shared by the IACP tests: attributes that keep waits short, and a log
// handle whose lines the test can read.
#pragma once

#include "iacp/iacp.h"

#include <mutex>
#include <string>
#include <vector>

namespace iacptest {

inline std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<std::string> &logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void keepLine(const char *text)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().push_back(text);
}

// A log handle that keeps every line (threshold LOG_DEBUG) instead of
// printing it.
inline LOGIO *capturingLog()
{
    static LOGIO log;
    static bool ready = false;
    if (!ready) {
        logioInit(&log, nullptr, keepLine, "test");
        ready = true;
    }
    logioSetThreshold(&log, LOG_DEBUG);
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().clear();
    return &log;
}

inline bool logged(const std::string &part)
{
    std::lock_guard<std::mutex> lock(logMutex());
    for (const auto &line : logLines())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The defaults with a short pause between connection attempts.
inline IACP_ATTR quickAttr()
{
    IACP_ATTR attr = IACP_DEFAULT_ATTR;
    attr.at_wait = 50;
    return attr;
}

}  // namespace iacptest
