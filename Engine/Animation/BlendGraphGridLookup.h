// The grid lookups of blend graphs: which blend entries, with which weights, lie around the
// graph's parameter values. A graph with one parameter keeps a KeyframedValue<int> whose key
// times are that parameter's grid values and whose key values are entry indexes; with two or
// three parameters the lookup is a map (keyed by one parameter's grid values, ascending) of
// such lookups, nested once more for three. The graph decides which parameter each level is
// keyed by; a level looks up its own parameter and passes the rest on.
//
// One level at x: the single nearest key's entry with weight 1 when there is one key or x lies
// outside the keys (at or past the last key counts as outside); otherwise the two keys around x
// with weights 1 - a and a, a = (x - lower time) / (upper time - lower time) clamped to [0, 1].
// A map level at y: the inner lookup of the one key within 1e-6 of y, or of the nearer end key
// when y lies outside the keys; otherwise both inner lookups around y, their weights times
// 1 - b and b. Tangent modes and reciprocals are not used. An empty lookup gives nothing.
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

// Entry indexes with their weights: at most two per level.
struct BlendGridResult {
    static constexpr int32_t kMaxEntries = 8;

    struct Entry {
        int32_t mIndex;
        float mWeight;
    };
    Entry mEntries[kMaxEntries] = {};
    int32_t mCount = 0;
};

namespace BlendGraphGridLookup {

// Adds the entries around the parameter values to result, their weights times weight.
void Lookup(const BlendGridLookup1& lookup, float x, float weight, BlendGridResult& result);
void Lookup(const BlendGridLookup2& lookup, float y, float x, float weight, BlendGridResult& result);
void Lookup(const BlendGridLookup3& lookup, float z, float y, float x, float weight, BlendGridResult& result);

} // namespace BlendGraphGridLookup
