// The engine program's entry point on Linux: the keys are taken out of the environment first
// (no program the engine or a game script starts inherits them); the options; one instance per
// executable (an exclusive lock on a file in the user's runtime folder named after the
// executable's full path, freed by the system when the process dies, however it dies); the game
// folder becomes the working directory; the crash handler (its dumps go into the game folder,
// and old ones are pruned there); then the engine's outer loop, and the process ends without
// the runtime's exit-time clean-up (sanitizer builds check for leaks first).
//
// Exit codes: 0 when every start ran the game's boot script and every output asked for was
// written; 1 when a start ran no boot script of the game (a missing, malformed or wrong key, a
// folder that is not a game) or an asked-for output was not written (each said on the standard
// error stream); 2 for wrong options; 128 plus the signal's number (130, 143) when SIGINT or
// SIGTERM ended the run. A second instance of the same executable ends at once with 0 and says
// which process holds the lock.
//
// Signals: SIGINT or SIGTERM ends the run as the window's Quit does: the frame finishes,
// shut-down runs, the preferences and play statistics are written, and the program ends with
// 128 plus the signal's number. A second one ends the process at once (it dies of the signal).
// A run without a frame limit whose start ran no boot script of the game ends after the frame
// that tried it, with exit code 1, as a run with a limit does at its end.
//
// Options:
//   --game DIR    change to DIR first: the working directory is the game folder
//   --frames N    end each start after N frames (the window's Quit), unless it restarts
//                 first; 0, as without the option, for no limit
//   --headless    no window system and no network: the frame loop yields by advancing a
//                 virtual clock 1/60 s, so every frame has a delta and runs are repeatable
//                 (with --gl each frame is drawn once the shader programs being made are
//                 ready); web pages the game opens are not shown.
//                 Without it the game window is an SDL window when a display is there; without
//                 a display the run has no window and keeps the real clock (a display named
//                 but not opened is said so on the standard error stream).
//   --gl          draw with the OpenGL back end even without a window (EGL on Mesa's
//                 surfaceless platform) instead of the null device. With the SDL window the
//                 engine draws with OpenGL anyway, into the window (the null device, whose
//                 window stays empty, when OpenGL cannot be had and --gl was not given).
//   --screenshot FILE  after the last frame of each start (--frames N is required), read the
//                 back buffer and write it to FILE as a PNG (replaced only once complete). It
//                 needs the OpenGL device: --gl, or the window (the null device draws nothing).
//                 A relative FILE is taken from the folder the program was started in.
//   --draw-log-hash  draw with the null device, which hashes every context call (naming objects
//                 by their first use), on the main thread, each frame once the shader programs
//                 being made are ready, and after the last frame of each start (--frames N is
//                 required) print the hash of the calls so far: equal runs print
//                 equal hashes. Not with --gl.
//   --draw-log FILE  draw as --draw-log-hash does, and after the last frame of each start
//                 (--frames N is required) write the null device's calls so far to FILE, one
//                 line each (their hash is the one --draw-log-hash prints), then a line for
//                 each texture the device holds ("Live texture KIND FORMAT W H SLICES MIPS
//                 BINDFLAGS", sorted). FILE is replaced only once complete; a relative FILE is
//                 taken from the folder the program was started in. Not with --gl. Every call
//                 line is kept in memory until the run ends, so the log grows with --frames: it
//                 is meant for short runs.
//   --quality-levels LIST  the render quality levels (0 best to 4 lowest, comma-separated)
//                 this machine lets the game use instead of the PC's 0 and 1, for trying the
//                 lower levels' render paths; the game still starts at the best of them.
//   --help        the usage, and nothing else
//
// Environment: ENGINE_CIPHER_KEY, the key of the game's enciphered scripts, and ENGINE_HMAC_KEY,
// the partner key, both taken out of the environment at once.
//
// It prints a few lines: the game folder, each start (the resource sets enabled, the scripts
// that ran, the boot script and the game's name, how many frames it ran and why it ended, the
// scenes open at its end), where the preferences are kept, the play statistics stored there,
// and the exit code. Scripts that could not be run, and why, those an error stopped part way,
// with the error, and why the exit code is not 0 go to the standard error stream.
#include "AudioOutput.h"
#include "AudioOutput_Null.h"
#include "AudioOutput_SDL.h"
#include "CrashHandler.h"
#include "GFXDevice_GL.h"
#include "GFXDevice_Null.h"
#include "GameWindow_SDL.h"
#include "InputDevices.h"
#include "PlatformClock.h"
#include "PlatformMessageBox_Headless.h"
#include "PlatformMessageBox_SDL.h"
#include "PlatformProcess.h"
#include "PlatformServices_Linux.h"
#include "PlatformTcp_Linux.h"
#include "PlatformUrlOpener_Headless.h"
#include "Platform_PC.h"
#include "ScreenshotPng.h"
#include "SdlInputSources.h"
#include "SdlNativeWindow.h"
#include "TerminationSignals.h"
#include "VirtualClock_Headless.h"

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Time/Clock.h"
#include "GameEngine/Application/EnginePreferences.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PlatformApplication.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/PlatformServices/CCorvNetCore.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/Movie/HLSPlayer_MediaEngine.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/System/ResourcePatchSet.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: engine [--game DIR] [--frames N] [--headless] [--gl] [--screenshot "
                               "FILE] [--draw-log-hash] [--draw-log FILE] [--quality-levels LIST] [--help]\n"
                               "  --draw-log keeps every call line in memory until the run ends (the log "
                               "grows with --frames): it is meant for short runs\n";

struct Options {
    std::string mGameFolder;
    int64_t mFrames = -1; // -1: no limit (--frames 0 too)
    bool mbHeadless = false;
    bool mbGL = false;
    bool mbDrawLogHash = false;
    // Where the null device's call lines go after the last frame; empty for none.
    std::string mDrawLog;
    std::string mScreenshot;
    // Bit k: render quality level k; 0 for the platform's own levels.
    uint32_t mQualityLevels = 0;
    bool mbHelp = false;
};

