/*
 * Runs the check macros on passing and failing conditions: failures end the process inside death
 * tests, while a counting helper shows how often a passing condition is evaluated.
 */
#include "Core/Diagnostics/Check.h"

#include <gtest/gtest.h>

namespace {

int CheckTestCalls = 0;

bool CheckTestCounted(bool value) {
    ++CheckTestCalls;
    return value;
}

TEST(CheckDeathTest, AFailedCheckNamesItsPlaceAndConditionAndEndsTheProcess) {
    EXPECT_DEATH(ENGINE_CHECK(1 + 1 == 3, "arithmetic broke"),
                 "CheckTest\\.cpp:[0-9]+: check failed: 1 \\+ 1 == 3: arithmetic broke");
    EXPECT_DEATH(ENGINE_UNREACHABLE("no such mode"), "check failed: unreachable: no such mode");
}

TEST(CheckTest, APassingCheckEvaluatesItsConditionOnce) {
    CheckTestCalls = 0;
    ENGINE_CHECK(CheckTestCounted(true), "counted");
    EXPECT_EQ(CheckTestCalls, 1);
}

TEST(CheckTest, HeavyChecksRunOnlyInValidatingBuilds) {
    CheckTestCalls = 0;
    ENGINE_VALIDATE_CHECK(CheckTestCounted(true), "counted");
    // A count of 0 shows that the condition is not even evaluated without validation, so it must
    // not hold side effects the program needs.
    EXPECT_EQ(CheckTestCalls, kEngineValidate ? 1 : 0);
    if (kEngineValidate) {
        EXPECT_DEATH(ENGINE_VALIDATE_CHECK(false, "heavy"), "check failed: false: heavy");
    } else {
        ENGINE_VALIDATE_CHECK(false, "compiled out");
    }
}

} // namespace
