/*
 * Runs a set of particle emitters and nested groups on one agent. Callbacks on a property set feed
 * the key setters; a typical setter compares the new value with the stored override, then pushes
 * it to the members or, when it turns unset, has the members take their own sets' values again.
 * Values travel down the tree through the same setter on each child. Restart seeds the random
 * source and switches members by the enable type, and Update retriggers them when they finish or a
 * countdown ends. Members are built on the group's agent, so Attach has to come before the member
 * lists are set.
 */
#include "GameEngine/Particles/Groups/VfxGroup.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Emitter/ParticleEmitterKeys.h"
#include "GameEngine/Particles/Groups/VfxGroupKeys.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "PlatformClock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Group keys and the emitter keys they mirror.
struct MirroredKey {
    // The group key is used on a child group's set and the emitter key on an emitter's set, so one
    // pair serves both kinds of member.
    uint64_t mGroupKey;
    uint64_t mEmitterKey;
};
constexpr MirroredKey kGroupEnableTimeMirror{VfxGroupKeys::kGroupEnableTime.GetCRC(),
                                             ParticleEmitterKeys::kEnableTime.GetCRC()};
constexpr MirroredKey kScaleBaseMirror{VfxGroupKeys::kScaleBase.GetCRC(),
                                       ParticleEmitterKeys::kScale.GetCRC()};
constexpr MirroredKey kRandomSeedMirror{VfxGroupKeys::kRandomSeed.GetCRC(),
                                        ParticleEmitterKeys::kRandomSeed.GetCRC()};
constexpr MirroredKey kRotationOffsetMirror{VfxGroupKeys::kRotationOffset.GetCRC(),
                                            ParticleEmitterKeys::kRotationOffset.GetCRC()};
constexpr MirroredKey kColorMirror{VfxGroupKeys::kColor.GetCRC(), ParticleEmitterKeys::kColor.GetCRC()};
constexpr MirroredKey kLightEnvGroupMirror{VfxGroupKeys::kLightEnvGroup.GetCRC(),
                                           ParticleEmitterKeys::kLightEnvironmentGroup.GetCRC()};
constexpr MirroredKey kTriggerEnableMirror{VfxGroupKeys::kTriggerEnable.GetCRC(),
                                           ParticleEmitterKeys::kTriggerEnable.GetCRC()};

// Indexed by the flag number that SetFlagOverride<I> is instantiated with, so the rows must stand
// in the order of the group's flag enumeration. The assert below checks the count and cannot
// notice two swapped rows.
constexpr MirroredKey kFlagKeys[] = {
    {VfxGroupKeys::kLit.GetCRC(), ParticleEmitterKeys::kLit.GetCRC()},
    {VfxGroupKeys::kPrewarm.GetCRC(), ParticleEmitterKeys::kPrewarm.GetCRC()},
    {VfxGroupKeys::kShadowPass.GetCRC(), ParticleEmitterKeys::kShadowPass.GetCRC()},
    {VfxGroupKeys::kLocalSpace.GetCRC(), ParticleEmitterKeys::kLocalSpace.GetCRC()},
    {VfxGroupKeys::kPropConnectsAActive.GetCRC(), ParticleEmitterKeys::kPropConnectsAActive.GetCRC()},
    {VfxGroupKeys::kPropConnectsBActive.GetCRC(), ParticleEmitterKeys::kPropConnectsBActive.GetCRC()},
    {VfxGroupKeys::kSimulationFlagB.GetCRC(), ParticleEmitterKeys::kSimFlagB.GetCRC()},
    {VfxGroupKeys::kCameraRelative.GetCRC(), ParticleEmitterKeys::kCameraRelative.GetCRC()},
    {VfxGroupKeys::kInheritMeshScale.GetCRC(), ParticleEmitterKeys::kInheritMeshScale.GetCRC()},
    {VfxGroupKeys::kDepthTest.GetCRC(), ParticleEmitterKeys::kDepthTest.GetCRC()},
    {VfxGroupKeys::kShadowCaster.GetCRC(), ParticleEmitterKeys::kShadowCaster.GetCRC()},
};
static_assert(std::size(kFlagKeys) == VfxGroup::eFlagCount);

// A mirrored key with the value that means "no override". The setters do not read mUnset: they
// test for a negative value or for 0 themselves, so a change to an unset value here needs the
// matching change in SetIntegerOverride or SetFloatOverride.
struct UnsetKey {
    MirroredKey mKey;
    float mUnset;
};
constexpr UnsetKey kIntegerKeys[] = {
    {{VfxGroupKeys::kRenderLayer.GetCRC(), ParticleEmitterKeys::kRenderLayer.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kRenderLayerOffset.GetCRC(), ParticleEmitterKeys::kRenderLayerOffset.GetCRC()}, 0.0f},
    {{VfxGroupKeys::kParticleCount.GetCRC(), ParticleEmitterKeys::kParticleCount.GetCRC()}, -1.0f},
};
static_assert(std::size(kIntegerKeys) == VfxGroup::eIntegerCount);

