/*
 * Drives the headless window through window messages and checks what follows in the input queue,
 * preferences, time scale, quit state and render device. Most messages go through Send, which
 * posts and pumps them as a back end would; tests that need the handled flag or the result call
 * ProcessWindowMessage directly. The fixture gives each test a new window in play mode with its
 * own preferences. Queued input stays until TakeEvents empties it, so a test takes the events of
 * one step before it judges the next.
 */
#include "Engine/GameEngine/Application/Window/GameWindowTestSupport.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/Window/GameWindowMode.h"
#include "GameEngine/Application/Window/GameWindow_PlayMode.h"
#include "GameEngine/Application/Window/UsKeyboardLayout.h"
#include "Input/InputCodes.h"

namespace game_window_test {

using window_test::CodeType;
using window_test::WindowFixture;
namespace WM = WindowMessage;

// Scan codes name key positions, not characters. The window turns them into virtual keys through
// the US layout, so 0x10 arrives in the queue as 0x51, 'Q'.
constexpr uint32_t kScanQ = 0x10;
constexpr uint32_t kScanA = 0x1E;
constexpr uint32_t kScanReturn = 0x1C;

class GameWindowTest : public WindowFixture {};

TEST_F(GameWindowTest, ConstructionLeavesAHiddenWindowInPlayModeWithInputOn) {
    EXPECT_EQ(GameWindow::GetGlobal(), mpWindow);
    EXPECT_NE(mpWindow->GetNativeHandle(), 0u);
    EXPECT_FALSE(mpWindow->IsVisible());
    EXPECT_EQ(mpWindow->GetWindowPosition(), (InputPoint{30, 30}));
    Rect client;
    mpWindow->GetClientRect(client);
    // The client rectangle starts at (0, 0) even though the window stands at (30, 30).
    EXPECT_EQ(client, Rect(0, 0, 1024, 576));
    EXPECT_EQ(mpWindow->GetTitle(), String("Pellomar Games"));
    EXPECT_EQ(mpWindow->GetGameMode()->GetModeIndex(), GameWindow_GameMode::kPlayMode);
    EXPECT_TRUE(InputMapper::IsInputEnabled());
    EXPECT_FALSE(mpWindow->GetShowSystemCursor()) << "the play mode hides the system cursor";
}

TEST_F(GameWindowTest, WindowSizeAndNamePreferencesShapeANewWindow) {
    struct Row {
        bool mbSize;
        Vector2 mSize;
        InputPoint mExpected;
    };
    // A stored size is truncated, not rounded: 1280.9 by 720.9 gives 1280 by 720. The second row
    // stores an integer under the size key, and a value of the wrong type gives the default 1024
    // by 576.
    const Row rows[] = {{true, Vector2(1280.9f, 720.9f), {1280, 720}}, {false, Vector2(), {1024, 576}}};
    for (const Row& row : rows) {
        // Size and name are read when a window is created, so the current one has to go first. The
        // fixture's mpWindow is not used after this point; the test works with the pointer that
        // Create returns.
        GameWindow::Release();
        // Removes the previous row's value, so that each row sets its own on an absent key.
        mPreferences.RemoveKey(Symbol(EnginePreferences::kWindowSizeKeyName));
        if (row.mbSize) {
            mPreferences.SetKeyValue(Symbol(EnginePreferences::kWindowSizeKeyName), row.mSize);
        } else {
            mPreferences.SetKeyValue(Symbol(EnginePreferences::kWindowSizeKeyName), int32_t{7});
        }
        mPreferences.SetKeyValue(Symbol(GameWindow_PC::kWindowNameKey), String("My Game"));
        auto* window = static_cast<GameWindow_Headless*>(GameWindow::Create());
        EXPECT_EQ(window->GetClientSize(), row.mExpected);
        EXPECT_EQ(window->GetTitle(), String("My Game"));
    }
}

TEST_F(GameWindowTest, AltEnterTogglesTheWindowedPreferenceAndAltF4Quits) {
    const Symbol windowed(EnginePreferences::kWindowedKeyName);
    Send(WM::kSysKeyDown, WM::kVkReturn);
    // Stops the test here if the key was not written, because the next line dereferences the
    // value.
    ASSERT_NE(mPreferences.GetKeyValue<bool>(windowed), nullptr);
    EXPECT_FALSE(*mPreferences.GetKeyValue<bool>(windowed)) << "windowed: asks for fullscreen";
    // The message changes the preference, and the test switches the device itself. The second
    // Alt+Enter therefore starts from fullscreen and must write the opposite value.
    mpWindow->SetDesktopSize(InputPoint{1920, 1080});
    RenderDevice::SetWindowed(false);
    EXPECT_TRUE(mpWindow->IsFullscreen());
    Send(WM::kSysKeyDown, WM::kVkReturn);
    EXPECT_TRUE(*mPreferences.GetKeyValue<bool>(windowed)) << "fullscreen: asks for windowed";
    EXPECT_FALSE(PlatformApplication::IsQuitRequested());

    Send(WM::kSysKeyDown, 'X');
    EXPECT_FALSE(PlatformApplication::IsQuitRequested()) << "other system keys do nothing";
    EXPECT_TRUE(TakeEvents().empty()) << "system keys queue nothing";
    for (const uint32_t message : {static_cast<uint32_t>(WM::kSysKeyDown), WM::kClose}) {
        // Clears the flag left by the previous message, so that the close message has to raise it
        // by its own effect.
        PlatformApplication::SetQuitRequested(false);
        Send(message, WM::kVkF4);
        Send(WM::kMove); // the quit message is taken by the next pump
        EXPECT_TRUE(PlatformApplication::IsQuitRequested()) << message;
        EXPECT_EQ(PlatformApplication::GetExitCode(), 1u);
        EXPECT_NE(mpWindow->GetNativeHandle(), 0u) << "the native window stays";
    }
}

TEST_F(GameWindowTest, FullscreenClientRectIsTheFullscreenSize) {
    mpWindow->SetDesktopSize(InputPoint{1920, 1080});
    // The fractions show that the size is truncated: rounding would make 1920.7 into 1921.
    RenderDevice::SetFullscreenSize(Vector2(1920.7f, 1080.2f));
    RenderDevice::SetWindowed(false);
    Rect client;
    mpWindow->GetClientRect(client);
    EXPECT_EQ(client, Rect(0, 0, 1920, 1080));
}

TEST_F(GameWindowTest, DeactivationStopsGameTimeAndActivationRestoresIt) {
    // A scale other than the usual 1 tells restoring the saved value apart from resetting to the
    // default.
    GameEngine::SetTimeScale(2.5f);
    // The pause count is static, so the test compares it with its starting value rather than with
    // zero.
    const int32_t paused = GameWindow::GetMediaPauseCount();
    Send(WM::kActivateApp, 1);
    EXPECT_EQ(GameEngine::GetTimeScale(), 2.5f) << "an activation without a deactivation changes nothing";
    EXPECT_TRUE(PlatformApplication::IsAppActive());
    Send(WM::kActivateApp, 0);
    EXPECT_EQ(GameEngine::GetTimeScale(), 0.0f);
    EXPECT_EQ(mpWindow->GetSavedTimeScale(), 2.5f);
    EXPECT_EQ(GameWindow::GetMediaPauseCount(), paused + 1);
    EXPECT_FALSE(PlatformApplication::IsAppActive());
    Send(WM::kActivateApp, 1);
    EXPECT_EQ(GameEngine::GetTimeScale(), 2.5f);
    // Once the scale has been given back, the saved value reads -1, which stands for nothing
    // saved. Time scale, saved scale and pause count have to return together.
    EXPECT_EQ(mpWindow->GetSavedTimeScale(), -1.0f);
    EXPECT_EQ(GameWindow::GetMediaPauseCount(), paused);
}

TEST_F(GameWindowTest, AMoveSavesThePositionAndRewritesOnlyAChangedSize) {
    const Symbol size(EnginePreferences::kWindowSizeKeyName);
    // Matches the client size the window already has, so the first drag changes only the position.
    mPreferences.SetKeyValue(size, Vector2(1024.0f, 576.0f));
    const int32_t paused = GameWindow::GetMediaPauseCount();
    Send(WM::kEnterSizeMove);
    EXPECT_EQ(GameWindow::GetMediaPauseCount(), paused + 1);
    mpWindow->SetWindowPosition(200, 120);
    Send(WM::kExitSizeMove);
    EXPECT_EQ(GameWindow::GetMediaPauseCount(), paused) << "pauses stay balanced";
    ASSERT_NE(mPreferences.GetKeyValue<Rect>(Symbol(GameWindow_PC::kWindowPositionKey)), nullptr);
    // The position is kept in a Rect: the first two values hold the window's corner and the last
    // two stay zero.
    EXPECT_EQ(*mPreferences.GetKeyValue<Rect>(Symbol(GameWindow_PC::kWindowPositionKey)),
              Rect(200, 120, 0, 0));
    EXPECT_EQ(*mPreferences.GetKeyValue<Vector2>(size), Vector2(1024.0f, 576.0f));

    mpWindow->ResizeByUser(960, 540);
    // Pumps before the drag begins, so that messages from the resize reach the window ahead of
    // kEnterSizeMove.
    PlatformPumpMessages();
    Send(WM::kEnterSizeMove);
    Send(WM::kExitSizeMove);
    EXPECT_EQ(*mPreferences.GetKeyValue<Vector2>(size), Vector2(960.0f, 540.0f));
    EXPECT_EQ(RenderDevice::GetWindowSize(), Vector2(960.0f, 540.0f)) << "through the device";
    EXPECT_TRUE(RenderDevice::IsDisplayDirty()) << "applied at the next frame hand-off";
    Rect client;
    mpWindow->GetClientRect(client);
    EXPECT_EQ(client, Rect(0, 0, 960, 540));

    // Moves the window away so that the restore has something to undo. The second drag ended with
    // the window still at (200, 120), so that is the saved position.
    mpWindow->SetWindowPosition(0, 0);
    mpWindow->RestoreWindowPosition();
    EXPECT_EQ(mpWindow->GetWindowPosition(), (InputPoint{200, 120}));
}

TEST_F(GameWindowTest, PowerEventsSuspendAndResume) {
    Send(WM::kPowerBroadcast, WM::kPowerSuspend);
    EXPECT_TRUE(PlatformIsSuspended());
    // A power event that is neither the suspend nor the resume value leaves the state as it was.
    Send(WM::kPowerBroadcast, 5);
    EXPECT_TRUE(PlatformIsSuspended());
    Send(WM::kPowerBroadcast, WM::kPowerResumeSuspend);
    EXPECT_FALSE(PlatformIsSuspended());
}

TEST_F(GameWindowTest, DestroyingTheNativeWindowDropsTheModesAndTheGlobal) {
    // Destruction takes two calls. The first drops the native window, the modes and the global
    // pointer but leaves the owned object, so mpWindow can still be read until the second call
    // deletes it.
    GameWindow::DestroyNative();
    EXPECT_EQ(GameWindow::GetGlobal(), nullptr);
    EXPECT_EQ(GameWindow::GetOwned(), mpWindow) << "the engine keeps the object";
    EXPECT_EQ(mpWindow->GetCurrentMode(), nullptr);
    // Without a global window the conversions give zero. The inputs are not zero, so a value
    // passed through unchanged would show.
    EXPECT_EQ(DevicePixelsToLogical(InputPoint{5, 5}), Vector2());
    EXPECT_EQ(LogicalToClientPixels(Vector2(0.5f, 0.5f)), InputPoint());
    GameWindow::DestroyNative(); // no native window: deletes the object
    EXPECT_EQ(GameWindow::GetOwned(), nullptr);
}

// --- Keys ---

TEST_F(GameWindowTest, KeysMapByPositionThroughTheUsLayoutAndRepeatsQueueNothing) {
    // KeyDown sends a virtual key of 0, so the code in the queue can come only from the scan code.
    KeyDown(kScanQ);
    KeyDown(kScanQ, true);
    KeyDown(kScanQ, true);
    // Straight to the play mode too: the mode itself ignores repeats.
    int64_t result = 0;
    mpWindow->ProcessWindowMessage(WM::kKeyDown, 0, WM::KeyLParam(kScanQ, true, false), result, 0);
    KeyUp(kScanQ);
    // Type 0 is a press and type 1 a release. The two pumped repeats and the direct one add
    // nothing between them.
    EXPECT_EQ(TakeEvents(), (std::vector<CodeType>{{0x51, 0}, {0x51, 1}}));

    struct Row {
        uint32_t mScan;
        int32_t mVirtualKey;
    };
    // A virtual key of 0 means that the position has no mapping.
    const Row rows[] = {{0x01, 0x1B}, {0x02, '1'},  {0x0B, '0'},  {kScanA, 'A'}, {kScanReturn, 0x0D},
                        {0x1D, 0x11}, {0x2A, 0x10}, {0x36, 0x10}, {0x38, 0x12},  {0x39, 0x20},
                        {0x3B, 0x70}, {0x48, 0x26}, {0x58, 0x7B}, {0x29, 0xC0},  {0x00, 0},
                        {0x80, 0},    {0x7F, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(UsVirtualKeyFromScanCode(row.mScan), row.mVirtualKey) << row.mScan;
        if (row.mVirtualKey != 0) {
            // The round trip compares virtual keys, not scan codes: 0x2A and 0x36 both give 0x10,
            // so the way back can return only one of them.
            EXPECT_EQ(UsVirtualKeyFromScanCode(UsScanCodeFromVirtualKey(row.mVirtualKey)), row.mVirtualKey);
        }
    }
}

TEST_F(GameWindowTest, KeysReleasedElsewhereAreReleasedOnActivation) {
    KeyDown(kScanQ);
    KeyDown(kScanA);
    // Marks Q as physically down and leaves A up. On activation the window compares the keys it
    // holds with this state and queues a release for each one that is no longer down.
    mpWindow->SetKeyDownNow('Q', true);
    TakeEvents();
    // Released while another application had the focus: no key-up arrives.
    Send(WM::kActivate, 0);
    EXPECT_TRUE(TakeEvents().empty());
    // Shows the cursor first, so that the activation visibly has to hide it again.
    mpWindow->SetShowSystemCursor(true);
    Send(WM::kActivate, 1);
    EXPECT_EQ(TakeEvents(), (std::vector<CodeType>{{'A', 1}})) << "Q is still down";
    EXPECT_FALSE(mpWindow->GetShowSystemCursor());
    const auto* play = static_cast<GameWindow_PlayMode*>(mpWindow->GetGameMode()->GetMode(1));
    EXPECT_EQ(play->GetHeldKeys(), (std::set<int32_t>{'Q'}));
}

TEST_F(GameWindowTest, SystemMessageModeConsumesKeyUpsAndQueuesNothing) {
    GameWindow_GameMode* game = mpWindow->GetGameMode();
    game->SetMode(GameWindow_GameMode::kSystemMessageMode);
    EXPECT_FALSE(InputMapper::IsInputEnabled());
    EXPECT_TRUE(mpWindow->GetShowSystemCursor());
    int64_t result = 0;
    // Called directly because Send discards the handled flag and the result. The mode reports a
    // key-up as handled with result 1, but leaves key-downs and mouse moves unhandled.
    EXPECT_TRUE(mpWindow->ProcessWindowMessage(WM::kKeyUp, 0, WM::KeyLParam(kScanQ, false, true), result, 0));
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(
        mpWindow->ProcessWindowMessage(WM::kKeyDown, 0, WM::KeyLParam(kScanQ, false, false), result, 0));
    EXPECT_FALSE(mpWindow->ProcessWindowMessage(WM::kMouseMove, 0, 0, result, 0));
    InputMapper::SetInputEnabled(true);
    EXPECT_TRUE(TakeEvents().empty());
    game->SetMode(GameWindow_GameMode::kPlayMode);
    EXPECT_TRUE(InputMapper::IsInputEnabled());
}

// --- Mouse ---

TEST_F(GameWindowTest, MouseMessagesQueueTheirEvents) {
    // The pointer at the client centre: device (512, 288), logical (0.5, 0.5).
    mpWindow->SetCursorScreenPosition({30 + 512, 30 + 288});
    // The wheel and button messages below carry no position in lParam. Their events take it from
    // the cursor, which must be updated first to give (0.5, 0.5).
    Cursor::UpdateFromDevices();
    struct Row {
        uint32_t mMessage;
        uint64_t mWParam;
        std::vector<CodeType> mEvents;
    };
    // The right button queues an abstract cancel after its own event, while the middle button
    // queues only itself. A wheel step is a single event of type 1.
    const Row rows[] = {
        {WM::kMouseWheel, WM::WheelWParam(120), {{eInputCode_MouseWheelUp, 1}}},
        {WM::kMouseWheel, WM::WheelWParam(-120), {{eInputCode_MouseWheelDown, 1}}},
        {WM::kRButtonDown, 0, {{eInputCode_MouseRightButton, 0}, {eInputCode_AbstractCancel, 0}}},
        {WM::kRButtonUp, 0, {{eInputCode_MouseRightButton, 1}, {eInputCode_AbstractCancel, 1}}},
        {WM::kMButtonDown, 0, {{eInputCode_MouseMiddleButton, 0}}},
        {WM::kMButtonUp, 0, {{eInputCode_MouseMiddleButton, 1}}},
        {WM::kMouseLeave, 0, {{eInputCode_MouseMove, 1}}},
    };
    for (const Row& row : rows) {
        Send(row.mMessage, row.mWParam);
        // Copies the full events for the position checks before TakeEvents empties the queue.
        const std::vector<InputMapper::RawEvent> events = QueuedEvents();
        EXPECT_EQ(TakeEvents(), row.mEvents) << row.mMessage;
        if (!events.empty() && row.mMessage != WM::kMouseLeave) {
            EXPECT_FLOAT_EQ(events[0].mX, 0.5f);
            EXPECT_FLOAT_EQ(events[0].mY, 0.5f);
        }
    }
    // A move carries its own client position: 256 / 1024 and 144 / 576 both give 0.25, although
    // the cursor was set to the centre.
    Send(WM::kMouseMove, 0, WM::PointLParam(256, 144));
    const std::vector<InputMapper::RawEvent> moves = QueuedEvents();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].mKey, eInputCode_MouseMove);
    EXPECT_FLOAT_EQ(moves[0].mX, 0.25f);
    EXPECT_FLOAT_EQ(moves[0].mY, 0.25f);
    EXPECT_TRUE(mpWindow->IsTrackingLeave());
    TakeEvents();

