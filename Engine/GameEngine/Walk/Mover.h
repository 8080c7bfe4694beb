// Mover: turns the animation of an agent's root into the agent's node transform. Animations and
// chores address the agent's own transform with Transform values of kind 4 named by one of two
// channels: the agent transform channel (where the agent is) and the agent motion channel (how
// fast it moves). The agent's mover receives each such value into one of three mixers:
//
//   - the velocity mixer: values named by the motion channel, or played by a controller with
//     eControllerFlag_MoverVelocity; integrated each frame into mBase (speed x time, along the
//     node's facing); the mixer leaves out the values of paused controllers;
//   - the overlay mixer: values whose flags carry the mixing-mode bit 0x100000; laid on top of
//     mBase for this frame only, never accumulated;
//   - the base mixer: every other value; absolute values set mBase, additive ones move it.
//
// Once per frame (UpdateAll) every mover evaluates its mixers and writes the result into its
// agent's node when it changed. mLastApplied records what the mover wrote last, so the next
// update sees when something else (a script, a walk-box correction) moved the node and adopts
// that place unless the walk animator is turning, starting, transitioning or has a target.
//
// Invariants: every mover is in the global mover list (constructor appends, destructor
// unlinks); every controller in mControllers carries exactly one done delegate of this mover,
// and the mixers hold values only of controllers in mControllers.
//
// Lifetime: object data of the agent's root node under the empty Symbol (created on demand by
// the animation manager, AgentEnableMover or the navigation camera); destroyed with the node's
// object data, when it removes every controller. The key-driven list holds the names of the
// agents whose transform keys were active in this frame's pass, the animated-light list those of
// them that are cinematic lights; both are emptied at the start of every pass.
//
// Threads: main thread only. The mover list and the two name lists are plain globals.
#pragma once

#include "Animation/AnimationValueNames.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class Node;
class PlaybackController;

class Mover {
public:
    enum Flags : uint32_t {
        eMoverFlag_Disabled = 0x4,                // the mover does nothing
        eMoverFlag_Dirty = 0x8,                   // update even when no time passed
        eMoverFlag_ResetVelocityReference = 0x10, // next velocity update starts a new reference
        eMoverFlag_SaveNodeTransform = 0x20,      // a save records the node's transform, not the mover's
        eMoverFlag_AdoptNodeTransform = 0x40,     // next update starts from the node's transform
        eMoverFlag_CinematicLight = 0x80,         // the agent's node carries a cinematic light
        eMoverFlag_CinematicLightRig = 0x100,     // the agent's node carries a light rig
    };

    // The channel whose Transform values place the agent's root node.
    static constexpr uint64_t kAgentTransformChannel = AnimationValueNames::kAgentTransform.GetCRC();
    // The channel whose Transform values give the root's velocity, integrated by the mover.
    static constexpr uint64_t kAgentMotionChannel = 0x7DC5F26128EC8012ull;
    // The agent whose mover runs after every other mover in a pass.
    static const char* const kChoreBlendCameraName; // "cam_blendChore"

    Mover();
    // The reflected copy: takes the agent and the transforms; holds no controllers, so it owns
    // no delegates and no mixers.
    Mover(const Mover& other);
    Mover& operator=(const Mover&) = delete;
    // Removes every controller (their values leave the mixers, their delegates go), releases the
    // mixers, unlinks from the list and lets go of the agent.
    ~Mover();

    // The mover of agent's root node (empty name); made with create. Null without a node.
    static Mover* Get(Agent* agent, bool create);

    // When agent differs from mpAgent: stores it, takes the cinematic-light flags from its node's
    // object data and marks the mover dirty.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    // Registers the done delegate on controller (once) and keeps it in mControllers; marks the
    // mover dirty. The animation is only borrowed for the call. Always true.
    bool AddController(PlaybackController* controller, Animation* animation);
    // Routes value, played under controller, into the velocity, overlay or base mixer (made when
    // missing). False, nothing kept, for a value whose type is not Transform.
    bool AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Takes every value of controller out of the three mixers, drops its delegate and forgets it;
    // marks the mover dirty. Nothing for a controller the mover does not hold.
    void RemoveController(PlaybackController* controller);

