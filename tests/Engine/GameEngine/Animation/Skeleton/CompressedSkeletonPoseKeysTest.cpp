// Compressed skeleton pose keys of the first form: a small encoder written from the block
// layout (checked first against hand-made bytes of a 64-byte absolute and a 32-byte delta lane
// group), then blocks decoded to hand-worked translations and rotations: between keys, before
// and after them (extrapolated), after a delta key, played backward, rebound to a second
// skeleton, mirrored, additive, with one key and with two keys at one time; damaged blocks
// refused; the fuzz corpus replayed.
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys.h"

#include "Animation/UnitBoneWeights.h"
#include "Engine/Animation/Compressed/CompressedTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/CompressedSkeletonPoseFuzzCheck.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace compressed_skeleton_pose_keys_test {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}
void PutF32(Bytes& bytes, size_t offset, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutU32(bytes, offset, bits);
}

// Quantised fields of one lane: x, y, z.
struct Q3 {
    uint32_t x = 0, y = 0, z = 0;
};

// A 64-byte absolute lane group: per word, the four lanes; words: translation low, translation
// high, rotation low, rotation high (x 10 + 10 bits, y and z 11 + 11).
void WriteAbsoluteGroup(Bytes& bytes, size_t offset, const Q3 (&translation)[4], const Q3 (&rotation)[4]) {
    for (int lane = 0; lane < 4; ++lane) {
        const auto low = [](const Q3& q) {
            return (q.x & 0x3FFu) | ((q.y & 0x7FFu) << 10) | ((q.z & 0x7FFu) << 21);
        };
        const auto high = [](const Q3& q) { return (q.x >> 10) | ((q.y >> 11) << 10) | ((q.z >> 11) << 21); };
        PutU32(bytes, offset + 0 + lane * 4u, low(translation[lane]));
        PutU32(bytes, offset + 16 + lane * 4u, high(translation[lane]));
        PutU32(bytes, offset + 32 + lane * 4u, low(rotation[lane]));
        PutU32(bytes, offset + 48 + lane * 4u, high(rotation[lane]));
    }
}

// A 32-byte delta lane group: translation words of the four lanes, then rotation words.
void WriteDeltaGroup(Bytes& bytes, size_t offset, const Q3 (&translation)[4], const Q3 (&rotation)[4]) {
    for (int lane = 0; lane < 4; ++lane) {
        const auto word = [](const Q3& q) { return q.x | (q.y << 10) | (q.z << 21); };
        PutU32(bytes, offset + lane * 4u, word(translation[lane]));
        PutU32(bytes, offset + 16 + lane * 4u, word(rotation[lane]));
    }
}

// The ranges used by the blocks below, chosen so that one step of every field is a round
// number: absolute translations step 2e-6 from -1, deltas step 0.001 from -0.5.
constexpr float kAbsMin = -1.0f;
const Vector3 kAbsRange(2.09715f, 8.388606f, 8.388606f);
constexpr float kDeltaMin = -0.5f;
const Vector3 kDeltaRange(1.023f, 2.047f, 2.047f);

Q3 AbsTranslation(const Vector3& v) {
    const auto q = [](float value) { return static_cast<uint32_t>(std::lround((value - kAbsMin) / 2e-6)); };
    return {q(v.x), q(v.y), q(v.z)};
}
// Absolute rotation components: c = q x 2 / (2^n - 1) - 1.
Q3 AbsRotation(const Quaternion& r) {
    const auto q = [](float c, double bits) {
        return static_cast<uint32_t>(std::lround((c + 1.0) / 2.0 * (std::pow(2.0, bits) - 1.0)));
    };
    return {q(r.x, 20), q(r.y, 22), q(r.z, 22)};
}
Q3 Delta(const Vector3& d) {
    const auto q = [](float value) {
        return static_cast<uint32_t>(std::lround((value - kDeltaMin) / 0.001));
    };
    return {q(d.x), q(d.y), q(d.z)};
}

