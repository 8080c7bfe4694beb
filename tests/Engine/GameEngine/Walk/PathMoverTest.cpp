// The path mover on hand-made paths: a new mover's state; direct mode's advance, end, caps and
// facing; the forward animation's controller, sampling and speed; the distance a replaced path
// adds to the path-to module's key; the update order; and, with a stand-in walk animator, the
// walking mode's turn angles, arrival, overshoot, turn-only end, stops and a pathing instance
// that goes away.
#include "GameEngine/Walk/PathMover.h"
#include "Animation/KeyframedValue.h"
#include "Animation/SingleValue.h"
#include "Core/Delegate/MethodImpl.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "Engine/GameEngine/Walk/PathMoverTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Walk/PathTo.h"
#include "GameEngine/Walk/WalkTypeRegistration.h"
#include "VirtualClock_Headless.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace path_mover_test {

using scene_script_test::SceneScriptFixture;

// Radians, as Yaw returns them: about 0.006 of a degree. The turn angle key is checked against
// degrees instead, with a tolerance of its own.
constexpr float kTurnTolerance = 1e-4f;

// The tests drive a mover by hand through UpdateDirect or UpdateWalking with a step in seconds, or
// through the frame clock with Tick and UpdateAll. Movers live on the agents' nodes, so flags and
// settings changed in one part of a test are still there in the next part unless the test puts
// them back.
class PathMoverTest : public SceneScriptFixture {
protected:
    // The types are registered before the scene opens and movers are made. The fatal assert at the
    // end keeps a test body from running with a null hero.
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        RegisterWalkTypes();
        // The platform keeps a pointer to this member, so TearDown has to take it back before the
        // fixture is destroyed.
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
        OpenScene("walk.scene", {"hero", "guard", "dog"});
        mpHero = Agent::FindGlobal(Symbol("hero"));
        ASSERT_NE(mpHero, nullptr);
    }
    void TearDown() override {
        mpWalker.reset();
        PlaybackController::KillAll();
        SceneScriptFixture::TearDown();
        PlatformSetClock(nullptr);
    }
    // The frame clock moves on by 50 ms.
    void Tick() {
        mClock.AdvanceMs(50);
        GameEngine::AdvanceFrameTime();
    }
    // Makes the mover on the first call and returns the same one after that, so a loop over cases
    // reuses one mover with whatever state the case before left in it.
    PathMover* MoverOf(Agent* agent) {
        PathMover* mover = PathMover::Get(agent, true);
        mover->SetAgent(agent);
        return mover;
    }
    // A walking move of the hero along path, with the stand-in as its walk animator.
    PathMover* Walking(WalkPath* path) {
        if (!mpWalker) {
            mpWalker = std::make_unique<StandInWalkAnimator>("hero");
        }
        PathMover* mover = MoverOf(mpHero);
        mover->SetPath(path, true, true);
        return mover;
    }
    // The heading in radians about the y axis: 0 faces +z, pi/2 faces +x and -pi/2 faces -x.
    // Facing -z is a half turn, which may come out as pi or -pi.
    static float Yaw(const Quaternion& q) {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        q.GetEuler(x, y, z);
        return y;
    }
    void PlaceHero(const Vector3& position) { mpHero->mpNode->SetWorldPosition(position, true); }
    float TurnKey() {
        const float* value =
            mpHero->GetAgentProps()->GetKeyValue<float>(Symbol(PathMover::kTurnAngleKey), true);
        // The fallback lies far outside the angles the tests expect (90, -90 and 0), so a key that
        // was not written fails the comparison instead of dereferencing null.
        return value != nullptr ? *value : -1000.0f;
    }

    Agent* mpHero = nullptr;
    std::unique_ptr<StandInWalkAnimator> mpWalker;
    // Starts at 1000 seconds, not at zero, and moves only when Tick advances it, so frame lengths
    // do not depend on the machine.
    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
};

