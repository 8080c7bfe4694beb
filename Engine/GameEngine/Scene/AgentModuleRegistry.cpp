/*
 * Keeps one table of agent modules: for each slot a handle to the module's property file and a
 * function that sets the module up on an agent. Initialize fills the handles; the set-up functions
 * come partly from the table's constructor and partly from SetModuleSetup. Setting up an agent
 * walks the slots in two stages with the renderable's second step between them, and each function
 * receives the agent and its slot's handle. The remaining functions let modules test for their
 * file on an agent, hang objects on its root node and write their default files. All of it shares
 * one state object, created on first use.
 */
#include "GameEngine/Scene/AgentModuleRegistry.h"

#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"
#include "GameEngine/Animation/IK/InverseKinematics.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/NavCam.h"
#include "GameEngine/Camera/RenderObject_Viewport.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/LipSyncProjectSettings.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Dialog/Model/DlgSystemSettings.h"
#include "GameEngine/LegacyDialog/DialogAgentModules.h"
#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/EnlightenModule.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Particles/Affectors/ParticleAffector.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Groups/VfxGroup.h"
#include "GameEngine/Render/Decals/DecalModule.h"
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"
#include "GameEngine/Render/PostEffects/PostEffectModule.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Render/Text/Text2Module.h"
#include "GameEngine/Render/Text/TextModule.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentState.h"
#include "GameEngine/Scene/Interaction/CursorModule.h"
#include "GameEngine/Scene/Interaction/Rollover.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/Rules/LogicGroup.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/PathTo.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <iterator>

namespace {

// The module file of each slot, by its name in the shared table of property names.
constexpr ModulePropertyName kSlotFiles[] = {
    ModulePropertyName::ModuleScene,
    ModulePropertyName::ModuleLight,
    ModulePropertyName::ModuleCamera,
    ModulePropertyName::ModuleSelectable,
    ModulePropertyName::ModuleSkeleton,
    ModulePropertyName::ModuleAnimationConstraints,
    ModulePropertyName::ModuleRenderable,
    ModulePropertyName::ModulePathTo,
    ModulePropertyName::ModuleVfxGroup,
    ModulePropertyName::ModuleNavCam,
    ModulePropertyName::ModuleText,
    ModulePropertyName::ModuleText2,
    ModulePropertyName::ModuleRollover,
    ModulePropertyName::ModuleTrigger,
    ModulePropertyName::ModuleDialog,
    ModulePropertyName::ModuleFootsteps,
    ModulePropertyName::ModuleFootsteps2,
    ModulePropertyName::ModuleWalkAnimator,
    ModulePropertyName::ModuleStyle,
    ModulePropertyName::ModuleCursor,
    ModulePropertyName::ModuleLipSync,
    ModulePropertyName::ModuleMoviePlayer,
    ModulePropertyName::ModuleHLS,
    ModulePropertyName::ModuleSound3D,
    ModulePropertyName::ModuleBaseParticleEmitter,
    ModulePropertyName::ModuleParticleEmitter,
    ModulePropertyName::ModuleMaterialParticleEmitter,
    ModulePropertyName::ModuleParticleAffector,
    ModulePropertyName::ModulePhysicsObject,
    ModulePropertyName::ModuleVoiceSpeaker,
    ModulePropertyName::ModuleSoundSnapshot,
    ModulePropertyName::ModuleSoundEventEmitter,
    ModulePropertyName::ModuleSoundAmbienceInterface,
    ModulePropertyName::ModuleSoundListenerInterface,
    ModulePropertyName::ModuleSoundSfxInterface,
    ModulePropertyName::ModuleSoundEventPreloadInterface,
    ModulePropertyName::ModuleSoundMusicInterface,
    ModulePropertyName::ModuleSoundReverbInterface,
    ModulePropertyName::ModuleLightProbe,
    ModulePropertyName::ModuleViewport,
    ModulePropertyName::ModuleEnvLight,
    ModulePropertyName::ModuleCinLight,
    ModulePropertyName::ModuleCinLightRig,
    ModulePropertyName::ModuleCinRigLightRotation,
    ModulePropertyName::ModuleEnvironment,
    ModulePropertyName::ModuleEnvTile,
    ModulePropertyName::ModuleEnvLightGroup,
    ModulePropertyName::ModuleAgentState,
    ModulePropertyName::ModuleDecal,
    ModulePropertyName::ModulePostEffect,
};
// Table size alone is checked here, so a missing or surplus entry stops the build, but two swapped
// entries would compile and give both slots the wrong file. The position is the slot number:
// ModuleLipSync stands at index 20, which is the 20 in kRemainingOrder. A new slot therefore needs
// its entry at the matching index, and also a place in kRemainingOrder if its set-up is to run
// after the first stage.
static_assert(std::size(kSlotFiles) == AgentModuleRegistry::kSlotCount, "one file per slot");

// The set-ups after the first stage, in their running order (slot numbers). The lip-sync
// module installs one set-up doing both of its steps; the particle emitter set-up under slot 25
// reads slot 26 itself.
constexpr int32_t kRemainingOrder[] = {7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20,
                                       22, 23, 25, 27, 30, 31, 32, 33, 36, 37, 34, 35, 29,
                                       39, 38, 45, 46, 40, 41, 42, 43, 44, 47, 48, 49};

// Handles and functions sit in parallel arrays under the same slot index. The two have separate
// lifetimes: Initialize and Shutdown touch the handles only, so installed functions outlast a
// Shutdown and serve again after another Initialize.
struct RegistryState {
    Handle<PropertySet> mSlots[AgentModuleRegistry::kSlotCount];
    Handle<PropertySet> mAnimGroup;
    AgentModuleRegistry::ModuleSetup mSetups[AgentModuleRegistry::kSlotCount] = {};

