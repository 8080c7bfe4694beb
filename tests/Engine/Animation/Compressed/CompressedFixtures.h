// The hand-made byte fixtures of the compressed key tests, each worked out from the bit tables
// of its format (bit 0 first, least significant bit of each field first), shared by the codec
// tests and the fuzz corpus they seed.
#pragma once

#include <cstdint>
#include <vector>

namespace compressed_fixtures {

using FixtureBytes = std::vector<uint8_t>;

// Key times 0, 1/30, 2/30 ... (up to five keys): header Wd = 1, Wb - 1 = 2 (Wb = 3), Wr = 0,
// I = 0; one block from bit 13: relative 1, D = 0 (1 bit), L = 5 (3 bits). Bits 0-17:
//   byte 0: bit 0 (Wd = 1), bit 4 (Wb - 1 = 2)          = 0x11
//   byte 1: bit 13 (relative) -> 0x20, bit 15 (L bit 0) = 0xA0
//   byte 2: bit 17 (L bit 2)                             = 0x02
const FixtureBytes kFiveEvenTimes = {0x11, 0xA0, 0x02};

// Vector3 stream, 63 bits:
//   header  count 3 (bits 0-13) | widths 2, 2, 2 (14-22) | range width 0 (23-26) | range index 5,
//           1.0 (27-30) | length width - 1 = 1 (31-33) | default code 1 (34-35) | per-block 0 (36)
//   block 1 relative 0 (37) | bits x 1, y 1, z 0 (38-43) | length 1 (44-45) | range: no bits, 1.0
//           key 0: x code 1 (46) -> +1, y code 0 (47) -> -1          = (1, -1, 0)
//   block 2 relative 1 (48) | bits x 2, y 0, z 1 (49-54) | length 2 (55-56)
//           key 1: x code 3 (57-58) -> +1 + 1, y -> 0 - 1, z 1 (59) -> +1 + 0 = (3, -2, 1)
//           key 2: x code 0 (60-61) -> -1 + 2, y -> -1, z 0 (62) -> -1 + 1    = (4, -3, 1)
const FixtureBytes kVector3Stream = {0x03, 0x80, 0x24, 0xA8, 0x44, 0x51, 0x25, 0x0F};

// Quaternion stream, 82 bits:
//   header  count 3 | widths 2, 2, 2, 2 (14-25) | range width 2 (26-29) | index 6, 1.0 (30-33) |
//           length width - 1 = 0 (34-36) | default code 0 (37-38) | per-block code 1 (39)
//   block 1 relative 0 | bits 0, 0, 1, 0 | length 1 | range code 3 -> 1.0 | code 2 (smooth)
//           key 0: z code 1 -> (0, 0, 1, 1) normalised       = (0, 0, s, s)
//   block 2 relative 0 | bits 0, 0, 0, 0 | length 1 | no range | code 1 (knot)
//           key 1: no codes                                   = key 0
//   block 3 relative 0 | bits 1, 0, 0, 0 | length 1 | range code 3 | code 3 (flat)
//           key 2: x code 1 -> (1, 0, s, s) normalised       = (s, 0, 0.5, 0.5)
const FixtureBytes kQuaternionStream = {0x03, 0x80, 0x24, 0x89, 0x81, 0x20, 0x6E, 0x00, 0x13, 0xF0, 0x03};

// Transform stream, 60 bits:
//   header  count 2 (0-13) | rotation widths 0, 0, 0, 0 (14-25) | translation widths 2, 0, 0
//           (26-34) | range width 0 (35-38) | index 6, 1.0 (39-42) | length width - 1 = 0
//           (43-45) | default code 1 (46-47) | per-block 0 (48)
//   block 1 relative 0 (49) | translation x bits 2 (50-51) | length 1 (52) | range: no bits, 1.0
//           key 0: x code 3 (53-54): 3 x 2 x (1/3) - 1 = 1        -> translation (1, 0, 0)
//   block 2 relative 1 (55) | translation x bits 1 (56-57) | length 1 (58)
//           key 1: x code 1 (59): 1 x 2 x 1 - 1 = 1, plus 1        -> translation (3, 0, 0)
// The rotation has no bits at all and stays the identity.
const FixtureBytes kTransformStream = {0x02, 0x00, 0x00, 0x08, 0x00, 0x43, 0xF8, 0x0D};

// Phoneme stream, 130 bits:
//   header  count 3 (0-13) | widths: fade-in 2, hold 2, fade-out 0, contribution 2 (14-25) |
//           length width - 1 = 1 (26-28) | index width 4 (29-31)
//   block 1 counts fade-in 1, hold 0, (fade-out none), contribution 2 | length 2 | range 0.5
//           key 0: index 5 (MM) | fade-in 1 -> 0.5 | contribution 2 -> 2/3
//           key 1: index 13 (past the table: Default) | fade-in 0 -> 0 | contribution 3 -> 1
//   block 2 counts 0, 0, 0 | length 1 | range 0.25
//           key 2: index 0 (AA), nothing else: fade-in 0.25, hold 0, fade-out 0.25, contribution 1
const FixtureBytes kPhonemeStream = {0x03, 0x80, 0x04, 0x85, 0xA1, 0x00, 0x00, 0x00, 0x3F,
                                     0xD5, 0x36, 0x10, 0x00, 0x00, 0xA0, 0x0F, 0x00};

// Positions, 3 vertices, 2 keys, 233 bits:
//   key 0 header: Wr 2 | widths 2, 2, 2 | run width 2 | minimum 0.5 | maximum 2.0
//     run: coded 1, code 3 -> the maximum 2.0 | counts x 1, y 1, z 0 | length 2
//       vertex 0: flag 0, x code 1 -> +2, y code 0 -> -2        = (2, -2, 0)
//       vertex 1: flag 1, the previous vertex again               = (2, -2, 0)
//     run: coded 0, raw range 1.0 | counts 0, 0, 1 | length 1
//       vertex 2: flag 0, z code 1 -> +1                          = (2, -2, 1)
//   key 1 header: Wr 2 | widths 2, 2, 2 | run width 2 | minimum 0.5 | maximum 1.5
//     run: coded 1, code 0 -> the minimum 0.5 | counts 1, 0, 0 | length 3
//       vertex 0: (2, -2, 0) is far from (0, 0, 0): x code 1 -> +0.5 = (2.5, -2, 0)
//       vertex 1: (2, -2, 0) again: no bits, the previous output  = (2.5, -2, 0)
//       vertex 2: (2, -2, 1) differs: x code 0 -> -0.5            = (1.5, -2, 1)
const FixtureBytes kPositionStream = {0x22, 0x49, 0x00, 0x00, 0x00, 0x7E, 0x00, 0x00, 0x00, 0x80,
                                      0x5E, 0xA8, 0x00, 0x00, 0x00, 0x7F, 0xA0, 0x14, 0x49, 0x02,
                                      0x00, 0x00, 0xF0, 0x03, 0x00, 0x00, 0xFC, 0x93, 0xE0, 0x00};

// Normals, 2 vertices, 2 keys, 245 bits:
//   key 0 header: Wr 0 | widths theta 2, phi 2 | run width 2 | minimum 0 | maximum 1
//     run: coded 0, raw range pi/2 | counts 1, 1 | length 2
//       vertex 0: theta code 1 -> pi/2, phi code 1 -> pi/2       = (0, 1, 0)
//       vertex 1: theta code 0 -> 0, phi code 1 -> pi             = (0, 0, -1)
//   key 1 header: Wr 0 | widths 2, 2, 2 | run width 2 | minimum 0 | maximum 1
//     run: coded 0, raw range 1.0 | counts 1, 0, 0 | length 2
//       vertex 0: x code 1 -> +1: (1, 1, 0) normalised            = (s, s, 0)
//       vertex 1: x code 0 -> -1: (-1, 0, -1) normalised          = (-s, 0, -s)
const FixtureBytes kNormalStream = {0x20, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x8F, 0xED,
                                    0x87, 0xE4, 0x9F, 0x72, 0x41, 0x92, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0xFC, 0x09, 0x0C};

// Five float keys: count 5, then (value, time) pairs (0, 0), (10, 1), (20, 2), (0, 3), (5, 4), then
// the codes knot, knot, stepped, flat in byte 0 (0b11000101) and smooth in the low bits of byte 1.
const FixtureBytes kFiveFloatKeys = {
    0x05, 0x00,                                     // count
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 0 at 0
    0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x80, 0x3F, // 10 at 1
    0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0x00, 0x40, // 20 at 2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x40, // 0 at 3
    0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0x80, 0x40, // 5 at 4
    0xC5, 0x02,                                     // codes
};

} // namespace compressed_fixtures
