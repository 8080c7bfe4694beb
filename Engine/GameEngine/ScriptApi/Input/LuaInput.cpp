// The script functions over input: input mappers (their mappings, handlers, activation, the
// held inputs and events queued by scripts), the input devices of the machine (code names,
// supported events, key states, controllers, vibration, the confirm/cancel layout and the
// keyboard layout), and the joystick mode and stick-cursor limits.
//
// A mapper argument is an "imap" resource (a name, a Symbol value or its resource object),
// loaded on demand. A missing mapper gives nil (false for InputMapperIsActive) or does nothing;
// a mapping index outside 0 to count - 1 is ignored by every getter and setter.
#include "CVPlatform.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lauxlib.h"
#include "lua.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Codes scripts may queue: the input codes proper that have a meaning (keys to touch gestures).
constexpr int32_t kFirstQueueableCode = 1;
// The bound is inclusive: InputMapperQueueEvent lets 1 and 1305 through and drops 0 and 1306.
constexpr int32_t kLastQueueableCode = 1305;
// The controller index of events that scripts queue.
constexpr int32_t kScriptEventController = 4;

// Reads the argument from the Lua stack, so it has to run before args.Clear(). An empty handle
// gives null without being asked for its object, and callers test the result before using it.
InputMapper* MapperArg(const ScriptArguments& args, int index) {
    Handle<InputMapper> handle(args.Resource(index, GetMetaClassDescription<InputMapper>()));
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// Pushes the table of one mapping: "input", "eventType", "callback", "controllerOverride".
void PushMappingTable(lua_State* state, const InputMapper::EventMapping& mapping) {
    // The new table stays on top of the stack for the caller. Each lua_setfield takes its value
    // off again, so at most two slots are in use at once: the table and one value. Callers reserve
    // that room first; a further field needs no more room, but the size hint of 4 should then grow
    // with it.
    lua_createtable(state, 0, 4);
    lua_pushinteger(state, mapping.mInputCode);
    lua_setfield(state, -2, "input");
    lua_pushinteger(state, mapping.mEvent);
    lua_setfield(state, -2, "eventType");
    // The length is passed along, so the name reaches the script whole and is not measured by a
    // terminating zero.
    lua_pushlstring(state, mapping.mScriptFunction.c_str(), mapping.mScriptFunction.size());
    lua_setfield(state, -2, "callback");
    lua_pushinteger(state, mapping.mControllerIndexOverride);
    lua_setfield(state, -2, "controllerOverride");
}

// The mapping named by arguments 1 and 2, or null. The index reads as Lua's integer conversion
// reads it: a missing, nil or non-number index is mapping 0.
const InputMapper::EventMapping* MappingArg(const ScriptArguments& args) {
    // The result points at a mapping held by the mapper, not at anything on the Lua stack, so
    // callers may clear their arguments before reading it. They read it at once, before anything
    // can change the mapper's mappings.
    InputMapper* mapper = MapperArg(args, 1);
    return mapper != nullptr ? mapper->GetEvent(args.Int(2)) : nullptr;
}

// --- Mappers: activation and held inputs ---

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperIsActive, "O") {
    InputMapper* mapper = MapperArg(args, 1);
    // The order used throughout: read the arguments, clear the stack, then push the result.
    // Clearing after the push would drop the result as well.
    args.Clear();
    return args.PushBool(mapper != nullptr && mapper->IsActive());
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetActiveMapperNames, "") {
    args.Clear();
    const std::vector<InputMapper*> mappers = InputMapper::GetActiveMappers();
    return args.PushTextTable(mappers,
                              [](const InputMapper* mapper) -> const String& { return mapper->GetName(); });
}

// With the mapper alone this switches it on; with false or an explicit nil as second argument it
// switches it off, as InputMapperDeactivate does.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperActivate, "Ob") {
    InputMapper* mapper = MapperArg(args, 1);
    // Only a missing flag means on: a given nil reads as Lua's truth reads it.
    const bool on = args.BoolIfGiven(2, true);
    args.Clear();
    if (mapper != nullptr) {
        mapper->SetActive(on);
    }
    return 0;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperDeactivate, "O") {
    InputMapper* mapper = MapperArg(args, 1);
    args.Clear();
    if (mapper != nullptr) {
        mapper->SetActive(false);
    }
    return 0;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperDeactivateAll, "") {
    args.Clear();
    InputMapper::DeactivateAll();
    return 0;
}

