// Light-group masks: the dedicated bits for each number of distinct light sets, and the masks of
// seven sets (1, 2, 4, 8, 16, 32, 48), of a group without enabled lights, and past 63 sets.
#include "GameEngine/Lighting/LightGroupMasks.h"

#include <gtest/gtest.h>

namespace light_group_masks_test {

using namespace LightGroupMasks;

TEST(LightGroupMasksTest, DedicatedBitsAndMasks) {
    struct Bits {
        int32_t mSets;
        int32_t mBits;
    } bits[] = {{0, 6},  {1, 6},  {6, 6},  {7, 4},  {8, 3},  {10, 3}, {11, 2},
                {17, 2}, {18, 1}, {32, 1}, {33, 0}, {62, 0}, {63, 0}, {200, 0}};
    for (const Bits& b : bits) {
        EXPECT_EQ(DedicatedBits(b.mSets), b.mBits) << b.mSets;
    }
    const int32_t seven[] = {1, 2, 4, 8, 16, 32, 48};
    for (int32_t index = 0; index < 7; ++index) {
        EXPECT_EQ(MaskFor(index, DedicatedBits(7)), seven[index]) << index;
    }
    EXPECT_EQ(MaskFor(-1, 6), 0);
    EXPECT_EQ(MaskFor(9, 3), 7 << 3); // ten sets: the last of them
    EXPECT_EQ(MaskFor(40, 0), 41);    // no dedicated bits: index + 1
    // Every mask of up to 62 sets fits in six bits.
    for (int32_t sets = 1; sets < 63; ++sets) {
        EXPECT_LT(MaskFor(sets - 1, DedicatedBits(sets)), 64) << sets;
    }
}

} // namespace light_group_masks_test
