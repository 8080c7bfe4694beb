/*
 * Manages what a shadowed light's caches own: sorted caster keys, a static shadow texture and
 * atlas slots. Lookups share one binary search, and textures are given up through one helper that
 * queues their deletion. Resets forget casters but leave the slots held.
 */
#include "Render/Lighting/Shadows/LightShadowCaches.h"

#include "Render/Device/K4Texture.h"

#include <algorithm>

namespace {

// A lower bound whose halving steps do not hang on the comparisons: a light's casters look up
// keys all over its list, so those would be guessed wrong about half the time.
bool SortedContains(const DCArray<uint64_t>& keys, uint64_t key) {
    if (keys.GetSize() <= 0) {
        return false;
    }
    const uint64_t* base = keys.Data();
    const uint64_t* last = base + keys.GetSize();
    uint64_t count = static_cast<uint64_t>(keys.GetSize());
    // The first key not below key stays within base to base + count. For 30 in {10, 20, 30, 40},
    // base moves to 20 and the final step lands on 30; for 50 it lands on last, which must not be
    // read.
    while (count > 1) {
        const uint64_t half = count / 2;
        base = base[half] < key ? base + half : base;
        count -= half;
    }
    base += *base < key ? 1 : 0;
    return base != last && *base == key;
}

void ReleaseTexture(K4Texture*& texture) {
    K4RenderResource::QueueDelete(texture);
    // Clearing the owner's pointer keeps a later reset or the destructor from queueing the same
    // texture twice.
    texture = nullptr;
}

} // namespace

StaticShadowCache::~StaticShadowCache() {
    mSlot.Release();
    ReleaseTexture(mpStaticShadowTexture);
}

void StaticShadowCache::Reset(bool full) {
    mDynamicCasterKeys.Truncate(0);
    mDynamicCasterFlags = 0;
    mUnchangedFrames = 0;
    if (full) {
        mStaticCasterKeys.Truncate(0);
        mStaticCasterFlags = 0;
        ReleaseTexture(mpStaticShadowTexture);
    }
}

bool StaticShadowCache::ContainsStaticCaster(uint64_t key) const {
    return SortedContains(mStaticCasterKeys, key);
}

bool StaticShadowCache::ContainsDynamicCaster(uint64_t key) const {
    return SortedContains(mDynamicCasterKeys, key);
}

CascadeShadowCache::~CascadeShadowCache() {
    for (ShadowAtlasSlot& slot : mSlots) {
        slot.Release();
    }
    ReleaseTexture(mpStaticShadowTexture);
}

bool CascadeShadowCache::ContainsCaster(uint64_t key) const {
    return SortedContains(mStaticCasterKeys, key);
}

void CascadeShadowCache::ClearCasters(bool full) {
    if (full) {
        mStaticCasterKeys.Truncate(0);
    }
}

bool CascadeShadowCache::AllocateCascades(uint32_t count) {
    count = std::min(count, kMaxCascades);
    for (uint32_t i = count; i < kMaxCascades; ++i) {
        mSlots[i].Release();
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!mSlots[i].AllocateLayer(i)) {
            // All or nothing: if layer 2 fails, the slots just taken on layers 0 and 1 go back
            // too.
            for (ShadowAtlasSlot& slot : mSlots) {
                slot.Release();
            }
            return false;
        }
    }
    return true;
}
