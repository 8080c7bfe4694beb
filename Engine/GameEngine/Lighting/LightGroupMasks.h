// LightGroupMasks: how a scene condenses light-group membership into the six-bit masks drawables
// carry. Groups holding the same lights share a light set; the first b sets get a bit each and
// the rest share an index field above them: mask = 1 << index for index < b, else
// (index - b + 1) << b, and 0 for a group with no enabled light (index -1). b is the largest
// number of dedicated bits for which b + 2^(6 - b) - 1 sets fit in six bits, 0 from 63 sets on.
//
// Threads: pure functions.
#pragma once

#include <cstdint>

namespace LightGroupMasks {

// Dedicated bits b for setCount distinct light sets (6 for up to six sets, 4 for seven, ...).
int32_t DedicatedBits(int32_t setCount);
// The mask of a group whose light set has index (-1: none) with b dedicated bits.
int32_t MaskFor(int32_t index, int32_t dedicatedBits);

} // namespace LightGroupMasks
