// The web-page opener hands the address to the opener program as one argument, with no shell
// in between, and without the engine's key settings: a stand-in opener records what it was
// given, and shell syntax in the address runs nothing.
#include "PlatformUrlOpener_Linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(PlatformUrlOpener_Linux, TheAddressIsOneArgumentNoShellSeesItAndNoKeyReachesTheOpener) {
    const fs::path root = fs::temp_directory_path() / ("engine_opener_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path opener = root / "opener";
    const fs::path received = root / "received";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|%s|%s|%s|%s' \"$#\" \"$1\" \"${ENGINE_CIPHER_KEY-unset}\" "
                  "\"${ENGINE_HMAC_KEY-unset}\" \"${ENGINE_OPENER_TEST_MARK-unset}\" > \""
               << (root / "partial").string() << "\"\nmv \"" << (root / "partial").string() << "\" \""
               << received.string() << "\"\n";
    }
    fs::permissions(opener, fs::perms::owner_all);

    const std::string url = "https://x/$(touch " + (root / "pwned").string() + ");`id` a b";
    const char* const variables[] = {"ENGINE_CIPHER_KEY", "ENGINE_HMAC_KEY", "ENGINE_OPENER_TEST_MARK"};
    for (const char* name : variables) {
        setenv(name, "00112233", 1);
    }
    PlatformUrlOpener_Linux(opener.string()).Open(url.c_str());
    for (const char* name : variables) {
        unsetenv(name);
    }
    for (int attempt = 0; attempt < 10000 && !fs::exists(received); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream in(received);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "1|" + url + "|unset|unset|00112233") << "the key settings stay with the engine";
    EXPECT_FALSE(fs::exists(root / "pwned"));

    // A program that does not exist is ignored.
    PlatformUrlOpener_Linux((root / "missing").string()).Open("https://example.com/");
    fs::remove_all(root);
}

} // namespace
