// Material, lighting, preload and time-stamp records: layouts, defaults made through the
// descriptions, hand-made bytes, and the polar text forms.
#include "Meta/Types/PlainDataDescriptions.h"

#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace plain_data_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MemberLayoutCheck::CheckLayout;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutFloat;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

// Tests a group of plain records through their descriptions: member layouts, default values, exact
// bytes, and text and equivalence for a three-float type. The byte tests build the expected stream
// by hand and then use it twice, once against what is written and once as input for reading. In
// these streams, members of basic types and symbols are written bare, while nested records, the
// bit set and the enumeration wrapper sit in a block of their own. The fixture empties the
// registry before registering, so lookups do not depend on what ran earlier, and empties it again
// afterwards.
class PlainDataDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaClassDescription::ShutdownRegistry();
        RegisterPlainDataDescriptions();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

// The order of the rows is also the order of the bytes in the tests below, so moving a member
// changes both the layout and the serialized form.
TEST_F(PlainDataDescriptionsTest, Layouts) {
    CheckLayout(GetMetaClassDescription<K4MaterialTexture>(), "K4MaterialTexture", 0,
                {{"mName", "Symbol"},
                 {"mTextureName", "Symbol"},
                 {"mTextureNameWithoutExtension", "Symbol"},
                 {"mLayout", "int32", 0x40},
                 {"mPropertyType", "int32", 0x40},
                 {"mTextureTypes", "BitSetBase<1>"},
                 {"mFirstParamIndex", "uint32"},
                 {"mParamCount", "uint32"},
                 {"mTextureIndex", "int32"},
                 {"mNestedMaterialIndex", "int32"}});
    // The registered name is the nested one, which differs from the C++ name used to ask for the
    // description.
    CheckLayout(GetMetaClassDescription<EnlightenAutoUVSettings>(),
                "EnlightenModule::EnlightenMeshSettings::AutoUVSettings", 0,
                {{"mSimplificationMode", "EnlightenModule::EnumeSimplifyMode"},
                 {"mMaxDistance", "float"},
                 {"mMaxInitialNormalDeviation", "float"},
                 {"mMaxGeneralNormalDeviation", "float"},
                 {"mExpansionFactor", "float"},
                 {"mSignificantAreaRatio", "float"}});
    CheckLayout(GetMetaClassDescription<K4SamplerStateBlock>(), "K4SamplerStateBlock", 0,
                {{"mData", "uint32"}});
    CheckLayout(
        GetMetaClassDescription<PreloadResourceSeenTimes>(), "PreloadPackage::ResourceSeenTimes", 0,
        {{"mfEarliest", "float"}, {"mfLatest", "float"}, {"mAdditionalScenes", "Set<Symbol,less<Symbol>>"}});
    CheckLayout(GetMetaClassDescription<PreloadStartNodeOffset>(), "PreloadPackage::StartNodeOffset", 0,
                {{"mStartNodeChain", "DlgObjID"},
                 {"fStartTimeSeconds", "float"},
                 {"mfMinDurationToPreload", "float"}});
    // The last member is itself a described record, which is why it takes up a block within the
    // bytes of this one.
    CheckLayout(GetMetaClassDescription<PreloadDlgObjIdAndStartNodeOffset>(),
                "PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset", 0,
                {{"mID", "DlgObjID"}, {"mOffset", "PreloadPackage::StartNodeOffset"}});
    // The year is one byte; the day of the year is the only 16-bit field.
    CheckLayout(GetMetaClassDescription<DateStamp>(), "DateStamp", 0,
                {{"mSec", "uint8"},
                 {"mMin", "uint8"},
                 {"mHour", "uint8"},
                 {"mMday", "uint8"},
                 {"mMon", "uint8"},
                 {"mYear", "uint8"},
                 {"mWday", "uint8"},
                 {"mYday", "uint16"},
                 {"mIsdst", "uint8"}});
}

