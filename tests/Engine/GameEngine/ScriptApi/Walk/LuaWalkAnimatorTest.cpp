// The walk animator's functions from scripts: the previous position (a non-vector stores the
// origin) and the running flag, the idle and forward controllers (nil when missing), the graph
// question, and walk transitions: the chores given become the pieces of their position, a
// target is set with the transition or cleared by one started without it; an agent without a
// walk animator answers nil or false and changes nothing.
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/ScriptApi/EngineScriptSettings.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"

#include <string>

namespace lua_walk_animator_test {

using W = WalkAnimator;
using scene_script_test::SceneScriptFixture;

class LuaWalkAnimatorTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        RegisterChoreTypes();
        OpenScene("walk.scene", {"hero", "stone"});
        Agent* hero = Agent::FindGlobal(Symbol("hero"));
        ASSERT_NE(hero, nullptr);
        mpWalker = new WalkAnimator();
        ASSERT_TRUE(hero->mpNode->AddObjData(GetMetaClassDescription<WalkAnimator>(), Symbol(), mpWalker));
    }
    void TearDown() override {
        PlaybackController::KillAll();
        EngineScriptSettings::ResetForTests();
        SceneScriptFixture::TearDown();
    }

    void AddChore(const std::string& name, float length) {
        auto* chore = new Chore();
        chore->mName = name.c_str();
        chore->mLength = length;
        CacheLoaded(name, chore);
    }

    WalkAnimator* mpWalker = nullptr;
};

TEST_F(LuaWalkAnimatorTest, SettersAndGettersReachTheWalkAnimatorOnly) {
    Call("AgentSetWalkAnimatorPrevPos('hero', Vec(1, 2, 3)) AgentSetRunning('hero', true)");
    EXPECT_EQ(mpWalker->mPrevPos, Vector3(1, 2, 3));
    EXPECT_TRUE(mpWalker->mbRunning);
    Call("AgentSetWalkAnimatorPrevPos('hero', 'x') AgentSetRunning('hero')");
    EXPECT_EQ(mpWalker->mPrevPos, Vector3());
    EXPECT_FALSE(mpWalker->mbRunning);

    EXPECT_EQ(Call("return AgentGetWalkAnimatorIdleController('hero'), "
                   "AgentGetWalkAnimatorForwardController('hero')"),
              "nil: | nil:");
    mpWalker->mpIdleController = new PlaybackController();
    mpWalker->mpForwardController = new PlaybackController();
    EXPECT_EQ(Call("return type(AgentGetWalkAnimatorIdleController('hero')), "
                   "type(AgentGetWalkAnimatorForwardController('hero'))"),
              "string:table | string:table");
    EXPECT_EQ(Call("return AgentBGMActive('hero'), AgentBGMTransitioning('hero')"),
              "boolean:false | boolean:false");

    // Agents without a walk animator, and none at all.
    EXPECT_EQ(Call("AgentSetRunning('stone', true) AgentSetBGMTransitionTarget('stone', Vec(1, 1, 1)) "
                   "return AgentGetWalkAnimatorIdleController('stone'), AgentBGMActive('nobody'), "
                   "AgentBGMTransitioning('stone'), AgentTransitionBGM('stone', nil, nil, nil, 1)"),
              "nil: | boolean:false | boolean:false | nil:");
}

TEST_F(LuaWalkAnimatorTest, TransitionsTakeTheChoresGivenAndSetOrClearTheTarget) {
    AddChore("loop.chore", 1.0f);
    // Only the loop given: one piece, tagged as the loop; the controller is named after it.
    EXPECT_EQ(Call("local c = AgentTransitionBGM('hero', nil, 'loop.chore', 'missing.chore', 2) "
                   "return type(c), AgentBGMTransitioning('hero')"),
              "string:table | boolean:true");
    ASSERT_TRUE(mpWalker->mpTransitionController);
    EXPECT_EQ(mpWalker->mpTransitionController->mName, Symbol("loop.chore"));
    EXPECT_EQ(mpWalker->mStateFlags & W::eWalkFlag_HasTarget, 0u);

    Call("AgentTransitionBGM('hero', nil, nil, nil, 1, nil, true, Vec(4, 0, 5))");
    EXPECT_NE(mpWalker->mStateFlags & W::eWalkFlag_HasTarget, 0u);
    EXPECT_EQ(mpWalker->mTransitionTarget, Vector3(4, 0, 5));
    Call("AgentTransitionBGM('hero', nil, nil, nil, 1)");
    EXPECT_EQ(mpWalker->mStateFlags & W::eWalkFlag_HasTarget, 0u);
    Call("AgentSetBGMTransitionTarget('hero', Vec(4, 0, 5))");
    // A transition without a target (the flag false; its vector is not taken) clears the one set
    // before: from then on whether a transition runs depends on the transitioning mark alone.
    Call("AgentTransitionBGM('hero', nil, nil, nil, 1, nil, false, Vec(7, 0, 7))");
    EXPECT_EQ(mpWalker->mStateFlags & W::eWalkFlag_HasTarget, 0u);
    EXPECT_EQ(mpWalker->mTransitionTarget, Vector3(4, 0, 5));
    mpWalker->mStateFlags |= W::eWalkFlag_Transitioning;
    EXPECT_EQ(Call("return AgentBGMTransitioning('hero')"), "boolean:true");
    mpWalker->mStateFlags &= ~static_cast<uint32_t>(W::eWalkFlag_Transitioning);
    EXPECT_EQ(Call("return AgentBGMTransitioning('hero')"), "boolean:false");
    Call("AgentSetBGMTransitionTarget('hero', Vec(1, 0, 1))");
    EXPECT_EQ(mpWalker->mTransitionTarget, Vector3(1, 0, 1));
    EXPECT_EQ(Call("return AgentBGMTransitioning('hero')"), "boolean:true");
}

// The priority scheme a script switches to reaches the walk animator through the engine's own
// script settings: the roles started afterwards take the new forward and eye priorities.
TEST_F(LuaWalkAnimatorTest, ThePrioritySchemeFromScriptsReachesTheRolesStartedAfter) {
    const auto animation = [this](const char* name) {
        auto* made = new Animation();
        made->mLength = 1.0f;
        AnimOrChore value;
        value.SetAnimation(Handle<Animation>(CacheLoaded(name, made)));
        return value;
    };
    mpWalker->SetForward(animation("walk.anm"));
    ASSERT_TRUE(mpWalker->mpForwardController);
    EXPECT_EQ(mpWalker->mpForwardController->mPriority, -599);
    Call("WalkAnimatorUsePrioritiesVer2()");
    mpWalker->SetForward(animation("walk2.anm"));
    mpWalker->SetEyes(animation("eyes.anm"));
    ASSERT_TRUE(mpWalker->mpForwardController);
    ASSERT_TRUE(mpWalker->mpEyeController);
    EXPECT_EQ(mpWalker->mpForwardController->mPriority, -549);
    EXPECT_EQ(mpWalker->mpEyeController->mPriority, -548);
}

} // namespace lua_walk_animator_test
