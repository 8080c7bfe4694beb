// Layout files of SerializedVersionInfo in resource locations: found once and kept, the
// registered name form as the fallback, bad files, and saving into the tool location.
#include "SerializedVersionInfoTestSupport.h"

#include <gtest/gtest.h>

namespace serialized_version_info_test {

// --- Layout files in resource locations ----------------------------------------------------

// A class whose registered name differs from its normalised one, so its two file-name forms
// differ: "LayoutFileSample(...)" and "struct LayoutFileSample(...)".
struct LayoutFileSample {
    int32_t mValue = 0;
    String mName;
    static void DescribeMeta(MetaClassBuilder<LayoutFileSample>& meta) {
        meta.DefaultObjectFunctions()
            .Member<&LayoutFileSample::mValue>("mValue")
            .Member<&LayoutFileSample::mName>("mName");
    }
};

} // namespace serialized_version_info_test

ENGINE_TYPE_NAME_AS(serialized_version_info_test::LayoutFileSample, "struct LayoutFileSample");

namespace serialized_version_info_test {

// Layout files served from memory locations mounted under the master location, and the tool
// location that Save writes into when a test makes it.
class SerializedVersionInfoFiles : public StreamJobFixture {
protected:
    void SetUp() override {
        StreamJobFixture::SetUp();
        SerializedVersionInfo::ShutdownDatabase();
        mpLayouts = std::make_unique<handle_test::MemoryLocation>("<LayoutFiles>/");
        mType = GetMetaClassDescription<LayoutFileSample>();
    }
    void TearDown() override {
        SerializedVersionInfo::ShutdownDatabase();
        mpTool.reset();
        mpLayouts.reset();
        StreamJobFixture::TearDown();
    }

    std::string NameOf(uint32_t version, int32_t form) const {
        return SerializedVersionInfo::GetFileName(mType->mHash, version, form).c_str();
    }
    // A layout section of LayoutFileSample at version: mValue (int32, bare) and mGone (a
    // String in a block), current form, types by key, with the trailing type names.
    Bytes LayoutSection(uint32_t version) const {
        Bytes section;
        section.U32(0xFFFFFFFF).U32(1).U64(mType->mHash).U32(version).U32(24).U8('1').U32(2);
        section.Str("mValue").U64(Int32Type()->mHash).U32(4).U8('0').U32(0);
        section.Str("mGone").U64(StringType()->mHash).U32(8).U8('1').U32(0);
        section.Str(Int32Type()->mpTypeName).Str(StringType()->mpTypeName);
        return section;
    }

    std::unique_ptr<handle_test::MemoryLocation> mpLayouts;
    std::unique_ptr<handle_test::MemoryLocation> mpTool;
    MetaClassDescription* mType = nullptr;
};

TEST_F(SerializedVersionInfoFiles, FindReadsTheFileOnceAndKeepsIt) {
    EXPECT_EQ(NameOf(36, 0), "LayoutFileSample(10).vers");
    EXPECT_EQ(NameOf(36, 1), "struct LayoutFileSample(10).vers");
    mpLayouts->Put(NameOf(36, 0), LayoutFile(LayoutSection(36)));

    SerializedVersionInfo* found = SerializedVersionInfo::Find(mType->mHash, 36);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mFileName, "LayoutFileSample(10).vers");
    EXPECT_EQ(found->mTypeSymbolCrc, mType->mHash);
    EXPECT_EQ(found->mVersionCrc, 36u);
    EXPECT_EQ(found->mSize, 24);
    EXPECT_TRUE(found->mbBlocked);
    ASSERT_EQ(found->mMembers.size(), 2u);
    EXPECT_EQ(found->mMembers[0].mName, "mValue");
    EXPECT_EQ(found->mMembers[0].mTypeSymbolCrc, Int32Type()->mHash);
    EXPECT_FALSE(found->mMembers[0].mbBlocked);
    EXPECT_EQ(found->mMembers[1].mName, "mGone");
    EXPECT_EQ(found->mMembers[1].mTypeName, StringType()->mpTypeName);
    EXPECT_TRUE(found->mMembers[1].mbBlocked);

    // Kept: the next lookup reads nothing.
    const int32_t reads = mpLayouts->OpenReads();
    EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 36), found);
    EXPECT_EQ(mpLayouts->OpenReads(), reads);
}

TEST_F(SerializedVersionInfoFiles, TheRegisteredNameFormIsTheFallback) {
    mpLayouts->Put(NameOf(37, 1), LayoutFile(LayoutSection(37)));
    SerializedVersionInfo* found = SerializedVersionInfo::Find(mType->mHash, 37);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mFileName, "struct LayoutFileSample(11).vers");

    // Both present: the normalised name wins.
    mpLayouts->Put(NameOf(38, 1), LayoutFile(LayoutSection(38)));
    Bytes smaller;
    smaller.U32(0xFFFFFFFF).U32(1).U64(mType->mHash).U32(38).U32(4).U8('1').U32(0);
    mpLayouts->Put(NameOf(38, 0), LayoutFile(smaller));
    found = SerializedVersionInfo::Find(mType->mHash, 38);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mFileName, "LayoutFileSample(12).vers");
    EXPECT_TRUE(found->mMembers.empty());
}

// Missing, unreadable and malformed files give no layout, every time, and leave nothing that
// a later lookup takes for a layout; a file mounted later is found.
TEST_F(SerializedVersionInfoFiles, BadFilesGiveNoLayout) {
    struct Case {
        const char* mpName;
        std::vector<uint8_t> mFile;
    };
    Bytes badMode;
    badMode.U32(0xFFFFFFFF).U32(2).U64(mType->mHash).U32(40).U32(4).U8('1').U32(0);
    std::vector<uint8_t> cut = LayoutFile(LayoutSection(40));
    cut.resize(cut.size() - 12);
    const Case cases[] = {
        {"not a serialized stream", {'n', 'o', 'p', 'e'}},
        {"empty file", {}},
        {"names mode 2", LayoutFile(badMode)},
        {"cut short", cut},
    };
    EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mpLayouts->Put(NameOf(40, 0), c.mFile);
        EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
        EXPECT_EQ(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
    }
    mpLayouts->Put(NameOf(40, 0), LayoutFile(LayoutSection(40)));
    ASSERT_NE(SerializedVersionInfo::Find(mType->mHash, 40), nullptr);
    // No registered class of the key: no file name to look for.
    EXPECT_EQ(SerializedVersionInfo::Find(0x0123456789ABCDEFull, 40), nullptr);
}

// Save writes the current form into the tool location, read-only, and never rewrites a file
// that some mounted location already holds.
TEST_F(SerializedVersionInfoFiles, SaveWritesIntoTheToolLocation) {
    SerializedVersionInfo* current = MetaClassDescription::GetSerializedVersionInfo(mType);
    const std::string name = NameOf(current->mVersionCrc, 0);
    EXPECT_FALSE(SerializedVersionInfo::Save(current)) << "no tool location";
    EXPECT_FALSE(SerializedVersionInfo::Save(nullptr));

    mpTool = std::make_unique<handle_test::MemoryLocation>(SerializedVersionInfo::kToolLocationName);
    ASSERT_TRUE(SerializedVersionInfo::Save(current));
    EXPECT_EQ(mpTool->GetResourceAccess(Symbol(name.c_str())), ResourceConcreteLocation::kAccessRead);

    // The file by hand: marker, names by key, the class, its members with their keys, the
    // members' type names; uncompressed.
    Bytes section;
    section.U32(0xFFFFFFFF).U32(1).U64(mType->mHash).U32(current->mVersionCrc);
    section.U32(static_cast<uint32_t>(sizeof(LayoutFileSample))).U8('1').U32(2);
    section.Str("mValue").U64(Int32Type()->mHash).U32(4).U8('0').U32(0);
    section.Str("mName").U64(StringType()->mHash).U32(static_cast<uint32_t>(sizeof(String))).U8('1').U32(0);
    section.Str(Int32Type()->mpTypeName).Str(StringType()->mpTypeName);
    EXPECT_EQ(mpTool->Get(name), LayoutFile(section));

    // Read back through the lookup, the record is the current one with its file name.
    SerializedVersionInfo* found = SerializedVersionInfo::Find(mType->mHash, current->mVersionCrc);
    ASSERT_NE(found, nullptr);
    SerializedVersionInfo expected = *current;
    expected.mFileName = name.c_str();
    EXPECT_TRUE(found->HasSameContent(expected));

    // Already there: nothing is written again.
    const int32_t writes = mpTool->OpenWrites();
    EXPECT_TRUE(SerializedVersionInfo::Save(current));
    EXPECT_EQ(mpTool->OpenWrites(), writes);

    // Held by another mounted location: left there, none made in the tool location.
    SerializedVersionInfo older = *current;
    older.mVersionCrc = 41;
    mpLayouts->Put(NameOf(41, 0), LayoutFile(LayoutSection(41)));
    EXPECT_TRUE(SerializedVersionInfo::Save(&older));
    EXPECT_FALSE(mpTool->HasResource(Symbol(NameOf(41, 0).c_str())));
}

} // namespace serialized_version_info_test
