// The engine-written inputs of the AnimatedValue fuzz replay: a value of each class the target
// reads, with a few keys of every kind, written by the engine and framed as the target's input.
// Compiled apart from the replay test, which instantiates no value class.
#include "AnimatedValueFuzzReplaySupport.h"

#include "AnimatedValueInstances.h"

#include "AnimationTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace anim_test;

namespace animated_value_fuzz_replay {

namespace {

// An input for class index: the class byte, the form byte, then the bytes of an engine-written
// value (its section 1, or the whole file).
std::vector<uint8_t> FramedEngineValue(size_t index, bool wholeFile, void* object) {
    MetaClassDescription* description = AnimatedValueClass(index);
    const std::vector<uint8_t> file = WriteAnimatedValue(object, description);
    EXPECT_FALSE(file.empty()) << description->mpTypeName;
    std::vector<uint8_t> input = {static_cast<uint8_t>(index), static_cast<uint8_t>(wholeFile ? 1 : 0)};
    const std::vector<uint8_t> body = wholeFile ? file : MetaSerializeTestSupport::Section1(file);
    input.insert(input.end(), body.begin(), body.end());
    return input;
}

} // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> EngineAnimatedValueInputs() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    auto add = [&](size_t index, void* object) {
        for (const bool whole : {false, true}) {
            inputs.emplace_back("engine-" + std::to_string(index) + (whole ? "-file" : "-section"),
                                FramedEngineValue(index, whole, object));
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

} // namespace animated_value_fuzz_replay
