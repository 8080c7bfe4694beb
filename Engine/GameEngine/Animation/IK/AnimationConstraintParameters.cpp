/*
 * Carries an agent's animation-constraint properties into its skeleton instance and builds the
 * module's default property set. Attach creates the parameters object, hooks it to the agent's
 * keys, hangs it on the agent's node and finally asks for the IK skeleton to be set up. From then
 * on a key callback looks up the skeleton instance through mpAgent and writes one field of its
 * mIKParameters. The defaults are a separate path: BuildDefaultPropertySet fills a set with the
 * tuning keys and the joint keys, and WriteDefaultPropertySet saves such a set.
 */
#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/IK/IKSkeletonHooks.h"
#include "GameEngine/Animation/IK/NodeKey.h"
#include "GameEngine/Animation/IK/ParticleIKNode.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <algorithm>
#include <cmath>

namespace {

// A weight read from the agent's properties: limited to [0, 1]; a value that is not a number
// switches its part off (clamping would keep it, and it would spread into every pose).
float ClampUnit(float value) {
    // The NaN test has to come first, since std::clamp compares with < and would hand NaN back.
    // Otherwise 1.7 gives 1, -0.2 gives 0, and an infinity ends at the nearer limit.
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

// --- The default node keys ---------------------------------------------------------------------

// Every joint key of the default set: bone length on and rest-relative, rotation rates off.
template <typename Key>
Key DefaultJointKey(float nodeMobility, float parentMobility, bool angleOn) {
    // Fields not assigned here keep the key type's own defaults; the helpers below then add the
    // limits of their joint type.
    Key key;
    key.mBoneLengthConstraint__Enabled = true;
    key.mBoneLengthConstraint_RestRelative = true;
    key.mBoneLengthConstraint_NodeMobility = nodeMobility;
    key.mBoneLengthConstraint_ParentMobility = parentMobility;
    key.mAngleConstraint__Enabled = angleOn;
    return key;
}

// Angles are in degrees, as in the other helpers. The limits are stored even when angleOn is
// false, so a joint such as the pelvis carries limits with its angle constraint switched off.
BallTwistJointKey BallTwist(float node, float parent, bool angleOn, float bend, float minTwist,
                            float maxTwist) {
    BallTwistJointKey key = DefaultJointKey<BallTwistJointKey>(node, parent, angleOn);
    key.mAngleConstraint_MaxBendAngle = bend;
    key.mAngleConstraint_MinTwistAngle = minTwist;
    key.mAngleConstraint_MaxTwistAngle = maxTwist;
    return key;
}

BallJointKey Ball(float bend) {
    BallJointKey key = DefaultJointKey<BallJointKey>(1.0f, 0.0f, true);
    key.mAngleConstraint_MaxBendAngle = bend;
    return key;
}

// Unlike Ball, a hinge has a signed bend range and gives both ends of the bone mobility 1.
HingeJointKey Hinge(bool angleOn, float minBend, float maxBend) {
    HingeJointKey key = DefaultJointKey<HingeJointKey>(1.0f, 1.0f, angleOn);
    key.mAngleConstraint_MinBendAngle = minBend;
    key.mAngleConstraint_MaxBendAngle = maxBend;
    return key;
}

// A neck or spine joint: twist limits +-twist, bend 22.5, parent frame, both links at the given
// strengths with the same echo delay (frames at 30 per second).
LinkedBallTwistJointKey Linked(float parent, bool angleOn, float twist, float bendStrength,
                               float twistStrength, float delay) {
    LinkedBallTwistJointKey key = DefaultJointKey<LinkedBallTwistJointKey>(1.0f, parent, angleOn);
    key.mAngleConstraint_MaxBendAngle = 22.5f;
    // One positive value makes a symmetric range: 25 becomes -25 to 25.
    key.mAngleConstraint_MinTwistAngle = -twist;
    key.mAngleConstraint_MaxTwistAngle = twist;
    key.mRotationConstraint_ReferenceFrame = eIKFrame_Parent;
    key.mLinkBendConstraint__Enabled = true;
    key.mLinkBendConstraint_Strength = bendStrength;
    // Bend and twist share the delay, so both echoes of a joint stay in step. A delay of 6 at 30
    // frames per second is 0.2 seconds.
    key.mLinkBendConstraint_EchoDelay = delay;
    key.mLinkTwistConstraint__Enabled = true;
    key.mLinkTwistConstraint_Strength = twistStrength;
    key.mLinkTwistConstraint_EchoDelay = delay;
    return key;
}

// A wrist or ankle: anchored to the animation and locked to the world, both "pos & rot".
PlaceableBallTwistJointKey Placeable(bool angleOn, float twist) {
    // Node mobility 0 and parent mobility 1 are the reverse of Ball's pair.
    PlaceableBallTwistJointKey key = DefaultJointKey<PlaceableBallTwistJointKey>(0.0f, 1.0f, angleOn);
    key.mAngleConstraint_MaxBendAngle = 30.0f;
    key.mAngleConstraint_MinTwistAngle = -twist;
    key.mAngleConstraint_MaxTwistAngle = twist;
    // Both locks are enabled in the key itself; how strongly the wrists follow them is tuned apart
    // from this, by the module's wrist weights, which default to 1 for the animation lock and 0
    // for the node lock.
    key.mPlacementLockToAnimConstraint__Enabled = true;
    key.mPlacementLockToAnimConstraint_LockMode = eIKLock_PositionAndRotation;
    key.mPlacementLockToNodeConstraint__Enabled = true;
    key.mPlacementLockToNodeConstraint_Node = 0; // "world"
    key.mPlacementLockToNodeConstraint_LockMode = eIKLock_PositionAndRotation;
    return key;
}

// Used for the eyes: the horizontal range is symmetric, the vertical one is not (-28 to 10).
PivotJointKey Pivot() {
    PivotJointKey key = DefaultJointKey<PivotJointKey>(0.0f, 1.0f, true);
    key.mAngleConstraint_MinHorizontalBendAngle = -30.0f;
    key.mAngleConstraint_MaxHorizontalBendAngle = 30.0f;
    key.mAngleConstraint_MinVerticalBendAngle = -28.0f;
    key.mAngleConstraint_MaxVerticalBendAngle = 10.0f;
    return key;
}

template <typename Key>
void SetNodeKey(PropertySet& set, const char* joint, const Key& key) {
    // The joint name is first turned into the property name that ParticleIKNode defines for node
    // keys, so the joint and its key are matched by name alone. Key stays a template parameter so
    // that the value is stored with its concrete joint type.
    set.SetKeyValue(ParticleIKNode::NodeKeyPropertyOf(Symbol(joint)), key);
}

// Gives both sides the same key: "elbow" fills "elbow_L" and "elbow_R". It suits only joints whose
// limits need no mirroring, since the values are not negated for the right side.
void SetSidedNodeKeys(PropertySet& set, const char* stem, const HingeJointKey& key) {
    for (const char* side : {"_L", "_R"}) {
        const String name = String(stem) + side;
        set.SetKeyValue(ParticleIKNode::NodeKeyPropertyOf(Symbol(name)), key);
    }
}

// A name may be set more than once only by mistake, so each joint appears in a single call or loop
// below. The joint type chosen here decides which constraint fields the joint's key has.
void BuildDefaultNodeKeys(PropertySet& set) {
    SetNodeKey(set, "Head", BallTwist(0.0f, 1.0f, true, 22.5f, -35.0f, 35.0f));
    // From neck2 down to spine1 the echo delay grows by one frame per joint, from 1 to 6, while
    // the strengths fall or stay equal. A joint inserted in this chain needs the delays after it
    // renumbered to keep the even steps.
    SetNodeKey(set, "neck2", Linked(1.0f, true, 30.0f, 0.5f, 0.5f, 1.0f));
    SetNodeKey(set, "Neck", Linked(1.0f, true, 25.0f, 0.5f, 0.5f, 2.0f));
    SetNodeKey(set, "spine4", Linked(1.0f, false, 25.0f, 0.09375f, 0.25f, 3.0f));
    SetNodeKey(set, "spine3", Linked(1.0f, false, 20.0f, 0.09375f, 0.25f, 4.0f));
    SetNodeKey(set, "spine2", Linked(1.0f, false, 15.0f, 0.0625f, 0.125f, 5.0f));
    // The lowest spine joint is the only linked one with parent mobility 0.
    SetNodeKey(set, "spine1", Linked(0.0f, false, 15.0f, 0.0625f, 0.0625f, 6.0f));
    SetNodeKey(set, "Root", RootKey());
    SetNodeKey(set, "pelvis", BallTwist(1.0f, 0.0f, false, 22.5f, -15.0f, 15.0f));
    SetNodeKey(set, "shoulder_L", Ball(90.0f));
    SetNodeKey(set, "shoulder_R", Ball(90.0f));
    // The arms' twist ranges mirror each other: negating and swapping -90 to 180 gives -180 to 90.
    // That is why the two sides are set separately.
    SetNodeKey(set, "arm_L", BallTwist(1.0f, 1.0f, true, 90.0f, -90.0f, 180.0f));
    SetNodeKey(set, "arm_R", BallTwist(1.0f, 1.0f, true, 90.0f, -180.0f, 90.0f));
    SetSidedNodeKeys(set, "elbow", Hinge(true, -10.0f, 170.0f));
    SetNodeKey(set, "wrist_L", Placeable(true, 90.0f));
    SetNodeKey(set, "wrist_R", Placeable(true, 90.0f));
    SetNodeKey(set, "leg_L", Ball(90.0f));
    SetNodeKey(set, "leg_R", Ball(90.0f));
    SetSidedNodeKeys(set, "knee", Hinge(true, -5.0f, 160.0f));
    // The ankles share the wrists' key type, but with the angle constraint off and a narrower
    // twist of 30.
    SetNodeKey(set, "ankle_L", Placeable(false, 30.0f));
    SetNodeKey(set, "ankle_R", Placeable(false, 30.0f));
    SetNodeKey(set, "eye_L", Pivot());
    SetNodeKey(set, "eye_R", Pivot());
    SetSidedNodeKeys(set, "thumb1", Hinge(false, -90.0f, 90.0f));
    SetSidedNodeKeys(set, "thumb2", Hinge(true, -45.0f, 60.0f));
    SetSidedNodeKeys(set, "thumb3", Hinge(true, -45.0f, 90.0f));
    for (const char* finger : {"indexF1", "middleF1", "pinkyF1"}) {
        SetSidedNodeKeys(set, finger, Hinge(true, -20.0f, 90.0f));
    }
    SetNodeKey(set, "ringF1_L", Hinge(true, -10.0f, 90.0f));
    SetNodeKey(set, "ringF1_R", Hinge(true, -20.0f, 90.0f));
    for (const char* finger : {"indexF2", "middleF2", "ringF2", "pinkyF2"}) {
        SetSidedNodeKeys(set, finger, Hinge(true, -5.0f, 120.0f));
    }
    for (const char* finger : {"indexF3", "ringF3", "pinkyF3"}) {
        SetSidedNodeKeys(set, finger, Hinge(true, -45.0f, 90.0f));
    }
    // Set apart from the other third finger joints because its upper limit is 100 instead of 90.
    SetSidedNodeKeys(set, "middleF3", Hinge(true, -45.0f, 100.0f));
}

} // namespace

AnimationConstraintParameters::~AnimationConstraintParameters() {
    // The property set's callbacks are bound to this object, so they must be gone before its
    // memory is.
    UnhookKeys();
}

void AnimationConstraintParameters::DescribeMeta(MetaClassBuilder<AnimationConstraintParameters>& meta) {
    using P = AnimationConstraintParameters;
    // The agent pointer is described through its base type Ptr<PtrBase>, while the other members
    // use their own types.
    meta.DefaultObjectFunctions()
        .Member<&P::mUseAnimationConstraints>("mUseAnimationConstraints")
        .Member<&P::mUseSpineEcho>("mUseSpineEcho")
        .Member<&P::mLockToAnimLeftWrist>("mLockToAnimLeftWrist")
        .Member<&P::mLockToAnimRightWrist>("mLockToAnimRightWrist")
        .Member<&P::mLockToNodeLeftWrist>("mLockToNodeLeftWrist")
        .Member<&P::mLockToNodeRightWrist>("mLockToNodeRightWrist")
        .Member<&P::mLockToAnimLeftWristOffset>("mLockToAnimLeftWristOffset")
        .Member<&P::mLockToAnimRightWristOffset>("mLockToAnimRightWristOffset")
        .Member<&P::mLockToNodeLeftWristOffset>("mLockToNodeLeftWristOffset")
        .Member<&P::mLockToNodeRightWristOffset>("mLockToNodeRightWristOffset")
        .Member<&P::mUseLimitConstraints>("mUseLimitConstraints")
        .Member<&P::mUseBoneLengthConstraints>("mUseBoneLengthConstraints")
        .MemberAs<Ptr<PtrBase>, &P::mpAgent>("mpAgent");
}

void AnimationConstraintParameters::Attach(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // The object is stored on the agent's node, so an agent without one has nowhere to keep it and
    // is left unchanged.
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode) {
        return;
    }
    MetaClassDescription* type = GetMetaClassDescription<AnimationConstraintParameters>();
    auto* parameters = static_cast<AnimationConstraintParameters*>(MetaClassDescription::New(type));
    if (parameters == nullptr) {
        return;
    }
    // Hooking comes before the object is handed to the node, and it also runs the callbacks once,
    // so the skeleton instance already has the agent's values when the set-up below starts.
    parameters->HookKeys(agent);
    if (!agent->mpNode->AddObjData(type, Symbol(), parameters)) {
        // Until AddObjData succeeds the object still belongs to this function. Deleting it also
        // runs the destructor, which takes back the callbacks just registered.
        MetaClassDescription::Delete(type, parameters);
        return;
    }
    // The instance holds the parameters by now, so the set-up reads the echo-skip switch and
    // the wrist offsets the agent's keys give.
    SkeletonInstance* instance = SkeletonInstance::Of(agent);
    if (instance != nullptr) {
        // The set-up is reached through a function pointer that may be null; then the parameters
        // stay attached and only the IK set-up is skipped.
        if (auto setUp = IKSkeletonHooks::Get().mpSetUpSkeleton) {
            setUp(instance);
        }
    }
}

