// The engine program ended from outside, and a run that finds no game: SIGTERM or SIGINT
// (Ctrl-C) during a run without a frame limit ends it as the window's Quit does, so the
// session's play statistics and the preferences are written, and the exit code is 128 plus the
// signal's number; a second signal ends the process at once, dying of the signal, when the
// first could not end the run (a frame that never ends); a signal ignored when the program
// started stays ignored; in the SDL window on an X server the signal is the program's too, not
// the window system's. A run without a frame limit whose start ran no boot script of the game
// ends with exit code 1 and the reason instead of running on. Every wait is for a line of the
// program's output or for its end, with a guard only against a hang.
#include "EngineProgramTestSupport.h"
#include "PrivateXServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace engine_signal_test {

using namespace engine_program_test;

// What the test games print once they are running frames: the third frame's script call.
constexpr const char* kRunning = "game: running frames\n";
// What the game that stops the frame loop prints as it begins the frame that never ends.
constexpr const char* kStuck = "game: this frame never ends\n";

// A game that says when it runs frames; when stuck, its third frame then never ends (its script
// never returns), so no quit can end the run.
void WriteGame(GameFolder& game, bool stuck) {
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    std::string boot = "GameSetName('Signalled')\n"
                       "SetDoPostUpdateScriptCall(true)\n"
                       "local frames = 0\n"
                       "function EnginePostUpdate()\n"
                       "  frames = frames + 1\n"
                       "  if frames == 3 then io.write('game: running frames\\n') io.flush() end\n";
    if (stuck) {
        boot += "  if frames == 3 then io.write('game: this frame never ends\\n') io.flush() while true do "
                "end end\n";
    }
    boot += "end\n";
    game.WriteScript("_boot.lua", boot, ENGINE_TEST_SCRIPT_KEY);
}

// Whether the process has signal pending: sent to it and not yet taken by any of its threads.
bool IsPending(pid_t process, int signal) {
    const std::string status = ReadText("/proc/" + std::to_string(process) + "/status");
    const size_t at = status.find("\nShdPnd:");
    const unsigned long long pending =
        at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 9, nullptr, 16);
    return (pending >> (signal - 1) & 1) != 0;
}

// Once the game started as "run" runs frames, sends it the signal before (when not 0) and then
// SIGTERM: the run ends as SIGTERM's quit, with exit code 143.
void ExpectSigtermEndsTheRun(const EngineProgram& program, pid_t child, int before = 0) {
    ASSERT_TRUE(program.WaitForOutput(child, "run", kRunning)) << program.Output("run").mErr;
    if (before != 0) {
        kill(child, before);
    }
    kill(child, SIGTERM);
    const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child);
    const ProgramRun run = program.Output("run");
    ASSERT_TRUE(ending.mbInTime) << run.mOut << run.mErr;
    EXPECT_EQ(ending.mExitCode, 143) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("frames and ended: SIGTERM received\n"), std::string::npos) << run.mOut;
}

const std::vector<EngineProgram::Change> kKey = {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}};

// The number in text right after what, -1 when what is not there.
long long NumberAfter(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + what.size());
}

// The preferences file the run names, empty when it names none.
fs::path PreferencesFile(const std::string& out) {
    const std::string what = "engine: preferences: ";
    const size_t at = out.find(what);
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + what.size();
    return out.substr(from, out.find('\n', from) - from);
}