    // Whether the overlay (base) mixer exists and holds at least one active or pending value,
    // after a pending refresh.
    bool HasActiveOverlayValues();
    bool HasActiveBaseValues();

    // One update; frameDelta 0 updates only a dirty mover.
    void Update(float frameDelta);
    // The per-frame pass over all movers: list order, the "cam_blendChore" mover last.
    static void UpdateAll(float frameDelta);
    // Whether name is in this frame's list of animated cinematic lights.
    static bool IsLightAnimated(const Symbol& name);
    // Whether name is in this frame's list of agents whose mover played active transform keys
    // (any agent, lights included).
    static bool IsAgentDrivenByTransformKeys(const Symbol& name);
    // The number of movers alive (tests, leak checks).
    static int32_t GetMoverCount();

    // AgentEnableMover: enabled clears eMoverFlag_Disabled, otherwise sets it.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return (mFlags & eMoverFlag_Disabled) == 0; }
    // AgentSetPos / AgentFacePos with their adopt argument: sets or clears
    // eMoverFlag_AdoptNodeTransform.
    void SetAdoptNodeTransform(bool adopt);
    void MarkDirty() { mFlags |= eMoverFlag_Dirty; }
    void SetFlags(uint32_t bits) { mFlags |= bits; }
    void ClearFlags(uint32_t bits) { mFlags &= ~bits; }
    uint32_t GetFlags() const { return mFlags; }

    const Transform& GetBase() const { return mBase; }
    // Where a save game records the agent whose node's local transform is nodeLocal: mBase, the
    // place without this frame's overlay. The node's own transform when
    // eMoverFlag_SaveNodeTransform is set, and when the node was moved since this mover last
    // wrote it (a script placed the agent this frame): the next update starts from there.
    Transform GetSaveTransform(const Transform& nodeLocal) const;
    const Transform& GetAfterBase() const { return mAfterBase; }
    const Transform& GetLastApplied() const { return mLastApplied; }
    int32_t GetControllerCount() const { return static_cast<int32_t>(mControllers.size()); }
    AnimationMixerBase* GetBaseMixer() const { return mpBaseMixer; }
    AnimationMixerBase* GetOverlayMixer() const { return mpOverlayMixer; }
    AnimationMixerBase* GetVelocityMixer() const { return mpVelocityMixer; }

    // How fast the path mover of node moves its agent: its speed scale while its controller is
    // active in the mixer, else 1. The walking types' registration installs
    // PathMover::SpeedScaleOf; without one the scale is 1.
    using PathSpeedScale = float (*)(Node& node);
    static void SetPathSpeedScale(PathSpeedScale query);
    // Which of eMoverFlag_CinematicLight and eMoverFlag_CinematicLightRig node's object data call
    // for. The lighting installs it; without one no agent counts as a light.
    using CinematicLightQuery = uint32_t (*)(Node& node);
    static void SetCinematicLightQuery(CinematicLightQuery query);

    // The animation manager's consumer of kind-4 values: every Transform value goes to the
    // agent's mover (created on demand), whatever its name; values of other types are refused.
    static bool AnimationManagerAddValue(Agent* agent, PlaybackController* controller,
                                         AnimationValueInterfaceBase* value);
    // Installs AnimationManagerAddValue as the manager's mover hook (start-up, main thread).
    static void InstallAnimationManagerHook();

    static void DescribeMeta(MetaClassBuilder<Mover>& meta);

    Ptr<Agent> mpAgent;

private:
    void OnControllerDone(PlaybackController* controller);
    // After the mover's update: lists the agent when its keys are active; a cinematic light also
    // on the animated-light list when withLightCheck (the chore blend camera has no light check).
    void UpdateKeyDrivenLists(bool withLightCheck);
    bool HasTransformKeysActive();

    Mover* mpPrevMover = nullptr;
    Mover* mpNextMover = nullptr;
    uint32_t mFlags = 0;
    Transform mLastApplied;
    Transform mAfterBase;
    Transform mBase;
    AnimationMixerBase* mpBaseMixer = nullptr;     // owned
    AnimationMixerBase* mpOverlayMixer = nullptr;  // owned
    AnimationMixerBase* mpVelocityMixer = nullptr; // owned
    Set<PlaybackController*> mControllers;
    Quaternion mVelocityReference;
};

ENGINE_TYPE_NAME(Mover);
