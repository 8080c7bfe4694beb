// The IK animation objects: animation-like objects bound to a skeleton instance and a playback
// controller that hold one IKAnimatedValue per driven joint in an embedded Animation, so that
// per-joint transforms could reach the animation mixers.
//
//   InverseKinematicsBase        the binding (instance, controller, agent properties), the
//                                values, release and joint marking
//   InverseKinematicsDerived     the two chain classes' shared part: a chain solver from the IK
//                                skeleton, resets when the playback goes back in time
//   InverseKinematics ("ik")     follows the chain end of a target animation
//   InverseKinematicsAttach      follows a node of an agent
//   ParticleInverseKinematics ("ik")  copies the particle solver's joint transforms into values
//
// The particle IK skeleton gives no chain solver and no joint transforms, so with it the chain
// classes make their values and chain records but drive nothing (every solver call is skipped)
// and their values keep weight 0: the mixers keep the underlying pose. Nothing in the engine
// creates these objects; "ik" files load, and their only stored member is InverseKinematics's
// target animation (the two base classes are never serialized).
//
// Invariant: every value of an object's animation that this code made is an IKAnimatedValue
// whose owner is the object; a chain record's joint points into the bound instance's joint array.
//
// Lifetime: an object refers to its skeleton instance weakly (an instance that goes leaves it
// unbound), counts a reference on its controller and holds its property handle until Release
// or destruction; it owns its values and its chain solver. Threads: main thread only.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Core/Math/Transform.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/IK/IKSkeletonHooks.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

class Node;
class ResourceConcreteLocation;
class InverseKinematicsBase;

// One joint's transform as an IK object gives it: a Transform value of kind 3 (joint) with flag
// 0x200, weighted by mWeight (0 until a pose is pushed).
class IKAnimatedValue final : public AnimationValueInterfaceBase {
public:
    static constexpr uint32_t kValueKind = 3;

    IKAnimatedValue(InverseKinematicsBase* owner, const Symbol& name);
    IKAnimatedValue(const IKAnimatedValue&) = default;
    ~IKAnimatedValue() override = default;

    AnimationValueInterfaceBase* Clone() override;
    MetaClassDescription* GetValueClassDescription() override;
    // out is a ComputedValue<Transform>: the value, both contributions c x mWeight (c the
    // caller's contribution, 1 when none is given) and the remainder 1 - mWeight in the
    // additive factor, so a weight of 0 leaves the underlying pose to the mixer.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;

    InverseKinematicsBase* mpOwner = nullptr;
    Transform mValue;
    float mWeight = 0.0f;
};

class InverseKinematicsBase {
public:
    InverseKinematicsBase() = default;
    InverseKinematicsBase(const InverseKinematicsBase&) = delete;
    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    // Releases the binding; the animation destroys the values.
    virtual ~InverseKinematicsBase();

    // Removes this object's key callbacks from its property set and lets go of the property
    // handle, the skeleton instance and the controller.
    virtual void Release();
    // The per-frame step before the mixers run.
    virtual void Update() = 0;
    // Takes the solved joint transforms into the values.
    virtual void PushPose() = 0;
    // Every value's weight back to 0 (each class says so itself; the base has no behaviour).
    virtual void ClearWeights() = 0;
    // Hooks the object's keys and makes its values.
    virtual void SetUp() = 0;
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer() { return this; }

    // Releases any earlier binding, then binds to instance, controller and the agent's
    // property set (whose keys SetUp hooks).
    void Bind(SkeletonInstance* instance, PlaybackController* controller,
              const Handle<PropertySet>& properties);
    // Sets the IK mark (SklNodeData::eFlag_IKDriven) on the joint named by each value.
    void MarkJoints();

    SkeletonInstance* GetSkeletonInstance() const { return mpSkeletonInstance.Get(); }
    PlaybackController* GetController() const { return mpController.Get(); }
    PropertySet* GetProperties() const { return PropertySet::LoadSet(mhProperties); }
    // The values this code made, in animation order (others are skipped).
    IKAnimatedValue* GetIKValue(int32_t index) const;

    static void DescribeMeta(MetaClassBuilder<InverseKinematicsBase>& meta);

    Animation mAnimation;

protected:
    // Sets the weight of every value this code made to 0: what ClearWeights does in each class.
    void ZeroIKValueWeights();
    // Appends a value named name (owner this); null when the animation could not take it.
    IKAnimatedValue* AddIKValue(const Symbol& name);
    // Gives a value the transform transform in the joint's animation space: the position
    // divided per axis by the joint's translation scale and turned back by its reference
    // rotation; weight 1.
    static void TakeJointTransform(IKAnimatedValue& value, const SklNodeData& joint,
                                   const Transform& transform);

    WeakPtr<SkeletonInstance> mpSkeletonInstance;
    Ptr<PlaybackController> mpController;
    Handle<PropertySet> mhProperties;
};

class InverseKinematicsDerived : public InverseKinematicsBase {
public:
    InverseKinematicsDerived() = default;
    // Clears the values and deletes the chain solver before the base lets go.
    ~InverseKinematicsDerived() override;

    // Resets the chain solver when the controller's time went back, then keeps the time.
    void Update() override;
    // Values whose joint the IK skeleton gives a transform for take it with weight 1.
    void PushPose() override;
    void ClearWeights() override { ZeroIKValueWeights(); }
    MetaClassDescription* GetObjectMetaClassDescription() override;

    IKChainSolver* GetChainSolver() const { return mpChainSolver.get(); }
    float GetLastControllerTime() const { return mLastControllerTime; }

