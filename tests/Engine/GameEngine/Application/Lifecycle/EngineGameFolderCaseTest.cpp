// The engine program itself on a copy of the built sample game whose folder path has capital
// letters and lies outside the temporary folder (below this test program's own folder): on a
// case-sensitive file system the game's folders are mapped as spelt on disk and its boot script
// runs. Documents, configuration and runtime folders are the test's own.
#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace engine_game_folder_case_test {

namespace fs = std::filesystem;
using namespace engine_program_test;

class EngineGameFolderCaseTest : public ::testing::Test {
protected:
    EngineGameFolderCaseTest() : mProgram(TestName()) {}

    void SetUp() override {
        mGameRoot = fs::read_symlink("/proc/self/exe").parent_path() /
                    ("EngineCase_" + std::to_string(getpid()) + "_" + TestName());
        fs::remove_all(mGameRoot);
        GameFolder game(mGameRoot / "Sample Game" / "Copy");
        mGame = game.Path();
        // The sample's game files; the build's own files beside them are not the game's.
        for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DIR)) {
            if (entry.is_regular_file() && entry.path().extension() == ".lua") {
                fs::copy_file(entry.path(), mGame / entry.path().filename());
            }
        }
    }
    void TearDown() override { fs::remove_all(mGameRoot); }

    static std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    EngineProgram mProgram;
    fs::path mGameRoot;
    fs::path mGame;
};

TEST_F(EngineGameFolderCaseTest, RunsTheBootScriptOfAGameFolderWithCapitals) {
    ASSERT_FALSE(fs::exists(mGameRoot / "sample game")) << "the file system must tell letter case apart";
    // The temporary folder is one the engine lets scripts use anyway, so a folder inside it
    // shows nothing (a build tree checked out there has no folder outside it to offer).
    if (mGame.string().find(fs::temp_directory_path().string()) != std::string::npos) {
        GTEST_SKIP() << "the test program lies inside the temporary folder";
    }
    const ProgramRun run =
        mProgram.Run(EngineProgram::Headless(mGame, 5), {{"ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY}});
    ASSERT_EQ(run.mExitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("boot script _boot.lua; game name \"Sample\""), std::string::npos) << run.mOut;
    EXPECT_NE(run.mOut.find("Project Game Data"), std::string::npos) << "the sample's sets are enabled\n"
                                                                     << run.mOut;
    EXPECT_NE(run.mOut.find("engine: exit code 0"), std::string::npos) << run.mOut;
}

} // namespace engine_game_folder_case_test
