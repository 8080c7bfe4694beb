// Rate limits against motion worked out by hand at a frame time of 0.1 s: a joint moving 3 units
// a second held to 1, a zero acceleration keeping the previous velocity, a joint carried by its
// moving parent left alone in the parent frame, no history or no frame time doing nothing; a
// bend at 90 degrees a second held to 30, and a twist likewise.
#include "GameEngine/Animation/IK/JointRateConstraint.h"

#include "Core/Math/MathConstants.h"
#include "IKTestSupport.h"

#include <gtest/gtest.h>

namespace joint_rate_test {
using namespace ik_test;

// Stores an earlier transform for the node and raises the flag that marks it as present, so the
// two must be set together. The flag is or-ed in, which leaves the other state bits alone. The
// previous velocity has a flag of its own and is not touched here.
void GiveHistory(ParticleIKNode& node, const Quaternion& rotation, const Vector3& position) {
    node.mPreviousRotation = rotation;
    node.mPreviousPosition = position;
    node.mState |= ParticleIKNode::eState_PreviousTransform;
}

TEST(JointRateConstraintTest, TranslationLimitsHoldTheVelocityAndAcceleration) {
    struct Row {
        const char* mName;
        // In both limits -1 means no limit, which lets a row test one of them by itself. Zero is a
        // real limit: the second row uses it to allow no change of velocity at all.
        float mMaxVelocity;
        float mMaxAcceleration;
        // The frame the motion is measured in: 0 is the world, 1 the root and 2 the parent. Here
        // the root node is also the pelvis's parent, so frames 1 and 2 measure against the same
        // node.
        int32_t mFrame;
        bool mbPreviousVelocity; // (1, 0, 0) in the history
        bool mbParentMoves;      // the parent moved exactly as the joint
        Vector3 mExpected;
    };
    const Row rows[] = {
        {"velocity 3 held to 1", 1.0f, -1.0f, 0, false, false, {0.1f, 1, 0}},
        {"zero acceleration keeps the previous velocity", -1.0f, 0.0f, 0, true, false, {0.1f, 1, 0}},
        {"no limit broken", 5.0f, -1.0f, 0, false, false, {0.3f, 1, 0}},
        {"carried by the parent", 1.0f, -1.0f, 2, false, true, {0.3f, 1, 0}},
        {"relative to the root, which stayed", 1.0f, -1.0f, 1, false, false, {0.1f, 1, 0}},
    };
    // In each row the pelvis ends up going from x = 0 to x = 0.3 in 0.1 s, which is 3 units a
    // second in the world. A limit of 1 allows 1 * 0.1 = 0.1 of travel; a limit of 5 would allow
    // 0.5, so 0.3 stands.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        Rig rig;
        ParticleIKSkeleton solver;
        solver.SetFrameTime(0.1f);
        const int32_t root = rig.Add(Symbol("Root"), -1, {0, 0, 0});
        const int32_t pelvis = rig.Add(Symbol("pelvis"), root, {0, 1, 0});
        BallTwistJointKey& key = rig.Keyed<BallTwistJointKey>(pelvis);
        key.mTranslationConstraint__Enabled = true;
        key.mTranslationConstraint_MaxVelocity = row.mMaxVelocity;
        key.mTranslationConstraint_MaxAcceleration = row.mMaxAcceleration;
        key.mTranslationConstraint_ReferenceFrame = row.mFrame;
        // The root gets a history too, because motion in the root or parent frame depends on where
        // that node stood before as well as on where the joint stood.
        GiveHistory(rig.Node(root), Quaternion::Identity, Vector3(0, 0, 0));
        GiveHistory(rig.Node(pelvis), Quaternion::Identity, Vector3(0, 1, 0));
        // With the previous velocity (1, 0, 0) and no acceleration allowed, the joint may cover
        // just 1 * 0.1 = 0.1 along x instead of the 0.3 it was moved.
        if (row.mbPreviousVelocity) {
            rig.Node(pelvis).mPreviousVelocity = Vector3(1, 0, 0);
            rig.Node(pelvis).mState |= ParticleIKNode::eState_PreviousVelocity;
        }
        // Both branches leave the pelvis at (0.3, 1, 0) in the world. When the root carries it
        // there, its place in the parent frame is still (0, 1, 0), so its velocity in that frame
        // is 0 and the limit of 1 changes nothing.
        if (row.mbParentMoves) {
            rig.Node(root).SetGlobalPosition(Vector3(0.3f, 0, 0)); // carries the joint along
        } else {
            rig.Node(pelvis).SetGlobalPosition(Vector3(0.3f, 1, 0));
        }
        JointTranslationConstraint translation(rig.Instance(), rig.Entry(pelvis), rig.Entry(root), nullptr,
                                               &solver);
        // Update comes before Apply, and the enabled flag is checked between them. Without that
        // check, the rows that expect no change would also pass with a constraint that was
        // switched off.
        translation.Update();
        EXPECT_TRUE(translation.mbEnabled);
        translation.Apply();
        ExpectNear(rig.Node(pelvis).GetGlobalPosition(), row.mExpected, "position");
    }
}

