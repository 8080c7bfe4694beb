// Placement constraints on a hand-made left arm (elbow, wrist, forearm bone beside the wrist) with
// a head to lock to: the anchor pulling the wrist back to where the animation put it (weight 1
// exactly, 0.5 halfway), the elbow turning with it and the forearm bone dragged at its rest
// ratio; the lock's reference following, freezing at weight 1 and clearing at 0 (and never
// freezing at 0.999999); lock modes choosing between position and orientation; a lock to the
// world; a parent that is not a swing joint; a wrist without a forearm bone; joints other than
// wrists getting no weight; the reference names.
#include "GameEngine/Animation/IK/PlacementConstraint.h"

#include "IKTestSupport.h"

#include <gtest/gtest.h>

namespace placement_test {
using namespace ik_test;

struct Arm {
    Rig mRig;
    ParticleIKSkeleton mSolver;
    int32_t mRoot = -1;
    int32_t mHead = -1;
    int32_t mElbow = -1;
    int32_t mWrist = -1;
    int32_t mForearm = -1;

    // elbowName lets a test hang the wrist under a joint that is not a swing joint.
    explicit Arm(bool withForearm = true, const char* elbowName = "elbow_L") {
        mRoot = mRig.Add(Symbol("Root"), -1, {0, 0, 0});
        mHead = mRig.Add(Symbol("Head"), mRoot, {0, 2, 0});
        mElbow = mRig.Add(Symbol(elbowName), mRoot, {0, 1, 0});
        mWrist = mRig.Add(Symbol("wrist_L"), mElbow, {1, 1, 0});
        if (withForearm) {
            mForearm = mRig.Add(kJoint_Forearm_L, mElbow, {0.5f, 1, 0}); // half way: ratio 0.5
        }
        mSolver.BuildNodeNameTable(mRig.Instance());
    }
    PlaceableBallTwistJointKey& WristKey() { return mRig.Keyed<PlaceableBallTwistJointKey>(mWrist); }
};

TEST(PlacementConstraintTest, TheAnchorPullsTheWristBackToItsAnimatedPlace) {
    for (const float weight : {1.0f, 0.5f}) {
        SCOPED_TRACE(weight);
        Arm arm;
        PlaceableBallTwistJointKey& key = arm.WristKey();
        key.mPlacementLockToAnimConstraint__Enabled = true;
        arm.mRig.Parameters().mLockToAnimLeftWrist = weight;
        PositionAnchorConstraint anchor(false, arm.mRig.Instance(), arm.mRig.Entry(arm.mWrist), -1,
                                        Vector3(9, 9, 9), &arm.mSolver);
        EXPECT_NEAR(anchor.mForearmRatio, 0.5f, 1e-6f);
        anchor.Update();
        EXPECT_TRUE(anchor.mbEnabled);
        EXPECT_EQ(anchor.mWeight, weight);
        EXPECT_EQ(anchor.mReferenceIndex, arm.mWrist);
        ExpectNear(anchor.mOffset, Vector3(), "the construction offset is dropped");
        ExpectNear(anchor.mReferencePosition, Vector3(1, 1, 0), "captured before anything moved");

        // Something moved the wrist away; the anchor takes it back.
        arm.mRig.Node(arm.mWrist).SetGlobalPosition(Vector3(1, 2, 0));
        anchor.Apply();
        const Vector3 expected = Vector3(1, 2, 0) + (Vector3(1, 1, 0) - Vector3(1, 2, 0)) * weight;
        ExpectNear(arm.mRig.Node(arm.mWrist).GetGlobalPosition(), expected, "on the straight line");
        // The elbow (a swing joint) turned towards the new wrist place; the forearm bone sits at
        // the rest ratio between the wrist and the elbow.
        const Vector3 elbow = arm.mRig.Node(arm.mElbow).GetGlobalPosition();
        const Quaternion turned = IKMath::RotationBetween(Vector3(1, 1, 0), expected - elbow);
        ExpectSameRotation(arm.mRig.Node(arm.mElbow).GetGlobalRotation(), turned, "elbow turned");
        ExpectNear(arm.mRig.Node(arm.mForearm).GetGlobalPosition(), expected + (elbow - expected) * 0.5f,
                   "forearm");
    }
}

TEST(PlacementConstraintTest, TheLockFreezesItsReferenceAtWeightOneAndClearsItAtZero) {
    Arm arm;
    PlaceableBallTwistJointKey& key = arm.WristKey();
    key.mPlacementLockToNodeConstraint__Enabled = true;
    key.mPlacementLockToNodeConstraint_Node = 46; // "head"
    arm.mRig.Parameters().mLockToNodeLeftWristOffset.mTrans = Vector3(0, 0, 0.5f);
    PositionLockConstraint lock(false, arm.mRig.Instance(), arm.mRig.Entry(arm.mWrist), -1, Vector3(),
                                &arm.mSolver);
    struct Frame {
        float mWeight;
        float mHeadX;
        Vector3 mReference;
        bool mbLocked;
    };
    const Frame frames[] = {
        {0.5f, 0.0f, {0, 2, 0}, false}, // follows
        {1.0f, 1.0f, {1, 2, 0}, true},  // follows in the frame it reaches 1, then freezes
        {0.7f, 2.0f, {1, 2, 0}, true},  // frozen
        {0.0f, 3.0f, {0, 0, 0}, false}, // cleared
        {0.5f, 4.0f, {4, 2, 0}, false}, // follows again
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.mWeight);
        arm.mRig.Parameters().mLockToNodeLeftWrist = frame.mWeight;
        arm.mRig.Node(arm.mHead).SetGlobalPosition(Vector3(frame.mHeadX, 2, 0));
        lock.Update();
        EXPECT_TRUE(lock.mbEnabled);
        EXPECT_EQ(lock.mReferenceIndex, arm.mHead);
        ExpectNear(lock.mOffset, Vector3(0, 0, 0.5f), "the lock target");
        ExpectNear(lock.mReferencePosition, frame.mReference, "reference");
        EXPECT_EQ(lock.mbLocked, frame.mbLocked);
    }
    // Just below 1 the lock never freezes.
    Arm other;
    PlaceableBallTwistJointKey& otherKey = other.WristKey();
    otherKey.mPlacementLockToNodeConstraint__Enabled = true;
    otherKey.mPlacementLockToNodeConstraint_Node = 46;
    other.mRig.Parameters().mLockToNodeLeftWrist = 0.999999f;
    PositionLockConstraint almost(false, other.mRig.Instance(), other.mRig.Entry(other.mWrist), -1, Vector3(),
                                  &other.mSolver);
    for (float x : {0.0f, 1.0f, 2.0f}) {
        other.mRig.Node(other.mHead).SetGlobalPosition(Vector3(x, 2, 0));
        almost.Update();
        EXPECT_FALSE(almost.mbLocked);
        ExpectNear(almost.mReferencePosition, Vector3(x, 2, 0), "follows every frame");
    }
}

