// Skeleton pose values against hand-computed values: a pose track between knot, stepped, flat
// and smooth keys, with one sample, before and after its keys, mirrored (the bone map rebuilt
// when the flag changes), additive; the coverage of padded bone counts; compounds of per-bone
// values (refusals, doubles, tiny contributions, mirrored output) and the pool they come from;
// and a stored pose track whose sample sizes disagree with its bones failing its read.
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"

#include "Animation/KeyframedValue.h"
#include "Animation/UnitBoneWeights.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"
#include "GameEngine/Animation/SkeletonPoseValueFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace skeleton_pose_value_test {

constexpr float kTolerance = 1e-5f;
const float kHalf = std::sqrt(0.5f);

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

Quaternion AboutZ(float radians) {
    return {0.0f, 0.0f, std::sin(radians * 0.5f), std::cos(radians * 0.5f)};
}

void ExpectBone(const float* lanes, int32_t bone, const Quaternion& rot, const Vector3& trans,
                const std::string& what, float tolerance = kTolerance) {
    const Transform t = SkeletonPose::GetBoneTransform(lanes, bone);
    EXPECT_NEAR(t.mRot.x, rot.x, tolerance) << what;
    EXPECT_NEAR(t.mRot.y, rot.y, tolerance) << what;
    EXPECT_NEAR(t.mRot.z, rot.z, tolerance) << what;
    EXPECT_NEAR(t.mRot.w, rot.w, tolerance) << what;
    EXPECT_NEAR(t.mTrans.x, trans.x, tolerance) << what;
    EXPECT_NEAR(t.mTrans.y, trans.y, tolerance) << what;
    EXPECT_NEAR(t.mTrans.z, trans.z, tolerance) << what;
}

// A track of one bone "a" with keys (time, x translation, angle about z, tangent).
struct Key {
    float mTime;
    float mX;
    float mAngle;
    int32_t mTangent;
};

SkeletonPoseValue* Track(const std::vector<Key>& keys, const char* bone = "a") {
    auto* value = new SkeletonPoseValue();
    value->mName = Symbol("pose");
    value->SetValueKind(8);
    SkeletonPoseValue::BoneEntry entry;
    entry.mName = Symbol(bone);
    value->mBones.Push(entry);
    for (const Key& key : keys) {
        SkeletonPoseValue::Sample sample;
        sample.mTime = key.mTime;
        sample.mValues.Push(Transform(AboutZ(key.mAngle), Vector3(key.mX, 0.0f, 0.0f)));
        sample.mTangents.Push(key.mTangent);
        value->mSamples.Push(sample);
    }
    value->UpdateRecipTimes();
    return value;
}

class SkeletonPoseValueTest : public ::testing::Test {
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

    // Computes value into a fresh pose of skeleton (with its additive part) at time.
    void Compute(AnimationValueInterfaceBase& value, Skeleton& skeleton, float time,
                 const float* contributions = UnitBoneWeights) {
        mPose.Init(&skeleton);
        mPose.Allocate(mScratch, true);
        value.ComputeValue(&mPose, mController.Get(), time, contributions);
    }

    Ptr<PlaybackController> mController;
    SkeletonPoseScratch mScratch;
    SkeletonPose mPose;
};

