/*
 * Stands in for a native window by keeping its state in plain members and feeding the base class
 * the messages a system would send. Construction, SetClientSize and NativeDestroy call
 * ProcessWindowMessage directly, so their effects are complete on return, while ResizeByUser posts
 * to the queue and takes effect when the message is processed. Most queries and changes check
 * mHandle first and fail or do nothing once it is 0.
 */
#include "GameEngine/Application/Window/GameWindow_Headless.h"

#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/UsKeyboardLayout.h"
#include "GameEngine/Application/Window/WindowMessages.h"

GameWindow_Headless::GameWindow_Headless() {
    // What the system sends while it creates the window.
    int64_t result = 0;
    // These virtual calls reach this class's overrides because its members are already built; the
    // base constructor could not make them. kCreate fills mTitle, and kSize copies the client size
    // into mClientRect.
    ProcessWindowMessage(WindowMessage::kCreate, 0, 0, result, 0);
    ProcessWindowMessage(WindowMessage::kSize, 0, 0, result, 0);
    ApplyInitialClientSize();
}

GameWindow_Headless::~GameWindow_Headless() = default;

bool GameWindow_Headless::GetWindowRect(Rect& out) const {
    if (mHandle == 0) {
        return false;
    }
    // A window at (30, 30) with a 1024 x 576 client gives (30, 30, 1054, 606).
    out = Rect(mPosition.x, mPosition.y, mPosition.x + mClientSize.x, mPosition.y + mClientSize.y);
    return true;
}

bool GameWindow_Headless::GetDesktopSize(int32_t& width, int32_t& height) const {
    if (mHandle == 0 || !mDesktopSize.has_value()) {
        return false;
    }
    width = mDesktopSize->x;
    height = mDesktopSize->y;
    return true;
}

bool GameWindow_Headless::Show(bool show) {
    // The result is the visibility before the call, not whether the call worked.
    const bool wasVisible = mbVisible;
    if (mHandle != 0) {
        mbVisible = show;
    }
    return wasVisible;
}

void GameWindow_Headless::SetClientSize(int32_t width, int32_t height) {
    if (mHandle == 0) {
        return;
    }
    // -1 keeps that dimension: (800, -1) on 1024 x 576 gives 800 x 576.
    mClientSize = {width == -1 ? mClientSize.x : width, height == -1 ? mClientSize.y : height};
    int64_t result = 0;
    ProcessWindowMessage(WindowMessage::kSize, 0, 0, result, 0);
}

bool GameWindow_Headless::IsKeyDownNow(int32_t virtualKey) const {
    int32_t left = 0;
    int32_t right = 0;
    if (UsSidedVirtualKeys(virtualKey, left, right) &&
        (mKeysDown.count(left) != 0 || mKeysDown.count(right) != 0)) {
        return true;
    }
    // Reached for keys without sides too, and for a generic code that was itself recorded as down.
    return mKeysDown.count(virtualKey) != 0;
}

void GameWindow_Headless::SetKeyDownNow(int32_t virtualKey, bool down) {
    if (down) {
        mKeysDown.insert(virtualKey);
    } else {
        mKeysDown.erase(virtualKey);
    }
}

void GameWindow_Headless::ResizeByUser(int32_t width, int32_t height) {
    // The size is stored before posting because the kSize handler reads it through
    // NativeClientRect and ignores lParam. Until the message is processed, mClientRect keeps the
    // old size.
    mClientSize = {width, height};
    PlatformApplication::PostMessage(
        PlatformMessage{WindowMessage::kSize, 0, WindowMessage::PointLParam(width, height)});
}

bool GameWindow_Headless::NativeClientRect(Rect& out) const {
    if (mHandle == 0) {
        return false;
    }
    out = Rect(0, 0, mClientSize.x, mClientSize.y);
    return true;
}

bool GameWindow_Headless::NativeClientToScreen(InputPoint& point) const {
    if (mHandle == 0) {
        return false;
    }
    point = {point.x + mPosition.x, point.y + mPosition.y};
    return true;
}

bool GameWindow_Headless::NativeScreenToClient(InputPoint& point) const {
    if (mHandle == 0) {
        return false;
    }
    point = {point.x - mPosition.x, point.y - mPosition.y};
    return true;
}

bool GameWindow_Headless::NativeCursorScreenPosition(InputPoint& out) const {
    out = mCursorScreen;
    return true;
}

void GameWindow_Headless::NativeClipCursor(const Rect* screenRect) {
    if (screenRect != nullptr) {
        mCursorClip = *screenRect;
    } else {
        mCursorClip.reset();
    }
}

bool GameWindow_Headless::NativeDestroy() {
    if (mHandle == 0) {
        return false;
    }
    // Cleared before the message goes out, so the destroy handler already finds no native window
    // and a nested call returns false.
    mHandle = 0;
    mbVisible = false;
    int64_t result = 0;
    ProcessWindowMessage(WindowMessage::kDestroy, 0, 0, result, 0);
    return true;
}
