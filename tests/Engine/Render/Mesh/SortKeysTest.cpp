/*
 * Checks the 64-bit draw sort keys in three ways: fields cut out with shifts and masks, whole keys
 * assembled by hand, and pairs of keys compared as plain integers. A smaller key draws first, so
 * the higher a field sits, the more it dominates: group or flag bits at 62..63, layer at 46..61,
 * distance at 36..45, and order or state below. The expected numbers therefore pin the bit layout
 * itself, and moving a field means changing them.
 */
#include "Render/Mesh/SortKeys.h"

#include <gtest/gtest.h>

#include <limits>

namespace sort_keys_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Returns the field shifted down to bit 0. The mask needs bits below 64, since a 64-bit shift by
// 64 is undefined.
uint64_t Field(uint64_t key, int low, int bits) {
    return (key >> low) & ((uint64_t{1} << bits) - 1u);
}

// The inverted code is not 1023 minus the coarse one: 10 gives 971, not 1023 - 51 = 972, which
// fits 1023 - 51.15 truncated after the subtraction.
struct DistanceCase {
    float distance;
    uint64_t backToFront; // inverted code, bits 36..45
    uint64_t frontToBack; // coarse code, bits 36..45
    uint64_t byState;     // fine code / 4, bits 36..45
};

TEST(SortKeys, DistanceCodes) {
    // Zero, negative and NaN distances share the nearest code, and 200 and beyond share the
    // farthest.
    const DistanceCase cases[] = {
        {0.0f, 1023, 0, 0},      {-5.0f, 1023, 0, 0},      {kNaN, 1023, 0, 0},
        {200.0f, 0, 1022, 1023}, {1000.0f, 0, 1022, 1023}, {10.0f, 971, 51, 51},
        {100.0f, 511, 511, 511}, {0.1f, 1022, 0, 0},       {0.2f, 1021, 1, 1},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(Field(MakeSortKeyBackToFront(0, 0, 0, c.distance), 36, 10), c.backToFront);
        EXPECT_EQ(Field(MakeSortKeyFrontToBack(0, c.distance), 36, 10), c.frontToBack);
        EXPECT_EQ(Field(MakeSortKeyByState(0, 0, c.distance, 0, 0), 36, 10), c.byState);
        EXPECT_EQ(Field(MakeSortKeyByStateFlagged(0, 0, 1, c.distance, 0, 0), 36, 10), c.byState);
    }
}

TEST(SortKeys, LayerAndGroupClamps) {
    struct LayerCase {
        int32_t layer;
        uint64_t stored;
    };
    // Stored is layer + 32768 clamped to 0..65535, which keeps signed layers in order under an
    // unsigned compare: -1 gives 32767, just below layer 0.
    for (const LayerCase& c : {LayerCase{0, 32768}, LayerCase{40000, 65535}, LayerCase{-40000, 0},
                               LayerCase{32767, 65535}, LayerCase{-32768, 0}, LayerCase{-1, 32767}}) {
        SCOPED_TRACE(c.layer);
        EXPECT_EQ(Field(MakeSortKeyBackToFront(0, c.layer, 0, 0), 46, 16), c.stored);
        EXPECT_EQ(Field(MakeSortKeyOrdered(0, c.layer, 0), 46, 16), c.stored);
        EXPECT_EQ(Field(MakeSortKeyByState(0, c.layer, 0, 0, 0), 46, 16), c.stored);
        EXPECT_EQ(Field(MakeSortKeyByStateFlagged(0, c.layer, 1, 0, 0, 0), 46, 16), c.stored);
    }

    struct GroupCase {
        int32_t group;
        uint64_t stored;     // the first four functions: the low two bits
        uint64_t flaggedTop; // MakeSortKeyByStateFlagged: bit 63 is group >= 2
    };
    // Group 5 is binary 101, so its low two bits hold 1, yet it is >= 2 and sets the flagged key's
    // top bit. Group -1 does the reverse: low bits 3, top bit 0.
    for (const GroupCase& c : {GroupCase{0, 0, 0}, GroupCase{1, 1, 0}, GroupCase{2, 2, 1}, GroupCase{3, 3, 1},
                               GroupCase{5, 1, 1}, GroupCase{-1, 3, 0}}) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(Field(MakeSortKeyBackToFront(c.group, 0, 0, 0), 62, 2), c.stored);
        EXPECT_EQ(Field(MakeSortKeyOrdered(c.group, 0, 0), 62, 2), c.stored);
        EXPECT_EQ(Field(MakeSortKeyFrontToBack(c.group, 0), 62, 2), c.stored);
        EXPECT_EQ(Field(MakeSortKeyByState(c.group, 0, 0, 0, 0), 62, 2), c.stored);
        EXPECT_EQ(Field(MakeSortKeyByStateFlagged(c.group, 0, 1, 0, 0, 0), 63, 1), c.flaggedTop);
    }
}

