// The bit buffer: fields read least significant bit first across word boundaries from
// hand-made bytes, reads that would pass the end, the write operations checked against the same
// bytes, and range codes.
#include "Animation/Compressed/BitBuffer.h"
#include "CompressedTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace compressed_test;

namespace {

// Five bytes: word 0 is 0x89ABCDEF (bytes EF CD AB 89), then one byte 0x5A of word 1.
// Fields read from bit 0: 4 bits 0xF, 8 bits 0xDE, 12 bits 0xABC, then 12 bits across the word
// boundary: bits 24-31 (0x89) below bits 32-35 (0xA) make 0xA89, then 4 bits 0x5.
const uint8_t kFiveBytes[] = {0xEF, 0xCD, 0xAB, 0x89, 0x5A};

TEST(BitBufferTest, FieldsLeastSignificantBitFirstAcrossWords) {
    std::vector<uint8_t> bytes(std::begin(kFiveBytes), std::end(kFiveBytes));
    BitBuffer buffer;
    buffer.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(buffer.GetSizeInBits(), 40u);
    EXPECT_EQ(buffer.ReadBits(4), 0xFu);
    EXPECT_EQ(buffer.ReadBits(8), 0xDEu);
    EXPECT_EQ(buffer.ReadBits(12), 0xABCu);
    EXPECT_EQ(buffer.ReadBits(0), 0u);
    EXPECT_EQ(buffer.ReadBits(12), 0xA89u);
    EXPECT_EQ(buffer.ReadBits(4), 0x5u);
    EXPECT_EQ(buffer.GetPos(), 40u);
    EXPECT_FALSE(buffer.HasOverrun());
    // A whole word at an odd position, and peeks that leave the position alone.
    EXPECT_EQ(buffer.ReadBitsAt(4, 32), 0xA89ABCDEu);
    EXPECT_EQ(buffer.ReadBitsAt(0, 32), 0x89ABCDEFu);
    EXPECT_EQ(buffer.GetPos(), 40u);
    // Fields of several widths at once, 0 bits reading 0.
    buffer.SetPos(0);
    const uint8_t widths[] = {4, 0, 8, 20};
    uint32_t fields[4] = {9, 9, 9, 9};
    buffer.ReadFields(fields, widths, 4);
    EXPECT_EQ(fields[0], 0xFu);
    EXPECT_EQ(fields[1], 0u);
    EXPECT_EQ(fields[2], 0xDEu);
    EXPECT_EQ(fields[3], 0x89ABCu);
    EXPECT_EQ(buffer.GetPos(), 32u);
    // A float is 32 bits taken as an IEEE single.
    const uint8_t oneAndAHalf[] = {0x00, 0x00, 0xC0, 0x3F};
    BitBuffer floats;
    floats.Attach(const_cast<uint8_t*>(oneAndAHalf), 4);
    EXPECT_EQ(floats.ReadFloat(), 1.5f);
}

// The bytes past the stream are never read: a buffer over the first two bytes of a larger array
// reads only those, and a field that would pass the end reads 0 and marks the buffer.
TEST(BitBufferTest, ReadsStopAtTheEnd) {
    uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitBuffer buffer;
    buffer.Attach(bytes, 2);
    EXPECT_EQ(buffer.ReadBits(12), 0xFFFu);
    EXPECT_EQ(buffer.ReadBitsAt(8, 8), 0xFFu);
    EXPECT_EQ(buffer.ReadBitsAt(9, 8), 0u); // passes the end
    EXPECT_FALSE(buffer.HasOverrun());
    EXPECT_EQ(buffer.ReadBits(5), 0u);
    EXPECT_TRUE(buffer.HasOverrun());
    EXPECT_EQ(buffer.GetPos(), 16u);
    buffer.Validate();
    EXPECT_EQ(buffer.ReadBits(1), 0u); // everything after the damage reads zeros
    buffer.ClearOverrun();
    buffer.SetPos(8);
    const uint8_t widths[] = {4, 5};
    uint32_t fields[2] = {7, 7};
    buffer.ReadFields(fields, widths, 2);
    EXPECT_EQ(fields[0], 0u);
    EXPECT_EQ(fields[1], 0u);
    EXPECT_TRUE(buffer.HasOverrun());
    buffer.ClearOverrun();
    buffer.SetPos(0);
    EXPECT_EQ(buffer.ReadBits(33), 0u); // wider than a field can be
    EXPECT_TRUE(buffer.HasOverrun());
    // An empty buffer reads nothing but zero-bit fields.
    BitBuffer empty;
    EXPECT_EQ(empty.ReadBits(0), 0u);
    EXPECT_FALSE(empty.HasOverrun());
    EXPECT_EQ(empty.ReadBits(1), 0u);
    EXPECT_TRUE(empty.HasOverrun());
    empty.Validate();
    buffer.Validate();
}

// The same five bytes written field by field into an owned buffer, and bits written over a
// pattern replace only their own bits.
TEST(BitBufferTest, WritesGiveTheSameBytes) {
    BitBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(5));
    EXPECT_TRUE(buffer.OwnsData());
    buffer.SetPos(0);
    EXPECT_TRUE(buffer.WriteBits(0xF, 4));
    EXPECT_TRUE(buffer.WriteBits(0xDE, 8));
    EXPECT_TRUE(buffer.WriteBits(0xFFFFFABC, 12)); // only the low 12 bits
    EXPECT_TRUE(buffer.WriteBits(0xA89, 12));
    EXPECT_TRUE(buffer.WriteBits(0x5, 4));
    EXPECT_EQ(std::memcmp(buffer.GetData(), kFiveBytes, 5), 0);
    EXPECT_FALSE(buffer.WriteBits(1, 1)); // the buffer is full
    EXPECT_TRUE(buffer.HasOverrun());

