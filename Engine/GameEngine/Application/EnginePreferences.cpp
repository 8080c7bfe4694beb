#include "GameEngine/Application/EnginePreferences.h"

#include "CVPlatform.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Diagnostics/WriteFailure.h"
#include "Core/Job/JobCallbacks.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceKeyCallback.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLoadRefusal.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Locations/ResourceReplacement.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The property-flag bit that the empty project file is written with, and that the set the
// user's file is read into carries before it is read (the file's own flags replace it when it
// holds them).
constexpr uint32_t kCreatedFileFlag = 0x100000;
constexpr uint32_t kReadFileFlag = 0x100000;

EnginePreferences::Hooks gHooks;

// What LoadUserPreferences found wrong with the user's preferences file, or empty.
String gStorageProblem;

// The user's preferences file as the user finds it: the user folder's path and the file name.
String UserPreferencesPath() {
    CVPlatform* platform = CVPlatform::Get();
    const String folder = platform != nullptr ? platform->GetUserFolderPath(String("default")) : String();
    return (folder.empty() ? String("<User>/") : folder) + EnginePreferences::kPreferencesFileName;
}

// The project name kept by GetProjectNameCached.
char gCachedProjectName[EnginePreferences::kCachedProjectNameSize] = {};

// One save still running: its completion record, the name it writes and the keys it
// serializes (emptied once serialized; their address tells the completion which save ended).
// Newest at the head.
struct AsyncSavePrefs {
    AsyncSavePrefs* mpNewer = nullptr;
    AsyncSavePrefs* mpOlder = nullptr;
    JobCallbackPtr mCallback;
    Symbol mName;
    PropertySet mKeys;
};

struct PendingSaves {
    AsyncSavePrefs* mpHead = nullptr; // newest
    AsyncSavePrefs* mpTail = nullptr; // oldest
    int32_t miCount = 0;
} gPending;

void Unlink(AsyncSavePrefs* record) {
    (record->mpNewer != nullptr ? record->mpNewer->mpOlder : gPending.mpHead) = record->mpOlder;
    (record->mpOlder != nullptr ? record->mpOlder->mpNewer : gPending.mpTail) = record->mpNewer;
    record->mpNewer = record->mpOlder = nullptr;
    --gPending.miCount;
}

// The pending save whose keys are at keys; null when it has completed.
AsyncSavePrefs* FindPending(const void* keys) {
    AsyncSavePrefs* record = gPending.mpTail;
    while (record != nullptr && &record->mKeys != keys) {
        record = record->mpNewer;
    }
    return record;
}

// The completion callback of a save (main thread); keys is the record's mKeys. Without a
// callback queue the save completes inside AsyncSavePreferences, which frees the record after
// the save has let go of its slot.
void OnSaveCompleted(void* keys) {
    AsyncSavePrefs* record = FindPending(keys);
    if (record == nullptr) {
        return;
    }
    Unlink(record);
    if (JobCallbacks::Get() == nullptr) {
        return;
    }
    // The record's slot still holds the callback record that is running this function; the
    // callback queue lets go of its own reference after the call, so dropping ours is safe.
    record->mCallback.Release();
    delete record;
}

MetaClassDescription* SetClass() {
    return GetMetaClassDescription<PropertySet>();
}

PropertySet* Preferences() {
    return PropertySet::LoadSet(GameEngine::GetPreferences());
}

// The value of key (searching parents) when it is a T; else null.
template <class T>
const T* ReadTyped(PropertySet& set, const Symbol& key) {
    PropertySet::KeyInfo* info = nullptr;
    set.GetKeyInfo(key, &info, nullptr, PropertySet::eKeyMode_Inherit);
    if (info == nullptr || info->mValue.GetValuePtr() == nullptr ||
        !PreferenceTypeMatches(info->mValue.GetType(), GetMetaClassDescription<T>())) {
        return nullptr;
    }
    return static_cast<const T*>(info->mValue.GetValuePtr());
}

