// The SDL back end under SDL's dummy video driver: synthetic SDL events become the same
// message records the headless back end posts, and reach the input queue the same way.
#include "GameWindow_SDL.h"
#include "SdlEventTranslator.h"
#include "SdlKeyTable.h"
#include "SdlKeyboardLayout.h"
#include "SdlTextEntryDialog.h"
#include "SdlWindowTestSupport.h"

#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/TextEntry.h"
#include "GameEngine/Application/Window/UsKeyboardLayout.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Render/Device/RenderDevice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace game_window_sdl_test {

namespace WM = WindowMessage;

// Feeds hand-made SDL events to the window back end and compares what comes out, as message
// records or as raw input events. One table of events and expected records serves both the direct
// translator test and the test that goes through SDL's queue. The window tests run on process-wide
// queues, so those that push events flush SDL's queue first, call Pump to turn events into
// messages, then PlatformPumpMessages to dispatch them. The id here only labels the table's
// events; tests with a real window overwrite it.
constexpr uint32_t kWindow = 7;

// The modifier state travels inside the event, so a row can say "Alt is held" without any earlier
// Alt press. The keysym's sym stays zero, which means the expected records must follow from the
// scan code alone.
SDL_Event Key(bool down, SDL_Scancode scan, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = kWindow;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scan;
    event.key.keysym.mod = mod;
    return event;
}

