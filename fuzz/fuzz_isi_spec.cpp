// Stream and site specifiers as a user or a settings file gives them: build
// the requests and their texts.
#include "isi/isi.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Builds a time request and then a sequence request from the same string, printing and freeing
// each before moving on. A null request counts as a refused specifier, not a failure. Only the
// time request has its names checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* spec = (char*) malloc(size + 1);
    if (spec == NULL)
        return 0;
    memcpy(spec, data, size);
    // An input with a NUL inside ends there as a C string.
    spec[size] = 0;

    static FILE* sink = fopen("/dev/null", "w");
    ISI_DATA_REQUEST* req = isiAllocSimpleDataRequest(ISI_NEWEST, ISI_KEEPUP, spec);
    if (req != NULL) {
        for (int i = 0; i < req->nreq; ++i) {
            const ISI_STREAM_NAME* name = &req->twind[i].name;
            // A name exactly as long as its limit passes, as strlen leaves out the terminator.
            if (strlen(name->sta) > ISI_STALEN || strlen(name->chn) > ISI_CHNLEN || strlen(name->loc) > ISI_LOCLEN)
                __builtin_trap();
            if (isiLocateTwindRequest(name, req) == NULL)
                __builtin_trap();
        }
        if (sink != NULL)
            isiPrintDatreq(sink, req);
        isiFreeDataRequest(req);
    }
    req = isiAllocSimpleSeqnoRequest(NULL, NULL, spec);
    if (req != NULL) {
        if (sink != NULL)
            isiPrintDatreq(sink, req);
        isiFreeDataRequest(req);
    }
    free(spec);
    return 0;
}