TEST_F(PathMoverTest, ANewMoverHoldsItsDefaultsAndOneTransformValue) {
    // The count is shared by all movers, so the test compares with the value before instead of
    // expecting 1.
    const int32_t before = PathMover::GetCount();
    PathMover* mover = PathMover::Get(mpHero, true);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(PathMover::Get(mpHero, false), mover);
    EXPECT_EQ(PathMover::GetCount(), before + 1);
    EXPECT_EQ(PathMover::GetFirst(), mover);
    EXPECT_FLOAT_EQ(mover->mScale, 1.0f);
    EXPECT_FLOAT_EQ(mover->mSpeed, 5.0f);
    EXPECT_FLOAT_EQ(mover->mMaxDistanceToTravel, 100000.0f);
    EXPECT_EQ(mover->mTargetRotation, Quaternion::Identity);
    EXPECT_EQ(mover->mFlags, 0u);
    ASSERT_EQ(mover->mValues.GetSize(), 1);
    AnimationValueInterfaceBase* value = mover->mValues[0].Get();
    // The raw pointer and the entry in the value list are one object: what an update writes
    // through mpTransformValue is what the animation plays.
    EXPECT_EQ(value, mover->mpTransformValue);
    EXPECT_EQ(value->mName, Symbol(PathMover::kAgentTransformChannel));
    EXPECT_EQ(value->GetValueKindByte(), 4u);
    EXPECT_NE(value->mFlags & AnimationValueInterfaceBase::eValueFlag_MixMode1, 0u);
    EXPECT_EQ(mover->GetDistanceRemaining(), 0.0f);
    EXPECT_FALSE(mover->IsPathing());
    // Its description: the animation base, the agent, path and controller, then the values.
    std::vector<std::string> members;
    // Follows the linked list of described members. The comparison below covers names, number and
    // order, so adding, renaming or moving a described member needs a change here too.
    for (const MetaMemberDescription* member = GetMetaClassDescription<PathMover>()->mpFirstMember;
         member != nullptr; member = member->mpNext) {
        members.emplace_back(member->mpName);
    }
    EXPECT_EQ(members,
              (std::vector<std::string>{"Baseclass_Animation", "mpAgent", "mpPath", "mpController", "mbRun",
                                        "mScale", "mSpeed", "mDistanceAlongPath", "mMaxDistanceToTravel"}));
}

// The distance is speed x scale x step: with scale 2 and step 0.5 it is 1 x 2 x 0.5 = 1.0, which
// leaves 9.0 of the 10.
TEST_F(PathMoverTest, DirectModeAdvancesByTheScenesTimeScaleTimesTheSpeedScale) {
    const struct {
        float mScale;
        float mStep;
        float mDistance;
    } cases[] = {{1.0f, 0.5f, 0.5f}, {2.0f, 0.5f, 1.0f}, {0.25f, 2.0f, 0.5f}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mScale);
        PathMover* mover = MoverOf(mpHero);
        mover->mScale = test.mScale;
        mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(10, 0, 0))}), false, false);
        mover->UpdateDirect(test.mStep);
        // The speed is 1 in all three cases and has replaced the default of 5. The mover's scale
        // is applied to the distance and is not folded into mSpeed.
        EXPECT_FLOAT_EQ(mover->mSpeed, 1.0f);
        EXPECT_FLOAT_EQ(mover->mDistanceAlongPath, test.mDistance);
        // The path starts at the origin and runs along +x, so the x of the transform value equals
        // the distance walked.
        EXPECT_FLOAT_EQ(mover->mpTransformValue->mValue.mTrans.x, test.mDistance);
        EXPECT_FLOAT_EQ(mover->GetDistanceRemaining(), 10.0f - test.mDistance);
        mover->Stop(true);
        EXPECT_EQ(mover->GetPath(), nullptr);
    }
}

// A heap Transform value named by channel, constant at (0, 0, z); the animation owns it once added.
KeyframedValue<Transform>* ForwardValue(uint64_t channel, float z) {
    auto* value = new KeyframedValue<Transform>();
    value->mName = Symbol(channel);
    KeyframedValue<Transform>::Sample sample;
    sample.mValue = Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, z));
    sample.mTangentMode = eTangentKnot;
    value->mSamples.Push(sample);
    return value;
}