TEST_F(SkeletonPoseValueTest, APoseTrackInterpolatesByItsTangentModes) {
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}});
    const float quarter = 1.5707964f;
    struct Case {
        const char* mWhat;
        std::vector<Key> mKeys;
        float mTime;
        float mExpectedX;
        float mExpectedAngle;
    };
    const Case cases[] = {
        {"knot to knot: slerp and a straight line",
         {{0.0f, 0.0f, 0.0f, eTangentKnot}, {1.0f, 2.0f, quarter, eTangentKnot}},
         0.5f,
         1.0f,
         quarter / 2.0f},
        {"a stepped lower key holds",
         {{0.0f, 0.0f, 0.0f, eTangentStepped}, {1.0f, 2.0f, quarter, eTangentKnot}},
         0.9f,
         0.0f,
         0.0f},
        // Flat at both ends: 3t^2 - 2t^3 of the way, 0.15625 at t = 0.25.
        {"flat tangents ease in",
         {{0.0f, 0.0f, 0.0f, eTangentFlat}, {1.0f, 2.0f, 0.0f, eTangentFlat}},
         0.25f,
         0.3125f,
         0.0f},
        {"flat tangents are symmetric",
         {{0.0f, 0.0f, 0.0f, eTangentFlat}, {1.0f, 2.0f, quarter, eTangentFlat}},
         0.5f,
         1.0f,
         quarter / 2.0f},
        // Smooth from the first key (p0 = p1 = 0) to 1 with 4 after it: a = 0.5, c = 0.5.
        {"smooth keys use their neighbours",
         {{0.0f, 0.0f, 0.0f, eTangentSmooth},
          {1.0f, 1.0f, 0.0f, eTangentSmooth},
          {2.0f, 4.0f, 0.0f, eTangentSmooth}},
         0.5f,
         0.3125f,
         0.0f},
        {"before the first key",
         {{1.0f, 3.0f, 0.0f, eTangentKnot}, {2.0f, 5.0f, 0.0f, eTangentKnot}},
         0.0f,
         3.0f,
         0.0f},
        {"at the last key",
         {{1.0f, 3.0f, 0.0f, eTangentKnot}, {2.0f, 5.0f, quarter, eTangentKnot}},
         2.0f,
         5.0f,
         quarter},
        {"after the last key",
         {{1.0f, 3.0f, 0.0f, eTangentKnot}, {2.0f, 5.0f, 0.0f, eTangentKnot}},
         9.0f,
         5.0f,
         0.0f},
        {"one key at any time", {{4.0f, 7.0f, quarter, eTangentSmooth}}, 5.5f, 7.0f, quarter},
    };
    for (const Case& test : cases) {
        SkeletonPoseValue* value = Track(test.mKeys);
        Compute(*value, skeleton, test.mTime);
        ExpectBone(mPose.mpTransforms, 0, AboutZ(test.mExpectedAngle), {test.mExpectedX, 0.0f, 0.0f},
                   test.mWhat, 1e-4f);
        EXPECT_EQ(mPose.mpBoneWeights[0], 1.0f) << test.mWhat;
        EXPECT_EQ(mPose.mpBoneWeights[1], 0.0f) << test.mWhat;
        EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial) << test.mWhat;
        delete value;
    }
    // No samples: nothing written, coverage unchanged; a rotation of no length becomes the identity.
    SkeletonPoseValue* empty = Track({});
    Compute(*empty, skeleton, 0.0f);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_None);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    delete empty;
    SkeletonPoseValue* zero = Track({{0.0f, 1.0f, 0.0f, eTangentKnot}});
    zero->mSamples[0].mValues[0].mRot = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    Compute(*zero, skeleton, 0.0f);
    ExpectBone(mPose.mpTransforms, 0, Quaternion::Identity, {1.0f, 0.0f, 0.0f}, "zero rotation");
    delete zero;
}

TEST_F(SkeletonPoseValueTest, MirroredPlaybackWritesTheMirrorBoneReflectedAndRebuildsItsMap) {
    Skeleton skeleton = MakeSkeleton({{"L", 1}, {"R", 0}, {"mid", -1}, {"tail", -1}});
    auto* value = Track({{0.0f, 1.0f, 0.5f, eTangentKnot}}, "L");
    value->mSamples[0].mValues[0] = Transform(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Vector3(1.0f, 2.0f, 3.0f));
    const float length = std::sqrt(0.01f + 0.04f + 0.09f + 0.81f);
    const Quaternion unit(0.1f / length, 0.2f / length, 0.3f / length, 0.9f / length);

    mController->mFlags |= PlaybackController::eControllerFlag_Mirrored;
    Compute(*value, skeleton, 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[1], 1.0f);
    ExpectBone(mPose.mpTransforms, 1, Quaternion(unit.x, -unit.y, -unit.z, unit.w), {-1.0f, 2.0f, 3.0f},
               "mirrored");
    const auto* context = static_cast<SkeletonPoseValueContext*>(
        mController->FindObjData(GetMetaClassDescription<SkeletonPoseValueContext>(), Symbol("pose")));
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->mbMirrored);
    EXPECT_EQ(context->mSkeletonSerial, skeleton.GetSerial());

    mController->mFlags &= ~PlaybackController::eControllerFlag_Mirrored;
    Compute(*value, skeleton, 0.0f);
    EXPECT_FALSE(context->mbMirrored) << "the same context, rebuilt";
    EXPECT_EQ(mPose.mpBoneWeights[0], 1.0f);
    EXPECT_EQ(mPose.mpBoneWeights[1], 0.0f);
    ExpectBone(mPose.mpTransforms, 0, unit, {1.0f, 2.0f, 3.0f}, "not mirrored");
    delete value;
}