Options gOptions;
// Frames of exactly 1/60 s; the clock starts at 1 s.
VirtualClock_Headless gHeadlessClock{VirtualClock_Headless::kFrameExactTicksPerSecond,
                                     VirtualClock_Headless::kFrameExactTicksPerSecond};
int64_t gFramesThisStart = 0;
// Why this program posted the quit of the start being run; eNone while it posted none (a quit
// from elsewhere, the window's or a script's, is the window closed).
enum class QuitReason { eNone, eFrameLimit, eSignal, eNoGame };
QuitReason gQuitPosted = QuitReason::eNone;
// Whether this start's boot script was looked for, after the first frame that took it from the
// script manager (a run without a frame limit does that once a start).
bool gBootScriptChecked = false;
// What BootScript() says of a start in which no script of the game ran.
constexpr const char* kNoBootScript = "(none ran)";
// The start being run (1 for the first), the scripts it ran, those of them an error stopped
// part way, and the scenes open after its latest frame.
int32_t gStart = 1;
std::vector<std::string> gScriptsRun;
std::vector<std::string> gScriptsStopped;
std::vector<std::string> gScenesAtLastFrame;
std::string gGameFolder;
// Why this start's resource description scripts did not run (the first one's reason), so that
// the scripts they would have mapped are not just "not found".
std::string gDescriptionRefused;
// Set once a start ran no boot script of the game or an asked-for output was not written: the
// program then ends with exit code 1.
bool gFailed = false;

// Whether the run has the SDL game window (decided once, before the engine starts).
bool gbWindow = false;

// The SDL window the message boxes of the run are shown over; none before the game window
// exists or after it went.
SDL_Window* MessageBoxParent() {
    GameWindow_SDL* window = dynamic_cast<GameWindow_SDL*>(GameWindow::GetGlobal());
    return window != nullptr ? window->GetSdlWindow() : nullptr;
}

// The platform object of this program: the machine's own services. Messages go to the
// standard error stream, and with the game window also to a box the player acknowledges; the
// network monitor runs and web pages open in the desktop's browser unless the run is headless.
CVPlatform* MakePlatform() {
    static PlatformServices_Linux services;
    static PlatformMessageBox_Headless streamBox;
    static PlatformMessageBox_SDL windowBox{&MessageBoxParent};
    static PlatformUrlOpener_Headless noBrowser;
    Platform_PC::Options options;
    options.mbNetworkMonitor = !gOptions.mbHeadless;
    PlatformMessageBox* messageBox = gbWindow ? static_cast<PlatformMessageBox*>(&windowBox) : &streamBox;
    PlatformServices bundle = services.GetServices(messageBox);
    if (gOptions.mbHeadless) {
        bundle.mpUrlOpener = &noBrowser;
    }
    return new Platform_PC(bundle, options);
}

// The sound output of a headless run: no device, the mix pulled at the pace of the engine's
// clock (the virtual one, so a headless run mixes exactly the time it ran).
std::unique_ptr<AudioOutput> MakeHeadlessAudioOutput() {
    return std::make_unique<AudioOutput_Null>(&PlatformGetClock());
}

// The sound output otherwise: an SDL device, or, when SDL audio cannot open one, the null
// output at real pace (said once), so the game runs the same without a device, silent.
class AudioOutput_DeviceOrSilence final : public AudioOutput {
public:
    bool Open(int32_t driver, uint32_t sampleRate, uint32_t channels, uint32_t blockFrames, PullFunction pull,
              void* user) override {
        mpOutput = std::make_unique<AudioOutput_SDL>();
        if (mpOutput->Open(driver, sampleRate, channels, blockFrames, pull, user)) {
            return true;
        }
        // The sound system opens its output on its audio thread, which SDL did not make and
        // which touches no window: the error text SDL kept for it would never be freed.
        mpOutput.reset();
        AudioOutput_SDL::ReleaseCallingThreadState();
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "engine: no audio device opens; the game runs silent\n");
            std::fflush(stderr);
        }
        mpOutput = std::make_unique<AudioOutput_Null>(&PlatformGetClock());
        return mpOutput->Open(0, sampleRate, channels, blockFrames, pull, user);
    }
    void Start() override {
        if (mpOutput) {
            mpOutput->Start();
        }
    }
    void Close() override {
        if (mpOutput) {
            mpOutput->Close();
        }
    }
    bool IsLost() const override { return mpOutput && mpOutput->IsLost(); }
    int32_t GetDriverCount() const override { return mpOutput ? mpOutput->GetDriverCount() : 1; }

private:
    std::unique_ptr<AudioOutput> mpOutput;
};

std::unique_ptr<AudioOutput> MakeDeviceAudioOutput() {
    return std::make_unique<AudioOutput_DeviceOrSilence>();
}

// Headless waits: a yield or a wait for a message is one frame of 1/60 s, a sleep its length.
// (A wait until a message cannot block here: nothing else runs the clock.)
void HeadlessWait(int32_t milliseconds) {
    if (milliseconds > 0) {
        gHeadlessClock.AdvanceMs(static_cast<uint64_t>(milliseconds));
    } else {
        gHeadlessClock.AdvanceFrame();
    }
}

// Whether a window system is there to open the game window on.
bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// Waits of a run on the system clock without a window system: nothing but the engine posts
// messages, so a wait for one while the game runs is a frame's sleep rather than a block that
// nothing would end; a suspended application blocks until a message is posted.
std::mutex gPostedLock;
std::condition_variable gPosted;
bool gbPosted = false;

void WakeSystemWait() {
    {
        std::lock_guard<std::mutex> lock(gPostedLock);
        gbPosted = true;
    }
    gPosted.notify_one();
}

