// Packing of Vector3 relative to a box in 32, 24 and 16 bits: field layout at the corners and
// per axis, truncation, clamping of points outside the box, degenerate boxes, and round trips
// within one quantisation step.
#include "Core/Math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const Vector3 kMin(-10.0f, 0.0f, 100.0f);
const Vector3 kMax(10.0f, 4.0f, 200.0f);

TEST(Vector3PackingTest, CornersFillOrClearEveryField) {
    EXPECT_EQ(Vector3::Pack32(kMax, kMin, kMax), 0xFFFFFFFFu); // 1023, 2047, 2047
    EXPECT_EQ(Vector3::Pack24(kMax, kMin, kMax), 0x00FFFFFFu);
    EXPECT_EQ(Vector3::Pack16(kMax, kMin, kMax), 0xFFFFu);
    EXPECT_EQ(Vector3::Pack32(kMin, kMin, kMax), 0u);
    EXPECT_EQ(Vector3::Pack24(kMin, kMin, kMax), 0u);
    EXPECT_EQ(Vector3::Pack16(kMin, kMin, kMax), 0u);
    EXPECT_EQ(Vector3::Unpack32(0xFFFFFFFFu, kMin, kMax), kMax);
    EXPECT_EQ(Vector3::Unpack24(0x00FFFFFFu, kMin, kMax), kMax);
    EXPECT_EQ(Vector3::Unpack16(0xFFFFu, kMin, kMax), kMax);
    EXPECT_EQ(Vector3::Unpack32(0u, kMin, kMax), kMin);
}

TEST(Vector3PackingTest, FieldsSitWhereTheLayoutPutsThemAndTruncate) {
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    const Vector3 one(1.0f, 1.0f, 1.0f);
    // Each axis alone at its maximum.
    EXPECT_EQ(Vector3::Pack32({1, 0, 0}, zero, one), 0x3FFu);
    EXPECT_EQ(Vector3::Pack32({0, 1, 0}, zero, one), 0x7FFu << 10);
    EXPECT_EQ(Vector3::Pack32({0, 0, 1}, zero, one), 0x7FFu << 21);
    EXPECT_EQ(Vector3::Pack24({1, 0, 0}, zero, one), 0xFFu);
    EXPECT_EQ(Vector3::Pack24({0, 1, 0}, zero, one), 0xFFu << 8);
    EXPECT_EQ(Vector3::Pack24({0, 0, 1}, zero, one), 0xFFu << 16);
    EXPECT_EQ(Vector3::Pack16({1, 0, 0}, zero, one), 0x1Fu);
    EXPECT_EQ(Vector3::Pack16({0, 1, 0}, zero, one), 0x3Fu << 5);
    EXPECT_EQ(Vector3::Pack16({0, 0, 1}, zero, one), 0x1Fu << 11);
    // Half way: 0.5 * 1023 = 511.5 -> 511; 0.5 * 2047 -> 1023; 0.5 * 255 -> 127; 0.5 * 31 -> 15;
    // 0.5 * 63 -> 31.
    const Vector3 half(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(Vector3::Pack32(half, zero, one), 511u | 1023u << 10 | 1023u << 21);
    EXPECT_EQ(Vector3::Pack24(half, zero, one), 127u | 127u << 8 | 127u << 16);
    EXPECT_EQ(Vector3::Pack16(half, zero, one), 15u | 31u << 5 | 15u << 11);
    // Unpacking divides by the field's largest value.
    const Vector3 unpacked = Vector3::Unpack32(511u | 1023u << 10 | 1023u << 21, zero, one);
    EXPECT_FLOAT_EQ(unpacked.x, 511.0f / 1023.0f);
    EXPECT_FLOAT_EQ(unpacked.y, 1023.0f / 2047.0f);
    EXPECT_FLOAT_EQ(unpacked.z, 1023.0f / 2047.0f);
}

TEST(Vector3PackingTest, OutsideTheBoxClampsToItsFaces) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Vector3::Pack32({-100.0f, 50.0f, 150.0f}, kMin, kMax),
              Vector3::Pack32({-10.0f, 4.0f, 150.0f}, kMin, kMax));
    EXPECT_EQ(Vector3::Pack16({1e30f, -1e30f, nan}, kMin, kMax), 0x1Fu);
    EXPECT_EQ(Vector3::Pack24({nan, nan, nan}, kMin, kMax), 0u);
}

TEST(Vector3PackingTest, FlatOrInvertedBoxAxesPackAsZero) {
    const Vector3 min(1.0f, 2.0f, 3.0f);
    const Vector3 max(1.0f, 1.0f, 4.0f); // x flat, y inverted
    const uint32_t packed = Vector3::Pack32({5.0f, 5.0f, 4.0f}, min, max);
    EXPECT_EQ(packed, 0x7FFu << 21);
    const Vector3 back = Vector3::Unpack32(packed, min, max);
    EXPECT_EQ(back.x, 1.0f);
    EXPECT_EQ(back.y, 2.0f);
    EXPECT_EQ(back.z, 4.0f);
}

TEST(Vector3PackingTest, RoundTripsWithinOneStep) {
    const Vector3 extent = kMax - kMin;
    const Vector3 points[] = {{0.0f, 1.0f, 150.0f}, {-9.99f, 3.99f, 100.01f}, {3.3f, 2.2f, 177.7f}};
    for (const Vector3& p : points) {
        const Vector3 a = Vector3::Unpack32(Vector3::Pack32(p, kMin, kMax), kMin, kMax);
        EXPECT_LE(std::fabs(a.x - p.x), extent.x / 1023.0f);
        EXPECT_LE(std::fabs(a.y - p.y), extent.y / 2047.0f);
        EXPECT_LE(std::fabs(a.z - p.z), extent.z / 2047.0f);
        const Vector3 b = Vector3::Unpack24(Vector3::Pack24(p, kMin, kMax), kMin, kMax);
        EXPECT_LE(std::fabs(b.x - p.x), extent.x / 255.0f);
        EXPECT_LE(std::fabs(b.z - p.z), extent.z / 255.0f);
        const Vector3 c = Vector3::Unpack16(Vector3::Pack16(p, kMin, kMax), kMin, kMax);
        EXPECT_LE(std::fabs(c.x - p.x), extent.x / 31.0f);
        EXPECT_LE(std::fabs(c.y - p.y), extent.y / 63.0f);
        EXPECT_LE(std::fabs(c.z - p.z), extent.z / 31.0f);
    }
}

} // namespace
