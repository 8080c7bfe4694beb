// Polar: a direction and length in spherical form: mR the length, mTheta the yaw about +Y
// measured from +Z, mPhi the pitch. The navigation camera and the angle script functions use it.
//
// The two conversions are not inverse to each other: FromVector3 takes the pitch as -asin(y/r)
// while ToVector3 pitches the other way, so a vector taken to Polar and back returns with y
// negated. Callers rely on both forms as they are.
//
// Invariant: plain data, three floats mR, mTheta, mPhi (12 bytes), trivially copyable; the
// default value is (0, 0, 0).
// Threads: a value type; every operation is a pure function and may run on any thread.
#pragma once

#include "Core/Math/Vector3.h"

#include <type_traits>

struct Polar {
    float mR = 0.0f;
    float mTheta = 0.0f;
    float mPhi = 0.0f;

    constexpr Polar() noexcept = default;
    constexpr Polar(float r, float theta, float phi) noexcept : mR(r), mTheta(theta), mPhi(phi) {}

    friend constexpr bool operator==(const Polar& a, const Polar& b) noexcept = default;

    // mR = |v| (1 when the squared length is below kZeroLengthSquared), mTheta = atan2(x/r, z/r),
    // mPhi = -asin(y/r).
    static Polar FromVector3(const Vector3& v) noexcept;

    // (0, 0, mR) pitched by mPhi about -X, then turned by mTheta about +Y.
    Vector3 ToVector3() const noexcept;
};

static_assert(sizeof(Polar) == 12);
static_assert(std::is_trivially_copyable_v<Polar>);