    // The array initialiser has already set every function to null when this body runs, so a slot
    // not named here does nothing until SetModuleSetup gives it a function. That call can also
    // replace one of these defaults.
    RegistryState() {
        mSetups[AgentModuleRegistry::eSlot_Scene] = &Scene::SetupSceneModule;
        mSetups[AgentModuleRegistry::eSlot_Selectable] = &Selectable::SetupAgent;
        mSetups[AgentModuleRegistry::eSlot_Rollover] = &Rollover::SetupAgent;
        mSetups[AgentModuleRegistry::eSlot_Trigger] = &Trigger::SetupAgent;
        mSetups[AgentModuleRegistry::eSlot_AgentState] = &AgentState::SetupAgent;
        mSetups[AgentModuleRegistry::eSlot_Camera] = &Camera::CreateCameraObjData;
        mSetups[AgentModuleRegistry::eSlot_Viewport] = &RenderObject_Viewport::CreateForAgent;
        mSetups[AgentModuleRegistry::eSlot_NavCam] = &NavCam::CreateForAgent;
    }
    // Runs in SetupAgent between the first stage and the remaining modules, with the renderable
    // slot's handle. Null leaves the step out.
    AgentModuleRegistry::ModuleSetup mRenderableSecondStep = nullptr;
    // First call of the staged preparation; the continuation below serves the calls after it. Both
    // are set together by SetRenderablePreparation.
    AgentModuleRegistry::StagedStep mRenderablePreparation = nullptr;
    AgentModuleRegistry::StagedContinuation mRenderableContinuation = nullptr;
};

// The function-local static is built at the first call, so a module may install its set-up from a
// static initialiser in another source file without depending on the order in which those run.
RegistryState& ModuleRegistryState() {
    static RegistryState sState;
    return sState;
}

// Calls the function for any agent, without testing whether the agent has the module. The set-up
// has to decide that itself from the handle it receives, for instance through AgentHasModule. The
// slot is not range-checked, so callers must pass a valid one.
void RunSlot(Agent* agent, int32_t slot) {
    if (AgentModuleRegistry::ModuleSetup setup = ModuleRegistryState().mSetups[slot]) {
        setup(agent, ModuleRegistryState().mSlots[slot]);
    }
}

} // namespace

