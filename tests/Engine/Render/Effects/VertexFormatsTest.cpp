/*
 * Checks the vertex format tables, the layout hash and the conversions between floats and packed
 * vertex bytes. Formats, attributes and primitive kinds are plain numbers here, so the expected
 * values pin what each number means to the functions that share the tables. The write cases run
 * one element at a time through VertexFormatWrite; the array test then places such elements at a
 * stride and offset inside larger vertices. Expected bytes are spelled out in little-endian order.
 */
#include "Render/Effects/VertexFormats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VertexFormatsTest, TablesAndIndexCounts) {
    EXPECT_EQ(0, GFXPlatformGetFormatDesc(0).mSize);
    // Format 42 is described but has no device format of its own, which shows as 0 below.
    const GFXPlatformFormatDesc& packed = GFXPlatformGetFormatDesc(42);
    EXPECT_EQ(4, packed.mCount);
    EXPECT_EQ(12, packed.mType);
    EXPECT_EQ(3, packed.mClass);
    EXPECT_EQ(0u, GFXPlatformGetDeviceFormat(42));
    EXPECT_EQ(28u, GFXPlatformGetDeviceFormat(38));
    EXPECT_EQ(6u, GFXPlatformGetDeviceFormat(3));
    EXPECT_EQ(12, GFXPlatformGetFormatDesc(3).mSize);
    // One past the last described format: like format 0, it answers with an empty description.
    EXPECT_EQ(0, GFXPlatformGetFormatDesc(43).mSize);
    EXPECT_STREQ("TEXCOORD", GFXPlatformAttributeName(6));
    EXPECT_EQ(8, GFXPlatformAttributeIndexCount(6));
    EXPECT_EQ(nullptr, GFXPlatformAttributeName(-1));

    // The count is per primitive for some kinds (8 takes 6 each, 7 takes 4 each) and a run for
    // others: ten primitives of kind 3 need 10 + 1 indices, of kind 6 need 10 + 2.
    EXPECT_EQ(60u, PrimitiveIndexCount(8, 10));
    EXPECT_EQ(11u, PrimitiveIndexCount(3, 10));
    EXPECT_EQ(0u, PrimitiveIndexCount(0, 10));
    EXPECT_EQ(12u, PrimitiveIndexCount(6, 10));
    EXPECT_EQ(40u, PrimitiveIndexCount(7, 10));
}

TEST(VertexFormatsTest, LayoutHashCoversOnlyWhatIsUsed) {
    GFXPlatformVertexLayout a;
    a.mAttributeCount = 1;
    a.mVertexBufferCount = 1;
    a.mStrides[0] = 12;
    a.mAttributes[0].mAttribute = 0;
    a.mAttributes[0].mFormat = 3;
    GFXPlatformVertexLayout b = a;
    // With one attribute and one buffer in use, attribute 5 and stride 3 are leftovers; hashing
    // them would give equal layouts different hashes.
    b.mAttributes[5].mAttribute = 6; // beyond the count
    b.mStrides[3] = 99;
    EXPECT_EQ(VertexLayoutHash(0, a), VertexLayoutHash(0, b));
    b.mVertexCountPerInstance = 4;
    EXPECT_NE(VertexLayoutHash(0, a), VertexLayoutHash(0, b));
    EXPECT_NE(VertexLayoutHash(0, a), VertexLayoutHash(1, a));
}

