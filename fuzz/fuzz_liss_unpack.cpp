// Mini-SEED records of any content and length, samples decoded.
#include "liss/liss.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    // A copy of exactly the input, so that any read past it is caught.
    std::vector<UINT8> rec(data, data + size);
    static LISS_PKT pkt;
    int rc = lissUnpackMiniSeed(&pkt, rec.data(), static_cast<int>(rec.size()), LISS_OPTION_DECODE);
    if (rc == LISS_OK || rc < LISS_NO_B1000) {
        char line[LISS_HDRSTRING_LEN];
        lissMiniSeedHdrString(&pkt.hdr, line);
    }
    return 0;
}
