// Skeletons: a five-joint "skl" file made by hand from the stored form of a skeleton, read and
// written back byte for byte; an empty one; damaged files with the reason each gives, a joint
// count past the limit refused before any joint is read; the derived per-joint data and the
// group index against hand-worked values.
//
// The file: header (magic, section sizes, the version table of every class the member walk
// meets, in the order it first meets them, each with the CRC-32 of its stored layout: four bytes
// FF, or 00 for a class stored without a block, then per stored member its name, its type's
// Symbol and whether it is blocked), section 1 (the skeleton's mEntries in a block: the count,
// then per joint its members in order, a Transform and the group map and the constraints each in
// a block, the constraints' ranges in a block of their own), section 2 (one empty text entry per
// Symbol written).
#include "GameEngine/Animation/Skeleton/Skeleton.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Hash/Crc32.h"
#include "Core/Math/MathConstants.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/SkeletonFuzzCheck.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Support/FuzzCorpus.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace skeleton_test {

using namespace MetaSerializeTestSupport;

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

ClassEntry SkeletonClass() {
    return {Symbol("Skeleton").GetCRC(),
            LayoutCrc(true, {{"mEntries", Type<DCArray<Skeleton::Entry>>(), true}})};
}

std::vector<ClassEntry> JointClasses() {
    return {
        SkeletonClass(),
        {Symbol("Skeleton::Entry").GetCRC(),
         LayoutCrc(true, {{"mJointName", Type<Symbol>(), false},
                          {"mParentName", Type<Symbol>(), false},
                          {"mParentIndex", Type<int32_t>(), false},
                          {"mMirrorBoneName", Type<Symbol>(), false},
                          {"mMirrorBoneIndex", Type<int32_t>(), false},
                          {"mLocalPos", Type<Vector3>(), false},
                          {"mLocalQuat", Type<Quaternion>(), false},
                          {"mRestXform", Type<Transform>(), true},
                          {"mGlobalTranslationScale", Type<Vector3>(), false},
                          {"mLocalTranslationScale", Type<Vector3>(), false},
                          {"mAnimTranslationScale", Type<Vector3>(), false},
                          {"mResourceGroupMembership", Type<Map<Symbol, float>>(), true},
                          {"mConstraints", Type<BoneContraints>(), true},
                          {"mFlags", Type<Flags>(), false}})},
        {Symbol("Symbol").GetCRC(),
         MetaClassDescription::GetSerializedVersionInfo(Type<Symbol>())->mVersionCrc},
        {Symbol("Transform").GetCRC(),
         LayoutCrc(true, {{"mRot", Type<Quaternion>(), false}, {"mTrans", Type<Vector3>(), false}})},
        {Symbol("BoneContraints").GetCRC(),
         LayoutCrc(true, {{"mBoneType", Type<int32_t>(), false},
                          {"mHingeAxis", Type<Vector3>(), false},
                          {"mAxisRange", Type<SArray<TRange<float>, 3>>(), true}})},
        {Symbol("TRange<float>").GetCRC(),
         LayoutCrc(false, {{"min", Type<float>(), false}, {"max", Type<float>(), false}})},
        {Symbol("Flags").GetCRC(),
         MetaClassDescription::GetSerializedVersionInfo(Type<Flags>())->mVersionCrc},
    };
}

// One joint as the file holds it.
struct JointBytes {
    const char* mName;
    const char* mParentName;
    int32_t mParent;
    const char* mMirrorName;
    int32_t mMirror;
    Vector3 mLocalPos;
    Quaternion mLocalQuat;
    Vector3 mAnimScale;
    std::vector<std::pair<const char*, float>> mGroups;
    int32_t mBoneType;
    Vector3 mHingeAxis;
    float mRange; // each axis from -mRange to mRange
    uint32_t mFlags;
};

void PutVector(ByteVector& bytes, const Vector3& v) {
    PutFloat(bytes, v.x);
    PutFloat(bytes, v.y);
    PutFloat(bytes, v.z);
}