template <class T>
T ReadOr(PropertySet* set, const Symbol& key, T fallback) {
    if (set == nullptr) {
        return fallback;
    }
    const T* value = ReadTyped<T>(*set, key);
    return value != nullptr ? *value : fallback;
}

// Reads one set from a stream; false (set possibly half filled) when the bytes are not a
// whole, sound set.
bool ReadSet(const Ptr<DataStream>& stream, PropertySet& set) {
    if (!stream) {
        return false;
    }
    MetaStream meta;
    if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
        return false;
    }
    const bool read =
        Meta::SerializeObject(&meta, &set, SetClass()) == MetaOpResult_Succeed && !meta.HasReadError();
    meta.Close();
    return read;
}

// The whole serialized form of set, in memory; null when serialization failed.
Ptr<DataStream> SerializeToMemory(const ResourceAddress& address, PropertySet& set) {
    MetaStream meta;
    const bool compress = false;
    if (!meta.BeginWrite(&address, &compress) ||
        Meta::SerializeObject(&meta, &set, SetClass()) != MetaOpResult_Succeed) {
        return nullptr;
    }
    Ptr<DataStream> produced;
    meta.CloseToDataStream(produced);
    return produced;
}

// Writes bytes as a resource that does not exist yet: into a temporary beside it, flushed,
// then renamed into place. A failure leaves no resource of that name behind.
bool CreateThroughTemporary(const Ptr<ResourceConcreteLocation>& location, const String& name,
                            const Ptr<DataStream>& bytes) {
    ResourceReplacement replacement;
    const uint64_t size = bytes->GetSize();
    return replacement.BeginNamed(location, name) &&
           bytes->CopyTo(replacement.GetStream(), 0, 0, size) == size && replacement.Commit();
}

// The cause given for a failed save of the preferences when the file layer told none.
constexpr const char* kPreferencesNotWritten = "its bytes could not be written";

// Names a save of the preferences whose file could not be written, once per file and cause
// (so once a run, however often the preferences are saved): the file keeps what it held.
void NameUnsavedPreferences(const String& file, const char* cause) {
    String reason("the preferences were not saved: ");
    reason += cause != nullptr ? cause : kPreferencesNotWritten;
    reason += "; the file keeps those of before, so this session's preferences and play statistics "
              "are not kept";
    ReportWriteFailure(file.c_str(), reason.c_str());
}

// The causes given for a property file of another subsystem that could not be written; the
// file layer's own reason follows when it told one.
constexpr const char* kPropertyFileNotRewritten =
    "the missing default keys were not saved: the location does not let the file be rewritten";
constexpr const char* kPropertyFileNotCreated =
    "the file was not created: the location does not let a file be written there";

// Names a property file that could not be written, once per file and cause.
void NameUnwrittenPropertyFile(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                               const char* cause, const char* what) {
    String reason(what);
    if (cause != nullptr) {
        reason += " (";
        reason += cause;
        reason += ")";
    }
    ReportWriteFailure(GetResourceFilePath(location.Get(), fileName).c_str(), reason.c_str());
}

// Adds to set every key of defaults it lacks, and gives every key of another class the
// default's class: converted from the value held where the class can convert it, else the
// default's value. True when the set changed.
bool MergeDefaults(PropertySet& set, PropertySet& defaults) {
    bool changed = false;
    for (const PropertySet::KeyInfo& key : defaults.GetKeyMap()) {
        MetaClassDescription* type = key.mValue.GetType();
        const void* value = key.mValue.GetValuePtr();
        if (type == nullptr || value == nullptr) {
            continue;
        }
        PropertySet::KeyInfo* present = set.FindOwnKeyInfo(key.mKeyName);
        if (present != nullptr && present->mValue.GetType() == type) {
            continue;
        }
        if (present == nullptr || !set.SetKeyValueConverted(key.mKeyName, present->mValue, type)) {
            set.SetKeyValue(key.mKeyName, value, type, true);
        }
        changed = true;
    }
    return changed;
}