void SystemWait(int32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == PlatformApplication::kWaitUntilMessage) {
        std::unique_lock<std::mutex> lock(gPostedLock);
        gPosted.wait(lock, [] { return gbPosted || PlatformApplication::GetQueuedCount() != 0; });
        gbPosted = false;
        return;
    }
    const int32_t sleep = milliseconds > 0 ? milliseconds : 16;
    usleep(static_cast<useconds_t>(sleep) * 1000u);
}

// The names of the scenes open now, in their order.
std::vector<std::string> OpenSceneNames() {
    std::vector<std::string> names;
    for (const Scene& scene : Scene::GetOpenScenes()) {
        names.emplace_back(scene.GetName().c_str());
    }
    return names;
}

bool ResolveSdlWindow(void* nativeSurface, GFXDevice_GL::NativeWindow& out) {
    SdlX11Window window;
    if (!SdlGetX11Window(static_cast<SDL_Window*>(nativeSurface), window)) {
        return false;
    }
    out.mpX11Display = window.mpDisplay;
    out.mX11Window = window.mWindow;
    out.mVisualId = window.mVisualId;
    return true;
}

// The OpenGL device: on the game window's display when there is a window, else headless.
// When none can be made the reason goes to the standard error stream; a --gl run then ends
// with the render layer's message, a windowed run without --gl draws with the null device.
std::unique_ptr<GFXDevice> MakeGLDevice() {
    std::string whyNot;
    bool noDisplay = false;
    const RenderDevice::WindowHooks& hooks = RenderDevice::GetWindowHooks();
    void* surface = hooks.mpGetNativeSurface != nullptr ? hooks.mpGetNativeSurface() : nullptr;
    std::unique_ptr<GFXDevice> device =
        surface != nullptr ? GFXDevice_GL::CreateForWindow(surface, &ResolveSdlWindow, whyNot)
                           : GFXDevice_GL::CreateHeadless(whyNot, noDisplay);
    if (device == nullptr) {
        std::fprintf(stderr, "engine: the OpenGL device could not be made: %s\n", whyNot.c_str());
        std::fflush(stderr);
        if (!gOptions.mbGL) {
            return PlatformCreateGraphicsDevice();
        }
    }
    return device;
}

// Reads the back buffer of the frame just submitted and writes it to the screenshot file as
// an RGB PNG: the render thread is parked (every submitted frame drawn) while a staging copy
// is read. The file is written beside its place and renamed over it once complete, so a
// failed write leaves an older screenshot as it was.
void WriteScreenshot() {
    GFXDevice* device = RenderDevice::GetDevice();
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    const char* why = nullptr;
    if (device == nullptr || width <= 0 || height <= 0) {
        why = "there is no back buffer";
    } else if (dynamic_cast<GFXDevice_GL*>(device) == nullptr) {
        // A windowed run whose OpenGL device could not be made draws with the null device,
        // whose back buffer holds nothing.
        why = "the engine draws with the null device, which draws nothing";
    }
    std::vector<uint8_t> rgb;
    if (why == nullptr) {
        // A frame that came back for a retry (its programs' completions are the main thread's
        // to run) is queued again first, so the suspend below waits for it to be drawn too.
        RenderThread::Flush();
        RenderThread::Suspend();
        const bool read = ScreenshotReadRgb(*device, device->GetBackBuffer(), width, height, rgb);
        RenderThread::Resume();
        if (!read) {
            why = "the back buffer could not be read";
        } else if (!ScreenshotWritePng(gOptions.mScreenshot, width, height, rgb)) {
            why = "the file could not be written";
        }
    }
    if (why != nullptr) {
        std::fprintf(stderr, "engine: start %d: the screenshot %s was not written: %s\n", gStart,
                     gOptions.mScreenshot.c_str(), why);
        std::fflush(stderr);
        gFailed = true;
        return;
    }
    std::printf("engine: start %d: screenshot of frame %lld written to %s (%d x %d)\n", gStart,
                static_cast<long long>(gFramesThisStart), gOptions.mScreenshot.c_str(), width, height);
    std::fflush(stdout);
}

// The null device of a --draw-log-hash or --draw-log run: it hashes its context calls, and
// keeps their lines only when they are to be written.
std::unique_ptr<GFXDevice> MakeHashingNullDevice() {
    auto device = std::make_unique<GFXDevice_Null>();
    device->SetCallLogMode(gOptions.mDrawLog.empty() ? GFXDevice_Null::CallLogMode::HashOnly
                                                     : GFXDevice_Null::CallLogMode::Lines);
    // Shaders and textures are made on job threads in no fixed order: the log numbers objects
    // by their first use instead of by their ids.
    device->SetOrderedLogIds(true);
    return device;
}

// Prints the hash of the null device's context calls so far. The draw-log run renders on the
// main thread, so every submitted frame is drawn before the loop calls this: the hash covers
// whole frames.
void PrintDrawLogHash() {
    auto* device = dynamic_cast<GFXDevice_Null*>(RenderDevice::GetDevice());
    if (device == nullptr) {
        std::fprintf(stderr, "engine: no null device to hash the draw log of\n");
        return;
    }
    const uint64_t hash = device->GetCallLogHash();
    std::printf("engine: start %d: draw log hash after frame %lld: %016llx\n", gStart,
                static_cast<long long>(gFramesThisStart), static_cast<unsigned long long>(hash));
    std::fflush(stdout);
}

// Writes lines, each ended by a line feed, to path through a file beside it that is renamed over
// it once complete, so that a failed write leaves what path held as it was. Null when written,
// else why not.
const char* WriteLinesReplacing(const std::string& path, const std::vector<std::string>& lines) {
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        return "the file beside it could not be made";
    }
    bool written = true;
    for (const std::string& line : lines) {
        written = written && std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                  std::fputc('\n', file) != EOF;
    }
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(partial.c_str());
        return "the file could not be written";
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return "the file could not replace the old one";
    }
    return nullptr;
}

