// The script functions that read and steer the engine's clock (time scale, frame figures, the
// slow-frame counter, a performance stopwatch), draw from the scripts' shared random
// generator, make colours, switch the display mode, quit or restart the engine and read the
// restart's reason, set engine-wide switches, tune and release the resource cache, set the walk
// animator's priority mode, add note categories and synthesise a mouse click.
//
// Settings nothing reads yet are kept in EngineScriptSettings. The restart reason and the
// game's name live in the process-wide state of the application core, which survives restarts.
#include "CVPlatform.h"
#include "Core/Math/Color.h"
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Dialog/Model/DlgNotes.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/EngineScriptSettings.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Input/Cursor.h"
#include "Input/InputCodes.h"
#include "Input/InputMapper.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "PlatformClock.h"
#include "Render/Device/RenderDevice.h"
#include "Resources/System/ResourcePatchSet.h"

#include "lua.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

EngineScriptSettings& Settings() {
    return EngineScriptSettings::Get();
}

// --- Frame time ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetTimeScale, "") {
    args.Clear();
    return args.PushNumber(GameEngine::GetTimeScale());
}

// Clamped to 0..10 by the engine; a missing scale (or NaN) is 0, which stops game time.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetTimeScale, "n") {
    const float scale = args.Float(1);
    args.Clear();
    GameEngine::SetTimeScale(std::isnan(scale) ? 0.0f : scale);
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetFrameNumber, "") {
    args.Clear();
    return args.PushNumber(GameEngine::GetFrameNumber());
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetFrameTime, "") {
    args.Clear();
    return args.PushNumber(GameEngine::GetFrameDelta());
}

// The mean measured frame time, which the time scale does not change (the engine's own
// GetAverageFrameTime is the mean scaled delta).
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetAverageFrameTime, "") {
    args.Clear();
    return args.PushNumber(GameEngine::GetAverageRawFrameTime());
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetTotalTime, "") {
    args.Clear();
    return args.PushNumber(GameEngine::GetTotalGameTime());
}

// A rate that is not above 0 (or missing) would make the threshold infinite or negative: it
// changes nothing.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ResetThresholdFrameTimeFail, "n") {
    const float framesPerSecond = args.Float(1);
    args.Clear();
    if (framesPerSecond > 0.0f && std::isfinite(framesPerSecond)) {
        GameEngine::ResetThresholdFrameTimeFail(framesPerSecond);
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetThresholdFrameTimeFailCount, "") {
    args.Clear();
    return args.PushNumber(GameEngine::GetThresholdFrameTimeFailCount());
}

// --- The performance stopwatch (the caller's arguments come back first) ---

double SecondsSinceMark(uint64_t now) {
    const uint64_t frequency = PlatformQueryPerformanceFrequency();
    if (frequency == 0) {
        return 0.0;
    }
    return static_cast<double>(now - Settings().mPerfTimerMark) / static_cast<double>(frequency);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, PerfReset, "") {
    Settings().mPerfTimerMark = PlatformQueryPerformanceCounter();
    return args.Count();
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, PerfElapsed, "") {
    if (!args.Room(1)) {
        return args.Count();
    }
    args.PushNumber(static_cast<float>(SecondsSinceMark(PlatformQueryPerformanceCounter())));
    return args.Count() + 1;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, PerfElapsedAndReset, "") {
    if (!args.Room(1)) {
        return args.Count();
    }
    const uint64_t now = PlatformQueryPerformanceCounter();
    args.PushNumber(static_cast<float>(SecondsSinceMark(now)));
    Settings().mPerfTimerMark = now;
    return args.Count() + 1;
}

// --- Random numbers, from the generator math.random shares ---

// A seed of 0 takes the current time; the C library's generator gets the same seed.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RandomSeed, "n") {
    uint32_t seed = static_cast<uint32_t>(args.Int(1));
    args.Clear();
    if (seed == 0) {
        seed = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
    }
    GetGlobalRandom().Seed(seed, 0, 0, 0);
    std::srand(seed);
    return 0;
}

// Both ends can occur, whichever order the bounds come in. The span is taken in 64 bits, so the
// full 32-bit range (a span of 2^32) draws from every value instead of dividing by zero.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RandomInt, "nn") {
    const int64_t a = args.Int(1);
    const int64_t b = args.Int(2);
    args.Clear();
    const int64_t low = a < b ? a : b;
    const int64_t high = a < b ? b : a;
    const uint64_t span = static_cast<uint64_t>(high - low) + 1u;
    const uint64_t draw = GetGlobalRandom().Next();
    return args.PushNumber(static_cast<double>(low + static_cast<int64_t>(draw % span)));
}