TEST(PlacementConstraintTest, LockModesChooseBetweenPositionAndOrientation) {
    struct Row {
        int32_t mMode;
        bool mbPosition;
        bool mbOrientation;
    };
    const Row rows[] = {{0, true, true}, {1, true, false}, {2, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mMode);
        Arm arm;
        PlaceableBallTwistJointKey& key = arm.WristKey();
        key.mPlacementLockToAnimConstraint__Enabled = true;
        key.mPlacementLockToAnimConstraint_LockMode = row.mMode;
        key.mPlacementLockToNodeConstraint__Enabled = true;
        key.mPlacementLockToNodeConstraint_LockMode = row.mMode;
        SklNodeData* wrist = arm.mRig.Entry(arm.mWrist);
        PositionAnchorConstraint positionAnchor(true, arm.mRig.Instance(), wrist, -1, Vector3(),
                                                &arm.mSolver);
        OrientationAnchorConstraint orientationAnchor(true, arm.mRig.Instance(), wrist, -1, Quaternion(),
                                                      &arm.mSolver);
        PositionLockConstraint positionLock(true, arm.mRig.Instance(), wrist, -1, Vector3(), &arm.mSolver);
        OrientationLockConstraint orientationLock(true, arm.mRig.Instance(), wrist, -1, Quaternion(),
                                                  &arm.mSolver);
        positionAnchor.Update();
        orientationAnchor.Update();
        positionLock.Update();
        orientationLock.Update();
        EXPECT_EQ(positionAnchor.mbEnabled, row.mbPosition);
        EXPECT_EQ(positionLock.mbEnabled, row.mbPosition);
        EXPECT_EQ(orientationAnchor.mbEnabled, row.mbOrientation);
        EXPECT_EQ(orientationLock.mbEnabled, row.mbOrientation);
    }
}

