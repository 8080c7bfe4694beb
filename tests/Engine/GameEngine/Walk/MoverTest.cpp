// The mover on a stepped frame: root velocities integrated along the agent's facing and stopped
// by a pause, absolute places, overlays that leave nothing behind, adoption of a place a script
// set (with and without the adopt flag, and refused while the walk animator turns), the
// disabled mover, the chore blend camera's mover last, the animated-light list, and the agent
// location change that makes a mover apply in a frame without time.
#include "GameEngine/Walk/Mover.h"
#include "GameEngine/Walk/PathMover.h"

#include "Animation/KeyframedValue.h"
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationManager.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/SceneSaveHooks.h"
#include "GameEngine/Walk/WalkAnimatorLink.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mover_test {

using scene_script_test::SceneScriptFixture;

// One second is 32 frames, so Frames(16) at the default delta is half a second and moves a value
// of 1 unit per second by 0.5. The expected places below are worked out this way.
constexpr float kFrame = 1.0f / 32.0f; // exact in binary: positions are exact sums
// The value's kind sits above bit 23 of its flags word. Play adds it to the values it makes, and
// the animation manager hands values of this kind to the mover.
constexpr uint32_t kMoverKind = 4u << 24;

// A walk animator that answers what the test sets and records which agents the movers asked about.
class StandInWalkAnimator : public WalkAnimatorLink {
public:
    // Only the mode in mMode is answered with true. The other queries ignore their mode argument,
    // so a test chooses the mode here and sets the matching answers in the fields.
    bool ShouldUpdateMode(int32_t mode) override { return mode == mMode; }
    float GetMoveSpeed(int32_t) override { return mSpeed; }
    bool IsModeTurningOrStarting(int32_t) override { return mbTurning; }
    bool IsTransitioningOrHasTarget() override { return false; }
    bool IsMoverMotionSuppressed(int32_t) override { return false; }
    bool IsModeCrossFading(int32_t) override { return false; }
    // One switch stands for a running graph. The constraint test turns it on together with a low
    // mLimitX, so that the mover's walk runs into the limit.
    bool IsModeGraphRunning(int32_t) override { return mbConstrain; }
    bool IsSteeringWhileWalking() override { return true; }
    uint32_t GetMotionFlags() override { return mMotionFlags; }
    Quaternion GetPendingRotation() override { return Quaternion::Identity; }
    // Taking the step empties it: the vector is reset and its bit cleared before returning, so a
    // second call without a new step gives a default vector. Other bits in mMotionFlags stay as
    // they are.
    Vector3 TakePendingDisplacement() override {
        const Vector3 step = mDisplacement;
        mDisplacement = Vector3();
        mMotionFlags &= ~eMotion_PendingDisplacement;
        return step;
    }
    Vector3 ConstrainPosition(const Vector3& position, float) override {
        return Vector3(std::min(position.x, mLimitX), position.y, position.z);
    }
    bool IsSnappingToWalkBoxes() override { return false; }
    void SnapToWalkBoxes() override {}

    int32_t mMode = 1;
    float mSpeed = 0.0f;
    bool mbTurning = false;
    bool mbConstrain = false;
    // Far beyond the places these tests use, so the cap does nothing until a test lowers it.
    float mLimitX = 1000.0f;
    uint32_t mMotionFlags = 0;
    Vector3 mDisplacement;
};

std::map<const Agent*, StandInWalkAnimator*> gStandIns;
std::vector<std::string> gAsked;

WalkAnimatorLink* FindStandIn(Agent& agent) {
    gAsked.push_back(agent.mName.c_str());
    auto found = gStandIns.find(&agent);
    return found != gStandIns.end() ? found->second : nullptr;
}

// Answers by the agent's name alone and returns flag bits for the mover, not a boolean. A node
// without an agent is no light and gives 0.
uint32_t LightsNamedLight(Node& node) {
    Agent* agent = node.GetAgent();
    return agent != nullptr && agent->mName == String("light") ? Mover::eMoverFlag_CinematicLight : 0u;
}

class MoverTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        // The hooks are saved before the mover installs its own, since TearDown puts back exactly
        // this copy. Saving them one line later would keep the mover's hook for the tests that
        // follow.
        mSavedHooks = AnimationManager::GetHooks();
        Mover::InstallAnimationManagerHook();
        WalkAnimatorLink::SetFinder(&FindStandIn);
        Mover::SetCinematicLightQuery(&LightsNamedLight);
        gStandIns.clear();
        gAsked.clear();
        mpScene = OpenScene("yard.scene", {"man", "cam_blendChore", "dog", "cat", "light"});
    }
    void TearDown() override {
        // Controllers go first, then the scene with its nodes and movers, and only then the
        // animations. The manager was handed plain pointers to those animations, so they have to
        // outlive whatever may still read their values.
        PlaybackController::KillAll();
        Scene::CloseAll();
        EXPECT_EQ(Mover::GetMoverCount(), 0) << "every mover goes with its node";
        mAnimations.clear();
        WalkAnimatorLink::SetFinder(nullptr);
        Mover::SetCinematicLightQuery(nullptr);
        AnimationManager::SetHooks(mSavedHooks);
        gStandIns.clear();
        SceneScriptFixture::TearDown();
    }

    Agent* AgentNamed(const char* name) { return Agent::FindGlobal(Symbol(name)); }
    // The agent must exist, as the lookup is not checked. The transform is the node's own,
    // overlays included; Mover::GetBase gives the place without them.
    const Transform& Local(const char* name) { return AgentNamed(name)->mpNode->GetLocalTransform(); }

    // A constant Transform value on channel, played on agent under a new controller.
    Ptr<PlaybackController> Play(const char* agent, uint64_t channel, const Transform& value,
                                 uint32_t flags = 0, int32_t priority = 0) {
        auto animation = std::make_unique<Animation>();
        // 100 seconds is far longer than the few seconds a test runs, so a controller does not
        // reach its end by itself and stops only when it is paused or killed.
        animation->mLength = 100.0f;
        auto* keys = new KeyframedValue<Transform>();
        keys->mName = Symbol(channel);
        // The caller's flags are added to MixMode1 rather than replacing it, so a value played
        // with MixMode2 carries both bits.
        keys->mFlags = kMoverKind | AnimationValueInterfaceBase::eValueFlag_MixMode1 | flags;
        KeyframedValue<Transform>::Sample sample;
        sample.mTime = 0.0f;
        sample.mValue = value;
        sample.mbInterpolateToNextKey = true;
        // A single sample at time 0 makes the value constant, so the expected places depend only
        // on the time passed and not on interpolation.
        keys->mSamples.Push(sample);
        animation->AddValue(keys);
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = animation->mLength;
        controller->SetPriority(priority);
        AnimationManager* manager = AnimationManager::Get(AgentNamed(agent), true);
        // Adding the animation is also what makes the agent's mover, through the hook installed in
        // SetUp: Mover::Get(agent, false) can be null before this call and finds the mover
        // afterwards.
        EXPECT_NE(manager->AddAnimation(controller, animation.get(), 0xF, HandleBase()), 0);
        controller->Play();
        // Moving the unique_ptr leaves the Animation at the same address, so the pointer given to
        // the manager stays good until TearDown clears the list.
        mAnimations.push_back(std::move(animation));
        return controller;
    }
    // Frames of kFrame seconds: controllers, then the mover pass.
    static void Frames(int32_t count, float delta = kFrame) {
        for (int32_t i = 0; i < count; ++i) {
            // Controllers advance before the movers, so that a mover mixes the values of the same
            // frame and sees a pause or kill without a frame's lag.
            PlaybackController::UpdateAll(delta, delta);
            Mover::UpdateAll(delta);
        }
    }
    // What the vector means depends on the channel it is played on: units per second in the
    // agent's own axes on the motion channel, an absolute place or an overlay offset on the
    // transform channel.
    static Transform Moving(float x, float y, float z) {
        return Transform(Quaternion::Identity, Vector3(x, y, z));
    }
    // Writes the node directly, behind the mover's back. This does not mark a mover dirty, which
    // the zero-time test relies on, but a later timed update still notices that the node is not
    // where the mover left it.
    static void Place(Agent* agent, const Vector3& position,
                      const Quaternion& rotation = Quaternion::Identity) {
        agent->mpNode->SetLocalTransformRaw(Transform(rotation, position));
        agent->mpNode->Invalidate(nullptr, false);
    }

    Scene* mpScene = nullptr;
    AnimationManager::Hooks mSavedHooks;
    std::vector<std::unique_ptr<Animation>> mAnimations;
};

