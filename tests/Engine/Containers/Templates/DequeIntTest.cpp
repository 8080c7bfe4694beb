// The Deque typed tests over plain numbers, and every member of Deque<int>.
#include "DequeTypedTests.h"

#include <gtest/gtest.h>

template class Deque<int>;

namespace deque_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Int, DequeTypedTest, ::testing::Types<int>);

} // namespace deque_test
