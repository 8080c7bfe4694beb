// AnimationManager: the agent's binding of played animations to the parts of the agent that
// consume their values. AddAnimation hands each value of an animation played under a controller
// to its consumer by the value's kind: the agent's properties (kind 5, one mixer per animated
// key), and, through hooks their subsystems install, the skeleton (kinds 3, 8, 9), the mover
// (kind 4), the mesh (kinds 16 to 31) and the style module (flag eValueFlag_StyleValue). A
// consumer without a hook drops its values, as a missing consumer does. Each frame Update writes
// the mixed property values into the agent's run-time or transient property set (only when they
// changed); when a controller finishes, its values leave every mixer, and a key whose mixer has
// no entries left is let go (a transient key is removed, a run-time key keeps its last value).
// An animation emptied while it plays (ClearAnimation) takes its values out of every mixer first,
// the same way, so no mixer is left holding a destroyed value.
//
// Lifetime: one manager per agent, held as data of the agent's node under the empty name
// (created by Get); every manager is in one global list in creation order. A manager holds a
// counted reference to every controller it bound until that controller finishes; the mixers own
// nothing of the animation (its values stay the animation's, kept loaded by the controller's
// resource lock).
//
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <map>

class Agent;
class Animation;
class AnimationMixerBase;
class AnimationValueInterfaceBase;
class PropertySet;

class AnimationManager {
public:
    // Flags of AddAnimation and Update.
    enum : uint32_t {
        eConsumer_Skeleton = 0x1,
        eConsumer_Mover = 0x2,
        eConsumer_Mesh = 0x4,
        eConsumer_Properties = 0x8,
    };
    // The flags of the game loop's update: everything but the skeleton.
    static constexpr uint32_t kFrameUpdateFlags = 0xFE;

    // The consumers other subsystems provide. Each takes a value played under a controller and
    // answers whether it kept it; a null hook drops the value.
    struct Hooks {
        using AddValue = bool (*)(Agent* agent, PlaybackController* controller,
                                  AnimationValueInterfaceBase* value, const HandleBase& transitionMap);
        using RemoveController = void (*)(Agent* agent, PlaybackController* controller);
        using UpdateAgent = void (*)(Agent* agent);
        AddValue mpSkeletonAddValue = nullptr;
        AddValue mpMoverAddValue = nullptr;
        AddValue mpMeshAddValue = nullptr;
        AddValue mpStyleAddValue = nullptr;
        RemoveController mpRemoveController = nullptr; // skeleton
        RemoveController mpMeshRemoveController = nullptr;
        // A bound controller finished: the style module lets go of the keys it drove, and the
        // style idles let go when a flagged chore ends.
        RemoveController mpStyleControllerDone = nullptr;
        UpdateAgent mpUpdateSkeleton = nullptr;
        UpdateAgent mpUpdateMesh = nullptr;
        // The mesh brings its properties up to date for the current frame, which can add keys
        // (its materials' property sets); asked when a property value names a key the agent
        // lacks, before the value is dropped.
        UpdateAgent mpRefreshMeshProperties = nullptr;
    };
    static void SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();

    AnimationManager();
    // A copy (the reflected copy-construct) takes the agent, the name set, the controller set
    // and mbLogsEvents and starts without mixers. It is registered on no controller, so it never
    // ends them: they stay the original's to end.
    AnimationManager(const AnimationManager& other);
    // Ends every controller still bound (at most a few tries per controller), then lets go of
    // the mixers. A copy only lets go of its references.
    ~AnimationManager();
    AnimationManager& operator=(const AnimationManager&) = delete;

    // The manager of agent's node (ObjOwner::GetAnimationManager under the empty name); made
    // (and given the agent) with create. Null without a node.
    static AnimationManager* Get(Agent* agent, bool create);
    // Every manager in creation order, flags as Update's.
    static void UpdateAll(uint32_t flags);
    // The agent goes: its manager ends its controllers and forgets the agent.
    static void OnAgentDestroyed(Agent* agent);

