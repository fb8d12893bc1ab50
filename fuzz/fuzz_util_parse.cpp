// Token splitting, server texts and line reading over arbitrary input.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "util/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int max = 1 + data[0] % 16;
    char quote = (data[0] & 0x80) ? '"' : 0;
    std::string text((const char *)data + 1, size - 1);
    const char *delims = " ,:.\t";

    std::string copy = text;
    char *tokens[17];
    int n = utilParse(&copy[0], tokens, delims, max, quote);
    if (n < 0 || n > max)
        abort();
    for (int i = 0; i < n; ++i) {
        if (tokens[i] == nullptr || *tokens[i] == 0)
            abort();
        if (quote == 0 && strpbrk(tokens[i], delims) != nullptr)
            abort();
    }
    if (n < max && tokens[n] != nullptr)
        abort();

    copy = text;
    if (util_sparse(&copy[0], tokens, delims, max) < 0)
        abort();

    LIST_HANDLE *list = utilStringTokenList(text.c_str(), delims, quote);
    if (list == nullptr)
        abort();
    if (listSetArrayView(list) && list->count > 0 && list->array == nullptr)
        abort();
    listDestroy(list);

    char host[1024];
    int port = 0;
    if (utilParseServer(text.c_str(), host, &port) && strlen(host) > 1023)
        abort();

    // Read the lines from a copy: a one-byte input leaves no text, and the
    // stream must not reach past the end of the input.
    copy = text;
    FILE *fp = copy.empty() ? nullptr : fmemopen(&copy[0], copy.size(), "r");
    if (fp != nullptr) {
        char line[64];
        int lineno = 0;
        for (int i = 0; i < 1000 && utilGetLine(fp, line, 2 + data[0] % 60, '#', &lineno) == 0; ++i) {
            if (strlen(line) == 0)
                abort();
        }
        fclose(fp);
    }
    return 0;
}
