// Waveform message bodies of any content and length, decoded against a
// configuration of one station whose channels have every word size and
// byte order, then converted into a packet.
#include "xfer/xfer.h"

#include "util/util.h"

#include <cstring>
#include <memory>
#include <vector>

// Fills the configuration on the first call and returns the same object on later ones, so it is
// set up once for the whole run.
static xfer_cnf *configuration()
{
    static auto cnf = std::make_unique<xfer_cnf>();
    static bool ready = false;
    if (!ready) {
        // Both tables are indexed by channel: channel 2 has 4-byte little-endian words, channel 5
        // 3-byte big-endian ones.
        const int wrdsiz[] = {4, 2, 4, 2, 8, 3};
        const UINT32 order[] = {UTIL_BIG_ENDIAN, UTIL_BIG_ENDIAN, UTIL_LITTLE_ENDIAN, UTIL_LITTLE_ENDIAN,
                                UTIL_BIG_ENDIAN, UTIL_BIG_ENDIAN};
        cnf->format = 1;
        cnf->nsta = 2;
        for (int s = 0; s < 2; s++) {
            // Both stations share one name and all channels another, so names alone do not tell
            // the entries apart.
            strcpy(cnf->sta[s].name, "ABC");
            cnf->sta[s].nchn = s == 0 ? 6 : 1;
            for (int c = 0; c < cnf->sta[s].nchn; c++) {
                xfer_chncnf *ch = &cnf->sta[s].chn[c];
                strcpy(ch->name, "bhz");
                ch->wrdsiz = wrdsiz[c];
                ch->order = static_cast<int>(order[c]);
                ch->sint = 0.025f;
            }
        }
        ready = true;
    }
    return cnf.get();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    static auto wav = std::make_unique<xfer_wav>();
    static auto packet = std::make_unique<xfer_packet>();
    // The copy is writable, as data is not, and exactly as long as the input.
    std::vector<char> body(data, data + size);
    xfer_cnf *cnf = configuration();
    // Only a body that decoded (result 0) has a record fit to convert.
    if (xfer_DecodeWav(cnf, wav.get(), body.data(), static_cast<int>(body.size())) == 0) {
        xfer_Convert(cnf, wav.get(), packet.get());
        xfer_nrts_packet nrts;
        Xfer_CvtNRTS(cnf, wav.get(), &nrts);
    }
    return 0;
}