// Each pass lacks one thing a velocity needs: the first has a frame time but no history, the
// second a history but a frame time too short to use.
TEST(JointRateConstraintTest, NothingMovesWithoutHistoryOrFrameTime) {
    for (const bool history : {false, true}) {
        Rig rig;
        ParticleIKSkeleton solver;
        solver.SetFrameTime(history ? 1e-7f : 0.1f);
        const int32_t root = rig.Add(Symbol("Root"), -1, {0, 0, 0});
        const int32_t pelvis = rig.Add(Symbol("pelvis"), root, {0, 1, 0});
        BallTwistJointKey& key = rig.Keyed<BallTwistJointKey>(pelvis);
        key.mTranslationConstraint__Enabled = true;
        // A limit of zero is the strictest there is, so a constraint that did act would pull the
        // joint back from (5, 1, 0) and undo its 30 degree turn.
        key.mTranslationConstraint_MaxVelocity = 0.0f;
        key.mRotationConstraint__Enabled = true;
        key.mRotationConstraint_MaxBendAngularVelocity = 0.0f;
        if (history) {
            GiveHistory(rig.Node(pelvis), Quaternion::Identity, Vector3(0, 1, 0));
        }
        rig.Node(pelvis).SetGlobalTransform(Transform(About(Vector3(1, 0, 0), 30.0f), Vector3(5, 1, 0)));
        // The reciprocal of 1e-7 would be ten million; the solver answers 0 instead, which stands
        // for no usable frame time. For 0.1 it is the plain 10.
        EXPECT_EQ(solver.GetReciprocalFrameTime(), history ? 0.0f : 10.0f);
        JointTranslationConstraint translation(rig.Instance(), rig.Entry(pelvis), rig.Entry(root), nullptr,
                                               &solver);
        BallJointRotationConstraint rotation(rig.Instance(), rig.Entry(pelvis), rig.Entry(root), nullptr,
                                             &solver);
        translation.Update();
        rotation.Update();
        translation.Apply();
        rotation.Apply();
        ExpectNear(rig.Node(pelvis).GetGlobalPosition(), Vector3(5, 1, 0), "unchanged");
        ExpectSameRotation(rig.Node(pelvis).GetGlobalRotation(), About(Vector3(1, 0, 0), 30.0f), "unchanged");
    }
}

TEST(JointRateConstraintTest, RotationLimitsHoldTheBendAndTheTwist) {
    struct Row {
        const char* mName;
        bool mbTwist;
        Quaternion mMotion; // the joint's rotation this frame (it had none before)
        Quaternion mExpected;
    };
    const Row rows[] = {
        {"bend 90 per second held to 30", false, About(Vector3(1, 0, 0), 9.0f),
         About(Vector3(1, 0, 0), 3.0f)},
        {"bend within the limit", false, About(Vector3(1, 0, 0), 2.0f), About(Vector3(1, 0, 0), 2.0f)},
        {"twist 90 per second held to 30", true, About(Vector3(0, -1, 0), 9.0f),
         About(Vector3(0, -1, 0), 3.0f)},
        {"twist held, bend kept", true, About(Vector3(0, -1, 0), 9.0f) * About(Vector3(0, 0, 1), 5.0f),
         About(Vector3(0, -1, 0), 3.0f) * About(Vector3(0, 0, 1), 5.0f)},
    };
    // The history holds no rotation, so the motion is the whole turn of the frame: 9 degrees in
    // 0.1 s is 90 a second, and a limit of 30 leaves 3 degrees. A turn of 2 degrees is 20 a second
    // and passes unchanged.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        Rig rig;
        ParticleIKSkeleton solver;
        solver.SetFrameTime(0.1f);
        const int32_t pelvis = rig.Add(Symbol("pelvis"), -1, {0, 0, 0});
        const int32_t leg = rig.Add(Symbol("knee_L"), pelvis, {0, -1, 0});
        HingeJointKey& key = rig.Keyed<HingeJointKey>(leg);
        key.mRotationConstraint__Enabled = true;
        key.mRotationConstraint_MaxBendAngularVelocity = 30.0f;
        GiveHistory(rig.Node(leg), Quaternion::Identity, Vector3(0, -1, 0));
        rig.Node(leg).SetGlobalRotation(row.mMotion);
        // The twist is a turn about (0, -1, 0), the direction from the knee to the ankle. In the
        // last row the twist factor shrinks from 9 to 3 degrees while the 5 degree bend stays,
        // though it runs at 50 a second, since the key gets a limit for twist alone.
        if (row.mbTwist) {
            // The twist class reads the twisting keys: an ankle's placeable key.
            Rig ankleRig;
            const int32_t knee = ankleRig.Add(Symbol("knee_L"), -1, {0, 0, 0});
            const int32_t ankle = ankleRig.Add(Symbol("ankle_L"), knee, {0, -1, 0});
            PlaceableBallTwistJointKey& ankleKey = ankleRig.Keyed<PlaceableBallTwistJointKey>(ankle);
            ankleKey.mRotationConstraint__Enabled = true;
            ankleKey.mRotationConstraint_MaxTwistAngularVelocity = 30.0f;
            GiveHistory(ankleRig.Node(ankle), Quaternion::Identity, Vector3(0, -1, 0));
            ankleRig.Node(ankle).SetGlobalRotation(row.mMotion);
            TwistJointRotationConstraint twist(ankleRig.Instance(), ankleRig.Entry(ankle),
                                               ankleRig.Entry(knee), nullptr, &solver);
            twist.Update();
            EXPECT_TRUE(twist.mbEnabled);
            twist.Apply();
            ExpectSameRotation(ankleRig.Node(ankle).GetGlobalRotation(), row.mExpected, "twist", 1e-5f);
            continue;
        }
        HingeJointRotationConstraint bend(rig.Instance(), rig.Entry(leg), rig.Entry(pelvis), nullptr,
                                          &solver);
        bend.Update();
        EXPECT_TRUE(bend.mbEnabled);
        // The key holds degrees a second and the constraint radians a second, so after Update the
        // 30 must read as about 0.5236.
        EXPECT_NEAR(bend.mMaxAngularVelocity, 30.0f * kRadiansPerDegree, 1e-6f);
        bend.Apply();
        ExpectSameRotation(rig.Node(leg).GetGlobalRotation(), row.mExpected, "bend", 1e-5f);
    }
}

} // namespace joint_rate_test
