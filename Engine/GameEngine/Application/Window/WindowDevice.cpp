#include "GameEngine/Application/Window/WindowDevice.h"

#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/GameWindow_PC.h"
#include "Meta/PropertySets/PropertySet.h"

namespace {

struct DeviceState {
    bool mbWindowed = true;
    Vector2 mFullscreenSize;
};

DeviceState gDevice;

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
    return {};
}

InputPoint WindowDevice::GetViewportSize() {
    return GetResolution();
}

void WindowDevice::Reset() {
    gDevice = DeviceState();
}

void WindowDevice::InstallPreferenceHooks() {
    EnginePreferences::Hooks hooks = EnginePreferences::GetHooks();
    hooks.mpSetWindowed = &WindowDevice::SetWindowed;
    hooks.mpIsWindowed = &WindowDevice::IsWindowed;
    hooks.mpSetWindowClientSize = &SetClientSizeHook;
    hooks.mpSetFullscreenSize = &WindowDevice::SetFullscreenSize;
    EnginePreferences::SetHooks(hooks);
}
