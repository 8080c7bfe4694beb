// The DCArray typed tests over plain numbers, and every member of DCArray<int>.
#include "DCArrayTypedTests.h"

#include <gtest/gtest.h>

template class DCArray<int>;

namespace dcarray_typed_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Int, DCArrayTyped, ::testing::Types<int>);

} // namespace dcarray_typed_test
