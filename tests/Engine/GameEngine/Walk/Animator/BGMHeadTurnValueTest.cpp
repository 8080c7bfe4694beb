// The walking head turn: with algorithmic head turning on, it writes the yaw of the walk
// animator's head-turn angle (negated) into the neck at the head-turn weight times the joint's
// weight; without the turn applying it writes the identity with no weight; a skeleton without a
// neck, or a neck that takes no weight, gets nothing; a new skeleton is looked up again.
#include "GameEngine/Walk/Animator/BGMHeadTurnValue.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace bgm_head_turn_value_test {

// Calls ComputeValue directly on hand-built poses, with no agent or playback running. The tests
// steer it through shared fixture state: weight and angle on mWalker, and the on/off switch on the
// manager that mWalker's graph handle names.
class BGMHeadTurnValueTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        // mpManager stays a plain alias after the cache takes the object, so a test can flip the
        // switch later; the fixture never deletes it.
        mpManager = new BlendGraphManager();
        mpManager->mbUseAlgorithmicHeadTurn = true;
        mWalker.mhFreewalkGraph = Handle<BlendGraphManager>(CacheLoaded("walk.bgm", mpManager));
        mValue.mpWalkAnimator = &mWalker;
    }

    // Builds a single chain: each joint's parent is the one before it, so {"root", "spine",
    // "Neck"} gets parents -1, 0 and 1, and -1 marks the root.
    static std::unique_ptr<Skeleton> MakeSkeleton(const std::vector<const char*>& names) {
        auto skeleton = std::make_unique<Skeleton>();
        for (size_t i = 0; i < names.size(); ++i) {
            Skeleton::Entry entry;
            entry.mJointName = Symbol(names[i]);
            entry.mParentIndex = static_cast<int32_t>(i) - 1;
            skeleton->mEntries.Push(entry);
        }
        return skeleton;
    }

    // A four-joint pose of skeleton, every joint translated by (9, 9, 9) with weight 1.
    struct OwnedPose {
        // Seven floats for each of four joints: four of rotation, three of translation.
        std::vector<float> mLanes = std::vector<float>(28, 0.0f);
        std::vector<float> mWeights = std::vector<float>(4, 1.0f);
        SkeletonPose mPose;
    };
    // The pose borrows the skeleton and points into owned's vectors, so both must outlive it and
    // the vectors must not be resized. A copied OwnedPose would still point at the source's
    // arrays.
    static void Fill(OwnedPose& owned, Skeleton* skeleton) {
        owned.mPose.mpSkeleton = skeleton;
        // Four joints even for skeletons of two or three entries; the surplus ones should stay as
        // filled.
        owned.mPose.miBoneCount = 4;
        owned.mPose.mpTransforms = owned.mLanes.data();
        owned.mPose.mpBoneWeights = owned.mWeights.data();
        // Starting at Full means that a None or Partial seen afterwards was written by
        // ComputeValue.
        owned.mPose.mCoverage = SkeletonPose::ePoseCoverage_Full;
        for (int32_t i = 0; i < 4; ++i) {
            SkeletonPose::SetBoneTransform(owned.mLanes.data(), i,
                                           Transform(Quaternion::Identity, Vector3(9, 9, 9)));
        }
    }

    BlendGraphManager* mpManager = nullptr;
    WalkAnimator mWalker;
    BGM_HeadTurn_Value mValue;
};

TEST_F(BGMHeadTurnValueTest, TheNeckTakesTheTurnAtTheHeadTurnWeight) {
    std::unique_ptr<Skeleton> skeleton = MakeSkeleton({"root", "Neck"});
    Quaternion yaw;
    // The animator's 30 degrees, negated and in radians: the quaternion has y = sin(-15 degrees),
    // about -0.259, and w about 0.966.
    yaw.SetEuler(0.0f, -30.0f * 0.017453292f, 0.0f);
    struct Case {
        const char* name;
        bool algorithmic;
        float weight;
        float jointWeight;
        int32_t coverage;
        Transform neck;
        float neckWeight;
    };
    const Transform untouched(Quaternion::Identity, Vector3(9, 9, 9));
    // Turning gives 0.5 x 0.8 = 0.4. A faded-out turn still overwrites the neck with the identity
    // at weight 0, whereas the last two cases leave its (9, 9, 9) in place; with the switch off
    // even its weight of 1 stays.
    const Case cases[] = {
        {"turning", true, 0.5f, 0.8f, SkeletonPose::ePoseCoverage_Partial, Transform(yaw, Vector3()), 0.4f},
        {"faded out, no walking graph", true, 0.0f, 1.0f, SkeletonPose::ePoseCoverage_None, Transform(),
         0.0f},
        {"a neck that takes no weight", true, 0.5f, 0.0f, SkeletonPose::ePoseCoverage_None, untouched, 0.0f},
        {"no algorithmic head turn", false, 0.5f, 1.0f, SkeletonPose::ePoseCoverage_None, untouched, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mpManager->mbUseAlgorithmicHeadTurn = c.algorithmic;
        mWalker.mHeadTurnWeight = c.weight;
        mWalker.mHeadTurnAngle = 30.0f;
        OwnedPose pose;
        Fill(pose, skeleton.get());
        pose.mWeights[1] = c.jointWeight;
        // Copied before the call because ComputeValue writes the pose's own weights; the input
        // must not change under it.
        const std::vector<float> weights = pose.mWeights;
        mValue.ComputeValue(&pose.mPose, nullptr, 0.0f, weights.data());
        EXPECT_EQ(pose.mPose.mCoverage, c.coverage);
        const Transform neck = SkeletonPose::GetBoneTransform(pose.mLanes.data(), 1);
        EXPECT_NEAR(neck.mRot.y, c.neck.mRot.y, 1e-6f);
        EXPECT_NEAR(neck.mRot.w, c.neck.mRot.w, 1e-6f);
        EXPECT_EQ(neck.mTrans, c.neck.mTrans);
        EXPECT_NEAR(pose.mWeights[1], c.neckWeight, 1e-6f);
        EXPECT_EQ(SkeletonPose::GetBoneTransform(pose.mLanes.data(), 0), untouched);
    }
}

TEST_F(BGMHeadTurnValueTest, ASkeletonWithoutANeckGetsNothingAndANewSkeletonIsLookedUpAgain) {
    mWalker.mHeadTurnWeight = 1.0f;
    mWalker.mHeadTurnAngle = 10.0f;
    std::unique_ptr<Skeleton> headless = MakeSkeleton({"root", "spine"});
    OwnedPose pose;
    Fill(pose, headless.get());
    mValue.ComputeValue(&pose.mPose, nullptr, 0.0f, nullptr);
    EXPECT_EQ(pose.mPose.mCoverage, SkeletonPose::ePoseCoverage_None);
    // -1 is the stored answer for a skeleton that has no neck.
    EXPECT_EQ(mValue.mJointIndex, -1);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(SkeletonPose::GetBoneTransform(pose.mLanes.data(), i),
                  Transform(Quaternion::Identity, Vector3(9, 9, 9)));
    }
    // Both skeletons are alive at once, so their addresses differ. Asking for one and then the
    // other shows that neither a stored -1 nor a stored 2 outlasts a change of skeleton.
    std::unique_ptr<Skeleton> skeleton = MakeSkeleton({"root", "spine", "Neck"});
    EXPECT_EQ(mValue.ResolveJointIndex(skeleton.get()), 2);
    EXPECT_EQ(mValue.ResolveJointIndex(headless.get()), -1);
}

} // namespace bgm_head_turn_value_test
