// The shadow casters of a frame: the frame collection's caster table (one ShadowCasterEntry per
// render object of the scene view that casts shadows this frame: its keys, bounds, groups, tile and
// importance), and a caster's shadow view joining its object's view lists, through which its own
// draw set-up records its shadow draws as it records its other draws. Each shadowed light sorts
// the entries into its lists in ShadowCasters.cpp.
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"

#include "Core/Memory/LinearHeap.h"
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
#include "Render/Lighting/Shadows/ShadowViewList.h"

#include <algorithm>
#include <new>

namespace {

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
    // A shadow view, never a camera view.
    description.mViewKind = eRenderViewKind_LightShadow;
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

bool LightManager::AssignShadowCaster(const LightFrameContext& record, LinearHeap& heap, uint32_t objectIndex,
                                      RenderSceneView& view, const K4OcclusionNode* node) {
    bool listed = false;
    if (record.mpShadowViewLists != nullptr && objectIndex < record.mShadowViewListCount) {
        if (ShadowViewEntry* slot = record.mpShadowViewLists[objectIndex].Append(heap)) {
            slot->mpViewOrPass = &view;
            slot->mpCullNode = const_cast<K4OcclusionNode*>(node);
            listed = true;
        }
    }
    if (record.mpObjects == nullptr || record.mpObjectHeap == nullptr || objectIndex >= record.mObjectCount) {
        return listed;
    }
    return AssignShadowCaster(record.mpObjects[objectIndex], *record.mpObjectHeap, view, node);
}

bool LightManager::AssignShadowCaster(RenderObjectEntry& entry, LinearHeap& objectHeap, RenderSceneView& view,
                                      const K4OcclusionNode* node) {
    const RenderOcclusionResult* result = &RenderAlwaysVisibleResult();
    if (node != nullptr) {
        void* memory = objectHeap.Alloc(sizeof(RenderOcclusionResult), alignof(RenderOcclusionResult));
        if (memory == nullptr) {
            return false;
        }
        auto* answer = ::new (memory) RenderOcclusionResult();
        answer->mbVisible = K4OcclusionFrame::IsVisible(node);
        answer->mFade = node->mFade;
        answer->mProjectedSize = node->mProjectedSize;
        result = answer;
    }
    if (!RenderObjectViewListAdd(objectHeap, entry.mViews, view, result)) {
        return false;
    }
    if (result->mbVisible) {
        entry.mIdleSteps &= ~RenderObjectEntry::eCulledInEveryView;
    }
    return true;
}
