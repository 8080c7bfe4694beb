// Compressed skeleton pose keys of the second form: the test encoder (written from the block
// layout) checked first against hand-made bytes of a 32-byte absolute block, a 16-byte delta
// block and an event word; then a block of five bones decoded to hand-worked translations and
// rotations: first keys due at once, delta keys, the rebuilt component in each place, a single
// key holding, two keys at one time holding the earlier, a channel without keys holding the
// identity, before the first event, after the last key (extrapolated), played backward, seeking
// (a fresh controller), rebound to a second skeleton, mirrored, additive; damaged blocks
// refused; the stored form; the fuzz corpus replayed.
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"

#include "Animation/UnitBoneWeights.h"
#include "CompressedSkeletonPose2TestSupport.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Engine/Animation/Compressed/CompressedTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/CompressedSkeletonPose2FuzzCheck.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace compressed_skeleton_pose_keys2_test {

using namespace cspk2_test;

const float kHalf = std::sqrt(0.5f);
const Quaternion kQuarterZ(0.0f, 0.0f, kHalf, kHalf);
const Quaternion kQuarterX(kHalf, 0.0f, 0.0f, kHalf);
const Quaternion kHalfY(0.0f, 1.0f, 0.0f, 0.0f);
const Quaternion kIdentity = Quaternion::Identity;
const Quaternion kDeltaB(0.0f, 0.0f, 0.1f, std::sqrt(0.99f));

// Bones a, b, c, d, e (two groups, three padding lanes). Times in milliseconds, in the order a
// stream keeps them: each channel's first key at the start, then every further key where the
// key before it is reached.
//   a: translation (0.5, -0.25, 1) at 0, +(0.25, 0, 0) at 1 s, (1, 0, 0) at 2 s;
//      rotation a quarter about z at 0, the identity at 2 s.
//   b: translation (1, 1, 1) at 0.5 s alone; rotation the identity at 0, times a delta of
//      z 0.1 at 1 s.
//   c: translation (0.5, 0, 0) and (0.75, 0, 0) both at 1 s; rotation a quarter about x at 0 (x
//      rebuilt, place 3), half a turn about y at 2 s (y rebuilt, place 2).
//   d: no keys.  e: translation (0, 0, 5) and the identity at 0.
std::vector<Event> FiveBones() {
    return {
        Translation(0, 0, {0.5f, -0.25f, 1.0f}),
        Rotation(0, 0, kQuarterZ),
        Translation(500, 1, {1.0f, 1.0f, 1.0f}),
        Rotation(0, 1, kIdentity),
        Translation(1000, 2, {0.5f, 0.0f, 0.0f}),
        Rotation(0, 2, kQuarterX, 3),
        Translation(0, 4, {0.0f, 0.0f, 5.0f}),
        Rotation(0, 4, kIdentity),
        // Due once the first keys' times are reached (0).
        Translation(1000, 0, {0.25f, 0.0f, 0.0f}, true),
        Rotation(2000, 0, kIdentity),
        DeltaRotation(1000, 1, {0.0f, 0.0f, 0.1f}),
        Rotation(2000, 2, kHalfY, 2),
        // Due at 1 s.
        Translation(2000, 0, {1.0f, 0.0f, 0.0f}),
        Translation(1000, 2, {0.75f, 0.0f, 0.0f}),
    };
}

Bytes FiveBoneBlock() {
    return Encode({"a", "b", "c", "d", "e"}, FiveBones());
}

// Normalised linear interpolation with the shorter-arc sign rule.
Quaternion Nlerp(const Quaternion& a, const Quaternion& b, float u) {
    const float s = Quaternion::Dot(a, b) < 0.0f ? -u : u;
    Quaternion q(a.x * (1.0f - u) + b.x * s, a.y * (1.0f - u) + b.y * s, a.z * (1.0f - u) + b.z * s,
                 a.w * (1.0f - u) + b.w * s);
    q.Normalize();
    return q;
}

