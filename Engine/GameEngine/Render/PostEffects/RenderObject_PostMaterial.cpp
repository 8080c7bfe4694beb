/*
 * Binds an agent's post material and contributes its parameters to the scene's final colour
 * effect. Property callbacks only store values and mark things stale; the material instance is
 * built when AddToPostRequest next finds the dirty bit set. That call then updates the instance,
 * checks that it is ready and appends its parameter group. Storage that a recorded frame may still
 * read is kept by frame number, so mLastDrawnFrame has to be kept up to date with each successful
 * request.
 */
#include "GameEngine/Render/PostEffects/RenderObject_PostMaterial.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Render/Materials/OwnedMaterialStorage.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Mesh/K4MaterialDataOps.h"

#include <algorithm>
#include <climits>

namespace {

// The material pass whose key selects the final colour effect's variant.
constexpr int32_t kPostMaterialPass = 18;
// An instance is ready to draw once it is visible and all its textures are there.
constexpr uint32_t kPostReadyBits =
    K4MaterialInstance::eState_Visible | K4MaterialInstance::eState_AllTexturesAvailable;

} // namespace

RenderObject_PostMaterial::RenderObject_PostMaterial(Ptr<Scene>& scene)
    : RenderObjectInterface(scene, eCategory_PostMaterial, eInsert_Back) {}

// The callbacks go first, because the agent's property set can outlive this object and would call
// into it. If the agent is already gone, props stays null and ReleaseMaterial only tears down the
// instance and clears its own records.
RenderObject_PostMaterial::~RenderObject_PostMaterial() {
    PropertySet* props = nullptr;
    if (Agent* agent = mpAgent.Get()) {
        props = agent->GetAgentProps();
        if (props != nullptr) {
            props->RemoveAllCallbacks(this);
        }
    }
    ReleaseMaterial(props);
    if (mpParameterBuffer) {
        mpParameterBuffer->SetLastUsedFrame(mLastDrawnFrame);
    }
    // The storage is retired instead of freed with the object, since draws up to mLastDrawnFrame
    // may still link the parameter group inside it. An object that never built a material has no
    // data to retire.
    if (mParameterStorage.GetData() != nullptr) {
        K4GFXResource::RetireValue(std::move(mParameterStorage), mLastDrawnFrame);
    }
}

void RenderObject_PostMaterial::AttachToAgent(Agent* agent) {
    // Once mpAgent changes, the destructor can no longer reach the previous agent's set, so
    // callbacks left there would outlive this object.
    if (Agent* previous = mpAgent.Get(); previous != nullptr && previous != agent) {
        if (PropertySet* props = previous->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
        }
    }
    mpAgent = agent;
    if (agent == nullptr) {
        return;
    }
    mName = agent->mNameSymbol;
    if (PropertySet* props = agent->GetAgentProps()) {
        // The visibility and layer setters belong to the base class, so their delegates are made
        // from a base pointer.
        RenderObjectInterface* base = this;
        props->AddKeyCallback(Symbol("Runtime: Visible"),
                              MakeMethodDelegate(base, &RenderObjectInterface::SetVisibleFlag));
        props->AddKeyCallback(Symbol("Post - Render Layer"),
                              MakeMethodDelegate(base, &RenderObjectInterface::SetRenderLayer));
        props->AddKeyCallback(Symbol("Post - Material"),
                              MakeMethodDelegate(this, &RenderObject_PostMaterial::SetMaterial));
        props->AddKeyCallback(Symbol("Post - Material Time"),
                              MakeMethodDelegate(this, &RenderObject_PostMaterial::SetMaterialTime));
        // This runs SetMaterial with the current handle, which at most marks the material dirty;
        // nothing is built while attaching.
        props->CallAllCallbacks(this);
    }
}

void RenderObject_PostMaterial::SetMaterial(const Handle<PropertySet>& material) {
    if (material.Equals(mhMaterial)) {
        return;
    }
    Agent* agent = mpAgent.Get();
    // The old material's parents leave the agent's set at once, while mMaterialParents still lists
    // them. The new material's parents are added by the next successful build.
    ReleaseMaterial(agent != nullptr ? agent->GetAgentProps() : nullptr);
    mhMaterial = material;
    SetDirtyFlags(kDirtyMaterial, 2);
}

void RenderObject_PostMaterial::SetMaterialTime(float time) {
    // Two ordered comparisons are used because both are false for NaN; an inequality test would be
    // true and mark the instance stale on every such call.
    if (time < mMaterialTime || time > mMaterialTime) {
        mMaterialTime = time;
        if (mpMaterialInstance) {
            // A new time makes only the pre-shader results stale; the material itself is not built
            // again.
            mpMaterialInstance->MarkDirty(K4MaterialInstance::eDirty_PreShaders);
        }
    }
}

void RenderObject_PostMaterial::ReleaseMaterial(PropertySet* agentProperties) {
    if (mpMaterialInstance) {
        mpMaterialInstance->Teardown();
        mpMaterialInstance.reset();
    }
    if (agentProperties != nullptr) {
        // Only parents recorded by this object are removed, so those the agent has from elsewhere
        // stay in place.
        for (const Handle<PropertySet>& parent : mMaterialParents) {
            agentProperties->RemoveParent(parent, 0, false);
        }
    }
    mMaterialParents.clear();
    mMaterialKey = 0;
}

