// Constants shared by the math value types and their operations.
//
// kZeroLengthSquared is the one test for "zero" used throughout: a vector or quaternion whose
// squared length is below it is treated as having no direction, and the operation falls back to
// the identity quaternion, a divisor of 1 or the unchanged value (each operation says which).
#pragma once

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kHalfPi = kPi * 0.5f;
inline constexpr float kTwoPi = kPi * 2.0f;

// 1e-20f, the float nearest 1e-20.
inline constexpr float kZeroLengthSquared = 1e-20f;
