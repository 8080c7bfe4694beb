// The application loop's message pump and suspension, without an engine start: which
// messages reach the filters and the window, how a quit message ends a pass, the suspended
// pass's timing, the suspend callback and the frames skipped on resuming; and the render
// hand-off's skip, enable and dialog rules.
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_Headless.h"
#include "VirtualClock_Headless.h"

#include "PlatformClock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform_application_test {

std::vector<uint32_t>& Seen() {
    static std::vector<uint32_t> sSeen;
    return sSeen;
}

// Filters record what they are asked, as filter number * 1000 + message id.
bool RecordingFilter(const PlatformMessage& message, void* number) {
    Seen().push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(number)) * 1000 + message.mId);
    return false;
}
bool ConsumingFilter(const PlatformMessage& message, void* number) {
    RecordingFilter(message, number);
    return message.mId == 0x200;
}

std::vector<int32_t>& Waits() {
    static std::vector<int32_t> sWaits;
    return sWaits;
}
VirtualClock_Headless& Clock() {
    static VirtualClock_Headless sClock{VirtualClock_Headless::kTicksPerSecond};
    return sClock;
}
void RecordWait(int32_t milliseconds) {
    Waits().push_back(milliseconds);
    if (milliseconds > 0) {
        Clock().AdvanceMs(static_cast<uint64_t>(milliseconds));
    }
}

std::vector<bool>& SuspendCalls() {
    static std::vector<bool> sCalls;
    return sCalls;
}
void RecordSuspend(bool suspended) {
    SuspendCalls().push_back(suspended);
}

class PlatformApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Seen().clear();
        Waits().clear();
        SuspendCalls().clear();
        PlatformApplication::ClearMessages();
        // Every test starts with the application inactive, as a fresh process does: a test
        // that activates it leaves it so (its game time must run on).
        PlatformApplication::SetAppActive(false);
        PlatformSetClock(&Clock());
        PlatformApplication::SetWaitHook(&RecordWait);
        mpWindow = static_cast<GameWindow_Headless*>(GameWindow::Create());
    }
    void TearDown() override {
        PlatformApplication::RemoveMessageFilter(&RecordingFilter, reinterpret_cast<void*>(1));
        PlatformApplication::RemoveMessageFilter(&ConsumingFilter, reinterpret_cast<void*>(2));
        PlatformSetSuspended(false);
        PlatformSetSuspendCallback(nullptr);
        PlatformApplication::SetWaitHook(nullptr);
        PlatformApplication::ClearMessages();
        PlatformApplication::SetQuitRequested(false);
        GameEngine::SetRenderSkipFrames(0);
        GameWindow::Release();
        PlatformSetClock(nullptr);
    }
    static void Post(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) {
        PlatformApplication::PostMessage(PlatformMessage{id, wParam, lParam});
    }

    GameWindow_Headless* mpWindow = nullptr;
};

TEST_F(PlatformApplicationTest, RepeatedKeyDownsNeverReachAFilterOrTheWindow) {
    PlatformApplication::AddMessageFilter(&RecordingFilter, reinterpret_cast<void*>(1));
    struct Row {
        uint32_t mId;
        int64_t mLParam;
        bool mbDelivered;
    };
    const Row rows[] = {
        {PlatformMessage::kKeyDown, 0, true},
        {PlatformMessage::kKeyDown, PlatformMessage::kRepeatBit, false},
        {PlatformMessage::kSysKeyDown, PlatformMessage::kRepeatBit | 0x1E0001, false},
        {PlatformMessage::kSysKeyDown, 0x1E0001, true},
        {0x101, PlatformMessage::kRepeatBit, true}, // a key-up with the bit is not a repeat
    };
    for (const Row& row : rows) {
        Seen().clear();
        const uint64_t handled = mpWindow->GetHandledCount();
        Post(row.mId, 0, row.mLParam);
        PlatformPumpMessages();
        EXPECT_EQ(Seen().size(), row.mbDelivered ? 1u : 0u) << row.mId << " " << row.mLParam;
        EXPECT_EQ(mpWindow->GetHandledCount() - handled, row.mbDelivered ? 1u : 0u) << row.mId;
    }
}