// Objects made through the descriptions start at the records' defaults.
TEST_F(PlainDataDescriptionsTest, ConstructedDefaults) {
    MetaClassDescription* textureDescription = GetMetaClassDescription<K4MaterialTexture>();
    // New hands back an untyped pointer, so the cast has to match the description. The same
    // description goes to Delete, which has to know the type it destroys.
    auto* texture = static_cast<K4MaterialTexture*>(MetaClassDescription::New(textureDescription));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mLayout, 0);
    // Three members start at -1 while the layout and the count start at 0, so merely clearing the
    // memory would not give these defaults.
    EXPECT_EQ(texture->mPropertyType, -1);
    EXPECT_EQ(texture->mTextureIndex, -1);
    EXPECT_EQ(texture->mNestedMaterialIndex, -1);
    EXPECT_EQ(texture->mParamCount, 0u);
    MetaClassDescription::Delete(textureDescription, texture);

    MetaClassDescription* samplerDescription = GetMetaClassDescription<K4SamplerStateBlock>();
    // Raw storage with the right alignment, because Construct builds the object in place and
    // allocates nothing for the caller.
    alignas(K4SamplerStateBlock) unsigned char storage[sizeof(K4SamplerStateBlock)];
    // A non-zero pattern shows up any bit that construction leaves alone. Memory that was already
    // zero would hide it.
    std::memset(storage, 0xAB, sizeof(storage));
    MetaClassDescription::Construct(samplerDescription, storage);
    uint32_t word = 0;
    // Copying the bytes out avoids reading the object through a pointer to an unrelated type.
    std::memcpy(&word, storage, sizeof(word));
    // Two 4-bit fields at 1, bit 8 set, bits 9-21 clear.
    EXPECT_EQ(word, 0x111u);
    // Ends the object's lifetime but frees nothing, since the storage is a local array. It pairs
    // with Construct as Delete pairs with New.
    MetaClassDescription::Destroy(samplerDescription, storage);

    MetaClassDescription* uvDescription = GetMetaClassDescription<EnlightenAutoUVSettings>();
    auto* uv = static_cast<EnlightenAutoUVSettings*>(MetaClassDescription::New(uvDescription));
    ASSERT_NE(uv, nullptr);
    // The wrapper keeps its number in mVal, so the default is compared as a plain integer.
    EXPECT_EQ(uv->mSimplificationMode.mVal, 2); // "simplifyUsingUvs"
    EXPECT_EQ(uv->mMaxDistance, 0.5f);
    EXPECT_EQ(uv->mMaxInitialNormalDeviation, 30.0f);
    EXPECT_EQ(uv->mMaxGeneralNormalDeviation, 60.0f);
    EXPECT_EQ(uv->mExpansionFactor, 0.6f);
    EXPECT_EQ(uv->mSignificantAreaRatio, 0.1f);
    MetaClassDescription::Delete(uvDescription, uv);
}

// A seen-times record reports its own class through the cast and deletes through its virtual
// destructor.
TEST_F(PlainDataDescriptionsTest, SeenTimesIsPolymorphic) {
    MetaClassDescription* description = GetMetaClassDescription<PreloadResourceSeenTimes>();
    ASSERT_NE(description->mpObjectFunctions, nullptr);
    ASSERT_NE(description->mpObjectFunctions->mpCastToConcreteObject, nullptr);
    void* object = MetaClassDescription::New(description);
    ASSERT_NE(object, nullptr);
    // Gives the set an element, so that deleting the record has contents to release and not just
    // an empty container.
    static_cast<PreloadResourceSeenTimes*>(object)->mAdditionalScenes.insert(Symbol("bar"));
    // The cast updates both variables. The description starts as null, so a match afterwards
    // proves that it was filled in.
    void* cast = object;
    MetaClassDescription* castDescription = nullptr;
    MetaClassDescription::CastToConcreteObject(description, cast, castDescription);
    // The object already is of the described class, so neither its address nor its description may
    // change.
    EXPECT_EQ(cast, object);
    EXPECT_EQ(castDescription, description);
    MetaClassDescription::Delete(description, object);
}

