// Vector4: four floats x, y, z, w (shader constants, homogeneous coordinates).
//
// Invariant: plain data, 16 bytes in the order x, y, z, w, trivially copyable; the default value
// is (0, 0, 0, 0).
// Threads: a value type; any thread.
#pragma once

#include <type_traits>

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() noexcept = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) noexcept : x(x_), y(y_), z(z_), w(w_) {}

    friend constexpr bool operator==(const Vector4& a, const Vector4& b) noexcept = default;
};

static_assert(sizeof(Vector4) == 16);
static_assert(std::is_trivially_copyable_v<Vector4>);
