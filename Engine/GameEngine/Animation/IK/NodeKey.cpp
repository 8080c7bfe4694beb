/*
 * Describes the IK key classes to the reflection system and finds the NodeKey inside a value whose
 * type is known only at run time. Each DescribeMeta first calls KeyClass for the common operations
 * and then registers its members, mostly through group templates shared between the classes. The
 * order of those calls is the order of the members, so moving one changes the described layout.
 * FromValue and the GetObjectMetaClassDescription methods rely on the same class descriptions, one
 * to recognise a type and the others to report it.
 */
#include "GameEngine/Animation/IK/NodeKey.h"

#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"

#include <type_traits>

// Each value equals its position in the table, from 0 to 55. The right hand does not list its
// fingers in the left hand's order, so no fixed offset leads from one side to the other: middleF1
// goes from 10 to 32, but pinkyF1 from 22 to 29.
const MetaEnumValue kIKPlacementNodeNames[kIKPlacementNodeCount] = {
    {"world", 0},       {"root", 1},        {"spine1", 2},      {"spine2", 3},      {"spine3", 4},
    {"spine4", 5},      {"shoulder_L", 6},  {"arm_L", 7},       {"elbow_L", 8},     {"wrist_L", 9},
    {"middleF1_L", 10}, {"middleF2_L", 11}, {"middleF3_L", 12}, {"indexF1_L", 13},  {"indexF2_L", 14},
    {"indexF3_L", 15},  {"thumb1_L", 16},   {"thumb2_L", 17},   {"thumb3_L", 18},   {"ringF1_L", 19},
    {"ringF2_L", 20},   {"ringF3_L", 21},   {"pinkyF1_L", 22},  {"pinkyF2_L", 23},  {"pinkyF3_L", 24},
    {"shoulder_R", 25}, {"arm_R", 26},      {"elbow_R", 27},    {"wrist_R", 28},    {"pinkyF1_R", 29},
    {"pinkyF2_R", 30},  {"pinkyF3_R", 31},  {"middleF1_R", 32}, {"middleF2_R", 33}, {"middleF3_R", 34},
    {"indexF1_R", 35},  {"indexF2_R", 36},  {"indexF3_R", 37},  {"thumb1_R", 38},   {"thumb2_R", 39},
    {"thumb3_R", 40},   {"ringF1_R", 41},   {"ringF2_R", 42},   {"ringF3_R", 43},   {"neck", 44},
    {"neck2", 45},      {"head", 46},       {"eye_L", 47},      {"eye_R", 48},      {"pelvis", 49},
    {"leg_L", 50},      {"knee_L", 51},     {"ankle_L", 52},    {"leg_R", 53},      {"knee_R", 54},
    {"ankle_R", 55}};