// Writes the object of handle back to name of location through its record, in place of the
// old file only once the new bytes are on the medium. Synchronous (a main-thread save of a set
// otherwise runs as a job whose outcome the caller never learns), so that the file's access is
// set after the file is in place and a failure can be named.
bool SaveThroughRecord(const Handle<PropertySet>& handle, const Ptr<ResourceConcreteLocation>& location,
                       const Symbol& name) {
    ResourceSaveRequest request;
    request.mpInfo = handle.GetHandleObjectInfo();
    request.mName = name;
    request.mpLocation = location;
    return Meta::DefaultSave(handle.GetObject(), SetClass(), nullptr, &request) == MetaOpResult_Succeed;
}

// Waits for the running saves of name (they would share its temporary).
void WaitForSavesOf(const Symbol& name) {
    JobCallbacks* callbacks = JobCallbacks::Get();
    for (AsyncSavePrefs* record = gPending.mpTail; record != nullptr;) {
        AsyncSavePrefs* newer = record->mpNewer;
        if (record->mName == name && callbacks != nullptr) {
            // Waited on through a slot of our own: the completion frees the record.
            JobCallbackPtr slot = record->mCallback;
            callbacks->Wait(slot, JobCallbacks::kMainQueue);
        }
        record = newer;
    }
}

// --- Window callbacks ---
void OnWindowedChanged(void*, const bool& windowed) {
    if (gHooks.mpSetWindowed != nullptr) {
        gHooks.mpSetWindowed(windowed);
    }
}

void OnWindowSizeChanged(void*, const Vector2& size) {
    if (gHooks.mpSetWindowClientSize != nullptr && gHooks.mpIsWindowed != nullptr && gHooks.mpIsWindowed()) {
        gHooks.mpSetWindowClientSize(static_cast<int32_t>(size.x), static_cast<int32_t>(size.y));
    }
    if (gHooks.mpSetWindowSize != nullptr) {
        gHooks.mpSetWindowSize(size);
    }
}

void OnFullscreenSizeChanged(void*, const Vector2& size) {
    if (gHooks.mpSetFullscreenSize != nullptr) {
        gHooks.mpSetFullscreenSize(size);
    }
    if (gHooks.mpIsWindowed != nullptr && !gHooks.mpIsWindowed() &&
        gHooks.mpInvalidateCameraProjections != nullptr) {
        gHooks.mpInvalidateCameraProjections();
    }
}

// The context the window callbacks are bound to, so that they can be removed together.
int gWindowCallbackContext;

// Marks a set as never to be unloaded when the cache already holds it loaded (no record is
// made for a name the cache does not know).
void KeepLoadedIfCached(const char* name) {
    ResourceAddress address;
    address.InitFromName(Symbol(name));
    HandleBase handle = HandleObjectCache::FindHandle(address);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info != nullptr && info != HandleObjectCache::GetNullInfo() && handle.IsLoaded()) {
        info->SetNonPurgable(true);
    }
}

} // namespace

void EnginePreferences::SetHooks(const Hooks& hooks) {
    gHooks = hooks;
}

const EnginePreferences::Hooks& EnginePreferences::GetHooks() {
    return gHooks;
}

bool EnginePreferences::Create() {
    auto* set = new PropertySet();
    if (set == nullptr) {
        return false;
    }
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(kCachedName), eResourceScheme_CVCache);
    HandleBase handle = HandleObjectCache::AddCachedObject(address, set, SetClass());
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info == HandleObjectCache::GetNullInfo() || info->GetObjectPointer() != set) {
        delete set;
        return false;
    }
    info->SetNonPurgable(true);
    GameEngine::SetPreferences(Handle<PropertySet>(handle));
    return true;
}

