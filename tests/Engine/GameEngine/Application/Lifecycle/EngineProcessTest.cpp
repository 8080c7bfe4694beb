// The engine program itself over the built sample game: a headless run of a restart and 120
// frames that ends with exit code 0 and reports its starts; a second run of the same
// executable that ends at once, silently and with 0, while the first holds the instance lock;
// and a lock freed when its holder is killed. Documents, configuration and runtime folders
// are the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace engine_process_test {

namespace fs = std::filesystem;

class EngineProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() / ("engine_process_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        for (const char* folder : {"documents", "config", "runtime"}) {
            fs::create_directories(mRoot / folder);
        }
        fs::permissions(mRoot / "runtime", fs::perms::owner_all);
        // The engine's own copy, so that another test program running the engine at the same
        // time does not hold this executable name's lock.
        mProgram = mRoot / "engine";
        fs::copy_file(ENGINE_PROGRAM, mProgram);
    }
    void TearDown() override { fs::remove_all(mRoot); }

    // Starts the engine with the test's folders; its output goes to a file.
    pid_t Start(const std::vector<std::string>& arguments, const fs::path& output) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_DOCUMENTS_DIR", (mRoot / "documents").c_str(), 1);
            setenv("HOME", mRoot.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (mRoot / "config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (mRoot / "runtime").c_str(), 1);
            setenv("ENGINE_CIPHER_KEY", ENGINE_SAMPLE_KEY, 1);
            std::FILE* file = std::freopen(output.c_str(), "w", stdout);
            (void)file;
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

    // Waits for the process; its exit code, or -1 when it did not exit normally.
    static int Wait(pid_t child) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string Read(const fs::path& path) {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector<std::string> SampleRun(int frames) {
        return {"--headless", "--game", ENGINE_SAMPLE_DIR, "--frames", std::to_string(frames)};
    }

    fs::path mRoot;
    fs::path mProgram;
};

TEST_F(EngineProcessTest, RunsTheSampleThroughARestartAndReportsIt) {
    const fs::path output = mRoot / "first.txt";
    ASSERT_EQ(Wait(Start(SampleRun(120), output)), 0) << Read(output);
    const std::string text = Read(output);
    EXPECT_NE(text.find("engine: game folder"), std::string::npos) << text;
    EXPECT_NE(text.find("start 1 ran 1 frames and ended: restart requested"), std::string::npos) << text;
    EXPECT_NE(text.find("start 2 ran 120 frames and ended: frame limit reached"), std::string::npos) << text;
    EXPECT_NE(text.find("boot script _boot.lua; game name \"Sample\""), std::string::npos) << text;
    EXPECT_NE(text.find("Project"), std::string::npos) << "the sample's sets are enabled\n" << text;
    EXPECT_NE(text.find("engine: exit code 0"), std::string::npos) << text;

    EXPECT_NE(text.find("start 1: earlier runs: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Project Game Data"), std::string::npos) << text;

    // A second run of the same executable reads the first run's counters back.
    const fs::path second = mRoot / "second.txt";
    ASSERT_EQ(Wait(Start(SampleRun(5), second)), 0) << Read(second);
    const std::string again = Read(second);
    EXPECT_NE(again.find("start 1: earlier runs: 1, game time 2."), std::string::npos) << again;
    EXPECT_NE(again.find("start 2 ran 5 frames"), std::string::npos) << again;
    EXPECT_NE(again.find("engine: exit code 0"), std::string::npos) << again;
}

TEST_F(EngineProcessTest, ASecondInstanceEndsSilentlyWhileTheFirstHoldsTheLock) {
    // A first instance that runs until it is killed.
    const pid_t first = Start(SampleRun(1000000000), mRoot / "holder.txt");
    // The lock is taken before the first line is printed.
    for (int i = 0; i < 500 && Read(mRoot / "holder.txt").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(Read(mRoot / "holder.txt").empty());

    const fs::path second = mRoot / "second.txt";
    EXPECT_EQ(Wait(Start(SampleRun(5), second)), 0);
    EXPECT_EQ(Read(second), "") << "the second instance ends before doing anything";

    // A killed holder frees the lock: the next instance runs.
    kill(first, SIGKILL);
    EXPECT_EQ(Wait(first), -1);
    const fs::path third = mRoot / "third.txt";
    EXPECT_EQ(Wait(Start(SampleRun(5), third)), 0);
    EXPECT_NE(Read(third).find("engine: exit code 0"), std::string::npos) << Read(third);
}

} // namespace engine_process_test
