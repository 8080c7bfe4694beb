// Skeleton pose values against hand-computed values: a pose track between knot, stepped, flat
// and smooth keys, with one sample, before and after its keys, mirrored (the bone map rebuilt
// when the flag changes), additive; the coverage of padded bone counts; compounds of per-bone
// values (refusals, doubles, tiny contributions, mirrored output), their new entries and the
// pool they come from; a track whose sample sizes disagree with its bones refused when built and
// failing its read when stored; and a sample shortened through reflection afterwards never read
// past.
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
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Support/FuzzCorpus.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace skeleton_pose_value_test {

constexpr float kTolerance = 1e-5f;
// Sine and cosine of 45 degrees, so a quaternion with kHalf in one axis and in w is a quarter turn
// about that axis.
const float kHalf = std::sqrt(0.5f);

// Builds a skeleton whose joint indices follow the list order. The number in each pair is the
// index of the mirror joint in that same list, or -1 for none: {"L", 1}, {"R", 0} makes the two
// each other's mirror.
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

// A quaternion holds the sine and cosine of half the angle, so a quarter turn gives z = w =
// 0.7071.
Quaternion AboutZ(float radians) {
    return {0.0f, 0.0f, std::sin(radians * 0.5f), std::cos(radians * 0.5f)};
}

void ExpectBone(const float* lanes, int32_t bone, const Quaternion& rot, const Vector3& trans,
                const std::string& what, float tolerance = kTolerance) {
    // Rotations are compared component by component. A quaternion and its negative are the same
    // turn but would not match here, so expected values must have the sign the evaluation
    // produces.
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

// A track of one bone with the given keys (time, transform, tangent).
SkeletonPoseValue* TrackOf(const std::vector<std::tuple<float, Transform, int32_t>>& keys, const char* bone) {
    // The caller owns the result and deletes it.
    auto* value = new SkeletonPoseValue();
    value->mName = Symbol("pose");
    value->SetValueKind(8);
    DCArray<SkeletonPoseValue::BoneEntry> bones;
    SkeletonPoseValue::BoneEntry entry;
    entry.mName = Symbol(bone);
    bones.Push(entry);
    DCArray<SkeletonPoseValue::Sample> samples;
    // Keys are stored in the order given, and callers list them by rising time. With no keys the
    // track has one bone and no samples, which SetTrack accepts and one test relies on.
    for (const auto& [time, transform, tangent] : keys) {
        SkeletonPoseValue::Sample sample;
        sample.mTime = time;
        sample.mValues.Push(transform);
        sample.mTangents.Push(tangent);
        samples.Push(sample);
    }
    EXPECT_TRUE(value->SetTrack(std::move(bones), std::move(samples)));
    value->Validate();
    return value;
}

// Shorthand for tracks that move along x and turn about z only; the caller owns the result here as
// well.
SkeletonPoseValue* Track(const std::vector<Key>& keys, const char* bone = "a") {
    std::vector<std::tuple<float, Transform, int32_t>> transforms;
    for (const Key& key : keys) {
        transforms.emplace_back(key.mTime, Transform(AboutZ(key.mAngle), Vector3(key.mX, 0.0f, 0.0f)),
                                key.mTangent);
    }
    return TrackOf(transforms, bone);
}

// The container member called name of sample index of value, reached as generic reflection
// code reaches it (through the class descriptions and ContainerInterface); null when absent.
ContainerInterface* SampleMember(SkeletonPoseValue& value, int32_t index, const char* name) {
    // Walks the class description's linked list of members, compares names and returns the
    // object's address plus the member's byte offset, or null if no name matches.
    const auto member = [](void* object, MetaClassDescription* type, const char* wanted) -> void* {
        for (const MetaMemberDescription* each = type->mpFirstMember; each != nullptr; each = each->mpNext) {
            if (std::strcmp(each->mpName, wanted) == 0) {
                return static_cast<char*>(object) + each->mOffset;
            }
        }
        return nullptr;
    };
    // Going through the description reaches the arrays without SetTrack, so a test can give a
    // sample a length that SetTrack would refuse.
    auto* samples = static_cast<ContainerInterface*>(
        member(&value, GetMetaClassDescription<SkeletonPoseValue>(), "mSamples"));
    // A missing member gives null all the way out, but the index is not checked here, so the
    // caller must name an existing sample.
    void* sample = samples != nullptr ? samples->GetElement(index) : nullptr;
    return sample != nullptr ? static_cast<ContainerInterface*>(
                                   member(sample, GetMetaClassDescription<SkeletonPoseValue::Sample>(), name))
                             : nullptr;
}

// Fixture that evaluates one value at a time without a mixer. The controller matters for its
// mirrored flag and for the context a value stores on it, which lasts from one Compute to the next
// within a test; the pose is set up anew each time.
class SkeletonPoseValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        mController = new PlaybackController();
    }
    void TearDown() override {
        // The fixture's reference is dropped first, so that it does not keep the controller
        // referenced when DeleteUnreferenced runs.
        mController = nullptr;
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
    }

    // Computes value into a fresh pose of skeleton (with its additive part) at time.
    void Compute(AnimationValueInterfaceBase& value, Skeleton& skeleton, float time,
                 const float* contributions = UnitBoneWeights) {
        // Setting the pose up again on each call clears the weights and coverage of the previous
        // one, so a test can tell "nothing written" from "left over". The time goes straight to
        // the value, which means the controller need not be played or advanced.
        mPose.Init(&skeleton);
        mPose.Allocate(mScratch, true);
        value.ComputeValue(&mPose, mController.Get(), time, contributions);
    }

    Ptr<PlaybackController> mController;
    SkeletonPoseScratch mScratch;
    SkeletonPose mPose;
};

