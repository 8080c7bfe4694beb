// The casters of point and spot lights' shadow maps: their collection into the four lists of a
// light, the lists' change state against the light's cache, and their assignment to the views
// that draw them.
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"

#include "Core/Memory/CVAllocator.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Lighting/LightVolume.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The lists a light's casters are sorted into before they are copied into one frame block: kept
// between frames so that steady frames take no memory (main thread only, as the collection).
struct CasterScratch {
    std::vector<ShadowCasterListEntry> mEntries;
    std::vector<uint8_t> mLists;
};

CasterScratch& Scratch() {
    static CasterScratch scratch;
    return scratch;
}

bool ReachesLight(const ShadowCasterEntry& caster, const EnvLightDesc& light) {
    if (light.mType == eLightEnvType_Point) {
        return LightVolume::SphereTouchesLightRange(caster.mSphere.mCenter, caster.mSphere.mRadius, light);
    }
    if (light.mType == eLightEnvType_Spot) {
        return LightVolume::SphereTouchesSpotCone(caster.mSphere.mCenter, caster.mSphere.mRadius, light);
    }
    return true;
}

// Appends key to keys, growing the list by the larger of 10 and its capacity when it is full.
void AppendKey(DCArray<uint64_t>& keys, uint64_t key) {
    if (keys.GetSize() == keys.GetCapacity() && !keys.AdjustCapacity(std::max(10, keys.GetCapacity()))) {
        return;
    }
    keys.Push(key);
}

} // namespace

uint32_t ShadowCasterLists::GetChangeState(const StaticShadowCache* cache) const {
    if (cache == nullptr || mCounts[eDynamicNew] != 0 || mCounts[eStaticNew] != 0 ||
        mCounts[eStaticCached] != static_cast<uint32_t>(cache->mStaticCasterKeys.GetSize()) ||
        mCounts[eDynamicCached] != static_cast<uint32_t>(cache->mDynamicCasterKeys.GetSize())) {
        return 2;
    }
    return (cache->mDynamicCasterFlags & ShadowCasterFlags::kEveryFrame) != 0 ? 1 : 0;
}

