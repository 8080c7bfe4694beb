// Ptr: deletion through the pointee's virtual destructor, and the reference count of copies. The
// typed tests over the three hook kinds are in PtrTypedTests.h, instantiated by one file per
// kind.
#include "Core/Ptr.h"

#include "PtrTypedTests.h"

#include <gtest/gtest.h>

namespace ptr_test {

TEST(PtrHookCountedDeletingTest, DeletesThroughTheVirtualDestructor) {
    DeletingObject::sStats.Reset();
    gDerivedDestroyed = 0;
    {
        Ptr<DeletingObject> a(new DeletingDerived);
        Ptr<DeletingObject> b(a);
        a.Release();
        EXPECT_EQ(gDerivedDestroyed, 0);
    }
    EXPECT_EQ(gDerivedDestroyed, 1);
    EXPECT_EQ(DeletingObject::sStats.mDestroyed, 1);
}

TEST(AtomicRefCountTest, ACopyStartsWithoutReferences) {
    AtomicRefCount count;
    EXPECT_EQ(count.Add(1), 1);
    EXPECT_EQ(count.Add(1), 2);
    AtomicRefCount copy(count);
    EXPECT_EQ(copy.Get(), 0);
    copy.Add(5);
    copy = count;
    EXPECT_EQ(copy.Get(), 5);
    EXPECT_EQ(count.Add(-1), 1);
}

} // namespace ptr_test
