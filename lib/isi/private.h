// Helpers shared by the sources of the ISI library; not part of its interface.
#ifndef ISI_PRIVATE_H
#define ISI_PRIVATE_H

#include <stddef.h>

// Copy at most width characters of src (NULL counts as empty) into dst,
// which holds width + 1 bytes, and terminate it.
void isiCopyText(char* dst, const char* src, size_t width);

#endif
