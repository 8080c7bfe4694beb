// The grid lookups of blend graphs: which blend entries, with which weights, lie around the
// graph's parameter values. A graph with one parameter keeps a KeyframedValue<int> whose key
// times are that parameter's grid values and whose key values are entry indexes; with two or
// three parameters the lookup is a map (keyed by one parameter's grid values, ascending) of
// such lookups, nested once more for three. The graph decides which parameter each level is
// keyed by and passes the coordinates outer level first.
//
// Results go to eight fixed weight slots, each an entry index with its weight; an unused slot
// holds kEmptySlot. Where a result lands is part of the contract (the first filled slot decides
// which entry's point flags a graph follows):
// - One key list at c, into slots s and s + 1: with i the first key from 1 upward whose time is
//   above c, key i - 1 alone (weight 1, slot s) when there is one key, c lies before the first
//   key, or no key lies above c; otherwise keys i - 1 and i with weights 1 - f and f in slots s
//   and s + 1, f = (c - t[i-1]) / (t[i] - t[i-1]) clamped to [0, 1]. A non-finite f writes
//   nothing. A key whose entry index is below 0 leaves its slot empty.
// - A map level at y brackets y between the nearest key below (lo) and the first at or above it
//   (hi): hi alone when there is no lo or y lies within 1e-6 of hi; lo alone when there is no hi
//   or y lies within 1e-6 of lo; otherwise both, weighted 1 - g and g. An empty level (or a y
//   that brackets nothing, such as NaN) writes nothing.
// - Two parameters: a single list fills slots 0 and 1; two lists fill 0, 1 (lo) and 2, 3 (hi).
// - Three parameters: a group (the middle map under one outer key) fills four slots, its lower
//   middle list first; a single group fills slots 0 to 3; two groups put the upper outer key's
//   group in slots 0 to 3 and the lower one's in 4 to 7.
// Weights multiply across levels. Tangent modes and reciprocals are not used.
//
// Threads: pure functions of the lookups they read.
#pragma once

#include "Animation/KeyframedValue.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"

#include <cstdint>

using BlendGridLookup1 = KeyframedValue<int32_t>;
using BlendGridLookup2 = Map<float, KeyframedValue<int32_t>>;
using BlendGridLookup3 = Map<float, Map<float, KeyframedValue<int32_t>>>;

// Eight weighted entry slots.
struct BlendGridSlots {
    static constexpr int32_t kSlotCount = 8;
    static constexpr int32_t kEmptySlot = 0xFFFE;

    BlendGridSlots() { Clear(); }
    // Every slot empty with weight 0.
    void Clear();
    // Whether the slot names an entry (a caller with fewer entries also treats indexes past its
    // last entry as empty).
    bool IsFilled(int32_t slot) const { return mIndex[slot] < kEmptySlot; }

    int32_t mIndex[kSlotCount];
    float mWeight[kSlotCount];
};

namespace BlendGraphGridLookup {

// Samples the key list at c into slots first and first + 1, weights times scale.
void Sample(const BlendGridLookup1& keys, float c, float scale, BlendGridSlots& slots, int32_t first);

// The lookups of one, two and three parameters, coordinates outer level first, into cleared
// slots (see the file comment for which slots).
void Lookup(const BlendGridLookup1& lookup, float x, BlendGridSlots& slots);
void Lookup(const BlendGridLookup2& lookup, float outer, float inner, BlendGridSlots& slots);
void Lookup(const BlendGridLookup3& lookup, float outer, float middle, float inner, BlendGridSlots& slots);

} // namespace BlendGraphGridLookup