TEST_F(SkeletonPoseValueTest, AdditiveValuesScaleByTheirContributionIntoTheAdditivePart) {
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}});
    auto* value = Track({{0.0f, 4.0f, 1.5707964f, eTangentKnot}});
    value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Additive;
    float contributions[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    Compute(*value, skeleton, 0.0f, contributions);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_None);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f) << "main weights untouched";
    ExpectBone(mPose.mpAdditiveTransforms, 0, AboutZ(1.5707964f / 2.0f), {2.0f, 0.0f, 0.0f},
               "half an additive");
    ExpectBone(mPose.mpAdditiveTransforms, 1, Quaternion::Identity, {}, "untouched additive bone");
    EXPECT_EQ(mPose.mpAdditiveBoneWeights[0], 1.0f);
    delete value;
}

TEST_F(SkeletonPoseValueTest, OnlyACompletelyWrittenPaddedPoseIsFull) {
    for (const int32_t joints : {3, 4}) {
        std::vector<std::pair<const char*, int32_t>> names = {{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}};
        names.resize(static_cast<size_t>(joints));
        Skeleton skeleton = MakeSkeleton(names);
        auto* value = new SkeletonPoseValue();
        SkeletonPoseValue::Sample sample;
        for (const auto& [name, mirror] : names) {
            SkeletonPoseValue::BoneEntry bone;
            bone.mName = Symbol(name);
            value->mBones.Push(bone);
            sample.mValues.Push(Transform());
            sample.mTangents.Push(eTangentKnot);
        }
        value->mSamples.Push(sample);
        value->UpdateRecipTimes();
        Compute(*value, skeleton, 0.0f);
        EXPECT_EQ(mPose.miBoneCount, 4);
        EXPECT_EQ(mPose.mCoverage,
                  joints == 4 ? SkeletonPose::ePoseCoverage_Full : SkeletonPose::ePoseCoverage_Partial)
            << joints;
        delete value;
    }
}

TEST_F(SkeletonPoseValueTest, ACompoundGathersHomogenousBoneValues) {
    Skeleton skeleton = MakeSkeleton({{"L", 1}, {"R", 0}});
    const auto bone = [](const char* name, float x, uint32_t flags) {
        auto* value = new KeyframedValue<Transform>();
        value->mName = Symbol(name);
        value->mFlags = (3u << 24) | flags | AnimationValueInterfaceBase::eValueFlag_Owned;
        KeyframedValue<Transform>::Sample sample;
        sample.mValue = Transform(Quaternion(0.0f, kHalf, 0.0f, kHalf), Vector3(x, 1.0f, 0.0f));
        sample.mTangentMode = eTangentKnot;
        value->mSamples.Push(sample);
        return value;
    };
    constexpr uint32_t kHomogeneous = AnimationValueInterfaceBase::eValueFlag_Homogeneous;
    SkeletonPoseCompoundValue compound;
    KeyframedValue<Transform>* plain = bone("L", 1.0f, 0);
    EXPECT_FALSE(compound.AddValue(plain, 1.0f)) << "not homogenous";
    EXPECT_FALSE(compound.AddValue(nullptr, 1.0f));
    delete plain;
    KeyframedValue<Transform>* left = bone("L", 1.0f, kHomogeneous);
    KeyframedValue<Transform>* tiny = bone("R", 5.0f, kHomogeneous);
    EXPECT_TRUE(compound.AddValue(left, 1.0f));
    EXPECT_TRUE(compound.AddValue(left, 1.0f)) << "held already: ignored";
    EXPECT_TRUE(compound.AddValue(tiny, 1e-5f)) << "too small: ignored";
    EXPECT_EQ(compound.GetEntryCount(), 1);
    EXPECT_NE(compound.mFlags & kHomogeneous, 0u);
    delete tiny;

    Compute(compound, skeleton, 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[0], 1.0f);
    ExpectBone(mPose.mpTransforms, 0, Quaternion(0.0f, kHalf, 0.0f, kHalf), {1.0f, 1.0f, 0.0f}, "compound");
    mController->mFlags |= PlaybackController::eControllerFlag_Mirrored;
    Compute(compound, skeleton, 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[1], 1.0f);
    ExpectBone(mPose.mpTransforms, 1, Quaternion(0.0f, -kHalf, 0.0f, kHalf), {-1.0f, 1.0f, 0.0f},
               "mirrored compound");
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial);
}

