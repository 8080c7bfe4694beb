// RenderDevice: the one graphics device of the process, its swap chain on the game window,
// the back-buffer and depth targets, and the display settings: windowed or fullscreen (a
// borderless window covering the desktop, never exclusive fullscreen), the window and
// fullscreen sizes kept in the preferences, the device resolution and the viewport derived
// from it under an optional aspect lock. The main thread changes settings and marks the
// display dirty; the next frame hand-off (ApplyDisplayChanges) applies them with the render
// thread parked; the render thread presents.
//
// This library sits below the game library: it reaches the window and the preferences
// through the hooks the game library installs, and gets its device from the factory the
// program installs (the null device in headless runs and tests).
//
// Invariants: the viewport fits the device area with even sides and is centred in it;
// a device that cannot be made ends the program (never a silent success).
//
// Lifetime: created by the engine's graphics start-up, surviving engine restarts (the next
// Initialize only re-reads the preferences and resizes); Shutdown at the final shut-down.
// Threads: main thread, except Present (render thread). The device lock serialises device
// and swap-chain creation, resize, present, display-mode queries and shut-down; a resize
// parks the render thread before it takes the lock, since a render thread waiting for the
// lock in Present could never be parked.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "GFXDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

class PropertySet;
class K4Texture;
class K4TextureGPU;
struct RenderTargetSet;
struct RenderClearParams;
struct ViewportRecord;

class RenderDevice {
public:
    RenderDevice() = delete;

    // What the device asks of the game window and the preferences; null entries answer
    // "no window" (headless).
    struct WindowHooks {
        // The window layer's native surface handle (null without a window).
        void* (*mpGetNativeSurface)() = nullptr;
        // The desktop's size, for the fullscreen window; false without a screen (a headless
        // window), which keeps the device windowed: there is no desktop to cover.
        bool (*mpGetDesktopSize)(int32_t& width, int32_t& height) = nullptr;
        // The sizes the display offers, each once.
        void (*mpGetDisplayModes)(std::vector<Vector2>& modes) = nullptr;
        // Makes the window cover the desktop without borders (true) or gives it back its
        // saved place and borders (false).
        void (*mpApplyFullscreen)(bool fullscreen) = nullptr;
        // Sizes the window so that its client area is width x height.
        void (*mpSetClientSize)(int32_t width, int32_t height) = nullptr;
        // Redraws the window's frame after a change.
        void (*mpUpdateFrame)() = nullptr;
        // The engine preferences when they are loaded, else null.
        PropertySet* (*mpGetPreferences)() = nullptr;
        // The render configuration's render scale, multiplied into the scaled viewport; 1
        // without a hook.
        float (*mpGetRenderScale)() = nullptr;
    };
    static void SetWindowHooks(const WindowHooks& hooks);
    static const WindowHooks& GetWindowHooks();

    // Makes the process's device (null: it could not be made). The default, and what null
    // puts back, is the platform's PlatformCreateGraphicsDevice.
    using DeviceFactory = std::unique_ptr<GFXDevice> (*)();
    static void SetDeviceFactory(DeviceFactory factory);

    // Start-up and re-application of the display; false when the swap chain or the targets
    // could not be made (the device itself failing ends the program). Connects the device's
    // preference keys ("FX Brush Quality", "Background Color", "Texture Quality") to the loaded
    // preferences when
    // they do not hold them yet, and applies their current values; later changes of the keys
    // reach the device through them.
    static bool Initialize();
    static void Shutdown();
    static bool Exists();
    // At frame hand-off: when the display is dirty, parks the render thread and re-applies.
    // A display that cannot be applied (no back buffer at the new size) ends the program
    // through the graphics fatal-error path, naming the size.
    static void ApplyDisplayChanges();
    // Render thread: shows the back buffer; a lost device marks the display dirty.
    static void Present();

    // A request for fullscreen without a screen is ignored.
    static void SetWindowed(bool windowed);
    static void ToggleWindowed(bool storePreference);
    static bool IsWindowed();
    // Give the window its borderless fullscreen form unless it has it (remembering where it
    // was), and give it back its place and the window size when it has it. The device starts
    // out fullscreen in its own record while the window is made windowed: the third frame
    // applies the "Windowed" preference.
    static void EnterFullscreen();
    static void LeaveFullscreen();
    static void SetWindowSize(const Vector2& size);
    static void SetFullscreenSize(const Vector2& size);
    static Vector2 GetWindowSize();
    static Vector2 GetFullscreenSize();

