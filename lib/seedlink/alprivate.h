// ArcLink helpers shared with the tests and fuzz targets; not part of the
// client's interface.
#pragma once

#include "seedlink/slprivate.h"

// Largest status reply the client takes in; beyond it the reply is refused.
#define AL_MAX_STATUS (1024 * 1024)

// Reads a status reply (the XML text before its end marker): 0 ready,
// 1 not ready, -3 encrypted, -2 with the line's message at *msg (*msglen
// bytes, not NUL-terminated), -1 when an element or attribute it needs is
// missing.
int al_scanstatus(const char *xml, const char **msg, int *msglen);
