// The input layer as the window tests start and stop it: the platform code table, the cursors,
// the window's input hooks and the device's defaults; stopped, the input queue is drained with
// input disabled, the mappers and cursors go, and the hooks and the message queue are emptied.
// The window itself is the caller's (stop it after releasing the window).
#pragma once

#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "Input/Cursor.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Render/Device/RenderDevice.h"

namespace input_layer_fixture {

inline void StartInputLayer() {
    PlatformInputMapper::Initialize();
    Cursor::Initialize();
    GameWindow::InstallInputHooks();
    RenderDevice::ResetSettings();
}

// What the frame hand-off gives the render device without a graphics device: the device
// resolution (and the viewport under the aspect lock) of the global window's client area, or
// of the fullscreen size when fullscreen.
inline void ApplyWindowResolution() {
    if (const GameWindow* window = GameWindow::GetGlobal()) {
        Rect client;
        window->GetClientRect(client);
        RenderDevice::SetDeviceResolution(client.right - client.left, client.bottom - client.top, 0.0f);
    }
}

// A windowed device showing the global window.
inline void MatchDeviceToWindow() {
    RenderDevice::SetWindowed(true);
    ApplyWindowResolution();
}

inline void StopInputLayer() {
    InputMapper::SetInputEnabled(false);
    InputMapper::Update();
    InputMapper::Shutdown();
    Cursor::SetMultipleEnabled(false);
    Cursor::DestroyAll();
    PlatformInputMapper::Shutdown();
    SetInputWindowHooks({});
    PlatformApplication::SetCursorQuery(nullptr);
    PlatformApplication::ClearMessages();
}

} // namespace input_layer_fixture