    static void SetDeviceResolution(int32_t width, int32_t height, float aspect);
    static void GetDeviceResolution(int32_t& width, int32_t& height);
    static void GetViewportSize(int32_t& width, int32_t& height);
    static void GetViewportOffset(int32_t& x, int32_t& y);
    static float GetViewportAspectRatio();
    // The viewport's width and height each times the render scale, truncated.
    static void GetScaledViewportSize(int32_t& width, int32_t& height);
    // The viewport as fractions of the device: the offsets over the device's size, and the
    // width and height left between the two symmetric margins.
    struct ViewportFractions {
        float mX = 0.0f;
        float mY = 0.0f;
        float mWidth = 1.0f;
        float mHeight = 1.0f;
    };
    // Fills the fractions and answers the width fraction. A device of no size has no margins.
    static float GetViewportFractions(ViewportFractions& fractions);
    static float GetDefaultAspectRatio() { return 16.0f / 9.0f; }
    static void SetAspectLock(bool locked);
    static void SetLockedAspectRatio(float ratio);
    static void GetBackBufferSize(int32_t& width, int32_t& height);
    // Resizes the swap chain (fullscreen: to the desktop's ratio) and the targets. False when
    // the swap chain could not take the size or its targets could not be made: the device then
    // has no back buffer to draw to.
    static bool ResizeBackBuffer(int32_t width, int32_t height);

    static void GetDisplayModes(std::vector<Vector2>& modes);
    static bool IsDisplayModeSupported(int32_t width, int32_t height);
    static bool IsDisplayDirty();
    static void SetDeviceFlag(int32_t bit);
    static uint32_t GetDeviceFlags();
    // The preference's r, g, b (alpha 1); each raised to the power 2.2 while the render
    // configuration has a lighting version (RenderConfig::HasLightingVersion, read each call).
    static Color GetBackgroundColor();
    // Takes r, g and b; alpha stays 1.
    static void SetBackgroundColor(const Color& color);
    static void SetBrushQuality(int32_t quality);
    static int32_t GetBrushQuality();
    // Whether the back buffer holds more than 8 bits a channel (10:10:10:2 or 16-bit float).
    static bool IsHDRBackBuffer();
    static GFXFormat GetBackBufferFormat();
    static int32_t GetHDRDisplayMode() { return -1; }
    // Whether the operating system is Windows 10 or later: never on the platforms this engine
    // runs on, which is the answer for a failed version lookup.
    static bool IsWindows10OrLater() { return false; }
    // Nothing to do: the script functions RenderReset and RenderSetGamma reach these.
    static void Reset() {}
    static void SetGamma() {}

    // GPU timing: five groups of six slots, each a disjoint query around a begin and an end
    // timestamp, made with the first back buffer and released at Shutdown.
    struct GPUTimingSlot {
        GFXQuery mDisjoint;
        GFXQuery mBegin;
        GFXQuery mEnd;
        uint32_t mState = 0;
    };
    static constexpr int32_t kTimingGroupCount = 5;
    static constexpr int32_t kTimingSlotsPerGroup = 6;
    // Null for a slot outside the groups or before the slots are made.
    static const GPUTimingSlot* GetTimingSlot(int32_t group, int32_t index);

    static GFXDevice* GetDevice();
    static GFXView GetBackBufferView();
    static GFXView GetDepthView();
    // The textures of the swap chain's buffer and of its depth target; null without a swap
    // chain. Owned by the device: replaced when the back buffer is re-created or resized.
    static K4Texture* GetBackBufferTexture();
    static K4Texture* GetDepthTexture();

    // Every setting back to its initial value (tests; the device must not exist).
    static void ResetSettings();

    // --- Render targets (render thread; defined in RenderTargets.cpp) ---

    // Binds a target set (colour and depth each when asked), clears when asked, and makes the
    // viewport the set's size. With bindDepth false the held depth view stays only while it
    // covers the set and matches it in width or height.
    static void SetRenderTargets(const RenderTargetSet& set, const RenderClearParams& clear, bool bindColor,
                                 bool bindDepth, bool doClear);
    // Clears the bound targets as asked: wholly, or with a region only its rectangle of each.
    static void ClearRenderTargets(const RenderClearParams& clear, const GFXBox* region = nullptr);
    static void PushRenderTargets(const RenderTargetSet& set, const RenderClearParams& clear);
    static void PopRenderTargets();
    static int32_t GetRenderTargetStackDepth();
    // The back buffer and depth textures BindBackBuffer binds (owned by their creator).
    static void SetBackBufferTextures(K4TextureGPU* color, K4TextureGPU* depth);
    static void BindBackBuffer(const RenderClearParams& clear);
    static void BindRenderTargetsFullDevice(const RenderTargetSet& set, const RenderClearParams& clear);
    static void BindRenderTargetsNoDepthClear(const RenderTargetSet& set, const RenderClearParams& clear);
    static bool UnbindAllTargets();
    static void RestoreAfterUnbind();
    static void ReleaseBindings();
    static void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth,
                            float maxDepth);
    static void ApplyViewport(const ViewportRecord& record);
    static const RenderTargetSet& GetCurrentRenderTargets();
    static const ViewportRecord& GetCurrentViewport();

    // --- Textures (defined in K4Texture.cpp) ---

    // Stores the texture quality (the top mips textures leave out) and unloads every cached
    // texture that is loaded, not locked and not used in the current frame, so that it loads
    // again under the new limit. Main thread.
    static void SetTextureQuality(int32_t quality);
};
