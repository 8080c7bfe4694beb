// The handle meta-operations for computed values (buffers and the pool), names, checksums,
// equality and loading with a lock.
#include "HandleMetaOperationsTestSupport.h"

#include <gtest/gtest.h>

namespace handle_meta_operations_test {

TEST_F(HandleMetaTest, ComputedValueUsesBuffersOfThirtyTwoBytesAndThePoolOtherwise) {
    ObjectPool& pool = HandleMeta::GetComputedValuePool();
    EXPECT_EQ(&pool, ObjectPool::FindForSize(32));

    alignas(16) unsigned char buffer[64];
    std::memset(buffer, 0xAB, sizeof(buffer));
    MetaCreateComputedValueRequest inBuffer;
    inBuffer.mpBuffer = buffer;
    inBuffer.mBufferSize = 32;
    TestHandle handle;
    EXPECT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &inBuffer), MetaOpResult_Succeed);
    EXPECT_EQ(static_cast<void*>(inBuffer.mpResult), static_cast<void*>(buffer));
    EXPECT_EQ(buffer[32], 0xAB); // only the block was touched

    MetaCreateComputedValueRequest tooSmall;
    tooSmall.mpBuffer = buffer;
    tooSmall.mBufferSize = 31;
    EXPECT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &tooSmall), MetaOpResult_Succeed);
    ASSERT_NE(tooSmall.mpResult, nullptr);
    EXPECT_NE(static_cast<void*>(tooSmall.mpResult), static_cast<void*>(buffer));

    MetaCreateComputedValueRequest noBuffer;
    EXPECT_EQ(Perform(handle, MetaOperation_CreateComputedValue, &noBuffer), MetaOpResult_Succeed);
    ASSERT_NE(noBuffer.mpResult, nullptr);

    for (ComputedValueBase* value : {inBuffer.mpResult, tooSmall.mpResult, noBuffer.mpResult}) {
        // Starts empty, with the weight flag off.
        EXPECT_TRUE(static_cast<const TestHandle*>(value->GetValuePtrConst())->IsEmpty());
        EXPECT_EQ(value->GetWeight(), 0.0f);
    }

    // The holder keeps a reference on its value and gives it back when destroyed.
    TestHandle named("held.testres");
    HandleObjectInfo* record = Record(named);
    const int32_t references = record->GetRefCount();
    *static_cast<TestHandle*>(noBuffer.mpResult->GetValuePtr()) = named;
    auto* typed = static_cast<ComputedValueDerived<TestHandle>*>(noBuffer.mpResult);
    typed->mContribution = 0.25f;
    EXPECT_EQ(typed->GetWeight(), 1.0f);
    EXPECT_EQ(typed->mAdditiveFactor, 1.0f);
    TestHandle copied;
    typed->CopyValueTo(&copied, 0.0f); // a handle is replaced even with weight 0
    EXPECT_EQ(Record(copied), record);
    EXPECT_EQ(record->GetRefCount(), references + 2);

    const uint64_t usedBefore = pool.GetUsedBytes();
    delete noBuffer.mpResult; // back to the pool
    delete tooSmall.mpResult;
    EXPECT_EQ(record->GetRefCount(), references + 1);
    EXPECT_EQ(pool.GetUsedBytes() + 64, usedBefore); // two 32-byte blocks went back
    inBuffer.mpResult->~ComputedValueBase();         // the caller's storage stays the caller's
}

// A pool that can give no block: its first page is empty and a growth page would need more
// bytes than any heap hands out.
class RefusingPool : public ObjectPool {
public:
    RefusingPool() : ObjectPool(false, "RefusingComputedValues", 1 << 30, 0, 1 << 30, 0) {}
};

// Made nothing, reported failure: the operation's body with a pool that refuses gives no
// holder and MetaOpResult_Failed; a large enough caller buffer needs no pool.
TEST_F(HandleMetaTest, ComputedValueReportsFailureWhenThePoolGivesNoBlock) {
    RefusingPool refusing;
    ASSERT_EQ(refusing.Alloc(), nullptr);
    auto construct = [](void* block) -> ComputedValueBase* {
        return ::new (block) ComputedValueDerived<TestHandle>();
    };
    alignas(16) unsigned char stale[32];
    MetaCreateComputedValueRequest request;
    request.mpResult = reinterpret_cast<ComputedValueBase*>(stale); // a result left from before
    EXPECT_EQ(HandleMeta::PlaceComputedValue(&request, refusing, construct), MetaOpResult_Failed);
    EXPECT_EQ(request.mpResult, nullptr);

    alignas(16) unsigned char small[16];
    request.mpBuffer = small;
    request.mBufferSize = sizeof(small);
    EXPECT_EQ(HandleMeta::PlaceComputedValue(&request, refusing, construct), MetaOpResult_Failed);
    EXPECT_EQ(request.mpResult, nullptr);

    alignas(16) unsigned char buffer[32];
    request.mpBuffer = buffer;
    request.mBufferSize = sizeof(buffer);
    EXPECT_EQ(HandleMeta::PlaceComputedValue(&request, refusing, construct), MetaOpResult_Succeed);
    EXPECT_EQ(static_cast<void*>(request.mpResult), static_cast<void*>(buffer));
    request.mpResult->~ComputedValueBase();

    EXPECT_EQ(HandleMeta::PlaceComputedValue(nullptr, refusing, construct), MetaOpResult_Error);
}

