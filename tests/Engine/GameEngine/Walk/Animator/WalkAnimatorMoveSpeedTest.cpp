// The walk animator's services to movers: a mode's speed scale (walk or run scale of its graph,
// strafe times the agent's movement multiplier, mSpeedScale without a graph) and the forward
// controller's hold and release around the path mover's sampling.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"

#include <gtest/gtest.h>

namespace walk_animator_move_speed_test {

namespace K = WalkAnimatorModuleKeys;
using BGM = BlendGraphManagerInst;

class WalkAnimatorMoveSpeedTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        PreferenceSwitches::ResetToInitialValues();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        mhModule = Handle<PropertySet>(CacheLoaded(K::kModuleFileName, module));
        mpScene = MakeScene("walk.scene");
        Agent* agent = mpScene->CreateAgentForEntry(AddEntry(mpScene, "hero"), false);
        Agent::UpdatePending();
        ASSERT_NE(agent, nullptr);
        agent->GetAgentProps()->AddParent(mhModule, false, false, false, false);
        WalkAnimator::CreateObjData(agent, mhModule);
        mpWalker = WalkAnimator::Find(agent);
        ASSERT_NE(mpWalker, nullptr);
    }

    // A strafe graph whose manager has the given scales, on a controller as the mode set-up
    // leaves it.
    void AddStrafeGraph(float walkScale, float runScale) {
        auto* manager = new BlendGraphManager();
        manager->mfWalkSpeedScale = walkScale;
        manager->mfRunSpeedScale = runScale;
        HandleBase handle = CacheLoaded("strafe.bgm", manager);
        manager->SetSelfHandle(Handle<BlendGraphManager>(handle));
        Ptr<PlaybackController> controller(new PlaybackController());
        manager->CreateInstance(mpWalker->GetAgent(), controller, BGM::eMode_Strafe);
        mpWalker->mpStrafeController = controller;
        mpWalker->mhStrafeGraph = handle;
    }

    Handle<PropertySet> mhModule;
    Scene* mpScene = nullptr;
    WalkAnimator* mpWalker = nullptr;
};

TEST_F(WalkAnimatorMoveSpeedTest, TheModeSpeedComesFromItsGraphAndTheMovementMultiplier) {
    mpWalker->mSpeedScale = 0.75f;
    // No strafe controller yet, and modes that are not walk modes: the animator's own scale.
    EXPECT_FLOAT_EQ(mpWalker->GetMoveSpeed(BGM::eMode_Strafe), 0.75f);
    EXPECT_FLOAT_EQ(mpWalker->GetMoveSpeed(1), 0.75f);
    AddStrafeGraph(1.5f, 2.5f);
    EXPECT_FLOAT_EQ(mpWalker->GetMoveSpeed(BGM::eMode_Strafe), 1.5f);
    PropertySet* runtime = mpWalker->GetAgent()->GetRuntimeProps();
    ASSERT_NE(runtime, nullptr);
    runtime->SetKeyValue(Symbol("Player - Movement Multiplier"), 2.0f);
    EXPECT_FLOAT_EQ(mpWalker->GetMoveSpeed(BGM::eMode_Strafe), 3.0f);
    mpWalker->mbRunning = true;
    EXPECT_FLOAT_EQ(mpWalker->GetMoveSpeed(BGM::eMode_Strafe), 5.0f);
    // A multiplier that is not a float counts as 1.
    runtime->SetKeyValue(Symbol("Player - Movement Multiplier"), int32_t{4});
    EXPECT_FLOAT_EQ(mpWalker->GetMoveSpeed(BGM::eMode_Strafe), 2.5f);
    EXPECT_FLOAT_EQ(mpWalker->GetMoveSpeed(BGM::eMode_Freewalk), 0.75f);
}

TEST_F(WalkAnimatorMoveSpeedTest, HoldingTheForwardControllerIsUndoneByTheRelease) {
    // Without a forward controller neither does anything.
    mpWalker->HoldForwardController(true);
    mpWalker->HoldForwardController(false);
    auto* animation = new Animation();
    animation->mLength = 1.0f;
    AnimOrChore walk;
    walk.SetAnimation(Handle<Animation>(CacheLoaded("walk.anm", animation)));
    mpWalker->SetForward(walk);
    Ptr<PlaybackController> forward = mpWalker->mpForwardController;
    ASSERT_TRUE(forward);
    ASSERT_EQ(forward->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    ASSERT_FLOAT_EQ(forward->mContribution, 0.0f);
    mpWalker->HoldForwardController(true);
    EXPECT_NE(forward->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    EXPECT_FLOAT_EQ(forward->mContribution, 1.0f);
    mpWalker->HoldForwardController(false);
    EXPECT_EQ(forward->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    EXPECT_FLOAT_EQ(forward->mContribution, 0.0f);
    // The chore hook's mark is left alone by both.
    mpWalker->IgnoreNextMove();
    mpWalker->HoldForwardController(true);
    EXPECT_TRUE(mpWalker->mbIgnoreNextMove);
}

} // namespace walk_animator_move_speed_test