// Covers which value SetForwardAnimation picks, how SampleForwardValue blends it, and how
// UpdateDirect turns the sampled z into a speed.
TEST_F(PathMoverTest, TheForwardAnimationDrivesTheDirectSpeed) {
    // The motion channel is preferred over the transform channel, which marks the controller.
    Animation motion;
    motion.mLength = 2.0f;
    KeyframedValue<Transform>* motionValue = ForwardValue(PathMover::kAgentMotionChannel, 1.5f);
    // The transform value goes in first and has a z of 9, so neither taking the first value found
    // nor taking the wrong channel could pass for the motion value's 1.5.
    ASSERT_TRUE(motion.AddValue(ForwardValue(PathMover::kAgentTransformChannel, 9.0f)));
    ASSERT_TRUE(motion.AddValue(motionValue));
    Animation transformOnly;
    transformOnly.mLength = 3.0f;
    KeyframedValue<Transform>* transformValue = ForwardValue(PathMover::kAgentTransformChannel, 0.5f);
    ASSERT_TRUE(transformOnly.AddValue(transformValue));

    PathMover* mover = MoverOf(mpHero);
    const struct {
        Animation* mpAnimation;
        AnimationValueInterfaceBase* mpValue;
        float mLength;
        bool mVelocityFlag;
    } cases[] = {{&motion, motionValue, 2.0f, false}, {&transformOnly, transformValue, 3.0f, true}};
    for (const auto& test : cases) {
        // The second case replaces the first animation on the same mover, so this also checks that
        // the controller's length, its flag and the chosen value all follow the new animation.
        mover->SetForwardAnimation(test.mpAnimation);
        PlaybackController* controller = mover->mpForwardController.Get();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->mName, Symbol("hero - Path mover forward velocity controller"));
        EXPECT_NE(controller->mFlags & 0x40u, 0u) << "looping";
        EXPECT_EQ(controller->mLength, test.mLength);
        EXPECT_EQ((controller->mFlags & 0x10000000u) != 0, test.mVelocityFlag);
        EXPECT_EQ(mover->mpForwardValue, test.mpValue);
    }

    // Sampling: the base while the controller is not in the mix; else towards the value by the
    // controller's contribution.
    mover->SetForwardAnimation(&motion);
    PlaybackController* controller = mover->mpForwardController.Get();
    const Transform base(Quaternion::Identity, Vector3(0.0f, 0.0f, 1.0f));
    // The mixer flag and the contribution are set by hand, so the sampling can be checked without
    // running the mixer. Without the flag the base comes back unchanged, whatever the contribution
    // is.
    controller->mFlags &= ~PlaybackController::eFlag_MixerActive;
    EXPECT_EQ(PathMover::SampleForwardValue(motionValue, base, controller), base);
    EXPECT_EQ(PathMover::SampleForwardValue(nullptr, base, controller), base);
    controller->mFlags |= PlaybackController::eFlag_MixerActive;
    controller->mEffectiveContribution = 1.0f;
    EXPECT_FLOAT_EQ(PathMover::SampleForwardValue(motionValue, base, controller).mTrans.z, 1.5f);
    controller->mEffectiveContribution = 0.5f;
    // Half way from the base to the value: 1.0 + 0.5 x (1.5 - 1.0) = 1.25.
    EXPECT_FLOAT_EQ(PathMover::SampleForwardValue(motionValue, base, controller).mTrans.z, 1.25f);
    // Back to the full contribution, so that the move below gets the whole 1.5. A step of 0.5 then
    // covers 1.5 x 0.5 = 0.75.
    controller->mEffectiveContribution = 1.0f;

    // The direct move's speed is the sampled forward z (no move controller: time scale 1).
    mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(10, 0, 0))}), false, false);
    mover->UpdateDirect(0.5f);
    EXPECT_FLOAT_EQ(mover->mSpeed, 1.5f);
    EXPECT_FLOAT_EQ(mover->mDistanceAlongPath, 0.75f);

    // Without a forward value the scene's time scale gives the speed.
    mover->SetForwardAnimation(nullptr);
    EXPECT_EQ(mover->mpForwardController.Get(), nullptr);
    EXPECT_EQ(mover->mpForwardValue, nullptr);
    mover->UpdateDirect(0.5f);
    EXPECT_FLOAT_EQ(mover->mSpeed, 1.0f);
    mover->Stop(true);
}

// With speed 1 and a path of length 1, the first step of 1.0 brings the distance exactly to the
// end, yet the path stays for that frame. The next update finds the distance already there and
// drops the path, leaving the transform value at the end point.
TEST_F(PathMoverTest, TheFrameThatReachesTheEndPlacesTheAgentThereAndTheNextEndsTheMove) {
    PathMover* mover = MoverOf(mpHero);
    mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 1))}), false, false);
    mover->UpdateDirect(1.0f);
    ASSERT_NE(mover->GetPath(), nullptr);
    EXPECT_FLOAT_EQ(mover->mpTransformValue->mValue.mTrans.z, 1.0f);
    mover->UpdateDirect(0.1f);
    EXPECT_EQ(mover->GetPath(), nullptr);
    EXPECT_FLOAT_EQ(mover->mpTransformValue->mValue.mTrans.z, 1.0f);
}

