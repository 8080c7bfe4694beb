#include "Core/Math/RandomXorShift.h"

float RandomXorShift::RandomFloat(float min, float max) noexcept {
    // 2^-32 as a float (2.3283064e-10); the conversion of u rounds to 24 bits first.
    constexpr float kScale = 1.0f / 4294967296.0f;
    return static_cast<float>(Next()) * kScale * (max - min) + min;
}

RandomXorShift& GetGlobalRandom() noexcept {
    static constinit RandomXorShift sGenerator;
    return sGenerator;
}
