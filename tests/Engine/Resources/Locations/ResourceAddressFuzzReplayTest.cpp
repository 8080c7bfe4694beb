// Replays the resource-address fuzz corpus, and a batch of random texts made of the
// characters the parser reacts to, through the fuzz target's checks, so that the ordinary
// (and sanitizer) test builds cover what the fuzzer found; and checks that the fuzz target's
// memory does not grow with the number of inputs.
#include "Resources/Locations/ResourceAddressFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include "Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// A long fuzz run holds the addresses of one input, not of every input: in a process of its
// own (emptying the table would pull addresses from under the other tests of this program),
// ten thousand distinct texts leave the engine heap where one did.
TEST(ResourceAddressFuzzReplayDeathTest, ALongRunDoesNotKeepEveryAddress) {
    EXPECT_EXIT(
        {
            auto run = [](int index) {
                const std::string text =
                    "logical:<Loc" + std::to_string(index) + ">/name" + std::to_string(index);
                return ResourceAddressFuzzOneInput(reinterpret_cast<const uint8_t*>(text.data()),
                                                   text.size());
            };
            bool ok = run(0) == nullptr;
            const int64_t afterOne = EngineHeap::GetBytesInUse();
            for (int index = 1; index < 10000 && ok; ++index) {
                ok = run(index) == nullptr;
            }
            const int64_t growth = EngineHeap::GetBytesInUse() - afterOne;
            std::exit(ok && growth < 64 * 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
