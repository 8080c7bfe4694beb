// Replays the AnimatedValue fuzz corpus, and mutations of engine-written values of every class
// the target reads, through the fuzz target's checks, so that the ordinary (and sanitizer) test
// builds cover what the fuzzer found.
//
// The checks themselves are compiled in AnimatedValueFuzzReplaySupport.cpp and the engine-written
// values in AnimatedValueFuzzReplayInputs.cpp, so that this file instantiates no value class.
#include "AnimatedValueFuzzReplaySupport.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace animated_value_fuzz_replay;

namespace {

class AnimatedValueFuzzReplay : public StreamJobFixture {};

TEST_F(AnimatedValueFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("AnimatedValue", CheckAnimatedValueInput);
}

TEST_F(AnimatedValueFuzzReplay, EngineValuesPassAndTheirMutationsFailCleanly) {
    std::mt19937 random(28);
    for (const auto& [name, input] : EngineAnimatedValueInputs()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(CheckAnimatedValueInput(input.data(), input.size()), nullptr);
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> mutated = input;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                mutated[2 + random() % (mutated.size() - 2)] = static_cast<uint8_t>(random());
            }
            if (random() % 5 == 0) {
                mutated.resize(2 + random() % (mutated.size() - 2));
            }
            const char* failure = CheckAnimatedValueInput(mutated.data(), mutated.size());
            ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure;
        }
    }
}

TEST_F(AnimatedValueFuzzReplay, MutatedCorpus) {
    test::ReplayMutatedFuzzCorpus("AnimatedValue", 2028, 2000, CheckAnimatedValueInput);
}

// Writes the engine-made inputs of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(AnimatedValueFuzzReplay, DISABLED_WriteEngineCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/AnimatedValue/";
    for (const auto& [name, bytes] : EngineAnimatedValueInputs()) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace
