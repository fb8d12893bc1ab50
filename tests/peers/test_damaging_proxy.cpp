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

// Edits are made from the last offset back, so an edit that reaches past a
// removal made before it lands on the bytes the removal brought up: the unit
// behind the removal is touched as well, though no offset of the edit lies
// in it. Given the served bytes, the units are those whose bytes arrive
// whole nowhere.
TEST(TouchedUnits, AnEditReachingPastALaterRemovalTouchesTheUnitItLandsOn)
{
    const std::string served = std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') +
                               std::string(10, 'd') + "END";
    const std::vector<peers::Unit> units{{0, 10, 0}, {10, 10, 1}, {20, 10, 0}, {30, 10, 1}};
    const std::vector<Damage> damages{{Damage::Overwrite, 5, "XXXXXXXX"}, {Damage::Remove, 8, "", 12}};
    ASSERT_EQ(peers::applyDamages(served, damages), "aaaaaXXXXXXXXccccc" + std::string(10, 'd') + "END");
    EXPECT_EQ(peers::touchedUnits(units, damages, served), (std::vector<bool>{true, true, true, false}));
    // Copies sent elsewhere leave the unit whole where it came.
    const std::vector<Damage> copied{{Damage::Splice, 30, "", 10, 1, 0, 10}};
    EXPECT_EQ(peers::touchedUnits(units, copied, served), (std::vector<bool>{false, false, false, true}));
}
