// CVPlatform: the one process-wide object through which the engine and its scripts reach the
// operating system and the store the game was bought from. The interface answers every
// question with a harmless default (no network, no controller, nothing stored, empty texts),
// so a platform implementation overrides only what its system offers; Platform_PC is the
// desktop one.
//
// Lifetime: CVPlatform::Create makes the object once per engine start (right after the
// handle-object cache) with the factory the program's entry installed, and CVPlatform::Destroy
// ends it near the end of shut-down; a restart destroys it and makes a new one. Get is null
// before Create and after Destroy. The factory may be replaced while no object exists.
//
// This header also holds the process-wide data that outlives the object:
// - the platform settings, defaults that the project's "platform.prop" can replace
//   (LoadSettings): three texts per language, a short name, an icon file name, a number and a
//   flag. The constructor sets the defaults; Destroy empties the texts and the short name and
//   keeps the icon file name;
// - the names of the fourteen language indexes, which also form the per-language keys;
// - the switch that tells the game to show a message when the network goes away, which
//   survives engine restarts;
// - the preference hook: a key of the engine preferences that decides whether assigning a
//   property its current value still counts as a change.
//
// Threads: everything here belongs to the main thread, except IsConnectedToInternet, whose
// answer a platform's own thread keeps and which any thread may ask.
#pragma once

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "ResourceDirectory.h"

#include <cstdint>
#include <functional>
#include <vector>

class K4Texture;
class PropertySet;

// What CVPlatform::GetSystemInfo fills in.
struct PlatformSystemInfo {
    int32_t miProcessorCount = 0;
    String mDeviceType;
    String mDeviceModel;
    String mDeviceName;
};

class CVPlatform {
public:
    // Languages the settings and the language queries know: indexes 0 to kLanguageCount - 1.
    static constexpr int32_t kLanguageCount = 14;
    // The preference key whose boolean value is copied into PropertySet::SetAlwaysStoreValues.
    static constexpr uint64_t kAlwaysStorePreferenceKey = 0x7F30A928BF63DC40ull;
    // Keys of the platform settings in "platform.prop" (only their hashes are known). A
    // per-language key for language i > 0 is the key continued with " " and the language name.
    static constexpr uint64_t kLocalizedText1Key = 0x7C9A0C211DFA4A59ull;
    static constexpr uint64_t kLocalizedText2Key = 0x4A56B0B25A6D61A8ull;
    static constexpr uint64_t kLocalizedText3Key = 0x25E9DCAE242D3432ull;
    static constexpr uint64_t kShortNameKey = 0xD143E202EA61182Eull;
    static constexpr uint64_t kIconFileNameKey = 0xB2652747BD63898Dull;
    static constexpr uint64_t kIntValueKey = 0xA0156F04C4C27A20ull;
    static constexpr uint64_t kFlagKey = 0x1C8CCE0E62CB86D1ull;
    static constexpr uint64_t kTextureKey = 0x95A7F70CFF1237C6ull;

    // ----- The platform object -----

    // Makes the platform object for CVPlatform::Create; null makes none.
    using Factory = CVPlatform* (*)();
    // The factory Create uses; without one (the default) Create makes a CVPlatform, which
    // answers everything with the interface's defaults.
    static void SetFactory(Factory factory);
    // Makes the object when there is none; does nothing when there is one.
    static void Create();
    // Destroys the object (when there is one) and empties the platform settings.
    static void Destroy();
    // The object, or null.
    static CVPlatform* Get() { return spPlatform; }

    // Attaches the always-store callback to the engine preferences (loading them first);
    // nothing when there are no preferences. Detach removes it again.
    static void AttachPreferenceCallback();
    static void DetachPreferenceCallback();

    // The show-disconnect-message switch: kept for the scripts, acted on by nothing here.
    static void SetShowNetworkDisconnectMessage(bool show);
    static bool GetShowNetworkDisconnectMessage();

    // The name of a language index; "english" for any index outside 0 to 13.
    static const char* GetLanguageNameOfIndex(int32_t index);
    // The settings key of one per-language text for a language index (0 to 13).
    static Symbol GetLocalizedKey(uint64_t key, int32_t languageIndex);

    // ----- Platform settings ("platform.prop") -----

    // Reads "platform.prop" through the handle-object cache; keys that are present with the
    // setting's type replace it, the rest keep their values. Then OnSettingsLoaded.
    void LoadSettings();
    // The three texts for the current language (GetLanguageIndex). When the language's first
    // text is empty all three come from English; otherwise all three are the language's own.
    String GetLocalizedText1();
    String GetLocalizedText2();
    String GetLocalizedText3();
    static const String& GetShortName();
    static const String& GetIconFileName();
    static int32_t GetSettingsInt();
    static bool GetSettingsFlag();
    // The settings' texture (a handle over the render library's texture class), and its
    // release at shut-down, before the resource cache goes.
    static const Handle<K4Texture>& GetSettingsTexture();
    static void ReleaseSettingsTexture();
    // The stored entry of one text (which: 1 to 3) for one language; the empty String for
    // indexes outside the table.
    static const String& GetLocalizedTextEntry(int32_t which, int32_t languageIndex);

    // ----- The interface -----

    CVPlatform();
    virtual ~CVPlatform();
    CVPlatform(const CVPlatform&) = delete;
    CVPlatform& operator=(const CVPlatform&) = delete;

