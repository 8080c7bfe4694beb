// The skeleton pose mixer's cases: one entry writing straight through, a subset skeleton
// reading its entries' tables through its joint remap, two entries of one
// priority averaged, a full higher layer hiding (and not computing) the lower one, a half layer
// over a full one with and without summed contributions, paused controllers, an additive entry
// above a base pose, bone values gathered into one compound per controller and additive state,
// and transition-map factors chosen by group priority.
#include "GameEngine/Animation/Skeleton/SkeletonPoseMixer.h"

#include "Animation/KeyframedValue.h"
#include "Animation/UnitBoneWeights.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"
#include "GameEngine/Animation/Skeleton/SkeletonTypeRegistration.h"

#include <gtest/gtest.h>

#include <utility>

#include <cmath>
#include <memory>
#include <vector>

namespace skeleton_pose_mixer_test {

constexpr float kTolerance = 1e-5f;

// A pose of every bone of the four-joint skeleton at x translation x (identity rotations).
SkeletonPoseValue* Pose(float x, bool additive = false) {
    // The value comes back as a raw owning pointer; the tests hand it to mValues, which deletes it
    // in TearDown.
    auto* value = new SkeletonPoseValue();
    // This name is the key under which WasComputed looks for the value's context, so both must use
    // "pose".
    value->mName = Symbol("pose");
    value->SetValueKind(8);
    if (additive) {
        value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Additive;
    }
    DCArray<SkeletonPoseValue::BoneEntry> bones;
    SkeletonPoseValue::Sample sample;
    // Each turn adds one bone, one transform and one tangent mode, so the sample has the same
    // length as the bone list, which SetTrack requires.
    for (const char* name : {"a", "b", "c", "d"}) {
        SkeletonPoseValue::BoneEntry bone;
        bone.mName = Symbol(name);
        bones.Push(bone);
        sample.mValues.Push(Transform(Quaternion::Identity, Vector3(x, 0.0f, 0.0f)));
        sample.mTangents.Push(eTangentKnot);
    }
    DCArray<SkeletonPoseValue::Sample> samples;
    samples.Push(sample);
    // A refused track is reported by EXPECT rather than ASSERT because the gtest ASSERT macros
    // return without a value and cannot be used in a function that returns one.
    EXPECT_TRUE(value->SetTrack(std::move(bones), std::move(samples)));
    return value;
}

// Fixture in which a test queues entries with Add, evaluates them with Compute and reads the
// outcome from mPose or through X. The mixer works on values it does not own: mValues owns them
// and mControllers keeps the controllers referenced, so both lists must outlive the mixer's use of
// them.
class SkeletonPoseMixerTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterSkeletonTypes();
        // Joints are pushed in the order a, b, c, d, so X(0) reads "a" and X(3) reads "d"; the
        // names match those in Pose, which is how a track's bones find their joints.
        for (const char* name : {"a", "b", "c", "d"}) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(name);
            mSkeleton.mEntries.Push(entry);
        }
    }
    void TearDown() override {
        // The mixer goes first, while the values and controllers its entries refer to still exist.
        // The fixture's own references to the controllers are dropped before DeleteUnreferenced,
        // since a controller still held here would not be unreferenced.
        mMixer.reset();
        mValues.clear();
        mControllers.clear();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        SceneFixture::TearDown();
    }

    PlaybackController* Controller(int32_t priority, float contribution = 1.0f) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetPriority(priority);
        // Both contribution fields get the same number, so a test's contribution is the same
        // whichever of the two is read.
        controller->mContribution = contribution;
        controller->mMixerContribution = contribution;
        controller->mLength = 10.0f;
        controller->Play();
        // The list holds a reference after the local Ptr is gone, which keeps the raw pointer
        // returned below valid until TearDown.
        mControllers.push_back(controller);
        return controller.Get();
    }
    // Adds value (kept by the test) under controller.
    void Add(PlaybackController* controller, AnimationValueInterfaceBase* value,
             const HandleBase& transitionMap = HandleBase()) {
        // Ownership is taken here, so a value may be passed to Add once only; a second call would
        // leave two unique_ptrs deleting the same object.
        mValues.emplace_back(value);
        Ptr<AnimationValueInterfaceBase> borrowed(value);
        mMixer->AddPoseValue(controller, borrowed, transitionMap, UnitBoneWeights);
    }
    void Compute() {
        // The controllers are updated with zero steps before the mixer reads them. Init has to
        // come before Allocate because it gives the pose its skeleton; Allocate then takes the
        // arrays from mScratch, the additive ones included. No controller is passed to
        // ComputeValue, as each entry was added with its own.
        PlaybackController::UpdateAll(0.0f, 0.0f);
        mPose.Init(&mSkeleton);
        mPose.Allocate(mScratch, true);
        mMixer->ComputeValue(&mPose, nullptr, 0.0f, UnitBoneWeights);
    }
    float X(int32_t bone) const { return SkeletonPose::GetBoneTransform(mPose.mpTransforms, bone).mTrans.x; }
    static bool WasComputed(PlaybackController* controller) {
        // Evaluating a pose value leaves a context in its controller's object data, filed under
        // the value's name. Finding one therefore shows that the entry was evaluated, and finding
        // none that the mixer passed it over.
        return controller->FindObjData(GetMetaClassDescription<SkeletonPoseValueContext>(), Symbol("pose")) !=
               nullptr;
    }

    Skeleton mSkeleton;
    std::unique_ptr<AnimationMixer<SkeletonPose>> mMixer = std::make_unique<AnimationMixer<SkeletonPose>>();
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
    std::vector<Ptr<PlaybackController>> mControllers;
    SkeletonPoseScratch mScratch;
    SkeletonPose mPose;
};

