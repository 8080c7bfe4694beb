// Procedural_LookAt_InstanceData: the playback state of one look-at for one playing controller
// (object data of the look-at resource's controller under the empty name): the host agent and
// its skeleton instance, the chore that plays it, the target name after "default"
// substitution, the host joint's chain up to the root, and the agent's settings: whether the
// look-at is enabled, the fade toward that state and the rate limits of the staged computation.
//
// Procedural_LookAt_Dependency: the instance's entry in the host skeleton instance's dependency
// list; it names the target agent while the animated value lives and the controller is in the
// mix.
//
// LookAtWalkAnimatorHooks: what the look-at needs of an agent's walk animator (whether the
// agent has one, and the look-at pose it stores for other look-ats); walking installs them.
// Without them no agent has a walk animator.
//
// Invariants: mDependency is linked into at most the list of mpSkeletonInstance; the four agent
// keys are registered on the host agent's properties only while mbAgentKeysRegistered, and the
// destructor removes them while the agent lives. A copy copies the members (the weak pointers
// add a reference) and links and registers nothing; it never owns the animated value, which
// only the instance that adopted it destroys. Reflected members: mpChoreInst, mpHostAgent.
//
// Lifetime: made by the first Procedural_LookAt::AddToChoreAgentInst for a controller and
// deleted with the controller's object data. Threads: main thread only.
#pragma once

#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"
#include "GameEngine/Animation/Skeleton/AnimationDependency.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

class ChoreInst;
class ChoreResource;
class Procedural_LookAt_InstanceData;

struct LookAtWalkAnimatorHooks {
    // Whether agent has a walk animator.
    bool (*mpHasWalkAnimator)(Agent* agent) = nullptr;
    // The look-at pose the walk animator holds (bound to the agent's skeleton, with data), or
    // null when it holds none.
    const SkeletonPose* (*mpGetLookAtPose)(Agent* agent) = nullptr;
    // Stores a copy of pose as the agent's look-at pose; ClearLookAtPose drops it.
    void (*mpStoreLookAtPose)(Agent* agent, const SkeletonPose& pose) = nullptr;
    void (*mpClearLookAtPose)(Agent* agent) = nullptr;

    static LookAtWalkAnimatorHooks& Get();
    static bool HasWalkAnimator(Agent* agent);
    static const SkeletonPose* GetLookAtPose(Agent* agent);
    static void StoreLookAtPose(Agent* agent, const SkeletonPose& pose);
    static void ClearLookAtPose(Agent* agent);
};

class Procedural_LookAt_Dependency : public AnimationDependency {
public:
    // The target agent, only while the instance's animated value lives and its controller is
    // active in the mix; else null.
    Agent* GetDependentAgent() override;

    Procedural_LookAt_InstanceData* mpInstance = nullptr;
};

class Procedural_LookAt_InstanceData {
public:
    // The agent keys, known by their Symbols only: enabled (bool), maximum and minimum angle
    // increment (float, degrees per second), fade time (float, seconds).
    static constexpr uint64_t kEnabledKey = 0xC954D4C1ABF8E593ull;
    static constexpr uint64_t kMaxAngleIncrementKey = 0x0CA8A67E8D5A4BFAull;
    static constexpr uint64_t kMinAngleIncrementKey = 0xB774CEB266816C9Bull;
    static constexpr uint64_t kFadeTimeKey = 0x84E42601EF0C2A6Eull;

    Procedural_LookAt_InstanceData();
    Procedural_LookAt_InstanceData(const Procedural_LookAt_InstanceData& other);
    Procedural_LookAt_InstanceData& operator=(const Procedural_LookAt_InstanceData&) = delete;
    // Unlinks the dependency, removes the agent keys, destroys the animated value.
    ~Procedural_LookAt_InstanceData();

    // A change of state starts a fade of mFadeTime seconds toward it.
    void SetEnabled(bool enabled);
    void SetMaxAngleIncrement(float rate) { mMaxAngleIncrement = rate; }
    void SetMinAngleIncrement(float rate) { mMinAngleIncrement = rate; }
    void SetFadeTime(float seconds) { mFadeTime = seconds; }
    // Registers the four agent keys on agent's properties (once) and takes their values.
    void RegisterAgentKeys(Agent* agent);
    bool AreAgentKeysRegistered() const { return mbAgentKeysRegistered; }
    // Makes value this instance's animated value, owned by it: the destructor destroys it (or
    // hands it to the mixer holding it). A copy sees the value but never owns it.
    void AdoptAnimatedValue(Procedural_AnimatedLookAt_Value* value) {
        mpAnimatedValue = value;
        mbOwnsAnimatedValue = value != nullptr;
    }
    bool OwnsAnimatedValue() const { return mbOwnsAnimatedValue; }

    // Whether the look-at takes part this frame: enabled or still fading, with a live host
    // agent whose scene is not hidden.
    bool IsActive();
    // The fade weight of this frame (1 outside a fade), then the fade timer runs down by dt.
    float TakeFadeWeight(float dt);

    static void DescribeMeta(MetaClassBuilder<Procedural_LookAt_InstanceData>& meta);

    ChoreInst* mpChoreInst = nullptr;
    ChoreResource* mpChoreResource = nullptr;
    WeakPtr<Agent> mpHostAgent;
    WeakPtr<SkeletonInstance> mpSkeletonInstance;
    WeakPtr<Procedural_AnimatedLookAt_Value> mpAnimatedValue;
    // Not counted: the controller owns this object.
    PlaybackController* mpController = nullptr;
    std::vector<int32_t> mJointChain;
    String mTargetAgentName;
    float mFadeTimer = 0.0f;
    float mMaxAngleIncrement = 0.0f;
    float mMinAngleIncrement = 0.0f;
    float mFadeTime = 1.0f;
    bool mbEnabled = true;
    Procedural_LookAt_Dependency mDependency;

private:
    // The agent the keys were registered on (weakly).
    WeakPtr<Agent> mpKeysAgent;
    bool mbAgentKeysRegistered = false;
    // Set by AdoptAnimatedValue; a copy starts without it.
    bool mbOwnsAnimatedValue = false;
};

// The host agent reference is described by name alone: it carries no stored bytes.
template <>
struct MetaClassFiller<WeakPtr<Agent>> {
    static void Fill(MetaClassBuilder<WeakPtr<Agent>>& meta) { meta.DefaultObjectFunctions(); }
};

ENGINE_TYPE_NAME(Procedural_LookAt_InstanceData);