TEST_F(PlainDataDescriptionsTest, DateStampBytes) {
    DateStamp stamp;
    // The one-byte fields all hold different values, so two of them swapped would be noticed.
    stamp.mSec = 59;
    stamp.mMin = 30;
    stamp.mHour = 23;
    stamp.mMday = 31;
    stamp.mMon = 11;
    stamp.mYear = 126;
    stamp.mWday = 4;
    stamp.mYday = 364;
    stamp.mIsdst = 1;
    // Day 364 is 0x16C and is stored low byte first, as 0x6C and then 0x01. With eight one-byte
    // fields around it the record takes 10 bytes, and no padding is written before the 16-bit
    // field.
    const ByteVector bytes{59, 30, 23, 31, 11, 126, 4, 0x6C, 0x01, 1};
    MetaClassDescription* description = GetMetaClassDescription<DateStamp>();
    EXPECT_EQ(WrittenBytes(&stamp, description), bytes);
    DateStamp back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back, stamp);
}

TEST_F(PlainDataDescriptionsTest, MaterialTextureBytes) {
    K4MaterialTexture texture;
    texture.mName = Symbol("diffuse");
    texture.mTextureName = Symbol("rock.d3dtx");
    texture.mTextureNameWithoutExtension = Symbol("rock");
    texture.mLayout = 2;
    texture.mPropertyType = 1;
    // Sets bit number 3, which makes the word 1 << 3 = 0x8 in the expected bytes.
    texture.mTextureTypes.Set(3);
    texture.mFirstParamIndex = 5;
    texture.mParamCount = 6;
    texture.mTextureIndex = 7;
    texture.mNestedMaterialIndex = -1;

    ByteVector bytes;
    // A symbol is written as its 64-bit hash, not as text, so each of the three names takes eight
    // bytes whatever its length.
    PutU64(bytes, Symbol("diffuse").GetCRC());
    PutU64(bytes, Symbol("rock.d3dtx").GetCRC());
    PutU64(bytes, Symbol("rock").GetCRC());
    PutU32(bytes, 2);
    PutU32(bytes, 1);
    // The bit set is a described class of its own, so its word is collected separately and then
    // added as a block.
    ByteVector bits;
    PutU32(bits, 0x8);
    PutBlock(bytes, bits);
    PutU32(bytes, 5);
    PutU32(bytes, 6);
    PutU32(bytes, 7);
    // The signed -1 is written as its 32-bit two's complement pattern.
    PutU32(bytes, 0xFFFFFFFFu);

    MetaClassDescription* description = GetMetaClassDescription<K4MaterialTexture>();
    EXPECT_EQ(WrittenBytes(&texture, description), bytes);
    K4MaterialTexture back;
    // The list names the class that appears as a block inside the record. Records made up of basic
    // members, such as the date stamp, are read without such a list.
    EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<BitSetBase<1>>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mTextureName, texture.mTextureName);
    EXPECT_EQ(back.mPropertyType, 1);
    EXPECT_EQ(back.mTextureTypes, texture.mTextureTypes);
    EXPECT_EQ(back.mNestedMaterialIndex, -1);
}

// Nested records each get a block; the start time's name has no m.
TEST_F(PlainDataDescriptionsTest, StartNodeOffsetBytes) {
    PreloadDlgObjIdAndStartNodeOffset entry;
    // The ID is a record that wraps a symbol, so the hash gets a block here, unlike the bare
    // symbols of the material texture.
    entry.mID.mID = Symbol("dlg 1");
    entry.mOffset.mStartNodeChain.mID = Symbol("chain 2");
    entry.mOffset.fStartTimeSeconds = 1.5f;
    entry.mOffset.mfMinDurationToPreload = 4.0f;

    ByteVector bytes;
    ByteVector id;
    PutU64(id, Symbol("dlg 1").GetCRC());
    PutBlock(bytes, id);
    ByteVector offset;
    // Blocks are built from the inside out: the chain's hash is wrapped first, the result opens
    // the offset record, and the two floats follow it bare. Only then can the finished offset be
    // wrapped in turn.
    ByteVector chain;
    PutU64(chain, Symbol("chain 2").GetCRC());
    PutBlock(offset, chain);
    PutFloat(offset, 1.5f);
    PutFloat(offset, 4.0f);
    PutBlock(bytes, offset);

    MetaClassDescription* description = GetMetaClassDescription<PreloadDlgObjIdAndStartNodeOffset>();
    EXPECT_EQ(WrittenBytes(&entry, description), bytes);
    PreloadDlgObjIdAndStartNodeOffset back;
    // Two classes cover the three blocks, since the entry's own ID and the start node chain share
    // one type.
    EXPECT_EQ(
        ReadBytes(bytes, &back, description,
                  {GetMetaClassDescription<DlgObjID>(), GetMetaClassDescription<PreloadStartNodeOffset>()}),
        MetaOpResult_Succeed);
    EXPECT_EQ(back.mID, entry.mID);
    EXPECT_EQ(back.mOffset.mStartNodeChain, entry.mOffset.mStartNodeChain);
    EXPECT_EQ(back.mOffset.fStartTimeSeconds, 1.5f);
    EXPECT_EQ(back.mOffset.mfMinDurationToPreload, 4.0f);
}

