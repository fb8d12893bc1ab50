// The process-wide log with verbosity levels: one destination for the whole
// process (file, standard output or error, the system log), or a LOGIO
// handle it is hooked onto. It writes nothing until one of them is set.
#include "util/util.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

// Formats messages and sends them to one destination shared by the whole process. Public calls
// take logMutex, then most run applySignals and hand their text to emit, which picks the hooked
// handle, the system log or the stream. Signal handlers just record requests in atomics, so a
// level change shows up at the next logging or level call. util_logopen sets the destination,
// levels and prefix; a hooked handle works without it.
#define LOG_TEXT 512

// Not recursive: code that holds it must use emit or emitf, since util_log would lock it again.
static pthread_mutex_t logMutex = PTHREAD_MUTEX_INITIALIZER;
// Stays in force across opens until a new format that fits is given.
static char timeFormat[64] = "%Y:%j-%H:%M:%S";
static int lowestLevel = 0, highestLevel = 0, currentLevel = 0;
static char hostName[128];
static pid_t processId;
static FILE *stream;       // null until opened (and for the system log)
static int descriptor = -1; // -1 until opened, 0 for the system log
static bool toSyslog;
static char prefix[LOG_TEXT];
// Both hold the text with its newline but without stamp and prefix, so equal messages match
// whatever the time.
static char message[LOG_TEXT], previous[LOG_TEXT];
static int repeats;
static LOGIO *hooked;

// Level changes asked for by signals, applied by the next call that takes
// the mutex: a handler that took it could wait for itself. A reset clears
// the increments that came before it.
static const int PENDING_RESET = 1 << 30;
static std::atomic<int> pendingChange{0};
static std::atomic<int> ignoredSignals{0};

static void onSignal(int sig)
{
    if (sig == SIGUSR1)
        pendingChange.fetch_add(1);
    else if (sig == SIGUSR2)
        pendingChange.store(PENDING_RESET);
    else
        ignoredSignals.fetch_add(1);
}

static bool isOpen()
{
    return stream != nullptr || toSyslog;
}

// Files are the streams that get locked and closed here; standard output and error belong to the
// process.
static bool isFile()
{
    return stream != nullptr && stream != stdout && stream != stderr;
}

// Writes one formatted text; the caller holds the mutex.
static void emit(int level, const char *text)
{
    // A hooked handle receives the text before the level test, so currentLevel does not filter it.
    if (hooked != nullptr) {
        logioMsg(hooked, level >= 2 ? LOG_DEBUG : LOG_INFO, "%s", text);
        return;
    }
    if (!isOpen() || level > currentLevel)
        return;
    if (toSyslog) {
        syslog(LOG_INFO, "%s[%d]: %s", prefix, (int)processId, text);
        return;
    }

    // Exactly one newline at the end, cut so that it and the terminator fit.
    size_t len = strnlen(text, sizeof message - 2);
    // At most 510 characters are taken, which leaves index 510 for the newline and 511 for the
    // terminator. Trailing newlines are folded: "done\n\n" becomes "done\n".
    memcpy(message, text, len);
    while (len > 0 && message[len - 1] == '\n')
        --len;
    message[len] = '\n';
    message[len + 1] = 0;
    // A text equal to the last one written is counted instead of written. After an open, previous
    // is empty and message has at least its newline, so the first text cannot match.
    if (strcmp(message, previous) == 0) {
        ++repeats;
        return;
    }

    if (isFile()) {
        // Waits for the lock, then moves to the end, as another process may have appended in the
        // meantime.
        util_lock(descriptor, F_SETLKW, F_WRLCK, 0, SEEK_SET, 0);
        fseek(stream, 0, SEEK_END);
    }
    char stamp[128];
    time_t now = time(nullptr);
    struct tm tm;
    // strftime also returns 0 when the result does not fit into stamp.
    if (localtime_r(&now, &tm) == nullptr || strftime(stamp, sizeof stamp, timeFormat, &tm) == 0)
        snprintf(stamp, sizeof stamp, "CAN'T DETERMINE TIME STRING!");
    if (repeats > 1)
        fprintf(stream, "%s %s %s[%d] previous message repeated %d times\n", stamp, hostName, prefix,
                (int)processId, repeats);
    repeats = 0;
    fprintf(stream, "%s %s %s[%d] %s", stamp, hostName, prefix, (int)processId, message);
    // The flush must come before the unlock, or buffered text would reach the file outside the
    // lock.
    fflush(stream);
    if (isFile())
        util_lock(descriptor, F_SETLK, F_UNLCK, 0, SEEK_SET, 0);
    memcpy(previous, message, sizeof previous);
}

