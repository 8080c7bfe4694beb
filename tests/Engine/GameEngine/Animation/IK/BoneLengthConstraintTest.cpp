// The bone-length constraint on hand-made limbs: the joint brought back to the animated bone
// length at weight 1 and part way at 0.5, the rest length taken once when the key asks for it,
// coincident joints without a division by zero, a corrected point equal to the current one
// writing nothing, a moved elbow still pointing at its wrist, a kept joint, the pull towards a
// chain goal and a recorded parent correction.
#include "GameEngine/Animation/IK/BoneLengthConstraint.h"

#include "IKTestSupport.h"

#include <gtest/gtest.h>

namespace bone_length_test {
using namespace ik_test;

struct Limb {
    Rig mRig;
    int32_t mShoulder;
    int32_t mElbow;
    int32_t mWrist;
    Limb() {
        mShoulder = mRig.Add(Symbol("shoulder_L"), -1, {0, 0, 0});
        mElbow = mRig.Add(Symbol("elbow_L"), mShoulder, {1, 0, 0});
        mWrist = mRig.Add(Symbol("wrist_L"), mElbow, {2, 0, 0});
        mRig.Keyed<HingeJointKey>(mElbow);
        mRig.Keyed<PlaceableBallTwistJointKey>(mWrist);
        mRig.Parameters().mUseBoneLengthConstraints = 1.0f;
    }
};

TEST(BoneLengthConstraintTest, TheJointReturnsToTheBoneLengthByTheWeight) {
    struct Row {
        float mWeight;
        float mStretched;
        float mExpected;
    };
    const Row rows[] = {{1.0f, 2.0f, 1.0f}, {0.5f, 2.0f, 1.5f}, {1.0f, 0.25f, 1.0f}, {0.0f, 2.0f, 2.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mWeight);
        Limb limb;
        limb.mRig.Parameters().mUseBoneLengthConstraints = row.mWeight;
        BoneLengthConstraint constraint(limb.mRig.Instance(), limb.mRig.Entry(limb.mWrist),
                                        limb.mRig.Entry(limb.mElbow));
        constraint.Update();
        EXPECT_TRUE(constraint.mbEnabled);
        EXPECT_NEAR(constraint.mLength, 1.0f, 1e-6f); // the animated length
        // The wrist was pulled out along (1, 1, 0) from the elbow.
        const Vector3 direction = IKMath::NormalizeGuarded(Vector3(1, 1, 0));
        limb.mRig.Node(limb.mWrist).SetGlobalPosition(Vector3(1, 0, 0) + direction * row.mStretched);
        constraint.mbMoveParent = false;
        constraint.Apply();
        ExpectNear(limb.mRig.Node(limb.mWrist).GetGlobalPosition(),
                   Vector3(1, 0, 0) + direction * row.mExpected, "on the line through both");
    }
}

TEST(BoneLengthConstraintTest, RestLengthIsTakenOnceWhenSwitchedOn) {
    Limb limb;
    JointKey& key = limb.mRig.Keyed<PlaceableBallTwistJointKey>(limb.mWrist);
    BoneLengthConstraint constraint(limb.mRig.Instance(), limb.mRig.Entry(limb.mWrist),
                                    limb.mRig.Entry(limb.mElbow));
    limb.mRig.SetAnimated(limb.mWrist, Quaternion::Identity, Vector3(3, 0, 0)); // animated bone of 2
    constraint.Update();
    EXPECT_NEAR(constraint.mLength, 2.0f, 1e-6f);
    key.mBoneLengthConstraint_RestRelative = true;
    constraint.Update();
    EXPECT_NEAR(constraint.mLength, 1.0f, 1e-6f); // the rest length
    constraint.mLength = 1.25f;
    constraint.Update();
    EXPECT_EQ(constraint.mLength, 1.25f); // kept while it stays on
    key.mBoneLengthConstraint_RestRelative = false;
    constraint.Update();
    EXPECT_NEAR(constraint.mLength, 2.0f, 1e-6f);
    key.mBoneLengthConstraint__Enabled = false;
    constraint.Update();
    EXPECT_FALSE(constraint.mbEnabled);
}

TEST(BoneLengthConstraintTest, DegenerateAndSatisfiedBonesWriteNothingHarmful) {
    Limb limb;
    BoneLengthConstraint constraint(limb.mRig.Instance(), limb.mRig.Entry(limb.mWrist),
                                    limb.mRig.Entry(limb.mElbow));
    constraint.Update();
    constraint.mbMoveParent = false;
    // Already at the length: nothing is written, so the cache stays valid.
    ParticleIKNode& wrist = limb.mRig.Node(limb.mWrist);
    wrist.GetGlobal();
    constraint.Apply();
    EXPECT_NE(wrist.mState & ParticleIKNode::eState_GlobalValid, 0u);
    // Joint on top of its parent: the factor is 0.5 and no component becomes NaN.
    wrist.SetGlobalPosition(Vector3(1, 0, 0));
    constraint.Apply();
    const Vector3 position = wrist.GetGlobalPosition();
    EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z));
    ExpectNear(position, Vector3(1, 0, 0), "stays on its parent");
    const Quaternion rotation = wrist.GetGlobalRotation();
    EXPECT_TRUE(std::isfinite(rotation.w));
}

