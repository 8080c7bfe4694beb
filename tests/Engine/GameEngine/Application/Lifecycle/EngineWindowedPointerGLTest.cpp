// The engine program in its SDL window on an X server of the test's own (Xvfb), its pointer
// moved by another program as remote desktops, accessibility tools and automation do: the
// server warps it, no device moves. Cursor 0 follows it at once: the script that the Mouse Move
// event calls already reads the new position from CursorGetDevicePos, and the left press that
// follows carries it.
//
// Skips when Xvfb cannot be started or no EGL display opens; with ENGINE_REQUIRE_GL set (CI)
// that fails instead.
#include "EngineProgramTestSupport.h"
#include "PrivateXServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>

namespace engine_windowed_pointer_test {

using namespace engine_program_test;

bool RequireGL() {
    return std::getenv("ENGINE_REQUIRE_GL") != nullptr;
}

// One line the game prints for a Mouse Move or a left press: the event's position (fractions of
// the back buffer) and cursor 0's device position (back-buffer pixels) as the handler reads it.
struct PointerLine {
    float mX = 0.0f;
    float mY = 0.0f;
    int mDeviceX = 0;
    int mDeviceY = 0;
};

// The lines of output that begin with "game: " and the kind, in order.
std::vector<PointerLine> ReadLines(const std::string& out, const std::string& kind) {
    std::vector<PointerLine> lines;
    std::istringstream in(out);
    std::string line;
    const std::string prefix = "game: " + kind + " ";
    while (std::getline(in, line)) {
        PointerLine parsed;
        if (line.rfind(prefix, 0) == 0 &&
            std::sscanf(line.c_str() + prefix.size(), "%f %f device %d %d", &parsed.mX, &parsed.mY,
                        &parsed.mDeviceX, &parsed.mDeviceY) == 4) {
            lines.push_back(parsed);
        }
    }
    return lines;
}

// Kills and reaps the started program unless the test reaped it: a failed assertion returns
// while the program still runs.
struct RunningProgram {
    pid_t mPid;
    bool mbReaped = false;
    ~RunningProgram() {
        if (!mbReaped) {
            kill(mPid, SIGKILL);
            EngineProgram::Wait(mPid);
        }
    }
};

// Polls every 20 ms until the condition holds, the program ends or the guard passes.
template <class Condition>
bool WaitWhileRunning(pid_t child, Condition condition) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(EngineProgram::kGuardSeconds);
    for (;;) {
        if (condition()) {
            return true;
        }
        siginfo_t info{};
        const bool ended = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                           info.si_pid == child;
        if (ended || std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(EngineWindowedPointerGLTest, CursorZeroFollowsAPointerWarpedByAnotherProgram) {
    PrivateXServer server(1024, 576);
    if (!server.IsUsable()) {
        if (RequireGL()) {
            FAIL() << server.WhyNot();
        }
        GTEST_SKIP() << server.WhyNot();
    }
    EngineProgram program("WindowedPointer");
    GameFolder game(program.Root() / "PointerGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript(
        "_boot.lua",
        "GameSetName('Pointer')\n"
        "local function Report(kind, e)\n"
        "  local d = CursorGetDevicePos(0)\n"
        "  io.write(string.format('game: %s %.5f %.5f device %d %d\\n', kind, e.x, e.y, d.x, d.y))\n"
        "  io.flush()\n"
        "end\n"
        "function OnMove(e) Report('move', e) end\n"
        "function OnPress(e) Report('press', e) EngineQuit() end\n"
        "Create('pointer.imap')\n"
        "InputMapperAddEvent('pointer.imap', 784, 0, 'OnMove', -1)\n"
        "InputMapperAddEvent('pointer.imap', 816, 0, 'OnPress', -1)\n"
        "InputMapperActivate('pointer.imap')\n"
        "SetDoPostUpdateScriptCall(true)\n"
        "local frames = 0\n"
        "function EnginePostUpdate()\n"
        "  frames = frames + 1\n"
        "  if frames == 3 then io.write('game: running frames\\n') io.flush() end\n"
        "end\n",
        ENGINE_TEST_SCRIPT_KEY);

    const pid_t child = program.Start({"--game", game.Path().string()}, "run",
                                      {{"DISPLAY", server.DisplayName().c_str()},
                                       {"GALLIUM_DRIVER", "llvmpipe"},
                                       {"SDL_VIDEODRIVER", "x11"},
                                       {"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    RunningProgram running{child};
    if (!program.WaitForOutput(child, "run", "game: running frames\n")) {
        const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child);
        running.mbReaped = true;
        const ProgramRun run = program.Output("run");
        if (!RequireGL() && run.mErr.find("OpenGL device could not be made") != std::string::npos) {
            GTEST_SKIP() << run.mErr;
        }
        FAIL() << "exit " << ending.mExitCode << "\n" << run.mOut << run.mErr;
    }
    unsigned long window = 0;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(WaitWhileRunning(child, [&] {
        window = server.FindShownWindow();
        return window != 0 && server.GetWindowSize(window, width, height) && width > 8 && height > 8;
    })) << program.Output("run").mErr;

    // The pointer goes to a point of the window no event has named yet; the Mouse Move event
    // for it is the one whose position is that point's fraction of the window.
    const int32_t x = width / 4 + 3;
    const int32_t y = height / 3 + 5;
    const float fractionX = static_cast<float>(x) / static_cast<float>(width);
    const float fractionY = static_cast<float>(y) / static_cast<float>(height);
    const auto atTarget = [&](const PointerLine& line) {
        return std::abs(line.mX - fractionX) < 0.003f && std::abs(line.mY - fractionY) < 0.003f;
    };
    ASSERT_TRUE(server.WarpPointer(window, x, y));
    PointerLine move;
    ASSERT_TRUE(WaitWhileRunning(child,
                                 [&] {
                                     for (const PointerLine& line :
                                          ReadLines(program.Output("run").mOut, "move")) {
                                         if (atTarget(line)) {
                                             move = line;
                                             return true;
                                         }
                                     }
                                     return false;
                                 }))
        << program.Output("run").mOut << program.Output("run").mErr;
    // The back buffer has the window's size, so the device position is the warped point.
    EXPECT_NEAR(move.mDeviceX, x, 1) << program.Output("run").mOut;
    EXPECT_NEAR(move.mDeviceY, y, 1) << program.Output("run").mOut;

    ASSERT_TRUE(server.ClickLeft()) << "the server has no XTest";
    const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child);
    running.mbReaped = true;
    const ProgramRun run = program.Output("run");
    ASSERT_TRUE(ending.mbInTime) << run.mOut << run.mErr;
    const std::vector<PointerLine> presses = ReadLines(run.mOut, "press");
    ASSERT_EQ(presses.size(), 1u) << run.mOut << run.mErr;
    EXPECT_TRUE(atTarget(presses[0])) << run.mOut;
    EXPECT_NEAR(presses[0].mDeviceX, x, 1) << run.mOut;
    EXPECT_NEAR(presses[0].mDeviceY, y, 1) << run.mOut;
}

} // namespace engine_windowed_pointer_test
