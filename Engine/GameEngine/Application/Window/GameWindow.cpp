/*
 * Carries the window work that needs no native system: creating and retiring the engine's window
 * object, passing messages and drawing to its mode, converting between pixels and fractions of the
 * screen, and forwarding picking and sound requests to installed hooks. The parts meet in gWindow,
 * where the constructor registers the global pointer and Create the engine's own one. A message
 * goes from HandleMessage through the virtual ProcessWindowMessage to the current mode. The
 * coordinate conversions look the global window up on each call and give zero values without one.
 * A factory has to be set before Create, which keeps a window that already exists.
 */
#include "GameEngine/Application/Window/GameWindow.h"

#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindowMode.h"
#include "GameEngine/Application/Window/GameWindow_Headless.h"
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"
#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/RenderDevice.h"

namespace {

// The hook tables begin with null function pointers, so the code below tests a pointer before
// calling it. mMediaPauseCount lives here rather than in the window, so it carries on when one
// window replaces another.
struct WindowGlobals {
    GameWindow* mpGlobal = nullptr; // the single instance
    GameWindow* mpOwned = nullptr;  // the engine's pointer
    GameWindow::Factory mpFactory = nullptr;
    GameWindow::Hooks mHooks;
    AgentPickHooks mPickHooks;
    int32_t mMediaPauseCount = 0;
};

WindowGlobals gWindow;

GameWindow* MakeHeadless() {
    return new GameWindow_Headless();
}

} // namespace

// --- The engine's window object ---

void GameWindow::SetFactory(Factory factory) {
    gWindow.mpFactory = factory;
}

GameWindow* GameWindow::Create() {
    // A factory set while a window exists counts only after that window is deleted.
    if (gWindow.mpOwned == nullptr && gWindow.mpFactory != nullptr) {
        gWindow.mpOwned = gWindow.mpFactory();
    }
    if (gWindow.mpOwned == nullptr) {
        // No factory, or its window could not be made: the headless one.
        gWindow.mpOwned = MakeHeadless();
    }
    return gWindow.mpOwned;
}

GameWindow* GameWindow::GetGlobal() {
    return gWindow.mpGlobal;
}

GameWindow* GameWindow::GetOwned() {
    return gWindow.mpOwned;
}

void GameWindow::DestroyNative() {
    if (gWindow.mpOwned != nullptr) {
        // The base Destroy deletes the object, and its destructor then nulls mpOwned; an override
        // may leave the object for Release to delete. A pointer taken from GetOwned earlier must
        // be fetched again after this call.
        gWindow.mpOwned->Destroy();
    }
}

void GameWindow::Release() {
    // Deleting null does nothing, so this may follow a Destroy that already deleted the window.
    delete gWindow.mpOwned;
    gWindow.mpOwned = nullptr;
}

void GameWindow::SetHooks(const Hooks& hooks) {
    gWindow.mHooks = hooks;
}

const GameWindow::Hooks& GameWindow::GetHooks() {
    return gWindow.mHooks;
}

// The lambdas capture nothing and look the window up on each call, so the hooks keep working when
// the window goes away or is replaced. Without a window they report 0 cursors, cursor index -1 and
// a default point.
void GameWindow::InstallInputHooks() {
    InputWindowHooks hooks;
    hooks.hasGameWindow = [] { return GetGlobal() != nullptr; };
    hooks.cursorDeviceCount = [] { return GetGlobal() != nullptr ? GetGlobal()->GetCursorCount() : 0; };
    hooks.cursorDeviceCursorIndex = [](int32_t device) {
        return GetGlobal() != nullptr ? GetGlobal()->GetCursorId(device) : -1;
    };
    hooks.cursorDevicePosition = [](int32_t device) {
        return GetGlobal() != nullptr ? GetGlobal()->GetCursorPosition(device) : InputPoint();
    };
    hooks.setCursorDevicePosition = [](int32_t cursorIndex, InputPoint position) {
        if (GameWindow* window = GetGlobal()) {
            window->SetCursorPosition(cursorIndex, position);
        }
    };
    hooks.viewportOffset = &DeviceViewportOffset;
    hooks.backBufferSize = &DeviceResolution;
    hooks.agentUnderCursor = []() -> InputAgent* {
        const GameWindow* window = GetGlobal();
        // The pick is made at cursor 0, with the game-selectable filter on and no scene limit.
        return window != nullptr ? PickAgentAtScreenPos(window->GetCursorPosition(0), true, nullptr)
                                 : nullptr;
    };
    SetInputWindowHooks(hooks);
    PlatformApplication::SetCursorQuery([](float& x, float& y) {
        const GameWindow* window = GetGlobal();
        // Returning false leaves x and y unwritten, so the caller must check the result before
        // reading them.
        if (window == nullptr) {
            return false;
        }
        const Vector2 position = window->GetCursorLogicalPosition(0);
        x = position.x;
        y = position.y;
        return true;
    });
}