// Takes an input code, not a system virtual key (InputPCIsVKeyPressed takes those), and asks the
// mapper class as a whole rather than one mapper.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperKeyPressed, "n") {
    const int32_t code = args.Int(1);
    args.Clear();
    return args.PushBool(InputMapper::IsKeyPressed(code));
}

// The answer is a vector of two components, also for a code whose state InputMapperKeyPressed
// gives as a plain boolean.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperKeyValue, "n") {
    const int32_t code = args.Int(1);
    args.Clear();
    return ScriptManager::PushVector2(args.State(), InputMapper::GetKeyValue(code));
}

// --- Mappers: handlers ---

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperAddHandler, "Oa") {
    // A handler is kept as a registry reference: an integer the mapper can store, which also keeps
    // the Lua value from being collected. Whoever drops the reference has to release it.
    InputMapper* mapper = MapperArg(args, 1);
    if (!args.Has(2)) {
        args.Clear();
        return 0;
    }
    lua_State* state = args.State();
    // luaL_ref pops the value it stores, so a copy of the argument is put on top for it to take.
    lua_pushvalue(state, 2);
    const int32_t reference = luaL_ref(state, LUA_REGISTRYINDEX);
    args.Clear();
    // The reference already exists at this point. With no mapper to hold it, it is released here,
    // or the registry would keep the value alive for good.
    if (mapper == nullptr) {
        ScriptManager::ReleaseRegistryRef(reference);
        return 0;
    }
    // From here on the mapper holds the reference; InputMapperRemoveHandler releases it when the
    // handler is taken out.
    mapper->AddHandler(reference);
    return 0;
}

// Each luaL_ref call gives a new number, even for a value stored before, so a handler cannot be
// found by making a reference to it again. Instead the stored values are fetched one at a time and
// compared with argument 2. The search stops at the first match, so a function added twice has to
// be removed twice.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperRemoveHandler, "Oa") {
    InputMapper* mapper = MapperArg(args, 1);
    lua_State* state = args.State();
    if (mapper != nullptr && args.Has(2) && args.Room(1)) {
        // 0 can stand for "not found" because luaL_ref gives positive references for values other
        // than nil.
        int32_t found = 0;
        for (const int32_t reference : mapper->GetHandlers()) {
            lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
            // Raw equality ignores metamethods: the script has to pass the very value it added.
            // Index 2 counts from the bottom of the stack, so the value pushed above it does not
            // shift it.
            const bool same = lua_rawequal(state, -1, 2) != 0;
            // Popped before the match is acted on, so the stack is level on both ways out of the
            // loop.
            lua_pop(state, 1);
            if (same) {
                found = reference;
                break;
            }
        }
        // The removal waits until the loop is over, so the handlers do not change while they are
        // being walked.
        if (found != 0) {
            mapper->RemoveHandler(found);
            // The reference left the set: nothing else holds it.
            ScriptManager::ReleaseRegistryRef(found);
        }
    }
    args.Clear();
    return 0;
}

// --- Mappers: mappings ---

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperClear, "O") {
    InputMapper* mapper = MapperArg(args, 1);
    args.Clear();
    if (mapper != nullptr) {
        mapper->Clear();
    }
    return 0;
}

// The argument count decides what is read; any count outside 2 to 5 adds code 0, type 0.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperAddEvent, "Onnsn") {
    // The arguments are taken cumulatively: three give a code and a type, four add the callback
    // name, five the controller override. With four or fewer the override stays at -1, the lowest
    // value InputMapperSetControllerOverride lets through.
    InputMapper* mapper = MapperArg(args, 1);
    const int count = args.Count();
    int32_t code = 0;
    int32_t type = 0;
    String function;
    int32_t controllerOverride = -1;
    if (count >= 2 && count <= 5) {
        code = args.Int(2);
        if (count >= 3) {
            type = args.Int(3);
        }
        if (count >= 4) {
            function = args.Text(4);
        }
        if (count == 5) {
            controllerOverride = args.Int(5, -1);
        }
    }
    args.Clear();
    if (mapper == nullptr) {
        return args.PushNil();
    }
    // A negative result reaches the script as nil, the same answer as for a missing mapper, so a
    // script cannot tell the two apart.
    const int32_t index = mapper->AddEvent(code, type, function, controllerOverride);
    return index >= 0 ? args.PushNumber(index) : args.PushNil();
}