TEST_F(PathMoverTest, TheDistanceStaysWithinZeroAndTheMaximum) {
    // With speed 1 and step 1 the unclamped distances are -3, NaN, 1 and 1. The first two become
    // 0, the third is cut to its maximum of 0.25 and the last stays at 1, below its maximum of 5.
    // NaN needs a case of its own because comparisons with it are false, so a plain range check
    // can let it through.
    const struct {
        float mScale;
        float mMaximum;
        float mDistance;
    } cases[] = {{-3.0f, 100000.0f, 0.0f}, {NAN, 100000.0f, 0.0f}, {1.0f, 0.25f, 0.25f}, {1.0f, 5.0f, 1.0f}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mMaximum);
        PathMover* mover = MoverOf(mpHero);
        mover->mScale = test.mScale;
        mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(10, 0, 0))}), false, false);
        mover->mMaxDistanceToTravel = test.mMaximum;
        mover->UpdateDirect(1.0f);
        // Compared exactly, since a clamped distance is the bound itself and not a rounded result.
        EXPECT_EQ(mover->mDistanceAlongPath, test.mDistance);
        // True for the third case alone, where 0.25 meets the maximum of 0.25. There the move ends
        // by the cap with most of the 10 units still ahead.
        if (test.mDistance == test.mMaximum) {
            mover->UpdateDirect(1.0f); // at the maximum: the move ends
            EXPECT_EQ(mover->GetPath(), nullptr);
        }
        mover->Stop(true);
        mover->mMaxDistanceToTravel = 100000.0f;
    }
}

// A heading comes from the x and z of the travel direction. Straight up along +y both are zero, so
// there is no heading to take and the earlier target has to survive.
TEST_F(PathMoverTest, APathWithoutHorizontalTravelKeepsTheTargetFacing) {
    PathMover* mover = MoverOf(mpHero);
    Quaternion facingX;
    facingX.SetDirection(Vector3(1, 0, 0));
    // Set before SetPath, so the check covers both the start of the move and the update: neither
    // may replace the target.
    mover->mTargetRotation = facingX;
    mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 5, 0))}), false, false);
    mover->UpdateDirect(0.5f);
    EXPECT_EQ(mover->mTargetRotation, facingX);
    mover->Stop(true);
    // Travel along -z turns the target round.
    mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, -5))}), false, false);
    mover->UpdateDirect(0.5f);
    // The absolute value is taken because a half turn can be reported as pi or as -pi for the same
    // facing.
    EXPECT_NEAR(std::fabs(Yaw(mover->mTargetRotation)), 3.14159265f, kTurnTolerance);
}

// The key receives the module's own distance plus what the mover covered on the path being
// replaced: 2.0 + 1.5 = 3.5. The mover's distance then starts again from zero for the new path.
TEST_F(PathMoverTest, ReplacingAPathAddsTheDistanceTravelledToThePathToKey) {
    PathTo* pathTo = mpHero->mpNode->GetObjData<PathTo>(Symbol(), true);
    ASSERT_NE(pathTo, nullptr);
    pathTo->mDistanceTraveled = 2.0f;
    PathMover* mover = MoverOf(mpHero);
    PropertySet* props = mpHero->GetAgentProps();
    const Symbol key(PathMover::kDistanceTraveledKey);
    // Nothing travelled: the key is not written.
    mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(10, 0, 0))}), false, false);
    // The second SetPath replaces a path on which no distance was covered. Even with 2.0 in the
    // module, nothing is written then.
    mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(10, 0, 0))}), false, false);
    EXPECT_EQ(props->GetKeyValue<float>(key, false), nullptr);
    mover->UpdateDirect(1.5f);
    mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(10, 0, 0))}), false, false);
    ASSERT_NE(props->GetKeyValue<float>(key, true), nullptr);
    EXPECT_FLOAT_EQ(*props->GetKeyValue<float>(key, true), 3.5f);
    EXPECT_EQ(mover->mDistanceAlongPath, 0.0f);
    mover->Stop(true);
}

