// Joint-angle constraints on hand-made joints, against angles worked out by hand: the ball
// bending 50 degrees held at 30 (40 at weight 0.5), a zero limit back to rest, a negative limit
// switched off; the pivot inside its ellipse and a positive lower limit that disables it; a
// finger hinge bent to 100 degrees held at 90 with its child moved on the circle; a forearm
// bone's twist held at half the key's limit; the linked bend echoing its source 100 ms later
// at half strength.
#include "GameEngine/Animation/IK/JointAngleConstraint.h"

#include "Core/Math/MathConstants.h"
#include "IKTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace joint_angle_test {
using namespace ik_test;

// The swing of joint about its bone, in degrees.
float SwingDegrees(Rig& rig, int32_t joint, int32_t parent) {
    Quaternion swing;
    Quaternion twist;
    // The bend and the bone direction come from JointAngleConstraint's own static functions, so
    // this helper measures by the tested class's own definitions. The twist part is split off and
    // dropped: a 15 degree turn about the bone must not count towards the swing.
    IKMath::SwingTwist(JointAngleConstraint::RelativeBend(rig.Entry(joint), rig.Entry(parent)),
                       JointAngleConstraint::BoneDirection(rig.Entry(joint), rig.Entry(parent)), swing,
                       twist);
    Vector3 axis;
    float angle = 0.0f;
    IKMath::AxisAngle(swing, axis, angle);
    // AxisAngle gives radians, so the division turns them into degrees. The axis is discarded: the
    // result tells how far the joint swings, not which way.
    return angle / kRadiansPerDegree;
}

// Each row runs one Update and one Apply on a fresh two-joint rig and checks the result twice: as
// a swing angle, and as a whole rotation that also shows a lost or altered twist.
TEST(JointAngleConstraintTest, TheBallHoldsTheSwingAtItsLimitByTheWeight) {
    struct Row {
        float mMaxBend;
        float mWeight;
        float mBent;
        float mExpected;
    };
    // The correction is the excess over the limit times the weight. For 50 degrees against 30 the
    // excess is 20, so weight 1 gives 50 - 20 = 30 and weight 0.5 gives 50 - 10 = 40. Zero is a
    // real limit that brings 35 back to 0; only a negative one means no limit.
    const Row rows[] = {
        {30.0f, 1.0f, 50.0f, 30.0f}, {30.0f, 0.5f, 50.0f, 40.0f},
        {0.0f, 1.0f, 35.0f, 0.0f},   {-1.0f, 1.0f, 50.0f, 50.0f}, // switched off
        {30.0f, 1.0f, 20.0f, 20.0f},                              // within
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mMaxBend);
        SCOPED_TRACE(row.mWeight);
        Rig rig;
        const int32_t pelvis = rig.Add(Symbol("pelvis"), -1, {0, 0, 0});
        const int32_t leg = rig.Add(Symbol("leg_L"), pelvis, {0, -1, 0});
        BallJointKey& key = rig.Keyed<BallJointKey>(leg);
        key.mAngleConstraint__Enabled = true;
        key.mAngleConstraint_MaxBendAngle = row.mMaxBend;
        rig.Parameters().mUseLimitConstraints = row.mWeight;
        // A twist about the bone that the correction must keep.
        const Quaternion twist = About(Vector3(0, -1, 0), 15.0f);
        // The bone points along -Y and the bend turns about X, so the bend is pure swing and the
        // 15 degrees are pure twist. Multiplying the two leaves the swing angle equal to mBent,
        // which is why mExpected can be compared directly.
        rig.Node(leg).SetGlobalRotation(twist * About(Vector3(1, 0, 0), row.mBent));
        BallJointAngleConstraint ball(rig.Instance(), rig.Entry(leg), rig.Entry(pelvis), nullptr, 1.0f);
        ball.Update();
        // This holds for the row with limit -1 too: a negative limit leaves the constraint enabled
        // at full weight, and only the correction is left out.
        EXPECT_TRUE(ball.mbEnabled);
        EXPECT_EQ(ball.mWeight, row.mWeight);
        ball.Apply();
        EXPECT_NEAR(SwingDegrees(rig, leg, pelvis), row.mExpected, 1e-3f);
        ExpectSameRotation(rig.Node(leg).GetGlobalRotation(), twist * About(Vector3(1, 0, 0), row.mExpected),
                           "the twist is kept");
    }
}

