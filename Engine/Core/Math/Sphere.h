// Sphere: a centre mCenter and a radius mRadius (bounding volumes of lights, particles, decals,
// meshes and their parts).
//
// Invariant: plain data, mCenter then mRadius (16 bytes), trivially copyable; the default value is
// the zero sphere at the origin. A radius of 0, or one that is not a number, is an empty sphere:
// it is contained by every sphere and merging it into another changes nothing.
// Threads: a value type; any thread.
#pragma once

#include "Core/Math/Vector3.h"

#include <type_traits>

struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    constexpr Sphere() noexcept = default;
    constexpr Sphere(const Vector3& center, float radius) noexcept : mCenter(center), mRadius(radius) {}

    // True when other lies inside this sphere, with a relative tolerance of 1e-4 on this radius
    // so that a sphere merged from its own parts still contains them after rounding. An empty
    // other is always contained.
    bool Contains(const Sphere& other) const noexcept;

    // Grows this sphere to the smallest sphere enclosing both this one and other, and returns it.
    // An empty sphere becomes a copy of other; a sphere inside other becomes other; merging a
    // sphere this one already contains, or an empty one, changes nothing.
    Sphere& Merge(const Sphere& other) noexcept;

    // The bounding sphere of the cone from apex along the unit vector direction, of the given
    // length and full opening angle (radians), written to out and returned. Wide cones (half
    // angle past pi/4) are bounded by the sphere through the rim centred on the axis; narrow
    // ones by the sphere through the apex and the rim.
    static Sphere& FromCone(Sphere& out, const Vector3& apex, const Vector3& direction, float length,
                            float angle) noexcept;

    friend constexpr bool operator==(const Sphere& a, const Sphere& b) noexcept = default;
};

static_assert(sizeof(Sphere) == 16);
static_assert(std::is_trivially_copyable_v<Sphere>);
