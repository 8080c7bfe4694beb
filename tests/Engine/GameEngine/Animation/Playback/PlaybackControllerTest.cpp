// Playback controllers: time, ends, pauses, wraps, fades, trees and deletion, driven through
// UpdateAll as the frame drives them.
#include "GameEngine/Animation/Playback/PlaybackController.h"

#include "Core/Delegate/FunctionImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace playback_controller_test {

std::vector<PlaybackController*>& Log() {
    static std::vector<PlaybackController*> sLog;
    return sLog;
}
void Record(PlaybackController* controller) {
    Log().push_back(controller);
}
void Hook(Callbacks& callbacks) {
    callbacks.AddCallback(std::make_unique<FunctionImpl<void(PlaybackController*)>>(&Record));
}

class PlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlaybackController::DeleteUnreferenced();
        Log().clear();
        mBaseCount = PlaybackController::GetCount();
    }
    void TearDown() override {
        mHeld.clear();
        PlaybackController::KillAll(); // ends the trees, whose links hold each other
        EXPECT_EQ(PlaybackController::GetCount(), mBaseCount);
    }
    Ptr<PlaybackController> Make(float length, uint32_t flags = 0) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = length;
        controller->mFlags |= flags;
        mHeld.push_back(controller);
        return controller;
    }

    std::vector<Ptr<PlaybackController>> mHeld;
    int32_t mBaseCount = 0;
};

TEST_F(PlaybackControllerTest, SetTimeClampsWrapsAndRejectsNonFiniteTimes) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float mLength;
        bool mbLooping;
        float mTime;
        float mExpectTime;
        float mExpectLength;
    } cases[] = {
        {0.0f, false, 5.0f, 5.0f, 5.0f},    // a length of 0 takes the time
        {2.0f, false, -0.5f, 1.5f, 2.0f},   // negative counts back from the end
        {2.0f, false, 3.0f, 2.0f, 2.0f},    // past the end without looping: the end
        {2.0f, true, 3.0f, 1.0f, 2.0f},     // with looping: wrapped
        {2.0f, false, inf, 2.0f, 2.0f},     // clamped to the end first
        {2.0f, true, inf, 0.0f, 2.0f},      // fmod of infinity is not finite: 0
        {2.0f, false, 1.0e30f, 2.0f, 2.0f}, //
        {0.0f, false, inf, 0.0f, 0.0f},     // a non-finite time never becomes the length
        {0.0f, false, 1.0e30f, 0.0f, 0.0f}, {2.0f, false, std::nanf(""), 0.0f, 2.0f},
    };
    for (const Case& c : cases) {
        Ptr<PlaybackController> controller =
            Make(c.mLength, c.mbLooping ? uint32_t{PlaybackController::eFlag_Looping} : 0u);
        controller->SetTime(c.mTime);
        EXPECT_FLOAT_EQ(controller->mTime, c.mExpectTime) << c.mLength << " " << c.mTime;
        EXPECT_FLOAT_EQ(controller->mCurrentTime, c.mExpectTime);
        EXPECT_FLOAT_EQ(controller->mLength, c.mExpectLength);
    }
}

TEST_F(PlaybackControllerTest, AShortControllerEndsAtItsFirstAdvance) {
    Ptr<PlaybackController> controller = Make(0.00009f);
    Hook(controller->mEndCallbacks);
    controller->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f); // the frame it started: only the flag clears
    EXPECT_TRUE(Log().empty());
    PlaybackController::UpdateAll(0.1f, 0.1f);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_MixerActive, 0u);
}