void PutSymbol(ByteVector& bytes, const char* text, int& symbols) {
    PutU64(bytes, Symbol(text).GetCRC());
    ++symbols;
}

void PutJoint(ByteVector& bytes, const JointBytes& joint, int& symbols) {
    PutSymbol(bytes, joint.mName, symbols);
    PutSymbol(bytes, joint.mParentName, symbols);
    PutU32(bytes, static_cast<uint32_t>(joint.mParent));
    PutSymbol(bytes, joint.mMirrorName, symbols);
    PutU32(bytes, static_cast<uint32_t>(joint.mMirror));
    PutVector(bytes, joint.mLocalPos); // mLocalPos (mBoneLength is not stored)
    PutFloat(bytes, joint.mLocalQuat.x);
    PutFloat(bytes, joint.mLocalQuat.y);
    PutFloat(bytes, joint.mLocalQuat.z);
    PutFloat(bytes, joint.mLocalQuat.w);
    ByteVector rest; // mRestXform: the identity (recomputed after loading)
    PutFloat(rest, 0.0f);
    PutFloat(rest, 0.0f);
    PutFloat(rest, 0.0f);
    PutFloat(rest, 1.0f);
    PutVector(rest, Vector3());
    PutBlock(bytes, rest);
    PutVector(bytes, Vector3(1.0f, 1.0f, 1.0f)); // mGlobalTranslationScale
    PutVector(bytes, Vector3(1.0f, 1.0f, 1.0f)); // mLocalTranslationScale
    PutVector(bytes, joint.mAnimScale);
    // mResourceGroupMembership: count, then key and weight in ascending key order.
    std::vector<std::pair<const char*, float>> groups = joint.mGroups;
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return Symbol(a.first).GetCRC() < Symbol(b.first).GetCRC();
    });
    ByteVector map;
    PutU32(map, static_cast<uint32_t>(groups.size()));
    for (const auto& [group, weight] : groups) {
        PutSymbol(map, group, symbols);
        PutFloat(map, weight);
    }
    PutBlock(bytes, map);
    ByteVector constraints;
    PutU32(constraints, static_cast<uint32_t>(joint.mBoneType));
    PutVector(constraints, joint.mHingeAxis);
    ByteVector ranges;
    for (int axis = 0; axis < 3; ++axis) {
        PutFloat(ranges, -joint.mRange);
        PutFloat(ranges, joint.mRange);
    }
    PutBlock(constraints, ranges);
    PutBlock(bytes, constraints);
    PutU32(bytes, joint.mFlags); // mFlags
}

ByteVector SkeletonFile(const std::vector<JointBytes>& joints, int32_t claimedCount = -1) {
    int symbols = 0;
    ByteVector list;
    PutU32(list,
           static_cast<uint32_t>(claimedCount >= 0 ? claimedCount : static_cast<int32_t>(joints.size())));
    for (const JointBytes& joint : joints) {
        PutJoint(list, joint, symbols);
    }
    ByteVector section1;
    PutBlock(section1, list);
    ByteVector section2(4 * static_cast<std::size_t>(symbols), 0);
    return MakeFile(joints.empty() ? std::vector<ClassEntry>{SkeletonClass()} : JointClasses(), section1,
                    section2);
}

constexpr float kHalfSqrt2 = 0.70710677f;

