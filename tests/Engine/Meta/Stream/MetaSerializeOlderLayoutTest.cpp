// The default serializer reading a class through the recorded layout of an older version
// (members read in place, converted, skipped by block, by size, by a missing-member handler, or
// gone since), and the failures of that path with the stream kept in step.
#include "MetaSerializeTestTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace MetaSerializeTestTypes {

// Classes that layouts chain together; each reads through a layout of its own.
template <int N>
struct Link {
    int32_t mValue = 0;
    static void DescribeMeta(MetaClassBuilder<Link>& meta) {
        meta.DefaultObjectFunctions().template Member<&Link::mValue>("mValue");
    }
};

} // namespace MetaSerializeTestTypes

ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Link<0>, "SerializeTestLink0");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Link<1>, "SerializeTestLink1");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Link<2>, "SerializeTestLink2");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Link<3>, "SerializeTestLink3");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Link<4>, "SerializeTestLink4");
ENGINE_TYPE_NAME_AS(MetaSerializeTestTypes::Link<5>, "SerializeTestLink5");

namespace meta_serialize_test {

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

// Each failure of the older-layout path gives 0 and ends the read at the failed member: its
// block (when it has one) is consumed, the members after it are neither read (mScale keeps its
// value) nor offered to the missing-member handler.
TEST_F(MetaSerializeTest, OlderLayoutReadEndsAtTheFirstFailedMember) {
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
        RecordOldLayout({c.mStored,
                         Stored("mToolString", TypeKey(GetMetaClassDescription<String>()), false, 8),
                         Stored("mScale", TypeKey(GetMetaClassDescription<float>()), false, 4)});
        ByteVector section1 = c.mBytes;
        PutString(section1, "tool");
        PutFloat(section1, 2.0f);
        gAskedMissing.clear();
        Evolving evolving;
        evolving.mCount = 3;
        const ReadResult read =
            Read(OldFile(section1), &evolving, GetMetaClassDescription<Evolving>(),
                 [](MetaStream& stream) { stream.PushMissingMemberCallback(&ConsumeToolString, nullptr); });
        EXPECT_EQ(read.mResult, MetaOpResult_Error);
        EXPECT_FALSE(read.mbConsumedSection);
        EXPECT_EQ(evolving.mCount, 3); // left at its value
        EXPECT_EQ(evolving.mScale, 1.0f);
        for (const std::string& asked : gAskedMissing) {
            EXPECT_NE(asked, "mToolString");
        }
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

// Counts the members offered to it and declines them all.
uint64_t gOffered = 0;
bool CountAndDecline(MetaStream*, const SerializedVersionInfo::MemberDesc*, void*) {
    ++gOffered;
    return false;
}

// Layouts that chain classes wide and deep over members that take no byte: kWidth members of
// the next class in each of kDepth layouts make kWidth^kDepth members (about a million here)
// behind an input of a few bytes. The read fails cleanly once it has visited what those bytes
// allow, and visits nothing after.
TEST_F(MetaSerializeTest, OlderLayoutsChainedWideAndDeepFailAfterBoundedWork) {
    constexpr int kWidth = 16;
    constexpr int kDepth = 5;
    const uint64_t keys[kDepth + 1] = {
        TypeKey(GetMetaClassDescription<Link<0>>()), TypeKey(GetMetaClassDescription<Link<1>>()),
        TypeKey(GetMetaClassDescription<Link<2>>()), TypeKey(GetMetaClassDescription<Link<3>>()),
        TypeKey(GetMetaClassDescription<Link<4>>()), TypeKey(GetMetaClassDescription<Link<5>>())};
    std::vector<ClassEntry> classes;
    for (int level = 0; level <= kDepth; ++level) {
        SerializedVersionInfo layout;
        layout.mTypeSymbolCrc = keys[level];
        layout.mVersionCrc = kOldVersion;
        layout.mbBlocked = true;
        // The last class's layout has no members: reading it takes nothing.
        for (int index = 0; level < kDepth && index < kWidth; ++index) {
            const std::string name = "mGone" + std::to_string(index);
            ASSERT_TRUE(layout.mMembers.push_back(Stored(name.c_str(), keys[level + 1], false, 0)));
        }
        ASSERT_NE(SerializedVersionInfo::AddToDatabase(layout), nullptr);
        classes.push_back({keys[level], kOldVersion});
    }
    const ByteVector section1(8, 0);
    gOffered = 0;
    Link<0> link;
    link.mValue = 7;
    const ReadResult read =
        Read(MakeFile(classes, section1), &link, GetMetaClassDescription<Link<0>>(),
             [](MetaStream& stream) { stream.PushMissingMemberCallback(&CountAndDecline, nullptr); });
    EXPECT_EQ(read.mResult, MetaOpResult_Error);
    EXPECT_EQ(link.mValue, 7);
    // Every member visited is offered to the handler first; none took a byte.
    EXPECT_EQ(gOffered, MetaStream::kOlderLayoutMemberAllowance);
}

// The bound counts every member visited, those that take no byte too, and grows with the bytes
// the read consumed: kOlderLayoutMemberAllowance members, plus kOlderLayoutMembersPerByte for
// each byte, read; one more fails.
TEST_F(MetaSerializeTest, OlderLayoutMembersAreBoundedByTheBytesConsumed) {
    constexpr uint64_t kAllowance = MetaStream::kOlderLayoutMemberAllowance;
    constexpr uint64_t kPerByte = MetaStream::kOlderLayoutMembersPerByte;
    struct Case {
        const char* mpName;
        int32_t mBytes;    // taken by a first member of an unknown type stored without a block
        uint64_t mMembers; // members in all, the first included
        int32_t mResult;
    };
    const Case cases[] = {
        {"members that take no byte, up to the allowance", 0, kAllowance, MetaOpResult_Succeed},
        {"one more than the allowance", 0, kAllowance + 1, MetaOpResult_Error},
        {"a first member of 100 bytes earns their share", 100, kAllowance + 100 * kPerByte,
         MetaOpResult_Succeed},
        {"one more than the bytes earn", 100, kAllowance + 100 * kPerByte + 1, MetaOpResult_Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        SerializedVersionInfo::ShutdownDatabase();
        std::vector<SerializedVersionInfo::MemberDesc> members;
        if (c.mBytes > 0) {
            members.push_back(Stored("mOpaque", kUnknownType, false, c.mBytes));
        }
        while (members.size() < c.mMembers) {
            members.push_back(Stored("mNothing", kUnknownType, false, 0));
        }
        RecordOldLayout(members);
        const ByteVector section1(static_cast<size_t>(c.mBytes), 0xAB);
        Evolving evolving;
        uint64_t visited = 0;
        ByteVector file = OldFile(section1);
        Ptr<DataStream> buffer = CreateBufferStream(Symbol("bound"), file.data(), file.size());
        MetaStream stream;
        ASSERT_TRUE(stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr));
        EXPECT_EQ(Serialize(&evolving, GetMetaClassDescription<Evolving>(), stream), c.mResult);
        visited = stream.GetOlderLayoutMembersVisited();
        stream.Close();
        EXPECT_EQ(visited, std::min(c.mMembers, kAllowance + kPerByte * static_cast<uint64_t>(c.mBytes)));
    }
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
