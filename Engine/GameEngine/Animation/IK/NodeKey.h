// NodeKey and its family: the per-joint settings of inverse kinematics, held as values in an
// agent's property set under a key chosen by the joint's name (ParticleIKNode binds them).
//
// Class tree: NodeKey (translation-rate limits) is the base; RootKey (rotation-rate limits of
// the root) and JointKey (bone length) derive from it; the six joint-key leaves derive from
// JointKey. Each class answers its own checked downcast (GetRootKey, GetBallJointKey ...) and
// every leaf also answers GetJointKey (JointKey itself answers null, as NodeKey does); no other
// cross answers exist (a BallTwistJointKey is not a BallJointKey). Angles are in degrees, rates per second,
// -1 means no limit.
//
// Invariant: the default node key (DefaultNodeKey) is one process-wide NodeKey with the class
// defaults; every joint whose key is missing points at it, and nothing writes it.
//
// Lifetime: key values live in the property set that holds them; nodes never own them. The
// default key lives from first use until exit. Threads: main thread only (the default key is
// made under the local-static guard).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>

class RootKey;
class JointKey;
class PivotJointKey;
class BallJointKey;
class HingeJointKey;
class BallTwistJointKey;
class LinkedBallTwistJointKey;
class PlaceableBallTwistJointKey;

// The reference frames of rate limits ("World", "Root", "Parent").
enum IKReferenceFrame : int32_t {
    eIKFrame_World = 0,
    eIKFrame_Root = 1,
    eIKFrame_Parent = 2,
};

// The lock modes of the placement switches ("pos & rot", "pos", "rot").
enum IKLockMode : int32_t {
    eIKLock_PositionAndRotation = 0,
    eIKLock_Position = 1,
    eIKLock_Rotation = 2,
};

class NodeKey {
public:
    NodeKey() = default;
    NodeKey(const NodeKey&) = default;
    NodeKey& operator=(const NodeKey&) = default;
    virtual ~NodeKey() = default;

    virtual RootKey* GetRootKey() { return nullptr; }
    virtual JointKey* GetJointKey() { return nullptr; }
    virtual PivotJointKey* GetPivotJointKey() { return nullptr; }
    virtual BallJointKey* GetBallJointKey() { return nullptr; }
    virtual HingeJointKey* GetHingeJointKey() { return nullptr; }
    virtual BallTwistJointKey* GetBallTwistJointKey() { return nullptr; }
    virtual LinkedBallTwistJointKey* GetLinkedBallTwistJointKey() { return nullptr; }
    virtual PlaceableBallTwistJointKey* GetPlaceableBallTwistJointKey() { return nullptr; }
    // The description of the key's own class, so that code holding a key through this base
    // finds its concrete type; null for NodeKey and JointKey, which are not described.
    virtual MetaClassDescription* GetObjectMetaClassDescription() { return nullptr; }
    // The address of the complete key object (the start of the most-derived class).
    virtual void* GetMetaObjectPointer() { return this; }

    // The shared key of joints without one of their own (see the file comment).
    static NodeKey& DefaultNodeKey();
    // The key a value of class description stands for, or null when it is not one of the
    // described key classes (RootKey and the six joint keys).
    static NodeKey* FromValue(void* value, const MetaClassDescription* description);

    bool mTranslationConstraint__Enabled = false;
    int32_t mTranslationConstraint_ReferenceFrame = eIKFrame_World;
    float mTranslationConstraint_MaxVelocity = -1.0f;
    float mTranslationConstraint_MaxAcceleration = -1.0f;
};

// The root joint's key: translation and rotation rates (no reference frame: always the world).
class RootKey : public NodeKey {
public:
    RootKey* GetRootKey() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<RootKey>& meta);

    bool mRotationConstraint__Enabled = false;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
    float mRotationConstraint_MaxTwistAngularVelocity = -1.0f;
    float mRotationConstraint_MaxTwistAngularAcceleration = -1.0f;
};

// Not a key of its own: only the leaves below answer GetJointKey.
class JointKey : public NodeKey {
public:
    bool mBoneLengthConstraint__Enabled = true;
    bool mBoneLengthConstraint_RestRelative = false;
    float mBoneLengthConstraint_NodeMobility = 1.0f;
    float mBoneLengthConstraint_ParentMobility = 1.0f;
};