TEST_F(SkeletonPoseMixerTest, OneEntryWritesStraightThrough) {
    // With a single entry the contribution ends up in the bone weight and does not scale the
    // transform: x stays 3 rather than 1.5 and the weight is 0.5. That weight also keeps the
    // coverage at partial, although all four bones are written.
    Add(Controller(0, 0.5f), Pose(3.0f));
    Compute();
    EXPECT_NEAR(X(0), 3.0f, kTolerance) << "nothing normalised by the mixer";
    EXPECT_NEAR(mPose.mpBoneWeights[0], 0.5f, kTolerance);
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Partial);
    EXPECT_EQ(mPose.mpBoneContributions, UnitBoneWeights);
}

TEST_F(SkeletonPoseMixerTest, ASubsetSkeletonReadsTheEntrysTableThroughItsJointRemap) {
    // The skeleton's joints are joints 3, 2, 1, 0 of the one the table was made for.
    mSkeleton.mJointRemap = {3, 2, 1, 0};
    static const float kWeights[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The remap is checked with one entry, which is written straight through, and with two of one
    // priority, which are averaged.
    for (const bool several : {false, true}) {
        mMixer = std::make_unique<AnimationMixer<SkeletonPose>>();
        PlaybackController* controller = Controller(0);
        // Add is bypassed because it passes UnitBoneWeights, while this entry needs its own table.
        mValues.emplace_back(Pose(2.0f));
        Ptr<AnimationValueInterfaceBase> borrowed(mValues.back().get());
        mMixer->AddPoseValue(controller, borrowed, HandleBase(), kWeights);
        if (several) {
            // A contribution of 0 keeps the 9 out of the average, so the expected weights and x
            // are those of the single entry.
            Add(Controller(0, 0.0f), Pose(9.0f)); // of one priority, weighing nothing
        }
        Compute();
        for (int32_t bone = 0; bone < 4; ++bone) {
            // Joint 0 reads table slot 3 and gets 1.0, joint 3 reads slot 0 and gets 0.25. The
            // four weights differ, so a skipped or reversed remap would show up.
            EXPECT_NEAR(mPose.mpBoneWeights[bone], kWeights[3 - bone], kTolerance) << several << bone;
            EXPECT_NEAR(X(bone), 2.0f, kTolerance) << several << bone;
        }
        // The remapped table lived in the pass's scratch; the pose keeps its own pointer.
        EXPECT_EQ(mPose.mpBoneContributions, UnitBoneWeights) << several;
    }
}

TEST_F(SkeletonPoseMixerTest, EqualPrioritiesAverageAndAFullHigherLayerHidesTheLower) {
    PlaybackController* first = Controller(5);
    PlaybackController* second = Controller(5);
    PlaybackController* lower = Controller(0);
    Add(first, Pose(0.0f));
    Add(second, Pose(2.0f));
    Add(lower, Pose(7.0f));
    Compute();
    // The two upper entries average to (0 + 2) / 2 = 1, with no trace of the lower 7. Their
    // contributions of 1 each still give a weight of 1, not 2.
    for (int32_t bone = 0; bone < 4; ++bone) {
        EXPECT_NEAR(X(bone), 1.0f, kTolerance);
        EXPECT_NEAR(mPose.mpBoneWeights[bone], 1.0f, kTolerance);
    }
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Full);
    EXPECT_TRUE(WasComputed(first));
    EXPECT_FALSE(WasComputed(lower)) << "covered by a full layer: never computed";
}