// Rows follow the float enumeration. Simulation Parameter 22 is the one row unset at 0, since a
// negative value is a real setting for it.
constexpr UnsetKey kFloatKeys[] = {
    {{VfxGroupKeys::kParticleCountScale.GetCRC(), ParticleEmitterKeys::kParticleCountScale.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kSimulationParameter22.GetCRC(), ParticleEmitterKeys::kSimParam22.GetCRC()}, 0.0f},
    {{VfxGroupKeys::kJitterBase.GetCRC(), ParticleEmitterKeys::kJitterBase.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kEmitStartTime.GetCRC(), ParticleEmitterKeys::kEmitStartTime.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kKeyControl01.GetCRC(), ParticleEmitterKeys::kKeyControl01.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kKeyControl02.GetCRC(), ParticleEmitterKeys::kKeyControl02.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kKeyControl03.GetCRC(), ParticleEmitterKeys::kKeyControl03.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kKeyControl04.GetCRC(), ParticleEmitterKeys::kKeyControl04.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kSimulationParameter21.GetCRC(), ParticleEmitterKeys::kSimParam21.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kVelocityTimeScale.GetCRC(), ParticleEmitterKeys::kVelocityTimeScale.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kTimeScale.GetCRC(), ParticleEmitterKeys::kTimeScale.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kSimulationParameter12.GetCRC(), ParticleEmitterKeys::kSimParam12.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kMoveThreshold.GetCRC(), ParticleEmitterKeys::kMoveThreshold.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kRampAStart.GetCRC(), ParticleEmitterKeys::kRampAStart.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kRampAEnd.GetCRC(), ParticleEmitterKeys::kRampAEnd.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kRampBStart.GetCRC(), ParticleEmitterKeys::kRampBStart.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kRampBEnd.GetCRC(), ParticleEmitterKeys::kRampBEnd.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kSimulationParameter1.GetCRC(), ParticleEmitterKeys::kSimParam1.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kSimulationParameter2.GetCRC(), ParticleEmitterKeys::kSimParam2.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kSimulationParameter6.GetCRC(), ParticleEmitterKeys::kSimParam6.GetCRC()}, -1.0f},
    {{VfxGroupKeys::kBurstDuration.GetCRC(), ParticleEmitterKeys::kBurstDuration.GetCRC()}, -1.0f},
};
static_assert(std::size(kFloatKeys) == VfxGroup::eFloatCount);

// The unset values of the integer and float overrides, as the key table's defaults name them.
template <int32_t I>
constexpr int32_t kIntegerUnset = static_cast<int32_t>(kIntegerKeys[I].mUnset);
// Integer unset values are held as floats in the shared row type and cast back above; these need
// no cast.
template <int32_t I>
constexpr float kFloatUnset = kFloatKeys[I].mUnset;

// Catches a key added to the key table without the class's own count being raised, or the other
// way round.
static_assert(VfxGroupKeys::kKeyCount == VfxGroup::kKeyCount);

constexpr MirroredKey kVectorKeys[] = {
    {VfxGroupKeys::kSpawnVolumeSize.GetCRC(), ParticleEmitterKeys::kSpawnVolumeSize.GetCRC()},
    {VfxGroupKeys::kSpawnVolumeCenter.GetCRC(), ParticleEmitterKeys::kSpawnVolumeCenter.GetCRC()},
    {VfxGroupKeys::kPositionOffset.GetCRC(), ParticleEmitterKeys::kPositionOffset.GetCRC()},
};
static_assert(std::size(kVectorKeys) == VfxGroup::eVectorCount);

// Symbols have no unset value in this table, and SetSymbolOverride accordingly has no restore
// branch.
constexpr MirroredKey kSymbolKeys[] = {
    {VfxGroupKeys::kAffectorGroup.GetCRC(), ParticleEmitterKeys::kAffectorGroup.GetCRC()},
    {VfxGroupKeys::kLightGroup.GetCRC(), ParticleEmitterKeys::kLightGroup.GetCRC()},
    {VfxGroupKeys::kAttachBone.GetCRC(), ParticleEmitterKeys::kAttachBone.GetCRC()},
    {VfxGroupKeys::kTargetNode.GetCRC(), ParticleEmitterKeys::kTargetNode.GetCRC()},
    {VfxGroupKeys::kTargetAgent.GetCRC(), ParticleEmitterKeys::kTargetAgent.GetCRC()},
};
static_assert(std::size(kSymbolKeys) == VfxGroup::eSymbolCount);

// 2^-32 as a float.
constexpr float kUnitScale = 1.0f / 4294967296.0f;
// Vectors closer than this (squared) are equal.
constexpr float kVectorEqualSquared = 1e-8f;
// Enable Count is read from data: a step switches at most this many members.
constexpr int32_t kMaxEnableCount = 4096;

bool VectorsEqual(const Vector3& a, const Vector3& b) {
    // The limit is on the squared length, so it stands for a distance of 0.0001: a difference of
    // 0.00005 on one axis squares to 2.5e-9 and counts as equal.
    return (a - b).LengthSquared() < kVectorEqualSquared;
}

// The type argument alone picks the description that goes with a pushed value, so callers must
// push exactly the type the emitter's key holds, such as bool for a flag.
template <class T>
MetaClassDescription* DescriptionOf() {
    return GetMetaClassDescription<T>();
}

} // namespace

VfxGroup::VfxGroup() {
    mpOwner = this;
    // Flags have three states: negative is unset, 0 forces off, above 0 forces on. Starting at 0
    // would read as forced off.
    for (int32_t& flag : mFlagOverrides) {
        flag = -1;
    }
    // Starting at each row's unset value makes a first callback that carries the same value return
    // at the setter's equality test, leaving the members' own values untouched.
    for (int32_t i = 0; i < eFloatCount; ++i) {
        mFloatOverrides[i] = kFloatKeys[i].mUnset;
    }
}

// Copies the settings and the playback state (random source, cursors, countdown, scale) but not
// the attachment or the members: agent, scene, manager, property handle, parent, emitters and
// child groups start as in a new group. The copy does nothing on an agent until it is attached
// itself. A new setting must be added to this list by hand, or copies lose it.
VfxGroup::VfxGroup(const VfxGroup& other)
    : NodeListener(), ParticleMemberLink<VfxGroup>(), mbEnabled(other.mbEnabled),
      mbAutoRetrigger(other.mbAutoRetrigger), miRandomSeed(other.miRandomSeed),
      miEmitterIndex(other.miEmitterIndex), miChildIndex(other.miChildIndex),
      miEnableCount(other.miEnableCount), mEnableTime(other.mEnableTime),
      mRetriggerInterval(other.mRetriggerInterval), mRetriggerJitter(other.mRetriggerJitter),
      mScaleBase(other.mScaleBase), mScaleVariation(other.mScaleVariation),
      mRotationOverride(other.mRotationOverride), mColorOverride(other.mColorOverride),
      mInheritedTint(other.mInheritedTint), mLightEnvGroupOverride(other.mLightEnvGroupOverride),
      mEnableType(other.mEnableType), mTriggerEnable(other.mTriggerEnable), mRandom(other.mRandom),
      miEmitterCursor(other.miEmitterCursor), miChildCursor(other.miChildCursor),
      mRetriggerCountdown(other.mRetriggerCountdown), mScaleValue(other.mScaleValue) {
    // The owner pointer has to name this object; one taken from the source would lead back to the
    // wrong group.
    mpOwner = this;
    std::copy(std::begin(other.mFlagOverrides), std::end(other.mFlagOverrides), mFlagOverrides);
    std::copy(std::begin(other.mIntegerOverrides), std::end(other.mIntegerOverrides), mIntegerOverrides);
    std::copy(std::begin(other.mFloatOverrides), std::end(other.mFloatOverrides), mFloatOverrides);
    std::copy(std::begin(other.mMemberValues), std::end(other.mMemberValues), mMemberValues);
    std::copy(std::begin(other.mInherited), std::end(other.mInherited), mInherited);
    std::copy(std::begin(other.mVectorOverrides), std::end(other.mVectorOverrides), mVectorOverrides);
    std::copy(std::begin(other.mSymbolOverrides), std::end(other.mSymbolOverrides), mSymbolOverrides);
}