TEST(PlacementConstraintTest, ALockToTheWorldTakesTheTargetAsAWorldPlace) {
    Arm arm;
    PlaceableBallTwistJointKey& key = arm.WristKey();
    key.mPlacementLockToNodeConstraint__Enabled = true;
    key.mPlacementLockToNodeConstraint_Node = 0; // "world"
    arm.mRig.Parameters().mLockToNodeLeftWrist = 1.0f;
    arm.mRig.Parameters().mLockToNodeLeftWristOffset =
        Transform(About(Vector3(0, 0, 1), 90.0f), Vector3(1, 0.5f, 0));
    PositionLockConstraint position(false, arm.mRig.Instance(), arm.mRig.Entry(arm.mWrist), 3, Vector3(),
                                    &arm.mSolver);
    OrientationLockConstraint orientation(false, arm.mRig.Instance(), arm.mRig.Entry(arm.mWrist), 3,
                                          Quaternion(), &arm.mSolver);
    position.Update();
    orientation.Update();
    EXPECT_EQ(position.mReferenceIndex, -1);
    position.Apply();
    ExpectNear(arm.mRig.Node(arm.mWrist).GetGlobalPosition(), Vector3(1, 0.5f, 0), "the offset itself");
    orientation.Apply();
    ExpectSameRotation(arm.mRig.Node(arm.mWrist).GetGlobalRotation(), About(Vector3(0, 0, 1), 90.0f),
                       "the wrist takes the target rotation");
    // The forearm bone turns half way, from its own captured rotation (identity here).
    ExpectSameRotation(arm.mRig.Node(arm.mForearm).GetGlobalRotation(), About(Vector3(0, 0, 1), 45.0f),
                       "the forearm bone turns half way");
    Symbol name;
    position.GetReferenceNodeName(name, -1);
    EXPECT_EQ(name, Symbol("World"));
    position.GetReferenceNodeName(name, arm.mHead);
    EXPECT_EQ(name, Symbol("Head"));
    position.GetReferenceNodeName(name, 99);
    EXPECT_EQ(name, Symbol("Undefined"));
}

TEST(PlacementConstraintTest, ParentsThatDoNotSwingAndWristsWithoutForearmsAreLeftAlone) {
    Arm arm(false, "arm_L"); // the wrist under an arm joint, no forearm bone
    PlaceableBallTwistJointKey& key = arm.WristKey();
    key.mPlacementLockToAnimConstraint__Enabled = true;
    arm.mRig.Parameters().mLockToAnimLeftWrist = 1.0f;
    PositionAnchorConstraint anchor(false, arm.mRig.Instance(), arm.mRig.Entry(arm.mWrist), -1, Vector3(),
                                    &arm.mSolver);
    EXPECT_EQ(anchor.mForearmRatio, 0.0f);
    anchor.Update();
    arm.mRig.Node(arm.mWrist).SetGlobalPosition(Vector3(1, 2, 0));
    const Quaternion parentBefore = arm.mRig.Node(arm.mElbow).GetGlobalRotation();
    anchor.Apply();
    ExpectNear(arm.mRig.Node(arm.mWrist).GetGlobalPosition(), Vector3(1, 1, 0), "the wrist moved");
    ExpectSameRotation(arm.mRig.Node(arm.mElbow).GetGlobalRotation(), parentBefore,
                       "the parent kept its rotation");

    // A joint that is not a wrist gets no weight, whatever its key says.
    PlaceableBallTwistJointKey& headKey = arm.mRig.Keyed<PlaceableBallTwistJointKey>(arm.mHead);
    headKey.mPlacementLockToAnimConstraint__Enabled = true;
    PositionAnchorConstraint head(false, arm.mRig.Instance(), arm.mRig.Entry(arm.mHead), -1, Vector3(),
                                  &arm.mSolver);
    head.Update();
    EXPECT_TRUE(head.mbEnabled);
    EXPECT_EQ(head.mWeight, 0.0f);
    // With the default key the construction values stay.
    PositionLockConstraint defaults(true, arm.mRig.Instance(), arm.mRig.Entry(arm.mRoot), 2, Vector3(1, 2, 3),
                                    &arm.mSolver);
    defaults.Update();
    EXPECT_TRUE(defaults.mbEnabled);
    EXPECT_EQ(defaults.mReferenceIndex, 2);
}

} // namespace placement_test
