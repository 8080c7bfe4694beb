#include "Platform_PC.h"

#include "InputDevices.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Gog.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Rail.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"
#include "Input/InputCodes.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The two input codes that only some controllers offer.
constexpr int32_t kControllerOnlyInputCodes[] = {520, 521};

} // namespace

Platform_PC::Platform_PC(const PlatformServices& services, const Options& options) : mServices(services) {
    mNetworkMonitorWakeEvent.Create(false);
    mNetworkMonitorSettings.mbEnabled = options.mbNetworkMonitor;
    mNetworkMonitorSettings.mProbeHost = options.mProbeHost;
    mNetworkMonitorSettings.miIntervalMs = options.miProbeIntervalMs;
    NetworkConnectionMonitor::Start(this);
    // A restarted engine finds the store platforms as the last one left them; the service
    // stays the one they were loaded through.
    if (StorePlatforms::GetLibraries() == nullptr) {
        StorePlatforms::SetLibraries(mServices.mpStoreLibraries);
    }
    if (!ExternalPlatform_Steam::IsInitialised()) {
        ExternalPlatform_Steam::Create();
        ExternalPlatform_Steam::Update();
    }
}

Platform_PC::~Platform_PC() {
    if (!GameEngine::IsRestartRequested()) {
        StorePlatforms::Shutdown();
        // Nothing is loaded through the service any more; the next platform object installs
        // its own.
        if (StorePlatforms::GetLibraries() == mServices.mpStoreLibraries) {
            StorePlatforms::SetLibraries(nullptr);
        }
    }
    NetworkConnectionMonitor::Stop(this);
}

bool Platform_PC::IsConnectedToInternet() {
    return mbNetworkAvailable.load(std::memory_order_relaxed);
}

bool Platform_PC::IsOpenableUrl(const String& url) {
    return url.StartsWithNoCase(String("http://")) || url.StartsWithNoCase(String("https://"));
}

void Platform_PC::OpenURL(const String& url) {
    // Only web pages: any other scheme (files, programs, custom handlers) could make the
    // desktop or a store's overlay browser run or show something other than a web page at a
    // script's request.
    if (!IsOpenableUrl(url) || StorePlatforms::OpenURLInOverlay(url)) {
        return;
    }
    if (mServices.mpUrlOpener != nullptr) {
        mServices.mpUrlOpener->Open(url.c_str());
    }
}

