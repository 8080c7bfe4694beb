// The AnimatedValue fuzz target's checks, compiled once for the replay test. The value classes'
// members and descriptions are declared as instantiated elsewhere before the checks name them.
#include "AnimatedValueFuzzReplaySupport.h"

#include "AnimatedValueInstances.h"

#include "Animation/AnimatedValueFuzzCheck.h"

namespace animated_value_fuzz_replay {

const char* CheckAnimatedValueInput(const uint8_t* data, size_t size) {
    return AnimatedValueFuzzCheck(data, size);
}

MetaClassDescription* AnimatedValueClass(size_t index) {
    return AnimatedValueFuzz::kClasses[index].mpDescription();
}

std::vector<uint8_t> WriteAnimatedValue(void* object, MetaClassDescription* description) {
    return AnimatedValueFuzz::WriteValue(object, description);
}

} // namespace animated_value_fuzz_replay