// The turn is about Y alone, so the vertical limits of -28 and 10 stay the same in all rows and
// the result depends on the horizontal pair. On that axis the ellipse reaches as far as the
// horizontal limit.
TEST(JointAngleConstraintTest, ThePivotKeepsItsEllipseAndAnInvalidLimitSwitchesItOff) {
    struct Row {
        float mMinHorizontal;
        float mTurn; // about +Y, the horizontal direction
        float mExpected;
    };
    // With limits -30 to 30, a turn of 40 is brought back to 30 and one of 20 is left alone. In
    // the last row the lower limit is 10, so the range no longer contains the rest pose; the
    // constraint then does nothing and 40 stays 40, although it exceeds the upper limit of 30.
    const Row rows[] = {{-30.0f, 40.0f, 30.0f}, {-30.0f, 20.0f, 20.0f}, {10.0f, 40.0f, 40.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mMinHorizontal);
        Rig rig;
        const int32_t head = rig.Add(Symbol("Head"), -1, {0, 0, 0});
        const int32_t eye = rig.Add(Symbol("eye_L"), head, {0.1f, 0.1f, 0.1f});
        PivotJointKey& key = rig.Keyed<PivotJointKey>(eye);
        key.mAngleConstraint__Enabled = true;
        key.mAngleConstraint_MinHorizontalBendAngle = row.mMinHorizontal;
        key.mAngleConstraint_MaxHorizontalBendAngle = 30.0f;
        key.mAngleConstraint_MinVerticalBendAngle = -28.0f;
        key.mAngleConstraint_MaxVerticalBendAngle = 10.0f;
        rig.Parameters().mUseLimitConstraints = 1.0f;
        rig.Node(eye).SetLocalRotation(About(Vector3(0, 1, 0), row.mTurn));
        PivotJointAngleConstraint pivot(rig.Instance(), rig.Entry(eye), rig.Entry(head), nullptr, 1.0f);
        pivot.Update();
        pivot.Apply();
        ExpectSameRotation(rig.Node(eye).GetLocal().mRot, About(Vector3(0, 1, 0), row.mExpected),
                           "local rotation");
    }
}

// Measure is called before and after Apply, so the test covers both the reading of the angle and
// its correction. A last Apply on the corrected pose then checks that a joint within its range is
// left untouched.
TEST(JointAngleConstraintTest, AFingerHingeBentPastItsLimitIsHeldAtIt) {
    Rig rig;
    const int32_t wrist = rig.Add(Symbol("wrist_L"), -1, {0, 0, 0});
    const int32_t finger = rig.Add(Symbol("indexF1_L"), wrist, {1, 0, 0});
    const int32_t tip = rig.Add(Symbol("indexF2_L"), finger, {2, 0, 0});
    HingeJointKey& key = rig.Keyed<HingeJointKey>(finger);
    key.mAngleConstraint__Enabled = true;
    key.mAngleConstraint_MinBendAngle = 0.0f;
    key.mAngleConstraint_MaxBendAngle = 90.0f;
    rig.Parameters().mUseLimitConstraints = 1.0f;
    rig.Node(finger).SetGlobalRotation(About(Vector3(0, 0, 1), 100.0f));
    HingeJointAngleConstraint hinge(rig.Instance(), rig.Entry(finger), rig.Entry(wrist), rig.Entry(tip),
                                    1.0f);
    // The axis is set by hand before Update and Measure. Bending about +Z makes a positive angle
    // turn the finger from +X towards +Y, which fixes the sign of the 100 degrees measured below.
    hinge.mHingeAxis = Vector3(0, 0, 1);
    hinge.Update();
    ConstrainedAngle measured;
    hinge.Measure(measured);
    EXPECT_NEAR(measured.mAngle / kRadiansPerDegree, 100.0f, 1e-3f);
    hinge.Apply();
    ExpectSameRotation(rig.Node(finger).GetGlobalRotation(), About(Vector3(0, 0, 1), 90.0f), "finger at 90");
    // The tip rests one unit from the finger along +X. Turned 90 degrees about Z, that offset
    // becomes (0, 1, 0), and added to the finger at (1, 0, 0) it gives (1, 1, 0). The child must
    // therefore move along with the corrected joint.
    ExpectNear(rig.Node(tip).GetGlobalPosition(), Vector3(1, 1, 0), "the tip on the circle");
    hinge.Measure(measured);
    EXPECT_NEAR(measured.mAngle / kRadiansPerDegree, 90.0f, 1e-3f);
    // Within the range nothing is written.
    rig.Node(finger).GetGlobal();
    // The GetGlobal call above brings the node's global transform up to date first, so the valid
    // flag is set before this Apply. Finding it still set afterwards is the sign that the node was
    // not written.
    hinge.Apply();
    EXPECT_NE(rig.Node(finger).mState & ParticleIKNode::eState_GlobalValid, 0u);
}

