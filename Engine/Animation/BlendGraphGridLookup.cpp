// Blend-graph grid lookups.
#include "Animation/BlendGraphGridLookup.h"

namespace {

constexpr float kOnGridValue = 1e-6f;

void Add(BlendGridResult& result, int32_t index, float weight) {
    if (result.mCount < BlendGridResult::kMaxEntries) {
        result.mEntries[result.mCount++] = {index, weight};
    }
}

float ClampedFraction(float value, float lower, float upper) {
    const float span = upper - lower;
    if (!(span > 0.0f)) {
        return 0.0f;
    }
    const float a = (value - lower) / span;
    return a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
}

// The two keys of map around y (or one), with the weight of the upper one; false for an empty
// map.
template <typename Inner, typename Visit>
void LookupMapLevel(const Map<float, Inner>& lookup, float y, float weight, Visit visit) {
    if (lookup.empty()) {
        return;
    }
    auto upper = lookup.begin();
    while (upper != lookup.end() && upper->first < y) {
        ++upper;
    }
    if (upper == lookup.end()) {
        auto last = lookup.begin();
        for (auto it = lookup.begin(); it != lookup.end(); ++it) {
            last = it;
        }
        visit(last->second, weight); // past the last grid value
        return;
    }
    if (upper == lookup.begin() || upper->first - y <= kOnGridValue) {
        visit(upper->second, weight); // before the first grid value, or on one
        return;
    }
    auto lower = lookup.begin();
    for (auto it = lookup.begin(); it != upper; ++it) {
        lower = it;
    }
    if (y - lower->first <= kOnGridValue) {
        visit(lower->second, weight);
        return;
    }
    const float b = (y - lower->first) / (upper->first - lower->first);
    visit(lower->second, weight * (1.0f - b));
    visit(upper->second, weight * b);
}

} // namespace

namespace BlendGraphGridLookup {

void Lookup(const BlendGridLookup1& lookup, float x, float weight, BlendGridResult& result) {
    const int32_t count = lookup.mSamples.GetSize();
    if (count == 0) {
        return;
    }
    const auto& keys = lookup.mSamples;
    if (count == 1 || x < keys[0].mTime) {
        Add(result, keys[0].mValue, weight);
        return;
    }
    int32_t above = -1;
    for (int32_t index = 1; index < count; ++index) {
        if (keys[index].mTime > x) {
            above = index;
            break;
        }
    }
    if (above < 0) {
        Add(result, keys[count - 1].mValue, weight); // at or past the last grid value
        return;
    }
    const float a = ClampedFraction(x, keys[above - 1].mTime, keys[above].mTime);
    Add(result, keys[above - 1].mValue, weight * (1.0f - a));
    Add(result, keys[above].mValue, weight * a);
}

void Lookup(const BlendGridLookup2& lookup, float y, float x, float weight, BlendGridResult& result) {
    LookupMapLevel(lookup, y, weight, [&](const BlendGridLookup1& inner, float innerWeight) {
        Lookup(inner, x, innerWeight, result);
    });
}

void Lookup(const BlendGridLookup3& lookup, float z, float y, float x, float weight,
            BlendGridResult& result) {
    LookupMapLevel(lookup, z, weight, [&](const BlendGridLookup2& inner, float innerWeight) {
        Lookup(inner, y, x, innerWeight, result);
    });
}

} // namespace BlendGraphGridLookup
