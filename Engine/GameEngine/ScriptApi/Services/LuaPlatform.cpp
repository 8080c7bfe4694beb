// The script functions over the platform object: global data (small values the platform
// stores for the user), achievements and statistics, player sessions and progress reports,
// user, machine and system queries, web pages, and the stubs that give the answers a desktop
// gives to calls meant for consoles and phones. Each forwards to one operation of the platform
// object (CVPlatform) and keeps no state; without a platform object they answer as a platform
// that offers nothing.
//
// Global data is stored under a script-chosen subkey and value name. Both must be single safe
// names (no '/', '\', "..", control characters or zero bytes), so that nothing a script
// passes can name another place of the store: other names are refused (not written, read as
// "").
//
// The GPU queries answer from the graphics layer's adapter identification and memory figures
// (zeros, an empty description and the medium class before a device exists). The movie player
// is part of every build, so the streamed-video query answers true.
#include "CVPlatform.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/ScriptApi/ScriptRegistryAccess.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/GPUIdentification.h"

#include "lua.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Passed with every field added to an event in this file, so all fields of one event share the
// same level.
constexpr int32_t kEventLevel = 10;
// Event keys known only by their hashes.
constexpr uint64_t kAchievementsSuppressedEventKey = 0x718B72A7380CC988ull;
constexpr uint64_t kAverageFrameDeltaEventKey = 0x1E32EF593A270D86ull;
// The build version "platform.prop" may hold.
constexpr uint64_t kPlatformBuildVersionKey = 0x378F0354CC53D568ull;
// Answered by PlatformGetBuildVersion when the property set does not load or does not hold the
// key.
constexpr const char* kDefaultBuildVersion = "1.0.0";

// Whether a subkey or value name from a script may reach the store: a single safe component,
// or empty (the store's default subkey or value).
bool IsStoreName(const String& name) {
    return name.empty() || ScriptRegistryAccess::IsSafeName(name);
}

// The shared body of PlatformGlobalData_Set and pgds. The script gets true only when a value was
// passed, both names were accepted and the platform reported the write as done; a missing value
// writes nothing and gives false, so passing nil does not erase what is stored.
int SetGlobalData(const ScriptArguments& args) {
    // The arguments are copied into locals first, because Clear drops them from the stack; what is
    // pushed afterwards is then the only result. The other functions here that take arguments keep
    // the same order.
    const String subkey = args.Text(1);
    const String valueName = args.Text(2);
    const bool hasValue = args.Has(3); // a string or a number: the check cleared anything else
    const String value = args.Text(3);
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    // The order of the tests matters: && stops at the first false one, so the platform pointer is
    // tested before it is used and a refused name never gets as far as RegistrySetString.
    const bool written = hasValue && platform != nullptr && IsStoreName(subkey) && IsStoreName(valueName) &&
                         platform->RegistrySetString(subkey, valueName, value);
    return args.PushBool(written);
}

// The shared body of PlatformGlobalData_Get and pgdg. The answer is a text in every case, so a
// script cannot tell a value that is not there from a stored empty one.
int GetGlobalData(const ScriptArguments& args) {
    const String subkey = args.Text(1);
    const String valueName = args.Text(2);
    args.Clear();
    String value;
    CVPlatform* platform = CVPlatform::Get();
    if (platform == nullptr || !IsStoreName(subkey) || !IsStoreName(valueName) ||
        !platform->RegistryGetString(subkey, valueName, value)) {
        // Emptied again because a read that failed may have left something in value, and that must
        // not reach the script.
        value = String();
    }
    return args.PushText(value);
}

// Opens an event with the key "Time" (the total game time) and one text as a Symbol.
void BeginTimedEvent(const char* key, const String& text) {
    // The event is left open on return: the caller may add fields of its own and must then call
    // EventLog::EndEvent. The file and line recorded are those of this helper, so achievement and
    // web page events carry the same source position and are told apart by their first key.
    EventLog::BeginEvent(__FILE__, __LINE__);
    EventLog::AddDataSymbol(Symbol(key), Symbol(text.c_str()), kEventLevel, 0);
    EventLog::AddDataFloat(Symbol("Time"), GameEngine::GetTotalGameTime(), kEventLevel, 0);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGlobalData_Set, "sss") {
    return SetGlobalData(args);
}