// The rotation-rate members every joint-key leaf has.
struct JointKeyRotationRates {
    bool mRotationConstraint__Enabled = false;
    int32_t mRotationConstraint_ReferenceFrame = eIKFrame_World;
    float mRotationConstraint_MaxBendAngularVelocity = -1.0f;
    float mRotationConstraint_MaxBendAngularAcceleration = -1.0f;
};

class PivotJointKey : public JointKey, public JointKeyRotationRates {
public:
    PivotJointKey* GetPivotJointKey() override { return this; }
    JointKey* GetJointKey() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<PivotJointKey>& meta);

    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MinHorizontalBendAngle = 0.0f;
    float mAngleConstraint_MaxHorizontalBendAngle = 0.0f;
    float mAngleConstraint_MinVerticalBendAngle = 0.0f;
    float mAngleConstraint_MaxVerticalBendAngle = 0.0f;
};

class BallJointKey : public JointKey, public JointKeyRotationRates {
public:
    BallJointKey* GetBallJointKey() override { return this; }
    JointKey* GetJointKey() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<BallJointKey>& meta);

    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MaxBendAngle = 0.0f;
};

class HingeJointKey : public JointKey, public JointKeyRotationRates {
public:
    HingeJointKey* GetHingeJointKey() override { return this; }
    JointKey* GetJointKey() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<HingeJointKey>& meta);

    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MinBendAngle = 0.0f;
    float mAngleConstraint_MaxBendAngle = 0.0f;
};

// The members of the three twisting keys: bend and twist limits, bend and twist rates.
struct TwistingJointKeyMembers : JointKeyRotationRates {
    bool mAngleConstraint__Enabled = false;
    float mAngleConstraint_MaxBendAngle = 0.0f;
    float mAngleConstraint_MinTwistAngle = 0.0f;
    float mAngleConstraint_MaxTwistAngle = 0.0f;
    float mRotationConstraint_MaxTwistAngularVelocity = -1.0f;
    float mRotationConstraint_MaxTwistAngularAcceleration = -1.0f;
};

class BallTwistJointKey : public JointKey, public TwistingJointKeyMembers {
public:
    BallTwistJointKey* GetBallTwistJointKey() override { return this; }
    JointKey* GetJointKey() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<BallTwistJointKey>& meta);
};

class PlaceableBallTwistJointKey : public JointKey, public TwistingJointKeyMembers {
public:
    PlaceableBallTwistJointKey* GetPlaceableBallTwistJointKey() override { return this; }
    JointKey* GetJointKey() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<PlaceableBallTwistJointKey>& meta);

    bool mPlacementLockToAnimConstraint__Enabled = false;
    int32_t mPlacementLockToAnimConstraint_LockMode = eIKLock_PositionAndRotation;
    bool mPlacementLockToNodeConstraint__Enabled = false;
    // A value of the placement-node names (0 "world" to 55 "ankle_R").
    int32_t mPlacementLockToNodeConstraint_Node = 0;
    int32_t mPlacementLockToNodeConstraint_LockMode = eIKLock_PositionAndRotation;
};

class LinkedBallTwistJointKey : public JointKey, public TwistingJointKeyMembers {
public:
    LinkedBallTwistJointKey() { mRotationConstraint_ReferenceFrame = eIKFrame_Parent; }
    LinkedBallTwistJointKey* GetLinkedBallTwistJointKey() override { return this; }
    JointKey* GetJointKey() override { return this; }
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<LinkedBallTwistJointKey>& meta);

    bool mLinkBendConstraint__Enabled = false;
    float mLinkBendConstraint_Strength = 0.0f;
    // In frames at 30 per second.
    float mLinkBendConstraint_EchoDelay = 0.0f;
    bool mLinkTwistConstraint__Enabled = false;
    float mLinkTwistConstraint_Strength = 0.0f;
    float mLinkTwistConstraint_EchoDelay = 0.0f;
};

// The names of the placement-node values, 0 "world" to 55 "ankle_R".
inline constexpr int32_t kIKPlacementNodeCount = 56;
extern const MetaEnumValue kIKPlacementNodeNames[kIKPlacementNodeCount];

ENGINE_TYPE_NAME(RootKey);
ENGINE_TYPE_NAME(PivotJointKey);
ENGINE_TYPE_NAME(BallJointKey);
ENGINE_TYPE_NAME(HingeJointKey);
ENGINE_TYPE_NAME(BallTwistJointKey);
ENGINE_TYPE_NAME(PlaceableBallTwistJointKey);
ENGINE_TYPE_NAME(LinkedBallTwistJointKey);
