// The Ptr typed tests over a pointee that deletes itself at zero, and every member of Ptr<DeletingObject>.
#include "PtrTypedTests.h"

#include <gtest/gtest.h>

template class Ptr<ptr_test::DeletingObject>;

namespace ptr_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Deleting, PtrTest, ::testing::Types<DeletingObject>);

} // namespace ptr_test
