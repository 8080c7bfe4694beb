// The walk animator's animation roles: a key naming the value that already plays changes
// nothing, a new value replaces the controller; the idle's time scale and start follow its
// range and forced start; each role's controller priority, contribution and play state (eyes
// after the priority switch); hidden agents get no idle, face, eye or forward controller but
// still the overlay; the talk key does nothing while not talking; the agent remap names this
// agent for "default"; the forward role hands its animation to its listeners.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "GameEngine/Walk/Animator/WalkAnimatorModuleKeys.h"
#include "GameEngine/Walk/Animator/WalkAnimatorSwitches.h"

#include "Core/Delegate/MethodImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <vector>

namespace walk_animator_roles_test {

namespace K = WalkAnimatorModuleKeys;

// Drives the animator's role setters, either directly or by writing a key in the agent's
// properties, and reads back the controllers they leave in its members. Set-up registers the
// animation types, resets the global switches and caches the module set that MakeWalker links to
// each agent before creating its animator. Loaded supplies animations that share one object per
// name. SetKey writes a key and then runs the pending property callbacks, so the animator has
// reacted before the test looks at it.
class WalkAnimatorRolesTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
        PreferenceSwitches::ResetToInitialValues();
        // Reset here as well as in TearDown, so a test starts from known switches even if an
        // earlier suite in the same process changed them.
        WalkAnimatorSwitches::Reset();
        auto* module = new PropertySet();
        K::BuildModuleDefaults(*module);
        mhModule = Handle<PropertySet>(CacheLoaded(K::kModuleFileName, module));
        mpScene = MakeScene("walk.scene");
    }
    void TearDown() override {
        // The priority test turns on switches that outlive its walker; resetting them here keeps
        // them from reaching other suites.
        WalkAnimatorSwitches::Reset();
        SceneFixture::TearDown();
    }

    // Links the module as a parent of the agent's properties before creating the animator, so the
    // defaults are in reach when it is built. Gives null if the agent could not be made, which
    // callers assert on.
    WalkAnimator* MakeWalker(const std::string& name) {
        Agent* agent = mpScene->CreateAgentForEntry(AddEntry(mpScene, name), false);
        Agent::UpdatePending();
        if (agent == nullptr) {
            return nullptr;
        }
        agent->GetAgentProps()->AddParent(mhModule, false, false, false, false);
        WalkAnimator::CreateObjData(agent, mhModule);
        return WalkAnimator::Find(agent);
    }

    // The animation of that name and length, made once per name: the cache keeps the first
    // object a name was given and would leave a second one behind.
    AnimOrChore Loaded(const char* name, float length) {
        auto found = mLoaded.find(name);
        if (found == mLoaded.end()) {
            auto* animation = new Animation();
            found = mLoaded.emplace(name, Handle<Animation>(CacheLoaded(name, animation))).first;
        }
        // The length is set on each call, not just the first. Since the object is shared, asking
        // for a known name with another length also changes the animation that earlier values
        // refer to.
        if (Animation* animation = found->second.GetObject()) {
            animation->mLength = length;
        }
        AnimOrChore value;
        value.SetAnimation(found->second);
        return value;
    }

    // Without the callback run the write would only be pending, and a test reading the role
    // straight afterwards could still see its former value.
    static void SetKey(WalkAnimator* walker, uint64_t key, const AnimOrChore& value) {
        walker->GetAgent()->GetAgentProps()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
    }

    Handle<PropertySet> mhModule;
    Scene* mpScene = nullptr;
    // Lives in the fixture object, so names are shared within one test but not between tests.
    std::map<std::string, Handle<Animation>> mLoaded;
};

