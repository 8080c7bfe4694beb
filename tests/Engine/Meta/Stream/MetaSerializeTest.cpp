// The default serializer through a real MetaStream over memory: described classes with nested
// members, members left out (flag 0x1) and written without a block (flag 0x2), read from
// hand-made files and written back byte for byte; a class read through the recorded layout of
// an older version (members read in place, converted, skipped by block, by size, by a
// missing-member handler, or gone since); the failures of that path with the stream kept in
// step; the serialize table and the second pass.
#include "Meta/Reflection/MetaDefaultOperations.h"

#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Stream/MetaSerializeTable.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Resources/Streams/DataStreamFactory.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace MetaSerializeTestTypes {

struct Inner {
    int32_t mA = 0;
    String mName;
    static void DescribeMeta(MetaClassBuilder<Inner>& meta) {
        meta.DefaultObjectFunctions().Member<&Inner::mA>("mA").Member<&Inner::mName>("mName");
    }
};

struct Outer {
    int32_t mCount = 0;
    String mLabel;
    Inner mInner;
    float mSkipped = 0.0f;
    Vector3 mPos;
    bool mbFlag = false;
    Symbol mId;
    String mBare;
    static void DescribeMeta(MetaClassBuilder<Outer>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Outer::mCount>("mCount")
            .Member<&Outer::mLabel>("mLabel")
            .Member<&Outer::mInner>("mInner")
            .Member<&Outer::mSkipped>("mSkipped", MetaMemberFlag_NotSerialized)
            .Member<&Outer::mPos>("mPos")
            .Member<&Outer::mbFlag>("mbFlag")
            .Member<&Outer::mId>("mId")
            .Member<&Outer::mBare>("mBare", MetaMemberFlag_NoBlock);
    }
};

struct NotSerialized {
    int32_t mValue = 5;
    static void DescribeMeta(MetaClassBuilder<NotSerialized>& meta) {
        meta.Flags(MetaFlag_NotSerialized).DefaultObjectFunctions().Member<&NotSerialized::mValue>("mValue");
    }
};

struct OnlySkipped {
    int32_t mValue = 5;
    NotSerialized mOther;
    static void DescribeMeta(MetaClassBuilder<OnlySkipped>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&OnlySkipped::mValue>("mValue", MetaMemberFlag_NotSerialized)
            .Member<&OnlySkipped::mOther>("mOther");
    }
};

struct EnumLevel : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eLevel_Low", 0}, {"eLevel_High", 5}};
};

// The current layout of a class whose older layouts the tests write by hand.
struct Evolving {
    int32_t mCount = 0;
    EnumLevel mLevel;
    String mName = "fresh";
    float mScale = 1.0f;
    static void DescribeMeta(MetaClassBuilder<Evolving>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Evolving::mCount>("mCount")
            .Member<&Evolving::mLevel>("mLevel")
            .Member<&Evolving::mName>("mName")
            .Member<&Evolving::mScale>("mScale");
    }
};

// A registered type whose New gives no object (its storage cannot be had).
struct NoNewValue {
    int32_t mValue = 0;
    static void* New() { return nullptr; }
    static void DescribeMeta(MetaClassBuilder<NoNewValue>& meta);
};

constexpr MetaObjectFunctions kNoNewFunctions{&NoNewValue::New,
                                              MetaObjectFunctionsFor<NoNewValue>::kTable.mpDelete,
                                              MetaObjectFunctionsFor<NoNewValue>::kTable.mpConstruct,
                                              MetaObjectFunctionsFor<NoNewValue>::kTable.mpCopyConstruct,
                                              MetaObjectFunctionsFor<NoNewValue>::kTable.mpDestroy,
                                              nullptr};

inline void NoNewValue::DescribeMeta(MetaClassBuilder<NoNewValue>& meta) {
    meta.ObjectFunctions(&kNoNewFunctions).Member<&NoNewValue::mValue>("mValue");
}

// Member types whose serialize and second pass report a set result and count their calls.
struct Recorded {
    static inline std::vector<std::string> sCalls;
};

