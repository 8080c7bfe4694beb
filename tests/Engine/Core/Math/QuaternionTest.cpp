#include "Core/Math/Quaternion.h"

#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace quaternion_test {

void ExpectNear(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

bool SameBits(const Quaternion& a, const Quaternion& b) {
    return std::memcmp(&a, &b, sizeof(Quaternion)) == 0;
}

Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

Quaternion Euler(float a, float b, float c) {
    Quaternion q;
    q.SetEuler(a, b, c);
    return q;
}

// Rotations about single axes, as the Euler builders compose them.
Quaternion QX(float a) {
    return {std::sin(a / 2), 0, 0, std::cos(a / 2)};
}
Quaternion QY(float a) {
    return {0, std::sin(a / 2), 0, std::cos(a / 2)};
}
Quaternion QZ(float a) {
    return {0, 0, std::sin(a / 2), std::cos(a / 2)};
}

TEST(Quaternion, DefaultAndConstants) {
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::Identity, Quaternion(0, 0, 0, 1));
    // The half turn is exactly what SetAxisAngle computes, w included (not 0).
    EXPECT_TRUE(SameBits(Quaternion::HalfTurnY, AxisAngle(Vector3::Up, kPi)));
    EXPECT_NE(Quaternion::HalfTurnY.w, 0.0f);
}

TEST(Quaternion, HamiltonProducts) {
    const Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0), one(0, 0, 0, 1);
    struct Case {
        Quaternion p, q, expected;
    };
    const Case cases[] = {
        {i, j, k},
        {j, k, i},
        {k, i, j},
        {j, i, -k},
        {k, j, -i},
        {i, k, -j},
        {i, i, -one},
        {j, j, -one},
        {k, k, -one},
        {Quaternion(1, 2, 3, 4), Quaternion(5, 6, 7, 8), Quaternion(24, 48, 48, -6)},
        {Quaternion(5, 6, 7, 8), Quaternion(1, 2, 3, 4), Quaternion(32, 32, 56, -6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quaternion::Multiply(c.p, c.q), c.expected);
        EXPECT_EQ(c.p * c.q, c.expected);
    }
    const Quaternion q(0.1f, -0.2f, 0.3f, 0.9f);
    EXPECT_EQ(Quaternion::Identity * q, q);
    EXPECT_EQ(q * Quaternion::Identity, q);
}

TEST(Quaternion, ProductAppliesRightOperandFirst) {
    // Quarter turn about X, then quarter turn about Z: +Y goes to +Z, and stays there.
    const Quaternion aboutX = AxisAngle(Vector3::Right, kHalfPi);
    const Quaternion aboutZ = AxisAngle(Vector3::Forward, kHalfPi);
    ExpectNear(Vector3::RotateByQuaternion(Vector3::Up, aboutZ * aboutX), {0, 0, 1});
    // The other order: +Y goes to -X, then about X stays -X.
    ExpectNear(Vector3::RotateByQuaternion(Vector3::Up, aboutX * aboutZ), {-1, 0, 0});
}

TEST(Quaternion, Normalize) {
    struct Case {
        Quaternion q, expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{0, 0, 0, -3}, {0, 0, 0, -1}},
        {{3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}},
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{1e-11f, 0, 0, 0}, {0, 0, 0, 1}}, // squared length 1e-22: no direction
        {{0, 1e-9f, 0, 0}, {0, 1, 0, 0}},  // squared length 1e-18: still normalised
    };
    for (const Case& c : cases) {
        Quaternion q = c.q;
        q.Normalize();
        ExpectNear(q, c.expected);
    }
}