namespace {

// Shared by the translation and rotation groups, so both offer the same three frames.
constexpr MetaEnumValue kReferenceFrameNames[] = {
    {"World", eIKFrame_World},
    {"Root", eIKFrame_Root},
    {"Parent", eIKFrame_Parent},
};

// Registered in this order: "pos", "rot", then "pos & rot".
constexpr MetaEnumValue kLockModeNames[] = {
    {"pos", eIKLock_Position},
    {"rot", eIKLock_Rotation},
    {"pos & rot", eIKLock_PositionAndRotation},
};

// Text conversion of a key: no text is made and nothing is set.
int32_t NodeKeyNoText(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    // One function serves both directions, because KeyClass registers it for ToString and for
    // FromString. It touches none of its arguments.
    return 0;
}

// The groups of members, each registered as a block in the order the stored form gives.
template <typename T>
void TranslationGroup(MetaClassBuilder<T>& meta) {
    // The template keyword is needed because meta depends on T; without it the compiler would read
    // the following < as less-than. The enum member goes through EnumMember to get its names,
    // which is why the chain is broken into separate statements.
    meta.template Member<&T::mTranslationConstraint__Enabled>("mTranslationConstraint__Enabled");
    EnumMember<&T::mTranslationConstraint_ReferenceFrame>(meta, "mTranslationConstraint_ReferenceFrame",
                                                          kReferenceFrameNames);
    meta.template Member<&T::mTranslationConstraint_MaxVelocity>("mTranslationConstraint_MaxVelocity")
        .template Member<&T::mTranslationConstraint_MaxAcceleration>(
            "mTranslationConstraint_MaxAcceleration");
}

template <typename T>
void BoneLengthGroup(MetaClassBuilder<T>& meta) {
    // Registers four members and is called straight after KeyClass by each class except RootKey,
    // which has no bone length block.
    meta.template Member<&T::mBoneLengthConstraint__Enabled>("mBoneLengthConstraint__Enabled")
        .template Member<&T::mBoneLengthConstraint_RestRelative>("mBoneLengthConstraint_RestRelative")
        .template Member<&T::mBoneLengthConstraint_NodeMobility>("mBoneLengthConstraint_NodeMobility")
        .template Member<&T::mBoneLengthConstraint_ParentMobility>("mBoneLengthConstraint_ParentMobility");
}

template <typename T>
void RotationGroup(MetaClassBuilder<T>& meta) {
    // Needs T to have the enabled flag, the frame and the two bend limits; the twist limits are
    // optional and settled at compile time below.
    meta.template Member<&T::mRotationConstraint__Enabled>("mRotationConstraint__Enabled");
    EnumMember<&T::mRotationConstraint_ReferenceFrame>(meta, "mRotationConstraint_ReferenceFrame",
                                                       kReferenceFrameNames);
    meta.template Member<&T::mRotationConstraint_MaxBendAngularVelocity>(
            "mRotationConstraint_MaxBendAngularVelocity")
        .template Member<&T::mRotationConstraint_MaxBendAngularAcceleration>(
            "mRotationConstraint_MaxBendAngularAcceleration");
    // For a key class without this base the branch is discarded and never instantiated. A plain if
    // would not compile there, since T would have no such members to name. With the base the group
    // has six members, without it four.
    if constexpr (std::is_base_of_v<TwistingJointKeyMembers, T>) {
        meta.template Member<&T::mRotationConstraint_MaxTwistAngularVelocity>(
                "mRotationConstraint_MaxTwistAngularVelocity")
            .template Member<&T::mRotationConstraint_MaxTwistAngularAcceleration>(
                "mRotationConstraint_MaxTwistAngularAcceleration");
    }
}

template <typename T>
void TwistingAngleGroup(MetaClassBuilder<T>& meta) {
    // The bend has only a maximum, while the twist has a range with a minimum and a maximum.
    meta.template Member<&T::mAngleConstraint__Enabled>("mAngleConstraint__Enabled")
        .template Member<&T::mAngleConstraint_MaxBendAngle>("mAngleConstraint_MaxBendAngle")
        .template Member<&T::mAngleConstraint_MinTwistAngle>("mAngleConstraint_MinTwistAngle")
        .template Member<&T::mAngleConstraint_MaxTwistAngle>("mAngleConstraint_MaxTwistAngle");
}

// Object functions and the two text operations, which every key class carries.
template <typename T>
void KeyClass(MetaClassBuilder<T>& meta) {
    // Has to be called for a key class to get its object functions and text operations; the group
    // templates add members only.
    meta.DefaultObjectFunctions()
        .template Operation<MetaOperation_ToString, &NodeKeyNoText>()
        .template Operation<MetaOperation_FromString, &NodeKeyNoText>();
}

} // namespace

// The static is built on the first call, and the language makes that safe across threads. Callers
// share the one object through a non-const reference, so a change made by one is seen by all the
// others.
NodeKey& NodeKey::DefaultNodeKey() {
    static NodeKey sDefault;
    return sDefault;
}