template <int32_t Result>
struct Reporting {
    int32_t mValue = 0;
    static int32_t Serialize(void*, MetaClassDescription*, MetaMemberDescription* member, void*) {
        Recorded::sCalls.push_back(std::string("74 ") + member->mpName);
        return Result;
    }
    static int32_t SecondPass(void*, MetaClassDescription*, MetaMemberDescription* member, void*) {
        Recorded::sCalls.push_back(std::string("75 ") + member->mpName);
        return Result;
    }
    static void DescribeMeta(MetaClassBuilder<Reporting>& meta) {
        meta.Flags(MetaFlag_NoBlock)
            .DefaultObjectFunctions()
            .template Operation<MetaOperation_Serialize, &Serialize>()
            .template Operation<MetaOperation_SerializeSecondPass, &SecondPass>();
    }
};

struct Reporters {
    Reporting<MetaOpResult_Succeed> mFirst;
    Reporting<MetaOpResult_Failed> mSecond;
    Reporting<MetaOpResult_Succeed> mThird;
    static void DescribeMeta(MetaClassBuilder<Reporters>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&Reporters::mFirst>("mFirst")
            .Member<&Reporters::mSecond>("mSecond")
            .Member<&Reporters::mThird>("mThird");
    }
};

} // namespace MetaSerializeTestTypes

ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Inner, "SerializeTestInner");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Outer, "SerializeTestOuter");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::NotSerialized, "SerializeTestNotSerialized");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::OnlySkipped, "SerializeTestOnlySkipped");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::EnumLevel, "EnumSerializeTestLevel");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Evolving, "SerializeTestEvolving");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::NoNewValue, "SerializeTestNoNewValue");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Reporting<1>, "SerializeTestReportingSucceed");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Reporting<3>, "SerializeTestReportingFailed");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Reporters, "SerializeTestReporters");

namespace meta_serialize_test {

using namespace MetaSerializeTestTypes;
using namespace MetaSerializeTestSupport;

class MetaSerializeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        MetaClassDescription::ShutdownRegistry();
        SerializedVersionInfo::ShutdownDatabase();
        Recorded::sCalls.clear();
    }
};

// --- Current layout -------------------------------------------------------------------------

Outer MakeOuter() {
    Outer outer;
    outer.mCount = 7;
    outer.mLabel = "hi";
    outer.mInner.mA = -2;
    outer.mInner.mName = "in";
    outer.mSkipped = 9.0f;
    outer.mPos = Vector3(1.0f, 2.0f, 3.0f);
    outer.mbFlag = true;
    outer.mId = Symbol("tag");
    outer.mBare = "xy";
    return outer;
}

// The file of MakeOuter(), made by hand from the layout.
ByteVector OuterFixture() {
    ByteVector section1;
    PutU32(section1, 7); // mCount: an int32, no block
    ByteVector label;
    PutString(label, "hi");
    PutBlock(section1, label); // mLabel: a String inside a block
    ByteVector inner;
    PutU32(inner, static_cast<uint32_t>(-2));
    ByteVector innerName;
    PutString(innerName, "in");
    PutBlock(inner, innerName);
    PutBlock(section1, inner); // mInner: a class inside a block, its String in one of its own
    // mSkipped is not serialized.
    PutFloat(section1, 1.0f); // mPos: three floats, no block
    PutFloat(section1, 2.0f);
    PutFloat(section1, 3.0f);
    section1.push_back('1');                  // mbFlag
    PutU64(section1, Symbol("tag").GetCRC()); // mId: the hash here, its text entry in section 2
    PutString(section1, "xy");                // mBare: member flag 0x2, no block
    ByteVector section2;
    PutU32(section2, 0);
    // The class table lists each class once, in the order the stream met it.
    return MakeFile({Current(GetMetaClassDescription<Outer>()), Current(GetMetaClassDescription<Inner>()),
                     Current(GetMetaClassDescription<Symbol>())},
                    section1, section2);
}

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

