// One-shot list exchanges: configuration, state of health, wfdisc lines and
// reports. Each asks once and collects entry frames until frame 0.
#include "isi/isi.h"
#include "isi/openpar.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// A wfdisc entry as kept: the line and its terminator.
#define WFDISC_ENTRY_SIZE (ISI_WFDISC_LINELEN + 1)

/* Receiving ------------------------------------------------------------- */

// Unpacks one entry frame into entry; returns 1 to keep it, 0 to skip it,
// -1 to refuse the list (errno set).
typedef int (*UNPACK_ENTRY)(const IACP_FRAME* frame, void* entry);

// Milliseconds on the monotonic clock, so the differences RecvList takes are not bent by a change
// of the system date; the value is no time of day. Seconds are widened before the multiplication:
// 5 s and 250000000 ns give 5000 + 250 = 5250.
static UINT64 NowMsec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (UINT64) ts.tv_sec * 1000 + (UINT64) ts.tv_nsec / 1000000;
}

// The receive loop behind the isiIacpRecv functions. A frame lands in buf, unpack turns one of
// entryType into the caller's single entry slot, and listAppend adds that slot to list. After a
// failure the entries already appended stay in list, so the caller has to discard it, as Ask does.
// entrySize covers the whole slot and has to agree with the size CopyEntries later copies out.
static bool RecvList(IACP_HANDLE* iacp, LIST_HANDLE* list, UINT32 entryType, UINT8* buf, UINT32 buflen,
                     void* entry, UINT32 entrySize, UNPACK_ENTRY unpack)
{
    if (iacp == NULL || list == NULL) {
        errno = EINVAL;
        return false;
    }
    INT64 timeo = iacpGetTimeoutInterval(iacp);
    // The clock starts before the first frame, so a peer that sends heartbeats but no entry at all
    // is timed out too.
    UINT64 last = NowMsec();
    IACP_FRAME frame;
    for (;;) {
        // Total silence is left to iacpRecvFrame, as the test at the end of the loop runs only
        // after a frame has arrived.
        if (!iacpRecvFrame(iacp, &frame, buf, buflen))
            return false;
        switch (frame.type) {
        case IACP_TYPE_NULL:
            // An exchange without entries ends here as well, so an empty list is a success. A
            // false from listSetArrayView fails the exchange even though the end frame came.
            return listSetArrayView(list);
        case IACP_TYPE_ALERT:
            errno = ECONNABORTED;
            return false;
        case IACP_TYPE_NOT_SUPPORTED:
            errno = ENOTSUP;
            return false;
        default:
            // A frame of another type leaves the switch, not the loop, and so still meets the
            // time-out test below.
            if (frame.type != entryType)
                break;
            int keep = unpack(&frame, entry);
            // One malformed entry refuses the whole list; errno is the unpacker's.
            if (keep < 0)
                return false;
            if (keep > 0) {
                if (!listAppend(list, entry, entrySize))
                    return false;
                // Only a kept entry restarts the clock. With a time-out of 30000, a heartbeat
                // 29999 ms after the last entry goes on waiting, while one at 30000 ms ends the
                // list with ETIMEDOUT.
                last = NowMsec();
            }
            break;
        }
        // Heartbeats and ignored frames keep a connection alive but bring
        // nothing: the list ends once no entry came within the time-out.
        if ((INT64) (NowMsec() - last) >= timeo) {
            errno = ETIMEDOUT;
            return false;
        }
    }
}

// Folds the unpacker's byte count into the UNPACK_ENTRY answer: a length becomes 1, keep, and a
// negative result becomes -1 with errno left as the checked unpacker set it.
static int UnpackCnf(const IACP_FRAME* frame, void* entry)
{
    return isiUnpackStreamCnfChecked(frame->payload, frame->len, (ISI_STREAM_CNF*) entry) < 0 ? -1 : 1;
}

static int UnpackSoh(const IACP_FRAME* frame, void* entry)
{
    return isiUnpackStreamSohChecked(frame->payload, frame->len, (ISI_STREAM_SOH*) entry) < 0 ? -1 : 1;
}

// The wire line has no terminator and one fixed length. A frame of another length is skipped
// rather than refused, so an odd line does not cost the rest of the list.
static int UnpackWfdisc(const IACP_FRAME* frame, void* entry)
{
    if (frame->len != ISI_WFDISC_LINELEN)
        return 0;
    // The length test bounds this copy. The terminator goes one byte behind it, and strdup in
    // isiWfdisc relies on it.
    memcpy(entry, frame->payload, ISI_WFDISC_LINELEN);
    ((char*) entry)[ISI_WFDISC_LINELEN] = 0;
    return 1;
}

