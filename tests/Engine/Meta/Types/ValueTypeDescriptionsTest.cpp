// The small value records: layouts, hand-made bytes, round trips, and the tool-properties
// serializer that always writes false and skips a set it reads.
#include "Meta/Types/ValueTypeDescriptions.h"

#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include "Containers/Templates/Map.h"
#include "Core/Delegate/FunctionImpl.h"

#include <gtest/gtest.h>

#include <memory>

namespace value_type_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MemberLayoutCheck::CheckLayout;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

// A String member: its length and bytes inside a block of its own.
void PutStringMember(ByteVector& bytes, const char* text) {
    // The text is first put in a buffer of its own, because PutBlock wraps content that is already
    // complete.
    ByteVector content;
    PutString(content, text);
    PutBlock(bytes, content);
}

// The tests compare descriptions with literal layouts, and written objects with bytes put together
// by hand, then read those bytes back into fresh objects. The later tests cover copying, the
// tool-properties serializer and damaged input. All depend on the global registry, which SetUp
// empties before it registers the value types; a test that needs other types, such as property
// sets, registers them itself.
class ValueTypeDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterValueTypeDescriptions();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(ValueTypeDescriptionsTest, Layouts) {
    CheckLayout(GetMetaClassDescription<TRange<float>>(), "TRange<float>", 0x6,
                {{"min", "float"}, {"max", "float"}});
    // The registered name has no blank in "unsignedint", and the members carry the type name
    // uint32, not the C++ spelling.
    CheckLayout(GetMetaClassDescription<TRange<unsigned int>>(), "TRange<unsignedint>", 0x6,
                {{"min", "uint32"}, {"max", "uint32"}});
    CheckLayout(GetMetaClassDescription<DlgObjID>(), "DlgObjID", 0, {{"mID", "Symbol"}});
    CheckLayout(GetMetaClassDescription<LocationInfo>(), "LocationInfo", 0,
                {{"mAttachmentAgent", "String", 0x1000},
                 {"mAttachmentNode", "Symbol"},
                 {"mInitialLocalTransform", "Transform"}});
    CheckLayout(GetMetaClassDescription<ToolProps>(), "ToolProps", 0x400002, {{"mbHasProps", "bool"}});
    // The audio set's name follows the maps although it is a text like the first two.
    CheckLayout(GetMetaClassDescription<Localization::Language>(), "Localization::Language", 0,
                {{"mName", "String"},
                 {"mDisplayText", "String"},
                 {"mPlatformToSyncFSLocation", "Map<String,String,less<String>>"},
                 {"mPlatformToSubgroupToAudioSyncFSLocation",
                  "Map<String,Map<String,String,less<String>>,less<String>>"},
                 {"mSubgroupToResourceSetName", "Map<String,String,less<String>>"},
                 {"mAudioResourceSetName", "String"},
                 {"mIndex", "uint32"},
                 {"mVersionNumber", "uint32"},
                 {"mAudioVersionNumber", "uint32"},
                 {"mFlags", "Flags", 0x40000}});
}

// The bit names of a language's flags, walked from the list head: the last added first.
TEST_F(ValueTypeDescriptionsTest, LanguageFlagNames) {
    // The flag word is the last member of the record, as the Layouts test lists it, so the walk
    // stops at the member without a successor.
    const MetaMemberDescription* flags = GetMetaClassDescription<Localization::Language>()->mpFirstMember;
    while (flags->mpNext != nullptr) {
        flags = flags->mpNext;
    }
    struct Row {
        const char* mpName;
        uint32_t mMask;
    };
    // The list order is not the bit order: mask 8 comes first, then 1, 2 and 4. The null after the
    // fourth record shows that there is no further name.
    const Row walk[] = {{"Bidirectional", 8}, {"Right To Left", 1}, {"NOT USED", 2}, {"Installed", 4}};
    const MetaFlagDescription* record = flags->mpFlagDescriptions;
    for (const Row& row : walk) {
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->mpName, row.mpName);
        EXPECT_EQ(record->mMask, row.mMask);
        record = record->mpNext;
    }
    EXPECT_EQ(record, nullptr);
}