// root; spine above it; left and right arms on the spine, mirrors of each other, the left turned
// a quarter turn about z, the right a hinge with its animation x scaled by 2; a left hand.
std::vector<JointBytes> FiveJoints() {
    return {
        {"root", "", -1, "", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {{"body", 1.0f}}, 1, {0, 1, 0}, kPi, 0},
        {"spine",
         "root",
         0,
         "",
         -1,
         {0, 2, 0},
         {0, 0, 0, 1},
         {1, 1, 1},
         {{"body", 0.5f}, {"upper", 1.0f}},
         1,
         {0, 1, 0},
         kPi,
         0},
        {"arm_l",
         "spine",
         1,
         "arm_r",
         3,
         {1, 0, 0},
         {0, 0, kHalfSqrt2, kHalfSqrt2},
         {1, 1, 1},
         {{"upper", 0.25f}, {"arms", 0.25f}},
         1,
         {0, 1, 0},
         kPi,
         0x4},
        {"arm_r",
         "spine",
         1,
         "arm_l",
         2,
         {-3, 4, 0},
         {0, 0, 0, 1},
         {2, 1, 1},
         {{"arms", 0.75f}},
         0,
         {0, 0, 1},
         1.5f,
         0},
        {"hand_l", "arm_l", 2, "", -1, {0.5f, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}, 1, {0, 1, 0}, kPi, 0x10},
    };
}

// The read, then the skeleton's invariants (which a read that fails leaves empty).
ReadResult ReadSkeleton(const ByteVector& file, Skeleton& skeleton) {
    ReadResult result = Read(file, &skeleton, Type<Skeleton>());
    skeleton.Validate();
    return result;
}

class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override { GetMetaClassDescription<Skeleton>(); }
};

TEST_F(SkeletonTest, AHandMadeFiveJointFileReadsAndWritesBackByteForByte) {
    const ByteVector file = SkeletonFile(FiveJoints());
    Skeleton skeleton;
    const ReadResult read = ReadSkeleton(file, skeleton);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(skeleton.mEntries.GetSize(), 5);
    const Skeleton::Entry& arm = skeleton.mEntries[2];
    EXPECT_EQ(arm.mJointName, Symbol("arm_l"));
    EXPECT_EQ(arm.mParentName, Symbol("spine"));
    EXPECT_EQ(arm.mParentIndex, 1);
    EXPECT_EQ(arm.mMirrorBoneName, Symbol("arm_r"));
    EXPECT_EQ(arm.mMirrorBoneIndex, 3);
    EXPECT_EQ(arm.mLocalQuat, Quaternion(0, 0, kHalfSqrt2, kHalfSqrt2));
    EXPECT_EQ(arm.mFlags.mFlags, 0x4u);
    ASSERT_EQ(arm.mResourceGroupMembership.size(), 2u);
    EXPECT_EQ(arm.mResourceGroupMembership.find(Symbol("arms"))->second, 0.25f);
    const Skeleton::Entry& right = skeleton.mEntries[3];
    EXPECT_EQ(right.mAnimTranslationScale, Vector3(2, 1, 1));
    EXPECT_EQ(right.mConstraints.mBoneType, BoneContraints::eBoneType_Hinge);
    EXPECT_EQ(right.mConstraints.mHingeAxis, Vector3(0, 0, 1));
    EXPECT_EQ(right.mConstraints.mAxisRange[2].min, -1.5f);
    EXPECT_EQ(right.mConstraints.mAxisRange[2].max, 1.5f);
    EXPECT_EQ(skeleton.mEntries[4].mFlags.mFlags, 0x10u);
    EXPECT_FALSE(skeleton.mbDerivedDataComputed);

    const WriteResult written = Write(&skeleton, Type<Skeleton>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, file) << "written: " << Hex(written.mFile) << "\nhand-made: " << Hex(file);
}

TEST_F(SkeletonTest, AnEmptySkeletonReadsBackEmpty) {
    const ByteVector file = SkeletonFile({});
    Skeleton skeleton;
    ASSERT_EQ(ReadSkeleton(file, skeleton).mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(skeleton.mEntries.IsEmpty());
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("root")), -1);
    skeleton.BuildGroupMembers();
    EXPECT_TRUE(skeleton.mGroupMembers.empty());
    const WriteResult written = Write(&skeleton, Type<Skeleton>());
    EXPECT_EQ(written.mFile, file) << Hex(written.mFile);
}