TEST_F(PathMoverTest, MoversUpdateFromTheOldestToTheNewest) {
    // Movers made in the order guard, hero, dog, each walking with a stand-in of its own.
    std::vector<std::unique_ptr<StandInWalkAnimator>> walkers;
    std::vector<PathMover*> movers;
    for (const char* name : {"guard", "hero", "dog"}) {
        walkers.push_back(std::make_unique<StandInWalkAnimator>(name));
        PathMover* mover = MoverOf(Agent::FindGlobal(Symbol(name)));
        mover->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}), true, true);
        movers.push_back(mover);
    }
    EXPECT_EQ(PathMover::GetFirst(), movers[2]);
    EXPECT_EQ(movers[2]->GetNextInList(), movers[1]);
    EXPECT_EQ(movers[1]->GetNextInList(), movers[0]);
    Tick();
    Tick();
    // Makes sure the pass below runs on a frame of positive length, so the log is not checked on a
    // frame in which no time went by.
    ASSERT_GT(GameEngine::GetFrameDelta(), 0.0f);
    // Drops whatever the set-up logged, so that the comparison sees the calls of this one pass.
    StandInWalkAnimator::UpdateLog().clear();
    PathMover::UpdateAll();
    EXPECT_EQ(StandInWalkAnimator::UpdateLog(),
              (std::vector<std::string>{"ShouldUpdateMode:guard", "ShouldUpdateMode:hero",
                                        "ShouldUpdateMode:dog"}));
    // A mover that goes leaves the list; the others still update.
    const int32_t count = PathMover::GetCount();
    // TakeObjData takes the mover off the node before it is deleted, so the node does not keep a
    // pointer to it. The mover unlinks itself as it is destroyed, which the lower count shows.
    delete static_cast<PathMover*>(Agent::FindGlobal(Symbol("hero"))
                                       ->mpNode->TakeObjData(GetMetaClassDescription<PathMover>(), Symbol()));
    EXPECT_EQ(PathMover::GetCount(), count - 1);
    StandInWalkAnimator::UpdateLog().clear();
    Tick();
    PathMover::UpdateAll();
    EXPECT_EQ(StandInWalkAnimator::UpdateLog(),
              (std::vector<std::string>{"ShouldUpdateMode:guard", "ShouldUpdateMode:dog"}));
    for (PathMover* mover : {movers[0], movers[2]}) {
        mover->Stop(true);
    }
}

// --- Walking mode ---------------------------------------------------------------------------

TEST_F(PathMoverTest, AnAnimatedFirstSegmentWritesItsTurnOnceAtTheFirstUpdate) {
    // Start turning from +z to +x (a quarter turn), then straight on.
    PathMover* mover =
        Walking(MakePath({Animated(Vector3(0, 0, 0), Vector3(1, 0, 1), Vector3(0, 0, 1), Vector3(1, 0, 0)),
                          Straight(Vector3(1, 0, 1), Vector3(6, 0, 1))}));
    mpWalker->mbPastStart = false;
    mover->UpdateWalking(0.1f);
    EXPECT_NEAR(TurnKey(), 90.0f, 1e-3f);
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_StartTurnSent, 0u);
    // Overwrites the key, so a second write would show up: if the next update sent the angle again
    // it would read 90 and not 0.
    mpHero->GetAgentProps()->SetKeyValue<float>(Symbol(PathMover::kTurnAngleKey), 0.0f);
    mover->UpdateWalking(0.1f);
    EXPECT_EQ(TurnKey(), 0.0f);
    mover->Stop(true);
}

// From +z to -x gives -90, so the sign tells the direction of the turn. The first segment is
// straight and has no start turn, so that flag stays clear while the stop turn is sent.
TEST_F(PathMoverTest, AnAnimatedLastSegmentWritesItsTurnOnAPlainSegment) {
    // A straight first segment: the stop turn (+z to -x, a quarter turn the other way) at once.
    PathMover* mover = Walking(
        MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5)),
                  Animated(Vector3(0, 0, 5), Vector3(0, 0, 6), Vector3(0, 0, 1), Vector3(-1, 0, 0))}));
    mover->UpdateWalking(0.1f);
    EXPECT_NEAR(TurnKey(), -90.0f, 1e-3f);
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_StopTurnSent, 0u);
    EXPECT_EQ(mover->mFlags & PathMover::ePathMoverFlag_StartTurnSent, 0u);
    mover->Stop(true);
}

