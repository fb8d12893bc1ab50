// Mini-SEED records as a server may send them: the parse, the blockette walk
// and every decoder must stay inside the bytes given.
#include "seedlink/seedlink.h"

#include <cstdlib>
#include <cstring>

static void quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SLlogpar log = {quiet, nullptr, quiet, nullptr, 2};
    if (size > 65536)
        return 0;
    // An exact copy, so that a read past the end is caught.
    char *rec = static_cast<char *>(malloc(size ? size : 1));
    if (size)
        memcpy(rec, data, size);
    SLMSrecord *msr = nullptr;
    if (sl_msr_parse_size(&log, rec, &msr, 1, 1, static_cast<int>(size))) {
        char name[50];
        double rate;
        sl_msr_srcname(msr, name, 1);
        sl_msr_dsamprate(msr, &rate);
        sl_msr_depochstime(msr);
        sl_msr_print(&log, msr, 1);
        // Every decoded sample lies inside the parser's buffer, whatever
        // its width.
        if (msr->sample_count > 0) {
            const size_t bytes = static_cast<size_t>(msr->sample_count) * (msr->sample_type == 'd' ? 8 : 4);
            const uint8_t *p = reinterpret_cast<const uint8_t *>(msr->samples);
            volatile uint8_t sum = 0;
            for (size_t i = 0; i < bytes; ++i)
                sum = sum ^ p[i];
        }
        // Re-use the record for a parse without blockettes.
        sl_msr_parse_size(&log, rec, &msr, 0, 0, static_cast<int>(size));
    }
    sl_msr_free(&msr);
    free(rec);
    return 0;
}