// Entries vary in length on the wire, but the list keeps the full ISI_REPORT_ENTRY, whose len
// tells how much of data counts.
static int UnpackReport(const IACP_FRAME* frame, void* entry)
{
    return isiUnpackReportEntryChecked(frame->payload, frame->len, (ISI_REPORT_ENTRY*) entry) < 0 ? -1 : 1;
}

bool isiIacpRecvStreamCnfList(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    UINT8 buf[ISI_CNF_BUFLEN];
    ISI_STREAM_CNF entry;
    return RecvList(iacp, list, ISI_IACP_STREAM_CNF, buf, sizeof(buf), &entry, sizeof(entry), UnpackCnf);
}

bool isiIacpRecvStreamSohList(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    UINT8 buf[ISI_SOH_BUFLEN];
    ISI_STREAM_SOH entry;
    return RecvList(iacp, list, ISI_IACP_STREAM_SOH, buf, sizeof(buf), &entry, sizeof(entry), UnpackSoh);
}

bool isiIacpRecvWfdiscList(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    UINT8 buf[ISI_WFDISC_BUFLEN];
    // sizeof(entry) takes in the terminator, so each list element is a complete C string.
    char entry[WFDISC_ENTRY_SIZE];
    return RecvList(iacp, list, ISI_IACP_WFDISC, buf, sizeof(buf), entry, sizeof(entry), UnpackWfdisc);
}

bool isiIacpRecvReport(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    UINT8 buf[ISI_REPORT_BUFLEN];
    ISI_REPORT_ENTRY entry;
    return RecvList(iacp, list, ISI_IACP_REPORT, buf, sizeof(buf), &entry, sizeof(entry), UnpackReport);
}

/* Sending (the server's side) ------------------------------------------- */

// Packs one element into buf; returns its length, or -1 (errno set).
typedef int (*PACK_ENTRY)(UINT8* buf, const void* element);

// Sends one frame per element in list order, then frame 0, which makes RecvList on the other side
// stop. An empty list sends frame 0 alone. After a failure no end frame goes out, so the receiver
// cannot take a partial list for a whole one. buf has to hold the largest element pack can write.
static bool SendList(IACP_HANDLE* iacp, LIST_HANDLE* list, UINT32 entryType, UINT8* buf, PACK_ENTRY pack)
{
    if (iacp == NULL || list == NULL) {
        errno = EINVAL;
        return false;
    }
    IACP_FRAME frame;
    memset(&frame, 0, sizeof(frame));
    frame.type = entryType;
    // One buffer serves the whole list: an element is packed over the one before it, after
    // iacpSendFrame has returned.
    frame.payload = buf;
    for (LIST_NODE* node = listFirstNode(list); node != NULL; node = listNextNode(node)) {
        int len = pack(buf, node->payload);
        if (len < 0)
            return false;
        // Set anew for each frame, because report entries differ in length.
        frame.len = (UINT32) len;
        if (!iacpSendFrame(iacp, &frame))
            return false;
    }
    return iacpSendEmptyMessage(iacp, IACP_TYPE_NULL);
}

static int PackCnf(UINT8* buf, const void* element)
{
    return isiPackStreamCnf(buf, (const ISI_STREAM_CNF*) element);
}

static int PackSoh(UINT8* buf, const void* element)
{
    return isiPackStreamSoh(buf, (const ISI_STREAM_SOH*) element);
}

// Elements to send are wfdisc records, formatted here, while isiIacpRecvWfdiscList fills its list
// with text lines; a received list cannot be passed on to the sender as it is. The length returned
// leaves out a terminator and is the one UnpackWfdisc insists on.
static int PackWfdisc(UINT8* buf, const void* element)
{
    return cssioWfdiscString((const wfdisc*) element, (char*) buf) == NULL ? -1 : ISI_WFDISC_LINELEN;
}

static int PackReport(UINT8* buf, const void* element)
{
    return isiPackReportEntry(buf, (const ISI_REPORT_ENTRY*) element);
}

bool isiIacpSendStreamCnfList(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    UINT8 buf[ISI_STREAM_CNF_SIZE];
    return SendList(iacp, list, ISI_IACP_STREAM_CNF, buf, PackCnf);
}

bool isiIacpSendStreamSohList(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    UINT8 buf[ISI_STREAM_SOH_SIZE];
    return SendList(iacp, list, ISI_IACP_STREAM_SOH, buf, PackSoh);
}

bool isiIacpSendWfdiscList(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    // One byte longer than the frame, which leaves room for a terminator behind the line.
    UINT8 buf[WFDISC_ENTRY_SIZE];
    return SendList(iacp, list, ISI_IACP_WFDISC, buf, PackWfdisc);
}

bool isiIacpSendReport(IACP_HANDLE* iacp, LIST_HANDLE* list)
{
    // Room for the largest entry: isiPackReportEntry packs one over ISI_REPORT_MAXDATA without its
    // data.
    UINT8 buf[ISI_REPORT_ENTRY_HDRSIZE + ISI_REPORT_MAXDATA];
    return SendList(iacp, list, ISI_IACP_REPORT, buf, PackReport);
}

