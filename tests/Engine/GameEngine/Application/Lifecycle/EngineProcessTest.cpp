// The engine program itself: a headless run of the sample through a restart and 120 frames that
// ends with exit code 0 and reports its starts (the second plays the sample's tone) and the stored
// play statistics; a second instance of the same executable that ends at once with 0 and names
// the process holding the lock, a lock freed when its holder is killed, and executables of one
// name at other paths that run beside each other; a lock file that is a link or a runtime folder
// others may write to, which the program does not use; the options (usage, missing values); a
// start that runs no boot script of the game (keys missing, malformed or wrong, a folder that is
// no game) ends with exit code 1, and its scripts are named with the reason; scripts an error
// stopped are named with the error; the keys leave the environment before anything of the game
// runs; headless frames of exactly 1/60 s; preferences that cannot be read or kept are named
// once, and a script's Save of the preferences' object saves them; the run's hooks acting in the program (a
// scene open at the loop's end is closed by the run); and crash dumps pruned in the game folder, only the
// engine's own. Documents, configuration and runtime folders are the test's own.
#include "EngineProgramTestSupport.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <thread>

namespace engine_process_test {

using namespace engine_program_test;

class EngineProcessTest : public ::testing::Test {
protected:
    EngineProcessTest() : mProgram(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    std::vector<EngineProgram::Change> SampleKey() const {
        return {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}};
    }