// Compounds, made for every skeleton animation a controller plays, come from the size-class pool
// of their size and go back to it, whether made by new or through their class description.
TEST_F(SkeletonPoseValueTest, CompoundsComeFromTheSizeClassPoolOfTheirSize) {
    ObjectPool& pool = SkeletonPoseCompoundValue::GetObjectPool();
    EXPECT_EQ(&pool,
              ObjectPool::FindForSize(sizeof(SkeletonPoseCompoundValue), alignof(SkeletonPoseCompoundValue)));
    MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseCompoundValue>();
    const uint64_t before = pool.GetUsedBytes();
    auto* made = new SkeletonPoseCompoundValue();
    void* described = MetaClassDescription::New(type);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), before + 2 * static_cast<uint64_t>(pool.GetElementSize()));
    delete made;
    MetaClassDescription::Delete(type, described);
    EXPECT_EQ(pool.GetUsedBytes(), before);
}

TEST_F(SkeletonPoseValueTest, AStoredTrackWhoseSamplesDisagreeWithItsBonesFailsItsRead) {
    using namespace MetaSerializeTestSupport;
    SkeletonPoseValue* good = Track({{0.0f, 1.0f, 0.0f, eTangentKnot}, {1.0f, 2.0f, 0.0f, eTangentSmooth}});
    const WriteResult written = Write(good, GetMetaClassDescription<SkeletonPoseValue>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    SkeletonPoseValue read;
    ASSERT_EQ(Read(written.mFile, &read, GetMetaClassDescription<SkeletonPoseValue>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(read.mSamples.GetSize(), 2);
    EXPECT_EQ(read.mSamples[1].mValues[0].mTrans.x, 2.0f);

    for (const bool tangents : {false, true}) {
        SkeletonPoseValue* bad = Track({{0.0f, 1.0f, 0.0f, eTangentKnot}, {1.0f, 2.0f, 0.0f, eTangentKnot}});
        if (tangents) {
            bad->mSamples[1].mTangents.Push(eTangentKnot);
        } else {
            bad->mSamples[1].mValues.Push(Transform());
        }
        const WriteResult damaged = Write(bad, GetMetaClassDescription<SkeletonPoseValue>());
        SkeletonPoseValue target;
        EXPECT_NE(Read(damaged.mFile, &target, GetMetaClassDescription<SkeletonPoseValue>()).mResult,
                  MetaOpResult_Succeed);
        EXPECT_EQ(target.mSamples.GetSize(), 0);
        EXPECT_EQ(target.mBones.GetSize(), 0);
        delete bad;
    }
    delete good;
}

TEST_F(SkeletonPoseValueTest, TheFuzzCorpusReplaysCleanly) {
    test::ReplayFuzzCorpus("SkeletonPoseValue", SkeletonPoseValueFuzzCheck);
    test::ReplayMutatedFuzzCorpus("SkeletonPoseValue", 57u, 400, SkeletonPoseValueFuzzCheck);
}

} // namespace skeleton_pose_value_test
