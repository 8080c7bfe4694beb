// Vector2: two floats x, y (screen positions, texture coordinates, ranges).
//
// Invariant: plain data, 8 bytes, trivially copyable; the default value is (0, 0).
// Threads: a value type; any thread.
#pragma once

#include <type_traits>

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() noexcept = default;
    constexpr Vector2(float x_, float y_) noexcept : x(x_), y(y_) {}

    friend constexpr bool operator==(const Vector2& a, const Vector2& b) noexcept = default;
};

static_assert(sizeof(Vector2) == 8);
static_assert(std::is_trivially_copyable_v<Vector2>);