Skeleton MakeSkeleton(const std::vector<std::pair<const char*, int32_t>>& joints) {
    Skeleton skeleton;
    for (const auto& [name, mirror] : joints) {
        Skeleton::Entry entry;
        entry.mJointName = Symbol(name);
        entry.mMirrorBoneIndex = mirror;
        skeleton.mEntries.Push(entry);
    }
    return skeleton;
}

void ExpectBone(const float* lanes, int32_t bone, const Quaternion& rot, const Vector3& trans,
                const std::string& what) {
    const Transform t = SkeletonPose::GetBoneTransform(lanes, bone);
    EXPECT_NEAR(t.mRot.x, rot.x, 1e-5f) << what;
    EXPECT_NEAR(t.mRot.y, rot.y, 1e-5f) << what;
    EXPECT_NEAR(t.mRot.z, rot.z, 1e-5f) << what;
    EXPECT_NEAR(t.mRot.w, rot.w, 1e-5f) << what;
    EXPECT_NEAR(t.mTrans.x, trans.x, 1e-4f) << what;
    EXPECT_NEAR(t.mTrans.y, trans.y, 1e-4f) << what;
    EXPECT_NEAR(t.mTrans.z, trans.z, 1e-4f) << what;
}

class CompressedSkeletonPoseKeys2Test : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        mController = new PlaybackController();
    }
    void TearDown() override {
        mController = nullptr;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }
    void Compute(CompressedSkeletonPoseKeys2& value, Skeleton& skeleton, float time,
                 PlaybackController* controller = nullptr) {
        mPose.Init(&skeleton);
        mPose.Allocate(mScratch, true);
        value.ComputeValue(&mPose, controller != nullptr ? controller : mController.Get(), time,
                           UnitBoneWeights);
    }

    Ptr<PlaybackController> mController;
    SkeletonPoseScratch mScratch;
    SkeletonPose mPose;
};

