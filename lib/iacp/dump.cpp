// Traffic dumps: every frame part sent or received, with a time stamp, a
// label and the hexadecimal dump of its bytes.
#include "iacp/iacp.h"

#include <time.h>

// Local time "%Y:%j-%H:%M:%S"; false when it cannot be formatted.
static bool timeText(char *buf, size_t size)
{
    time_t now = time(NULL);
    struct tm tm;
    if (localtime_r(&now, &tm) == NULL)
        return false;
    return strftime(buf, size, "%Y:%j-%H:%M:%S", &tm) > 0;
}

// One entry: the time, the header line and the dump of the part's bytes.
static void writeEntry(IACP_HANDLE *iacp, const char *header, const UINT8 *bytes, int n)
{
    char tbuf[64];
    if (timeText(tbuf, sizeof(tbuf)))
        fprintf(iacp->dbgfp, "%s: ", tbuf);
    fprintf(iacp->dbgfp, "%s\n", header);
    utilPrintHexDump(iacp->dbgfp, bytes, n);
    fflush(iacp->dbgfp);
}

void iacpDumpDataPreamble(IACP_HANDLE *iacp, const IACP_FRAME *frame, const char *label, const UINT8 *bytes, int n)
{
    if (iacp == NULL || iacp->dbgfp == NULL || frame == NULL)
        return;
    char header[1200];
    snprintf(header, sizeof(header), "%s peer=%s seqno=%lu type=%lu payload len=%lu", label, iacp->peer_ident,
             (unsigned long)frame->seqno, (unsigned long)frame->type, (unsigned long)frame->len);
    writeEntry(iacp, header, bytes, n);
}

void iacpDumpDataPayload(IACP_HANDLE *iacp, const IACP_FRAME *frame, const char *label)
{
    if (iacp == NULL || iacp->dbgfp == NULL || frame == NULL)
        return;
    char tbuf[64];
    if (timeText(tbuf, sizeof(tbuf)))
        fprintf(iacp->dbgfp, "%s: %s (%lu bytes)\n", tbuf, label, (unsigned long)frame->len);
    if (frame->payload != NULL)
        utilPrintHexDump(iacp->dbgfp, frame->payload, (int)frame->len);
    fflush(iacp->dbgfp);
}

void iacpDumpSignaturePreamble(IACP_HANDLE *iacp, const IACP_FRAME *frame, const char *label, const UINT8 *bytes,
                               int n)
{
    if (iacp == NULL || iacp->dbgfp == NULL || frame == NULL)
        return;
    char header[1200];
    snprintf(header, sizeof(header), "%s peer=%s seqno=%lu id=%lu len=%lu", label, iacp->peer_ident,
             (unsigned long)frame->seqno, (unsigned long)frame->sigid, (unsigned long)frame->siglen);
    writeEntry(iacp, header, bytes, n);
}
