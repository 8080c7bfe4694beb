// Conversions of handles from text, other handles and other values, the lock moves of
// HandleLock, operations on several threads and delegate calls that pass handles by value, all
// balancing references.
#include "HandleMetaOperationsTestSupport.h"

#include <gtest/gtest.h>

namespace handle_meta_operations_test {

TEST_F(HandleMetaTest, ConvertFromTextOtherHandlesAndOtherValues) {
    TestHandle handle;
    String name("converted.testres");
    MetaConvertFromInfo fromText{&name, GetMetaClassDescription<String>()};
    EXPECT_EQ(Perform(handle, MetaOperation_ConvertFrom, &fromText), MetaOpResult_Succeed);
    EXPECT_EQ(handle.GetNameValue(), Symbol("converted.testres").GetCRC());

    // Another handle type: the same name, re-targeted to the class of the handle.
    Handle<PlainResource> plain("retarget");
    MetaConvertFromInfo fromHandle{&plain, GetMetaClassDescription<Handle<PlainResource>>()};
    TestHandle retargeted;
    EXPECT_EQ(Perform(retargeted, MetaOperation_ConvertFrom, &fromHandle), MetaOpResult_Succeed);
    // The name is known with class PlainResource, so the cache answers with its null record.
    EXPECT_NE(Record(retargeted), Record(plain));

    // A handle of the same class shares the record.
    MetaConvertFromInfo fromSameClass{&handle, GetMetaClassDescription<TestHandle>()};
    TestHandle same;
    EXPECT_EQ(Perform(same, MetaOperation_ConvertFrom, &fromSameClass), MetaOpResult_Succeed);
    EXPECT_EQ(Record(same), Record(handle));

    // A value of no handle class goes to the default conversion, which leaves the handle.
    int32_t number = 5;
    MetaConvertFromInfo fromNumber{&number, GetMetaClassDescription<int32_t>()};
    EXPECT_NE(Perform(handle, MetaOperation_ConvertFrom, &fromNumber), MetaOpResult_Succeed);
    EXPECT_EQ(handle.GetNameValue(), Symbol("converted.testres").GetCRC());
}

TEST_F(HandleMetaTest, LockStreamFormCarriesTheClassAndReadingMovesTheLock) {
    TestLock empty;
    EXPECT_EQ(WriteHandle(empty), std::vector<uint8_t>(8, 0));

    TestLock lock(TestHandle("first.testres"));
    HandleObjectInfo* first = Record(lock);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLockCount(), 1);
    std::vector<uint8_t> expected = LittleEndian(Symbol("first.testres").GetCRC());
    const std::vector<uint8_t> typeHash = LittleEndian(GetMetaClassDescription<TestResource>()->mHash);
    expected.insert(expected.end(), typeHash.begin(), typeHash.end());
    EXPECT_EQ(WriteHandle(lock), expected);

    // A 0 name keeps the lock where it is.
    ReadInto(lock, VersionSixFile(Bytes().U64(0)));
    EXPECT_EQ(Record(lock), first);
    EXPECT_EQ(first->GetLockCount(), 1);

    TestHandle keepFirst(lock);
    ReadInto(lock, VersionSixFile(Bytes()
                                      .U64(Symbol("second.testres").GetCRC())
                                      .U64(GetMetaClassDescription<TestResource>()->mHash)));
    HandleObjectInfo* second = Record(lock);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetTypeDescription(), GetMetaClassDescription<TestResource>());
    EXPECT_EQ(second->GetLockCount(), 1);
    EXPECT_EQ(first->GetLockCount(), 0);

    // A record of another class, or of a class this program does not know, is not kept.
    for (uint64_t typeHash :
         {GetMetaClassDescription<DirectResource>()->mHash, uint64_t{0x0123456789ABCDEF}}) {
        TestLock other(TestHandle("kept.testres"));
        HandleObjectInfo* kept = Record(other);
        ReadInto(other, VersionSixFile(Bytes().U64(Symbol("foreign.directres").GetCRC()).U64(typeHash)));
        EXPECT_TRUE(other.IsEmpty());
        EXPECT_EQ(kept->GetLockCount(), 0);
    }

    // Old streams name the class by the extension.
    ReadInto(lock, VersionFourFile(Bytes().Str("third.testres")));
    EXPECT_EQ(lock.GetNameValue(), Symbol("third.testres").GetCRC());
    EXPECT_EQ(second->GetLockCount(), 0);
    EXPECT_EQ(Record(lock)->GetLockCount(), 1);
}