TEST_F(SkeletonTest, DamagedFilesFailCleanly) {
    const ByteVector good = SkeletonFile(FiveJoints());
    const ByteVector goodSection = Section1(good);
    // The joint list's block claims 0x700 bytes more than the section holds.
    ByteVector longBlock = goodSection;
    longBlock[1] = static_cast<uint8_t>(longBlock[1] + 7);
    std::vector<JointBytes> outOfRange = FiveJoints();
    outOfRange[4].mParent = 5;
    std::vector<JointBytes> loop = FiveJoints();
    loop[1].mParent = 4; // spine -> hand_l -> arm_l -> spine
    std::vector<JointBytes> selfParent = FiveJoints();
    selfParent[0].mParent = 0;
    std::vector<JointBytes> tooMany(Skeleton::kMaxJoints + 1, FiveJoints()[0]);
    struct Case {
        const char* mWhat;
        ByteVector mFile;
        // The reason recorded for the load; empty where the stream's read error says it (the
        // loader gives that reason).
        const char* mReason;
    };
    const Case cases[] = {
        {"truncated in the last joint",
         WithSection1(good, ByteVector(goodSection.begin(), goodSection.end() - 9)), ""},
        {"a block past the section", WithSection1(good, longBlock), ""},
        {"a count past the bytes", SkeletonFile(FiveJoints(), 0x10000000),
         "268435456 joints, more than the 512 a skeleton may have"},
        {"a parent at the entry count", SkeletonFile(outOfRange),
         "joint 4 has the parent 5, past the 5 joints"},
        {"parents in a loop", SkeletonFile(loop), "the parents of joint 1 run in a loop"},
        {"a joint its own parent", SkeletonFile(selfParent), "the parents of joint 0 run in a loop"},
        {"513 joints", SkeletonFile(tooMany), "513 joints, more than the 512 a skeleton may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Skeleton skeleton;
        LoadRefusalScope refusal;
        EXPECT_NE(ReadSkeleton(c.mFile, skeleton).mResult, MetaOpResult_Succeed);
        EXPECT_TRUE(skeleton.mEntries.IsEmpty());
        EXPECT_STREQ(refusal.GetReason(), c.mReason);
    }
    // 512 joints are allowed.
    Skeleton full;
    EXPECT_EQ(ReadSkeleton(SkeletonFile(std::vector<JointBytes>(Skeleton::kMaxJoints, FiveJoints()[0])), full)
                  .mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(full.mEntries.GetSize(), Skeleton::kMaxJoints);
}

// The count the file states is checked before the joints are read: a list claiming 513 joints is
// refused with that reason whether the joints follow in full, a few of them follow or garbage
// does, and no room is made for a single joint.
TEST_F(SkeletonTest, AJointCountPastTheLimitIsRefusedBeforeAnyJointIsRead) {
    const std::vector<JointBytes> all(Skeleton::kMaxJoints + 1, FiveJoints()[0]);
    ByteVector garbage = Section1(SkeletonFile(FiveJoints(), Skeleton::kMaxJoints + 1));
    std::fill(garbage.begin() + 8, garbage.end(), 0xEE); // after the block length and the count
    const ByteVector files[] = {
        SkeletonFile(all),
        SkeletonFile(FiveJoints(), Skeleton::kMaxJoints + 1),
        WithSection1(SkeletonFile(FiveJoints()), garbage),
    };
    for (const ByteVector& file : files) {
        Skeleton skeleton;
        LoadRefusalScope refusal;
        EXPECT_EQ(ReadSkeleton(file, skeleton).mResult, MetaOpResult_Error);
        EXPECT_STREQ(refusal.GetReason(), "513 joints, more than the 512 a skeleton may have");
        EXPECT_EQ(skeleton.mEntries.GetSize(), 0);
        EXPECT_EQ(skeleton.mEntries.GetCapacity(), 0) << "room was made for joints";
    }
}

TEST_F(SkeletonTest, AMirrorIndexOutOfRangeReadsAsNone) {
    for (int32_t mirror : {5, 1000, -2}) {
        std::vector<JointBytes> joints = FiveJoints();
        joints[2].mMirror = mirror;
        Skeleton skeleton;
        ASSERT_EQ(ReadSkeleton(SkeletonFile(joints), skeleton).mResult, MetaOpResult_Succeed);
        EXPECT_EQ(skeleton.mEntries[2].mMirrorBoneIndex, -1) << mirror;
        EXPECT_EQ(skeleton.mEntries[3].mMirrorBoneIndex, 2);
    }
}

// A parent past the entries, a parent chain that loops and a mirror index past the joints each
// fail the check.
TEST_F(SkeletonTest, ValidateFindsBadParentsLoopsAndMirrors) {
    Skeleton skeleton;
    ASSERT_EQ(ReadSkeleton(SkeletonFile(FiveJoints()), skeleton).mResult, MetaOpResult_Succeed);
    Skeleton::Entry& last = skeleton.mEntries[skeleton.mEntries.GetSize() - 1];
    const int32_t parent = last.mParentIndex;
    last.mParentIndex = skeleton.mEntries.GetSize();
    EXPECT_CHECK_FAILS(skeleton.Validate(), "every parent index is below the entry count");
    skeleton.mEntries[0].mParentIndex = skeleton.mEntries.GetSize() - 1;
    last.mParentIndex = 0;
    EXPECT_CHECK_FAILS(skeleton.Validate(), "no parent chain loops");
    skeleton.mEntries[0].mParentIndex = -1;
    last.mParentIndex = parent;
    last.mMirrorBoneIndex = skeleton.mEntries.GetSize();
    EXPECT_CHECK_FAILS(skeleton.Validate(), "every mirror index is -1 or a valid joint index");
    last.mMirrorBoneIndex = -1;
    skeleton.Validate();
}

TEST_F(SkeletonTest, DerivedDataMatchesHandWorkedValues) {
    Skeleton skeleton;
    ASSERT_EQ(ReadSkeleton(SkeletonFile(FiveJoints()), skeleton).mResult, MetaOpResult_Succeed);
    skeleton.ComputeDerivedData();
    EXPECT_TRUE(skeleton.mbDerivedDataComputed);
    struct Expected {
        Vector3 mRestTrans;
        Quaternion mRestRot;
        float mLength;
        Vector3 mBoneVector;
    };
    const Expected expected[] = {
        {{0, 0, 0}, {0, 0, 0, 1}, 0.0f, {0, 0, 0}},
        {{0, 2, 0}, {0, 0, 0, 1}, 2.0f, {0, 2, 0}},
        {{1, 2, 0}, {0, 0, kHalfSqrt2, kHalfSqrt2}, 1.0f, {1, 0, 0}},
        {{-3, 6, 0}, {0, 0, 0, 1}, 5.0f, {-3, 4, 0}},
        // The hand: half a unit along the arm's x, which the quarter turn points up.
        {{1, 2.5f, 0}, {0, 0, kHalfSqrt2, kHalfSqrt2}, 0.5f, {0.5f, 0, 0}},
    };
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Skeleton::Entry& entry = skeleton.mEntries[i];
        EXPECT_NEAR(entry.mRestXform.mTrans.x, expected[i].mRestTrans.x, 1e-6f);
        EXPECT_NEAR(entry.mRestXform.mTrans.y, expected[i].mRestTrans.y, 1e-6f);
        EXPECT_NEAR(entry.mRestXform.mTrans.z, expected[i].mRestTrans.z, 1e-6f);
        EXPECT_NEAR(entry.mRestXform.mRot.z, expected[i].mRestRot.z, 1e-6f);
        EXPECT_NEAR(entry.mRestXform.mRot.w, expected[i].mRestRot.w, 1e-6f);
        EXPECT_FLOAT_EQ(entry.mBoneLength, expected[i].mLength);
        EXPECT_NEAR(entry.mBoneVector.x, expected[i].mBoneVector.x, 1e-6f);
        EXPECT_NEAR(entry.mBoneVector.y, expected[i].mBoneVector.y, 1e-6f);
        EXPECT_NEAR(entry.mBoneVector.z, expected[i].mBoneVector.z, 1e-6f);
    }
    // Unit animation scales: no turn (the root, of no length, included).
    for (int32_t i : {0, 1, 2, 4}) {
        const Quaternion& q = skeleton.mEntries[i].mAnimToBoneRotation;
        EXPECT_NEAR(q.w, 1.0f, 1e-6f) << i;
    }
    // The right arm's bone (-3, 4, 0) reads in animation space as (-1.5, 4, 0): the turn about +z
    // from that direction to the bone's.
    const float angle = std::atan2(4.0f, -3.0f) - std::atan2(4.0f, -1.5f);
    const Quaternion& turn = skeleton.mEntries[3].mAnimToBoneRotation;
    EXPECT_NEAR(turn.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turn.y, 0.0f, 1e-6f);
    EXPECT_NEAR(turn.z, std::sin(angle / 2), 1e-6f);
    EXPECT_NEAR(turn.w, std::cos(angle / 2), 1e-6f);
    // A second call changes nothing.
    skeleton.mEntries[1].mLocalPos = Vector3(0, 9, 0);
    skeleton.ComputeDerivedData();
    EXPECT_FLOAT_EQ(skeleton.mEntries[1].mBoneLength, 2.0f);
}

TEST_F(SkeletonTest, LookupsAndTheGroupIndex) {
    Skeleton skeleton;
    ASSERT_EQ(ReadSkeleton(SkeletonFile(FiveJoints()), skeleton).mResult, MetaOpResult_Succeed);
    skeleton.mEntries.Push(skeleton.mEntries[2]); // a second "arm_l": lookups find the first
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("arm_l")), 2);
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("hand_l")), 4);
    EXPECT_EQ(skeleton.FindEntryIndex(Symbol("tail")), -1);
    EXPECT_EQ(skeleton.GetParentIndex(4), 2);
    EXPECT_EQ(skeleton.GetParentIndex(0), -1);
    EXPECT_EQ(skeleton.GetParentIndex(-1), -1);
    EXPECT_EQ(skeleton.GetParentIndex(skeleton.mEntries.GetSize()), -1);
    skeleton.mEntries.PopBack();

    skeleton.BuildGroupMembers();
    using Members = std::vector<std::pair<int32_t, float>>;
    auto members = [&](const char* group) {
        Members out;
        for (const Skeleton::GroupMember& member : skeleton.mGroupMembers[Symbol(group)]) {
            out.emplace_back(member.mJointIndex, member.mWeight);
        }
        return out;
    };
    EXPECT_EQ(skeleton.mGroupMembers.size(), 3u);
    EXPECT_EQ(members("body"), (Members{{0, 1.0f}, {1, 0.5f}}));
    EXPECT_EQ(members("upper"), (Members{{1, 1.0f}, {2, 0.25f}}));
    EXPECT_EQ(members("arms"), (Members{{2, 0.25f}, {3, 0.75f}}));
}