bool EnginePreferences::LoadUserPreferences() {
    gStorageProblem = String();
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(Symbol(kUserLocationName));
    if (!user) {
        gStorageProblem = UserPreferencesPath() +
                          " cannot be kept: there is no user folder for it (the documents folder may not be "
                          "writable); the preferences and the play statistics are not kept";
        return false;
    }
    const Symbol name(kPreferencesFileName);
    ResourceLogicalLocation* logical = ResourceLogicalLocation::FindByName(Symbol(kUserLogicalName));
    Ptr<ResourceConcreteLocation> holder = logical != nullptr ? logical->FindLocation(name) : nullptr;
    if (!holder) {
        // The first start: an empty file, so that later saves find where to go.
        PropertySet empty;
        WriteFailureScope failure;
        if (!WritePropertyFile(user, kPreferencesFileName, empty)) {
            const char* cause = failure.GetReason();
            gStorageProblem = UserPreferencesPath() + " could not be written (" +
                              (cause != nullptr ? cause : "the user folder may not be writable") +
                              "); the preferences and the play statistics are not kept";
        }
        return true;
    }
    PropertySet* preferences = Preferences();
    // Read in full before anything reaches the preferences: a damaged file adds nothing.
    PropertySet loaded;
    if (preferences != nullptr) {
        if (ReadUserPreferencesFile(holder->OpenResource(name, ResourceConcreteLocation::kOpenRead, 0),
                                    loaded)) {
            preferences->ImportKeyValues(loaded, false, false, Handle<PropertySet>(), true, false);
        } else {
            gStorageProblem =
                UserPreferencesPath() +
                " could not be read (it is damaged or unreadable): the preferences and the play "
                "statistics start again from none, and the file is replaced when the program ends";
        }
    }
    return true;
}

const String& EnginePreferences::GetStorageProblem() {
    return gStorageProblem;
}

void EnginePreferences::LoadProjectProperties() {
    PropertySet* preferences = Preferences();
    ResourceLogicalLocation* project = ResourceLogicalLocation::FindByName(Symbol(kProjectLogicalName));
    if (project != nullptr) {
        const Symbol projectName(kProjectFileName);
        if (!project->FindLocation(projectName)) {
            Ptr<ResourceConcreteLocation> properties =
                ResourceConcreteLocation::FindByName(Symbol(kProjectPropertiesLocationName));
            if (properties) {
                PropertySet empty;
                empty.SetPropertyFlags(kCreatedFileFlag);
                WritePropertyFile(properties, kProjectFileName, empty);
                HandleObjectCache::OnLocationsChanged();
            }
        }
        Handle<PropertySet> projectHandle(kProjectFileName);
        PropertySet* projectSet = PropertySet::LoadSet(projectHandle);
        if (projectSet != nullptr) {
            ResourceNameSet names;
            const String pattern(kProjectPattern);
            project->GetResourceNames(names, &pattern);
            for (const String& fileName : names) {
                String lower = fileName;
                lower.ToLower();
                if (lower == kProjectToolFileName) {
                    continue;
                }
                Handle<PropertySet> parent(fileName);
                if (PropertySet::LoadSet(parent) != nullptr && !projectSet->IsMyParent(parent, true)) {
                    projectSet->AddParent(parent, true, true, false, false);
                }
            }
            projectSet->RemoveUnloadableParents();
            if (preferences != nullptr) {
                preferences->ImportKeyValues(*projectSet, false, false, Handle<PropertySet>(), true, false);
                projectSet->ClearKeys(true);
                preferences->AddParent(projectHandle, true, true, false, false);
            }
        }
    }
    if (preferences != nullptr) {
        PreferenceSwitches::RegisterActingPreferenceCallbacks(*preferences);
    }
}

