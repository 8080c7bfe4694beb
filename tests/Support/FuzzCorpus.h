// Replaying a fuzz target's corpus as an ordinary test: every regular file of the target's
// corpus folder is read whole and passed to the target's check, so the ordinary and
// sanitizer builds cover what the fuzzer found; and mutations of the corpus, made by a seeded
// generator, go through the same check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace test {

// Every regular file of the target's corpus folder: its name and its bytes.
inline std::vector<std::pair<std::string, std::string>> ReadFuzzCorpus(const char* target) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::filesystem::path directory = std::filesystem::path(ENGINE_FUZZ_CORPUS_DIR) / target;
    if (!std::filesystem::is_directory(directory)) {
        return files;
    }
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        files.emplace_back(
            entry.path().filename().string(),
            std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
    }
    return files;
}

// Check: const char* (const uint8_t* data, size_t size), null when the input passes.
template <typename Check>
void ReplayFuzzCorpus(const char* target, Check check) {
    const auto files = ReadFuzzCorpus(target);
    EXPECT_FALSE(files.empty()) << target;
    for (const auto& [name, input] : files) {
        const char* failure = check(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        EXPECT_EQ(failure, nullptr) << name << ": " << failure << " " << testing::PrintToString(input);
    }
}

// rounds inputs, each a corpus file with 1 to 4 random edits (a byte replaced, a bit flipped,
// the rest cut off, a byte inserted), through check; stops at the first failure.
template <typename Check>
void ReplayMutatedFuzzCorpus(const char* target, uint32_t generatorSeed, int rounds, Check check) {
    const auto seeds = ReadFuzzCorpus(target);
    ASSERT_FALSE(seeds.empty()) << target;
    std::mt19937 random(generatorSeed);
    for (int round = 0; round < rounds; ++round) {
        std::string input = seeds[random() % seeds.size()].second;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = random() % input.size();
            switch (random() % 4) {
            case 0:
                input[at] = static_cast<char>(random());
                break;
            case 1:
                input[at] ^= static_cast<char>(1u << (random() % 8));
                break;
            case 2:
                input.resize(at);
                break;
            default:
                input.insert(at, 1, static_cast<char>(random()));
                break;
            }
        }
        const char* failure = check(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure << " "
                                    << testing::PrintToString(input);
    }
}

// rounds copies of input, each with 1 to 4 bytes replaced and, one time in five, the rest cut
// off at a random place, through check; the caller's generator, so one generator can feed
// several inputs in turn. Stops at the first failure.
template <typename Check>
void ReplayMutatedBytes(const std::vector<uint8_t>& input, std::mt19937& random, int rounds, Check check) {
    ASSERT_FALSE(input.empty());
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> mutated = input;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
        }
        if (random() % 5 == 0) {
            mutated.resize(random() % mutated.size());
        }
        const char* failure = check(mutated.data(), mutated.size());
        ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure;
    }
}

} // namespace test
