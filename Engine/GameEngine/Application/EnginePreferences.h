// EnginePreferences: the engine preferences of a run and the property files around them.
//
// The preferences are one PropertySet, held by GameEngine::GetPreferences() and cached as the
// memory-only resource "cvcache:prefs.prop" (never unloaded). Start-up creates the set empty
// (Create), fills it from the user's "prefs.prop" (LoadUserPreferences) and from the project's
// "project.prop", which keeps the "project_*.prop" files as its parents and becomes the
// preferences' parent once its keys were copied in (LoadProjectProperties), then wires the
// key callbacks and counts the start (InitializeWindowPreferences). Shut-down adds the play
// statistics (AddPlayStatistics), saves (SavePreferences), waits for the saves still running
// (WaitForPendingSaves) and lets the set go (Release).
//
// Saving never harms the stored file: the set is serialized in memory first and the bytes go
// to a temporary beside "prefs.prop" that is renamed over it only once it is on the medium; a
// save that fails or is cut at any point leaves the old file byte-identical. Files this unit
// creates (a first "prefs.prop", an empty "project.prop", a property file with defaults) are
// written the same way, so a cut write never leaves a half file under the real name. A save of
// the preferences whose file cannot be written (no space left, a folder that became read-only)
// is named on the error stream once per file and cause, so once a run, with what follows for
// the play statistics ("<file>: the preferences were not saved: <cause>; ...").
//
// Values read from the preferences are accepted only with their expected class; any other
// value reads as the default.
//
// Threads: main thread only. A save's bytes are written by jobs; its completion runs on the
// main thread from the job-callback queue.
#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"

#include <cstdint>

class DataStream;
class PropertySet;
class ResourceConcreteLocation;

class EnginePreferences {
public:
    EnginePreferences() = delete;

    // --- Names and keys (keys known only by their hashes) ---
    static constexpr const char* kPreferencesFileName = "prefs.prop";
    static constexpr const char* kCachedName = "prefs.prop";
    static constexpr const char* kProjectFileName = "project.prop";
    static constexpr const char* kProjectPattern = "project_*.prop";
    static constexpr const char* kProjectToolFileName = "project_tool.prop";
    static constexpr const char* kGameWindowFileName = "project_gamewindow.prop";
    static constexpr const char* kGeneralFileName =
        ModulePropertyNames::GetText(ModulePropertyName::ProjectGeneral);
    static constexpr const char* kToolFileName = "tool.prop";
    static constexpr const char* kUserLocationName = "<User>/";
    static constexpr const char* kUserLogicalName = "<User>";
    static constexpr const char* kProjectLogicalName = "<Project>";
    static constexpr const char* kProjectPropertiesLocationName = "<Project>/Properties/";
    // The executable name under which nothing is saved.
    static constexpr const char* kAutorunExecutableName = "autorun.exe";

    static constexpr uint64_t kLanguageDatabaseKey = 0xC94F70F303FF9329ull;
    static constexpr uint64_t kStartCountKey = 0xD33D1B60305BFB00ull;
    static constexpr uint64_t kOSDescriptionKey = 0x07374FDE41AF574Bull;
    static constexpr uint64_t kCPUDescriptionKey = 0xA32F8ABB6EBA4D07ull;
    static constexpr uint64_t kGPUDescriptionKey = 0x2C9454C785E62E1Bull;
    static constexpr uint64_t kDeviceTypeKey = 0x458D1143CC5DC209ull;
    static constexpr uint64_t kDeviceModelKey = 0x8C5CF6463F8DD03Dull;
    static constexpr uint64_t kDeviceNameKey = 0x8DB33658E3924173ull;
    static constexpr uint64_t kGeneralSwitchKey = 0x01645B8163C2A614ull;
    static constexpr uint64_t kProjectNameKey = 0xA870836D6FC00520ull;
    static constexpr uint64_t kTextTimeScaleKey = 0x8527B917537F65C9ull;
    static constexpr uint64_t kTextSecondsPerCharacterKey = 0x83CAF72DF8F2EB1Full;
    static constexpr uint64_t kLaunchCountKey = 0xDE7CD8777A93CC7Cull;
    static constexpr uint64_t kAccumulatedTimeKey = 0x9F0163E810C0D1D6ull;
    static constexpr const char* kSessionTimeKeyName = "Usage Session Execution Time";
    static constexpr const char* kWindowedKeyName = "Windowed";
    static constexpr const char* kWindowSizeKeyName = "Window Size";
    static constexpr const char* kFullscreenSizeKeyName = "Fullscreen Size";

    // The most bytes GetProjectNameCached keeps, its terminator included; a longer name is cut
    // there (at a byte boundary).
    static constexpr int32_t kCachedProjectNameSize = 64;

