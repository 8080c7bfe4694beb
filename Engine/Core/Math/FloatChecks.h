// Plausibility tests for floats that come from animation, scripts or data: a value that is
// not a number, infinite, or absurdly large is rejected before it reaches a speed, an angle or
// a transform.
// Threads: pure functions; any thread.
#pragma once

#include <cmath>

// True when x is finite and its magnitude is below 1e30.
inline bool IsFiniteFloat(float x) noexcept {
    return std::isfinite(x) && std::fabs(x) < 1e30f;
}