TEST_F(PlaybackControllerTest, AnEndIsHandledTheFrameAfterTheLastTime) {
    Ptr<PlaybackController> controller = Make(1.0f);
    Hook(controller->mEndCallbacks);
    controller->Play();
    PlaybackController::UpdateAll(0.5f, 0.5f);
    PlaybackController::UpdateAll(0.6f, 0.6f);
    EXPECT_FLOAT_EQ(controller->mTime, 0.6f);
    PlaybackController::UpdateAll(0.6f, 0.6f);
    EXPECT_FLOAT_EQ(controller->mTime, 1.0f);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_EndReached, 0u);
    EXPECT_TRUE(Log().empty());
    PlaybackController::UpdateAll(0.0f, 0.0f); // a frame without time handles nothing
    EXPECT_TRUE(Log().empty());
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_FALSE(controller->IsPlaying());
}

TEST_F(PlaybackControllerTest, EndPauseAndBeginPauseStopAtTheEdgesAndStayInTheMix) {
    struct Case {
        uint32_t mFlag;
        float mScale;
        float mExpectTime;
    } cases[] = {{PlaybackController::eFlag_EndPause, 1.0f, 2.0f},
                 {PlaybackController::eFlag_BeginPause, -1.0f, 0.0f}};
    for (const Case& c : cases) {
        Log().clear();
        Ptr<PlaybackController> controller = Make(2.0f, c.mFlag);
        controller->mTimeScale = c.mScale;
        controller->SetTime(1.0f);
        Hook(controller->mEndCallbacks);
        controller->Play();
        PlaybackController::UpdateAll(0.1f, 0.1f);
        PlaybackController::UpdateAll(1.5f, 1.5f);
        EXPECT_FLOAT_EQ(controller->mTime, c.mExpectTime);
        EXPECT_TRUE(controller->IsPaused());
        PlaybackController::UpdateAll(0.1f, 0.1f);
        EXPECT_EQ(Log().size(), 1u);
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    }
}

TEST_F(PlaybackControllerTest, LoopingWrapsAsOftenAsTheDeltaAsks) {
    struct Case {
        float mScale;
        float mStart;
        float mDelta;
        float mExpectTime;
        int32_t mExpectLoops;
    } cases[] = {
        {1.0f, 0.9f, 1.3f, 0.2f, 2},   // 2.2 wraps twice
        {1.0f, 0.9f, 3.3f, 0.2f, 4},   // 4.2 wraps four times
        {1.0f, 0.9f, 0.05f, 0.95f, 0}, //
        {-1.0f, 0.1f, 0.3f, 0.8f, 1},  // backwards past 0
        {1.0f, 0.5f, 1000.25f, 0.75f, 1000},
    };
    for (const Case& c : cases) {
        Ptr<PlaybackController> controller = Make(1.0f, PlaybackController::eFlag_Looping);
        controller->mTimeScale = c.mScale;
        controller->SetTime(c.mStart);
        controller->Play();
        PlaybackController::UpdateAll(0.1f, 0.1f); // start frame
        PlaybackController::UpdateAll(c.mDelta, c.mDelta);
        EXPECT_NEAR(controller->mTime, c.mExpectTime, 1e-3f) << c.mDelta;
        EXPECT_EQ(controller->mLoops, c.mExpectLoops) << c.mDelta;
    }
}

TEST_F(PlaybackControllerTest, AnInfiniteTimeScaleNeitherHangsNorLeavesANonFiniteTime) {
    Ptr<PlaybackController> controller = Make(1.0f, PlaybackController::eFlag_Looping);
    controller->mTimeScale = std::numeric_limits<float>::infinity();
    controller->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_TRUE(std::isfinite(controller->mTime));
    controller->mTimeScale = 1.0e30f;
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_TRUE(std::isfinite(controller->mTime));
    EXPECT_GE(controller->mTime, 0.0f);
    EXPECT_LE(controller->mTime, 1.0f);
}

TEST_F(PlaybackControllerTest, AZeroDeltaAdvancesNothingButStillDeletesUnreferencedControllers) {
    Ptr<PlaybackController> kept = Make(1.0f);
    kept->Play();
    new PlaybackController(); // never held
    const int32_t before = PlaybackController::GetCount();
    PlaybackController::UpdateAll(0.0f, 0.0f);
    EXPECT_EQ(PlaybackController::GetCount(), before - 1);
    EXPECT_NE(kept->mFlags & PlaybackController::eFlag_StartedThisFrame, 0u);
    EXPECT_FLOAT_EQ(kept->mTime, 0.0f);
}