// The result points into value and owns nothing, so it lasts only as long as that object. The
// value must really be of the described class, since the casts are not checked at run time.
NodeKey* NodeKey::FromValue(void* value, const MetaClassDescription* description) {
    if (value == nullptr || description == nullptr) {
        return nullptr;
    }
    // Each class's value pointer is the address of the complete object; convert through the
    // class itself so that the NodeKey part is found whatever the layout.
    if (description == GetMetaClassDescription<RootKey>()) {
        return static_cast<RootKey*>(value);
    }
    if (description == GetMetaClassDescription<PivotJointKey>()) {
        return static_cast<PivotJointKey*>(value);
    }
    if (description == GetMetaClassDescription<BallJointKey>()) {
        return static_cast<BallJointKey*>(value);
    }
    if (description == GetMetaClassDescription<HingeJointKey>()) {
        return static_cast<HingeJointKey*>(value);
    }
    if (description == GetMetaClassDescription<BallTwistJointKey>()) {
        return static_cast<BallTwistJointKey*>(value);
    }
    if (description == GetMetaClassDescription<PlaceableBallTwistJointKey>()) {
        return static_cast<PlaceableBallTwistJointKey*>(value);
    }
    if (description == GetMetaClassDescription<LinkedBallTwistJointKey>()) {
        return static_cast<LinkedBallTwistJointKey*>(value);
    }
    // A description outside the list ends here, so a new key class needs its own test above or its
    // values will yield null.
    return nullptr;
}

// This and the six methods below each return the description of their own class, the same pointer
// FromValue compares with, so a key's description and address lead back to its NodeKey part.
MetaClassDescription* RootKey::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RootKey>();
}
MetaClassDescription* PivotJointKey::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<PivotJointKey>();
}
MetaClassDescription* BallJointKey::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<BallJointKey>();
}
MetaClassDescription* HingeJointKey::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<HingeJointKey>();
}
MetaClassDescription* BallTwistJointKey::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<BallTwistJointKey>();
}
MetaClassDescription* PlaceableBallTwistJointKey::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<PlaceableBallTwistJointKey>();
}
MetaClassDescription* LinkedBallTwistJointKey::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<LinkedBallTwistJointKey>();
}

// Lists its eight members by hand because the shared groups would also register reference frames.
// The root has none here, which fits the ball joint constraint measuring the root's bend in the
// world.
void RootKey::DescribeMeta(MetaClassBuilder<RootKey>& meta) {
    KeyClass(meta);
    meta.Member<&RootKey::mTranslationConstraint__Enabled>("mTranslationConstraint__Enabled")
        .Member<&RootKey::mTranslationConstraint_MaxVelocity>("mTranslationConstraint_MaxVelocity")
        .Member<&RootKey::mTranslationConstraint_MaxAcceleration>("mTranslationConstraint_MaxAcceleration")
        .Member<&RootKey::mRotationConstraint__Enabled>("mRotationConstraint__Enabled")
        .Member<&RootKey::mRotationConstraint_MaxBendAngularVelocity>(
            "mRotationConstraint_MaxBendAngularVelocity")
        .Member<&RootKey::mRotationConstraint_MaxBendAngularAcceleration>(
            "mRotationConstraint_MaxBendAngularAcceleration")
        .Member<&RootKey::mRotationConstraint_MaxTwistAngularVelocity>(
            "mRotationConstraint_MaxTwistAngularVelocity")
        .Member<&RootKey::mRotationConstraint_MaxTwistAngularAcceleration>(
            "mRotationConstraint_MaxTwistAngularAcceleration");
}

void PivotJointKey::DescribeMeta(MetaClassBuilder<PivotJointKey>& meta) {
    KeyClass(meta);
    BoneLengthGroup(meta);
    // A pivot is limited separately in the horizontal and the vertical direction, each with its
    // own minimum and maximum, so neither range has to be symmetric.
    meta.Member<&PivotJointKey::mAngleConstraint__Enabled>("mAngleConstraint__Enabled")
        .Member<&PivotJointKey::mAngleConstraint_MinHorizontalBendAngle>(
            "mAngleConstraint_MinHorizontalBendAngle")
        .Member<&PivotJointKey::mAngleConstraint_MaxHorizontalBendAngle>(
            "mAngleConstraint_MaxHorizontalBendAngle")
        .Member<&PivotJointKey::mAngleConstraint_MinVerticalBendAngle>(
            "mAngleConstraint_MinVerticalBendAngle")
        .Member<&PivotJointKey::mAngleConstraint_MaxVerticalBendAngle>(
            "mAngleConstraint_MaxVerticalBendAngle");
    TranslationGroup(meta);
    RotationGroup(meta);
}

