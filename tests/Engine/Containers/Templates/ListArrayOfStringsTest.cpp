// The List typed tests over arrays of texts, and every member of List<DCArray<String>>.
#include "ListTypedTests.h"

#include <gtest/gtest.h>

template class List<DCArray<String>>;

namespace list_test {

INSTANTIATE_TYPED_TEST_SUITE_P(ArrayOfStrings, ListTypedTest, ::testing::Types<DCArray<String>>);

} // namespace list_test
