// The playback-controller functions from scripts: the flag switches, the readers' answers for
// arguments that are no controller, times, weights, priorities, names, parents and pauses, the
// wait that resumes a script thread at the controller's end, and the script object's binding
// (its flag and counted reference, the release that ends a looping controller, the clean-up
// once Lua has collected the table).
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/Script/ScriptThread.h"

#include <string>
#include <vector>

namespace lua_playback_test {

using script_api_test::ScriptApiFixture;

class LuaPlaybackTest : public ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        PlaybackController::DeleteUnreferenced();
        mBaseCount = PlaybackController::GetCount();
    }
    void TearDown() override {
        mHeld.clear();
        ScriptApiFixture::TearDown(); // the script objects go with the state
        PlaybackController::KillAll();
        EXPECT_EQ(PlaybackController::GetCount(), mBaseCount);
    }
    // A held controller of the given length, its script object in the global name.
    PlaybackController& Make(const char* global, float length = 4.0f) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = length;
        mHeld.push_back(controller);
        ScriptManager::PushReflectedValue(mpState, controller.Get(),
                                          GetMetaClassDescription<PlaybackController>());
        lua_setglobal(mpState, global);
        return *controller;
    }
    void Update(float delta) { PlaybackController::UpdateAll(delta, delta); }

    std::vector<Ptr<PlaybackController>> mHeld;
    int32_t mBaseCount = 0;
};

TEST_F(LuaPlaybackTest, FlagSwitchesSetAndClearTheirBit) {
    PlaybackController& c = Make("c");
    const struct {
        const char* mFunction;
        uint32_t mBit;
    } cases[] = {
        {"ControllerSetLooping", 0x40},        {"ControllerSetMirrored", 0x8000000},
        {"ControllerSetEndPause", 0x20000},    {"ControllerSetBeginPause", 0x2000000},
        {"ControllerDisableTimeSync", 0x8000}, {"ControllerSetVoice", 0x2000},
        {"ControllerSetLanguage", 0x2000},     {"ControllerSetMusic", 0x10000},
        {"ControllerSetAmbient", 0x80000},     {"ControllerDrift", 0x40000},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mFunction);
        const uint32_t before = c.mFlags & ~test.mBit;
        c.mFlags = before;
        EXPECT_EQ(Call(std::string(test.mFunction) + "(c, true)"), "");
        EXPECT_EQ(c.mFlags, before | test.mBit);
        Call(std::string(test.mFunction) + "(c, false)");
        EXPECT_EQ(c.mFlags, before);
        Call(std::string(test.mFunction) + "(c, 1)"); // any value but nil and false is true
        EXPECT_EQ(c.mFlags, before | test.mBit);
        Call(std::string(test.mFunction) + "(c)"); // a missing argument is false
        EXPECT_EQ(c.mFlags, before);
    }
    // The language switch is the voice bit: clearing it clears what the voice switch set.
    Call("ControllerSetVoice(c, true) ControllerSetLanguage(c, false)");
    EXPECT_EQ(c.mFlags & PlaybackController::eFlag_Voice, 0u);
}

TEST_F(LuaPlaybackTest, ArgumentsThatAreNoControllerGiveTheFixedAnswers) {
    Make("c");
    Call("t = {} n = 3");
    const char* const arguments[] = {"nil", "t", "n", "'c'"};
    const struct {
        const char* mCall;
        const char* mExpect;
    } cases[] = {
        {"ControllerGetLength(%)", "nil:"},
        {"ControllerGetPriority(%)", "nil:"},
        {"ControllerGetChore(%)", "nil:"},
        {"ControllerGetParent(%)", "nil:"},
        {"ControllerGetTime(%)", "number:0"},
        {"ControllerGetContribution(%)", "number:0"},
        {"ControllerGetTimeScale(%)", "number:1"},
        {"ControllerIsPlaying(%)", "boolean:false"},
        {"ControllerIsPaused(%)", "boolean:false"},
        {"ControllerPlay(%)", ""},
        {"ControllerSetTime(%, 2)", ""},
        {"ControllerWait(%)", ""},
    };
    for (const char* argument : arguments) {
        for (const auto& test : cases) {
            std::string call = test.mCall;
            call.replace(call.find('%'), 1, argument);
            SCOPED_TRACE(call);
            EXPECT_EQ(Call("return " + call), test.mExpect);
        }
    }
    EXPECT_EQ(Call("return ControllerFind('nobody')"), "nil:");
}

