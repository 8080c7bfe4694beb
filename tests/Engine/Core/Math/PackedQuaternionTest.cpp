#include "Core/Math/PackedQuaternion.h"

#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace packed_quaternion_test {

constexpr uint32_t WCode(uint32_t word) {
    return (word >> 3) & 0x7FF;
}
constexpr uint32_t Index(uint32_t word) {
    return word >> 14;
}

void ExpectNear(const Quaternion& actual, const Quaternion& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

TEST(PackedQuaternion, IdentityPacksToRow510Column0) {
    Quaternion identity = Quaternion::Identity;
    const uint32_t word = identity.Pack32();
    EXPECT_EQ(word, 0xFE010000u);
    EXPECT_EQ(word, PackedQuaternion::kIdentityWord);
    EXPECT_EQ(WCode(word), 0u);
    EXPECT_EQ(Index(word), 260100u);
    EXPECT_EQ(identity, Quaternion::Identity);
    EXPECT_EQ(Quaternion::Unpack32(word), Quaternion::Identity);
}

// Pack32 normalises the quaternion in place and packs the w >= 0 form of it.
TEST(PackedQuaternion, PackNormalisesInPlace) {
    struct Case {
        Quaternion q;
        Quaternion normalised;
        uint32_t word;
    };
    const Case cases[] = {
        {{0, 0, 0, 2}, {0, 0, 0, 1}, 0xFE010000u},
        // -identity: the same rotation, packed as the identity; the argument keeps its sign.
        {{0, 0, 0, -1}, {0, 0, 0, -1}, 0xFE010000u},
        // No length: Normalize makes it the identity.
        {{0, 0, 0, 0}, {0, 0, 0, 1}, 0xFE010000u},
        {{3, 0, 0, 0}, {1, 0, 0, 0}, 0xFE013FF8u},
        {{0, 0, -0.5f, 0}, {0, 0, -1, 0}, 0xFF003FFCu},
    };
    for (const Case& c : cases) {
        Quaternion q = c.q;
        EXPECT_EQ(q.Pack32(), c.word) << c.q.x << "," << c.q.y << "," << c.q.z << "," << c.q.w;
        EXPECT_EQ(q, c.normalised);
    }
}

// Words worked out by hand from the layout: sign bits, w code truncate(sqrt(1 - w) * 2047),
// row d = 510 - truncate(azimuth * 324.67606) and column truncate(elevation * 2/pi * 2d), all in
// float.
TEST(PackedQuaternion, PackedWordsOfKnownRotations) {
    struct Case {
        const char* name;
        Quaternion q;
        uint32_t word;
    };
    const Case cases[] = {
        // Half turns: w code 2047.
        {"half turn about +x: row 510 column 0", {1, 0, 0, 0}, 0xFE013FF8u},
        {"half turn about -x: x sign bit", {-1, 0, 0, 0}, 0xFE013FF9u},
        // A full quarter turn of azimuth times the float constant gives 509.99997: row 1.
        {"half turn about +y: row 1 column 0", {0, 1, 0, 0}, 0x00007FF8u},
        {"half turn about -y: y sign bit", {0, -1, 0, 0}, 0x00007FFAu},
        {"half turn about +z: row 510 column 1020, the last cell", {0, 0, 1, 0}, 0xFF003FF8u},
        {"half turn about -z: z sign bit", {0, 0, -1, 0}, 0xFF003FFCu},
        // sqrt(1 - 0.7071068) * 2047 = 1107.8.
        {"quarter turn about +x: w code 1107", {0.7071068f, 0, 0, 0.7071068f}, 0xFE012298u},
        // sqrt(0.5) * 2047 = 1447.4; azimuth pi/4 (254.99998 rows: row 256); elevation
        // asin(1/sqrt 3) gives column trunc(0.39183 * 512) = 200; index 256^2 + 200 = 65736.
        {"third of a turn about (1, 1, 1)", {0.5f, 0.5f, 0.5f, 0.5f}, 0x40322D38u},
        // w < 0: packed negated, (0.5, -0.5, 0.5, 0.5).
        {"negative w is negated first", {-0.5f, 0.5f, -0.5f, -0.5f}, 0x40322D3Au},
    };
    for (const Case& c : cases) {
        Quaternion q = c.q;
        EXPECT_EQ(q.Pack32(), c.word) << c.name;
    }
}

TEST(PackedQuaternion, UnpackOfKnownWords) {
    struct Case {
        uint32_t word;
        Quaternion expected;
        float tolerance;
    };
    // The sines come from a polynomial: near a quarter turn its error of about 1e-4 leaves a
    // cosine of about 0.014 instead of 0.
    const Case cases[] = {
        {0xFE013FF8u, {1, 0, 0, 0}, 1e-6f},
        {0xFE013FF9u, {-1, 0, 0, 0}, 1e-6f},
        {0x00007FF8u, {0, 1, 0, 0}, 0.015f},
        {0xFF003FFCu, {0, 0, -1, 0}, 0.015f},
        {0xFE012298u, {0.7071068f, 0, 0, 0.7071068f}, 1e-3f},
        {0x40322D3Au, {0.5f, -0.5f, 0.5f, 0.5f}, 3e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ExpectNear(Quaternion::Unpack32(c.word), c.expected, c.tolerance);
    }
}

TEST(PackedQuaternion, ZeroWCodeDecodesToIdentity) {
    for (uint32_t word : {0x00000000u, 0x00000007u, 0xFFFFC007u, 0xFE010000u, 0x12345677u & ~0x3FF8u}) {
        EXPECT_EQ(Quaternion::Unpack32(word), Quaternion::Identity) << std::hex << word;
    }
}

// Every direction index decodes into its own cell: row d = floor(sqrt(n)) and column
// n - d^2 give the azimuth (510 - d) steps of (pi/2)/510 and the elevation col/(2d) of a
// quarter turn. Indexes past the last row (never packed) still decode to finite values.
TEST(PackedQuaternion, EveryIndexDecodesIntoItsCell) {
    constexpr uint32_t kCode = 1024;
    for (uint32_t index = 0; index < (1u << 18); ++index) {
        const Quaternion q = Quaternion::Unpack32((index << 14) | (kCode << 3));
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))
            << index;
        ASSERT_GE(q.x, 0.0f);
        ASSERT_GE(q.z, 0.0f);
        const float v = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        ASSERT_NEAR(v * v + q.w * q.w, 1.0f, 1e-3f) << index;
        if (index >= 261121) {
            continue;
        }
        uint32_t row = 0;
        while ((row + 1) * (row + 1) <= index) {
            ++row;
        }
        const uint32_t column = index - row * row;
        const float elevation = std::asin(std::min(q.z / v, 1.0f));
        const float expectedElevation = row == 0 ? 0.0f : float(column) / float(2 * row) * kHalfPi;
        ASSERT_NEAR(elevation, expectedElevation, 0.015f) << index;
        if (std::cos(expectedElevation) > 0.05f) {
            const float azimuth = std::atan2(q.y, q.x);
            ASSERT_NEAR(azimuth, float(510 - row) * (kHalfPi / 510.0f), 0.015f) << index;
        }
    }
}

