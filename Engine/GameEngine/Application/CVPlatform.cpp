// The platform object's shared part: making and ending the object, the interface's defaults,
// the language names, the preference hook and the show-disconnect-message switch. The platform
// settings are in CVPlatformSettings.cpp.
#include "CVPlatform.h"

#include "Core/Delegate/FunctionImpl.h"
#include "GameEngine/Application/GameEngine.h"
#include "Meta/PropertySets/PropertySet.h"

#include <memory>

namespace {

// While this is null, Create falls back to the base class itself, so a platform layer has to set
// its factory before Create runs.
CVPlatform::Factory gFactory = nullptr;
CVPlatform::GameDirectorySink gGameDirectorySink = nullptr;
// Process-wide: it is not reset by Destroy, so it keeps its value across engine restarts.
bool gShowNetworkDisconnectMessage = false;

// The position is the language index, and index 0 is the fallback both here and in the localized
// texts. The names also become part of the settings keys through GetLocalizedKey, so renaming or
// reordering an entry changes which keys are read.
constexpr const char* kLanguageNames[CVPlatform::kLanguageCount] = {
    "english",
    "french",
    "italian",
    "german",
    "spanish",
    "japanese",
    "dutch",
    "chinese",
    "korean",
    "portuguese",
    "russian",
    "polish",
    "traditional_chinese",
    "arabic",
};

// The always-store preference changed: its value decides whether assigning a property its
// current value still runs the property's callbacks.
void OnAlwaysStorePreferenceChanged(bool alwaysStore) {
    PropertySet::SetAlwaysStoreValues(alwaysStore);
}

// The frame clock's pause query while a platform object exists.
bool PlatformIsPaused() {
    // The object is looked up on each query, so the answer follows Create and Destroy. The null
    // check matters during Destroy, which clears the pointer before it removes the query.
    CVPlatform* platform = CVPlatform::Get();
    return platform != nullptr && platform->IsPaused();
}

} // namespace

CVPlatform* CVPlatform::spPlatform = nullptr;

void CVPlatform::SetFactory(Factory factory) {
    gFactory = factory;
}

// A second call keeps the existing object. Constructing the object writes the settings defaults,
// so settings have to be loaded after this call, or the defaults would replace the loaded title,
// short name, integer and flag.
void CVPlatform::Create() {
    if (spPlatform != nullptr) {
        return;
    }
    spPlatform = gFactory != nullptr ? gFactory() : new CVPlatform();
    GameEngine::SetPauseQuery(&PlatformIsPaused);
}

// Without an object this still removes the pause query and empties the settings, since deleting
// null does nothing.
void CVPlatform::Destroy() {
    CVPlatform* platform = spPlatform;
    // Cleared first, so that nothing the destructor calls finds a half-destroyed object.
    spPlatform = nullptr;
    GameEngine::SetPauseQuery(nullptr);
    delete platform;
    // Emptied after the delete, so a destructor can still read the settings. The icon file name,
    // the integer and the flag are left alone here; the next constructor resets the last two.
    EmptySettings();
}

// When the preferences set cannot be loaded, nothing is registered and the caller is not told.
void CVPlatform::AttachPreferenceCallback() {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    if (preferences == nullptr) {
        return;
    }
    preferences->AddKeyCallback(Symbol(kAlwaysStorePreferenceKey), &OnAlwaysStorePreferenceChanged);
}

void CVPlatform::DetachPreferenceCallback() {
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    if (preferences == nullptr) {
        return;
    }
    // Removing the last callback of the key also drops the key's record.
    const FunctionImpl<void(bool)> callback(&OnAlwaysStorePreferenceChanged);
    // The wrapper is built afresh around the same function that was attached. Key and function
    // must stay the same in both methods, or the detach would name a callback that was never
    // added.
    preferences->RemoveKeyCallback(Symbol(kAlwaysStorePreferenceKey), callback);
}

void CVPlatform::SetShowNetworkDisconnectMessage(bool show) {
    gShowNetworkDisconnectMessage = show;
}

bool CVPlatform::GetShowNetworkDisconnectMessage() {
    return gShowNetworkDisconnectMessage;
}

// The result is never null: 3 gives "german", while -1 or an index past the table gives "english".
const char* CVPlatform::GetLanguageNameOfIndex(int32_t index) {
    return index >= 0 && index < kLanguageCount ? kLanguageNames[index] : kLanguageNames[0];
}

// English uses the bare key, and other languages extend it with a blank and their name: index 3
// adds " german". An index out of range also yields the bare key, so it reads the English entry.
Symbol CVPlatform::GetLocalizedKey(uint64_t key, int32_t languageIndex) {
    Symbol symbol(key);
    if (languageIndex > 0 && languageIndex < kLanguageCount) {
        symbol.Concat(" ").Concat(kLanguageNames[languageIndex]);
    }
    return symbol;
}

void CVPlatform::SetGameDirectorySink(GameDirectorySink sink) {
    gGameDirectorySink = sink;
}

CVPlatform::GameDirectorySink CVPlatform::GetGameDirectorySink() {
    return gGameDirectorySink;
}

// ----- The interface's defaults -----

CVPlatform::CVPlatform() {
    // Runs before the body of a derived constructor, which can therefore replace these values.
    SetSettingsDefaults();
}

CVPlatform::~CVPlatform() = default;

