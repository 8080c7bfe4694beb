// PackedQuaternion: the 32-bit packed form in which single-quaternion animation values keep
// their rotation in serialized data. Quaternion::Pack32 and Quaternion::Unpack32 (declared in
// Quaternion.h, defined in PackedQuaternion.cpp) encode and decode it.
//
// Layout (bit 0 the least significant bit of the word):
//
//   31                              14 13            3   2   1   0
//  +----------------------------------+---------------+---+---+---+
//  |  direction index n (18 bits)     | w code (11)   | z | y | x |
//  +----------------------------------+---------------+---+---+---+
//
//  - The quaternion is normalised and negated when w < 0, so that w >= 0 (the same rotation).
//  - Bits 0-2: 1 when x, y or z is negative.
//  - w code: truncate(sqrt(1 - w) * 2047); a code of 0 always decodes to the identity.
//  - n = d^2 + col addresses a cell of the unit direction of (|x|, |y|, |z|): the row
//    d = 510 - truncate(azimuth * 510 / (pi/2)), the azimuth measured in the x-y plane from the
//    x axis (row 510 lies along x, row 0 along y); the column col = truncate(elevation /
//    (pi/2) * 2d), the elevation towards z. Row d has the 2d + 1 columns 0..2d, so rows 0..510
//    hold 261,121 cells, and directions near the y-z plane keep little elevation resolution.
//
// Decoding is lossy: w comes back to within 1/2047 on the sqrt(1 - w) scale and the direction to
// its cell. Every one of the 2^32 words decodes to finite values (indexes beyond the last row
// included), so words read from files need no checking.
//
// Threads: pure functions; any thread.
#pragma once

#include "Core/Math/Quaternion.h"

#include <cstdint>

namespace PackedQuaternion {

// The word of the identity rotation: w code 0 and direction index 260,100 (row 510, column 0).
inline constexpr uint32_t kIdentityWord = 0xFE010000u;

} // namespace PackedQuaternion
