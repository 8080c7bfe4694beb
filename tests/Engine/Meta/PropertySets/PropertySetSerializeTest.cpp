// The ".prop" form of PropertySet: hand-made byte fixtures read and written back identically,
// the old text-named form, and failures on corrupt or unknown data. Parents and embedded sets
// are in PropertySetLoadTest.cpp, copies, object state and the descriptions of the set and its
// supporting types in PropertySetSerializeDescriptionsTest.cpp.
#include "PropertySetSerializeTestSupport.h"

#include <gtest/gtest.h>

namespace property_set_serialize_test {

// A class under a name that older tools wrote differently: it reads and writes one int32.
struct RenamedTexture {
    int32_t mValue = 0;
    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        return Meta::PerformOperation(object, GetMetaClassDescription<int32_t>(), nullptr,
                                      MetaOperation_Serialize, stream);
    }
    static void DescribeMeta(MetaClassBuilder<RenamedTexture>& meta) {
        meta.Flags(MetaFlag_NoBlock)
            .DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &Serialize>();
    }
};

} // namespace property_set_serialize_test

ENGINE_TYPE_NAME_AS(property_set_serialize_test::RenamedTexture, "K4Texture");

namespace property_set_serialize_test {

TEST_F(PropertySetSerializeTest, EmptySetIsTwoMembersAndAnEightByteBlock) {
    PropertySet set;
    WriteResult written = Write(&set, mpSetType);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector expected = {2, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Section1(written.mFile), expected);

    PropertySet read;
    ReadResult result = Read(written.mFile, &read, mpSetType);
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(read.GetNumKeys(false), 0);
    EXPECT_TRUE(read.GetParentList().IsEmpty());
}

// A hand-made file with a parent and keys of three classes reads into those keys, leaves the
// parent entry unlinked until the second pass, and writes back to the same bytes.
TEST_F(PropertySetSerializeTest, ThreeClassesWithParentRoundTripByteForByte) {
    const ByteVector section = SetBytes(2, 0, {Hash("parent.prop")}, ThreeClassGroups());
    PropertySet set;
    ReadResult result = Read(File(section), &set, mpSetType);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ExpectThreeClassKeys(set);
    ASSERT_EQ(set.GetParentList().GetSize(), 1u);
    const PropertySet::ParentInfo& parent = *set.GetParentList().begin();
    EXPECT_FALSE(parent.mbLinked);
    ASSERT_NE(parent.mhParent.GetObjectName(), nullptr);
    EXPECT_EQ(parent.mhParent.GetObjectName()->GetCRC(), Hash("parent.prop"));

    WriteResult written = Write(&set, mpSetType);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), section);

    // Read back: an equal set.
    PropertySet again;
    ASSERT_EQ(Read(written.mFile, &again, mpSetType).mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(again.Equals(set));
    MetaEquivalence equivalence{false, &set};
    EXPECT_EQ(Meta::PerformOperation(&again, mpSetType, nullptr, MetaOperation_Equivalence, &equivalence),
              MetaOpResult_Succeed);
    EXPECT_TRUE(equivalence.mbEqual);
}

TEST_F(PropertySetSerializeTest, VersionZeroNamesReadAsTheHashedForm) {
    PropertySet hashed;
    ASSERT_EQ(Read(File(SetBytes(2, 0, {}, ThreeClassGroups())), &hashed, mpSetType).mResult,
              MetaOpResult_Succeed);

    // Type names as an older writer spelled them: blanks and "class " are normalised away.
    std::vector<GroupBytes> groups = ThreeClassGroups();
    for (GroupBytes& group : groups) {
        if (group.mTypeName == "String") {
            group.mTypeName = "class String";
        }
    }
    PropertySet named;
    ReadResult result = Read(File(SetBytes(0, 0, {}, groups)), &named, mpSetType);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ExpectThreeClassKeys(named);
    EXPECT_TRUE(named.Equals(hashed));

    // A version above 2 is the hashed form.
    PropertySet later;
    EXPECT_EQ(Read(File(SetBytes(7, 0, {}, ThreeClassGroups())), &later, mpSetType).mResult,
              MetaOpResult_Succeed);
    ExpectThreeClassKeys(later);
}

