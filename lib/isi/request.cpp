// Data-request records: defaults, building from specifiers, look-ups, and
// turning acknowledged entries into the request's arrays.
#include "isi/isi.h"
#include "isi/private.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Builds, changes, searches and releases data requests, which ask either for time windows by
// stream or for sequence number ranges by site. A specifier is expanded into a list of names, and
// each name becomes one entry of a single array, twind or seqno according to the request's type.
// nreq is shared by both arrays. The request owns its arrays and slist, so it should end in
// isiClearDataRequest or, if it came from the heap, isiFreeDataRequest.
const ISI_SEQNO ISI_DEFAULT_BEG_SEQNO = {ISI_SEQNO_SIG_NEWEST, 0};
const ISI_SEQNO ISI_DEFAULT_END_SEQNO = {ISI_SEQNO_SIG_KEEPUP, 0};
const ISI_SEQNO ISI_UNDEFINED_SEQNO = {ISI_SEQNO_SIG_UNDEF, 0};

// Overwrites the pointers without freeing them, so it is meant for a new record or one whose
// memory has just been released.
bool isiInitDataRequest(ISI_DATA_REQUEST* req)
{
    if (req == NULL) {
        errno = EINVAL;
        return false;
    }
    req->type = ISI_REQUEST_TYPE_UNDEF;
    req->policy = ISI_RECONNECT_POLICY_MIN_GAP;
    req->format = ISI_FORMAT_GENERIC;
    req->compress = ISI_COMP_GZIP;
    req->options = 0;
    req->slist = NULL;
    req->nreq = 0;
    req->twind = NULL;
    req->seqno = NULL;
    return true;
}

void isiClearDataRequest(ISI_DATA_REQUEST* req)
{
    if (req == NULL)
        return;
    free(req->twind);
    free(req->seqno);
    listDestroy(req->slist);
    // Resetting leaves NULL pointers and a count of 0, so the record can be filled again and no
    // freed array stays reachable through it.
    isiInitDataRequest(req);
}

// Returns NULL so that the caller can clear its own pointer in the same statement, as the builders
// below do on failure.
ISI_DATA_REQUEST* isiFreeDataRequest(ISI_DATA_REQUEST* req)
{
    if (req != NULL) {
        isiClearDataRequest(req);
        free(req);
    }
    return NULL;
}

// Like the other setters, this hands back req, NULL included, so that calls can be nested. The
// value is stored without a range check.
ISI_DATA_REQUEST* isiSetDatreqType(ISI_DATA_REQUEST* req, int value)
{
    if (req != NULL)
        req->type = value;
    return req;
}

ISI_DATA_REQUEST* isiSetDatreqPolicy(ISI_DATA_REQUEST* req, int value)
{
    if (req != NULL)
        req->policy = value;
    return req;
}

ISI_DATA_REQUEST* isiSetDatreqFormat(ISI_DATA_REQUEST* req, int value)
{
    if (req != NULL)
        req->format = value;
    return req;
}

ISI_DATA_REQUEST* isiSetDatreqCompress(ISI_DATA_REQUEST* req, int value)
{
    if (req != NULL)
        req->compress = value;
    return req;
}

ISI_DATA_REQUEST* isiSetDatreqOptions(ISI_DATA_REQUEST* req, UINT32 value)
{
    if (req != NULL)
        req->options = value;
    return req;
}

int isiGetDatreqCompress(const ISI_DATA_REQUEST* req)
{
    if (req == NULL) {
        errno = EINVAL;
        return 0;
    }
    return req->compress;
}

// 0 is also the default for a valid request, so the result alone does not show that req was NULL.
UINT32 isiGetDatreqOptions(const ISI_DATA_REQUEST* req)
{
    if (req == NULL) {
        errno = EINVAL;
        return 0;
    }
    return req->options;
}

static ISI_DATA_REQUEST* NewRequest(int type)
{
    ISI_DATA_REQUEST* req = (ISI_DATA_REQUEST*) malloc(sizeof(ISI_DATA_REQUEST));
    if (req == NULL)
        return NULL;
    isiInitDataRequest(req);
    req->type = type;
    return req;
}

ISI_DATA_REQUEST* isiAllocSimpleDataRequest(double beg, double end, const char* spec)
{
    LIST_HANDLE* names = isiExpandStreamNameSpecifier(spec);
    if (names == NULL)
        return NULL;
    ISI_DATA_REQUEST* req = NewRequest(ISI_REQUEST_TYPE_TWIND);
    int count = listCount(names);
    // A specifier that expands to no names still gives a request, with nreq 0 and no array.
    if (req != NULL && count > 0) {
        req->twind = (ISI_TWIND_REQUEST*) calloc((size_t) count, sizeof(ISI_TWIND_REQUEST));
        if (req->twind == NULL) {
            req = isiFreeDataRequest(req);
        } else {
            for (int i = 0; i < count; ++i) {
                // The name is copied by value, so the list can be destroyed below while the
                // request lives on.
                req->twind[i].name = *(const ISI_STREAM_NAME*) names->array[i];
                req->twind[i].beg = beg;
                req->twind[i].end = end;
                req->twind[i].status = ISI_INCOMPLETE;
            }
            // Set only once the entries are filled, so nreq never counts entries that do not
            // exist.
            req->nreq = count;
        }
    }
    listDestroy(names);
    return req;
}

