// ChoreInst: one playing chore. Creating it binds the chore to a playback controller (which the
// caller then plays, pauses, fades and kills), binds each of the chore's agent roles to an agent
// of the running game (through the caller's or the default agent remap and the special role
// names "__skip", "<scene>.scene" and the audio interface prefixes), creates one
// ChoreAgentInst per bound role and hands each one's mixers to its agent's animation manager
// under the controller. Every frame UpdateAll drives the resource controllers of every instance
// whose controller is active in the mix. When the controller finishes, the instance leaves the
// global list, raises the render delay to the chore's and, when the chore asks for it, resets
// the navigation cameras.
//
// Lifetime: the instance is object data of its controller (under the empty name) and is
// destroyed with the controller's object data; it owns its agent instances and holds one lock on
// the chore's cache record while its chore handle is set.
//
// Threads: main thread only; the global list and the default remap are unguarded.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

class Agent;
class AnimationValueInterfaceBase;
class Chore;
class ChoreAgent;
class ChoreAgentInst;
class Scene;
struct PerAgentClipResourceFilter;

class ChoreInst {
public:
    using Remap = Map<String, String>;

    // Hooks other subsystems install: the navigation cameras' reset when a chore flagged
    // for it ends. Null: nothing.
    using ResetNavCams = void (*)();
    static void SetResetNavCamsHook(ResetNavCams hook);
    static ResetNavCams GetResetNavCamsHook();
    // The procedural look-at's: forces the constraint index (-1: free choice again) of every
    // look-at feeding value, a value of a playing agent instance's animation. Null: nothing.
    using ForceLookAtConstraint = void (*)(AnimationValueInterfaceBase* value, int32_t constraint);
    static void SetForceLookAtConstraintHook(ForceLookAtConstraint hook);
    static void ForceLookAtConstraintOn(AnimationValueInterfaceBase* value, int32_t constraint);

    ChoreInst();
    ChoreInst(const ChoreInst&) = delete;
    ChoreInst& operator=(const ChoreInst&) = delete;
    // Kills a controller still held and deletes the controllers nobody references, destroys the
    // agent instances, unlocks the chore.
    ~ChoreInst();

    // Plays chore (its master cut unless keepChore) under controller: the new instance is
    // object data of controller. Null when chore or controller is null. remap may be null; an
    // empty one falls back to the default remap. The controller takes the chore's name and
    // length, the priority and the end-pause flag.
    static ChoreInst* Create(Chore* chore, Scene* scene, int32_t priority, const Remap* remap,
                             const Ptr<PlaybackController>& controller, bool createWithoutAgent,
                             bool keepChore, const HandleBase& transitionMap, int32_t animationFlags);

    // Moves the lock from the old chore's record to the new one's.
    void SetChore(const Handle<Chore>& chore);
    Chore* GetChore() const;
    const Handle<Chore>& GetChoreHandle() const { return mhChore; }
    void SetController(const Ptr<PlaybackController>& controller);
    PlaybackController* GetController() const { return mpController.Get(); }
    // Binds the roles to agents (see the class comment).
    void Setup(Scene* scene, const Remap* remap, bool createWithoutAgent, const HandleBase& transitionMap,
               int32_t animationFlags);
    ChoreAgentInst* CreateAgentInst(ChoreAgent* choreAgent, Agent* agent, const Remap* remap);
    ChoreAgentInst* FindAgentInstByName(const Symbol& name) const;
    ChoreAgentInst* FindAgentInstByAgent(const Agent* agent) const;
    // name through this instance's remap (itself when absent); with upTheChain, again through
    // each enclosing instance.
    String RemapName(const String& name, bool upTheChain) const;
    // The per-frame step of this instance: its agent instances apply their syncs when the
    // controller is active in the mix.
    void Update();
    // What the destructor does, except that the instance stays in the global list.
    void Clear();
    void OnControllerDone(PlaybackController* controller);

    const std::vector<ChoreAgentInst*>& GetAgentInsts() const { return mAgentInsts; }
    const Remap& GetRemap() const { return mRemap; }
    void SetClipFilter(PerAgentClipResourceFilter* filter) { mpClipFilter = filter; }
    PerAgentClipResourceFilter* GetClipFilter() const { return mpClipFilter; }
    void SetParent(ChoreInst* parent) { mpParent = parent; }
    ChoreInst* GetParent() const { return mpParent; }
    bool IsInGlobalList() const { return mbInList; }

    // Every instance, in creation order: Update on each.
    static void UpdateAll();
    // Whether an instance whose controller plays or is in the mix plays a chore of that name.
    static bool IsChorePlaying(const Symbol& choreName);
    static void SetDefaultAgentRemap(const Remap& remap);
    static const Remap& GetDefaultAgentRemap();
    static int32_t GetInstanceCount();
    static ChoreInst* GetFirst();
    ChoreInst* GetNextInList() const { return mpNext; }

    static void DescribeMeta(MetaClassBuilder<ChoreInst>& meta);

private:
    // The agent a role named name binds to in scene, after the special names.
    static Agent* FindAgentForRole(const String& name, Scene* scene);
    void LeaveList();
    void DestroyAgentInsts();

    ChoreInst* mpPrev = nullptr;
    ChoreInst* mpNext = nullptr;
    bool mbInList = false;
    Handle<Chore> mhChore;
    Ptr<PlaybackController> mpController;
    Remap mRemap;
    std::vector<ChoreAgentInst*> mAgentInsts;
    PerAgentClipResourceFilter* mpClipFilter = nullptr;
    ChoreInst* mpParent = nullptr;
};

ENGINE_TYPE_NAME(ChoreInst);
