// Replays the container stream fuzz corpus and a few thousand random sections through the fuzz
// target's checks, so that the ordinary (and sanitizer) test builds cover what the fuzzer found.
// Engine-written sections and their mutations are in ContainerStreamEngineSectionsTest.cpp.
#include "ContainerStreamFuzzReplaySupport.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace container_stream_fuzz_replay_test {

TEST_F(ContainerStreamFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("ContainerStream", [](const uint8_t* data, size_t size) {
        return ContainerStreamFuzzCheck(data, size);
    });
}

// Random sections: a small or hostile count, then random bytes biased to small values so
// that nested counts and string lengths are often plausible.
TEST_F(ContainerStreamFuzzReplay, RandomSections) {
    std::mt19937 random(7);
    const uint32_t hostileCounts[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 65536u, 65537u};
    for (int round = 0; round < kRandomSections; ++round) {
        Bytes input;
        const uint32_t count = random() % 8 == 0 ? hostileCounts[random() % std::size(hostileCounts)]
                                                 : static_cast<uint32_t>(random() % 6);
        PutU32(input, count);
        const size_t length = random() % 64;
        for (size_t i = 0; i < length; ++i) {
            input.push_back(static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 4));
        }
        const char* failure = Check(input);
        ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure;
    }
}

} // namespace container_stream_fuzz_replay_test
