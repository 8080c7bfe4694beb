#include "Core/Math/Sphere.h"

#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sphere_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void ExpectSphereNear(const Sphere& actual, const Sphere& expected) {
    EXPECT_NEAR(actual.mCenter.x, expected.mCenter.x, 1e-5f);
    EXPECT_NEAR(actual.mCenter.y, expected.mCenter.y, 1e-5f);
    EXPECT_NEAR(actual.mCenter.z, expected.mCenter.z, 1e-5f);
    EXPECT_NEAR(actual.mRadius, expected.mRadius, 1e-5f);
}

struct ContainsCase {
    const char* name;
    Sphere outer;
    Sphere inner;
    bool contains;
};

TEST(SphereContains, Cases) {
    const ContainsCase cases[] = {
        {"zero radius anywhere", {{0, 0, 0}, 1}, {{100, 0, 0}, 0}, true},
        {"NaN radius anywhere", {{0, 0, 0}, 1}, {{100, 0, 0}, kNaN}, true},
        {"inside", {{0, 0, 0}, 2}, {{0.5f, 0, 0}, 1}, true},
        {"touching inside", {{0, 0, 0}, 2}, {{1, 0, 0}, 1}, true},
        {"within the tolerance", {{0, 0, 0}, 10000}, {{0, 0, 0}, 10000.9f}, true},
        {"past the tolerance", {{0, 0, 0}, 10000}, {{0, 0, 0}, 10001.5f}, false},
        {"overlapping", {{0, 0, 0}, 2}, {{1.5f, 0, 0}, 1}, false},
        {"apart", {{0, 0, 0}, 1}, {{0, 5, 0}, 1}, false},
        {"empty outer", {{0, 0, 0}, 0}, {{0, 0, 0}, 1}, false},
    };
    for (const ContainsCase& c : cases) {
        EXPECT_EQ(c.outer.Contains(c.inner), c.contains) << c.name;
    }
}

struct MergeCase {
    const char* name;
    Sphere into;
    Sphere other;
    Sphere expected;
};

TEST(SphereMerge, Cases) {
    const MergeCase cases[] = {
        {"into zero radius copies", {{5, 5, 5}, 0}, {{1, 2, 3}, 4}, {{1, 2, 3}, 4}},
        {"into NaN radius copies", {{5, 5, 5}, kNaN}, {{1, 2, 3}, 4}, {{1, 2, 3}, 4}},
        {"contained changes nothing", {{0, 0, 0}, 3}, {{1, 0, 0}, 1}, {{0, 0, 0}, 3}},
        {"contained within the tolerance", {{0, 0, 0}, 10000}, {{1.5f, 0, 0}, 9999}, {{0, 0, 0}, 10000}},
        {"inside other within the tolerance",
         {{0, 0, 0}, 10000},
         {{0, 0, 0}, 10000.5f},
         {{0, 0, 0}, 10000.5f}},
        {"empty other changes nothing", {{0, 0, 0}, 3}, {{50, 0, 0}, 0}, {{0, 0, 0}, 3}},
        {"NaN other changes nothing", {{0, 0, 0}, 3}, {{50, 0, 0}, kNaN}, {{0, 0, 0}, 3}},
        {"inside other becomes other", {{1, 0, 0}, 1}, {{0, 0, 0}, 5}, {{0, 0, 0}, 5}},
        {"unit spheres 4 apart", {{0, 0, 0}, 1}, {{4, 0, 0}, 1}, {{2, 0, 0}, 3}},
        {"unequal spheres", {{0, 0, 0}, 1}, {{0, 0, 6}, 3}, {{0, 0, 4}, 5}},
        {"overlapping", {{0, 0, 0}, 2}, {{0, 2, 0}, 2}, {{0, 1, 0}, 3}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sphere s = c.into;
        Sphere& result = s.Merge(c.other);
        EXPECT_EQ(&result, &s);
        ExpectSphereNear(s, c.expected);
    }
}

TEST(SphereMerge, ResultContainsBothParts) {
    const Sphere parts[] = {{{0, 0, 0}, 1}, {{3, 1, -2}, 0.5f}, {{-4, 2, 7}, 2}, {{1, -6, 0}, 0.25f}};
    Sphere bound;
    for (const Sphere& part : parts) {
        bound.Merge(part);
    }
    for (const Sphere& part : parts) {
        EXPECT_TRUE(bound.Contains(part)) << part.mCenter.x;
    }
}

struct ConeCase {
    const char* name;
    float length;
    float angle;
    float centreAlong;
    float radius;
};

TEST(SphereFromCone, Cases) {
    const float quarter = kPi / 4.0f;
    const ConeCase cases[] = {
        // Half angle exactly pi/4 takes the narrow-cone formula.
        {"right angle", 2.0f, kPi / 2.0f, 1.0f / std::cos(quarter), 1.0f / std::cos(quarter)},
        {"narrow", 10.0f, 0.2f, 5.0f / std::cos(0.1f), 5.0f / std::cos(0.1f)},
        {"zero angle", 4.0f, 0.0f, 2.0f, 2.0f},
        {"wide", 3.0f, 2.0f, 3.0f * std::cos(1.0f), 3.0f * std::sin(1.0f)},
        {"flat", 3.0f, kPi, 3.0f * std::cos(kPi / 2.0f), 3.0f},
    };
    const Vector3 apex(1, 2, 3);
    const Vector3 direction(0, 1, 0);
    for (const ConeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sphere out;
        Sphere& result = Sphere::FromCone(out, apex, direction, c.length, c.angle);
        EXPECT_EQ(&result, &out);
        ExpectSphereNear(out, Sphere(apex + direction * c.centreAlong, c.radius));
    }
}

} // namespace sphere_test
