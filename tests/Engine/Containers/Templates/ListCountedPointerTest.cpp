// The List typed tests over counted pointers, and every member of List<Ptr<CountedObject>>.
#include "ListTypedTests.h"

#include <gtest/gtest.h>

template class List<Ptr<CountedObject>>;

namespace list_test {

INSTANTIATE_TYPED_TEST_SUITE_P(CountedPointer, ListTypedTest, ::testing::Types<Ptr<CountedObject>>);

} // namespace list_test