/* Asking on an open handle ---------------------------------------------- */

typedef bool (*RECV_LIST)(IACP_HANDLE* iacp, LIST_HANDLE* list);

// How a question goes out: no payload, a UINT32 or a UINT16 argument.
enum QuestionForm { EMPTY_QUESTION, UINT32_QUESTION, UINT16_QUESTION };

// One question and its answer on an open connection. The list returned belongs to the caller, NULL
// means failure, and the handle stays open either way. fid and recvName serve only the log line.
static LIST_HANDLE* Ask(ISI_HANDLE* handle, const char* fid, UINT32 type, QuestionForm form, UINT32 arg,
                        RECV_LIST recv, const char* recvName)
{
    if (handle == NULL) {
        errno = EINVAL;
        return NULL;
    }
    LIST_HANDLE* list = listCreate();
    if (list == NULL)
        return NULL;
    bool sent;
    const char* sendName;
    switch (form) {
    case UINT32_QUESTION:
        sent = iacpSendUINT32(handle->iacp, type, arg);
        sendName = "iacpSendUINT32";
        break;
    case UINT16_QUESTION:
        // The cast keeps the low 16 bits. isiRequestReport passes a UINT16, so nothing is lost
        // there.
        sent = iacpSendUINT16(handle->iacp, type, (UINT16) arg);
        sendName = "iacpSendUINT16";
        break;
    default:
        sent = iacpSendEmptyMessage(handle->iacp, type);
        sendName = "iacpSendEmptyMessage";
        break;
    }
    // When sending failed, recv is not called and the log names the send function; otherwise it
    // names the receiving one.
    if (!sent || !recv(handle->iacp, list)) {
        // Logging and releasing the list may change errno, so the cause is put aside first and
        // restored last.
        int error = errno;
        logioMsg(handle->log, LOG_INFO, "%s: %s failed", fid, sent ? recvName : sendName);
        listDestroy(list);
        errno = error;
        return NULL;
    }
    return list;
}

LIST_HANDLE* isiRequestCnf(ISI_HANDLE* handle)
{
    return Ask(handle, "isiRequestCnf", ISI_IACP_REQ_CNF, EMPTY_QUESTION, 0, isiIacpRecvStreamCnfList,
               "isiIacpRecvStreamCnfList");
}

LIST_HANDLE* isiRequestSoh(ISI_HANDLE* handle)
{
    return Ask(handle, "isiRequestSoh", ISI_IACP_REQ_SOH, EMPTY_QUESTION, 0, isiIacpRecvStreamSohList,
               "isiIacpRecvStreamSohList");
}

LIST_HANDLE* isiRequestWfdisc(ISI_HANDLE* handle, UINT32 arg)
{
    return Ask(handle, "isiRequestWfdisc", ISI_IACP_REQ_WFDISC, UINT32_QUESTION, arg, isiIacpRecvWfdiscList,
               "isiIacpRecvWfdiscList");
}

LIST_HANDLE* isiRequestReport(ISI_HANDLE* handle, UINT16 arg)
{
    return Ask(handle, "isiRequestReport", ISI_IACP_REQ_REPORT, UINT16_QUESTION, arg, isiIacpRecvReport,
               "isiIacpRecvReport");
}

/* Counted results --------------------------------------------------------- */

// Opens through the parameters (as a data request does), asks, and closes
// the connection at once whether the list arrived or not.
static LIST_HANDLE* FetchList(const char* server, ISI_PARAM* par, LIST_HANDLE* (*ask)(ISI_HANDLE*, UINT32),
                              UINT32 arg)
{
    ISI_HANDLE* handle = isiOpenWithPar(server, par);
    if (handle == NULL)
        return NULL;
    LIST_HANDLE* list = ask(handle, arg);
    // isiClose may overwrite errno, and the caller has to see why ask failed.
    int error = errno;
    isiClose(handle);
    errno = error;
    return list;
}

// Copies every entry of the list (each size bytes) into a new array; count
// 0 gives an empty array, not NULL. The list is released.
static void* CopyEntries(LIST_HANDLE* list, size_t size, int* count)
{
    *count = listCount(list);
    // At least one element is requested, since calloc may answer a zero size with NULL, which
    // BuildReport would take for a lack of memory.
    UINT8* array = (UINT8*) calloc(*count > 0 ? (size_t) *count : 1, size);
    if (array != NULL) {
        int i = 0;
        for (LIST_NODE* node = listFirstNode(list); node != NULL; node = listNextNode(node))
            memcpy(array + size * i++, node->payload, size);
    }
    // The errno of a failed calloc has to outlast the release of the list.
    int error = errno;
    listDestroy(list);
    errno = error;
    return array;
}