// Bare members are written as they are; members whose class lacks the no-block flag (String,
// Transform) get a block.
TEST_F(ValueTypeDescriptionsTest, RecordBytes) {
    {
        // Both bounds can be held exactly in binary, so the comparison after reading needs no
        // tolerance.
        TRange<float> range{-1.5f, 2.25f};
        ByteVector bytes;
        PutFloat(bytes, -1.5f);
        PutFloat(bytes, 2.25f);
        MetaClassDescription* description = GetMetaClassDescription<TRange<float>>();
        EXPECT_EQ(WrittenBytes(&range, description), bytes);
        TRange<float> back;
        EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
        EXPECT_EQ(back, range);
    }
    {
        // Bounds at the ends of the unsigned range keep every bit (no sign, no narrowing).
        TRange<unsigned int> range{0x80000001u, 0xFFFFFFFFu};
        ByteVector bytes;
        PutU32(bytes, 0x80000001u);
        PutU32(bytes, 0xFFFFFFFFu);
        MetaClassDescription* description = GetMetaClassDescription<TRange<unsigned int>>();
        EXPECT_EQ(WrittenBytes(&range, description), bytes);
        TRange<unsigned int> back;
        EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
        EXPECT_EQ(back, range);
    }
    {
        DlgObjID id{Symbol("node 7")};
        ByteVector bytes;
        // Just the 64-bit hash of the symbol is expected in the stream; the text "node 7" is not
        // part of it.
        PutU64(bytes, Symbol("node 7").GetCRC());
        MetaClassDescription* description = GetMetaClassDescription<DlgObjID>();
        EXPECT_EQ(WrittenBytes(&id, description), bytes);
        DlgObjID back;
        EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
        EXPECT_EQ(back, id);
    }
    {
        LocationInfo location;
        location.mAttachmentAgent = String("Hero");
        location.mAttachmentNode = Symbol("hand_R");
        // This quaternion is not of unit length (0.25 + 0.5625 = 0.8125). The expected bytes hold
        // the same four numbers, so the serializer must not normalize it.
        location.mInitialLocalTransform.mRot = Quaternion(0.0f, 0.0f, 0.5f, 0.75f);
        location.mInitialLocalTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
        ByteVector bytes;
        PutStringMember(bytes, "Hero");
        PutU64(bytes, Symbol("hand_R").GetCRC());
        ByteVector transform;
        // The rotation comes first as x, y, z, w and then the translation. The seven floats, 28
        // bytes, share one block.
        for (float value : {0.0f, 0.0f, 0.5f, 0.75f, 1.0f, 2.0f, 3.0f}) {
            PutFloat(transform, value);
        }
        PutBlock(bytes, transform);
        MetaClassDescription* description = GetMetaClassDescription<LocationInfo>();
        EXPECT_EQ(WrittenBytes(&location, description), bytes);
        LocationInfo back;
        // The file made for the read lists Transform next to LocationInfo, each at its current
        // version.
        EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<Transform>()}),
                  MetaOpResult_Succeed);
        EXPECT_EQ(back.mAttachmentAgent, location.mAttachmentAgent);
        EXPECT_EQ(back.mAttachmentNode, location.mAttachmentNode);
        // The members w and z are the last floats of the rotation and of the translation, so a
        // read that stops early in either part shows up here.
        EXPECT_EQ(back.mInitialLocalTransform.mRot.w, 0.75f);
        EXPECT_EQ(back.mInitialLocalTransform.mTrans.z, 3.0f);
    }
}

