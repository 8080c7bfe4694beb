// The input functions from scripts: mappings added by argument count and edited by index (out
// of range ignored), activation that lists a mapper only after the next input update,
// handlers, a queued event reaching the mapper's script function at the next update, the
// input-code names, the device questions over a platform double, and the joystick settings.
#include "CVPlatform.h"
#include "Engine/GameEngine/ScriptApi/InputScriptTestSupport.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "Input/InputCodes.h"

#include <string>
#include <vector>

namespace lua_input_test {

using input_script_test::InputScriptFixture;

// Base set-up has to run first, because it readies the script state that MakeMapper then uses to
// publish the mapper as the script global M. Each test starts with that mapper empty and inactive,
// so the first mapping a script adds gets index 0.
class LuaInputTest : public InputScriptFixture {
protected:
    void SetUp() override {
        InputScriptFixture::SetUp();
        mpMapper = MakeMapper("menu.imap", "M");
    }
    // The same mapper that scripts reach as M, kept so that a test can look at its handler list
    // from C++ without going through a script function.
    InputMapper* mpMapper = nullptr;
};

// The rows run against one mapper and each appends one mapping, so a row's expected index is its
// position in the table. Reordering, adding or removing a row shifts the indexes of those after
// it.
TEST_F(LuaInputTest, MappingsByArgumentCount) {
    struct Case {
        const char* mCall;
        const char* mIndex;
        const char* mMapping; // input, eventType, callback, controllerOverride
    };
    // Two to five arguments fill input, event type, callback and override from the left, and those
    // not given read 0, 0, an empty string and -1. With one argument, or with six, a mapping is
    // still appended and its index returned, but it holds just the defaults: the 69 in the fifth
    // row is not stored.
    const Case cases[] = {
        {"InputMapperAddEvent(M, 65)", "number:0", "number:65 | number:0 | string: | number:-1"},
        {"InputMapperAddEvent(M, 66, 1)", "number:1", "number:66 | number:1 | string: | number:-1"},
        {"InputMapperAddEvent(M, 67, 3, 'OnKey')", "number:2",
         "number:67 | number:3 | string:OnKey | number:-1"},
        {"InputMapperAddEvent(M, 68, 1, 'F', 2)", "number:3", "number:68 | number:1 | string:F | number:2"},
        {"InputMapperAddEvent(M, 69, 1, 'F', 2, 'x')", "number:4",
         "number:0 | number:0 | string: | number:-1"},
        {"InputMapperAddEvent(M)", "number:5", "number:0 | number:0 | string: | number:-1"},
    };
    for (const Case& c : cases) {
        const std::string index = Call(std::string("return ") + c.mCall);
        EXPECT_EQ(index, c.mIndex) << c.mCall;
        // Call gives each result as type:value, so "number:4" is cut after the colon to "4", which
        // can be pasted into the next scripts as the index.
        const std::string i = index.substr(index.find(':') + 1);
        // The mapping is read back twice, first as one table and then through the four single
        // getters. Both must give the same text, so a field that one route reads differently shows
        // up.
        EXPECT_EQ(Call("local t = InputMapperGetEventMapping(M, " + i +
                       ") return t.input, t.eventType, t.callback, t.controllerOverride"),
                  c.mMapping)
            << c.mCall;
        EXPECT_EQ(Call("return InputMapperGetInput(M, " + i + "), InputMapperGetEventType(M, " + i +
                       "), InputMapperGetCallback(M, " + i + "), InputMapperGetControllerOverride(M, " + i +
                       ")"),
                  c.mMapping)
            << c.mCall;
    }
    // Mapping indexes start at 0 but the list of all events is a Lua array starting at 1: all[3]
    // is mapping 2, the one with OnKey, and all[1] is mapping 0 with input 65.
    EXPECT_EQ(Call("local all = InputMapperGetAllEvents(M) return #all, all[3].callback, all[1].input"),
              "number:6 | string:OnKey | number:65");
    // A missing mapper: nil, and nothing is added anywhere.
    EXPECT_EQ(Call("return InputMapperAddEvent('none.imap', 65), InputMapperGetNumEvents(nil), "
                   "InputMapperGetAllEvents(5), InputMapperIsActive('none.imap')"),
              "nil: | nil: | nil: | boolean:false");
}

TEST_F(LuaInputTest, IndexesOutsideTheMappingsAreIgnored) {
    ASSERT_EQ(Call("InputMapperAddEvent(M, 65, 0, 'A') InputMapperAddEvent(M, 66, 0, 'B') "
                   "return InputMapperAddEvent(M, 67, 0, 'C')"),
              "number:2");
    // With mappings 0 to 2 present, -1 is just below the range, 3 is the first index past it and
    // 100000 is far outside.
    for (const char* index : {"-1", "3", "100000"}) {
        const std::string i(index);
        EXPECT_EQ(Call("return InputMapperGetInput(M, " + i + "), InputMapperGetCallback(M, " + i +
                       "), InputMapperGetEventMapping(M, " + i + ")"),
                  "nil: | nil: | nil:")
            << index;
        // The setters are tried with values that differ from the stored ones, so a write that
        // landed on some mapping would change the text compared after the loop.
        Call("InputMapperSetInput(M, " + i + ", 1) InputMapperSetEvent(M, " + i +
             ", 1) InputMapperSetEventType(M, " + i + ", 1) InputMapperSetCallback(M, " + i +
             ", 'X') InputMapperSetControllerOverride(M, " + i + ", 1)");
    }
    // Each mapping prints as input, event type, callback and override run together: "650A-1" is
    // input 65, type 0, callback A, override -1.
    EXPECT_EQ(
        Call("local s = '' for i = 0, 2 do local t = InputMapperGetEventMapping(M, i) "
             "s = s .. t.input .. t.eventType .. t.callback .. t.controllerOverride .. ' ' end return s"),
        "string:650A-1 660B-1 670C-1 ");
    // Setters in range; the override never goes below -1; a callback loses its argument list.
    Call("InputMapperSetInput(M, 0, 70) InputMapperSetEventType(M, 0, 3) InputMapperSetControllerOverride(M, "
         "0, -5) "
         "InputMapperSetControllerOverride(M, 1, 2) InputMapperSetCallback(M, 0, 'Go(a, b)') "
         "InputMapperSetCallback(M, 1, 'Plain')");
    // Mapping 0 was given the override -5, which stops at -1, and the callback 'Go(a, b)', which
    // is stored as Go. Mapping 1 takes 2 and Plain as they are.
    EXPECT_EQ(Call("return InputMapperGetInput(M, 0), InputMapperGetEventType(M, 0), "
                   "InputMapperGetControllerOverride(M, 0), InputMapperGetControllerOverride(M, 1), "
                   "InputMapperGetCallback(M, 0), InputMapperGetCallback(M, 1)"),
              "number:70 | number:3 | number:-1 | number:2 | string:Go | string:Plain");
    // An index read as Lua's integer conversion reads it: missing, nil or no number is mapping 0.
    EXPECT_EQ(
        Call("return InputMapperGetInput(M), InputMapperGetInput(M, nil), InputMapperGetCallback(M, 'x'), "
             "InputMapperGetEventMapping(M).input, InputMapperGetInput(M, '1')"),
        "number:70 | number:70 | string:Go | number:70 | number:66");
    // The setters convert a bad index the same way as the getters, so nil, 'x' and a table all
    // write to mapping 0. InputMapperSetEvent changes the event type, as the 1 read back below
    // shows.
    Call("InputMapperSetInput(M, nil, 71) InputMapperSetEvent(M, 'x', 1) InputMapperSetCallback(M, nil, "
         "'Again') "
         "InputMapperSetControllerOverride(M, {}, 4)");
    EXPECT_EQ(
        Call("return InputMapperGetInput(M, 0), InputMapperGetEventType(M, 0), InputMapperGetCallback(M, 0), "
             "InputMapperGetControllerOverride(M, 0), InputMapperGetInput(M, 1)"),
        "number:71 | number:1 | string:Again | number:4 | number:66");
    // Deleting: a negative index nothing, one past the end the last mapping, an index the one.
    Call("InputMapperDeleteEvent(M, -1)");
    EXPECT_EQ(Call("return InputMapperGetNumEvents(M)"), "number:3");
    // Index 7 is past the end of three mappings, so the last one, C, goes. Unlike the getters and
    // setters, which ignore such an index, deletion acts on it.
    Call("InputMapperDeleteEvent(M, 7)");
    EXPECT_EQ(Call("return InputMapperGetNumEvents(M), InputMapperGetCallback(M, 1)"),
              "number:2 | string:Plain");
    // Removing mapping 0 moves the rest down, so Plain is now found at index 0. A script that
    // holds an index across a deletion may therefore mean another mapping.
    Call("InputMapperDeleteEvent(M, 0)");
    EXPECT_EQ(Call("return InputMapperGetNumEvents(M), InputMapperGetCallback(M, 0)"),
              "number:1 | string:Plain");
    // Deleting from an empty mapper must do nothing, although index 0 is then one past the end,
    // where a filled mapper would lose its last mapping.
    Call("InputMapperClear(M) InputMapperDeleteEvent(M, 0)");
    EXPECT_EQ(Call("return InputMapperGetNumEvents(M), #InputMapperGetAllEvents(M)"), "number:0 | number:0");
}

TEST_F(LuaInputTest, ActivationListsTheMapperAtTheNextUpdate) {
    MakeMapper("other.imap", "N");
    Call("InputMapperActivate(M)");
    // A mapper counts as active from the moment it is asked for, while the list of names is still
    // empty. The two questions disagree until the next update.
    EXPECT_EQ(Call("return InputMapperIsActive(M), #InputMapperGetActiveMapperNames()"),
              "boolean:true | number:0");
    InputMapper::Update();
    Call("InputMapperActivate(N, true)");
    InputMapper::Update();
    EXPECT_EQ(Call("local n = InputMapperGetActiveMapperNames() return #n, n[1], n[2]"),
              "number:2 | string:menu.imap | string:other.imap");
    // Turning a mapper off takes effect at once: its name leaves the list with no update in
    // between.
    Call("InputMapperActivate(M, false)");
    EXPECT_EQ(Call("local n = InputMapperGetActiveMapperNames() return InputMapperIsActive(M), #n, n[1]"),
              "boolean:false | number:1 | string:other.imap");
    // Deactivating all leaves a mapper still waiting for the update pending.
    Call("InputMapperActivate(M) InputMapperDeactivateAll()");
    // M was off and has just been asked for again, so it is still pending and survives. N was
    // already listed and is switched off.
    EXPECT_EQ(Call("return InputMapperIsActive(M), InputMapperIsActive(N)"), "boolean:true | boolean:false");
    // A flag given as nil is false: only a missing one means on.
    Call("InputMapperActivate(N) InputMapperActivate(N, nil)");
    EXPECT_EQ(Call("return InputMapperIsActive(N)"), "boolean:false");
    // This update lists M alone, since N's request was withdrawn before it could be carried out.
    // Once M is deactivated the list is empty, which would fail if N had been listed too.
    InputMapper::Update();
    Call("InputMapperDeactivate(M)");
    EXPECT_EQ(Call("return InputMapperIsActive(M), #InputMapperGetActiveMapperNames()"),
              "boolean:false | number:0");
}

TEST_F(LuaInputTest, TheFirstHandlerActivatesAndTheLastDeactivates) {
    // The handlers are globals so that later calls can name the very same tables; a table is
    // matched by identity and not by content.
    Call("H1 = {} H2 = {}");
    Call("InputMapperAddHandler(M, nil)");
    EXPECT_EQ(Call("return InputMapperIsActive(M)"), "boolean:false") << "a nil handler is ignored";
    Call("InputMapperAddHandler(M, H1) InputMapperAddHandler(M, H2)");
    // Adding the first handler only asks for activation, so the name list needs an update before
    // it can show the mapper.
    InputMapper::Update();
    EXPECT_EQ(Call("return InputMapperIsActive(M), InputMapperGetActiveMapperNames()[1]"),
              "boolean:true | string:menu.imap");
    EXPECT_EQ(mpMapper->GetHandlers().size(), 2u);
    // The {} here is a new table equal to no stored handler, so its removal changes nothing.
    // Taking H1 away leaves H2, and the mapper stays active.
    Call("InputMapperRemoveHandler(M, {}) InputMapperRemoveHandler(M, H1)");
    EXPECT_EQ(Call("return InputMapperIsActive(M)"), "boolean:true");
    Call("InputMapperRemoveHandler(M, H2)");
    EXPECT_EQ(Call("return InputMapperIsActive(M), #InputMapperGetActiveMapperNames()"),
              "boolean:false | number:0");
    // A handler for a missing mapper takes no reference that lingers.
    Call("InputMapperAddHandler('none.imap', H1)");
    EXPECT_TRUE(mpMapper->GetHandlers().empty());
}

TEST_F(LuaInputTest, AQueuedEventReachesTheActiveMapperAtTheNextUpdate) {
    // The function joins the event's fields into one string, so a single comparison covers them
    // all. gSeen stays 'none' until the function has run.
    Call("gSeen = 'none' function OnA(e) gSeen = table.concat({e.code, e.type, e.x, e.y, e.controller, "
         "e.agentName}, ',') end");
    Call("InputMapperAddEvent(M, 65, 0, 'OnA') InputMapperActivate(M)");
    // The mapper has to be listed before the event is queued and handled, so this first update
    // comes ahead of the queueing.
    InputMapper::Update();
    // Cursor 0 at the viewport's pixel (512, 144) of 1024 x 576.
    Cursor::GetFirst()->SetPositionNoMove({512, 144});
    Call("InputMapperQueueEvent(65, 0, 'hero')");
    EXPECT_EQ(Call("return gSeen, InputMapperKeyPressed(65)"), "string:none | boolean:false")
        << "nothing happens before the update";
    InputMapper::Update();
    // The event carries the cursor's place as fractions of the viewport: 512 / 1024 is 0.5 and 144
    // / 576 is 0.25. The same update also sets the key's pressed state and the value that
    // InputMapperKeyValue returns.
    EXPECT_EQ(Call("local v = InputMapperKeyValue(65) return gSeen, InputMapperKeyPressed(65), v.x, v.y"),
              "string:65,0,0.5,0.25,4,hero | boolean:true | number:0.5 | number:0.25");
    // A code with no event still answers with one vector of zeros and not with nil, so scripts can
    // read x and y without a check.
    EXPECT_EQ(Call("local v = InputMapperKeyValue(66) return InputMapperKeyPressed(66), v.x, v.y, "
                   "select('#', InputMapperKeyValue(66))"),
              "boolean:false | number:0 | number:0 | number:1");
    // Only codes 1 to 1305 are queued.
    Call("InputMapperQueueEvent(0, 0) InputMapperQueueEvent(1306, 0) InputMapperQueueEvent(-4, 0)");
    EXPECT_TRUE(InputMapper::GetQueuedEvents().empty());
    Call("InputMapperQueueEvent(1305, 1)");
    // This stops the test if the queue is empty, because the next line reads its first element.
    ASSERT_EQ(InputMapper::GetQueuedEvents().size(), 1u);
    EXPECT_EQ(InputMapper::GetQueuedEvents()[0].mController, 4);
}

TEST_F(LuaInputTest, CodeNames) {
    // Every input code proper, named or not.
    EXPECT_EQ(Call("local n = 0 for c = -2, 4200 do if InputGetInputCodeName(c) ~= ' - UNKNOWN - ' then "
                   "n = n + 1 end end return n"),
              "number:156");
    struct Case {
        const char* mCode;
        const char* mName;
    };
    // A fraction is cut off, so 65.9 is 65, and a numeric string counts as its number. nil gives
    // "None", which is not the text for a code without a name.
    const Case cases[] = {
        {"3", " - UNKNOWN - "},
        {"48", "0"},
        {"65", "A"},
        {"65.9", "A"},
        {"'90'", "Z"},
        {"123", "F12"},
        {"256", "Enter"},
        {"512", "Button 0 (Xbox A)"},
        {"784", "Mouse Move"},
        {"1305", "3-Touches Down"},
        {"4352", " - UNKNOWN - "},
        {"nil", "None"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(std::string("return InputGetInputCodeName(") + c.mCode + ")"),
                  std::string("string:") + c.mName)
            << c.mCode;
    }
}

// A platform object whose controller answers are the test's.
class DevicePlatform : public CVPlatform {
public:
    bool HasController() override { return sHasController; }
    // One button is refused even with a controller present, which tells a question about the
    // single code from a mere check that a controller exists.
    bool SupportsInputEvent(int32_t code) override { return code != 520; }
    int32_t GetVibrationAxisCount() override { return sAxes; }
    void SetVibration(float left, float right) override {
        sLeft = left;
        sRight = right;
    }
    // The factory makes the object, so tests set its answers and read its records through statics
    // and need no pointer to it. They outlive the object, which is why TearDown puts the two
    // answers back.
    static inline bool sHasController = false;
    static inline int32_t sAxes = 0;
    static inline float sLeft = -1.0f;
    static inline float sRight = -1.0f;
};

class LuaInputDeviceTest : public LuaInputTest {
protected:
    void SetUp() override {
        LuaInputTest::SetUp();
        // The platform in place goes first, then the factory is swapped, so that Create builds the
        // double.
        CVPlatform::Destroy();
        CVPlatform::SetFactory([]() -> CVPlatform* { return new DevicePlatform; });
        CVPlatform::Create();
    }
    void TearDown() override {
        CVPlatform::Destroy();
        // The factory is cleared so that a platform created by a later test is not this double.
        CVPlatform::SetFactory(nullptr);
        DevicePlatform::sHasController = false;
        DevicePlatform::sAxes = 0;
        LuaInputTest::TearDown();
    }
};

TEST_F(LuaInputDeviceTest, SupportedEvents) {
    struct Case {
        const char* mCode;
        bool mWithoutController;
        bool mWithController;
    };
    const Case cases[] = {
        {"784", true, true},    // "Mouse Move": always
        {"816", true, true},    // mapped from a platform code
        {"768", true, true},    // "Abstract Confirm"
        {"65", false, false},   // no platform code maps onto it
        {"512", false, true},   // a button: needs the controller
        {"520", false, false},  // a button the controller lacks
        {"1024", false, true},  // a stick
        {"1296", false, false}, // a gesture
        {"4352", false, false}, // a platform code itself
    };
    for (const bool controller : {false, true}) {
        // The platform object stays the same in both passes; the answer is asked for at each call,
        // so changing the flag is enough.
        DevicePlatform::sHasController = controller;
        for (const Case& c : cases) {
            const bool expected = controller ? c.mWithController : c.mWithoutController;
            EXPECT_EQ(Call(std::string("return InputPlatformSupportsEvent(") + c.mCode + ")"),
                      expected ? "boolean:true" : "boolean:false")
                << c.mCode << " controller " << controller;
        }
    }
    // Without the platform table even code 784, which is supported in both passes above, is
    // reported as unsupported.
    PlatformInputMapper::Shutdown();
    EXPECT_EQ(Call("return InputPlatformSupportsEvent(784)"), "boolean:false") << "no platform table";
}

TEST_F(LuaInputDeviceTest, VibrationAndJoystickQuestions) {
    struct Case {
        int32_t mAxes;
        const char* mCall;
        float mLeft;
        float mRight;
    };
    // With one strength given, the right side copies it when there are two axes and gets 0 when
    // there is one. A second strength is passed on whatever the axis count, and values that are
    // not numbers count as 0.
    const Case cases[] = {
        {2, "InputSetVibrationEx(0.5)", 0.5f, 0.5f},
        {1, "InputSetVibrationEx(0.5)", 0.5f, 0.0f},
        {1, "InputSetVibrationEx(0.5, 0.25)", 0.5f, 0.25f},
        {2, "InputSetVibrationEx('x', {})", 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        DevicePlatform::sAxes = c.mAxes;
        Call(c.mCall);
        EXPECT_EQ(DevicePlatform::sLeft, c.mLeft) << c.mCall;
        EXPECT_EQ(DevicePlatform::sRight, c.mRight) << c.mCall;
    }
    // -1 is a value the calls above never send, so finding it unchanged shows that
    // InputSetVibration hands its arguments back without reaching the platform.
    DevicePlatform::sLeft = -1.0f;
    EXPECT_EQ(Call("return InputSetVibration(1, 'a')"), "number:1 | string:a");
    EXPECT_EQ(DevicePlatform::sLeft, -1.0f);
    DevicePlatform::sHasController = true;
    EXPECT_EQ(Call("return InputHasJoystick(), InputGetVibrationNumAxes(), IsJoystickXbox(), "
                   "InputPCMouseButtonsAreSwapped()"),
              "boolean:true | number:2 | boolean:false | boolean:false");
    // The current hooks are copied, one is changed and the whole set is written back, which leaves
    // the others as they were. Having a controller is not enough for IsJoystickXbox: it was false
    // above and turns true with this hook.
    GameWindow::Hooks hooks = GameWindow::GetHooks();
    hooks.mpIsJoystickXbox = [] { return true; };
    GameWindow::SetHooks(hooks);
    EXPECT_EQ(Call("return IsJoystickXbox()"), "boolean:true");
}

TEST_F(LuaInputTest, KeysConfirmButtonsLayoutsAndFixedAnswers) {
    mpWindow->SetKeyDownNow('A', true);
    EXPECT_EQ(Call("return InputPCIsVKeyPressed(65), InputPCIsVKeyPressed(66), InputPCIsVKeyPressed(-1)"),
              "boolean:true | boolean:false | boolean:false");
    mpWindow->SetKeyDownNow('A', false);
    // Shift, Control and Alt are down while the key of either side is; a side's own code asks
    // only that side.
    struct Side {
        int32_t mKey;
        const char* mAnswers;
    };
    // The answers follow the order of the script's questions: 16, 17 and 18 for Shift, Control and
    // Alt, then 160 and 161 for left and right Shift. For 0xA1, right Shift, that gives true for
    // 16 and 161 and false for the rest.
    const Side sides[] = {
        {0xA0, "boolean:true | boolean:false | boolean:false | boolean:true | boolean:false"},
        {0xA1, "boolean:true | boolean:false | boolean:false | boolean:false | boolean:true"},
        {0xA3, "boolean:false | boolean:true | boolean:false | boolean:false | boolean:false"},
        {0xA5, "boolean:false | boolean:false | boolean:true | boolean:false | boolean:false"},
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.mKey);
        mpWindow->SetKeyDownNow(side.mKey, true);
        EXPECT_EQ(Call("return InputPCIsVKeyPressed(16), InputPCIsVKeyPressed(17), InputPCIsVKeyPressed(18), "
                       "InputPCIsVKeyPressed(160), InputPCIsVKeyPressed(161)"),
                  side.mAnswers);
        // Each key is released before the next row, or Shift would still read as down while
        // Control is being asked about.
        mpWindow->SetKeyDownNow(side.mKey, false);
    }
    // Confirm lies on the first face button in the default table.
    EXPECT_EQ(Call("return InputSwapsConfirmCancelButtons()"), "boolean:false");
    // Changing the table alone turns the answer round, so it is worked out from the table at the
    // time of the call and not remembered from the first one.
    PlatformInputMapper::Get()->RemapPlatformCode(512, ePlatformInputCode_XboxA,
                                                  ePlatformInputCode_XboxA + 1);
    EXPECT_EQ(Call("return InputSwapsConfirmCancelButtons()"), "boolean:true");
    PlatformInputMapper::Shutdown();
    EXPECT_EQ(Call("return InputSwapsConfirmCancelButtons()"), "boolean:true") << "nothing to compare";

    EXPECT_EQ(Call("return InputGetKeyboardLayout()"), "string:unknown") << "no layout query";
    struct Layout {
        const char* mSystem;
        const char* mName;
    };
    // The hook lambda below captures nothing, and a static local can be used inside it without a
    // capture. The loop points it at the current row before each call.
    static const Layout* sLayout = nullptr;
    // System names are matched exactly: "FR" in capitals and "fr " with a trailing space are both
    // unknown, though "fr" is AZERTY.
    const Layout layouts[] = {{"us", "QWERTY"},  {"fr", "AZERTY"},
                              {"ru", "Russian"}, {"cn", "SimplifiedChinese"},
                              {"FR", "unknown"}, {"fr ", "unknown"}};
    GameWindow::Hooks hooks = GameWindow::GetHooks();
    hooks.mpGetKeyboardLayoutName = [] { return String(sLayout->mSystem); };
    GameWindow::SetHooks(hooks);
    for (const Layout& layout : layouts) {
        sLayout = &layout;
        EXPECT_EQ(Call("return InputGetKeyboardLayout()"), std::string("string:") + layout.mName)
            << layout.mSystem;
    }

    EXPECT_EQ(
        Call("return InputSupportsJoystick(), InputHasKeyboard(), InputSupportsKeyboard(), InputHasMouse(), "
             "InputSupportsMouse(), InputHasTouch(), InputSupportsTouch(), AppleControllerIsConnected()"),
        "boolean:true | boolean:true | boolean:true | boolean:true | boolean:true | boolean:false | "
        "boolean:false | boolean:false");
    // These return no value at all.
    EXPECT_EQ(Call("return select('#', InputSetTouchEnabled(true)) + select('#', InputEnableNunchuk(true)) + "
                   "select('#', DbgToggleInputTester()) + select('#', "
                   "AppleGameControllerSetConnectedCallback('f')) + "
                   "select('#', AppleGameControllerSetDisconnectedCallback('f'))"),
              "number:0");
}

// The joystick hooks the input devices install, recorded.
struct JoystickRecord {
    bool mbEnabled = true;
    // The limits start at -1, which no row expects, so a hook that was never called cannot pass
    // for one that was given zeros.
    float mLimits[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};
JoystickRecord gJoystick;

TEST_F(LuaInputTest, JoystickModeAndCursorLimits) {
    // This must be asked before the hooks are installed, since it checks the answer given without
    // them.
    EXPECT_EQ(Call("return InputIsJoystickEnabled()"), "boolean:true") << "without input devices";
    gJoystick = JoystickRecord();
    GameWindow::Hooks hooks = GameWindow::GetHooks();
    hooks.mpIsJoystickEnabled = [] { return gJoystick.mbEnabled; };
    hooks.mpSetJoystickEnabled = [](bool enabled) { gJoystick.mbEnabled = enabled; };
    hooks.mpSetJoystickCursorLimits = [](float minX, float minY, float maxX, float maxY) {
        gJoystick.mLimits[0] = minX;
        gJoystick.mLimits[1] = minY;
        gJoystick.mLimits[2] = maxX;
        gJoystick.mLimits[3] = maxY;
    };
    GameWindow::SetHooks(hooks);
    EXPECT_EQ(Call("InputEnableJoystick(false) return InputIsJoystickEnabled()"), "boolean:false");
    // Two calls are returned but one value comes out, so InputSetJoystickDeadzone returns nothing.
    EXPECT_EQ(
        Call("InputEnableJoystick(true) return InputIsJoystickEnabled(), InputSetJoystickDeadzone(0.5)"),
        "boolean:true");

    struct Case {
        bool mbPreference;
        const char* mCall;
        float mLimits[4];
    };
    // Fractions are held to 0 to 1 and multiplied by the fullscreen size: 0.25 * 1920 is 480, 0.5
    // * 1080 is 540 and 0.75 * 1920 is 1440. In the third row -2 and 'x' become 0 and 1.5 becomes
    // 1. Without the preference the size counts as zero, so all four limits are 0.
    const Case cases[] = {
        {true, "InputSetCursorLimits(0, 0, 1, 1)", {0.0f, 0.0f, 1920.0f, 1080.0f}},
        {true, "InputSetCursorLimits(0.25, 0.5, 0.75, 1)", {480.0f, 540.0f, 1440.0f, 1080.0f}},
        {true, "InputSetCursorLimits(-2, 'x', 1.5, 1)", {0.0f, 0.0f, 1920.0f, 1080.0f}},
        // A NaN is no fraction of the screen: it counts as 0, as a value that is not a number.
        {true, "InputSetCursorLimits(0/0, 0, 1, 0/0)", {0.0f, 0.0f, 1920.0f, 0.0f}},
        {false, "InputSetCursorLimits(0, 0, 1, 1)", {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    const Symbol fullscreen(EnginePreferences::kFullscreenSizeKeyName);
    for (const Case& c : cases) {
        if (c.mbPreference) {
            mPreferences.SetKeyValue(fullscreen, Vector2(1920.0f, 1080.0f));
        } else {
            // The key has to be removed, because the size set for the row before would otherwise
            // still be there. That row left 1920 in the record, so the zeros also show that the
            // hook is called when no size is known.
            mPreferences.RemoveKey(fullscreen);
        }
        Call(c.mCall);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gJoystick.mLimits[i], c.mLimits[i]) << c.mCall << " " << i;
        }
    }
}

} // namespace lua_input_test