struct KeySpec {
    float mTime;
    bool mbDelta;
    // Per bone: translation (or its delta) and rotation (a delta's x, y, z; w is rebuilt).
    std::vector<std::pair<Vector3, Quaternion>> mBones;
};

// A block of the bones (a multiple of four names) and keys; runs derived from the key kinds.
Bytes Encode(const std::vector<const char*>& names, const std::vector<KeySpec>& keys) {
    const int32_t bones = static_cast<int32_t>(names.size());
    int32_t absolute = 0;
    std::vector<int32_t> runs(1, 0);
    for (const KeySpec& key : keys) {
        if (key.mbDelta) {
            ++runs.back();
        } else {
            ++absolute;
            runs.push_back(0);
        }
    }
    const int32_t count = static_cast<int32_t>(keys.size());
    const size_t namesAt = 128;
    const size_t absoluteAt = namesAt + 8u * bones;
    const size_t deltaAt = absoluteAt + 16u * absolute * bones;
    const size_t timesAt = deltaAt + 8u * (count - absolute) * bones;
    const size_t runsAt = timesAt + 4u * count;
    Bytes bytes(runsAt + 4u * runs.size(), 0);
    for (int axis = 0; axis < 3; ++axis) {
        PutF32(bytes, 0 + 4u * axis, kDeltaMin);
        PutF32(bytes, 16 + 4u * axis, (&kDeltaRange.x)[axis]);
        PutF32(bytes, 32 + 4u * axis, kDeltaMin);
        PutF32(bytes, 48 + 4u * axis, (&kDeltaRange.x)[axis]);
        PutF32(bytes, 64 + 4u * axis, kAbsMin);
        PutF32(bytes, 80 + 4u * axis, (&kAbsRange.x)[axis]);
    }
    PutU32(bytes, 96, static_cast<uint32_t>(bones));
    PutU32(bytes, 100, static_cast<uint32_t>(count));
    PutU32(bytes, 104, static_cast<uint32_t>(absolute));
    PutU32(bytes, 108, static_cast<uint32_t>(runs.size()));
    for (int32_t i = 0; i < bones; ++i) {
        const uint64_t name = Symbol(names[static_cast<size_t>(i)]).GetCRC();
        PutU32(bytes, namesAt + 8u * i, static_cast<uint32_t>(name));
        PutU32(bytes, namesAt + 8u * i + 4, static_cast<uint32_t>(name >> 32));
    }
    int32_t absoluteIndex = 0;
    int32_t deltaIndex = 0;
    for (int32_t k = 0; k < count; ++k) {
        const KeySpec& key = keys[static_cast<size_t>(k)];
        PutF32(bytes, timesAt + 4u * k, key.mTime);
        for (int32_t group = 0; group < bones / 4; ++group) {
            Q3 t[4];
            Q3 r[4];
            for (int lane = 0; lane < 4; ++lane) {
                const auto& [translation, rotation] = key.mBones[static_cast<size_t>(group * 4 + lane)];
                t[lane] = key.mbDelta ? Delta(translation) : AbsTranslation(translation);
                r[lane] =
                    key.mbDelta ? Delta(Vector3(rotation.x, rotation.y, rotation.z)) : AbsRotation(rotation);
            }
            if (key.mbDelta) {
                WriteDeltaGroup(bytes, deltaAt + (static_cast<size_t>(deltaIndex) * bones + group * 4u) * 8,
                                t, r);
            } else {
                WriteAbsoluteGroup(
                    bytes, absoluteAt + (static_cast<size_t>(absoluteIndex) * bones + group * 4u) * 16, t, r);
            }
        }
        (key.mbDelta ? deltaIndex : absoluteIndex)++;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        PutU32(bytes, runsAt + 4 * i, static_cast<uint32_t>(runs[i]));
    }
    return bytes;
}