void EnginePreferences::InitializeWindowPreferences(bool) {
    PropertySet* preferences = Preferences();
    if (preferences != nullptr) {
        PreferenceSwitches::AttachEngineCallbacks(*preferences);
        if (const String* database = ReadTyped<String>(*preferences, Symbol(kLanguageDatabaseKey))) {
            if (gHooks.mpSetActiveLanguageDatabase != nullptr) {
                gHooks.mpSetActiveLanguageDatabase(*database);
            }
        }
    }
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->UpdateSystemLanguage();
        if (gHooks.mpSetUserLanguage != nullptr) {
            gHooks.mpSetUserLanguage(platform->GetLanguageName());
        }
    }
    KeepLoadedIfCached(kToolFileName);
    KeepLoadedIfCached(kProjectFileName);

    Handle<PropertySet> gameWindow(kGameWindowFileName);
    if (gameWindow.IsLoaded()) {
        PropertySet* set = gameWindow.GetObject();
        int32_t width = 0;
        int32_t height = 0;
        if (gHooks.mpGetScreenSize != nullptr && gHooks.mpGetScreenSize(width, height)) {
            const Vector2 screen(static_cast<float>(width), static_cast<float>(height));
            set->SetKeyValue<Vector2>(Symbol(kFullscreenSizeKeyName), screen);
            set->SetKeyValue<Vector2>(Symbol(kWindowSizeKeyName), screen);
        }
        set->SetKeyValue<bool>(Symbol(kWindowedKeyName), false);
    }
    Handle<PropertySet> general(kGeneralFileName);
    if (general.IsLoaded()) {
        general.GetObject()->SetKeyValue<bool>(Symbol(kGeneralSwitchKey), false);
    }

    if (preferences == nullptr) {
        return;
    }
    const int32_t starts = ReadOr<int32_t>(preferences, Symbol(kStartCountKey), 0);
    preferences->SetKeyValue<int32_t>(Symbol(kStartCountKey), starts + 1);
    if (CVPlatform* platform = CVPlatform::Get()) {
        preferences->SetKeyValue<String>(Symbol(kOSDescriptionKey), platform->GetOSDescription());
        preferences->SetKeyValue<String>(Symbol(kCPUDescriptionKey), platform->GetCPUDescription());
        preferences->SetKeyValue<String>(Symbol(kGPUDescriptionKey), platform->GetGPUDescription());
        PlatformSystemInfo info;
        platform->GetSystemInfo(info);
        preferences->SetKeyValue<String>(Symbol(kDeviceTypeKey), info.mDeviceType);
        preferences->SetKeyValue<String>(Symbol(kDeviceModelKey), info.mDeviceModel);
        preferences->SetKeyValue<String>(Symbol(kDeviceNameKey), info.mDeviceName);
    }

    auto addWindowCallback = [&](const char* key, std::unique_ptr<FunctionBase> callback) {
        if (callback != nullptr && !preferences->HasKeyCallback(Symbol(key), callback.get())) {
            preferences->AddKeyCallback(Symbol(key), std::move(callback));
        }
    };
    addWindowCallback(kWindowedKeyName,
                      PreferenceKeyCallback<bool>::Create(&OnWindowedChanged, &gWindowCallbackContext));
    addWindowCallback(kWindowSizeKeyName,
                      PreferenceKeyCallback<Vector2>::Create(&OnWindowSizeChanged, &gWindowCallbackContext));
    addWindowCallback(kFullscreenSizeKeyName, PreferenceKeyCallback<Vector2>::Create(
                                                  &OnFullscreenSizeChanged, &gWindowCallbackContext));
    if (!ReadOr<bool>(preferences, Symbol(kWindowedKeyName), false) && gHooks.mpEnterFullscreen != nullptr) {
        gHooks.mpEnterFullscreen();
    }
    preferences->CallAllCallbacks();
}

void EnginePreferences::AddPlayStatistics() {
    PropertySet* preferences = Preferences();
    if (preferences == nullptr) {
        return;
    }
    const float total = GameEngine::GetTotalGameTime();
    const int32_t launches = ReadOr<int32_t>(preferences, Symbol(kLaunchCountKey), 0);
    preferences->SetKeyValue<int32_t>(Symbol(kLaunchCountKey), launches + 1);
    preferences->SetKeyValue<float>(Symbol(kSessionTimeKeyName), total);
    const float accumulated = ReadOr<float>(preferences, Symbol(kAccumulatedTimeKey), 0.0f);
    preferences->SetKeyValue<float>(Symbol(kAccumulatedTimeKey), accumulated + total);
}