static void emitf(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void emitf(int level, const char *format, ...)
{
    char text[LOG_TEXT];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    emit(level, text);
}

// Carries out the level changes that signals asked for.
static void applySignals()
{
    // Reads and clears in one step, so a signal that arrives from here on is kept for the next
    // call. SIGUSR1 twice, then SIGUSR2, then SIGUSR1 leaves PENDING_RESET + 1: with lowest level
    // 0 the level goes to 0, then to 1.
    int change = pendingChange.exchange(0);
    if (change & PENDING_RESET) {
        currentLevel = lowestLevel;
        emit(lowestLevel, util_sigtoa(SIGUSR2));
        emitf(0, "log level %d", currentLevel);
    }
    for (int n = change & ~PENDING_RESET; n > 0; --n) {
        ++currentLevel;
        emit(lowestLevel, util_sigtoa(SIGUSR1));
        emitf(0, "log level %d", currentLevel);
    }
    for (int n = ignoredSignals.exchange(0); n > 0; --n)
        emit(lowestLevel, "signal ignored");
}

// "syslog:local3" gives LOG_LOCAL3, in any letter case. Without a colon, or with a name not in the
// table, the result is LOG_LOCAL6.
static int facilityOf(const char *destination)
{
    static const struct {
        const char *name;
        int facility;
    } names[] = {{"local0", LOG_LOCAL0}, {"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2}, {"local3", LOG_LOCAL3},
                 {"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6}, {"local7", LOG_LOCAL7},
                 {"user", LOG_USER}};
    const char *colon = strchr(destination, ':');
    if (colon != nullptr) {
        for (const auto &n : names) {
            if (strcasecmp(colon + 1, n.name) == 0)
                return n.facility;
        }
    }
    return LOG_LOCAL6;
}

static void forgetStream()
{
    // Both tests depend on the state cleared below, so closing comes first. Levels, prefix and
    // hook are kept.
    if (isFile())
        fclose(stream);
    if (toSyslog)
        closelog();
    stream = nullptr;
    descriptor = -1;
    toSyslog = false;
}

// Requires lowest <= current <= highest. A null destination means standard error, "-" standard
// output, and anything that begins with "syslog" the system log; other names are files opened for
// appending. A file is refused with EALREADY while a log is open, but the other three replace the
// open one.
int util_logopen(const char *destination, int lowest, int highest, int current, const char *timefmt,
                 const char *prefixfmt, ...)
{
    if (lowest > current || current > highest) {
        errno = EINVAL;
        return -1;
    }
    pthread_mutex_lock(&logMutex);
    bool syslogd = destination != nullptr && strncasecmp(destination, "syslog", 6) == 0;
    FILE *fp = nullptr;
    if (destination == nullptr) {
        fp = stderr;
    } else if (strcmp(destination, "-") == 0) {
        fp = stdout;
    } else if (!syslogd) {
        if (isOpen()) {
            pthread_mutex_unlock(&logMutex);
            errno = EALREADY;
            return -1;
        }
        fp = fopen(destination, "a+");
        if (fp == nullptr) {
            pthread_mutex_unlock(&logMutex);
            return -1;
        }
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGUSR1, &sa, nullptr) != 0 || sigaction(SIGUSR2, &sa, nullptr) != 0) {
        if (fp != nullptr && fp != stdout && fp != stderr)
            fclose(fp);
        pthread_mutex_unlock(&logMutex);
        return -1;
    }

    // The old destination is given up only here, after the steps that can fail, so a failed open
    // leaves it in use.
    forgetStream();
    if (syslogd) {
        toSyslog = true;
        descriptor = 0;
        openlog(nullptr, LOG_CONS, facilityOf(destination));
    } else {
        stream = fp;
        descriptor = fileno(fp);
    }
    lowestLevel = lowest;
    highestLevel = highest;
    currentLevel = current;
    if (timefmt != nullptr && strlen(timefmt) < sizeof timeFormat)
        strcpy(timeFormat, timefmt);
    if (gethostname(hostName, sizeof hostName) != 0)
        hostName[0] = 0;
    // gethostname may leave a cut name without a terminator.
    hostName[sizeof hostName - 1] = 0;
    // Taken once, so a forked child logs its parent's id until it opens the log itself.
    processId = getpid();

    char formatted[LOG_TEXT] = "";
    if (prefixfmt != nullptr) {
        va_list ap;
        va_start(ap, prefixfmt);
        vsnprintf(formatted, sizeof formatted, prefixfmt, ap);
        va_end(ap);
    }
    // For the system log, timefmt becomes literal text in front of the prefix. The limits give at
    // most 64 + 1 + 440 = 505 characters, which fits in 512.
    if (syslogd && timefmt != nullptr)
        snprintf(prefix, sizeof prefix, "%.64s %.440s", timefmt, formatted);
    else
        memcpy(prefix, formatted, sizeof prefix);
    previous[0] = 0;
    repeats = 0;
    pthread_mutex_unlock(&logMutex);
    return 0;
}

void util_logclose(void)
{
    pthread_mutex_lock(&logMutex);
    forgetStream();
    pthread_mutex_unlock(&logMutex);
}

// Null removes the hook. The return value is the handle passed in, not the one it replaces, and
// util_logclose leaves the hook in place.
LOGIO *utilHookOldLog(LOGIO *handle)
{
    pthread_mutex_lock(&logMutex);
    hooked = handle;
    pthread_mutex_unlock(&logMutex);
    return handle;
}

void util_log(int level, const char *format, ...)
{
    char text[LOG_TEXT];
    va_list ap;
    va_start(ap, format);
    // Formatting happens before the lock is taken; longer texts are cut to 511 characters.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    pthread_mutex_lock(&logMutex);
    // Runs first so that a pending level change already decides about this message.
    applySignals();
    emit(level, text);
    pthread_mutex_unlock(&logMutex);
}

void util_rsetloglevel(void)
{
    pthread_mutex_lock(&logMutex);
    // Pending increments are used up before the reset; left waiting, they would raise the level
    // again at the next call.
    applySignals();
    currentLevel = lowestLevel;
    emitf(0, "log level %d", currentLevel);
    pthread_mutex_unlock(&logMutex);
}

void util_incrloglevel(void)
{
    pthread_mutex_lock(&logMutex);
    applySignals();
    // With a highest level of 3, a call at 2 moves to 3 and the next one just reports "log level 3
    // (max)".
    if (currentLevel < highestLevel) {
        ++currentLevel;
        emitf(lowestLevel, "increment to log level %d", currentLevel);
    } else {
        emitf(lowestLevel, "log level %d (max)", currentLevel);
    }
    pthread_mutex_unlock(&logMutex);
}