const float kHalf = std::sqrt(0.5f);
const Quaternion kQuarterZ(0.0f, 0.0f, kHalf, kHalf);
const Quaternion kIdentity = Quaternion::Identity;
const Vector3 kZero(0.0f, 0.0f, 0.0f);

// Bones a, b, c, d: key 0 absolute, key 1 a delta, key 2 absolute.
std::vector<KeySpec> ThreeKeys() {
    return {
        {0.0f,
         false,
         {{{0.5f, -0.25f, 1.0f}, kQuarterZ},
          {{1.0f, 1.0f, 1.0f}, kIdentity},
          {kZero, kIdentity},
          {kZero, kIdentity}}},
        {1.0f,
         true,
         {{{0.25f, 0.0f, 0.0f}, kIdentity},
          {kZero, Quaternion(0.0f, 0.0f, 0.1f, 0.0f)},
          {kZero, kIdentity},
          {kZero, kIdentity}}},
        {2.0f,
         false,
         {{{1.0f, 0.0f, 0.0f}, kIdentity},
          {{1.0f, 1.0f, 1.0f}, kIdentity},
          {kZero, kIdentity},
          {kZero, kIdentity}}},
    };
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
    EXPECT_NEAR(std::fabs(Quaternion::Dot(t.mRot, rot)), 1.0f, 1e-5f) << what;
    EXPECT_NEAR(t.mTrans.x, trans.x, 1e-4f) << what;
    EXPECT_NEAR(t.mTrans.y, trans.y, 1e-4f) << what;
    EXPECT_NEAR(t.mTrans.z, trans.z, 1e-4f) << what;
}

class CompressedSkeletonPoseKeysTest : public ::testing::Test {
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
    void Compute(CompressedSkeletonPoseKeys& value, Skeleton& skeleton, float time) {
        mPose.Init(&skeleton);
        mPose.Allocate(mScratch, true);
        value.ComputeValue(&mPose, mController.Get(), time, UnitBoneWeights);
    }

    Ptr<PlaybackController> mController;
    SkeletonPoseScratch mScratch;
    SkeletonPose mPose;
};

TEST_F(CompressedSkeletonPoseKeysTest, TheEncoderWritesTheLaneGroupsAsLaidOut) {
    // Absolute: lane 0 translation q = (1025, 2049, 2): low word 1 | 1 << 10 | 2 << 21, high word
    // 1 | 1 << 10; rotation q = (3, 0, 4096): low 3 | 0 | 0 << 21, high 0 | 0 | 2 << 21.
    Bytes group(64, 0);
    const Q3 t[4] = {{1025, 2049, 2}, {}, {}, {}};
    const Q3 r[4] = {{3, 0, 4096}, {}, {}, {0x3FF, 0, 0}};
    WriteAbsoluteGroup(group, 0, t, r);
    const Bytes expectedAbsolute = {
        0x01, 0x04, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    // translation low
        0x01, 0x04, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    // translation high
        0x03, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x03, 0x00, 0x00, // rotation low
        0x00, 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    // rotation high
    };
    EXPECT_EQ(group, expectedAbsolute);
    // Delta: lane 1 translation q = (3, 5, 7): 3 | 5 << 10 | 7 << 21 = 0x00E01403; lane 2 rotation
    // q = (0x3FF, 0x7FF, 0x7FF): all bits.
    Bytes delta(32, 0);
    const Q3 dt[4] = {{}, {3, 5, 7}, {}, {}};
    const Q3 dr[4] = {{}, {}, {0x3FF, 0x7FF, 0x7FF}, {}};
    WriteDeltaGroup(delta, 0, dt, dr);
    const Bytes expectedDelta = {
        0, 0, 0, 0, 0x03, 0x14, 0xE0, 0x00, 0,    0,    0,    0,    0, 0, 0, 0, // translations
        0, 0, 0, 0, 0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, // rotations
    };
    EXPECT_EQ(delta, expectedDelta);
}