void EnginePreferences::RemovePreferenceCallbacks() {
    PropertySet* preferences = Preferences();
    if (preferences == nullptr) {
        return;
    }
    PreferenceSwitches::UnregisterActingPreferenceCallbacks(*preferences);
    PreferenceSwitches::DetachEngineCallbacks(*preferences);
    preferences->RemoveAllCallbacks(&gWindowCallbackContext);
}

bool EnginePreferences::SavePreferences() {
    const char* path = GameEngine::GetExecutablePath();
    const char* slash = std::strrchr(path, '/');
    const char* fileName = slash != nullptr ? slash + 1 : path;
    if (std::strcmp(fileName, kAutorunExecutableName) == 0) {
        return false;
    }
    return AsyncSavePreferences(kPreferencesFileName, GameEngine::GetPreferences(), 0);
}

bool EnginePreferences::AsyncSavePreferences(const String& fileName, const Handle<PropertySet>& preferences,
                                             int32_t option) {
    const Symbol name(fileName);
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(name);
    PropertySet* source = PropertySet::LoadSet(preferences);
    if (!location || source == nullptr) {
        return false;
    }
    WaitForSavesOf(name);
    auto* record = new (std::nothrow) AsyncSavePrefs();
    if (record == nullptr) {
        return false;
    }
    record->mKeys.ImportKeyValues(*source, option != 0, false, Handle<PropertySet>(), true, false);
    record->mName = name;
    // Linked before the save starts: without a completion queue it completes at once.
    record->mpOlder = gPending.mpHead;
    (gPending.mpHead != nullptr ? gPending.mpHead->mpNewer : gPending.mpTail) = record;
    gPending.mpHead = record;
    ++gPending.miCount;
    ResourceSaveRequest request;
    request.mName = name;
    request.mpLocation = location;
    const void* keys = &record->mKeys;
    const bool queued = JobCallbacks::Get() != nullptr;
    if (!Meta::SaveResourceAsync(&record->mKeys, SetClass(), &request, &record->mCallback, &OnSaveCompleted,
                                 &NameUnsavedPreferences)) {
        Unlink(record);
        delete record;
        return false;
    }
    if (!queued) {
        delete record; // completed and unlinked already
        return true;
    }
    // Serialized, so the keys can go; a save that completed at once has freed its record.
    if (AsyncSavePrefs* running = FindPending(keys)) {
        running->mKeys.ClearKeys(true);
    }
    return true;
}

int32_t EnginePreferences::GetPendingSaveCount() {
    return gPending.miCount;
}

void EnginePreferences::WaitForPendingSaves() {
    JobCallbacks* callbacks = JobCallbacks::Get();
    while (gPending.mpTail != nullptr) {
        AsyncSavePrefs* oldest = gPending.mpTail;
        if (callbacks == nullptr) {
            // The queues are gone: the records can no longer complete.
            Unlink(oldest);
            delete oldest;
            continue;
        }
        // Waited on through a slot of our own: the completion frees the record.
        JobCallbackPtr slot = oldest->mCallback;
        callbacks->Wait(slot, JobCallbacks::kMainQueue);
        if (gPending.mpTail == oldest) {
            // The callback had already run elsewhere without unlinking: drop it here.
            Unlink(oldest);
            delete oldest;
        }
    }
}

void EnginePreferences::Release() {
    Handle<PropertySet> held = GameEngine::GetPreferences();
    GameEngine::SetPreferences(Handle<PropertySet>());
    HandleObjectInfo* info = held.GetHandleObjectInfo();
    if (info == nullptr) {
        return;
    }
    if (auto* set = static_cast<PropertySet*>(info->GetObjectPointer())) {
        set->Clear(0);
    }
    info->SetNonPurgable(false);
    // The record goes with its set (when nothing else holds it), so that the next start caches
    // a fresh set under the same name.
    HandleObjectCache::RemoveHandle(held);
}

bool EnginePreferences::GetProjectName(String& name) {
    if (CVPlatform::Get() == nullptr) {
        return false;
    }
    const Symbol key(kProjectNameKey);
    if (const String* value = Preferences() != nullptr ? ReadTyped<String>(*Preferences(), key) : nullptr) {
        name = *value;
        return true;
    }
    Handle<PropertySet> general(kGeneralFileName);
    if (PropertySet* set = general.IsLoaded() ? general.GetObject() : nullptr) {
        if (const String* value = ReadTyped<String>(*set, key)) {
            name = *value;
            return true;
        }
    }
    return false;
}