// Writes the null device's call lines so far to the --draw-log file, then its live textures.
// Like the hash, the calls cover whole frames: the run renders on the main thread. Textures are
// made on job threads in no fixed order, so their lines are sorted.
void WriteDrawLog() {
    auto* device = dynamic_cast<GFXDevice_Null*>(RenderDevice::GetDevice());
    std::vector<std::string> lines = device != nullptr ? device->GetCallLog() : std::vector<std::string>();
    const size_t callCount = lines.size();
    if (device != nullptr) {
        static const char* const kKinds[] = {"2D", "array", "cube", "3D"};
        std::vector<std::string> textures;
        for (const GFXTextureDesc& desc : device->GetLiveTextures()) {
            const auto kind = static_cast<uint32_t>(desc.mKind);
            char line[160];
            std::snprintf(line, sizeof(line), "Live texture %s %d %u %u %u %u 0x%x",
                          kind < 4 ? kKinds[kind] : "?", static_cast<int32_t>(desc.mFormat), desc.mWidth,
                          desc.mHeight, desc.mDepthOrSlices, desc.mMipCount, desc.mBindFlags);
            textures.emplace_back(line);
        }
        std::sort(textures.begin(), textures.end());
        lines.insert(lines.end(), textures.begin(), textures.end());
    }
    const char* why =
        device == nullptr ? "there is no null device" : WriteLinesReplacing(gOptions.mDrawLog, lines);
    if (why != nullptr) {
        std::fprintf(stderr, "engine: start %d: the draw log %s was not written: %s\n", gStart,
                     gOptions.mDrawLog.c_str(), why);
        std::fflush(stderr);
        gFailed = true;
        return;
    }
    std::printf("engine: start %d: draw log of frame %lld written to %s (%zu calls, %zu textures)\n", gStart,
                static_cast<long long>(gFramesThisStart), gOptions.mDrawLog.c_str(), callCount,
                lines.size() - callCount);
    std::fflush(stdout);
}

// A script's path as the report shows it: relative to the game folder when inside it.
std::string ShownPath(const char* path) {
    const std::string text = path != nullptr ? path : "";
    if (!gGameFolder.empty() && text.size() > gGameFolder.size() + 1 &&
        text.compare(0, gGameFolder.size(), gGameFolder) == 0 && text[gGameFolder.size()] == '/') {
        return text.substr(gGameFolder.size() + 1);
    }
    return text;
}

// Why there is no cipher key: the setting was missing, or it gave none. (The setting itself is
// gone from the environment by now: start-up took it.)
const char* NoKeyReason() {
    switch (CryptoKeys::GetCipherKeySetting()) {
    case CryptoKeys::Setting::eMalformed:
        return "there is no cipher key (ENGINE_CIPHER_KEY is not a key: hexadecimal digits, two a "
               "byte, at most 256 bytes, the first not zero)";
    case CryptoKeys::Setting::eGiven:
        // A key ends at its first zero byte, so one whose first byte is zero is empty.
        return "there is no cipher key (ENGINE_CIPHER_KEY begins with a zero byte, where a key ends)";
    case CryptoKeys::Setting::eNotGiven:
        break;
    }
    return "there is no cipher key (ENGINE_CIPHER_KEY is not set)";
}

// Whether path names a resource description script (those are run as boot scripts too).
bool IsDescription(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.compare(0, 4, "_res") == 0 && ResourceFramer::IsDescriptionScript(String(file.c_str()));
}