// The text-named form names value classes as the tools of its time did; a renamed class is
// found under its old name, as in stream headers.
TEST_F(PropertySetSerializeTest, VersionZeroTypeNamesGoThroughTheLegacyNames) {
    MetaClassDescription* renamed = GetMetaClassDescription<RenamedTexture>();
    const std::vector<GroupBytes> groups = {{0, "class D3DTexture", {{"tex", IntBytes(9)}}}};
    PropertySet set;
    ReadResult result = Read(File(SetBytes(0, 0, {}, groups)), &set, mpSetType);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_NE(set.GetKeyValuePtr(Symbol("tex"), false), nullptr);
    EXPECT_EQ(set.GetKeyMetaClassDescription(Symbol("tex")), renamed);
    EXPECT_EQ(static_cast<const RenamedTexture*>(set.GetKeyValuePtr(Symbol("tex"), false))->mValue, 9);
}

// A class nobody registered fails the read; the keys before it stay and the stream still ends
// at the block's end, so that whatever follows the set stays readable.
TEST_F(PropertySetSerializeTest, UnregisteredClassFailsAndKeepsEarlierKeys) {
    std::vector<GroupBytes> groups = {
        {TypeHash(mpIntType), "", {{"kept", IntBytes(1)}}},
        {Hash("NoSuchClass"), "", {{"lost", IntBytes(2)}}},
    };
    PropertySet set;
    ReadResult result = Read(File(SetBytes(2, 0, {}, groups)), &set, mpSetType);
    EXPECT_EQ(result.mResult, MetaOpResult_Error);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_NE(set.GetKeyValue<int32_t>(Symbol("kept")), nullptr);
    EXPECT_EQ(set.GetKeyValuePtr(Symbol("lost"), false), nullptr);
}

// Counts that cannot fit in the bytes left, and values cut short, fail cleanly without
// reserving what the count asks for.
TEST_F(PropertySetSerializeTest, CorruptCountsAndShortValuesFail) {
    struct Case {
        const char* mpName;
        ByteVector mContent;
    };
    auto content = [](std::initializer_list<uint32_t> words) {
        ByteVector bytes;
        for (uint32_t word : words) {
            PutU32(bytes, word);
        }
        return bytes;
    };
    ByteVector shortString = content({0, 1});
    PutU64(shortString, TypeHash(mpStringType));
    PutU32(shortString, 1);
    PutU64(shortString, Hash("key"));
    PutU32(shortString, 1000); // a String length past the end
    const std::vector<Case> cases = {
        {"huge parent count", content({0x7FFFFFFF, 0})},
        {"negative parent count", content({0xFFFFFFFF, 0})},
        {"huge group count", content({0, 0x10000000})},
        {"huge key count",
         [&] {
             ByteVector bytes = content({0, 1});
             PutU64(bytes, TypeHash(mpIntType));
             PutU32(bytes, 0x40000000);
             return bytes;
         }()},
        {"value cut short", shortString},
        {"block missing its counts", ByteVector{}},
    };
    for (const Case& test : cases) {
        ByteVector section;
        PutU32(section, 2);
        PutU32(section, 0);
        PutBlock(section, test.mContent);
        PropertySet set;
        set.InsertParentInfo(Handle<PropertySet>(), false, nullptr, false);
        ReadResult result = Read(File(section), &set, mpSetType);
        EXPECT_EQ(result.mResult, MetaOpResult_Error) << test.mpName;
        EXPECT_TRUE(result.mbConsumedSection) << test.mpName;
    }

    // A refused parent list leaves the parents as they were.
    ByteVector section;
    PutU32(section, 2);
    PutU32(section, 0);
    PutBlock(section, content({3, 0}));
    PropertySet set;
    set.InsertParentInfo(Handle<PropertySet>("kept.prop"), false, nullptr, false);
    EXPECT_EQ(Read(File(section), &set, mpSetType).mResult, MetaOpResult_Error);
    ASSERT_EQ(set.GetParentList().GetSize(), 1u);
    EXPECT_EQ(set.GetParentList().begin()->mhParent.GetObjectName()->GetCRC(), Hash("kept.prop"));
}

