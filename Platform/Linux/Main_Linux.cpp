// The engine program's entry point on Linux: crash handler first; one instance per executable
// name (an exclusive lock on a file named after the executable in the runtime folder, freed
// by the system when the process dies, however it dies); the executable's path; the options;
// then the engine's outer loop, and the process ends with the last run's exit code without
// the runtime's exit-time clean-up.
//
// Options:
//   --game DIR    change to DIR first: the working directory is the game folder
//   --frames N    end each start after N frames (at least 1; the window's Quit), unless it
//                 restarts first
//   --headless    no window system and no network: the frame loop yields by advancing a
//                 virtual clock 1/60 s, so every frame has a delta and runs are repeatable;
//                 web pages the game opens are not shown.
//                 Without it the game window is an SDL window when a display is there.
//
// It prints a few lines: the game folder, each start (the resource sets enabled, the boot
// script, how many frames it ran and why it ended), where the preferences are kept, and the
// exit code.
#include "CrashHandler.h"
#include "GameWindow_SDL.h"
#include "InputDevices.h"
#include "PlatformClock.h"
#include "PlatformMessageBox_Headless.h"
#include "PlatformServices_Linux.h"
#include "PlatformUrlOpener_Headless.h"
#include "Platform_PC.h"
#include "SdlInputSources.h"
#include "VirtualClock_Headless.h"

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/System/ResourcePatchSet.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct Options {
    std::string mGameFolder;
    int64_t mFrames = -1; // -1: no limit
    bool mbHeadless = false;
};

Options gOptions;
VirtualClock_Headless gHeadlessClock{VirtualClock_Headless::kTicksPerSecond};
int64_t gFramesThisStart = 0;
bool gQuitPosted = false;

// The platform object of this program: the machine's own services. Messages go to the
// standard error stream; the network monitor runs and web pages open in the desktop's browser
// unless the run is headless.
CVPlatform* MakePlatform() {
    static PlatformServices_Linux services;
    static PlatformMessageBox_Headless messageBox;
    static PlatformUrlOpener_Headless noBrowser;
    Platform_PC::Options options;
    options.mbNetworkMonitor = !gOptions.mbHeadless;
    PlatformServices bundle = services.GetServices(&messageBox);
    if (gOptions.mbHeadless) {
        bundle.mpUrlOpener = &noBrowser;
    }
    return new Platform_PC(bundle, options);
}

// Headless waits: a yield or a wait for a message is one frame of 1/60 s, a sleep its length.
void HeadlessWait(int32_t milliseconds) {
    if (milliseconds > 0) {
        gHeadlessClock.AdvanceMs(static_cast<uint64_t>(milliseconds));
    } else {
        gHeadlessClock.AdvanceTicks(VirtualClock_Headless::kTicksPerSecond / 60);
    }
}

// Posts the window's quit when the frame after the next pump would be past the limit. The
// quit message is taken by the pump of the pass after the next frame, so it goes out after
// frame N - 1 (before the first frame for N of 0 or 1).
void PostQuitAtTheLimit() {
    if (gOptions.mFrames >= 0 && gFramesThisStart + 1 >= gOptions.mFrames && !gQuitPosted) {
        if (GameWindow* window = GameWindow::GetGlobal()) {
            window->Quit();
        } else {
            PlatformApplication::PostMessage(PlatformMessage{PlatformMessage::kQuit, 1, 0});
        }
        gQuitPosted = true;
    }
}

// Whether a window system is there to open the game window on.
bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Waits of a run on the system clock without a window system: nothing delivers messages, so a
// wait for one is a frame's sleep rather than a block that nothing would end.
void SystemWait(int32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    const int32_t sleep = milliseconds > 0 ? milliseconds : 16;
    usleep(static_cast<useconds_t>(sleep) * 1000u);
}

// Once per pass of the application loop, after its frame: counts the frames of this start.
// A restart begins the count again.
void CountFrames(void*) {
    if (GameEngine::IsRestartRequested()) {
        gFramesThisStart = 0;
        gQuitPosted = false;
    } else {
        ++gFramesThisStart;
    }
    PostQuitAtTheLimit();
}

// A set's name for the report: sets keep only the hash of their name, so the names the
// engine and the sample give are recognised; others show their folder or their hash.
std::string SetName(const ResourcePatchSet& set) {
    static const char* const kKnown[] = {"User Data", "Temp Space", "Writeback Cache", "Project",
                                         "Project Game Data"};
    for (const char* known : kKnown) {
        if (Symbol(known) == set.GetName()) {
            return known;
        }
    }
    if (!set.GetDirectory().empty()) {
        return set.GetDirectory().c_str();
    }
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(set.GetName().GetCRC()));
    return hash;
}

std::string EnabledSets() {
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectAll(sets);
    std::string names;
    for (const auto& entry : sets) {
        const Ptr<ResourcePatchSet>& set = entry.second;
        if (set && set->IsEnabled()) {
            names += names.empty() ? "" : ", ";
            names += SetName(*set);
        }
    }
    return names.empty() ? std::string("none") : names;
}

