/*
 * Turns native window messages into engine actions, keeps the window preferences, and answers
 * cursor questions from one of several sources. ProcessWindowMessage handles the desktop-specific
 * messages and passes the rest to GameWindow. The client rectangle is cached in mClientRect,
 * refreshed from the back end on size changes, after a move and in UpdateFrame, and read by the
 * cursor scaling. Preferences may not be loaded and hooks may be unset, so each use checks for
 * null and falls back.
 */
#include "GameEngine/Application/Window/GameWindow_PC.h"

#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "Input/Cursor.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/RenderDevice.h"

#include <algorithm>

namespace {

// Null while the preferences are not loaded. Callers then skip the read or write, so nothing is
// saved and defaults apply.
PropertySet* LoadedPreferences() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    return preferences.IsLoaded() ? preferences.GetObject() : nullptr;
}

bool JoystickEnabled() {
    // An unset hook counts as enabled.
    const auto query = GameWindow::GetHooks().mpIsJoystickEnabled;
    return query == nullptr || query();
}

bool RawInputMode() {
    return Cursor::IsMultipleEnabled();
}

// Drops the fraction toward zero: 1023.9 becomes 1023 and -0.5 becomes 0. The value must fit in
// int32_t, as the cast is undefined otherwise.
int32_t Truncate(float value) {
    return static_cast<int32_t>(value);
}

} // namespace

// --- Messages ---

bool GameWindow_PC::ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                                         int32_t mapId) {
    namespace WM = WindowMessage;
    // Only message map 0 is served; for another map, result stays untouched.
    if (mapId != 0) {
        return false;
    }
    switch (message) {
    case WM::kCreate:
        UpdateTitle();
        result = 1;
        return true;
    case WM::kDestroy:
        OnNativeWindowDestroyed();
        result = 1;
        return true;
    case WM::kClose:
        // The native window stays; the loop ends at the quit message.
        Quit();
        result = 0;
        return true;
    case WM::kMove:
        result = 1;
        return true;
    case WM::kSize: {
        if (const auto invalidate = GetHooks().mpInvalidateCameraProjections) {
            invalidate();
        }
        Rect client;
        // Queried into a local so that a failed query leaves the last known rectangle in place.
        if (NativeClientRect(client)) {
            mClientRect = client;
        }
        result = 1;
        return true;
    }
    case WM::kSetCursor:
        // The shape is hidden only in fullscreen; a windowed cursor is left alone, yet the message
        // still counts as handled.
        if (!RenderDevice::IsWindowed()) {
            NativeHideCursorShape();
        }
        result = 1;
        return true;
    case WM::kEnterSizeMove:
    // Both modal loops pause here, but they end differently: leaving a move or size loop also
    // saves the position and checks the size, while leaving a menu only resumes.
    case WM::kEnterMenuLoop:
        PauseMediaAndSound();
        result = 0;
        return true;
    case WM::kExitSizeMove:
        OnExitSizeMove();
        result = 0;
        return true;
    case WM::kExitMenuLoop:
        ResumeMediaAndSound();
        result = 0;
        return true;
    case WM::kKeyDown:
        // A default for the base handler, which receives result by reference and may replace it.
        result = 0;
        return GameWindow::ProcessWindowMessage(message, wParam, lParam, result, mapId);
    case WM::kSysKeyDown:
        if (wParam == WM::kVkReturn) {
            // The preference's callback switches the device.
            if (PropertySet* preferences = LoadedPreferences()) {
                // Writes the opposite of the device's present state, so each Alt+Enter toggles.
                // Without loaded preferences the key does nothing but is still reported as
                // handled.
                preferences->SetKeyValue<bool>(Symbol(EnginePreferences::kWindowedKeyName),
                                               !RenderDevice::IsWindowed());
            }
        } else if (wParam == WM::kVkF4) {
            Quit();
        }
        result = 1;
        return true;
    case WM::kActivateApp:
        OnActivateApp(wParam != 0);
        result = 1;
        return true;
    case WM::kPowerBroadcast:
        if (wParam == WM::kPowerSuspend) {
            PlatformSetSuspended(true);
        } else if (wParam == WM::kPowerResumeSuspend) {
            PlatformSetSuspended(false);
        }
        result = 1;
        return true;
    default:
        return GameWindow::ProcessWindowMessage(message, wParam, lParam, result, mapId);
    }
}