// A second script name for the same body, so a change to SetGlobalData shows under both.
ENGINE_SCRIPT_API(PlatformServices, pgds, "sss") {
    return SetGlobalData(args);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGlobalData_Get, "ss") {
    return GetGlobalData(args);
}

ENGINE_SCRIPT_API(PlatformServices, pgdg, "ss") {
    return GetGlobalData(args);
}

ENGINE_SCRIPT_API(PlatformServices, StartExternalPlatforms, "") {
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->StartExternalPlatforms();
    }
    // No result is returned, so a script cannot see whether a platform object was there to start
    // anything.
    return 0;
}

// --- Achievements and statistics ---

ENGINE_SCRIPT_API(PlatformServices, PlatformUnlockAchievement, "s") {
    const String name = args.Text(1);
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    // Read once and used both for the event and for the decision below, so the log and the unlock
    // cannot disagree. Without a platform object it is false, and the event then shows 0 although
    // nothing is unlocked.
    const bool suppressed = platform != nullptr && platform->AreAchievementsSuppressed();
    // The event is written before the unlock and also when the unlock is suppressed: it records
    // that a script asked, not that the achievement was granted.
    BeginTimedEvent("Achievement", name);
    EventLog::AddDataInt(Symbol(kAchievementsSuppressedEventKey), suppressed ? 1 : 0, kEventLevel, 0);
    EventLog::AddDataFloat(Symbol(kAverageFrameDeltaEventKey), GameEngine::GetAverageFrameTime(), kEventLevel,
                           0);
    EventLog::EndEvent();
    if (platform != nullptr && !suppressed) {
        platform->UnlockAchievement(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformResetStatsAndAchievements, "b") {
    const bool achievementsToo = args.Bool(1);
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->ResetStatsAndAchievements(achievementsToo);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetStat, "ss") {
    const String name = args.Text(1);
    // Only the text "int" selects the integer statistic. A missing second argument, or other text
    // such as "float", reads it as a float.
    const bool isInt = args.Has(2) && args.Text(2) == "int";
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    if (platform != nullptr) {
        if (isInt) {
            int32_t value = 0;
            // A failed read leaves the branch and ends at the nil below, so the initial 0 is never
            // passed off as a stored value.
            if (platform->GetStatInt(name, value)) {
                return args.PushNumber(value);
            }
        } else {
            float value = 0.0f;
            if (platform->GetStatFloat(name, value)) {
                return args.PushNumber(value);
            }
        }
    }
    // Reached without a platform object or when the read failed. A script can therefore tell an
    // unavailable statistic (nil) from one whose value is 0.
    return args.PushNil();
}

// A statistic's value: a number, or a text parsed as C's "%i" (integer; 0x hexadecimal, a
// leading 0 octal) or "%f" (float) would read it. Text that does not parse gives 0.
ENGINE_SCRIPT_API(PlatformServices, PlatformSetStat, "sas") {
    lua_State* const state = args.State();
    const String name = args.Text(1);
    const bool isInt = args.Count() >= 3 && args.Text(3) == "int";
    int32_t intValue = 0;
    float floatValue = 0.0f;
    // The actual Lua type is asked for because Lua converts freely between numbers and numeric
    // text. Testing for a number by conversion would also accept the text "010" and read it as 10,
    // where the text branch gives 8 for an integer statistic.
    const int type = lua_type(state, 2);
    if (type == LUA_TNUMBER) {
        // Both forms are filled in, and isInt picks one when the value is set. The integer is
        // clamped, not wrapped: 3000000000 becomes 2147483647.
        intValue = ScriptArguments::SaturateInt32(args.Number(2));
        floatValue = args.Float(2);
    } else if (type == LUA_TSTRING) {
        const String text = args.Text(2);
        if (isInt) {
            // Base 0 lets the prefix choose the base: "0x1F" gives 31, "010" gives 8 and "12abc"
            // gives 12, as parsing stops at the first character that does not fit. The text is
            // read as 64 bits and clamped afterwards, so "3000000000" becomes 2147483647. The
            // conversion to double rounds only beyond 2^53, far outside the 32-bit range, so it
            // cannot change the clamped result.
            const long long parsed = std::strtoll(text.c_str(), nullptr, 0);
            intValue = ScriptArguments::SaturateInt32(static_cast<double>(parsed));
        } else {
            // Reads the leading number and ignores the rest: "2.5x" gives 2.5.
            floatValue = std::strtof(text.c_str(), nullptr);
        }
    } else {
        // Nothing to set: the arguments come back.
        return args.Count();
    }
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        if (isInt) {
            platform->SetStatInt(name, intValue);
        } else {
            platform->SetStatFloat(name, floatValue);
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformSetUserContext, "ss") {
    const String key = args.Text(1);
    const String value = args.Text(2);
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->SetUserContext(key, value);
    }
    return 0;
}

// --- Player sessions and progress ---

ENGINE_SCRIPT_API(PlatformServices, PlatformPlayerSessionStart, "") {
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        // Start and end switch one flag of the platform object, pause and resume another. No order
        // is checked here: a pause without a start is passed on as it comes.
        platform->SetPlayerSessionActive(true);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformPlayerSessionEnd, "") {
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->SetPlayerSessionActive(false);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformPlayerSessionPause, "") {
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->SetPlayerSessionPaused(true);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformPlayerSessionResume, "") {
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->SetPlayerSessionPaused(false);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformReportProgress, "n") {
    const float progress = args.Float(1);
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        // The number is handed on as the script gave it; no range is enforced on this side.
        platform->ReportProgress(progress);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformReportEpisodesCompleted, "n") {
    const int32_t episodes = args.Int(1);
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->ReportEpisodesCompleted(episodes);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformReportIncrementChoiceMade, "") {
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        // No amount is passed and no total is kept here, so a script calls this once for each
        // choice to be counted.
        platform->ReportIncrementChoiceMade();
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformReportIncrementTimesDied, "") {
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->ReportIncrementTimesDied();
    }
    return 0;
}

// --- User, machine and operating system ---

ENGINE_SCRIPT_API(PlatformServices, PlatformGetMachineID, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    // Without a platform object the text is "0", not empty, unlike the user id below.
    return args.PushText(platform != nullptr ? platform->GetMachineID() : String("0"));
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetRegion, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushText(platform != nullptr ? platform->GetRegion() : String("OTHER"));
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetUserID, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushText(platform != nullptr ? platform->GetUserID() : String());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetUserName, "") {
    args.Clear();
    // The platform object is not asked, so the name is empty even when PlatformGetUserID has an id
    // to give.
    return args.PushText(String());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetOsString, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushText(platform != nullptr ? platform->GetOSDescription() : String());
}

// Fetches the whole record for the three device queries below, each of which uses one field of it.
// Without a platform object the record comes back as its default construction left it.
PlatformSystemInfo GetSystemInfo() {
    PlatformSystemInfo info;
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->GetSystemInfo(info);
    }
    return info;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetDeviceType, "") {
    args.Clear();
    // The record is a temporary that lives until the end of this full expression, so its field
    // stays valid while PushText reads it.
    return args.PushText(GetSystemInfo().mDeviceType);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetDeviceModel, "") {
    args.Clear();
    return args.PushText(GetSystemInfo().mDeviceModel);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetDeviceName, "") {
    args.Clear();
    return args.PushText(GetSystemInfo().mDeviceName);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsConnectedToInternet, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    // Without a platform object the answer is false: there is no connection to report.
    return args.PushBool(platform != nullptr && platform->IsConnectedToInternet());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsUserSignedIn, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    // The test is turned round compared with the connection query: without a platform object the
    // answer is true, so a script that goes on only with a signed-in user is not held up. The user
    // space query below does the same.
    return args.PushBool(platform == nullptr || platform->IsUserSignedIn());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsUserSpaceAvailable, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushBool(platform == nullptr || platform->IsUserSpaceAvailable());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsAgeRestricted, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushBool(platform != nullptr && platform->IsAgeRestricted());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsTitleUpdateRequired, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    // This and PlatformIsSystemUpdateRequired ask the same operation, so a script cannot learn
    // from them which kind of update is meant.
    return args.PushBool(platform != nullptr && platform->IsUpdateRequired());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsSystemUpdateRequired, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushBool(platform != nullptr && platform->IsUpdateRequired());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsDiscBootGame, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushBool(platform != nullptr && platform->IsDiscBootGame());
}