// Works like isiAllocSimpleDataRequest but with one entry per site and the native format. A NULL
// beg or end selects the default: from the newest packet, then keeping up without end.
ISI_DATA_REQUEST* isiAllocSimpleSeqnoRequest(const ISI_SEQNO* beg, const ISI_SEQNO* end, const char* sites)
{
    LIST_HANDLE* list = isiExpandSeqnoSiteSpecifier(sites);
    if (list == NULL)
        return NULL;
    ISI_DATA_REQUEST* req = NewRequest(ISI_REQUEST_TYPE_SEQNO);
    int count = listCount(list);
    if (req != NULL) {
        req->format = ISI_FORMAT_NATIVE;
        if (count > 0) {
            req->seqno = (ISI_SEQNO_REQUEST*) calloc((size_t) count, sizeof(ISI_SEQNO_REQUEST));
            if (req->seqno == NULL) {
                req = isiFreeDataRequest(req);
            } else {
                for (int i = 0; i < count; ++i) {
                    isiCopyText(req->seqno[i].site, (const char*) list->array[i], ISI_SITELEN);
                    req->seqno[i].beg = beg != NULL ? *beg : ISI_DEFAULT_BEG_SEQNO;
                    req->seqno[i].end = end != NULL ? *end : ISI_DEFAULT_END_SEQNO;
                    req->seqno[i].status = ISI_INCOMPLETE;
                }
                req->nreq = count;
            }
        }
    }
    listDestroy(list);
    return req;
}

ISI_DATA_REQUEST* isiAllocDefaultDataRequest(void)
{
    return isiAllocSimpleDataRequest(ISI_NEWEST, ISI_KEEPUP, ISI_DEFAULT_STREAMSPEC);
}

ISI_DATA_REQUEST* isiAllocDefaultSeqnoRequest(void)
{
    return isiAllocSimpleSeqnoRequest(&ISI_DEFAULT_BEG_SEQNO, &ISI_DEFAULT_END_SEQNO, ISI_DEFAULT_SITESPEC);
}

// Returns the first match as a pointer into the request's own array, so it is valid only until
// that array is freed or replaced. A NULL without a match leaves errno as it was; EINVAL is set
// only for missing arguments or a missing array.
ISI_TWIND_REQUEST* isiLocateTwindRequest(const ISI_STREAM_NAME* name, const ISI_DATA_REQUEST* req)
{
    if (name == NULL || req == NULL || req->twind == NULL) {
        errno = EINVAL;
        return NULL;
    }
    for (int i = 0; i < req->nreq; ++i) {
        if (isiStreamNameMatch(&req->twind[i].name, name))
            return &req->twind[i];
    }
    return NULL;
}

ISI_SEQNO_REQUEST* isiLocateSeqnoRequest(const char* site, const ISI_DATA_REQUEST* req)
{
    if (site == NULL || req == NULL || req->seqno == NULL) {
        errno = EINVAL;
        return NULL;
    }
    for (int i = 0; i < req->nreq; ++i) {
        // Site names are compared exactly, including case.
        if (strcmp(req->seqno[i].site, site) == 0)
            return &req->seqno[i];
    }
    return NULL;
}

// Copy the items of list (each one record of size bytes) into a new array.
// *array is replaced only on success; an empty list leaves no array.
static bool CopyList(LIST_HANDLE* list, void** array, int* nreq, size_t size)
{
    int count = listCount(list);
    if (count < 0)
        return false;
    UINT8* copy = NULL;
    if (count > 0) {
        copy = (UINT8*) calloc((size_t) count, size);
        if (copy == NULL)
            return false;
        int i = 0;
        for (LIST_NODE* node = listFirstNode(list); node != NULL && i < count; node = listNextNode(node), ++i) {
            // Each node must hold exactly one record. A different length would make memcpy read
            // too far or leave part of the entry unset, so the whole copy is dropped.
            if (node->length != size) {
                free(copy);
                errno = EINVAL;
                return false;
            }
            memcpy(copy + (size_t) i * size, node->payload, size);
        }
    }
    // The old array goes only now that the new one is complete; freeing it earlier would lose the
    // request's entries on a failed copy.
    free(*array);
    *array = copy;
    *nreq = count;
    return true;
}

bool isiCopyTwindListToDataRequest(LIST_HANDLE* list, ISI_DATA_REQUEST* req)
{
    if (list == NULL || req == NULL) {
        errno = EINVAL;
        return false;
    }
    // CopyList works through a void pointer, so the typed field is passed by way of a local. It is
    // written back only on success, and after a failure req->twind is still the old, valid array.
    void* array = req->twind;
    if (!CopyList(list, &array, &req->nreq, sizeof(ISI_TWIND_REQUEST)))
        return false;
    req->twind = (ISI_TWIND_REQUEST*) array;
    return true;
}

bool isiCopySeqnoListToDataRequest(LIST_HANDLE* list, ISI_DATA_REQUEST* req)
{
    if (list == NULL || req == NULL) {
        errno = EINVAL;
        return false;
    }
    void* array = req->seqno;
    if (!CopyList(list, &array, &req->nreq, sizeof(ISI_SEQNO_REQUEST)))
        return false;
    req->seqno = (ISI_SEQNO_REQUEST*) array;
    return true;
}
