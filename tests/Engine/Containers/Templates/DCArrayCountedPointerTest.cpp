// The DCArray typed tests over counted pointers (references kept balanced), and every member of
// DCArray<Ptr<CountedObject>>.
#include "DCArrayTypedTests.h"

#include <gtest/gtest.h>

template class DCArray<Ptr<CountedObject>>;

namespace dcarray_typed_test {

INSTANTIATE_TYPED_TEST_SUITE_P(CountedPointer, DCArrayTyped, ::testing::Types<Ptr<CountedObject>>);

} // namespace dcarray_typed_test
