#include "Core/Math/Vector3.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vector_test {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

TEST(Vector3, DefaultsAndAxes) {
    EXPECT_EQ(Vector3(), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector3::Up, Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(Vector3::Forward, Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Vector3::Right, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector3::Left, Vector3(-1.0f, 0.0f, 0.0f));
    // Right x Up = Forward: the cross product is the one every formula above assumes.
    EXPECT_EQ(Vector3::Cross(Vector3::Right, Vector3::Up), Vector3::Forward);
    EXPECT_EQ(Vector3::Cross(Vector3::Up, Vector3::Forward), Vector3::Right);
    EXPECT_EQ(Vector3::Cross(Vector3(1, 2, 3), Vector3(4, 5, 6)), Vector3(-3, 6, -3));
    EXPECT_EQ(Vector3::Dot(Vector3(1, 2, 3), Vector3(4, -5, 6)), 12.0f);
    EXPECT_EQ(Vector3(3, 4, 12).Length(), 13.0f);
}

TEST(Vector3, SetLength) {
    struct Case {
        Vector3 v;
        float newLength;
        Vector3 expected;
        float returned;
    };
    const Case cases[] = {
        {{3, 4, 0}, 10, {6, 8, 0}, 5},
        {{0, 0, 2}, 1, {0, 0, 1}, 2},
        {{0, -3, 4}, -5, {0, 3, -4}, 5},
        {{1, 2, 2}, 0, {0, 0, 0}, 3},
        // Zero and near-zero vectors count as length 1: they are scaled, not given a direction.
        {{0, 0, 0}, 5, {0, 0, 0}, 1},
        {{1e-11f, 0, 0}, 5, {5e-11f, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        Vector3 v = c.v;
        EXPECT_FLOAT_EQ(v.SetLength(c.newLength), c.returned) << c.v.x << "," << c.v.y << "," << c.v.z;
        ExpectNear(v, c.expected, 1e-6f * std::fabs(c.newLength) + 1e-20f);
    }
}

TEST(Vector3, RotateByQuaternion) {
    struct Case {
        Vector3 v;
        Quaternion q;
        Vector3 expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, Quaternion::Identity, {1, 2, 3}},
        {{1, 0, 0}, AxisAngle(Vector3::Forward, kHalfPi), {0, 1, 0}},
        {{0, 0, 1}, AxisAngle(Vector3::Up, kHalfPi), {1, 0, 0}},
        {{0, 1, 0}, AxisAngle(Vector3::Right, kHalfPi), {0, 0, 1}},
        {{1, 0, 2}, Quaternion::HalfTurnY, {-1, 0, -2}},
        // q and -q are the same rotation.
        {{0, 0, 1}, -AxisAngle(Vector3::Up, kHalfPi), {1, 0, 0}},
        {{0, 0, 0}, AxisAngle(Vector3(1, 1, 1), 1.0f), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ExpectNear(Vector3::RotateByQuaternion(c.v, c.q), c.expected);
    }
}

TEST(Vector3, RotateByNonUnitQuaternionFollowsTheFormula) {
    // Nothing normalises: the identity scaled by 2 has a zero vector part and leaves v as is,
    // while a doubled quarter turn scales as the formula says.
    EXPECT_EQ(Vector3::RotateByQuaternion(Vector3(1, 2, 3), Quaternion(0, 0, 0, 2)), Vector3(1, 2, 3));
    const Quaternion q(0, 0, 2, 0);
    // t = 2 (q.xyz x v) = (0, 4, 0); v + 0 t + q.xyz x t = (1, 0, 0) + (-8, 0, 0).
    EXPECT_EQ(Vector3::RotateByQuaternion(Vector3(1, 0, 0), q), Vector3(-7, 0, 0));
}

// The azimuth turns in the x-y plane from +x, the polar angle tilts away from +z.
TEST(Vector3, FromSphericalAnglesGivesTheUnitVectorOfTheAngles) {
    const float half = kHalfPi;
    struct Case {
        float azimuth, polar;
        Vector3 expected;
    } cases[] = {
        {0.0f, 0.0f, {0.0f, 0.0f, 1.0f}},
        {half, 0.0f, {0.0f, 0.0f, 1.0f}}, // the pole ignores azimuth
        {0.0f, half, {1.0f, 0.0f, 0.0f}},
        {half, half, {0.0f, 1.0f, 0.0f}},
        {kPi, half, {-1.0f, 0.0f, 0.0f}},
        {0.0f, kPi, {0.0f, 0.0f, -1.0f}},
        {kPi * 0.25f, half, {std::sqrt(0.5f), std::sqrt(0.5f), 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.azimuth << ", " << c.polar);
        const Vector3 v = Vector3::FromSphericalAngles(c.azimuth, c.polar);
        ExpectNear(v, c.expected, 1e-6f);
        EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);
    }
}

TEST(Polar, FromVector3) {
    struct Case {
        Vector3 v;
        Polar expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}}, // the length falls back to 1, both angles 0
        {{0, 0, 2}, {2, 0, 0}},        {{3, 0, 0}, {3, kHalfPi, 0}},
        {{0, 0, -1}, {1, kPi, 0}},     {{0, 5, 0}, {5, 0, -kHalfPi}},
        {{0, -1, 0}, {1, 0, kHalfPi}}, {{1, 0, 1}, {std::sqrt(2.0f), kPi / 4, 0}},
    };
    for (const Case& c : cases) {
        const Polar p = Polar::FromVector3(c.v);
        EXPECT_NEAR(p.mR, c.expected.mR, 1e-6f);
        EXPECT_NEAR(p.mTheta, c.expected.mTheta, 1e-6f);
        EXPECT_NEAR(p.mPhi, c.expected.mPhi, 1e-6f);
    }
}

TEST(Polar, ToVector3) {
    ExpectNear(Polar(2, 0, 0).ToVector3(), {0, 0, 2});
    ExpectNear(Polar(1, kHalfPi, 0).ToVector3(), {1, 0, 0});
    // Pitch about -X: a positive mPhi lifts +Z towards +Y.
    ExpectNear(Polar(1, 0, kHalfPi).ToVector3(), {0, 1, 0});
    ExpectNear(Polar(0, 1, 1).ToVector3(), {0, 0, 0});
}

TEST(Polar, RoundTripNegatesY) {
    // The two conversions pitch in opposite directions.
    ExpectNear(Polar::FromVector3({0.3f, 0.5f, 0.8f}).ToVector3(), {0.3f, -0.5f, 0.8f});
    ExpectNear(Polar::FromVector3({-2, 1, -3}).ToVector3(), {-2, -1, -3}, 2e-6f);
}

} // namespace vector_test