// mpGlobal is set before the game mode is built and activated, so code run by either step can
// already find this window. The derived part does not exist yet: virtual calls on the window from
// here reach GameWindow's versions, and pure ones such as GetCursorCount must not be called.
GameWindow::GameWindow() {
    gWindow.mpGlobal = this;
    mpGameMode = new GameWindow_GameMode();
    mpCurrentMode = mpGameMode;
    mpGameMode->Activate();
}

GameWindow::~GameWindow() {
    delete mpGameMode;
    mpGameMode = nullptr;
    mpCurrentMode = nullptr;
    // Each pointer is cleared only if it names this window, so deleting an older window leaves a
    // newer one registered. After OnNativeWindowDestroyed the mode is already null and the delete
    // above does nothing.
    if (gWindow.mpGlobal == this) {
        gWindow.mpGlobal = nullptr;
    }
    if (gWindow.mpOwned == this) {
        gWindow.mpOwned = nullptr;
    }
}

// mpCurrentMode is nulled before the mode is deleted, so a message or draw arriving during that
// delete finds no mode. mpOwned is left alone because the object itself still exists.
void GameWindow::OnNativeWindowDestroyed() {
    mpCurrentMode = nullptr;
    delete mpGameMode;
    mpGameMode = nullptr;
    if (gWindow.mpGlobal == this) {
        gWindow.mpGlobal = nullptr;
    }
}

// --- Defaults of the operations ---

void GameWindow::ClipCursorToRect(InputPoint, InputPoint) {}

void GameWindow::ConfineCursor(bool) {}

int32_t GameWindow::GetCursorId(int32_t) const {
    return 0;
}

bool GameWindow::GetWindowRect(Rect&) const {
    return false;
}

bool GameWindow::Show(bool) {
    return false;
}

void GameWindow::Destroy() {
    // The window must have been made with new, and the caller must not touch it afterwards.
    delete this;
}

void GameWindow::SetClientSize(int32_t, int32_t) {}

void GameWindow::SetWindowPosition(int32_t, int32_t) {}

void GameWindow::OnFullscreenChanged(bool) {}

bool GameWindow::IsKeyDownNow(int32_t) const {
    return false;
}

void GameWindow::Quit() {
    PlatformApplication::PostMessage(PlatformMessage{PlatformMessage::kQuit, 1, 0});
}

bool GameWindow::ProcessWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result,
                                      int32_t mapId) {
    return mpCurrentMode != nullptr &&
           mpCurrentMode->ProcessWindowMessage(message, wParam, lParam, result, mapId);
}

void GameWindow::HandleMessage(const PlatformMessage& message) {
    // Counts each dispatched message whether or not the map handles it; the handled flag and the
    // result are dropped.
    ++mHandledCount;
    int64_t result = 0;
    ProcessWindowMessage(message.mId, message.mWParam, message.mLParam, result, 0);
}

// No position is stored here; the move exists just as the queued event. With a device resolution
// of 1920 by 1080, pixel (960, 540) is queued as (0.5, 0.5).
void GameWindow::SetCursorPosition(int32_t cursorId, InputPoint point) {
    const Vector2 logical = DevicePixelsToLogical(point);
    InputMapper::QueueEvent(eInputCode_MouseMove, eInputEvent_Pressed, logical.x, logical.y, nullptr,
                            cursorId);
}

// --- Modes ---

void GameWindow::DrawModeOverlay(void* context) {
    if (mpCurrentMode != nullptr) {
        mpCurrentMode->Draw(context);
    }
}

void GameWindow::DrawModeLate(void* context) {
    if (mpCurrentMode != nullptr) {
        mpCurrentMode->DrawLate(context);
    }
}

void GameWindow::AddFinalViewPasses(RenderSceneView& view) {
    if (GameWindow* window = GetGlobal()) {
        window->DrawModeOverlay(&view);
    }
}

void GameWindow::ComposeFinalViews(RenderSceneView& third, RenderSceneView& second, Camera* camera,
                                   int32_t frameNumber) {
    if (GameWindow* window = GetGlobal()) {
        // DrawLate gets this record as a void pointer, whereas Draw gets the view itself, so a
        // mode must cast each to its own type. The record is on the stack, so the mode must not
        // keep the pointer.
        GameWindowComposeRecord record;
        record.mpThird = &third;
        record.mpSecond = &second;
        record.mpCamera = camera;
        record.mFrameNumber = frameNumber;
        window->DrawModeLate(&record);
    }
}