// Sets held as values nest; a file nesting them without end is refused instead of exhausting
// the stack.
TEST_F(PropertySetSerializeTest, NestedSetsReadUpToADepthBound) {
    auto nested = [&](int32_t depth) {
        ByteVector bytes = SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"leaf", IntBytes(depth)}}}});
        for (int32_t level = 0; level < depth; ++level) {
            bytes = SetBytes(2, 0, {}, {{TypeHash(mpSetType), "", {{"child", bytes}}}});
        }
        return bytes;
    };
    PropertySet shallow;
    ASSERT_EQ(Read(File(nested(3)), &shallow, mpSetType).mResult, MetaOpResult_Succeed);
    PropertySet* level = &shallow;
    for (int32_t i = 0; i < 3; ++i) {
        level = level->GetKeyValue<PropertySet>(Symbol("child"));
        ASSERT_NE(level, nullptr);
    }
    ASSERT_NE(level->GetKeyValue<int32_t>(Symbol("leaf")), nullptr);
    EXPECT_EQ(*level->GetKeyValue<int32_t>(Symbol("leaf")), 3);

    WriteResult written = Write(&shallow, mpSetType);
    EXPECT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), nested(3));

    PropertySet deep;
    ReadResult result = Read(File(nested(200)), &deep, mpSetType);
    EXPECT_EQ(result.mResult, MetaOpResult_Error);
    EXPECT_TRUE(result.mbConsumedSection);
}

// Flag 0x400: a further set follows the keys; it is read and dropped, and a set carrying the
// flag writes an empty one, so its bytes read back the same way.
TEST_F(PropertySetSerializeTest, TrailingSetIsReadDroppedAndWrittenEmpty) {
    const ByteVector trailing = SetBytes(2, 0, {}, {});
    const ByteVector section = SetBytes(2, PropertySet::ePropFlag_TrailingSet, {},
                                        {{TypeHash(mpIntType), "", {{"own", IntBytes(4)}}}}, trailing);
    PropertySet set;
    ReadResult result = Read(File(section), &set, mpSetType);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    EXPECT_EQ(set.GetNumKeys(false), 1);
    EXPECT_NE(set.GetPropertyFlags() & PropertySet::ePropFlag_TrailingSet, 0u);
    EXPECT_EQ(Section1(Write(&set, mpSetType).mFile), section);

    // The keys of a non-empty trailing set are not taken.
    const ByteVector full =
        SetBytes(2, PropertySet::ePropFlag_TrailingSet, {}, {},
                 SetBytes(2, 0, {}, {{TypeHash(mpIntType), "", {{"dropped", IntBytes(1)}}}}));
    PropertySet other;
    ASSERT_EQ(Read(File(full), &other, mpSetType).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(other.GetNumKeys(false), 0);
}

TEST_F(PropertySetSerializeTest, FlagsReadKeepTheRuntimeBits) {
    const uint32_t fileFlags = PropertySet::ePropFlag_Runtime | PropertySet::ePropFlag_OwnsHandleInfo;
    PropertySet set;
    set.SetPropertyFlags(PropertySet::ePropFlag_RuntimeExternal);
    ASSERT_EQ(Read(File(SetBytes(2, fileFlags, {}, {})), &set, mpSetType).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(set.GetPropertyFlags(),
              PropertySet::ePropFlag_Runtime | PropertySet::ePropFlag_RuntimeExternal);

    PropertySet cleared;
    ASSERT_EQ(
        Read(File(SetBytes(2, PropertySet::ePropFlag_RuntimeExternal, {}, {})), &cleared, mpSetType).mResult,
        MetaOpResult_Succeed);
    EXPECT_EQ(cleared.GetPropertyFlags(), 0u);
}

} // namespace property_set_serialize_test