TEST_F(SkeletonPoseValueTest, APoseTrackInterpolatesByItsTangentModes) {
    // Only "a" has a track; "b" and "c" are there to show that joints without one keep weight 0
    // and hold the coverage at partial.
    Skeleton skeleton = MakeSkeleton({{"a", -1}, {"b", -1}, {"c", -1}});
    // A quarter turn, pi / 2, in radians.
    const float quarter = 1.5707964f;
    struct Case {
        const char* mWhat;
        std::vector<Key> mKeys;
        float mTime;
        float mExpectedX;
        float mExpectedAngle;
    };
    // The flat case goes 0.15625 of the way from 0 to 2, which is 0.3125. The smooth case comes to
    // the same number by another route: its end slopes are (1 - 0) / 2 = 0.5 and (4 - 0) / 2 = 2,
    // so the cubic at t = 0.5 gives 0.5 + 0.125 x 0.5 - 0.125 x 2 = 0.3125.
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
        // The tolerance is ten times the default one, to leave room for rounding in the
        // interpolation.
        ExpectBone(mPose.mpTransforms, 0, AboutZ(test.mExpectedAngle), {test.mExpectedX, 0.0f, 0.0f},
                   test.mWhat, 1e-4f);
        // Weights are compared exactly: a written bone gets the table's 1 unchanged and an
        // unwritten one keeps its 0.
        EXPECT_EQ(mPose.mpBoneWeights[0], 1.0f) << test.mWhat;
        EXPECT_EQ(mPose.mpBoneWeights[1], 0.0f) << test.mWhat;
        EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial) << test.mWhat;
        delete value;
    }
    // No samples: nothing written, coverage unchanged; a rotation of no length becomes the identity.
    SkeletonPoseValue* empty = Track({});
    // The case before this left weight 1 on bone 0, so a weight of 0 also shows that the pose was
    // reset.
    Compute(*empty, skeleton, 0.0f);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_None);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    delete empty;
    SkeletonPoseValue* zero = TrackOf(
        {{0.0f, Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f)), eTangentKnot}},
        "a");
    // A quaternion of length zero cannot be normalised by dividing by its length; the identity
    // takes its place while the translation of 1 is still used.
    Compute(*zero, skeleton, 0.0f);
    ExpectBone(mPose.mpTransforms, 0, Quaternion::Identity, {1.0f, 0.0f, 0.0f}, "zero rotation");
    delete zero;
}