TEST_F(PathMoverTest, AnAgentWithinTheArriveDistanceArrivesAtOnceOrStopsForAChoreGoal) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    // The whole path is 1 long, so the agent is within 2.0 of its end from the first update on.
    // The arrival distance recorded is the 1.0 actually left, not the 2.0 limit.
    mpWalker->mArriveDistance = 2.0f;
    PathMover* mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 1))}));
    mover->UpdateWalking(0.1f);
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_Arriving, 0u);
    EXPECT_FLOAT_EQ(mover->mArrivalDistance, 1.0f);
    mover->Stop(true);
    // The mover is reused below, so the arriving flag must not carry over into the second half.
    mover->mFlags = 0;

    mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 1))}));
    mover->mFlags |= PathMover::ePathMoverFlag_ChoreGoal;
    mover->UpdateWalking(0.1f);
    EXPECT_EQ(mover->GetPath(), nullptr);
}

TEST_F(PathMoverTest, OvershootAndTravelPastTheLengthBeginArrival) {
    const struct {
        const char* mCase;
        Vector3 mMoveTo;
        float mDistanceBefore;
    } cases[] = {
        // 4.9 of 5 walked in one frame of 0.2: the 0.1 left is less than the step.
        {"overshoot", Vector3(0, 0, 4.9f), 0.0f},
        // Far from the end, but 1.1 x the length walked already.
        {"past the length", Vector3(0, 0, 1), 5.6f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mCase);
        // The hero stands at the start when the path is set and is moved afterwards. The update
        // then sees that move as the step of the frame.
        PlaceHero(Vector3());
        PathMover* mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}));
        // Comes after SetPath, which sets the distance back to zero. In the second case the path
        // is 5 long and its limit is 1.1 x 5 = 5.5, so 5.6 is past it although the hero stands 4
        // from the end.
        mover->mDistanceAlongPath = test.mDistanceBefore;
        PlaceHero(test.mMoveTo);
        mover->UpdateWalking(0.1f);
        EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_Arriving, 0u);
        mover->Stop(true);
        // The same mover serves the next case, which has to raise the arriving flag by itself.
        mover->mFlags = 0;
    }
}

TEST_F(PathMoverTest, AWalkingArrivalStepsTowardsTheEndThenPlacesTheAgentOnIt) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    // With 0.5 seconds to arrive in, a step of 0.1 is a fifth of the time and so covers a fifth of
    // the distance left.
    mpWalker->mArriveTime = 0.5f;
    mpWalker->mMoveSpeed = 1.0f;
    PathMover* mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(4, 0, 0))}));
    PlaceHero(Vector3(3, 0, 0));
    // Keeps the hand-made jump from 0 to 3 from being measured as a step of the walk.
    mover->mPrevPos = Vector3(3, 0, 0);
    mover->BeginArrival(1.0f, mpWalker->Inst());
    // s = 0.1: f = 0.2, D = 0.2 of the 1.0 left.
    mover->UpdateWalking(0.1f);
    EXPECT_NE(mpWalker->mMotionFlags & WalkAnimatorLink::eMotion_PendingDisplacement, 0u);
    EXPECT_NEAR(mpWalker->mPendingDisplacement.x, 0.2f, 1e-5f);
    EXPECT_NEAR(mpWalker->mPendingDisplacement.z, 0.0f, 1e-6f);
    // A step that would reach the end: placed exactly on it, facing the end direction (+x).
    PlaceHero(Vector3(3.9f, 0, 0));
    mover->UpdateWalking(0.5f);
    ASSERT_EQ(mover->GetPath(), nullptr); // exactly on the end without a stop phase: done
    EXPECT_EQ(mpHero->GetWorldPosition(), Vector3(4, 0, 0));
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), 3.14159265f / 2.0f, kTurnTolerance);
    // The displacement from the first update has to be withdrawn when the agent is placed. Applied
    // later, it would carry the agent off the end point.
    EXPECT_EQ(mpWalker->mMotionFlags, 0u);
}

