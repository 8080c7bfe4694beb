// The Deque typed tests over counted pointers, and every member of Deque<Ptr<CountedObject>>.
#include "DequeTypedTests.h"

#include <gtest/gtest.h>

template class Deque<Ptr<CountedObject>>;

namespace deque_test {

INSTANTIATE_TYPED_TEST_SUITE_P(CountedPointer, DequeTypedTest, ::testing::Types<Ptr<CountedObject>>);

} // namespace deque_test
