// Stream names: the specifier syntax and the comparisons.
#include "isi/isi.h"
#include "isi/private.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Any one of these separates the fields of a specifier entry.
static const char kFieldDelimiters[] = ".,:;/\\";

bool isiStringToStreamName(const char* text, ISI_STREAM_NAME* out)
{
    if (text == NULL || out == NULL) {
        errno = EINVAL;
        return false;
    }
    char* copy = strdup(text);
    if (copy == NULL)
        return false;
    // Runs of separators count as one; anything after the third field is
    // not looked at.
    char* field[4] = {NULL, NULL, NULL, NULL};
    int count = utilParse(copy, field, kFieldDelimiters, 3, 0);
    bool ok = count == 2 || count == 3;
    if (ok) {
        isiCopyText(out->sta, field[0], ISI_STALEN);
        isiCopyText(out->chn, field[1], ISI_CHNLEN);
        if (count == 3)
            isiCopyText(out->loc, field[2], ISI_LOCLEN);
        else
            strcpy(out->loc, "  ");
        out->chnloc[0] = 0;
    }
    free(copy);
    return ok;
}

LIST_HANDLE* isiExpandStreamNameSpecifier(const char* spec)
{
    LIST_HANDLE* entries = utilStringTokenList(spec != NULL ? spec : ISI_DEFAULT_STREAMSPEC, "+", 0);
    if (entries == NULL)
        return NULL;
    LIST_HANDLE* names = listCreate();
    bool ok = names != NULL;
    for (LIST_NODE* node = listFirstNode(entries); ok && node != NULL; node = listNextNode(node)) {
        ISI_STREAM_NAME name;
        ok = isiStringToStreamName((const char*) node->payload, &name) && listAppend(names, &name, sizeof name);
    }
    listDestroy(entries);
    if (ok)
        ok = listSetArrayView(names);
    if (!ok) {
        listDestroy(names);
        return NULL;
    }
    return names;
}

LIST_HANDLE* isiExpandSeqnoSiteSpecifier(const char* sites)
{
    LIST_HANDLE* list = utilStringTokenList(sites != NULL ? sites : ISI_DEFAULT_SITESPEC, "+", 0);
    if (list == NULL)
        return NULL;
    if (!listSetArrayView(list)) {
        listDestroy(list);
        return NULL;
    }
    return list;
}

static int CompareField(const char* a, const char* b, bool wild)
{
    if (wild && (strcmp(a, "*") == 0 || strcmp(b, "*") == 0))
        return 0;
    return strcmp(a, b);
}

// A request names an empty location with two blanks, while a server may
// send it as NUL bytes: both are one location, ordered as two blanks.
static int CompareLocation(const char* a, const char* b, bool wild)
{
    return CompareField(utilIsNoLocation(a) ? "  " : a, utilIsNoLocation(b) ? "  " : b, wild);
}

static int CompareNames(const ISI_STREAM_NAME* a, const ISI_STREAM_NAME* b, bool wild)
{
    int result = CompareField(a->sta, b->sta, wild);
    if (result == 0)
        result = CompareField(a->chn, b->chn, wild);
    if (result == 0)
        result = CompareLocation(a->loc, b->loc, wild);
    return result;
}

int isiStreamNameCompare(const ISI_STREAM_NAME* a, const ISI_STREAM_NAME* b)
{
    return CompareNames(a, b, false);
}

int isiStreamNameCompareWild(const ISI_STREAM_NAME* a, const ISI_STREAM_NAME* b)
{
    return CompareNames(a, b, true);
}

bool isiStreamNameMatch(const ISI_STREAM_NAME* a, const ISI_STREAM_NAME* b)
{
    return CompareNames(a, b, false) == 0;
}

int isiSiteNameCompareWild(const char* a, const char* b)
{
    return CompareField(a, b, true);
}
