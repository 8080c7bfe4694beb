// Replaying a fuzz target's corpus as an ordinary test: every regular file of the target's
// corpus folder is read whole and passed to the target's check, so the ordinary and
// sanitizer builds cover what the fuzzer found.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test {

// Check: const char* (const uint8_t* data, size_t size), null when the input passes.
template <typename Check>
void ReplayFuzzCorpus(const char* target, Check check) {
    const std::filesystem::path directory = std::filesystem::path(ENGINE_FUZZ_CORPUS_DIR) / target;
    ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const char* failure = check(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        EXPECT_EQ(failure, nullptr) << entry.path().filename().string() << ": " << failure << " "
                                    << testing::PrintToString(input);
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace test
