/*
 * Implements the shared state of drawable scene objects: a constructor that joins a scene's list,
 * setters that keep flags and counters in step, and a destructor that undoes both. Whether a
 * render flag counts is decided by two words together, the object's own category word and a mask
 * driven by the environment tile it stands on. The setters for flags, layer, scene counts and tile
 * report to the scene through NoteRenderFlagChange, so that values gathered earlier in a frame can
 * be recognised as stale. Dirty bits travel separately, through SetDirtyFlags and its change
 * counters. The culling hooks and the id counter are globals shared by all objects, and
 * RegisterRenderObjectTypes connects the types, modules and dirty hook at start-up.
 */
#include "GameEngine/Render/RenderObjectInterface.h"

#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Render/Decals/DecalModule.h"
#include "GameEngine/Render/Decals/RenderObject_Decal.h"
#include "GameEngine/Render/MeshContainerTypes.h"
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"
#include "GameEngine/Render/PostEffects/PostEffectModule.h"
#include "GameEngine/Render/PostEffects/RenderObject_PostMaterial.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Render/Text/Text2Module.h"
#include "GameEngine/Render/Text/TextModule.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderConfig.h"

namespace {

// The next object id; 0 is never given out.
uint32_t gNextObjectID = 1;

// Scene::SetRenderDirty's hook: every object of the scene takes the bits.
void MarkSceneRenderObjectsDirty(Scene* scene, uint32_t bits, int32_t kind) {
    for (RenderObjectInterface* object = scene->GetFirstRenderObject(); object != nullptr;
         object = object->GetNextInScene()) {
        // The change is counted on each object separately, so one call with a structure kind
        // raises the structure counter of every object in the list.
        object->SetDirtyFlags(bits, kind);
    }
}

// Both hooks start null, which is the state RenderHasCullingHooks reports as not installed.
RenderCullingHooks gCullingHooks;

// The key of the tile agent's visibility, which gates every object on the tile.
const Symbol kTileAgentVisibleKey("Runtime: Visible");

} // namespace

void RenderObjectFrameParams::ReadConfiguration() {
    mQualityLevel = RenderConfig::GetQualityLevel();
    mLightingVersion = RenderConfig::GetLightingVersion();
    // Uses the quality level read two lines above, so that read has to stay first.
    mDecalVisibleDistance = RenderConfig::GetDecalVisibleDistance(mQualityLevel);
    // The viewport call fills both dimensions; the width is dropped because the frame parameters
    // carry only the height.
    int32_t width = 0;
    RenderDevice::GetViewportSize(width, mViewportHeight);
}

void RenderSetCullingHooks(const RenderCullingHooks& hooks) {
    gCullingHooks = hooks;
}

const RenderCullingHooks& RenderGetCullingHooks() {
    return gCullingHooks;
}

bool RenderHasCullingHooks() {
    // One hook is enough to count as installed, so a caller must still test the particular pointer
    // before calling through it.
    return gCullingHooks.mpAddQuery != nullptr || gCullingHooks.mpIsQueryNode != nullptr;
}

const RenderOcclusionResult& RenderAlwaysVisibleResult() {
    // Visible, not fading, and projected size 1 so that a level-of-detail measure taken from
    // it is the viewport's height.
    static const RenderOcclusionResult kVisible{true, 1.0f, 1.0f};
    return kVisible;
}

// The member takes its reference before the body runs, so the flag change and the list insertion
// below already reach the scene. The caller's pointer is emptied last. With an empty scene the
// object still gets an id and flags but joins no list.
RenderObjectInterface::RenderObjectInterface(Ptr<Scene>& scene, uint32_t category, int32_t insertMode)
    : mpScene(scene) {
    mObjectID = gNextObjectID;
    // The counter is unsigned and wraps: after id 0xFFFFFFFF is given out the increment yields 0,
    // which is replaced by 1.
    if (++gNextObjectID == 0) {
        gNextObjectID = 1;
    }
    // Every object starts visible whatever category was passed: eCategory_Mesh (0x1) becomes
    // 0x10001.
    mRenderCategory = category | eRenderFlag_Visible;
    NoteRenderFlagChange();
    if (Scene* owner = mpScene.Get()) {
        owner->AddRenderObject(this, insertMode);
    }
    scene = nullptr;
}