TEST_F(CompressedSkeletonPoseKeys2Test, TheEncoderWritesBlocksAndEventsAsLaidOut) {
    // Absolute block: value 0 q = (1025, 2049, 2): low word 1 | 1 << 10 | 2 << 21, high word
    // 1 | 1 << 10; value 3 q = (0x3FF, 0, 4096): low 0x3FF, high 2 << 21.
    Bytes wide(32, 0);
    const Q3 absolute[4] = {{1025, 2049, 2}, {}, {}, {0x3FF, 0, 4096}};
    WriteWideBlock(wide, 0, absolute);
    const Bytes expectedWide = {
        0x01, 0x04, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0x00, 0x00, // low words
        0x01, 0x04, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x40, 0x00, // high words
    };
    EXPECT_EQ(wide, expectedWide);
    // Delta block: value 1 q = (3, 5, 7): 3 | 5 << 10 | 7 << 21 = 0x00E01403; value 2 all bits.
    Bytes narrow(16, 0);
    const Q3 delta[4] = {{}, {3, 5, 7}, {0x3FF, 0x7FF, 0x7FF}, {}};
    WriteNarrowBlock(narrow, 0, delta);
    const Bytes expectedNarrow = {0, 0, 0, 0, 0x03, 0x14, 0xE0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(narrow, expectedNarrow);
    // Event: time 0x8000, bone 14 (group 3, lane 2), place 1, an absolute rotation:
    // 0x8000 | 2 << 16 | 3 << 18 | 1 << 28 | 1 << 30 = 0x500E8000; a delta translation of bone
    // 1 at time 5: 5 | 1 << 16 | 1 << 31.
    EXPECT_EQ(EventWord(0x8000, 14, true, false, 1), 0x500E8000u);
    EXPECT_EQ(EventWord(5, 1, false, true, 0), 0x80010005u);
    // A whole block: header fields at their offsets, the value area, names, events.
    const Bytes block = Encode({"a"}, {Translation(7, 0, {0.0f, 0.0f, 0.0f})});
    ASSERT_EQ(block.size(), 96u + 32u + 8u + 4u);
    EXPECT_EQ(block[76], 1);
    EXPECT_EQ(block[80], 32);
    EXPECT_EQ(block[96 + 32 + 8], 7);
}

TEST_F(CompressedSkeletonPoseKeys2Test, ABlockDecodesToTheHandWorkedPoses) {
    const Bytes block = FiveBoneBlock();
    CompressedSkeletonPoseKeys2 value;
    ASSERT_TRUE(value.SetData(block.data(), static_cast<uint32_t>(block.size())));
    EXPECT_EQ(value.mName, Symbol("SkeletonPose"));
    EXPECT_EQ(value.GetValueKindByte(), 8u);
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    struct Case {
        float mTime;
        Vector3 mA;
        Quaternion mRotA;
        Quaternion mRotB;
        Quaternion mRotC;
    };
    const Case cases[] = {
        {0.0f, {0.5f, -0.25f, 1.0f}, kQuarterZ, kIdentity, kQuarterX},
        {0.5f,
         {0.625f, -0.25f, 1.0f},
         Nlerp(kQuarterZ, kIdentity, 0.25f),
         Nlerp(kIdentity, kDeltaB, 0.5f),
         Nlerp(kQuarterX, kHalfY, 0.25f)},
        // Halfway from a quarter about x to half a turn about y: (0.5, sqrt(1/2), 0, 0.5).
        {1.0f,
         {0.75f, -0.25f, 1.0f},
         Nlerp(kQuarterZ, kIdentity, 0.5f),
         kDeltaB,
         Quaternion(0.5f, kHalf, 0.0f, 0.5f)},
        {1.5f,
         {0.875f, -0.125f, 0.5f},
         Nlerp(kQuarterZ, kIdentity, 0.75f),
         Nlerp(kIdentity, kDeltaB, 1.5f),
         Nlerp(kQuarterX, kHalfY, 0.75f)},
        {2.0f, {1.0f, 0.0f, 0.0f}, kIdentity, Nlerp(kIdentity, kDeltaB, 2.0f), kHalfY},
        // After the last keys the last two extrapolate (a: u = 2 and 1.5).
        {3.0f,
         {1.25f, 0.25f, -1.0f},
         Nlerp(kQuarterZ, kIdentity, 1.5f),
         Nlerp(kIdentity, kDeltaB, 3.0f),
         Nlerp(kQuarterX, kHalfY, 1.5f)},
        // Before the first event the first keys hold.
        {-1.0f, {0.5f, -0.25f, 1.0f}, kQuarterZ, kIdentity, kQuarterX},
    };
    for (const Case& test : cases) {
        // Each time twice: in order from the previous time (forward, or backward through a
        // restart), and on a fresh controller (a seek).
        for (const bool fresh : {false, true}) {
            Ptr<PlaybackController> other(new PlaybackController());
            Compute(value, skeleton, test.mTime, fresh ? other.Get() : mController.Get());
            const std::string what = std::to_string(test.mTime) + (fresh ? " fresh" : " in order");
            ExpectBone(mPose.mpTransforms, 0, test.mRotA, test.mA, what + " a");
            // b's one translation key holds; c's two keys at 1 s hold the earlier; d has none.
            ExpectBone(mPose.mpTransforms, 1, test.mRotB, {1.0f, 1.0f, 1.0f}, what + " b");
            ExpectBone(mPose.mpTransforms, 2, test.mRotC, {0.5f, 0.0f, 0.0f}, what + " c");
            ExpectBone(mPose.mpTransforms, 3, kIdentity, {0.0f, 0.0f, 0.0f}, what + " d");
            EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Full) << what;
        }
    }
}