ENGINE_SCRIPT_API(PlatformServices, IsRunningFromPack, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    return args.PushBool(platform != nullptr && platform->IsRunningFromPack());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetFreeDiskSpace, "") {
    args.Clear();
    CVPlatform* platform = CVPlatform::Get();
    // Passed as a double, which holds whole numbers exactly up to 2^53; a 32-bit integer would
    // already run out at 2 GiB if the figure is in bytes.
    return args.PushNumber(platform != nullptr ? static_cast<double>(platform->GetFreeDiskSpace()) : 0.0);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetShowNetworkDisconnectMessage, "") {
    args.Clear();
    // A static function of CVPlatform, as is its setter below, so neither needs a platform object
    // or a null test, and a value set by a script can be read back without one.
    return args.PushBool(CVPlatform::GetShowNetworkDisconnectMessage());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformSetShowNetworkDisconnectMessage, "b") {
    const bool show = args.Bool(1);
    args.Clear();
    CVPlatform::SetShowNetworkDisconnectMessage(show);
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetBuildVersion, "") {
    args.Clear();
    // Starts as the default and is replaced only when the set loads and the key is found in it, so
    // a script gets a text in every case.
    String version(kDefaultBuildVersion);
    const Handle<PropertySet> settings("platform.prop");
    if (PropertySet* set = PropertySet::LoadSet(settings)) {
        if (const String* stored = set->GetKeyValue<String>(Symbol(kPlatformBuildVersionKey), true)) {
            // Copied, because stored only points at a value held elsewhere.
            version = *stored;
        }
    }
    return args.PushText(version);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformIsDocked, "") {
    args.Clear();
    return args.PushBool(true);
}

