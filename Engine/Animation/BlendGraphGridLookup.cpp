// Blend-graph grid lookups.
#include "Animation/BlendGraphGridLookup.h"

#include <cmath>

namespace {

// An absolute distance, not scaled by the grid spacing. A parameter this close to a grid value
// uses that value's lookup alone, so no second group of slots is filled with weights near zero.
constexpr float kOnGridValue = 1e-6f;

// A negative index stores the empty marker and weight 0. The weight it would have had isn't spread
// over the other slots, so the filled weights can then sum to less than 1.
void Put(BlendGridSlots& slots, int32_t slot, int32_t index, float weight) {
    if (slot < 0 || slot >= BlendGridSlots::kSlotCount) {
        return;
    }
    slots.mIndex[slot] = index >= 0 ? index : BlendGridSlots::kEmptySlot;
    slots.mWeight[slot] = index >= 0 ? weight : 0.0f;
}

// Calls visit(inner, weight, which) for the inner lookups of the map around y: which is 0 for
// the only one or the lower of two, 1 for the upper of two.
template <typename Inner, typename Visit>
void BracketMapLevel(const Map<float, Inner>& lookup, float y, float weight, Visit visit) {
    const Inner* lower = nullptr;
    float lowerKey = 0.0f;
    const Inner* upper = nullptr;
    float upperKey = 0.0f;
    // The walk relies on ascending keys: lower keeps the last key below y, and the first key at or
    // above y ends the loop. NaN fails both comparisons, so both pointers stay null and nothing is
    // visited.
    for (const auto& [key, inner] : lookup) {
        if (key < y) {
            lower = &inner;
            lowerKey = key;
        } else if (key >= y) {
            upper = &inner;
            upperKey = key;
            break;
        }
    }
    if (lower == nullptr || (upper != nullptr && upperKey - y <= kOnGridValue)) {
        if (upper != nullptr) {
            visit(*upper, weight, 0);
        }
        return;
    }
    if (upper == nullptr || y - lowerKey <= kOnGridValue) {
        visit(*lower, weight, 0);
        return;
    }
    // Here lowerKey < y < upperKey, so the divisor is above 0. With keys 0 and 10 and y = 2.5, g
    // is 0.25: the lower lookup gets 0.75 of weight and the upper 0.25.
    const float g = (y - lowerKey) / (upperKey - lowerKey);
    visit(*lower, weight * (1.0f - g), 0);
    visit(*upper, weight * g, 1);
}

// One group of three parameters: the middle map under one outer key, into slots base to base + 3.
void LookupGroup(const BlendGridLookup2& group, float middle, float inner, float weight,
                 BlendGridSlots& slots, int32_t base) {
    BracketMapLevel(group, middle, weight,
                    [&](const BlendGridLookup1& keys, float listWeight, int32_t which) {
                        // The stride is 2 because Sample fills at most two slots for each list.
                        BlendGraphGridLookup::Sample(keys, inner, listWeight, slots, base + 2 * which);
                    });
}

} // namespace

void BlendGridSlots::Clear() {
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        mIndex[slot] = kEmptySlot;
        mWeight[slot] = 0.0f;
    }
}

namespace BlendGraphGridLookup {

void Sample(const BlendGridLookup1& keys, float c, float scale, BlendGridSlots& slots, int32_t first) {
    const int32_t count = keys.mSamples.GetSize();
    if (count == 0) {
        return;
    }
    const auto& samples = keys.mSamples;
    int32_t i = count < 2 ? 1 : count;
    // With times 0, 1, 2: c = 0.5 stops at i = 1 and blends keys 0 and 1; c = -1 also stops at i =
    // 1, which is why the test below compares with the first time; c = 2 finds nothing above it,
    // so i stays 3 and key 2 is used alone.
    for (int32_t index = 1; index < count; ++index) {
        if (c < samples[index].mTime) {
            i = index;
            break;
        }
    }
    if (count == 1 || (i == 1 && c < samples[0].mTime) || i == count) {
        Put(slots, first, samples[i - 1].mValue, scale);
        return;
    }
    const float f = (c - samples[i - 1].mTime) / (samples[i].mTime - samples[i - 1].mTime);
    if (!std::isfinite(f)) {
        return;
    }
    // The clamp keeps both weights from going negative and makes them add up to scale.
    const float clamped = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    Put(slots, first, samples[i - 1].mValue, scale * (1.0f - clamped));
    Put(slots, first + 1, samples[i].mValue, scale * clamped);
}

void Lookup(const BlendGridLookup1& lookup, float x, BlendGridSlots& slots) {
    Sample(lookup, x, 1.0f, slots, 0);
}

void Lookup(const BlendGridLookup2& lookup, float outer, float inner, BlendGridSlots& slots) {
    BracketMapLevel(lookup, outer, 1.0f, [&](const BlendGridLookup1& keys, float weight, int32_t which) {
        Sample(keys, inner, weight, slots, 2 * which);
    });
}

void Lookup(const BlendGridLookup3& lookup, float outer, float middle, float inner, BlendGridSlots& slots) {
    int32_t groups = 0;
    // This pass only counts the groups. The visitor gets which = 0 both for a lone group and for
    // the lower of two, and the lower is visited first, so the number must be known before any
    // slot is written.
    BracketMapLevel(lookup, outer, 1.0f, [&](const BlendGridLookup2&, float, int32_t) { ++groups; });
    BracketMapLevel(lookup, outer, 1.0f, [&](const BlendGridLookup2& group, float weight, int32_t which) {
        // Between two outer keys the upper key's group comes first.
        const int32_t base = groups == 2 && which == 0 ? 4 : 0;
        LookupGroup(group, middle, inner, weight, slots, base);
    });
}

} // namespace BlendGraphGridLookup
