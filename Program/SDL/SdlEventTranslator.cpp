#include "SdlEventTranslator.h"

#include "SdlKeyTable.h"

#include "GameEngine/Application/Window/UsKeyboardLayout.h"
#include "GameEngine/Application/Window/WindowMessages.h"

namespace WM = WindowMessage;

namespace {

void Add(std::vector<PlatformMessage>& out, uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) {
    out.push_back(PlatformMessage{id, wParam, lParam});
}

void TranslateKey(const SDL_KeyboardEvent& key, std::vector<PlatformMessage>& out) {
    const bool down = key.type == SDL_KEYDOWN;
    const uint32_t scan = SetOneScanCodeFromSdl(static_cast<int32_t>(key.keysym.scancode));
    const bool altKey = key.keysym.scancode == SDL_SCANCODE_LALT || key.keysym.scancode == SDL_SCANCODE_RALT;
    // Alt itself is a system key both ways; other keys while Alt is held (Alt+Enter, Alt+F4).
    const bool system = altKey || (key.keysym.mod & KMOD_ALT) != 0;
    const uint32_t id =
        system ? (down ? WM::kSysKeyDown : WM::kSysKeyUp) : (down ? WM::kKeyDown : WM::kKeyUp);
    const uint64_t virtualKey = static_cast<uint64_t>(UsVirtualKeyFromScanCode(scan));
    Add(out, id, virtualKey, WM::KeyLParam(scan, key.repeat != 0, !down));
}

void TranslateButton(const SDL_MouseButtonEvent& button, std::vector<PlatformMessage>& out) {
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    const bool twice = down && button.clicks >= 2 && button.clicks % 2 == 0;
    uint32_t id = 0;
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        id = down ? (twice ? WM::kLButtonDblClk : WM::kLButtonDown) : WM::kLButtonUp;
        break;
    case SDL_BUTTON_RIGHT:
        id = down ? (twice ? WM::kRButtonDblClk : WM::kRButtonDown) : WM::kRButtonUp;
        break;
    case SDL_BUTTON_MIDDLE:
        id = down ? (twice ? WM::kMButtonDblClk : WM::kMButtonDown) : WM::kMButtonUp;
        break;
    default:
        return;
    }
    Add(out, id, 0, WM::PointLParam(button.x, button.y));
}

// Whether the window with this id covers the screen now.
bool IsFullscreen(uint32_t windowId) {
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void TranslateWindowEvent(const SDL_WindowEvent& window, std::vector<PlatformMessage>& out) {
    switch (window.event) {
    case SDL_WINDOWEVENT_LEAVE:
        Add(out, WM::kMouseLeave);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Add(out, WM::kActivateApp, 1);
        Add(out, WM::kActivate, 1);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Add(out, WM::kActivate, 0);
        Add(out, WM::kActivateApp, 0);
        break;
    case SDL_WINDOWEVENT_RESIZED:
        // A size the window was given from outside (the user through the window manager) is a
        // finished size-and-move loop, after which the window's size is kept and the back
        // buffer follows it. The size a fullscreen window is given is the screen's, never
        // the windowed size to keep.
        if (!IsFullscreen(window.windowID)) {
            Add(out, WM::kEnterSizeMove);
            Add(out, WM::kExitSizeMove);
        }
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        Add(out, WM::kSize, 0, WM::PointLParam(window.data1, window.data2));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Add(out, WM::kClose);
        break;
    case SDL_WINDOWEVENT_MOVED:
        Add(out, WM::kEnterSizeMove);
        Add(out, WM::kMove, 0, WM::PointLParam(window.data1, window.data2));
        Add(out, WM::kExitSizeMove);
        break;
    default:
        break;
    }
}

} // namespace

void TranslateSdlEvent(const SDL_Event& event, uint32_t windowId, std::vector<PlatformMessage>& out) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (event.key.windowID == windowId || event.key.windowID == 0) {
            TranslateKey(event.key, out);
        }
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.windowID == windowId) {
            // The cursor over the window asks it for its shape first, as every move does on
            // Windows: in fullscreen the window takes the shape away.
            Add(out, WM::kSetCursor);
            Add(out, WM::kMouseMove, 0, WM::PointLParam(event.motion.x, event.motion.y));
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.windowID == windowId) {
            TranslateButton(event.button, out);
        }
        break;
    case SDL_MOUSEWHEEL:
        if (event.wheel.windowID == windowId && event.wheel.y != 0) {
            const int32_t notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            Add(out, WM::kMouseWheel, WM::WheelWParam(notches * 120));
        }
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID == windowId) {
            TranslateWindowEvent(event.window, out);
        }
        break;
    default:
        break;
    }
}