    void SetAgent(Agent* agent) { mpAgent = agent; }
    Agent* GetAgent() const { return mpAgent; }
    // Binds the values of animation, played under controller, to the consumers flags allows.
    // Non-zero when the skeleton, mover, mesh or style took a value.
    int32_t AddAnimation(const Ptr<PlaybackController>& controller, Animation* animation, uint32_t flags,
                         const HandleBase& transitionMap);
    // The first bound controller (address order) named name.
    Ptr<PlaybackController> FindController(const Symbol& name) const;
    // controller finished: its values leave every mixer.
    void OnControllerDone(PlaybackController* controller);
    // Empties animation (Animation::Clear) even while controllers play it. Its values first leave
    // every mixer entry that holds them, whichever consumer made the entry (each entry is on its
    // controller's list), and the property mixers left without entries go as a finished
    // controller's do; the controllers play on with nothing bound. A script value being computed
    // means a mixing pass is running (the only place scripts run in one), and the pass may still
    // evaluate those values and walk their entries: then the animation is emptied at once, but
    // its values and blocks move to an animation of their own that the next
    // FlushClearedAnimations unbinds and destroys. False, animation unchanged, only when memory
    // for that ran out.
    static bool ClearAnimation(Animation* animation);
    // Unbinds and destroys the values ClearAnimation set aside. UpdateAll calls it before and
    // after its managers; never call it inside a mixing pass.
    static void FlushClearedAnimations();
    void Update(uint32_t flags);

    int32_t GetControllerCount() const { return static_cast<int32_t>(mpControllers.size()); }
    // The bound controllers, in the manager's order.
    const Set<Ptr<PlaybackController>>& GetControllers() const { return mpControllers; }
    int32_t GetPropertyValueCount(bool transient) const {
        return static_cast<int32_t>((transient ? mTransientPropertyValues : mRuntimePropertyValues).size());
    }

    static void DescribeMeta(MetaClassBuilder<AnimationManager>& meta);

    // An animated key: its mixer (owned).
    struct AnimatedPropertyValue {
        AnimationMixerBase* mpMixer = nullptr;
    };
    using PropertyValueMap = std::map<Symbol, AnimatedPropertyValue, Symbol::CompareCRC>;

    Agent* mpAgent = nullptr;
    // Animation names the agent's walk animator hands over (its module key); not described.
    Set<String> mNameSet;
    Set<Ptr<PlaybackController>> mpControllers;
    bool mbLogsEvents = false;
    PropertyValueMap mRuntimePropertyValues;
    PropertyValueMap mTransientPropertyValues;

private:
    bool BindPropertyValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                           const HandleBase& transitionMap);
    // Before a transient location value plays over it, the run-time location key takes the
    // node's current placement: the agent may have moved since the key was written (a mover, a
    // script), and the transient mix blends from where the agent stands.
    void RebaseRuntimeLocation();
    // Writes each mixer's result into target's key when it changed; lookup gives the key's type
    // and current value.
    void ApplyPropertyValues(PropertySet* target, PropertySet* lookup, PropertyValueMap& map);
    void ReleaseController(PlaybackController* controller);
    // With mbLogsEvents: one event per property write naming the agent and the controllers
    // whose values made it.
    void LogPropertyWrite(AnimationMixerBase& mixer) const;
    // Lets go of the property mixers without entries: a transient key is removed with its
    // mixer, a run-time key keeps its last value.
    void DropEmptyPropertyValues();
    // Every mixer entry holding a value of animation goes; then every manager drops its empty
    // property mixers. Outside mixing passes only.
    static void RemoveFromMixers(const Animation& animation);

    AnimationManager* mpPrevManager = nullptr;
    AnimationManager* mpNextManager = nullptr;
    // False for a copy: its controllers carry no done callback of it.
    bool mbBindsControllers = true;
};

ENGINE_TYPE_NAME(AnimationManager);