VfxGroup::~VfxGroup() {
    // Members go first, while the group is still attached. Deleting a child runs this same
    // destructor, so the tree is taken down from the leaves up.
    ReleaseEmitters();
    ReleaseChildGroups();
    Detach();
}

void VfxGroup::DescribeMeta(MetaClassBuilder<VfxGroup>& meta) {
    // SetupAgent creates and deletes groups through the description built here rather than with
    // new and delete.
    meta.DefaultObjectFunctions();
}

VfxGroup* VfxGroup::Of(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    // The group is stored on the node under the empty symbol, the same name SetupAgent adds it
    // with; the two must agree for the lookup to find it.
    return agent->mpNode->GetObjData<VfxGroup>(Symbol(), false);
}

void VfxGroup::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (agent == nullptr || !agent->mpNode || agent->mpScene.Get() == nullptr) {
        return;
    }
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    // An agent gets a group only if its properties have the module file among their parents, so
    // this test decides which agents carry one.
    if (props == nullptr || moduleFile.IsEmpty() || !props->IsMyParent(moduleFile, true)) {
        return;
    }
    MetaClassDescription* type = GetMetaClassDescription<VfxGroup>();
    auto* group = static_cast<VfxGroup*>(MetaClassDescription::New(type));
    if (group == nullptr) {
        return;
    }
    // Attach runs the key callbacks and so builds the members; visibility is applied after it
    // because it reaches only members that exist by then.
    group->Attach(agent, agent->GetAgentPropsHandle());
    group->SetMembersVisible(!agent->mbHidden);
    if (!agent->mpNode->AddObjData(type, Symbol(), group)) {
        // The node did not take the group, so it is still owned here. Its destructor undoes the
        // attachment made above.
        MetaClassDescription::Delete(type, group);
    }
}

void VfxGroup::Attach(Agent* agent, const Handle<PropertySet>& props) {
    // Makes a second Attach possible: the callbacks on the previous set and the entry in the
    // previous manager are removed before the new ones are made. With a null agent the group
    // simply ends up detached.
    Detach();
    mpAgent = agent;
    if (agent == nullptr) {
        return;
    }
    mhProps = props;
    PropertySet* set = props.IsEmpty() ? nullptr : props.GetObject();
    if (set == nullptr) {
        // A handle that is empty or whose set cannot be had falls back to the agent's own
        // properties. The handle is replaced as well, so that Detach later removes the callbacks
        // from the set really used.
        mhProps = agent->GetAgentPropsHandle();
        set = mhProps.IsEmpty() ? nullptr : mhProps.GetObject();
    }
    if (agent->mpScene.Get() != nullptr) {
        mpScene = agent->mpScene;
        mpParticleManager = mpScene->GetParticleManager();
        mpParticleManager->AddVfxGroup(*this);
    }
    if (set != nullptr) {
        // Has to be last: the callbacks run inside this call, and the setters that build members
        // need the agent, which those members are attached to.
        RegisterKeys(set);
    }
}

void VfxGroup::RegisterKeys(PropertySet* set) {
    {
        // The set the keys are followed on, by the name the table's expansion binds through.
        PropertySet& props = *set;
        using G = VfxGroup;
        using namespace VfxGroupKeys;
        // The table expands to one binding per key and relies on the local names props and G, so
        // neither can be renamed alone. BuildDefaults expands the same table, which keeps the
        // bound keys and the default keys in step.
        VFX_GROUP_KEYS(PROPERTY_KEY_BIND)
    }
    // Binding alone leaves the group at its constructed values; this call brings in what the set
    // holds now. It must follow the bindings, as there is nothing to call before them.
    set->CallAllCallbacks(this);
}

// Undoes Attach and may be called on a group that is not attached. Emitters and child groups are
// left alone; the destructor and the list setters release those.
void VfxGroup::Detach() {
    if (!mhProps.IsEmpty()) {
        // The callbacks are on the set the group was attached with (a child's own set).
        if (PropertySet* set = mhProps.GetObject()) {
            set->RemoveAllCallbacks(this);
        }
        mhProps.Clear();
    }
    mpAgent = nullptr;
    if (mpParticleManager != nullptr) {
        mpParticleManager->RemoveVfxGroup(*this);
        mpParticleManager = nullptr;
    }
    mpScene = nullptr;
}

// --- Module file ---

void VfxGroup::BuildDefaults(PropertySet& set) {
    using G = VfxGroup;
    using namespace VfxGroupKeys;
    VFX_GROUP_KEYS(PROPERTY_KEY_DEFAULT)
}

bool VfxGroup::CreateModuleProperties(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet set;
    // Fills a temporary set with the key table's defaults and saves it under the file name of the
    // group's module slot; the result is that of the save.
    BuildDefaults(set);
    return PropertySetCache::SaveToResourceLocation(
        location, String(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_VfxGroup)), set);
}

// --- Members ---

bool VfxGroup::IsOnChain(const PropertySet* set) const {
    // Starts at this group itself, so a set that lists itself is caught as well as one listing a
    // group further up. Sets are compared by object, so two handles to the same set match.
    for (const VfxGroup* group = this; group != nullptr; group = group->mpParent) {
        if (!group->mhProps.IsEmpty() && group->mhProps.GetObject() == set) {
            return true;
        }
    }
    return false;
}