TEST_F(LuaPlaybackTest, TimesWeightsAndPriorities) {
    PlaybackController& c = Make("c", 4.0f);
    Call("ControllerSetTimePercent(c, 0.5)");
    EXPECT_FLOAT_EQ(c.mTime, 2.0f);
    EXPECT_EQ(c.mFlags & PlaybackController::eFlag_TimeSetExplicitly, 0u); // not marked
    EXPECT_EQ(Call("return ControllerGetTime(c)"), "number:2");
    Call("ControllerSetTime(c, 1)");
    EXPECT_FLOAT_EQ(c.mTime, 1.0f);
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_TimeSetExplicitly, 0u);

    Call("ControllerSetVolume(c, 0.25)"); // the contribution, not the sound volume
    EXPECT_FLOAT_EQ(c.mContribution, 0.25f);
    EXPECT_FLOAT_EQ(c.mSoundVolume, 1.0f);
    EXPECT_EQ(Call("return ControllerGetContribution(c)"), "number:0.25");
    Call("ControllerSetSoundVolume(c, 0.5)");
    EXPECT_FLOAT_EQ(c.mSoundVolume, 0.5f);
    EXPECT_FLOAT_EQ(c.mContribution, 0.25f);

    Call("ControllerSetPriority(c, 2.9)");
    EXPECT_EQ(c.mPriority, 2);
    Call("ControllerSetPriority(c, -2.9)");
    EXPECT_EQ(Call("return ControllerGetPriority(c)"), "number:-2");

    Call("ControllerSetLength(c, 3) ControllerSetTimeScale(c, 2)");
    EXPECT_EQ(Call("return ControllerGetLength(c), ControllerGetTimeScale(c)"), "number:3 | number:2");
}

TEST_F(LuaPlaybackTest, PlayPauseStopAndTheirPredicates) {
    PlaybackController& c = Make("c");
    EXPECT_EQ(Call("return ControllerIsPlaying(c), ControllerIsPaused(c)"), "boolean:false | boolean:false");
    Call("ControllerPlay(c)");
    EXPECT_EQ(Call("return ControllerIsPlaying(c), ControllerIsPaused(c)"), "boolean:true | boolean:false");
    Call("ControllerPause(c)");
    EXPECT_EQ(Call("return ControllerIsPlaying(c), ControllerIsPaused(c)"), "boolean:true | boolean:true");
    Call("ControllerStop(c)");
    EXPECT_EQ(Call("return ControllerIsPlaying(c), ControllerIsPaused(c)"), "boolean:false | boolean:false");
    EXPECT_EQ(c.mFlags & PlaybackController::eFlag_Done, 0u); // stopped, not finished
    Call("ControllerKill(c)");
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_Done, 0u);
}

TEST_F(LuaPlaybackTest, NamesParentsAndInheritedPauses) {
    PlaybackController& root = Make("root");
    PlaybackController& middle = Make("middle");
    PlaybackController& leaf = Make("leaf");
    middle.SetParent(Ptr<PlaybackController>(&root));
    leaf.SetParent(Ptr<PlaybackController>(&middle));
    Call("ControllerSetName(middle, 'walk') ControllerSetName(leaf, 'walk')");
    EXPECT_EQ(Call("return ControllerFind('walk') == leaf"), "boolean:true"); // the newest
    EXPECT_EQ(Call("return ControllerFind('WALK') == leaf"), "boolean:true");

    EXPECT_EQ(Call("return ControllerGetParent(leaf) == root, ControllerGetParent(leaf, true) == root"),
              "boolean:true | boolean:true");
    EXPECT_EQ(Call("return ControllerGetParent(leaf, false) == middle"), "boolean:true");
    EXPECT_EQ(Call("return ControllerGetParent(root) == root, ControllerGetParent(root, false)"),
              "boolean:true | nil:");

    root.mFlags |= PlaybackController::eFlag_Paused;
    EXPECT_EQ(Call("return ControllerIsPaused(leaf)"), "boolean:true");
    root.mFlags &= ~PlaybackController::eFlag_Paused;
    leaf.mFlags |= PlaybackController::eFlag_Paused; // a child's own flag is not consulted
    EXPECT_EQ(Call("return ControllerIsPaused(leaf)"), "boolean:false");
    leaf.mFlags &= ~PlaybackController::eFlag_Paused;
    PlaybackController::KillAll(); // the links of the tree hold each other
}

