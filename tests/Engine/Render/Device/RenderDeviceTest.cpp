#include "Render/Device/RenderDevice.h"

#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/GPUIdentification.h"
#include "Render/Device/RenderThread.h"

#include <gtest/gtest.h>

namespace {

GFXDevice_Null* gpNull = nullptr;
int32_t gDesktopWidth = 1920;
int32_t gDesktopHeight = 1080;
std::vector<bool> gFullscreenCalls;

std::unique_ptr<GFXDevice> MakeNullDevice() {
    auto device = std::make_unique<GFXDevice_Null>();
    gpNull = device.get();
    return device;
}

struct RenderDeviceTest : ::testing::Test {
    void SetUp() override {
        RenderDevice::ResetSettings();
        RenderDevice::SetDeviceFactory(&MakeNullDevice);
        RenderDevice::WindowHooks hooks;
        hooks.mpGetDesktopSize = [](int32_t& w, int32_t& h) {
            w = gDesktopWidth;
            h = gDesktopHeight;
            return true;
        };
        hooks.mpApplyFullscreen = [](bool fullscreen) { gFullscreenCalls.push_back(fullscreen); };
        hooks.mpGetDisplayModes = [](std::vector<Vector2>& modes) {
            // The same sizes at several refresh rates.
            for (const Vector2& mode : {Vector2(1280, 720), Vector2(1920, 1080), Vector2(1280, 720),
                                        Vector2(1920, 1080), Vector2(800, 600)}) {
                modes.push_back(mode);
            }
        };
        RenderDevice::SetWindowHooks(hooks);
        gFullscreenCalls.clear();
    }
    void TearDown() override {
        RenderDevice::Shutdown();
        RenderDevice::SetWindowHooks(RenderDevice::WindowHooks());
        RenderDevice::SetDeviceFactory(nullptr);
        RenderDevice::ResetSettings();
        GPUIdentification::Reset();
        gpNull = nullptr;
    }
};

TEST_F(RenderDeviceTest, TheAspectLockShapesTheViewport) {
    struct Case {
        bool mbLock;
        int32_t mWidth;
        int32_t mHeight;
        int32_t mViewportWidth;
        int32_t mViewportHeight;
        int32_t mOffsetX;
        int32_t mOffsetY;
    };
    const Case cases[] = {
        {true, 1920, 1200, 1920, 1080, 0, 60},
        {true, 1280, 720, 1280, 720, 0, 0},
        {true, 1281, 720, 1280, 720, 0, 0}, // within 0.01 of 16/9: unchanged but for the odd side
        {true, 1024, 768, 1024, 576, 0, 96},
        {true, 2560, 1080, 1920, 1080, 320, 0}, // wider: the width is cut
        {false, 1367, 769, 1366, 768, 0, 0},    // odd sides lose one pixel
    };
    for (const Case& c : cases) {
        RenderDevice::SetAspectLock(c.mbLock);
        RenderDevice::SetDeviceResolution(c.mWidth, c.mHeight, 0.0f);
        int32_t w = 0, h = 0, x = -1, y = -1;
        RenderDevice::GetViewportSize(w, h);
        RenderDevice::GetViewportOffset(x, y);
        EXPECT_EQ(c.mViewportWidth, w) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(c.mViewportHeight, h) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(c.mOffsetX, x) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(c.mOffsetY, y) << c.mWidth << "x" << c.mHeight;
    }
}

TEST_F(RenderDeviceTest, InitializeMakesTheDeviceAndTheTargets) {
    ASSERT_TRUE(RenderDevice::Initialize());
    ASSERT_NE(nullptr, gpNull);
    EXPECT_TRUE(RenderDevice::Exists());
    EXPECT_NE(nullptr, GFXPlatformContext::Get());
    EXPECT_TRUE(RenderDevice::GetBackBufferView());
    EXPECT_TRUE(RenderDevice::GetDepthView());
    int32_t w = 0, h = 0;
    RenderDevice::GetBackBufferSize(w, h);
    EXPECT_EQ(1920, w); // fullscreen at first: the desktop's size, at most 1920 x 1080
    EXPECT_EQ(1080, h);
    // Fullscreen in the device's record; the window is left as it was made until a mode is set.
    EXPECT_FALSE(RenderDevice::IsWindowed());
    EXPECT_TRUE(gFullscreenCalls.empty());
    RenderDevice::SetWindowed(true); // nothing saved to go back to: the window stays
    EXPECT_TRUE(gFullscreenCalls.empty());
    RenderDevice::SetWindowed(false);
    RenderDevice::SetWindowed(true);
    EXPECT_EQ((std::vector<bool>{true, false}), gFullscreenCalls);
    // The null device's adapter cannot tell its memory: a software class.
    EXPECT_EQ(GPUIdentification::kLowEndStandard, GPUIdentification::GetGPUCode());
    RenderDevice::ApplyDisplayChanges();
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
}

TEST_F(RenderDeviceTest, FullscreenRequestsTakeTheDesktopsRatio) {
    ASSERT_TRUE(RenderDevice::Initialize());
    RenderDevice::ResizeBackBuffer(1280, 1024);
    int32_t w = 0, h = 0;
    RenderDevice::GetBackBufferSize(w, h);
    EXPECT_EQ(1280, w);
    EXPECT_EQ(720, h);
    // Windowed sizes are taken as they are.
    RenderDevice::SetWindowed(true);
    RenderDevice::ResizeBackBuffer(1280, 1024);
    RenderDevice::GetBackBufferSize(w, h);
    EXPECT_EQ(1024, h);
}

TEST_F(RenderDeviceTest, SizesAndModesMarkTheDisplayDirtyOnlyWhenTheyChange) {
    ASSERT_TRUE(RenderDevice::Initialize());
    RenderDevice::SetWindowSize(Vector2(800.0f, 450.0f + 1e-4f)); // the stored value
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
    RenderDevice::SetWindowSize(Vector2(1024.0f, 576.0f));
    EXPECT_TRUE(RenderDevice::IsDisplayDirty());
    RenderDevice::ApplyDisplayChanges();
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
    RenderDevice::SetWindowed(false); // already fullscreen
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
    RenderDevice::SetWindowed(true);
    EXPECT_TRUE(RenderDevice::IsDisplayDirty());
    RenderDevice::ApplyDisplayChanges();
    int32_t w = 0, h = 0;
    RenderDevice::GetBackBufferSize(w, h);
    EXPECT_EQ(1024, w);
    EXPECT_EQ(576, h);
    RenderDevice::SetAspectLock(true);
    EXPECT_TRUE(RenderDevice::IsDisplayDirty());
}

TEST_F(RenderDeviceTest, ALostDeviceAtPresentMarksTheDisplayDirty) {
    ASSERT_TRUE(RenderDevice::Initialize());
    RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
    gpNull->FailNextPresent();
    RenderDevice::Present();
    EXPECT_TRUE(RenderDevice::IsDisplayDirty());
    RenderDevice::ApplyDisplayChanges();
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
    EXPECT_EQ(1u, gpNull->GetPresentCount());
}

TEST_F(RenderDeviceTest, DisplayModesRepeatingAtSeveralRatesAppearOnce) {
    std::vector<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    ASSERT_EQ(3u, modes.size());
    EXPECT_TRUE(RenderDevice::IsDisplayModeSupported(800, 600));
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(800, 601));
}

TEST_F(RenderDeviceTest, ADeviceThatCannotBeMadeEndsTheProgramWithAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RenderDevice::SetDeviceFactory([]() -> std::unique_ptr<GFXDevice> { return nullptr; });
    EXPECT_EXIT(RenderDevice::Initialize(), ::testing::ExitedWithCode(1),
                "Could not create the graphics device");
}

} // namespace