    // --- What other subsystems provide; every hook may be null (nothing happens) ---
    struct Hooks {
        // The language database named by the preferences becomes the active one.
        void (*mpSetActiveLanguageDatabase)(const String& name) = nullptr;
        // The platform's language name is applied to the project's language settings.
        void (*mpSetUserLanguage)(const String& languageName) = nullptr;
        // The primary screen's size in pixels; false when there is no screen.
        bool (*mpGetScreenSize)(int32_t& width, int32_t& height) = nullptr;
        // The render device and the game window.
        void (*mpSetWindowed)(bool windowed) = nullptr;
        bool (*mpIsWindowed)() = nullptr;
        // Null when no game window exists.
        void (*mpSetWindowClientSize)(int32_t width, int32_t height) = nullptr;
        void (*mpSetWindowSize)(const Vector2& size) = nullptr;
        void (*mpSetFullscreenSize)(const Vector2& size) = nullptr;
        void (*mpEnterFullscreen)() = nullptr;
        void (*mpInvalidateCameraProjections)() = nullptr;
    };
    static void SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();

    // --- Start-up ---
    // Makes the empty preferences and caches them as "cvcache:prefs.prop", never unloaded;
    // false when the set or its record could not be made (the preferences stay empty).
    static bool Create();
    // Reads "prefs.prop" from "<User>/" into the preferences, writing an empty one when the
    // user has none yet. False when there is no "<User>/" location. What keeps the user's
    // preferences (and the play statistics in them) from being read or kept is noted for
    // GetStorageProblem.
    static bool LoadUserPreferences();
    // Why the last LoadUserPreferences could not read or cannot keep the user's preferences,
    // with what follows for them; empty when nothing is wrong. The engine itself prints nothing
    // of it: the program says it (a later save that fails is named by the save itself).
    static const String& GetStorageProblem();
    // Reads "project.prop" (made empty in "<Project>/Properties/" when missing), gives it the
    // "project_*.prop" files but "project_tool.prop" as parents, copies its keys into the
    // preferences and makes it their parent; then attaches the style guide's callbacks.
    static void LoadProjectProperties();
    // Attaches the engine's key callbacks, applies the language settings, adjusts the
    // project's window and general files in memory, counts the start, records the system
    // description, attaches the window callbacks and calls every key callback once.
    static void InitializeWindowPreferences(bool unused);

    // --- Shut-down ---
    // Raises the launch count and records the session's and the accumulated game time (only
    // when no restart follows; start-up's caller decides).
    static void AddPlayStatistics();
    // Removes the callbacks this unit attached (the style guide's and the engine's).
    static void RemovePreferenceCallbacks();
    // Starts the save of the preferences into "prefs.prop"; false when nothing was started
    // (also when the program runs as "autorun.exe").
    static bool SavePreferences();
    // Starts a save of the preferences' keys into fileName, which must exist in some
    // location. option non-zero also saves the keys the preferences inherit. True when the
    // save was started; it completes on the main thread.
    static bool AsyncSavePreferences(const String& fileName, const Handle<PropertySet>& preferences,
                                     int32_t option);
    // The saves started and not yet completed.
    static int32_t GetPendingSaveCount();
    // Waits for every pending save, the oldest first.
    static void WaitForPendingSaves();
    // Empties the preferences (keys, parents, callbacks) and lets go of them.
    static void Release();

    // --- Readers ---
    // The project name (preferences, then "project_general.prop") into name; false (name left
    // as it was) when none is found or there is no platform object.
    static bool GetProjectName(String& name);
    // The project name kept from the first call that found one (cut to 63 bytes); "" until
    // then.
    static const char* GetProjectNameCached();
    // Forgets the cached name (a fresh process's state, for tools and tests that run several
    // engines in one process).
    static void ClearProjectNameCache();
    // The text timing preferences: 1.0 and 0.075 when absent or of another class.
    static float GetTextTimeScale();
    static float GetTextSecondsPerCharacter();

    // --- Property files of other subsystems ---
    // Makes sure fileName exists in location with at least the keys of defaults and returns
    // its handle. An existing file gets the missing defaults (and keys of another class get
    // the default's class); when that changed it, it is made writable, saved (a temporary
    // renamed into place) and made read-only again. A missing one is created with the defaults
    // and made read-only. A file that cannot be written is named once with the reason: an
    // existing one keeps its bytes and its handle holds the merged keys for this run; for a
    // missing one the handle is empty.
    static Handle<PropertySet> LoadOrCreatePropertyFile(const Ptr<ResourceConcreteLocation>& location,
                                                        const String& fileName, PropertySet& defaults);
    // Reads a serialized set from stream into into, which is flagged 0x100000 before reading
    // (as the user's file is read); false when the stream is absent or does not hold a set.
    static bool ReadUserPreferencesFile(const Ptr<DataStream>& stream, PropertySet& into);

    // Writes set into a new or existing resource name of location through a temporary that is
    // renamed into place once on the medium; false (the old resource untouched) on failure.
    static bool WritePropertyFile(const Ptr<ResourceConcreteLocation>& location, const String& name,
                                  PropertySet& set);
};
