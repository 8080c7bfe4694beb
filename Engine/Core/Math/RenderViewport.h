// RenderViewport: the integer viewport record of the render passes and the graphics device
// (pixel width, height, left, top and the depth range), and RenderViewportFraction, the same
// record with width, height, left and top as fractions of a render target's size.
//
// Invariant: plain data, six 32-bit fields in the order width, height, left, top, minimum
// depth, maximum depth (24 bytes), trivially copyable. The default is all zero with maximum
// depth 1 (the fractional form defaults to all zero). Nothing orders or bounds the fields: a
// negative width is representable.
// Threads: value types; any thread.
#pragma once

#include <cstdint>
#include <type_traits>

struct RenderViewportFraction {
    float width = 0.0f;
    float height = 0.0f;
    float left = 0.0f;
    float top = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 0.0f;

    friend constexpr bool operator==(const RenderViewportFraction&,
                                     const RenderViewportFraction&) noexcept = default;
};

struct RenderViewport {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;

    constexpr RenderViewport() noexcept = default;

    void Set(int32_t width_, int32_t height_, int32_t left_, int32_t top_, float minDepth_,
             float maxDepth_) noexcept;

    // The pixel viewport of fraction on a targetWidth x targetHeight target: each of width,
    // left (times targetWidth) and height, top (times targetHeight) is multiplied in float and
    // truncated toward zero; the depths are copied. A product outside the int32 range
    // saturates to its nearest end and a not-a-number gives 0, so settings from data cannot
    // make the conversion undefined.
    static void FromFractions(RenderViewport& out, const RenderViewportFraction& fraction,
                              uint32_t targetWidth, uint32_t targetHeight) noexcept;

    // Moves every edge inward by n: left and top grow by n, width and height shrink by 2n. A
    // negative n grows the viewport. Arithmetic wraps around in 32 bits.
    void Inset(int32_t n) noexcept;

    friend constexpr bool operator==(const RenderViewport&, const RenderViewport&) noexcept = default;
};

static_assert(sizeof(RenderViewport) == 24);
static_assert(sizeof(RenderViewportFraction) == 24);
static_assert(std::is_trivially_copyable_v<RenderViewport>);
static_assert(std::is_trivially_copyable_v<RenderViewportFraction>);