TEST(Quaternion, IsNearUnit) {
    struct Case {
        Quaternion q;
        bool expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, true},
        {{0, 0, 0, -1}, true},
        {{0, 0, 0, 0.95f}, true}, // both ends are included
        {{0, 0, 0, 1.05f}, true},
        {{0, 0.6f, 0, 0.8f}, true},
        {{0, 0, 0, std::nextafter(0.95f, 0.0f)}, false},
        {{0, 0, 0, std::nextafter(1.05f, 2.0f)}, false},
        {{0, 0, 0, 0}, false},
        {{1, 1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.q.IsNearUnit(), c.expected) << c.q.x << "," << c.q.y << "," << c.q.z << "," << c.q.w;
    }
}

TEST(Quaternion, SetAxisAngle) {
    ExpectNear(AxisAngle(Vector3::Forward, kHalfPi), {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
    ExpectNear(AxisAngle(Vector3::Right, kPi), {1, 0, 0, 0});
    ExpectNear(AxisAngle(Vector3::Up, 0.0f), {0, 0, 0, 1});
    // A zero axis leaves only the cosine, which normalises to the identity.
    EXPECT_EQ(AxisAngle(Vector3(), 0.0f), Quaternion::Identity);
    EXPECT_EQ(AxisAngle(Vector3(), 1.0f), Quaternion::Identity);
    // The axis is not normalised first: a longer axis turns further.
    Vector3 axis;
    float angle = 0;
    AxisAngle(Vector3(2, 0, 0), kHalfPi).GetAxisAngle(axis, angle);
    ExpectNear(axis, {1, 0, 0});
    EXPECT_NEAR(angle, 2 * std::acos(1 / std::sqrt(5.0f)), 1e-6f);
    // The result is always unit length.
    EXPECT_NEAR(AxisAngle(Vector3(0.3f, 2, -1), 2.5f).LengthSquared(), 1.0f, 1e-6f);
}

TEST(Quaternion, SetEulerComposesYThenZThenX) {
    const float angles[][3] = {
        {0.3f, 0, 0}, {0, 0.4f, 0}, {0, 0, -0.5f}, {0.3f, 1.1f, -0.5f}, {-2.5f, 3, 1.2f}};
    for (const auto& a : angles) {
        Quaternion expected = QY(a[1]) * QZ(a[2]) * QX(a[0]);
        expected.Normalize();
        ExpectNear(Euler(a[0], a[1], a[2]), expected);
        Quaternion xyz;
        xyz.SetEulerXYZ(a[0], a[1], a[2]);
        Quaternion expectedXYZ = QZ(a[2]) * QY(a[1]) * QX(a[0]);
        expectedXYZ.Normalize();
        ExpectNear(xyz, expectedXYZ);
    }
    // Single axes agree with SetAxisAngle.
    ExpectNear(Euler(0.7f, 0, 0), AxisAngle(Vector3::Right, 0.7f));
    ExpectNear(Euler(0, 0.7f, 0), AxisAngle(Vector3::Up, 0.7f));
    ExpectNear(Euler(0, 0, 0.7f), AxisAngle(Vector3::Forward, 0.7f));
    EXPECT_EQ(Euler(0, 0, 0), Quaternion::Identity);
}

TEST(Quaternion, GetEulerInvertsSetEuler) {
    const float angles[][3] = {
        {0, 0, 0},     {0.5f, 0, 0},          {0, -0.5f, 0},       {0, 0, 0.5f},          {0.3f, 1.1f, -0.5f},
        {-3, 3, 1.4f}, {2.9f, -2.9f, -1.45f}, {-1.2f, 0.1f, 1.0f}, {3.1f, 0.01f, -0.01f},
    };
    for (const auto& a : angles) {
        float x = 9, y = 9, z = 9;
        Euler(a[0], a[1], a[2]).GetEuler(x, y, z);
        EXPECT_NEAR(x, a[0], 2e-5f) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_NEAR(y, a[1], 2e-5f) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_NEAR(z, a[2], 2e-5f) << a[0] << " " << a[1] << " " << a[2];
    }
}

TEST(Quaternion, GetEulerPoles) {
    struct Case {
        Quaternion q;
        float x, y, z;
    };
    const float h = 0.7071068f;
    const Case cases[] = {
        {{0, 0, h, h}, 0, 0, kHalfPi},
        {{0, 0, -h, h}, 0, 0, -kHalfPi},
        // At the poles the X turn folds into Y: 2 atan2(x, w), negated at the south pole.
        {QY(0.4f) * QZ(kHalfPi), 0, 0.4f, kHalfPi},
        {QZ(kHalfPi) * QX(0.4f), 0, 0.4f, kHalfPi},
        {QZ(-kHalfPi) * QX(0.4f), 0, -0.4f, -kHalfPi},
    };
    for (const Case& c : cases) {
        float x = 9, y = 9, z = 9;
        c.q.GetEuler(x, y, z);
        EXPECT_EQ(x, 0.0f);
        EXPECT_NEAR(y, c.y, 1e-6f);
        EXPECT_EQ(z, c.z);
    }
}

TEST(Quaternion, SetDirection) {
    struct Case {
        Vector3 direction;
        Quaternion expected;
    };
    const Case cases[] = {
        {{0, 0, 1}, Quaternion::Identity},
        {{1, 0, 0}, AxisAngle(Vector3::Up, kHalfPi)},
        {{-1, 0, 0}, AxisAngle(Vector3::Up, -kHalfPi)},
        {{0, 1, 0}, AxisAngle(Vector3::Right, -kHalfPi)},
        {{0.9999995f, 0, 0}, AxisAngle(Vector3::Up, kHalfPi)}, // within the unit tolerance
        {{1.0000005f, 0, 0}, AxisAngle(Vector3::Up, kHalfPi)},
        // Not unit: the identity.
        {{0, 0, 2}, Quaternion::Identity},
        {{0.999998f, 0, 0}, Quaternion::Identity},
        {{1.000002f, 0, 0}, Quaternion::Identity},
        {{0, 0, 0}, Quaternion::Identity},
    };
    for (const Case& c : cases) {
        Quaternion q(0.5f, 0.5f, 0.5f, 0.5f);
        q.SetDirection(c.direction);
        ExpectNear(q, c.expected);
    }
}

TEST(Quaternion, SetDirectionTurnsForwardOntoDirection) {
    const Vector3 directions[] = {
        {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}, {0.48f, 0.6f, -0.64f}, {-0.36f, -0.8f, -0.48f}};
    for (const Vector3& d : directions) {
        Quaternion q;
        q.SetDirection(d);
        ExpectNear(Vector3::RotateByQuaternion(Vector3::Forward, q), d);
        // No roll: the rotated right axis stays horizontal.
        EXPECT_NEAR(Vector3::RotateByQuaternion(Vector3::Right, q).y, 0.0f, 1e-6f);
        // The other two forms give the same rotation.
        Quaternion copy, halfAngles;
        copy.SetDirectionCopy(d);
        halfAngles.SetDirectionHalfAngles(d);
        ExpectNear(copy, q);
        ExpectNear(halfAngles, q);
    }
}

TEST(Quaternion, SetDirectionVariantsKeepOutputForNonUnitDirection) {
    const Quaternion before(0.1f, 0.2f, 0.3f, 0.9f);
    for (const Vector3& d : {Vector3(0, 0, 2), Vector3(), Vector3(0.5f, 0, 0)}) {
        Quaternion copy = before, halfAngles = before;
        copy.SetDirectionCopy(d);
        halfAngles.SetDirectionHalfAngles(d);
        EXPECT_EQ(copy, before);
        EXPECT_EQ(halfAngles, before);
    }
}

TEST(Quaternion, FromRotationVector) {
    EXPECT_EQ(Quaternion::FromRotationVector(Vector3()), Quaternion::Identity);
    ExpectNear(Quaternion::FromRotationVector({0, 0, kHalfPi}), AxisAngle(Vector3::Forward, kHalfPi));
    ExpectNear(Quaternion::FromRotationVector({0, -kPi, 0}), {0, -1, 0, 0});
    // Both sides of the switch to the series agree with sin(theta/2)/theta.
    for (float theta : {0.001f, 0.03f, 0.0649967f, 0.06499675f, 0.07f}) {
        const Quaternion q = Quaternion::FromRotationVector({theta, 0, 0});
        EXPECT_NEAR(q.x, std::sin(theta / 2), 1e-8f) << theta;
        EXPECT_FLOAT_EQ(q.w, std::cos(theta / 2)) << theta;
    }
    // Not normalised: the result of a rotation vector is unit only up to rounding.
    EXPECT_NEAR(Quaternion::FromRotationVector({1, 2, 2}).LengthSquared(), 1.0f, 1e-6f);
}

TEST(Quaternion, ToRotationVector) {
    struct Case {
        Quaternion q;
        Vector3 expected;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {Quaternion::Identity, {0, 0, 0}},
        {{0, 0, 0, -1}, {0, 0, 0}},
        {{1e-7f, 0, 0, 1}, {0, 0, 0}}, // below 1e-6: zero
        {{0, 0, h, h}, {0, 0, kHalfPi}},
        {{0, 1, 0, 0}, {0, kPi, 0}},
        // The negated quarter turn gives the long way round, 3/2 pi about -Z (the same rotation).
        {{0, 0, -h, -h}, {0, 0, -1.5f * kPi}},
    };
    for (const Case& c : cases) {
        ExpectNear(c.q.ToRotationVector(), c.expected, 2e-6f);
        ExpectNear(c.q.ToScaledRotationVector(-2), c.expected * -2, 4e-6f);
    }
    const Vector3 v(0.3f, -1.2f, 0.5f);
    ExpectNear(Quaternion::FromRotationVector(v).ToRotationVector(), v, 2e-6f);
}

TEST(Quaternion, GetAxisAngle) {
    struct Case {
        Quaternion q;
        Vector3 axis;
        float angle;
    };
    const Case cases[] = {
        {Quaternion::Identity, {1, 0, 0}, 0},
        {{0, 0, 0, -1}, {1, 0, 0}, kTwoPi}, // a full turn
        {AxisAngle(Vector3::Up, kHalfPi), {0, 1, 0}, kHalfPi},
        {AxisAngle(Vector3(0, 0.6f, 0.8f), 1), {0, 0.6f, 0.8f}, 1},
        {AxisAngle(Vector3(0, 0, -1), 0.25f), {0, 0, -1}, 0.25f},
        {{0, 0, 1, 0}, {0, 0, 1}, kPi},
        // A non-unit xyz is brought to length 1; a zero one (half turn of nothing) stays zero.
        {{0, 0, 3, 0}, {0, 0, 1}, kPi},
        {{0, 0, 0, 0}, {0, 0, 0}, kPi},
    };
    for (const Case& c : cases) {
        Vector3 axis(9, 9, 9);
        float angle = 9;
        c.q.GetAxisAngle(axis, angle);
        ExpectNear(axis, c.axis);
        EXPECT_NEAR(angle, c.angle, 1e-6f);
    }
}

TEST(Quaternion, Nlerp) {
    const Quaternion a = Quaternion::Identity;
    const Quaternion b = AxisAngle(Vector3::Forward, kHalfPi);
    ExpectNear(Quaternion::Nlerp(a, b, 0), a);
    ExpectNear(Quaternion::Nlerp(a, b, 1), b);
    ExpectNear(Quaternion::Nlerp(a, b, 0.5f), AxisAngle(Vector3::Forward, kHalfPi / 2));
    // A negative dot product negates a, so the blend takes the shorter arc and ends at b.
    ExpectNear(Quaternion::Nlerp(a, -b, 0.5f), -AxisAngle(Vector3::Forward, kHalfPi / 2));
    ExpectNear(Quaternion::Nlerp(a, -b, 1), -b);
    // t is not clamped.
    ExpectNear(Quaternion::Nlerp(a, b, 2),
               AxisAngle(Vector3::Forward, std::atan2(2.0f, 2 - std::sqrt(2.0f)) * 2), 1e-6f);
    // Nlerp(q, -q, t) is -q for every t: never the identity.
    const Quaternion q = Euler(0.3f, -1, 2);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        ExpectNear(Quaternion::Nlerp(q, -q, t), -q);
    }
}

TEST(Quaternion, NlerpWithSign) {
    const Quaternion q = Euler(0.3f, -1, 2);
    // The caller's sign: +1 across opposite quaternions passes through zero at t = 0.5, which
    // falls back to the identity.
    EXPECT_EQ(Quaternion::NlerpWithSign(q, -q, 0.5f, 1), Quaternion::Identity);
    ExpectNear(Quaternion::NlerpWithSign(q, -q, 0.25f, 1), q);
    ExpectNear(Quaternion::NlerpWithSign(q, q, 0.25f, -1), -q);
    // Zero inputs give the identity.
    EXPECT_EQ(Quaternion::NlerpWithSign(Quaternion(0, 0, 0, 0), Quaternion(0, 0, 0, 0), 0.5f, 1),
              Quaternion::Identity);
}

TEST(Quaternion, Slerp) {
    const Quaternion a = AxisAngle(Vector3::Up, 0.2f);
    const Quaternion b = AxisAngle(Vector3(1, 1, 0), 2.0f);
    // The end points are exact.
    EXPECT_EQ(Quaternion::Slerp(a, b, 0), a);
    EXPECT_EQ(Quaternion::Slerp(a, b, 1), b);
    ExpectNear(Quaternion::Slerp(a, -b, 1), b); // the shorter arc: -b is negated
    ExpectNear(Quaternion::Slerp(Quaternion::Identity, AxisAngle(Vector3::Forward, kHalfPi), 0.5f),
               AxisAngle(Vector3::Forward, kHalfPi / 2));
    ExpectNear(Quaternion::Slerp(Quaternion::Identity, AxisAngle(Vector3::Forward, kHalfPi), 1.0f / 3),
               AxisAngle(Vector3::Forward, kHalfPi / 3));
    // Slerp negates b, not a: Slerp(q, -q, t) is q.
    const Quaternion q = Euler(0.3f, -1, 2);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        ExpectNear(Quaternion::Slerp(q, -q, t), q);
    }
    Quaternion out;
    Quaternion::SlerpInto(a, b, 0.4f, out);
    EXPECT_EQ(out, Quaternion::Slerp(a, b, 0.4f));
}