    // A game folder whose boot script names the game, enciphered with the tests' key.
    static void WriteNamedGame(GameFolder& game) {
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        game.WriteScript("_boot.lua", "GameSetName('Named')", ENGINE_TEST_SCRIPT_KEY);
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
    EXPECT_NE(second.mErr.find("/engine is running (process " + std::to_string(first) + "); this one ends\n"),
              std::string::npos)
        << second.mErr;

    // A killed holder frees the lock: the next instance runs.
    kill(first, SIGKILL);
    EXPECT_EQ(EngineProgram::Wait(first), -1);
    const ProgramRun third = mProgram.Run(EngineProgram::Headless(ENGINE_SAMPLE_DIR, 5), SampleKey());
    EXPECT_EQ(third.mExitCode, 0);
    EXPECT_NE(third.mOut.find("engine: exit code 0"), std::string::npos) << third.mOut;
}

// The lock is the executable's, by its full path: a program of the same name elsewhere (another
// build, another checkout) runs while the first holds its lock; the same executable does not.
TEST_F(EngineProcessTest, ExecutablesOfOneNameAtOtherPathsRunBesideEachOther) {
    GameFolder game(mProgram.Root() / "Game");
    WriteNamedGame(game);
    const std::vector<EngineProgram::Change> key = {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}};
    const pid_t holder = mProgram.Start(EngineProgram::Headless(game.Path(), 1000000000), "holder", key);
    for (int i = 0; i < 500 && mProgram.Output("holder").mOut.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(mProgram.Output("holder").mOut.empty());

    // Another copy named "engine", with the same runtime folder.
    EngineProgram other("ExecutablesOfOneNameAtOtherPaths_other");
    const fs::path runtime = mProgram.Root() / "runtime";
    const ProgramRun beside =
        other.Run(EngineProgram::Headless(game.Path(), 2),
                  {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}, {"XDG_RUNTIME_DIR", runtime.c_str()}});
    EXPECT_EQ(beside.mExitCode, 0) << beside.mErr;
    EXPECT_NE(beside.mOut.find("start 1 ran 2 frames"), std::string::npos) << beside.mOut;
    const ProgramRun same = mProgram.Run(EngineProgram::Headless(game.Path(), 2), key);
    EXPECT_EQ(same.mExitCode, 0);
    EXPECT_EQ(same.mOut, "");
    EXPECT_NE(same.mErr.find("is running (process " + std::to_string(holder) + ")"), std::string::npos)
        << same.mErr;
    kill(holder, SIGKILL);
    EngineProgram::Wait(holder);
}

// The lock file is made only in a folder that no other user may write to, and never through a
// link: a link planted at its place is left alone (the run goes on without the check, and says
// so), and a runtime folder others may write to gives way to a private folder of the user's in
// the temporary folder.
TEST_F(EngineProcessTest, TheLockFileIsNeverALinkNorInAFolderOthersMayWrite) {
    GameFolder game(mProgram.Root() / "Game");
    WriteNamedGame(game);
    const std::vector<EngineProgram::Change> key = {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}};
    ASSERT_EQ(mProgram.Run(EngineProgram::Headless(game.Path(), 1), key).mExitCode, 0);
    const fs::path runtime = mProgram.Root() / "runtime";
    std::vector<fs::path> locks;
    for (const auto& entry : fs::directory_iterator(runtime)) {
        locks.push_back(entry.path());
    }
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].extension(), ".lock");

    const fs::path victim = mProgram.Root() / "victim.txt";
    WriteBytes(victim, "keep", 4);
    fs::remove(locks[0]);
    fs::create_symlink(victim, locks[0]);
    const ProgramRun linked = mProgram.Run(EngineProgram::Headless(game.Path(), 1), key);
    EXPECT_EQ(linked.mExitCode, 0) << linked.mErr;
    EXPECT_NE(linked.mErr.find("engine: no single-instance check: " + locks[0].string() +
                               " cannot be used as a lock file\n"),
              std::string::npos)
        << linked.mErr;
    EXPECT_EQ(ReadText(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(locks[0]));

    const fs::path shared = mProgram.Root() / "shared";
    const fs::path temporary = mProgram.Root() / "tmp";
    fs::create_directories(shared);
    fs::create_directories(temporary);
    fs::permissions(shared, fs::perms::all);
    const ProgramRun open =
        mProgram.Run(EngineProgram::Headless(game.Path(), 1), {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY},
                                                               {"XDG_RUNTIME_DIR", shared.c_str()},
                                                               {"TMPDIR", temporary.c_str()}});
    EXPECT_EQ(open.mExitCode, 0) << open.mErr;
    EXPECT_TRUE(fs::is_empty(shared));
    const fs::path own = temporary / ("engine-" + std::to_string(geteuid()));
    ASSERT_TRUE(fs::is_directory(own));
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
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
         "[--draw-log FILE] [--quality-levels LIST] [--help]\n"
         "  --draw-log keeps every call line in memory until the run ends (the log grows with --frames): it "
         "is meant for short runs\n",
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
        {{"--draw-log"}, 2, "", "engine: --draw-log needs the file to write\nusage: engine"},
        {{"--draw-log", "", "--frames", "1"},
         2,
         "",
         "engine: --draw-log needs the file to write\nusage: engine"},
        {{"--quality-levels", "0,5"},
         2,
         "",
         "engine: --quality-levels needs levels 0 to 4, comma-separated\n"},
        {{"--quality-levels", "2,"},
         2,
         "",
         "engine: --quality-levels needs levels 0 to 4, comma-separated\n"},
        {{"--quality-levels"}, 2, "", "engine: --quality-levels needs levels 0 to 4, comma-separated\n"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = mProgram.Run(test.mArguments);
        SCOPED_TRACE(test.mArguments[0]);
        EXPECT_EQ(run.mExitCode, test.mExitCode);
        EXPECT_EQ(run.mOut.rfind(test.mOut, 0), 0u) << run.mOut;
        EXPECT_EQ(run.mErr.rfind(test.mErr, 0), 0u) << run.mErr;
        if (test.mExitCode == 0) {
            EXPECT_NE(run.mOut.find("--frames N"), std::string::npos) << "each option is explained";
            EXPECT_NE(
                run.mOut.find("  --frames N   end each start after N frames (0: no limit, as without the "
                              "option)\n"),
                std::string::npos)
                << run.mOut;
            EXPECT_NE(run.mOut.find("\n  ENGINE_CIPHER_KEY  the key of the game's enciphered scripts"),
                      std::string::npos)
                << run.mOut;
            EXPECT_EQ(run.mErr, "");
        }
    }
}

