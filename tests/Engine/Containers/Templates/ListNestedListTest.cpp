// The List typed tests over nested lists, and every member of List<List<int>>.
#include "ListTypedTests.h"

#include <gtest/gtest.h>

template class List<List<int>>;

namespace list_test {

INSTANTIATE_TYPED_TEST_SUITE_P(NestedList, ListTypedTest, ::testing::Types<List<int>>);

} // namespace list_test
