// Replays the resource-address fuzz corpus, and a batch of random texts made of the
// characters the parser reacts to, through the fuzz target's checks, so that the ordinary
// (and sanitizer) test builds cover what the fuzzer found.
#include "Resources/Locations/ResourceAddressFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(ResourceAddressFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("ResourceAddress", ResourceAddressFuzzCheck);
}

TEST(ResourceAddressFuzzReplay, RandomTexts) {
    std::mt19937 random(23);
    const std::string pieces[] = {"!",       ":",        "/",        "\\",       "//",
                                  "<",       ">",        "<User>/",  "a",        "b.txt",
                                  "C:",      "?",        "*",        "locator:", "file:",
                                  "http:",   "logical:", "cvcache:", "cvarch:",  "bundle:",
                                  "winexe:", "ps3save:", "memory:",  "foo:",     std::string(1, '\0')};
    for (int round = 0; round < 20000; ++round) {
        std::string input;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            input += pieces[random() % std::size(pieces)];
        }
        const char* failure =
            ResourceAddressFuzzCheck(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        EXPECT_EQ(failure, nullptr) << "round " << round << ": " << failure << " "
                                    << testing::PrintToString(input);
        if (failure != nullptr) {
            break;
        }
    }
}

} // namespace