// --- Older layouts --------------------------------------------------------------------------

constexpr uint32_t kOldVersion = 0x1234;
constexpr uint64_t kUnknownType = 0xDEADBEEFCAFEull;

SerializedVersionInfo::MemberDesc Stored(const char* name, uint64_t type, bool blocked, int32_t size) {
    SerializedVersionInfo::MemberDesc member;
    member.mName = name;
    member.mTypeSymbolCrc = type;
    member.mbBlocked = blocked;
    member.mSize = size;
    return member;
}

// Records a layout of Evolving at kOldVersion with the given members.
void RecordOldLayout(const std::vector<SerializedVersionInfo::MemberDesc>& members) {
    SerializedVersionInfo layout;
    layout.mTypeSymbolCrc = GetMetaClassDescription<Evolving>()->mHash;
    layout.mVersionCrc = kOldVersion;
    layout.mbBlocked = true;
    for (const SerializedVersionInfo::MemberDesc& member : members) {
        layout.mMembers.push_back(member);
    }
    ASSERT_NE(SerializedVersionInfo::AddToDatabase(layout), nullptr);
}

ByteVector OldFile(const ByteVector& section1) {
    return MakeFile({{GetMetaClassDescription<Evolving>()->mHash, kOldVersion}}, section1);
}

uint64_t TypeKey(MetaClassDescription* description) {
    return description->mHash;
}

// A missing-member handler that consumes "mToolString" (a String) and declines the rest.
std::vector<std::string> gAskedMissing;
bool ConsumeToolString(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member, void*) {
    gAskedMissing.push_back(member->mName.c_str());
    if (std::strcmp(member->mName.c_str(), "mToolString") != 0) {
        return false;
    }
    String discarded;
    stream->SerializeString(&discarded);
    return true;
}