void GameWindow_PC::OnActivateApp(bool active) {
    // The application flag is updated in both directions, before the early returns below.
    PlatformApplication::SetAppActive(active);
    if (!active) {
        // With a scale of 1, deactivation saves 1 and sets 0; the next activation sets 1 again and
        // puts the marker back to -1.
        mSavedTimeScale = GameEngine::GetTimeScale();
        GameEngine::SetTimeScale(0.0f);
        PauseMediaAndSound();
        return;
    }
    // An activation with no deactivation before it, such as the first one, must not set the scale
    // to -1 or resume media that was not paused here.
    if (mSavedTimeScale == -1.0f) {
        return;
    }
    // SetTimeScale clamps to [0, 10] and raises the changed flag.
    GameEngine::SetTimeScale(mSavedTimeScale);
    mSavedTimeScale = -1.0f;
    ResumeMediaAndSound();
}

// --- Preferences ---

void GameWindow_PC::ApplyInitialClientSize() {
    int32_t width = kInitialWidth;
    int32_t height = kInitialHeight;
    if (PropertySet* preferences = LoadedPreferences()) {
        if (const Vector2* size =
                preferences->GetKeyValue<Vector2>(Symbol(EnginePreferences::kWindowSizeKeyName))) {
            width = Truncate(size->x);
            height = Truncate(size->y);
        }
    }
    // Runs even when no size is stored, so the defaults are applied through the same path.
    // SetClientSize is virtual, hence the call must come from the back end's constructor or later,
    // not from this class's own.
    SetClientSize(width, height);
}

void GameWindow_PC::SaveWindowPosition() {
    if (PropertySet* preferences = LoadedPreferences()) {
        const InputPoint position = GetWindowPosition();
        // The position travels in a Rect's left and top; right and bottom are zero and
        // RestoreWindowPosition ignores them.
        preferences->SetKeyValue(Symbol(kWindowPositionKey), Rect(position.x, position.y, 0, 0));
    }
}

void GameWindow_PC::RestoreWindowPosition() {
    if (PropertySet* preferences = LoadedPreferences()) {
        // With no stored position the window stays where it is.
        if (const Rect* position = preferences->GetKeyValue<Rect>(Symbol(kWindowPositionKey))) {
            SetWindowPosition(position->left, position->top);
        }
    }
}

String GameWindow_PC::GetTitleText() {
    if (PropertySet* preferences = LoadedPreferences()) {
        if (const String* name = preferences->GetKeyValue<String>(Symbol(kWindowNameKey))) {
            return *name;
        }
    }
    return String(kDefaultTitle);
}

void GameWindow_PC::OnExitSizeMove() {
    // Resumed before the preferences check, so the pause from entering the loop is matched even
    // when the rest is skipped.
    ResumeMediaAndSound();
    PropertySet* preferences = LoadedPreferences();
    if (preferences == nullptr) {
        return;
    }
    SaveWindowPosition();
    Rect client;
    if (NativeClientRect(client)) {
        mClientRect = client;
    }
    Vector2 stored;
    if (const Vector2* size =
            preferences->GetKeyValue<Vector2>(Symbol(EnginePreferences::kWindowSizeKeyName))) {
        stored = *size;
    }
    const float width = static_cast<float>(mClientRect.right - mClientRect.left);
    const float height = static_cast<float>(mClientRect.bottom - mClientRect.top);
    // A pure move leaves the size equal to the stored one, and the device is not touched. Dragging
    // from 1024 x 576 to 1280 x 720 passes the new size on. Exact float comparison works because
    // pixel counts of this size are represented exactly.
    if (stored.x != width || stored.y != height) {
        RenderDevice::SetWindowSize(Vector2(width, height));
    }
}

// --- Client rectangle and destruction ---

void GameWindow_PC::UpdateFrame() {
    Rect client;
    if (NativeClientRect(client)) {
        mClientRect = client;
    }
}

void GameWindow_PC::GetClientRect(Rect& out) const {
    if (RenderDevice::IsWindowed()) {
        out = mClientRect;
        return;
    }
    // In fullscreen the cached mClientRect is bypassed and the device's size is used.
    const Vector2 size = RenderDevice::GetFullscreenSize();
    out = Rect(0, 0, Truncate(size.x), Truncate(size.y));
}

void GameWindow_PC::Destroy() {
    if (GetNativeHandle() == 0) {
        // The object must have been created with new, and the caller must not use it after this
        // call.
        delete this;
        return;
    }
    NativeDestroy();
}

