// The damages the proxy applies to a served stream, where they meet.
#include "peers/damaging_proxy.h"

#include <gtest/gtest.h>

using peers::Damage;

// Four units of ten bytes, "aaaaaaaaaa" to "dddddddddd", and a tail.
TEST(ApplyDamages, AUnitWhoseEndWasRemovedKeepsWhatFollowsTheRemoval)
{
    const std::string served = std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') +
                               std::string(10, 'd') + "END";
    struct Case {
        const char *name;
        Damage unit;  // on unit b, whose end and c's beginning are removed
        std::string want;
    } cases[] = {
        {"spliced", {Damage::Splice, 10, "", 10, 1, 30, 10}, "aaaaaaaaaa" "dddddddddd" "ccc" "dddddddddd" "END"},
        {"sent twice", {Damage::Repeat, 10, "", 10}, "aaaaaaaaaa" "bb" "bb" "ccc" "dddddddddd" "END"},
        {"swapped", {Damage::Swap, 10, "", 10, 1, 30, 10}, "aaaaaaaaaa" "dddddddddd" "ccc" "bb" "END"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Damage removal{Damage::Remove, 12, "", 15};
        EXPECT_EQ(peers::applyDamages(served, {c.unit, removal}), c.want);
    }
}

// Two removals that overlap take the bytes of both once, and nothing after.
TEST(ApplyDamages, OverlappingRemovalsTakeNothingBeyondThem)
{
    const std::string served = "0123456789abcdefghij";
    EXPECT_EQ(peers::applyDamages(served, {{Damage::Remove, 2, "", 6}, {Damage::Remove, 5, "", 5}}), "01abcdefghij");
    EXPECT_EQ(peers::applyDamages(served, {{Damage::Remove, 2, "", 8}, {Damage::Remove, 4, "", 2}}), "01abcdefghij");
}

// Bytes inserted inside a removal go with it, and a unit whose end lies
// past both ends where the two leave it: no byte of the next unit is taken.
TEST(ApplyDamages, AUnitReachingPastARemovalThatTookAnInsertKeepsTheNextUnit)
{
    const std::string served = std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') +
                               std::string(10, 'd') + "END";
    const std::vector<Damage> damages{
        {Damage::Splice, 0, "", 10, 1, 30, 10}, {Damage::Remove, 5, "", 3}, {Damage::Insert, 6, "XYZ"}};
    EXPECT_EQ(peers::applyDamages(served, damages),
              std::string(10, 'd') + std::string(10, 'b') + std::string(10, 'c') + std::string(10, 'd') + "END");
}