    mpWindow->SetActive(false);
    Send(WM::kMouseMove, 0, WM::PointLParam(10, 10));
    EXPECT_TRUE(TakeEvents().empty()) << "moves while inactive queue nothing";
}

TEST_F(GameWindowTest, ADoubleClickQueuesDownUpDoubleUp) {
    Send(WM::kLButtonDown);
    EXPECT_TRUE(mpWindow->IsMouseCaptured());
    Send(WM::kLButtonUp);
    EXPECT_FALSE(mpWindow->IsMouseCaptured());
    Send(WM::kLButtonDblClk);
    EXPECT_TRUE(mpWindow->IsMouseCaptured()) << "the double click captures again";
    Send(WM::kLButtonUp);
    // The second press arrives as the double-click message and queues no left-button press. The
    // list therefore holds one press of the left button but two releases, and code that pairs them
    // must allow for that.
    EXPECT_EQ(TakeEvents(), (std::vector<CodeType>{{eInputCode_MouseLeftButton, 0},
                                                   {eInputCode_AbstractConfirm, 0},
                                                   {eInputCode_MouseLeftButton, 1},
                                                   {eInputCode_AbstractConfirm, 1},
                                                   {eInputCode_MouseDoubleLeftButton, 1},
                                                   {eInputCode_MouseLeftButton, 1},
                                                   {eInputCode_AbstractConfirm, 1}}));
}

