#include "InputDevices.h"
#include "ScriptedInputSources.h"

#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow_Headless.h"
#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Support/InputLayerFixture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace input_devices_test {

// A queued event: code, type, x, y, controller.
using Event = std::tuple<int32_t, int32_t, float, float, int32_t>;

float gGameTime = 0.0f;

class InputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InputMapper::SetInputEnabled(false);
        InputMapper::Update();
        input_layer_fixture::StartInputLayer();
        gGameTime = 0.0f;
        mpDevices = std::make_unique<InputDevices>(&mPads, &mJoystick, [] { return gGameTime; });
    }
    void TearDown() override {
        InputDevices::Install(nullptr);
        GameWindow::Release();
        input_layer_fixture::StopInputLayer();
        PlatformSetCursorVisible(true);
    }
    void InstallWithJoystick(const char* name, uint32_t type = 0) {
        mJoystick.mDevices = {{"Mouse", 0x12}, {name, type}};
        InputDevices::Install(mpDevices.get());
        InputMapper::SetInputEnabled(true);
    }
    static std::vector<Event> TakeEvents() {
        std::vector<Event> events;
        for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents()) {
            events.emplace_back(event.mKey, event.mType, event.mX, event.mY, event.mController);
        }
        InputMapper::Update();
        InputMapper::SetInputEnabled(true);
        return events;
    }
    static std::vector<std::pair<int32_t, int32_t>> TakeCodes() {
        std::vector<std::pair<int32_t, int32_t>> codes;
        for (const Event& event : TakeEvents()) {
            codes.emplace_back(std::get<0>(event), std::get<1>(event));
        }
        return codes;
    }

    ScriptedPadSource mPads;
    ScriptedJoystickSource mJoystick;
    std::unique_ptr<InputDevices> mpDevices;
};

TEST_F(InputDevicesTest, PadSticksUseTheHighByteAndTheDeadZones) {
    struct Row {
        int16_t mThumb;
        float mDeadZone;
        float mExpected;
    };
    const float d = XInputPads::kLeftDeadZone;
    const float s = 1.0f / (1.0f - d);
    const Row rows[] = {
        {30 * 256, d, 0.0f},
        {127 * 256 + 255, d, 1.0f},
        {-30 * 256, d, 0.0f},
        {-32768, d, -128.0f / 127.0f < -1.0f ? -1.0f : 0.0f},
        {-64 * 256, d, (-64.0f / 127.0f) * s + (s - 1.0f)},
        {64 * 256, d, (64.0f / 127.0f - d) * s},
        {64 * 256, XInputPads::kRightDeadZone,
         (64.0f / 127.0f - XInputPads::kRightDeadZone) / (1.0f - XInputPads::kRightDeadZone)},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(XInputPads::StickValue(row.mThumb, row.mDeadZone), row.mExpected, 1e-5f) << row.mThumb;
    }
}

TEST_F(InputDevicesTest, PadInputQueuesEventsAndTakesTheVibration) {
    mPads.mPads[0] = PadState();
    mPads.mPads[1] = PadState();
    InputDevices::Install(mpDevices.get());
    InputMapper::SetInputEnabled(true);
    EXPECT_TRUE(mpDevices->HasController());
    EXPECT_FALSE(mpDevices->SupportsInputCode(520));
    EXPECT_TRUE(mpDevices->SupportsInputCode(512));
    XInputPads& pads = mpDevices->GetPads();
    pads.SetActivePad(1);
    mpDevices->SetVibration(0.5f, 1.0f);
    EXPECT_EQ(mPads.mMotors[1], (std::pair<uint16_t, uint16_t>{32767, 65535}));

    mPads.mPads[0]->mButtons = 0x1000; // A
    mPads.mPads[0]->mThumbLY = 127 * 256;
    mPads.mPads[0]->mRightTrigger = 255;
    mpDevices->Poll();
    EXPECT_EQ(mPads.mMotors[1], (std::pair<uint16_t, uint16_t>{0, 0})) << "the vibrating pad stops";
    EXPECT_EQ(pads.GetActivePad(), 0);
    EXPECT_EQ(TakeCodes(), (std::vector<std::pair<int32_t, int32_t>>{
                               {512, 0}, {768, 0}, {1024, 0}, {1026, 0}, {1028, 0}}));
    mpDevices->Poll();
    EXPECT_TRUE(TakeCodes().empty()) << "nothing changed";
    mPads.mPads[0]->mButtons = 0;
    mpDevices->Poll();
    EXPECT_EQ(TakeCodes(), (std::vector<std::pair<int32_t, int32_t>>{{512, 1}, {768, 1}}));
}

