// The out-of-line value rules: integer and boolean curves, and the rotation rate of curves.
#include "Animation/AnimatedValueTraits.h"

namespace {

// The integer curve: coefficients from the points in float, each truncated toward zero, and the
// cubic evaluated in float with them. Truncate gives the integer type's saturating truncation.
struct IntegerCubic {
    float a, b, c, d;
};

template <typename Truncate>
IntegerCubic IntegerCoefficients(float p0, float p1, float p2, float p3, Truncate truncate) {
    // Fractions are dropped from each coefficient before the position is applied, not just from
    // the final result. Points 0, 0, 1, 1 give -1, 1.5, 0.5, 0, which become -1, 1, 0, 0.
    const AnimatedValueMath::CubicCoefficients k = AnimatedValueMath::CatmullRomCoefficients(p0, p1, p2, p3);
    return {static_cast<float>(truncate(k.a)), static_cast<float>(truncate(k.b)),
            static_cast<float>(truncate(k.c)), static_cast<float>(truncate(k.d))};
}

float Evaluate(const IntegerCubic& k, float u) {
    const float s = AnimatedValueMath::ClampUnit(u);
    return ((k.a * s + k.b) * s + k.c) * s + k.d;
}

// Derivative of Evaluate, per unit of u and not per second.
float Slope(const IntegerCubic& k, float u) {
    const float s = AnimatedValueMath::ClampUnit(u);
    return (3.0f * k.a * s + 2.0f * k.b) * s + k.c;
}

// Goes through the signed type, so that values just below 2^64 count as small negative numbers:
// 2^64 - 1 becomes -1.
float AsFloat(uint64_t value) {
    return static_cast<float>(static_cast<int64_t>(value));
}

// Each boolean coefficient is 1 when the float coefficient is non-zero.
AnimatedValueMath::CubicCoefficients BooleanCoefficients(bool p0, bool p1, bool p2, bool p3) {
    // The inputs are 0 or 1, so every coefficient is an exact multiple of 0.5 and the test against
    // zero needs no tolerance. Signs are lost: false, false, true, true gives -1, 1.5, 0.5, 0,
    // reduced to 1, 1, 1, 0.
    const AnimatedValueMath::CubicCoefficients k = AnimatedValueMath::CatmullRomCoefficients(
        p0 ? 1.0f : 0.0f, p1 ? 1.0f : 0.0f, p2 ? 1.0f : 0.0f, p3 ? 1.0f : 0.0f);
    return {k.a != 0.0f ? 1.0f : 0.0f, k.b != 0.0f ? 1.0f : 0.0f, k.c != 0.0f ? 1.0f : 0.0f,
            k.d != 0.0f ? 1.0f : 0.0f};
}

} // namespace

namespace AnimatedValueMath {

Quaternion RotationCurveRate(const Quaternion& p0, const Quaternion& p1, const Quaternion& p2, float u) {
    const float s = ClampUnit(u);
    const float s2 = 3.0f * s * s;
    const float s1 = 2.0f * s;
    // The rotations themselves serve as coefficients. At u = 0 both weights vanish and the result
    // is p2 normalised; at u = 1 it is 3 p0 + 2 p1 + p2 normalised.
    return Normalized(Quaternion(s2 * p0.x + s1 * p1.x + p2.x, s2 * p0.y + s1 * p1.y + p2.y,
                                 s2 * p0.z + s1 * p1.z + p2.z, s2 * p0.w + s1 * p1.w + p2.w));
}

} // namespace AnimatedValueMath

void AnimatedValueTraits<int32_t>::Curve(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float u,
                                         int32_t& out) {
    const IntegerCubic k =
        IntegerCoefficients(static_cast<float>(p0), static_cast<float>(p1), static_cast<float>(p2),
                            static_cast<float>(p3), [](float v) { return TruncateToInt32(v); });
    // Points 0, 10, 20, 30 give the coefficients 0, 0, 10, 10; u = 0.25 evaluates to 12.5 and is
    // stored as 12.
    out = TruncateToInt32(Evaluate(k, u));
}

void AnimatedValueTraits<int32_t>::CurveRate(int32_t p0, int32_t p1, int32_t p2, int32_t p3, float u,
                                             int32_t& out) {
    const IntegerCubic k =
        IntegerCoefficients(static_cast<float>(p0), static_cast<float>(p1), static_cast<float>(p2),
                            static_cast<float>(p3), [](float v) { return TruncateToInt32(v); });
    out = TruncateToInt32(Slope(k, u));
}

void AnimatedValueTraits<uint64_t>::Curve(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u,
                                          uint64_t& out) {
    const IntegerCubic k = IntegerCoefficients(AsFloat(p0), AsFloat(p1), AsFloat(p2), AsFloat(p3),
                                               [](float v) { return TruncateToInt64(v); });
    // A negative result wraps when cast back: -3 is stored as 2^64 - 3, the reverse of what
    // AsFloat does on input.
    out = static_cast<uint64_t>(TruncateToInt64(Evaluate(k, u)));
}

void AnimatedValueTraits<uint64_t>::CurveRate(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, float u,
                                              uint64_t& out) {
    const IntegerCubic k = IntegerCoefficients(AsFloat(p0), AsFloat(p1), AsFloat(p2), AsFloat(p3),
                                               [](float v) { return TruncateToInt64(v); });
    out = static_cast<uint64_t>(TruncateToInt64(Slope(k, u)));
}

void AnimatedValueTraits<bool>::Curve(bool p0, bool p1, bool p2, bool p3, float u, bool& out) {
    const AnimatedValueMath::CubicCoefficients k = BooleanCoefficients(p0, p1, p2, p3);
    const float s = AnimatedValueMath::ClampUnit(u);
    // No coefficient is negative, so terms cannot cancel. With p1 true, d is 1 and the whole
    // segment is true; with p1 false the segment starts at false.
    out = ((k.a * s + k.b) * s + k.c) * s + k.d != 0.0f;
}

void AnimatedValueTraits<bool>::CurveRate(bool p0, bool p1, bool p2, bool p3, float u, bool& out) {
    const AnimatedValueMath::CubicCoefficients k = BooleanCoefficients(p0, p1, p2, p3);
    const float s = AnimatedValueMath::ClampUnit(u);
    // Four equal keys reduce a, b and c to 0, so a constant run has the rate false.
    out = (3.0f * k.a * s + 2.0f * k.b) * s + k.c != 0.0f;
}