// The range test comes before the table read, so a slot of -1 or kSlotCount never indexes
// kSlotFiles.
const char* AgentModuleRegistry::GetSlotFileName(int32_t slot) {
    return slot >= 0 && slot < kSlotCount ? ModulePropertyNames::GetText(kSlotFiles[slot]) : "";
}

// Must run before agents are set up: until then the slot handles are empty, AgentHasModule is
// false for them, and the set-up functions would still be called with those empty handles.
void AgentModuleRegistry::Initialize() {
    RegistryState& state = ModuleRegistryState();
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        ResourceAddress address;
        address.InitFromText(GetSlotFileName(slot));
        state.mSlots[slot].SetObjectFromAddress(address, GetMetaClassDescription<PropertySet>());
    }
    ResourceAddress animGroup;
    animGroup.InitFromText("anim_group_properties.prop");
    state.mAnimGroup.SetObjectFromAddress(animGroup, GetMetaClassDescription<PropertySet>());
    // The animation group set belongs to no slot. It is marked non-purgable so that the cache
    // keeps it even while nothing locks it; the handle may have no object info, hence the test.
    if (HandleObjectInfo* info = state.mAnimGroup.GetHandleObjectInfo()) {
        info->SetNonPurgable(true);
    }
}

// Lets go of the handles explicitly, because the static state itself lives until the program
// exits.
void AgentModuleRegistry::Shutdown() {
    RegistryState& state = ModuleRegistryState();
    for (Handle<PropertySet>& slot : state.mSlots) {
        slot.Clear();
    }
    state.mAnimGroup.Clear();
}

// Returns a reference, so a bad slot needs an object that outlives the call: the static empty
// handle. A caller that keeps the reference to a valid slot sees it change with Initialize and
// Shutdown; copy the handle to keep its present value.
const Handle<PropertySet>& AgentModuleRegistry::GetSlot(int32_t slot) {
    static const Handle<PropertySet> sEmpty;
    return slot >= 0 && slot < kSlotCount ? ModuleRegistryState().mSlots[slot] : sEmpty;
}

// A bad slot is ignored without notice. Null switches the slot's set-up off, and a second call for
// the same slot replaces the first function.
void AgentModuleRegistry::SetModuleSetup(int32_t slot, ModuleSetup setup) {
    if (slot >= 0 && slot < kSlotCount) {
        ModuleRegistryState().mSetups[slot] = setup;
    }
}

// Null means either a slot out of range or a slot without a set-up; the caller cannot tell them
// apart.
AgentModuleRegistry::ModuleSetup AgentModuleRegistry::GetModuleSetup(int32_t slot) {
    return slot >= 0 && slot < kSlotCount ? ModuleRegistryState().mSetups[slot] : nullptr;
}

void AgentModuleRegistry::SetRenderableSecondStep(ModuleSetup step) {
    ModuleRegistryState().mRenderableSecondStep = step;
}

// Replaces both functions at once. Without a step the first call of StepRenderablePreparation
// reports done; without a continuation the second call does.
void AgentModuleRegistry::SetRenderablePreparation(StagedStep step, StagedContinuation continuation) {
    ModuleRegistryState().mRenderablePreparation = step;
    ModuleRegistryState().mRenderableContinuation = continuation;
}

