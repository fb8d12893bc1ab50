// Data headers of the older revisions: the first byte picks the revision,
// the rest is the 1024-byte record (zero-filled when shorter).
#include "ida/ida.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int rev = data[0] % 12;
    std::vector<UINT8> rec(IDA_RECLEN, 0);
    std::copy(data + 1, data + std::min(size, static_cast<size_t>(IDA_RECLEN) + 1), rec.begin());
    IDA ida;
    idaInitHandle(&ida);
    ida.rev.value = rev;
    ida_rtype(rec.data(), rev);
    IDA_DHDR dhead;
    if (ida_dhead(&ida, &dhead, rec.data()) == 0) {
        IDA_STREAM_NAME name;
        idaBuildStreamName(&ida, &dhead, &name);
    }
    idaClearHandle(&ida);
    return 0;
}
