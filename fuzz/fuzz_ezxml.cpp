// The XML tree over any bytes: parse, walk every element by name, read
// attributes and text, free.
#include "ezxml/ezxml.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ezxml_t root = ezxml_parse_str(reinterpret_cast<const char *>(data), size);
    if (!root)
        return 0;
    static const char *const names[] = {"ns0:network", "ns0:station", "ns0:sensorLocation", "ns0:stream",
                                        "station", "stream"};
    static const char *const attrs[] = {"code", "start", "end", "name", "network", "stream_check",
                                        "type", "seedname", "location", "begin_time", "end_time"};
    // Depth-first over the elements the answers' readers look for.
    std::vector<ezxml_t> pending{root};
    size_t sum = 0;
    while (!pending.empty()) {
        ezxml_t e = pending.back();
        pending.pop_back();
        sum += strlen(ezxml_name(e)) + strlen(ezxml_txt(e));
        for (const char *a : attrs) {
            const char *v = ezxml_attr(e, a);
            if (v)
                sum += strlen(v);
        }
        for (const char *n : names)
            for (ezxml_t c = ezxml_child(e, n); c; c = ezxml_next(c))
                pending.push_back(c);
    }
    ezxml_free(root);
    return sum == static_cast<size_t>(-1);
}