// The rest length of the upper bone is 1 and the band is a tenth to either side. The two stretches
// start outside it at opposite ends, 1.2 above and 0.7 below, while the elbow is at -40 degrees
// against a lower limit of -10. The bend left after Apply is not checked here.
TEST(JointAngleConstraintTest, AnOverbentElbowKeepsItsUpperBoneWithinTheBand) {
    for (const float stretch : {1.2f, 0.7f}) {
        SCOPED_TRACE(stretch);
        Rig rig;
        const int32_t arm = rig.Add(Symbol("arm_L"), -1, {0, 0, 0});
        const int32_t elbow = rig.Add(Symbol("elbow_L"), arm, {1, 0, 0});
        const int32_t wrist = rig.Add(Symbol("wrist_L"), elbow, {2, 0, 0});
        HingeJointKey& key = rig.Keyed<HingeJointKey>(elbow);
        key.mAngleConstraint__Enabled = true;
        key.mAngleConstraint_MinBendAngle = -10.0f;
        key.mAngleConstraint_MaxBendAngle = 170.0f;
        rig.Parameters().mUseLimitConstraints = 1.0f;
        // The upper bone stretched, the forearm bent 40 degrees the wrong way.
        rig.Pose(elbow, About(Vector3(0, 0, 1), -40.0f), {stretch, 0, 0});
        HingeJointAngleConstraint hinge(rig.Instance(), rig.Entry(elbow), rig.Entry(arm), rig.Entry(wrist),
                                        0.8f);
        hinge.mHingeAxis = Vector3(0, 0, 1);
        hinge.Update();
        hinge.Apply();
        // The arm sits at the origin, so the length of the elbow's global position is the length
        // of the upper bone. The 1e-4 below allows for float rounding at the edges of the band.
        const float upper = rig.Node(elbow).GetGlobalPosition().Length();
        EXPECT_GE(upper, 0.9f - 1e-4f);
        EXPECT_LE(upper, 1.1f + 1e-4f);
        const Vector3 tip = rig.Node(wrist).GetGlobalPosition();
        // A NaN in the elbow would already fail the comparisons above; this looks for one that
        // reached only the wrist.
        EXPECT_TRUE(std::isfinite(tip.x) && std::isfinite(tip.y) && std::isfinite(tip.z));
    }
}

// The 30 degree case shows the halving: it lies within the key's limit of 40 but beyond half of
// it, so it must come back to 20. The -50 case checks the negative side and ends at -20, and 15
// lies inside both ranges and stays.
TEST(JointAngleConstraintTest, AForearmBoneTwistsHalfAsFarAsItsWrist) {
    for (const float twisted : {30.0f, -50.0f, 15.0f}) {
        SCOPED_TRACE(twisted);
        Rig rig;
        const int32_t elbow = rig.Add(Symbol("elbow_L"), -1, {0, 0, 0});
        const int32_t forearm = rig.Add(kJoint_Forearm_L, elbow, {0, 1, 0});
        PlaceableBallTwistJointKey& key = rig.Keyed<PlaceableBallTwistJointKey>(forearm);
        key.mAngleConstraint__Enabled = true;
        key.mAngleConstraint_MinTwistAngle = -40.0f;
        key.mAngleConstraint_MaxTwistAngle = 40.0f;
        rig.Parameters().mUseLimitConstraints = 1.0f;
        rig.Node(forearm).SetGlobalRotation(About(Vector3(0, 1, 0), twisted));
        TwistJointAngleConstraint twist(rig.Instance(), rig.Entry(forearm), rig.Entry(elbow), nullptr, 1.0f);
        twist.mReferenceAxis = Vector3(0, 1, 0);
        twist.Update();
        // Update has already halved the key's 40 degrees and converted them to radians, before
        // Apply runs. Code that reads mMinTwist or mMaxTwist must not halve them again.
        EXPECT_NEAR(twist.mMinTwist / kRadiansPerDegree, -20.0f, 1e-4f);
        EXPECT_NEAR(twist.mMaxTwist / kRadiansPerDegree, 20.0f, 1e-4f);
        twist.Apply();
        const float expected = std::clamp(twisted, -20.0f, 20.0f);
        ExpectSameRotation(rig.Node(forearm).GetGlobalRotation(), About(Vector3(0, 1, 0), expected), "twist");
    }
}

