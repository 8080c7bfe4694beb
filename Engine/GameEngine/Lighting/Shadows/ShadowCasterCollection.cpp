// The shadow casters of a frame: the frame collection's caster table, each shadowed light's
// caster lists, and the casters' shadow views joining their objects' view lists.
#include "GameEngine/Lighting/Shadows/ShadowCasterCollection.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/ThreadScratch.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/EnvLightDesc.h"
#include "Render/Lighting/LightVolume.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"

#include <algorithm>
#include <new>

namespace {

// The view kind of the scene view's dynamic shadow view: a shadow view, never a camera view.
constexpr int32_t kShadowViewKind = 1;
// The shadow words of a caster key fill bits 28 to 57, below the view bits.
constexpr uint32_t kShadowWordMask = 0x3FFFFFFF;
constexpr int32_t kShadowWordShift = 28;

uint64_t CasterKey(uint32_t id, uint32_t shadowWord) {
    return uint64_t{id} | uint64_t{shadowWord & kShadowWordMask} << kShadowWordShift;
}

// "\"<scene>\" EnvLight dynamic shadow view": under the main view's light-assignment view, whose
// lighting passes follow it, or appended to the frame when the main view has none.
RenderSceneView* CreateDynamicShadowView(const LightFrameInputs& inputs, const char* sceneName) {
    RenderSceneViewDescription description;
    description.mpCamera = inputs.mpCamera;
    description.mViewKind = kShadowViewKind;
    RenderSceneView* parent =
        inputs.mpMainView != nullptr ? inputs.mpMainView->GetLightAssignmentView() : nullptr;
    RenderSceneView* view = nullptr;
    if (parent != nullptr) {
        view = parent->PushNewSubView(true, true, false, description);
    } else if (inputs.mpRenderScene != nullptr) {
        view = inputs.mpRenderScene->CreateView(description);
        if (view != nullptr && !inputs.mpRenderScene->GetFrame().AppendExistingView(*view)) {
            view = nullptr;
        }
    }
    if (view != nullptr) {
        view->SetName("\"%s\" EnvLight dynamic shadow view", sceneName);
    }
    return view;
}

// The answer of a view that culls nothing.
const K4OcclusionNode& AlwaysVisibleNode() {
    static const K4OcclusionNode node = [] {
        K4OcclusionNode visible;
        visible.mKind = K4OcclusionNode::eKind_Bounds;
        visible.mProjectedSize = 1.0f;
        visible.mFade = 1.0f;
        visible.mState = K4OcclusionNode::eState_Visible;
        return visible;
    }();
    return node;
}

bool LightReachesSphere(const EnvLightDesc& light, const Sphere& sphere) {
    if (light.mType == eLightEnvType_Point) {
        return LightVolume::SphereTouchesLightRange(sphere.mCenter, sphere.mRadius, light);
    }
    if (light.mType == eLightEnvType_Spot) {
        return LightVolume::SphereTouchesSpotCone(sphere.mCenter, sphere.mRadius, light);
    }
    return true;
}

} // namespace

