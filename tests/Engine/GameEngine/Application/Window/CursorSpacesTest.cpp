/*
 * Checks where the window says its cursors are, in screen, client, device and logical coordinates,
 * and the agent picking that builds on this. The fixture's hooks read and write one shared Devices
 * record, so a test moves the joystick cursor or the raw mice by setting fields. The pick hooks
 * answer with one fixed agent, so a null result comes from the conditions tested around them. Most
 * expected numbers rest on a 1024 x 576 client area whose origin is at screen (30, 30).
 */
#include "Engine/GameEngine/Application/Window/GameWindowTestSupport.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "Input/InputAgent.h"

namespace cursor_spaces_test {

using window_test::WindowFixture;

// The input devices' cursors as the window sees them.
struct Devices {
    // While this is true, cursor 0 is the system cursor. The joystick test sets it to false to
    // have mJoystickCursor answer instead.
    bool mbJoystickEnabled = true;
    Vector2 mJoystickCursor;
    std::vector<Vector2> mRaw;
};
// The hooks capture nothing and reach the devices through this global, so it is reset before each
// test.
Devices gDevices;

class NamedAgent : public InputAgent {
public:
    String GetInputAgentName() const override { return String("picked"); }
};
NamedAgent gPicked;

class CursorSpacesTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The conversions below are worked out for a 1024 x 576 client area; a window mode that
        // earlier tests of the program left to the device may have sized the window otherwise.
        mpWindow->SetClientSize(1024, 576);
        // Has to follow the size change, so that device and client pixels match one to one.
        input_layer_fixture::MatchDeviceToWindow();
        gDevices = Devices();
        GameWindow::Hooks hooks;
        hooks.mpIsJoystickEnabled = [] { return gDevices.mbJoystickEnabled; };
        hooks.mpGetJoystickCursor = [] { return gDevices.mJoystickCursor; };
        hooks.mpSetJoystickCursor = [](Vector2 position) { gDevices.mJoystickCursor = position; };
        hooks.mpRawCursorCount = [] { return static_cast<int32_t>(gDevices.mRaw.size()); };
        // Ids are the index plus 10, so index 1 has id 11 and code that mixes up the two gives a
        // wrong answer. Outside the list the id is -1.
        hooks.mpRawCursorId = [](int32_t index) {
            return index >= 0 && index < static_cast<int32_t>(gDevices.mRaw.size()) ? index + 10 : -1;
        };
        hooks.mpRawCursorPosition = [](int32_t index) {
            return index >= 0 && index < static_cast<int32_t>(gDevices.mRaw.size())
                       ? gDevices.mRaw[static_cast<size_t>(index)]
                       : Vector2();
        };
        // Does no range check, so the index passed in must be that of an existing raw mouse.
        hooks.mpSetRawCursorPosition = [](int32_t index, Vector2 position) {
            gDevices.mRaw[static_cast<size_t>(index)] = position;
        };
        GameWindow::SetHooks(hooks);
        AgentPickHooks pick;
        pick.mpPickAtPixel = [](InputPoint, bool, void*) -> InputAgent* { return &gPicked; };
        pick.mpPickAtLogical = [](Vector2, bool, void*) -> InputAgent* { return &gPicked; };
        SetAgentPickHooks(pick);
    }
    void TearDown() override {
        SetAgentPickHooks({});
        WindowFixture::TearDown();
    }
};

TEST_F(CursorSpacesTest, TheSystemCursorIsScaledFromClientToDevicePixels) {
    mpWindow->SetCursorScreenPosition({30 + 100, 30 + 50});
    EXPECT_EQ(mpWindow->GetCursorCount(), 1);
    EXPECT_EQ(mpWindow->GetCursorPosition(0), (InputPoint{100, 50}));
    EXPECT_EQ(mpWindow->GetCursorPosition(1), (InputPoint{0, 0})) << "only index 0 outside raw-input mode";
    EXPECT_EQ(mpWindow->FindCursorIndex(0), 0);
    EXPECT_EQ(mpWindow->FindCursorIndex(3), -1);
    const Vector2 logical = mpWindow->GetCursorLogicalPosition(0);
    EXPECT_FLOAT_EQ(logical.x, 100.0f / 1024.0f);
    EXPECT_FLOAT_EQ(logical.y, 50.0f / 576.0f);

    // Fullscreen over an empty client area: the device is the fullscreen size and the client
    // width counts as 1.
    mpWindow->SetClientSize(0, 0);
    mpWindow->SetDesktopSize(InputPoint{1920, 1080});
    RenderDevice::SetFullscreenSize(Vector2(1920.0f, 1080.0f));
    RenderDevice::SetWindowed(false);
    input_layer_fixture::ApplyWindowResolution();
    // The client point is (2, 1). With the empty client size counted as 1, x is 2 * 1920 / 1 =
    // 3840 and y is 1 * 1080 / 1 = 1080.
    mpWindow->SetCursorScreenPosition({30 + 2, 30 + 1});
    EXPECT_EQ(mpWindow->GetCursorPosition(0), (InputPoint{3840, 1080}));
}

