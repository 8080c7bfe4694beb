// Shared fixture of the SDL window tests: the input layer (platform table, cursors, the
// window's input hooks) started and an SDL game window made through the window factory, then
// both undone and the application's state put back. Which video driver SDL uses is the test's
// choice, made before OpenWindow.
#pragma once

#include "GameWindow_SDL.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sdl_window_test {

class SdlWindowFixture : public ::testing::Test {
protected:
    // Starts the input layer with an empty queue and makes the window (mpWindow; null when SDL
    // made none).
    void OpenWindow();
    // Releases the window, stops the input layer and resets what the tests may have changed.
    void CloseWindow();

    GameWindow_SDL* mpWindow = nullptr;
};

// The window on the X display the tests run under (Xvfb in CI), driven from outside through
// mpDisplay. SetUp skips the test without a display or without its XTest extension, else gives
// SDL its X11 driver for the test and makes the window; TearDown closes the window and gives
// back the driver the program's other tests chose. A derived fixture checks HasDisplay()
// before touching what SetUp made.
class SdlDisplayFixture : public SdlWindowFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    bool HasDisplay() const { return mpDisplay != nullptr && mpDisplay->IsUsable(); }

    std::unique_ptr<XTestDisplay> mpDisplay;

private:
    std::string mSavedDriver;
    bool mbHadDriver = false;
};

} // namespace sdl_window_test
