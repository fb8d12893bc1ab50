// Records sent compressed: the first byte picks the revision (1 to 9, or 10
// for IDA10), the second the compression code, the rest is the record as
// received, exactly as long as the input.
#include "ida/ida.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 16384)
        return 0;
    int rev = data[0] % 11;
    int comp = data[1] % 3;
    std::vector<UINT8> rec(data + 2, data + size);
    IDA ida;
    idaInitHandle(&ida);
    ida.rev.value = rev;
    int nbyte = static_cast<int>(rec.size());
    ida_decompress(&ida, &comp, &nbyte, rec.data());
    idaClearHandle(&ida);
    return 0;
}