TEST(JointAngleConstraintTest, TheLinkedBendEchoesItsSourceAHundredMillisecondsLater) {
    Rig rig;
    const int32_t root = rig.Add(Symbol("Root"), -1, {0, 0, 0});
    const int32_t spine2 = rig.Add(Symbol("spine2"), root, {0, 1, 0});
    const int32_t spine3 = rig.Add(Symbol("spine3"), spine2, {0, 2, 0});
    const int32_t spine4 = rig.Add(Symbol("spine4"), spine3, {0, 3, 0});
    LinkedBallTwistJointKey& key = rig.Keyed<LinkedBallTwistJointKey>(spine2);
    key.mLinkBendConstraint__Enabled = true;
    key.mLinkBendConstraint_Strength = 0.5f;
    // Three frames at 30 per second are 3 / 30 of a second, the 100 milliseconds that mEchoDelay
    // holds after Update.
    key.mLinkBendConstraint_EchoDelay = 3.0f; // frames at 30 per second
    rig.Parameters().mUseSpineEcho = 0.5f;    // linked weight 2 * 0.5 = 1
    LinkedBendJointAngleConstraint linked(rig.Instance(), rig.Entry(spine2), rig.Entry(spine3),
                                          rig.Entry(spine4), Quaternion::Identity, Quaternion::Identity);
    linked.Update();
    EXPECT_TRUE(linked.mbEnabled);
    EXPECT_EQ(linked.mWeight, 1.0f);
    EXPECT_NEAR(linked.mEchoDelay, 100.0f, 1e-3f);
    struct Frame {
        uint64_t mTime;
        float mSource; // degrees about Z of the source
        float mExpected;
    };
    // The source turns at 1050; the joint shows it at 1150, at half strength.
    const Frame frames[] = {{1000, 0, 0}, {1050, 40, 0}, {1100, 40, 0}, {1150, 40, 20}, {1200, 40, 20}};
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.mTime);
        // Each solve starts from the animated pose.
        rig.Pose(spine2, Quaternion::Identity, {0, 1, 0});
        rig.Pose(spine3, Quaternion::Identity, {0, 2, 0});
        rig.Pose(spine4, About(Vector3(0, 0, 1), frame.mSource), {0, 3, 0});
        // The time has to be set before Apply, because the echo is looked up relative to it.
        linked.SetTimeStamp(frame.mTime, -1);
        linked.Apply();
        ExpectSameRotation(rig.Node(spine2).GetGlobalRotation(), About(Vector3(0, 0, 1), frame.mExpected),
                           "joint", 1e-3f);
        // When the joint bends by 20 degrees its child would be carried along, so Apply has to
        // turn the child back by as much to keep its global rotation.
        ExpectSameRotation(rig.Node(spine3).GetGlobalRotation(), Quaternion::Identity,
                           "the child kept its rotation");
    }
    // Five frames were solved, so a ring that kept every sample would hold at least five. Those
    // too old for the delay must be dropped.
    EXPECT_LE(linked.GetSampleCount(), 4);
}

