// The List typed tests over plain numbers, and every member of List<int>.
#include "ListTypedTests.h"

#include <gtest/gtest.h>

template class List<int>;

namespace list_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Int, ListTypedTest, ::testing::Types<int>);

} // namespace list_test
