// AgentModuleRegistry: the module property files ("module_camera.prop", ...) that choose an
// agent's behaviour, and the fixed order in which the module set-ups run. A module acts on an
// agent when the agent property set inherits its file; its set-up then hangs the module's
// object on the agent's root node (object data under the empty name).
//
// Each set-up is a function of its subsystem installed under its slot (SetModuleSetup); a
// slot without one does nothing. The scene, camera, selectable, rollover, trigger, viewport,
// navigation camera and agent state modules are installed from the start; the dialog module's set-up is
// empty. The registry loads no file: its handles only name them. Threads: main thread.
#pragma once

#include "Containers/Templates/Set.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdint>

class Agent;
class ResourceConcreteLocation;

class AgentModuleRegistry {
public:
    static constexpr int32_t kSlotCount = 50;
    enum Slot : int32_t {
        eSlot_Scene = 0,
        eSlot_Light = 1,
        eSlot_Camera = 2,
        eSlot_Selectable = 3,
        eSlot_Skeleton = 4,
        eSlot_AnimationConstraints = 5,
        eSlot_Renderable = 6,
        eSlot_PathTo = 7,
        eSlot_VfxGroup = 8,
        eSlot_NavCam = 9,
        eSlot_Text = 10,
        eSlot_Text2 = 11,
        eSlot_Rollover = 12,
        eSlot_Trigger = 13,
        eSlot_Dialog = 14,
        eSlot_FootSteps = 15,
        eSlot_Footsteps2 = 16,
        eSlot_WalkAnimator = 17,
        eSlot_Style = 18,
        eSlot_LipSync = 20,
        eSlot_Sound3d = 23,
        eSlot_BaseParticleEmitter = 24,
        eSlot_ParticleEmitter = 25,
        eSlot_MaterialParticleEmitter = 26,
        eSlot_ParticleAffector = 27,
        eSlot_VoiceSpeaker = 29,
        eSlot_SoundSnapshot = 30,
        eSlot_SoundEventEmitter = 31,
        eSlot_SoundAmbienceInterface = 32,
        eSlot_SoundListenerInterface = 33,
        eSlot_SoundSfxInterface = 34,
        eSlot_SoundEventPreloadInterface = 35,
        eSlot_SoundMusicInterface = 36,
        eSlot_SoundReverbInterface = 37,
        eSlot_LightProbe = 38,
        eSlot_Viewport = 39,
        eSlot_EnvLight = 40,
        eSlot_CinLight = 41,
        eSlot_CinLightRig = 42,
        eSlot_CinRigLightRotation = 43,
        eSlot_Environment = 44,
        eSlot_EnvTile = 45,
        eSlot_EnvLightGroup = 46,
        eSlot_AgentState = 47,
        eSlot_Decal = 48,
        eSlot_PostEffect = 49,
    };
    using ModuleSetup = void (*)(Agent* agent, const Handle<PropertySet>& moduleFile);

    // An agent's staged set-up (a scene's asynchronous add): whether the renderable preparation
    // has started, whether it runs (the agent has a mesh object whose key callbacks it defers),
    // the owners whose key callbacks are still to run and how many of them have run. Reset by
    // each agent's first stage.
    struct StagedSetupState {
        bool mbStarted = false;
        bool mbInUse = false;
        Set<const void*> mCallbackOwners;
        int32_t mOwnersDone = 0;
    };
    // The renderable module's preparation with deferred key callbacks, and its continuation (one
    // owner's callbacks per call; true once none is left).
    using StagedStep = void (*)(Agent* agent, const Handle<PropertySet>& moduleFile, bool deferCallbacks,
                                StagedSetupState* state);
    using StagedContinuation = bool (*)(Agent* agent, StagedSetupState* state);

    // The file name of a slot ("module_scene.prop" for slot 0).
    static const char* GetSlotFileName(int32_t slot);
    // Fills every slot's handle from its file name, and the anim-group handle (non-purgable).
    static void Initialize();
    static void Shutdown();
    static const Handle<PropertySet>& GetSlot(int32_t slot);

    static void SetModuleSetup(int32_t slot, ModuleSetup setup);
    // The set-up installed under the slot; null for none or a slot out of range.
    static ModuleSetup GetModuleSetup(int32_t slot);
    // The renderable module's second step (its subsystem installs it).
    static void SetRenderableSecondStep(ModuleSetup step);
    static ModuleSetup GetRenderableSecondStep();
    static void SetRenderablePreparation(StagedStep step, StagedContinuation continuation);

    // Every module set-up, in the fixed order.
    static void SetupAgent(Agent* agent);
    // Slots 0 to 6 only (the first stage of an asynchronous add).
    static void SetupAgentFirstStage(Agent* agent);
    // One step of the staged renderable preparation: the first call starts it (deferring the
    // key callbacks) and is done at once when the agent has no mesh object to prepare; later
    // calls run the continuation. True when the preparation is done.
    static bool StepRenderablePreparation(Agent* agent, StagedSetupState& state);
    static void SetupRemainingModules(Agent* agent);
    // Writes the module defaults into location: an empty set as "module_null.prop", then each
    // module's own defaults. Only run when asked (never at start-up); false when a file failed.
    static bool ExportDefaults(const Ptr<ResourceConcreteLocation>& location);
    // Whether the agent property set inherits the module file (through all parents).
    static bool AgentHasModule(Agent* agent, const Handle<PropertySet>& moduleFile);

    // The common module set-up: when the agent inherits moduleFile and has a root node, a new T
    // (made through T's description, as the node deletes it) is bound to the agent
    // (T::SetAgent) and hung on the node as object data under the empty name, which then owns
    // it; an object that cannot be linked is deleted. The object hung, or null.
    template <typename T>
    static T* AttachModuleObject(Agent* agent, const Handle<PropertySet>& moduleFile) {
        return CanAttachModuleObject(agent, moduleFile) ? AttachObject<T>(agent) : nullptr;
    }
    // The same set-up for an agent with a root node whether or not it inherits the module file
    // (a caller that gives an agent a module object of its own); null without agent or node.
    template <typename T>
    static T* AttachObject(Agent* agent) {
        if (!HasRootNode(agent)) {
            return nullptr;
        }
        MetaClassDescription* type = GetMetaClassDescription<T>();
        T* object = static_cast<T*>(MetaClassDescription::New(type));
        if (object == nullptr) {
            return nullptr;
        }
        object->SetAgent(agent);
        return LinkModuleObject(agent, type, object) ? object : nullptr;
    }
    // The agent's property set; null for no agent or no set.
    static PropertySet* AgentPropsOf(Agent* agent);
    // Removes every callback owner holds on the agent's property set (nothing for no agent).
    static void RemoveAgentPropsCallbacks(Agent* agent, const void* owner);

private:
    static bool CanAttachModuleObject(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Whether there is an agent and it has a root node.
    static bool HasRootNode(Agent* agent);
    // Links object under the empty name on the agent's root node; deletes it through type and
    // gives false when it was not taken.
    static bool LinkModuleObject(Agent* agent, MetaClassDescription* type, void* object);
};
