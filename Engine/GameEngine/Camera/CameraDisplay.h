// CameraDisplay: what the cameras need to know about the screen: the viewport's size and
// offset in pixels and whether a game window exists. (The lighting version and the
// reversed-depth switch, "invertz", are the render configuration's: RenderConfig.)
//
// Plain values that the window code (and tests) set, or hooks the device installs. The
// viewport defaults to 0 x 0 (the screen mappings then give their fixed results). Changing
// the viewport size marks every attached camera's projection and frustum dirty
// (Camera::InvalidateAll).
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

    // Back to the defaults (tests).
    static void Reset();
};