TEST_F(HandleMetaTest, LockFromTextAndConversionMoveOneLock) {
    TestLock lock;
    String first("one.testres");
    EXPECT_EQ(Perform(lock, MetaOperation_FromString, &first), MetaOpResult_Succeed);
    HandleObjectInfo* one = Record(lock);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetLockCount(), 1);
    const int32_t references = one->GetRefCount();
    // The same name again leaves the counts.
    EXPECT_EQ(Perform(lock, MetaOperation_FromString, &first), MetaOpResult_Succeed);
    EXPECT_EQ(one->GetLockCount(), 1);
    EXPECT_EQ(one->GetRefCount(), references);

    TestHandle keepOne(lock);
    String second("two.testres");
    MetaConvertFromInfo fromText{&second, GetMetaClassDescription<String>()};
    EXPECT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromText), MetaOpResult_Succeed);
    HandleObjectInfo* two = Record(lock);
    EXPECT_NE(two, one);
    EXPECT_EQ(two->GetLockCount(), 1);
    EXPECT_EQ(one->GetLockCount(), 0);

    MetaConvertFromInfo fromHandle{&keepOne, GetMetaClassDescription<TestHandle>()};
    TestHandle keepTwo(lock);
    EXPECT_EQ(Perform(lock, MetaOperation_ConvertFrom, &fromHandle), MetaOpResult_Succeed);
    EXPECT_EQ(Record(lock), one);
    EXPECT_EQ(one->GetLockCount(), 1);
    EXPECT_EQ(two->GetLockCount(), 0);

    // A text naming a resource the cache holds under another class empties the lock and gives
    // its lock back.
    Handle<DirectResource> elsewhere("elsewhere.directres");
    String otherClass("elsewhere.directres");
    EXPECT_EQ(Perform(lock, MetaOperation_FromString, &otherClass), 0);
    EXPECT_TRUE(lock.IsEmpty());
    EXPECT_EQ(one->GetLockCount(), 0);
}

// Job threads bind handles from text and streams and make computed values at the same time;
// every reference they took is given back.
TEST_F(HandleMetaTest, OperationsOnSeveralThreadsShareRecordsAndBalanceReferences) {
    TestHandle anchor("shared.testres");
    HandleObjectInfo* record = Record(anchor);
    const int32_t references = record->GetRefCount();
    const std::vector<uint8_t> file = VersionSixFile(Bytes().U64(Symbol("shared.testres").GetCRC()));
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int32_t i = 0; i < 200; ++i) {
                TestHandle fromText;
                String text("shared");
                EXPECT_EQ(Perform(fromText, MetaOperation_FromString, &text), MetaOpResult_Succeed);
                TestHandle fromStream;
                MetaStream meta;
                EXPECT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
                Perform(fromStream, MetaOperation_Serialize, &meta);
                EXPECT_EQ(Record(fromText), record);
                EXPECT_EQ(Record(fromStream), record);
                MetaCreateComputedValueRequest request;
                Perform(fromText, MetaOperation_CreateComputedValue, &request);
                if (request.mpResult != nullptr) {
                    request.mpResult->CopyValueTo(&fromStream, 1.0f);
                    *static_cast<TestHandle*>(request.mpResult->GetValuePtr()) = fromText;
                    delete request.mpResult;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(record->GetRefCount(), references);
}

// A receiver of handles through a member delegate.
struct HandleReceiver {
    void Take(Handle<TestResource> handle) {
        mReceived = handle;
        mReferencesDuringCall = handle.GetHandleObjectInfo()->GetRefCount();
    }
    Handle<TestResource> mReceived;
    int32_t mReferencesDuringCall = 0;
};

TEST_F(HandleMetaTest, DelegateCallsPassHandlesByValueAndBalanceReferences) {
    HandleReceiver receiver;
    std::unique_ptr<FunctionBase> delegate = MakeMethodDelegate(&receiver, &HandleReceiver::Take);
    ASSERT_NE(delegate, nullptr);
    TestHandle handle("passed.testres");
    HandleObjectInfo* record = Record(handle);
    const int32_t references = record->GetRefCount();
    delegate->CallTyped(&handle, GetMetaClassDescription<TestHandle>());
    delegate->CallDirect(&handle);
    delegate->CallConvertA(&handle);
    delegate->CallConvertB(&handle);
    EXPECT_EQ(Record(receiver.mReceived), record);
    EXPECT_GT(receiver.mReferencesDuringCall, references);
    EXPECT_EQ(record->GetRefCount(), references + 1); // the receiver's copy only
}

} // namespace handle_meta_operations_test
