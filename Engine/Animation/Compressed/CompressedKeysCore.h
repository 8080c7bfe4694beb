// The part of CompressedKeys<T> that does not depend on the value type, compiled once: the key
// data's count and bounds, the pieces of the load context's block, the heap arrays, reading one
// value through its class's serializer, the 2-bit tangent codes and the search for the segment
// a time falls in.
//
// Key data, read in this order (all little-endian, no header of its own): the key count n
// (uint16), n records of the key's value (as its class serializes) and its time (float), then
// (n + 3) / 4 bytes of tangent codes, 2 bits per key, key i in byte i / 4 at bits 2 (i mod 4)
// and 2 (i mod 4) + 1. Codes: 0 stepped, 1 knot, 2 smooth, 3 flat.
//
// Threads: pure functions of what they are given, except the reads, which move their stream.
#pragma once

#include "Animation/KeyframedValueCore.h"

#include <cstddef>
#include <cstdint>

class MetaClassDescription;
class MetaStream;

namespace CompressedKeysCore {

enum : uint32_t { kCodeStepped = 0, kCodeKnot = 1, kCodeSmooth = 2, kCodeFlat = 3 };

// Alignment of value arrays taken from the heap.
inline constexpr size_t kHeapAlignment = 32;

inline uint32_t CodeOf(const uint8_t* codes, int32_t index) {
    return (codes[index >> 2] >> (2 * (index & 3))) & 3u;
}

inline uint32_t CodeBytes(uint32_t count) {
    return (count + 3) >> 2;
}

// The segment ComputeValue evaluates at time over count keys whose times and codes are given:
// eEmpty without keys; eHold of key 0 for one key and for times before the first (or not a
// number), of the last key at and after it; else, with lo the last key at or below time found
// by halving (of equal times the later), eKnot when both codes are knots, eStepped after a
// stepped key, otherwise eCurve with the outer keys by the codes (kKeyframedExtrapolate for a
// point reflected through its neighbour). mU is (time - lo's time) / the segment's length, 0
// when that length is 1e-4 or less.
KeyframedSegment Locate(const float* times, const uint8_t* codes, int32_t count, float time);

// Reads the key count and checks that the stream still holds at least the times and codes of
// that many keys. MetaOpResult_Succeed or MetaOpResult_Error.
int32_t ReadKeyCount(MetaStream& stream, uint16_t& count);
// One value through its class's Serialize operation (or the default member walk). True when it
// read (or was skipped) and the stream met no damage.
bool ReadValue(MetaStream& stream, MetaClassDescription* description, void* value);
// The time of one key; true when all four bytes were there.
bool ReadTime(MetaStream& stream, float& time);
// The code bytes of count keys; true when they were all there.
bool ReadCodes(MetaStream& stream, uint8_t* codes, uint32_t count);

// bytes of the engine heap aligned to kHeapAlignment, or null; FreeHeap gives them back (null is
// ignored).
void* AllocateHeap(size_t bytes);
void FreeHeap(void* block);

} // namespace CompressedKeysCore