// Counts the parents: 0 for a group on its own, 2 for a child of a child.
int32_t VfxGroup::NestingDepth() const {
    int32_t depth = 0;
    for (const VfxGroup* group = mpParent; group != nullptr; group = group->mpParent) {
        ++depth;
    }
    return depth;
}

void VfxGroup::ReleaseEmitters() {
    const int32_t count = mEmitters.GetSize();
    // Emitters and sets pair by index, so the walk over both runs only when they have the same
    // length. A group that holds sets without an agent has no emitters, and takes no part in it.
    if (count > 0 && count == mEmitterSets.GetSize()) {
        for (int32_t i = 0; i < count; ++i) {
            PropertySet* set = mEmitterSets[i].IsEmpty() ? nullptr : mEmitterSets[i].GetObject();
            if (set != nullptr && mEmitters[i] != nullptr) {
                // The callbacks hold the emitter's address, so they are removed before the delete
                // below.
                set->RemoveAllCallbacks(mEmitters[i]);
                // Balances the raise made in SetEmitterSets when this slot's emitter was created;
                // an empty slot was never raised.
                mEmitterSets[i].GetHandleObjectInfo()->ModifyLockCount(-1);
            }
        }
    }
    for (ParticleEmitter* emitter : mEmitters) {
        delete emitter;
    }
    mEmitters.ClearElements();
    mEmitterSets.ClearElements();
}

void VfxGroup::ReleaseChildGroups() {
    const int32_t count = mChildGroups.GetSize();
    if (count > 0 && count == mChildGroupSets.GetSize()) {
        for (int32_t i = 0; i < count; ++i) {
            PropertySet* set = mChildGroupSets[i].IsEmpty() ? nullptr : mChildGroupSets[i].GetObject();
            if (set != nullptr && mChildGroups[i] != nullptr) {
                // Uses the child's slot in this group's list, which holds the same handle the
                // child was attached with. The child's own Detach asks for the removal again when
                // it is deleted.
                set->RemoveAllCallbacks(mChildGroups[i]);
                mChildGroupSets[i].GetHandleObjectInfo()->ModifyLockCount(-1);
            }
        }
    }
    for (VfxGroup* child : mChildGroups) {
        delete child;
    }
    mChildGroups.ClearElements();
    mChildGroupSets.ClearElements();
}

void VfxGroup::SetEmitterSets(DCArray<Handle<PropertySet>> sets) {
    // The argument is a copy, so clearing mEmitterSets here cannot empty it even when a caller
    // passes that very array.
    ReleaseEmitters();
    mEmitterSets = sets;
    // Without an agent the sets are kept but no emitters are made. The two arrays then differ in
    // length, which is why the functions that walk both check against each.
    if (mEmitterSets.IsEmpty() || mpAgent == nullptr) {
        return;
    }
    const Handle<PropertySet>& materialFile =
        AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_MaterialParticleEmitter);
    for (int32_t i = 0; i < mEmitterSets.GetSize(); ++i) {
        const Handle<PropertySet>& handle = mEmitterSets[i];
        PropertySet* set = handle.IsEmpty() ? nullptr : handle.GetObject();
        // A set that is missing still gets a null slot. Dropping it would shift the later emitters
        // away from their sets and away from the index that Emitter Index and the member values
        // use.
        ParticleEmitter* emitter = set != nullptr ? new ParticleEmitter() : nullptr;
        if (mEmitters.Push(emitter) == nullptr) {
            delete emitter;
            break;
        }
        if (emitter != nullptr) {
            handle.GetHandleObjectInfo()->ModifyLockCount(1);
            // Whether the set descends from the material emitter's module file decides the third
            // argument of the emitter's Attach; an empty module file means it does not.
            const bool material = !materialFile.IsEmpty() && set->IsMyParent(materialFile, true);
            emitter->Attach(mpAgent, handle, material);
        }
    }
    // A failed growth leaves fewer members than sets: keep the two aligned.
    if (mEmitters.GetSize() != mEmitterSets.GetSize()) {
        ReleaseEmitters();
    }
}

void VfxGroup::SetChildGroupSets(DCArray<Handle<PropertySet>> sets) {
    ReleaseChildGroups();
    mChildGroupSets = sets;
    if (mChildGroupSets.IsEmpty() || mpAgent == nullptr) {
        return;
    }
    // A group at the nesting limit still gets its slots, all of them null, so the tree ends there
    // while indexes stay valid.
    const bool tooDeep = NestingDepth() >= kMaxNesting;
    for (int32_t i = 0; i < mChildGroupSets.GetSize(); ++i) {
        const Handle<PropertySet>& handle = mChildGroupSets[i];
        PropertySet* set = handle.IsEmpty() ? nullptr : handle.GetObject();
        // A set already on the chain above would build itself again without end.
        if (set != nullptr && (tooDeep || IsOnChain(set))) {
            set = nullptr;
        }
        VfxGroup* child = set != nullptr ? new VfxGroup() : nullptr;
        if (mChildGroups.Push(child) == nullptr) {
            delete child;
            break;
        }
        if (child != nullptr) {
            handle.GetHandleObjectInfo()->ModifyLockCount(1);
            // Must come before Attach. Attach runs the child's callbacks, which can build the
            // child's own list, and both the depth count and the chain test there climb through
            // mpParent. Set later, each child would look like a root and a loop would not be seen.
            child->mpParent = this;
            child->Attach(mpAgent, handle);
        }
    }
    if (mChildGroups.GetSize() != mChildGroupSets.GetSize()) {
        ReleaseChildGroups();
    }
}

// Reaches every member down the tree, whatever the emitter and child indexes select, because
// hiding concerns the agent as a whole.
void VfxGroup::SetMembersVisible(bool visible) {
    for (ParticleEmitter* emitter : mEmitters) {
        if (emitter != nullptr) {
            emitter->SetAgentVisible(visible);
        }
    }
    for (VfxGroup* child : mChildGroups) {
        if (child != nullptr) {
            child->SetMembersVisible(visible);
        }
    }
}