void AnimationConstraintParameters::HookKeys(Agent* agent) {
    // Must run before mpAgent changes, because UnhookKeys finds the old property set through it.
    // It also keeps a second call from registering every key twice.
    UnhookKeys();
    // Set before any callback can run: the callbacks reach the skeleton instance through mpAgent.
    mpAgent = agent;
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent);
    // Without a property set the object stays bound to the agent but has no callbacks, and the
    // instance's parameters are left as they were.
    if (props == nullptr) {
        return;
    }
    using P = AnimationConstraintParameters;
    // Each handler's parameter type has to fit the value stored under its key: float for weights,
    // Transform for offsets and bool for the echo switch, as BuildDefaultPropertySet stores them.
    props->AddKeyCallback(kUseAnimationConstraints, MakeMethodDelegate(this, &P::OnUseAnimationConstraints));
    props->AddKeyCallback(kUseSpineEcho, MakeMethodDelegate(this, &P::OnUseSpineEcho));
    props->AddKeyCallback(kLockToAnimLeftWrist, MakeMethodDelegate(this, &P::OnLockToAnimLeftWrist));
    props->AddKeyCallback(kLockToAnimLeftWristOffset,
                          MakeMethodDelegate(this, &P::OnLockToAnimLeftWristOffset));
    props->AddKeyCallback(kLockToAnimRightWrist, MakeMethodDelegate(this, &P::OnLockToAnimRightWrist));
    props->AddKeyCallback(kLockToAnimRightWristOffset,
                          MakeMethodDelegate(this, &P::OnLockToAnimRightWristOffset));
    props->AddKeyCallback(kLockToNodeLeftWrist, MakeMethodDelegate(this, &P::OnLockToNodeLeftWrist));
    props->AddKeyCallback(kLockToNodeLeftWristOffset,
                          MakeMethodDelegate(this, &P::OnLockToNodeLeftWristOffset));
    props->AddKeyCallback(kLockToNodeRightWrist, MakeMethodDelegate(this, &P::OnLockToNodeRightWrist));
    props->AddKeyCallback(kLockToNodeRightWristOffset,
                          MakeMethodDelegate(this, &P::OnLockToNodeRightWristOffset));
    props->AddKeyCallback(kUseLimitConstraints, MakeMethodDelegate(this, &P::OnUseLimitConstraints));
    props->AddKeyCallback(kUseBoneLengthConstraints,
                          MakeMethodDelegate(this, &P::OnUseBoneLengthConstraints));
    props->AddKeyCallback(kEchoSkipsSpine4AndNeck2, MakeMethodDelegate(this, &P::OnEchoSkipsSpine4AndNeck2));
    // Registration alone leaves the instance untouched, so the present values are pushed once
    // here, after the last key is hooked. Passing this limits the run to this object's callbacks.
    props->CallAllCallbacks(this);
}