TEST_F(CompressedSkeletonPoseKeysTest, ABlockDecodesToTheHandWorkedPoses) {
    CompressedSkeletonPoseKeys value;
    ASSERT_TRUE(value.SetData(Encode({"a", "b", "c", "d"}, ThreeKeys()).data(),
                              static_cast<uint32_t>(Encode({"a", "b", "c", "d"}, ThreeKeys()).size())));
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    const Quaternion deltaB(0.0f, 0.0f, 0.1f, std::sqrt(0.99f));
    struct Case {
        float mTime;
        Vector3 mA;
        Quaternion mRotA;
        Quaternion mRotB;
    };
    const Case cases[] = {
        {0.0f, {0.5f, -0.25f, 1.0f}, kQuarterZ, kIdentity},
        {0.5f,
         {0.625f, -0.25f, 1.0f},
         kQuarterZ,
         Quaternion(0.0f, 0.0f, 0.05f, (1.0f + std::sqrt(0.99f)) / 2.0f)},
        {1.0f, {0.75f, -0.25f, 1.0f}, kQuarterZ, deltaB},
        // Between the delta key and the absolute one: a half of the way, the rotation nlerp.
        {1.5f,
         {0.875f, -0.125f, 0.5f},
         Quaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f),
         Quaternion(0.0f, 0.0f, 0.05f, (1.0f + std::sqrt(0.99f)) / 2.0f)},
        {2.0f, {1.0f, 0.0f, 0.0f}, kIdentity, kIdentity},
        // Outside the keys the end pairs extrapolate (u = -1 and u = 2).
        {-1.0f, {0.25f, -0.25f, 1.0f}, kQuarterZ, Quaternion(0.0f, 0.0f, -0.1f, 2.0f - std::sqrt(0.99f))},
        {3.0f,
         {1.25f, 0.25f, -1.0f},
         Quaternion(0.0f, 0.0f, -kHalf, 2.0f - kHalf),
         Quaternion(0.0f, 0.0f, -0.1f, 2.0f - std::sqrt(0.99f))},
    };
    for (const Case& test : cases) {
        const auto unit = [](Quaternion q) {
            q.Normalize();
            return q;
        };
        // Each time twice: in order from the previous time (forward or a restart), and fresh.
        for (const bool fresh : {false, true}) {
            Ptr<PlaybackController> other(new PlaybackController());
            mPose.Init(&skeleton);
            mPose.Allocate(mScratch, true);
            value.ComputeValue(&mPose, fresh ? other.Get() : mController.Get(), test.mTime, UnitBoneWeights);
            const std::string what = std::to_string(test.mTime) + (fresh ? " fresh" : " in order");
            ExpectBone(mPose.mpTransforms, 0, unit(test.mRotA), test.mA, what + " a");
            ExpectBone(mPose.mpTransforms, 1, unit(test.mRotB), {1.0f, 1.0f, 1.0f}, what + " b");
            EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Full) << what;
        }
    }
}

TEST_F(CompressedSkeletonPoseKeysTest, RebindingMirroringAndAdditiveValues) {
    const Bytes block = Encode({"a", "b", "c", "d"}, ThreeKeys());
    CompressedSkeletonPoseKeys value;
    ASSERT_TRUE(value.SetData(block.data(), static_cast<uint32_t>(block.size())));
    Skeleton first = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    // A second skeleton in another order, with a and b mirroring each other and no c.
    Skeleton second = MakeSkeleton({{"x", -1}, {"b", 2}, {"a", 1}, {"d", -1}});
    Compute(value, first, 1.5f);
    Compute(value, second, 0.5f);
    ExpectBone(mPose.mpTransforms, 2, kQuarterZ, {0.625f, -0.25f, 1.0f}, "rebound: a is joint 2");
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial) << "three of four bones";

    mController->mFlags |= PlaybackController::eControllerFlag_Mirrored;
    Compute(value, second, 0.0f);
    // a's data lands on a's mirror (b, joint 1), x negated, rotation y and z negated.
    ExpectBone(mPose.mpTransforms, 1, Quaternion(0.0f, 0.0f, -kHalf, kHalf), {-0.5f, -0.25f, 1.0f},
               "mirrored a");
    ExpectBone(mPose.mpTransforms, 2, kIdentity, {-1.0f, 1.0f, 1.0f}, "mirrored b");
    mController->mFlags &= ~PlaybackController::eControllerFlag_Mirrored;

    value.mFlags |= AnimationValueInterfaceBase::eValueFlag_Additive;
    Compute(value, first, 0.0f);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_None);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    ExpectBone(mPose.mpAdditiveTransforms, 0, kQuarterZ, {0.5f, -0.25f, 1.0f}, "additive");
}