// Returns true when the preparation is done and is meant to be called until then, with the same
// state each time. If the step leaves mbInUse false, the first call already returns true. If it
// raises mbInUse, the first call returns false and each later call returns what the continuation
// says.
bool AgentModuleRegistry::StepRenderablePreparation(Agent* agent, StagedSetupState& state) {
    if (state.mbStarted) {
        StagedContinuation continuation = ModuleRegistryState().mRenderableContinuation;
        return continuation == nullptr || continuation(agent, &state);
    }
    // Set before the step runs, so the next call goes to the continuation. A state must arrive
    // with mbStarted false for each new agent, or the step would be skipped.
    state.mbStarted = true;
    // Cleared first so that the value read at the end is the step's own answer and not one left
    // from earlier use.
    state.mbInUse = false;
    if (StagedStep step = ModuleRegistryState().mRenderablePreparation) {
        step(agent, ModuleRegistryState().mSlots[eSlot_Renderable], true, &state);
    }
    return !state.mbInUse;
}

AgentModuleRegistry::ModuleSetup AgentModuleRegistry::GetRenderableSecondStep() {
    return ModuleRegistryState().mRenderableSecondStep;
}

// True only when every file was written. The writer stands left of && in each line, so it runs
// even after an earlier failure: if the decal defaults fail, the post-effect defaults are still
// written, yet the result stays false. Putting written first would skip all writers after the
// first failure.
bool AgentModuleRegistry::ExportDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet empty;
    bool written = PropertySetCache::SaveToResourceLocation(location, String("module_null.prop"), empty);
    written = DecalModule::WriteDefaults(location) && written;
    written = PostEffectModule::WriteDefaults(location) && written;
    written = RenderableModule::WriteDefaults(location) && written;
    written = TextModule::CreateDefaults(location) && written;
    written = Text2Module::CreateDefaults(location) && written;
    written = Selectable::ExportDefaults(location) && written;
    written = ParticleEmitter::WriteDefaults(location) && written;
    written = ParticleAffector::WriteDefaults(location) && written;
    written = VfxGroup::CreateModuleProperties(location) && written;
    written = Rollover::ExportDefaults(location) && written;
    written = CursorModule::ExportDefaults(location) && written;
    written = Trigger::ExportDefaults(location) && written;
    written = Camera::RegisterCameraModule(location) && written;
    written = ExportSoundAgentModuleDefaults(location) && written;
    written = RenderObject_Viewport::CreateModuleProperties(location) && written;
    written = NavCam::CreateModuleProperties(location) && written;
    written = PathTo::RegisterModuleProperties(location) && written;
    written = WalkAnimatorModuleKeys::ExportDefaults(location) && written;
    written = Style::RegisterModuleProperties(location) && written;
    written = StyleIdleTransitionsRes::RegisterModuleProperties(location) && written;
    written = AgentState::ExportDefaults(location) && written;
    written = LogicGroup::ExportDialogNodeItemDefaults(location) && written;
    written = DlgWriteDefaultPropsFiles(location) && written;
    written = DialogModule::WriteDefaultProps(location) && written;
    written = DialogChoiceModule::WriteDefaultProps(location) && written;
    written = AnimationConstraintParameters::WriteDefaultPropertySet(location) && written;
    written = WriteInverseKinematicsModuleDefaults(location) && written;
    written = LipSync::RegisterModuleProperties(location) && written;
    written = RenderObject_HLSMovie::WriteDefaults(location) && written;
    written = LipSyncProjectSettings::WriteProjectDefaults(location) && written;
    written = Environment::BuildModuleDefaults(location) && written;
    written = EnvironmentLightGroup::BuildModuleDefaults(location) && written;
    written = EnvironmentTile::BuildModuleDefaults(location) && written;
    written = EnvironmentLight::BuildModuleDefaults(location) && written;
    written = LightProbe::BuildModuleDefaults(location) && written;
    written = LightInstance::CreateLightModuleDefaults(location) && written;
    written = CinematicLight::BuildModuleDefaults(location) && written;
    written = CinematicLightRig::BuildModuleDefaults(location) && written;
    written = EnlightenModule::RegisterModuleDefaults(location) && written;
    written = EnlightenModule::RegisterToolDefaults(location) && written;
    return written;
}