// A language with empty maps, by hand: texts (each in a block), three blocks holding a zero count, a text,
// three words and the flag word.
TEST_F(ValueTypeDescriptionsTest, LanguageBytes) {
    Localization::Language language;
    language.mName = String("french");
    language.mDisplayText = String("Francais");
    language.mAudioResourceSetName = String("fr_audio");
    language.mIndex = 3;
    language.mVersionNumber = 7;
    language.mAudioVersionNumber = 9;
    // Installed is 4 and Bidirectional is 8, which gives the flag word 0xC expected below.
    language.mFlags.mFlags = Localization::Language::eInstalled | Localization::Language::eBidirectional;

    ByteVector bytes;
    PutStringMember(bytes, "french");
    PutStringMember(bytes, "Francais");
    ByteVector emptyMap;
    PutU32(emptyMap, 0);
    // The three maps are neighbours in the layout, between the display text and the audio set's
    // name. Each one takes a block even when it is empty.
    for (int i = 0; i < 3; ++i) {
        PutBlock(bytes, emptyMap);
    }
    PutStringMember(bytes, "fr_audio");
    PutU32(bytes, 3);
    PutU32(bytes, 7);
    PutU32(bytes, 9);
    PutU32(bytes, 0xC);

    MetaClassDescription* description = GetMetaClassDescription<Localization::Language>();
    EXPECT_EQ(WrittenBytes(&language, description), bytes);
    Localization::Language back;
    // Two steps from the first member, past the name and the display text, lead to the first map.
    // The member after it is the nested map. The third map has the same type as the first, so
    // these two types are enough for the class list.
    const MetaMemberDescription* member = description->mpFirstMember->mpNext->mpNext;
    EXPECT_EQ(ReadBytes(bytes, &back, description, {member->mpMemberType, member->mpNext->mpMemberType}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mName, language.mName);
    EXPECT_EQ(back.mAudioResourceSetName, language.mAudioResourceSetName);
    EXPECT_EQ(back.mAudioVersionNumber, 9u);
    EXPECT_EQ(back.mFlags.mFlags, 0xCu);
}

TEST_F(ValueTypeDescriptionsTest, LanguageRoundTripWithNestedMaps) {
    Localization::Language language;
    language.mName = String("german");
    language.mPlatformToSyncFSLocation[String("pc")] = String("sync/pc");
    // The outer map gets two platforms with one inner entry each, so the reader has to finish one
    // inner map and go on to the next outer key.
    language.mPlatformToSubgroupToAudioSyncFSLocation[String("pc")][String("voice")] = String("vo/pc");
    language.mPlatformToSubgroupToAudioSyncFSLocation[String("mac")][String("music")] = String("mu/mac");
    language.mSubgroupToResourceSetName[String("voice")] = String("de_voice");
    language.mFlags.mFlags = Localization::Language::eRightToLeft;

    MetaClassDescription* description = GetMetaClassDescription<Localization::Language>();
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&language, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    Localization::Language back;
    // The read uses the file just as it was written, with its own class list, so no types have to
    // be named by hand here.
    MetaSerializeTestSupport::ReadResult read =
        MetaSerializeTestSupport::Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(back.mPlatformToSyncFSLocation[String("pc")], String("sync/pc"));
    // The size is checked before the map is indexed, since operator[] would add a missing key and
    // so change the count.
    EXPECT_EQ(back.mPlatformToSubgroupToAudioSyncFSLocation.size(), 2u);
    EXPECT_EQ(back.mPlatformToSubgroupToAudioSyncFSLocation[String("mac")][String("music")],
              String("mu/mac"));
    EXPECT_EQ(back.mSubgroupToResourceSetName[String("voice")], String("de_voice"));
    EXPECT_EQ(back.mFlags.mFlags, 1u);
}

// The tests never look at an effect of this callback; they just count how many are attached to a
// container.
void IgnoreModified(const Ptr<PtrBase>&) {}

// The function object is handed over in a unique_ptr, so the caller keeps nothing to free. The
// assertion leaves this helper alone, not the calling test; a callback that was not added is still
// reported as a failure.
void AddRingDelegate(ContainerInterface& container) {
    ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&IgnoreModified))));
}

