// Replays the Base64 fuzz corpus, and a batch of random inputs, through the fuzz target's
// checks, so that the ordinary (and sanitizer) test builds cover what the fuzzer found.
#include "Core/Text/Base64FuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace base64_fuzz_replay_test {

void ExpectPasses(const std::string& input, const std::string& name) {
    const char* failure = Base64FuzzCheck(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_EQ(failure, nullptr) << name << ": " << failure;
}

TEST(Base64FuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("Base64", Base64FuzzCheck);
}

TEST(Base64FuzzReplay, RandomInputs) {
    std::mt19937 random(17);
    const std::string likely = "ABCXYZabcxyz0189+/==== \n\r\t-_.";
    for (int round = 0; round < 20000; ++round) {
        std::string input(random() % 40, 0);
        for (char& c : input) {
            c = random() % 4 == 0 ? static_cast<char>(random()) : likely[random() % likely.size()];
        }
        ExpectPasses(input, "round " + std::to_string(round));
    }
}

} // namespace base64_fuzz_replay_test
