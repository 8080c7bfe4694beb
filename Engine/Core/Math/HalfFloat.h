// Conversion between 32-bit floats and 16-bit half floats (IEEE 754 binary16: sign bit 15,
// exponent bits 10-14 with bias 15, mantissa bits 0-9), as stored in per-object light data and
// the render-state cache.
//
// The float-to-half direction is the engine's own rounding, which stored vertex and texture
// data were made with, and it is kept bit for bit even where it differs from IEEE rounding:
// - every finite magnitude above 65504 (the largest half) becomes infinity, also those below
//   65520 that IEEE would round down to 65504;
// - every not-a-number becomes 0x7FFF with its sign (the payload is not kept);
// - in the subnormal range the mantissa is first shifted into place, dropping low bits without
//   remembering them, and only then rounded to nearest even, so a value just above a halfway
//   point can round down; every magnitude of 2^-25 or less gives a signed zero.
// The half-to-float direction is exact for every input, and converting its result back gives
// the same half for every half that is not a not-a-number.
//
// Threads: pure functions; any thread. Integer operations only.
#pragma once

#include <cstdint>

// The half nearest to value under the engine's rounding (see above).
uint16_t FloatToHalf(float value);

// The float equal to half; infinities stay infinities and a not-a-number keeps its payload
// (in the top ten mantissa bits of the float).
float HalfToFloat(uint16_t half);