TEST_F(PlaybackControllerTest, ReleasedControllersGoAtTheNextUpdateHeldOnesStay) {
    const int32_t before = PlaybackController::GetCount();
    Ptr<PlaybackController> parent(new PlaybackController());
    Ptr<PlaybackController> child(new PlaybackController());
    parent->mLength = child->mLength = 5.0f;
    child->SetParent(parent);
    parent->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), before + 2);
    // The tree links count: the child is referenced by its parent and the parent by the child.
    child.Release();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), before + 2);
    // Finishing the parent detaches the child; once nobody holds either, both go.
    parent->Kill();
    parent.Release();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), before);
}

TEST_F(PlaybackControllerTest, FadesFollowTheirModeAndEndAsTheyShould) {
    // Mode 0 steps linearly per frame; mode 1 follows the curve over the controller's time,
    // mode 2 over the elapsed frame time. Values after 0.25 s of a 1 s fade-in.
    const float curve = ((1.5f - 0.25f) * 0.25f + 0.5f) * 0.25f;
    struct Case {
        int32_t mMode;
        float mExpect;
    } cases[] = {{0, 0.25f}, {1, curve}, {2, curve}, {7, 0.0f}};
    for (const Case& c : cases) {
        Ptr<PlaybackController> controller = Make(10.0f);
        controller->FadeIn(1.0f, c.mMode);
        EXPECT_FLOAT_EQ(controller->mEffectiveContribution, 0.0f);
        PlaybackController::UpdateAll(0.25f, 0.25f); // start frame
        PlaybackController::UpdateAll(0.25f, 0.25f);
        EXPECT_NEAR(controller->mEffectiveContribution, c.mExpect, 1e-5f) << c.mMode;
        EXPECT_NEAR(controller->mMixerContribution, c.mExpect, 1e-5f) << c.mMode;
    }
    // A fade-out ends the controller when it completes.
    Ptr<PlaybackController> out = Make(10.0f);
    Hook(out->mEndCallbacks);
    Hook(out->mFadeDoneCallbacks);
    out->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    out->FadeOut(0.5f, 0);
    PlaybackController::UpdateAll(0.3f, 0.3f);
    EXPECT_NEAR(out->mContribution, 0.4f, 1e-5f);
    PlaybackController::UpdateAll(0.3f, 0.3f);
    EXPECT_FLOAT_EQ(out->mContribution, 0.0f);
    EXPECT_EQ(Log().size(), 1u); // the fade is done
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(Log().size(), 2u); // the end
    EXPECT_NE(out->mFlags & PlaybackController::eFlag_Done, 0u);
}