TEST_F(SkeletonPoseValueTest, MirroredPlaybackWritesTheMirrorBoneReflectedAndRebuildsItsMap) {
    // L and R are joints 0 and 1 and mirror each other; "mid" and "tail" have no partner.
    Skeleton skeleton = MakeSkeleton({{"L", 1}, {"R", 0}, {"mid", -1}, {"tail", -1}});
    auto* value = TrackOf(
        {{0.0f, Transform(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Vector3(1.0f, 2.0f, 3.0f)), eTangentKnot}},
        "L");
    // The stored rotation has length sqrt(0.95), about 0.975, so the expected values are
    // normalised by hand: evaluation is meant to return a unit rotation even from a key that is
    // not one.
    const float length = std::sqrt(0.01f + 0.04f + 0.09f + 0.81f);
    const Quaternion unit(0.1f / length, 0.2f / length, 0.3f / length, 0.9f / length);

    // Mirroring is asked for on the controller, so the same value can play both ways without being
    // changed.
    mController->mFlags |= PlaybackController::eControllerFlag_Mirrored;
    Compute(*value, skeleton, 0.0f);
    // The track names L, yet L stays unwritten and R receives the pose.
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[1], 1.0f);
    // The reflection flips x: the translation's x changes sign, and so do the rotation's y and z,
    // while its x and w stay. Thus (1, 2, 3) becomes (-1, 2, 3).
    ExpectBone(mPose.mpTransforms, 1, Quaternion(unit.x, -unit.y, -unit.z, unit.w), {-1.0f, 2.0f, 3.0f},
               "mirrored");
    // The context is filed on the controller by type and by the value's name. It records the
    // mirrored state and the skeleton serial its bone map was built for, which is what lets a
    // later evaluation see that the map is out of date.
    const auto* context = static_cast<SkeletonPoseValueContext*>(
        mController->FindObjData(GetMetaClassDescription<SkeletonPoseValueContext>(), Symbol("pose")));
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->mbMirrored);
    EXPECT_EQ(context->mSkeletonSerial, skeleton.GetSerial());

    // Only the flag changes between the two evaluations, so the rebuild has to be set off by the
    // recorded mirrored state; a stale map would write to R again.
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
    // The table has four floats for two joints because a pose pads its bone count: the coverage
    // test below gets 4 for three joints. A table that stopped at the joint count could be too
    // short.
    float contributions[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    Compute(*value, skeleton, 0.0f, contributions);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_None);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f) << "main weights untouched";
    // An additive is scaled towards doing nothing: at a contribution of 0.5 the x of 4 becomes 2
    // and the quarter turn becomes an eighth.
    ExpectBone(mPose.mpAdditiveTransforms, 0, AboutZ(1.5707964f / 2.0f), {2.0f, 0.0f, 0.0f},
               "half an additive");
    ExpectBone(mPose.mpAdditiveTransforms, 1, Quaternion::Identity, {}, "untouched additive bone");
    // The weight is 1 and not 0.5, since the contribution has already gone into the transform;
    // using it again as a weight would apply it twice.
    EXPECT_EQ(mPose.mpAdditiveBoneWeights[0], 1.0f);
    delete value;
}

TEST_F(SkeletonPoseValueTest, OnlyACompletelyWrittenPaddedPoseIsFull) {
    // With three joints the list is cut to a, b, c, which leaves one padding slot; with four there
    // is none.
    for (const int32_t joints : {3, 4}) {
        std::vector<std::pair<const char*, int32_t>> names = {{"a", -1}, {"b", -1}, {"c", -1}, {"d", -1}};
        names.resize(static_cast<size_t>(joints));
        Skeleton skeleton = MakeSkeleton(names);
        auto* value = new SkeletonPoseValue();
        DCArray<SkeletonPoseValue::BoneEntry> bones;
        SkeletonPoseValue::Sample sample;
        for (const auto& [name, mirror] : names) {
            SkeletonPoseValue::BoneEntry bone;
            bone.mName = Symbol(name);
            bones.Push(bone);
            sample.mValues.Push(Transform());
            sample.mTangents.Push(eTangentKnot);
        }
        DCArray<SkeletonPoseValue::Sample> samples;
        samples.Push(sample);
        ASSERT_TRUE(value->SetTrack(std::move(bones), std::move(samples)));
        Compute(*value, skeleton, 0.0f);
        // Both skeletons get a count of 4. Three written bones leave the padding slot at weight 0,
        // so that pose is only partial even though each real joint was written.
        EXPECT_EQ(mPose.miBoneCount, 4);
        EXPECT_EQ(mPose.mCoverage,
                  joints == 4 ? SkeletonPose::ePoseCoverage_Full : SkeletonPose::ePoseCoverage_Partial)
            << joints;
        delete value;
    }
}

