/*
 * Answers questions about resolution, viewport and windowed state from a small static record and
 * the global window's client rectangle. Sizes are worked out on each call, so nothing has to be
 * updated when the window changes size: GetViewportSize starts from GetResolution, and
 * GetViewportOffset uses both. InstallPreferenceHooks gives the preferences code access to the
 * same functions.
 */
#include "GameEngine/Application/Window/WindowDevice.h"

#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_PC.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cmath>

namespace {

struct DeviceState {
    bool mbWindowed = true;
    Vector2 mFullscreenSize;
    bool mbAspectLock = false;
    float mLockedAspectRatio = 16.0f / 9.0f;
};

DeviceState gDevice;

// Looks the window up on each call, so the hook can be installed before a window exists.
void SetClientSizeHook(int32_t width, int32_t height) {
    if (GameWindow* window = GameWindow::GetGlobal()) {
        window->SetClientSize(width, height);
    }
}

} // namespace

bool WindowDevice::IsWindowed() {
    return gDevice.mbWindowed;
}

void WindowDevice::SetWindowed(bool windowed) {
    gDevice.mbWindowed = windowed;
    // Without a GameWindow_PC only the flag changes. The position is restored after fullscreen has
    // been left, not before.
    if (auto* window = dynamic_cast<GameWindow_PC*>(GameWindow::GetGlobal())) {
        window->ApplyFullscreen(!windowed);
        if (windowed) {
            window->RestoreWindowPosition();
        }
    }
}

Vector2 WindowDevice::GetFullscreenSize() {
    return gDevice.mFullscreenSize;
}

void WindowDevice::SetFullscreenSize(const Vector2& size) {
    gDevice.mFullscreenSize = size;
}

void WindowDevice::SetWindowSize(const Vector2& size) {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    if (preferences.IsLoaded()) {
        if (PropertySet* set = preferences.GetObject()) {
            set->SetKeyValue(Symbol(EnginePreferences::kWindowSizeKeyName), size);
        }
    }
}

InputPoint WindowDevice::GetResolution() {
    const GameWindow* window = GameWindow::GetGlobal();
    if (window == nullptr) {
        return {};
    }
    Rect client;
    window->GetClientRect(client);
    return {client.right - client.left, client.bottom - client.top};
}

InputPoint WindowDevice::GetViewportOffset() {
    const InputPoint device = GetResolution();
    const InputPoint viewport = GetViewportSize();
    // A 2560x1080 client locked to 16/9 has a 1920x1080 viewport, so the offset is (320, 0).
    return {(device.x - viewport.x) / 2, (device.y - viewport.y) / 2};
}

InputPoint WindowDevice::GetViewportSize() {
    InputPoint size = GetResolution();
    if (gDevice.mbAspectLock && size.x > 0 && size.y > 0) {
        const float aspect = static_cast<float>(size.x) / static_cast<float>(size.y);
        const float locked = gDevice.mLockedAspectRatio;
        // The tolerance leaves near matches whole: 1366x768 is about 1.779 against 1.778 and is
        // not cropped. The ratio must be positive because it is a divisor below.
        if (std::fabs(aspect - locked) >= 0.01f && locked > 0.0f) {
            // A client wider than the locked ratio loses width, a narrower one loses height:
            // 1280x1024 at 16/9 becomes 1280x720.
            if (locked < aspect) {
                size.x = static_cast<int32_t>(static_cast<float>(size.y) * locked);
            } else {
                size.y = static_cast<int32_t>(static_cast<float>(size.x) / locked);
            }
        }
    }
    // Odd sides lose one pixel.
    return {size.x & ~1, size.y & ~1};
}

void WindowDevice::SetAspectLock(bool locked) {
    gDevice.mbAspectLock = locked;
}

void WindowDevice::SetLockedAspectRatio(float ratio) {
    gDevice.mLockedAspectRatio = ratio;
}

void WindowDevice::Reset() {
    gDevice = DeviceState();
}

void WindowDevice::InstallPreferenceHooks() {
    // Starts from the hooks already installed, so those not assigned here are kept.
    EnginePreferences::Hooks hooks = EnginePreferences::GetHooks();
    hooks.mpSetWindowed = &WindowDevice::SetWindowed;
    hooks.mpIsWindowed = &WindowDevice::IsWindowed;
    hooks.mpSetWindowClientSize = &SetClientSizeHook;
    hooks.mpSetFullscreenSize = &WindowDevice::SetFullscreenSize;
    EnginePreferences::SetHooks(hooks);
}