TEST_F(LuaPlaybackTest, WaitResumesTheThreadAtTheControllersEnd) {
    PlaybackController& c = Make("c", 1.0f);
    Run("step = 0 ControllerWait(c) step = 1"); // not started: returns at once
    EXPECT_EQ(Call("return step"), "number:1");

    Call("ControllerPlay(c)");
    Run("step = 0 ControllerWait(c) step = 1");
    EXPECT_EQ(Call("return step"), "number:0");
    EXPECT_EQ(c.mEndCallbacks.GetNumCallbacks(), 1u);
    Update(0.5f); // clears the start
    Update(0.5f);
    Frame();
    EXPECT_EQ(Call("return step"), "number:0");
    // Past the end: the end callbacks run (at the end or the update after) and resume it there.
    Update(0.6f);
    Update(0.1f);
    EXPECT_EQ(Call("return step"), "number:1");
    EXPECT_EQ(c.mEndCallbacks.GetNumCallbacks(), 0u);

    Make("k", 1.0f);
    Call("ControllerPlay(k)");
    Run("killed = false ControllerWait(k) killed = true");
    Call("ControllerKill(k)");
    EXPECT_EQ(Call("return killed"), "boolean:true");
}

TEST_F(LuaPlaybackTest, AFadeOutOfZeroEndsTheControllerWithoutResumingAWaitingThread) {
    PlaybackController& c = Make("c", 1.0f);
    Call("ControllerPlay(c)");
    Run("resumed = false ControllerWait(c) resumed = true");
    Call("ControllerFadeOut(c, 0)");
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_Done, 0u);
    Frame();
    EXPECT_EQ(Call("return resumed"), "boolean:false");
    // A killed thread lets go of the controller and leaves its end callbacks: the test's own
    // reference and the script object's remain.
    ScriptManager::KillAllThreads(mpState);
    EXPECT_EQ(c.mEndCallbacks.GetNumCallbacks(), 0u);
    EXPECT_EQ(c.mRefCount.Get(), 2);
}

TEST_F(LuaPlaybackTest, FadesStartFromTheEffectiveContribution) {
    PlaybackController& c = Make("c", 4.0f);
    Call("ControllerPlay(c) ControllerSetContribution(c, 0.5) ControllerFadeTo(c, 2, 1, true)");
    EXPECT_FLOAT_EQ(c.mFade.mFrom, 0.5f);
    EXPECT_FLOAT_EQ(c.mFade.mTo, 1.0f);
    EXPECT_FLOAT_EQ(c.mFade.mDuration, 2.0f);
    EXPECT_EQ(c.mFade.mMode, 0);
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_PauseAtFadeEnd, 0u);
    Call("ControllerFadeOut(c, 1, true)");
    EXPECT_EQ(c.mFade.mMode, 1);
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_FadingOut, 0u);
    Call("ControllerFadeIn(c, 1)");
    EXPECT_EQ(c.mFade.mMode, 0);
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_FadingIn, 0u);
}

