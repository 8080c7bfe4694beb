// Replays the AnimatedValue fuzz corpus, and mutations of engine-written values of every class
// the target reads, through the fuzz target's checks, so that the ordinary (and sanitizer) test
// builds cover what the fuzzer found.
//
// The checks themselves are compiled in AnimatedValueFuzzReplaySupport.cpp; the value classes'
// members and descriptions are declared as instantiated elsewhere before this file names them.
#include "AnimatedValueInstances.h"

#include "AnimatedValueFuzzReplaySupport.h"
#include "AnimationTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace anim_test;
using namespace animated_value_fuzz_replay;

namespace {

class AnimatedValueFuzzReplay : public StreamJobFixture {};

// An input for class index: the class byte, the form byte, then the bytes of an engine-written
// value (its section 1, or the whole file).
std::vector<uint8_t> Input(size_t index, bool wholeFile, void* object) {
    MetaClassDescription* description = AnimatedValueClass(index);
    const std::vector<uint8_t> file = WriteAnimatedValue(object, description);
    EXPECT_FALSE(file.empty()) << description->mpTypeName;
    std::vector<uint8_t> input = {static_cast<uint8_t>(index), static_cast<uint8_t>(wholeFile ? 1 : 0)};
    const std::vector<uint8_t> body = wholeFile ? file : MetaSerializeTestSupport::Section1(file);
    input.insert(input.end(), body.begin(), body.end());
    return input;
}

// A value of each class with a few keys of every kind; named by its class index.
std::vector<std::pair<std::string, std::vector<uint8_t>>> EngineInputs() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    auto add = [&](size_t index, void* object) {
        for (const bool whole : {false, true}) {
            inputs.emplace_back("engine-" + std::to_string(index) + (whole ? "-file" : "-section"),
                                Input(index, whole, object));
        }
    };
    KeyframedValue<float> floats;
    floats.mName = Symbol("Blink");
    SetKeys<float>(floats,
                   {{0.0f, 1.0f, eTangentSmooth}, {0.5f, 2.0f, eTangentFlat}, {1.0f, 0.0f, eTangentUnknown}});
    add(0, &floats);
    KeyframedValue<Vector3> vectors;
    SetKeys<Vector3>(vectors, {{0.0f, Vector3(1, 2, 3)}, {1.0f, Vector3(4, 5, 6), eTangentSmooth}});
    add(1, &vectors);
    KeyframedValue<Quaternion> rotations;
    SetKeys<Quaternion>(rotations,
                        {{0.0f, Quaternion::Identity}, {1.0f, Quaternion(0, 0, 0.7071f, 0.7071f)}});
    add(2, &rotations);
    KeyframedValue<Transform> transforms;
    SetKeys<Transform>(transforms,
                       {{0.0f, Transform()}, {2.0f, Transform(Quaternion::Identity, Vector3(1, 0, 0))}});
    add(3, &transforms);
    KeyframedValue<String> texts;
    SetKeys<String>(texts, {{0.0f, String("hello")}, {1.0f, String("world"), eTangentStepped}});
    add(4, &texts);
    KeyframedValue<int32_t> ints;
    SetKeys<int32_t>(ints, {{0.0f, -5}, {1.0f, 7, eTangentSmooth}, {2.0f, 9}});
    add(5, &ints);
    KeyframedValue<LocationInfo> locations;
    LocationInfo location;
    location.mAttachmentAgent = "Hero";
    SetKeys<LocationInfo>(locations, {{0.0f, location}, {1.0f, LocationInfo(), eTangentSmooth}});
    add(12, &locations);
    KeyframedValue<K4PositionSample> vertices;
    K4PositionSample sample;
    sample.GetData()->Resize(2);
    SetKeys<K4PositionSample>(vertices, {{0.0f, sample}, {1.0f, K4PositionSample(), eTangentSmooth}});
    add(14, &vertices);
    SingleValue<String> single(String("constant"));
    add(18, &single);
    return inputs;
}

TEST_F(AnimatedValueFuzzReplay, Corpus) {
    test::ReplayFuzzCorpus("AnimatedValue", CheckAnimatedValueInput);
}

TEST_F(AnimatedValueFuzzReplay, EngineValuesPassAndTheirMutationsFailCleanly) {
    std::mt19937 random(28);
    for (const auto& [name, input] : EngineInputs()) {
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
    for (const auto& [name, bytes] : EngineInputs()) {
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace
