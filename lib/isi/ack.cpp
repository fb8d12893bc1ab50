// Collecting the entries of a data-request acknowledgement, frame by frame.
#include "isi/isi.h"

#include <errno.h>
#include <string.h>

// Append one received entry to incoming. All queued entries share one frame
// type: the first entry fixes it.
template <typename T>
static int AppendEntry(IACP_INCOMING* incoming, const IACP_FRAME* frame,
                       int (*unpack)(const UINT8*, size_t, T*))
{
    if (incoming == NULL || frame == NULL) {
        errno = EINVAL;
        return ISI_ACK_BAD_ARGUMENTS;
    }
    // Type 0 means that no entry has been stored yet, so any frame type is accepted then.
    if (incoming->type != 0 && incoming->type != frame->type)
        return ISI_ACK_UNEXPECTED;
    T entry;
    // The entry is appended as sizeof entry raw bytes, so padding and fields the unpacker leaves
    // alone get defined values.
    memset(&entry, 0, sizeof entry);
    if (unpack(frame->payload, frame->len, &entry) < 0)
        return ISI_ACK_STORE_FAILED;
    if (!listAppend(&incoming->list, &entry, sizeof entry))
        return ISI_ACK_STORE_FAILED;
    // Set only after the append succeeded: a first frame that fails does not fix the type for
    // later ones.
    incoming->type = frame->type;
    return ISI_ACK_OK;
}

int isiAppendTwindReq(IACP_INCOMING* incoming, const IACP_FRAME* frame)
{
    return AppendEntry<ISI_TWIND_REQUEST>(incoming, frame, isiUnpackTwindRequestChecked);
}

int isiAppendSeqnoReq(IACP_INCOMING* incoming, const IACP_FRAME* frame)
{
    return AppendEntry<ISI_SEQNO_REQUEST>(incoming, frame, isiUnpackSeqnoRequestChecked);
}

// Adds one stream name to the request's list, with no check of the frame type.
int isiAppendSeqnoSlist(ISI_DATA_REQUEST* req, const IACP_FRAME* frame)
{
    if (req == NULL || frame == NULL) {
        errno = EINVAL;
        return ISI_ACK_BAD_ARGUMENTS;
    }
    ISI_STREAM_NAME name;
    if (isiUnpackStreamNameChecked(frame->payload, frame->len, &name) < 0)
        return ISI_ACK_STORE_FAILED;
    // The list is created on the first name that unpacks, and stays in req even if the append then
    // fails.
    if (req->slist == NULL && (req->slist = listCreate()) == NULL)
        return ISI_ACK_STORE_FAILED;
    if (!listAppend(req->slist, &name, sizeof name))
        return ISI_ACK_STORE_FAILED;
    return ISI_ACK_OK;
}