// SIGTERM, or SIGINT with --frames 0 (no limit, as without the option), once the game runs
// frames: the start ends after its frame, shut-down writes the preferences with this
// session's statistics (the next run finds one earlier session, with the frames' game time),
// and the exit code is 143 or 130.
TEST(EngineSignalTest, ASignalEndsTheRunAsAQuitAndTheSessionIsKept) {
    struct Case {
        int mSignal;
        const char* mName;
        std::vector<std::string> mLimit;
        int mExitCode;
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM", {}, 143},
        {SIGINT, "SIGINT", {"--frames", "0"}, 130},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        EngineProgram program(std::string("signal_") + test.mName);
        GameFolder game(program.Root() / "Game");
        WriteGame(game, false);
        std::vector<std::string> arguments = {"--headless", "--game", game.Path().string()};
        arguments.insert(arguments.end(), test.mLimit.begin(), test.mLimit.end());
        const pid_t child = program.Start(arguments, "run", kKey);
        ASSERT_TRUE(program.WaitForOutput(child, "run", kRunning)) << program.Output("run").mErr;
        kill(child, test.mSignal);
        const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child);
        const ProgramRun run = program.Output("run");
        ASSERT_TRUE(ending.mbInTime) << run.mOut << run.mErr;
        EXPECT_EQ(ending.mExitCode, test.mExitCode) << run.mOut << run.mErr;
        const std::string name = test.mName;
        EXPECT_NE(run.mErr.find("engine: " + name +
                                ": the run ends as a quit does (a second signal ends it at once)\n"),
                  std::string::npos)
            << run.mErr;
        EXPECT_NE(run.mErr.find("engine: " + name + " ended the run: exit code " +
                                std::to_string(test.mExitCode) + "\n"),
                  std::string::npos)
            << run.mErr;
        EXPECT_NE(run.mOut.find("engine: exit code " + std::to_string(test.mExitCode) + "\n"),
                  std::string::npos)
            << run.mOut;
        const long long frames = NumberAfter(run.mOut, "engine: start 1 ran ");
        EXPECT_GE(frames, 3) << run.mOut;
        EXPECT_NE(run.mOut.find("frames and ended: " + name + " received\n"), std::string::npos) << run.mOut;
        const fs::path preferences = PreferencesFile(run.mOut);
        EXPECT_TRUE(!preferences.empty() && fs::is_regular_file(preferences)) << run.mOut;

        const ProgramRun next = program.Run(EngineProgram::Headless(game.Path(), 1), kKey);
        ASSERT_EQ(next.mExitCode, 0) << next.mOut << next.mErr;
        char played[64];
        std::snprintf(played, sizeof(played), "%.2f", static_cast<double>(frames) / 60.0);
        EXPECT_NE(next.mOut.find(std::string("start 1: earlier sessions in the preferences: 1, with ") +
                                 played + " s of game time"),
                  std::string::npos)
            << next.mOut;
    }
}

// A second SIGTERM ends the process at once, while the first one's quit has not ended the run:
// the game's frame never ends, so the loop never gets to the quit. The second is sent once the
// first has been taken from the pending signals (its handler noted it); the process dies of it.
TEST(EngineSignalTest, ASecondSignalEndsTheProcessAtOnce) {
    EngineProgram program("second_signal");
    GameFolder game(program.Root() / "Game");
    WriteGame(game, true);
    const pid_t child = program.Start({"--headless", "--game", game.Path().string()}, "run", kKey);
    ASSERT_TRUE(program.WaitForOutput(child, "run", kStuck)) << program.Output("run").mErr;
    kill(child, SIGTERM);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(EngineProgram::kGuardSeconds);
    while (IsPending(child, SIGTERM) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(IsPending(child, SIGTERM)) << "the first signal was never taken";
    siginfo_t info{};
    EXPECT_TRUE(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == 0)
        << "the first signal ended the process";
    kill(child, SIGTERM);
    const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child);
    const ProgramRun run = program.Output("run");
    EXPECT_TRUE(ending.mbInTime) << "the second signal did not end the process\n" << run.mOut << run.mErr;
    EXPECT_EQ(ending.mSignal, SIGTERM) << run.mOut << run.mErr;
    EXPECT_EQ(run.mOut.find("engine: exit code"), std::string::npos) << "no shut-down ran\n" << run.mOut;
}