// A negative index is ignored; one at or past the last mapping removes the last mapping.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperDeleteEvent, "On") {
    InputMapper* mapper = MapperArg(args, 1);
    const int32_t index = args.Int(2);
    args.Clear();
    // With three mappings, index 7 becomes min(7, 2) and removes mapping 2. The count is tested
    // first because an empty mapper would turn the index into -1.
    if (mapper != nullptr && index >= 0 && mapper->GetEventCount() > 0) {
        mapper->DeleteEvent(std::min(index, mapper->GetEventCount() - 1));
    }
    return 0;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperSetInput, "Onn") {
    InputMapper* mapper = MapperArg(args, 1);
    const int32_t index = args.Int(2);
    const int32_t code = args.Int(3);
    args.Clear();
    if (mapper != nullptr) {
        mapper->SetInput(index, code);
    }
    return 0;
}

// The shared body of InputMapperSetEvent and InputMapperSetEventType, two script names for the
// same change. It clears the arguments itself, so the callers must not do so beforehand.
int SetEventType(const ScriptArguments& args) {
    InputMapper* mapper = MapperArg(args, 1);
    const int32_t index = args.Int(2);
    const int32_t type = args.Int(3);
    args.Clear();
    if (mapper != nullptr) {
        mapper->SetEvent(index, type);
    }
    return 0;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperSetEvent, "Onn") {
    return SetEventType(args);
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperSetEventType, "Onn") {
    return SetEventType(args);
}

// A mapping stores its callback as a name, not as a function, so replacing it leaves no registry
// reference to release, unlike the handlers above.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperSetCallback, "Ons") {
    InputMapper* mapper = MapperArg(args, 1);
    const int32_t index = args.Int(2);
    // Kept in a local String, so that the text is still there after the arguments are cleared.
    const String text = args.Text(3);
    args.Clear();
    if (mapper != nullptr) {
        mapper->SetCallback(index, text);
    }
    return 0;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperSetControllerOverride, "Onn") {
    InputMapper* mapper = MapperArg(args, 1);
    const int32_t index = args.Int(2);
    // Values below -1 are raised to it: -5 is stored as -1, while 2 stays 2. There is no upper
    // limit here.
    const int32_t value = std::max(args.Int(3), -1);
    args.Clear();
    if (mapper != nullptr) {
        mapper->SetControllerOverride(index, value);
    }
    return 0;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetNumEvents, "O") {
    InputMapper* mapper = MapperArg(args, 1);
    args.Clear();
    return mapper != nullptr ? args.PushNumber(mapper->GetEventCount()) : args.PushNil();
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetEventMapping, "On") {
    const InputMapper::EventMapping* mapping = MappingArg(args);
    args.Clear();
    // Two slots: the table and the value PushMappingTable is placing in it.
    if (mapping == nullptr || !args.Room(2)) {
        return args.PushNil();
    }
    PushMappingTable(args.State(), *mapping);
    return 1;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetAllEvents, "O") {
    InputMapper* mapper = MapperArg(args, 1);
    args.Clear();
    // Three slots: the outer table, the table of one mapping, and the value being placed in that.
    if (mapper == nullptr || !args.Room(3)) {
        return args.PushNil();
    }
    lua_State* state = args.State();
    // A mapper without mappings gives an empty table, not nil; nil is left for a missing mapper or
    // a full stack.
    lua_createtable(state, mapper->GetEventCount(), 0);
    // GetEvent is used without a null test because the index stays below the count.
    for (int32_t index = 0; index < mapper->GetEventCount(); ++index) {
        PushMappingTable(state, *mapper->GetEvent(index));
        // Lua lists start at 1, so mapping 0 lands at key 1. A script that takes a position from
        // this table has to subtract 1 before passing it to the functions that expect a mapping
        // index. lua_rawseti pops the inner table and leaves the outer one on top for the next
        // round.
        lua_rawseti(state, -2, index + 1);
    }
    return 1;
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetCallback, "On") {
    const InputMapper::EventMapping* mapping = MappingArg(args);
    args.Clear();
    return mapping != nullptr ? args.PushText(mapping->mScriptFunction) : args.PushNil();
}

