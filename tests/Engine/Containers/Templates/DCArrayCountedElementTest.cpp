// The DCArray typed tests over counted records (copies, moves and destructions checked), and every member of
// DCArray<CountedElement>.
#include "DCArrayTypedTests.h"

#include <gtest/gtest.h>

template class DCArray<CountedElement>;

namespace dcarray_typed_test {

INSTANTIATE_TYPED_TEST_SUITE_P(CountedElement, DCArrayTyped, ::testing::Types<CountedElement>);

} // namespace dcarray_typed_test