// Converts the two corners separately and ignores the results. For a headless window at (30, 30),
// (0, 0, 1024, 576) becomes (30, 30, 1054, 606); without its handle the rectangle comes back
// unchanged.
void GameWindow_PC::ClientRectToScreen(Rect& rect) const {
    InputPoint topLeft{rect.left, rect.top};
    InputPoint bottomRight{rect.right, rect.bottom};
    NativeClientToScreen(topLeft);
    NativeClientToScreen(bottomRight);
    rect = Rect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}

// --- Cursors ---

int32_t GameWindow_PC::GetCursorCount() const {
    if (RawInputMode()) {
        const auto count = GetHooks().mpRawCursorCount;
        // Raw mode without the hook reports no cursors, so a loop over the count does nothing.
        return count != nullptr ? count() : 0;
    }
    return 1;
}

int32_t GameWindow_PC::GetCursorId(int32_t index) const {
    if (RawInputMode()) {
        const auto id = GetHooks().mpRawCursorId;
        return id != nullptr ? id(index) : -1;
    }
    return 0;
}

InputPoint GameWindow_PC::GetCursorPosition(int32_t index) const {
    const Hooks& hooks = GetHooks();
    if (!JoystickEnabled() && index == 0) {
        const Vector2 cursor = hooks.mpGetJoystickCursor != nullptr ? hooks.mpGetJoystickCursor() : Vector2();
        return {Truncate(cursor.x), Truncate(cursor.y)};
    }
    if (RawInputMode()) {
        const Vector2 cursor =
            hooks.mpRawCursorPosition != nullptr ? hooks.mpRawCursorPosition(index) : Vector2();
        return {Truncate(cursor.x), Truncate(cursor.y)};
    }
    // Outside raw mode there is one system cursor; other indices get a default point.
    if (index != 0) {
        return {};
    }
    InputPoint cursor;
    if (!NativeCursorScreenPosition(cursor) || !NativeScreenToClient(cursor)) {
        return {};
    }
    // Client pixels to device pixels; an empty client area divides by 1. The products are
    // formed in 64 bits so that a large screen cannot overflow them.
    const InputPoint device = DeviceResolution();
    const int64_t clientWidth = std::max<int64_t>(mClientRect.right - mClientRect.left, 1);
    const int64_t clientHeight = std::max<int64_t>(mClientRect.bottom - mClientRect.top, 1);
    // A 960 x 540 client on a 1920 x 1080 device maps cursor (480, 270) to (960, 540). The
    // multiplication comes before the division to keep precision.
    return {static_cast<int32_t>(int64_t{device.x} * cursor.x / clientWidth),
            static_cast<int32_t>(int64_t{device.y} * cursor.y / clientHeight)};
}

void GameWindow_PC::SetCursorPosition(int32_t cursorId, InputPoint point) {
    // Takes an id, not an index; an id that is not found is ignored.
    const int32_t index = FindCursorIndex(cursorId);
    if (index == -1) {
        return;
    }
    const Hooks& hooks = GetHooks();
    const Vector2 position(static_cast<float>(point.x), static_cast<float>(point.y));
    // The joystick cursor is moved along with cursor 0 in raw and normal mode alike, which keeps
    // the two at the same place.
    if (index == 0 && hooks.mpSetJoystickCursor != nullptr) {
        hooks.mpSetJoystickCursor(position);
    }
    if (RawInputMode()) {
        if (hooks.mpSetRawCursorPosition != nullptr) {
            hooks.mpSetRawCursorPosition(index, position);
        }
        // Raw cursors have their own positions, so the system cursor is not moved.
        return;
    }
    if (index != 0) {
        return;
    }
    InputPoint screen = point;
    if (GetNativeHandle() != 0) {
        NativeClientToScreen(screen);
    }
    NativeSetCursorScreenPosition(screen);
}

void GameWindow_PC::ClipCursorToRect(InputPoint a, InputPoint b) {
    // The corners go to the back end unconverted, so they must already be in screen coordinates,
    // unlike the viewport in ConfineCursor.
    const Rect rect(a.x, a.y, b.x, b.y);
    NativeClipCursor(&rect);
}

void GameWindow_PC::ConfineCursor(bool confine) {
    if (!confine) {
        NativeClipCursor(nullptr);
        return;
    }
    const InputPoint offset = DeviceViewportOffset();
    const InputPoint size = DeviceViewportSize();
    // The viewport is a client-area rectangle: offset (0, 60) and size 1024 x 456 give (0, 60,
    // 1024, 516), which a window at (30, 30) turns into (30, 90, 1054, 546).
    Rect rect(offset.x, offset.y, offset.x + size.x, offset.y + size.y);
    ClientRectToScreen(rect);
    NativeClipCursor(&rect);
}