// Random rotations (fixed seed) packed and unpacked: w within one code step on the
// sqrt(1 - w) scale (never below the original), the signs kept, and the direction within its
// row and column (plus the polynomial sines' error).
TEST(PackedQuaternion, RoundTripStaysInTheCell) {
    std::mt19937 random(1155);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    constexpr float kStep = kHalfPi / 510.0f;
    constexpr float kSineSlack = 0.015f;
    for (int i = 0; i < 20000; ++i) {
        Quaternion q(uniform(random), uniform(random), uniform(random), uniform(random));
        if (i % 4 == 0) {
            // Also rotations close to the identity, where the direction comes from a short vector.
            q = Quaternion(q.x * 0.01f, q.y * 0.01f, q.z * 0.01f, 1.0f);
        }
        const Quaternion original = q;
        const uint32_t word = q.Pack32();
        Quaternion expected = original;
        expected.Normalize();
        ASSERT_EQ(q, expected) << i;
        if (expected.w < 0.0f) {
            expected = -expected;
        }
        const Quaternion out = Quaternion::Unpack32(word);
        if (WCode(word) == 0) {
            ASSERT_EQ(out, Quaternion::Identity);
            ASSERT_LT(std::sqrt(1.0f - expected.w), 1.0f / 2047.0f);
            continue;
        }
        const float halfLength = std::sqrt(std::max(1.0f - expected.w, 0.0f));
        const float outHalfLength = std::sqrt(std::max(1.0f - out.w, 0.0f));
        ASSERT_LE(outHalfLength, halfLength + 1e-5f) << i;
        ASSERT_GT(outHalfLength, halfLength - 1.0f / 2047.0f - 1e-5f) << i;
        ASSERT_NEAR(Quaternion::Dot(out, out), 1.0f, 1e-3f) << i;

        // Signs: a component that is clearly non-zero keeps its sign.
        const float vector =
            std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z);
        for (const auto& [a, b] : {std::pair{expected.x, out.x}, {expected.y, out.y}, {expected.z, out.z}}) {
            if (std::fabs(a) > 0.05f * vector && std::fabs(b) > 1e-6f) {
                ASSERT_EQ(a < 0.0f, b < 0.0f) << i;
            }
        }

        // Direction: azimuth from x in the x-y plane, elevation towards z.
        const float azimuth = std::atan2(std::fabs(expected.y), std::fabs(expected.x));
        const float elevation = std::asin(std::min(std::fabs(expected.z) / vector, 1.0f));
        const float outVector = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
        const float outAzimuth = std::atan2(std::fabs(out.y), std::fabs(out.x));
        const float outElevation = std::asin(std::min(std::fabs(out.z) / outVector, 1.0f));
        const uint32_t row = static_cast<uint32_t>(std::sqrt(static_cast<float>(Index(word))));
        ASSERT_LE(row, 510u);
        if (std::cos(elevation) > 0.05f) {
            ASSERT_LE(outAzimuth, azimuth + kSineSlack) << i;
            ASSERT_GE(outAzimuth, azimuth - kStep - kSineSlack) << i;
        }
        if (row > 0) {
            ASSERT_LE(outElevation, elevation + kSineSlack) << i;
            ASSERT_GE(outElevation, elevation - kHalfPi / float(2 * row) - kSineSlack) << i;
        }
    }
}

// A quaternion that is not finite still packs to a word without undefined conversions, and
// that word decodes to finite values.
TEST(PackedQuaternion, NonFiniteInputPacksToSomeWord) {
    for (Quaternion q : {Quaternion(NAN, 0, 0, 1), Quaternion(INFINITY, 0, 0, 1), Quaternion(0, 0, 0, NAN),
                         Quaternion(-INFINITY, INFINITY, 1, -1)}) {
        const Quaternion out = Quaternion::Unpack32(q.Pack32());
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z) &&
                    std::isfinite(out.w));
    }
}

} // namespace packed_quaternion_test
