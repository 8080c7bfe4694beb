// WalkAnimator: the agent module that animates a walking character. Every agent whose property
// set inherits "module_walk_animator.prop" gets one, as object data of its root node under the
// empty name. It is configured entirely through keys of the agent's property set: each key is
// bound to a callback that copies its value into a field (angles arrive in degrees and are kept
// in radians), so a script or chore that sets a key changes the walk animator at once.
//
// Invariants: every walk animator is in the one process-wide list, in creation order, from its
// construction to its destruction; while it has an agent, its callbacks are on that agent's
// property set and nowhere else; mhWalkBoxes holds one load lock while it names a resource.
//
// Lifetime: made by the module set-up (CreateObjData) and owned by the agent's node, which
// deletes it with its object data. Threads: main thread only; the list is unguarded.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "GameEngine/Walk/WalkBoxes.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class Agent;
class PropertySet;

class WalkAnimator {
public:
    static constexpr float kDegreesToRadians = 0.017453292f;

    WalkAnimator();
    WalkAnimator(const WalkAnimator&) = delete;
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    // Leaves the list and lets go of the agent's keys and the walk boxes.
    ~WalkAnimator();

    // Installs CreateObjData as the walk animator module's set-up (start-up).
    static void RegisterModule();
    // The module set-up: a walk animator for an agent whose property set inherits moduleFile.
    static void CreateObjData(Agent* agent, const Handle<PropertySet>& moduleFile);
    // The walk animator of the agent, or null.
    static WalkAnimator* Find(Agent* agent);

    // Rebinds to agent (null unbinds): the callbacks leave the old agent's keys, join the new
    // one's and run once with their current values; the previous position and rotation become
    // the agent's.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }
    // Whether the agent's properties (parents included) name a talk animation or chore that
    // loads; false without an agent.
    bool HasTalkAnimation() const;

    // The process-wide list, in creation order.
    static WalkAnimator* GetFirst();
    WalkAnimator* GetNextInList() const { return mpNextAnimator; }
    static int32_t GetCount();

    static void DescribeMeta(MetaClassBuilder<WalkAnimator>& meta);

    // Fields the module keys set (see WalkAnimatorModuleKeys); the behaviours that read them
    // take them from here.
    bool mbBlendModes = true;
    float mForwardFadeInTime = 0.0f;
    float mModeBlendTime = 0.0f;
    HandleLock<WalkBoxes> mhWalkBoxes;
    float mPathTurnRate = 0.0f;
    TRange<float> mIdleScaleRange{0.0f, 0.0f};
    float mIdleForceStart = 0.0f;
    bool mbClampForwardRate = false;
    float mMinForwardRate = 0.0f;
    float mSpeedScale = 1.0f;
    bool mbForwardDriveEnabled = true;
    float mMaxForwardSpeed = 1000000.0f;
    float mWalkSpeed = 1.0805025f;
    float mRunSpeed = 3.0f;
    float mAcceleration = 1.0f;
    float mDeceleration = 1.0f;
    // Radians per second.
    float mMaxTurnRate = 3.0f * 3.14159265f;
    bool mbSteerWhileWalking = true;
    float mLeanInDecayMax = 300.0f;
    float mLeanInDecayMin = 200.0f;
    float mModeFadeInTime = 0.0f;
    float mStopFadeTime = 0.0f;
    float mIdleFadeInTime = 0.5f;
    float mHeadTurnMaxAngle = 45.0f;
    float mHeadTurnRate = 100.0f;
    float mHeadTurnBlendTime = 0.5f;
    bool mbStopAtWalkBoxEdges = false;
    // Radians.
    float mEdgeStopAngle = 20.0f * kDegreesToRadians;
    int32_t mMaxStillFrames = 10;
    bool mbPathingEnabled = false;
    bool mbSteerAlways = false;
    float mArriveDistance = 1.5f;
    float mArriveTime = 0.25f;
    float mStrafeBlendTime = 0.2f;
    bool mbUseNewWalkAnimator = false;
    bool mbSnapToWalkBoxes = false;

    // The agent node's world position and rotation after the last late update.
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    // Set by AgentSetRunning.
    bool mbRunning = false;
    // Set while SetAgent runs the callbacks again.
    bool mbReapplyingKeys = false;

private:
    // A key bound to a field: the callback stores the value.
    template <auto Field, typename T>
    void SetField(T value) {
        this->*Field = value;
    }
    // A key in degrees bound to a field kept in radians.
    template <float WalkAnimator::*Field>
    void SetRadians(float degrees) {
        this->*Field = degrees * kDegreesToRadians;
    }
    void SetIdleScaleRange(const TRange<float>& range);
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes);
    void BindKeys(PropertySet& props);

    WalkAnimator* mpPrevAnimator = nullptr;
    WalkAnimator* mpNextAnimator = nullptr;
    Ptr<Agent> mpAgent;
};
ENGINE_TYPE_NAME(WalkAnimator);
