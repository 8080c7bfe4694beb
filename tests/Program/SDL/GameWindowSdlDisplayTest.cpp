// The SDL back end on a real X display (CI runs this under Xvfb; without a display, or without
// the XTest extension, it skips): the game window opens and shows, keys typed through XTest
// reach the input queue as the window's own input, and what the window shows is read back from
// the X server and saved as a PNG.
#include "GameWindow_SDL.h"
#include "SdlWindowTestSupport.h"
#include "XTestDisplay.h"

#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Input/InputMapper.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace game_window_sdl_display_test {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 576;

// The colours the test paints: the left half, the right half, and a block at the top left.
constexpr uint8_t kLeft[3] = {200, 40, 20};
constexpr uint8_t kRight[3] = {10, 90, 230};
constexpr uint8_t kBlock[3] = {250, 250, 250};
constexpr int32_t kBlockSize = 64;

const uint8_t* ExpectedColour(int32_t x, int32_t y) {
    if (x < kBlockSize && y < kBlockSize) {
        return kBlock;
    }
    return x < kWidth / 2 ? kLeft : kRight;
}

// Paints the window's surface with the test's pattern (no graphics device draws into the
// window yet) and presents it.
bool PaintPattern(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        return false;
    }
    const auto fill = [surface](SDL_Rect rect, const uint8_t* colour) {
        return SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, colour[0], colour[1], colour[2])) ==
               0;
    };
    return fill({0, 0, kWidth / 2, kHeight}, kLeft) &&
           fill({kWidth / 2, 0, kWidth - kWidth / 2, kHeight}, kRight) &&
           fill({0, 0, kBlockSize, kBlockSize}, kBlock) && SDL_UpdateWindowSurface(window) == 0;
}

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           uint32_t{bytes[at + 3]};
}

// Pumps SDL's events into the message queue and dispatches them until the condition holds or
// two seconds pass.
template <class Condition>
bool PumpUntil(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        GameWindow_SDL::Pump(10);
        PlatformPumpMessages();
    }
    return true;
}

class GameWindowSdlDisplayTest : public sdl_window_test::SdlDisplayFixture {
protected:
    void TearDown() override {
        SdlDisplayFixture::TearDown();
        std::error_code ignored;
        if (!mFolder.empty()) {
            std::filesystem::remove_all(mFolder, ignored);
        }
    }

    std::filesystem::path mFolder;
};

TEST_F(GameWindowSdlDisplayTest, TypedKeysReachTheQueueAndTheWindowReadsBackAsAPng) {
    ASSERT_NE(mpWindow, nullptr) << "SDL made no window on the display: " << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    // The server's keyboard extension names its layout (Xvfb's default is "us").
    ASSERT_NE(GameWindow::GetHooks().mpGetKeyboardLayoutName, nullptr);
    EXPECT_EQ(GameWindow::GetHooks().mpGetKeyboardLayoutName(), String("us"));
    // Shown, it is mapped at its size; with the input focus it is the active window.
    mpWindow->Show(true);
    ASSERT_TRUE(PumpUntil([&] { return mpDisplay->IsShown(mpWindow->GetSdlWindow()); }))
        << "the window was never mapped";
    EXPECT_TRUE(mpWindow->IsVisible());
    Rect client;
    mpWindow->GetClientRect(client);
    EXPECT_EQ(client, Rect(0, 0, kWidth, kHeight));
    mpWindow->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return mpWindow->IsActive(); })) << "the window never took the input focus";

    // Keys typed on the display's keyboard: W, A, then the right arrow (virtual key 0x27).
    InputMapper::SetInputEnabled(true);
    InputMapper::Update();
    PlatformPumpMessages();
    for (const char* key : {"w", "a", "Right"}) {
        ASSERT_TRUE(mpDisplay->TypeKey(key)) << key;
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {{'W', 0}, {'W', 1},  {'A', 0},
                                                               {'A', 1}, {0x27, 0}, {0x27, 1}};
    std::vector<std::pair<int32_t, int32_t>> keys;
    PumpUntil([&] {
        keys.clear();
        for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents()) {
            if (event.mKey == 'W' || event.mKey == 'A' || event.mKey == 0x27) {
                keys.emplace_back(event.mKey, event.mType);
            }
        }
        return keys.size() >= expected.size();
    });
    EXPECT_EQ(keys, expected);

    // What the window shows, read back from the server, saved as a PNG and decoded again.
    ASSERT_TRUE(PaintPattern(mpWindow->GetSdlWindow())) << SDL_GetError();
    mpDisplay->Sync();
    const std::vector<uint8_t> rgb = mpDisplay->ReadRgb(mpWindow->GetSdlWindow(), kWidth, kHeight);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3) << "the server returned no image";
    size_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* pixel = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            const uint8_t* colour = ExpectedColour(x, y);
            wrong += (pixel[0] != colour[0] || pixel[1] != colour[1] || pixel[2] != colour[2]) ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels that differ from what was painted";

    mFolder = std::filesystem::temp_directory_path() /
              ("game-window-capture-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(mFolder);
    const std::string file = (mFolder / "window.png").string();
    ASSERT_NE(stbi_write_png(file.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3), 0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 33u);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(BigEndian32(png, 16), static_cast<uint32_t>(kWidth));
    EXPECT_EQ(BigEndian32(png, 20), static_cast<uint32_t>(kHeight));
    // Three flat colours compress far below the raw size; an empty or noisy picture would not.
    EXPECT_LT(png.size(), rgb.size() / 20);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* decoded =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 3);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), decoded)) << "the PNG holds the pixels read back";
    stbi_image_free(decoded);
}