void BallJointKey::DescribeMeta(MetaClassBuilder<BallJointKey>& meta) {
    KeyClass(meta);
    BoneLengthGroup(meta);
    // One maximum covers the bend in every direction; there is no minimum and no twist limit in
    // this block.
    meta.Member<&BallJointKey::mAngleConstraint__Enabled>("mAngleConstraint__Enabled")
        .Member<&BallJointKey::mAngleConstraint_MaxBendAngle>("mAngleConstraint_MaxBendAngle");
    TranslationGroup(meta);
    RotationGroup(meta);
}

void HingeJointKey::DescribeMeta(MetaClassBuilder<HingeJointKey>& meta) {
    KeyClass(meta);
    BoneLengthGroup(meta);
    // Unlike the ball joint, a hinge has a minimum as well, so its bend is held to a range.
    meta.Member<&HingeJointKey::mAngleConstraint__Enabled>("mAngleConstraint__Enabled")
        .Member<&HingeJointKey::mAngleConstraint_MinBendAngle>("mAngleConstraint_MinBendAngle")
        .Member<&HingeJointKey::mAngleConstraint_MaxBendAngle>("mAngleConstraint_MaxBendAngle");
    TranslationGroup(meta);
    RotationGroup(meta);
}

// The shared groups cover this class entirely, with four members each for bone length, angle and
// translation, followed by the rotation block.
void BallTwistJointKey::DescribeMeta(MetaClassBuilder<BallTwistJointKey>& meta) {
    KeyClass(meta);
    BoneLengthGroup(meta);
    TwistingAngleGroup(meta);
    TranslationGroup(meta);
    RotationGroup(meta);
}

void LinkedBallTwistJointKey::DescribeMeta(MetaClassBuilder<LinkedBallTwistJointKey>& meta) {
    KeyClass(meta);
    BoneLengthGroup(meta);
    TwistingAngleGroup(meta);
    TranslationGroup(meta);
    RotationGroup(meta);
    // The link members follow the blocks that this class shares with BallTwistJointKey. Bend and
    // twist have separate switches, strengths and delays, so either link can be used without the
    // other.
    meta.Member<&LinkedBallTwistJointKey::mLinkBendConstraint__Enabled>("mLinkBendConstraint__Enabled")
        .Member<&LinkedBallTwistJointKey::mLinkBendConstraint_Strength>("mLinkBendConstraint_Strength")
        .Member<&LinkedBallTwistJointKey::mLinkBendConstraint_EchoDelay>("mLinkBendConstraint_EchoDelay")
        .Member<&LinkedBallTwistJointKey::mLinkTwistConstraint__Enabled>("mLinkTwistConstraint__Enabled")
        .Member<&LinkedBallTwistJointKey::mLinkTwistConstraint_Strength>("mLinkTwistConstraint_Strength")
        .Member<&LinkedBallTwistJointKey::mLinkTwistConstraint_EchoDelay>("mLinkTwistConstraint_EchoDelay");
}

void PlaceableBallTwistJointKey::DescribeMeta(MetaClassBuilder<PlaceableBallTwistJointKey>& meta) {
    using Key = PlaceableBallTwistJointKey;
    KeyClass(meta);
    BoneLengthGroup(meta);
    TwistingAngleGroup(meta);
    // The placement members sit between the angle and translation blocks, not at the end as the
    // link members do in LinkedBallTwistJointKey.
    meta.Member<&Key::mPlacementLockToAnimConstraint__Enabled>("mPlacementLockToAnimConstraint__Enabled");
    EnumMember<&Key::mPlacementLockToAnimConstraint_LockMode>(meta, "mPlacementLockToAnimConstraint_LockMode",
                                                              kLockModeNames);
    meta.Member<&Key::mPlacementLockToNodeConstraint__Enabled>("mPlacementLockToNodeConstraint__Enabled");
    // The node is chosen by name from the placement table, so "wrist_L" stands for 9. Lock to node
    // has this member in addition to the switch and mode that lock to animation also has.
    EnumMember<&Key::mPlacementLockToNodeConstraint_Node>(meta, "mPlacementLockToNodeConstraint_Node",
                                                          kIKPlacementNodeNames);
    EnumMember<&Key::mPlacementLockToNodeConstraint_LockMode>(meta, "mPlacementLockToNodeConstraint_LockMode",
                                                              kLockModeNames);
    // The common blocks resume here, so the closing members are the same as in the other jointed
    // keys.
    TranslationGroup(meta);
    RotationGroup(meta);
}
