/*
 * Keeps a count of attempts and a monotonic start time, both renewed by budgetRefill, and refuses
 * once either runs out. A refusal sets spent, which a refill leaves set; only budgetInit clears
 * it.
 */
#include "budget/budget.h"

#include <time.h>

static int64_t nowMsec(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void budgetInit(RETRY_BUDGET *budget, int attempts, int64_t limitMsec)
{
    if (budget == NULL)
        return;
    budget->attempts = attempts;
    budget->limitMsec = limitMsec;
    budget->lastError = 0;
    budget->spent = 0;
    budgetRefill(budget);
}

void budgetRefill(RETRY_BUDGET *budget)
{
    if (budget == NULL)
        return;
    budget->left = budget->attempts;
    budget->since = nowMsec();
}

bool budgetAllows(RETRY_BUDGET *budget, int64_t waitMsec)
{
    if (budget == NULL)
        return true;
    if (budget->spent)
        return false;
    // With a limit of 300000 and 280000 msec gone, a wait of 20000 ends exactly on the limit and
    // is allowed, while 30000 is refused.
    if (nowMsec() - budget->since + waitMsec > budget->limitMsec)
        budget->spent = 1;
    return !budget->spent;
}

bool budgetTake(RETRY_BUDGET *budget, int64_t waitMsec)
{
    if (budget == NULL)
        return true;
    // The time is checked before the count, so a wait that is too long uses up no attempt.
    if (!budgetAllows(budget, waitMsec))
        return false;
    if (budget->left <= 0) {
        budget->spent = 1;
        return false;
    }
    --budget->left;
    return true;
}

bool budgetCanRetry(RETRY_BUDGET *budget, int64_t pauseMsec, int64_t waitMsec)
{
    if (budget == NULL)
        return true;
    // Only looks at the count; the attempt itself is taken later by budgetTake.
    if (budget->left <= 0) {
        budget->spent = 1;
        return false;
    }
    return budgetAllows(budget, pauseMsec + waitMsec);
}

void budgetNoteFailure(RETRY_BUDGET *budget, int error)
{
    if (budget != NULL && error != 0)
        budget->lastError = error;
}

int budgetLastError(const RETRY_BUDGET *budget, int fallback)
{
    return budget != NULL && budget->lastError != 0 ? budget->lastError : fallback;
}

bool budgetSpent(const RETRY_BUDGET *budget)
{
    return budget != NULL && budget->spent != 0;
}