// Nil means there is no such mapping; -1 is a real answer, the override a mapping gets when it is
// added without one.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetControllerOverride, "On") {
    const InputMapper::EventMapping* mapping = MappingArg(args);
    args.Clear();
    return mapping != nullptr ? args.PushNumber(mapping->mControllerIndexOverride) : args.PushNil();
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetEventType, "On") {
    const InputMapper::EventMapping* mapping = MappingArg(args);
    args.Clear();
    return mapping != nullptr ? args.PushNumber(mapping->mEvent) : args.PushNil();
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperGetInput, "On") {
    const InputMapper::EventMapping* mapping = MappingArg(args);
    args.Clear();
    return mapping != nullptr ? args.PushNumber(mapping->mInputCode) : args.PushNil();
}

// Queues an event at cursor 0's viewport position; it reaches the mappers at the next update.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputMapperQueueEvent, "nnO") {
    const int32_t code = args.Int(1);
    const int32_t type = args.Int(2);
    // The agent is optional: with only a code and a type the event is queued with a null agent.
    Agent* agent = args.Count() >= 3 ? args.AgentArg(3) : nullptr;
    args.Clear();
    // Only the code is checked; the type goes on to the queue as given.
    if (code < kFirstQueueableCode || code > kLastQueueableCode) {
        return 0;
    }
    float x = 0.0f;
    float y = 0.0f;
    const InputPoint size = DeviceViewportSize();
    // Without a window, a cursor or a viewport with an area the event is queued at (0, 0); the
    // size test also keeps the divisions below from dividing by zero.
    if (GameWindow::GetGlobal() != nullptr && Cursor::GetFirst() != nullptr && size.x > 0 && size.y > 0) {
        // The event carries viewport fractions, not pixels: in a 1920 by 1080 viewport, a cursor
        // at pixel (960, 540) gives (0.5, 0.5).
        const InputPoint position = Cursor::GetPositionInWindow(0);
        x = static_cast<float>(position.x) / static_cast<float>(size.x);
        y = static_cast<float>(position.y) / static_cast<float>(size.y);
    }
    InputMapper::QueueEvent(code, type, x, y, agent, kScriptEventController);
    return 0;
}

// --- Devices ---

CVPlatform* Platform() {
    // May be null, so the functions below test it before calling through it.
    return CVPlatform::Get();
}

// True also tells the caller that the platform exists, which InputPlatformSupportsEvent relies on.
bool HasJoystick() {
    return Platform() != nullptr && Platform()->HasController();
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputGetInputCodeName, "n") {
    const int32_t code = args.Int(1);
    args.Clear();
    return args.PushText(GetInputCodeName(code));
}