TEST_F(CursorSpacesTest, ConversionsBetweenLogicalDeviceAndClientPixels) {
    // 0.999 * 576 is about 575.4 and the fraction is dropped, giving 575. The next line shows that
    // negative input is not clamped: -0.5 * 576 = -288.
    EXPECT_EQ(LogicalToDevicePixels(Vector2(0.5f, 0.999f)), (InputPoint{512, 575}));
    EXPECT_EQ(LogicalToClientPixels(Vector2(0.25f, -0.5f)), (InputPoint{256, -288}));
    EXPECT_EQ(DevicePixelsToLogical(InputPoint{256, 144}), Vector2(0.25f, 0.25f));
    mpWindow->SetClientSize(0, 0);
    input_layer_fixture::ApplyWindowResolution();
    EXPECT_EQ(DevicePixelsToLogical(InputPoint{5, 5}), Vector2()) << "an empty client area gives 0";
}

TEST_F(CursorSpacesTest, TheJoystickCursorReplacesCursorZeroAndMovesWithIt) {
    gDevices.mbJoystickEnabled = false;
    gDevices.mJoystickCursor = Vector2(640.9f, 480.2f);
    mpWindow->SetCursorScreenPosition({300, 300});
    EXPECT_EQ(mpWindow->GetCursorPosition(0), (InputPoint{640, 480})) << "whatever the mouse did";
    mpWindow->SetCursorPosition(0, {10, 20});
    EXPECT_EQ(gDevices.mJoystickCursor, Vector2(10.0f, 20.0f));
    // Screen position is the client point plus the window's origin: 10 + 30 and 20 + 30.
    EXPECT_EQ(mpWindow->GetCursorScreenPosition(), (InputPoint{40, 50}))
        << "the system cursor too, on screen";
    mpWindow->SetCursorPosition(5, {1, 1});
    EXPECT_EQ(gDevices.mJoystickCursor, Vector2(10.0f, 20.0f)) << "an unknown id does nothing";
}

TEST_F(CursorSpacesTest, RawInputModeAnswersTheRawMice) {
    Cursor::SetMultipleEnabled(true);
    gDevices.mRaw = {Vector2(1.5f, 2.5f), Vector2(30.7f, 40.1f)};
    EXPECT_EQ(mpWindow->GetCursorCount(), 2);
    EXPECT_EQ(mpWindow->GetCursorId(1), 11);
    EXPECT_EQ(mpWindow->GetCursorId(2), -1);
    EXPECT_EQ(mpWindow->GetCursorPosition(1), (InputPoint{30, 40}));
    EXPECT_EQ(mpWindow->GetCursorPosition(5), (InputPoint{0, 0}));
    mpWindow->SetCursorScreenPosition({7, 7});
    // The first argument is an id, not an index: 11 leads to the mouse at index 1.
    mpWindow->SetCursorPosition(11, {100, 90});
    EXPECT_EQ(gDevices.mRaw[1], Vector2(100.0f, 90.0f));
    EXPECT_EQ(mpWindow->GetCursorScreenPosition(), (InputPoint{7, 7}))
        << "raw mice never move the system cursor";
}