uint32_t LightManager::CollectShadowCasters(LightFrameContext& record, CVAllocator& heap,
                                            ShadowCasterLists& out, int32_t mobility,
                                            const EnvLightDesc& light, int32_t tileIndex,
                                            const StaticShadowCache* cache, K4OcclusionView* const* cullViews,
                                            uint32_t viewCount, bool includeStatic) {
    out = ShadowCasterLists();
    viewCount = cullViews != nullptr ? std::min(viewCount, kCasterKeyViewCount) : 0;
    if (record.mpShadowCasters == nullptr || record.mShadowCasterCount == 0 || viewCount == 0) {
        return 0;
    }
    // A movable light whose map changed size or softness in the last two frames is likely still
    // moving: nothing of its is kept for later frames.
    const bool cachingPossible =
        cache != nullptr && !(mobility == eLightEnvMobility_Moveable && cache->mUnchangedFrames <= 2);
    const bool ownTile = static_cast<uint32_t>(tileIndex) < record.mTileCount;
    CasterScratch& scratch = Scratch();
    scratch.mEntries.clear();
    scratch.mLists.clear();
    uint32_t counts[4] = {};
    uint32_t allBits = 0;
    // One query for every caster and view: only its sphere and weight change.
    K4OcclusionQuery query;
    for (uint32_t c = 0; c < record.mShadowCasterCount; ++c) {
        const ShadowCasterEntry& caster = record.mpShadowCasters[c];
        if ((caster.mLightGroupMask & light.mGroups) == 0 || caster.mShadowImportance < 1e-6f) {
            continue;
        }
        const bool staticObject = (caster.mShadowFlags & ShadowCasterFlags::kStatic) != 0;
        if ((staticObject && !includeStatic) || (ownTile && caster.mTileIndex != tileIndex) ||
            !ReachesLight(caster, light)) {
            continue;
        }
        const bool cacheable =
            cachingPossible && staticObject && (caster.mShadowFlags & ShadowCasterFlags::kEveryFrame) == 0;
        if (!cacheable && mobility == eLightEnvMobility_Static) {
            // A static light's map is made once: what it cannot keep it never draws.
            continue;
        }
        ShadowCasterListEntry entry;
        uint32_t bits = 0;
        // Kept casters are drawn whatever their size: the map outlives this view of them.
        query.mWeight = cacheable ? 0.0f : caster.mShadowDistanceScale;
        query.mSphere = caster.mSphere;
        for (uint32_t v = 0; v < viewCount; ++v) {
            if (cullViews[v] == nullptr) {
                continue;
            }
            // A view that rejects the caster keeps no result of it.
            const K4OcclusionNode* node = K4OcclusionFrame::AddVisibleSphereQuery(*cullViews[v], query);
            if (K4OcclusionFrame::IsVisible(node)) {
                bits |= 1u << v;
                entry.mpCullNodes[v] = node;
            }
        }
        if (bits == 0) {
            continue;
        }
        const uint64_t viewBits = static_cast<uint64_t>(bits) << kCasterKeyViewShift;
        uint8_t list = 0;
        if (cacheable) {
            entry.mKey = viewBits | caster.mStaticKey;
            list = cache->ContainsStaticCaster(entry.mKey) ? ShadowCasterLists::eStaticCached
                                                           : ShadowCasterLists::eStaticNew;
        } else {
            entry.mKey = viewBits | caster.mDynamicKey;
            list = cache != nullptr && cache->ContainsDynamicCaster(entry.mKey)
                       ? ShadowCasterLists::eDynamicCached
                       : ShadowCasterLists::eDynamicNew;
        }
        entry.mFlags = caster.mShadowFlags;
        entry.mListIndex = caster.mObjectIndex;
        scratch.mEntries.push_back(entry);
        scratch.mLists.push_back(list);
        ++counts[list];
        allBits |= bits;
    }
    const uint64_t total = scratch.mEntries.size();
    if (total == 0) {
        return 0;
    }
    auto* block = static_cast<ShadowCasterListEntry*>(
        heap.Alloc(total * sizeof(ShadowCasterListEntry), alignof(ShadowCasterListEntry)));
    if (block == nullptr) {
        return 0;
    }
    // The four lists in list order, each keeping the casters' order.
    uint32_t first = 0;
    uint32_t cursor[4] = {};
    for (int32_t l = 0; l < 4; ++l) {
        out.mpEntries[l] = counts[l] != 0 ? block + first : nullptr;
        out.mCounts[l] = counts[l];
        cursor[l] = first;
        first += counts[l];
    }
    for (uint64_t i = 0; i < total; ++i) {
        ::new (&block[cursor[scratch.mLists[i]]++]) ShadowCasterListEntry(scratch.mEntries[i]);
    }
    return allBits;
}

void LightManager::AssignCastersToShadowViews(LightFrameContext& record, LinearHeap& heap,
                                              const ShadowCasterListEntry* entries, uint32_t count,
                                              StaticShadowCache* cache, bool staticList,
                                              RenderSceneView* const* views, uint32_t viewCount,
                                              uint32_t viewOffset) {
    for (uint32_t e = 0; e < count && entries != nullptr; ++e) {
        const ShadowCasterListEntry& entry = entries[e];
        if (cache != nullptr) {
            AppendKey(staticList ? cache->mStaticCasterKeys : cache->mDynamicCasterKeys, entry.mKey);
            (staticList ? cache->mStaticCasterFlags : cache->mDynamicCasterFlags) |= entry.mFlags;
        }
        for (uint32_t j = 0; j < viewCount; ++j) {
            const uint32_t bit = kCasterKeyViewShift + viewOffset + j;
            const uint32_t node = viewOffset + j;
            if (bit >= 64 || (entry.mKey >> bit & 1u) == 0 || views[j] == nullptr) {
                continue;
            }
            AssignShadowCaster(record, heap, entry.mListIndex, *views[j],
                               node < kCasterKeyViewCount ? entry.mpCullNodes[node] : nullptr);
        }
    }
}
