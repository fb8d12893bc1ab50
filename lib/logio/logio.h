// Logging with syslog severities. A handle sends whole lines to standard
// output, standard error, a file (opened for every line), the system log or
// a function of the caller. A null handle writes to standard output with
// threshold LOG_INFO.
#pragma once

#include <pthread.h>
#include <stdio.h>
#include <syslog.h>

#define LOGIO_MAX_DEST 1024    // destination: 1024 characters and the NUL
#define LOGIO_MAX_PREFIX 255
#define LOGIO_MAX_NAME 255
#define LOGIO_MAX_MSG 1023

typedef void (*LOGIO_FUNC)(const char *text);

typedef struct {
    pthread_mutex_t mutex;                // serialises threshold changes and lines
    bool syslogd;                         // lines go to the system log
    LOGIO_FUNC func;                      // lines go to this function
    char path[LOGIO_MAX_DEST + 1];        // "-", "stdout", "stderr" or an absolute path
    char prefix[LOGIO_MAX_PREFIX + 1];
    char pname[LOGIO_MAX_NAME + 1];       // program name
    char msgbuf[LOGIO_MAX_MSG + 1];       // the line being written
    int threshold;                        // least severe level still written
} LOGIO;

bool logioInit(LOGIO *lp, const char *destination, LOGIO_FUNC func, const char *name);
void logioMsg(LOGIO *lp, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));
int logioThreshold(LOGIO *lp);
int logioSetThreshold(LOGIO *lp, int level);
void logioSetPrefix(LOGIO *lp, const char *prefix);
bool logioIsAbsolutePath(const char *text);
int logioFacilityStringToInt(const char *name);
const char *logioIntToFacilityString(int code);
int logioSeverityStringToInt(const char *name);
const char *logioIntToSeverityString(int level);
FILE *logioOpenLogFile(LOGIO *lp);
// Closes the stream when there is one and returns value unchanged.
int CloseFp(FILE *stream, int value);
// Local time as "%Y:%j-%H:%M:%S"; buffer of at least 64 bytes, or null for
// a buffer shared by all callers.
char *logioTstamp(char *buffer);
