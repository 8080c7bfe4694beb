// The engine program itself: a headless run of the sample through a restart and 120 frames that
// ends with exit code 0 and reports its starts (the second plays the sample's tone) and the stored
// play statistics; a second
// instance that ends at once with 0 and says why, and a lock freed when its holder is killed;
// the options (usage, missing values); scripts that cannot run named with the reason, and those
// an error stopped with the error; the run's hooks acting in the program (a scene open at the
// loop's end is closed by the run); and crash dumps pruned in the game folder, only the
// engine's own. Documents, configuration and runtime folders are the test's own.
#include "EngineProgramTestSupport.h"

#include <array>
#include <chrono>
#include <csignal>
#include <thread>

namespace engine_process_test {

using namespace engine_program_test;

class EngineProcessTest : public ::testing::Test {
protected:
    EngineProcessTest() : mProgram(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    std::vector<EngineProgram::Change> SampleKey() const {
        return {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}};
    }

    EngineProgram mProgram;
};

TEST_F(EngineProcessTest, RunsTheSampleThroughARestartAndReportsIt) {
    const ProgramRun first = mProgram.Run(EngineProgram::Headless(ENGINE_SAMPLE_DIR, 120), SampleKey());
    ASSERT_EQ(first.mExitCode, 0) << first.mOut << first.mErr;
    const std::string& text = first.mOut;
    EXPECT_NE(text.find("engine: game folder"), std::string::npos) << text;
    EXPECT_NE(text.find("start 1 ran 1 frames and ended: restart requested"), std::string::npos) << text;
    EXPECT_NE(text.find("start 2 ran 120 frames and ended: frame limit reached"), std::string::npos) << text;
    EXPECT_NE(text.find("start 2: scripts run: _resdesc_sample.lua, _project.lua, _boot.lua\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("boot script _boot.lua; game name \"Sample\""), std::string::npos) << text;
    EXPECT_NE(text.find("Project"), std::string::npos) << "the sample's sets are enabled\n" << text;
    EXPECT_NE(text.find("engine: exit code 0"), std::string::npos) << text;
    EXPECT_EQ(first.mErr, "") << "every script ran";
    // The second start opens the sample's scene; its start call closes it again unless every
    // agent exists, the camera agent is the scene's camera and the meshes load with their
    // materials, so it is open at the last frame.
    EXPECT_NE(text.find("start 1: scenes open at its last frame: none;"), std::string::npos) << text;
    EXPECT_NE(text.find("start 2: scenes open at its last frame: sample.scene;"), std::string::npos) << text;
    // The second start plays the sample's tone, from the event bank its boot script asks for,
    // to its end on the audio thread.
    EXPECT_NE(text.find("start 1: sound: 0 channels started, 0 ended\n"), std::string::npos) << text;
    EXPECT_NE(text.find("start 2: sound: 1 channels started, 1 ended\n"), std::string::npos) << text;

    // The statistics count earlier sessions: the restart is not one.
    EXPECT_NE(text.find("start 1: earlier sessions in the preferences: 0, with 0.00 s of game time"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("start 2: earlier sessions in the preferences: 0,"), std::string::npos) << text;
    EXPECT_NE(text.find("Project Game Data"), std::string::npos) << text;

    // A second run of the same executable reads the first session's: 121 frames of 1/60 s.
    const ProgramRun second = mProgram.Run(EngineProgram::Headless(ENGINE_SAMPLE_DIR, 5), SampleKey());
    ASSERT_EQ(second.mExitCode, 0) << second.mOut;
    EXPECT_NE(second.mOut.find("start 1: earlier sessions in the preferences: 1, with 2.02 s of game time"),
              std::string::npos)
        << second.mOut;
    EXPECT_NE(second.mOut.find("start 2 ran 5 frames"), std::string::npos) << second.mOut;
    EXPECT_NE(second.mOut.find("engine: exit code 0"), std::string::npos) << second.mOut;
}

TEST_F(EngineProcessTest, ASecondInstanceEndsAtOnceAndSaysWhyWhileTheFirstHoldsTheLock) {
    // A first instance that runs until it is killed.
    const pid_t first =
        mProgram.Start(EngineProgram::Headless(ENGINE_SAMPLE_DIR, 1000000000), "holder", SampleKey());
    // The lock is taken before the first line is printed.
    for (int i = 0; i < 500 && mProgram.Output("holder").mOut.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(mProgram.Output("holder").mOut.empty());

    const ProgramRun second = mProgram.Run(EngineProgram::Headless(ENGINE_SAMPLE_DIR, 5), SampleKey());
    EXPECT_EQ(second.mExitCode, 0);
    EXPECT_EQ(second.mOut, "") << "the second instance ends before doing anything";
    EXPECT_NE(second.mErr.find("engine: another instance of "), std::string::npos) << second.mErr;
    EXPECT_NE(second.mErr.find("/engine is running"), std::string::npos) << second.mErr;

    // A killed holder frees the lock: the next instance runs.
    kill(first, SIGKILL);
    EXPECT_EQ(EngineProgram::Wait(first), -1);
    const ProgramRun third = mProgram.Run(EngineProgram::Headless(ENGINE_SAMPLE_DIR, 5), SampleKey());
    EXPECT_EQ(third.mExitCode, 0);
    EXPECT_NE(third.mOut.find("engine: exit code 0"), std::string::npos) << third.mOut;
}

TEST_F(EngineProcessTest, TheUsageOnAskingAndTheOptionThatLacksItsValue) {
    struct Case {
        std::vector<std::string> mArguments;
        int mExitCode;
        const char* mOut; // the start of the standard output
        const char* mErr; // the start of the error output
    };
    const Case cases[] = {
        {{"--help"},
         0,
         "usage: engine [--game DIR] [--frames N] [--headless] [--gl] [--screenshot FILE] [--draw-log-hash] "
         "[--help]\n",
         ""},
        {{"--headless", "--help"}, 0, "usage: engine", ""},
        {{"--game"}, 2, "", "engine: --game needs the game folder\nusage: engine"},
        {{"--game", "", "--headless", "--frames", "1"},
         2,
         "",
         "engine: --game needs the game folder\nusage: engine"},
        {{"--frames"}, 2, "", "engine: --frames needs a count of 0 or more\nusage: engine"},
        {{"--frames", "-3"}, 2, "", "engine: --frames needs a count of 0 or more\n"},
        {{"--play"}, 2, "", "engine: unknown option --play\nusage: engine"},
        {{"--screenshot"}, 2, "", "engine: --screenshot needs the file to write\nusage: engine"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = mProgram.Run(test.mArguments);
        SCOPED_TRACE(test.mArguments[0]);
        EXPECT_EQ(run.mExitCode, test.mExitCode);
        EXPECT_EQ(run.mOut.rfind(test.mOut, 0), 0u) << run.mOut;
        EXPECT_EQ(run.mErr.rfind(test.mErr, 0), 0u) << run.mErr;
        if (test.mExitCode == 0) {
            EXPECT_NE(run.mOut.find("--frames N"), std::string::npos) << "each option is explained";
            EXPECT_EQ(run.mErr, "");
        }
    }
}

// Without --headless the program takes the display the settings name; one that cannot be opened
// is named, and the run goes on without a window. Without any display nothing is said.
TEST_F(EngineProcessTest, ADisplayThatCannotBeOpenedIsNamed) {
    GameFolder game(mProgram.Root() / "WindowGame");
    const std::vector<std::string> arguments = {"--game", game.Path().string(), "--frames", "2"};
    const ProgramRun broken = mProgram.Run(
        arguments, {{"DISPLAY", ":4099"}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}});
    EXPECT_EQ(broken.mExitCode, 0) << broken.mErr;
    EXPECT_NE(broken.mErr.find("engine: the display that DISPLAY or WAYLAND_DISPLAY names cannot be opened; "
                               "the game runs without a window, on the real clock\n"),
              std::string::npos)
        << broken.mErr;
    EXPECT_NE(broken.mOut.find("start 1 ran 2 frames"), std::string::npos) << broken.mOut;

    const ProgramRun none = mProgram.Run(arguments, {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    EXPECT_EQ(none.mExitCode, 0) << none.mErr;
    EXPECT_EQ(none.mErr.find("display"), std::string::npos) << none.mErr;
    EXPECT_NE(none.mOut.find("start 1 ran 2 frames"), std::string::npos) << none.mOut;
}

// The game's scripts enciphered with the tests' key, run with a missing, malformed or wrong key
// or written plain: each start names every script it could not run and why, and lists what ran.
TEST_F(EngineProcessTest, ScriptsThatCannotRunAreNamedWithTheReason) {
    GameFolder enciphered(mProgram.Root() / "Enciphered");
    enciphered.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    enciphered.WriteScript("_project.lua", "GameEngine_AddBuildVersionInfo('project')",
                           ENGINE_TEST_SCRIPT_KEY);
    enciphered.WriteScript("_boot.lua", "GameSetName('Keyed')", ENGINE_TEST_SCRIPT_KEY);
    GameFolder plain(mProgram.Root() / "Plain");
    plain.WriteDescription(nullptr);
    plain.WriteScript("_boot.lua", "GameSetName('Plain')", nullptr);

    const std::string description = "script _resdesc_test.lua not run: ";
    struct Case {
        const char* mName;
        const GameFolder* mpGame;
        const char* mKey; // null: unset
        std::string mReason;
    };
    const Case cases[] = {
        {"no key", &enciphered, nullptr,
         "it is enciphered and there is no cipher key (ENGINE_CIPHER_KEY is not set)"},
        {"malformed key", &enciphered, "not-hexadecimal",
         "it is enciphered and there is no cipher key (ENGINE_CIPHER_KEY is not a key"},
        {"wrong key", &enciphered, "1122334455667788",
         "it does not decipher with the key in ENGINE_CIPHER_KEY"},
        {"plain", &plain, ENGINE_TEST_SCRIPT_KEY, "it is not enciphered"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        const ProgramRun run =
            mProgram.Run(EngineProgram::Headless(test.mpGame->Path(), 2), {{"ENGINE_CIPHER_KEY", test.mKey}});
        EXPECT_EQ(run.mExitCode, 0);
        EXPECT_NE(run.mErr.find("engine: start 1: " + description + test.mReason), std::string::npos)
            << run.mErr;
        // Without the description nothing maps the folder: the project and boot scripts are not
        // found, and a file of the folder is said to be there, unmapped.
        EXPECT_NE(run.mErr.find("engine: start 1: script _boot.lua not run: it was not found: the file is in "
                                "the game folder, but no resource location maps it there"),
                  std::string::npos)
            << run.mErr;
        const bool projectWritten = test.mpGame == &enciphered;
        EXPECT_EQ(run.mErr.find("engine: start 1: script _project.lua not run: it was not found\n") ==
                      std::string::npos,
                  projectWritten)
            << run.mErr;
        EXPECT_NE(run.mOut.find("start 1: scripts run: none\n"), std::string::npos) << run.mOut;
        EXPECT_NE(run.mOut.find("start 1: boot script (none ran); game name \"\""), std::string::npos)
            << run.mOut;
    }

    // With the right key all of them run, and nothing is said.
    const ProgramRun keyed = mProgram.Run(EngineProgram::Headless(enciphered.Path(), 2),
                                          {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    EXPECT_EQ(keyed.mErr, "");
    EXPECT_NE(keyed.mOut.find("start 1: scripts run: _resdesc_test.lua, _project.lua, _boot.lua\n"),
              std::string::npos)
        << keyed.mOut;
    EXPECT_NE(keyed.mOut.find("boot script _boot.lua; game name \"Keyed\""), std::string::npos) << keyed.mOut;
}

// An error that stops a script the engine runs is dropped by the engine and named by the program,
// with the error: the boot script, and a project script stopped part way whose start still ran.
TEST_F(EngineProcessTest, AScriptStoppedByAnErrorIsNamedWithTheError) {
    GameFolder game(mProgram.Root() / "ErrorGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "GameEngine_AddBuildVersionInfo('project')\nlocal n = nil + 1",
                     ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", "GameSetName('Halfway')\nlocal t = nil\nt.field = 1\nGameSetName('End')",
                     ENGINE_TEST_SCRIPT_KEY);
    const ProgramRun run = mProgram.Run(EngineProgram::Headless(game.Path(), 2),
                                        {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mErr.find("engine: start 1: script _project.lua stopped by an error: _project.lua:2: "
                            "attempt to perform arithmetic on a nil value\n"),
              std::string::npos)
        << run.mErr;
    EXPECT_NE(run.mErr.find("engine: start 1: script _boot.lua stopped by an error: _boot.lua:3: "
                            "attempt to index local 't' (a nil value)\n"),
              std::string::npos)
        << run.mErr;
    EXPECT_EQ(run.mErr.find("_resdesc_test.lua"), std::string::npos) << "the description ran to its end";
    // The scripts were run; none of the game's ran to its end; what the boot script did before
    // the error stays.
    EXPECT_NE(run.mOut.find("start 1: scripts run: _resdesc_test.lua, _project.lua, _boot.lua\n"),
              std::string::npos)
        << run.mOut;
    EXPECT_NE(run.mOut.find("start 1: boot script (none ran to its end); game name \"Halfway\""),
              std::string::npos)
        << run.mOut;
    EXPECT_NE(run.mOut.find("engine: exit code 0"), std::string::npos) << run.mOut;
}

// The run closes the scenes once its loop has ended (before the engine shuts down): a scene the
// boot script opened is open at the last frame and closed when the start is reported.
TEST_F(EngineProcessTest, TheRunClosesTheScenesAfterItsLoop) {
    GameFolder game(mProgram.Root() / "SceneGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua", "SceneOpen('room.scene')", ENGINE_TEST_SCRIPT_KEY);
    game.WriteFile("room.scene", EngineWrittenEmptyScene("room.scene"));
    const ProgramRun run = mProgram.Run(EngineProgram::Headless(game.Path(), 5),
                                        {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_NE(run.mOut.find("start 1: scenes open at its last frame: room.scene; after the run: none\n"),
              std::string::npos)
        << run.mOut;
}

// Dumps go where the engine runs, the game folder: the folder the program was started from
// keeps every file, and the game folder keeps its three newest engine dumps and every file that
// only has a dump's name.
TEST_F(EngineProcessTest, CrashDumpsArePrunedInTheGameFolderOnlyAndOnlyTheEnginesOwn) {
    GameFolder game(mProgram.Root() / "DumpGame");
    const fs::path started = mProgram.Root() / "StartedHere";
    fs::create_directories(started);
    std::vector<std::string> everything;
    for (int day = 1; day <= 6; ++day) {
        everything.push_back(DumpName(day));
        const std::string bytes = DumpBytes();
        for (const fs::path& folder : {started, game.Path()}) {
            WriteBytes(folder / DumpName(day), bytes.data(), bytes.size());
            const auto time = fs::file_time_type::clock::now() - std::chrono::hours(24 * (10 - day));
            fs::last_write_time(folder / DumpName(day), time);
        }
    }
    // Older than every dump, with a dump's name: a user's file and a dump of another format.
    const std::string usersNotes = "my notes";
    const std::string otherVersion = DumpBytes(2);
    for (const fs::path& folder : {started, game.Path()}) {
        WriteBytes(folder / "crash_20230101_120000_000000000_1.dmp", usersNotes.data(), usersNotes.size());
        WriteBytes(folder / "crash_20230101_120000_000000000_2.dmp", otherVersion.data(),
                   otherVersion.size());
        for (const char* name :
             {"crash_20230101_120000_000000000_1.dmp", "crash_20230101_120000_000000000_2.dmp"}) {
            fs::last_write_time(folder / name,
                                fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
        }
    }
    everything.push_back("crash_20230101_120000_000000000_1.dmp");
    everything.push_back("crash_20230101_120000_000000000_2.dmp");
    std::sort(everything.begin(), everything.end());

    const ProgramRun run = mProgram.Run(EngineProgram::Headless(game.Path(), 1), {}, started);
    EXPECT_EQ(run.mExitCode, 0) << run.mErr;
    EXPECT_EQ(DumpNames(started), everything) << "the folder started from is left alone";
    const std::vector<std::string> kept = {"crash_20230101_120000_000000000_1.dmp",
                                           "crash_20230101_120000_000000000_2.dmp", DumpName(4), DumpName(5),
                                           DumpName(6)};
    EXPECT_EQ(DumpNames(game.Path()), kept);
}

} // namespace engine_process_test
