// The List typed tests over texts long enough for the string heap, and every member of List<String>.
#include "ListTypedTests.h"

#include <gtest/gtest.h>

template class List<String>;

namespace list_test {

INSTANTIATE_TYPED_TEST_SUITE_P(String, ListTypedTest, ::testing::Types<String>);

} // namespace list_test