// A delay of 1000 frames is about 33 seconds, while the loop covers less than 400 ms. No sample
// grows old enough to be dropped for its age, so only the ring's own size can bound the count.
TEST(JointAngleConstraintTest, TheLinkedRingStaysBoundedOverManyFrames) {
    Rig rig;
    const int32_t root = rig.Add(Symbol("Root"), -1, {0, 0, 0});
    const int32_t spine1 = rig.Add(Symbol("spine1"), root, {0, 1, 0});
    const int32_t spine2 = rig.Add(Symbol("spine2"), spine1, {0, 2, 0});
    LinkedBallTwistJointKey& key = rig.Keyed<LinkedBallTwistJointKey>(spine1);
    key.mLinkTwistConstraint__Enabled = true;
    key.mLinkTwistConstraint_Strength = 1.0f;
    key.mLinkTwistConstraint_EchoDelay = 1000.0f; // longer than the ring holds at one sample a ms
    rig.Parameters().mUseSpineEcho = 0.5f;
    LinkedTwistJointAngleConstraint linked(rig.Instance(), rig.Entry(spine1), rig.Entry(spine2),
                                           rig.Entry(spine2), Vector3(0, 1, 0), Vector3(0, 1, 0));
    linked.Update();
    // The times stay far below the delay, so the moment to echo lies before time zero throughout,
    // although time stamps are unsigned. The source turns one degree per step and jumps from 89
    // back to 0.
    for (uint64_t time = 10; time < 400; ++time) {
        rig.Pose(spine2, About(Vector3(0, 1, 0), static_cast<float>(time % 90)), {0, 2, 0});
        linked.SetTimeStamp(time, -1);
        linked.Apply();
        ASSERT_LE(linked.GetSampleCount(), LinkedJointAngleConstraint::kRingSize);
        const Quaternion q = rig.Node(spine1).GetGlobalRotation();
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.w));
    }
}

