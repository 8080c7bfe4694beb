// StaticShadowCache and CascadeShadowCache: what a shadowed light keeps from frame to frame, so
// that the shadows of static geometry are rendered again only when something changed. A point
// or spot light keeps a StaticShadowCache (its atlas slot, the casters its map was made from,
// its static shadow texture and how its map was sized); a directional key light keeps a
// CascadeShadowCache (one whole-layer atlas slot per cascade, the cascades' shadow texture
// matrices, its static shadow map and the static casters in it).
//
// Caster keys are 64-bit keys made of a caster's id and view bits from bit 58 up; keys of the
// static casters of a cascade cache carry bit 58. Invariant: every key list is sorted
// ascending, so that a lookup is a binary search; at most one of the cache's slots per atlas
// layer, and cascade i always sits on atlas layer i.
//
// Lifetime: owned by the light (made on demand while it casts shadows, destroyed when its type
// or shadow type changes or it goes); destruction releases the slots, queues the static
// texture for deletion and frees the key lists.
// Threads: main thread only, while frames are built.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include <cstdint>

class K4Texture;

class StaticShadowCache {
public:
    // mStateBits: the light had casters at its last shadow assignment.
    static constexpr uint16_t kStateValid = 0x1;
    // mShadowQuality: low, medium and high.
    static constexpr int32_t kShadowQualityHigh = 2;

    StaticShadowCache() = default;
    StaticShadowCache(const StaticShadowCache&) = delete;
    StaticShadowCache& operator=(const StaticShadowCache&) = delete;
    ~StaticShadowCache();

    // Forgets the dynamic casters and the unchanged-frame count; full also forgets the static
    // casters and queues the static texture for deletion. The slot stays.
    void Reset(bool full);
    bool ContainsStaticCaster(uint64_t key) const;
    bool ContainsDynamicCaster(uint64_t key) const;

    DCArray<uint64_t> mStaticCasterKeys;
    DCArray<uint64_t> mDynamicCasterKeys;
    K4Texture* mpStaticShadowTexture = nullptr;
    ShadowAtlasSlot mSlot;
    // The OR of the casters' flags.
    uint32_t mStaticCasterFlags = 0;
    uint32_t mDynamicCasterFlags = 0;
    float mFilterRadius = 0.0f;
    uint32_t mLastUpdateFrame = 0;
    uint32_t mLastAssignFrame = 0;
    // Frames in a row in which the map kept its size and filter radius.
    uint32_t mUnchangedFrames = 0;
    uint16_t mResolution = 0;
    // The shadow quality the map was sized for: 0 low, 1 medium, 2 high.
    int32_t mShadowQuality = kShadowQualityHigh;
    uint16_t mStateBits = 0;
};

class CascadeShadowCache {
public:
    static constexpr uint32_t kMaxCascades = 4;
    // Set in the keys of the static casters of the static map.
    static constexpr uint64_t kStaticCasterKeyBit = uint64_t{1} << 58;

    CascadeShadowCache() = default;
    CascadeShadowCache(const CascadeShadowCache&) = delete;
    CascadeShadowCache& operator=(const CascadeShadowCache&) = delete;
    ~CascadeShadowCache();

    bool ContainsCaster(uint64_t key) const;
    // full empties the static caster list; otherwise nothing changes.
    void ClearCasters(bool full);
    // Cascade i takes the whole of atlas layer i for i below count (at most four); the slots
    // from count on are given back. When any layer cannot be had (a slot used this frame holds
    // it, or the atlas has no such layer) every slot is given back and the answer is false.
    bool AllocateCascades(uint32_t count);

    DCArray<uint64_t> mStaticCasterKeys;
    // "StaticShadowMap".
    K4Texture* mpStaticShadowTexture = nullptr;
    ShadowAtlasSlot mSlots[kMaxCascades];
    // World to shadow-map space, one per cascade.
    Matrix4 mShadowTextureMatrices[kMaxCascades];
    // The box of the static map.
    Vector3 mStaticBoundsMin;
    Vector3 mStaticBoundsMax;
    float mLargestRenderedFar = 0.0f;
    float mShadowFar = 0.0f;
    uint32_t mCascadeCount = 0;
    int32_t mStaticMapResolution = 0;
};
