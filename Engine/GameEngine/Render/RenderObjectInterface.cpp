#include "GameEngine/Render/RenderObjectInterface.h"

#include "GameEngine/Render/MeshContainerTypes.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"

namespace {

// The next object id; 0 is never given out.
uint32_t gNextObjectID = 1;

// Scene::SetRenderDirty's hook: every object of the scene takes the bits.
void MarkSceneRenderObjectsDirty(Scene* scene, uint32_t bits, int32_t kind) {
    for (RenderObjectInterface* object = scene->GetFirstRenderObject(); object != nullptr;
         object = object->GetNextInScene()) {
        object->SetDirtyFlags(bits, kind);
    }
}

RenderCullingHooks gCullingHooks;

} // namespace

void RenderSetCullingHooks(const RenderCullingHooks& hooks) {
    gCullingHooks = hooks;
}

const RenderCullingHooks& RenderGetCullingHooks() {
    return gCullingHooks;
}

const RenderOcclusionResult& RenderAlwaysVisibleResult() {
    // Visible, not fading, and projected size 1 so that a level-of-detail measure taken from
    // it is the viewport's height.
    static const RenderOcclusionResult kVisible{true, 1.0f, 1.0f};
    return kVisible;
}

RenderObjectInterface::RenderObjectInterface(Ptr<Scene>& scene, uint32_t category, int32_t insertMode)
    : mpScene(scene) {
    mObjectID = gNextObjectID;
    if (++gNextObjectID == 0) {
        gNextObjectID = 1;
    }
    mRenderCategory = category | eRenderFlag_Visible;
    if (Scene* owner = mpScene.Get()) {
        owner->AddRenderObject(this, insertMode);
    }
    scene = nullptr;
}

RenderObjectInterface::~RenderObjectInterface() {
    if (Scene* owner = mpScene.Get()) {
        for (int32_t index = 0; index < kSceneCountCount; ++index) {
            if ((mSceneCountFlags & (1u << index)) != 0) {
                owner->AdjustRenderObjectKindCount(index, false);
            }
        }
        owner->RemoveRenderObject(this);
    }
    mpScene = nullptr;
}

bool RenderObjectInterface::HasMaterialOverride(K4MaterialInstance*, const Handle<PropertySet>&) {
    return false;
}

void RenderObjectInterface::InvalidateLighting() {}

void RenderObjectInterface::NotifyMaterialInstances(int32_t) {}

void RenderObjectInterface::BeginFrame(GFXFrameContext&) {}

void RenderObjectInterface::PrepareJobs(LinearHeap&, RenderObjectEntry&) {}

void RenderObjectInterface::CollectJobs(RenderJobList&, LinearHeap&, RenderObjectEntry&, int32_t) {}

void RenderObjectInterface::PrepareFrame(RenderObjectViewList&, RenderObjectFrameParams&) {}

MetaClassDescription* RenderObjectInterface::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObjectInterface>();
}

void* RenderObjectInterface::GetMetaObjectPointer() {
    return this;
}

uint32_t RenderObjectInterface::SetDirtyFlags(uint32_t mask, int32_t kind) {
    const uint32_t before = mRenderDirty & mask;
    if (before != mask) {
        mRenderDirty |= mask;
    }
    NoteChange(kind);
    return before;
}

void RenderObjectInterface::NoteChange(int32_t kind) {
    if (kind != 0) {
        ++mChangeCount;
        if (kind != 1) {
            ++mStructureChangeCount;
        }
    }
}

uint32_t RenderObjectInterface::SetRenderCategoryFlags(uint32_t mask, bool on) {
    if (on) {
        mRenderCategory |= mask;
        return mRenderCategory;
    }
    const uint32_t before = mRenderCategory;
    mRenderCategory &= ~mask;
    return before;
}

void RenderObjectInterface::SetSceneCount(int32_t index, bool on) {
    if (index < 0 || index >= kSceneCountCount) {
        return;
    }
    const uint32_t bit = 1u << index;
    if (((mSceneCountFlags & bit) != 0) == on) {
        return;
    }
    if (Scene* owner = mpScene.Get()) {
        owner->AdjustRenderObjectKindCount(index, on);
    }
    if (on) {
        mSceneCountFlags |= bit;
    } else {
        mSceneCountFlags &= ~bit;
    }
}

void RenderObjectInterface::DescribeMeta(MetaClassBuilder<RenderObjectInterface>& meta) {
    // The scene pointer is described as the untyped counted pointer of the same size.
    meta.DefaultObjectFunctions()
        .MemberAs<Ptr<PtrBase>, &RenderObjectInterface::mpScene>("mpScene")
        .Member<&RenderObjectInterface::mName>("mName")
        .Member<&RenderObjectInterface::mRenderLayer>("mRenderLayer")
        .Member<&RenderObjectInterface::mRenderDirty>("mRenderDirty")
        .Member<&RenderObjectInterface::mRenderCategory>("mRenderCategory");
}

void RenderObjectBase_PerView::PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) {
    int32_t used = views.mNewestCount;
    for (RenderObjectViewChunk* chunk = views.mpNewest; chunk != nullptr; chunk = chunk->mpOlder) {
        for (int32_t slot = 0; slot < used && slot < RenderObjectViewChunk::kSlotCount; ++slot) {
            if (RenderSceneView* view = chunk->mSlots[slot].GetView()) {
                PrepareView(*view, params);
            }
        }
        used = RenderObjectViewChunk::kSlotCount;
    }
    mRenderDirty = 0;
}

void RegisterRenderObjectTypes() {
    GetMetaClassDescription<RenderObjectInterface>();
    GetMetaClassDescription<EnumMeshDebugRenderType>();
    GetMetaClassDescription<EnumRenderMaskWrite>();
    GetMetaClassDescription<EnumRenderMaskTest>();
    GetMetaClassDescription<RenderObject_Mesh>();
    // The value types of the renderable module's keys and the mesh object's containers: a
    // module file read before any of them was used finds each by its name.
    GetMetaClassDescription<DCArray<Handle<D3DMesh>>>();
    GetMetaClassDescription<Map<String, String>>();
    GetMetaClassDescription<Map<Symbol, Symbol>>();
    GetMetaClassDescription<Map<Symbol, Handle<K4Texture>>>();
    GetMetaClassDescription<Map<int32_t, Handle<K4Texture>>>();
    RegisterMeshContainerTypes();
    GetMetaClassDescription<CameraFacingTypes>();
    GetMetaClassDescription<ZTestFunction>();
    GetMetaClassDescription<EnumK4LightEnvGroup>();
    GetMetaClassDescription<FlagsK4LightEnvGroupSet>();
    GetMetaClassDescription<MeshSceneLightmapData>();
    GetMetaClassDescription<MeshSceneEnlightenData>();
    GetMetaClassDescription<EnumRenderLightmapUVGenerationType>();
    RenderableModule::Install();
    SceneHooks::Get().mpMarkRenderObjectsDirty = &MarkSceneRenderObjectsDirty;
}