// In single precision, in the order draw x (b - a) x 2^-32 + a: the result runs from a up to b.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, RandomFloat, "nn") {
    const float low = args.Float(1);
    const float high = args.Float(2);
    args.Clear();
    const float draw = static_cast<float>(GetGlobalRandom().Next());
    const float result = draw * (high - low) * (1.0f / 4294967296.0f) + low;
    return args.PushNumber(result);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, Color, "nnnn") {
    const ::Color colour(args.Float(1), args.Float(2), args.Float(3), args.Float(4, 1.0f));
    lua_State* const state = args.State();
    args.Clear();
    return ScriptManager::PushColor(state, colour);
}

// --- Input and display ---

// Shift, Ctrl and D held together, as the window reports the keys now.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, DeveloperKeyPressed, "") {
    args.Clear();
    const GameWindow* window = GameWindow::GetGlobal();
    const bool held = window != nullptr && window->IsKeyDownNow(0x10) && window->IsKeyDownNow(0x11) &&
                      window->IsKeyDownNow(0x44);
    return args.PushBool(held);
}

// A left-button press and release at cursor 0, queued into the engine's input queue (never a
// system event).
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, MouseClick, "") {
    const Vector2 position = Cursor::GetPositionFraction(0);
    InputMapper::QueueEvent(ePlatformInputCode_LeftClick, eInputEvent_Pressed, position.x, position.y,
                            nullptr, -1);
    InputMapper::QueueEvent(ePlatformInputCode_LeftClick, eInputEvent_Released, position.x, position.y,
                            nullptr, -1);
    return args.Count();
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, IsFullScreen, "") {
    args.Clear();
    return args.PushBool(!RenderDevice::IsWindowed());
}

// Full screen unless the argument is given and false (a given nil is false too). A change flips
// the device's mode and is stored in the preference "Windowed" (the window takes its stored
// position back when windowed).
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, FullScreen, "b") {
    const bool fullScreen = args.BoolIfGiven(1, true);
    args.Clear();
    if (RenderDevice::IsWindowed() == fullScreen) {
        RenderDevice::ToggleWindowed(true);
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, EngineQuit, "") {
    if (GameWindow* window = GameWindow::GetGlobal()) {
        window->Quit();
    }
    return args.Count();
}

// --- Restarts ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetNeedResetEngine, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ResetEngine, "") {
    args.Clear();
    GameEngine::SetResetReason(GameEngine::kResetByScript, true);
    GameEngine::RequestRestart();
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ResetSystemHardware, "") {
    args.Clear();
    GameEngine::SetResetReason(GameEngine::kResetByScript, true);
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->RequestHardwareReset();
    } else {
        GameEngine::RequestRestart();
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetResetCode, "") {
    args.Clear();
    const uint32_t code = GameEngine::GetResetCode();
    return args.PushNumber((code & 0x20) != 0 ? 2 : (code & 0x40) != 0 ? 3 : 1);
}

// A user-bit number: negative and missing numbers name no bit (an index above 7).
uint32_t ResetBitIndex(const ScriptArguments& args) {
    if (!args.Has(1)) {
        return UINT32_MAX;
    }
    const double number = args.Number(1, -1.0);
    return number >= 0 && number < 256 ? static_cast<uint32_t>(number) : UINT32_MAX;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetResetUserBit, "nb") {
    const uint32_t index = ResetBitIndex(args);
    const bool on = args.Bool(2);
    args.Clear();
    GameEngine::SetResetUserBit(index, on);
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetResetUserBit, "n") {
    const uint32_t index = ResetBitIndex(args);
    args.Clear();
    return args.PushBool(GameEngine::GetResetUserBit(index));
}

// --- The resource cache and the script state ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GarbageCollect, "") {
    ScriptManager::CollectGarbage(1);
    return args.Count();
}

// Only records whose keep batches have passed, unless the flag is given and false (or nil).
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ReclaimOld, "nb") {
    const int32_t frames = args.Int(1, 0);
    const bool onlyExpired = args.BoolIfGiven(2, true);
    args.Clear();
    if (HandleObjectCache* cache = HandleObjectCache::Get()) {
        cache->ReclaimOld(frames, onlyExpired);
    }
    return 0;
}