// Echo delays come from key values: one too large for a millisecond count, or not a number,
// starts the ring without converting an out-of-range float to an integer (the undefined-behaviour
// sanitizer stops on such a conversion) and echoes nothing yet.
TEST(JointAngleConstraintTest, AnEchoDelayOutOfRangeStartsTheRingCleanly) {
    // 1e30 frames would be about 3.3e31 ms, beyond any 64-bit integer. Infinity and NaN have no
    // integer value at all, and NaN also fails every ordered comparison, so a plain upper bound
    // check may let it through.
    for (const float frames : {1e30f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(frames);
        Rig rig;
        const int32_t root = rig.Add(Symbol("Root"), -1, {0, 0, 0});
        const int32_t spine2 = rig.Add(Symbol("spine2"), root, {0, 1, 0});
        const int32_t spine3 = rig.Add(Symbol("spine3"), spine2, {0, 2, 0});
        LinkedBallTwistJointKey& key = rig.Keyed<LinkedBallTwistJointKey>(spine2);
        key.mLinkBendConstraint__Enabled = true;
        key.mLinkBendConstraint_Strength = 1.0f;
        key.mLinkBendConstraint_EchoDelay = frames;
        key.mLinkTwistConstraint__Enabled = true;
        key.mLinkTwistConstraint_Strength = 1.0f;
        key.mLinkTwistConstraint_EchoDelay = frames;
        rig.Parameters().mUseSpineEcho = 0.5f;
        LinkedBendJointAngleConstraint bend(rig.Instance(), rig.Entry(spine2), rig.Entry(spine3),
                                            rig.Entry(spine3), Quaternion::Identity, Quaternion::Identity);
        LinkedTwistJointAngleConstraint twist(rig.Instance(), rig.Entry(spine2), rig.Entry(spine3),
                                              rig.Entry(spine3), Vector3(0, 1, 0), Vector3(0, 1, 0));
        bend.Update();
        twist.Update();
        for (uint64_t time : {1000u, 1033u}) {
            rig.Pose(spine3, About(Vector3(0, 1, 0), 30.0f), {0, 2, 0});
            bend.SetTimeStamp(time, -1);
            twist.SetTimeStamp(time, -1);
            // Both constraints act on the same joint, so the twist works on the pose that the bend
            // has just left. A NaN from either one would show in the rotation read below.
            bend.Apply();
            twist.Apply();
            const Quaternion q = rig.Node(spine2).GetGlobalRotation();
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        }
        // Two solves leave three samples, one more than the number of frames, so the ring also
        // holds a sample from its start. The exact count shows that the odd delay makes it neither
        // drop nor add any.
        EXPECT_EQ(bend.GetSampleCount(), 3);
        EXPECT_EQ(twist.GetSampleCount(), 3);
    }
}

// A link strength from a key that is not a finite number links nothing: the joint keeps its
// animated rotation instead of becoming NaN.
TEST(JointAngleConstraintTest, ALinkStrengthThatIsNoNumberLinksNothing) {
    for (const float strength : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(strength);
        Rig rig;
        const int32_t root = rig.Add(Symbol("Root"), -1, {0, 0, 0});
        const int32_t spine2 = rig.Add(Symbol("spine2"), root, {0, 1, 0});
        const int32_t spine3 = rig.Add(Symbol("spine3"), spine2, {0, 2, 0});
        LinkedBallTwistJointKey& key = rig.Keyed<LinkedBallTwistJointKey>(spine2);
        key.mLinkBendConstraint__Enabled = true;
        key.mLinkBendConstraint_Strength = strength;
        key.mLinkTwistConstraint__Enabled = true;
        key.mLinkTwistConstraint_Strength = strength;
        rig.Parameters().mUseSpineEcho = 0.5f;
        LinkedBendJointAngleConstraint bend(rig.Instance(), rig.Entry(spine2), rig.Entry(spine3),
                                            rig.Entry(spine3), Quaternion::Identity, Quaternion::Identity);
        LinkedTwistJointAngleConstraint twist(rig.Instance(), rig.Entry(spine2), rig.Entry(spine3),
                                              rig.Entry(spine3), Vector3(0, 1, 0), Vector3(0, 1, 0));
        bend.Update();
        twist.Update();
        // The strength is already replaced in Update, so Apply multiplies by 0. Infinity must be
        // caught as well as NaN, since infinity times a zero angle is NaN again.
        EXPECT_EQ(bend.mStrength, 0.0f);
        EXPECT_EQ(twist.mStrength, 0.0f);
        LinkedJointAngleConstraint* both[] = {&bend, &twist};
        for (LinkedJointAngleConstraint* linked : both) {
            // The pose is set anew for each constraint, so the second does not start from whatever
            // the first one wrote.
            rig.Pose(spine2, Quaternion::Identity, {0, 1, 0});
            rig.Pose(spine3, About(Vector3(0, 1, 0), 30.0f), {0, 2, 0});
            linked->SetTimeStamp(1000, -1);
            linked->Apply();
            ExpectSameRotation(rig.Node(spine2).GetGlobalRotation(), Quaternion::Identity, "joint");
        }
    }
}

// The linked twist measures both twists against the constraint's child: with the child and the
// head above it turned 30 degrees about the spine, the head's twist relative to the child is 0
// and the joint's -30, so the joint is turned 30 to follow (measured against their parents both
// twists would be 0 and nothing would move).
TEST(JointAngleConstraintTest, TheLinkedTwistMeasuresAgainstTheChild) {
    Rig rig;
    const int32_t root = rig.Add(Symbol("Root"), -1, {0, 0, 0});
    const int32_t spine1 = rig.Add(Symbol("spine1"), root, {0, 1, 0});
    const int32_t spine2 = rig.Add(Symbol("spine2"), spine1, {0, 2, 0});
    const int32_t head = rig.Add(Symbol("Head"), spine2, {0, 3, 0});
    LinkedBallTwistJointKey& key = rig.Keyed<LinkedBallTwistJointKey>(spine1);
    key.mLinkTwistConstraint__Enabled = true;
    key.mLinkTwistConstraint_Strength = 1.0f;
    // This gives the full linked weight of 1, so with strength 1 the joint follows by the whole 30
    // degrees. No echo delay is set on the key, and the single Apply below already shows the
    // result.
    rig.Parameters().mUseSpineEcho = 0.5f;
    LinkedTwistJointAngleConstraint linked(rig.Instance(), rig.Entry(spine1), rig.Entry(spine2),
                                           rig.Entry(head), Vector3(0, 1, 0), Vector3(0, 1, 0));
    linked.Update();
    rig.Pose(spine2, About(Vector3(0, 1, 0), 30.0f), {0, 2, 0});
    // Pose takes global rotations: the same 30 degrees on the head and on spine2 mean that the
    // head is not turned relative to its parent.
    rig.Pose(head, About(Vector3(0, 1, 0), 30.0f), {0, 3, 0});
    linked.SetTimeStamp(1000, -1);
    linked.Apply();
    ExpectSameRotation(rig.Node(spine1).GetGlobalRotation(), About(Vector3(0, 1, 0), 30.0f), "joint", 1e-3f);
    // Turning the joint by 30 would carry the child on to 60 degrees; it stays at 30 only because
    // Apply takes the joint's turn out of it again.
    ExpectSameRotation(rig.Node(spine2).GetGlobalRotation(), About(Vector3(0, 1, 0), 30.0f),
                       "the child kept its rotation");
}

} // namespace joint_angle_test