// The simplification mode is an enumeration wrapper: its value in a block of its own.
TEST_F(PlainDataDescriptionsTest, AutoUVSettingsBytes) {
    EnlightenAutoUVSettings settings;
    settings.mSimplificationMode.mVal = 2;
    settings.mMaxDistance = 0.5f;
    settings.mMaxInitialNormalDeviation = 10.0f;
    settings.mMaxGeneralNormalDeviation = 20.0f;
    settings.mExpansionFactor = 1.25f;
    settings.mSignificantAreaRatio = 0.125f;
    ByteVector bytes;
    // The wrapper's value goes into a block even though it is a single integer. The five floats
    // after it are bare.
    ByteVector mode;
    PutU32(mode, 2);
    PutBlock(bytes, mode);
    for (float value : {0.5f, 10.0f, 20.0f, 1.25f, 0.125f}) {
        PutFloat(bytes, value);
    }
    MetaClassDescription* description = GetMetaClassDescription<EnlightenAutoUVSettings>();
    EXPECT_EQ(WrittenBytes(&settings, description), bytes);
    EnlightenAutoUVSettings back;
    EXPECT_EQ(ReadBytes(bytes, &back, description, {GetMetaClassDescription<EnlightenEnumeSimplifyMode>()}),
              MetaOpResult_Succeed);
    EXPECT_EQ(back.mSimplificationMode.mVal, 2);
    // Differs from the default of 0.1, so the value must have come from the bytes. It is also
    // exact in binary, which allows a direct comparison.
    EXPECT_EQ(back.mSignificantAreaRatio, 0.125f);
}

// Under the package's own names: the seen-times record answers its description through its
// virtual table, and both records are registered under the nested names.
TEST_F(PlainDataDescriptionsTest, PackageNamesReachTheRecordsAndTheirDescriptions) {
    PreloadPackage::ResourceSeenTimes times;
    // Calling through a pointer makes this an ordinary virtual call on the record.
    PreloadPackage::ResourceSeenTimes* held = &times;
    MetaClassDescription* seen = held->GetObjectMetaClassDescription();
    ASSERT_NE(seen, nullptr);
    EXPECT_STREQ(seen->mpTypeName, "PreloadPackage::ResourceSeenTimes");
    EXPECT_EQ(seen, GetMetaClassDescription<PreloadPackage::ResourceSeenTimes>());
    // Looks the record up by the hash of its full nested name, so a change to the registered name
    // breaks this lookup.
    EXPECT_EQ(MetaClassDescription::FindByTypeCrc(Symbol("PreloadPackage::StartNodeOffset").GetCRC()),
              GetMetaClassDescription<PreloadPackage::StartNodeOffset>());
}

