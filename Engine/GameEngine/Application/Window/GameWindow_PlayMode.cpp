/*
 * Translates keyboard and mouse messages into InputMapper events while the game is being played.
 * Keys and buttons that go down are remembered in mHeldKeys, so that ReleaseKeysNotDown can later
 * send the releases whose messages never arrived. Ordinary mouse messages produce events only when
 * raw input is off; with it on, kInput goes to a hook instead. Activate and Deactivate switch
 * input queueing and the system cursor in opposite directions.
 */
#include "GameEngine/Application/Window/GameWindow_PlayMode.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/UsKeyboardLayout.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Render/Frame/RenderUtility.h"

namespace {

void QueueKey(int32_t virtualKey, int32_t type) {
    InputMapper::QueueEvent(InputCodeFromVirtualKey(virtualKey), type, 0.0f, 0.0f, nullptr, -1);
}

// An event at cursor 0's logical position with the agent under it.
void QueueAtCursor(int32_t code, int32_t type) {
    // The window is used unchecked, so callers must have tested it, as mouseEvents does. The event
    // carries the logical position, while the agent is picked with the window's cursor position.
    const GameWindow* window = GameWindow::GetGlobal();
    const Vector2 position = window->GetCursorLogicalPosition(0);
    InputAgent* agent = PickAgentAtScreenPos(window->GetCursorPosition(0), true, nullptr);
    InputMapper::QueueEvent(code, type, position.x, position.y, agent, -1);
}

} // namespace

void GameWindow_PlayMode::Activate() {
    InputMapper::SetInputEnabled(true);
    if (GameWindow* window = GameWindow::GetGlobal()) {
        window->SetShowSystemCursor(false);
    }
}

void GameWindow_PlayMode::Deactivate() {
    InputMapper::SetInputEnabled(false);
    if (GameWindow* window = GameWindow::GetGlobal()) {
        window->SetShowSystemCursor(true);
    }
}

void GameWindow_PlayMode::Draw(void* context) {
    if (context != nullptr) {
        // The cast is unchecked: context must point to a RenderSceneView, not to the record
        // DrawLate receives.
        RenderUtility::DrawCursors(*static_cast<RenderSceneView*>(context));
    }
}

void GameWindow_PlayMode::ReleaseKeysNotDown() {
    const GameWindow* window = GameWindow::GetGlobal();
    for (auto it = mHeldKeys.begin(); it != mHeldKeys.end();) {
        // Without a window no key can be confirmed as down, so every held key is released.
        if (window == nullptr || !window->IsKeyDownNow(*it)) {
            QueueKey(*it, eInputEvent_Released);
            // erase returns the next element, which is why the loop header does not advance the
            // iterator.
            it = mHeldKeys.erase(it);
        } else {
            ++it;
        }
    }
}

