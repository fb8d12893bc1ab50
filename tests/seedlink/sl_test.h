// Shared pieces of the SeedLink client tests.
#pragma once

#include "seedlink/seedlink.h"

#include <cstring>
#include <libmseed.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// What a fixture record holds.
struct RecordSpec {
    const char *net = "GE";
    const char *sta = "APE";
    const char *loc = "00";
    const char *chan = "BHZ";
    int year = 2011, doy = 185, hour = 0, min = 10, sec = 5;
    int samples = 100;
    int byteorder = 1;  // 1 big-endian, 0 little-endian
};

inline void keepFirst(char *record, int reclen, void *out)
{
    auto *s = static_cast<std::string *>(out);
    if (s->empty())
        s->assign(record, static_cast<size_t>(reclen));
}

// One 512-byte Steim-2 record made by libmseed's packer.
inline std::string mseedRecord(const RecordSpec &spec = RecordSpec())
{
    MSRecord *msr = msr_init(nullptr);
    strcpy(msr->network, spec.net);
    strcpy(msr->station, spec.sta);
    strcpy(msr->location, spec.loc);
    strcpy(msr->channel, spec.chan);
    msr->dataquality = 'D';
    msr->starttime = ms_time2hptime(spec.year, spec.doy, spec.hour, spec.min, spec.sec, 0);
    msr->samprate = 20.0;
    msr->reclen = 512;
    msr->encoding = DE_STEIM2;
    msr->byteorder = static_cast<int8_t>(spec.byteorder);
    std::vector<int32_t> samples(static_cast<size_t>(spec.samples));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int32_t>((i * 37) % 101) - 50;
    msr->datasamples = samples.data();
    msr->numsamples = spec.samples;
    msr->sampletype = 'i';
    std::string out;
    int64_t packed = 0;
    msr_pack(msr, keepFirst, &out, &packed, 1, 0);
    msr->datasamples = nullptr;
    msr_free(&msr);
    return out;
}

}  // namespace sltest
