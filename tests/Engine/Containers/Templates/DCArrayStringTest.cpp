// The DCArray typed tests over texts long enough for the string heap, and every member of DCArray<String>.
#include "DCArrayTypedTests.h"

#include <gtest/gtest.h>

template class DCArray<String>;

namespace dcarray_typed_test {

INSTANTIATE_TYPED_TEST_SUITE_P(String, DCArrayTyped, ::testing::Types<String>);

} // namespace dcarray_typed_test
