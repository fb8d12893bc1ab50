// Shared pieces of the SeedLink client tests.
#pragma once

#include "seedlink/seedlink.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace sltest {

// Collects every message of the process-wide log. The print functions stay
// installed for the whole test program (the log keeps a print function once
// set), so each test starts by clearing the text.
class LogCapture {
public:
    explicit LogCapture(int verbosity = 2)
    {
        clear();
        sl_loginit(verbosity, &append, nullptr, &append, nullptr);
    }
    static void clear()
    {
        std::lock_guard<std::mutex> g(mutex());
        text_() = "";
    }
    static std::string text()
    {
        std::lock_guard<std::mutex> g(mutex());
        return text_();
    }
    static bool has(const std::string &part) { return text().find(part) != std::string::npos; }

private:
    static void append(const char *t)
    {
        std::lock_guard<std::mutex> g(mutex());
        text_() += t;
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string &text_()
    {
        static std::string t;
        return t;
    }
};

struct SlcdDeleter {
    void operator()(slcd_s *slcd) const
    {
        if (slcd->socket != -1)
            slcd->socket = sl_disconnect(slcd);
        sl_freeslcd(slcd);
    }
};
using Slcd = std::unique_ptr<slcd_s, SlcdDeleter>;

// A description for the given server address (a heap copy, as callers do).
inline Slcd newSlcd(const std::string &address = "")
{
    Slcd slcd(sl_newslcd());
    if (slcd && !address.empty())
        slcd->server_address = strdup(address.c_str());
    return slcd;
}

}  // namespace sltest