// A language copied with the map of languages starts without references and holds copies of
// every nested map, none of them with the source's modified callbacks; assigning a language
// keeps the target's own reference count.
TEST_F(ValueTypeDescriptionsTest, LanguageCopiesStartUncountedWithEveryNestedMap) {
    Map<Symbol, Localization::Language> languages;
    Localization::Language& german = languages[Symbol("german")];
    german.mName = String("german");
    german.mIndex = 4;
    german.mPlatformToSyncFSLocation[String("pc")] = String("sync/pc");
    german.mPlatformToSubgroupToAudioSyncFSLocation[String("pc")][String("voice")] = String("vo/pc");
    german.mSubgroupToResourceSetName[String("voice")] = String("de_voice");
    AddRingDelegate(languages);
    AddRingDelegate(german.mPlatformToSyncFSLocation);
    // The callback sits on an inner map, so the test also covers containers that are themselves
    // values of another map.
    AddRingDelegate(german.mPlatformToSubgroupToAudioSyncFSLocation[String("pc")]);
    // This reference raises the source's count to 1, so a count copied by mistake would show as 1
    // instead of 0. It is declared after the map that holds the language and is therefore released
    // before that map is destroyed.
    const Ptr<Localization::Language> held(&german);
    ASSERT_EQ(german.mRefCount.Get(), 1);

    Map<Symbol, Localization::Language> copy = languages;
    // The source map has one callback, so 0 here shows that the copy did not take it over.
    EXPECT_EQ(copy.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    ASSERT_EQ(copy.size(), 1u);
    Localization::Language& copied = copy.begin()->second;
    EXPECT_EQ(copied.mRefCount.Get(), 0) << "a copy has no references of its own";
    EXPECT_EQ(copied.mIndex, 4u);
    EXPECT_EQ(copied.mName, String("german"));
    // The lookups on the copy use find, not operator[], so that checking it cannot add the entries
    // it is looking for.
    EXPECT_EQ(copied.mPlatformToSyncFSLocation.find(String("pc"))->second, String("sync/pc"));
    EXPECT_EQ(copied.mPlatformToSyncFSLocation.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    auto& subgroups = copied.mPlatformToSubgroupToAudioSyncFSLocation.find(String("pc"))->second;
    EXPECT_EQ(subgroups.find(String("voice"))->second, String("vo/pc"));
    EXPECT_EQ(subgroups.GetModifiedCallbacks().GetNumCallbacks(), 0u);
    EXPECT_EQ(copied.mSubgroupToResourceSetName.find(String("voice"))->second, String("de_voice"));
    // Equal texts alone would not rule out shared storage; different addresses show that the copy
    // has an entry of its own.
    EXPECT_NE(&copied.mPlatformToSyncFSLocation.begin()->second,
              &german.mPlatformToSyncFSLocation.begin()->second);

    // Assignment: the values come over, the target's count and its maps' callbacks stay.
    Localization::Language target;
    // Two references on the target against one on the source make the outcome clear: a count taken
    // over by the assignment would be 1, not 2.
    const Ptr<Localization::Language> first(&target);
    const Ptr<Localization::Language> second(&target);
    // The source has no callback on this map, so a count of 1 after the assignment can only be the
    // target's own. A replaced list would give 0.
    AddRingDelegate(target.mSubgroupToResourceSetName);
    target = german;
    EXPECT_EQ(target.mRefCount.Get(), 2);
    EXPECT_EQ(german.mRefCount.Get(), 1);
    EXPECT_EQ(target.mSubgroupToResourceSetName.GetModifiedCallbacks().GetNumCallbacks(), 1u);
    EXPECT_EQ(target.mSubgroupToResourceSetName.find(String("voice"))->second, String("de_voice"));
    EXPECT_EQ(target.mIndex, 4u);
}

// Written as one bool, always false; the object is cleared too.
TEST_F(ValueTypeDescriptionsTest, ToolPropsAlwaysWritesFalse) {
    MetaClassDescription* description = GetMetaClassDescription<ToolProps>();
    ToolProps props;
    // The flag starts out true, so both the written false and the cleared member are the
    // serializer's work and not the default state.
    props.mbHasProps = true;
    // A bool is one character in the stream, '0' or '1', and not a byte with the value 0 or 1.
    EXPECT_EQ(WrittenBytes(&props, description), ByteVector{'0'});
    EXPECT_FALSE(props.mbHasProps);

    ToolProps back;
    // The preset true shows that the read stores the false it finds.
    back.mbHasProps = true;
    EXPECT_EQ(ReadBytes(ByteVector{'0'}, &back, description), MetaOpResult_Succeed);
    EXPECT_FALSE(back.mbHasProps);

    // Perform reports a failure when the description lacks this operation, so the line checks both
    // that it is registered and that it accepts null user data.
    EXPECT_EQ(Perform(description, ValueTypeDescriptions::kToolPropsNoOpId, &props, nullptr),
              MetaOpResult_Succeed);
}

// A true is followed by a property set, which is read past and dropped; a true without the set
// reports the failed read instead of success.
TEST_F(ValueTypeDescriptionsTest, ToolPropsSkipsAFollowingSet) {
    // The fixture registers only the value types, so the property set types have to be added
    // before a set can be written.
    PropertySetDescriptions::RegisterPropertySetTypes();
    MetaClassDescription* setDescription = GetMetaClassDescription<PropertySet>();
    PropertySet set;
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&set, setDescription);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    // The bytes of the set come from a real write, which keeps this test free of the property
    // set's own format.
    const ByteVector setBytes = MetaSerializeTestSupport::Section1(written.mFile);
    // If the set had no bytes, the stream below would be a lone '1', the same input as the
    // truncated case that has to fail.
    ASSERT_FALSE(setBytes.empty());

    MetaClassDescription* description = GetMetaClassDescription<ToolProps>();
    ByteVector bytes{'1'};
    bytes.insert(bytes.end(), setBytes.begin(), setBytes.end());
    ToolProps back;
    // ReadBytes also expects the whole section to be consumed, which is how the test knows that
    // the set was read past and not left over.
    EXPECT_EQ(ReadBytes(bytes, &back, description, {setDescription}), MetaOpResult_Succeed);
    EXPECT_TRUE(back.mbHasProps);

    ToolProps truncated;
    // The file is made by hand here because ReadBytes would also demand a fully consumed section,
    // while for a failing read just the result counts.
    std::vector<MetaSerializeTestSupport::ClassEntry> classes{
        MetaSerializeTestSupport::Current(description), MetaSerializeTestSupport::Current(setDescription)};
    MetaSerializeTestSupport::ReadResult read = MetaSerializeTestSupport::Read(
        MetaSerializeTestSupport::MakeFile(classes, ByteVector{'1'}), &truncated, description);
    EXPECT_NE(read.mResult, MetaOpResult_Succeed);
}

// Damaged language records read to a failure, never a crash or a huge allocation.
TEST_F(ValueTypeDescriptionsTest, DamagedLanguageFails) {
    MetaClassDescription* description = GetMetaClassDescription<Localization::Language>();
    // The first map is the third member, after two texts, and its neighbour is the nested map.
    // Both types go in the class list, so that a case fails because of its damaged bytes and not
    // because of a missing class.
    const MetaMemberDescription* firstMap = description->mpFirstMember->mpNext->mpNext;
    const std::vector<MetaClassDescription*> listed{firstMap->mpMemberType, firstMap->mpNext->mpMemberType};

    // Two valid texts come first, so that the reader gets as far as the first map; nothing follows
    // the map's block.
    auto withFirstMap = [](const ByteVector& mapContent) {
        ByteVector bytes;
        PutStringMember(bytes, "x");
        PutStringMember(bytes, "y");
        PutBlock(bytes, mapContent);
        return bytes;
    };
    ByteVector hugeCount;
    PutU32(hugeCount, 0x7FFFFFFF);
    ByteVector negativeCount;
    // Taken as a signed 32-bit number, 0x80000000 is -2147483648.
    PutU32(negativeCount, 0x80000000u);
    ByteVector oneEntryNoBytes;
    // The count promises one entry, but the block ends right after it, with neither a key nor a
    // value.
    PutU32(oneEntryNoBytes, 1);
    ByteVector hugeText;
    // These four bytes are the whole section and stand where the size of the first text is read.
    // They claim 4294967280 bytes with nothing behind them.
    PutU32(hugeText, 0xFFFFFFF0u);

    struct Case {
        const char* mpWhat;
        ByteVector mBytes;
    };
    const Case cases[] = {
        {"empty section", {}},
        {"a name longer than the section", hugeText},
        {"a map claiming 2^31-1 entries", withFirstMap(hugeCount)},
        {"a negative map count", withFirstMap(negativeCount)},
        {"a map entry cut off", withFirstMap(oneEntryNoBytes)},
    };
    for (const Case& c : cases) {
        // The trace names the damaged input, since all cases fail on the same two checks.
        SCOPED_TRACE(c.mpWhat);
        std::vector<MetaSerializeTestSupport::ClassEntry> classes{
            MetaSerializeTestSupport::Current(description)};
        for (MetaClassDescription* extra : listed) {
            classes.push_back(MetaSerializeTestSupport::Current(extra));
        }
        // Each case reads into a new language, so entries left by one failed read cannot count in
        // the next.
        Localization::Language back;
        MetaSerializeTestSupport::ReadResult read = MetaSerializeTestSupport::Read(
            MetaSerializeTestSupport::MakeFile(classes, c.mBytes), &back, description);
        EXPECT_NE(read.mResult, MetaOpResult_Succeed);
        // A failed read may leave one entry that it had begun, but a false count must not have
        // filled the map.
        EXPECT_LE(back.mPlatformToSyncFSLocation.size(), 1u);
    }
}

} // namespace value_type_descriptions_test
