// CameraDisplay: what the cameras need to know about the screen and the render configuration:
// the viewport's size and offset in pixels, whether a game window exists, the lighting
// version and whether reversed depth ("invertz") is switched on.
//
// The graphics device and the render configuration are not part of the engine yet, so this is
// their stand-in: plain values that the window code (and tests) set. The viewport defaults to
// 0 x 0 (the screen mappings then give their fixed results), the lighting version to 0 and
// reversed depth to off, so no camera uses reversed depth until rendering says so.
// Changing the viewport size or the reversed-depth switch marks every attached camera's
// projection and frustum dirty (Camera::InvalidateAll).
//
// Threads: main thread only.
#pragma once

#include "Core/Math/Vector2.h"

#include <cstdint>

class CameraDisplay {
public:
    // The hook's answer when one is installed (the graphics device), else the stored size.
    static void GetViewportSize(int32_t& width, int32_t& height);
    static void SetViewportSize(int32_t width, int32_t height);
    // A device that knows its viewport answers through the hook; whoever installs it calls
    // Camera::InvalidateAll when the size changes (the window does on resizing).
    static void SetViewportSizeHook(void (*hook)(int32_t& width, int32_t& height));
    // The viewport's top-left corner in window pixels: the hook's answer when one is
    // installed (the device that places the viewport in the window), else the stored offset.
    static Vector2 GetViewportOffset();
    static void SetViewportOffset(const Vector2& offset);
    static void SetViewportOffsetHook(Vector2 (*hook)());
    // Width over height; 1 while the height is 0.
    static float GetViewportAspectRatio();
    // Whether the game window exists: the hook's answer when one is installed, else the value
    // set here (default false).
    static bool HasGameWindow();
    static void SetGameWindowPresent(bool present);
    static void SetGameWindowHook(bool (*hook)());

    // The render configuration's answers (default 0 and off).
    static int32_t GetLightingVersion();
    static void SetLightingVersion(int32_t version);
    static bool IsInvertZEnabled();
    static void SetInvertZEnabled(bool enabled);

    // Back to the defaults (tests).
    static void Reset();
};
