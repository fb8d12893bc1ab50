// Connection parameters: defaults and field accessors.
#include "isi/isi.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Fills a parameter record with defaults and then lets callers set or read single fields. A record
// has to start in isiInitDefaultPar, directly or through isiAllocDefaultParam, because the setters
// touch just their own fields and rely on the rest being set. isiStartLogging reads the debug
// level, so isiSetDebugFlag must come before it to affect the log threshold.
bool isiInitDefaultPar(ISI_PARAM* par)
{
    if (par == NULL) {
        errno = EINVAL;
        return false;
    }
    memset(par, 0, sizeof(*par));
    par->port = ISI_DEFAULT_PORT;
    par->attr = IACP_DEFAULT_ATTR;
    par->debug = 0;
    par->log = NULL;
    par->decompress = true;
    return true;
}

ISI_PARAM* isiAllocDefaultParam(void)
{
    ISI_PARAM* par = (ISI_PARAM*) malloc(sizeof(ISI_PARAM));
    if (par != NULL)
        isiInitDefaultPar(par);
    return par;
}

ISI_PARAM* isiSetServerPort(ISI_PARAM* par, int port)
{
    if (par != NULL)
        par->port = port;
    return par;
}

int isiGetServerPort(const ISI_PARAM* par)
{
    if (par == NULL) {
        errno = EINVAL;
        return -1;
    }
    return par->port;
}

ISI_PARAM* isiSetTimeout(ISI_PARAM* par, int msec)
{
    if (par != NULL)
        par->attr.at_timeo = (UINT32) msec;
    return par;
}

ISI_PARAM* isiSetTcpBuflen(ISI_PARAM* par, int sndbuf, int rcvbuf)
{
    if (par != NULL) {
        par->attr.at_sndbuf = (UINT32) sndbuf;
        par->attr.at_rcvbuf = (UINT32) rcvbuf;
    }
    return par;
}

// Either output pointer may be NULL when the caller wants just one of the two lengths; with a NULL
// par both outputs keep their old values.
void isiGetTcpBuflen(const ISI_PARAM* par, int* sndbuf, int* rcvbuf)
{
    if (par == NULL)
        return;
    if (sndbuf != NULL)
        *sndbuf = (int) par->attr.at_sndbuf;
    if (rcvbuf != NULL)
        *rcvbuf = (int) par->attr.at_rcvbuf;
}

bool isiSetRetryFlag(ISI_PARAM* par, bool value)
{
    if (par != NULL)
        par->attr.at_retry = value;
    return value;
}

ISI_PARAM* isiSetRetryInterval(ISI_PARAM* par, int msec)
{
    if (par != NULL)
        par->attr.at_wait = (UINT32) msec;
    return par;
}

ISI_PARAM* isiSetDebugFlag(ISI_PARAM* par, int level)
{
    if (par != NULL)
        par->debug = level;
    return par;
}

bool isiSetDbgpath(ISI_PARAM* par, const char* path)
{
    if (par == NULL || path == NULL) {
        errno = EINVAL;
        return false;
    }
    // Keep a private copy, so that the caller may change or free its string afterwards.
    char* copy = strdup(path);
    if (copy == NULL)
        return false;
    par->attr.at_dbgpath = copy;
    return true;
}

bool isiSetLog(ISI_PARAM* par, LOGIO* lp)
{
    if (par != NULL)
        par->log = lp;
    return true;
}

bool isiStartLogging(ISI_PARAM* par, const char* destination, LOGIO_FUNC callback, const char* prefix)
{
    if (par == NULL) {
        errno = EINVAL;
        return false;
    }
    if (!logioInit(&par->ownlog, destination, callback, prefix))
        return false;
    // The log pointer now refers to storage inside this same record, so par must stay in place
    // while logging; a byte copy of it would still point at the original's ownlog.
    par->log = &par->ownlog;
    if (par->debug > 0)
        logioSetThreshold(par->log, LOG_DEBUG);
    else
        par->debug = 0;
    return true;
}