// Retriggers the emitters directly, without the group's seed, cursors, enable type or selection.
// Restart is the one that goes through those.
void VfxGroup::RestartMembers(bool updateNow) {
    for (ParticleEmitter* emitter : mEmitters) {
        if (emitter != nullptr) {
            emitter->Retrigger(updateNow);
        }
    }
    for (VfxGroup* child : mChildGroups) {
        if (child != nullptr) {
            child->RestartMembers(updateNow);
        }
    }
}

ParticleEmitter* VfxGroup::GetEmitter(int32_t index) const {
    // Null has two meanings here, an index out of range and an empty slot; callers treat them
    // alike.
    return index >= 0 && index < mEmitters.GetSize() ? mEmitters[index] : nullptr;
}

VfxGroup* VfxGroup::GetChildGroup(int32_t index) const {
    return index >= 0 && index < mChildGroups.GetSize() ? mChildGroups[index] : nullptr;
}

// --- Pushing and restoring ---

bool VfxGroup::EmitterSelected(int32_t index) const {
    // An index of -1 selects all emitters; otherwise pushes reach just the one named.
    return miEmitterIndex == -1 || miEmitterIndex == index;
}

bool VfxGroup::ChildSelected(int32_t index) const {
    return miChildIndex == -1 || miChildIndex == index;
}

template <class T>
void VfxGroup::PushToEmitter(int32_t index, uint64_t emitterKey, T value) {
    ParticleEmitter* emitter = GetEmitter(index);
    if (emitter == nullptr || index >= mEmitterSets.GetSize()) {
        return;
    }
    PropertySet* set = mEmitterSets[index].IsEmpty() ? nullptr : mEmitterSets[index].GetObject();
    if (set != nullptr) {
        // The value goes straight to the callbacks this emitter has on its set and is not written
        // into the set. The set therefore still holds the emitter's own value, and RestoreMembers
        // can bring it back by making the same call without a value.
        set->CallKeyCallbacksForObject(Symbol(emitterKey), emitter, &value, DescriptionOf<T>());
    }
}

template <class T>
void VfxGroup::PushToEmitters(uint64_t emitterKey, T value) {
    for (int32_t i = 0; i < mEmitters.GetSize(); ++i) {
        if (EmitterSelected(i)) {
            PushToEmitter(i, emitterKey, value);
        }
    }
}

template <class T>
void VfxGroup::PushToChildren(void (VfxGroup::*setter)(T), T value) {
    // A child receives the value as if its own key had changed: its setter stores it, drops it if
    // equal, and passes it on to its own members.
    for (int32_t i = 0; i < mChildGroups.GetSize(); ++i) {
        if (ChildSelected(i) && mChildGroups[i] != nullptr) {
            (mChildGroups[i]->*setter)(value);
        }
    }
}

// Gives members back their own values when an override is lifted. A negative index takes all of
// them, otherwise just that slot. Selection is not tested, so a member that is no longer selected
// is brought back too.
void VfxGroup::RestoreMembers(uint64_t emitterKey, uint64_t groupKey, int32_t index) {
    const int32_t emitters = std::min(mEmitters.GetSize(), mEmitterSets.GetSize());
    for (int32_t i = 0; i < emitters; ++i) {
        if ((index < 0 || index == i) && mEmitters[i] != nullptr && !mEmitterSets[i].IsEmpty()) {
            if (PropertySet* set = mEmitterSets[i].GetObject()) {
                set->CallKeyCallbacksForObject(Symbol(emitterKey), mEmitters[i]);
            }
        }
    }
    const int32_t children = std::min(mChildGroups.GetSize(), mChildGroupSets.GetSize());
    for (int32_t i = 0; i < children; ++i) {
        if ((index < 0 || index == i) && mChildGroups[i] != nullptr && !mChildGroupSets[i].IsEmpty()) {
            if (PropertySet* set = mChildGroupSets[i].GetObject()) {
                // A child is restored by running its own group setter with its own set's value. If
                // the parent had pushed 1 and the child's set holds -1, the child's setter sees a
                // set value turn unset and restores its members in turn, so the restore works its
                // way down.
                set->CallKeyCallbacksForObject(Symbol(groupKey), mChildGroups[i]);
            }
        }
    }
}

// --- Key setters ---

template <int32_t I>
void VfxGroup::SetFlagOverride(int32_t value) {
    int32_t& stored = mFlagOverrides[I];
    if (value == stored) {
        return;
    }
    // Worked cases: from -1 to 1 pushes true; from 1 to -1 restores; from -1 to -2 is stored and
    // does neither, as nothing was overridden.
    const bool restore = value < 0 && stored >= 0;
    stored = value;
    if (restore) {
        RestoreMembers(kFlagKeys[I].mEmitterKey, kFlagKeys[I].mGroupKey);
    } else if (value >= 0) {
        // Emitters hold this key as a bool, so the number is reduced here. Children get the number
        // itself, which keeps their unset state apart from off.
        PushToEmitters(kFlagKeys[I].mEmitterKey, value > 0);
        PushToChildren(&VfxGroup::SetFlagOverride<I>, value);
    }
}

template <int32_t I>
void VfxGroup::SetIntegerOverride(int32_t value) {
    int32_t& stored = mIntegerOverrides[I];
    const MirroredKey& key = kIntegerKeys[I].mKey;
    if (value == stored) {
        return;
    }
    // Render Layer Offset is unset at 0, the others at any negative value.
    const bool restore =
        I == eInteger_RenderLayerOffset ? value == 0 && stored != 0 : value < 0 && stored >= 0;
    stored = value;
    if (restore) {
        RestoreMembers(key.mEmitterKey, key.mGroupKey);
    } else if (value >= 0) {
        // For the keys unset at a negative value, 0 is a real override: a Particle Count of 0 is
        // pushed, not treated as unset.
        PushToEmitters(key.mEmitterKey, static_cast<int>(value));
        PushToChildren(&VfxGroup::SetIntegerOverride<I>, value);
    }
}

