// The records of the preload packages as reflected types: the resource key's stored members and
// its new value, the three dialog arrays' default elements, removal and copies, and the object
// functions that make new records.
#include "Meta/Types/PreloadDescriptions.h"

#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <memory>

namespace preload_records_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

using DialogResourceInfo = PreloadDialogResourceInfo;
using ResourceVector = PreloadDlgObjIdAndResourceVector;
using StartNodeOffset = PreloadDlgObjIdAndStartNodeOffset;

// Each test begins with an empty registry into which only the preload types are put, and leaves it
// empty again, so no test depends on descriptions made by an earlier one.
class PreloadRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterPreloadTypes();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// The name serves three times: as the key's symbol, as its prefix text and as the single
// additional scene. A copied record can thus be recognised by any of the three, and its scene set
// has size 1. The render qualities stay at their default.
DialogResourceInfo Info(const char* name, float earliest, float latest) {
    DialogResourceInfo info;
    info.mResourceKey.mResourceName = Symbol(name);
    info.mResourceKey.mPrefix = String(name);
    info.mResourceSeenTimes.mfEarliest = earliest;
    info.mResourceSeenTimes.mfLatest = latest;
    info.mResourceSeenTimes.mAdditionalScenes.insert(Symbol(name));
    return info;
}

// Symbol, uint64, the one-word set in a block, the bool as a character, then the prefix.
TEST_F(PreloadRecordsTest, AResourceKeyStoresItsFiveMembersInOrder) {
    MetaClassDescription* description = GetMetaClassDescription<PreloadPackage::ResourceKey>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("PreloadPackage::ResourceKey")), description);
    const char* names[] = {"mResourceName", "mMetaClassDescriptionCrc", "mRenderQualities", "mVisible",
                           "mPrefix"};
    const uint32_t flags[] = {0, 0, 0x20, 0, 0};
    const MetaMemberDescription* member = description->mpFirstMember;
    // The loop asserts before it dereferences, so a list shorter than five stops the test instead
    // of crashing it. The null check after the loop catches a sixth member.
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, names[i]);
        EXPECT_EQ(member->mFlags, flags[i]) << names[i];
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);

    PreloadPackage::ResourceKey key;
    key.mResourceName = Symbol("door.d3dtx");
    key.mMetaClassDescriptionCrc = 0x1122334455667788ull;
    key.mRenderQualities.mWords[0] = 0x4;
    key.mVisible = true;
    key.mPrefix = String("env/");
    ByteVector bytes;
    // The symbol is stored as its 64-bit CRC, so the text "door.d3dtx" does not appear in the
    // bytes.
    PutU64(bytes, Symbol("door.d3dtx").GetCRC());
    PutU64(bytes, 0x1122334455667788ull);
    // PutBlock takes finished content, so the set's word is built in a buffer of its own first.
    // The prefix below is handled the same way.
    ByteVector word;
    PutU32(word, 0x4);
    PutBlock(bytes, word);
    // The character '1' is the byte 0x31, not the number 1.
    bytes.push_back('1');
    ByteVector prefix;
    PutString(prefix, "env/");
    PutBlock(bytes, prefix);
    EXPECT_EQ(WrittenBytes(&key, description), bytes);
}

// 2.211's key rows and 6.123's "a new DialogResourceInfo": every quality level, nothing else.
TEST_F(PreloadRecordsTest, NewKeysAndRecordsAreNeededAtEveryQualityLevel) {
    MetaClassDescription* keyType = GetMetaClassDescription<PreloadPackage::ResourceKey>();
    // New hands back an untyped object built through the description, so it has to be returned
    // through Delete with the same description, not with a plain delete.
    void* made = MetaClassDescription::New(keyType);
    ASSERT_NE(made, nullptr);
    auto* key = static_cast<PreloadPackage::ResourceKey*>(made);
    // 31 is 0x1F, the five lowest bits set. This is the one member whose default is not zero or
    // empty: an object that was merely zero-filled would pass the four checks below and fail here.
    EXPECT_EQ(key->mRenderQualities.mWords[0], 31u);
    EXPECT_EQ(key->mResourceName.GetCRC(), 0u);
    EXPECT_TRUE(key->mPrefix.empty());
    EXPECT_EQ(key->mMetaClassDescriptionCrc, 0u);
    EXPECT_FALSE(key->mVisible);
    MetaClassDescription::Delete(keyType, made);

    DCArray<PreloadPackage::ResourceKey> keys;
    // The second way to a new key is through the array's own default element, which must give the
    // same mask as New does.
    PreloadPackage::ResourceKey* first = keys.AppendDefault();
    ASSERT_NE(first, nullptr);
    // The first append to an empty array makes room for four elements, not one.
    EXPECT_EQ(keys.GetCapacity(), 4);
    EXPECT_EQ(first->mRenderQualities.mWords[0], 31u);

    // The third way is plain C++ construction, where the mask has to reach the key nested inside
    // the record.
    DialogResourceInfo info;
    EXPECT_EQ(info.mResourceKey.mRenderQualities.mWords[0], 0x1Fu);
    EXPECT_EQ(info.mResourceSeenTimes.mfEarliest, 0.0f);
    EXPECT_EQ(info.mResourceSeenTimes.mfLatest, 0.0f);
}