TEST_F(InputDevicesTest, EnumerationTakesXboxPadsGamepadsAndLogitechControllers) {
    struct Row {
        const char* mName;
        uint32_t mType;
        bool mFound;
        bool mXbox;
        bool mLogitech;
    };
    const Row rows[] = {
        {"Controller (xbox 360 for windows)", 0x14, true, true, false},
        {"XUSB Gamepad (Controller)", 0x14, true, true, false},
        {"Generic pad", 0x115, true, false, false},
        {"Logitech Dual Action", 0x14, true, false, true},
        {"Flight stick", 0x14, false, false, false},
    };
    for (const Row& row : rows) {
        ScriptedJoystickSource source;
        source.mDevices = {{"Keyboard", 0x13}, {row.mName, row.mType}};
        DirectInputJoystick joystick(&source, nullptr);
        joystick.Find();
        EXPECT_EQ(joystick.IsFound(), row.mFound) << row.mName;
        EXPECT_EQ(joystick.IsXbox(), row.mXbox) << row.mName;
        EXPECT_EQ(joystick.IsLogitech(), row.mLogitech) << row.mName;
        EXPECT_EQ(source.mOpened, row.mFound ? 1 : -1);
        EXPECT_EQ(joystick.SupportsInputCode(521), row.mLogitech);
    }
}

TEST_F(InputDevicesTest, TwoQuickPressesOfTheAButtonAreADoubleClick) {
    // Cursor 0 stands at a quarter of the back buffer: every button event, the double click
    // too, is at that point.
    auto* window = static_cast<GameWindow_Headless*>(GameWindow::Create());
    window->SetActive(true);
    input_layer_fixture::MatchDeviceToWindow();
    window->SetCursorScreenPosition({30 + 256, 30 + 144});
    InstallWithJoystick("Controller (XBOX 360 For Windows)");
    InputMapper::Update();
    InputMapper::SetInputEnabled(true);
    const auto press = [&](bool down, float time) {
        gGameTime = time;
        mJoystick.mState.mButtons[0] = down ? 0x80 : 0;
        mpDevices->Poll();
    };
    press(true, 1.0f);
    press(false, 1.1f);
    press(true, 1.2f);
    press(false, 1.3f);
    press(true, 2.0f); // long after: an ordinary press
    const std::vector<Event> events = TakeEvents();
    std::vector<std::pair<int32_t, int32_t>> codes;
    for (const Event& event : events) {
        codes.emplace_back(std::get<0>(event), std::get<1>(event));
        if (std::get<0>(event) != 1026) {
            EXPECT_EQ(std::get<2>(event), 0.25f) << std::get<0>(event);
            EXPECT_EQ(std::get<3>(event), 0.25f) << std::get<0>(event);
        }
    }
    EXPECT_EQ(codes, (std::vector<std::pair<int32_t, int32_t>>{{1026, 0},
                                                               {512, 0},
                                                               {768, 0},
                                                               {512, 1},
                                                               {768, 1},
                                                               {eInputCode_MouseDoubleLeftButton, 1},
                                                               {512, 1},
                                                               {768, 1},
                                                               {512, 0},
                                                               {768, 0}}));
}