TEST_F(CompressedSkeletonPoseKeysTest, OneKeyAndKeysAtOneTimeHoldTheirValue) {
    const Bytes single = Encode({"a", "b", "c", "d"}, {ThreeKeys()[0]});
    CompressedSkeletonPoseKeys one;
    ASSERT_TRUE(one.SetData(single.data(), static_cast<uint32_t>(single.size())));
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    for (const float time : {-5.0f, 0.0f, 7.0f}) {
        Compute(one, skeleton, time);
        ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.5f, -0.25f, 1.0f}, "one key");
    }
    std::vector<KeySpec> keys = ThreeKeys();
    keys[1].mTime = 0.0f; // the delta key at the time of the first
    keys.pop_back();
    const Bytes same = Encode({"a", "b", "c", "d"}, keys);
    CompressedSkeletonPoseKeys twins;
    ASSERT_TRUE(twins.SetData(same.data(), static_cast<uint32_t>(same.size())));
    Compute(twins, skeleton, 0.0f);
    ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.5f, -0.25f, 1.0f}, "the earlier of two keys at one time");
}

// A context is keyed by the value's address on its controller: a value that dies and a new one
// at the same address must rebind, not decode with the old block's groups and key position.
TEST_F(CompressedSkeletonPoseKeysTest, AContextBoundToOneValueRebindsForAnother) {
    std::vector<KeySpec> keys = ThreeKeys();
    for (KeySpec& key : keys) {
        key.mBones.resize(8, {kZero, kIdentity});
    }
    const Bytes wide = Encode({"a", "b", "c", "d", "e", "f", "g", "h"}, keys);
    const Bytes narrow = Encode({"a", "b", "c", "d"}, {ThreeKeys()[0]});
    CompressedSkeletonPoseKeys eight;
    CompressedSkeletonPoseKeys four;
    ASSERT_TRUE(eight.SetData(wide.data(), static_cast<uint32_t>(wide.size())));
    ASSERT_TRUE(four.SetData(narrow.data(), static_cast<uint32_t>(narrow.size())));
    Skeleton skeleton = MakeSkeleton(
        {{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}, {"e", -1}, {"f", -1}, {"g", -1}, {"h", -1}});
    const auto evaluate = [&](CompressedSkeletonPoseKeys& value, CompressedSkeletonPoseContext& context,
                              float time) {
        mPose.Init(&skeleton);
        mPose.Allocate(mScratch, true);
        value.Evaluate(context, mPose, false, time, UnitBoneWeights);
    };
    // Larger block first (the smaller one would be read past its end), then the other way round
    // (the context's arrays would be too small for the larger one).
    CompressedSkeletonPoseContext context;
    evaluate(eight, context, 2.0f);
    ExpectBone(mPose.mpTransforms, 0, kIdentity, {1.0f, 0.0f, 0.0f}, "eight bones at 2");
    evaluate(four, context, 0.5f);
    ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.5f, -0.25f, 1.0f}, "four bones, one key");
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial) << "four of eight bones";
    evaluate(eight, context, 1.0f);
    ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.75f, -0.25f, 1.0f}, "eight bones again at 1");
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Full);

    // A block set again on the same value (same address) rebinds too.
    ASSERT_TRUE(eight.SetData(narrow.data(), static_cast<uint32_t>(narrow.size())));
    evaluate(eight, context, 0.5f);
    ExpectBone(mPose.mpTransforms, 0, kQuarterZ, {0.5f, -0.25f, 1.0f}, "the same value, a new block");
}