TEST_F(WalkAnimatorRolesTest, TheSameIdleKeepsItsControllerAndANewOneReplacesIt) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    const AnimOrChore idle = Loaded("idle.anm", 4.0f);
    SetKey(walker, K::kIdle, idle);
    // This Ptr keeps the first controller alive after the role drops it, so its flags can still be
    // read below.
    Ptr<PlaybackController> first = walker->mpIdleController;
    ASSERT_TRUE(first);
    EXPECT_TRUE(walker->mIdle.IsLocked());
    EXPECT_EQ(first->mName, Symbol("idle.anm"));
    // Moves the time to a known value, so that a restart or a rebuilt controller would show when
    // the same idle is set again.
    first->SetTime(1.25f);
    walker->SetIdle(idle);
    EXPECT_EQ(walker->mpIdleController, first);
    EXPECT_FLOAT_EQ(first->mTime, 1.25f);

    walker->SetIdle(Loaded("idle2.anm", 3.0f));
    ASSERT_TRUE(walker->mpIdleController);
    EXPECT_NE(walker->mpIdleController, first);
    EXPECT_EQ(walker->mpIdleController->mName, Symbol("idle2.anm"));
    // Replacing an idle finishes the old controller rather than just forgetting it.
    EXPECT_NE(first->mFlags & PlaybackController::eFlag_Done, 0u);

    // A value that does not load leaves the role empty.
    walker->SetIdle(AnimOrChore());
    EXPECT_FALSE(walker->mpIdleController);
    EXPECT_FALSE(walker->mIdle.IsLocked());
}

TEST_F(WalkAnimatorRolesTest, IdleTimeScaleAndStartFollowTheRangeAndForcedStart) {
    struct Case {
        float mMin, mMax, mForceStart;
        bool mbRandom;
        float mScale, mStart; // when not random
    };
    // Row one draws rate and start at random. Row two forces the start to 2.5, which turns off
    // both draws: the rate is 1 although the range is 0.85 to 1.15. Row three has a range of no
    // width, giving rate 1 and start 0, so no start is drawn there either. A forced start of -1
    // means none.
    const Case cases[] = {
        {0.85f, 1.15f, -1.0f, true, 0.0f, 0.0f},
        {0.85f, 1.15f, 2.5f, false, 1.0f, 2.5f},
        {1.0f, 1.0f, -1.0f, false, 1.0f, 0.0f},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        // Each case gets its own agent (hero0, hero1, hero2), so no range or role carries over
        // from the case before.
        WalkAnimator* walker = MakeWalker("hero" + std::to_string(index++));
        ASSERT_NE(walker, nullptr);
        walker->mIdleScaleRange = {c.mMin, c.mMax};
        walker->mIdleForceStart = c.mForceStart;
        // One draw could land inside the range by luck, so the random case runs 50 times; the
        // fixed cases give the same result each time and need one.
        for (int i = 0; i < (c.mbRandom ? 50 : 1); ++i) {
            // Empties the role first. Setting the idle that already plays keeps its controller, so
            // without this the later passes would check the first draw again and again.
            walker->SetIdle(AnimOrChore());
            walker->SetIdle(Loaded("idle.anm", 4.0f));
            const Ptr<PlaybackController>& idle = walker->mpIdleController;
            ASSERT_TRUE(idle);
            if (c.mbRandom) {
                EXPECT_GE(idle->mTimeScale, c.mMin);
                EXPECT_LT(idle->mTimeScale, c.mMax);
                EXPECT_GE(idle->mTime, 0.0f);
                EXPECT_LT(idle->mTime, 4.0f);
            } else {
                EXPECT_FLOAT_EQ(idle->mTimeScale, c.mScale);
                EXPECT_FLOAT_EQ(idle->mTime, c.mStart);
            }
        }
    }
}