void LightManager::CollectShadowCasterEntries(LightFrameContext& record,
                                              const LightFrameInputs& inputs) const {
    record.mpShadowCasters = nullptr;
    record.mShadowCasterCount = 0;
    if (!AreShadowsEnabled() || inputs.mpHeap == nullptr) {
        return;
    }
    CVAllocator& heap = *inputs.mpHeap;
    // 4. The shadow view.
    record.mpShadowView =
        CreateDynamicShadowView(inputs, mpScene != nullptr ? mpScene->GetName().c_str() : "");
    record.mpObjects = inputs.mObjectCount > 0 ? inputs.mpObjects : nullptr;
    record.mObjectCount = record.mpObjects != nullptr ? static_cast<uint32_t>(inputs.mObjectCount) : 0;
    record.mpObjectHeap = inputs.mpObjectHeap;

    // 5. Room for every object; 6. one entry per caster, its box in the caster bounds.
    record.mCasterBounds.SetEmpty();
    record.mpShadowCasters = LightFrameContext::NewTable<ShadowCasterEntry>(heap, record.mObjectCount);
    if (record.mpShadowCasters == nullptr || inputs.mpContext == nullptr) {
        return;
    }
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(record.mQuality);
    for (uint32_t k = 0; k < record.mObjectCount; ++k) {
        RenderObjectInterface* object = record.mpObjects[k].mpObject;
        const uint32_t flags = object != nullptr ? object->mRenderCategory & object->mEnvironmentMask : 0u;
        if ((flags & ShadowCasterFlags::kCasts) == 0) {
            continue;
        }
        RenderObject_Mesh* mesh = object->AsMesh();
        if (mesh == nullptr || !mesh->PrepareShadowCasting(*inputs.mpContext, inputs.mbLightMapFeatures)) {
            continue;
        }
        ShadowCasterEntry& caster = record.mpShadowCasters[record.mShadowCasterCount++];
        caster.mStaticKey = CasterKey(object->mObjectID, object->mStructureChangeCount);
        caster.mDynamicKey = CasterKey(object->mObjectID, object->mChangeCount);
        caster.mObjectIndex = k;
        caster.mShadowFlags = flags;
        caster.mLightGroupMask = mesh->GetShadowLightGroups();
        RenderObject_Mesh::ShadowBounds bounds;
        mesh->GetShadowBounds(bounds);
        caster.mBounds.SetEmpty();
        for (int32_t c = 0; c < 8; ++c) {
            caster.mShadowCorners[c] = bounds.mCorners[c];
            caster.mBounds.Expand(bounds.mCorners[c]);
            record.mCasterBounds.Expand(bounds.mCorners[c]);
        }
        caster.mSphere = bounds.mSphere;
        caster.mTileIndex = record.FindOrAddTile(object->GetEnvironmentTile());
        caster.mShadowDistanceScale = 1.0f;
        // The importance: how far the caster's screen size in its largest view passes the
        // quality's shadow threshold.
        const float sphere[4] = {caster.mSphere.mCenter.x, caster.mSphere.mCenter.y, caster.mSphere.mCenter.z,
                                 caster.mSphere.mRadius};
        float importance = 0.0f;
        for (uint32_t v = 0; v < record.mViewCount; ++v) {
            const LightViewEntry& view = record.mpViews[v];
            const float area = LightVolume::GetSphereScreenArea(sphere, view.mNear, view.mViewMatrix,
                                                                view.mProjectionMatrix);
            importance = std::max(
                importance, LightVolume::GetThresholdFade(area, caster.mShadowDistanceScale * threshold));
        }
        caster.mShadowImportance = importance;
    }
}

