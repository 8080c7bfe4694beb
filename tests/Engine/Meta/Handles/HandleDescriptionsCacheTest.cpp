// Handles as elements and members of described containers and classes through the handle-object
// cache: object functions count references and locks, arrays of handles round-trip through the
// generic serializer and compare by record.
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaStreamTestSupport.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/SArray.h"
#include "Containers/Templates/Set.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using handle_test::CacheFixture;
using handle_test::TestResource;
using metastream_test::StreamOf;
using metastream_test::WriteFile;

using TestHandle = Handle<TestResource>;
using TestLock = HandleLock<TestResource>;

// Descriptions are compared by their operation ids in installation order.
using test::InstallationOrder;

// Adds nothing to CacheFixture except a suite name. The tests below create handles by name, so
// they need the fixture's handle-object cache.
class HandleDescriptionsCacheTest : public CacheFixture {};

// Drives construct, copy, destroy, new and delete through the descriptions' function pointers and
// watches one record's counts. The baseline already includes the reference held by source, so
// later expectations are offsets from it.
TEST_F(HandleDescriptionsCacheTest, ObjectFunctionsCountReferencesAndLocks) {
    TestHandle source("counted.testres");
    HandleObjectInfo* record = source.GetHandleObjectInfo();
    const int32_t references = record->GetRefCount();

    MetaClassDescription* lockType = GetMetaClassDescription<TestLock>();
    // Raw aligned storage keeps the compiler from constructing or destroying the lock itself, so
    // each lifetime in it starts and ends through the description. The empty lock must be
    // destroyed before the copy below reuses the bytes.
    alignas(TestLock) unsigned char storage[sizeof(TestLock)];
    MetaClassDescription::Construct(lockType, storage);
    EXPECT_TRUE(reinterpret_cast<TestLock*>(storage)->IsEmpty());
    MetaClassDescription::Destroy(lockType, storage);

    TestLock lock(source);
    MetaClassDescription::CopyConstruct(lockType, storage, &lock);
    // The local lock and its copy each hold one lock and one reference: 2 locks, and 2 references
    // above the baseline.
    EXPECT_EQ(record->GetLockCount(), 2);
    EXPECT_EQ(record->GetRefCount(), references + 2);
    MetaClassDescription::Destroy(lockType, storage);
    EXPECT_EQ(record->GetLockCount(), 1);

    void* made = MetaClassDescription::New(GetMetaClassDescription<TestHandle>());
    ASSERT_NE(made, nullptr);
    *static_cast<TestHandle*>(made) = source;
    MetaClassDescription::Delete(GetMetaClassDescription<TestHandle>(), made);
    // Assigning source raised the count to references + 2, and deleting the heap handle drops it
    // again. The one left over belongs to the local lock.
    EXPECT_EQ(record->GetRefCount(), references + 1);
}

TEST_F(HandleDescriptionsCacheTest, ArraysOfHandlesRoundTripAndCompareByRecord) {
    DCArray<TestHandle> written;
    // The empty handle sits between two named ones, so a reader that skipped it would shift the
    // third element or change the size.
    written.Push(TestHandle("a.testres"));
    written.Push(TestHandle());
    written.Push(TestHandle("b.testres"));
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<TestHandle>>();
    const std::vector<uint8_t> file = WriteFile([&](MetaStream& meta) {
        EXPECT_EQ(Meta::PerformOperation(&written, arrayType, nullptr, MetaOperation_Serialize, &meta),
                  MetaOpResult_Succeed);
    });

    DCArray<TestHandle> read;
    MetaStream meta;
    ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
    EXPECT_EQ(Meta::PerformOperation(&read, arrayType, nullptr, MetaOperation_Serialize, &meta),
              MetaOpResult_Succeed);
    EXPECT_FALSE(meta.HasReadError());
    ASSERT_EQ(read.GetSize(), 3);
    // Pointer equality shows that the name read back resolved to the record the written handle
    // already holds, not to a second record for the same name.
    EXPECT_EQ(read[0].GetHandleObjectInfo(), written[0].GetHandleObjectInfo());
    EXPECT_TRUE(read[1].IsEmpty());
    EXPECT_EQ(read[2].GetHandleObjectInfo(), written[2].GetHandleObjectInfo());

    // The result starts as the opposite of what is expected, here false and below true, so an
    // operation that never wrote mbEqual would fail the check.
    MetaEquivalence same{false, &written};
    EXPECT_EQ(Meta::PerformOperation(&read, arrayType, nullptr, MetaOperation_Equivalence, &same),
              MetaOpResult_Succeed);
    EXPECT_TRUE(same.mbEqual);
    // Only the middle element changes, from empty to named, while size and neighbours stay equal.
    // One differing record must make the arrays unequal.
    read[1] = TestHandle("c.testres");
    MetaEquivalence differs{true, &written};
    Meta::PerformOperation(&read, arrayType, nullptr, MetaOperation_Equivalence, &differs);
    EXPECT_FALSE(differs.mbEqual);
}

} // namespace