// A code counts as supported when the platform mapper has platform codes for it, with exceptions
// for some ranges. A code without platform codes can still be supported through the last two
// branches.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputPlatformSupportsEvent, "n") {
    const int32_t code = args.Int(1);
    args.Clear();
    const PlatformInputMapper* mapper = PlatformInputMapper::Get();
    if (mapper == nullptr) {
        return args.PushBool(false);
    }
    bool supported = false;
    // The range is tested first, so the mapper is asked only about codes below kInputCodeCount. A
    // code in range but with no platform codes falls through to the branches below.
    if (code >= 0 && code < kInputCodeCount && !mapper->GetPlatformCodes(code).empty()) {
        if (code >= 512 && code <= 527) {
            // These codes need a controller present and the platform's own agreement.
            // HasJoystick() has to come first, since it is what makes sure Platform() is not null.
            supported = HasJoystick() && Platform()->SupportsInputEvent(code);
        } else {
            // Codes 1280 to 1305 are refused even when they have platform codes: 1279 gives true
            // here and 1280 false.
            supported = code < 1280 || code > 1305;
        }
    } else if (code >= 1024 && code <= 1028) {
        // Reached only without platform codes, so for these five the presence of a controller
        // decides alone.
        supported = HasJoystick();
    } else {
        supported = code == eInputCode_MouseMove;
    }
    return args.PushBool(supported);
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputPCIsVKeyPressed, "n") {
    const int32_t virtualKey = args.Int(1);
    args.Clear();
    // Only keys the engine takes have a state: the key goes through its input code and back.
    const int32_t key = VirtualKeyFromInputCode(InputCodeFromVirtualKey(virtualKey));
    const GameWindow* window = GameWindow::GetGlobal();
    // A result of 0 from the two conversions means the engine has no such key; the answer is then
    // false and the window is not asked.
    return args.PushBool(key != 0 && window != nullptr && window->IsKeyDownNow(key));
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputPCMouseButtonsAreSwapped, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, IsJoystickXbox, "") {
    args.Clear();
    // The hook is a function pointer that may be unset. Without it the answer is false, whereas
    // InputIsJoystickEnabled answers true without its hook.
    const auto isXbox = GameWindow::GetHooks().mpIsJoystickXbox;
    return args.PushBool(isXbox != nullptr && isXbox());
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputHasJoystick, "") {
    args.Clear();
    return args.PushBool(HasJoystick());
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputGetVibrationNumAxes, "") {
    args.Clear();
    return args.PushNumber(Platform() != nullptr ? Platform()->GetVibrationAxisCount() : 0);
}

// With one argument the second strength depends on the hardware: 0.5 becomes (0.5, 0.5) on a
// platform with exactly two axes and (0.5, 0) otherwise. An explicit second argument is used as
// given, so (0.5, 0) drives the first axis alone. The strengths are not clamped here.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSetVibrationEx, "nn") {
    const float first = args.Float(1);
    float second = 0.0f;
    if (args.Count() >= 2) {
        second = args.Float(2);
    } else if (Platform() != nullptr && Platform()->GetVibrationAxisCount() == 2) {
        second = first;
    }
    args.Clear();
    if (Platform() != nullptr) {
        Platform()->SetVibration(first, second);
    }
    return 0;
}

// The stack is left untouched and its count returned, so Lua hands the script its own arguments
// back. No vibration is set; InputSetVibrationEx does that.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSetVibration, "") {
    return args.Count();
}

// False only when confirm lies on the first face button; true when nothing can be compared.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSwapsConfirmCancelButtons, "") {
    args.Clear();
    const PlatformInputMapper* mapper = PlatformInputMapper::Get();
    if (mapper == nullptr) {
        return args.PushBool(true);
    }
    // The comparison is between platform codes: confirm is an abstract input that can stand for
    // several of them, so the button's first platform code is looked up in the whole list.
    const std::vector<int32_t> confirm = mapper->GetPlatformCodes(eInputCode_AbstractConfirm);
    const std::vector<int32_t> button0 = mapper->GetPlatformCodes(512);
    // The empty test has to come before front(), which may not be called on an empty vector. A
    // button without platform codes therefore counts as not being confirm, and the function
    // answers true.
    const bool onFirstButton =
        !button0.empty() && std::find(confirm.begin(), confirm.end(), button0.front()) != confirm.end();
    return args.PushBool(!onFirstButton);
}

ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputGetKeyboardLayout, "") {
    args.Clear();
    struct LayoutName {
        const char* mLayout;
        const char* mName;
    };
    // The system's layout names (compared exactly) and what scripts are told.
    static constexpr LayoutName kLayouts[] = {
        {"us", "QWERTY"}, {"fr", "AZERTY"}, {"ru", "Russian"}, {"cn", "SimplifiedChinese"}};
    const auto query = GameWindow::GetHooks().mpGetKeyboardLayoutName;
    const String layout = query != nullptr ? query() : String();
    // The match is exact, so "fr" gives "AZERTY", while "FR" or a layout outside the table, such
    // as "de", is reported as "unknown".
    for (const LayoutName& entry : kLayouts) {
        if (layout == String(entry.mLayout)) {
            return args.PushText(String(entry.mName));
        }
    }
    return args.PushText(String("unknown"));
}

