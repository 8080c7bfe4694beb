// The executable's path as the system names it: the whole path or nothing, never a cut one.
#include "PlatformProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

} // namespace
