// Shared by the ISI connection and list tests: parameters aimed at the test
// server, the scripts' common steps, and reading a packet's samples.
#pragma once

#include "iacp/iacp_test.h"
#include "isi/isi.h"
#include "peers/isi_server.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace isitest {

using peers::IacpScript;
using peers::IacpStep;
using peers::IsiName;
using peers::IsiPacket;
using Bytes = std::vector<uint8_t>;

constexpr double kT0 = 1325771107.0;  // 2012:005-13:45:07

using Clock = std::chrono::steady_clock;

inline long msSince(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Defaults aimed at the test server, with a short pause between
// connection attempts and a log the test can read.
inline ISI_PARAM param(int port)
{
    ISI_PARAM par;
    isiInitDefaultPar(&par);
    isiSetServerPort(&par, port);
    isiSetRetryInterval(&par, 50);
    isiSetLog(&par, iacptest::capturingLog());
    return par;
}

inline IacpScript script(std::vector<IacpStep> steps)
{
    IacpScript s;
    s.steps = std::move(steps);
    return s;
}

inline IacpStep packet(const IsiPacket &p)
{
    return IacpStep::frame(peers::kIsiGenericTs, peers::isiPacketBytes(p));
}

inline IacpStep alert(uint32_t cause)
{
    return IacpStep::frame(peers::kIacpAlert, peers::be32(cause));
}

inline IsiPacket makePacket(const IsiName &name, double tofs, std::vector<int32_t> samples)
{
    IsiPacket p;
    p.name = name;
    p.tofs = tofs;
    p.samples = std::move(samples);
    return p;
}

// Samples 0, 1, ... n-1 scaled, with a sign change every other sample.
inline std::vector<int32_t> ramp(int n, int32_t scale)
{
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = (i % 2 ? -1 : 1) * i * scale;
    return v;
}

inline std::vector<int32_t> samplesOf(const ISI_GENERIC_TS *ts)
{
    std::vector<int32_t> v(ts->hdr.nsamp);
    if (!v.empty())
        memcpy(v.data(), ts->data, v.size() * sizeof(int32_t));
    return v;
}

inline ISI_DATA_REQUEST *request(double beg, double end, const char *spec)
{
    ISI_DATA_REQUEST *req = isiAllocSimpleDataRequest(beg, end, spec);
    isiSetDatreqFormat(req, ISI_FORMAT_GENERIC);
    isiSetDatreqCompress(req, ISI_COMP_IDA);
    return req;
}

// Sends req (and frees it) to the test server on port.
inline ISI_HANDLE *initiate(int port, ISI_DATA_REQUEST *req)
{
    ISI_PARAM par = param(port);
    ISI_HANDLE *isi = isiInitiateDataRequest("127.0.0.1", &par, req);
    isiFreeDataRequest(req);  // the handle keeps its own copy
    return isi;
}

}  // namespace isitest
