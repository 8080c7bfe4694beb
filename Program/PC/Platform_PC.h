// Platform_PC: the desktop platform object. It answers the engine's questions about the
// machine from the services it is given (Platform/Interface/PlatformServices.h): on Linux the
// system's own (Platform/Linux), in tests and headless runs doubles (Platform/Headless).
//
// What it keeps and does, by concern (one source file each):
// - Platform_PC.cpp: construction and destruction, the network flag, opening web pages (only
//   http and https addresses, and only through the opener service), launching programs of
//   the game folder (only through the launcher service), the restart request, controllers
//   (the installed input devices, InputDevices.h), fatal errors;
// - Platform_PCFolders.cpp: stored settings under subkeys (values of 260 UTF-16 units or more
//   are refused, values read must fit 1024 bytes of UTF-16), the user folder (documents folder
//   + "Pellomar Games/" + the game folder's name or the stored "SaveGameFolderName" when that
//   is a single folder name), its temporary folder, and the game folders handed to the
//   resource framer (never through symbolic links);
// - Platform_PCSystem.cpp: the language from the running store client's game language when the
//   engine knows it (Steam's, then GOG Galaxy's, each given its start first when it has none),
//   else from the locale; the region from the locale, the machine identifier (the machine's id
//   only through a keyed hash), the system description texts.
// Store platforms go through the engine's store layer (StorePlatforms), whose libraries come
// from the services' store-library service: the constructor installs that service and tries
// Steam, StartExternalPlatforms lets GOG Galaxy and Rail start at the next frame, and the
// destructor shuts them down unless an engine restart is pending (a restart keeps them
// running). Achievements, statistics, presence, overlays and the user id are forwarded there;
// with no store running (always on Linux, whose service finds no library) they keep the
// interface's answers for "none running", and web pages open through the opener service.
//
// Lifetime: made by the factory the program's entry installs, through CVPlatform::Create;
// the services outlive it. The network monitor runs from construction to destruction.
//
// Threads: main thread, except IsConnectedToInternet (any thread).
#pragma once

#include "CVPlatform.h"
#include "NetworkConnectionMonitor.h"
#include "PlatformEvent.h"
#include "PlatformServices.h"

#include <atomic>
#include <cstdint>

class Thread;

class Platform_PC : public CVPlatform {
public:
    // A host name that always resolves while a network is there.
    static constexpr const char* kDefaultProbeHost = "example.com";
    // The caption of fatal-error messages and their second message.
    static constexpr const char* kFatalCaption = "Error";
    static constexpr const char* kFatalEpilogue = "Unfortunately, this error cannot be recovered.";

    struct Options {
        // The network monitor: off unless the program turns it on (headless runs and tests
        // leave it off, so nothing resolves names outside the machine).
        bool mbNetworkMonitor = false;
        String mProbeHost = kDefaultProbeHost;
        int32_t miProbeIntervalMs = 1000;
    };

    Platform_PC(const PlatformServices& services, const Options& options);
    ~Platform_PC() override;

    void GetSystemInfo(PlatformSystemInfo& info) override;
    bool IsConnectedToInternet() override;
    // Web pages only (IsOpenableUrl): in the first store overlay that takes it, else through
    // the opener service.
    void OpenURL(const String& url) override;
    void RequestHardwareReset() override;
    String GetMachineID() override;
    String GetRegion() override;
    [[noreturn]] void PlatformFatalError(int32_t kind) override;
    // Through the message-box service; nothing without one. The service has no icons.
    void ShowMessageBox(const String& caption, const String& text, bool warning) override;
    String GetOSDescription() override;
    String GetCPUDescription() override;
    String GetGPUDescription() override;
    int32_t GetLanguageIndex() override;
    bool IsRunningFromPack() override;
    // Controllers and vibration go to the installed input devices (InputDevices), when any.
    bool HasController() override;
    // The game window's own key state of the virtual key the input code stands for; false
    // without a window or for a code that is no key.
    bool IsKeyDown(int32_t keyCode) override;
    void Poll() override;
    int32_t GetVibrationAxisCount() override;
    void SetVibration(float left, float right) override;
    bool SupportsInputEvent(int32_t inputCode) override;
    bool RegistrySetInt(const String& subkey, const String& valueName, int32_t value) override;
    bool RegistrySetString(const String& subkey, const String& valueName, const String& value) override;
    bool RegistryGetString(const String& subkey, const String& valueName, String& out) override;
    void RegisterGameDirectories() override;
    Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name,
                                                     const String& defaultFolderName) override;
    String GetUserFolderPath(const String& defaultFolderName) override;
    Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name,
                                                     const String& defaultFolderName) override;
    bool GetDocumentsFolder(String& path) override;
    // Programs start from the game folder (the working directory) only, through the launcher
    // service, which decides whether launching is allowed at all.
    bool LaunchProcess(const String& commandLine, const ProcessExitHandler& onExit) override;
    // Store platforms (StorePlatforms.h).
    String GetUserID() override;
    bool UnlockAchievement(const String& name) override;
    bool SetStatInt(const String& name, int32_t value) override;
    bool SetStatFloat(const String& name, float value) override;
    bool GetStatInt(const String& name, int32_t& out) override;
    bool GetStatFloat(const String& name, float& out) override;
    void ResetStatsAndAchievements(bool achievementsToo) override;
    void StartExternalPlatforms() override;
    void OpenAchievementUI() override;
    bool GetAchievements(const std::vector<String>& names, std::vector<AchievementState>& out) override;
    void SetUserContext(const String& key, const String& value) override;

    // The text a fatal error of a kind shows first.
    static String GetFatalErrorText(int32_t kind);
    // True when a web page at url may be opened: an http or https address.
    static bool IsOpenableUrl(const String& url);
    // True when name can stand as one folder of a path: not empty, not "." or "..", at most 255
    // bytes, without '/', '\', ':' or control characters.
    static bool IsSingleFolderName(const String& name);
    // The words of a command line: separated by blanks and tabs; a double quote starts or ends
    // a quoted part (blanks inside it belong to the word), and a backslash before a double
    // quote makes it a plain one.
    static std::vector<std::string> SplitCommandLine(const String& commandLine);
    // The language index of an ISO 639 language code; 0 for a language the engine has none for.
    static int32_t GetLanguageIndexOfCode(const std::string& language);

private:
    // Makes mpUserDirectory from the user folder path when it is not made yet.
    void EnsureUserDirectory();

    friend class NetworkConnectionMonitor;

    const PlatformServices mServices;
    // The network monitor's state (NetworkConnectionMonitor runs over it): its thread, the stop
    // request (1 ends the thread; written here, read there), the manual-reset event that wakes
    // the thread early, and the flag of the last lookup (written there only).
    Thread* mpNetworkMonitorThread = nullptr;
    std::atomic<int32_t> mbStopNetworkMonitor{0};
    PlatformEvent mNetworkMonitorWakeEvent;
    std::atomic<bool> mbNetworkAvailable{false};
    // Set by the constructor before the thread starts; read by the thread.
    NetworkConnectionMonitor::Settings mNetworkMonitorSettings;
    // The user folder as a directory, made once by the first user or temporary location.
    Ptr<ResourceDirectory> mpUserDirectory;
    // The last path GetUserFolderPath gave: '/' separators and a trailing '/'.
    String mUserFolderPath;
    // Never set on this platform.
    bool mbRunningFromPack = false;
};
