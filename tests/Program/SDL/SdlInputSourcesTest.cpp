// The SDL input sources over SDL's virtual joysticks: a virtual game controller is a pad in
// the XInput layout, a virtual plain joystick the DirectInput-layout joystick.
#include "SdlInputSources.h"
#include "InputDevices.h"

#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace sdl_input_sources_test {

// Drives the SDL pad and joystick sources with virtual devices and checks the state each source
// reports and the codes InputDevices queues from it. A test attaches a device, calls Install,
// polls once and throws those codes away, then changes values and runs SDL_JoystickUpdate before
// reading. InputDevices holds raw pointers to the sources and is itself installed by raw pointer,
// so TearDown uninstalls it first and frees the sources last.
class SdlInputSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        InputMapper::SetInputEnabled(false);
        InputMapper::Update();
        PlatformInputMapper::Initialize();
        mpPads = std::make_unique<SdlPadSource>();
        mpJoysticks = std::make_unique<SdlJoystickSource>();
    }
    void TearDown() override {
        InputDevices::Install(nullptr);
        mpDevices.reset();
        for (const int32_t device : mVirtual) {
            SDL_JoystickDetachVirtual(device);
        }
        mpPads.reset();
        mpJoysticks.reset();
        InputMapper::SetInputEnabled(false);
        InputMapper::Update();
        InputMapper::Shutdown();
        PlatformInputMapper::Shutdown();
    }
    // Attaches a virtual device and keeps it open (a virtual device's values are set through
    // an open joystick).
    SDL_Joystick* Attach(SDL_JoystickType type, const char* name, int axes, int buttons, int hats) {
        SDL_VirtualJoystickDesc desc{};
        // SDL checks this field and refuses a description whose version it does not know.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        // ASSERT needs a void function, so this only records the failure; callers assert on the
        // returned pointer, which they must also close.
        EXPECT_GE(device, 0) << SDL_GetError();
        mVirtual.push_back(device);
        return SDL_JoystickOpen(device);
    }
    void Install() {
        // The callback answers 0 every time, so nothing that depends on it changes between polls.
        mpDevices = std::make_unique<InputDevices>(mpPads.get(), mpJoysticks.get(), [] { return 0.0f; });
        InputDevices::Install(mpDevices.get());
        InputMapper::SetInputEnabled(true);
    }
    // Copies the codes before Update; the tests rely on one call's codes not turning up in the
    // next.
    static std::vector<std::pair<int32_t, int32_t>> TakeCodes() {
        std::vector<std::pair<int32_t, int32_t>> codes;
        for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents()) {
            codes.emplace_back(event.mKey, event.mType);
        }
        InputMapper::Update();
        InputMapper::SetInputEnabled(true);
        return codes;
    }

    std::unique_ptr<SdlPadSource> mpPads;
    std::unique_ptr<SdlJoystickSource> mpJoysticks;
    // Declared after the sources, so it is also destroyed before them.
    std::unique_ptr<InputDevices> mpDevices;
    std::vector<int32_t> mVirtual;
};

TEST_F(SdlInputSourcesTest, AGameControllerIsAPadWithUpwardSticks) {
    // Using the controller enums' counts lets their values serve directly as virtual button and
    // axis indices.
    SDL_Joystick* joystick = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, "Virtual pad", SDL_CONTROLLER_AXIS_MAX,
                                    SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_NE(joystick, nullptr);
    Install();
    mpDevices->Poll();
    TakeCodes();
    ASSERT_TRUE(mpDevices->HasController());
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
    // Values set on a virtual device become readable only after this update.
    SDL_JoystickUpdate();
    PadState state;
    ASSERT_TRUE(mpPads->GetState(0, state));
    EXPECT_EQ(state.mButtons, 0x1000);
    // SDL counts up as negative, the pad state as positive. Negating -32768 gives 32768, one more
    // than 16 bits hold, hence 32767.
    EXPECT_EQ(state.mThumbLY, 32767);
    mpDevices->Poll();
    EXPECT_EQ(TakeCodes(), (std::vector<std::pair<int32_t, int32_t>>{{512, 0}, {768, 0}, {1024, 0}}));
    EXPECT_EQ(mpDevices->GetPads().GetActivePad(), 0);
    SDL_JoystickClose(joystick);
}

TEST_F(SdlInputSourcesTest, APlainJoystickReportsItsHatAsHundredthsOfADegree) {
    // The unknown type keeps this device from being a pad, and the vendor check below depends on
    // the name.
    SDL_Joystick* joystick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, "Logitech Dual Action", 6, 12, 1);
    ASSERT_NE(joystick, nullptr);
    Install();
    DirectInputJoystick& device = mpDevices->GetJoystick();
    ASSERT_TRUE(device.IsFound());
    EXPECT_TRUE(device.IsLogitech());
    mpDevices->Poll();
    TakeCodes();
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(joystick, 1, 1); // Logitech button 1 is "A"
    SDL_JoystickUpdate();
    JoystickState state;
    ASSERT_TRUE(mpJoysticks->GetState(state));
    // Right-up is 45 degrees clockwise from up, and 45 times 100 is 4500.
    EXPECT_EQ(state.mPov, 4500u);
    // A pressed button sets the high bit of its byte.
    EXPECT_EQ(state.mButtons[1], 0x80);
    mpDevices->Poll();
    EXPECT_EQ(TakeCodes(),
              (std::vector<std::pair<int32_t, int32_t>>{{512, 0}, {768, 0}, {524, 0}, {526, 0}}));
    EXPECT_EQ(mpDevices->GetVibrationAxisCount(), 0) << "virtual joysticks have no haptics";
    SDL_JoystickClose(joystick);
}

} // namespace sdl_input_sources_test