bool GameWindow_PlayMode::ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                               int64_t& result, int32_t mapId) {
    namespace WM = WindowMessage;
    if (mapId != 0) {
        return false;
    }
    GameWindow* window = GameWindow::GetGlobal();
    const bool rawInput = Cursor::IsMultipleEnabled();
    // Also guarantees a non-null window in the mouse cases below. When it is false they queue
    // nothing but still report the message as handled.
    const bool mouseEvents = !rawInput && window != nullptr;
    switch (message) {
    case WM::kActivate:
        if (wParam != 0) {
            if (window != nullptr) {
                window->SetShowSystemCursor(false);
            }
            // A key let go while another window had the focus sent no key-up here, and would
            // otherwise stay pressed for the game.
            ReleaseKeysNotDown();
        }
        break;
    case WM::kKeyDown: {
        // Auto-repeat is swallowed, so holding a key gives one press event.
        if (WM::IsRepeat(lParam)) {
            break;
        }
        // The key comes from the scan code, not wParam, so bindings follow the key's place on a US
        // keyboard whatever layout the user has. Key-up uses the same mapping, so it erases the
        // same entry.
        const int32_t virtualKey = UsVirtualKeyFromScanCode(WM::ScanCodeOf(lParam));
        mHeldKeys.insert(virtualKey);
        QueueKey(virtualKey, eInputEvent_Pressed);
        break;
    }
    case WM::kKeyUp: {
        const int32_t virtualKey = UsVirtualKeyFromScanCode(WM::ScanCodeOf(lParam));
        mHeldKeys.erase(virtualKey);
        QueueKey(virtualKey, eInputEvent_Released);
        break;
    }
    case WM::kMouseMove:
        if (mouseEvents && window->IsActive()) {
            const Vector2 position =
                DevicePixelsToLogical(InputPoint{WM::PointX(lParam), WM::PointY(lParam)});
            InputMapper::QueueEvent(eInputCode_MouseMove, eInputEvent_Pressed, position.x, position.y,
                                    nullptr, -1);
            // Requested again on every move because Windows cancels leave tracking once it has
            // sent the leave message.
            window->TrackMouseLeave();
            window->SetShowSystemCursor(false);
        }
        break;
    case WM::kMouseLeave:
        if (mouseEvents) {
            // A released MouseMove at (0, 0) signals that the cursor has left the window; it is
            // not a position.
            InputMapper::QueueEvent(eInputCode_MouseMove, eInputEvent_Released, 0.0f, 0.0f, nullptr, -1);
            window->SetShowSystemCursor(true);
        }
        break;
    case WM::kLButtonDown:
        if (mouseEvents) {
            // Capture keeps the button-up coming to this window even if the cursor is dragged
            // outside it.
            window->CaptureMouse();
            const Vector2 position = Cursor::GetPositionFraction(0);
            InputAgent* agent = PickAgentAtScreenPos(Cursor::GetWindowPixel(0), true, nullptr);
            // Mouse buttons share the set with keys under their Windows virtual-key numbers: 1
            // left, 2 right, 4 middle.
            mHeldKeys.insert(1);
            InputMapper::QueueEvent(ePlatformInputCode_LeftClick, eInputEvent_Pressed, position.x, position.y,
                                    agent, -1);
        }
        break;
    case WM::kLButtonUp:
        if (mouseEvents) {
            window->ReleaseMouse();
            mHeldKeys.erase(1);
            QueueAtCursor(ePlatformInputCode_LeftClick, eInputEvent_Released);
        }
        break;
    case WM::kLButtonDblClk:
        if (mouseEvents) {
            // The second press of a double click arrives as this message instead of kLButtonDown,
            // so capture is taken here too, and the following kLButtonUp releases it.
            window->CaptureMouse();
            QueueAtCursor(eInputCode_MouseDoubleLeftButton, eInputEvent_Released);
        }
        break;
    case WM::kRButtonDown:
    case WM::kRButtonUp:
        if (mouseEvents) {
            const bool down = message == WM::kRButtonDown;
            down ? (void)mHeldKeys.insert(2) : (void)mHeldKeys.erase(2);
            QueueAtCursor(ePlatformInputCode_RightClick, down ? eInputEvent_Pressed : eInputEvent_Released);
        }
        break;
    case WM::kMButtonDown:
    case WM::kMButtonUp:
        if (mouseEvents) {
            const bool down = message == WM::kMButtonDown;
            down ? (void)mHeldKeys.insert(4) : (void)mHeldKeys.erase(4);
            QueueAtCursor(eInputCode_MouseMiddleButton, down ? eInputEvent_Pressed : eInputEvent_Released);
        }
        break;
    case WM::kMouseWheel:
        if (mouseEvents) {
            // The rotation read unsigned: below 0x7FFF is forward.
            const uint32_t delta = static_cast<uint32_t>((wParam >> 16) & 0xFFFF);
            // One notch forward, +120, reads as 0x0078 and gives wheel up; one notch back, -120,
            // reads as 0xFF88 and gives wheel down. The size of the turn is not passed on.
            QueueAtCursor(delta < 0x7FFF ? eInputCode_MouseWheelUp : eInputCode_MouseWheelDown,
                          eInputEvent_Released);
        }
        break;
    case WM::kInput:
        if (rawInput) {
            if (const auto handler = GameWindow::GetHooks().mpHandleRawInput) {
                handler(lParam);
            }
        }
        break;
    default:
        // result is left as the caller set it.
        return false;
    }
    result = 1;
    return true;
}