TEST_F(SkeletonPoseMixerTest, AHalfLayerOverAFullOneBlendsByItsShareOrBySummedContributions) {
    for (const bool sum : {false, true}) {
        mMixer = std::make_unique<AnimationMixer<SkeletonPose>>();
        if (sum) {
            mMixer->mFlags |= AnimationValueInterfaceBase::eValueFlag_SumContributions;
        }
        Add(Controller(5, 0.5f), Pose(0.0f));
        Add(Controller(0), Pose(2.0f));
        Compute();
        // Half: 2 + (0 - 2) x 0.5; summed: the factor is 0.5 / 1.5.
        EXPECT_NEAR(X(2), sum ? 2.0f - 2.0f / 3.0f : 1.0f, kTolerance) << sum;
        // Without summing, the lower layer fills only what the upper one left, 0.5 + 0.5 = 1.
        // Summed contributions are simply added, 0.5 + 1 = 1.5, so a bone weight may then exceed
        // one.
        EXPECT_NEAR(mPose.mpBoneWeights[2], sum ? 1.5f : 1.0f, kTolerance) << sum;
        EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Full);
    }
}

TEST_F(SkeletonPoseMixerTest, PausedControllersCountOnlyWhenTheMixerDoesNotSkipThem) {
    for (const bool skip : {true, false}) {
        mMixer = std::make_unique<AnimationMixer<SkeletonPose>>();
        if (skip) {
            mMixer->mFlags |= AnimationValueInterfaceBase::eValueFlag_SkipPausedControllers;
        }
        // The paused entry has the higher priority and a full contribution, so when it counts it
        // hides the lower one completely: x is 4 if it counts and 2 if it is skipped, with no
        // blend in between.
        PlaybackController* paused = Controller(5);
        Add(paused, Pose(4.0f));
        Add(Controller(0), Pose(2.0f));
        // The flag is set after Add, so the mixer has to notice the pause when it computes and not
        // when the entry is added.
        paused->mFlags |= PlaybackController::eFlag_Paused;
        Compute();
        EXPECT_NEAR(X(1), skip ? 2.0f : 4.0f, kTolerance) << skip;
    }
}

TEST_F(SkeletonPoseMixerTest, AnAdditiveEntryAboveABasePoseFillsTheAdditivePart) {
    // Base and additive results stay in separate arrays: the main x remains 1.0 and the additive x
    // is 0.5, and the mixer does not add them up to 1.5.
    Add(Controller(10), Pose(0.5f, true));
    Add(Controller(0), Pose(1.0f));
    Compute();
    EXPECT_EQ(mMixer->GetLowestAdditivePriority(), 10);
    for (int32_t bone = 0; bone < 4; ++bone) {
        EXPECT_NEAR(X(bone), 1.0f, kTolerance);
        EXPECT_NEAR(SkeletonPose::GetBoneTransform(mPose.mpAdditiveTransforms, bone).mTrans.x, 0.5f,
                    kTolerance);
        EXPECT_NEAR(mPose.mpAdditiveBoneWeights[bone], 1.0f, kTolerance);
    }
    EXPECT_EQ(mPose.mCoverage, SkeletonPose::ePoseCoverage_Full);
}