TEST_F(SkeletonPoseValueTest, ACompoundGathersHomogenousBoneValues) {
    Skeleton skeleton = MakeSkeleton({{"L", 1}, {"R", 0}});
    // Makes a value with one key, named after its bone: a quarter turn about y and a translation
    // of (x, 1, 0). The caller chooses whether it is homogenous.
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
    // A refusal returns false, but true does not mean that the value was stored: a double and a
    // negligible contribution are accepted and dropped. The entry count below is what shows that
    // just one was kept.
    EXPECT_FALSE(compound.AddValue(plain, 1.0f)) << "not homogenous";
    EXPECT_FALSE(compound.AddValue(nullptr, 1.0f));
    // The test deletes the values the compound did not keep, this one and "tiny"; "left" stays in
    // the compound and is not deleted here.
    delete plain;
    KeyframedValue<Transform>* left = bone("L", 1.0f, kHomogeneous);
    KeyframedValue<Transform>* tiny = bone("R", 5.0f, kHomogeneous);
    EXPECT_TRUE(compound.AddValue(left, 1.0f));
    EXPECT_TRUE(compound.AddValue(left, 1.0f)) << "held already: ignored";
    EXPECT_TRUE(compound.AddValue(tiny, 1e-5f)) << "too small: ignored";
    EXPECT_EQ(compound.GetEntryCount(), 1);
    // Taking homogenous values marks the compound itself as homogenous.
    EXPECT_NE(compound.mFlags & kHomogeneous, 0u);
    compound.Validate();
    delete tiny;
    // A value that lost its homogenous flag after it was taken fails the check.
    left->mFlags &= ~kHomogeneous;
    EXPECT_CHECK_FAILS(compound.Validate(), "every entry's value carries the homogenous flag");
    // The flag is put back before the compound is evaluated, so the deliberate damage does not
    // reach the cases below.
    left->mFlags |= kHomogeneous;

    Compute(compound, skeleton, 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[0], 1.0f);
    ExpectBone(mPose.mpTransforms, 0, Quaternion(0.0f, kHalf, 0.0f, kHalf), {1.0f, 1.0f, 0.0f}, "compound");
    // Compound and controller are the same as before, so the compound has to work out its bones
    // again once the flag has changed.
    mController->mFlags |= PlaybackController::eControllerFlag_Mirrored;
    Compute(compound, skeleton, 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[0], 0.0f);
    EXPECT_EQ(mPose.mpBoneWeights[1], 1.0f);
    // Reflected across x, the quarter turn about y runs the other way, x changes sign and the y
    // translation of 1 stays.
    ExpectBone(mPose.mpTransforms, 1, Quaternion(0.0f, -kHalf, 0.0f, kHalf), {-1.0f, 1.0f, 0.0f},
               "mirrored compound");
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial);
}

// A compound's entry array, registered by name, gives a new entry no value, no contribution
// and no bone (-1), whether appended or added through the container without a value.
TEST_F(SkeletonPoseValueTest, ANewCompoundEntryHasNoValueAndNoBone) {
    using Entry = SkeletonPoseCompoundValue::Entry;
    // Looking the array type up by its name must find the very description that the template
    // gives.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<SkeletonPoseCompoundValue::Entry>")),
              GetMetaClassDescription<DCArray<Entry>>());
    DCArray<Entry> entries;
    entries.AppendDefault();
    // AddElement with null for its pointers is how generic container code adds an entry, so it
    // must set the same defaults as AppendDefault.
    ASSERT_TRUE(entries.AddElement(1, nullptr, nullptr, nullptr));
    ASSERT_EQ(entries.GetSize(), 2);
    for (int32_t i = 0; i < entries.GetSize(); ++i) {
        EXPECT_EQ(entries[i].mpValue, nullptr) << i;
        EXPECT_EQ(entries[i].mWeight, 0.0f) << i;
        // No bone has to be -1, because 0 is the index of a real joint.
        EXPECT_EQ(entries[i].mSkeletonEntryIndex, -1) << i;
    }
}

// Compounds, made for every skeleton animation a controller plays, come from the size-class pool
// of their size and go back to it, whether made by new or through their class description.
TEST_F(SkeletonPoseValueTest, CompoundsComeFromTheSizeClassPoolOfTheirSize) {
    // Comparing addresses shows that the class uses the shared pool for its size and alignment and
    // not one of its own.
    ObjectPool& pool = SkeletonPoseCompoundValue::GetObjectPool();
    EXPECT_EQ(&pool,
              ObjectPool::FindForSize(sizeof(SkeletonPoseCompoundValue), alignof(SkeletonPoseCompoundValue)));
    MetaClassDescription* type = GetMetaClassDescription<SkeletonPoseCompoundValue>();
    // Other objects of this size class may already be in the pool, so the test measures the change
    // from here and not the total.
    const uint64_t before = pool.GetUsedBytes();
    auto* made = new SkeletonPoseCompoundValue();
    void* described = MetaClassDescription::New(type);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(described, nullptr);
    // The growth is counted in pool elements, not in sizeof, as an element of a size class can be
    // larger than the object in it.
    EXPECT_EQ(pool.GetUsedBytes(), before + 2 * static_cast<uint64_t>(pool.GetElementSize()));
    // Each object is released the way it was made, by delete or through its description, and both
    // ways must return the block to the pool.
    delete made;
    MetaClassDescription::Delete(type, described);
    EXPECT_EQ(pool.GetUsedBytes(), before);
}

