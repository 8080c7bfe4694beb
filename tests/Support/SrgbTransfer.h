// The sRGB transfer function, for tests that read back what an sRGB back buffer or texture
// holds: a linear value encoded as stored, an 8-bit code decoded, and a linear value as its
// nearest 8-bit code.
#pragma once

#include <algorithm>
#include <cmath>

namespace test {

// A linear value (clamped to 0 to 1) encoded as sRGB stores it, 0 to 1.
inline float SrgbEncode(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// An sRGB value, 0 to 1, as the linear value it stands for.
inline float SrgbDecode(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// The 8-bit sRGB code of a linear value.
inline int SrgbCode(float linear) {
    return static_cast<int>(std::lround(SrgbEncode(linear) * 255.0f));
}

} // namespace test
