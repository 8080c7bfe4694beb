// AnimationConstraintParameters: the animation-constraint agent module, which switches inverse
// kinematics on for an agent whose property set inherits "module_animation_constraints.prop".
// Its set-up (module slot 5, after the skeleton's) hangs one object on the agent's node, hooks
// the thirteen tuning keys of the agent's property set so that their values reach the agent's
// skeleton instance as its IK parameters, and then has the instance's IK skeleton made and set
// up (through IKSkeletonHooks). The module's default property set holds the thirteen keys and
// one node key per joint of the standard biped.
//
// Invariant: the key callbacks write the skeleton instance's IKParameters, never this object's
// members, which keep their constructed values and serve the description only. An object owns
// at most one callback per key on its agent's property set (HookKeys unhooks first).
//
// Lifetime: object data of the agent's node under the empty name, deleted with the node's object
// data; the destructor unhooks the keys. The agent outlives it. Threads: main thread only.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class ResourceConcreteLocation;
class SkeletonInstance;

class AnimationConstraintParameters {
public:
    static constexpr const char* kModuleFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleAnimationConstraints);

    // The module's keys, known by their Symbol values only.
    static constexpr Symbol kUseAnimationConstraints{0xF94277FC23945500ull};
    static constexpr Symbol kUseSpineEcho{0x26A118E68EB2FB3Aull};
    static constexpr Symbol kLockToAnimLeftWrist{0xE11ABCF553DF802Aull};
    static constexpr Symbol kLockToAnimLeftWristOffset{0xC0F10FD9B573756Aull};
    static constexpr Symbol kLockToAnimRightWrist{0xAFF7798B5E524E57ull};
    static constexpr Symbol kLockToAnimRightWristOffset{0x71B00B195C4ED9B6ull};
    static constexpr Symbol kLockToNodeLeftWrist{0x04AB001762BEAF9Dull};
    static constexpr Symbol kLockToNodeLeftWristOffset{0x466B0104FE4C819Full};
    static constexpr Symbol kLockToNodeRightWrist{0xF50D0A3E2E487D27ull};
    static constexpr Symbol kLockToNodeRightWristOffset{0xD1969600431ED982ull};
    static constexpr Symbol kUseLimitConstraints{0xF6064D763ACB24E8ull};
    static constexpr Symbol kUseBoneLengthConstraints{0xD26D931E7D522A90ull};
    static constexpr Symbol kEchoSkipsSpine4AndNeck2{0x9ED8ADD249CA067Eull};

    AnimationConstraintParameters() = default;
    // A copy holds the members and a reference on the agent, but none of the source's key
    // callbacks (the destructor removes only the object's own).
    AnimationConstraintParameters(const AnimationConstraintParameters&) = default;
    AnimationConstraintParameters& operator=(const AnimationConstraintParameters&) = delete;
    ~AnimationConstraintParameters();

    static void DescribeMeta(MetaClassBuilder<AnimationConstraintParameters>& meta);

    // The module set-up (slot 5): for an agent that inherits moduleFile (through any depth of
    // parents) and has a node, a new object hooked to the agent and hung on its node; then the
    // agent's skeleton instance, when it has one, gets its IK skeleton.
    static void Attach(Agent* agent, const Handle<PropertySet>& moduleFile);
    // Unhooks, binds to agent, registers one callback per key on the agent's property set and
    // runs this object's callbacks once with the keys' current values.
    void HookKeys(Agent* agent);
    // Removes this object's callbacks from the agent's property set and lets go of the agent.
    void UnhookKeys();
    Agent* GetAgent() const { return mpAgent.Get(); }

    // The key callbacks: each stores its value (the weights other than the master weight
    // clamped to [0, 1]; a weight that is not a number, or a master weight that is not
    // finite, as 0) into the agent's skeleton instance; nothing when it has none.
    void OnUseAnimationConstraints(float value);
    void OnUseSpineEcho(float value);
    void OnLockToAnimLeftWrist(float value);
    void OnLockToAnimRightWrist(float value);
    void OnLockToNodeLeftWrist(float value);
    void OnLockToNodeRightWrist(float value);
    void OnLockToAnimLeftWristOffset(const Transform& value);
    void OnLockToAnimRightWristOffset(const Transform& value);
    void OnLockToNodeLeftWristOffset(const Transform& value);
    void OnLockToNodeRightWristOffset(const Transform& value);
    void OnUseLimitConstraints(float value);
    void OnUseBoneLengthConstraints(float value);
    void OnEchoSkipsSpine4AndNeck2(bool value);

    // Fills set with the module's defaults: the thirteen keys, then the node key of every joint
    // of the standard biped.
    static void BuildDefaultPropertySet(PropertySet& set);
    // Stores the defaults as "module_animation_constraints.prop" in location; only run when
    // asked. False when the file could not be written.
    static bool WriteDefaultPropertySet(const Ptr<ResourceConcreteLocation>& location);

    // The described members (constructor values; see the file comment).
    float mUseAnimationConstraints = 0.0f;
    float mUseSpineEcho = 0.5f;
    float mLockToAnimLeftWrist = 1.0f;
    float mLockToAnimRightWrist = 1.0f;
    float mLockToNodeLeftWrist = 0.0f;
    float mLockToNodeRightWrist = 0.0f;
    Transform mLockToAnimLeftWristOffset;
    Transform mLockToAnimRightWristOffset;
    Transform mLockToNodeLeftWristOffset;
    Transform mLockToNodeRightWristOffset;
    float mUseLimitConstraints = 1.0f;
    float mUseBoneLengthConstraints = 1.0f;
    int32_t mEchoSkipsSpine4AndNeck2 = 1; // not described
    Ptr<Agent> mpAgent;

private:
    // The agent's skeleton instance, or null.
    SkeletonInstance* Instance() const;
};
ENGINE_TYPE_NAME(AnimationConstraintParameters);
