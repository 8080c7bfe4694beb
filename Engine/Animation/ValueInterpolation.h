// The interpolation operation (meta-operation 12) of the basic value types: moves a value toward
// another by a fraction t. Numbers and vectors move linearly (integers by a truncated step),
// rotations by a slerp, transforms both ways at once, and texts and booleans switch to the other
// value at t >= 0.5.
//
// Installed once at start-up on String, bool, int32, uint32, float, Vector3, Quaternion and
// Transform; other types have no such operation.
//
// Threads: start-up on the main thread; the operation itself is a pure function of its value.
#pragma once

#include <cstdint>

// The request of MetaOperation_Interpolate: the fraction and the value to move toward (of the
// value's own type).
struct MetaInterpolateRequest {
    float mT = 0.0f;
    const void* mpOther = nullptr;
};

namespace ValueInterpolation {

// Installs the operation on the eight types (an operation a type has already stays).
void RegisterInterpolationOperations();

} // namespace ValueInterpolation
