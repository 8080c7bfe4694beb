// CameraValues: how the camera and the scene's colour overlay compare the values written to
// their keys. Two floats are the same when they are equal or when either is not a number, so
// that a NaN written to a key changes nothing; colours compare channel by channel.
//
// Threads: pure functions; any thread.
#pragma once

#include "Core/Math/Color.h"

#include <cmath>

namespace CameraValues {

inline bool Same(float a, float b) {
    return a == b || std::isnan(a) || std::isnan(b);
}

inline bool Same(const Color& a, const Color& b) {
    return Same(a.r, b.r) && Same(a.g, b.g) && Same(a.b, b.b) && Same(a.a, b.a);
}

} // namespace CameraValues
