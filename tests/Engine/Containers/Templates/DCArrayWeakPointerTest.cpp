// The DCArray typed tests over weak pointers, and every member of DCArray<WeakPtr<WeakTarget>>.
#include "DCArrayTypedTests.h"

#include <gtest/gtest.h>

template class DCArray<WeakPtr<WeakTarget>>;

namespace dcarray_typed_test {

INSTANTIATE_TYPED_TEST_SUITE_P(WeakPointer, DCArrayTyped, ::testing::Types<WeakPtr<WeakTarget>>);

} // namespace dcarray_typed_test