TEST_F(PreloadRecordsTest, ANullAdditionIsAnEmptyResourceNeededEverywhere) {
    DCArray<DialogResourceInfo> vector;
    vector.Push(Info("a", 1.0f, 2.0f));
    ContainerInterface& container = vector;
    // Index 0 puts the new element in front, so "a" moves from slot 0 to slot 1. With null passed
    // for the other arguments there is no value to copy, and the array makes a default one.
    ASSERT_TRUE(container.AddElement(0, nullptr, nullptr, nullptr));
    ASSERT_EQ(vector.GetSize(), 2);
    EXPECT_EQ(vector[0].mResourceKey.mResourceName.GetCRC(), 0u);
    EXPECT_TRUE(vector[0].mResourceKey.mPrefix.empty());
    EXPECT_EQ(vector[0].mResourceKey.mRenderQualities.mWords[0], 31u);
    EXPECT_TRUE(vector[0].mResourceSeenTimes.mAdditionalScenes.empty());
    EXPECT_EQ(vector[1].mResourceKey.mResourceName, Symbol("a"));
    // The moved record still has its one scene, so the shift carried the nested set along.
    EXPECT_EQ(vector[1].mResourceSeenTimes.mAdditionalScenes.size(), 1u);
}

TEST_F(PreloadRecordsTest, RemovingTheFirstVectorLeavesADeepCopyOfTheSecond) {
    DCArray<ResourceVector> vectors;
    ResourceVector first;
    first.mID = DlgObjID(uint64_t{1});
    first.mVector.Push(Info("one", 0.0f, 1.0f));
    ResourceVector second;
    second.mID = DlgObjID(uint64_t{2});
    second.mVector.Push(Info("two", 3.0f, 4.0f));
    second.mVector.Push(Info("three", 5.0f, 6.0f));
    vectors.Push(first);
    vectors.Push(second);
    // The survivor moves into slot 0, which held id 1 with one record. Afterwards that slot must
    // show id 2 with two records, with nothing of the old contents left.
    ASSERT_TRUE(static_cast<ContainerInterface&>(vectors).RemoveElement(0));
    ASSERT_EQ(vectors.GetSize(), 1);
    EXPECT_EQ(vectors[0].mID, DlgObjID(uint64_t{2}));
    ASSERT_EQ(vectors[0].mVector.GetSize(), 2);
    EXPECT_EQ(vectors[0].mVector[1].mResourceKey.mResourceName, Symbol("three"));
    EXPECT_STREQ(vectors[0].mVector[1].mResourceKey.mPrefix.c_str(), "three");
    // The array's element is its own: changing the source leaves it alone.
    second.mVector[1].mResourceSeenTimes.mAdditionalScenes.insert(Symbol("more"));
    // Push copied the local object, so it can be changed here to show that neither the set nor the
    // string is shared with the array's element.
    second.mVector[1].mResourceKey.mPrefix = String("changed");
    EXPECT_EQ(vectors[0].mVector[1].mResourceSeenTimes.mAdditionalScenes.size(), 1u);
    EXPECT_STREQ(vectors[0].mVector[1].mResourceKey.mPrefix.c_str(), "three");

    // A new vector element: the null id and an empty vector.
    ASSERT_TRUE(static_cast<ContainerInterface&>(vectors).AddElement(1, nullptr, nullptr, nullptr));
    // Index 1 equalled the array's size, so the element was added at the end.
    EXPECT_TRUE(vectors[1].mID.IsNull());
    EXPECT_EQ(vectors[1].mVector.GetSize(), 0);
    // A default element reserves no storage for its inner array.
    EXPECT_EQ(vectors[1].mVector.GetCapacity(), 0);
}

TEST_F(PreloadRecordsTest, ANewStartNodeOffsetCarriesTheNullIdTwice) {
    DCArray<StartNodeOffset> offsets;
    ASSERT_TRUE(static_cast<ContainerInterface&>(offsets).AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(offsets[0].mID.IsNull());
    EXPECT_TRUE(offsets[0].mOffset.mStartNodeChain.IsNull());
    EXPECT_EQ(offsets[0].mOffset.fStartTimeSeconds, 0.0f);
    EXPECT_EQ(offsets[0].mOffset.mfMinDurationToPreload, 0.0f);
    MetaClassDescription* type = GetMetaClassDescription<StartNodeOffset>();
    void* made = MetaClassDescription::New(type);
    ASSERT_NE(made, nullptr);
    // The raw value is compared with the constant here, where the checks above ask IsNull.
    EXPECT_EQ(static_cast<StartNodeOffset*>(made)->mOffset.mStartNodeChain.GetValue(), DlgObjID::kNullValue);
    MetaClassDescription::Delete(type, made);
}

TEST_F(PreloadRecordsTest, TheDialogArraysAreRegisteredUnderTheirNestedNames) {
    const char* names[] = {
        "DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>",
        "DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>",
        "DCArray<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>",
        "DCArray<PreloadPackage::ResourceKey>",
        "PreloadPackage::RuntimeDataDialog::DialogResourceInfo",
        "PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector",
    };
    for (const char* name : names) {
        MetaClassDescription* found = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(found, nullptr) << name;
        // rfind with position 0 can match only at the start, so this is a prefix test: array names
        // give 0, the two record names give npos and skip the flag check.
        if (std::string(name).rfind("DCArray", 0) == 0) {
            EXPECT_NE(found->GetFlags() & 0x100u, 0u) << name;
        }
    }
    const MetaMemberDescription* vector =
        GetMetaClassDescription<ResourceVector>()->mpFirstMember->mpNext; // mID, then mVector
    ASSERT_NE(vector, nullptr);
    EXPECT_STREQ(vector->mpName, "mVector");
    // Comparing pointers shows that the member refers to the one registered array description, not
    // to a second one of the same name.
    EXPECT_EQ(vector->mpMemberType, GetMetaClassDescription<DCArray<DialogResourceInfo>>());
}

} // namespace preload_records_test