std::vector<std::string> Platform_PC::SplitCommandLine(const String& commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    const uint64_t length = commandLine.length();
    for (uint64_t i = 0; i < length; ++i) {
        const char c = commandLine[i];
        if (c == '\\' && i + 1 < length && commandLine[i + 1] == '"') {
            word += '"';
            inWord = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

bool Platform_PC::LaunchProcess(const String& commandLine, const ProcessExitHandler& onExit) {
    std::string gameFolder;
    if (mServices.mpProcessLauncher == nullptr || mServices.mpFolders == nullptr ||
        !mServices.mpFolders->GetWorkingDirectory(gameFolder)) {
        return false;
    }
    const std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) {
        return false;
    }
    return mServices.mpProcessLauncher->Launch(gameFolder, words, onExit);
}

void Platform_PC::RequestHardwareReset() {
    GameEngine::RequestRestart();
}

bool Platform_PC::IsRunningFromPack() {
    return mbRunningFromPack;
}

// Without installed input devices the platform answers as with no controller attached.
bool Platform_PC::HasController() {
    const InputDevices* devices = InputDevices::Get();
    return devices != nullptr && devices->HasController();
}

bool Platform_PC::IsKeyDown(int32_t keyCode) {
    const int32_t virtualKey = VirtualKeyFromInputCode(keyCode);
    const GameWindow* window = GameWindow::GetGlobal();
    return virtualKey != 0 && window != nullptr && window->IsKeyDownNow(virtualKey);
}

void Platform_PC::Poll() {
    if (InputDevices* devices = InputDevices::Get()) {
        devices->Poll();
    }
}

int32_t Platform_PC::GetVibrationAxisCount() {
    InputDevices* devices = InputDevices::Get();
    return devices != nullptr ? devices->GetVibrationAxisCount() : 0;
}

void Platform_PC::SetVibration(float left, float right) {
    if (InputDevices* devices = InputDevices::Get()) {
        devices->SetVibration(left, right);
    }
}

bool Platform_PC::SupportsInputEvent(int32_t inputCode) {
    if (const InputDevices* devices = InputDevices::Get(); devices != nullptr && devices->HasController()) {
        return devices->SupportsInputCode(inputCode);
    }
    for (int32_t code : kControllerOnlyInputCodes) {
        if (inputCode == code) {
            return false;
        }
    }
    return true;
}

String Platform_PC::GetFatalErrorText(int32_t kind) {
    switch (kind) {
    case 1:
        return String(
            "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any other "
            "applications that might be running.\nYou will need a video card that supports at least "
            "pixel shader version 1.2.\n");
    case 2:
        return String(
            "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose "
            "any other applications that might be running.\n");
    case 3:
        return String(
            "Could not load game data!\nMake sure you are running the application from the\ndirectory "
            "it was installed to.\n");
    default: {
        // Formatted on the stack: a fatal error may come from a thread without scratch space.
        char text[512] = {};
        std::snprintf(text, sizeof(text), "Unknown error has occured: %d", kind);
        return String(text);
    }
    }
}

void Platform_PC::ShowMessageBox(const String& caption, const String& text, bool) {
    if (mServices.mpMessageBox != nullptr) {
        mServices.mpMessageBox->Show(caption.c_str(), text.c_str());
    }
}

void Platform_PC::PlatformFatalError(int32_t kind) {
    const String text = GetFatalErrorText(kind);
    if (mServices.mpMessageBox != nullptr) {
        mServices.mpMessageBox->Show(kFatalCaption, text.c_str());
        mServices.mpMessageBox->Show(kFatalCaption, kFatalEpilogue);
    }
    // The process ends at once: no exit handlers and no destructors of static objects run,
    // since the engine's state cannot be trusted any more. What was written is flushed first.
    std::fflush(nullptr);
    std::_Exit(1);
}

String Platform_PC::GetUserID() {
    return StorePlatforms::GetUserID();
}

bool Platform_PC::UnlockAchievement(const String& name) {
    return StorePlatforms::UnlockAchievement(name);
}

bool Platform_PC::SetStatInt(const String& name, int32_t value) {
    return StorePlatforms::SetStatInt(name, value);
}

bool Platform_PC::SetStatFloat(const String& name, float value) {
    return StorePlatforms::SetStatFloat(name, value);
}

bool Platform_PC::GetStatInt(const String& name, int32_t& out) {
    return StorePlatforms::GetStatInt(name, out);
}

bool Platform_PC::GetStatFloat(const String& name, float& out) {
    return StorePlatforms::GetStatFloat(name, out);
}

void Platform_PC::ResetStatsAndAchievements(bool achievementsToo) {
    StorePlatforms::ResetStats(achievementsToo);
}

// GOG Galaxy and Rail start at the next frame with a positive delta; Steam has had its attempt
// in the constructor already. A pending restart makes nothing: the next engine does.
void Platform_PC::StartExternalPlatforms() {
    if (GameEngine::IsRestartRequested()) {
        return;
    }
    ExternalPlatform_Steam::Create();
    ExternalPlatform_Gog::Create();
    ExternalPlatform_Rail::Create();
}

void Platform_PC::OpenAchievementUI() {
    StorePlatforms::ShowAchievementsOverlay();
}

bool Platform_PC::GetAchievements(const std::vector<String>& names, std::vector<AchievementState>& out) {
    return StorePlatforms::GetAchievements(names, out);
}

void Platform_PC::SetUserContext(const String& key, const String& value) {
    StorePlatforms::SetRichPresence(key, value);
}