// The path is only 0.001 long, so distance cannot tell when the move is over. The mover waits for
// the walk animator to report the turn as done, then sets the agent to the end facing, here -x.
TEST_F(PathMoverTest, ATurnOnlyMoveEndsWhenTheTurnIsDone) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    PathMover* mover = Walking(
        MakePath({Animated(Vector3(0, 0, 0), Vector3(0, 0, 0.001f), Vector3(0, 0, 1), Vector3(-1, 0, 0))}));
    mover->mFlags |= PathMover::ePathMoverFlag_TurnOnly | PathMover::ePathMoverFlag_Arriving;
    mover->UpdateWalking(0.1f);
    ASSERT_NE(mover->GetPath(), nullptr);
    mpWalker->mbTurnDone = true;
    mover->UpdateWalking(0.1f);
    EXPECT_EQ(mover->GetPath(), nullptr);
    EXPECT_NEAR(Yaw(mpHero->GetWorldRotation()), -3.14159265f / 2.0f, kTurnTolerance);
    // The flag goes with the move. Left set, it would make the next move on this mover count as a
    // turn on the spot.
    EXPECT_EQ(mover->mFlags & PathMover::ePathMoverFlag_TurnOnly, 0u);
}

// Stop(false) asks for the change to idle and marks the mover as leaving, but the path goes only
// when a later update finds the walk animator handing over. Stop(true) does not wait for that.
TEST_F(PathMoverTest, AStopWithoutImmediatelyKeepsThePathUntilTheHandOver) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    PathMover* mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}));
    mover->Stop(false);
    EXPECT_NE(mover->GetPath(), nullptr);
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_Leaving, 0u);
    EXPECT_TRUE(mpWalker->Called("BeginPathingToIdle"));
    // The walk animator has begun to hand over: the path goes.
    mpWalker->mbHandingOver = true;
    mover->UpdateWalking(0.1f);
    EXPECT_EQ(mover->GetPath(), nullptr);
    EXPECT_EQ(mover->mFlags & PathMover::ePathMoverFlag_Leaving, 0u);
    // An immediate stop deletes the path at once.
    mpWalker->mbHandingOver = false;
    mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}));
    mover->Stop(true);
    EXPECT_EQ(mover->GetPath(), nullptr);
}

TEST_F(PathMoverTest, AStepOfZeroAndAMissingInstanceAreSafe) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    mpWalker->mbHasStopPhase = true;
    PathMover* mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}));
    mover->mFlags |= PathMover::ePathMoverFlag_HasStopPhase;
    // The hero has moved by 1, but with a step of zero the update measures nothing and keeps the
    // old previous position. The next update with a real step therefore still counts the whole way
    // from the start.
    PlaceHero(Vector3(0, 0, 1));
    mover->UpdateWalking(0.0f);
    EXPECT_EQ(mover->mDistanceAlongPath, 0.0f);
    EXPECT_EQ(mover->mPrevPos, Vector3());
    // The instance goes: no steering, no stop request, the distance still measured; arrival
    // comes from the arrive distance alone.
    mpWalker->mbHasInst = false;
    // At z = 4.99 there is 0.01 left, well within 0.5.
    mpWalker->mArriveDistance = 0.5f;
    PlaceHero(Vector3(0, 0, 4.99f));
    mover->UpdateWalking(0.1f);
    EXPECT_NE(mover->mFlags & PathMover::ePathMoverFlag_Arriving, 0u);
    EXPECT_EQ(mover->mFlags & PathMover::ePathMoverFlag_StopRequested, 0u);
    EXPECT_EQ(mpWalker->mStopRequests, 0);
    EXPECT_EQ(mpWalker->mMotionFlags & WalkAnimatorLink::eMotion_PendingRotation, 0u);
    // With the instance back the stop is asked once.
    mpWalker->mbHasInst = true;
    // The first call can now request the stop that was held back without an instance. The second
    // must not repeat it, so the count stays at 1.
    mover->BeginArrival(0.01f, mpWalker->Inst());
    mover->BeginArrival(0.01f, mpWalker->Inst());
    EXPECT_EQ(mpWalker->mStopRequests, 1);
    mover->Stop(true);
}

// --- End callbacks that act on movers ---------------------------------------------------------

// An end callback standing for a waiting script that goes on at once: it runs its action.
struct EndCallbackAction {
    std::function<void()> mAction;
    int mCalls = 0;
    // The controller passed in is not looked at. The count goes up before the action runs, so a
    // call is counted whatever the action does.
    void OnEnd(PlaybackController*) {
        ++mCalls;
        mAction();
    }
};