TEST_F(InputDevicesTest, PointOfViewChangesQueueOnlyTheDirectionsThatChanged) {
    InstallWithJoystick("Pad", 0x15);
    mJoystick.mState.mZ = 0x7F00; // trigger at rest
    mpDevices->Poll();
    TakeEvents();
    const auto pov = [&](uint32_t value) {
        mJoystick.mState.mPov = value;
        mpDevices->Poll();
        return TakeCodes();
    };
    using Codes = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(pov(0), (Codes{{524, 0}}));
    EXPECT_EQ(pov(4500), (Codes{{526, 0}})) << "up-right after up: only right";
    EXPECT_EQ(pov(0xFFFFFFFFu), (Codes{{524, 1}, {526, 1}}));
    EXPECT_EQ(pov(0xFFFFFFFFu), Codes{});
}

TEST_F(InputDevicesTest, WithTheJoystickOffTheLeftStickMovesTheCursorToItsLimits) {
    InstallWithJoystick("Pad", 0x15);
    DirectInputJoystick& joystick = mpDevices->GetJoystick();
    joystick.SetJoystickEnabled(false);
    joystick.GetCursor().SetLimits(0.0f, 0.0f, 660.0f, 960.0f);
    mJoystick.mState.mX = 65535; // full right
    mpDevices->Poll();
    EXPECT_EQ(joystick.GetCursor().GetPosition(), Vector2(648.0f, 480.0f));
    mpDevices->Poll();
    mpDevices->Poll();
    EXPECT_EQ(joystick.GetCursor().GetPosition(), Vector2(660.0f, 480.0f)) << "held at the limit";
    mpDevices->Poll();
    std::vector<Event> moves;
    for (const Event& event : TakeEvents()) {
        if (std::get<0>(event) == eInputCode_MouseMove) {
            moves.push_back(event);
        }
    }
    ASSERT_EQ(moves.size(), 3u) << "the fourth poll did not move";
    EXPECT_EQ(std::get<2>(moves[2]), 660.0f) << "the cursor's own coordinates";
    joystick.SetJoystickDeadZones(-1.0f, 2.0f);
    EXPECT_EQ(joystick.GetDeadZone(0), 0.0f);
    EXPECT_EQ(joystick.GetDeadZone(1), 1.0f);
}

// What scripts set and ask goes through the window hooks to the installed joystick.
TEST_F(InputDevicesTest, TheWindowHooksReachTheJoystickSettings) {
    InstallWithJoystick("Controller (XBOX 360 For Windows)");
    const GameWindow::Hooks& hooks = GameWindow::GetHooks();
    ASSERT_NE(hooks.mpSetJoystickEnabled, nullptr);
    ASSERT_NE(hooks.mpSetJoystickCursorLimits, nullptr);
    ASSERT_NE(hooks.mpIsJoystickXbox, nullptr);
    EXPECT_TRUE(hooks.mpIsJoystickXbox());
    hooks.mpSetJoystickEnabled(false);
    EXPECT_FALSE(mpDevices->GetJoystick().IsJoystickEnabled());
    EXPECT_FALSE(hooks.mpIsJoystickEnabled());
    hooks.mpSetJoystickCursorLimits(0.0f, 0.0f, 650.0f, 960.0f);
    mJoystick.mState.mX = 65535; // full right
    mpDevices->Poll();
    mpDevices->Poll();
    EXPECT_EQ(mpDevices->GetJoystick().GetCursor().GetPosition(), Vector2(650.0f, 480.0f));
    InputDevices::Install(nullptr);
    EXPECT_EQ(GameWindow::GetHooks().mpSetJoystickEnabled, nullptr);
    EXPECT_EQ(GameWindow::GetHooks().mpSetJoystickCursorLimits, nullptr);
    EXPECT_EQ(GameWindow::GetHooks().mpIsJoystickXbox, nullptr);
}

