// The OpenGL back end drawing into the SDL game window on a real X display (CI runs this under
// Xvfb; without a display, or without XTest, it skips): a back buffer cleared and presented
// shows in the window, read back from the X server; after the window is resized the resized
// back buffer fills its new size, and after it goes fullscreen the back buffer of the
// desktop's size fills the window at the size the server gives it.
#include "GFXDevice_GL.h"
#include "GameWindow_SDL.h"
#include "SdlNativeWindow.h"
#include "SdlWindowTestSupport.h"
#include "XTestDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace game_window_sdl_display_gl_test {

bool ResolveTestWindow(void* nativeSurface, GFXDevice_GL::NativeWindow& out) {
    SdlX11Window window;
    if (!SdlGetX11Window(static_cast<SDL_Window*>(nativeSurface), window)) {
        return false;
    }
    out.mpX11Display = window.mpDisplay;
    out.mX11Window = window.mWindow;
    out.mVisualId = window.mVisualId;
    return true;
}

class GameWindowSdlDisplayGLTest : public sdl_window_test::SdlDisplayFixture {
protected:
    void SetUp() override {
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        SdlDisplayFixture::SetUp();
    }

    void TearDown() override {
        if (HasDisplay() && mpDevice != nullptr) {
            mpDevice->Release(mView);
            mpDevice->DestroySwapChain();
            mpDevice.reset();
        }
        SdlDisplayFixture::TearDown();
    }

    // Pumps SDL's events until the condition holds or two seconds pass.
    template <class Condition>
    bool PumpUntil(Condition condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            GameWindow_SDL::Pump(10);
        }
        return true;
    }

    // Makes the back buffer width x height, clears it to colour and presents it.
    void ShowColour(int32_t width, int32_t height, const uint8_t colour[3], bool create) {
        if (mView) {
            mpDevice->Release(mView);
            mView = GFXView{};
        }
        const bool made =
            create ? mpDevice->CreateSwapChain(mpWindow->GetSdlWindow(), static_cast<uint32_t>(width),
                                               static_cast<uint32_t>(height), GFXFormat::RGBA8)
                   : mpDevice->ResizeSwapChain(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        ASSERT_TRUE(made);
        GFXViewDesc desc;
        desc.mKind = GFXViewKind::RenderTarget;
        mView = mpDevice->CreateTextureView(mpDevice->GetBackBuffer(), desc);
        ASSERT_TRUE(mView);
        const float clear[4] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f};
        mpDevice->ClearRenderTarget(mView, clear);
        ASSERT_EQ(GFXDevice::PresentResult::Shown, mpDevice->Present(0));
        mpDevice->Flush();
    }

    // How many pixels of the window's width x height differ from colour, once the server
    // shows the frame (the swap travels on the window's own connection: up to two seconds).
    size_t WrongPixels(int32_t width, int32_t height, const uint8_t colour[3]) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        size_t wrong = static_cast<size_t>(-1);
        while (wrong != 0 && std::chrono::steady_clock::now() < end) {
            GameWindow_SDL::Pump(10);
            mpDisplay->Sync();
            const std::vector<uint8_t> rgb = mpDisplay->ReadRgb(mpWindow->GetSdlWindow(), width, height);
            if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
                continue;
            }
            wrong = 0;
            for (size_t i = 0; i < rgb.size(); i += 3) {
                wrong += (rgb[i] != colour[0] || rgb[i + 1] != colour[1] || rgb[i + 2] != colour[2]) ? 1 : 0;
            }
        }
        return wrong;
    }

    std::unique_ptr<GFXDevice_GL> mpDevice;
    GFXView mView;
};

TEST_F(GameWindowSdlDisplayGLTest, PresentedFramesFillTheWindowThroughResizeAndFullscreen) {
    ASSERT_NE(mpWindow, nullptr) << "SDL made no window on the display: " << SDL_GetError();
    mpWindow->Show(true);
    ASSERT_TRUE(PumpUntil([&] { return mpDisplay->IsShown(mpWindow->GetSdlWindow()); }))
        << "the window was never mapped";
    std::string whyNot;
    mpDevice = GFXDevice_GL::CreateForWindow(mpWindow->GetSdlWindow(), &ResolveTestWindow, whyNot);
    ASSERT_NE(mpDevice, nullptr) << whyNot;
    std::vector<std::string> faults;
    mpDevice->SetFaultHandler([&faults](const std::string& message) { faults.push_back(message); });

    int width = 0;
    int height = 0;
    SDL_GetWindowSize(mpWindow->GetSdlWindow(), &width, &height);
    const uint8_t blue[3] = {51, 102, 204};
    ShowColour(width, height, blue, true);
    EXPECT_EQ(WrongPixels(width, height, blue), 0u) << "the first frame does not fill the window";

    // A smaller window: the back buffer follows, and the frame fills the new size.
    mpWindow->SetClientSize(640, 360);
    ASSERT_TRUE(PumpUntil([&] {
        SDL_GetWindowSize(mpWindow->GetSdlWindow(), &width, &height);
        return width == 640 && height == 360;
    }));
    const uint8_t green[3] = {20, 200, 60};
    ShowColour(640, 360, green, false);
    EXPECT_EQ(WrongPixels(640, 360, green), 0u) << "the frame after the resize";

    // Fullscreen covers the desktop; the back buffer takes the desktop's size.
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    mpWindow->ApplyFullscreen(true);
    ASSERT_TRUE(PumpUntil([&] {
        SDL_GetWindowSize(mpWindow->GetSdlWindow(), &width, &height);
        return width == desktop.w && height == desktop.h;
    })) << "the window never covered the desktop";
    // Without a window manager (Xvfb) the server may keep the window's size: the frame of the
    // desktop's size is scaled to whatever size the window has there.
    int32_t serverWidth = 0;
    int32_t serverHeight = 0;
    PumpUntil([&] {
        return mpDisplay->GetWindowSize(mpWindow->GetSdlWindow(), serverWidth, serverHeight) &&
               serverWidth == desktop.w && serverHeight == desktop.h;
    });
    const uint8_t red[3] = {220, 30, 10};
    ShowColour(desktop.w, desktop.h, red, false);
    EXPECT_EQ(WrongPixels(serverWidth, serverHeight, red), 0u) << "the fullscreen frame";
    mpWindow->ApplyFullscreen(false);
    EXPECT_TRUE(faults.empty()) << faults.front();
}

} // namespace game_window_sdl_display_gl_test