TEST(BoneLengthConstraintTest, AMovedElbowKeepsPointingAtItsWrist) {
    Limb limb;
    limb.mRig.Pose(limb.mElbow, Quaternion::Identity, Vector3(1, 1, 0)); // stretched to sqrt 2
    BoneLengthConstraint constraint(limb.mRig.Instance(), limb.mRig.Entry(limb.mElbow),
                                    limb.mRig.Entry(limb.mShoulder));
    constraint.Update();
    const Vector3 wristBefore = limb.mRig.Node(limb.mWrist).GetGlobalPosition();
    constraint.mbMoveParent = false;
    constraint.Apply();
    const float h = std::sqrt(0.5f);
    ExpectNear(limb.mRig.Node(limb.mElbow).GetGlobalPosition(), Vector3(h, h, 0), "elbow at length 1");
    const Vector3 towards = IKMath::NormalizeGuarded(wristBefore - Vector3(h, h, 0));
    const Vector3 bone = limb.mRig.Node(limb.mWrist).GetGlobalPosition() - Vector3(h, h, 0);
    ExpectNear(IKMath::NormalizeGuarded(bone), towards, "the elbow points where its wrist was");
    EXPECT_NEAR(bone.Length(), 1.0f, 1e-5f);
}

TEST(BoneLengthConstraintTest, AKeptJointStaysWhileItsParentMoves) {
    Limb limb;
    limb.mRig.Pose(limb.mWrist, About(Vector3(0, 1, 0), 20.0f), Vector3(3, 0, 0)); // bone of 2, length 1
    BoneLengthConstraint constraint(limb.mRig.Instance(), limb.mRig.Entry(limb.mWrist),
                                    limb.mRig.Entry(limb.mElbow));
    constraint.Update();
    EXPECT_NEAR(constraint.mLength, 1.0f, 1e-6f);
    const Transform before = limb.mRig.Node(limb.mWrist).GetGlobal();
    constraint.mbMoveParent = true;
    constraint.mbKeepJoint = true;
    constraint.Apply();
    ExpectNear(limb.mRig.Node(limb.mElbow).GetGlobalPosition(), Vector3(2, 0, 0), "the elbow moved up to it");
    ExpectNear(limb.mRig.Node(limb.mWrist).GetGlobalPosition(), before.mTrans, "kept position");
    ExpectSameRotation(limb.mRig.Node(limb.mWrist).GetGlobalRotation(), before.mRot, "kept rotation");

    // The pull towards a chain goal by the weight, and the parent correction recorded instead of
    // applied.
    Limb pulled;
    pulled.mRig.Parameters().mUseBoneLengthConstraints = 0.5f;
    BoneLengthConstraint towards(pulled.mRig.Instance(), pulled.mRig.Entry(pulled.mWrist),
                                 pulled.mRig.Entry(pulled.mElbow));
    towards.Update();
    IKChainElement element;
    element.mGoal.mTrans = Vector3(2, 2, 0);
    towards.mbMoveParent = true;
    towards.ApplyTowardsTarget(element);
    ExpectNear(pulled.mRig.Node(pulled.mWrist).GetGlobalPosition(), Vector3(2, 1, 0), "half way to the goal");
    std::vector<IKCorrection> corrections;
    towards.RecordParentCorrection(corrections);
    ASSERT_EQ(corrections.size(), 1u);
    // Bone of sqrt 2 held at 1 by half: the elbow would go (1 - 1/sqrt 2) / 2 of the way.
    const float factor = (1.0f / std::sqrt(2.0f) - 1.0f) * 0.5f + 1.0f;
    ExpectNear(corrections[0].mPosition, Vector3(2, 1, 0) + (Vector3(1, 0, 0) - Vector3(2, 1, 0)) * factor,
               "the elbow's corrected place");
    ExpectSameRotation(corrections[0].mRotation, pulled.mRig.Node(pulled.mElbow).GetGlobalRotation(),
                       "a swing joint keeps its rotation");
    ExpectNear(pulled.mRig.Node(pulled.mElbow).GetGlobalPosition(), Vector3(1, 0, 0), "nothing moved");
}

} // namespace bone_length_test
