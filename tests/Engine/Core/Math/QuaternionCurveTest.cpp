#include "Core/Math/QuaternionCurve.h"

#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quaternion_curve_test {

Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

Quaternion Normalized(Quaternion q) {
    q.Normalize();
    return q;
}

// Equal as rotations: q or -q, component by component.
void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected, float tolerance = 1e-6f) {
    const float sign = Quaternion::Dot(actual, expected) >= 0.0f ? 1.0f : -1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, tolerance);
    EXPECT_NEAR(actual.y, sign * expected.y, tolerance);
    EXPECT_NEAR(actual.z, sign * expected.z, tolerance);
    EXPECT_NEAR(actual.w, sign * expected.w, tolerance);
}

// Sets the process-wide sign mode for one test and restores the default afterwards.
class SignMode {
public:
    explicit SignMode(bool fixed) { QuaternionCurve4::SetFixedSignMode(fixed); }
    ~SignMode() { QuaternionCurve4::SetFixedSignMode(false); }
    SignMode(const SignMode&) = delete;
    SignMode& operator=(const SignMode&) = delete;
};

// Keys found to make the default form flip hemisphere between t = 0 and t = 1/8: its last
// blend takes its sign from the two upper blends at each t. (Not unit length on purpose.)
const QuaternionCurve4 kFlippingCurve{{0.6f, 0.4f, -0.7f, 0.1f},
                                      {0.2f, 0.0f, -0.9f, -0.5f},
                                      {-0.7f, 0.5f, -0.1f, 0.5f},
                                      {-0.4f, -0.4f, -0.6f, -0.5f}};

// The curve computed in double from its definition, as an oracle for the float code: the
// Barry-Goldman pyramid of normalised blends L(a, b, u, s) = normalise(s a + u (b - s a)),
// either with each blend's own shorter-arc sign or with the signs fixed by the keys and a
// probe at t = 0.5.
struct Reference {
    double v[4];

    static Reference From(const Quaternion& q) { return {{q.x, q.y, q.z, q.w}}; }
    static double Dot(const Reference& a, const Reference& b) {
        return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2] + a.v[3] * b.v[3];
    }
    static double Sign(const Reference& a, const Reference& b) { return Dot(a, b) >= 0.0 ? 1.0 : -1.0; }
    static Reference Blend(const Reference& a, const Reference& b, double u, double s) {
        Reference r;
        for (int i = 0; i < 4; ++i) {
            r.v[i] = s * a.v[i] + u * (b.v[i] - s * a.v[i]);
        }
        const double length = std::sqrt(Dot(r, r));
        for (double& c : r.v) {
            c /= length;
        }
        return r;
    }
    static Reference Evaluate(const QuaternionCurve4& curve, double t, bool fixedSigns) {
        const Reference q0 = From(curve.mQ0), q1 = From(curve.mQ1), q2 = From(curve.mQ2),
                        q3 = From(curve.mQ3);
        const double s01 = Sign(q0, q1), s12 = Sign(q1, q2), s23 = Sign(q2, q3);
        const Reference a1 = Blend(q0, q1, t + 1, s01);
        const Reference a2 = Blend(q1, q2, t, s12);
        const Reference a3 = Blend(q2, q3, t - 1, s23);
        if (!fixedSigns) {
            const Reference b1 = Blend(a1, a2, (t + 1) / 2, Sign(a1, a2));
            const Reference b2 = Blend(a2, a3, t / 2, Sign(a2, a3));
            return Blend(b1, b2, t, Sign(b1, b2));
        }
        const Reference p1 = Blend(q0, q1, 1.5, s01), p2 = Blend(q1, q2, 0.5, s12),
                        p3 = Blend(q2, q3, -0.5, s23);
        const double last = Sign(Blend(p1, p2, 0.75, s12), Blend(p2, p3, 0.25, s23));
        return Blend(Blend(a1, a2, (t + 1) / 2, s12), Blend(a2, a3, t / 2, s23), t, last);
    }
};