// An agent has a module when the module's file is among the parents of its agent property set.
// False for a null agent, for a property set that does not load and for an empty handle, such as a
// slot before Initialize.
bool AgentModuleRegistry::AgentHasModule(Agent* agent, const Handle<PropertySet>& moduleFile) {
    PropertySet* props = AgentPropsOf(agent);
    return props != nullptr && !moduleFile.IsEmpty() && props->IsMyParent(moduleFile, true);
}

// The test to make before LinkModuleObject, which uses the root node without checking it.
bool AgentModuleRegistry::CanAttachModuleObject(Agent* agent, const Handle<PropertySet>& moduleFile) {
    return AgentHasModule(agent, moduleFile) && agent->mpNode;
}

bool AgentModuleRegistry::HasRootNode(Agent* agent) {
    return agent != nullptr && agent->mpNode;
}

// Takes over the object in either case: the node holds it on success, and it is deleted here when
// the node refuses it. After false the caller must not use or delete the object. The type must
// describe the object's real class, since the deletion goes through it, and the agent must have a
// root node. The object is stored under the empty name.
bool AgentModuleRegistry::LinkModuleObject(Agent* agent, MetaClassDescription* type, void* object) {
    if (!agent->mpNode->AddObjData(type, Symbol(), object)) {
        MetaClassDescription::Delete(type, object);
        return false;
    }
    return true;
}

PropertySet* AgentModuleRegistry::AgentPropsOf(Agent* agent) {
    return agent != nullptr ? agent->GetAgentProps() : nullptr;
}

// For a module object that is going away: drops the callbacks registered under owner, so that a
// later key change does not call into it. Nothing happens for a null agent or when the property
// set does not load.
void AgentModuleRegistry::RemoveAgentPropsCallbacks(Agent* agent, const void* owner) {
    if (PropertySet* props = AgentPropsOf(agent)) {
        props->RemoveAllCallbacks(owner);
    }
}

// A module's set-up may run script code that deletes the agent (the scene module applies the
// scene keys, whose camera hand-over calls the camera-change callbacks): each walk holds the
// agent weakly and stops when it is gone.
void AgentModuleRegistry::SetupAgentFirstStage(Agent* agent) {
    const WeakPtr<Agent> alive(agent);
    // Runs slots 0 up to and including the renderable, in number order. The weak reference is read
    // before each slot, so if the scene set-up deletes the agent, the light slot is not run.
    for (int32_t slot = 0; slot <= eSlot_Renderable && alive.Get() != nullptr; ++slot) {
        RunSlot(agent, slot);
    }
}

// The whole set-up in one go. The staged route uses the same first stage and remaining modules as
// separate calls, with StepRenderablePreparation for the renderable.
void AgentModuleRegistry::SetupAgent(Agent* agent) {
    const WeakPtr<Agent> alive(agent);
    SetupAgentFirstStage(agent);
    // The second step receives the plain pointer, so a deletion during the first stage has to be
    // caught before it.
    if (alive.Get() == nullptr) {
        return;
    }
    if (ModuleSetup step = ModuleRegistryState().mRenderableSecondStep) {
        step(agent, ModuleRegistryState().mSlots[eSlot_Renderable]);
    }
    // Stops at once should the step above have deleted the agent.
    SetupRemainingModules(agent);
}

// Follows kRemainingOrder and not the slot numbers: the viewport in slot 39 is set up before the
// light probe in slot 38, and slot 29 comes after 35. Slots 19, 21, 24, 26 and 28 are in neither
// walk, so a function installed for one of them is not called from here.
void AgentModuleRegistry::SetupRemainingModules(Agent* agent) {
    const WeakPtr<Agent> alive(agent);
    for (size_t i = 0; i < std::size(kRemainingOrder) && alive.Get() != nullptr; ++i) {
        RunSlot(agent, kRemainingOrder[i]);
    }
}