    virtual void GetSystemInfo(PlatformSystemInfo& info);
    // Any thread.
    virtual bool IsConnectedToInternet();
    virtual bool IsUpdateRequired();
    virtual bool IsUserSpaceAvailable();
    virtual bool IsUserSignedIn();
    virtual void OnUserLocationReady();
    virtual void OpenURL(const String& url);
    virtual void RequestHardwareReset();
    virtual void OnEngineShutdown();
    // Once per frame from the platform loop.
    virtual void Poll();
    virtual String GetMachineID();
    virtual bool IsAgeRestricted();
    virtual String GetRegion();
    virtual String GetUserID();
    // Shows why the engine cannot go on and ends the process; a platform that can do so never
    // returns. The default does nothing.
    virtual void PlatformFatalError(int32_t kind);
    // A message the player must acknowledge, with one OK button (warning: the warning icon);
    // returns once it was acknowledged. The default shows nothing.
    virtual void ShowMessageBox(const String& caption, const String& text, bool warning);
    virtual bool IsPaused();
    virtual String GetOSDescription();
    virtual String GetCPUDescription();
    virtual String GetGPUDescription();
    // Called before GetLanguageName at start-up.
    virtual void UpdateSystemLanguage();
    virtual int32_t GetLanguageIndex();
    // The name of GetLanguageIndex's result.
    virtual String GetLanguageName();
    virtual bool CheckGameAccess();
    virtual bool IsRunningFromPack();
    virtual bool HasController();
    virtual bool SupportsInputEvent(int32_t inputCode);
    virtual bool IsKeyDown(int32_t keyCode);
    virtual int32_t GetVibrationAxisCount();
    // left and right from 0 to 1.
    virtual void SetVibration(float left, float right);
    // String values under a subkey of the maker's settings; RegistryGetString changes out only
    // when it answers true.
    virtual bool RegistrySetInt(const String& subkey, const String& valueName, int32_t value);
    virtual bool RegistrySetString(const String& subkey, const String& valueName, const String& value);
    virtual bool RegistryGetString(const String& subkey, const String& valueName, String& out);
    // Whether achievements are withheld from the store clients; no store of the desktop does so.
    virtual bool AreAchievementsSuppressed();
    virtual bool UnlockAchievement(const String& name);
    virtual bool SetStatInt(const String& name, int32_t value);
    virtual bool SetStatFloat(const String& name, float value);
    virtual bool GetStatInt(const String& name, int32_t& out);
    virtual bool GetStatFloat(const String& name, float& out);
    virtual void ResetStatsAndAchievements(bool achievementsToo);
    virtual void StartExternalPlatforms();
    virtual void OpenHelpUI();
    // Shows the store's page of an offer; platforms without a marketplace do nothing.
    virtual void ShowMarketplace(const String& offer);
    virtual void OpenAchievementUI();
    virtual void OpenAccountPicker();
    virtual void RequestSignIn(bool showUI);
    // One achievement a store client knows, for GetAchievements: the name it is kept under
    // (the key of the script's table) and the id text scripts see, which a store may spell
    // differently (empty: the name).
    struct AchievementState {
        String mName;
        bool mbAchieved = false;
        String mId;
    };
    // Registers each name with every running store client, then lists what the first running
    // one knows, in name order; false (out unchanged) when none runs.
    virtual bool GetAchievements(const std::vector<String>& names, std::vector<AchievementState>& out);
    virtual void SetPlayerSessionActive(bool active);
    virtual void SetPlayerSessionPaused(bool paused);
    virtual void ReportProgress(float progress);
    virtual void ReportEpisodesCompleted(int32_t episodes);
    virtual void ReportIncrementChoiceMade();
    virtual void ReportIncrementTimesDied();
    virtual void SetUserContext(const String& key, const String& value);
    // Called by the save-game writer.
    virtual void OnSaveJob();
    // Hands the game folder and every folder below it to the installed game-directory sink.
    virtual void RegisterGameDirectories();
    // The user folder and the temporary folder as concrete locations; null when they cannot
    // be made. defaultFolderName is the project's name, which a platform may use for the folder.
    virtual Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name,
                                                             const String& defaultFolderName);
    virtual String GetUserFolderPath(const String& defaultFolderName);
    virtual Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name,
                                                             const String& defaultFolderName);
    virtual Ptr<ResourceConcreteLocation> CreateDiskCacheLocation(const Symbol& name,
                                                                  const String& defaultFolderName);
    virtual uint64_t GetFreeDiskSpace();
    // count is changed only when the answer is true.
    virtual bool GetDiskCacheFreeSpace(uint64_t& count);
    virtual void OnDiskCacheChanged();
    virtual bool IsDiscBootGame();
    // The first begin and the last end of nested save operations.
    virtual void OnSaveBegin();
    virtual void OnSaveEnd();
    virtual void OnSettingsLoaded(const Handle<PropertySet>& settings);
    // The user's documents folder with '/' separators and no trailing '/'; false when none is
    // known.
    virtual bool GetDocumentsFolder(String& path);
    // Called once, on a thread of the platform's, after a launched program ended, with its
    // exit code.
    using ProcessExitHandler = std::function<void(int32_t exitCode)>;
    // Starts the program a command line names (its first word) with the rest as its
    // arguments, without waiting for it; true when it started, and onExit then runs exactly
    // once. False when the program cannot or may not be started: onExit never runs. The
    // default starts nothing.
    virtual bool LaunchProcess(const String& commandLine, const ProcessExitHandler& onExit);

    // Where RegisterGameDirectories delivers the folders it finds, in its order (the resource
    // framer's pending set); none (the default) drops them.
    using GameDirectorySink = void (*)(const Ptr<ResourceDirectory>& directory);
    static void SetGameDirectorySink(GameDirectorySink sink);
    static GameDirectorySink GetGameDirectorySink();

private:
    // The settings' part of construction and of Destroy (CVPlatformSettings.cpp).
    static void SetSettingsDefaults();
    static void EmptySettings();

    static CVPlatform* spPlatform;
};
