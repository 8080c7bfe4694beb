// Skeleton ("skl"): the joint hierarchy of a character, one Skeleton::Entry per joint with its
// name, parent, mirror joint, local rest transform, translation scales, joint limits
// (BoneContraints) and resource-group weights. The index of an entry in mEntries is the joint
// index used by every consumer (parent and mirror indices, instance node order, pose bone order).
//
// Invariants of a skeleton read from a stream: at most kMaxJoints entries; every parent index is
// negative (a root) or below the entry count and no parent chain loops; every mirror index is -1
// or a valid joint index. A file that breaks the first two fails to read; an out-of-range mirror
// index is read as -1. Skeletons built in code are walked defensively all the same.
//
// Derived data (rest transforms relative to the skeleton root, bone lengths and vectors, the
// animation-to-bone rotations) is computed once by ComputeDerivedData; the group index once by
// BuildGroupMembers. A copy keeps the source's serial number and its computed state.
//
// Threads: a skeleton is read by the loader's thread and used on the main thread; the serial
// counter alone is shared and atomic.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/SArray.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>
#include <map>
#include <vector>

// Joint limits read by inverse kinematics. (The class name is spelled so in stored files.)
struct BoneContraints {
    enum BoneType : int32_t {
        eBoneType_Hinge = 0,
        eBoneType_Ball = 1,
    };

    BoneContraints();

    static void DescribeMeta(MetaClassBuilder<BoneContraints>& meta);

    int32_t mBoneType = eBoneType_Ball;
    Vector3 mHingeAxis{0.0f, 1.0f, 0.0f};
    // One range per axis, by default the whole turn either way.
    SArray<TRange<float>, 3> mAxisRange;
};
ENGINE_TYPE_NAME(BoneContraints);

class Agent;
class Node;
class SkeletonInstance;

class Skeleton {
public:
    // One joint. The members up to mFlags are stored (mBoneLength excepted); mBoneVector and
    // mAnimToBoneRotation are derived and never stored.
    struct Entry {
        static void DescribeMeta(MetaClassBuilder<Entry>& meta);

        Symbol mJointName;
        Symbol mParentName; // informational; mParentIndex is what is used
        int32_t mParentIndex = -1;
        Symbol mMirrorBoneName;
        int32_t mMirrorBoneIndex = -1;
        float mBoneLength = 1.0f;
        Vector3 mBoneVector;
        Quaternion mAnimToBoneRotation;
        Vector3 mLocalPos;
        Quaternion mLocalQuat;
        Transform mRestXform;
        Vector3 mGlobalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mLocalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
        Map<Symbol, float> mResourceGroupMembership;
        BoneContraints mConstraints;
        Flags mFlags;
    };

    // One member of a resource group: a joint and its weight in that group.
    struct GroupMember {
        int32_t mJointIndex = 0;
        float mWeight = 0.0f;
    };

    // The most joints a skeleton may have: per-joint weight tables hold this many weights.
    static constexpr int32_t kMaxJoints = 512;

    Skeleton();
    Skeleton(const Skeleton& other) = default;
    Skeleton& operator=(const Skeleton& other) = default;
    ~Skeleton() = default;

    static void DescribeMeta(MetaClassBuilder<Skeleton>& meta);

    // The first joint named name, or -1.
    int32_t FindEntryIndex(const Symbol& name) const;
    // The parent of joint index, or -1 for a root or an index out of range.
    int32_t GetParentIndex(int32_t index) const;
    // Computes the derived per-joint data once; later calls return at once.
    void ComputeDerivedData();
    // Fills mGroupMembers from the joints' group memberships (nothing for an empty skeleton).
    void BuildGroupMembers();
    // Makes an instance of this skeleton (self is its handle, locked by the instance; derived
    // data and group index are computed when needed) under parent. With an agent it binds the
    // agent's keys and hangs on the parent node as object data, which then owns it; without one
    // the caller owns it. Null without a parent or past kMaxJoints joints. Defined with
    // SkeletonInstance.
    SkeletonInstance* CreateInstance(Agent* agent, Node* parent, const Handle<Skeleton>& self);

    // Checks a skeleton just read (see the file comment): false, with the reason recorded for the
    // load in progress, when the joint count or a parent index breaks the invariants;
    // out-of-range mirror indices become -1.
    bool ValidateLoaded();
    // Validating builds: checks the invariants above of a skeleton that was read (or built in
    // code to the same rules); the check of a read skeleton that holds (ValidateLoaded refuses
    // what breaks them).
    void Validate() const;

    int32_t GetSerial() const { return mSerial; }

    // Serialize operation: the default member walk, then ValidateLoaded after a read. A joint
    // count past kMaxJoints stated in the stream is refused before any joint is read. A skeleton
    // that fails is left empty, and the reason is recorded for the load in progress
    // (Core/Diagnostics/LoadRefusal.h).
    static int32_t MetaOp_Serialize(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);

    bool mbDerivedDataComputed = false;
    DCArray<Entry> mEntries;
    // Per group, its member joints in joint order; empty until BuildGroupMembers.
    std::map<Symbol, std::vector<GroupMember>> mGroupMembers;
    // For a skeleton made as a subset of another, that skeleton's index of each joint; empty for
    // skeletons read from files.
    std::vector<int32_t> mJointRemap;
    Skeleton* mpSourceSkeleton = nullptr; // the skeleton a subset was made from, or null
    int32_t mSerial = 0;
};
ENGINE_TYPE_NAME(Skeleton);
ENGINE_TYPE_NAME_AS(Skeleton::Entry, "Skeleton::Entry");