void AnimationConstraintParameters::UnhookKeys() {
    // The removal needs the agent, so the pointer is cleared only afterwards.
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    mpAgent = nullptr;
}

SkeletonInstance* AnimationConstraintParameters::Instance() const {
    // Looked up on every call and not cached, so no pointer to an instance is held between
    // callbacks. A value that arrives while there is no instance is dropped, not kept for later.
    return SkeletonInstance::Of(mpAgent.Get());
}

void AnimationConstraintParameters::OnUseAnimationConstraints(float value) {
    // The master weight is stored as given: above 1 it scales the corrections up. A value
    // that is not finite scales nothing sensibly and switches the solve off.
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mUseAnimationConstraints = std::isfinite(value) ? value : 0.0f;
    }
}
void AnimationConstraintParameters::OnUseSpineEcho(float value) {
    if (SkeletonInstance* instance = Instance()) {
        // The weights below are limited the same way: a key value of 2 arrives as 1, and NaN
        // arrives as 0.
        instance->mIKParameters.mUseSpineEcho = ClampUnit(value);
    }
}
void AnimationConstraintParameters::OnLockToAnimLeftWrist(float value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mLockToAnimLeftWrist = ClampUnit(value);
    }
}
void AnimationConstraintParameters::OnLockToAnimRightWrist(float value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mLockToAnimRightWrist = ClampUnit(value);
    }
}
void AnimationConstraintParameters::OnLockToNodeLeftWrist(float value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mLockToNodeLeftWrist = ClampUnit(value);
    }
}
void AnimationConstraintParameters::OnLockToNodeRightWrist(float value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mLockToNodeRightWrist = ClampUnit(value);
    }
}
void AnimationConstraintParameters::OnLockToAnimLeftWristOffset(const Transform& value) {
    if (SkeletonInstance* instance = Instance()) {
        // Offsets are stored exactly as given; unlike the weights they pass through no range or
        // NaN check.
        instance->mIKParameters.mLockToAnimLeftWristOffset = value;
    }
}
void AnimationConstraintParameters::OnLockToAnimRightWristOffset(const Transform& value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mLockToAnimRightWristOffset = value;
    }
}
void AnimationConstraintParameters::OnLockToNodeLeftWristOffset(const Transform& value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mLockToNodeLeftWristOffset = value;
    }
}
void AnimationConstraintParameters::OnLockToNodeRightWristOffset(const Transform& value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mLockToNodeRightWristOffset = value;
    }
}
void AnimationConstraintParameters::OnUseLimitConstraints(float value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mUseLimitConstraints = ClampUnit(value);
    }
}
void AnimationConstraintParameters::OnUseBoneLengthConstraints(float value) {
    if (SkeletonInstance* instance = Instance()) {
        instance->mIKParameters.mUseBoneLengthConstraints = ClampUnit(value);
    }
}
void AnimationConstraintParameters::OnEchoSkipsSpine4AndNeck2(bool value) {
    if (SkeletonInstance* instance = Instance()) {
        // The parameter block holds this switch as a number, hence the explicit 1 or 0.
        instance->mIKParameters.mbEchoSkipsSpine4AndNeck2 = value ? 1 : 0;
    }
}

