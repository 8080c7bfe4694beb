#include "GameWindow_SDL.h"

#include "SdlEventTranslator.h"
#include "SdlKeyTable.h"
#include "SdlKeyboardLayout.h"
#include "SdlTextEntryDialog.h"

#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/UsKeyboardLayout.h"
#include "GameEngine/Application/Window/WindowMessages.h"

#include <SDL.h>
#include <stb/stb_image.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// The window the pump translates for; null when none.
GameWindow_SDL* gpSdlWindow = nullptr;
// The performance counter at the end of the last paced frame.
uint64_t gLastFrame = 0;
// Set while the main thread blocks in SDL's queue until a message arrives; a thread that posts
// a message then puts an event of the waker's type into SDL's queue to end the block.
std::atomic<bool> gbWaitingForMessage{false};
std::atomic<uint32_t> gWakeEventType{0};

void WakeWaiter() {
    const uint32_t type = gWakeEventType.load();
    if (type != 0 && gbWaitingForMessage.load()) {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);
    }
}

void ShowSystemCursor(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

constexpr const char* kIconFileName = "icon.png";

} // namespace

bool GameWindow_SDL::IsVideoAvailable() {
    // The subsystem is counted: this start and stop leave another user's start alone.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    // When no display opens, SDL falls back to a driver whose windows are never seen: that is
    // no display, unless the user asked for that driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool unseen =
        driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return !unseen || (asked != nullptr && *asked != '\0');
}

GameWindow* GameWindow_SDL::CreateWindow() {
    // Held until the window object goes.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindow("Game Window", kInitialX, kInitialY, kInitialWidth, kInitialHeight,
                                          SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return new GameWindow_SDL(window);
}

GameWindow_SDL::GameWindow_SDL(SDL_Window* window) : mpWindow(window) {
    gpSdlWindow = this;
    TextEntry::SetOpener(&SdlTextEntryDialog::Open);
    Hooks hooks = GetHooks();
    hooks.mpGetKeyboardLayoutName = [] {
        return gpSdlWindow != nullptr ? String(SdlKeyboardLayoutName(gpSdlWindow->GetSdlWindow()).c_str())
                                      : String();
    };
    SetHooks(hooks);
    // What the system sends while it creates the window.
    int64_t result = 0;
    ProcessWindowMessage(WindowMessage::kCreate, 0, 0, result, 0);
    ProcessWindowMessage(WindowMessage::kSize, 0, 0, result, 0);
    ApplyInitialClientSize();
    LoadIcon();
    if (gWakeEventType.load() == 0) {
        const uint32_t type = SDL_RegisterEvents(1);
        gWakeEventType.store(type != static_cast<uint32_t>(-1) ? type : 0);
    }
    PlatformApplication::SetWakeHook(&WakeWaiter);
    PlatformApplication::SetSystemCursorHook(&ShowSystemCursor);
}