void CVPlatform::GetSystemInfo(PlatformSystemInfo&) {}
bool CVPlatform::IsConnectedToInternet() {
    return false;
}
bool CVPlatform::IsUpdateRequired() {
    return false;
}
// The checks that could hold a player back (user space, sign-in, game access) succeed by default,
// so a platform without such services needs no override.
bool CVPlatform::IsUserSpaceAvailable() {
    return true;
}
bool CVPlatform::IsUserSignedIn() {
    return true;
}
void CVPlatform::OnUserLocationReady() {}
void CVPlatform::OpenURL(const String&) {}
void CVPlatform::RequestHardwareReset() {}
void CVPlatform::OnEngineShutdown() {}
void CVPlatform::Poll() {}
String CVPlatform::GetMachineID() {
    return String();
}
bool CVPlatform::IsAgeRestricted() {
    return false;
}
String CVPlatform::GetRegion() {
    return String();
}
String CVPlatform::GetUserID() {
    return String();
}
void CVPlatform::PlatformFatalError(int32_t) {}
void CVPlatform::ShowMessageBox(const String&, const String&, bool) {}
// With this default the frame clock's query through PlatformIsPaused reports that the game is
// running.
bool CVPlatform::IsPaused() {
    return false;
}
String CVPlatform::GetOSDescription() {
    return String();
}
String CVPlatform::GetCPUDescription() {
    return String();
}
String CVPlatform::GetGPUDescription() {
    return String();
}
void CVPlatform::UpdateSystemLanguage() {}
// Index 0 is English, so without an override the language name is "english" and the localized
// texts are the English ones.
int32_t CVPlatform::GetLanguageIndex() {
    return 0;
}
// Derived from the same index that selects the localized texts, so name and texts agree.
String CVPlatform::GetLanguageName() {
    return String(GetLanguageNameOfIndex(GetLanguageIndex()));
}
bool CVPlatform::CheckGameAccess() {
    return true;
}
bool CVPlatform::IsRunningFromPack() {
    return true;
}
bool CVPlatform::HasController() {
    return true;
}
bool CVPlatform::SupportsInputEvent(int32_t) {
    return true;
}
bool CVPlatform::IsKeyDown(int32_t) {
    return false;
}
int32_t CVPlatform::GetVibrationAxisCount() {
    return 0;
}
void CVPlatform::SetVibration(float, float) {}
bool CVPlatform::RegistrySetInt(const String&, const String&, int32_t) {
    return false;
}
bool CVPlatform::RegistrySetString(const String&, const String&, const String&) {
    return false;
}
// The output string is not written, so a caller has to look at the result before using it. The
// stat getters below behave the same way.
bool CVPlatform::RegistryGetString(const String&, const String&, String&) {
    return false;
}
bool CVPlatform::AreAchievementsSuppressed() {
    return false;
}
bool CVPlatform::UnlockAchievement(const String&) {
    return false;
}
bool CVPlatform::SetStatInt(const String&, int32_t) {
    return false;
}
bool CVPlatform::SetStatFloat(const String&, float) {
    return false;
}
bool CVPlatform::GetStatInt(const String&, int32_t&) {
    return false;
}
bool CVPlatform::GetStatFloat(const String&, float&) {
    return false;
}
void CVPlatform::ResetStatsAndAchievements(bool) {}
void CVPlatform::StartExternalPlatforms() {}
void CVPlatform::OpenHelpUI() {}
void CVPlatform::ShowMarketplace(const String&) {}
void CVPlatform::OpenAchievementUI() {}
void CVPlatform::OpenAccountPicker() {}
void CVPlatform::RequestSignIn(bool) {}
// False leaves the state list as the caller passed it; it is neither cleared nor sized to the
// names.
bool CVPlatform::GetAchievements(const std::vector<String>&, std::vector<AchievementState>&) {
    return false;
}
bool CVPlatform::GetDocumentsFolder(String&) {
    return false;
}
// The exit handler is dropped without being called, so a caller must not wait for it after a false
// result.
bool CVPlatform::LaunchProcess(const String&, const ProcessExitHandler&) {
    return false;
}
void CVPlatform::SetPlayerSessionActive(bool) {}
void CVPlatform::SetPlayerSessionPaused(bool) {}
void CVPlatform::ReportProgress(float) {}
void CVPlatform::ReportEpisodesCompleted(int32_t) {}
void CVPlatform::ReportIncrementChoiceMade() {}
void CVPlatform::ReportIncrementTimesDied() {}
void CVPlatform::SetUserContext(const String&, const String&) {}
void CVPlatform::OnSaveJob() {}
void CVPlatform::RegisterGameDirectories() {}
// Null means that the platform has no such location; callers of the three location makers have to
// check for it.
Ptr<ResourceConcreteLocation> CVPlatform::CreateUserLocation(const Symbol&, const String&) {
    return nullptr;
}
String CVPlatform::GetUserFolderPath(const String&) {
    return String();
}
Ptr<ResourceConcreteLocation> CVPlatform::CreateTempLocation(const Symbol&, const String&) {
    return nullptr;
}
Ptr<ResourceConcreteLocation> CVPlatform::CreateDiskCacheLocation(const Symbol&, const String&) {
    return nullptr;
}
// Zero cannot be told apart from a full disk. GetDiskCacheFreeSpace reports the missing answer
// through its result instead and leaves its output untouched.
uint64_t CVPlatform::GetFreeDiskSpace() {
    return 0;
}
bool CVPlatform::GetDiskCacheFreeSpace(uint64_t&) {
    return false;
}
void CVPlatform::OnDiskCacheChanged() {}
bool CVPlatform::IsDiscBootGame() {
    return false;
}
void CVPlatform::OnSaveBegin() {}
void CVPlatform::OnSaveEnd() {}
// LoadSettings calls this at its end even when the set could not be loaded, so an override has to
// check that the handle leads to a set.
void CVPlatform::OnSettingsLoaded(const Handle<PropertySet>&) {}
