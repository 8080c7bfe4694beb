// The Deque typed tests over counted records, and every member of Deque<CountedElement>.
#include "DequeTypedTests.h"

#include <gtest/gtest.h>

template class Deque<CountedElement>;

namespace deque_test {

INSTANTIATE_TYPED_TEST_SUITE_P(CountedElement, DequeTypedTest, ::testing::Types<CountedElement>);

} // namespace deque_test
