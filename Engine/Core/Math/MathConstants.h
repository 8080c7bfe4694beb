// Constants shared by the math value types and their operations, and the one home of the angle
// conversions: code that turns degrees into radians or back multiplies by kRadiansPerDegree or
// kDegreesPerRadian (floats, each pi / 180 or 180 / pi rounded once) rather than writing its own.
//
// kZeroLengthSquared is the one test for "zero" used throughout: a vector or quaternion whose
// squared length is below it is treated as having no direction, and the operation falls back to
// the identity quaternion, a divisor of 1 or the unchanged value (each operation says which).
#pragma once

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kHalfPi = kPi * 0.5f;
inline constexpr float kTwoPi = kPi * 2.0f;

inline constexpr float kRadiansPerDegree = kPi / 180.0f;
inline constexpr float kDegreesPerRadian = 180.0f / kPi;
// The same in double precision, for conversions computed in double.
inline constexpr double kRadiansPerDegree64 = 3.14159265358979323846 / 180.0;

// The figures the code wrote out before these had a home; stored angles and tuned values
// were read with exactly them.
static_assert(kRadiansPerDegree == 0.017453292f && kRadiansPerDegree == 0.0174532924f,
              "pi / 180 rounds to the float the engine has always used");
static_assert(kDegreesPerRadian == 57.295776f, "180 / pi rounds to the float the engine has always used");
static_assert(kTwoPi == 6.28318531f, "2 pi rounds to the float the engine has always used");

// 1e-20f, the float nearest 1e-20.
inline constexpr float kZeroLengthSquared = 1e-20f;
