// The bit layout of the fixed bit sets: bit b in word b / 32 at position b % 32, nothing past the
// last word, every bit clear by default.
#include "Core/BitSet.h"

#include <gtest/gtest.h>

namespace {

TEST(BitSetTest, BitsLiveInTheirWordsAndNothingExistsPastTheLast) {
    BitSetBase<3> bits;
    for (uint32_t word : bits.mWords) {
        EXPECT_EQ(word, 0u);
    }
    struct Row {
        uint32_t mBit;
        int mWord;
        uint32_t mMask;
    };
    const Row rows[] = {
        {0, 0, 0x1u}, {31, 0, 0x80000000u}, {32, 1, 0x1u}, {65, 2, 0x2u}, {95, 2, 0x80000000u}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mBit);
        BitSetBase<3> one;
        one.Set(row.mBit);
        EXPECT_TRUE(one.IsSet(row.mBit));
        for (int w = 0; w < 3; ++w) {
            EXPECT_EQ(one.mWords[w], w == row.mWord ? row.mMask : 0u);
        }
        one.Clear(row.mBit);
        EXPECT_EQ(one, BitSetBase<3>());
    }

    // Bit 96 and beyond do not exist: no write past the words, and they read as clear.
    BitSetBase<3> full;
    for (uint32_t bit = 0; bit < BitSetBase<3>::kBitCount; ++bit) {
        full.Set(bit);
    }
    const BitSetBase<3> before = full;
    full.Set(96);
    full.Clear(96);
    full.Clear(0xFFFFFFFFu);
    EXPECT_EQ(full, before);
    EXPECT_FALSE(full.IsSet(96));
    EXPECT_FALSE(full.IsSet(0xFFFFFFFFu));
    EXPECT_TRUE(full.IsSet(95));
}

} // namespace