uint32_t LightManager::CollectShadowCasters(const LightFrameContext& record, CVAllocator& heap,
                                            ShadowCasterLists& out, int32_t mobility,
                                            const EnvLightDesc& light, int32_t tileIndex,
                                            const StaticShadowCache* cache, K4OcclusionView* const* cullViews,
                                            int32_t cullViewCount, bool includeStatic) {
    out = ShadowCasterLists();
    const int32_t viewCount = std::clamp(cullViewCount, 0, ShadowCasterListEntry::kMaxViews);
    const uint32_t casterCount = record.mpShadowCasters != nullptr ? record.mShadowCasterCount : 0;
    if (casterCount == 0 || viewCount == 0 || cullViews == nullptr) {
        return 0;
    }
    // 1. A moving light's cache holds still casters only once its map kept its size for a while.
    const bool canCache =
        cache != nullptr && !(mobility == eLightEnvMobility_Moveable && cache->mUnchangedFrames <= 2);
    const bool ownTile = static_cast<uint32_t>(tileIndex) < record.mTileCount;

    // The entries in caster order with their list, staged in the thread's scratch area (the frame
    // heap when it has no room), then copied list by list into one block of heap.
    ThreadScratchScope scope;
    const uint64_t stagingBytes = uint64_t{casterCount} * (sizeof(ShadowCasterListEntry) + 1);
    void* staging = ThreadScratchScopeAlloc(scope, stagingBytes, alignof(ShadowCasterListEntry));
    if (staging == nullptr) {
        staging = heap.Alloc(stagingBytes, alignof(ShadowCasterListEntry));
    }
    if (staging == nullptr) {
        return 0;
    }
    auto* entries = static_cast<ShadowCasterListEntry*>(staging);
    auto* lists = reinterpret_cast<uint8_t*>(entries + casterCount);
    uint32_t counts[4] = {};
    uint32_t staged = 0;
    uint32_t allBits = 0;
    for (uint32_t i = 0; i < casterCount; ++i) {
        const ShadowCasterEntry& caster = record.mpShadowCasters[i];
        // 2. Groups, static casters, the tile and the light's volume.
        if ((caster.mLightGroupMask & light.mGroups) == 0) {
            continue;
        }
        const bool staticCaster = (caster.mShadowFlags & ShadowCasterFlags::kStatic) != 0;
        if ((staticCaster && !includeStatic) || (ownTile && caster.mTileIndex != tileIndex) ||
            !LightReachesSphere(light, caster.mSphere)) {
            continue;
        }
        // 3, 4. A static light keeps nothing it could not cache.
        const bool cacheable =
            canCache && staticCaster && (caster.mShadowFlags & ShadowCasterFlags::kChangesEveryFrame) == 0;
        if (!cacheable && mobility == eLightEnvMobility_Static) {
            continue;
        }
        ShadowCasterListEntry entry;
        uint32_t bits = 0;
        K4OcclusionQuery query;
        query.mWeight = cacheable ? 0.0f : caster.mShadowDistanceScale;
        query.mSphere = caster.mSphere;
        for (int32_t v = 0; v < viewCount; ++v) {
            const K4OcclusionNode* node = cullViews[v] != nullptr
                                              ? K4OcclusionFrame::AddSphereQuery(*cullViews[v], query)
                                              : &AlwaysVisibleNode();
            if (K4OcclusionFrame::IsVisible(node)) {
                entry.mpNodes[v] = node;
                bits |= 1u << v;
            }
        }
        if (bits == 0) {
            continue;
        }
        const uint64_t viewBits = uint64_t{bits} << ShadowCasterListEntry::kViewBitShift;
        ShadowCasterList list = eShadowCasters_DynamicNew;
        if (cacheable) {
            entry.mKey = viewBits | caster.mStaticKey;
            list = cache->ContainsStaticCaster(entry.mKey) ? eShadowCasters_StaticCached
                                                           : eShadowCasters_StaticNew;
        } else {
            entry.mKey = viewBits | caster.mDynamicKey;
            list = cache != nullptr && cache->ContainsDynamicCaster(entry.mKey) ? eShadowCasters_DynamicCached
                                                                                : eShadowCasters_DynamicNew;
        }
        entry.mFlags = caster.mShadowFlags;
        entry.mListIndex = caster.mObjectIndex;
        entries[staged] = entry;
        lists[staged] = static_cast<uint8_t>(list);
        ++staged;
        ++counts[list];
        allBits |= bits;
    }
    if (staged == 0) {
        return 0;
    }
    // 5. One block, the lists in their order.
    auto* block = static_cast<ShadowCasterListEntry*>(
        heap.Alloc(uint64_t{staged} * sizeof(ShadowCasterListEntry), alignof(ShadowCasterListEntry)));
    if (block == nullptr) {
        return 0;
    }
    uint32_t cursor[4] = {};
    uint32_t start = 0;
    for (int32_t l = 0; l < 4; ++l) {
        out.mpEntries[l] = counts[l] != 0 ? block + start : nullptr;
        out.mCounts[l] = counts[l];
        cursor[l] = start;
        start += counts[l];
    }
    for (uint32_t i = 0; i < staged; ++i) {
        ::new (&block[cursor[lists[i]]++]) ShadowCasterListEntry(entries[i]);
    }
    return allBits;
}

bool LightManager::AssignShadowCaster(const LightFrameContext& record, uint32_t objectIndex,
                                      RenderSceneView& view, const K4OcclusionNode* node) {
    if (record.mpObjects == nullptr || record.mpObjectHeap == nullptr || objectIndex >= record.mObjectCount) {
        return false;
    }
    RenderObjectEntry& entry = record.mpObjects[objectIndex];
    const RenderOcclusionResult* result = &RenderAlwaysVisibleResult();
    if (node != nullptr && node != &AlwaysVisibleNode()) {
        void* memory =
            record.mpObjectHeap->Alloc(sizeof(RenderOcclusionResult), alignof(RenderOcclusionResult));
        if (memory == nullptr) {
            return false;
        }
        auto* answer = ::new (memory) RenderOcclusionResult();
        answer->mbVisible = K4OcclusionFrame::IsVisible(node);
        answer->mFade = node->mFade;
        answer->mProjectedSize = node->mProjectedSize;
        result = answer;
    }
    if (!RenderObjectViewListAdd(*record.mpObjectHeap, entry.mViews, view, result)) {
        return false;
    }
    if (result->mbVisible) {
        entry.mIdleSteps &= ~RenderObjectEntry::eCulledInEveryView;
    }
    return true;
}
