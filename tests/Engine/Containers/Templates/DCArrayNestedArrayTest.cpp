// The DCArray typed tests over nested arrays, and every member of DCArray<DCArray<int>>.
#include "DCArrayTypedTests.h"

#include <gtest/gtest.h>

template class DCArray<DCArray<int>>;

namespace dcarray_typed_test {

INSTANTIATE_TYPED_TEST_SUITE_P(NestedArray, DCArrayTyped, ::testing::Types<DCArray<int>>);

} // namespace dcarray_typed_test