TEST_F(GameWindowTest, RawInputModeQueuesNoMouseEventsAndPassesPacketsOn) {
    // Static so that the lambda can reach it without a capture. It outlives a run of the test,
    // hence the clear.
    static std::vector<int64_t> packets;
    packets.clear();
    GameWindow::Hooks hooks;
    hooks.mpHandleRawInput = [](int64_t packet) { packets.push_back(packet); };
    GameWindow::SetHooks(hooks);
    // This switch selects raw-input mode. Ordinary mouse messages are then still reported as
    // handled but queue nothing, and kInput hands its lParam to the hook.
    Cursor::SetMultipleEnabled(true);
    for (const uint32_t message : {WM::kMouseMove, WM::kMouseLeave, WM::kLButtonDown, WM::kLButtonUp,
                                   WM::kLButtonDblClk, WM::kRButtonDown, WM::kMButtonUp, WM::kMouseWheel}) {
        int64_t result = 0;
        EXPECT_TRUE(mpWindow->ProcessWindowMessage(message, 0, 0, result, 0)) << message;
    }
    Send(WM::kInput, 0, 77);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(packets, (std::vector<int64_t>{77}));
    Cursor::SetMultipleEnabled(false);
    Send(WM::kInput, 0, 78);
    EXPECT_EQ(packets.size(), 1u) << "outside raw-input mode the packet is handled and dropped";
}

// The last argument of ProcessWindowMessage is the message map id. The window answers to 0, so
// with 1 even a close or a key-up is refused.
TEST_F(GameWindowTest, ADifferentMessageMapIdIsNeverHandled) {
    int64_t result = 0;
    EXPECT_FALSE(mpWindow->ProcessWindowMessage(WM::kClose, 0, 0, result, 1));
    EXPECT_FALSE(
        mpWindow->ProcessWindowMessage(WM::kKeyUp, 0, WM::KeyLParam(kScanQ, false, true), result, 1));
    // One more pump, since a quit message would take effect only there.
    Send(WM::kMove);
    EXPECT_FALSE(PlatformApplication::IsQuitRequested());
}

} // namespace game_window_test
