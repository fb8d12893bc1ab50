// The retry budget of one retrieval job: what a server that brings no new
// samples may cost before the job gives up on it.
//
// Every new connection (a first one, one made again after a drop, one that
// carries a request sent again) takes one attempt from the budget; only
// samples stored give the attempts back, together with the time. A
// handshake, an acknowledgement, a negotiation, a heartbeat or an answer
// to an enquiry gives nothing back: a server that does all that and never
// sends new samples must not hold a job for ever.
//
// The job owns the record; the protocol libraries take it by pointer (NULL:
// no budget, the callers' own bounds alone hold) and ask it before every
// attempt and before every wait that brings no samples.
#ifndef BUDGET_H
#define BUDGET_H

#include <stdint.h>

// Attempts without new samples. A server being restarted is ridden out as
// long as the protocols' own retries allow (an ISI reconnection tries seven
// times 10 s apart after its 5 s pause, a SeedLink one every 30 s), and
// this leaves one attempt beyond those.
#define BUDGET_ATTEMPTS 8
// The longest a job waits without new samples, msec: no attempt and no wait
// starts that could end later than this after the last samples (or the
// start of the job).
#define BUDGET_LIMIT_MSEC 300000

typedef struct {
    int attempts;       // attempts a refill gives
    int left;           // attempts left until the next refill
    int64_t limitMsec;  // longest time without a refill
    int64_t since;      // monotonic msec of the last refill or of the start
    int lastError;      // errno of the last failed attempt or wait, 0 for none
    int spent;          // 1 once an attempt or a wait was refused
} RETRY_BUDGET;

// A full budget of attempts, the clock started now.
void budgetInit(RETRY_BUDGET *budget, int attempts, int64_t limitMsec);
// Samples were stored: every attempt back and the clock started again.
void budgetRefill(RETRY_BUDGET *budget);
// Whether a wait of waitMsec on the server would still end within the
// limit; when not, the budget is spent. A NULL budget allows every wait.
bool budgetAllows(RETRY_BUDGET *budget, int64_t waitMsec);
// Takes one attempt that may wait up to waitMsec on the server. False (the
// budget spent) when none is left or the wait would end past the limit.
bool budgetTake(RETRY_BUDGET *budget, int64_t waitMsec);
// Whether another attempt is worth its pause: one is left, and after
// pauseMsec it could still wait waitMsec within the limit. A NULL budget
// always says yes.
bool budgetCanRetry(RETRY_BUDGET *budget, int64_t pauseMsec, int64_t waitMsec);
// Notes why an attempt or a wait failed (an errno value; 0 is ignored), so
// that the job can name the last reason once the budget is spent.
void budgetNoteFailure(RETRY_BUDGET *budget, int error);
// The last reason noted, or fallback when none was.
int budgetLastError(const RETRY_BUDGET *budget, int fallback);
// True once an attempt or a wait was refused.
bool budgetSpent(const RETRY_BUDGET *budget);

#endif