TEST_F(WalkAnimatorRolesTest, EachRolePlaysAtItsPriorityAndContribution) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    walker->SetIdle(Loaded("idle.anm", 2.0f));
    walker->SetFaceIdle(Loaded("face.anm", 2.0f));
    walker->SetEyes(Loaded("eyes.anm", 2.0f));
    walker->SetOverlay(Loaded("overlay.anm", 2.0f));
    walker->SetForward(Loaded("walk.anm", 1.0f));
    struct Row {
        const char* mpRole;
        Ptr<PlaybackController> mController;
        int32_t mPriority;
        bool mbPlaying;
    };
    // The rows hold their own Ptrs, taken after all five roles are set, so they refer to the
    // controllers made under the old priorities.
    const Row rows[] = {
        {"idle", walker->mpIdleController, -1000, true},
        {"face idle", walker->mpFaceIdleController, -1001, true},
        {"eyes", walker->mpEyeController, -1000, true},
        {"overlay", walker->mpOverlayController, -1000, true},
        {"forward", walker->mpForwardController, -599, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpRole);
        ASSERT_TRUE(row.mController);
        EXPECT_EQ(row.mController->mPriority, row.mPriority);
        // Forward is the exception: its controller is made and loops but is not started, and its
        // contribution is 0, so setting the role alone does not make the walk show.
        EXPECT_EQ(row.mController->IsPlaying(), row.mbPlaying);
        EXPECT_NE(row.mController->mFlags & PlaybackController::eFlag_Looping, 0u);
    }
    EXPECT_FLOAT_EQ(walker->mpOverlayController->mContribution, 1.0f);
    EXPECT_FLOAT_EQ(walker->mpForwardController->mContribution, 0.0f);

    // After the priority switches the eyes take the eye priority and the walk its new one.
    WalkAnimator::UsePrioritiesVer2();
    // New names are needed here, because a value that already plays changes nothing and would
    // leave the old priorities in place.
    walker->SetEyes(Loaded("eyes2.anm", 2.0f));
    walker->SetForward(Loaded("walk2.anm", 1.0f));
    // The order of the two flips: the eyes at -1000 were below the walk's -599, and now -548 puts
    // them one above its -549.
    EXPECT_EQ(walker->mpEyeController->mPriority, -548);
    EXPECT_EQ(walker->mpForwardController->mPriority, -549);
}

TEST_F(WalkAnimatorRolesTest, AHiddenAgentGetsOnlyTheOverlayAndTheGraphIdle) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    // Writes the flag straight on the agent, so the test covers the setters' own response to it
    // and not the animator's SetHidden.
    walker->GetAgent()->mbHidden = true;
    walker->SetIdle(Loaded("idle.anm", 2.0f));
    walker->SetFaceIdle(Loaded("face.anm", 2.0f));
    walker->SetEyes(Loaded("eyes.anm", 2.0f));
    walker->SetForward(Loaded("walk.anm", 1.0f));
    walker->SetOverlay(Loaded("overlay.anm", 2.0f));
    walker->SetWalkIdle(Loaded("walkidle.anm", 2.0f));
    EXPECT_FALSE(walker->mpIdleController);
    EXPECT_FALSE(walker->mpFaceIdleController);
    EXPECT_FALSE(walker->mpEyeController);
    EXPECT_FALSE(walker->mpForwardController);
    EXPECT_EQ(walker->mpForwardAnimation, nullptr);
    EXPECT_TRUE(walker->mpOverlayController);
    ASSERT_TRUE(walker->mpWalkIdleController);
    EXPECT_TRUE(walker->mpWalkIdleController->IsPlaying());
}

TEST_F(WalkAnimatorRolesTest, GraphIdlesPlayOnlyInTheirSchemeAndKeepAValueThatDoesNotLoad) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    // Selects the strafe idle's scheme. Both graph idles still get a controller, but the walk
    // idle's stays stopped.
    walker->mbOverTheShoulder = true;
    walker->SetWalkIdle(Loaded("walkidle.anm", 2.0f));
    walker->SetStrafeIdle(Loaded("strafeidle.anm", 2.0f));
    ASSERT_TRUE(walker->mpWalkIdleController);
    ASSERT_TRUE(walker->mpStrafeIdleController);
    EXPECT_FALSE(walker->mpWalkIdleController->IsPlaying());
    EXPECT_TRUE(walker->mpStrafeIdleController->IsPlaying());
    EXPECT_EQ(walker->mpWalkIdleController->mPriority, -1001);

    AnimOrChore missing;
    // Names an animation that was never cached, so the value has a name but nothing to play.
    missing.SetAnimation(Handle<Animation>(Symbol("missing.anm")));
    walker->SetWalkIdle(missing);
    EXPECT_FALSE(walker->mpWalkIdleController);
    EXPECT_EQ(walker->mWalkIdle.GetName(), Symbol("missing.anm"));
}

