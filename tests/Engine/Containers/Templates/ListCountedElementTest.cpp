// The List typed tests over counted records, and every member of List<CountedElement>.
#include "ListTypedTests.h"

#include <gtest/gtest.h>

template class List<CountedElement>;

namespace list_test {

INSTANTIATE_TYPED_TEST_SUITE_P(CountedElement, ListTypedTest, ::testing::Types<CountedElement>);

} // namespace list_test
