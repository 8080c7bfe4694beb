// The engine program itself on a copy of the built sample game whose folder path has capital
// letters and lies outside the temporary folder (below this test program's own folder): on a
// case-sensitive file system the game's folders are mapped as spelt on disk and its boot script
// runs. Documents, configuration and runtime folders are the test's own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace engine_game_folder_case_test {

namespace fs = std::filesystem;

class EngineGameFolderCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name =
            std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mRoot = fs::temp_directory_path() / ("engine_case_" + name);
        fs::remove_all(mRoot);
        for (const char* folder : {"documents", "config", "runtime"}) {
            fs::create_directories(mRoot / folder);
        }
        fs::permissions(mRoot / "runtime", fs::perms::owner_all);
        // The engine's own copy, so that another program running the engine at the same time
        // does not hold this executable name's lock.
        mProgram = mRoot / "engine";
        fs::copy_file(ENGINE_PROGRAM, mProgram);

        mGameRoot = fs::read_symlink("/proc/self/exe").parent_path() / ("EngineCase_" + name);
        mGame = mGameRoot / "Sample Game" / "Copy";
        fs::remove_all(mGameRoot);
        fs::create_directories(mGame);
        // The sample's game files; the build's own files beside them are not the game's.
        for (const fs::directory_entry& entry : fs::directory_iterator(ENGINE_SAMPLE_DIR)) {
            if (entry.is_regular_file() && entry.path().extension() == ".lua") {
                fs::copy_file(entry.path(), mGame / entry.path().filename());
            }
        }
    }
    void TearDown() override {
        fs::remove_all(mRoot);
        fs::remove_all(mGameRoot);
    }

    // Runs the engine headless on folder for a few frames; its exit code (-1 when it did not
    // exit normally) and its output.
    int Run(const fs::path& folder, std::string& output) {
        const fs::path file = mRoot / "output.txt";
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_DOCUMENTS_DIR", (mRoot / "documents").c_str(), 1);
            setenv("HOME", mRoot.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (mRoot / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (mRoot / "runtime").c_str(), 1);
            setenv("ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY, 1);
            std::FILE* redirected = std::freopen(file.c_str(), "w", stdout);
            (void)redirected;
            const std::string game = folder.string();
            const char* argv[] = {mProgram.c_str(), "--headless", "--game", game.c_str(),
                                  "--frames",       "5",          nullptr};
            execv(mProgram.c_str(), const_cast<char* const*>(argv));
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        output = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path mRoot;
    fs::path mProgram;
    fs::path mGameRoot;
    fs::path mGame;
};

TEST_F(EngineGameFolderCaseTest, RunsTheBootScriptOfAGameFolderWithCapitals) {
    ASSERT_FALSE(fs::exists(mGameRoot / "sample game")) << "the file system must tell letter case apart";
    ASSERT_EQ(mGame.string().find(fs::temp_directory_path().string()), std::string::npos);
    std::string output;
    ASSERT_EQ(Run(mGame, output), 0) << output;
    EXPECT_NE(output.find("boot script _boot.lua; game name \"Sample\""), std::string::npos) << output;
    EXPECT_NE(output.find("Project Game Data"), std::string::npos) << "the sample's sets are enabled\n"
                                                                   << output;
    EXPECT_NE(output.find("engine: exit code 0"), std::string::npos) << output;
}

} // namespace engine_game_folder_case_test