// Whether the game folder (the working directory) holds a file at the relative path shown.
bool InGameFolder(const std::string& shown) {
    struct stat status {};
    return !shown.empty() && shown[0] != '/' && stat(shown.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Every script the engine loads: the ones that load are this start's scripts; the others are
// reported with the reason on the standard error stream, and so is an error that stopped one
// of the engine's own runs of a script part way (the engine itself drops it).
void NoteScript(const char* path, ScriptManager::LoadResult result, const char* detail) {
    using Result = ScriptManager::LoadResult;
    const std::string shown = ShownPath(path);
    std::string why;
    switch (result) {
    case Result::eLoaded:
        gScriptsRun.push_back(shown);
        return;
    case Result::eRunFailed:
        gScriptsStopped.push_back(shown);
        std::fprintf(stderr, "engine: start %d: script %s stopped by an error: %s\n", gStart, shown.c_str(),
                     detail != nullptr ? detail : "");
        std::fflush(stderr);
        return;
    case Result::eNotFound:
        // Scripts are found through the resource locations only: a file of the game folder is
        // among them once a resource description script has mapped the folder. When that
        // script could not run, its reason is the cause.
        if (!InGameFolder(shown)) {
            why = "it was not found";
        } else if (!gDescriptionRefused.empty()) {
            why = "it was not found: the file is in the game folder, but the resource description script "
                  "that maps the folder did not run: " +
                  gDescriptionRefused;
        } else {
            why = "it was not found: the file is in the game folder, but no resource location maps it "
                  "there (a resource description script maps the folder)";
        }
        break;
    case Result::eReadFailed:
        why = "it could not be read";
        break;
    case Result::eNotEnciphered:
        why = "it is not enciphered (the engine runs scripts enciphered with its key only; "
              "the script_encipher tool enciphers them)";
        break;
    case Result::eNoKey:
        why = std::string("it is enciphered and ") + NoKeyReason();
        break;
    case Result::eWrongKey:
        why = "it does not decipher with the key in ENGINE_CIPHER_KEY (a wrong key)";
        break;
    case Result::eSyntaxError:
        why = std::string("it does not compile: ") + (detail != nullptr ? detail : "");
        break;
    }
    std::fprintf(stderr, "engine: start %d: script %s not run: %s\n", gStart, shown.c_str(), why.c_str());
    std::fflush(stderr);
    if (gDescriptionRefused.empty() && IsDescription(shown)) {
        gDescriptionRefused = shown + ": " + why;
    }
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

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += text.empty() ? "" : ", ";
        text += name;
    }
    return text.empty() ? std::string("none") : text;
}

std::string EnabledSets() {
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectAll(sets);
    std::vector<std::string> names;
    for (const auto& entry : sets) {
        const Ptr<ResourcePatchSet>& set = entry.second;
        if (set && set->IsEnabled()) {
            names.push_back(SetName(*set));
        }
    }
    return Joined(names);
}

bool Listed(const std::vector<std::string>& scripts, const std::string& script) {
    return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
}

// The boot script of this start: the script the engine names as current, when it ran to its
// end in this start and is not a resource description script. Without one, whether another
// script of the game was stopped by an error.
std::string BootScript() {
    const std::string current = ShownPath(ScriptManager::GetCurrentScriptName().c_str());
    if (Listed(gScriptsRun, current) && !Listed(gScriptsStopped, current) && !IsDescription(current)) {
        return current;
    }
    const bool stopped = std::any_of(gScriptsStopped.begin(), gScriptsStopped.end(),
                                     [](const std::string& script) { return !IsDescription(script); });
    return stopped ? std::string("(none ran to its end)") : std::string(kNoBootScript);
}

// The quit this program posts for the start being run, when one is due now: a signal asked
// for it; the frame after the next pump would be past the limit (the quit message is taken by
// the pump of the pass after the next frame, so it goes out after frame N - 1, before the first
// frame for N of 1); or, without a limit, the first frame that took the boot script from the
// script manager ran no boot script of the game.
QuitReason DueQuit() {
    if (TerminationSignals::Received() != 0) {
        return QuitReason::eSignal;
    }
    if (gOptions.mFrames >= 0) {
        return gFramesThisStart + 1 >= gOptions.mFrames ? QuitReason::eFrameLimit : QuitReason::eNone;
    }
    if (gFramesThisStart > 0 && !gBootScriptChecked && ScriptManager::GetBootScript().empty()) {
        gBootScriptChecked = true;
        if (BootScript() == kNoBootScript) {
            return QuitReason::eNoGame;
        }
    }
    return QuitReason::eNone;
}

// Posts the window's quit once a start when one is due: the run ends as the window's Quit ends
// it, through the frame loop and the engine's shut-down.
void PostQuitWhenDue() {
    if (gQuitPosted != QuitReason::eNone) {
        return;
    }
    const QuitReason reason = DueQuit();
    if (reason == QuitReason::eNone) {
        return;
    }
    if (reason == QuitReason::eSignal) {
        std::fprintf(stderr, "engine: %s: the run ends as a quit does (a second signal ends it at once)\n",
                     TerminationSignals::Name(TerminationSignals::Received()));
        std::fflush(stderr);
    }
    if (GameWindow* window = GameWindow::GetGlobal()) {
        window->Quit();
    } else {
        PlatformApplication::PostMessage(PlatformMessage{PlatformMessage::kQuit, 1, 0});
    }
    gQuitPosted = reason;
}

// Once per pass of the application loop, after its frame: counts the frames of this start and
// notes the scenes open. A restart begins the count again.
void CountFrames(void*) {
    if (GameEngine::IsRestartRequested()) {
        gFramesThisStart = 0;
        gQuitPosted = QuitReason::eNone;
        gBootScriptChecked = false;
    } else {
        ++gFramesThisStart;
        if (!gOptions.mScreenshot.empty() && gFramesThisStart == gOptions.mFrames) {
            WriteScreenshot();
        }
        if (gOptions.mbDrawLogHash && gFramesThisStart == gOptions.mFrames) {
            PrintDrawLogHash();
        }
        if (!gOptions.mDrawLog.empty() && gFramesThisStart == gOptions.mFrames) {
            WriteDrawLog();
        }
    }
    gScenesAtLastFrame = OpenSceneNames();
    PostQuitWhenDue();
}

void ReportPass(const GameEngine::PassReport& report) {
    if (!report.mbStarted) {
        std::printf("engine: start %d did not start\n", report.mPass);
        std::fprintf(stderr, "engine: start %d: the engine did not start, so the game did not run\n",
                     report.mPass);
        gFailed = true;
    } else {
        const std::string boot = BootScript();
        if (boot == kNoBootScript) {
            // Nothing of the game ran: the scripts named above say why.
            std::fprintf(stderr, "engine: start %d: the game did not run: its boot script did not run\n",
                         report.mPass);
            gFailed = true;
        }
        std::printf("engine: start %d: sets enabled: %s\n", report.mPass, EnabledSets().c_str());
        std::printf("engine: start %d: scripts run: %s\n", report.mPass, Joined(gScriptsRun).c_str());
        std::printf("engine: start %d: boot script %s; game name \"%s\"\n", report.mPass, boot.c_str(),
                    GameEngine::GetGameName());
        std::string why = "window closed";
        if (report.mbRestartRequested) {
            why = "restart requested";
        } else if (gQuitPosted == QuitReason::eFrameLimit) {
            why = "frame limit reached";
        } else if (gQuitPosted == QuitReason::eSignal) {
            why = std::string(TerminationSignals::Name(TerminationSignals::Received())) + " received";
        } else if (gQuitPosted == QuitReason::eNoGame) {
            why = "the game did not run";
        }
        std::printf("engine: start %d ran %d frames and ended: %s\n", report.mPass, report.mFrames,
                    why.c_str());
        std::printf("engine: start %d: scenes open at its last frame: %s; after the run: %s\n", report.mPass,
                    Joined(gScenesAtLastFrame).c_str(), Joined(OpenSceneNames()).c_str());
        if (SoundSystem* sound = SoundSystem::Get()) {
            // The buses the audio thread reported, and where they came from.
            std::printf("engine: start %d: sound: %s, %zu buses %s\n", report.mPass,
                        !sound->IsAudioAvailable()   ? "unavailable"
                        : sound->IsEventSystemMode() ? "event-system mode"
                                                     : "low-level mode",
                        sound->GetBusCount(),
                        sound->IsEventSystemMode()     ? "from the banks"
                        : sound->IsBusesFromResource() ? "from master.audiobus"
                                                       : "built in");
            // The channels the start played: started on the audio thread, and ended there.
            std::printf("engine: start %d: sound: %llu channels started, %llu ended\n", report.mPass,
                        static_cast<unsigned long long>(sound->GetChannelsStarted()),
                        static_cast<unsigned long long>(sound->GetChannelsEnded()));
        }
        if (CVPlatform* platform = CVPlatform::Get()) {
            const String folder = platform->GetUserFolderPath(String("default"));
            if (!folder.empty()) {
                std::printf("engine: preferences: %sprefs.prop\n", folder.c_str());
            }
        }
        // Said once a run: a restart would find the same.
        static bool sStorageProblemSaid = false;
        if (const String& problem = EnginePreferences::GetStorageProblem();
            !problem.empty() && !sStorageProblemSaid) {
            std::fprintf(stderr, "engine: preferences: %s\n", problem.c_str());
            sStorageProblemSaid = true;
        }
        // The play statistics the preferences hold: a session (a run of the program, restarts
        // included) adds its own when it ends.
        if (PropertySet* preferences = GameEngine::GetPreferences().GetObject()) {
            const int32_t* sessions =
                preferences->GetKeyValue<int32_t>(Symbol(EnginePreferences::kLaunchCountKey));
            const float* played =
                preferences->GetKeyValue<float>(Symbol(EnginePreferences::kAccumulatedTimeKey));
            std::printf("engine: start %d: earlier sessions in the preferences: %d, with %.2f s of game time "
                        "(this session's are added when it ends)\n",
                        report.mPass, sessions != nullptr ? *sessions : 0,
                        played != nullptr ? static_cast<double>(*played) : 0.0);
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    gScriptsRun.clear();
    gScriptsStopped.clear();
    gScenesAtLastFrame.clear();
    gDescriptionRefused.clear();
    gStart = report.mPass + 1;
}

// Takes the cipher and partner keys out of the environment and overwrites their text where the
// process's environment began. Only for main's first lines: the entries then still point into
// that block, which belongs to the process and is writable.
void TakeKeysFromEnvironment() {
    char* const values[] = {std::getenv(CryptoKeys::kCipherKeyVariable),
                            std::getenv(CryptoKeys::kHmacKeyVariable)};
    CryptoKeys::TakeFromEnvironment();
    for (char* value : values) {
        if (value != nullptr) {
            volatile char* text = value;
            for (size_t i = 0, length = std::strlen(value); i < length; ++i) {
                text[i] = '\0';
            }
        }
    }
}

// Reads the options; false (with the reason on the standard error stream) when they are wrong.
bool ParseOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--help" || option == "-h") {
            gOptions.mbHelp = true;
        } else if (option == "--headless") {
            gOptions.mbHeadless = true;
        } else if (option == "--gl") {
            gOptions.mbGL = true;
        } else if (option == "--draw-log-hash") {
            gOptions.mbDrawLogHash = true;
        } else if (option == "--draw-log") {
            if (!hasValue || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "engine: --draw-log needs the file to write\n%s", kUsage);
                return false;
            }
            gOptions.mDrawLog = argv[++i];
        } else if (option == "--screenshot") {
            if (!hasValue || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "engine: --screenshot needs the file to write\n%s", kUsage);
                return false;
            }
            gOptions.mScreenshot = argv[++i];
        } else if (option == "--game") {
            // An empty value names no folder: it would leave the run in the folder it was
            // started from, which the engine would then search as the game.
            if (!hasValue || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "engine: --game needs the game folder\n%s", kUsage);
                return false;
            }
            gOptions.mGameFolder = argv[++i];
        } else if (option == "--quality-levels") {
            // Digits 0 to 4 separated by commas, at least one.
            const std::string list = hasValue ? argv[i + 1] : "";
            uint32_t mask = 0;
            bool valid = !list.empty();
            for (size_t c = 0; c < list.size() && valid; ++c) {
                const bool digit = list[c] >= '0' && list[c] <= '4';
                valid = c % 2 == 0 ? digit : list[c] == ',';
                mask |= digit ? 1u << (list[c] - '0') : 0u;
            }
            if (!valid || list.back() == ',') {
                std::fprintf(stderr, "engine: --quality-levels needs levels 0 to 4, comma-separated\n%s",
                             kUsage);
                return false;
            }
            ++i;
            gOptions.mQualityLevels = mask;
        } else if (option == "--frames") {
            char* end = nullptr;
            errno = 0;
            const long long frames = hasValue ? std::strtoll(argv[i + 1], &end, 10) : -1;
            if (!hasValue || errno != 0 || end == argv[i + 1] || *end != '\0' || frames < 0) {
                std::fprintf(stderr, "engine: --frames needs a count of 0 or more\n%s", kUsage);
                return false;
            }
            ++i;
            gOptions.mFrames = frames == 0 ? -1 : frames;
        } else {
            std::fprintf(stderr, "engine: unknown option %s\n%s", option.c_str(), kUsage);
            return false;
        }
    }
    if (gOptions.mbDrawLogHash && (gOptions.mFrames < 1 || gOptions.mbGL)) {
        std::fprintf(stderr,
                     "engine: --draw-log-hash needs --frames N (1 or more) and the null device (no --gl)\n%s",
                     kUsage);
        return false;
    }
    if (!gOptions.mDrawLog.empty() && (gOptions.mFrames < 1 || gOptions.mbGL)) {
        std::fprintf(stderr,
                     "engine: --draw-log needs --frames N (1 or more) and the null device (no --gl)\n%s",
                     kUsage);
        return false;
    }
    if (!gOptions.mScreenshot.empty() && gOptions.mFrames < 1) {
        std::fprintf(stderr, "engine: --screenshot needs --frames N (1 or more): the last frame is taken\n%s",
                     kUsage);
        return false;
    }
    return true;
}