TEST_F(CompressedSkeletonPoseKeys2Test, RebindingMirroringAndAdditiveValues) {
    const Bytes block = FiveBoneBlock();
    CompressedSkeletonPoseKeys2 value;
    ASSERT_TRUE(value.SetData(block.data(), static_cast<uint32_t>(block.size())));
    Skeleton first = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    // A second skeleton in another order, with a and b mirroring each other, e and no c.
    Skeleton second = MakeSkeleton({{"x", -1}, {"b", 2}, {"a", 1}, {"e", -1}});
    Compute(value, first, 1.5f);
    Compute(value, second, 0.5f);
    ExpectBone(mPose.mpTransforms, 2, Nlerp(kQuarterZ, kIdentity, 0.25f), {0.625f, -0.25f, 1.0f},
               "rebound: a is joint 2");
    ExpectBone(mPose.mpTransforms, 3, kIdentity, {0.0f, 0.0f, 5.0f}, "rebound: e is joint 3");
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial) << "three of four bones";

    mController->mFlags |= PlaybackController::eControllerFlag_Mirrored;
    Compute(value, second, 0.0f);
    // a's data lands on a's mirror (b, joint 1), x negated, rotation y and z negated; e has no
    // mirror and is not written.
    ExpectBone(mPose.mpTransforms, 1, Quaternion(0.0f, 0.0f, -kHalf, kHalf), {-0.5f, -0.25f, 1.0f},
               "mirrored a");
    ExpectBone(mPose.mpTransforms, 2, kIdentity, {-1.0f, 1.0f, 1.0f}, "mirrored b");
    EXPECT_EQ(mPose.mpBoneWeights[3], 0.0f);
    mController->mFlags &= ~PlaybackController::eControllerFlag_Mirrored;

    value.mFlags |= AnimationValueInterfaceBase::eValueFlag_Additive;
    const float contributions[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    mPose.Init(&first);
    mPose.Allocate(mScratch, true);
    mPose.mCoverage = SkeletonPose::ePoseCoverage_Partial;
    value.ComputeValue(&mPose, mController.Get(), 0.0f, contributions);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_None);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    // Scaled by a's contribution: half the translation, an eighth of a turn.
    ExpectBone(mPose.mpAdditiveTransforms, 0, Quaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f),
               {0.25f, -0.125f, 0.5f}, "additive");
    ExpectBone(mPose.mpTransforms, 0, Quaternion(0.0f, 0.0f, 0.0f, 0.0f), {}, "the main part untouched");
}

// A context is keyed by the value's address on its controller: a value that dies and a new one
// at the same address must rebind, not decode with the old block's cursors and key arrays.
TEST_F(CompressedSkeletonPoseKeys2Test, AContextBoundToOneValueRebindsForAnother) {
    const Bytes wide = FiveBoneBlock();
    const Bytes narrow = Encode({"a"}, {Translation(0, 0, {0.75f, 0.5f, 0.25f}), Rotation(0, 0, kQuarterZ)});
    CompressedSkeletonPoseKeys2 five;
    CompressedSkeletonPoseKeys2 one;
    ASSERT_TRUE(five.SetData(wide.data(), static_cast<uint32_t>(wide.size())));
    ASSERT_TRUE(one.SetData(narrow.data(), static_cast<uint32_t>(narrow.size())));
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    const auto evaluate = [&](CompressedSkeletonPoseKeys2& value, CSPK2Context& context, float time) {
        mPose.Init(&skeleton);
        mPose.Allocate(mScratch, true);
        value.Evaluate(context, mPose, false, time, UnitBoneWeights);
    };
    // The smaller block first (its key array would be written past by the larger one), then the
    // larger, then the smaller again (its events would be read from the larger one's cursors).
    CSPK2Context context;
    evaluate(one, context, 0.5f);
    ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.75f, 0.5f, 0.25f}, "one bone");
    evaluate(five, context, 2.0f);
    ExpectBone(mPose.mpTransforms, 0, kIdentity, {1.0f, 0.0f, 0.0f}, "five bones at 2");
    ExpectBone(mPose.mpTransforms, 2, kHalfY, {0.5f, 0.0f, 0.0f}, "five bones at 2, c");
    evaluate(one, context, 3.0f);
    ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.75f, 0.5f, 0.25f}, "one bone again");

    // A block set again on the same value (same address) rebinds too.
    ASSERT_TRUE(five.SetData(narrow.data(), static_cast<uint32_t>(narrow.size())));
    evaluate(five, context, 0.0f);
    ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.75f, 0.5f, 0.25f}, "the same value, a new block");
}