TEST(VertexFormatsTest, WritesClampBeforeTruncating) {
    struct Case {
        int32_t mFormat;
        float mValues[4];
        uint8_t mBytes[8];
        int32_t mSize;
    };
    // Scaled values are cut, not rounded: 0.5 * 65535 = 32767.5 gives 32767. Clamping has to come
    // first, since 2.0 * 255 = 510 cut to a byte would give 254 instead of 255.
    const Case cases[] = {
        {24, {1.5f, 0.5f, 0, 0}, {0xFF, 0xFF, 0xFF, 0x7F}, 4},         // 65535, 32767
        {23, {-2.0f, 1.0f, 0, 0}, {0x00, 0x80, 0xFF, 0x7F}, 4},        // -32768, 32767
        {38, {1.0f, 0.5f, 0.0f, 2.0f}, {255, 127, 0, 255}, 4},         // x y z w
        {42, {1.0f, 0.5f, 0.0f, 2.0f}, {0, 127, 255, 255}, 4},         // blue first
        {37, {-1.0f, 1.0f, 0.5f, -2.0f}, {0x81, 0x7F, 0x3F, 0x80}, 4}, // -127 127 63 -128
        {32, {300.0f, -1.0f, 7.9f, 0.0f}, {255, 0, 7, 0}, 4},
        {18, {70000.0f, -3.0f, 0, 0}, {0xFF, 0xFF, 0x00, 0x00}, 4},
        {41, {1.0f, 0.0f, 0.0f, 1.0f}, {0xFF, 0x03, 0x00, 0xC0}, 4},  // x 1023, w 3
        {39, {-1.0f, 0.0f, 0.0f, 0.0f}, {0x00, 0x04, 0x00, 0x00}, 4}, // x -1024 in 11 bits
        {40, {1.0f, 0.0f, 0.0f, -1.0f}, {0xFF, 0x01, 0x00, 0xC0}, 4}, // x 511, w -1
    };
    for (const Case& c : cases) {
        uint8_t out[16] = {};
        EXPECT_EQ(c.mSize, VertexFormatWrite(out, c.mValues, c.mFormat)) << c.mFormat;
        EXPECT_EQ(0, std::memcmp(out, c.mBytes, static_cast<size_t>(c.mSize))) << c.mFormat;
    }
    uint8_t out[16] = {};
    const float values[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, VertexFormatWrite(out, values, 7)); // nothing for other formats
    float read[4];
    const uint8_t bytes[4] = {255, 0, 51, 255};
    ASSERT_TRUE(VertexFormatRead(bytes, read, 32));
    // Reading divides by 255, so the byte 51 gives 0.2.
    EXPECT_FLOAT_EQ(0.2f, read[2]);
    EXPECT_FALSE(VertexFormatRead(bytes, read, 38));
}

TEST(VertexFormatsTest, ElementArraysAndByteSwaps) {
    const float values[8] = {1, 0, 0, 1, 0, 1, 0, 1};
    uint8_t vertices[2 * 12] = {};
    // The second colour starts at 12 + 8 = 20, so its green, the only full channel besides alpha,
    // is byte 21.
    ConvertVertexElementArray(vertices, values, 2, 38, 12, 8); // colours at byte 8 of 12-byte vertices
    EXPECT_EQ(255, vertices[8]);
    EXPECT_EQ(255, vertices[11]);
    EXPECT_EQ(255, vertices[12 + 9]);
    EXPECT_EQ(0, vertices[12 + 8]);
    uint8_t untouched[4] = {9, 9, 9, 9};
    ConvertVertexElementArray(untouched, values, 0, 38, 4, 0);
    EXPECT_EQ(9, untouched[0]);

    struct Case {
        int32_t mKind;
        uint32_t mCount;
        int32_t mHint;
        uint8_t mAfter[8];
    };
    // Kind 1 swaps pairs and kind 2 groups of four, count times. Kind 3 swaps one group of four
    // whatever the count. Kind 0 does so only with hint 2 and a count of 4.
    const Case cases[] = {
        {1, 2, 0, {2, 1, 4, 3, 5, 6, 7, 8}}, {1, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {2, 2, 0, {4, 3, 2, 1, 8, 7, 6, 5}}, {2, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {3, 9, 0, {4, 3, 2, 1, 5, 6, 7, 8}}, {0, 4, 2, {4, 3, 2, 1, 5, 6, 7, 8}},
        {0, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, {0, 4, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        {7, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        SwapValueByteOrder(bytes, c.mCount, c.mKind, c.mHint);
        // All eight bytes are compared, so a swap running past its count shows up.
        EXPECT_EQ(0, std::memcmp(bytes, c.mAfter, 8)) << c.mKind << " " << c.mCount;
    }
}

} // namespace
