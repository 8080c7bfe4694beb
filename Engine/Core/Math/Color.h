// Color: four floats r, g, b, a, usually in [0, 1] and in gamma space until converted.
//
// Invariant: plain data, 16 bytes in the order r, g, b, a, trivially copyable; the default value
// is (0, 0, 0, 0).
// Threads: a value type; any thread.
#pragma once

#include <type_traits>

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() noexcept = default;
    constexpr Color(float r_, float g_, float b_, float a_) noexcept : r(r_), g(g_), b(b_), a(a_) {}

    friend constexpr bool operator==(const Color& x, const Color& y) noexcept = default;
};

static_assert(sizeof(Color) == 16);
static_assert(std::is_trivially_copyable_v<Color>);
