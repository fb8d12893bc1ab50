// IDA10 records of any content. A caller hands the unpackers a record of
// 50 + nbytes bytes as its common header tells; the harness does the same
// and refuses inputs shorter than that.
#include "ida10/ida10.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < IDA10_CMNHEADLEN || size > IDA10_CMNHEADLEN + 65536)
        return 0;
    std::vector<UINT8> rec(data, data + size);
    static IDA10_CMNHDR cmn;
    if (ida10UnpackCmnHdr(rec.data(), &cmn) == 0)
        return 0;
    if (static_cast<size_t>(IDA10_CMNHEADLEN + cmn.nbytes) > size || size < IDA10_TSHEADLEN)
        return 0;
    static IDA10_TS ts;
    static IDA10_LM lm;
    static IDA10_CF cf;
    ida10UnpackTS(rec.data(), &ts);
    ida10UnpackLM(rec.data(), &lm);
    ida10UnpackCF(rec.data(), &cf);
    IDA10_TSHDR hdr;
    if (ida10UnpackTSHdr(rec.data(), &hdr) != 0) {
        int sign;
        UINT64 err;
        ida10TtagIncrErr(nullptr, &hdr, &sign, &err);
        LISS_MSEED_HDR mseed;
        ida10ToMseed(rec.data(), 512, 1, 'D', nullptr, "II", &mseed);
    }
    return 0;
}
