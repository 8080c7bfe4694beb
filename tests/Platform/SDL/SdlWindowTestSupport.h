// Shared fixture of the SDL window tests: the input layer (platform table, cursors, the
// window's input hooks) started and an SDL game window made through the window factory, then
// both undone and the application's state put back. Which video driver SDL uses is the test's
// choice, made before OpenWindow.
#pragma once

#include "GameWindow_SDL.h"

#include <gtest/gtest.h>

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

} // namespace sdl_window_test
