// The hooks through which the graphics device reaches the game window: the window's display
// modes and its fullscreen form; and frame building's hook for render-texture views.
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"

#include "Engine/GameEngine/Application/Window/GameWindowTestSupport.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"

namespace {

// The window fixture installs the hooks as graphics start-up does.
using RenderEngineHooksTest = window_test::WindowFixture;

TEST_F(RenderEngineHooksTest, TheDeviceListsTheWindowsDisplayModesOnce) {
    mpWindow->SetDisplayModes({Vector2(1280, 720), Vector2(1920, 1080), Vector2(1280, 720)});
    std::vector<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    ASSERT_EQ(2u, modes.size());
    EXPECT_TRUE(RenderDevice::IsDisplayModeSupported(1920, 1080));
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(1920, 1200));
}

TEST_F(RenderEngineHooksTest, WindowModesReachTheWindowOnlyWithAScreen) {
    // The headless window has no screen at first: it never takes the fullscreen form.
    RenderDevice::SetWindowed(false);
    EXPECT_FALSE(mpWindow->IsFullscreen());
    EXPECT_TRUE(RenderDevice::IsWindowed());
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_FALSE(RenderDevice::GetWindowHooks().mpGetDesktopSize(width, height));

    mpWindow->SetDesktopSize(InputPoint{2560, 1440});
    ASSERT_TRUE(RenderDevice::GetWindowHooks().mpGetDesktopSize(width, height));
    EXPECT_EQ(2560, width);
    EXPECT_EQ(1440, height);
    mpWindow->SetWindowPosition(70, 80);
    mpWindow->SaveWindowPosition();
    RenderDevice::SetWindowed(false);
    EXPECT_TRUE(mpWindow->IsFullscreen());
    EXPECT_FALSE(RenderDevice::IsWindowed());
    EXPECT_TRUE(RenderDevice::IsDisplayDirty());
    Rect client;
    mpWindow->GetClientRect(client);
    EXPECT_EQ(client.right, static_cast<int32_t>(RenderDevice::GetFullscreenSize().x));

    // Back to windowed: the window returns to its stored place.
    mpWindow->SetWindowPosition(0, 0);
    RenderDevice::SetWindowed(true);
    EXPECT_FALSE(mpWindow->IsFullscreen());
    EXPECT_EQ(mpWindow->GetWindowPosition(), (InputPoint{70, 80}));
}

// Frame building reaches the scenes' render-texture views through the hook start-up installs.
TEST_F(RenderEngineHooksTest, FramesAddTheScenesRenderTextureViews) {
    EXPECT_EQ(RenderGetFrameBuildHooks().mpAddRenderTextureViews, &RenderAddRenderTextureViews);
}

} // namespace