// Without --headless the program takes the display the settings name; one that cannot be opened
// is named, and the run goes on without a window. Without any display nothing is said.
TEST_F(EngineProcessTest, ADisplayThatCannotBeOpenedIsNamed) {
    GameFolder game(mProgram.Root() / "WindowGame");
    WriteNamedGame(game);
    const std::vector<std::string> arguments = {"--game", game.Path().string(), "--frames", "2"};
    const ProgramRun broken = mProgram.Run(arguments, {{"DISPLAY", ":4099"},
                                                       {"WAYLAND_DISPLAY", nullptr},
                                                       {"SDL_VIDEODRIVER", nullptr},
                                                       {"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    EXPECT_EQ(broken.mExitCode, 0) << broken.mErr;
    EXPECT_NE(broken.mErr.find("engine: the display that DISPLAY or WAYLAND_DISPLAY names cannot be opened; "
                               "the game runs without a window, on the real clock\n"),
              std::string::npos)
        << broken.mErr;
    EXPECT_NE(broken.mOut.find("start 1 ran 2 frames"), std::string::npos) << broken.mOut;

    // The sound plays through SDL's default driver: without a device (a machine without a sound
    // card) the engine says so in its own line, and the sound library's lines stay off the
    // error stream.
    const ProgramRun none = mProgram.Run(arguments, {{"DISPLAY", nullptr},
                                                     {"WAYLAND_DISPLAY", nullptr},
                                                     {"SDL_AUDIODRIVER", nullptr},
                                                     {"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    EXPECT_EQ(none.mExitCode, 0) << none.mErr;
    EXPECT_EQ(none.mErr.find("display"), std::string::npos) << none.mErr;
    EXPECT_EQ(none.mErr.find("ALSA lib"), std::string::npos) << none.mErr;
    EXPECT_NE(none.mOut.find("start 1 ran 2 frames"), std::string::npos) << none.mOut;
}

// The game's scripts enciphered with the tests' key, run with a missing, malformed or wrong key
// or written plain, and folders that are no game: each start names every script it could not run
// and why (a script of the game folder that is not found because the resource description did
// not run is said to be so, with the description's reason), lists what ran, and the run ends with
// exit code 1, since nothing of the game ran.
TEST_F(EngineProcessTest, AStartThatRunsNoBootScriptNamesWhyAndEndsWithExitCode1) {
    GameFolder enciphered(mProgram.Root() / "Enciphered");
    enciphered.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    enciphered.WriteScript("_project.lua", "GameEngine_AddBuildVersionInfo('project')",
                           ENGINE_TEST_SCRIPT_KEY);
    enciphered.WriteScript("_boot.lua", "GameSetName('Keyed')", ENGINE_TEST_SCRIPT_KEY);
    GameFolder plain(mProgram.Root() / "Plain");
    plain.WriteDescription(nullptr);
    plain.WriteScript("_boot.lua", "GameSetName('Plain')", nullptr);
    GameFolder empty(mProgram.Root() / "Empty");
    GameFolder other(mProgram.Root() / "NotAGame");
    other.WriteFile("notes.txt", {'h', 'i'});

    const std::string description = "_resdesc_test.lua";
    struct Case {
        const char* mName;
        const GameFolder* mpGame;
        const char* mKey;    // null: unset
        std::string mReason; // why the description did not run; empty: there is none
    };
    const Case cases[] = {
        {"no key", &enciphered, nullptr,
         "it is enciphered and there is no cipher key (ENGINE_CIPHER_KEY is not set)"},
        {"malformed key", &enciphered, "not-hexadecimal",
         "it is enciphered and there is no cipher key (ENGINE_CIPHER_KEY is not a key"},
        {"key of a zero first byte", &enciphered, "0011223344556677",
         "it is enciphered and there is no cipher key (ENGINE_CIPHER_KEY begins with a zero byte"},
        {"wrong key", &enciphered, "1122334455667788",
         "it does not decipher with the key in ENGINE_CIPHER_KEY"},
        {"plain", &plain, ENGINE_TEST_SCRIPT_KEY, "it is not enciphered"},
        {"empty folder", &empty, ENGINE_TEST_SCRIPT_KEY, ""},
        {"no game", &other, ENGINE_TEST_SCRIPT_KEY, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        const ProgramRun run =
            mProgram.Run(EngineProgram::Headless(test.mpGame->Path(), 2), {{"ENGINE_CIPHER_KEY", test.mKey}});
        EXPECT_EQ(run.mExitCode, 1);
        EXPECT_NE(run.mOut.find("engine: exit code 1\n"), std::string::npos) << run.mOut;
        EXPECT_NE(run.mErr.find("engine: start 1: the game did not run: its boot script did not run\n"),
                  std::string::npos)
            << run.mErr;
        if (!test.mReason.empty()) {
            EXPECT_NE(run.mErr.find("engine: start 1: script " + description + " not run: " + test.mReason),
                      std::string::npos)
                << run.mErr;
            // The boot script is in the folder, but unmapped: because the description did not
            // run, which is said with its reason.
            EXPECT_NE(
                run.mErr.find("engine: start 1: script _boot.lua not run: it was not found: the file is in "
                              "the game folder, but the resource description script that maps the "
                              "folder did not run: " +
                              description + ": " + test.mReason),
                std::string::npos)
                << run.mErr;
        } else {
            EXPECT_NE(run.mErr.find("engine: start 1: script _boot.lua not run: it was not found\n"),
                      std::string::npos)
                << run.mErr;
        }
        EXPECT_NE(run.mOut.find("start 1: scripts run: none\n"), std::string::npos) << run.mOut;
        EXPECT_NE(run.mOut.find("start 1: boot script (none ran); game name \"\""), std::string::npos)
            << run.mOut;
    }

    // With the right key all of them run, nothing is said, and the run ends with 0.
    const ProgramRun keyed = mProgram.Run(EngineProgram::Headless(enciphered.Path(), 2),
                                          {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    EXPECT_EQ(keyed.mExitCode, 0);
    EXPECT_EQ(keyed.mErr, "");
    EXPECT_NE(keyed.mOut.find("start 1: scripts run: _resdesc_test.lua, _project.lua, _boot.lua\n"),
              std::string::npos)
        << keyed.mOut;
    EXPECT_NE(keyed.mOut.find("boot script _boot.lua; game name \"Keyed\""), std::string::npos) << keyed.mOut;
}

// Start-up takes the cipher and partner keys out of the environment before anything of the game
// runs: the boot script's os.getenv, a program it starts through io.popen or os.execute, and the
// process's own environment block as the system shows it see neither, while the keyed scripts
// ran.
TEST_F(EngineProcessTest, TheKeysLeaveTheEnvironmentBeforeTheGameRuns) {
    constexpr const char* kPartnerKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    GameFolder game(mProgram.Root() / "KeyGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    // Whether a text holds either setting or either key.
    const std::string holdsKeys =
        std::string("local function holdsKeys(text)\n"
                    "  for _, what in ipairs({'ENGINE_CIPHER_KEY', 'ENGINE_HMAC_KEY', '") +
        ENGINE_TEST_SCRIPT_KEY + "', '" + kPartnerKey +
        "'}) do\n"
        "    if text:find(what, 1, true) then return 'seen' end\n"
        "  end\n"
        "  return 'none'\n"
        "end\n";
    // The process's own block keeps the settings' names (their values are wiped): only the keys
    // count there.
    const std::string holdsKeyValues = std::string("local function holdsKeyValues(text)\n"
                                                   "  for _, what in ipairs({'") +
                                       ENGINE_TEST_SCRIPT_KEY + "', '" + kPartnerKey +
                                       "'}) do\n"
                                       "    if text:find(what, 1, true) then return 'seen' end\n"
                                       "  end\n"
                                       "  return 'none'\n"
                                       "end\n";
    game.WriteScript("_boot.lua",
                     holdsKeys + holdsKeyValues +
                         "local out = io.open('seen.txt', 'w')\n"
                         "out:write('getenv ', tostring(os.getenv('ENGINE_CIPHER_KEY')), ' ',\n"
                         "          tostring(os.getenv('ENGINE_HMAC_KEY')), '\\n')\n"
                         "local child = io.popen('env')\n"
                         "local text = child:read('*a')\n"
                         "child:close()\n"
                         "out:write('popen ', holdsKeys(text), '\\n')\n"
                         "os.execute('env > executed.txt')\n"
                         "local block = io.open('/proc/self/environ', 'rb')\n"
                         "local environ = block:read('*a')\n"
                         "block:close()\n"
                         "out:write('environ ', holdsKeyValues(environ), '\\n')\n"
                         "out:close()\n"
                         "GameSetName('Keys')\n",
                     ENGINE_TEST_SCRIPT_KEY);
    const ProgramRun run =
        mProgram.Run(EngineProgram::Headless(game.Path(), 1),
                     {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}, {"ENGINE_HMAC_KEY", kPartnerKey}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("game name \"Keys\""), std::string::npos) << run.mOut;
    EXPECT_EQ(ReadText(game.Path() / "seen.txt"), "getenv nil nil\npopen none\nenviron none\n");
    const std::string executed = ReadText(game.Path() / "executed.txt");
    EXPECT_NE(executed.find("XDG_RUNTIME_DIR="), std::string::npos) << "the child got the environment";
    EXPECT_EQ(executed.find("ENGINE_CIPHER_KEY"), std::string::npos) << executed;
    EXPECT_EQ(executed.find("ENGINE_HMAC_KEY"), std::string::npos) << executed;
    EXPECT_EQ(executed.find(ENGINE_TEST_SCRIPT_KEY), std::string::npos);
}

// A headless run's frames are 1/60 s each, to float precision (not 16 or 17 ms), and 600 of them
// are 10 s on the script timer, which reads the same clock.
TEST_F(EngineProcessTest, HeadlessFramesAreASixtiethOfASecondExactly) {
    GameFolder game(mProgram.Root() / "ClockGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_boot.lua",
                     "SetDoPostUpdateScriptCall(true)\n"
                     "local frames, seen = 0, {}\n"
                     "function EnginePostUpdate()\n"
                     "  frames = frames + 1\n"
                     "  if frames == 1 then PerfReset() end\n"
                     "  seen[string.format('%.9g', GetFrameTime())] = true\n"
                     "  if frames == 601 then\n"
                     "    local out = io.open('clock.txt', 'w')\n"
                     "    out:write(string.format('%.9g', PerfElapsed()), '\\n')\n"
                     "    for time in pairs(seen) do out:write(time, '\\n') end\n"
                     "    out:close()\n"
                     "  end\n"
                     "end\n",
                     ENGINE_TEST_SCRIPT_KEY);
    const ProgramRun run = mProgram.Run(EngineProgram::Headless(game.Path(), 601),
                                        {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    char sixtieth[32];
    std::snprintf(sixtieth, sizeof(sixtieth), "%.9g", static_cast<double>(1.0f / 60.0f));
    EXPECT_EQ(ReadText(game.Path() / "clock.txt"), std::string("10\n") + sixtieth + "\n");
}

// Preferences the program cannot keep, or a stored file it cannot read, are named once a run
// (not at every start), with what follows for the play statistics; a damaged file is replaced
// at the end, so the next run reads it again.
TEST_F(EngineProcessTest, PreferencesThatCannotBeReadOrKeptAreNamedOnce) {
    GameFolder game(mProgram.Root() / "PrefsGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    // A cold start restarts once, so a run has two starts.
    game.WriteScript("_boot.lua", "if GetResetCode() == 1 then ResetEngine() end", ENGINE_TEST_SCRIPT_KEY);
    const std::vector<std::string> arguments = EngineProgram::Headless(game.Path(), 2);
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };

    // A documents folder below a file: the user folder cannot be made.
    const fs::path file = mProgram.Root() / "a-file";
    WriteBytes(file, "x", 1);
    const ProgramRun unwritable =
        mProgram.Run(arguments, {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY},
                                 {"XDG_DOCUMENTS_DIR", (file / "documents").c_str()}});
    EXPECT_EQ(unwritable.mExitCode, 0) << unwritable.mErr;
    EXPECT_EQ(count(unwritable.mErr, "engine: preferences: "), 1u) << unwritable.mErr;
    EXPECT_NE(
        unwritable.mErr.find("/PrefsGame/prefs.prop could not be written (a part of the folder's path is "
                             "not a folder); the preferences and the play statistics are not kept\n"),
        std::string::npos)
        << unwritable.mErr;

    const std::vector<EngineProgram::Change> key = {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}};
    ASSERT_EQ(mProgram.Run(arguments, key).mErr, "");
    const fs::path stored = mProgram.Root() / "documents" / "Pellomar Games" / "PrefsGame" / "prefs.prop";
    ASSERT_TRUE(fs::exists(stored));
    WriteBytes(stored, "damaged", 7);
    const ProgramRun damaged = mProgram.Run(arguments, key);
    EXPECT_EQ(damaged.mExitCode, 0) << damaged.mErr;
    EXPECT_EQ(damaged.mErr,
              "engine: preferences: " + stored.string() +
                  " could not be read (it is damaged or unreadable): the preferences and the play "
                  "statistics start again from none, and the file is replaced when the program "
                  "ends\n");
    const ProgramRun after = mProgram.Run(arguments, key);
    EXPECT_EQ(after.mErr, "");
    EXPECT_NE(after.mOut.find("start 1: earlier sessions in the preferences: 1,"), std::string::npos)
        << after.mOut;
}

// A script's Save of the preferences' resource object writes them as SavePrefs does, though
// their record lives in memory only.
TEST_F(EngineProcessTest, SavingThePreferencesObjectSavesThePreferences) {
    GameFolder game(mProgram.Root() / "SavePrefsGame");
    game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
    game.WriteScript("_project.lua", "", ENGINE_TEST_SCRIPT_KEY);
    const fs::path results = mProgram.Root() / "saved.txt";
    game.WriteScript("_boot.lua",
                     "local out = io.open('" + results.string() +
                         "', 'w')\n"
                         "out:write(tostring(Save(GetPreferences())))\n"
                         "out:close()",
                     ENGINE_TEST_SCRIPT_KEY);
    const ProgramRun run = mProgram.Run(EngineProgram::Headless(game.Path(), 2),
                                        {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_EQ(run.mErr, "");
    EXPECT_EQ(ReadText(results), "true");
    EXPECT_TRUE(
        fs::exists(mProgram.Root() / "documents" / "Pellomar Games" / "SavePrefsGame" / "prefs.prop"));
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
    WriteNamedGame(game);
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

    const ProgramRun run = mProgram.Run(EngineProgram::Headless(game.Path(), 1),
                                        {{"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}}, started);
    EXPECT_EQ(run.mExitCode, 0) << run.mErr;
    EXPECT_EQ(DumpNames(started), everything) << "the folder started from is left alone";
    const std::vector<std::string> kept = {"crash_20230101_120000_000000000_1.dmp",
                                           "crash_20230101_120000_000000000_2.dmp", DumpName(4), DumpName(5),
                                           DumpName(6)};
    EXPECT_EQ(DumpNames(game.Path()), kept);
}

} // namespace engine_process_test