TEST_F(CompressedSkeletonPoseKeys2Test, AnEmptyStreamLeavesEveryChannelAtTheIdentity) {
    const Bytes block = Encode({"a", "b"}, {});
    CompressedSkeletonPoseKeys2 value;
    ASSERT_TRUE(value.SetData(block.data(), static_cast<uint32_t>(block.size())));
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}});
    for (const float time : {0.0f, 4.0f}) {
        Compute(value, skeleton, time);
        ExpectBone(mPose.mpTransforms, 0, kIdentity, {}, "a");
        ExpectBone(mPose.mpTransforms, 1, kIdentity, {}, "b");
    }
}

TEST_F(CompressedSkeletonPoseKeys2Test, DamagedBlocksAreRefused) {
    const Bytes good = FiveBoneBlock();
    ASSERT_TRUE(CompressedSkeletonPoseKeys2::Validate(good.data(), static_cast<uint32_t>(good.size())));
    const size_t events = good.size() - 4 * FiveBones().size();
    struct Case {
        const char* mWhat;
        void (*mDamage)(Bytes& bytes, size_t events);
    };
    const Case cases[] = {
        {"shorter than the header", [](Bytes& b, size_t) { b.resize(95); }},
        {"a value area past the end", [](Bytes& b, size_t) { PutU64(b, 80, b.size()); }},
        {"a value area of 2^64 - 16 bytes", [](Bytes& b, size_t) { PutU64(b, 80, ~uint64_t{15}); }},
        {"more bone names than the bytes", [](Bytes& b, size_t) { b[76] = b[77] = 0xFF; }},
        {"a torn event word", [](Bytes& b, size_t) { b.resize(b.size() - 2); }},
        {"an event of a group past the count",
         [](Bytes& b, size_t at) { PutU32(b, at, EventWord(0, 8, false, false, 0)); }},
        {"events past their value blocks",
         [](Bytes& b, size_t) {
             for (int i = 0; i < 3; ++i) {
                 const size_t end = b.size();
                 b.resize(end + 4);
                 PutU32(b, end, EventWord(0, 3, false, false, 0));
             }
         }},
    };
    for (const Case& test : cases) {
        Bytes bytes = good;
        test.mDamage(bytes, events);
        CompressedSkeletonPoseKeys2 value;
        EXPECT_FALSE(value.SetData(bytes.data(), static_cast<uint32_t>(bytes.size()))) << test.mWhat;
        EXPECT_EQ(value.GetSize(), 0u) << test.mWhat;
    }
    // Two more translation events fit the second absolute block (six of eight used).
    Bytes fits = good;
    for (int i = 0; i < 2; ++i) {
        const size_t end = fits.size();
        fits.resize(end + 4);
        PutU32(fits, end, EventWord(3000, 3, false, false, 0));
    }
    EXPECT_TRUE(CompressedSkeletonPoseKeys2::Validate(fits.data(), static_cast<uint32_t>(fits.size())));
}

TEST_F(CompressedSkeletonPoseKeys2Test, TheStoredFormIsReadIntoTheLoadingBlockAndWrittenBack) {
    const Bytes block = FiveBoneBlock();
    // The stored form: a uint32 size, then the bytes.
    Bytes content(4, 0);
    PutU32(content, 0, static_cast<uint32_t>(block.size()));
    content.insert(content.end(), block.begin(), block.end());
    compressed_test::ValueBlock loading;
    CompressedSkeletonPoseKeys2 value;
    const compressed_test::LoadOutcome read = compressed_test::LoadValue(value, content, loading);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(value.GetDataSize(), block.size());
    EXPECT_EQ(value.GetData(), loading.Data()) << "decoded in place, borrowed";
    EXPECT_EQ(read.mBlockUsed, static_cast<int32_t>((block.size() + 3) & ~size_t{3}));
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    Compute(value, skeleton, 1.5f);
    ExpectBone(mPose.mpTransforms, 0, Nlerp(kQuarterZ, kIdentity, 0.75f), {0.875f, -0.125f, 0.5f},
               "read block");

    // Written back (the size, then the bytes) and read again: the same block.
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("cspk2 write"), nullptr);
    MetaStream stream;
    const bool compress = false;
    ASSERT_TRUE(stream.Attach(memory, MetaStream::eMetaStream_Write, &compress));
    ASSERT_TRUE(value.WriteData(stream));
    stream.Close();
    compressed_test::ValueBlock again;
    CompressedSkeletonPoseKeys2 reread;
    ASSERT_EQ(
        compressed_test::LoadValueFromFile(reread, MetaSerializeTestSupport::ReadAll(memory), again).mResult,
        MetaOpResult_Succeed);
    ASSERT_EQ(reread.GetSize(), block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), reread.GetData()));

    // A damaged block, and one larger than the loading block, fail the read.
    Bytes damaged = content;
    damaged[4 + 76] = 0xFF;
    CompressedSkeletonPoseKeys2 refused;
    EXPECT_NE(compressed_test::LoadValue(refused, damaged, loading).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(refused.GetSize(), 0u);
    compressed_test::ValueBlock small(64);
    EXPECT_NE(compressed_test::LoadValue(refused, content, small).mResult, MetaOpResult_Succeed);
}

