// BoundingBox: an axis-aligned box given by its corners mMin and mMax.
//
// Invariant: plain data, mMin then mMax (24 bytes), trivially copyable. The default value is the
// degenerate box at the origin; a box is only meaningful when mMin <= mMax on every axis.
// Threads: a value type; any thread.
#pragma once

#include "Core/Math/Vector3.h"

#include <type_traits>

struct BoundingBox {
    Vector3 mMin;
    Vector3 mMax;

    constexpr BoundingBox() noexcept = default;
    constexpr BoundingBox(const Vector3& min, const Vector3& max) noexcept : mMin(min), mMax(max) {}

    friend constexpr bool operator==(const BoundingBox& a, const BoundingBox& b) noexcept = default;
};

static_assert(sizeof(BoundingBox) == 24);
static_assert(std::is_trivially_copyable_v<BoundingBox>);