class QuaternionCurveModes : public ::testing::TestWithParam<bool> {
protected:
    SignMode mMode{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(, QuaternionCurveModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FixedSigns" : "DefaultSigns";
                         });

TEST(QuaternionCurve4, FixedSignModeIsOffByDefault) {
    EXPECT_FALSE(QuaternionCurve4::IsFixedSignMode());
    {
        SignMode mode(true);
        EXPECT_TRUE(QuaternionCurve4::IsFixedSignMode());
    }
    EXPECT_FALSE(QuaternionCurve4::IsFixedSignMode());
    EXPECT_EQ(QuaternionCurve4::kFixedSignModePreference, 0x0A27EDE172C276B2ull);
}

TEST_P(QuaternionCurveModes, EndsAreTheMiddleKeysAndTIsClamped) {
    const QuaternionCurve4 curve{AxisAngle(Vector3(1, 2, 0), -0.4f), AxisAngle(Vector3(0, 1, 0), 0.3f),
                                 Quaternion(0.3f, 0.9f, -0.2f, -0.9f), AxisAngle(Vector3(1, 1, 1), 2.0f)};
    ExpectSameRotation(curve.Evaluate(0.0f), Normalized(curve.mQ1));
    ExpectSameRotation(curve.Evaluate(1.0f), Normalized(curve.mQ2));
    for (float t : {-3.0f, -0.001f, -INFINITY, NAN}) {
        EXPECT_EQ(curve.Evaluate(t), curve.Evaluate(0.0f)) << t;
    }
    for (float t : {7.0f, 1.001f, INFINITY}) {
        EXPECT_EQ(curve.Evaluate(t), curve.Evaluate(1.0f)) << t;
    }
}

TEST_P(QuaternionCurveModes, EqualKeysGiveThatKey) {
    for (const Quaternion& key :
         {AxisAngle(Vector3(1, -2, 3), 1.2f), Quaternion(0, 0, 0, 3), Quaternion(-0.2f, 0.4f, 0.1f, -0.3f)}) {
        const QuaternionCurve4 curve{key, key, key, key};
        for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
            ExpectSameRotation(curve.Evaluate(t), Normalized(key));
        }
    }
}

// Keys without length: blends of nothing fall back to the identity; a missing neighbour given
// as zero acts as a repeated end key, since blending from zero gives the other key.
TEST_P(QuaternionCurveModes, ZeroKeys) {
    const Quaternion zero(0, 0, 0, 0);
    const QuaternionCurve4 nothing{zero, zero, zero, zero};
    for (float t : {0.0f, 0.5f, 1.0f}) {
        EXPECT_EQ(nothing.Evaluate(t), Quaternion::Identity);
    }
    const Quaternion q1 = AxisAngle(Vector3(0, 1, 0), 0.5f);
    const Quaternion q2 = AxisAngle(Vector3(1, 0, 1), 1.5f);
    const QuaternionCurve4 zeroNeighbours{zero, q1, q2, zero};
    const QuaternionCurve4 repeatedEnds{q1, q1, q2, q2};
    for (float t : {0.0f, 0.3f, 0.7f, 1.0f}) {
        ExpectSameRotation(zeroNeighbours.Evaluate(t), repeatedEnds.Evaluate(t));
    }
}

// Keys about one axis stay on that axis' great circle; the angle runs from the second key's
// to the third key's without turning back.
TEST_P(QuaternionCurveModes, KeysAboutOneAxisStayOnIt) {
    const Vector3 axis(0.6f, 0.0f, 0.8f);
    const QuaternionCurve4 curve{AxisAngle(axis, -0.2f), AxisAngle(axis, 0.5f), AxisAngle(axis, 1.1f),
                                 AxisAngle(axis, 2.5f)};
    float previous = 0.5f;
    for (int i = 0; i <= 32; ++i) {
        Quaternion q = curve.Evaluate(i / 32.0f);
        if (q.w < 0.0f) {
            q = -q;
        }
        const Vector3 v(q.x, q.y, q.z);
        EXPECT_NEAR(Vector3::Cross(v, axis).Length(), 0.0f, 1e-6f) << i;
        const float angle = 2.0f * std::atan2(Vector3::Dot(v, axis), q.w);
        EXPECT_GE(angle, previous - 1e-6f) << i;
        previous = angle;
    }
    EXPECT_NEAR(previous, 1.1f, 1e-5f);
}

TEST(QuaternionCurve4, OppositeNeighbourGivesTheSameCurveInTheDefaultForm) {
    const Quaternion q1 = AxisAngle(Vector3(1, 0, 0), 0.7f);
    const Quaternion q2 = AxisAngle(Vector3(0, 1, 1), -0.9f);
    const Quaternion q3 = AxisAngle(Vector3(1, 1, 0), 0.1f);
    const QuaternionCurve4 same{q1, q1, q2, q3};
    const QuaternionCurve4 opposite{-q1, q1, q2, q3};
    for (float t : {0.0f, 0.2f, 0.5f, 0.8f, 1.0f}) {
        EXPECT_EQ(opposite.Evaluate(t), same.Evaluate(t)) << t;
    }
}

