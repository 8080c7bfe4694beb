// The hooks through which the graphics device reaches the game window: the window's display
// modes and its fullscreen form.
#include "GameEngine/Render/RenderBuildFrame.h"

#include "Engine/GameEngine/Application/Window/GameWindowTestSupport.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"

namespace {

class RenderEngineHooksTest : public window_test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        mThreadHooks = RenderThread::GetHooks();
        mPolicyHooks = HandleObjectCachePolicy::GetHooks();
        mSceneHooks = SceneHooks::Get();
        RenderInstallEngineHooks();
    }
    void TearDown() override {
        RenderDevice::SetWindowHooks(RenderDevice::WindowHooks());
        RenderDevice::ResetSettings();
        RenderThread::SetHooks(mThreadHooks);
        HandleObjectCachePolicy::SetHooks(mPolicyHooks);
        SceneHooks::Get() = mSceneHooks;
        WindowFixture::TearDown();
    }
    RenderThread::Hooks mThreadHooks;
    HandleObjectCachePolicy::Hooks mPolicyHooks;
    SceneHooks mSceneHooks;
};

TEST_F(RenderEngineHooksTest, TheDeviceListsTheWindowsDisplayModesOnce) {
    mpWindow->SetDisplayModes({Vector2(1280, 720), Vector2(1920, 1080), Vector2(1280, 720)});
    std::vector<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    ASSERT_EQ(2u, modes.size());
    EXPECT_TRUE(RenderDevice::IsDisplayModeSupported(1920, 1080));
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(1920, 1200));
}

TEST_F(RenderEngineHooksTest, WindowModesReachTheWindow) {
    RenderDevice::SetWindowed(true);
    EXPECT_FALSE(mpWindow->IsFullscreen());
    EXPECT_TRUE(WindowDevice::IsWindowed());
    RenderDevice::SetWindowed(false);
    EXPECT_TRUE(mpWindow->IsFullscreen());
    EXPECT_FALSE(WindowDevice::IsWindowed());
    EXPECT_TRUE(RenderDevice::IsDisplayDirty());
}

} // namespace