// Drops the argument so that isiRequestCnf fits the ask parameter of FetchList.
static LIST_HANDLE* AskCnf(ISI_HANDLE* handle, UINT32)
{
    return isiRequestCnf(handle);
}

static LIST_HANDLE* AskSoh(ISI_HANDLE* handle, UINT32)
{
    return isiRequestSoh(handle);
}

static LIST_HANDLE* AskWfdisc(ISI_HANDLE* handle, UINT32 arg)
{
    return isiRequestWfdisc(handle, arg);
}

// arg started as the UINT16 of isiReport and was widened to fit FetchList, so narrowing it back
// loses nothing: 65535 stays 65535.
static LIST_HANDLE* AskReport(ISI_HANDLE* handle, UINT32 arg)
{
    return isiRequestReport(handle, (UINT16) arg);
}

// A counted report of entries of type ENTRY: REPORT has count and entries.
template <typename REPORT, typename ENTRY>
static REPORT* BuildReport(LIST_HANDLE* list)
{
    // A failed FetchList passes straight through, which lets the callers nest the two calls.
    if (list == NULL)
        return NULL;
    REPORT* report = (REPORT*) malloc(sizeof(REPORT));
    if (report == NULL) {
        listDestroy(list);
        return NULL;
    }
    // The list is gone after this call whether or not an array came back, so the failure path
    // frees the report alone.
    report->entries = (ENTRY*) CopyEntries(list, sizeof(ENTRY), &report->count);
    if (report->entries == NULL) {
        free(report);
        return NULL;
    }
    return report;
}

// The caller owns the result and releases it with isiFreeCnf. NULL means failure; an answer
// without entries is a report with count 0.
ISI_CNF_REPORT* isiCnf(const char* server, ISI_PARAM* par)
{
    return BuildReport<ISI_CNF_REPORT, ISI_STREAM_CNF>(FetchList(server, par, AskCnf, 0));
}

ISI_SOH_REPORT* isiSoh(const char* server, ISI_PARAM* par)
{
    return BuildReport<ISI_SOH_REPORT, ISI_STREAM_SOH>(FetchList(server, par, AskSoh, 0));
}

ISI_REPORT_LIST* isiReport(const char* server, ISI_PARAM* par, UINT16 arg)
{
    return BuildReport<ISI_REPORT_LIST, ISI_REPORT_ENTRY>(FetchList(server, par, AskReport, arg));
}

// BuildReport does not fit here: the entries are separately allocated strings, not fixed-size
// records in one array.
ISI_WFDISC_REPORT* isiWfdisc(const char* server, ISI_PARAM* par, UINT32 arg)
{
    LIST_HANDLE* list = FetchList(server, par, AskWfdisc, arg);
    if (list == NULL)
        return NULL;
    // calloc starts count at 0, which the loop and the clean-up below both rely on.
    ISI_WFDISC_REPORT* report = (ISI_WFDISC_REPORT*) calloc(1, sizeof(ISI_WFDISC_REPORT));
    int count = listCount(list);
    if (report != NULL)
        report->texts = (char**) calloc(count > 0 ? (size_t) count : 1, sizeof(char*));
    // Either allocation may have failed. If report exists, texts is NULL here, so there is nothing
    // more to free than report itself, and free(NULL) does nothing.
    if (report == NULL || report->texts == NULL) {
        free(report);
        listDestroy(list);
        return NULL;
    }
    for (LIST_NODE* node = listFirstNode(list); node != NULL; node = listNextNode(node)) {
        char* text = strdup((const char*) node->payload);
        if (text == NULL) {
            listDestroy(list);
            // count covers just the strings copied so far. If the third of five copies fails,
            // count is 2 and only texts[0] and texts[1] are freed, along with the array and the
            // report.
            isiFreeWfdisc(report);
            return NULL;
        }
        report->texts[report->count++] = text;
    }
    listDestroy(list);
    return report;
}

// The entries are one array, so a single free covers them. NULL is accepted.
void isiFreeCnf(ISI_CNF_REPORT* report)
{
    if (report != NULL)
        free(report->entries);
    free(report);
}

void isiFreeSoh(ISI_SOH_REPORT* report)
{
    if (report != NULL)
        free(report->entries);
    free(report);
}

void isiFreeReport(ISI_REPORT_LIST* report)
{
    if (report != NULL)
        free(report->entries);
    free(report);
}

// The strings go first, then the array that holds their pointers, then the report; the other way
// round would read freed memory.
void isiFreeWfdisc(ISI_WFDISC_REPORT* report)
{
    if (report == NULL)
        return;
    for (int i = 0; i < report->count; ++i)
        free(report->texts[i]);
    free(report->texts);
    free(report);
}