TEST_F(SkeletonTest, SerialNumbersAreNewPerSkeletonAndKeptByCopies) {
    Skeleton first;
    Skeleton second;
    EXPECT_NE(first.GetSerial(), 0);
    EXPECT_NE(first.GetSerial(), second.GetSerial());
    first.mEntries.Push(Skeleton::Entry{});
    first.ComputeDerivedData();
    const Skeleton copy(first);
    EXPECT_EQ(copy.GetSerial(), first.GetSerial());
    EXPECT_TRUE(copy.mbDerivedDataComputed);
    EXPECT_EQ(copy.mEntries.GetSize(), 1);
    // Defaults of a new joint.
    const Skeleton::Entry entry;
    EXPECT_EQ(entry.mConstraints.mBoneType, BoneContraints::eBoneType_Ball);
    EXPECT_EQ(entry.mConstraints.mHingeAxis, Vector3(0, 1, 0));
    EXPECT_EQ(entry.mConstraints.mAxisRange[0].min, -kPi);
    EXPECT_EQ(entry.mConstraints.mAxisRange[1].max, kPi);
    EXPECT_EQ(entry.mAnimTranslationScale, Vector3(1, 1, 1));
}

// The ten values of a joint-limit record, floats as bit patterns so -0 and NaN compare exactly.
std::vector<uint32_t> ConstraintBits(const BoneContraints& constraints) {
    std::vector<uint32_t> bits{static_cast<uint32_t>(constraints.mBoneType)};
    const auto push = [&bits](float value) {
        uint32_t word = 0;
        std::memcpy(&word, &value, sizeof(word));
        bits.push_back(word);
    };
    push(constraints.mHingeAxis.x);
    push(constraints.mHingeAxis.y);
    push(constraints.mHingeAxis.z);
    for (int32_t axis = 0; axis < 3; ++axis) {
        push(constraints.mAxisRange[axis].min);
        push(constraints.mAxisRange[axis].max);
    }
    return bits;
}