// The order matters: leaving the tile and lowering the counts both report to the scene, so they
// come before the object leaves the list and the scene reference is dropped.
RenderObjectInterface::~RenderObjectInterface() {
    DetachEnvironmentTile();
    if (Scene* owner = mpScene.Get()) {
        for (int32_t index = 0; index < kSceneCountCount; ++index) {
            // Only counts this object raised are lowered. With mSceneCountFlags 0x5, indices 0 and
            // 2 are adjusted and index 1 is left alone.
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

void RenderObjectInterface::PrefetchFrameData(FramePrefetch) const {
    // The step is ignored: the size is that of the base class, so a derived object's own fields
    // are not covered unless it overrides this.
    RenderPrefetchBytes<sizeof(RenderObjectInterface)>(this);
}

void RenderObjectInterface::PrefetchFrameDataDeep() const {}

void RenderObjectInterface::BeginFrame(GFXFrameContext&) {}

void RenderObjectInterface::PrepareJobs(LinearHeap&, RenderObjectEntry&) {}

void RenderObjectInterface::CollectJobs(RenderJobList&, LinearHeap&, RenderObjectEntry&, int32_t) {}

void RenderObjectInterface::PrepareFrame(RenderObjectViewList&, RenderObjectFrameParams&) {}

void RenderObjectInterface::WriteFrameRecord(RenderObjectRecord& record) {
    record.mBits = RenderObjectRecord::eBits_Written;
}

MetaClassDescription* RenderObjectInterface::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObjectInterface>();
}

void* RenderObjectInterface::GetMetaObjectPointer() {
    return this;
}

uint32_t RenderObjectInterface::SetDirtyFlags(uint32_t mask, int32_t kind) {
    // Keeps only the asked-for bits. With dirty bits 0x1 and mask 0x3 the call returns 0x1 and
    // leaves 0x3, which tells the caller that 0x2 is new.
    const uint32_t before = mRenderDirty & mask;
    if (before != mask) {
        mRenderDirty |= mask;
    }
    // Counted even when every bit was already set, so the counters advance on repeated marks that
    // leave the dirty mask as it was.
    NoteChange(kind);
    return before;
}

// Kind 0 moves neither counter, kind 1 only mChangeCount, and anything else both, so a structure
// change is also seen by code that watches only mChangeCount.
void RenderObjectInterface::NoteChange(int32_t kind) {
    if (kind != eChange_None) {
        ++mChangeCount;
        if (kind != eChange_Counted) {
            ++mStructureChangeCount;
        }
    }
}

void RenderObjectInterface::NoteRenderFlagChange() {
    if (Scene* owner = mpScene.Get()) {
        owner->NoteRenderFlagChange();
    }
}

// The change is reported even if the word ends up the same. Clearing returns the whole old word,
// not just the masked bits: 0x10001 with mask 0x10000 returns 0x10001 and leaves 0x1.
uint32_t RenderObjectInterface::SetRenderCategoryFlags(uint32_t mask, bool on) {
    NoteRenderFlagChange();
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
    // Makes repeated calls harmless: the scene's count moves only when this object's bit flips,
    // which keeps the destructor's lowering balanced.
    if (((mSceneCountFlags & bit) != 0) == on) {
        return;
    }
    if (Scene* owner = mpScene.Get()) {
        owner->AdjustRenderObjectKindCount(index, on);
    }
    NoteRenderFlagChange();
    if (on) {
        mSceneCountFlags |= bit;
    } else {
        mSceneCountFlags &= ~bit;
    }
}

void RenderObjectInterface::SetRenderLayer(int32_t layer) {
    if (layer != mRenderLayer) {
        NoteRenderFlagChange();
        mRenderLayer = layer;
    }
}

void RenderObjectInterface::SetEnvironmentTile(EnvironmentTile* tile) {
    if (tile == mpEnvironmentTile) {
        return;
    }
    NoteChange(2);
    // Must run while mpEnvironmentTile still names the old tile, since that is where the callback
    // is removed from. It also resets the mask, so the old tile's hidden state does not carry over
    // to the new one.
    DetachEnvironmentTile();
    mpEnvironmentTile = tile;
    NoteRenderFlagChange();
    if (tile == nullptr) {
        mEnvironmentMask = 0xFFFFFFFFu;
        return;
    }
    // A tile without agent properties gates nothing: the mask stays full and the object shows by
    // its own flags alone.
    if (PropertySet* props = tile->GetAgentProperties()) {
        props->AddKeyCallback(kTileAgentVisibleKey,
                              MakeMethodDelegate(this, &RenderObjectInterface::SetEnvironmentVisibleFlag));
        // Only this key: the tile's agent may be the object's own, whose other callbacks of
        // this object must not run again here.
        props->CallKeyCallbacksForObject(kTileAgentVisibleKey, this);
    }
}

void RenderObjectInterface::DetachEnvironmentTile() {
    EnvironmentTile* tile = mpEnvironmentTile;
    if (tile == nullptr) {
        return;
    }
    if (PropertySet* props = tile->GetAgentProperties()) {
        // Exactly the visibility callback: when the tile's agent is the object's own, its own
        // key callbacks on that set (bound to this part too) stay.
        // A delegate on the stack is enough to compare with the one the set holds (the
        // method is the class's own, so its adjustment is zero).
        using Method = void (RenderObjectInterface::*)(bool);
        MethodOptimizedImpl<RenderObjectInterface, void(bool)> callback(
            this, MemberPointer::Split<Method>(&RenderObjectInterface::SetEnvironmentVisibleFlag).mCode);
        props->RemoveKeyCallback(kTileAgentVisibleKey, callback);
    }
    mpEnvironmentTile = nullptr;
    NoteRenderFlagChange();
    mEnvironmentMask = 0xFFFFFFFFu;
}

void RenderObjectInterface::SetEnvironmentVisibleFlag(bool on) {
    NoteRenderFlagChange();
    if (on) {
        mEnvironmentMask |= eRenderFlag_Visible;
    } else {
        // Only bit 16 goes, so a full mask becomes 0xFFFEFFFF and the object's own visible flag is
        // untouched, ready to count again when the tile is shown.
        mEnvironmentMask &= ~static_cast<uint32_t>(eRenderFlag_Visible);
    }
}

RenderObject_Mesh* RenderObjectInterface::AsMesh() {
    // The flag test comes first and spares the virtual call for other categories. The class must
    // match exactly, so a class derived from the mesh object gives null. Hiding the tile clears
    // only bit 16 of the mask, so a hidden mesh still casts.
    if (!HasRenderFlags(eCategory_Mesh) ||
        GetObjectMetaClassDescription() != GetMetaClassDescription<RenderObject_Mesh>()) {
        return nullptr;
    }
    return static_cast<RenderObject_Mesh*>(this);
}

RenderObject_Decal* RenderObjectInterface::AsDecal() {
    if (!HasRenderFlags(eCategory_Decal) ||
        GetObjectMetaClassDescription() != GetMetaClassDescription<RenderObject_Decal>()) {
        return nullptr;
    }
    return static_cast<RenderObject_Decal*>(this);
}

RenderObject_PostMaterial* RenderObjectInterface::AsPostMaterial() {
    if (!HasRenderFlags(eCategory_PostMaterial) ||
        GetObjectMetaClassDescription() != GetMetaClassDescription<RenderObject_PostMaterial>()) {
        return nullptr;
    }
    return static_cast<RenderObject_PostMaterial*>(this);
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
    RenderObjectViewListForEach(views, [&](const RenderObjectViewChunk::Slot& slot) {
        if (RenderSceneView* view = slot.GetView()) {
            PrepareView(*view, params);
        }
    });
    // Cleared after the walk so that every view's set-up sees the same dirty bits. It happens even
    // when no view shows the object.
    mRenderDirty = 0;
}

void RegisterRenderObjectTypes() {
    GetMetaClassDescription<RenderObjectInterface>();
    GetMetaClassDescription<EnumMeshDebugRenderType>();
    GetMetaClassDescription<EnumRenderMaskWrite>();
    GetMetaClassDescription<EnumRenderMaskTest>();
    GetMetaClassDescription<RenderObject_Mesh>();
    GetMetaClassDescription<Set<RenderObject_Mesh*>>();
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
    GetMetaClassDescription<RenderObject_Decal>();
    GetMetaClassDescription<RenderObject_PostMaterial>();
    RenderableModule::Install();
    TextModule::Install();
    Text2Module::Install();
    DecalModule::Install();
    PostEffectModule::Install();
    RegisterMovieRenderObjectTypes();
    // Set last, after the types and modules; from then on the scene's hook reaches the list walk
    // at the top.
    SceneHooks::Get().mpMarkRenderObjectsDirty = &MarkSceneRenderObjectsDirty;
}

void RenderObjectInterface::Validate() const {
    ENGINE_VALIDATE_CHECK(mObjectID != 0, "object ids run from 1 and never give out 0");
    ENGINE_VALIDATE_CHECK(mpEnvironmentTile != nullptr || mEnvironmentMask == 0xFFFFFFFFu,
                          "the environment mask is full whenever the object is on no tile");
}