// --- Cursors ---

int32_t GameWindow::FindCursorIndex(int32_t cursorId) const {
    // An id is not an index. The base GetCursorId gives 0 for each index, so with two cursors id 0
    // finds index 0 and id 1 finds none.
    const int32_t count = GetCursorCount();
    for (int32_t i = 0; i < count; ++i) {
        if (GetCursorId(i) == cursorId) {
            return i;
        }
    }
    return -1;
}

Vector2 GameWindow::GetCursorLogicalPosition(int32_t index) const {
    return DevicePixelsToLogical(GetCursorPosition(index));
}

// --- Window preferences ---

PropertySet* GameWindow::LoadedPreferences() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    return preferences.IsLoaded() ? preferences.GetObject() : nullptr;
}

bool GameWindow::NativeClientRect(Rect&) const {
    return false;
}

void GameWindow::SaveWindowPosition() {
    if (PropertySet* preferences = LoadedPreferences()) {
        const InputPoint position = GetWindowPosition();
        // Left and top carry the data: a window at (100, 50) is stored as Rect(100, 50, 0, 0), and
        // RestoreWindowPosition reads just those two back.
        preferences->SetKeyValue(Symbol(kWindowPositionKey), Rect(position.x, position.y, 0, 0));
    }
}

void GameWindow::RestoreWindowPosition() {
    if (PropertySet* preferences = LoadedPreferences()) {
        if (const Rect* position = preferences->FindRectInParents(Symbol(kWindowPositionKey))) {
            SetWindowPosition(position->left, position->top);
        }
    }
}

String GameWindow::GetTitleText() {
    if (PropertySet* preferences = LoadedPreferences()) {
        if (const String* name = preferences->GetKeyValue<String>(Symbol(kWindowNameKey))) {
            return *name;
        }
    }
    return String(kDefaultTitle);
}

void GameWindow::OnExitSizeMove() {
    // Comes before the preferences check so that the media hold is released even when there is
    // nowhere to save to.
    ResumeMediaAndSound();
    PropertySet* preferences = LoadedPreferences();
    if (preferences == nullptr) {
        return;
    }
    SaveWindowPosition();
    Rect client;
    // Without a native rectangle the last known mClientRect stays and is the one compared below.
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
    // An exact float comparison works because window sizes are whole numbers that float holds
    // exactly. A stored 1280 by 720 against a client of 1280 by 700 calls SetWindowSize; equal
    // sizes skip it.
    if (stored.x != width || stored.y != height) {
        RenderDevice::SetWindowSize(Vector2(width, height));
    }
}
// --- Media ---

void GameWindow::PauseMediaAndSound() {
    // Each pause needs one matching ResumeMediaAndSound, because the count and the movies' window
    // hold are raised once per call.
    ++gWindow.mMediaPauseCount;
    RenderObject_HLSMovie::AddWindowPause();
    if (gWindow.mHooks.mpSetSoundSystemPause != nullptr) {
        gWindow.mHooks.mpSetSoundSystemPause(true);
    }
    if (gWindow.mHooks.mpSetSoundSystemMute != nullptr) {
        gWindow.mHooks.mpSetSoundSystemMute(true);
    }
}

void GameWindow::ResumeMediaAndSound() {
    --gWindow.mMediaPauseCount;
    RenderObject_HLSMovie::ReleaseWindowPause();
    if (gWindow.mHooks.mpSetSoundSystemPause != nullptr) {
        gWindow.mHooks.mpSetSoundSystemPause(false);
    }
    if (gWindow.mHooks.mpSetSoundSystemMute != nullptr) {
        gWindow.mHooks.mpSetSoundSystemMute(false);
    }
}

int32_t GameWindow::GetMediaPauseCount() {
    return gWindow.mMediaPauseCount;
}

// --- The render device's figures ---

InputPoint DeviceResolution() {
    InputPoint size;
    RenderDevice::GetDeviceResolution(size.x, size.y);
    return size;
}

InputPoint DeviceViewportSize() {
    InputPoint size;
    RenderDevice::GetViewportSize(size.x, size.y);
    return size;
}

InputPoint DeviceViewportOffset() {
    InputPoint offset;
    RenderDevice::GetViewportOffset(offset.x, offset.y);
    return offset;
}

