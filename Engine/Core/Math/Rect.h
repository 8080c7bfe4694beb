// Rect: an integer rectangle (window client areas, positions), stored left, top, right, bottom.
//
// Invariant: plain data, four int32 in that order (16 bytes), trivially copyable; the default
// value is all zero. Nothing orders the edges: right < left is representable.
// Threads: a value type; any thread.
#pragma once

#include <cstdint>
#include <type_traits>

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr Rect() noexcept = default;
    constexpr Rect(int32_t left_, int32_t top_, int32_t right_, int32_t bottom_) noexcept
        : left(left_), top(top_), right(right_), bottom(bottom_) {}

    friend constexpr bool operator==(const Rect& a, const Rect& b) noexcept = default;
};

static_assert(sizeof(Rect) == 16);
static_assert(std::is_trivially_copyable_v<Rect>);
