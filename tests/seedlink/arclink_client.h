// Client side shared by the ArcLink tests: a description pointed at the
// test server, and request lines in the form al_reqdata takes.
#pragma once

#include "peers/arclink_server.h"
#include "seedlink/seedlink.h"

#include <cstring>
#include <string>
#include <vector>

namespace arclinktest {

inline std::string gLog;
inline void capture(const char *text) { gLog += text; }

struct Client {
    slcd_s *slcd;
    explicit Client(const std::string &address, const char *user = "guest")
    {
        slcd = sl_newslcd();
        slcd->server_address = strdup(address.c_str());
        slcd->arclink = 1;
        snprintf(slcd->user, sizeof slcd->user, "%s", user);
        gLog.clear();
        sl_loginit_r(slcd, 2, capture, nullptr, capture, nullptr);
    }
    ~Client()
    {
        sl_disconnect(slcd);
        sl_freeslcd(slcd);
    }
    std::string text() const { return slcd->buf ? std::string(slcd->buf) : std::string(); }
};

// Request lines: each ended by CR and a NUL, the whole by another NUL.
inline std::string requestLines(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines) {
        s += l;
        s += '\0';
    }
    s += '\0';
    return s;
}

inline const std::string kWaveform = requestLines(
    {"REQUEST WAVEFORM format=MSEED\r", "2011,7,4,0,0,0 2011,7,4,0,10,0 GE APE BHZ 00\r", "END\r"});

// Greeting, login and a waveform request answered with id 42.
inline std::vector<peers::ArclinkStep> requested()
{
    std::vector<peers::ArclinkStep> v{peers::ArclinkServer::hello(), peers::ArclinkServer::user()};
    v += peers::ArclinkServer::request("REQUEST WAVEFORM format=MSEED", 1);
    return v;
}

}  // namespace arclinktest
