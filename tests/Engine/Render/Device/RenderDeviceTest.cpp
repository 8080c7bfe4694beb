#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderConfig.h"

#include "GFXDevice_Null.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "PlatformThreading.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/GPUIdentification.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

GFXDevice_Null* gpNull = nullptr;
int32_t gDesktopWidth = 1920;
int32_t gDesktopHeight = 1080;
std::vector<bool> gFullscreenCalls;
PropertySet* gpPreferences = nullptr;
// The render configuration's answer to the lighting version (0 or 1).
void SetLightingVersion(int32_t version) {
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    answers.mLightingVersion = version;
    RenderConfig::SetTestAnswers(answers);
}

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
        gpPreferences = nullptr;
        RenderConfig::ClearTestAnswers();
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

TEST_F(RenderDeviceTest, ScaledViewportAndFractionsFollowTheViewport) {
    static float sScale = 1.0f;
    RenderDevice::WindowHooks hooks = RenderDevice::GetWindowHooks();
    hooks.mpGetRenderScale = [] { return sScale; };
    RenderDevice::SetWindowHooks(hooks);
    RenderDevice::SetAspectLock(true);
    RenderDevice::SetDeviceResolution(1920, 1200, 0.0f); // viewport 1920 x 1080 at (0, 60)

    struct Case {
        float mScale;
        int32_t mWidth;
        int32_t mHeight;
    };
    const Case cases[] = {
        {1.0f, 1920, 1080},
        {0.5f, 960, 540},
        {0.7f, 1344, 756}, // the float products round to 1344 and 756 before truncation
        {0.0f, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1920, 1080}, // no defined product: unscaled
        {1.0e10f, 1920, 1080},
    };
    for (const Case& c : cases) {
        sScale = c.mScale;
        int32_t w = -1, h = -1;
        RenderDevice::GetScaledViewportSize(w, h);
        EXPECT_EQ(c.mWidth, w) << c.mScale;
        EXPECT_EQ(c.mHeight, h) << c.mScale;
    }

    RenderDevice::ViewportFractions fractions;
    EXPECT_FLOAT_EQ(1.0f, RenderDevice::GetViewportFractions(fractions));
    EXPECT_FLOAT_EQ(0.0f, fractions.mX);
    EXPECT_FLOAT_EQ(0.05f, fractions.mY); // 60 / 1200
    EXPECT_FLOAT_EQ(1.0f, fractions.mWidth);
    EXPECT_FLOAT_EQ(0.9f, fractions.mHeight);

    RenderDevice::SetDeviceResolution(2560, 1080, 0.0f); // viewport 1920 x 1080 at (320, 0)
    EXPECT_FLOAT_EQ(0.75f, RenderDevice::GetViewportFractions(fractions));
    EXPECT_FLOAT_EQ(0.125f, fractions.mX);
    EXPECT_FLOAT_EQ(0.0f, fractions.mY);
    EXPECT_FLOAT_EQ(1.0f, fractions.mHeight);

    RenderDevice::SetDeviceResolution(0, 0, 0.0f); // no size: no margins, no division by zero
    EXPECT_FLOAT_EQ(1.0f, RenderDevice::GetViewportFractions(fractions));
    EXPECT_FLOAT_EQ(1.0f, fractions.mHeight);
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

// The swap chain's buffer and its depth target are textures: the colour one wraps the
// buffer in the back buffer's format, the depth one is a one-mip single-sample render target
// of the same size; a resize replaces both, and binding the back buffer binds them.
TEST_F(RenderDeviceTest, TheBackBufferAndItsDepthAreTexturesOfItsSize) {
    EXPECT_EQ(nullptr, RenderDevice::GetBackBufferTexture());
    EXPECT_FALSE(RenderDevice::GetBackBufferView());
    ASSERT_TRUE(RenderDevice::Initialize());
    struct Case {
        int32_t mWidth;
        int32_t mHeight;
    };
    for (const Case& c : {Case{1920, 1080}, Case{1280, 720}}) {
        SCOPED_TRACE(c.mWidth);
        RenderDevice::ResizeBackBuffer(c.mWidth, c.mHeight);
        K4Texture* colour = RenderDevice::GetBackBufferTexture();
        K4Texture* depth = RenderDevice::GetDepthTexture();
        ASSERT_NE(nullptr, colour);
        ASSERT_NE(nullptr, depth);
        EXPECT_EQ(gpNull->GetBackBuffer(), colour->GetGPUResource());
        EXPECT_EQ(static_cast<uint32_t>(c.mWidth), colour->mWidth);
        EXPECT_EQ(static_cast<uint32_t>(c.mHeight), colour->mHeight);
        EXPECT_EQ(static_cast<int32_t>(RenderDevice::GetBackBufferFormat()), colour->mSurfaceFormat);
        EXPECT_TRUE(depth->HasGPUResource());
        EXPECT_EQ(colour->mWidth, depth->mWidth);
        EXPECT_EQ(colour->mHeight, depth->mHeight);
        EXPECT_EQ(static_cast<int32_t>(eSurface_DepthStencil32), depth->mSurfaceFormat);
        EXPECT_EQ(1u, depth->mNumMipLevels);
        EXPECT_EQ(0, depth->mSurfaceMultisample);
        // The views are the textures' own, made once.
        EXPECT_EQ(colour->GetRenderTargetView(0, 0, false), RenderDevice::GetBackBufferView());
        EXPECT_EQ(depth->GetDepthStencilView(0, 0), RenderDevice::GetDepthView());
        RenderDevice::BindBackBuffer(RenderClearParams());
        const RenderTargetSet& bound = RenderDevice::GetCurrentRenderTargets();
        EXPECT_EQ(colour, bound.mColor[0].mpTexture);
        EXPECT_EQ(depth, bound.mDepth.mpTexture);
        RenderDevice::UnbindAllTargets();
    }
    RenderDevice::Shutdown();
    EXPECT_EQ(nullptr, RenderDevice::GetBackBufferTexture());
    EXPECT_EQ(nullptr, RenderDevice::GetDepthTexture());
}

// A device shut down while its targets were unbound leaves no trace of it: the next device's
// first unbind unbinds what it bound.
TEST_F(RenderDeviceTest, AShutDownForgetsThatTheTargetsWereUnbound) {
    ASSERT_TRUE(RenderDevice::Initialize());
    RenderDevice::BindBackBuffer(RenderClearParams());
    EXPECT_TRUE(RenderDevice::UnbindAllTargets());
    RenderDevice::Shutdown();
    ASSERT_TRUE(RenderDevice::Initialize());
    RenderDevice::BindBackBuffer(RenderClearParams());
    EXPECT_TRUE(RenderDevice::UnbindAllTargets());
    RenderDevice::RestoreAfterUnbind();
    RenderDevice::Shutdown();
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

// A size the swap chain cannot take (the null device's limit is 16384) is reported and leaves
// no targets; a size it can take makes them again.
TEST_F(RenderDeviceTest, AResizeTheSwapChainRefusesIsReported) {
    ASSERT_TRUE(RenderDevice::Initialize());
    RenderDevice::SetWindowed(true);
    EXPECT_FALSE(RenderDevice::ResizeBackBuffer(16385, 600));
    EXPECT_EQ(nullptr, RenderDevice::GetBackBufferTexture());
    EXPECT_TRUE(RenderDevice::ResizeBackBuffer(1024, 576));
    EXPECT_NE(nullptr, RenderDevice::GetBackBufferTexture());
    EXPECT_TRUE(RenderDevice::ResizeBackBuffer(1024, 576)) << "the same size: nothing to do";
}

using RenderDeviceDeathTest = RenderDeviceTest;

// At the frame hand-off the failure ends the program with a message naming the size, rather
// than running on without a back buffer.
TEST_F(RenderDeviceDeathTest, ADisplayThatCannotBeAppliedEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(RenderDevice::Initialize());
    RenderDevice::SetWindowed(true);
    RenderDevice::ApplyDisplayChanges();
    RenderDevice::SetWindowSize(Vector2(16385.0f, 600.0f));
    ASSERT_TRUE(RenderDevice::IsDisplayDirty());
    EXPECT_EXIT(RenderDevice::ApplyDisplayChanges(), ::testing::ExitedWithCode(1),
                "The display could not be set up at 16385 x 600");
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

// The vertical-sync preference is taken at each frame hand-off: presents wait for the vertical
// blank (interval 1) only while it is on.
TEST_F(RenderDeviceTest, PresentsFollowTheVerticalSyncPreference) {
    ASSERT_TRUE(RenderDevice::Initialize());
    gpNull->SetCallLogMode(GFXDevice_Null::CallLogMode::Lines);
    std::vector<std::string> expected;
    for (const bool on : {true, false, false, true}) {
        RenderPreferenceValues::SetVerticalSync(on);
        RenderDevice::ApplyDisplayChanges();
        RenderDevice::Present();
        expected.push_back(on ? "Present 1" : "Present 0");
    }
    RenderPreferenceValues::Reset();
    std::vector<std::string> presents;
    for (const std::string& line : gpNull->GetCallLog()) {
        if (line.rfind("Present", 0) == 0) {
            presents.push_back(line);
        }
    }
    EXPECT_EQ(presents, expected);
}

// Any other failure is left alone: building the display again would not mend it.
TEST_F(RenderDeviceTest, OtherPresentFailuresLeaveTheDisplayAlone) {
    ASSERT_TRUE(RenderDevice::Initialize());
    gpNull->FailNextPresent(GFXDevice::PresentResult::Failed);
    RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::IsDisplayDirty());
    EXPECT_EQ(0u, gpNull->GetPresentCount());
}

TEST_F(RenderDeviceTest, DisplayModesRepeatingAtSeveralRatesAppearOnce) {
    std::vector<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    ASSERT_EQ(3u, modes.size());
    EXPECT_TRUE(RenderDevice::IsDisplayModeSupported(800, 600));
    EXPECT_FALSE(RenderDevice::IsDisplayModeSupported(800, 601));
}

// The preference keys the device follows are connected when it is made: their current values
// apply at once and later changes follow; a value of another class is ignored. A re-application
// of the display connects nothing twice, so it does not read the keys again.
TEST_F(RenderDeviceTest, PreferenceKeysFollowTheDeviceFromItsCreation) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    PropertySet preferences;
    preferences.SetKeyValue(Symbol("Background Color"), Color{0.5f, 0.25f, 1.0f, 0.3f});
    preferences.SetKeyValue(Symbol("FX Brush Quality"), int32_t{3});
    preferences.SetKeyValue(Symbol("Texture Quality"), int32_t{2});
    gpPreferences = &preferences;
    RenderDevice::WindowHooks hooks = RenderDevice::GetWindowHooks();
    hooks.mpGetPreferences = [] { return gpPreferences; };
    RenderDevice::SetWindowHooks(hooks);
    SetLightingVersion(0);
    EXPECT_EQ(RenderDevice::GetBackgroundColor(), (Color{0.0f, 0.0f, 0.0f, 1.0f}));

    ASSERT_TRUE(RenderDevice::Initialize());
    EXPECT_EQ(RenderDevice::GetBackgroundColor(), (Color{0.5f, 0.25f, 1.0f, 1.0f})) << "alpha stays 1";
    EXPECT_EQ(RenderDevice::GetBrushQuality(), 3);
    EXPECT_EQ(K4Texture::GetQuality(), 2);
    preferences.SetKeyValue(Symbol("Background Color"), Color{0.25f, 0.5f, 0.0f, 1.0f});
    preferences.SetKeyValue(Symbol("FX Brush Quality"), String("high"));
    preferences.SetKeyValue(Symbol("Texture Quality"), int32_t{1});
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(RenderDevice::GetBackgroundColor(), (Color{0.25f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(RenderDevice::GetBrushQuality(), 3) << "a text is no quality";
    EXPECT_EQ(K4Texture::GetQuality(), 1);
    preferences.SetKeyValue(Symbol("Texture Quality"), 2.0f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(K4Texture::GetQuality(), 1) << "a float is no quality";

    // With the lighting version, r, g and b are raised to the power 2.2.
    SetLightingVersion(1);
    const Color linear = RenderDevice::GetBackgroundColor();
    EXPECT_FLOAT_EQ(linear.r, std::pow(0.25f, 2.2f));
    EXPECT_FLOAT_EQ(linear.g, std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(linear.b, 0.0f);
    EXPECT_FLOAT_EQ(linear.a, 1.0f);
    SetLightingVersion(0);

    RenderDevice::SetBrushQuality(9);
    RenderDevice::SetWindowSize(Vector2(1024.0f, 576.0f));
    RenderDevice::ApplyDisplayChanges();
    EXPECT_EQ(RenderDevice::GetBrushQuality(), 9) << "the keys are not read again";
    K4Texture::SetQuality(0);
}

// Sizes in the preferences file are outside data: one that cannot be a back buffer (not a
// number, infinite, below one pixel or past a texture's side) leaves the size in force.
TEST_F(RenderDeviceTest, ASizeInThePreferencesThatCannotBeABackBufferIsIgnored) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Vector2 mSize;
        int32_t mWidth;
        int32_t mHeight;
    };
    const Case cases[] = {
        {Vector2(1024.0f, 576.0f), 1024, 576}, {Vector2(1.0f, 16384.0f), 1, 16384},
        {Vector2(nan, 576.0f), 800, 450},      {Vector2(1024.0f, inf), 800, 450},
        {Vector2(-1024.0f, 576.0f), 800, 450}, {Vector2(0.0f, 0.0f), 800, 450},
        {Vector2(16385.0f, 576.0f), 800, 450}, {Vector2(1e30f, 1e30f), 800, 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mSize.x << " x " << c.mSize.y);
        PropertySet preferences;
        preferences.SetKeyValue(Symbol("Windowed"), true);
        preferences.SetKeyValue(Symbol("Window Size"), c.mSize);
        gpPreferences = &preferences;
        RenderDevice::WindowHooks hooks = RenderDevice::GetWindowHooks();
        hooks.mpGetPreferences = [] { return gpPreferences; };
        RenderDevice::SetWindowHooks(hooks);
        ASSERT_TRUE(RenderDevice::Initialize());
        int32_t width = 0;
        int32_t height = 0;
        RenderDevice::GetBackBufferSize(width, height);
        EXPECT_EQ(c.mWidth, width);
        EXPECT_EQ(c.mHeight, height);
        RenderDevice::Shutdown();
        gpPreferences = nullptr;
        RenderDevice::ResetSettings();
    }
}

TEST_F(RenderDeviceTest, TheFirstBackBufferMakesTheTimingSlotsAndShutdownReleasesThem) {
    EXPECT_EQ(RenderDevice::GetTimingSlot(0, 0), nullptr) << "none before the device";
    ASSERT_TRUE(RenderDevice::Initialize());
    const uint32_t live = gpNull->GetLiveObjectCount();
    std::vector<uint64_t> queries;
    for (int32_t group = 0; group < RenderDevice::kTimingGroupCount; ++group) {
        for (int32_t index = 0; index < RenderDevice::kTimingSlotsPerGroup; ++index) {
            const RenderDevice::GPUTimingSlot* slot = RenderDevice::GetTimingSlot(group, index);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->mState, 0u);
            for (GFXQuery query : {slot->mDisjoint, slot->mBegin, slot->mEnd}) {
                EXPECT_TRUE(query);
                queries.push_back(query.mValue);
            }
        }
    }
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(std::unique(queries.begin(), queries.end()), queries.end()) << "90 queries of their own";
    EXPECT_EQ(queries.size(), 90u);
    for (const auto& [group, index] :
         {std::pair{5, 0}, std::pair{0, 6}, std::pair{-1, 0}, std::pair{0, -1}}) {
        EXPECT_EQ(RenderDevice::GetTimingSlot(group, index), nullptr) << group << ", " << index;
    }
    // A resize makes new targets but keeps the slots.
    RenderDevice::SetWindowed(true);
    RenderDevice::ApplyDisplayChanges();
    EXPECT_EQ(gpNull->GetLiveObjectCount(), live);
    EXPECT_FALSE(RenderDevice::IsHDRBackBuffer()) << "8 bits a channel";
    RenderDevice::Shutdown();
    EXPECT_EQ(RenderDevice::GetTimingSlot(0, 0), nullptr);
}

TEST_F(RenderDeviceTest, TheBackBufferTexturesAreBoundAndRemadeWithTheBackBuffer) {
    // Without a lighting version the back buffer is bound through the view it was made with
    // (with one, its sRGB view is made on first bind).
    SetLightingVersion(0);
    ASSERT_TRUE(RenderDevice::Initialize());
    const uint32_t live = gpNull->GetLiveObjectCount();
    const auto bindBackBuffer = [] {
        RenderDevice::BindBackBuffer(RenderClearParams());
        return RenderDevice::GetCurrentRenderTargets();
    };
    RenderTargetSet bound = bindBackBuffer();
    ASSERT_NE(bound.mColor[0].mpTexture, nullptr);
    ASSERT_NE(bound.mDepth.mpTexture, nullptr);
    EXPECT_EQ(bound.mColor[0].mpTexture->GetGPUResource().mValue, gpNull->GetBackBuffer().mValue);
    EXPECT_EQ(bound.mColor[0].mpTexture->mWidth, 1920u);
    EXPECT_EQ(bound.mColor[0].mpTexture->mHeight, 1080u);
    EXPECT_EQ(bound.mDepth.mpTexture->mWidth, 1920u);
    EXPECT_EQ(bound.mDepth.mpTexture->mSurfaceFormat, eSurface_DepthStencil32);
    EXPECT_EQ(bound.mDepth.mpTexture->GetDepthStencilView(0, 0).mValue, RenderDevice::GetDepthView().mValue)
        << "the device's depth view is the depth texture's";
    EXPECT_EQ(gpNull->GetLiveObjectCount(), live)
        << "binding makes no view: the back buffer's target view is its texture's own, made with it";

    // A resize drops the bindings with the old textures and binds the new ones.
    RenderDevice::SetWindowed(true);
    RenderDevice::ApplyDisplayChanges();
    EXPECT_EQ(RenderDevice::GetCurrentRenderTargets().mColor[0].mpTexture, nullptr);
    EXPECT_EQ(RenderDevice::GetCurrentRenderTargets().mDepth.mpTexture, nullptr);
    EXPECT_EQ(gpNull->GetLiveObjectCount(), live)
        << "the old views went with their textures; the new textures made theirs";
    bound = bindBackBuffer();
    ASSERT_NE(bound.mColor[0].mpTexture, nullptr);
    ASSERT_NE(bound.mDepth.mpTexture, nullptr);
    EXPECT_EQ(bound.mColor[0].mpTexture->mWidth, 800u);
    EXPECT_EQ(bound.mDepth.mpTexture->mHeight, 450u);
    EXPECT_EQ(RenderDevice::GetCurrentViewport().mWidth, 800);

    RenderDevice::Shutdown();
    EXPECT_EQ(RenderDevice::GetCurrentRenderTargets().mColor[0].mpTexture, nullptr);
    RenderDevice::BindBackBuffer(RenderClearParams());
    EXPECT_EQ(RenderDevice::GetCurrentRenderTargets().mColor[0].mpTexture, nullptr)
        << "no textures without a device";
}

// A frame that draws nothing until the gate opens, then asks to be presented.
std::atomic<bool> gFrameGateOpen{true};
std::atomic<bool> gFrameDrawing{false};

class GatedFrame : public RenderFrameBase {
public:
    using RenderFrameBase::RenderFrameBase;
    bool Execute(GFXPlatformContext&, GFXRenderStatistics&) override {
        gFrameDrawing = true;
        while (!gFrameGateOpen.load()) {
            PlatformSleep(1);
        }
        return true;
    }
};

// A resize while the render thread draws a frame it will present: the resize parks the render
// thread before it takes the device lock, so the frame's present gets the lock, the thread
// parks and the resize goes through. Taking the lock first would leave the render thread
// waiting for it inside Present and the resize waiting for the render thread; a watchdog ends
// the program should that happen.
TEST_F(RenderDeviceTest, AResizeDoesNotDeadlockWithARenderThreadInsidePresent) {
    static std::atomic<int32_t> sPresents{0};
    sPresents = 0;
    ASSERT_TRUE(RenderDevice::Initialize());
    K4GFXResource::CreateManager();
    RenderThread::Hooks threadHooks;
    threadHooks.mpPresent = [] {
        RenderDevice::Present();
        ++sPresents;
    };
    threadHooks.mpCreateRenderFrame = [](LinearHeap& heap, int32_t number,
                                         GFXFrameContext* context) -> RenderFrameBase* {
        return heap.NewObject<GatedFrame>(heap, number, context);
    };
    RenderThread::SetHooks(threadHooks);
    RenderThread::SetMultithreaded(true);
    RenderThread::Start();
    RenderThread::Resume();

    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int32_t i = 0; i < 30000 && !done.load(); ++i) {
            PlatformSleep(1);
        }
        if (!done.load()) {
            std::fprintf(stderr, "the resize and the render thread wait for each other\n");
            std::_Exit(3);
        }
    });
    gFrameGateOpen = false;
    gFrameDrawing = false;
    ASSERT_TRUE(RenderThread::BeginFrame());
    RenderThread::SubmitFrame();
    while (!gFrameDrawing.load()) {
        PlatformSleep(1);
    }
    // The frame is drawn (and presented) only once the resize is under way.
    std::thread opener([] {
        PlatformSleep(100);
        gFrameGateOpen = true;
    });
    RenderDevice::ResizeBackBuffer(1280, 720);
    done = true;
    opener.join();
    watchdog.join();

    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    EXPECT_EQ(1280, width);
    EXPECT_EQ(720, height);
    EXPECT_EQ(sPresents.load(), 1) << "the frame was presented before the resize";
    EXPECT_TRUE(RenderDevice::GetBackBufferView());
    RenderThread::Stop();
    RenderThread::SetHooks(RenderThread::Hooks());
    K4GFXResource::DestroyManager();
}

TEST_F(RenderDeviceTest, ADeviceThatCannotBeMadeEndsTheProgramWithAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RenderDevice::SetDeviceFactory([]() -> std::unique_ptr<GFXDevice> { return nullptr; });
    EXPECT_EXIT(RenderDevice::Initialize(), ::testing::ExitedWithCode(1),
                "Could not create the graphics device");
}

} // namespace
