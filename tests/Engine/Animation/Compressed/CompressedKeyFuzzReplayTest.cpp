// Replays the CompressedKey fuzz corpus, and mutations of the hand-made streams of every codec
// and of compressed float and text keys, through the fuzz target's checks, so that the ordinary
// (and sanitizer) test builds cover what the fuzzer found.
#include "CompressedFixtures.h"
#include "CompressedKeyFuzzReplaySupport.h"
#include "CompressedTestSupport.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace compressed_fixtures;
using namespace compressed_test;

namespace compressed_fuzz_replay {

// Container sections decode their chunks as jobs.
class CompressedKeyFuzzReplay : public StreamJobFixture {};

// An input: the class byte, the block byte (units of 256 bytes), then the content.
ByteVector FuzzInput(uint8_t classIndex, uint8_t blockUnits, const ByteVector& content) {
    ByteVector input = {classIndex, blockUnits};
    input.insert(input.end(), content.begin(), content.end());
    return input;
}

std::vector<std::pair<std::string, ByteVector>> FixtureInputs() {
    ByteVector texts;
    PutU16(texts, 2);
    MetaSerializeTestSupport::PutString(texts, "first");
    MetaSerializeTestSupport::PutFloat(texts, 0.0f);
    MetaSerializeTestSupport::PutString(texts, "second");
    MetaSerializeTestSupport::PutFloat(texts, 1.0f);
    texts.push_back(0x09);
    return {
        {"vector3", FuzzInput(0, 1, CodecForm(kVector3Stream, kFiveEvenTimes))},
        {"quaternion", FuzzInput(1, 1, CodecForm(kQuaternionStream, kFiveEvenTimes))},
        {"transform", FuzzInput(2, 1, CodecForm(kTransformStream, kFiveEvenTimes))},
        {"phoneme", FuzzInput(3, 1, CodecForm(kPhonemeStream, kFiveEvenTimes))},
        {"positions", FuzzInput(4, 1, VertexForm(kPositionStream, 2, 3, kFiveEvenTimes))},
        {"normals", FuzzInput(5, 1, VertexForm(kNormalStream, 2, 2, kFiveEvenTimes))},
        {"float-keys", FuzzInput(6, 1, kFiveFloatKeys)},
        {"text-keys", FuzzInput(18, 1, texts)},
    };
}

TEST_F(CompressedKeyFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("CompressedKey", CheckCompressedKeyInput);
}

TEST_F(CompressedKeyFuzzReplay, FixturesPassAndTheirMutationsFailCleanly) {
    std::mt19937 random(29);
    for (const auto& [name, input] : FixtureInputs()) {
        SCOPED_TRACE(name);
        bool loaded = false;
        ASSERT_EQ(RunCompressedKeyInput(input.data(), input.size(), loaded), nullptr);
        EXPECT_TRUE(loaded);
        for (int round = 0; round < 300; ++round) {
            ByteVector mutated = input;
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                mutated[2 + random() % (mutated.size() - 2)] ^= static_cast<uint8_t>(1u << (random() % 8));
            }
            if (random() % 5 == 0) {
                mutated.resize(2 + random() % (mutated.size() - 2));
            }
            if (random() % 7 == 0) {
                mutated[1] = 0; // no block at all
            }
            const char* failure = CheckCompressedKeyInput(mutated.data(), mutated.size());
            ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure;
        }
    }
}

TEST_F(CompressedKeyFuzzReplay, MutatedCorpus) {
    test::ReplayMutatedFuzzCorpus("CompressedKey", 2029, 2000, CheckCompressedKeyInput);
}

// Writes the fixture inputs of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST_F(CompressedKeyFuzzReplay, DISABLED_WriteFixtureCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/CompressedKey/";
    for (const auto& [name, bytes] : FixtureInputs()) {
        std::ofstream out(directory + "fixture-" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace compressed_fuzz_replay
