/*
 * Checks IsFiniteFloat against a table whose limit of 1e30 is exclusive, so large but finite
 * floats are rejected together with the infinities and not-a-number.
 */
#include "Core/Math/FloatChecks.h"

#include <gtest/gtest.h>

#include <limits>

namespace float_checks_test {

TEST(IsFiniteFloat, AcceptsOnlyFiniteValuesBelow1e30) {
    struct Case {
        float mValue;
        bool mbFinite;
    };
    // Both signs are tried on either side of the limit: 9.9e29 passes, 1e30 fails. Negative zero
    // and the smallest denormal count as finite.
    const Case cases[] = {
        {0.0f, true},
        {-0.0f, true},
        {1.5f, true},
        {-123456.0f, true},
        {9.9e29f, true},
        {-9.9e29f, true},
        {1e30f, false},
        {-1e30f, false},
        {std::numeric_limits<float>::max(), false},
        {std::numeric_limits<float>::infinity(), false},
        {-std::numeric_limits<float>::infinity(), false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::denorm_min(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFiniteFloat(c.mValue), c.mbFinite) << c.mValue;
    }
}

} // namespace float_checks_test