TEST(Quaternion, SlerpSwitchesToLinearWeightsAtTheThreshold) {
    const float t = 0.5f;
    struct Case {
        float dot;
        bool linear;
    };
    // 0.99999905 is the first float above 0.999999; 0.99999899 the float nearest it.
    const Case cases[] = {{0.99999905f, true}, {0.99999899f, false}, {1.0f, true}, {0.5f, false}};
    for (const Case& c : cases) {
        const Quaternion a = Quaternion::Identity;
        const Quaternion b(std::sqrt(1 - c.dot * c.dot), 0, 0, c.dot);
        ASSERT_EQ(Quaternion::Dot(a, b), c.dot);
        const Quaternion result = Quaternion::Slerp(a, b, t);
        const float linearW = (1 - t) * a.w + t * b.w;
        const float theta = std::acos(c.dot);
        const float sineW =
            std::sin((1 - t) * theta) / std::sin(theta) * a.w + std::sin(t * theta) / std::sin(theta) * b.w;
        if (c.linear) {
            EXPECT_EQ(result.w, linearW) << c.dot;
        } else {
            EXPECT_NE(result.w, linearW) << c.dot;
            EXPECT_FLOAT_EQ(result.w, sineW) << c.dot;
        }
    }
}

} // namespace quaternion_test
