// The Deque typed tests over nested lists, and every member of Deque<List<int>>.
#include "DequeTypedTests.h"

#include <gtest/gtest.h>

template class Deque<List<int>>;

namespace deque_test {

INSTANTIATE_TYPED_TEST_SUITE_P(NestedList, DequeTypedTest, ::testing::Types<List<int>>);

} // namespace deque_test