TEST(SortKeys, WholeKeys) {
    // group 1, layer 0 (stored 32768), order 5, distance 0.
    EXPECT_EQ(MakeSortKeyBackToFront(1, 0, 5, 0.0f),
              (uint64_t{1} << 62) | (uint64_t{32768} << 46) | (uint64_t{1023} << 36) | (uint64_t{5} << 26));
    // Order 2000 is clamped to 1023. With no distance to store, the distance field is all ones.
    EXPECT_EQ(MakeSortKeyOrdered(2, -3, 2000), (uint64_t{2} << 62) | (uint64_t{32765} << 46) |
                                                   (uint64_t{1023} << 36) | (uint64_t{1023} << 26));
    EXPECT_EQ(MakeSortKeyOrdered(0, 0, -7), (uint64_t{32768} << 46) | (uint64_t{1023} << 36));
    // This key takes no layer, so bits 46..61 stay 0 instead of holding 32768.
    EXPECT_EQ(MakeSortKeyFrontToBack(3, 100.0f), (uint64_t{3} << 62) | (uint64_t{511} << 36));
    // State identities keep their low 18 bits: program in 18..35, resource in 0..17.
    EXPECT_EQ(MakeSortKeyByState(0, 0, 0, 0xFFFC0001u, 0x00040002u),
              (uint64_t{32768} << 46) | (uint64_t{1} << 18) | uint64_t{2});
    // Two full 18-bit identities fill bits 0..35 exactly, without spilling into the distance.
    EXPECT_EQ(MakeSortKeyByState(0, 0, 0, 0x3FFFFu, 0x3FFFFu),
              (uint64_t{32768} << 46) | ((uint64_t{1} << 36) - 1u));
    // Flagged: bit 62 says the flag byte is 0; the group's own bits are not stored.
    EXPECT_EQ(MakeSortKeyByStateFlagged(1, 0, 0, 0, 7, 9),
              (uint64_t{1} << 62) | (uint64_t{32768} << 46) | (uint64_t{7} << 18) | uint64_t{9});
    // Flag 4 has its lowest bit clear but still counts as nonzero, so bit 62 stays 0.
    EXPECT_EQ(MakeSortKeyByStateFlagged(2, 0, 4, 0, 7, 9),
              (uint64_t{1} << 63) | (uint64_t{32768} << 46) | (uint64_t{7} << 18) | uint64_t{9});
}

TEST(SortKeys, OrderOfKeys) {
    // Back to front: far draws first; at equal distance, lower order first.
    EXPECT_LT(MakeSortKeyBackToFront(0, 0, 0, 150.0f), MakeSortKeyBackToFront(0, 0, 0, 10.0f));
    EXPECT_LT(MakeSortKeyBackToFront(0, 0, 1, 10.0f), MakeSortKeyBackToFront(0, 0, 2, 10.0f));
    // Front to back: near draws first.
    EXPECT_LT(MakeSortKeyFrontToBack(0, 10.0f), MakeSortKeyFrontToBack(0, 150.0f));
    // Layer dominates distance, group dominates layer.
    EXPECT_LT(MakeSortKeyByState(0, -1, 199.0f, 5, 5), MakeSortKeyByState(0, 0, 0.0f, 0, 0));
    // The highest layer and order in group 0 still sort before the lowest in group 1.
    EXPECT_LT(MakeSortKeyOrdered(0, 32767, 1023), MakeSortKeyOrdered(1, -32768, 0));
}

} // namespace sort_keys_test
