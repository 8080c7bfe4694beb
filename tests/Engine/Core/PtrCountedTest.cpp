// The Ptr typed tests over a pointee that counts its references and lives on at zero, and every member of
// Ptr<CountedObject>.
#include "PtrTypedTests.h"

#include <gtest/gtest.h>

template class Ptr<ptr_test::CountedObject>;

namespace ptr_test {

INSTANTIATE_TYPED_TEST_SUITE_P(Counted, PtrTest, ::testing::Types<CountedObject>);

} // namespace ptr_test