bool RenderObject_PostMaterial::BuildMaterialInstance() {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr) {
        return false;
    }
    // 1, 2.
    K4MaterialInstance* bound = SetUpOwnedMaterialInstance(
        mpMaterialInstance, this, agent->GetAgentPropsHandle(), mhMaterial, eMaterialDomain_Post);
    // Returning here keeps the dirty bit set, so the next request tries the build again.
    if (bound == nullptr) {
        return false;
    }
    K4MaterialInstance& instance = *bound;
    const K4MaterialCompiledData* compiled = instance.GetCompiledData();
    // The parameter group and the two constant sections in storage of this object's own (what
    // they replace is retired: frames in flight link it).
    GiveOwnedMaterialStorage(instance, mParameterStorage, mpParameterBuffer, mLastDrawnFrame);
    // 5. The key of the material's post pass (a later one wins).
    mMaterialKey = 0;
    // The key was reset to 0 above, so a material without a pass of type 18 ends with key 0. With
    // two such passes holding keys 5 and 9, the result is 9.
    for (const K4MaterialPassData& pass : compiled->mPasses) {
        if (pass.mPassType == kPostMaterialPass) {
            mMaterialKey = pass.mMaterialCrc;
        }
    }
    // 6.
    if (PropertySet* props = agent->GetAgentProps()) {
        Set<Handle<PropertySet>> collected;
        if (K4MaterialData* data = instance.GetMaterialData()) {
            K4MaterialDataOps::CollectParentProperties(*data, collected, *compiled);
        }
        for (const Handle<PropertySet>& parent : collected) {
            // Recording each added parent keeps additions and removals paired: a parent already in
            // mMaterialParents is not added a second time, and ReleaseMaterial removes it once.
            if (!parent.IsEmpty() && !mMaterialParents.contains(parent)) {
                props->AddParent(parent, false, false, false, false);
                mMaterialParents.insert(parent);
            }
        }
    }
    // 7.
    instance.CallAllCallbacks();
    ClearDirtyFlags(kDirtyMaterial);
    return true;
}

bool RenderObject_PostMaterial::AddToPostRequest(GFXFrameContext& frame, uint32_t frameNumber,
                                                 CVAllocator& heap, EffectParameterSet& parameters,
                                                 uint64_t& materialKey) {
    // 1.
    if (PropertySet::LoadSet(mhMaterial) == nullptr) {
        // The dirty bit is untouched here, so a material that loads later is built by a later
        // request.
        return false;
    }
    if ((mRenderDirty & kDirtyMaterial) != 0 && !BuildMaterialInstance()) {
        return false;
    }
    // 2.
    K4MaterialInstance* instance = mpMaterialInstance.get();
    // A clear dirty bit does not prove that an instance exists: ReleaseMaterial drops it without
    // setting the bit.
    if (instance == nullptr || instance->GetParameterGroup() == nullptr) {
        return false;
    }
    // 3.
    // The object has no render textures of its own: a steady frame leaves the instance alone.
    instance->Update(&frame, nullptr, 0, 0);
    // 4.
    if ((instance->GetStateFlags() & kPostReadyBits) != kPostReadyBits) {
        // Both bits are required, so a visible instance still waiting for a texture is left out of
        // this frame's request.
        return false;
    }
    // 5.
    if (!parameters.AppendGroup(heap, instance->GetParameterGroup(), instance->GetParameterMask())) {
        return false;
    }
    // Nothing can fail from here on. The request now links the group and the constant buffer, so
    // both are marked with this frame to keep them from being reused or freed too early.
    instance->MarkParameterGroupRecorded(frameNumber);
    if (mpParameterBuffer) {
        mpParameterBuffer->SetLastUsedFrame(frameNumber);
    }
    // The maximum keeps the newest frame: a request for frame 11 after one for frame 12 leaves 12,
    // so storage is not retired too soon.
    mLastDrawnFrame = std::max(mLastDrawnFrame, frameNumber);
    materialKey = mMaterialKey;
    return true;
}

RenderObject_PostMaterial* RenderObject_PostMaterial::FindForScene(Scene* scene) {
    RenderObject_PostMaterial* best = nullptr;
    // A null scene starts the walk with a null object, so the loop is skipped and the result is
    // null.
    for (RenderObjectInterface* object = scene != nullptr ? scene->GetFirstRenderObject() : nullptr;
         object != nullptr; object = object->GetNextInScene()) {
        RenderObject_PostMaterial* post = object->AsPostMaterial();
        // The strict comparison keeps the earlier of equal layers: for visible materials with
        // layers 0, 2 and 2 the second one wins.
        if (post != nullptr && post->HasRenderFlags(eRenderFlag_Visible) &&
            (best == nullptr || post->mRenderLayer > best->mRenderLayer)) {
            best = post;
        }
    }
    return best;
}

MetaClassDescription* RenderObject_PostMaterial::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_PostMaterial>();
}

// The pointer must have the type that GetObjectMetaClassDescription names, since the two are used
// together to reach the members.
void* RenderObject_PostMaterial::GetMetaObjectPointer() {
    return this;
}

void RenderObject_PostMaterial::DescribeMeta(MetaClassBuilder<RenderObject_PostMaterial>& meta) {
    // Only the base is described; the description makes no objects (the object needs its scene).
    meta.DefaultObjectFunctions().Base<RenderObjectInterface>();
}