template <int32_t I>
void VfxGroup::SetFloatOverride(float value) {
    float& stored = mFloatOverrides[I];
    const MirroredKey& key = kFloatKeys[I].mKey;
    // NaN differs from everything, itself included, so it would pass the equality test every time;
    // it is refused here and thus never becomes the stored value through this setter.
    if (value == stored || std::isnan(value) || std::isnan(stored)) {
        return;
    }
    // Simulation Parameter 22 is unset at 0 and pushes negative values; the others are unset
    // at any negative value.
    const bool zeroUnset = I == eFloat_SimulationParameter22;
    const bool restore = zeroUnset ? value == 0.0f && stored != 0.0f : value < 0.0f && stored >= 0.0f;
    // With the usual rule 0 pushes and -0.5 does not; for Simulation Parameter 22 it is the
    // reverse, -0.5 pushes and 0 restores.
    const bool push = zeroUnset ? value != 0.0f : value >= 0.0f;
    stored = value;
    if (restore) {
        RestoreMembers(key.mEmitterKey, key.mGroupKey);
    } else if (push) {
        PushToEmitters(key.mEmitterKey, value);
        PushToChildren(&VfxGroup::SetFloatOverride<I>, value);
    }
}

template <int32_t I>
void VfxGroup::SetMemberValue(float value) {
    float& stored = mMemberValues[I];
    if (value == stored || std::isnan(value) || std::isnan(stored)) {
        return;
    }
    const bool restore = value < 0.0f && stored >= 0.0f;
    stored = value;
    if (restore) {
        // The slot number limits the restore to that one member; without it the siblings would be
        // reset to their own values as well.
        RestoreMembers(ParticleEmitterKeys::kKeyControl01.GetCRC(),
                       kFloatKeys[eFloat_KeyControl01].mKey.mGroupKey, I);
    } else if (value >= 0.0f) {
        PushToEmitter(I, ParticleEmitterKeys::kKeyControl01.GetCRC(), value);
        if (VfxGroup* child = GetChildGroup(I)) {
            child->SetFloatOverride<eFloat_KeyControl01>(value);
        }
    }
}

template <int32_t I>
void VfxGroup::SetVectorOverride(Vector3 value) {
    Vector3& stored = mVectorOverrides[I];
    if (VectorsEqual(value, stored)) {
        return;
    }
    // The default vector means unset, so it cannot be forced on members: setting it hands them
    // their own values back.
    const bool unset = VectorsEqual(value, Vector3());
    stored = value;
    if (unset) {
        RestoreMembers(kVectorKeys[I].mEmitterKey, kVectorKeys[I].mGroupKey);
    } else {
        PushToEmitters(kVectorKeys[I].mEmitterKey, value);
        PushToChildren(&VfxGroup::SetVectorOverride<I>, value);
    }
}

template <int32_t I>
void VfxGroup::SetSymbolOverride(Symbol value) {
    if (value == mSymbolOverrides[I]) {
        return;
    }
    mSymbolOverrides[I] = value;
    // Every change is pushed, an empty name included. Going back to an empty name therefore sends
    // the empty name to the members and does not restore theirs.
    PushToEmitters(kSymbolKeys[I].mEmitterKey, value);
    PushToChildren(&VfxGroup::SetSymbolOverride<I>, value);
}

void VfxGroup::SetRotationOverride(Quaternion value) {
    if (value == mRotationOverride) {
        return;
    }
    mRotationOverride = value;
    // The default quaternion is the unset value, compared exactly, unlike the vectors' tolerance.
    if (value == Quaternion()) {
        RestoreMembers(kRotationOffsetMirror.mEmitterKey, kRotationOffsetMirror.mGroupKey);
    } else {
        PushToEmitters(kRotationOffsetMirror.mEmitterKey, value);
        PushToChildren(&VfxGroup::SetRotationOverride, value);
    }
}

void VfxGroup::SetColorOverride(Color value) {
    if (value == mColorOverride) {
        return;
    }
    mColorOverride = value;
    // White is the unset colour. Going from red to white lets each member show its own colour
    // again rather than turning it white.
    if (value == Color(1.0f, 1.0f, 1.0f, 1.0f)) {
        RestoreMembers(kColorMirror.mEmitterKey, kColorMirror.mGroupKey);
    } else {
        PushToEmitters(kColorMirror.mEmitterKey, value);
        PushToChildren(&VfxGroup::SetColorOverride, value);
    }
}

void VfxGroup::SetLightEnvGroupOverride(EnumK4LightEnvGroup value) {
    if (value.mVal == mLightEnvGroupOverride) {
        return;
    }
    mLightEnvGroupOverride = value.mVal;
    if (value.mVal == kLightEnvGroupUnset) {
        RestoreMembers(kLightEnvGroupMirror.mEmitterKey, kLightEnvGroupMirror.mGroupKey);
    } else {
        // The stored field is the plain number, but the enumeration wrapper is pushed so that the
        // description matches the emitter's key type.
        PushToEmitters(kLightEnvGroupMirror.mEmitterKey, value);
        PushToChildren(&VfxGroup::SetLightEnvGroupOverride, value);
    }
}

void VfxGroup::SetTriggerEnableOverride(EnumEmitterTriggerEnable value) {
    if (value.mVal == mTriggerEnable) {
        return;
    }
    mTriggerEnable = value.mVal;
    if (value.mVal == kTriggerEnableUnset) {
        RestoreMembers(kTriggerEnableMirror.mEmitterKey, kTriggerEnableMirror.mGroupKey);
    } else {
        PushToEmitters(kTriggerEnableMirror.mEmitterKey, value);
        PushToChildren(&VfxGroup::SetTriggerEnableOverride, value);
    }
}

void VfxGroup::SetRandomSeed(int32_t seed) {
    if (seed == miRandomSeed) {
        return;
    }
    // 0 means no fixed seed. The group's own random source is not reseeded here; it takes the new
    // seed at the next Restart.
    const bool restore = seed == 0;
    miRandomSeed = seed;
    if (restore) {
        RestoreMembers(kRandomSeedMirror.mEmitterKey, kRandomSeedMirror.mGroupKey);
    } else {
        PushToEmitters(kRandomSeedMirror.mEmitterKey, static_cast<int>(seed));
        PushToChildren(&VfxGroup::SetRandomSeed, seed);
    }
}

void VfxGroup::SetEnableCount(int32_t count) {
    // Zero and negative counts are ignored and the previous count stays, so a step always has at
    // least the last positive count to work with.
    if (count > 0) {
        miEnableCount = count;
    }
}

