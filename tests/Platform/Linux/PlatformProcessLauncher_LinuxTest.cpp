// The program launcher: it starts only programs of the allowed folder (links followed, no ".."),
// only while its switch is on, with the argument vector as given, no descriptor but the standard
// three and an environment without the engine's key settings, and reports each exit code once
// from its own thread.
#include "PlatformProcessLauncher_Linux.h"
#include "PlatformEnvironment_Headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace process_launcher_test {

namespace fs = std::filesystem;

class PlatformProcessLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = fs::temp_directory_path() / ("engine_launcher_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mRoot);
        fs::create_directories(mRoot / "game" / "bin");
        fs::create_directories(mRoot / "outside");
        fs::copy_file(ENGINE_EXIT_CODE_PROBE, mRoot / "game" / "probe");
        fs::copy_file(ENGINE_EXIT_CODE_PROBE, mRoot / "game" / "bin" / "probe");
        fs::copy_file(ENGINE_EXIT_CODE_PROBE, mRoot / "outside" / "probe");
        fs::create_symlink(mRoot / "outside" / "probe", mRoot / "game" / "escape");
        fs::create_symlink("probe", mRoot / "game" / "alias");
        fs::create_symlink(mRoot / "outside", mRoot / "game" / "elsewhere");
        std::ofstream(mRoot / "game" / "data.txt") << "#!/bin/sh\nexit 9\n";
        mEnvironment.Set(PlatformProcessLauncher_Linux::kSwitchVariable, "1");
    }
    void TearDown() override { fs::remove_all(mRoot); }

    std::string Game() const { return (mRoot / "game").string(); }

    // The exit code of the program, or -1 when it did not start (and -2 when its end was not
    // reported within ten seconds).
    int Run(const std::vector<std::string>& arguments) {
        auto reported = std::make_shared<std::promise<int>>();
        std::future<int> code = reported->get_future();
        if (!mLauncher.Launch(Game(), arguments,
                              [reported](int32_t exitCode) { reported->set_value(exitCode); })) {
            return -1;
        }
        return code.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? code.get() : -2;
    }

    fs::path mRoot;
    PlatformEnvironment_Headless mEnvironment;
    PlatformProcessLauncher_Linux mLauncher{mEnvironment};
};

TEST_F(PlatformProcessLauncherTest, ProgramsOfTheFolderRunWithTheirArguments) {
    struct Case {
        std::vector<std::string> mArguments;
        int mExpected;
    };
    const Case cases[] = {
        {{"probe", "3"}, 3},
        {{"probe"}, 0},
        {{"bin/probe", "argc", "a b", "$(id)"}, 4},
        {{"./probe", "200"}, 200},
        {{"alias", "7"}, 7}, // a link that stays inside the folder
        {{(mRoot / "game" / "probe").string(), "5"}, 5},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Run(test.mArguments), test.mExpected) << test.mArguments[0];
    }
}

TEST_F(PlatformProcessLauncherTest, OnlyTheStandardDescriptorsReachTheProgram) {
    const int inherited = open("/dev/null", O_RDONLY); // without close-on-exec
    ASSERT_GE(inherited, 0);
    EXPECT_EQ(Run({"probe", "fds"}), 0);
    close(inherited);
}

TEST_F(PlatformProcessLauncherTest, TheKeySettingsStayWithTheEngine) {
    for (const char* name : {"ENGINE_CIPHER_KEY", "ENGINE_HMAC_KEY", "ENGINE_LAUNCH_TEST_MARK"}) {
        setenv(name, "00112233", 1);
    }
    const int seen = Run({"probe", "env", "ENGINE_CIPHER_KEY", "ENGINE_HMAC_KEY", "ENGINE_LAUNCH_TEST_MARK"});
    for (const char* name : {"ENGINE_CIPHER_KEY", "ENGINE_HMAC_KEY", "ENGINE_LAUNCH_TEST_MARK"}) {
        unsetenv(name);
    }
    EXPECT_EQ(seen, 1) << "only the marker reaches the program";
}

TEST_F(PlatformProcessLauncherTest, Refusals) {
    const std::vector<std::string> refused[] = {
        {},
        {""},
        {"missing"},
        {"data.txt"},                                  // not executable
        {"bin"},                                       // a folder
        {"escape", "1"},                               // a link leading outside
        {"elsewhere/probe", "1"},                      // a folder link leading outside
        {"../outside/probe", "1"},                     // ".." leaves the folder
        {"bin/../probe", "1"},                         // ".." even when it comes back
        {(mRoot / "outside" / "probe").string(), "1"}, // absolute, outside
        {"/bin/sh", "-c", "exit 1"},
        {std::string("probe\0x", 7)},
    };
    for (const std::vector<std::string>& arguments : refused) {
        EXPECT_EQ(Run(arguments), -1) << (arguments.empty() ? "(none)" : arguments[0]);
    }
    // The folder must exist and be named.
    EXPECT_FALSE(mLauncher.Launch("", {"probe"}, [](int32_t) {}));
    EXPECT_FALSE(mLauncher.Launch((mRoot / "nowhere").string(), {"probe"}, [](int32_t) {}));
}

TEST_F(PlatformProcessLauncherTest, TheSwitchMustBeOn) {
    for (const char* value : {"", "0", "yes", "true"}) {
        mEnvironment.Set(PlatformProcessLauncher_Linux::kSwitchVariable, value);
        EXPECT_EQ(Run({"probe", "3"}), -1) << value;
    }
    mEnvironment.Unset(PlatformProcessLauncher_Linux::kSwitchVariable);
    EXPECT_EQ(Run({"probe", "3"}), -1);
    mEnvironment.Set(PlatformProcessLauncher_Linux::kSwitchVariable, "1");
    EXPECT_EQ(Run({"probe", "3"}), 3);
}

} // namespace process_launcher_test
