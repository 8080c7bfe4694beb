// LightValueChange: how the lighting modules tell whether a key's new value changes a stored
// one. Equal or unordered values count as the same, so a NaN never replaces a value and never
// notifies anyone.
// Threads: pure functions.
#pragma once

#include "Core/Math/Color.h"

inline bool LightValueDiffers(float a, float b) {
    return a < b || a > b;
}

inline bool LightColorDiffers(const Color& a, const Color& b) {
    return LightValueDiffers(a.r, b.r) || LightValueDiffers(a.g, b.g) || LightValueDiffers(a.b, b.b) ||
           LightValueDiffers(a.a, b.a);
}