TEST_F(CompressedSkeletonPoseKeysTest, DamagedBlocksAreRefused) {
    const Bytes good = Encode({"a", "b", "c", "d"}, ThreeKeys());
    ASSERT_TRUE(CompressedSkeletonPoseKeys::Validate(good.data(), static_cast<uint32_t>(good.size())));
    struct Case {
        const char* mWhat;
        size_t mOffset;
        uint32_t mValue;
        size_t mSize;
    };
    const Case cases[] = {
        {"shorter than the header", 0, 0, 100},
        {"cut inside the run table", 0, 0, good.size() - 1},
        {"bones not a multiple of four", 96, 6, good.size()},
        {"negative bones", 96, 0xFFFFFFFCu, good.size()},
        {"more keys than the bytes", 100, 0x10000000u, good.size()},
        {"more absolute keys than keys", 104, 4, good.size()},
        {"a run table past the end", 108, 400, good.size()},
        {"runs that ask for a missing delta key", good.size() - 12, 2, good.size()},
        {"a negative run", good.size() - 4, 0xFFFFFFFFu, good.size()},
        {"runs that leave a delta key unused", good.size() - 8, 0, good.size()},
    };
    for (const Case& test : cases) {
        Bytes bytes = good;
        if (test.mOffset != 0 || test.mValue != 0) {
            PutU32(bytes, test.mOffset, test.mValue);
        }
        bytes.resize(test.mSize);
        CompressedSkeletonPoseKeys value;
        EXPECT_FALSE(value.SetData(bytes.data(), static_cast<uint32_t>(bytes.size()))) << test.mWhat;
        EXPECT_EQ(value.GetSize(), 0u) << test.mWhat;
    }
}

TEST_F(CompressedSkeletonPoseKeysTest, AStoredBlockIsReadIntoTheLoadingBlockAndChecked) {
    const Bytes block = Encode({"a", "b", "c", "d"}, ThreeKeys());
    // The stored form: a 32-bit size, then the bytes.
    Bytes content(4, 0);
    PutU32(content, 0, static_cast<uint32_t>(block.size()));
    content.insert(content.end(), block.begin(), block.end());
    compressed_test::ValueBlock loading;
    CompressedSkeletonPoseKeys value;
    const compressed_test::LoadOutcome read = compressed_test::LoadValue(value, content, loading);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(value.GetSize(), block.size());
    EXPECT_EQ(value.GetData(), loading.Data()) << "decoded in place, borrowed";
    EXPECT_EQ(read.mBlockUsed, static_cast<int32_t>((block.size() + 31) & ~size_t{31}));
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}});
    Compute(value, skeleton, 1.5f);
    ExpectBone(mPose.mpTransforms, 0, Quaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f),
               {0.875f, -0.125f, 0.5f}, "read block");

    // A damaged block, and one larger than the loading block, fail the read.
    Bytes damaged = content;
    PutU32(damaged, 4 + 96, 6);
    CompressedSkeletonPoseKeys refused;
    EXPECT_NE(compressed_test::LoadValue(refused, damaged, loading).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(refused.GetSize(), 0u);
    compressed_test::ValueBlock small(64);
    EXPECT_NE(compressed_test::LoadValue(refused, content, small).mResult, MetaOpResult_Succeed);
}

TEST_F(CompressedSkeletonPoseKeysTest, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("CompressedSkeletonPose", CompressedSkeletonPoseFuzzCheck);
    test::ReplayMutatedFuzzCorpus("CompressedSkeletonPose", 57u, 400, CompressedSkeletonPoseFuzzCheck);
}

} // namespace compressed_skeleton_pose_keys_test