TEST_F(SkeletonTest, JointLimitDefaultsAreABallJointFreeAFullTurnEachWay) {
    // Ball joint, unit Y hinge axis, every range exactly single-precision -pi to +pi.
    const std::vector<uint32_t> expected{1u,          0x00000000u, 0x3F800000u, 0x00000000u, 0xC0490FDBu,
                                         0x40490FDBu, 0xC0490FDBu, 0x40490FDBu, 0xC0490FDBu, 0x40490FDBu};
    EXPECT_EQ(ConstraintBits(BoneContraints{}), expected);

    // Made through the description: allocated and constructed, or constructed in place over
    // garbage; a joint's record; a copy of a changed record keeps all ten values.
    MetaClassDescription* description = Type<BoneContraints>();
    void* allocated = MetaClassDescription::New(description);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(ConstraintBits(*static_cast<BoneContraints*>(allocated)), expected);
    MetaClassDescription::Delete(description, allocated);

    alignas(BoneContraints) unsigned char storage[sizeof(BoneContraints)];
    std::memset(storage, 0xA5, sizeof(storage));
    MetaClassDescription::Construct(description, storage);
    EXPECT_EQ(ConstraintBits(*reinterpret_cast<BoneContraints*>(storage)), expected);
    MetaClassDescription::Destroy(description, storage);

    EXPECT_EQ(ConstraintBits(Skeleton::Entry{}.mConstraints), expected);

    BoneContraints changed;
    changed.mBoneType = BoneContraints::eBoneType_Hinge;
    changed.mHingeAxis = Vector3(0.25f, -0.5f, 2.0f);
    for (int32_t axis = 0; axis < 3; ++axis) {
        changed.mAxisRange[axis] =
            TRange<float>{-0.125f * static_cast<float>(axis + 1), 0.5f + static_cast<float>(axis)};
    }
    alignas(BoneContraints) unsigned char copyStorage[sizeof(BoneContraints)];
    MetaClassDescription::CopyConstruct(description, copyStorage, &changed);
    EXPECT_EQ(ConstraintBits(*reinterpret_cast<BoneContraints*>(copyStorage)), ConstraintBits(changed));
    MetaClassDescription::Destroy(description, copyStorage);

    // The joint type carries the two named values.
    const MetaMemberDescription* boneType = MetaClassDescription::FindMember(description, "mBoneType");
    ASSERT_NE(boneType, nullptr);
    EXPECT_NE(boneType->mFlags & MetaMemberFlag_EnumValues, 0u);
    std::vector<std::pair<std::string, int32_t>> names;
    for (const MetaEnumDescription* value = boneType->mpEnumDescriptions; value != nullptr;
         value = value->mpNext) {
        names.emplace_back(value->mpName, value->mValue);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::pair<std::string, int32_t>>{{"eBoneType_Ball", 1}, {"eBoneType_Hinge", 0}}));
}

TEST_F(SkeletonTest, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("Skeleton", SkeletonFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Skeleton", 57u, 400, SkeletonFuzzCheck);
}

} // namespace skeleton_test