// SDL counts successive clicks in one field, and that count is what separates a plain press from a
// double click in the table.
SDL_Event Button(bool down, uint8_t button, uint8_t clicks, int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = kWindow;
    event.button.button = button;
    event.button.clicks = clicks;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// The meaning of the two data values depends on the kind: width and height for a size event, x and
// y for a move, unused for focus, leave and close.
SDL_Event WindowEvent(uint8_t kind, int32_t a = 0, int32_t b = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = kWindow;
    event.window.event = kind;
    event.window.data1 = a;
    event.window.data2 = b;
    return event;
}

// One notch is y = 1, which the table expects as a delta of 120, and -1 as -120. The normal
// direction keeps the sign as it is.
SDL_Event Wheel(int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = kWindow;
    event.wheel.y = y;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return event;
}

SDL_Event Motion(int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = kWindow;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

// Flattens each message to a tuple so that gtest can compare and print whole lists. Order is
// preserved, so records that arrive swapped count as a difference.
std::vector<std::tuple<uint32_t, uint64_t, int64_t>> Translate(const SDL_Event& event) {
    std::vector<PlatformMessage> messages;
    TranslateSdlEvent(event, kWindow, messages);
    std::vector<std::tuple<uint32_t, uint64_t, int64_t>> out;
    for (const PlatformMessage& message : messages) {
        out.emplace_back(message.mId, message.mWParam, message.mLParam);
    }
    return out;
}

using TranslatedRecords = std::vector<std::tuple<uint32_t, uint64_t, int64_t>>;

// An SDL event and the message records a headless test posts for the same input.
struct TranslatedRow {
    SDL_Event mEvent;
    // In posting order; an empty list means the event must produce nothing, as for the X1 button.
    TranslatedRecords mMessages;
};

// Rows to keep in mind when changing the translator: click counts 1, 2 and 3 give down, double
// click, down, so a third click starts over. Return with left Alt held becomes a system key, and
// so does Alt itself, even on release with no modifier set. SIZE_CHANGED alone carries the new
// size, while RESIZED only adds the enter and exit pair. A move is bracketed by that same pair,
// and losing focus reverses the order of the two activation records.
std::vector<TranslatedRow> TranslatedRows() {
    return {
        {Key(true, SDL_SCANCODE_Q), {{WM::kKeyDown, 'Q', WM::KeyLParam(0x10, false, false)}}},
        {Key(true, SDL_SCANCODE_Q, KMOD_NONE, true), {{WM::kKeyDown, 'Q', WM::KeyLParam(0x10, true, false)}}},
        {Key(false, SDL_SCANCODE_Q), {{WM::kKeyUp, 'Q', WM::KeyLParam(0x10, false, true)}}},
        {Key(true, SDL_SCANCODE_RETURN, KMOD_LALT),
         {{WM::kSysKeyDown, 0x0D, WM::KeyLParam(0x1C, false, false)}}},
        {Key(true, SDL_SCANCODE_F4, KMOD_RALT), {{WM::kSysKeyDown, 0x73, WM::KeyLParam(0x3E, false, false)}}},
        {Key(true, SDL_SCANCODE_LALT), {{WM::kSysKeyDown, 0x12, WM::KeyLParam(0x38, false, false)}}},
        {Key(false, SDL_SCANCODE_LALT), {{WM::kSysKeyUp, 0x12, WM::KeyLParam(0x38, false, true)}}},
        {Key(true, SDL_SCANCODE_UP), {{WM::kKeyDown, 0x26, WM::KeyLParam(0x48, false, false)}}},
        {Button(true, SDL_BUTTON_LEFT, 1, 5, 6), {{WM::kLButtonDown, 0, WM::PointLParam(5, 6)}}},
        {Button(true, SDL_BUTTON_LEFT, 2, 5, 6), {{WM::kLButtonDblClk, 0, WM::PointLParam(5, 6)}}},
        {Button(true, SDL_BUTTON_LEFT, 3, 5, 6), {{WM::kLButtonDown, 0, WM::PointLParam(5, 6)}}},
        {Button(false, SDL_BUTTON_LEFT, 2, 5, 6), {{WM::kLButtonUp, 0, WM::PointLParam(5, 6)}}},
        {Button(true, SDL_BUTTON_RIGHT, 1, 1, 2), {{WM::kRButtonDown, 0, WM::PointLParam(1, 2)}}},
        {Button(false, SDL_BUTTON_MIDDLE, 1, 1, 2), {{WM::kMButtonUp, 0, WM::PointLParam(1, 2)}}},
        {Button(true, SDL_BUTTON_X1, 1, 1, 2), {}},
        {Wheel(1), {{WM::kMouseWheel, WM::WheelWParam(120), 0}}},
        {Wheel(-1), {{WM::kMouseWheel, WM::WheelWParam(-120), 0}}},
        {Motion(-3, 700), {{WM::kSetCursor, 0, 0}, {WM::kMouseMove, 0, WM::PointLParam(-3, 700)}}},
        {WindowEvent(SDL_WINDOWEVENT_LEAVE), {{WM::kMouseLeave, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {{WM::kActivateApp, 1, 0}, {WM::kActivate, 1, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), {{WM::kActivate, 0, 0}, {WM::kActivateApp, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_CLOSE), {{WM::kClose, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 450), {{WM::kSize, 0, WM::PointLParam(800, 450)}}},
        {WindowEvent(SDL_WINDOWEVENT_RESIZED, 800, 450),
         {{WM::kEnterSizeMove, 0, 0}, {WM::kExitSizeMove, 0, 0}}},
        {WindowEvent(SDL_WINDOWEVENT_MOVED, 40, 50),
         {{WM::kEnterSizeMove, 0, 0}, {WM::kMove, 0, WM::PointLParam(40, 50)}, {WM::kExitSizeMove, 0, 0}}},
    };
}

TEST(SdlEventTranslatorTest, EventsBecomeTheWindowMessagesOfTheHeadlessBackEnd) {
    for (const TranslatedRow& row : TranslatedRows()) {
        EXPECT_EQ(Translate(row.mEvent), row.mMessages) << row.mEvent.type;
    }
    // With the id 7 this motion would give two records, a cursor request and a move. Here the id
    // is 8 while Translate still passes 7, so the empty result comes from the id alone.
    SDL_Event other = Motion(1, 1);
    other.motion.windowID = kWindow + 1;
    EXPECT_TRUE(Translate(other).empty()) << "another window's events are not the game window's";
}

// The round trip starts and ends at the set-one code instead of the SDL code, so it still holds if
// two SDL keys share one set-one code. Codes that map to 0 have no counterpart and are skipped.
TEST(SdlEventTranslatorTest, EveryMappedKeyKeepsItsVirtualKeyBothWays) {
    for (int32_t sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {
        const uint32_t scan = SetOneScanCodeFromSdl(sdl);
        if (scan != 0) {
            EXPECT_EQ(SetOneScanCodeFromSdl(SdlScanCodeFromSetOne(scan)), scan) << sdl;
        }
    }
    EXPECT_EQ(UsVirtualKeyFromScanCode(SetOneScanCodeFromSdl(SDL_SCANCODE_A)), 'A');
    EXPECT_EQ(UsVirtualKeyFromScanCode(SetOneScanCodeFromSdl(SDL_SCANCODE_0)), '0');
    EXPECT_EQ(UsVirtualKeyFromScanCode(SetOneScanCodeFromSdl(SDL_SCANCODE_F12)), 0x7B);
    // One value below the table and one far beyond it: both must give 0, the same answer as an
    // unmapped key, without indexing out of range.
    EXPECT_EQ(SetOneScanCodeFromSdl(-1), 0u);
    EXPECT_EQ(SetOneScanCodeFromSdl(100000), 0u);
}

// The asynchronous state of a generic modifier is that of both its physical keys.
TEST(SdlEventTranslatorTest, ModifierKeysAskTheKeysOfBothSides) {
    struct Row {
        int32_t mGeneric;
        int32_t mLeft;
        int32_t mRight;
    };
    // Virtual keys 0x10, 0x11 and 0x12 are Shift, Control and Alt without a side.
    const Row rows[] = {{0x10, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT},
                        {0x11, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL},
                        {0x12, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT}};
    for (const Row& row : rows) {
        int32_t left = 0;
        int32_t right = 0;
        // An assertion, because left and right mean nothing when the call returns false.
        ASSERT_TRUE(UsSidedVirtualKeys(row.mGeneric, left, right)) << row.mGeneric;
        EXPECT_EQ(GameWindow_SDL::SdlScanCodeOfVirtualKey(left), row.mLeft) << row.mGeneric;
        EXPECT_EQ(GameWindow_SDL::SdlScanCodeOfVirtualKey(right), row.mRight) << row.mGeneric;
    }
    int32_t left = 0;
    int32_t right = 0;
    // A key without sides is refused, so its scan code has to be looked up from the key itself, as
    // the next check does.
    EXPECT_FALSE(UsSidedVirtualKeys('A', left, right));
    EXPECT_EQ(GameWindow_SDL::SdlScanCodeOfVirtualKey('A'), int32_t{SDL_SCANCODE_A});
    EXPECT_EQ(GameWindow_SDL::SdlScanCodeOfVirtualKey(0x07), 0) << "no key";
}

TEST(SdlKeyboardLayoutTest, TheFirstLayoutOfARulesNamesValue) {
    struct Row {
        // A std::string because the value contains NUL bytes; a plain C string would end at the
        // first one.
        std::string mValue;
        const char* mLayout;
    };
    using namespace std::string_literals;
    // The fields are separated by NULs and the layout is the third, after rules and model. In the
    // second row that field is "fr,us", and only the part before the comma counts. An empty or
    // absent third field gives an empty name.
    const Row rows[] = {
        {"evdev\0pc105\0us\0\0"s, "us"},
        {"evdev\0pc105\0fr,us\0,\0grp:alt_shift_toggle\0"s, "fr"},
        {"evdev\0pc105\0ru"s, "ru"}, // the value may end without its NUL
        {"evdev\0pc105\0\0"s, ""},
        {"evdev\0pc105"s, ""}, // no layout field
        {""s, ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FirstLayoutOfRulesNames(row.mValue.data(), row.mValue.size()), row.mLayout) << row.mValue;
    }
}

// Each test gets a window of its own, opened and closed around it.
class GameWindowSdlTest : public sdl_window_test::SdlWindowFixture {
protected:
    void SetUp() override {
        // Must come before the window opens, since SDL reads the variable when its video subsystem
        // starts. The last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        OpenWindow();
    }
    void TearDown() override { CloseWindow(); }
};

TEST_F(GameWindowSdlTest, AHiddenFixedWindowWhoseEventsReachTheInputQueue) {
    ASSERT_NE(mpWindow, nullptr) << "the dummy driver makes windows";
    EXPECT_NE(mpWindow->GetNativeHandle(), 0u);
    EXPECT_FALSE(mpWindow->IsVisible());
    Rect client;
    mpWindow->GetClientRect(client);
    EXPECT_EQ(client, Rect(0, 0, 1024, 576));
    EXPECT_EQ((SDL_GetWindowFlags(mpWindow->GetSdlWindow()) & SDL_WINDOW_RESIZABLE), 0u);
    EXPECT_STREQ(SDL_GetWindowTitle(mpWindow->GetSdlWindow()), "Pellomar Games");

    const uint32_t id = mpWindow->GetWindowId();
    // Drops whatever opening the window has queued, so the comparison below sees only the four
    // pushed events.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (SDL_Event event : {Key(true, SDL_SCANCODE_W), Key(true, SDL_SCANCODE_W, KMOD_NONE, true),
                            Key(false, SDL_SCANCODE_W), Button(true, SDL_BUTTON_RIGHT, 1, 3, 4)}) {
        event.key.windowID = id; // the window id sits at the same place in every event
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    GameWindow_SDL::Pump(0);
    PlatformPumpMessages();
    std::vector<std::pair<int32_t, int32_t>> events;
    for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents()) {
        events.emplace_back(event.mKey, event.mType);
    }
    // Four events go in and four entries come out, but not one for one: the repeated W adds
    // nothing, while the right button adds both its own code and the abstract cancel.
    EXPECT_EQ(events,
              (std::vector<std::pair<int32_t, int32_t>>{
                  {'W', 0}, {'W', 1}, {eInputCode_MouseRightButton, 0}, {eInputCode_AbstractCancel, 0}}));

    // The dummy driver has no X display: no layout name.
    ASSERT_NE(GameWindow::GetHooks().mpGetKeyboardLayoutName, nullptr);
    EXPECT_EQ(GameWindow::GetHooks().mpGetKeyboardLayoutName(), String());

    // Destroying the native window clears the global pointer and the handle, yet the object behind
    // mpWindow is still there to be asked. TearDown then closes a window whose native half is
    // already gone.
    GameWindow::DestroyNative();
    EXPECT_EQ(GameWindow::GetGlobal(), nullptr);
    EXPECT_EQ(mpWindow->GetNativeHandle(), 0u);
}

// Records what the pump offers and consumes it, so nothing is dispatched.
bool RecordPumpedMessage(const PlatformMessage& message, void* userData) {
    // The user data must be a TranslatedRecords that stays alive until the filter is removed.
    static_cast<TranslatedRecords*>(userData)->emplace_back(message.mId, message.mWParam, message.mLParam);
    return true;
}

TranslatedRecords PumpedRecords() {
    TranslatedRecords records;
    PlatformApplication::AddMessageFilter(&RecordPumpedMessage, &records);
    PlatformPumpMessages();
    // Removed with the same function and pointer it was added with. Left registered, it would keep
    // writing to a local that is gone.
    PlatformApplication::RemoveMessageFilter(&RecordPumpedMessage, &records);
    return records;
}

TEST_F(GameWindowSdlTest, PushedInputReachesThePumpAsTheHeadlessRecordsDo) {
    ASSERT_NE(mpWindow, nullptr);
    const uint32_t id = mpWindow->GetWindowId();
    for (const TranslatedRow& row : TranslatedRows()) {
        if (row.mEvent.type == SDL_WINDOWEVENT) {
            continue; // keys, buttons, the wheel and motion
        }
        // Both queues are emptied for each row, so a leftover from the previous row cannot be
        // taken for this row's output.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        PlatformApplication::ClearMessages();
        SDL_Event event = row.mEvent;
        event.key.windowID = id; // the window id sits at the same place in every event
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        GameWindow_SDL::Pump(0);
        // Taken before the expected records are posted, because both go through the same message
        // queue and would otherwise mix.
        const TranslatedRecords fromSdl = PumpedRecords();

        for (const auto& [message, wParam, lParam] : row.mMessages) {
            PlatformApplication::PostMessage({message, wParam, lParam});
        }
        // Both sides pass through the same pump and filter, so the only difference left is where
        // the messages came from. For the X1 button both lists are empty.
        EXPECT_EQ(fromSdl, PumpedRecords()) << row.mEvent.type;
    }
}

TEST_F(GameWindowSdlTest, TheTextEntryDialogTakesTypedTextAndItsKeys) {
    ASSERT_NE(mpWindow, nullptr);
    // The window id is asked for at the time of the call, so the dialog must be open before
    // anything is typed or pressed.
    const auto typeInto = [](const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = SdlTextEntryDialog::GetWindowId();
        // The event holds its text in a fixed array; a longer string would be cut to fit.
        SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
        SDL_PushEvent(&event);
    };
    const auto press = [](SDL_Scancode scan) {
        SDL_Event event = Key(true, scan);
        event.key.windowID = SdlTextEntryDialog::GetWindowId();
        SDL_PushEvent(&event);
    };
    struct Row {
        std::vector<SDL_Scancode> mKeys; // after typing "h\u00E9!" and one backspace
        // 1 when the text was accepted, 2 when the dialog was cancelled; until then GetResult
        // answers 0.
        int32_t mStatus;
        const char* mResult;
    };
    // The rows also fix the focus order: one Tab and Space accepts, two Tabs and Return cancels,
    // so focus goes from the text to accept to cancel.
    const Row rows[] = {
        {{SDL_SCANCODE_RETURN}, 1, "start h\xC3\xA9"},
        {{SDL_SCANCODE_ESCAPE}, 2, "start h\xC3\xA9"},
        {{SDL_SCANCODE_TAB, SDL_SCANCODE_TAB, SDL_SCANCODE_RETURN}, 2, "start h\xC3\xA9"},
        {{SDL_SCANCODE_TAB, SDL_SCANCODE_SPACE}, 1, "start h\xC3\xA9"},
    };
    for (const Row& row : rows) {
        // The first argument is the text the dialog starts with. Typing appends to it: "start "
        // plus three characters, less the "!" that backspace removes, leaves "start h" and the
        // two-byte letter.
        TextEntry::Request(String("start "), String(), String(), String());
        TextEntry::Open();
        ASSERT_TRUE(SdlTextEntryDialog::IsOpen());
        String result;
        EXPECT_EQ(TextEntry::GetResult(result), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        typeInto("h\xC3\xA9!");
        press(SDL_SCANCODE_BACKSPACE);
        for (const SDL_Scancode key : row.mKeys) {
            press(key);
        }
        // A single pump handles the text, the backspace and the closing keys in the order they
        // were queued.
        GameWindow_SDL::Pump(0);
        EXPECT_FALSE(SdlTextEntryDialog::IsOpen());
        EXPECT_EQ(TextEntry::GetResult(result), row.mStatus);
        if (row.mStatus == 1) {
            EXPECT_EQ(result, String(row.mResult));
        }
        PlatformPumpMessages();
        EXPECT_TRUE(InputMapper::GetQueuedEvents().empty()) << "the dialog's keys never reach the game";
    }
    // The request state is static and would otherwise outlive the test.
    TextEntry::Reset();
}

// The window is the loop's system cursor: the loop's visibility shows and hides SDL's cursor, and
// the cursor is shown again while the window is not the active one.
TEST_F(GameWindowSdlTest, TheLoopsCursorVisibilityReachesSdlsCursor) {
    ASSERT_NE(mpWindow, nullptr);
    PlatformSetCursorVisible(false);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // The cursor comes back only for an inactive window, so the rest of the test depends on this.
    ASSERT_FALSE(mpWindow->IsActive()) << "the dummy driver gives no window the focus";
    PlatformSetSuspended(true); // the loop's passes without a game frame
    PlatformRunFrame();
    PlatformSetSuspended(false);
    EXPECT_TRUE(PlatformApplication::IsCursorVisible());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// The mouse moving over the window asks it for the cursor's shape: in fullscreen the window
// takes the shape away whatever the loop's visibility says; windowed, the loop's cursor stays.
TEST_F(GameWindowSdlTest, AMouseMoveOverAFullscreenWindowTakesTheCursorAway) {
    ASSERT_NE(mpWindow, nullptr);
    const uint32_t id = mpWindow->GetWindowId();
    const auto moveOver = [id] {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_Event event = Motion(10, 20);
        event.motion.windowID = id;
        // A failure here returns from the lambda only, and the test goes on.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        GameWindow_SDL::Pump(0);
        PlatformPumpMessages();
    };
    PlatformSetCursorVisible(true);
    moveOver();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "windowed";

    // The device layer's view of the screen (the dummy driver's desktop), so that it can go
    // fullscreen.
    RenderDevice::WindowHooks hooks;
    // Captures nothing and finds the window through the global pointer; with no window, or one of
    // another kind, the cast gives null and the hook reports failure.
    hooks.mpGetDesktopSize = [](int32_t& width, int32_t& height) {
        const auto* window = dynamic_cast<GameWindow_SDL*>(GameWindow::GetGlobal());
        return window != nullptr && window->GetDesktopSize(width, height);
    };
    RenderDevice::SetWindowHooks(hooks);
    RenderDevice::SetWindowed(false);
    EXPECT_FALSE(RenderDevice::IsWindowed());
    // Set to visible again, so that a hidden cursor can only come from the window's answer to the
    // move.
    PlatformSetCursorVisible(true);
    moveOver();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "fullscreen";
    // Back to windowed while the hooks are still installed, and only then are they replaced by
    // empty ones.
    RenderDevice::SetWindowed(true);
    RenderDevice::SetWindowHooks(RenderDevice::WindowHooks());
}

// A suspended application whose window is not active waits in SDL's queue until a message comes,
// however long that takes (not a frame's 16 ms): a message another thread posts a while later is
// pumped by the same pass.
TEST_F(GameWindowSdlTest, ASuspendedPassWaitsUntilAMessageIsPosted) {
    ASSERT_NE(mpWindow, nullptr);
    PlatformApplication::SetWaitHook(&GameWindow_SDL::Wait);
    // With either queue holding something, the pass could return at once and never wait.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    PlatformApplication::ClearMessages();
    TranslatedRecords seen;
    PlatformApplication::AddMessageFilter(&RecordPumpedMessage, &seen);
    PlatformSetSuspended(true);
    // 200 ms is many times a 16 ms frame: a pass that gave up after one frame would end before the
    // post, and the count below would be 0.
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        PlatformApplication::PostMessage(PlatformMessage{0x201, 0, 0});
    });
    PlatformRunFrame();
    // A std::thread destroyed while still joinable ends the program, so the join comes before any
    // cleanup.
    poster.join();
    PlatformSetSuspended(false);
    PlatformApplication::RemoveMessageFilter(&RecordPumpedMessage, &seen);
    PlatformApplication::SetWaitHook(nullptr);
    // Counts one id only, because the pass may pump other messages too.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [](const auto& record) { return std::get<0>(record) == 0x201u; }),
              1);
}

} // namespace game_window_sdl_test
