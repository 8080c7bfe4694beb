// The Ptr typed tests over a pointee that counts no references, and every member of Ptr<UncountedObject>.
#include "PtrTypedTests.h"

#include <gtest/gtest.h>

template class Ptr<ptr_test::UncountedObject>;

namespace ptr_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Uncounted, PtrTest, ::testing::Types<UncountedObject>);

} // namespace ptr_test
