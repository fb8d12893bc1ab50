// Every checked unpacker of ISI payloads over the same received bytes, and
// the texts of what they accepted.
#include "isi/isi.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// Offers the same bytes to one unpacker after another, each with its own result, so a refusal by
// one does not stop the next. Results above zero count as accepted, and only then are the fields
// read. The text buffer is shared and overwritten.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char text[ISI_LONG_STRLEN];

    ISI_STREAM_NAME name;
    if (isiUnpackStreamNameChecked(data, size, &name) > 0)
        isiStreamNameString(&name, text);

    ISI_TWIND_REQUEST twind;
    if (isiUnpackTwindRequestChecked(data, size, &twind) > 0)
        isiTwindRequestString(&twind, text);

    ISI_SEQNO_REQUEST seqno;
    if (isiUnpackSeqnoRequestChecked(data, size, &seqno) > 0) {
        isiSeqnoRequestString(&seqno, text);
        isiSeqnoString2(&seqno.beg, text);
    }

    ISI_CONTENTS contents;
    isiUnpackContentsChecked(data, size, &contents);

    ISI_GENERIC_TS ts;
    isiInitGenericTS(&ts);
    int used = isiUnpackGenericTSChecked(data, size, &ts);
    if (used > 0) {
        // The cast is sound only because used is positive here: -1 would turn into a huge size and
        // trap on a plain refusal.
        if ((size_t) used > size)
            __builtin_trap();
        isiGenericTsHdrString(&ts.hdr, text);
    }

    ISI_STREAM_CNF cnf;
    if (isiUnpackStreamCnfChecked(data, size, &cnf) > 0)
        isiStreamCnfString(&cnf, text);

    ISI_STREAM_SOH soh;
    if (isiUnpackStreamSohChecked(data, size, &soh) > 0)
        isiStreamSohString(&soh, text);

    ISI_REPORT_ENTRY report;
    used = isiUnpackReportEntryChecked(data, size, &report);
    // The length is checked only after acceptance, since a refused entry may leave it unset.
    if (used > 0 && ((size_t) used > size || report.len > ISI_REPORT_MAXDATA))
        __builtin_trap();
    return 0;
}