// The reason for the fixed-sign form: the default form may jump to the other hemisphere
// inside a segment (the same rotations, but blending such output with its neighbours breaks);
// with fixed signs the output stays on one side.
TEST(QuaternionCurve4, FixedSignsKeepOneHemisphere) {
    auto flips = [](const QuaternionCurve4& curve) {
        int count = 0;
        Quaternion previous = curve.Evaluate(0.0f);
        for (int i = 1; i <= 64; ++i) {
            const Quaternion q = curve.Evaluate(i / 64.0f);
            count += Quaternion::Dot(previous, q) < 0.0f;
            previous = q;
        }
        return count;
    };
    EXPECT_GT(flips(kFlippingCurve), 0);
    SignMode mode(true);
    EXPECT_EQ(flips(kFlippingCurve), 0);
    // The fixed form still passes through the middle keys.
    ExpectSameRotation(kFlippingCurve.Evaluate(0.0f), Normalized(kFlippingCurve.mQ1));
    ExpectSameRotation(kFlippingCurve.Evaluate(1.0f), Normalized(kFlippingCurve.mQ2));
}

// Random keys (fixed seed): the output follows the definition (computed in double), is of
// unit length, passes through the middle keys, and names the same rotation whichever of q and
// -q each key is given as: in the default form the output is then exactly the same or exactly
// negated, in the fixed-sign form the same up to sign and rounding.
TEST_P(QuaternionCurveModes, RandomKeys) {
    std::mt19937 random(1155);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    auto randomKey = [&] {
        const Quaternion q(uniform(random), uniform(random), uniform(random), uniform(random));
        // Keys need not be unit length.
        return q.LengthSquared() < 0.01f ? Quaternion::Identity : q;
    };
    const bool fixedSigns = GetParam();
    int formsDiffer = 0;
    for (int i = 0; i < 2000; ++i) {
        const QuaternionCurve4 curve{randomKey(), randomKey(), randomKey(), randomKey()};
        ASSERT_NEAR(std::fabs(Quaternion::Dot(curve.Evaluate(0.0f), Normalized(curve.mQ1))), 1.0f, 1e-5f);
        ASSERT_NEAR(std::fabs(Quaternion::Dot(curve.Evaluate(1.0f), Normalized(curve.mQ2))), 1.0f, 1e-5f);

        const int negated = i % 15 + 1;
        const QuaternionCurve4 flipped{
            (negated & 1) ? -curve.mQ0 : curve.mQ0, (negated & 2) ? -curve.mQ1 : curve.mQ1,
            (negated & 4) ? -curve.mQ2 : curve.mQ2, (negated & 8) ? -curve.mQ3 : curve.mQ3};
        for (int k = 0; k <= 16; ++k) {
            const float t = k / 16.0f;
            const Quaternion q = curve.Evaluate(t);
            ASSERT_NEAR(Quaternion::Dot(q, q), 1.0f, 2e-6f) << i << " " << t;

            // Blends near a sign change can tip either way in float; skip those few.
            const Reference expected = Reference::Evaluate(curve, t, fixedSigns);
            const Reference other = Reference::Evaluate(curve, t, !fixedSigns);
            const double agreement = Reference::Dot(Reference::From(q), expected);
            if (std::fabs(Reference::Dot(expected, other) - 1.0) > 1e-3) {
                ++formsDiffer;
            }
            EXPECT_GT(agreement, 1.0 - 1e-4) << i << " " << t;

            const Quaternion withNegatedKeys = flipped.Evaluate(t);
            if (fixedSigns) {
                ASSERT_NEAR(std::fabs(Quaternion::Dot(q, withNegatedKeys)), 1.0f, 1e-5f) << i << " " << t;
            } else {
                ASSERT_TRUE(q == withNegatedKeys || q == -withNegatedKeys)
                    << i << " " << t << " negated " << negated;
            }
        }
    }
    // The two forms differ often enough for the comparison to tell them apart.
    EXPECT_GT(formsDiffer, 1000);
}

} // namespace quaternion_curve_test