    static void DescribeMeta(MetaClassBuilder<InverseKinematicsDerived>& meta);

protected:
    // Asks the IK skeleton for a chain solver (none when the hook gives none).
    void CreateChainSolver(const Symbol& joint, int32_t count, bool flag);
    // Makes one value per joint for the first count joints from the joint named joint upwards.
    void AddChainValues(const Symbol& joint, int32_t count);
    // The stop operation's work: the values cleared and the chain solver deleted.
    void ResetAnimation();

    std::unique_ptr<IKChainSolver> mpChainSolver;
    float mLastControllerTime = 0.0f;
};

class InverseKinematics final : public InverseKinematicsDerived {
public:
    static constexpr Symbol kIKChainJoint{0xEC166A3C8CDCD4E6ull};
    static constexpr Symbol kIKChainLength{0x032CA08BEBB38E38ull};
    static constexpr Symbol kIKChainFlag{0xB0C17FC884E09A3Eull};
    static constexpr const char* kModuleFileName = "module_inversekinematics.prop";

    // One joint of the chain, from the chain joint up to the skeleton's root.
    struct ChainRecord {
        // The target animation's Transform joint value of the joint's name, or null.
        AnimationValueInterfaceBase* mpTargetValue = nullptr;
        SklNodeData* mpJoint = nullptr;
        // The joint's rest local transform (its skeleton entry's local rotation and position).
        Transform mRestLocal;
    };

    InverseKinematics() = default;
    ~InverseKinematics() override;

    // Empties the chain records, then the base release.
    void Release() override;
    // The goal from the target animation to the chain solver, then the chain update. Once the
    // skeleton instance is gone the chain records go and the solver is told nothing.
    void Update() override;
    // Hooks the chain keys, runs them once and builds the chain.
    void SetUp() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // Rebuilds the chain records, the values (the first mChainLength joints) and the solver.
    void BuildChain();
    // The chain joint's transform in the frame of the root joint's parent as the target
    // animation poses it at the controller's time (rest transforms where it has no value);
    // the identity once the skeleton instance is gone.
    Transform ComputeGoal();
    const std::vector<ChainRecord>& GetChain() const { return mChain; }

    void OnChainJoint(const Symbol& joint) { mChainJoint = joint; }
    void OnChainLength(int32_t length) { mChainLength = length; }
    void OnChainFlag(bool flag) { mbChainFlag = flag; }

    // 11: the target animation's length (loaded when needed), 1 without one.
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // 3: stops the animation (values cleared, chain solver deleted).
    static int32_t MetaStop(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);
    static void DescribeMeta(MetaClassBuilder<InverseKinematics>& meta);
    // The module defaults: chain joint "root", length 1, flag false.
    static void BuildDefaults(PropertySet& set);
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);

    HandleLock<Animation> mhTargetAnimation;
    Symbol mChainJoint;
    int32_t mChainLength = 0;
    bool mbChainFlag = false;

private:
    std::vector<ChainRecord> mChain;
};

class InverseKinematicsAttach final : public InverseKinematicsDerived {
public:
    static const Symbol kAttachAgent; // "Attach Agent"
    static constexpr Symbol kIKAttachNode{0xF9F37C1D7897E6DAull};
    static constexpr const char* kModuleFileName = "module_inversekinematicsattach.prop";

    InverseKinematicsAttach() = default;
    ~InverseKinematicsAttach() override = default;

    // When the skeleton instance and the attach node exist: the node's transform relative to
    // the instance's root node to the chain solver, then the chain update.
    void Update() override;
    // Hooks the four keys, runs them once, makes the values and asks for a chain solver.
    void SetUp() override;
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // The node followed: the own agent's (for "default") or the named agent's root node (for
    // "default") or node of that name; null when the agent or node is missing.
    Node* FindAttachNode() const;

    void OnChainJoint(const Symbol& joint) { mChainJoint = joint; }
    void OnChainLength(int32_t length) { mChainLength = length; }
    void OnAttachAgent(const Symbol& agent) { mAttachAgent = agent; }
    void OnAttachNode(const Symbol& node) { mAttachNode = node; }

    // 11: always 1. 3: as InverseKinematics's.
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaStop(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);
    static void DescribeMeta(MetaClassBuilder<InverseKinematicsAttach>& meta);
    // The module defaults: chain joint "root", length 1, attach agent and node "default".
    static void BuildDefaults(PropertySet& set);
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);

    Symbol mChainJoint;
    Symbol mAttachAgent;
    Symbol mAttachNode;
    int32_t mChainLength = 0;
};

class ParticleInverseKinematics final : public InverseKinematicsBase {
public:
    static constexpr const char* kModuleFileName = "module_particleinversekinematics.prop";

    ParticleInverseKinematics() = default;
    ~ParticleInverseKinematics() override = default;

    void Update() override {}
    // Value i takes the global transform of joint i's IK node (matched by index), weight 1.
    void PushPose() override;
    void ClearWeights() override { ZeroIKValueWeights(); }
    void SetUp() override {}
    MetaClassDescription* GetObjectMetaClassDescription() override;

    // 11: always 0. 3: succeeds and does nothing.
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaStop(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);
    static void DescribeMeta(MetaClassBuilder<ParticleInverseKinematics>& meta);
    // The module defaults: attach agent "default".
    static void BuildDefaults(PropertySet& set);
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);
};

// Writes the three IK object modules' default files into location; only run when asked. False
// when a file could not be written.
bool WriteInverseKinematicsModuleDefaults(const Ptr<ResourceConcreteLocation>& location);

ENGINE_TYPE_NAME(InverseKinematicsBase);
ENGINE_TYPE_NAME(InverseKinematicsDerived);
ENGINE_TYPE_NAME(InverseKinematics);
ENGINE_TYPE_NAME(InverseKinematicsAttach);
ENGINE_TYPE_NAME(ParticleInverseKinematics);