// The display's modes and its desktop reach the render device through the hooks graphics
// start-up installs; fullscreen is SDL's desktop fullscreen (whose size a window manager gives;
// Xvfb runs without one), and windowed gives the window the device's window size on the server.
TEST_F(GameWindowSdlDisplayTest, TheDisplaysModesAndDesktopReachTheDevice) {
    ASSERT_NE(mpWindow, nullptr) << "SDL made no window on the display: " << SDL_GetError();
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    mpDisplay->ScreenSize(screenWidth, screenHeight);
    ASSERT_GT(screenWidth, 0);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(mpWindow->GetDesktopSize(width, height));
    EXPECT_EQ(width, screenWidth);
    EXPECT_EQ(height, screenHeight);
    std::vector<Vector2> modes;
    mpWindow->GetDisplayModes(modes);
    ASSERT_FALSE(modes.empty());
    for (size_t i = 0; i < modes.size(); ++i) {
        for (size_t j = i + 1; j < modes.size(); ++j) {
            EXPECT_FALSE(modes[i].x == modes[j].x && modes[i].y == modes[j].y) << "each size once";
        }
    }

    const RenderThread::Hooks thread = RenderThread::GetHooks();
    const HandleObjectCachePolicy::Hooks policy = HandleObjectCachePolicy::GetHooks();
    const SceneHooks scene = SceneHooks::Get();
    RenderInstallEngineHooks();
    std::vector<Vector2> deviceModes;
    RenderDevice::GetDisplayModes(deviceModes);
    EXPECT_EQ(deviceModes.size(), modes.size());
    EXPECT_TRUE(RenderDevice::IsDisplayModeSupported(screenWidth, screenHeight));
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(screenWidth + 1, screenHeight));

    mpWindow->Show(true);
    ASSERT_TRUE(PumpUntil([&] { return mpDisplay->IsShown(mpWindow->GetSdlWindow()); }));
    constexpr uint32_t kDesktopFullscreen = SDL_WINDOW_FULLSCREEN_DESKTOP;
    RenderDevice::SetWindowed(false);
    EXPECT_FALSE(RenderDevice::IsWindowed());
    EXPECT_EQ(SDL_GetWindowFlags(mpWindow->GetSdlWindow()) & kDesktopFullscreen, kDesktopFullscreen);
    RenderDevice::SetWindowed(true);
    EXPECT_EQ(SDL_GetWindowFlags(mpWindow->GetSdlWindow()) & kDesktopFullscreen, 0u);
    const Vector2 windowSize = RenderDevice::GetWindowSize();
    EXPECT_TRUE(PumpUntil([&] {
        mpDisplay->WindowSize(mpWindow->GetSdlWindow(), width, height);
        return width == static_cast<int32_t>(windowSize.x) && height == static_cast<int32_t>(windowSize.y);
    })) << width
        << " x " << height;

    RenderDevice::SetWindowHooks(RenderDevice::WindowHooks());
    RenderThread::SetHooks(thread);
    HandleObjectCachePolicy::SetHooks(policy);
    SceneHooks::Get() = scene;
}

} // namespace game_window_sdl_display_test