// An "anm" file holding the value is read through the animation's reader, which makes the
// value through its description in the animation's value block: the class is an animated value
// class like any other, and its data lands in the file's key data.
TEST_F(CompressedSkeletonPoseKeys2Test, AnAnimationFileHoldingTheValueReadsIt) {
    namespace io = MetaSerializeTestSupport;
    const Bytes block = FiveBoneBlock();
    io::ByteVector content;
    io::PutU32(content, 1);                                                    // one value
    const uint32_t keyData = (static_cast<uint32_t>(block.size()) + 3u) & ~3u; // the block, word-rounded
    io::PutU32(content, keyData);
    io::PutU32(content, 1); // one class
    io::PutU64(content, Symbol("CompressedSkeletonPoseKeys2").GetCRC());
    content.push_back(1); // C: one value of the class (uint16)
    content.push_back(0);
    content.push_back(0); // P (uint16)
    content.push_back(0);
    io::PutU32(content, static_cast<uint32_t>(block.size()));
    content.insert(content.end(), block.begin(), block.end());
    io::PutU32(content, 0); // the value's flag word
    content.push_back(0);   // the names follow (uint16 0)
    content.push_back(0);
    io::PutU64(content, Symbol("pose").GetCRC());
    io::ByteVector section;
    io::PutU32(section, 5);                       // mVersion
    io::PutU32(section, 0);                       // mFlags
    io::PutU64(section, Symbol("walk").GetCRC()); // mName
    io::PutFloat(section, 2.0f);                  // mLength
    io::PutFloat(section, 0.0f);                  // mAdditiveMask
    section.push_back(0x30);                      // mToolProps: false
    io::PutBlock(section, content);
    MetaClassDescription* type = GetMetaClassDescription<Animation>();
    const io::ByteVector file =
        io::MakeFile({io::Current(type), io::Current(GetMetaClassDescription<Flags>()),
                      io::Current(GetMetaClassDescription<ToolProps>())},
                     section);
    Animation animation;
    LoadRefusalScope refusal;
    ASSERT_EQ(io::Read(file, &animation, type).mResult, MetaOpResult_Succeed) << refusal.GetReason();
    ASSERT_EQ(animation.mValues.GetSize(), 1);
    AnimationValueInterfaceBase* read = animation.FindValue(Symbol("pose"), nullptr, 0, 0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetObjectMetaClassDescription(), GetMetaClassDescription<CompressedSkeletonPoseKeys2>());
    auto* value = static_cast<CompressedSkeletonPoseKeys2*>(read);
    ASSERT_EQ(value->GetDataSize(), block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), value->GetData()));
}

TEST_F(CompressedSkeletonPoseKeys2Test, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("CompressedSkeletonPose2", CompressedSkeletonPose2FuzzCheck);
    test::ReplayMutatedFuzzCorpus("CompressedSkeletonPose2", 57u, 400, CompressedSkeletonPose2FuzzCheck);
}

} // namespace compressed_skeleton_pose_keys2_test