// The executable's full path; empty when the system does not say.
std::string ExecutablePath() {
    char buffer[PATH_MAX + 1];
    return PlatformGetExecutablePath(buffer, sizeof(buffer)) != 0 ? std::string(buffer) : std::string();
}

// Whether path is a folder of this user's that no one else may write to (checked without
// following a link at its end): a lock file made there cannot be planted or replaced by another
// user.
bool IsPrivateFolder(const std::string& path) {
    struct stat status {};
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder of the lock files: the session's runtime folder (XDG_RUNTIME_DIR) when it is
// private; else a private folder of the user's in the temporary folder, made on first use.
// Empty when neither is private.
std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsPrivateFolder(runtime)) {
        return runtime;
    }
    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") +
                               "/engine-" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder : std::string();
}

// The single-instance lock: whether it was taken, another process holds it, or the check could
// not be made (the program then runs).
struct InstanceLock {
    enum Result { eTaken, eHeld, eNoCheck } mResult = eNoCheck;
    std::string mHolder; // eHeld: the holder's note (its process id); eNoCheck: why not
};

// The holder's note in the lock file, as printable text (at most a line).
std::string ReadHolderNote(int descriptor) {
    char text[128];
    const ssize_t length = pread(descriptor, text, sizeof(text) - 1, 0);
    std::string note;
    for (ssize_t i = 0; i < length && text[i] != '\n'; ++i) {
        note += text[i] >= ' ' && text[i] < 127 ? text[i] : '?';
    }
    return note;
}

