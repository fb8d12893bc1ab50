// Configuration reply bodies of any content and length.
#include "xfer/xfer.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    static auto cnf = std::make_unique<xfer_cnf>();
    std::vector<char> body(data, data + size);
    xfer_DecodeCnf(cnf.get(), body.data(), static_cast<int>(body.size()));
    return 0;
}