TEST_F(SkeletonPoseMixerTest, BoneValuesOfAControllerShareACompoundPerAdditiveState) {
    const auto bone = [](const char* name, float x, uint32_t flags) {
        auto* value = new KeyframedValue<Transform>();
        value->mName = Symbol(name);
        // The flags are assigned rather than or-ed in, so the value carries just these.
        // Homogeneous is needed because a compound refuses a value without it.
        value->mFlags = (3u << 24) | AnimationValueInterfaceBase::eValueFlag_Homogeneous | flags;
        KeyframedValue<Transform>::Sample sample;
        sample.mValue = Transform(Quaternion::Identity, Vector3(x, 0.0f, 0.0f));
        sample.mTangentMode = eTangentKnot;
        value->mSamples.Push(sample);
        return value;
    };
    PlaybackController* controller = Controller(0);
    // The first two values share a compound, while the additive third one needs another, so three
    // calls leave two pending entries.
    Add(controller, bone("a", 1.0f, 0));
    Add(controller, bone("b", 2.0f, 0));
    Add(controller, bone("c", 3.0f, AnimationValueInterfaceBase::eValueFlag_Additive));
    EXPECT_EQ(mMixer->GetPendingCount(), 2) << "one compound per additive state";
    AnimationMixerValueInfo* entry = mMixer->GetFirstPending();
    ASSERT_NE(entry, nullptr);
    // The test does not depend on the order of the pending list: if the additive compound comes
    // first, it steps on to the other one.
    if (entry->mpValue->IsAdditive()) {
        entry = entry->mpNext;
    }
    ASSERT_NE(entry, nullptr);
    // The cast itself checks nothing; the comparison of class descriptions that follows confirms
    // that the entry really holds a compound.
    auto* compound = static_cast<SkeletonPoseCompoundValue*>(entry->mpValue);
    EXPECT_EQ(compound->GetObjectMetaClassDescription(),
              GetMetaClassDescription<SkeletonPoseCompoundValue>());
    EXPECT_EQ(compound->GetEntryCount(), 2);
    EXPECT_EQ(compound->GetAdditiveEntryCount(), 0);
    EXPECT_EQ(compound->GetValueKindByte(), 8u);
    EXPECT_NE(compound->mFlags & AnimationValueInterfaceBase::eValueFlag_Owned, 0u);
    // Refresh turns the pending entries into active ones, which is checked on its own before
    // anything is computed.
    mMixer->Refresh();
    ASSERT_EQ(mMixer->GetActiveCount(), 2);
    Compute();
    // Each bone value lands on the joint of its own name, "a" on 0 and "b" on 1.
    EXPECT_NEAR(X(0), 1.0f, kTolerance);
    EXPECT_NEAR(X(1), 2.0f, kTolerance);
}

TEST_F(SkeletonPoseMixerTest, TransitionMapFactorsFollowTheHighestPriorityGroupOfEachJoint) {
    mSkeleton.mEntries[0].mResourceGroupMembership[Symbol("arms")] = 1.0f;
    mSkeleton.mEntries[0].mResourceGroupMembership[Symbol("body")] = 1.0f;
    mSkeleton.mEntries[1].mResourceGroupMembership[Symbol("body")] = 0.4f; // below a half: not a member
    mSkeleton.mEntries[2].mResourceGroupMembership[Symbol("body")] = 0.5f;
    // The map is filled through this raw pointer and then handed to the handle cache; the test
    // does not delete it.
    auto* map = new TransitionMap();
    // Makes a group's remapper a constant: old keys are cleared and a single key is added, so the
    // curve gives the same value for whatever contribution goes in. The resulting bone weight then
    // tells directly which group was chosen.
    const auto group = [&](const char* name, int32_t priority, float value) {
        TransitionMap::TransitionMapInfo& info = map->mTransitionRemappers[Symbol(name)];
        info.miGroupPriority = priority;
        info.mRemapper.mRemapKeys.mSamples.ClearElements();
        info.mRemapper.mRemapKeys.AddKey(0.0f, value, eTangentKnot);
    };
    group("body", 1, 0.1f);
    group("arms", 5, 0.9f);
    HandleBase handle = HandleObjectCache::SetCachedObject(Symbol("blend.tmap"), map,
                                                           GetMetaClassDescription<TransitionMap>());
    // The contribution of 0.5 differs from both group values, 0.1 and 0.9, so a joint that used no
    // group can be told apart.
    Add(Controller(0, 0.5f), Pose(1.0f), handle);
    Compute();
    // Joint 0 is in both groups and takes the one with the larger priority number, 5 over 1. Joint
    // 2 shows that a membership of exactly 0.5 counts, while joint 3 has no membership and keeps
    // the contribution.
    EXPECT_NEAR(mPose.mpBoneWeights[0], 0.9f, kTolerance) << "arms outranks body";
    EXPECT_NEAR(mPose.mpBoneWeights[1], 0.5f, kTolerance) << "no group: the contribution";
    EXPECT_NEAR(mPose.mpBoneWeights[2], 0.1f, kTolerance);
    EXPECT_NEAR(mPose.mpBoneWeights[3], 0.5f, kTolerance);
}

} // namespace skeleton_pose_mixer_test
