#include "Core/Math/Sphere.h"

#include <cmath>

namespace {

// The relative slack of containment tests, so that rounding never makes a merged sphere miss
// one of its parts.
constexpr float kContainSlack = 1.0001f;

float EffectiveRadius(float radius) noexcept {
    return std::isnan(radius) ? 0.0f : radius;
}

} // namespace

bool Sphere::Contains(const Sphere& other) const noexcept {
    const float otherRadius = EffectiveRadius(other.mRadius);
    if (otherRadius == 0.0f) {
        return true;
    }
    return (mCenter - other.mCenter).Length() + otherRadius <= mRadius * kContainSlack;
}

Sphere& Sphere::Merge(const Sphere& other) noexcept {
    const float radius = EffectiveRadius(mRadius);
    const float otherRadius = EffectiveRadius(other.mRadius);
    if (radius != 0.0f && otherRadius == 0.0f) {
        // An empty sphere adds nothing (it would otherwise replace a real bound with itself).
        return *this;
    }
    if (radius != 0.0f) {
        const Vector3 offset = other.mCenter - mCenter;
        const float distance = offset.Length();
        if (distance + radius > otherRadius * kContainSlack) {
            if (Contains(other)) {
                return *this;
            }
            // Both spheres stick out of each other, so distance > 0 here.
            const float newRadius = (distance + radius + otherRadius) * 0.5f;
            mCenter += offset * (((otherRadius + distance - radius) * 0.5f) / distance);
            mRadius = newRadius;
            return *this;
        }
    }
    *this = other;
    return *this;
}

Sphere& Sphere::FromCone(Sphere& out, const Vector3& apex, const Vector3& direction, float length,
                         float angle) noexcept {
    const float half = angle * 0.5f;
    if (half > 0.7853982f) {
        out.mCenter = apex + direction * (length * std::cos(half));
        out.mRadius = length * std::sin(half);
    } else {
        const float radius = length * 0.5f / std::cos(half);
        out.mCenter = apex + direction * radius;
        out.mRadius = radius;
    }
    return out;
}