void VfxGroup::SetRetriggerJitter(float fraction) {
    // Kept within 0..1, with NaN giving 0 because its comparison fails. The upper bound keeps the
    // countdown that Update draws from going below zero.
    mRetriggerJitter = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
}

// --- Inherited values ---

void VfxGroup::SetInherited(int32_t index, float value) {
    if (index < 0 || index >= 3 || value == mInherited[index] || std::isnan(value)) {
        return;
    }
    mInherited[index] = value;
    for (int32_t i = 0; i < mEmitters.GetSize(); ++i) {
        ParticleEmitter* emitter = mEmitters[i];
        if (emitter == nullptr || !EmitterSelected(i)) {
            continue;
        }
        // The index is the position in this table: 0 effect scale, 1 scale, 2 speed scale. The
        // order is part of the meaning of mInherited, and the range test above guards both arrays.
        void (ParticleEmitter::*setter[3])(float) = {&ParticleEmitter::SetInheritedEffectScale,
                                                     &ParticleEmitter::SetInheritedScale,
                                                     &ParticleEmitter::SetInheritedSpeedScale};
        (emitter->*setter[index])(value);
    }
    for (int32_t i = 0; i < mChildGroups.GetSize(); ++i) {
        if (mChildGroups[i] != nullptr && ChildSelected(i)) {
            mChildGroups[i]->SetInherited(index, value);
        }
    }
}

void VfxGroup::SetInheritedTint(Color tint) {
    if (tint == mInheritedTint) {
        return;
    }
    mInheritedTint = tint;
    for (int32_t i = 0; i < mEmitters.GetSize(); ++i) {
        if (mEmitters[i] != nullptr && EmitterSelected(i)) {
            mEmitters[i]->SetInheritedTint(tint);
        }
    }
    // Children compare and store the tint themselves, so an unchanged branch of the tree stops
    // there.
    PushToChildren(&VfxGroup::SetInheritedTint, tint);
}

// --- Enabling ---

void VfxGroup::SetEnabled(bool on) {
    if (on != mbEnabled) {
        mbEnabled = on;
        Restart();
    }
}

void VfxGroup::SetEnableTime(float time) {
    const float stored = mEnableTime;
    if (time == stored || std::isnan(time) || std::isnan(stored)) {
        return;
    }
    mEnableTime = time;
    // Only exactly -1 restores the members' times. Another negative value, such as -2, is stored
    // without a push or a restore, though the group still restarts.
    if (time == -1.0f && stored >= 0.0f) {
        RestoreMembers(kGroupEnableTimeMirror.mEmitterKey, kGroupEnableTimeMirror.mGroupKey);
    } else if (time >= 0.0f) {
        PushToEmitters(kGroupEnableTimeMirror.mEmitterKey, time);
        PushToChildren(&VfxGroup::SetEnableTime, time);
    }
    Restart();
}

void VfxGroup::Restart() {
    // A fixed seed makes the draws after each restart repeat; with 0 the clock counter, cut to 32
    // bits, gives a different run.
    const uint32_t seed = miRandomSeed != 0 ? static_cast<uint32_t>(miRandomSeed)
                                            : static_cast<uint32_t>(PlatformQueryPerformanceCounter());
    mRandom.Seed(seed, 0, 0, 0);
    // Resets the record without calling the members' setters. A caller that repeats its earlier
    // value, if not 1, is then no longer stopped by the equality test in SetInherited and reaches
    // the members again.
    mInherited[0] = mInherited[1] = mInherited[2] = 1.0f;
    // Emitters come before child groups, and both can draw from mRandom. Swapping the calls would
    // change what a fixed seed produces.
    EnableEmitters(mbEnabled, mEnableTime);
    EnableChildGroups(mbEnabled, mEnableTime);
}

int32_t VfxGroup::RandomIndex(int32_t count, int32_t cursor) {
    const float x =
        static_cast<float>(mRandom.Next()) * kUnitScale * (static_cast<float>(count - 1) - 1e-6f) + 0.5f;
    // For 3 members x runs from 0.5 to just under 2.5, so the floor gives 0, 1 or 2; the small
    // subtraction keeps the top draw below 2.5. For a count of 1 the result is 0.
    int32_t index = static_cast<int32_t>(std::floor(x));
    if (index == cursor) {
        // A repeat of the last pick moves on to the next index, wrapping at the end, so two picks
        // in a row differ whenever there is more than one member.
        index = cursor + 1 >= count ? 0 : cursor + 1;
    }
    return index;
}

void VfxGroup::SwitchEmitter(int32_t index, bool on, float time) {
    ParticleEmitter* emitter = GetEmitter(index);
    if (emitter == nullptr) {
        return;
    }
    // The mark holds just for the two key calls, which may look at it, and is cleared after them
    // so that later changes to the emitter do not count as driven.
    emitter->mbDriven = mbDrivenByParent;
    emitter->SetEnabledKey(on);
    emitter->SetTriggerValueKey(time);
    emitter->mbDriven = false;
}

void VfxGroup::SwitchChild(int32_t index, bool on, float time) {
    VfxGroup* child = GetChildGroup(index);
    if (child == nullptr) {
        return;
    }
    child->mbDrivenByParent = mbDrivenByParent;
    // A child already in the wanted state is not restarted here. SetEnableTime below still
    // restarts it if the time differs, so one switch can restart a child up to twice.
    if (child->mbEnabled != on) {
        child->mbEnabled = on;
        child->Restart();
    }
    child->SetEnableTime(time);
    child->mbDrivenByParent = false;
}