// Megabytes as bytes; negative amounts are nothing, huge ones the most 64 bits hold.
uint64_t MegabytesToBytes(int64_t megabytes) {
    constexpr int64_t kLargest = static_cast<int64_t>(UINT64_MAX >> 20);
    if (megabytes <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(megabytes < kLargest ? megabytes : kLargest) << 20;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, MemoryReclaimHeap, "n") {
    const uint64_t bytes = MegabytesToBytes(args.Int64(1));
    args.Clear();
    if (HandleObjectCache* cache = HandleObjectCache::Get(); cache != nullptr && bytes != 0) {
        cache->ReclaimHeap(bytes, -1, true);
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, MemoryReclaimVram, "n") {
    const uint64_t bytes = MegabytesToBytes(args.Int64(1));
    args.Clear();
    if (HandleObjectCache* cache = HandleObjectCache::Get(); cache != nullptr && bytes != 0) {
        cache->ReclaimVideo(bytes, true);
    }
    return 0;
}

// Each parameter that is 0 (or missing) takes its default.
void StoreParams(const ScriptArguments& args, float* params, const float* defaults, size_t count) {
    for (size_t index = 0; index < count; ++index) {
        const float value = args.Float(static_cast<int>(index) + 1);
        params[index] = value != 0.0f && !std::isnan(value) ? value : defaults[index];
    }
    args.Clear();
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, MemorySetIncrementalParams, "nnnnnn") {
    static constexpr float kDefaults[EngineScriptSettings::kIncrementalParamCount] = {0.001f, 128.0f, 128.0f,
                                                                                      0.12f,  0.12f,  0.16f};
    StoreParams(args, Settings().mIncrementalParams, kDefaults, EngineScriptSettings::kIncrementalParamCount);
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, MemorySetReclaimParams, "nnnn") {
    static constexpr float kDefaults[EngineScriptSettings::kReclaimParamCount] = {0.1f, 0.1f, 0.2f, 0.3f};
    StoreParams(args, Settings().mReclaimParams, kDefaults, EngineScriptSettings::kReclaimParamCount);
    return 0;
}

// --- Engine-wide switches ---

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, WalkAnimatorUseCurrentPriorities, "") {
    WalkAnimator::UseCurrentPriorities();
    return args.Count();
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, WalkAnimatorUsePrioritiesVer2, "") {
    WalkAnimator::UsePrioritiesVer2();
    return args.Count();
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, SetDoPostUpdateScriptCall, "b") {
    const bool on = args.Bool(1);
    args.Clear();
    GameEngine::SetPostUpdateScriptCall(on);
    return 0;
}

// A missing id changes nothing.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, ProjectSetID, "n") {
    const bool given = args.Has(1);
    const int32_t id = args.Int(1);
    args.Clear();
    if (given) {
        LanguageDB::SetCurrentProjectID(static_cast<uint32_t>(id));
    }
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GameGetName, "") {
    args.Clear();
    return args.PushText(String(GameEngine::GetGameName()));
}

// A string or a number (its text) names the game, anything else empties the name; a name longer
// than the engine keeps is cut.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GameSetName, "s") {
    const String name = args.Text(1);
    args.Clear();
    GameEngine::SetGameName(name.c_str());
    return 0;
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GameSetPermitsManualSaves, "b") {
    Settings().mbPermitsManualSaves = args.Bool(1);
    args.Clear();
    return 0;
}

// Stores the session's game time in the user preferences when they are loaded.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, UpdateUsagePrefs, "") {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    if (!preferences.IsEmpty()) {
        if (PropertySet* set = preferences.GetObject()) {
            set->SetKeyValue(Symbol(EnginePreferences::kSessionTimeKeyName), GameEngine::GetTotalGameTime());
        }
    }
    return args.Count();
}

ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, NoteAddCategory, "sc") {
    const String name = args.Text(1);
    const ::Color colour = args.Colour(2);
    args.Clear();
    DlgNoteCategories::AddCategory(name, colour);
    return 0;
}

// The patch set named by the name's last path component.
ENGINE_SCRIPT_API(EngineDebuggingAndMiscellaneousServices, GetSubProjectExists, "s") {
    const String name = args.Text(1);
    args.Clear();
    size_t start = 0;
    bool backslash = false;
    for (size_t index = 0; index < name.length(); ++index) {
        if (name[index] == '\\') {
            start = index + 1;
            backslash = true;
        }
    }
    if (!backslash) {
        for (size_t index = 0; index < name.length(); ++index) {
            if (name[index] == '/') {
                start = index + 1;
            }
        }
    }
    const String last(name.c_str() + start, name.length() - start);
    return args.PushBool(ResourcePatchSet::Find(Symbol(last)) != nullptr);
}

} // namespace