TEST_F(PlainDataDescriptionsTest, SeenTimesRoundTrip) {
    PreloadResourceSeenTimes times;
    times.mfEarliest = 0.5f;
    times.mfLatest = 12.0f;
    times.mAdditionalScenes.insert(Symbol("adv_forest.scene"));
    times.mAdditionalScenes.insert(Symbol("adv_cave.scene"));
    MetaClassDescription* description = GetMetaClassDescription<PreloadResourceSeenTimes>();
    // Writes a complete file, because the set's bytes are not spelled out here. The checks look at
    // the start of the section and then at what comes back from a read.
    MetaSerializeTestSupport::WriteResult written = MetaSerializeTestSupport::Write(&times, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    const ByteVector section = MetaSerializeTestSupport::Section1(written.mFile);
    ByteVector floats;
    PutFloat(floats, 0.5f);
    PutFloat(floats, 12.0f);
    // The comparison below takes its length from the floats and does not look for the end of the
    // section, so the section has to be long enough first.
    ASSERT_GE(section.size(), floats.size());
    // Covers the first eight bytes, the two times. The set that follows them is checked through
    // the read.
    EXPECT_TRUE(std::equal(floats.begin(), floats.end(), section.begin()));

    PreloadResourceSeenTimes back;
    MetaSerializeTestSupport::ReadResult read =
        MetaSerializeTestSupport::Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    // The reader must stop exactly at the end of the section. Leftover bytes would mean that
    // writing and reading disagree about the format.
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(back.mfLatest, 12.0f);
    EXPECT_EQ(back.mAdditionalScenes.size(), 2u);
    EXPECT_TRUE(back.mAdditionalScenes.contains(Symbol("adv_cave.scene")));
}

// The three-float text: numbers are taken after each comma, and a missing comma repeats the
// last number read.
TEST_F(PlainDataDescriptionsTest, PolarText) {
    MetaClassDescription* description = GetMetaClassDescription<Polar>();
    struct Case {
        const char* mpText;
        float mR, mTheta, mPhi;
    };
    // In "1,2" no comma follows the 2, so the third member takes 2 again. In "5" there is no comma
    // at all and all three members become 5. Signs and fractions are accepted too.
    const Case cases[] = {
        {"1,2,3", 1.0f, 2.0f, 3.0f},
        {"1,2", 1.0f, 2.0f, 2.0f},
        {"5", 5.0f, 5.0f, 5.0f},
        {"-0.5,0.25,8", -0.5f, 0.25f, 8.0f},
    };
    for (const Case& c : cases) {
        // Adds the input text to any failure in this pass of the loop, since the checks below do
        // not print it themselves.
        SCOPED_TRACE(c.mpText);
        Polar polar;
        String text(c.mpText);
        EXPECT_EQ(Perform(description, MetaOperation_FromString, &polar, &text), MetaOpResult_Succeed);
        EXPECT_EQ(polar.mR, c.mR);
        EXPECT_EQ(polar.mTheta, c.mTheta);
        EXPECT_EQ(polar.mPhi, c.mPhi);

        // The written text is not compared with a fixed string. It only has to parse back to the
        // same numbers, which leaves its exact format open.
        String written;
        EXPECT_EQ(Perform(description, MetaOperation_ToString, &polar, &written), MetaOpResult_Succeed);
        Polar back;
        EXPECT_EQ(Perform(description, MetaOperation_FromString, &back, &written), MetaOpResult_Succeed);
        EXPECT_EQ(back.mR, c.mR);
        EXPECT_EQ(back.mPhi, c.mPhi);
    }
}

// Equivalent when every member is within 1e-6 of the other's.
TEST_F(PlainDataDescriptionsTest, PolarEquivalence) {
    MetaClassDescription* description = GetMetaClassDescription<Polar>();
    struct Case {
        float mDelta;
        bool mbEqual;
    };
    // The steps lie on both sides of the tolerance. Adding 1e-7 to 1.0f rounds to the next float,
    // about 1.2e-7 away and still within 1e-6, while 1e-5 is ten times the limit.
    for (const Case& c : {Case{0.0f, true}, Case{1e-7f, true}, Case{1e-5f, false}}) {
        Polar a(1.0f, 0.5f, 0.25f);
        // All three members are shifted by the same amount, so the unequal row does not show which
        // of them decided it.
        Polar b(1.0f + c.mDelta, 0.5f + c.mDelta, 0.25f + c.mDelta);
        MetaEquivalence equivalence;
        // The record holds a pointer to the other object, so b has to outlive the operation.
        equivalence.mpOther = &b;
        EXPECT_EQ(Perform(description, MetaOperation_Equivalence, &a, &equivalence), MetaOpResult_Succeed);
        EXPECT_EQ(equivalence.mbEqual, c.mbEqual) << c.mDelta;
    }
}

} // namespace plain_data_descriptions_test
