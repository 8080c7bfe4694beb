// CatmullRomCoefficients: the cubic of a uniform Catmull-Rom segment between p1 and p2, shaped
// by the neighbours p0 and p3, in power form: ((a w + b) w + c) w + d for w in [0, 1].
//
// Invariant: plain data; the value at w = 0 is d = p1 and, for coefficients made by
// FromPoints, the value at w = 1 is p2.
// Threads: a value type; any thread.
#pragma once

#include "Core/Math/Vector3.h"

#include <type_traits>

struct CatmullRomCoefficients {
    Vector3 mA;
    Vector3 mB;
    Vector3 mC;
    Vector3 mD;

    // a = -p0/2 + 3 p1/2 - 3 p2/2 + p3/2, b = p0 - 5 p1/2 + 2 p2 - p3/2, c = (p2 - p0)/2, d = p1.
    static constexpr CatmullRomCoefficients FromPoints(const Vector3& p0, const Vector3& p1,
                                                       const Vector3& p2, const Vector3& p3) noexcept {
        return {p0 * -0.5f + p1 * 1.5f - p2 * 1.5f + p3 * 0.5f, p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f,
                p0 * -0.5f + p2 * 0.5f, p1};
    }

    // The curve at w (not clamped).
    constexpr Vector3 Evaluate(float w) const noexcept { return ((mA * w + mB) * w + mC) * w + mD; }
};

static_assert(std::is_trivially_copyable_v<CatmullRomCoefficients>);
