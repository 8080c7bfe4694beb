/*
 * Keeps one process-wide record of viewport size, viewport offset and window presence, each of
 * which a hook can answer in place of the stored value. Stored values survive behind a hook and
 * count again once it is set to null. Changes to the size or its hook, and a reset, also
 * invalidate all cameras.
 */
#include "GameEngine/Camera/CameraDisplay.h"

#include "GameEngine/Camera/Camera.h"

namespace {

struct DisplayState {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    Vector2 mOffset;
    bool mbWindow = false;
    bool (*mpWindowHook)() = nullptr;
    void (*mpSizeHook)(int32_t&, int32_t&) = nullptr;
    Vector2 (*mpOffsetHook)() = nullptr;
};

// The state is built on first use, so it is ready whenever another function here first asks for
// it.
DisplayState& State() {
    static DisplayState sState;
    return sState;
}

} // namespace

void CameraDisplay::GetViewportSize(int32_t& width, int32_t& height) {
    const DisplayState& state = State();
    if (state.mpSizeHook != nullptr) {
        state.mpSizeHook(width, height);
        return;
    }
    width = state.mWidth;
    height = state.mHeight;
}

void CameraDisplay::SetViewportSizeHook(void (*hook)(int32_t& width, int32_t& height)) {
    State().mpSizeHook = hook;
    Camera::InvalidateAll();
}

void CameraDisplay::SetViewportSize(int32_t width, int32_t height) {
    DisplayState& state = State();
    // An unchanged size returns early and spares the cameras a needless invalidation.
    if (state.mWidth == width && state.mHeight == height) {
        return;
    }
    state.mWidth = width;
    state.mHeight = height;
    Camera::InvalidateAll();
}

Vector2 CameraDisplay::GetViewportOffset() {
    const DisplayState& state = State();
    return state.mpOffsetHook != nullptr ? state.mpOffsetHook() : state.mOffset;
}

void CameraDisplay::SetViewportOffsetHook(Vector2 (*hook)()) {
    State().mpOffsetHook = hook;
}

void CameraDisplay::SetViewportOffset(const Vector2& offset) {
    State().mOffset = offset;
}

float CameraDisplay::GetViewportAspectRatio() {
    // The zeros cover a size hook that leaves its arguments alone.
    int32_t width = 0;
    int32_t height = 0;
    GetViewportSize(width, height);
    // The casts prevent integer division: 1280 by 720 gives about 1.778 rather than 1. A height of
    // 0 yields a square ratio.
    return height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
}

bool CameraDisplay::HasGameWindow() {
    const DisplayState& state = State();
    return state.mpWindowHook != nullptr ? state.mpWindowHook() : state.mbWindow;
}

void CameraDisplay::SetGameWindowPresent(bool present) {
    State().mbWindow = present;
}

void CameraDisplay::SetGameWindowHook(bool (*hook)()) {
    State().mpWindowHook = hook;
}

void CameraDisplay::Reset() {
    // Assigning a fresh state drops the hooks along with the stored values.
    State() = DisplayState();
    Camera::InvalidateAll();
}