TEST_F(CursorSpacesTest, ConfiningUsesTheViewportOnScreen) {
    mpWindow->SetWindowPosition(200, 100);
    mpWindow->ConfineCursor(true);
    ASSERT_TRUE(mpWindow->GetCursorClip().has_value());
    // The rectangle holds edges, not a size, so the right edge is 200 + 1024 = 1224 and the bottom
    // edge 100 + 576 = 676.
    EXPECT_EQ(*mpWindow->GetCursorClip(), Rect(200, 100, 200 + 1024, 100 + 576));
    mpWindow->ConfineCursor(false);
    EXPECT_FALSE(mpWindow->GetCursorClip().has_value());
    mpWindow->ClipCursorToRect({5, 6}, {7, 8});
    EXPECT_EQ(*mpWindow->GetCursorClip(), Rect(5, 6, 7, 8)) << "given points are used as they are";
}

TEST_F(CursorSpacesTest, PickingAtTheScreenNeedsAnActiveWindow) {
    EXPECT_EQ(PickAgentAtScreenPos({1, 1}, true, nullptr), &gPicked);
    EXPECT_EQ(PickAgentAtCursor(0, true), &gPicked);
    EXPECT_EQ(PickAgentAtCursor(3, true), nullptr) << "no cursor record 3";
    mpWindow->SetActive(false);
    EXPECT_EQ(PickAgentAtScreenPos({1, 1}, true, nullptr), nullptr);
    EXPECT_EQ(PickAgentAtLogicalPos(Vector2(0.5f, 0.5f), true, nullptr), &gPicked) << "no activity test";
    // Made active again, so that the null below is due to the destroyed native window and not to
    // inactivity.
    mpWindow->SetActive(true);
    GameWindow::DestroyNative();
    EXPECT_EQ(PickAgentAtScreenPos({1, 1}, true, nullptr), nullptr);
}

// The pixel picking takes window pixels: a cursor's viewport position goes to it with the
// viewport's offset added (a 4:3 viewport in the 1024 x 576 client area sits 128 pixels in).
// The offset is the device's, which the cursor record holds, whatever the cameras were told.
TEST_F(CursorSpacesTest, TheCursorIsPickedAtItsWindowPixel) {
    // Static, so that the lambdas can write to it without capturing.
    static InputPoint sPicked;
    AgentPickHooks pick;
    pick.mpPickAtPixel = [](InputPoint pixel, bool, void*) -> InputAgent* {
        sPicked = pixel;
        return &gPicked;
    };
    pick.mpHitTestAtPixel = [](InputAgent*, InputPoint pixel) {
        sPicked = pixel;
        return true;
    };
    SetAgentPickHooks(pick);
    RenderDevice::SetAspectLock(true);
    RenderDevice::SetLockedAspectRatio(4.0f / 3.0f);
    input_layer_fixture::ApplyWindowResolution();
    // At 4:3 a height of 576 gives a width of 768, which leaves (1024 - 768) / 2 = 128 pixels on
    // each side.
    ASSERT_EQ(DeviceViewportOffset(), (InputPoint{128, 0}));
    Cursor::SetPosition(0, {100, 50});
    ASSERT_EQ(Cursor::GetPositionInWindow(0), (InputPoint{100, 50}));
    // Deliberately differs from the device's offset: if the cameras' value were used, the pixel
    // would be (105, 57) and not (228, 50).
    CameraDisplay::SetViewportOffset(Vector2(5.0f, 7.0f));
    EXPECT_EQ(Cursor::GetWindowPixel(0), (InputPoint{228, 50}));
    EXPECT_EQ(Cursor::GetWindowPixel(4), (InputPoint{128, 0})) << "no cursor 4: the offset alone";
    EXPECT_EQ(PickAgentAtCursor(0, true), &gPicked);
    EXPECT_EQ(sPicked, (InputPoint{228, 50}));
    // Cleared before each further check, so that a pixel left from the previous pick cannot
    // satisfy it.
    sPicked = {};
    EXPECT_TRUE(IsAgentUnderCursor(&gPicked, 0));
    EXPECT_EQ(sPicked, (InputPoint{228, 50}));
    sPicked = {};
    Send(WindowMessage::kLButtonDown);
    EXPECT_EQ(sPicked, (InputPoint{228, 50})) << "the left button's pick";
    Send(WindowMessage::kLButtonUp);
    // The camera offset is not part of the fixture's set-up, so the test puts it back to zero
    // itself.
    CameraDisplay::SetViewportOffset(Vector2());
}

} // namespace cursor_spaces_test