// A signal that was ignored when the program started (a background job of a shell without job
// control) stays ignored: the SIGINT sent before the SIGTERM changes nothing, and the SIGTERM
// ends the run.
TEST(EngineSignalTest, ASignalIgnoredAtTheStartStaysIgnored) {
    EngineProgram program("ignored_signal");
    GameFolder game(program.Root() / "Game");
    WriteGame(game, false);
    const pid_t child =
        program.Start({"--headless", "--game", game.Path().string()}, "run", kKey, {}, {SIGINT});
    ExpectSigtermEndsTheRun(program, child, SIGINT);
    EXPECT_EQ(program.Output("run").mErr.find("SIGINT"), std::string::npos) << program.Output("run").mErr;
}

// In the SDL window on an X server of the test's own the signal still ends the run as the
// program's quit (SDL, started after the program took the signals, leaves them alone): exit
// code 143, not the window's close.
TEST(EngineSignalTest, ASignalEndsAWindowedRunToo) {
    PrivateXServer server(640, 360);
    if (!server.IsUsable()) {
        if (std::getenv("ENGINE_REQUIRE_GL") != nullptr) {
            FAIL() << server.WhyNot();
        }
        GTEST_SKIP() << server.WhyNot();
    }
    EngineProgram program("windowed_signal");
    GameFolder game(program.Root() / "Game");
    WriteGame(game, false);
    // Under the address sanitizer the program's own leak check is left out here: a windowed
    // run of a single start loses a few blocks that the X client library allocated (with a
    // frame limit too, signal or none), which are not this test's matter.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    const pid_t child = program.Start({"--game", game.Path().string()}, "run",
                                      {{"DISPLAY", server.DisplayName().c_str()},
                                       {"GALLIUM_DRIVER", "llvmpipe"},
                                       {"SDL_VIDEODRIVER", "x11"},
                                       {"ASAN_OPTIONS", noLeakCheck.c_str()},
                                       {"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ExpectSigtermEndsTheRun(program, child);
}

// Without a frame limit (none given, or --frames 0), a start that runs no boot script of the
// game ends after the frame that tried it: exit code 1, the reason on the standard error
// stream, as a run with a limit says at its end.
TEST(EngineSignalTest, ARunWithoutALimitThatFindsNoGameEndsWithTheReason) {
    struct Case {
        const char* mName;
        bool mbGame; // a game whose scripts need the key, which is not given
        std::vector<std::string> mLimit;
        const char* mWhy;
    };
    const Case cases[] = {
        {"no game in the folder", false, {}, "engine: start 1: script _boot.lua not run: it was not found\n"},
        {"no key", true, {"--frames", "0"}, "not run: it is enciphered and there is no cipher key"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        EngineProgram program(test.mbGame ? "no_game_key" : "no_game_folder");
        GameFolder game(program.Root() / "Game");
        if (test.mbGame) {
            WriteGame(game, false);
        }
        std::vector<std::string> arguments = {"--headless", "--game", game.Path().string()};
        arguments.insert(arguments.end(), test.mLimit.begin(), test.mLimit.end());
        const pid_t child = program.Start(arguments, "run", {{"ENGINE_CIPHER_KEY", nullptr}});
        const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child);
        const ProgramRun run = program.Output("run");
        ASSERT_TRUE(ending.mbInTime) << "the run went on\n" << run.mOut << run.mErr;
        EXPECT_EQ(ending.mExitCode, 1) << run.mOut << run.mErr;
        EXPECT_NE(run.mErr.find(test.mWhy), std::string::npos) << run.mErr;
        EXPECT_NE(run.mErr.find("engine: start 1: the game did not run: its boot script did not run\n"),
                  std::string::npos)
            << run.mErr;
        EXPECT_NE(run.mOut.find("engine: start 1 ran 2 frames and ended: the game did not run\n"),
                  std::string::npos)
            << run.mOut;
        EXPECT_NE(run.mOut.find("engine: exit code 1\n"), std::string::npos) << run.mOut;
    }
}

} // namespace engine_signal_test
