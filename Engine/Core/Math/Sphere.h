// Sphere: a centre mCenter and a radius mRadius (bounding volumes of lights, particles, decals).
//
// Invariant: plain data, mCenter then mRadius (16 bytes), trivially copyable; the default value is
// the zero sphere at the origin.
// Threads: a value type; any thread.
#pragma once

#include "Core/Math/Vector3.h"

#include <type_traits>

struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    constexpr Sphere() noexcept = default;
    constexpr Sphere(const Vector3& center, float radius) noexcept : mCenter(center), mRadius(radius) {}

    friend constexpr bool operator==(const Sphere& a, const Sphere& b) noexcept = default;
};

static_assert(sizeof(Sphere) == 16);
static_assert(std::is_trivially_copyable_v<Sphere>);
