// The retry budget's two bounds: the attempts a refill gives, and the time
// without a refill within which every attempt and wait must end.
#include "budget/budget.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(RetryBudget, AttemptsRunOutUntilARefillGivesThemBack)
{
    // The clock stays at 1000 of 60000 throughout, so each refusal here comes from the count of
    // attempts and not from the time.
    RETRY_BUDGET b;
    budgetInit(&b, 3, 60000);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(budgetTake(&b, 1000)) << i;
    EXPECT_FALSE(budgetCanRetry(&b, 0, 1000));
    EXPECT_FALSE(budgetTake(&b, 1000));
    EXPECT_TRUE(budgetSpent(&b));
    // Spent stays spent: the job is over.
    budgetRefill(&b);
    EXPECT_FALSE(budgetTake(&b, 1000));

    // A new init clears the spent mark, which a refill does not. Of two attempts one is used, the
    // refill brings the count back to two, and two more succeed: three in all.
    budgetInit(&b, 2, 60000);
    EXPECT_TRUE(budgetTake(&b, 1000));
    budgetRefill(&b);  // samples stored
    EXPECT_TRUE(budgetTake(&b, 1000));
    EXPECT_TRUE(budgetTake(&b, 1000));
    // No attempt is left here, but none has been refused yet, and running down to zero does not by
    // itself mark the budget spent.
    EXPECT_FALSE(budgetSpent(&b));
}

TEST(RetryBudget, NoWaitStartsThatWouldEndPastTheLimit)
{
    RETRY_BUDGET b;
    budgetInit(&b, BUDGET_ATTEMPTS, BUDGET_LIMIT_MSEC);
    EXPECT_TRUE(budgetAllows(&b, BUDGET_LIMIT_MSEC / 2));
    // Each of the two times fits within the limit, but their sum passes it by 1000. The refusal
    // marks the budget spent although no attempt was taken.
    EXPECT_FALSE(budgetCanRetry(&b, BUDGET_LIMIT_MSEC / 2, BUDGET_LIMIT_MSEC / 2 + 1000));
    EXPECT_TRUE(budgetSpent(&b));

    budgetInit(&b, BUDGET_ATTEMPTS, BUDGET_LIMIT_MSEC);
    // The budget is fresh again, so the late time alone refuses this attempt.
    EXPECT_FALSE(budgetTake(&b, BUDGET_LIMIT_MSEC + 1000));
    EXPECT_TRUE(budgetSpent(&b));
}

TEST(RetryBudget, KeepsTheLastReasonAndANullBudgetBoundsNothing)
{
    RETRY_BUDGET b;
    budgetInit(&b, 1, 1000);
    // With no failure noted, the caller's fallback comes back.
    EXPECT_EQ(budgetLastError(&b, ETIMEDOUT), ETIMEDOUT);
    budgetNoteFailure(&b, ECONNREFUSED);
    // Zero is no reason and must not wipe out the one already kept.
    budgetNoteFailure(&b, 0);
    EXPECT_EQ(budgetLastError(&b, ETIMEDOUT), ECONNREFUSED);
    budgetNoteFailure(&b, ECONNRESET);
    EXPECT_EQ(budgetLastError(&b, ETIMEDOUT), ECONNRESET);

    EXPECT_TRUE(budgetTake(nullptr, 1 << 30));
    EXPECT_TRUE(budgetAllows(nullptr, 1 << 30));
    EXPECT_TRUE(budgetCanRetry(nullptr, 1 << 30, 1 << 30));
    EXPECT_FALSE(budgetSpent(nullptr));
    EXPECT_EQ(budgetLastError(nullptr, EPIPE), EPIPE);
}
