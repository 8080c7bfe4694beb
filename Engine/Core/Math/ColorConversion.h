// Colour-space conversions of Color: gamma to linear (power 2.2), the softer power 1.1 of the
// lighting environment, and the RGBM encoding of high-range colours into four [0, 1] values.
//
// The powers are single-precision pow, so results are the same bit for bit wherever they are
// computed. Alpha is never converted: it passes through unchanged, except in RGBM where it
// carries the encoded multiplier.
//
// Threads: pure functions over the caller's values; any thread.
#pragma once

#include "Core/Math/Color.h"

// r, g and b of color each raised to the power 2.2, in place; a unchanged.
void GammaToLinear(Color& color);

// out = (r^2.2, g^2.2, b^2.2, a) of source. out may be source itself.
void ToLinear(const Color& source, Color& out);

// out = (r^1.1, g^1.1, b^1.1, a) of source. out may be source itself.
void Gamma11(const Color& source, Color& out);

// RGBM encoding with power p and range k (both above 0): r, g, b are clamped to [0, k^p] and
// raised to 1/p, giving R, G, B in [0, k]; the multiplier M = max(R, G, B, 1) / k, at most 1, is
// rounded up to a multiple of 1/255 (so it survives storage in a byte and is at least
// ceiling(255 / k) / 255); out = (R / k / M, G / k / M, B / k / M, M). Decoding is
// (rgb x M x k)^p. out may be source itself.
void EncodeRGBM(const Color& source, Color& out, float p, float k);
