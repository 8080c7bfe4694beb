// QuaternionCurve4: the smooth rotation curve through four keys that keyframed and compressed
// rotation values evaluate between two keys.
//
// mQ1 and mQ2 are the keys at the ends of the segment (t = 0 and t = 1); mQ0 and mQ3 are the
// keys before and after it (callers substitute the segment ends, by their own tangent rules,
// when a neighbour is missing). The curve is a uniform Catmull-Rom spline through the four keys
// (knots -1, 0, 1, 2) evaluated in the Barry-Goldman pyramid form, with every linear blend
// replaced by a normalised blend (Quaternion::NlerpWithSign). The keys need not be unit
// quaternions; the result is unit length, or the identity where a blend has no length.
//
// Sign mode: by default every blend takes the shorter arc between its own two inputs. With the
// fixed-sign mode on, the signs depend only on the keys, so they do not change along the
// segment and the curve cannot flip hemisphere half-way. The mode is a process-wide switch,
// written once by start-up (from the engine preference kFixedSignModePreference) before any
// animation is evaluated and read without a lock afterwards.
//
// Threads: Evaluate is a pure function of the curve, t and the switch; any thread.
#pragma once

#include "Core/Math/Quaternion.h"

#include <cstdint>

struct QuaternionCurve4 {
    Quaternion mQ0;
    Quaternion mQ1;
    Quaternion mQ2;
    Quaternion mQ3;

    // The Symbol hash of the boolean engine preference that turns the fixed-sign mode on.
    static constexpr uint64_t kFixedSignModePreference = 0x0A27EDE172C276B2ull;

    // The rotation at t, clamped to [0, 1]: mQ1 at 0 and mQ2 at 1 (normalised, possibly
    // negated).
    Quaternion Evaluate(float t) const noexcept;

    // The process-wide sign-mode switch (off until start-up turns it on).
    static void SetFixedSignMode(bool on) noexcept;
    static bool IsFixedSignMode() noexcept;
};