// Existing values under these keys are replaced, and other keys in the set are not touched. A new
// tuning key needs an entry here, a callback and its registration in HookKeys.
void AnimationConstraintParameters::BuildDefaultPropertySet(PropertySet& set) {
    set.SetKeyValue(kUseAnimationConstraints, 1.0f);
    set.SetKeyValue(kUseSpineEcho, 0.5f);
    set.SetKeyValue(kLockToAnimLeftWrist, 1.0f);
    // A default-constructed Transform serves as the starting offset for all four wrist locks.
    set.SetKeyValue(kLockToAnimLeftWristOffset, Transform());
    set.SetKeyValue(kLockToAnimRightWrist, 1.0f);
    set.SetKeyValue(kLockToAnimRightWristOffset, Transform());
    set.SetKeyValue(kLockToNodeLeftWrist, 0.0f);
    set.SetKeyValue(kLockToNodeLeftWristOffset, Transform());
    set.SetKeyValue(kLockToNodeRightWrist, 0.0f);
    set.SetKeyValue(kLockToNodeRightWristOffset, Transform());
    set.SetKeyValue(kUseLimitConstraints, 1.0f);
    set.SetKeyValue(kUseBoneLengthConstraints, 1.0f);
    set.SetKeyValue(kEchoSkipsSpine4AndNeck2, true);
    // The joint keys go into the same set as the tuning keys, so an agent inheriting the module
    // receives both.
    BuildDefaultNodeKeys(set);
}

bool AnimationConstraintParameters::WriteDefaultPropertySet(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    BuildDefaultPropertySet(defaults);
    // The set is built afresh on each call, so the saved file reflects the defaults in code and
    // not any agent's current values.
    return PropertySetCache::SaveToResourceLocation(location, String(kModuleFileName), defaults);
}
