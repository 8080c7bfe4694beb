// The Deque typed tests over texts long enough for the string heap, and every member of Deque<String>.
#include "DequeTypedTests.h"

#include <gtest/gtest.h>

template class Deque<String>;

namespace deque_test {

INSTANTIATE_TYPED_TEST_SUITE_P(String, DequeTypedTest, ::testing::Types<String>);

} // namespace deque_test