// --- Coordinate spaces ---

Vector2 DevicePixelsToLogical(Vector2 device) {
    if (GameWindow::GetGlobal() == nullptr) {
        return Vector2();
    }
    // An empty client area gives 0 rather than an infinite or undefined position.
    const InputPoint resolution = DeviceResolution();
    // Each axis is guarded by itself, and the result is not clamped: at a width of 1920, x = 2400
    // gives 1.25.
    return Vector2(resolution.x > 0 ? device.x / static_cast<float>(resolution.x) : 0.0f,
                   resolution.y > 0 ? device.y / static_cast<float>(resolution.y) : 0.0f);
}

Vector2 DevicePixelsToLogical(InputPoint device) {
    return DevicePixelsToLogical(Vector2(static_cast<float>(device.x), static_cast<float>(device.y)));
}

InputPoint LogicalToDevicePixels(Vector2 logical) {
    if (GameWindow::GetGlobal() == nullptr) {
        return {};
    }
    const InputPoint resolution = DeviceResolution();
    // The cast drops the fraction toward zero: 0.3 of 1366 is 409.8 and gives 409. A logical 1.0
    // gives the full width, one past the last pixel.
    return {static_cast<int32_t>(static_cast<float>(resolution.x) * logical.x),
            static_cast<int32_t>(static_cast<float>(resolution.y) * logical.y)};
}

InputPoint LogicalToClientPixels(Vector2 logical) {
    const GameWindow* window = GameWindow::GetGlobal();
    if (window == nullptr) {
        return {};
    }
    Rect client;
    // Scales by the client rectangle, not the back buffer, so the result differs from
    // LogicalToDevicePixels when the two sizes differ. Subtracting the edges makes the rectangle's
    // origin irrelevant: 0.5 of a client from 100 to 900 is 400.
    window->GetClientRect(client);
    return {static_cast<int32_t>(static_cast<float>(client.right - client.left) * logical.x),
            static_cast<int32_t>(static_cast<float>(client.bottom - client.top) * logical.y)};
}

// --- Picking ---

void SetAgentPickHooks(const AgentPickHooks& hooks) {
    gWindow.mPickHooks = hooks;
}

InputAgent* PickAgentAtScreenPos(InputPoint devicePixel, bool gameSelectableOnly, void* scene) {
    const GameWindow* window = GameWindow::GetGlobal();
    // The order matters: IsActive may be called only once the window is known to exist.
    if (window == nullptr || !window->IsActive() || gWindow.mPickHooks.mpPickAtPixel == nullptr) {
        return nullptr;
    }
    return gWindow.mPickHooks.mpPickAtPixel(devicePixel, gameSelectableOnly, scene);
}

InputAgent* PickAgentAtLogicalPos(Vector2 logical, bool gameSelectableOnly, void* scene) {
    // Unlike the pixel pick, this asks for no window, so an inactive or absent one does not stop
    // it here.
    return gWindow.mPickHooks.mpPickAtLogical != nullptr
               ? gWindow.mPickHooks.mpPickAtLogical(logical, gameSelectableOnly, scene)
               : nullptr;
}

InputAgent* PickAgentAtCursor(int32_t cursorIndex, bool gameSelectableOnly) {
    if (Cursor::GetByIndex(cursorIndex) == nullptr) {
        return nullptr;
    }
    // Going through PickAgentAtScreenPos keeps its test for an active window; the null scene
    // leaves the pick unlimited.
    return PickAgentAtScreenPos(Cursor::GetWindowPixel(cursorIndex), gameSelectableOnly, nullptr);
}

bool IsAgentUnderCursor(InputAgent* agent, int32_t cursorIndex) {
    if (Cursor::GetByIndex(cursorIndex) == nullptr) {
        return false;
    }
    return IsAgentAtScreenPos(agent, Cursor::GetWindowPixel(cursorIndex));
}

// Tests one given agent without asking whether the window is active, so IsAgentUnderCursor can be
// true where PickAgentAtCursor gives null.
bool IsAgentAtScreenPos(InputAgent* agent, InputPoint devicePixel) {
    return agent != nullptr && gWindow.mPickHooks.mpHitTestAtPixel != nullptr &&
           gWindow.mPickHooks.mpHitTestAtPixel(agent, devicePixel);
}

bool IsAgentAtLogicalPos(InputAgent* agent, Vector2 logical) {
    return agent != nullptr && gWindow.mPickHooks.mpHitTestAtLogical != nullptr &&
           gWindow.mPickHooks.mpHitTestAtLogical(agent, logical);
}