TEST_F(PlatformApplicationTest, FiltersAreAskedFromTheLastRegisteredAndTheFirstTrueConsumes) {
    PlatformApplication::AddMessageFilter(&RecordingFilter, reinterpret_cast<void*>(1));
    PlatformApplication::AddMessageFilter(&ConsumingFilter, reinterpret_cast<void*>(2));
    const uint64_t handled = mpWindow->GetHandledCount();
    Post(0x200); // consumed by filter 2
    Post(0x201); // passes both
    PlatformPumpMessages();
    EXPECT_EQ(Seen(), (std::vector<uint32_t>{2000 + 0x200, 2000 + 0x201, 1000 + 0x201}));
    EXPECT_EQ(mpWindow->GetHandledCount() - handled, 1u);
}

TEST_F(PlatformApplicationTest, QuitStopsThePumpAndKeepsItsCode) {
    Post(0x201);
    Post(PlatformMessage::kQuit, 7);
    Post(0x202);
    PlatformPumpMessages();
    EXPECT_TRUE(PlatformApplication::IsQuitRequested());
    EXPECT_EQ(PlatformApplication::GetExitCode(), 7u);
    EXPECT_EQ(PlatformApplication::GetQueuedCount(), 1u) << "the message after the quit waits";
    // The window's Quit posts the quit message with code 1.
    PlatformApplication::ClearMessages();
    mpWindow->Quit();
    PlatformPumpMessages();
    EXPECT_EQ(PlatformApplication::GetExitCode(), 1u);
}

TEST_F(PlatformApplicationTest, SuspendingTwiceCallsTheScriptOnceAndResumingSkipsFrames) {
    PlatformSetSuspendCallback(&RecordSuspend);
    PlatformSetSuspended(true);
    PlatformSetSuspended(true);
    EXPECT_EQ(SuspendCalls(), (std::vector<bool>{true}));
    GameEngine::SetRenderSkipFrames(1);
    PlatformSetSuspended(false);
    PlatformSetSuspended(false);
    EXPECT_EQ(SuspendCalls(), (std::vector<bool>{true, false}));
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 4);
    // A larger count stays.
    PlatformSetSuspended(true);
    GameEngine::SetRenderSkipFrames(9);
    PlatformSetSuspended(false);
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 9);
}

TEST_F(PlatformApplicationTest, SuspendedPassesRunNoFrameAndKeepToThirtyASecond) {
    PlatformSetSuspended(true);
    const int32_t frame = GameEngine::GetFrameNumber();
    Clock().AdvanceMs(100);
    PlatformRunFrame(); // measured from an earlier pass, or from itself when first
    Waits().clear();
    PlatformRunFrame(); // follows at once: sleeps 30 ms
    Clock().AdvanceMs(40);
    PlatformRunFrame(); // a slow pass: no sleep
    EXPECT_EQ(GameEngine::GetFrameNumber(), frame) << "no game frame while suspended";
    // Each pass also yields: nothing is active, so a suspended pass waits until a message comes.
    EXPECT_EQ(Waits(), (std::vector<int32_t>{30, PlatformApplication::kWaitUntilMessage,
                                             PlatformApplication::kWaitUntilMessage}));
}

// A message posted from any thread ends a wait until one: the pump's back end is woken.
TEST_F(PlatformApplicationTest, PostingAMessageWakesTheWaiter) {
    static int sWakes = 0;
    sWakes = 0;
    PlatformApplication::SetWakeHook([] { ++sWakes; });
    std::thread poster([] { PlatformApplication::PostMessage(PlatformMessage{0x201, 0, 0}); });
    poster.join();
    Post(0x202);
    PlatformApplication::SetWakeHook(nullptr);
    Post(0x203);
    EXPECT_EQ(sWakes, 2);
    EXPECT_EQ(PlatformApplication::GetQueuedCount(), 3u);
}

TEST_F(PlatformApplicationTest, YieldWaitsOnlyWhileNothingIsActive) {
    PlatformSetSuspended(true);
    Clock().AdvanceMs(100);
    PlatformRunFrame(); // measures from a long time ago: no sleep
    Waits().clear();
    mpWindow->SetActive(true);
    Clock().AdvanceMs(100);
    PlatformRunFrame();
    mpWindow->SetActive(false);
    Post(PlatformMessage::kActivateApp, 1); // the window keeps the application's activity
    PlatformPumpMessages();
    Clock().AdvanceMs(100);
    PlatformRunFrame();
    Post(PlatformMessage::kActivateApp, 0);
    PlatformPumpMessages();
    Clock().AdvanceMs(100);
    PlatformRunFrame();
    EXPECT_EQ(Waits(), (std::vector<int32_t>{0, 0, PlatformApplication::kWaitUntilMessage}));
    // The deactivation stopped game time: the activation gives it back.
    Post(PlatformMessage::kActivateApp, 1);
    PlatformPumpMessages();
}

