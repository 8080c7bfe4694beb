// The AnimatedValue fuzz target's checks as plain functions for the test that replays its corpus:
// the checks instantiate the evaluation of every value class the target reads, so they are
// compiled once, in AnimatedValueFuzzReplaySupport.cpp, rather than in the test file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MetaClassDescription;

namespace animated_value_fuzz_replay {

// AnimatedValueFuzzCheck: null when the reader behaved on the input, otherwise what went wrong.
const char* CheckAnimatedValueInput(const uint8_t* data, size_t size);

// The description of the value class the input's first byte selects with index.
MetaClassDescription* AnimatedValueClass(size_t index);

// The file the engine writes for object (of class description); empty when the write failed.
std::vector<uint8_t> WriteAnimatedValue(void* object, MetaClassDescription* description);

// Inputs made from a value of each class with a few keys of every kind (the class byte, the form
// byte, then the engine-written section 1 or whole file), each with a name after its class index
// and form. Defined in AnimatedValueFuzzReplayInputs.cpp.
std::vector<std::pair<std::string, std::vector<uint8_t>>> EngineAnimatedValueInputs();

} // namespace animated_value_fuzz_replay