// Takes the single-instance lock of the executable at executablePath: a lock file named after
// the executable's base name and a hash of its full path, so two programs of one name (two
// builds, two checkouts) do not refuse each other, while the same executable started twice
// does. The descriptor stays open (and locked) for the life of the process; the system frees
// the lock when the process dies, however it dies. The file holds the holder's process id.
InstanceLock TakeInstanceLock(const std::string& executablePath) {
    InstanceLock lock;
    const size_t slash = executablePath.rfind('/');
    if (executablePath.empty() || slash == std::string::npos) {
        lock.mHolder = "the system does not say which executable this is";
        return lock;
    }
    const std::string folder = LockFolder();
    if (folder.empty()) {
        lock.mHolder = "no private runtime or temporary folder of this user for the lock file";
        return lock;
    }
    char hash[24];
    std::snprintf(hash, sizeof(hash), "%016llx",
                  static_cast<unsigned long long>(Symbol(executablePath.c_str()).GetCRC()));
    const std::string path = folder + "/" + executablePath.substr(slash + 1) + "-" + hash + ".lock";
    // No link is followed, and nothing but a regular file of this user's is used.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != geteuid()) {
        lock.mHolder = path + " cannot be used as a lock file";
        if (descriptor >= 0) {
            close(descriptor);
        }
        return lock;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            lock.mHolder = path + " cannot be locked: " + std::strerror(errno);
            close(descriptor);
            return lock;
        }
        lock.mResult = InstanceLock::eHeld;
        lock.mHolder = ReadHolderNote(descriptor);
        close(descriptor);
        return lock;
    }
    const std::string note = "process " + std::to_string(getpid()) + "\n";
    if (ftruncate(descriptor, 0) != 0 || pwrite(descriptor, note.data(), note.size(), 0) < 0) {
        // The lock holds without the note; a second instance then names no process.
    }
    lock.mResult = InstanceLock::eTaken;
    return lock;
}

} // namespace