TEST_F(PlatformApplicationTest, InitializingAgainOnlyClearsTheQuitRequest) {
    ASSERT_TRUE(PlatformInitializeApplication());
    PlatformApplication::SetQuitRequested(true);
    EXPECT_TRUE(PlatformInitializeApplication());
    EXPECT_FALSE(PlatformApplication::IsQuitRequested());
    EXPECT_TRUE(PlatformApplication::IsInitialized());
    PlatformShutdownApplication();
    EXPECT_FALSE(PlatformApplication::IsInitialized());
    PlatformShutdownApplication();
    EXPECT_FALSE(PlatformApplication::IsInitialized());
}

TEST_F(PlatformApplicationTest, TheCursorShowsUnlessTheActiveWindowHidesItOverItsViewport) {
    struct Row {
        bool mbActive;
        bool mbShowSystemCursor;
        bool mbInside;
        bool mbVisible;
    };
    const Row rows[] = {{false, false, true, true},
                        {true, false, true, false},
                        {true, true, true, true},
                        {true, false, false, true}};
    static bool sInside = false;
    PlatformApplication::SetCursorQuery([](float& x, float& y) {
        x = sInside ? 0.5f : 1.5f;
        y = 0.5f;
        return true;
    });
    // The system cursor: a back end's hook, given the visibility when installed and at each
    // change.
    static std::vector<bool> sSystem;
    sSystem.clear();
    PlatformApplication::SetSystemCursorHook([](bool visible) { sSystem.push_back(visible); });
    EXPECT_EQ(sSystem, (std::vector<bool>{PlatformApplication::IsCursorVisible()}));
    sSystem.clear();
    PlatformSetCursorVisible(true);
    PlatformSetSuspended(true); // no game frame in these passes
    for (const Row& row : rows) {
        mpWindow->SetActive(row.mbActive);
        mpWindow->mbShowSystemCursor = row.mbShowSystemCursor;
        sInside = row.mbInside;
        PlatformRunFrame();
        EXPECT_EQ(PlatformApplication::IsCursorVisible(), row.mbVisible)
            << row.mbActive << row.mbShowSystemCursor << row.mbInside;
    }
    // Shown before the rows, hidden by the second, shown again by the third; the fourth
    // changes nothing.
    EXPECT_EQ(sSystem, (std::vector<bool>{true, false, true}));
    PlatformApplication::SetSystemCursorHook(nullptr);
    PlatformApplication::SetCursorQuery(nullptr);
    mpWindow->SetActive(false);
}

class RenderFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rendering on with no delay pending, whatever an earlier script call in this process
        // left behind.
        GameEngine::SetRenderEnabled(true);
        GameEngine::SetRenderSkipFrames(0);
        GameWindow::Create();
    }
    void TearDown() override {
        GameEngine::SetRenderSkipFrames(0);
        GameEngine::SetRenderEnabled(true);
        GameEngine::SetPendingTextDialog(0);
        GameWindow::Release();
    }
};

TEST_F(RenderFrameTest, RenderDelaySkipsExactlyThatManyHandOffs) {
    const int32_t built = GameEngine::GetRenderFrameNumber();
    GameEngine::SetRenderSkipFrames(3);
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(GameEngine::GetRenderFrameNumber(), built);
    // The fourth hand-off builds (no scene is open, so nothing is drawn and it answers false).
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(GameEngine::GetRenderFrameNumber(), built + 1);
}

TEST_F(RenderFrameTest, DisabledOrWindowlessBuildsNothingAndTheDialogIsServedAnyway) {
    GameEngine::SetRenderEnabled(false);
    GameEngine::SetPendingTextDialog(2);
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(GameEngine::GetPendingTextDialog(), 0) << "served at the end of a hand-off that built nothing";
    GameEngine::SetRenderEnabled(true);
    GameWindow::Release();
    const int32_t built = GameEngine::GetRenderFrameNumber();
    GameEngine::SetRenderSkipFrames(2);
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(GameEngine::GetRenderSkipFrames(), 1);
    GameEngine::SetRenderSkipFrames(0);
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(GameEngine::GetRenderFrameNumber(), built);
}

} // namespace platform_application_test