TEST_F(HandleMetaTest, NameIsTheDecimalHashAndEmptyHandlesLeaveTheText) {
    TestHandle handle("hero.testres");
    String text("unchanged");
    TestHandle empty;
    EXPECT_EQ(Perform(empty, MetaOperation_GetObjectName, &text), MetaOpResult_Succeed);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(Perform(handle, MetaOperation_GetObjectName, &text), MetaOpResult_Succeed);
    EXPECT_EQ(std::string(text.c_str()), std::to_string(Symbol("hero.testres").GetCRC()));
}

TEST_F(HandleMetaTest, ObjectStateFoldsTheNameHashAndEqualityComparesRecords) {
    TestHandle handle("hero.testres");
    TestHandle same("Hero.testres");
    TestHandle other("villain.testres");
    TestHandle empty;

    MetaObjectStateChecksum crc = 0x1234;
    EXPECT_EQ(Perform(empty, MetaOperation_ObjectState, &crc), MetaOpResult_Succeed);
    EXPECT_EQ(crc, 0x1234u);
    EXPECT_EQ(Perform(handle, MetaOperation_ObjectState, &crc), MetaOpResult_Succeed);
    const std::vector<uint8_t> bytes = LittleEndian(Symbol("hero.testres").GetCRC());
    EXPECT_EQ(crc, CRC32Update(0x1234, bytes.data(), bytes.size()));

    struct Pair {
        const TestHandle* mLeft;
        const TestHandle* mRight;
        bool mEqual;
    };
    const Pair pairs[] = {
        {&handle, &same, true}, {&handle, &other, false}, {&handle, &empty, false}, {&empty, &empty, true}};
    for (const Pair& pair : pairs) {
        MetaEquivalence record{!pair.mEqual, pair.mRight};
        EXPECT_EQ(Perform(const_cast<TestHandle&>(*pair.mLeft), MetaOperation_Equivalence, &record),
                  MetaOpResult_Succeed);
        EXPECT_EQ(record.mbEqual, pair.mEqual);
    }

    float priority = 1.0f;
    EXPECT_EQ(Perform(empty, MetaOperation_VisitResourceHandles, &priority), 0);
    EXPECT_EQ(Perform(handle, MetaOperation_VisitResourceHandles, &priority), 1);
    EXPECT_FALSE(handle.IsLoaded()); // a preload request loads nothing
}

TEST_F(HandleMetaTest, LoadAndLockHoldsOneLockOnlyWhileTheNestedOperationRuns) {
    mpLocation->Put("probe.probe", {1, 2, 3});
    Handle<ProbeResource> handle("probe.probe");
    ProbeResource::spWatched = Record(handle);
    ProbeResource::sNestedCalls = 0;

    struct Case {
        int32_t mNested;
        int32_t mResult;
    };
    for (const Case& test : {Case{MetaOpResult_Succeed, 1}, Case{MetaOpResult_Skipped, 1},
                             Case{MetaOpResult_Failed, 0}, Case{MetaOpResult_Error, 0}}) {
        SCOPED_TRACE(test.mNested);
        ProbeResource::sNestedResult = test.mNested;
        ProbeResource::sLockCountSeen = -1;
        EXPECT_EQ(Perform(handle, MetaOperation_LoadAndLockResources, nullptr), test.mResult);
        EXPECT_EQ(ProbeResource::sLockCountSeen, 1);
        EXPECT_EQ(Record(handle)->GetLockCount(), 0);
        EXPECT_TRUE(handle.IsLoaded());
    }
    EXPECT_EQ(ProbeResource::sNestedCalls, 4);
    ProbeResource::spWatched = nullptr;

    // A class without its own operation 13 counts as done; an empty handle and a resource that
    // cannot be loaded fail.
    mpLocation->Put("plain.directres", {7});
    Handle<DirectResource> direct("plain.directres");
    EXPECT_EQ(Perform(direct, MetaOperation_LoadAndLockResources, nullptr), 1);
    Handle<ProbeResource> empty;
    EXPECT_EQ(Perform(empty, MetaOperation_LoadAndLockResources, nullptr), 0);
    Handle<ProbeResource> missing("missing.probe");
    EXPECT_EQ(Perform(missing, MetaOperation_LoadAndLockResources, nullptr), 0);
    EXPECT_EQ(ProbeResource::sNestedCalls, 4);
}

} // namespace handle_meta_operations_test