const char* EnginePreferences::GetProjectNameCached() {
    if (gCachedProjectName[0] == '\0') {
        String name;
        if (GetProjectName(name)) {
            // Cut to the buffer, never past it.
            const size_t length = std::min<size_t>(name.length(), kCachedProjectNameSize - 1);
            std::memcpy(gCachedProjectName, name.c_str(), length);
            gCachedProjectName[length] = '\0';
        }
    }
    return gCachedProjectName;
}

void EnginePreferences::ClearProjectNameCache() {
    gCachedProjectName[0] = '\0';
}

float EnginePreferences::GetTextTimeScale() {
    return ReadOr<float>(Preferences(), Symbol(kTextTimeScaleKey), 1.0f);
}

float EnginePreferences::GetTextSecondsPerCharacter() {
    return ReadOr<float>(Preferences(), Symbol(kTextSecondsPerCharacterKey), 0.075f);
}

Handle<PropertySet> EnginePreferences::LoadOrCreatePropertyFile(const Ptr<ResourceConcreteLocation>& location,
                                                                const String& fileName,
                                                                PropertySet& defaults) {
    if (!location) {
        return Handle<PropertySet>();
    }
    const Symbol name(fileName);
    WriteFailureScope failure;
    if (location->HasResource(name)) {
        Handle<PropertySet> handle;
        handle.SetObjectFromAddress(location->GetAddress().MakeChild(name), SetClass());
        PropertySet* set = PropertySet::LoadSet(handle);
        if (set == nullptr || !MergeDefaults(*set, defaults)) {
            return handle;
        }
        location->SetResourceAccess(name, ResourceConcreteLocation::kAccessWrite);
        const bool saved = SaveThroughRecord(handle, location, name);
        location->SetResourceAccess(name, ResourceConcreteLocation::kAccessRead);
        if (!saved) {
            // The merged keys stay in memory for this run; the file keeps what it held.
            NameUnwrittenPropertyFile(location, fileName, failure.GetReason(), kPropertyFileNotRewritten);
        }
        return handle;
    }
    Ptr<DataStream> bytes = SerializeToMemory(location->GetAddress().MakeChild(name), defaults);
    if (!bytes || bytes->GetSize() == 0 || !CreateThroughTemporary(location, fileName, bytes)) {
        NameUnwrittenPropertyFile(location, fileName, failure.GetReason(), kPropertyFileNotCreated);
        return Handle<PropertySet>();
    }
    location->SetResourceAccess(name, ResourceConcreteLocation::kAccessRead);
    HandleObjectCache::OnLocationsChanged();
    Handle<PropertySet> handle;
    handle.SetObjectFromAddress(location->GetAddress().MakeChild(name), SetClass());
    return handle;
}

bool EnginePreferences::ReadUserPreferencesFile(const Ptr<DataStream>& stream, PropertySet& into) {
    into.SetPropertyFlags(kReadFileFlag);
    return ReadSet(stream, into);
}

bool EnginePreferences::WritePropertyFile(const Ptr<ResourceConcreteLocation>& location, const String& name,
                                          PropertySet& set) {
    if (!location) {
        return false;
    }
    const Symbol symbol(name);
    if (location->HasResource(symbol)) {
        // Replaced through the shared save: serialized in memory, then a temporary renamed over it.
        ResourceSaveRequest request;
        request.mName = symbol;
        request.mpLocation = location;
        return Meta::DefaultSave(&set, SetClass(), nullptr, &request) == MetaOpResult_Succeed;
    }
    Ptr<DataStream> bytes = SerializeToMemory(location->GetAddress().MakeChild(symbol), set);
    if (!bytes || bytes->GetSize() == 0) {
        return false;
    }
    return CreateThroughTemporary(location, name, bytes);
}