TEST_F(PlaybackControllerTest, FadeEdgeCases) {
    Ptr<PlaybackController> gone = Make(5.0f);
    gone->Play();
    gone->FadeOut(0.0f, 0);
    EXPECT_NE(gone->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_FALSE(gone->IsPlaying());

    Ptr<PlaybackController> silent = Make(5.0f);
    silent->SetContribution(0.0f);
    silent->FadeIn(1.0f, 0);
    EXPECT_TRUE(silent->IsPlaying());
    EXPECT_EQ(silent->mFlags & PlaybackController::eFlag_FadeRunning, 0u);
    EXPECT_FLOAT_EQ(silent->mEffectiveContribution, 0.0f);

    // A time-based fade keeps its progress across a wrap.
    Ptr<PlaybackController> looping = Make(1.0f, PlaybackController::eFlag_Looping);
    looping->SetTime(0.5f);
    looping->FadeIn(1.0f, 1);
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(0.25f, 0.25f); // 0.75
    PlaybackController::UpdateAll(0.5f, 0.5f);   // 1.25 wraps to 0.25: progress 0.75
    const float p = 0.75f;
    EXPECT_NEAR(looping->mContribution, ((1.5f - p) * p + 0.5f) * p, 1e-5f);
}

TEST_F(PlaybackControllerTest, AChildUnderAWeakParentFinishesItsFadeWithoutSquaringTheParent) {
    Ptr<PlaybackController> parent = Make(10.0f);
    parent->SetContribution(0.5f);
    Ptr<PlaybackController> child = Make(10.0f);
    child->SetParent(parent);
    parent->Play();
    EXPECT_FLOAT_EQ(child->mEffectiveContribution, 0.5f);
    child->mFlags |= PlaybackController::eFlag_Started;
    child->FadeIn(0.5f, 0);
    EXPECT_FLOAT_EQ(child->mFade.mTo, 1.0f);
    PlaybackController::UpdateAll(0.1f, 0.1f);
    for (int frame = 0; frame < 5; ++frame) {
        PlaybackController::UpdateAll(0.11f, 0.11f);
    }
    EXPECT_EQ(child->mFlags & PlaybackController::eFlag_FadeRunning, 0u);
    EXPECT_FLOAT_EQ(child->mContribution, 1.0f);
    EXPECT_FLOAT_EQ(child->mEffectiveContribution, 0.5f);
    EXPECT_FLOAT_EQ(child->mMixerContribution, 0.5f);
}

TEST_F(PlaybackControllerTest, TreesShareContributionVolumeMixStateAndTime) {
    Ptr<PlaybackController> parent = Make(4.0f);
    parent->Play();
    parent->SetContribution(0.5f);
    parent->SetSoundVolume(0.5f);
    Ptr<PlaybackController> child = Make(4.0f, PlaybackController::eFlag_SyncToParent);
    child->SetContribution(0.5f);
    child->SetParent(parent);
    // Re-parenting under an active parent enters the mix without marking the child started.
    EXPECT_NE(child->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    EXPECT_EQ(child->mFlags & PlaybackController::eFlag_Started, 0u);
    EXPECT_FLOAT_EQ(child->mEffectiveContribution, 0.25f);
    EXPECT_FLOAT_EQ(child->mMixerContribution, 0.25f);
    EXPECT_FLOAT_EQ(child->mEffectiveSoundVolume, 0.5f);
    parent->SetTime(1.5f);
    EXPECT_FLOAT_EQ(child->mCurrentTime, 1.5f);
    EXPECT_EQ(child->GetRoot(), parent.Get());
    Set<Ptr<PlaybackController>> children;
    PlaybackController::CollectChildren(parent.Get(), children);
    EXPECT_EQ(children.size(), 1u);
    // Finishing the root takes the whole tree out of the mix and detaches the child.
    parent->Finish();
    EXPECT_EQ(child->mFlags & PlaybackController::eFlag_MixerActive, 0u);
    EXPECT_FALSE(child->mpParent);
    EXPECT_FLOAT_EQ(child->mEffectiveContribution, 0.5f);
    EXPECT_FLOAT_EQ(child->mMixerContribution, 0.0f);
}

// Children that follow the parent's time, made so before and after joining it, among children
// that do not; one leaving stops following while the other goes on.
TEST_F(PlaybackControllerTest, OnlyFollowingChildrenTakeTheParentsTime) {
    Ptr<PlaybackController> parent = Make(4.0f);
    Ptr<PlaybackController> before = Make(4.0f, PlaybackController::eFlag_SyncToParent);
    Ptr<PlaybackController> after = Make(4.0f);
    Ptr<PlaybackController> own = Make(4.0f);
    before->SetParent(parent);
    own->SetParent(parent);
    after->SetParent(parent);
    after->SyncTimeToParent();
    after->SyncTimeToParent(); // twice is once
    parent->SetTime(1.0f);
    EXPECT_FLOAT_EQ(before->mCurrentTime, 1.0f);
    EXPECT_FLOAT_EQ(after->mCurrentTime, 1.0f);
    EXPECT_FLOAT_EQ(own->mCurrentTime, 0.0f);
    after->DetachFromParent(parent.Get());
    parent->SetTime(2.0f);
    EXPECT_FLOAT_EQ(before->mCurrentTime, 2.0f);
    EXPECT_FLOAT_EQ(after->mCurrentTime, 0.0f); // back to its own time
    before->DetachFromParent(parent.Get());
    parent->SetTime(3.0f);
    EXPECT_FLOAT_EQ(before->mCurrentTime, 0.0f);
    // Joining again follows again.
    before->SetParent(parent);
    EXPECT_FLOAT_EQ(before->mCurrentTime, 3.0f);
    parent->SetTime(3.5f);
    EXPECT_FLOAT_EQ(before->mCurrentTime, 3.5f);
}

TEST_F(PlaybackControllerTest, FindReturnsTheLaterOfTwoNamesakes) {
    Ptr<PlaybackController> first = Make(1.0f);
    Ptr<PlaybackController> second = Make(1.0f);
    first->mName = Symbol("walk");
    second->mName = Symbol("walk");
    EXPECT_EQ(PlaybackController::Find(Symbol("walk")), second.Get());
    EXPECT_EQ(PlaybackController::Find(Symbol("run")), nullptr);
}

TEST_F(PlaybackControllerTest, KillAllEndsEveryControllerAndDeletesTheUnheld) {
    Ptr<PlaybackController> a = Make(3.0f, PlaybackController::eFlag_Looping);
    Hook(a->mEndCallbacks);
    a->Play();
    new PlaybackController();
    const int32_t before = PlaybackController::GetCount();
    PlaybackController::KillAll();
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_NE(a->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(PlaybackController::GetCount(), before - 1);
}

// The script object's release is applied by the next pass, never inside the release itself
// (Lua's collector lets go in the middle of any allocation).
TEST_F(PlaybackControllerTest, ALoopingControllerWhoseScriptObjectGoesEndsUnlessItDrifts) {
    Ptr<PlaybackController> looping = Make(3.0f, PlaybackController::eFlag_Looping);
    Ptr<PlaybackController> drifting =
        Make(3.0f, PlaybackController::eFlag_Looping | PlaybackController::eFlag_Drift);
    const int32_t held = looping->mRefCount.Get();
    for (PlaybackController* controller : {looping.Get(), drifting.Get()}) {
        controller->OnScriptObjectBound();
        controller->OnScriptObjectBound(); // a second push of the same object counts once
        EXPECT_EQ(controller->mRefCount.Get(), held + 1);
        controller->Play();
        controller->OnScriptObjectReleased();
    }
    EXPECT_EQ(looping->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(looping->mRefCount.Get(), held + 1) << "held until the pass";
    PlaybackController::DeleteUnreferenced();
    EXPECT_NE(looping->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(drifting->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_EQ(looping->mRefCount.Get(), held);
    EXPECT_EQ(drifting->mRefCount.Get(), held);
}

// A chore sets the times of a thousand controllers a frame: the fields setting a time reads and
// writes (current time, flags, length, time, synced-child count) sit in one cache line of every
// pooled controller.
TEST_F(PlaybackControllerTest, TheTimeFieldsOfEveryPooledControllerShareOneCacheLine) {
    for (int32_t index = 0; index < 16; ++index) {
        PlaybackController* controller = Make(1.0f).Get();
        const auto first = reinterpret_cast<uintptr_t>(&controller->mCurrentTime);
        const auto last = reinterpret_cast<uintptr_t>(&controller->mSyncedChildCount + 1) - 1;
        EXPECT_EQ(first / 64, last / 64) << "controller " << index;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(controller) % 32, 0u) << "controller " << index;
    }
}

} // namespace playback_controller_test