void VfxGroup::EnableEmitters(bool on, float time) {
    const int32_t count = mEmitters.GetSize();
    if (count == 0) {
        return;
    }
    // Each enabling draws a fresh scale, and does so before the switch, so that emitters started
    // below already have it.
    UpdateScale();
    // A group that is off switches every selected emitter whatever the enable type, since earlier
    // steps may have left several running and the cursor knows of just one.
    if (!IsOn() || mEnableType == eEnableType_All) {
        for (int32_t i = 0; i < count; ++i) {
            if (miEmitterIndex < 0 || miEmitterIndex == i) {
                SwitchEmitter(i, on, time);
            }
        }
        return;
    }
    // The list may have been rebuilt shorter since the cursor was last used.
    if (miEmitterCursor >= count) {
        miEmitterCursor = 0;
    }
    const int32_t steps = std::min(miEnableCount, kMaxEnableCount);
    for (int32_t step = 0; step < steps; ++step) {
        if (mEnableType == eEnableType_Sequential) {
            // The cursor names the next emitter. With 3 emitters, cursor 2 and an Enable Count of
            // 2, this switches 2 and then 0 and leaves the cursor at 1.
            SwitchEmitter(miEmitterCursor, on, time);
            miEmitterCursor = miEmitterCursor + 1 >= count ? 0 : miEmitterCursor + 1;
        } else {
            // Here the cursor names the last emitter picked, which RandomIndex needs to avoid
            // repeating it.
            miEmitterCursor = RandomIndex(count, miEmitterCursor);
            SwitchEmitter(miEmitterCursor, on, time);
        }
    }
}

void VfxGroup::EnableChildGroups(bool on, float time) {
    const int32_t count = mChildGroups.GetSize();
    if (count == 0) {
        return;
    }
    if (IsOn() && mEnableType != eEnableType_All) {
        if (miChildCursor >= count) {
            miChildCursor = 0;
        }
        if (mEnableType == eEnableType_Sequential) {
            // Children advance before the switch, so afterwards the cursor names the child just
            // switched, the one Update watches. One child is switched per call; Enable Count
            // applies to emitters alone.
            miChildCursor = miChildCursor + 1 >= count ? 0 : miChildCursor + 1;
        } else {
            miChildCursor = RandomIndex(count, miChildCursor);
        }
        SwitchChild(miChildCursor, on, time);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (miChildIndex < 0 || miChildIndex == i) {
            SwitchChild(i, on, time);
        }
    }
}

bool VfxGroup::AnyEmitterActive() const {
    // Looks at this group's own emitters and does not go down into child groups.
    for (const ParticleEmitter* emitter : mEmitters) {
        if (emitter != nullptr && emitter->IsActive()) {
            return true;
        }
    }
    return false;
}

bool VfxGroup::ChildFinished(const VfxGroup* child) {
    // An empty slot does not count as finished, so it cannot set off a retrigger. A child without
    // emitters does.
    return child != nullptr && !child->AnyEmitterActive();
}

void VfxGroup::Update(float dt) {
    if (!IsOn() || !mbAutoRetrigger) {
        return;
    }
    const int32_t emitters = mEmitters.GetSize();
    const int32_t children = mChildGroups.GetSize();
    if (miEmitterCursor >= emitters) {
        miEmitterCursor = 0;
    }
    if (miChildCursor >= children) {
        miChildCursor = 0;
    }
    bool childrenDue = false;
    bool emittersDue = false;
    if (mRetriggerInterval > 0.0f) {
        mRetriggerCountdown -= dt;
        // Written as a negation so that a NaN countdown also counts as due and is replaced by a
        // proper one.
        if (!(mRetriggerCountdown >= 0.0f)) {
            // With an interval of 4 and a jitter of 0.25 the next wait lies between 3 and 4. It
            // starts from the interval and does not carry over the time by which the last one was
            // overrun.
            mRetriggerCountdown =
                mRetriggerInterval - mRandom.RandomFloat(0.0f, mRetriggerInterval * mRetriggerJitter);
            childrenDue = true;
            emittersDue = true;
        }
    } else if (mEnableType == eEnableType_All) {
        childrenDue = true;
        for (const VfxGroup* child : mChildGroups) {
            if (child != nullptr && child->AnyEmitterActive()) {
                childrenDue = false;
            }
        }
        emittersDue = !AnyEmitterActive();
    } else {
        childrenDue = ChildFinished(GetChildGroup(miChildCursor));
        const ParticleEmitter* emitter = GetEmitter(miEmitterCursor);
        emittersDue = emitter != nullptr && !emitter->IsActive();
    }
    if (childrenDue) {
        // With all members enabled together, the off call is what makes the on call work:
        // SwitchChild restarts a child when its state changes, and one still marked as on would be
        // passed over.
        EnableChildGroups(false, 0.0f);
        EnableChildGroups(true, 0.0f);
    }
    if (emittersDue) {
        EnableEmitters(false, 0.0f);
        EnableEmitters(true, 0.0f);
    }
}

// --- Scale ---

void VfxGroup::UpdateScale() {
    mScaleValue = mScaleBase;
    if (mScaleVariation > 0.0f) {
        // Variation only reduces: a base of 2 with a variation of 0.25 gives a value between 1.5
        // and 2.
        mScaleValue =
            mScaleValue - mScaleVariation * mScaleBase * (static_cast<float>(mRandom.Next()) * kUnitScale);
    }
    // A negative scale means unset, so nothing is pushed and members keep what they have; NaN is
    // kept from them too.
    if (mScaleValue < 0.0f || std::isnan(mScaleValue)) {
        return;
    }
    PushToEmitters(kScaleBaseMirror.mEmitterKey, mScaleValue);
    // The result becomes each selected child's new base, and the child then applies its own
    // variation to it. A child with variation 0.5 that receives 2 ends between 1 and 2.
    PushToChildren(&VfxGroup::SetScaleBase, mScaleValue);
}

void VfxGroup::SetScaleBase(float base) {
    const float stored = mScaleBase;
    if (base == stored || std::isnan(base) || std::isnan(stored)) {
        return;
    }
    mScaleBase = base;
    UpdateScale();
    // UpdateScale pushes no negative value, so the step from set to unset is finished here by
    // giving the members their own scales back.
    if (base < 0.0f && stored >= 0.0f) {
        RestoreMembers(kScaleBaseMirror.mEmitterKey, kScaleBaseMirror.mGroupKey);
    }
}

void VfxGroup::SetScaleVariation(float variation) {
    // An unchanged variation is dropped because UpdateScale would otherwise draw again and make
    // the members' size jump.
    if (variation != mScaleVariation) {
        mScaleVariation = variation;
        UpdateScale();
    }
}