// Under a parent at half contribution a child's fade starts where the child shows: its
// effective contribution does not drop to a quarter when the fade begins, and the fade ends at
// the target times the parent's share.
TEST_F(LuaPlaybackTest, AFadeToUnderAWeakParentStartsWhereTheChildShows) {
    PlaybackController& parent = Make("parent", 4.0f);
    PlaybackController& child = Make("child", 4.0f);
    child.SetParent(Ptr<PlaybackController>(&parent));
    Call("ControllerPlay(parent) ControllerSetContribution(parent, 0.5)");
    EXPECT_EQ(Call("return ControllerGetContribution(child)"), "number:0.5");

    Call("ControllerFadeTo(child, 1, 0)");
    EXPECT_EQ(Call("return ControllerGetContribution(child)"), "number:0.5");
    EXPECT_FLOAT_EQ(child.mFade.mFrom, 1.0f);
    EXPECT_NE(child.mFlags & PlaybackController::eFlag_FadeRunning, 0u);

    // Play does not mark a child that is in the mix through its parent as started; the fade
    // advances with the child, so it is started here, and runs its linear steps to the end.
    child.mFlags |= PlaybackController::eFlag_Started;
    for (int frame = 0; frame < 12; ++frame) {
        Update(0.1f);
    }
    EXPECT_EQ(child.mFlags & PlaybackController::eFlag_FadeRunning, 0u);
    EXPECT_EQ(Call("return ControllerGetContribution(child)"), "number:0");
    PlaybackController::KillAll(); // the links of the tree hold each other
}

TEST_F(LuaPlaybackTest, TheScriptObjectBindsAndLetsGo) {
    PlaybackController& c = Make("c");
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_ScriptBound, 0u);
    String name;
    ASSERT_EQ(Meta::PerformOperation(&c, GetMetaClassDescription<PlaybackController>(), nullptr,
                                     MetaOperation_GetObjectName, &name),
              MetaOpResult_Succeed);
    EXPECT_EQ(name, String("Controller"));

    // Letting go of a playing looping controller ends it at the next pass; a drifting one, and
    // one a script holds again by then, play on.
    Call("ControllerPlay(c) ControllerSetLooping(c, true)");
    PlaybackController& drifting = Make("d");
    Call("ControllerPlay(d) ControllerSetLooping(d, true) ControllerDrift(d, true)");
    PlaybackController& again = Make("e");
    Call("ControllerPlay(e) ControllerSetLooping(e, true)");
    Update(0.1f);
    Update(0.1f);
    for (PlaybackController* controller : {&c, &drifting, &again}) {
        ScriptManager::DestroyScriptObject(ScriptManager::FindScriptObject(controller));
    }
    ScriptManager::PushReflectedValue(mpState, &again, GetMetaClassDescription<PlaybackController>());
    lua_setglobal(mpState, "e");
    EXPECT_EQ(c.mFlags & PlaybackController::eFlag_ScriptBound, 0u);
    EXPECT_EQ(c.mFlags & PlaybackController::eFlag_Done, 0u) << "never inside the release itself";
    EXPECT_EQ(c.mRefCount.Get(), 2) << "the released script object's reference waits for the pass";
    Update(0.1f);
    EXPECT_NE(c.mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(drifting.mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(again.mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(c.mRefCount.Get(), 1);
    EXPECT_EQ(again.mRefCount.Get(), 2) << "the test's and the new script object's";

    // The script object holds one reference however often the controller is pushed: a finished
    // controller nothing else holds stays readable while the script keeps its table, and the
    // clean-up deletes it once Lua has collected the table.
    PlaybackController& kept = Make("kept", 2.0f);
    mHeld.pop_back();
    Call("ControllerKill(kept) again = ControllerGetParent(kept)");
    EXPECT_EQ(kept.mRefCount.Get(), 1);
    Update(0.1f);
    PlaybackController::DeleteUnreferenced();
    EXPECT_EQ(Call("return ControllerGetLength(kept), again == kept, ControllerIsPlaying(kept)"),
              "number:2 | boolean:true | boolean:false");
    const int32_t withIt = PlaybackController::GetCount();
    Call("kept = nil again = nil collectgarbage()");
    EXPECT_EQ(PlaybackController::GetCount(), withIt) << "deleted by the clean-up, not by the collector";
    Update(0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), withIt - 1);
}

} // namespace lua_playback_test