TEST_F(WalkAnimatorRolesTest, TheTalkKeyDoesNothingWhileNotTalking) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    // The animation itself loads, so the empty role comes from the talking state alone; the value
    // is not kept for later either.
    walker->SetTalk(Loaded("talk.anm", 2.0f));
    EXPECT_FALSE(walker->mpTalkController);
    EXPECT_EQ(walker->mTalk.GetName(), Symbol());
}

TEST_F(WalkAnimatorRolesTest, TheRemapNamesThisAgentForDefaultAndKeepsTheOtherEntries) {
    WalkAnimator* walker = MakeWalker("Guard");
    ASSERT_NE(walker, nullptr);
    Map<String, String> map;
    // This entry goes in as Clerk and must come out as Guard, the agent's own name, while Boss
    // still leads to Mayor.
    map[String("default")] = String("Clerk");
    map[String("Boss")] = String("Mayor");
    walker->GetAgent()->GetAgentProps()->SetKeyValue(Symbol(K::kAgentRemap), map);
    PropertySet::ProcessPendingCallbacks();
    // Only the lower-case spelling was written, yet all three must be found.
    for (const char* key : {"default", "Default", "DEFAULT"}) {
        SCOPED_TRACE(key);
        const auto found = walker->mAgentRemap.find(String(key));
        ASSERT_NE(found, walker->mAgentRemap.end());
        EXPECT_EQ(found->second, String("Guard"));
    }
    const auto boss = walker->mAgentRemap.find(String("Boss"));
    ASSERT_NE(boss, walker->mAgentRemap.end());
    EXPECT_EQ(boss->second, String("Mayor"));
    EXPECT_FALSE(walker->mbReapplyingKeys);
}

// Records each pointer it is handed, null included, so a test can check the number and order of
// the calls.
struct ForwardListener {
    void OnForward(Animation* animation) { mSeen.push_back(animation); }
    std::vector<Animation*> mSeen;
};

TEST_F(WalkAnimatorRolesTest, TheForwardRoleTellsItsListenersAndFallsBackToTheTransformChannel) {
    WalkAnimator* walker = MakeWalker("hero");
    ASSERT_NE(walker, nullptr);
    ForwardListener listener;
    walker->mForwardAnimationCallbacks.AddCallback(
        MakeMethodDelegate(&listener, &ForwardListener::OnForward));
    const AnimOrChore walk = Loaded("walk.anm", 1.0f);
    walker->SetForward(walk);
    ASSERT_NE(walker->mpForwardAnimation, nullptr);
    EXPECT_EQ(walker->mpForwardAnimation, walk.mhAnim.GetObject());
    // No motion-channel value: the transform channel is asked and the controller so marked.
    EXPECT_NE(walker->mpForwardController->mFlags & PlaybackController::eControllerFlag_MoverVelocity, 0u);
    EXPECT_EQ(walker->mpForwardController->mName, Symbol("walk.anm"));
    // Clearing the role also calls the listeners, with null, which tells them that the walk
    // animation is gone; hence the two calls counted below.
    walker->SetForward(AnimOrChore());
    EXPECT_EQ(walker->mpForwardAnimation, nullptr);
    ASSERT_EQ(listener.mSeen.size(), 2u);
    EXPECT_EQ(listener.mSeen[0], walk.mhAnim.GetObject());
    EXPECT_EQ(listener.mSeen[1], nullptr);
    // The delegate refers to a listener on the stack, so it is removed before that object goes out
    // of scope; a later call would otherwise reach a dead object.
    walker->mForwardAnimationCallbacks.RemoveCallbacksForObject(&listener);
}

} // namespace walk_animator_roles_test