int main(int argc, char** argv) {
    // First, while this is the only thread: the keys leave the environment before anything could
    // start a program that would inherit them (a game script's os.execute or io.popen, a
    // launched program), and their text is wiped from the block the process started with (which
    // the system would otherwise go on showing as the process's environment).
    TakeKeysFromEnvironment();
    if (!ParseOptions(argc, argv)) {
        return 2;
    }
    RenderConfig::SetRunningPlatformQualityLevels(gOptions.mQualityLevels);
    if (gOptions.mbHelp) {
        std::fputs(kUsage, stdout);
        std::fputs(
            "  --game DIR   the game folder (default: the working directory)\n"
            "  --frames N   end each start after N frames (0: no limit, as without the option)\n"
            "  --headless   no window and no network; a virtual clock of 1/60 s a frame\n"
            "  --gl         draw with OpenGL also without a window (with a window it always does)\n"
            "  --screenshot FILE  write the last frame's back buffer to FILE as a PNG\n"
            "  --draw-log-hash  print the hash of the null device's calls after the last frame\n"
            "  --draw-log FILE  write the null device's calls and textures to FILE after the last frame\n"
            "  --quality-levels LIST  the render quality levels allowed (0 best to 4 lowest, e.g. 0,1,2)\n"
            "  --help       this text\n"
            "environment:\n"
            "  ENGINE_CIPHER_KEY  the key of the game's enciphered scripts: hex digits, two a byte\n"
            "  ENGINE_HMAC_KEY    the partner key where the game needs one: 64 lowercase hex digits\n",
            stdout);
        return 0;
    }
    const std::string executable = ExecutablePath();
    const InstanceLock lock = TakeInstanceLock(executable);
    if (lock.mResult == InstanceLock::eHeld) {
        std::fprintf(stderr, "engine: another instance of %s is running (%s); this one ends\n",
                     executable.c_str(),
                     lock.mHolder.empty() ? "it does not say its process" : lock.mHolder.c_str());
        return 0;
    }
    if (lock.mResult == InstanceLock::eNoCheck) {
        std::fprintf(stderr, "engine: no single-instance check: %s\n", lock.mHolder.c_str());
    }
    // Before SDL is started: SDL puts handlers of its own only where a signal has the default
    // action, so these stay the program's.
    TerminationSignals::Install();
    const bool window = !gOptions.mbHeadless && HasDisplay() && GameWindow_SDL::IsVideoAvailable();
    gbWindow = window;
    if (!gOptions.mScreenshot.empty() && !gOptions.mbGL && !window) {
        // Without a window the null device draws, and its back buffer holds nothing.
        std::fprintf(stderr,
                     "engine: --screenshot needs the OpenGL device: give --gl (without a window the "
                     "null device draws, which draws nothing)\n%s",
                     kUsage);
        return 2;
    }
    // A relative screenshot or draw-log path names a file of the folder the program was started
    // in, not of the game folder it changes into.
    char startedIn[PATH_MAX + 1];
    const bool knowStart = getcwd(startedIn, sizeof(startedIn)) != nullptr;
    for (std::string* path : {&gOptions.mScreenshot, &gOptions.mDrawLog}) {
        if (!path->empty() && (*path)[0] != '/' && knowStart) {
            *path = std::string(startedIn) + "/" + *path;
        }
    }
    if (!gOptions.mGameFolder.empty() && chdir(gOptions.mGameFolder.c_str()) != 0) {
        std::fprintf(stderr, "engine: cannot enter the game folder %s: %s\n", gOptions.mGameFolder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // In the game folder, where the dumps are written and old ones are pruned, and before
    // anything of the engine runs, so that a crash anywhere after this leaves a dump.
    CrashHandler::Install();
    char folder[PATH_MAX + 1];
    gGameFolder = getcwd(folder, sizeof(folder)) != nullptr ? folder : "";
    std::printf("engine: game folder %s\n", gGameFolder.empty() ? "?" : gGameFolder.c_str());
    std::fflush(stdout);

    GameEngine::SetExecutablePath(executable.c_str());
    CVPlatform::SetFactory(&MakePlatform);
    // The voting client reaches the network through the system's sockets, except in a headless
    // run, which has no network. Nothing in the engine connects it.
    static PlatformTcp_Linux tcp;
    if (!gOptions.mbHeadless) {
        CCorvNetCore::SetTcpService(&tcp);
    }
    // Sound plays through SDL when a device opens; headless, it is mixed at the virtual pace.
    AudioOutput::SetFactory(gOptions.mbHeadless ? &MakeHeadlessAudioOutput : &MakeDeviceAudioOutput);
    if (gOptions.mbDrawLogHash || !gOptions.mDrawLog.empty()) {
        RenderDevice::SetDeviceFactory(&MakeHashingNullDevice);
        // Frames are drawn on the main thread as they are submitted: which of the pooled
        // upload buffers a frame takes then does not depend on how far a render thread got.
        RenderThread::SetMultithreaded(false);
        // Shader programs are made on job threads, and a draw whose program is not ready when
        // its frame executes is left out. Waiting for every creation before a frame executes
        // makes the first frame that asks for a program draw it in every run, however busy the
        // machine is.
        RenderThread::Hooks hooks = RenderThread::GetHooks();
        hooks.mpBeforeExecute = &EffectSystem::WaitForPendingJobs;
        RenderThread::SetHooks(hooks);
    } else if (gOptions.mbGL || window) {
        RenderDevice::SetDeviceFactory(&MakeGLDevice);
        if (gOptions.mbHeadless) {
            // A headless run repeats exactly, its pictures too: each frame waits for the shader
            // programs still being made before it is drawn, so that a busy machine leaves out
            // no draw whose program a quiet one would have had ready.
            RenderThread::Hooks hooks = RenderThread::GetHooks();
            hooks.mpBeforeExecute = &EffectSystem::WaitForPendingJobs;
            RenderThread::SetHooks(hooks);
        }
    }
    // Movies are played by the FFmpeg player, which only this program links.
    HLSPlayer_MediaEngine::SetPlayerFactory(&MoviePlayer::Create);
    if (gOptions.mbHeadless) {
        PlatformSetClock(&gHeadlessClock);
        // Script timers and other counter readings convert with the installed clock's rate.
        PerfCounterInitFrequency();
        PlatformApplication::SetWaitHook(&HeadlessWait);
        // Movies follow the engine's time too, so a headless run shows the same frames each time.
        HLSPlayer_MediaEngine::SetEngineClock(true);
    } else if (window) {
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
        if (HasDisplay()) {
            // The settings name a display that cannot be opened: say so rather than run without
            // the window the user expects.
            std::fprintf(stderr,
                         "engine: the display that DISPLAY or WAYLAND_DISPLAY names cannot be opened; "
                         "the game runs without a window, on the real clock\n");
            std::fflush(stderr);
        }
        PlatformApplication::SetWaitHook(&SystemWait);
        PlatformApplication::SetWakeHook(&WakeSystemWait);
    }
    PlatformApplication::AddIdleHandler(&CountFrames, nullptr);
    GameEngine::SetPassObserver(&ReportPass);
    ScriptManager::SetLoadObserver(&NoteScript);
    PostQuitWhenDue();

    int32_t exitCode = GameEngine::RunWithRestarts(nullptr);
    if (const int signal = TerminationSignals::Received(); signal != 0) {
        exitCode = 128 + signal;
        std::fprintf(stderr, "engine: %s ended the run: exit code %d\n", TerminationSignals::Name(signal),
                     exitCode);
        std::fflush(stderr);
    } else if (exitCode == 0 && gFailed) {
        exitCode = 1; // the reasons were said as they came
    }
    std::printf("engine: exit code %d\n", exitCode);
    PlatformEndProcess(exitCode);
}