// Stop runs the end callbacks of the old move, and one of them starts the next move on the same
// mover. What is left of Stop must then touch neither the new path nor the new hand-over.
TEST_F(PathMoverTest, AMoveStartedByTheEndCallbacksOfAWalkingMoveKeepsItsHandOver) {
    mpWalker = std::make_unique<StandInWalkAnimator>("hero");
    Ptr<PlaybackController> pathing(new PlaybackController());
    mpWalker->mpPathingController = pathing.Get();
    PathMover* mover = Walking(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}));
    mover->mpController = pathing;
    WalkPath* next = MakePath({Straight(Vector3(0, 0, 0), Vector3(5, 0, 0))});
    size_t callsBeforeNext = 0;
    EndCallbackAction action;
    action.mAction = [&] {
        // Marks how many calls the old move had made when the callback ran. Everything recorded
        // after this point should come from the start of the new move.
        callsBeforeNext = mpWalker->mCalls.size();
        mover->SetPath(next, true, false);
        mover->mpController = pathing;
    };
    pathing->mEndCallbacks.AddCallback(MakeMethodDelegate(&action, &EndCallbackAction::OnEnd));
    // Forgets the calls made when the first move started, so a BeginPathingToIdle found later can
    // only come from the stop.
    mpWalker->mCalls.clear();
    mover->Stop(true);
    EXPECT_EQ(action.mCalls, 1);
    EXPECT_EQ(mover->GetPath(), next);
    // The old move handed over before the callbacks; nothing of it follows the new move's start.
    EXPECT_TRUE(mpWalker->Called("BeginPathingToIdle"));
    const std::vector<std::string> after(
        mpWalker->mCalls.begin() + static_cast<std::ptrdiff_t>(callsBeforeNext), mpWalker->mCalls.end());
    EXPECT_EQ(after, (std::vector<std::string>{"BeginToPathing", "LoopPathingGraph", "EndPathingToIdle"}));
    // The second stop ends the same controller again. With the action still attached it would hand
    // the mover the path that is just being ended.
    pathing->mEndCallbacks.Clear();
    mover->Stop(true);
    mpWalker->mpPathingController = nullptr;
}

// The pass runs hero, dog, guard. If it kept the dog's mover as its next one while the hero's
// callbacks ran, it would go on through a deleted object, and so it must cope with the list
// changing under it.
TEST_F(PathMoverTest, AMoverDestroyedByAnotherMoversEndCallbacksIsNotVisited) {
    // The hero's mover is the older one: its direct move ends in this pass, and its end
    // callbacks destroy the dog's mover, the next to visit.
    PathMover* hero = MoverOf(mpHero);
    Agent* dogAgent = Agent::FindGlobal(Symbol("dog"));
    PathMover* dog = MoverOf(dogAgent);
    Agent* guardAgent = Agent::FindGlobal(Symbol("guard"));
    PathMover* guard = MoverOf(guardAgent);
    hero->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 1))}), false, false);
    dog->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}), false, false);
    guard->SetPath(MakePath({Straight(Vector3(0, 0, 0), Vector3(0, 0, 5))}), false, false);
    Ptr<PlaybackController> controller(new PlaybackController());
    hero->mpController = controller;
    // Equal to the length of the hero's path, so this pass finds the move at its end and finishes
    // it. It is set after SetPath, which would put it back to zero.
    hero->mDistanceAlongPath = 1.0f;
    EndCallbackAction action;
    action.mAction = [&] {
        // From here on the local pointer dog must not be used. The check below asks the node for
        // its mover instead, without making a new one.
        delete static_cast<PathMover*>(
            dogAgent->mpNode->TakeObjData(GetMetaClassDescription<PathMover>(), Symbol()));
    };
    controller->mEndCallbacks.AddCallback(MakeMethodDelegate(&action, &EndCallbackAction::OnEnd));
    Tick();
    Tick();
    ASSERT_GT(GameEngine::GetFrameDelta(), 0.0f);
    PathMover::UpdateAll();
    EXPECT_EQ(action.mCalls, 1);
    EXPECT_EQ(hero->GetPath(), nullptr);
    EXPECT_EQ(dogAgent->mpNode->GetObjData<PathMover>(Symbol(), false), nullptr);
    // The mover after the destroyed one still moved.
    EXPECT_GT(guard->mDistanceAlongPath, 0.0f);
    // The action is a local object, so the controller must not keep a delegate to it past the
    // test.
    controller->mEndCallbacks.Clear();
    guard->Stop(true);
}

} // namespace path_mover_test
