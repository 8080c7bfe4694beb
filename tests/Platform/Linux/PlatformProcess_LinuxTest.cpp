// The executable's path as the system names it: the whole path or nothing, never a cut one;
// and the immediate end of the process, which makes the leak check of sanitizer builds first.
#include "PlatformProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ENGINE_TEST_LEAK_CHECK 1
#endif
#endif
#if !defined(ENGINE_TEST_LEAK_CHECK) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__))
#define ENGINE_TEST_LEAK_CHECK 1
#endif

namespace {

TEST(PlatformProcess_Linux, TheExecutablePathIsWholeOrEmpty) {
    const std::string running = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char> buffer(running.size() + 1, 'x');
    // Room for the text and its terminator, and one byte less.
    EXPECT_EQ(PlatformGetExecutablePath(buffer.data(), buffer.size()), running.size());
    EXPECT_EQ(std::string(buffer.data()), running);
    EXPECT_EQ(PlatformGetExecutablePath(buffer.data(), running.size()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(PlatformGetExecutablePath(buffer.data(), 1), 0u);
    EXPECT_EQ(PlatformGetExecutablePath(nullptr, 100), 0u);
}

// The end-of-process probe's exit code (-1 when it could not be run or did not exit), run with
// the leak check on and a sanitizer exit code of its own.
int RunEndProcessProbe(bool leak) {
    std::string program = ENGINE_END_PROCESS_PROBE;
    std::string mode = leak ? "leak" : "clean";
    char* arguments[] = {program.data(), mode.data(), nullptr};
    std::string asan = "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=23";
    std::string lsan = "LSAN_OPTIONS=exitcode=23";
    char* environment[] = {asan.data(), lsan.data(), nullptr};
    // The sanitizer's report goes nowhere: only the exit code counts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A process that lost blocks and ends at once fails with the sanitizer's exit code in sanitizer
// builds (the leak check ran before the end); elsewhere, and without lost blocks, it ends with
// its own code.
TEST(PlatformProcess_Linux, TheImmediateEndChecksForLeaksInSanitizerBuilds) {
    EXPECT_EQ(RunEndProcessProbe(false), 0);
#if defined(ENGINE_TEST_LEAK_CHECK)
    EXPECT_EQ(RunEndProcessProbe(true), 23);
#else
    EXPECT_EQ(RunEndProcessProbe(true), 0);
#endif
}

} // namespace