TEST_F(MetaSerializeTest, ReadsAnOlderLayout) {
    MetaClassDescription* description = GetMetaClassDescription<Evolving>();
    ASSERT_NE(MetaClassDescription::GetSerializedVersionInfo(description)->mVersionCrc, kOldVersion);
    RecordOldLayout({
        Stored("mCount", TypeKey(GetMetaClassDescription<int32_t>()), false, 4),     // same type, in place
        Stored("mRemoved", TypeKey(GetMetaClassDescription<String>()), true, 8),     // gone: block skipped
        Stored("mLevel", TypeKey(GetMetaClassDescription<int32_t>()), false, 4),     // now an enumeration
        Stored("mOpaque", kUnknownType, false, 6),                                   // unknown: 6 bytes
        Stored("mToolString", TypeKey(GetMetaClassDescription<String>()), false, 8), // the handler's
        Stored("mOldTag", TypeKey(GetMetaClassDescription<Symbol>()), true, 8),      // gone Symbol: read
        Stored("mScale", TypeKey(GetMetaClassDescription<float>()), false, 4),
    });
    ByteVector section1;
    PutU32(section1, 42);
    ByteVector removed;
    PutString(removed, "abc");
    PutBlock(section1, removed);
    PutU32(section1, 5);
    section1.insert(section1.end(), {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
    PutString(section1, "tool");
    ByteVector tag;
    PutU64(tag, Symbol("old").GetCRC());
    PutBlock(section1, tag);
    PutFloat(section1, 2.0f);

    gAskedMissing.clear();
    Evolving evolving;
    const ReadResult read = Read(OldFile(section1), &evolving, description, [](MetaStream& stream) {
        stream.PushMissingMemberCallback(&ConsumeToolString, nullptr);
    });
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_NE(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);
    EXPECT_EQ(evolving.mCount, 42);
    EXPECT_EQ(evolving.mLevel.mVal, 5);
    EXPECT_EQ(evolving.mName, "fresh"); // added since: keeps its constructed value
    EXPECT_EQ(evolving.mScale, 2.0f);
    EXPECT_EQ(gAskedMissing, (std::vector<std::string>{"mRemoved", "mOpaque", "mToolString", "mOldTag"}));
}

// Each failure of the older-layout path gives 0 but consumes every stored member, so the member
// after the failing one (mScale) is still read from its place.
TEST_F(MetaSerializeTest, OlderLayoutFailuresKeepTheStreamInStep) {
    struct Case {
        const char* mpName;
        SerializedVersionInfo::MemberDesc mStored;
        ByteVector mBytes;
    };
    ByteVector blockedValue;
    PutBlock(blockedValue, {1, 2, 3, 4});
    const std::vector<Case> cases = {
        {"member whose stored type is unknown, no block",
         Stored("mCount", kUnknownType, false, 4),
         {1, 2, 3, 4}},
        {"member whose stored type is unknown, in a block", Stored("mCount", kUnknownType, true, 4),
         blockedValue},
        {"stored type whose New gives no object",
         Stored("mCount", TypeKey(GetMetaClassDescription<NoNewValue>()), true, 4), blockedValue},
        {"unconvertible stored type (double into int32)",
         Stored("mCount", TypeKey(GetMetaClassDescription<double>()), false, 8),
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"unknown type with a negative stored size", Stored("mGone", kUnknownType, false, -4), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        SerializedVersionInfo::ShutdownDatabase();
        RecordOldLayout({c.mStored, Stored("mScale", TypeKey(GetMetaClassDescription<float>()), false, 4)});
        ByteVector section1 = c.mBytes;
        PutFloat(section1, 2.0f);
        Evolving evolving;
        evolving.mCount = 3;
        const ReadResult read = Read(OldFile(section1), &evolving, GetMetaClassDescription<Evolving>());
        EXPECT_EQ(read.mResult, MetaOpResult_Error);
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(evolving.mCount, 3); // left at its value
        EXPECT_EQ(evolving.mScale, 2.0f);
    }
}

// Layouts whose members reach their own class again without a block consume no byte per
// level: the nesting is bounded and the read fails instead of exhausting the stack (or, with
// two such members per level, running for ever).
TEST_F(MetaSerializeTest, OlderLayoutsThatReachTheirOwnClassFail) {
    const uint64_t evolvingKey = TypeKey(GetMetaClassDescription<Evolving>());
    const uint64_t innerKey = TypeKey(GetMetaClassDescription<Inner>());
    constexpr uint32_t kInnerOldVersion = 0x77;
    struct Case {
        const char* mpName;
        std::vector<SerializedVersionInfo::MemberDesc> mMembers;
        std::vector<SerializedVersionInfo::MemberDesc> mInnerMembers; // empty: no Inner layout
    };
    const std::vector<Case> cases = {
        {"a removed member of its own class", {Stored("mLoop", evolvingKey, false, 0)}, {}},
        {"a member stored as its own class, converted", {Stored("mCount", evolvingKey, false, 0)}, {}},
        {"two removed members of its own class",
         {Stored("mLoop", evolvingKey, false, 0), Stored("mLoop2", evolvingKey, false, 0)},
         {}},
        {"through the layout of another class",
         {Stored("mGone", innerKey, false, 0)},
         {Stored("mBack", evolvingKey, false, 0), Stored("mBack2", evolvingKey, false, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        SerializedVersionInfo::ShutdownDatabase();
        RecordOldLayout(c.mMembers);
        std::vector<ClassEntry> classes = {{evolvingKey, kOldVersion}};
        if (!c.mInnerMembers.empty()) {
            SerializedVersionInfo layout;
            layout.mTypeSymbolCrc = innerKey;
            layout.mVersionCrc = kInnerOldVersion;
            layout.mbBlocked = true;
            for (const SerializedVersionInfo::MemberDesc& member : c.mInnerMembers) {
                ASSERT_TRUE(layout.mMembers.push_back(member));
            }
            ASSERT_NE(SerializedVersionInfo::AddToDatabase(layout), nullptr);
            classes.push_back({innerKey, kInnerOldVersion});
        }
        Evolving evolving;
        evolving.mCount = 3;
        const ReadResult read = Read(MakeFile(classes, {}), &evolving, GetMetaClassDescription<Evolving>());
        EXPECT_EQ(read.mResult, MetaOpResult_Error);
        EXPECT_EQ(evolving.mCount, 3);
    }
    // The depth is given back: a sound older layout reads after the refused ones.
    SerializedVersionInfo::ShutdownDatabase();
    RecordOldLayout({Stored("mCount", TypeKey(GetMetaClassDescription<int32_t>()), false, 4)});
    ByteVector section1;
    PutU32(section1, 42);
    Evolving evolving;
    EXPECT_EQ(Read(OldFile(section1), &evolving, GetMetaClassDescription<Evolving>()).mResult,
              MetaOpResult_Succeed);
    EXPECT_EQ(evolving.mCount, 42);
}

TEST_F(MetaSerializeTest, OlderVersionWithoutRecordedLayoutFails) {
    ByteVector section1;
    PutU32(section1, 42);
    Evolving evolving;
    EXPECT_EQ(Read(OldFile(section1), &evolving, GetMetaClassDescription<Evolving>()).mResult,
              MetaOpResult_Error);
    EXPECT_EQ(evolving.mCount, 0);
}

} // namespace meta_serialize_test

namespace meta_serialize_test {

using namespace MetaSerializeTestSupport;

class BinaryBufferSerializeTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(BinaryBufferSerializeTest, CountThenBytesRoundTrip) {
    MetaClassDescription* description = GetMetaClassDescription<BinaryBuffer>();
    // The described member is the buffer's size.
    MetaMemberDescription* size = MetaClassDescription::FindMember(description, "mDataSize");
    ASSERT_NE(size, nullptr);
    const uint8_t bytes[] = {1, 2, 3};
    BinaryBuffer buffer;
    ASSERT_TRUE(buffer.SetData(3, bytes, 16));
    int32_t described = 0;
    std::memcpy(&described, reinterpret_cast<const char*>(&buffer) + size->mOffset, 4);
    EXPECT_EQ(described, 3);

    const WriteResult written = Write(&buffer, description);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), (ByteVector{3, 0, 0, 0, 1, 2, 3}));
    BinaryBuffer read;
    ASSERT_TRUE(read.SetData(8, nullptr, 16));
    EXPECT_EQ(Read(written.mFile, &read, description).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(read.GetDataSize(), 3);
    EXPECT_EQ(std::memcmp(read.GetData(), bytes, 3), 0);
    EXPECT_EQ(Write(&read, description).mFile, written.mFile);

    BinaryBuffer empty;
    const WriteResult emptyFile = Write(&empty, description);
    EXPECT_EQ(Section1(emptyFile.mFile), (ByteVector{0, 0, 0, 0}));
    EXPECT_EQ(Read(emptyFile.mFile, &read, description).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(read.GetDataSize(), 0);
    EXPECT_EQ(read.GetData(), nullptr);
}

// A count that cannot be honoured empties the buffer, moves past what there is and reports 3;
// nothing is allocated for bytes the section does not hold.
TEST_F(BinaryBufferSerializeTest, BadCountsFailCleanly) {
    MetaClassDescription* description = GetMetaClassDescription<BinaryBuffer>();
    const ByteVector cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF},    // -1
        {100, 0, 0, 0, 1, 2, 3},     // more than the section holds
        {0xFF, 0xFF, 0xFF, 0x7F, 1}, // 2 GB - 1
        {0, 0, 0, 0x80},             // the most negative count
    };
    for (const ByteVector& section1 : cases) {
        SCOPED_TRACE(section1.size());
        BinaryBuffer buffer;
        ASSERT_TRUE(buffer.SetData(2, nullptr, 16));
        const ReadResult read = Read(MakeFile({}, section1), &buffer, description);
        EXPECT_EQ(read.mResult, MetaOpResult_Failed);
        EXPECT_EQ(buffer.GetDataSize(), 0);
        EXPECT_EQ(buffer.GetData(), nullptr);
    }
}

} // namespace meta_serialize_test
