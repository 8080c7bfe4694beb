#include "Core/Math/Vector3.h"

#include "Core/Math/MathConstants.h"

#include <cmath>

float Vector3::Length() const noexcept {
    return std::sqrt(LengthSquared());
}

float Vector3::SetLength(float newLength) noexcept {
    const float lengthSquared = LengthSquared();
    const float length = lengthSquared < kZeroLengthSquared ? 1.0f : std::sqrt(lengthSquared);
    *this *= newLength / length;
    return length;
}