    uint8_t pattern[4] = {0xFF, 0x00, 0xFF, 0x00};
    BitBuffer over;
    over.Attach(pattern, 4);
    over.SetPos(6);
    EXPECT_TRUE(over.WriteBits(0x5, 4)); // bits 6-9 := 1, 0, 1, 0
    EXPECT_EQ(pattern[0], 0x7F);
    EXPECT_EQ(pattern[1], 0x01);
    over.SetPos(0);
    EXPECT_TRUE(over.WriteFloat(1.5f));
    const uint8_t oneAndAHalf[] = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(std::memcmp(pattern, oneAndAHalf, 4), 0);

    // Appending copies every bit of another buffer, 32 at a time and then the rest, at any
    // position.
    BitBuffer source;
    source.Attach(const_cast<uint8_t*>(kFiveBytes), 5);
    BitBuffer target;
    ASSERT_TRUE(target.Allocate(6));
    target.SetPos(0);
    EXPECT_TRUE(target.WriteBits(0x3, 3));
    EXPECT_TRUE(target.Append(source));
    EXPECT_EQ(target.GetPos(), 43u);
    target.SetPos(3);
    for (const uint8_t byte : kFiveBytes) {
        EXPECT_EQ(target.ReadBits(8), byte);
    }
    EXPECT_EQ(target.ReadBitsAt(0, 3), 0x3u);
    BitBuffer small;
    ASSERT_TRUE(small.Allocate(4));
    small.SetPos(0);
    EXPECT_FALSE(small.Append(source));

    // Freeing an owned buffer empties it; an attached one is left to its owner.
    buffer.Free();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetSizeInBits(), 0u);
    over.Free();
    EXPECT_EQ(over.GetData(), pattern);
}

TEST(BitBufferTest, RangeCodes) {
    struct Case {
        uint32_t mCode;
        uint32_t mBits;
        float mMaximum;
        float mRange;
    };
    const Case cases[] = {
        {0, 0, 0.5f, 0.5f},           // a 0-bit code is the maximum itself
        {0, 3, 2.0f, 0.0f},           // code 0
        {7, 3, 2.0f, 2.0f},           // all ones
        {1, 3, 7.0f, 1.0f},           // code x maximum / mask
        {3, 2, -1.0f, -1.0f},         // all ones, whatever the sign
        {1, 2, -3.0f, 0.0f},          // raised to 0 when negative
        {0x7FFFFFFE, 31, 1.0f, 1.0f}, // rounding up to the maximum is kept at it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeRangeCode(c.mCode, c.mBits, c.mMaximum), c.mRange)
            << c.mCode << " of " << c.mBits << " bits against " << c.mMaximum;
    }
    // The quotient formed with a reciprocal is the quotient of the division, bit for bit: every
    // code of up to 20 bits, and codes spread over the wider counts.
    for (uint32_t bits = 1; bits <= 31; ++bits) {
        const double reciprocal = CodeReciprocal(bits);
        const uint32_t mask = (1u << bits) - 1u;
        const uint32_t step = bits <= 20 ? 1 : mask / 1000003u;
        for (uint32_t code = 0;; code += step) {
            ASSERT_EQ(CodeFractionBy(code, reciprocal), CodeFraction(code, bits)) << code << " of " << bits;
            if (code > mask - step) {
                break;
            }
        }
        ASSERT_EQ(CodeFractionBy(mask, reciprocal), 1.0f);
    }
    // Symmetric codes: 0 gives -range, all ones +range, never exactly 0 for a range.
    EXPECT_EQ(DequantizeSymmetric(0, 1, 0.25f), -0.25f);
    EXPECT_EQ(DequantizeSymmetric(1, 1, 0.25f), 0.25f);
    EXPECT_EQ(DequantizeSymmetric(2, 2, 1.5f), 0.5f);
}

} // namespace
