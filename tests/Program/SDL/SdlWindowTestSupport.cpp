// The SDL window fixture's set-up and tear-down, compiled once for the SDL window tests (the
// engine headers they need are not parsed again by every file that uses the fixture).
#include "SdlWindowTestSupport.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "Input/InputMapper.h"
#include "Support/InputLayerFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace sdl_window_test {

void SdlWindowFixture::OpenWindow() {
    PlatformApplication::ClearMessages();
    InputMapper::SetInputEnabled(false);
    InputMapper::Update();
    input_layer_fixture::StartInputLayer();
    GameWindow::SetFactory(&GameWindow_SDL::CreateWindow);
    mpWindow = dynamic_cast<GameWindow_SDL*>(GameWindow::Create());
    input_layer_fixture::MatchDeviceToWindow();
}

void SdlWindowFixture::CloseWindow() {
    GameWindow::Release();
    GameWindow::SetFactory(nullptr);
    mpWindow = nullptr;
    input_layer_fixture::StopInputLayer();
    RenderDevice::ResetSettings();
    PlatformApplication::SetQuitRequested(false);
    PlatformApplication::SetAppActive(false);
    GameEngine::SetTimeScale(1.0f);
}

void SdlDisplayFixture::SetUp() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        GTEST_SKIP() << "no display";
    }
    // A virtual server can refuse a connection for a moment right after an earlier test let its
    // own go: ask again a few times before calling the display unusable.
    mpDisplay = std::make_unique<XTestDisplay>();
    for (int attempt = 0; attempt < 20 && !mpDisplay->IsUsable(); ++attempt) {
        mpDisplay.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mpDisplay = std::make_unique<XTestDisplay>();
    }
    if (!mpDisplay->IsUsable()) {
        GTEST_SKIP() << "the display does not answer or has no XTest extension";
    }
    // Other tests of this program pick SDL's dummy driver; these want the display.
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
        mSavedDriver = driver;
        mbHadDriver = true;
    }
    unsetenv("SDL_VIDEODRIVER");
    OpenWindow();
}

void SdlDisplayFixture::TearDown() {
    if (!HasDisplay()) {
        return;
    }
    CloseWindow();
    mpDisplay.reset();
    if (mbHadDriver) {
        setenv("SDL_VIDEODRIVER", mSavedDriver.c_str(), 1);
    }
}

} // namespace sdl_window_test
