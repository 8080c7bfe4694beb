// Replays the UTF-8 fuzz corpus, and a batch of random inputs, through the fuzz target's
// checks, so that the ordinary (and sanitizer) test builds cover what the fuzzer found.
#include "Core/Text/Utf8FuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace utf8_fuzz_replay_test {

void ExpectPasses(const std::string& input, const std::string& name) {
    const char* failure = Utf8FuzzCheck(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_EQ(failure, nullptr) << name << ": " << failure << " " << testing::PrintToString(input);
}

TEST(Utf8FuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("Utf8", Utf8FuzzCheck);
}

// Random bytes, mostly those that matter to UTF-8 and to the splitters: leads,
// continuations, zero, quotation marks, separators and markers.
TEST(Utf8FuzzReplay, RandomInputs) {
    std::mt19937 random(20240611);
    const unsigned char likely[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                    0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF, '"',  '\'',
                                    ' ',  '\t', '[',  ']',  ':',  '<',  '>',  '/',  'i',  '0'};
    for (int round = 0; round < 20000; ++round) {
        std::string input(random() % 32, '\0');
        for (char& c : input) {
            c = static_cast<char>(random() % 2 ? likely[random() % sizeof(likely)] : random() % 256);
        }
        ExpectPasses(input, "round " + std::to_string(round));
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace utf8_fuzz_replay_test