// Kept for the scripts that toggle it; nothing reads it.
bool gInputTester = false;

ENGINE_SCRIPT_API(InputInputMappersGameControllers, DbgToggleInputTester, "") {
    args.Clear();
    gInputTester = !gInputTester;
    return 0;
}

// Answers with a constant whatever the script passed in; the arguments are dropped first so that
// only the answer is left.
int PushFixed(const ScriptArguments& args, bool value) {
    args.Clear();
    return args.PushBool(value);
}

// A fixed answer, unlike InputHasJoystick, which asks the platform whether a controller is there:
// this one can be true while that one is false.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSupportsJoystick, "") {
    return PushFixed(args, true);
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputHasKeyboard, "") {
    return PushFixed(args, true);
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSupportsKeyboard, "") {
    return PushFixed(args, true);
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputHasMouse, "") {
    return PushFixed(args, true);
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSupportsMouse, "") {
    return PushFixed(args, true);
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputHasTouch, "") {
    return PushFixed(args, false);
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSupportsTouch, "") {
    return PushFixed(args, false);
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, AppleControllerIsConnected, "") {
    return PushFixed(args, false);
}

// Functions for other platforms' devices: their arguments are read and dropped.
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputSetTouchEnabled, "b") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, InputEnableNunchuk, "b") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, AppleGameControllerSetConnectedCallback, "s") {
    args.Clear();
    return 0;
}
ENGINE_SCRIPT_API(InputInputMappersGameControllers, AppleGameControllerSetDisconnectedCallback, "s") {
    args.Clear();
    return 0;
}

// --- Joystick mode and the stick cursor's limits ---

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, InputEnableJoystick, "b") {
    const bool enabled = args.Bool(1);
    args.Clear();
    // Without the hook the request is dropped, and InputIsJoystickEnabled goes on answering true
    // even after a script has passed false.
    if (const auto set = GameWindow::GetHooks().mpSetJoystickEnabled) {
        set(enabled);
    }
    return 0;
}

// Without input devices the sticks act as a joystick.
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, InputIsJoystickEnabled, "") {
    args.Clear();
    const auto query = GameWindow::GetHooks().mpIsJoystickEnabled;
    // The null test comes first, so the hook is called only when it is set.
    return args.PushBool(query == nullptr || query());
}

// Fractions of the "Fullscreen Size" preference, each clamped to 0 to 1 (a NaN counts as 0,
// so no limit, and no cursor clamped to it, becomes NaN); no preference pins the limits at 0.
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, InputSetCursorLimits, "nnnn") {
    float fractions[4];
    for (int index = 0; index < 4; ++index) {
        // Script arguments count from 1 and the array from 0, hence the + 1.
        const float fraction = args.Float(index + 1);
        // NaN needs its own test: comparisons with it are false, so std::clamp would hand it back
        // unchanged.
        fractions[index] = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    }
    args.Clear();
    // Stays (0, 0) when the preferences, their object or the key is missing, which makes the four
    // products below 0.
    Vector2 size(0.0f, 0.0f);
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    if (PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject()) {
        if (const Vector2* stored =
                set->GetKeyValue<Vector2>(Symbol(EnginePreferences::kFullscreenSizeKeyName))) {
            size = *stored;
        }
    }
    // The fractions come as x, y, x, y, so the first and third scale by the width and the others
    // by the height. With a stored size of 1920 by 1080, the arguments 0.25, 0.25, 0.75, 0.75
    // become 480, 270, 1440, 810. The products are computed now, so a later change of the
    // preference does not move limits already set.
    if (const auto set = GameWindow::GetHooks().mpSetJoystickCursorLimits) {
        set(fractions[0] * size.x, fractions[1] * size.y, fractions[2] * size.x, fractions[3] * size.y);
    }
    return 0;
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, InputSetJoystickDeadzone, "") {
    args.Clear();
    return 0;
}

} // namespace