ENGINE_SCRIPT_API(PlatformServices, IsChromeOS, "") {
    args.Clear();
    return args.PushBool(false);
}

// --- Web pages ---

// Only web pages open (the platform object refuses other schemes), through the platform's
// opener; a headless run records them instead.
ENGINE_SCRIPT_API(PlatformServices, PlatformOpenURL, "s") {
    const String url = args.Text(1);
    args.Clear();
    // Logged before the platform object sees the address, so the event also appears for an address
    // that is then refused or when there is no platform object.
    BeginTimedEvent("Platform Open URL", url);
    EventLog::EndEvent();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OpenURL(url);
    }
    return 0;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformCanOpenURL, "") {
    args.Clear();
    // A fixed answer: PlatformOpenURL does not consult it, and it says nothing about whether that
    // call will open a page.
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetLaunchURL, "") {
    args.Clear();
    return args.PushText(String());
}

// --- Calls that have no effect here, with the answers a desktop gives ---

#define PLATFORM_STUB_NONE(Name, Signature)                                                                  \
    ENGINE_SCRIPT_API(PlatformServices, Name, Signature) {                                                   \
        args.Clear();                                                                                        \
        return 0;                                                                                            \
    }
// Takes no signature, unlike the macro above: these stubs are all declared without arguments. Each
// use expands to a complete function definition, which is why the uses below end without a
// semicolon.
#define PLATFORM_STUB_BOOL(Name, Value)                                                                      \
    ENGINE_SCRIPT_API(PlatformServices, Name, "") {                                                          \
        args.Clear();                                                                                        \
        return args.PushBool(Value);                                                                         \
    }

// The signatures still describe the arguments that scripts pass, although the bodies drop them
// unread.
PLATFORM_STUB_NONE(PlatformUpdateActivityIndicator, "")
PLATFORM_STUB_NONE(PlatformShowActivityIndicator, "")
PLATFORM_STUB_NONE(PlatformHideActivityIndicator, "")
PLATFORM_STUB_NONE(PlatformEnableExternalScreenCutoff, "b")
PLATFORM_STUB_NONE(PlatformSetExternalScreenCutoff, "sn")
PLATFORM_STUB_NONE(PlatformRegisterNotification, "")
PLATFORM_STUB_NONE(PlatformShowKeyboard, "")
PLATFORM_STUB_NONE(PlatformHideKeyboard, "")
PLATFORM_STUB_NONE(PlatformRatingSetStrings, "")
PLATFORM_STUB_NONE(PlatformRatingSetParameters, "")
PLATFORM_STUB_NONE(PlatformRatingEventNotify, "")
PLATFORM_STUB_NONE(ShowGamerCardUI, "")
PLATFORM_STUB_NONE(PlatformGetFriends, "")
PLATFORM_STUB_NONE(PlatformXBOneEnableKinect, "b")
PLATFORM_STUB_NONE(PlatformStartVideoRecording, "")
PLATFORM_STUB_NONE(PlatformSetDockedStateCallback, "")
PLATFORM_STUB_BOOL(PlatformUpdateNotification, false)
PLATFORM_STUB_BOOL(PlatformUpdateStats, false)
PLATFORM_STUB_BOOL(PlatformFlushStats, false)
PLATFORM_STUB_BOOL(PlatformVideoRecordingReady, false)
PLATFORM_STUB_BOOL(PlatformHasGooglePlayGames, false)