GameWindow_SDL::~GameWindow_SDL() {
    SdlTextEntryDialog::Close();
    if (mpWindow != nullptr) {
        SDL_DestroyWindow(mpWindow);
        mpWindow = nullptr;
    }
    if (gpSdlWindow == this) {
        gpSdlWindow = nullptr;
        PlatformApplication::SetWakeHook(nullptr);
        PlatformApplication::SetSystemCursorHook(nullptr);
        TextEntry::SetOpener(nullptr);
        Hooks hooks = GetHooks();
        hooks.mpGetKeyboardLayoutName = nullptr;
        SetHooks(hooks);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GameWindow_SDL::LoadIcon() {
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(kIconFileName, &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return; // the default icon stays
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
        SDL_SetWindowIcon(mpWindow, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
}

uint64_t GameWindow_SDL::GetNativeHandle() const {
    return mpWindow != nullptr ? static_cast<uint64_t>(SDL_GetWindowID(mpWindow)) : 0;
}

uint32_t GameWindow_SDL::GetWindowId() const {
    return mpWindow != nullptr ? SDL_GetWindowID(mpWindow) : 0;
}

bool GameWindow_SDL::IsActive() const {
    return mpWindow != nullptr && (SDL_GetWindowFlags(mpWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool GameWindow_SDL::GetWindowRect(Rect& out) const {
    if (mpWindow == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    SDL_GetWindowPosition(mpWindow, &x, &y);
    SDL_GetWindowSize(mpWindow, &width, &height);
    SDL_GetWindowBordersSize(mpWindow, &top, &left, &bottom, &right);
    out = Rect(x - left, y - top, x + width + right, y + height + bottom);
    return true;
}

bool GameWindow_SDL::Show(bool show) {
    if (mpWindow == nullptr) {
        return false;
    }
    const bool wasVisible = IsVisible();
    if (show) {
        SDL_ShowWindow(mpWindow);
    } else {
        SDL_HideWindow(mpWindow);
    }
    return wasVisible;
}

bool GameWindow_SDL::IsVisible() const {
    return mpWindow != nullptr && (SDL_GetWindowFlags(mpWindow) & SDL_WINDOW_SHOWN) != 0;
}

InputPoint GameWindow_SDL::GetWindowPosition() const {
    Rect rect;
    return GetWindowRect(rect) ? InputPoint{rect.left, rect.top} : InputPoint{};
}

void GameWindow_SDL::SetClientSize(int32_t width, int32_t height) {
    Rect client;
    if (!NativeClientRect(client)) {
        return;
    }
    SDL_SetWindowSize(mpWindow, width == -1 ? client.right : width, height == -1 ? client.bottom : height);
    // The system reports a new size at once.
    int64_t result = 0;
    ProcessWindowMessage(WindowMessage::kSize, 0, 0, result, 0);
}

void GameWindow_SDL::SetFocus() {
    if (mpWindow != nullptr) {
        SDL_SetWindowInputFocus(mpWindow);
    }
}

void GameWindow_SDL::SetWindowPosition(int32_t x, int32_t y) {
    if (mpWindow == nullptr) {
        return;
    }
    // The stored position is the frame's; SDL places the client area.
    int top = 0;
    int left = 0;
    SDL_GetWindowBordersSize(mpWindow, &top, &left, nullptr, nullptr);
    SDL_SetWindowPosition(mpWindow, x + left, y + top);
}

void GameWindow_SDL::UpdateTitle() {
    if (mpWindow != nullptr) {
        SDL_SetWindowTitle(mpWindow, GetTitleText().c_str());
    }
}

void GameWindow_SDL::CaptureMouse() {
    SDL_CaptureMouse(SDL_TRUE);
}

void GameWindow_SDL::ReleaseMouse() {
    SDL_CaptureMouse(SDL_FALSE);
}

bool GameWindow_SDL::IsKeyDownNow(int32_t virtualKey) const {
    switch (virtualKey) {
    case 1:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    case 2:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
    case 4:
        return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
    default:
        break;
    }
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    const auto down = [&](int32_t key) {
        const int32_t sdl = SdlScanCodeOfVirtualKey(key);
        return sdl > 0 && sdl < count && keys[sdl] != 0;
    };
    int32_t left = 0;
    int32_t right = 0;
    if (UsSidedVirtualKeys(virtualKey, left, right)) {
        return down(left) || down(right);
    }
    return down(virtualKey);
}

int32_t GameWindow_SDL::SdlScanCodeOfVirtualKey(int32_t virtualKey) {
    // The set-1 codes of the left and right modifiers differ only in the extended prefix, which
    // the US table leaves out, so their own keys are named here.
    switch (virtualKey) {
    case 0xA0:
        return SDL_SCANCODE_LSHIFT;
    case 0xA1:
        return SDL_SCANCODE_RSHIFT;
    case 0xA2:
        return SDL_SCANCODE_LCTRL;
    case 0xA3:
        return SDL_SCANCODE_RCTRL;
    case 0xA4:
        return SDL_SCANCODE_LALT;
    case 0xA5:
        return SDL_SCANCODE_RALT;
    default:
        return SdlScanCodeFromSetOne(UsScanCodeFromVirtualKey(virtualKey));
    }
}

void GameWindow_SDL::ApplyFullscreen(bool fullscreen) {
    if (mpWindow != nullptr) {
        SDL_SetWindowFullscreen(mpWindow, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
}

void GameWindow_SDL::GetDisplayModes(std::vector<Vector2>& modes) const {
    modes.clear();
    const int display = mpWindow != nullptr ? SDL_GetWindowDisplayIndex(mpWindow) : 0;
    const int count = SDL_GetNumDisplayModes(display < 0 ? 0 : display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display < 0 ? 0 : display, i, &mode) != 0) {
            continue;
        }
        // The same size at several refresh rates or formats is one mode here.
        const Vector2 size(static_cast<float>(mode.w), static_cast<float>(mode.h));
        bool seen = false;
        for (const Vector2& kept : modes) {
            seen = seen || (kept.x == size.x && kept.y == size.y);
        }
        if (!seen) {
            modes.push_back(size);
        }
    }
}

bool GameWindow_SDL::GetDesktopSize(int32_t& width, int32_t& height) const {
    const int display = mpWindow != nullptr ? SDL_GetWindowDisplayIndex(mpWindow) : 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
        return false;
    }
    width = mode.w;
    height = mode.h;
    return true;
}

bool GameWindow_SDL::NativeClientRect(Rect& out) const {
    if (mpWindow == nullptr) {
        return false;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(mpWindow, &width, &height);
    out = Rect(0, 0, width, height);
    return true;
}

bool GameWindow_SDL::NativeClientToScreen(InputPoint& point) const {
    if (mpWindow == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(mpWindow, &x, &y);
    point = {point.x + x, point.y + y};
    return true;
}

bool GameWindow_SDL::NativeScreenToClient(InputPoint& point) const {
    if (mpWindow == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(mpWindow, &x, &y);
    point = {point.x - x, point.y - y};
    return true;
}

bool GameWindow_SDL::NativeCursorScreenPosition(InputPoint& out) const {
    int x = 0;
    int y = 0;
    // While the pointer is over the window, its position is the one the last pumped motion
    // event gave: every move reaches the window as an event, also a warp by another program
    // (a remote desktop, an automation tool), which the global query may not see, since X11
    // keeps its answer until a device moves.
    if (mpWindow != nullptr && SDL_GetMouseFocus() == mpWindow) {
        SDL_GetMouseState(&x, &y);
        InputPoint point{x, y};
        NativeClientToScreen(point);
        out = point;
        return true;
    }
    SDL_GetGlobalMouseState(&x, &y);
    out = {x, y};
    return true;
}

void GameWindow_SDL::NativeSetCursorScreenPosition(InputPoint point) {
    SDL_WarpMouseGlobal(point.x, point.y);
}

void GameWindow_SDL::NativeClipCursor(const Rect* screenRect) {
    if (mpWindow == nullptr) {
        return;
    }
    if (screenRect == nullptr) {
        SDL_SetWindowMouseRect(mpWindow, nullptr);
        return;
    }
    // SDL confines to a rectangle of the client area.
    InputPoint topLeft{screenRect->left, screenRect->top};
    NativeScreenToClient(topLeft);
    const SDL_Rect rect{topLeft.x, topLeft.y, screenRect->right - screenRect->left,
                        screenRect->bottom - screenRect->top};
    SDL_SetWindowMouseRect(mpWindow, &rect);
}

bool GameWindow_SDL::NativeDestroy() {
    if (mpWindow == nullptr) {
        return false;
    }
    SdlTextEntryDialog::Close();
    SDL_DestroyWindow(mpWindow);
    mpWindow = nullptr;
    int64_t result = 0;
    ProcessWindowMessage(WindowMessage::kDestroy, 0, 0, result, 0);
    return true;
}

void GameWindow_SDL::NativeHideCursorShape() {
    SDL_ShowCursor(SDL_DISABLE);
}

void GameWindow_SDL::Pump(int32_t timeoutMs) {
    SDL_Event event;
    std::vector<PlatformMessage> messages;
    bool have = timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) != 0 : SDL_PollEvent(&event) != 0;
    while (have) {
        // The dialog's events are its own; the rest are the game window's.
        if (SdlTextEntryDialog::HandleEvent(event)) {
            have = SDL_PollEvent(&event) != 0;
            continue;
        }
        if (gpSdlWindow != nullptr) {
            TranslateSdlEvent(event, gpSdlWindow->GetWindowId(), messages);
        }
        have = SDL_PollEvent(&event) != 0;
    }
    for (const PlatformMessage& message : messages) {
        PlatformApplication::PostMessage(message);
    }
}

void GameWindow_SDL::Wait(int32_t milliseconds) {
    if (milliseconds == PlatformApplication::kWaitForMessage) {
        Pump(16);
        return;
    }
    if (milliseconds == PlatformApplication::kWaitUntilMessage) {
        // Until SDL has an event or a message is posted (whose waker puts an event into SDL's
        // queue): the flag is up before the queue is looked at, so a message posted in between
        // is either seen here or wakes the block.
        gbWaitingForMessage.store(true);
        if (PlatformApplication::GetQueuedCount() == 0 && gWakeEventType.load() != 0) {
            SDL_WaitEvent(nullptr);
        }
        gbWaitingForMessage.store(false);
        Pump(0);
        return;
    }
    if (milliseconds > 0) {
        SDL_Delay(static_cast<Uint32>(milliseconds));
    } else {
        // No device presents frames yet: keep empty frames to about 60 a second.
        const uint64_t frequency = SDL_GetPerformanceFrequency();
        const uint64_t frame = frequency / 60;
        const uint64_t now = SDL_GetPerformanceCounter();
        if (gLastFrame != 0 && now - gLastFrame < frame) {
            SDL_Delay(static_cast<Uint32>((frame - (now - gLastFrame)) * 1000 / frequency));
        }
        gLastFrame = SDL_GetPerformanceCounter();
    }
    Pump(0);
}