void ReportPass(const GameEngine::PassReport& report) {
    if (!report.mbStarted) {
        std::printf("engine: start %d did not start\n", report.mPass);
        return;
    }
    std::printf("engine: start %d: sets enabled: %s\n", report.mPass, EnabledSets().c_str());
    const String& boot = ScriptManager::GetCurrentScriptName();
    std::printf("engine: start %d: scripts _project.lua, boot script %s; game name \"%s\"\n", report.mPass,
                boot.empty() ? "(none ran)" : boot.c_str(), GameEngine::GetGameName());
    const char* why = report.mbRestartRequested ? "restart requested"
                      : gQuitPosted             ? "frame limit reached"
                                                : "window closed";
    std::printf("engine: start %d ran %d frames and ended: %s\n", report.mPass, report.mFrames, why);
    if (CVPlatform* platform = CVPlatform::Get()) {
        const String folder = platform->GetUserFolderPath(String("default"));
        if (!folder.empty()) {
            std::printf("engine: preferences: %sprefs.prop\n", folder.c_str());
        }
    }
    // The play statistics of the runs before this one (this run's are added as it ends).
    if (PropertySet* preferences = GameEngine::GetPreferences().GetObject()) {
        const int32_t* launches =
            preferences->GetKeyValue<int32_t>(Symbol(EnginePreferences::kLaunchCountKey));
        const float* played = preferences->GetKeyValue<float>(Symbol(EnginePreferences::kAccumulatedTimeKey));
        std::printf("engine: start %d: earlier runs: %d, game time %.2f s\n", report.mPass,
                    launches != nullptr ? *launches : 0,
                    played != nullptr ? static_cast<double>(*played) : 0.0);
    }
    std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--headless") {
            gOptions.mbHeadless = true;
        } else if (option == "--game" && i + 1 < argc) {
            gOptions.mGameFolder = argv[++i];
        } else if (option == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            const long long frames = std::strtoll(argv[++i], &end, 10);
            if (errno != 0 || end == argv[i] || *end != '\0' || frames < 0) {
                std::fprintf(stderr, "engine: --frames needs a count of 0 or more\n");
                return false;
            }
            gOptions.mFrames = frames;
        } else {
            std::fprintf(
                stderr, "engine: unknown option %s\n(usage: engine [--game DIR] [--frames N] [--headless])\n",
                option.c_str());
            return false;
        }
    }
    return true;
}

// The executable's full path; empty when the system does not say.
std::string ExecutablePath() {
    char buffer[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Takes the single-instance lock: true when this is the only instance. The descriptor stays
// open (and locked) for the life of the process.
bool TakeInstanceLock(const std::string& executablePath) {
    const size_t slash = executablePath.rfind('/');
    if (executablePath.empty() || slash == std::string::npos) {
        return true; // no name to lock on: no check
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
    const std::string path =
        folder + "/" + executablePath.substr(slash + 1) + "-" + std::to_string(getuid()) + ".lock";
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return true; // the check cannot be made; run rather than refuse
    }
    return flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

[[noreturn]] void EndProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

} // namespace

int main(int argc, char** argv) {
    // First of all, so that a crash anywhere after this leaves a dump.
    CrashHandler::Install();
    if (!ParseOptions(argc, argv)) {
        return 2;
    }
    const std::string executable = ExecutablePath();
    if (!TakeInstanceLock(executable)) {
        return 0; // another instance of this executable runs: end silently
    }
    if (!gOptions.mGameFolder.empty() && chdir(gOptions.mGameFolder.c_str()) != 0) {
        std::fprintf(stderr, "engine: cannot enter the game folder %s: %s\n", gOptions.mGameFolder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    char folder[PATH_MAX + 1];
    std::printf("engine: game folder %s\n", getcwd(folder, sizeof(folder)) != nullptr ? folder : "?");
    std::fflush(stdout);

    GameEngine::SetExecutablePath(executable.c_str());
    CVPlatform::SetFactory(&MakePlatform);
    if (gOptions.mbHeadless) {
        PlatformSetClock(&gHeadlessClock);
        PlatformApplication::SetWaitHook(&HeadlessWait);
    } else if (HasDisplay() && GameWindow_SDL::IsVideoAvailable()) {
        // A display is there: the game window is an SDL window and waits pump its events.
        GameWindow::SetFactory(&GameWindow_SDL::CreateWindow);
        PlatformApplication::SetWaitHook(&GameWindow_SDL::Wait);
        // Controllers through SDL: pads in four slots, else the first other joystick. They
        // live until the process ends.
        static SdlPadSource pads;
        static SdlJoystickSource joystick;
        static InputDevices devices(&pads, &joystick, &GameEngine::GetTotalGameTime);
        InputDevices::Install(&devices);
    } else {
        PlatformApplication::SetWaitHook(&SystemWait);
    }
    PlatformApplication::AddIdleHandler(&CountFrames, nullptr);
    GameEngine::SetPassObserver(&ReportPass);
    PostQuitAtTheLimit();

    const int32_t exitCode = GameEngine::RunWithRestarts(nullptr);
    std::printf("engine: exit code %d\n", exitCode);
    EndProcess(exitCode);
}
