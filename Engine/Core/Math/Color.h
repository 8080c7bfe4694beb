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

    // Colour-space conversions (ColorConversion.cpp): gamma to linear (power 2.2), the softer
    // power 1.1 of the lighting environment, and the RGBM encoding of high-range colours into
    // four [0, 1] values. The powers are single-precision pow; alpha passes through unchanged,
    // except in RGBM where it carries the encoded multiplier.

    // r, g and b each raised to the power 2.2, in place; a unchanged.
    void GammaToLinear();
    // out = (r^2.2, g^2.2, b^2.2, a). out may be this colour itself.
    void ToLinear(Color& out) const;
    // out = (r^1.1, g^1.1, b^1.1, a). out may be this colour itself.
    void Gamma11(Color& out) const;
    // One gamma-encoded channel to linear: channel^2.2 when above 0; 0 and negative channels
    // are kept as they are, since the power of a negative one is not a number and would spread
    // through every sum it enters.
    static float ChannelToLinear(float channel);
    // RGBM encoding with power p and range k (both above 0): r, g, b are clamped to [0, k^p]
    // and raised to 1/p, giving R, G, B in [0, k]; the multiplier M = max(R, G, B, 1) / k, at
    // most 1, is rounded up to a multiple of 1/255 (so it survives storage in a byte and is at
    // least ceiling(255 / k) / 255); out = (R / k / M, G / k / M, B / k / M, M). Decoding is
    // (rgb x M x k)^p. out may be source itself.
    static void EncodeRGBM(const Color& source, Color& out, float p, float k);
};

static_assert(sizeof(Color) == 16);
static_assert(std::is_trivially_copyable_v<Color>);