ENGINE_SCRIPT_API(PlatformServices, PlatformGetStatsByRank, "") {
    args.Clear();
    // The answer is nil and not an empty table, so a script must test it before indexing. The next
    // two queries answer alike.
    return args.PushNil();
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetStatsByXUID, "") {
    args.Clear();
    return args.PushNil();
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetStatsByXUIDList, "") {
    args.Clear();
    return args.PushNil();
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetTextureFormat, "") {
    args.Clear();
    return args.PushText(String("unknown"));
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetIOSDeviceType, "") {
    args.Clear();
    return args.PushText(String("unknown"));
}

// --- The GPU ---

// The quality scripts choose their settings by, from the GPU code of the adapter.
int32_t GPUQualityOf(int32_t code) {
    // The tests run from the highest code down and the first match wins, so their order is part of
    // the result: 59 and above give 4, 58 gives 3, 57 gives 2, 53 to 56 give 3, 46 to 52 give 2,
    // 39 to 45 give 1, and 1 to 38 give 0.
    if (code >= 59) {
        return 4;
    }
    if (code == 58) {
        return 3;
    }
    // An exception to the rising scale: 57 ranks below 53 to 56. It must stay ahead of the range
    // test that follows, which would otherwise give it 3.
    if (code == 57) {
        return 2;
    }
    if (code >= 53) {
        return 3;
    }
    if (code >= 46) {
        return 2;
    }
    if (code >= 39) {
        return 1;
    }
    // Codes of 0 and below give the middle quality 2, not the lowest.
    return code >= 1 ? 0 : 2;
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetGPUQuality, "") {
    args.Clear();
    return args.PushNumber(GPUQualityOf(GPUIdentification::GetGPUCode()));
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetGPUMemory, "") {
    args.Clear();
    // The first division is a whole-number one and drops anything under 1 KiB. The second is done
    // in floating point and keeps fractions of a MiB: 1572864 bytes give 1536 KiB and then 1.5,
    // and 4294967296 bytes give 4096.
    const int64_t kibibytes = static_cast<int64_t>(GFXPlatformGetMemoryInfo().mMemoryBudget.load() / 1024);
    return args.PushNumber(static_cast<float>(static_cast<double>(kibibytes) * (1.0 / 1024.0)));
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetGPUMemoryQuality, "") {
    args.Clear();
    const GFXPlatformContext* context = GFXPlatformContext::Get();
    // The fallback 1 is the medium class; this scale is separate from the 0 to 4 of
    // PlatformGetGPUQuality.
    return args.PushNumber(context != nullptr ? context->GetGPUTier() : 1);
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetGPUDescription, "") {
    args.Clear();
    const GFXPlatformContext* context = GFXPlatformContext::Get();
    // The adapter name is copied into a String, which also gives both branches of the conditional
    // the same type.
    return args.PushText(context != nullptr ? String(context->GetAdapterName().c_str()) : String());
}

ENGINE_SCRIPT_API(PlatformServices, PlatformGetGPUDeviceID, "") {
    args.Clear();
    const GFXPlatformContext* context = GFXPlatformContext::Get();
    // Eight hexadecimal digits and the terminating zero need 9 characters, so 16 are enough for a
    // 32-bit value.
    char text[16];
    // Padded with zeros to a fixed width, so scripts can compare the texts directly: 0x1A2B gives
    // "00001A2B". Before a device exists the text is "00000000", not empty.
    std::snprintf(text, sizeof text, "%08X", context != nullptr ? context->GetDeviceIdAndRevision() : 0u);
    return args.PushText(String(text));
}

// The stub macros stay defined down to here for these last two uses, so the #undef lines must come
// after them.
PLATFORM_STUB_NONE(DbgPlatformForceGPUQuality, "")
PLATFORM_STUB_BOOL(PlatformSupportsHLSVideo, true)

#undef PLATFORM_STUB_NONE
#undef PLATFORM_STUB_BOOL

} // namespace