// Compares the translation only; rotations are checked through scripts where they matter. The text
// in what names the step that failed, as one test checks several places.
void ExpectAt(const Transform& t, float x, float y, float z, const char* what) {
    EXPECT_NEAR(t.mTrans.x, x, 1e-5f) << what;
    EXPECT_NEAR(t.mTrans.y, y, 1e-5f) << what;
    EXPECT_NEAR(t.mTrans.z, z, 1e-5f) << what;
}

TEST_F(MoverTest, MotionChannelMovesAlongTheFacingByScaledSceneTimeUntilPaused) {
    Agent* man = AgentNamed("man");
    // A quarter turn about up: local forward (0, 0, 1) points along +x.
    const Quaternion quarter(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    Place(man, Vector3(1.0f, 0.0f, 0.0f), quarter);
    EXPECT_EQ(Mover::Get(man, false), nullptr) << "made on demand only";
    Ptr<PlaybackController> walk = Play("man", Mover::kAgentMotionChannel, Moving(0.0f, 0.0f, 1.0f));
    Mover* mover = Mover::Get(man, false);
    ASSERT_NE(mover, nullptr);
    EXPECT_NE(mover->GetVelocityMixer(), nullptr);
    EXPECT_EQ(mover->GetBaseMixer(), nullptr) << "a velocity value makes no base mixer";
    EXPECT_EQ(mover->GetControllerCount(), 1);

    // A new mover has applied nothing yet: its first update adopts the placed node and drops
    // that frame's step.
    Frames(1);
    ExpectAt(Local("man"), 1.0f, 0.0f, 0.0f, "the placed node adopted");
    // 32 steps of 1/32 at 1 unit per second add 1. The quarter turn sends local z along world x,
    // so x goes from 1 to 2 while z stays 0.
    Frames(32);
    ExpectAt(Local("man"), 2.0f, 0.0f, 0.0f, "1 unit in 1 s along the facing");
    mpScene->SetTimeScale(0.5f);
    // Frames still passes the full kFrame, so the scaling happens inside the mover: 32 × 1/32 ×
    // 0.5 = 0.5.
    Frames(32);
    ExpectAt(Local("man"), 2.5f, 0.0f, 0.0f, "half a unit at half the scene's time");
    mpScene->SetTimeScale(1.0f);

    walk->Pause();
    Frames(16);
    ExpectAt(Local("man"), 2.5f, 0.0f, 0.0f, "a paused controller gives no velocity");
    walk->Play();
    // All 16 steps count, 2.5 + 0.5 = 3.0. Resuming drops no step, because the node still stands
    // where the mover left it and there is nothing to adopt.
    Frames(16);
    ExpectAt(Local("man"), 3.0f, 0.0f, 0.0f, "resumed");

    walk->Kill();
    EXPECT_EQ(mover->GetControllerCount(), 0) << "a killed controller leaves the mover";
    Frames(8);
    ExpectAt(Local("man"), 3.0f, 0.0f, 0.0f, "no values, no motion");
}

TEST_F(MoverTest, ValuesOfOtherTypesAndChannelsAreRoutedOrRefused) {
    Agent* dog = AgentNamed("dog");
    Mover* mover = Mover::Get(dog, true);
    mover->SetAgent(dog);
    KeyframedValue<float> number;
    number.mName = Symbol(Mover::kAgentTransformChannel);
    Ptr<PlaybackController> controller(new PlaybackController());
    // The name is that of the transform channel, so the type alone causes the refusal. The check
    // comes before a mixer is made, hence the null base mixer below.
    EXPECT_FALSE(mover->AddValue(controller.Get(), &number)) << "not a Transform";
    EXPECT_EQ(mover->GetBaseMixer(), nullptr);

    // Absolute on the transform channel: base; mixing mode 2: overlay; velocity controller: velocity.
    Play("dog", Mover::kAgentTransformChannel, Moving(4.0f, 0.0f, 0.0f));
    EXPECT_TRUE(mover->HasActiveBaseValues());
    EXPECT_FALSE(mover->HasActiveOverlayValues());
    EXPECT_EQ(mover->GetVelocityMixer(), nullptr);
    Play("dog", Mover::kAgentTransformChannel, Moving(0.0f, 1.0f, 0.0f),
         AnimationValueInterfaceBase::eValueFlag_MixMode2);
    EXPECT_TRUE(mover->HasActiveOverlayValues());
    // One frame is enough here: absolute values take effect in a new mover's first update, unlike
    // a velocity step, which is dropped when the node's place is adopted.
    Frames(1);
    ExpectAt(Local("dog"), 0.0f, 1.0f, 0.0f, "the overlay's absolute value lies over the base");
    ExpectAt(mover->GetBase(), 4.0f, 0.0f, 0.0f, "the base holds the base value");

    // The animation manager hands over every kind-4 value, whatever its name: a name of neither
    // channel goes to the base mixer.
    Play("man", 0x1234ull, Moving(0.0f, 0.0f, 2.0f));
    Mover* man = Mover::Get(AgentNamed("man"), false);
    ASSERT_NE(man, nullptr);
    EXPECT_TRUE(man->HasActiveBaseValues());
    EXPECT_EQ(man->GetVelocityMixer(), nullptr);

    // A controller that drives mover velocity makes a transform-channel value a velocity value.
    Mover* cat = Mover::Get(AgentNamed("cat"), true);
    cat->SetAgent(AgentNamed("cat"));
    KeyframedValue<Transform> keys;
    keys.mName = Symbol(Mover::kAgentTransformChannel);
    Ptr<PlaybackController> driven(new PlaybackController());
    // The flag has to be on the controller before AddValue, since the route is chosen there. The
    // same channel name without this flag led to the base mixer for the dog above.
    driven->mFlags |= PlaybackController::eControllerFlag_MoverVelocity;
    cat->AddController(driven.Get(), nullptr);
    EXPECT_TRUE(cat->AddValue(driven.Get(), &keys));
    EXPECT_NE(cat->GetVelocityMixer(), nullptr);
    EXPECT_EQ(cat->GetBaseMixer(), nullptr);
    // The value and its controller are locals, while the mover lives until the scene closes, so
    // the controller is taken out before they go.
    cat->RemoveController(driven.Get());
    EXPECT_EQ(cat->GetControllerCount(), 0);
}

TEST_F(MoverTest, AnOverlayShiftsTheNodeOnlyWhileItPlays) {
    Ptr<PlaybackController> walk = Play("cat", Mover::kAgentMotionChannel, Moving(0.0f, 0.0f, 1.0f));
    Ptr<PlaybackController> hop = Play("cat", Mover::kAgentTransformChannel, Moving(0.0f, 0.5f, 0.0f),
                                       AnimationValueInterfaceBase::eValueFlag_MixMode2 |
                                           AnimationValueInterfaceBase::eValueFlag_Additive);
    Mover* mover = Mover::Get(AgentNamed("cat"), false);
    // The cat stands at the origin, where a new mover's base starts too, so nothing is adopted and
    // the first step is kept: 16 × 1/32 = 0.5, with no frame lost as with the placed man.
    Frames(16);
    ExpectAt(mover->GetBase(), 0.0f, 0.0f, 0.5f, "the base walks on");
    ExpectAt(Local("cat"), 0.0f, 0.5f, 0.5f, "the overlay lifts the node above the base");
    hop->Kill();
    // The base reaches 0.5 + 0.5 = 1.0 along z while y falls back to 0 at once. Had the offset
    // been written into the base, y would have stayed at 0.5.
    Frames(16);
    ExpectAt(Local("cat"), 0.0f, 0.0f, 1.0f, "back on the base, which kept walking");
}

// What a save records of each agent, by agent name.
void MoverTestNoteSaved(const SaveLoadManager::AgentSaveState& state, void* context) {
    (*static_cast<std::map<uint64_t, Transform>*>(context))[state.mAgentName.GetCRC()] = state.mCurrent;
}

// Runs the save's agent walk and returns a new map keyed by the CRC of the agent's name. Looking
// up an agent that was not recorded with [] yields a default Transform rather than an error.
std::map<uint64_t, Transform> MoverTestSavedPlaces() {
    std::map<uint64_t, Transform> saved;
    SceneSaveHooks::ForEachAgent(&MoverTestNoteSaved, &saved);
    return saved;
}

TEST_F(MoverTest, ASaveRecordsTheMoversBaseUnlessTheNodeWasPlacedSince) {
    Play("cat", Mover::kAgentMotionChannel, Moving(0.0f, 0.0f, 1.0f));
    Play("cat", Mover::kAgentTransformChannel, Moving(0.0f, 0.5f, 0.0f),
         AnimationValueInterfaceBase::eValueFlag_MixMode2 | AnimationValueInterfaceBase::eValueFlag_Additive);
    Mover* mover = Mover::Get(AgentNamed("cat"), false);
    Frames(16);
    ExpectAt(Local("cat"), 0.0f, 0.5f, 0.5f, "the overlay lifts the node");
    ExpectAt(MoverTestSavedPlaces()[Symbol("cat").GetCRC()], 0.0f, 0.0f, 0.5f,
             "a save keeps the base, not this frame's overlay");

    // The node and the base differ by the overlay's 0.5 in y, so this height shows which of the
    // two was saved.
    mover->SetFlags(Mover::eMoverFlag_SaveNodeTransform);
    ExpectAt(MoverTestSavedPlaces()[Symbol("cat").GetCRC()], 0.0f, 0.5f, 0.5f, "the flag keeps the node's");
    mover->ClearFlags(Mover::eMoverFlag_SaveNodeTransform);

    // A script that places the agent and saves at once saves the new place, where the mover
    // starts its next update.
    EXPECT_EQ(Call("AgentSetPos('cat', Vec(4, 0, 0))"), "");
    ExpectAt(MoverTestSavedPlaces()[Symbol("cat").GetCRC()], 4.0f, 0.0f, 0.0f,
             "placed since the mover wrote");
    // An agent without a mover is recorded at its node.
    Place(AgentNamed("dog"), Vector3(1.0f, 2.0f, 3.0f));
    ExpectAt(MoverTestSavedPlaces()[Symbol("dog").GetCRC()], 1.0f, 2.0f, 3.0f, "no mover: the node");
}

TEST_F(MoverTest, AdoptionOfAScriptedPlace) {
    Agent* man = AgentNamed("man");
    Play("man", Mover::kAgentMotionChannel, Moving(0.0f, 0.0f, 1.0f));
    Frames(16);
    ExpectAt(Local("man"), 0.0f, 0.0f, 0.5f, "walking");

    // Moved by a script without the adopt flag: the next update adopts the place and drops that
    // frame's velocity step.
    EXPECT_EQ(Call("AgentSetPos('man', Vec(5, 0, 0))"), "");
    // An adopting frame without the flag ends exactly on the scripted place, z = 0. The step of
    // 1/32 = 0.03125 appears only in the frame after it.
    Frames(1);
    ExpectAt(Local("man"), 5.0f, 0.0f, 0.0f, "adopted, no step this frame");
    Frames(1);
    ExpectAt(Local("man"), 5.0f, 0.0f, kFrame, "continues from the new place");

    // With the adopt flag the update starts from the node and steps at once.
    EXPECT_EQ(Call("AgentSetPos('man', Vec(-2, 0, 0), true)"), "");
    // The script call raises the flag at once and the next update consumes it. If it stayed set,
    // later updates would keep starting from the node, overlays included.
    EXPECT_NE(Mover::Get(man, false)->GetFlags() & Mover::eMoverFlag_AdoptNodeTransform, 0u);
    Frames(1);
    ExpectAt(Local("man"), -2.0f, 0.0f, kFrame, "adopted and stepped");
    EXPECT_EQ(Mover::Get(man, false)->GetFlags() & Mover::eMoverFlag_AdoptNodeTransform, 0u) << "used once";

    // While the walk animator turns, the mover's own result overwrites the placement.
    StandInWalkAnimator turning;
    turning.mMode = 2;
    turning.mbTurning = true;
    // From here the mover finds a walk animator in a turning mode. It ignores the placement at (9,
    // 9, 9) and adds one more 1/32 to its own z, giving 2/32; mSpeed left at 0 does not stop that
    // step.
    gStandIns[man] = &turning;
    EXPECT_EQ(Call("AgentSetPos('man', Vec(9, 9, 9))"), "");
    Frames(1);
    ExpectAt(Local("man"), -2.0f, 0.0f, 2.0f * kFrame, "the mover's own path wins");
}

TEST_F(MoverTest, WalkAnimatorSpeedDisplacementAndConstraint) {
    Agent* man = AgentNamed("man");
    StandInWalkAnimator walker;
    walker.mMode = 2;
    walker.mSpeed = 2.0f;
    gStandIns[man] = &walker;
    Play("man", Mover::kAgentMotionChannel, Moving(1.0f, 0.0f, 0.0f));
    // Mode 2 takes the walk animator's speed as a factor: 1 × 2 × 0.5 s = 1.0.
    Frames(16);
    ExpectAt(Local("man"), 1.0f, 0.0f, 0.0f, "twice the speed in free walk");

    walker.mMotionFlags = WalkAnimatorLink::eMotion_PendingDisplacement;
    walker.mDisplacement = Vector3(0.0f, 0.0f, 3.0f);
    walker.mbConstrain = true;
    walker.mLimitX = 1.5f;
    // Unlimited, x would reach 1.0 + 1.0 = 2.0, and the cap holds it at 1.5. The displacement is
    // added whole, scaled by neither speed nor time; taken in all 16 frames it would give z = 48
    // instead of 3.
    Frames(16);
    ExpectAt(Local("man"), 1.5f, 0.0f, 3.0f, "the step is taken once, the walk boxes stop the walk");
    EXPECT_EQ(walker.mMotionFlags, 0u) << "the step's bit is cleared";
}

TEST_F(MoverTest, APathingWalkTakesThePathMoversScaleWhileItsControllerIsInTheMix) {
    Agent* man = AgentNamed("man");
    EXPECT_EQ(PathMover::SpeedScaleOf(*man->mpNode), 1.0f) << "no path mover";
    PathMover* path = PathMover::Get(man, true);
    ASSERT_NE(path, nullptr);
    // The scale counts only once the path mover exists, has a controller and that controller is
    // active in the mixer. The checks add these one at a time and expect the neutral factor 1
    // until the last is met.
    path->mScale = 3.0f;
    EXPECT_EQ(PathMover::SpeedScaleOf(*man->mpNode), 1.0f) << "no controller";
    Ptr<PlaybackController> controller(new PlaybackController());
    path->mpController = controller;
    EXPECT_EQ(PathMover::SpeedScaleOf(*man->mpNode), 1.0f) << "a controller not in the mix";
    controller->mFlags |= PlaybackController::eFlag_MixerActive;
    EXPECT_EQ(PathMover::SpeedScaleOf(*man->mpNode), 3.0f);

    StandInWalkAnimator walker;
    walker.mMode = 4;
    walker.mSpeed = 1.0f;
    gStandIns[man] = &walker;
    // This setting is shared by all movers, so it is reset right after the frames. The factors
    // multiply: velocity 1 × speed 1 × path scale 3 × 0.5 s = 1.5.
    Mover::SetPathSpeedScale(&PathMover::SpeedScaleOf);
    Play("man", Mover::kAgentMotionChannel, Moving(1.0f, 0.0f, 0.0f));
    Frames(16);
    Mover::SetPathSpeedScale(nullptr);
    path->mpController = Ptr<PlaybackController>();
    ExpectAt(Local("man"), 1.5f, 0.0f, 0.0f, "three times the speed while pathing");
}

TEST_F(MoverTest, DisablingFreezesTheNodeAndReenablingResumes) {
    Agent* cat = AgentNamed("cat");
    Play("cat", Mover::kAgentMotionChannel, Moving(0.0f, 0.0f, 1.0f));
    Frames(8);
    EXPECT_EQ(Call("AgentEnableMover('cat', false)"), "");
    Mover* mover = Mover::Get(cat, false);
    EXPECT_FALSE(mover->IsEnabled());
    // The controller keeps playing for these 16 frames, but the lost half second is not made up
    // later: after re-enabling, 8 frames lead from 0.25 to 0.5.
    Frames(16);
    ExpectAt(Local("cat"), 0.0f, 0.0f, 0.25f, "frozen");
    EXPECT_EQ(Call("AgentEnableMover('cat', true)"), "");
    Frames(8);
    ExpectAt(Local("cat"), 0.0f, 0.0f, 0.5f, "resumes from the base");

    // Moved while disabled: re-enabling adopts the node's place.
    Call("AgentEnableMover('cat', false)");
    // The base rests at z = 0.5 when the script moves the node to x = 3. On re-enabling, the
    // difference is adopted and that frame's step dropped, so z is 0 and not 1/32.
    Frames(4);
    Call("AgentSetPos('cat', Vec(3, 0, 0))");
    Call("AgentEnableMover('cat', true)");
    Frames(1);
    ExpectAt(Local("cat"), 3.0f, 0.0f, 0.0f, "adopted");

    // The script function makes a mover for an agent that has none.
    EXPECT_EQ(Mover::Get(AgentNamed("dog"), false), nullptr);
    Call("AgentEnableMover('dog', false)");
    ASSERT_NE(Mover::Get(AgentNamed("dog"), false), nullptr);
    EXPECT_EQ(Mover::Get(AgentNamed("dog"), false)->GetAgent(), AgentNamed("dog"));
}

TEST_F(MoverTest, TheChoreBlendCameraMovesLast) {
    // Movers in list order: man, cam_blendChore, dog, cat.
    for (const char* name : {"man", "cam_blendChore", "dog", "cat"}) {
        Mover::Get(AgentNamed(name), true)->SetAgent(AgentNamed(name));
    }
    // Only lookups made by the pass below may count. The exact comparison also shows that a mover
    // asks for its walk animator once per pass.
    gAsked.clear();
    Mover::UpdateAll(kFrame);
    EXPECT_EQ(gAsked, (std::vector<std::string>{"man", "dog", "cat", "cam_blendChore"}));
}

TEST_F(MoverTest, ZeroTimeUpdatesOnlyADirtyMoverAndALocationChangeDirtiesIt) {
    Agent* dog = AgentNamed("dog");
    Play("dog", Mover::kAgentTransformChannel, Moving(2.0f, 0.0f, 0.0f));
    Mover* mover = Mover::Get(dog, false);
    EXPECT_NE(mover->GetFlags() & Mover::eMoverFlag_Dirty, 0u) << "adding values dirties";
    // Advances the controllers alone, so the value is ready to mix while the mover has not yet run
    // and is still dirty.
    PlaybackController::UpdateAll(kFrame, kFrame);
    mover->Update(0.0f);
    ExpectAt(Local("dog"), 2.0f, 0.0f, 0.0f, "a dirty mover applies without time");
    Place(dog, Vector3(7.0f, 0.0f, 0.0f));
    mover->Update(0.0f);
    ExpectAt(Local("dog"), 7.0f, 0.0f, 0.0f, "a clean mover does nothing without time");

    // The agent's location key changes its place: the mover is dirty again.
    LocationInfo location;
    // The location differs from the animated place on purpose. The mover ends at x = 2 and not at
    // z = 6, so the absolute value wins over the new location once the mover is dirty.
    location.mInitialLocalTransform = Transform(Quaternion::Identity, Vector3(0.0f, 0.0f, 6.0f));
    dog->OnLocationChanged(location);
    EXPECT_NE(mover->GetFlags() & Mover::eMoverFlag_Dirty, 0u);
    mover->Update(0.0f);
    ExpectAt(Local("dog"), 2.0f, 0.0f, 0.0f, "the absolute value applies again");

    // A direct update without time integrates no velocity, whatever the frame's delta: the frame's
    // own pass takes the step once.
    VirtualClock_Headless clock{1000000};
    // The clock is set before FrameClock starts, so that frame time counts from it. Advancing it
    // by a tenth of a second makes the engine's frame delta 0.1, distinct from both 0 and kFrame.
    PlatformSetClock(&clock);
    GameEngine::SetTimeScale(1.0f);
    FrameClock::Start();
    clock.AdvanceTicks(VirtualClock_Headless::kTicksPerSecond / 10);
    GameEngine::AdvanceFrameTime();
    ASSERT_NEAR(GameEngine::GetFrameDelta(), 0.1f, 1e-5f);
    Play("cat", Mover::kAgentMotionChannel, Moving(0.0f, 0.0f, 1.0f));
    Mover* cat = Mover::Get(AgentNamed("cat"), false);
    PlaybackController::UpdateAll(kFrame, kFrame);
    // A mover that read the engine's frame delta would move to z = 0.1 here. Later the frame's
    // pass must leave z at one step of 1/32, not two.
    cat->Update(0.0f);
    ExpectAt(Local("cat"), 0.0f, 0.0f, 0.0f, "no step without time");
    Mover::UpdateAll(kFrame);
    ExpectAt(Local("cat"), 0.0f, 0.0f, kFrame, "one step in the frame's pass");
    clock.AdvanceTicks(VirtualClock_Headless::kTicksPerSecond / 10);
    GameEngine::AdvanceFrameTime();
    // The clock is a local of this test, so the platform has to let go of it before the test
    // returns.
    PlatformSetClock(nullptr);
}

TEST_F(MoverTest, AnimatedCinematicLightsAreListedForTheFrame) {
    Agent* light = AgentNamed("light");
    const Quaternion quarter(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    Ptr<PlaybackController> keys =
        Play("light", Mover::kAgentTransformChannel, Transform(quarter, Vector3(0.0f, 3.0f, 0.0f)));
    // Same channel and height as the light but another name, so only the result of the light query
    // tells the two agents apart.
    Play("man", Mover::kAgentTransformChannel, Moving(0.0f, 3.0f, 0.0f));
    EXPECT_NE(Mover::Get(light, false)->GetFlags() & Mover::eMoverFlag_CinematicLight, 0u);
    Frames(1);
    EXPECT_TRUE(Mover::IsLightAnimated(Symbol("light")));
    EXPECT_FALSE(Mover::IsLightAnimated(Symbol("man"))) << "not a light";
    EXPECT_TRUE(Mover::IsAgentDrivenByTransformKeys(Symbol("light")));
    EXPECT_TRUE(Mover::IsAgentDrivenByTransformKeys(Symbol("man"))) << "any agent driven by keys";
    EXPECT_FALSE(Mover::IsAgentDrivenByTransformKeys(Symbol("dog"))) << "no keys";
    // A script turning an agent only where no keys drive it leaves the light's rotation alone,
    // and that of any other agent whose keys drive it.
    EXPECT_EQ(
        Call("AgentSetRotIfNoActiveTransformKeys('light', Vec(0, 0, 0)) return F(AgentGetRot('light'))"),
        "string:0 90 0");
    // The man's keys hold no rotation, so a script that did get through would show 90 here.
    EXPECT_EQ(Call("AgentSetRotIfNoActiveTransformKeys('man', Vec(0, 90, 0)) return F(AgentGetRot('man'))"),
              "string:0 0 0");
    keys->Kill();
    // Killing the controller is not enough by itself: the lists are made anew in the mover pass,
    // so one frame has to run before the script may turn the light.
    Frames(1);
    EXPECT_FALSE(Mover::IsLightAnimated(Symbol("light"))) << "the list is the frame's";
    EXPECT_EQ(
        Call("AgentSetRotIfNoActiveTransformKeys('light', Vec(0, 0, 0)) return F(AgentGetRot('light'))"),
        "string:0 0 0");
}

// The chore blend camera's mover, updated last and without the light check, still counts as
// driven by its keys for the scripts.
TEST_F(MoverTest, TheChoreBlendCameraDrivenByKeysIsListedForTheFrame) {
    Agent* camera = AgentNamed("cam_blendChore");
    Mover::Get(camera, true)->SetAgent(camera);
    // The light flag is set by hand, so that the later check means something: the camera stays off
    // the light list even with the flag, because its update leaves out the light check.
    Mover::Get(camera, false)->SetFlags(Mover::eMoverFlag_CinematicLight);
    Play("cam_blendChore", Mover::kAgentTransformChannel, Moving(0.0f, 1.0f, 0.0f));
    Frames(1);
    EXPECT_TRUE(Mover::IsAgentDrivenByTransformKeys(Symbol("cam_blendChore")));
    EXPECT_FALSE(Mover::IsLightAnimated(Symbol("cam_blendChore"))) << "no light check for it";
    EXPECT_EQ(Call("AgentSetRotIfNoActiveTransformKeys('cam_blendChore', Vec(0, 90, 0)) "
                   "return F(AgentGetRot('cam_blendChore'))"),
              "string:0 0 0");
}

} // namespace mover_test
