// The handle meta-operations through the handle descriptions: stream forms read from hand-made
// bytes and written back, and text conversion. Computed values, names, checksums, equality and
// loading with a lock are in HandleMetaValuesTest.cpp; conversions and the lock moves of
// HandleLock in HandleMetaLockTest.cpp.
#include "HandleMetaOperationsTestSupport.h"

#include <gtest/gtest.h>

// Every member of the handle templates, so rarely used members compile too.
template class Handle<handle_test::TestResource>;
template class HandleLock<handle_test::TestResource>;
template class ComputedValueDerived<Handle<handle_test::TestResource>>;

namespace handle_meta_operations_test {

TEST_F(HandleMetaTest, EmptyHandleWritesEightZeroBytesAndReadingThemKeepsTheHandle) {
    TestHandle empty;
    EXPECT_EQ(WriteHandle(empty), std::vector<uint8_t>(8, 0));

    TestHandle set("hero.testres");
    HandleObjectInfo* before = Record(set);
    ASSERT_NE(before, nullptr);
    ReadInto(set, VersionSixFile(Bytes().U64(0)));
    EXPECT_EQ(Record(set), before);
    // An empty name in an old stream leaves it as well.
    ReadInto(set, VersionFourFile(Bytes().Str("")));
    EXPECT_EQ(Record(set), before);
}

TEST_F(HandleMetaTest, OldStreamNamesAndCurrentStreamHashesBindTheSameRecord) {
    const uint64_t hash = Symbol("hero.testres").GetCRC();
    TestHandle fromOld;
    TestHandle fromNew;
    TestHandle fromOtherCase;
    ReadInto(fromOld, VersionFourFile(Bytes().Str("hero.testres")));
    ReadInto(fromNew, VersionSixFile(Bytes().U64(hash)));
    ReadInto(fromOtherCase, VersionFourFile(Bytes().Str("Hero.TESTRES")));
    ASSERT_NE(Record(fromOld), nullptr);
    EXPECT_EQ(Record(fromOld), Record(fromNew));
    EXPECT_EQ(Record(fromOld), Record(fromOtherCase));
    EXPECT_EQ(fromNew.GetTypeDescription(), GetMetaClassDescription<TestResource>());
    // Reading binds only: nothing was opened.
    EXPECT_FALSE(fromNew.IsLoaded());
    EXPECT_EQ(mpLocation->OpenReads(), 0);
    // The handle read from text is written again as the hash.
    EXPECT_EQ(WriteHandle(fromOld), LittleEndian(hash));
    EXPECT_EQ(Record(fromOld)->GetRefCount(), 1 + 3); // the cache's own and three handles
}

TEST_F(HandleMetaTest, DamagedRecordsBindNothing) {
    const std::vector<uint8_t> files[] = {
        VersionSixFile(Bytes().U32(0x1234)),                              // half a hash
        VersionFourFile(Bytes().U32(0xFFFFFFFF).Raw({'a', 'b'})),         // a name longer than the file
        VersionSixFile(Bytes().U64(Symbol("x.testres").GetCRC()).U32(7)), // a lock without its type
    };
    for (const std::vector<uint8_t>& file : files) {
        TestHandle handle;
        TestLock lock;
        for (HandleBase* target : {static_cast<HandleBase*>(&handle), static_cast<HandleBase*>(&lock)}) {
            MetaClassDescription* type = target == &handle ? GetMetaClassDescription<TestHandle>()
                                                           : GetMetaClassDescription<TestLock>();
            MetaStream meta;
            ASSERT_TRUE(meta.Attach(StreamOf(file), MetaStream::eMetaStream_Read, nullptr));
            EXPECT_EQ(Perform(target, type, MetaOperation_Serialize, &meta), MetaOpResult_Succeed);
        }
        // The third file holds a whole hash, which the typed handle reads; the lock needs more.
        if (&file != &files[2]) {
            EXPECT_TRUE(handle.IsEmpty());
        }
        EXPECT_TRUE(lock.IsEmpty());
    }
}

struct FromStringCase {
    const char* mText;
    const char* mTextAfter;
    int32_t mResult;
    const char* mBoundName; // null: the handle ends empty
};

TEST_F(HandleMetaTest, FromStringCompletesBareNamesAndRejectsOtherClasses) {
    // Another class's record under a name of its own extension.
    Handle<DirectResource> other("taken.directres");
    const FromStringCase cases[] = {
        {"hero", "hero.testres", 1, "hero.testres"},
        {"hero.testres", "hero.testres", 1, "hero.testres"},
        {" (empty)", " (empty)", 1, nullptr},
        {"hero.directres", "hero.directres", 0, nullptr},
        {"taken.directres", "taken.directres", 0, nullptr},
        {"hero.unknownext", "hero.unknownext", 0, "previous"},
    };
    for (const FromStringCase& test : cases) {
        SCOPED_TRACE(test.mText);
        TestHandle handle("previous");
        String text(test.mText);
        EXPECT_EQ(Perform(handle, MetaOperation_FromString, &text), test.mResult);
        EXPECT_EQ(text, test.mTextAfter);
        if (test.mBoundName == nullptr) {
            EXPECT_TRUE(handle.IsEmpty());
        } else if (std::string(test.mBoundName) == "previous") {
            // No class owns the extension: the handle is unchanged.
            EXPECT_EQ(handle.GetNameValue(), Symbol("previous").GetCRC());
        } else {
            EXPECT_EQ(handle.GetNameValue(), Symbol(test.mBoundName).GetCRC());
            EXPECT_EQ(handle.GetTypeDescription(), GetMetaClassDescription<TestResource>());
        }
    }
    // The record of the other class was not touched.
    EXPECT_EQ(other.GetTypeDescription(), GetMetaClassDescription<DirectResource>());
}

TEST_F(HandleMetaTest, FromStringPassesEmptyTextOnAndNeverExtendsForClassesWithoutExtension) {
    TestHandle handle;
    String empty;
    Perform(handle, MetaOperation_FromString, &empty);
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(handle.IsEmpty());

    Handle<PlainResource> plain;
    String bare("bare");
    Perform(plain, MetaOperation_FromString, &bare);
    EXPECT_EQ(bare, "bare");
}

} // namespace handle_meta_operations_test
