// Helpers of the tests that run the engine program itself:
// - EngineProgram: a folder of the test's own with the documents, configuration and runtime
//   folders the program is pointed at and a copy of the program (an executable of the test's
//   own: the single-instance lock is the executable's, so another test running the engine at
//   the same time holds no lock on it); runs the
//   program with arguments, a working folder and environment changes, and gives its exit code
//   and both output streams; a started program can be waited for until a line of its output
//   comes, and until it ends, both with a guard against a hang;
// - GameFolder: a game folder of the test's: scripts enciphered with a key of the test's choice
//   (or left plain), the resource description that maps the folder as the sample's does, and
//   files written by the test;
// - WriteEmptyScene: a scene file without agents, written by the engine's own writer (for
//   tests of the program's wiring, not of the file's stored form);
// - dump files: the name and header of the crash handler's dumps.
#pragma once

#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include "CrashHandler.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace engine_program_test {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteBytes(const fs::path& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// What one run of the program did.
struct ProgramRun {
    int mExitCode = -1; // -1 when it did not exit by itself
    std::string mOut;
    std::string mErr;
};

class EngineProgram {
public:
    // A variable set to a value, or removed (a null value).
    using Change = std::pair<std::string, const char*>;

    // The folder is made afresh; the name tells the runs of different tests apart.
    explicit EngineProgram(const std::string& name) {
        mRoot = fs::temp_directory_path() / ("engine_program_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(mRoot);
        for (const char* folder : {"documents", "config", "runtime"}) {
            fs::create_directories(mRoot / folder);
        }
        fs::permissions(mRoot / "runtime", fs::perms::owner_all);
        mProgram = mRoot / "engine";
        fs::copy_file(ENGINE_PROGRAM, mProgram);
    }
    ~EngineProgram() { fs::remove_all(mRoot); }
    EngineProgram(const EngineProgram&) = delete;
    EngineProgram& operator=(const EngineProgram&) = delete;

    const fs::path& Root() const { return mRoot; }

    // Long enough for any run of a test on a loaded machine under the sanitizers: a guard
    // against a program that hangs, never the time a test expects to wait.
    static constexpr double kGuardSeconds = 300.0;

    // Starts the program in workingFolder (the root when empty) with the test's folders and the
    // environment changes; its standard streams go to files of the root named after tag. It
    // starts with SIGINT and SIGTERM at their default actions (those in ignoredSignals ignored)
    // and no signal blocked, whatever the test program was started with.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& tag,
                const std::vector<Change>& environment = {}, const fs::path& workingFolder = {},
                const std::vector<int>& ignoredSignals = {}) {
        const fs::path out = mRoot / (tag + ".out");
        const fs::path err = mRoot / (tag + ".err");
        const pid_t child = fork();
        if (child == 0) {
            for (const int signal : {SIGINT, SIGTERM}) {
                struct sigaction action {};
                const bool ignored =
                    std::find(ignoredSignals.begin(), ignoredSignals.end(), signal) != ignoredSignals.end();
                action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
                sigaction(signal, &action, nullptr);
            }
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setenv("XDG_DOCUMENTS_DIR", (mRoot / "documents").c_str(), 1);
            setenv("HOME", mRoot.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (mRoot / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (mRoot / "runtime").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            for (const Change& change : environment) {
                if (change.second != nullptr) {
                    setenv(change.first.c_str(), change.second, 1);
                } else {
                    unsetenv(change.first.c_str());
                }
            }
            if (chdir((workingFolder.empty() ? mRoot : workingFolder).c_str()) != 0 ||
                std::freopen(out.c_str(), "w", stdout) == nullptr ||
                std::freopen(err.c_str(), "w", stderr) == nullptr) {
                _exit(126);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(mProgram.c_str()));
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            execv(mProgram.c_str(), argv.data());
            _exit(127);
        }
        return child;
    }

    // Waits for a started program; its exit code, or -1 when it did not exit by itself.
    static int Wait(pid_t child) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits until the program started with tag has written text to its standard output (true),
    // or has ended without it, or kGuardSeconds passed (false). The program is not reaped.
    bool WaitForOutput(pid_t child, const std::string& tag, const std::string& text) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGuardSeconds);
        for (;;) {
            siginfo_t info{};
            const bool ended =
                waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == child;
            if (Output(tag).mOut.find(text) != std::string::npos) {
                return true;
            }
            if (ended || std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // How a started program ended.
    struct Ending {
        bool mbInTime = false; // false: it ran past kGuardSeconds and was killed
        int mExitCode = -1;    // -1 when it did not exit by itself
        int mSignal = 0;       // the signal it died of, 0 when it exited
    };

    // What each thread of a running program is doing, as the system shows it: its name, its
    // state, the kernel function it sleeps in and the system call it is in (and, for root,
    // its kernel stack). For the message of a test that finds the program stuck.
    static std::string DescribeThreads(pid_t child) {
        const fs::path tasks = fs::path("/proc") / std::to_string(child) / "task";
        std::error_code error;
        std::string text;
        for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
            const auto field = [&](const char* name) {
                std::string value = ReadText(task.path() / name);
                while (!value.empty() && (value.back() == '\n' || value.back() == '\0')) {
                    value.pop_back();
                }
                return value;
            };
            const std::string stat = field("stat");
            const size_t close = stat.rfind(')');
            const std::string state = close != std::string::npos && close + 2 < stat.size()
                                          ? stat.substr(close + 2, 1)
                                          : std::string("?");
            const std::string syscall = field("syscall");
            text += "thread " + task.path().filename().string() + " \"" + field("comm") + "\" state " +
                    state + " in " + field("wchan") + ", system call " +
                    syscall.substr(0, syscall.find(' ')) + "\n";
            text += field("stack") + "\n";
        }
        return text.empty() ? "its threads cannot be read\n" : text;
    }

    // Waits for a started program to end, at most seconds (kGuardSeconds unless given); one
    // still running then is killed, and described into stuck first when one is given.
    static Ending WaitGuarded(pid_t child, double seconds = kGuardSeconds, std::string* stuck = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Ending ending;
        int status = 0;
        for (;;) {
            const pid_t waited = waitpid(child, &status, WNOHANG);
            if (waited == child) {
                ending.mbInTime = true;
                break;
            }
            if ((waited < 0 && errno != EINTR) || std::chrono::steady_clock::now() > end) {
                if (stuck != nullptr && waited == 0) {
                    *stuck = DescribeThreads(child);
                }
                kill(child, SIGKILL);
                Wait(child);
                return ending;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ending.mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ending.mSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return ending;
    }

    ProgramRun Output(const std::string& tag) const {
        ProgramRun run;
        run.mOut = ReadText(mRoot / (tag + ".out"));
        run.mErr = ReadText(mRoot / (tag + ".err"));
        return run;
    }

    // Runs the program to its end.
    ProgramRun Run(const std::vector<std::string>& arguments, const std::vector<Change>& environment = {},
                   const fs::path& workingFolder = {}) {
        const std::string tag = "run" + std::to_string(++mRuns);
        const int exitCode = Wait(Start(arguments, tag, environment, workingFolder));
        ProgramRun run = Output(tag);
        run.mExitCode = exitCode;
        return run;
    }

    // A headless run of a game folder ending each start after frames frames.
    static std::vector<std::string> Headless(const fs::path& game, int64_t frames) {
        return {"--headless", "--game", game.string(), "--frames", std::to_string(frames)};
    }

private:
    fs::path mRoot;
    fs::path mProgram;
    int mRuns = 0;
};

// A game folder of the test's. Scripts are enciphered with the key given as hexadecimal text,
// or stored as they are with a null key.
class GameFolder {
public:
    explicit GameFolder(fs::path folder) : mFolder(std::move(folder)) { fs::create_directories(mFolder); }

    const fs::path& Path() const { return mFolder; }

    void WriteScript(const std::string& name, const std::string& text, const char* keyHex) {
        std::vector<uint8_t> bytes(4 + text.size(), 0);
        std::memcpy(bytes.data() + 4, text.data(), text.size());
        if (keyHex == nullptr) {
            bytes.erase(bytes.begin(), bytes.begin() + 4);
        } else {
            ASSERT_TRUE(CryptoKeys::SetCipherKeyFromHex(keyHex));
            Blowfish::ReleaseGlobal();
            ASSERT_TRUE(Blowfish::InitGlobal());
            BlowfishPtr key = GetDefaultCipherKeyContext();
            ASSERT_TRUE(key && ScriptManager::EncipherChunk(*key, bytes.data(), bytes.size()));
            CryptoKeys::Clear();
            Blowfish::ReleaseGlobal();
        }
        WriteBytes(mFolder / name, bytes.data(), bytes.size());
    }

    // The resource description that makes this folder "<Project>" above "<>", as the sample's.
    void WriteDescription(const char* keyHex) {
        WriteScript("_resdesc_test.lua",
                    "local project = CreateResourceLocationConfiguration('Project')\n"
                    "project.logicalDestination = '<>'\n"
                    "project.enableMode = 'constant'\n"
                    "project.priority = 100\n"
                    "RegisterResourceLocationConfiguration(project)\n",
                    keyHex);
    }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(mFolder / name, bytes.data(), bytes.size());
    }

private:
    fs::path mFolder;
};

// The bytes of an empty scene named name, as the engine writes it. Starts and stops the core
// services of the calling process around the write.
inline std::vector<uint8_t> EngineWrittenEmptyScene(const char* name) {
    EngineServices::Options options;
    options.mbConfigureLocations = false;
    EngineServices::Start(options);
    RegisterSceneTypes();
    std::vector<uint8_t> bytes;
    {
        Scene scene;
        scene.SetNameRaw(String(name));
        bytes = serialized_object_fuzz::WriteObject(&scene, GetMetaClassDescription<Scene>(),
                                                    &Scene::MetaOp_Serialize);
    }
    EngineServices::Stop();
    return bytes;
}

// Writes the agent modules' default files into folder with the engine's own writer. Starts and
// stops the core services of the calling process around the write.
inline bool EngineWrittenModuleFiles(const fs::path& folder) {
    EngineServices::Options options;
    options.mbConfigureLocations = false;
    EngineServices::Start(options);
    RegisterSceneTypes();
    bool written = false;
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<ModuleFiles>/"), String(folder.string().c_str()), false);
        AgentModuleRegistry::Initialize();
        written = location && AgentModuleRegistry::ExportDefaults(location);
        AgentModuleRegistry::Shutdown();
    }
    EngineServices::Stop();
    return written;
}

// The header of a dump the crash handler wrote (24 bytes: magic, version, machine, flags,
// reserved), followed by some record bytes.
inline std::string DumpBytes(uint32_t version = CrashDumpFormat::kVersion) {
    std::string bytes(CrashDumpFormat::kMagic, sizeof(CrashDumpFormat::kMagic));
    for (const uint32_t field : {version, uint32_t{62}, 0u, 0u}) {
        bytes.append(reinterpret_cast<const char*>(&field), sizeof(field));
    }
    return bytes + std::string(40, '\0');
}

// The crash handler's name of a dump made on the given day of January 2024.
inline std::string DumpName(int day) {
    char name[64];
    std::snprintf(name, sizeof(name), "crash_202401%02d_120000_000000000_%d.dmp", day, 100 + day);
    return name;
}

// The names in a folder that begin with "crash_", sorted.
inline std::vector<std::string> DumpNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("crash_", 0) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the engine headless for frames frames, drawing through OpenGL (Mesa's software
// rasteriser) and saving the last frame to shot.
inline ProgramRun RunGLScreenshot(EngineProgram& program, const fs::path& game, int frames,
                                  const fs::path& shot, const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = EngineProgram::Headless(game, frames);
    arguments.insert(arguments.end(), {"--gl", "--screenshot", shot.string()});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return program.Run(arguments,
                       {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}, {"GALLIUM_DRIVER", "llvmpipe"}});
}

// True when the run found no EGL display on a machine that does not require OpenGL (CI sets
// ENGINE_REQUIRE_GL, where that is a failure): the caller then skips.
inline bool LacksGL(const ProgramRun& run) {
    return run.mErr.find("no EGL display") != std::string::npos &&
           std::getenv("ENGINE_REQUIRE_GL") == nullptr;
}

// A screenshot decoded to RGB rows, the top row first.
struct ScreenshotRgb {
    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint8_t> mPixels;

    bool Load(const fs::path& path) {
        const std::string png = ReadText(path);
        int channels = 0;
        stbi_uc* pixels =
            stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                  &mWidth, &mHeight, &channels, 3);
        if (pixels == nullptr) {
            return false;
        }
        mPixels.assign(pixels, pixels + static_cast<size_t>(mWidth) * mHeight * 3);
        stbi_image_free(pixels);
        return true;
    }
};

} // namespace engine_program_test
