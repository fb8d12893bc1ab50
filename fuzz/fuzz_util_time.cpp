// Time parsing and the time texts of whatever the parse or the raw bytes
// give: no text may outgrow its buffer and no value may hang a conversion.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "util/util.h"

static void format(REAL64 t)
{
    static const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 1000, 1008};
    for (int code : codes) {
        char buf[64];
        memset(buf, 0, sizeof buf);
        if (strlen(utilDttostr(t, code, buf)) > 41)
            abort();
        if (strlen(utilLttostr((long)(t > 1e15 || t < -1e15 || t != t ? 0 : t), code, buf)) > 41)
            abort();
    }
    INT32 f[6];
    utilTsplit(t, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    UTIL_HTIME ht;
    memset(&ht, 0, sizeof ht);
    ht.epoch = t;
    util_etoh(&ht);
    util_htoe(&ht);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    REAL64 t = utilAttodt(text.c_str());
    if (t != -1.0 && t != -2.0 && t < 0)
        abort();
    format(t);
    if (size >= 8) {
        REAL64 raw;
        memcpy(&raw, data, 8);
        format(raw);
        UINT64 ns;
        memcpy(&ns, data, 8);
        char buf[64];
        utilTimeString(ns, data[size - 1] % 20 + (data[size - 1] & 0x80 ? 100 : 0), buf, sizeof buf);
    }
    return 0;
}
