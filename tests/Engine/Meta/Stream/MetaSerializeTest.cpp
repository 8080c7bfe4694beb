// The default serializer through a real MetaStream over memory: described classes with nested
// members, members left out (flag 0x1) and written without a block (flag 0x2), read from
// hand-made files and written back byte for byte; the serialize table and its concurrent
// builders. Older layouts are in MetaSerializeOlderLayoutTest.cpp, binary buffers in
// BinaryBufferSerializeTest.cpp.
#include "MetaSerializeTestTypes.h"

#include <gtest/gtest.h>

namespace meta_serialize_test {

TEST_F(MetaSerializeTest, WritesTheHandMadeLayout) {
    Outer outer = MakeOuter();
    const WriteResult written = Write(&outer, GetMetaClassDescription<Outer>());
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(written.mFile, OuterFixture());
}

TEST_F(MetaSerializeTest, ReadsTheFixtureAndWritesItBackIdentically) {
    MetaClassDescription* description = GetMetaClassDescription<Outer>();
    const ByteVector fixture = OuterFixture();
    Outer outer;
    outer.mSkipped = 4.0f;
    const ReadResult read = Read(fixture, &outer, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_NE(read.mStreamFlags & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
    const Outer expected = MakeOuter();
    EXPECT_EQ(outer.mCount, expected.mCount);
    EXPECT_EQ(outer.mLabel, expected.mLabel);
    EXPECT_EQ(outer.mInner.mA, expected.mInner.mA);
    EXPECT_EQ(outer.mInner.mName, expected.mInner.mName);
    EXPECT_EQ(outer.mSkipped, 4.0f); // not in the stream: untouched
    EXPECT_EQ(outer.mPos, expected.mPos);
    EXPECT_EQ(outer.mbFlag, expected.mbFlag);
    EXPECT_EQ(outer.mId, expected.mId);
    EXPECT_EQ(outer.mBare, expected.mBare);

    outer.mSkipped = expected.mSkipped;
    EXPECT_EQ(Write(&outer, description).mFile, fixture);
}

// Without the all-versions-match flag every class is looked up in the table: a listed current
// class reads its current layout, an unlisted one fails.
TEST_F(MetaSerializeTest, ReadLooksUpTheClassWhenNotAllVersionsMatch) {
    MetaClassDescription* description = GetMetaClassDescription<Inner>();
    ByteVector section1;
    PutU32(section1, 12);
    ByteVector name;
    PutString(name, "n");
    PutBlock(section1, name);
    const ClassEntry unknown{0x1111222233334444ull, 1};

    Inner listed;
    const ReadResult read = Read(MakeFile({unknown, Current(description)}, section1), &listed, description);
    EXPECT_EQ(read.mStreamFlags & MetaStream::kStreamFlag_AllVersionsMatch, 0u);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(listed.mA, 12);
    EXPECT_EQ(listed.mName, "n");

    Inner unlisted;
    EXPECT_EQ(Read(MakeFile({unknown}, section1), &unlisted, description).mResult, MetaOpResult_Error);
    EXPECT_EQ(unlisted.mA, 0);
}

TEST_F(MetaSerializeTest, ClassFlaggedNotSerializedWritesNothingAndReportsSkipped) {
    NotSerialized value;
    const WriteResult written = Write(&value, GetMetaClassDescription<NotSerialized>());
    EXPECT_EQ(written.mResult, MetaOpResult_Skipped);
    EXPECT_EQ(written.mFile, MakeFile({}, {})); // not even a class entry

    // A class whose members are all left out writes its class entry and nothing else.
    OnlySkipped skipped;
    MetaClassDescription* description = GetMetaClassDescription<OnlySkipped>();
    const WriteResult empty = Write(&skipped, description);
    EXPECT_EQ(empty.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(empty.mFile, MakeFile({Current(description)}, {}));
}

// A member result other than success ends a write at once with that result; the block around
// the failed member is still closed.
TEST_F(MetaSerializeTest, FailedMemberEndsTheWalk) {
    Reporters reporters;
    const WriteResult written = Write(&reporters, GetMetaClassDescription<Reporters>());
    EXPECT_EQ(written.mResult, MetaOpResult_Failed);
    EXPECT_EQ(Recorded::sCalls, (std::vector<std::string>{"74 mFirst", "74 mSecond"}));

    Recorded::sCalls.clear();
    MetaStream unused;
    EXPECT_EQ(
        Meta::DefaultSerializeSecondPass(&reporters, GetMetaClassDescription<Reporters>(), nullptr, &unused),
        MetaOpResult_Failed);
    EXPECT_EQ(Recorded::sCalls, (std::vector<std::string>{"75 mFirst", "75 mSecond"}));
}

// --- Serialize table ------------------------------------------------------------------------

TEST_F(MetaSerializeTest, SerializeTableListsSerializedMembersWithTheirFunctions) {
    MetaClassDescription* description = GetMetaClassDescription<Outer>();
    const MetaSerializeEntry* table = nullptr;
    ASSERT_EQ(Meta::GetSerializeTable(description, table), Meta::SerializeTableStatus::eReady);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(description->mpSerializeTable.load(), table);

    std::vector<std::string> names;
    const MetaSerializeEntry* entry = table;
    for (; entry->mpMember != nullptr; ++entry) {
        names.push_back(entry->mpMember->mpName);
        const MetaClassDescription* type = entry->mpMember->mpMemberType;
        const MetaOperation own =
            MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize);
        EXPECT_EQ(entry->mpSerialize, own != nullptr ? own : &Meta::DefaultSerialize);
        EXPECT_EQ(entry->mpSerializeSecondPass, &Meta::DefaultSerializeSecondPass);
    }
    EXPECT_EQ(entry->mpSerialize, nullptr);
    EXPECT_EQ(entry->mpSerializeSecondPass, nullptr);
    EXPECT_EQ(names,
              (std::vector<std::string>{"mCount", "mLabel", "mInner", "mPos", "mbFlag", "mId", "mBare"}));
    EXPECT_EQ(table[2].mpSerialize, &Meta::DefaultSerialize); // Inner installs none

    const MetaSerializeEntry* again = nullptr;
    EXPECT_EQ(Meta::GetSerializeTable(description, again), Meta::SerializeTableStatus::eReady);
    EXPECT_EQ(again, table);

    // Without serialized members nothing is installed.
    MetaClassDescription* skipped = GetMetaClassDescription<OnlySkipped>();
    const MetaSerializeEntry* none = table;
    EXPECT_EQ(Meta::GetSerializeTable(skipped, none), Meta::SerializeTableStatus::eNoMembers);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(skipped->mpSerializeTable.load(), nullptr);
}

TEST_F(MetaSerializeTest, ConcurrentBuildersShareOneTable) {
    MetaClassDescription* description = GetMetaClassDescription<Outer>();
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    const MetaSerializeEntry* seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            Meta::GetSerializeTable(description, seen[i]);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const MetaSerializeEntry* table : seen) {
        EXPECT_NE(table, nullptr);
        EXPECT_EQ(table, description->mpSerializeTable.load());
    }
}

} // namespace meta_serialize_test