// A track is checked once, when it is built or read: SetTrack refuses samples of another size
// than the bones and keeps the track it had; a stored track whose samples disagree fails its
// read and leaves the value empty.
TEST_F(SkeletonPoseValueTest, ATrackIsCheckedWhenItIsBuiltOrRead) {
    Skeleton skeleton = MakeSkeleton({{"a", -1}});
    SkeletonPoseValue* value = Track({{0.0f, 1.0f, 0.0f, eTangentKnot},
                                      {0.5f, 2.0f, 0.0f, eTangentKnot},
                                      {0.50005f, 3.0f, 0.0f, eTangentKnot}});
    // Reciprocal gaps set by the build: 1 / 0.5, 0 for a gap of 1e-4 s or less, 1 for the last.
    ASSERT_EQ(value->GetSamples().GetSize(), 3);
    EXPECT_NEAR(value->GetSamples()[0].mRecipTimeToNextSample, 2.0f, 1e-5f);
    // The gap is 0.00005 s, whose reciprocal would be 20000; storing 0 keeps so short a gap from
    // blowing up the interpolation.
    EXPECT_EQ(value->GetSamples()[1].mRecipTimeToNextSample, 0.0f);
    EXPECT_EQ(value->GetSamples()[2].mRecipTimeToNextSample, 1.0f);

    struct Case {
        const char* mWhat;
        int32_t mBones;
        std::vector<std::pair<int32_t, int32_t>> mSamples; // transforms, tangent modes
    };
    // In three of these the first sample fits and only the second is wrong, so a check of the
    // first sample alone would let them through.
    const Case refused[] = {
        {"an extra transform", 1, {{1, 1}, {2, 1}}},
        {"a tangent mode short", 1, {{1, 1}, {1, 0}}},
        {"samples without bones", 0, {{1, 1}}},
        {"two bones, one of each", 2, {{2, 2}, {1, 1}}},
    };
    for (const Case& test : refused) {
        DCArray<SkeletonPoseValue::BoneEntry> bones;
        bones.Resize(test.mBones);
        DCArray<SkeletonPoseValue::Sample> samples;
        for (const auto& [transforms, tangents] : test.mSamples) {
            SkeletonPoseValue::Sample sample;
            sample.mValues.Resize(transforms);
            sample.mTangents.Resize(tangents);
            samples.Push(sample);
        }
        // The arrays are moved in even though they are refused, so the value must check them
        // before it gives up its own track.
        EXPECT_FALSE(value->SetTrack(std::move(bones), std::move(samples))) << test.mWhat;
        value->Validate();
        EXPECT_EQ(value->GetBones().GetSize(), 1) << test.mWhat;
        ASSERT_EQ(value->GetSamples().GetSize(), 3) << test.mWhat;
        // Evaluating the old track proves that it survived whole: 0.25 s after the first key,
        // times the reciprocal gap of 2, is halfway from 1 to 2, hence 1.5.
        Compute(*value, skeleton, 0.25f);
        ExpectBone(mPose.mpTransforms, 0, Quaternion::Identity, {1.5f, 0.0f, 0.0f}, test.mWhat);
    }
    delete value;

    using namespace MetaSerializeTestSupport;
    SkeletonPoseValue* good = Track({{0.0f, 1.0f, 0.0f, eTangentKnot}, {1.0f, 2.0f, 0.0f, eTangentSmooth}});
    const WriteResult written = Write(good, GetMetaClassDescription<SkeletonPoseValue>());
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // An undamaged track is written and read back first, so that the failures below can be put
    // down to the damage and not to the format.
    SkeletonPoseValue read;
    ASSERT_EQ(Read(written.mFile, &read, GetMetaClassDescription<SkeletonPoseValue>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(read.GetSamples().GetSize(), 2);
    read.Validate();
    EXPECT_EQ(read.GetSamples()[1].mValues[0].mTrans.x, 2.0f);

    // Each of the two arrays is made too long in turn, since a reader that compared only one of
    // them with the bones would miss the other.
    for (const char* member : {"mTangents", "mValues"}) {
        SkeletonPoseValue* bad = Track({{0.0f, 1.0f, 0.0f, eTangentKnot}, {1.0f, 2.0f, 0.0f, eTangentKnot}});
        ContainerInterface* grown = SampleMember(*bad, 1, member);
        ASSERT_NE(grown, nullptr);
        // The second sample now has two elements for one bone, a track that SetTrack would have
        // refused.
        ASSERT_TRUE(grown->AddElement(1, nullptr, nullptr, nullptr));
        const WriteResult damaged = Write(bad, GetMetaClassDescription<SkeletonPoseValue>());
        SkeletonPoseValue target;
        EXPECT_NE(Read(damaged.mFile, &target, GetMetaClassDescription<SkeletonPoseValue>()).mResult,
                  MetaOpResult_Succeed)
            << member;
        // After the failed read no samples or bones remain, so nothing can later evaluate a
        // half-read track; the empty value still passes Validate.
        EXPECT_EQ(target.GetSamples().GetSize(), 0) << member;
        EXPECT_EQ(target.GetBones().GetSize(), 0) << member;
        target.Validate();
        delete bad;
    }
    delete good;
}

// A sample that generic reflection code (a script's container functions) shortens after the
// check: the evaluations that read it, or read it as a smooth neighbour, write nothing; the
// others are as before.
TEST_F(SkeletonPoseValueTest, ASampleShortenedThroughReflectionIsNeverReadPast) {
    Skeleton skeleton = MakeSkeleton({{"a", -1}});
    std::vector<Key> keys;
    // Key k sits at time k with x = k. On a straight line the smooth slopes inside the track are
    // 1, so x equals the time and the expected value needs no table.
    for (int32_t k = 0; k < 64; ++k) {
        keys.push_back({static_cast<float>(k), static_cast<float>(k), 0.0f, eTangentSmooth});
    }
    for (const char* member : {"mValues", "mTangents"}) {
        SkeletonPoseValue* value = Track(keys);
        // Sample 40 loses the only element of one array, while the other array and the other 63
        // samples keep theirs.
        ContainerInterface* shortened = SampleMember(*value, 40, member);
        ASSERT_NE(shortened, nullptr);
        ASSERT_TRUE(shortened->RemoveElement(0));
        // Validate notices the mismatch, but evaluation has to cope without it, because the change
        // came after the track was checked.
        EXPECT_CHECK_FAILS(value->Validate(), "one transform and one tangent mode per bone entry");
        struct Case {
            float mTime;
            bool mWritten;
        };
        // Keys 38 to 41 read key 40 (39 and 41 as a smooth neighbour).
        const Case cases[] = {{-1.0f, true},  {10.5f, true},  {37.5f, true}, {38.5f, false}, {39.5f, false},
                              {40.5f, false}, {41.5f, false}, {42.5f, true}, {63.0f, true},  {99.0f, true}};
        for (const Case& test : cases) {
            Compute(*value, skeleton, test.mTime);
            // A smooth span reads the key on either side of it as well: time 38.5 uses keys 37 to
            // 40 and 41.5 uses 40 to 43, so both fail, while 37.5 ends at key 39 and 42.5 starts
            // at key 41. An evaluation that meets the short sample leaves the weight at 0.
            EXPECT_EQ(mPose.mpBoneWeights[0], test.mWritten ? 1.0f : 0.0f) << member << " at " << test.mTime;
            if (test.mWritten) {
                // Outside the keys the nearest end holds, so -1 gives 0 and 99 gives 63.
                const float x = test.mTime < 0.0f ? 0.0f : (test.mTime > 63.0f ? 63.0f : test.mTime);
                ExpectBone(mPose.mpTransforms, 0, Quaternion::Identity, {x, 0.0f, 0.0f}, member, 1e-4f);
            } else {
                // The coverage must stay at none as well, so that a blend does not take the
                // unwritten pose for a real one.
                EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_None)
                    << member << " at " << test.mTime;
            }
        }
        delete value;
    }
}

TEST_F(SkeletonPoseValueTest, TheFuzzCorpusReplaysCleanly) {
    // The corpus runs first as stored and then in mutated form, both through the same check
    // function.
    test::ReplayFuzzCorpus("SkeletonPoseValue", SkeletonPoseValueFuzzCheck);
    test::ReplayMutatedFuzzCorpus("SkeletonPoseValue", 57u, 400, SkeletonPoseValueFuzzCheck);
}

} // namespace skeleton_pose_value_test
