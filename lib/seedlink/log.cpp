// Logging of the SeedLink and ArcLink clients.
#include "seedlink/seedlink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Formats client messages and hands them to a log or a diagnostic sink, as set by a parameter
// record that is either gSLlog or a private one. Setup calls funnel into sl_loginit_main, which
// updates a record; logging calls funnel into sl_log_main, which copies the record before it
// formats and prints. A null callback or prefix in a record selects the default, so gSLlog works
// before any setup call.
SLlogpar gSLlog = {nullptr, nullptr, nullptr, nullptr, 0};

namespace {

// Every inventory query and retrieval thread re-initialises gSLlog while other
// threads may be logging through it: writes and the reads of a message are
// serialized. Private records belong to one thread and need no lock.
std::mutex gLogLock;

}  // namespace

// Verbosity is overwritten on each call, while a null callback or a null or overlong prefix leaves
// the earlier setting. Only the prefix pointer is stored, so the string must outlive its use by
// the record.
void sl_loginit_main(SLlogpar *log, int verbosity, SLlogprint log_print, const char *logprefix,
                     SLlogprint diag_print, const char *errprefix)
{
    if (!log)
        return;
    // A prefix leaves room for text in the fixed-size message buffer.
    bool logTooLong = logprefix && strlen(logprefix) >= SL_MAX_LOG;
    bool errTooLong = errprefix && strlen(errprefix) >= SL_MAX_LOG;
    {
        std::unique_lock<std::mutex> lock(gLogLock, std::defer_lock);
        if (log == &gSLlog)
            lock.lock();
        log->verbosity = verbosity;
        if (log_print)
            log->log_print = log_print;
        if (logprefix && !logTooLong)
            log->log_prefix = logprefix;
        if (diag_print)
            log->diag_print = diag_print;
        if (errprefix && !errTooLong)
            log->err_prefix = errprefix;
    }
    // Reported after the block above has released gLogLock: sl_log_main locks the same
    // non-recursive mutex for gSLlog and would deadlock.
    if (logTooLong)
        sl_log_rl(log, 2, 0, "log message prefix is too large\n");
    if (errTooLong)
        sl_log_rl(log, 2, 0, "error message prefix is too large\n");
}

void sl_loginit(int verbosity, SLlogprint log_print, const char *logprefix, SLlogprint diag_print,
                const char *errprefix)
{
    sl_loginit_main(&gSLlog, verbosity, log_print, logprefix, diag_print, errprefix);
}

void sl_loginit_r(slcd_s *slcd, int verbosity, SLlogprint log_print, const char *logprefix,
                  SLlogprint diag_print, const char *errprefix)
{
    if (!slcd)
        return;
    // If allocation fails, the log stays null and sl_log_r falls back to gSLlog.
    slcd->log = sl_loginit_rl(slcd->log, verbosity, log_print, logprefix, diag_print, errprefix);
}

SLlogpar *sl_loginit_rl(SLlogpar *log, int verbosity, SLlogprint log_print, const char *logprefix,
                        SLlogprint diag_print, const char *errprefix)
{
    if (!log) {
        // Zeroed memory gives a new record null callbacks and prefixes, hence the defaults.
        log = static_cast<SLlogpar *>(calloc(1, sizeof(SLlogpar)));
        if (!log)
            return nullptr;
    }
    sl_loginit_main(log, verbosity, log_print, logprefix, diag_print, errprefix);
    return log;
}

int sl_log_main(SLlogpar *log, int level, int verbosity, const char *format, va_list ap)
{
    if (!log)
        log = &gSLlog;
    if (level < 0)
        return 0;

    SLlogpar par;
    {
        std::unique_lock<std::mutex> lock(gLogLock, std::defer_lock);
        if (log == &gSLlog)
            lock.lock();
        // Working from a copy lets the callbacks run without the lock, so a callback may itself
        // log.
        par = *log;
    }
    // Errors are filtered too: at record verbosity 0, a level 2 message of verbosity 1 is dropped.
    if (verbosity > par.verbosity)
        return 0;

    char message[SL_MAX_LOG];
    const char *prefix;
    if (level >= 2)
        prefix = par.err_prefix ? par.err_prefix : "error: ";
    else
        prefix = par.log_prefix ? par.log_prefix : "";
    size_t plen = strlen(prefix);
    if (plen > SL_MAX_LOG - 1)
        plen = SL_MAX_LOG - 1;
    memcpy(message, prefix, plen);
    message[plen] = '\0';
    int len = vsnprintf(message + plen, sizeof message - plen, format, ap);
    if (len < 0)
        return 0;

    // Level 1 mixes the two kinds: it takes the log prefix but goes to the diagnostic sink.
    if (level >= 1) {
        if (par.diag_print)
            par.diag_print(message);
        else
            fputs(message, stderr);
    } else {
        if (par.log_print)
            par.log_print(message);
        else {
            fputs(message, stdout);
            fflush(stdout);
        }
    }
    // Excludes the prefix and counts the full formatted text, even where the buffer cut it short.
    return len;
}

int sl_log(int level, int verbosity, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = sl_log_main(&gSLlog, level, verbosity, format, ap);
    va_end(ap);
    return r;
}

int sl_log_r(const slcd_s *slcd, int level, int verbosity, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = sl_log_main(slcd && slcd->log ? slcd->log : &gSLlog, level, verbosity, format, ap);
    va_end(ap);
    return r;
}

int sl_log_rl(SLlogpar *log, int level, int verbosity, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = sl_log_main(log ? log : &gSLlog, level, verbosity, format, ap);
    va_end(ap);
    return r;
}