TEST_F(InputDevicesTest, AFailedReadAcquiresABoundedNumberOfTimesAndQueuesNothing) {
    InstallWithJoystick("Pad", 0x15);
    mJoystick.mbPollFails = true;
    mJoystick.mbInputLost = true;
    mJoystick.mState.mButtons[0] = 0x80;
    mpDevices->Poll();
    EXPECT_EQ(mJoystick.mAcquireCalls, DirectInputJoystick::kAcquireAttempts);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(InputDevicesTest, JoystickForceFeedbackUsesItsAxes) {
    InstallWithJoystick("Pad", 0x15);
    mJoystick.mForceFeedbackAxes = 3;
    EXPECT_EQ(mpDevices->GetVibrationAxisCount(), 2) << "at most two";
    mpDevices->SetVibration(0.25f, -0.5f);
    EXPECT_EQ(mJoystick.mForces, (std::vector<std::pair<int32_t, int32_t>>{{0, 2500}, {1, -5000}}));
}

TEST_F(InputDevicesTest, EachRawMouseDrivesACursorOfItsOwn) {
    auto* window = static_cast<GameWindow_Headless*>(GameWindow::Create());
    window->SetActive(true);
    input_layer_fixture::MatchDeviceToWindow();
    window->SetCursorScreenPosition({30 + 100, 30 + 100});
    Cursor::SetMultipleEnabled(true);
    InputDevices::Install(mpDevices.get());
    InputMapper::SetInputEnabled(true);
    RawMouseInput& mice = mpDevices->GetMice();

    mice.Post({true, 0xA, 0, 0, RawMouseInput::kLeftDown, 0});
    PlatformPumpMessages();
    EXPECT_TRUE(mice.IsCaptured());
    EXPECT_FALSE(PlatformApplication::IsCursorVisible());
    EXPECT_EQ(mice.GetPosition(0), Vector2(100.0f, 100.0f)) << "the first packet takes the pointer's place";
    mice.Post({true, 0xB, 5, 7, RawMouseInput::kRightDown | RawMouseInput::kWheel, 0xFF88});
    PlatformPumpMessages();
    EXPECT_EQ(mice.GetCount(), 2);
    EXPECT_EQ(mice.GetCursorIndex(1), 1);
    EXPECT_EQ(Cursor::GetCount(), 2) << "the second mouse's cursor was made";
    EXPECT_EQ(mice.GetPosition(1), Vector2(512.0f + 5.0f, 288.0f + 7.0f)) << "from the centre";
    EXPECT_EQ(window->GetCursorScreenPosition(), (InputPoint{30 + 512, 30 + 288})) << "held at the centre";
    mpDevices->Poll();
    std::vector<std::tuple<int32_t, int32_t, int32_t>> seen;
    for (const Event& event : TakeEvents()) {
        seen.emplace_back(std::get<0>(event), std::get<1>(event), std::get<4>(event));
    }
    EXPECT_EQ(seen, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{816, 0, 0},
                                                                        {768, 0, 0},
                                                                        {817, 0, 1},
                                                                        {769, 0, 1},
                                                                        {eInputCode_MouseWheelDown, 1, 1},
                                                                        {eInputCode_MouseMove, 0, 0},
                                                                        {eInputCode_MouseMove, 0, 1}}));
    EXPECT_EQ(window->GetCursorCount(), 2);
    EXPECT_EQ(window->GetCursorPosition(1), (InputPoint{517, 295}));

    // Leaving the client area gives the pointer back there.
    mice.Post({true, 0xB, 2000, 0, 0, 0});
    PlatformPumpMessages();
    EXPECT_FALSE(mice.IsCaptured());
    EXPECT_TRUE(PlatformApplication::IsCursorVisible());
    EXPECT_EQ(mice.GetPosition(1), Vector2(1024.0f, 295.0f)) << "clamped into the client area";
}

} // namespace input_devices_test
