// The tests of the types' Validate(): a state broken on purpose (through the type's
// InvariantTestAccess specialisation) must fail one of its checks and end the process. In
// builds without validation the checks are compiled out, so nothing is run there.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <gtest/gtest.h>

#include <string>

// Expects statement to end the process with a failed check whose message contains fragment
// (plain text: letters, digits, spaces and punctuation other than regular-expression signs).
// The death test re-runs the test program for this test alone, so it is safe beside threads.
#define EXPECT_CHECK_FAILS(statement, fragment)                                                              \
    do {                                                                                                     \
        if constexpr (kEngineValidate) {                                                                     \
            GTEST_FLAG_SET(death_test_style, "threadsafe");                                                  \
            EXPECT_DEATH(statement, std::string("check failed: .*") + (fragment));                           \
        }                                                                                                    \
    } while (false)
