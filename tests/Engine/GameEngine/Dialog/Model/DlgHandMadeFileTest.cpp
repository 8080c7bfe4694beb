// Dialog files made by hand, byte by byte, from the stored form of a dialog: the file header
// (magic, section sizes, the version table listing every class the default member walk meets,
// in the order it first meets them, each with its layout CRC), section 1 (the dialog's members,
// then the folder count and the node count) and section 2 (one empty text entry per Symbol
// written, then the issue-tracker record count).
//
// A layout CRC is worked out here from the class's stored member list written by hand (CRC-32
// over four bytes FF, or 00 for a class stored without a block, then per stored member its name,
// its type's Symbol and whether it is blocked); the table test holds those against the engine's
// descriptions, so a changed member list shows up as a changed layout before any file misreads.
#include "Core/Hash/Crc32.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dlg_test;

namespace {

// One stored member: its name, its type's registered name and whether it sits in a block.
struct StoredMember {
    const char* mName;
    MetaClassDescription* mpType;
    bool mbBlocked;
};

uint32_t LayoutCrc(bool blocked, const std::vector<StoredMember>& members) {
    const uint8_t start[4] = {0, 0, 0, 0};
    const uint8_t startBlocked[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t crc = CRC32Update(0, blocked ? startBlocked : start, 4);
    for (const StoredMember& member : members) {
        crc = CRC32Update(crc, member.mName, std::strlen(member.mName));
        uint8_t key[8];
        const uint64_t hash = member.mpType->mHash;
        for (int i = 0; i < 8; ++i) {
            key[i] = static_cast<uint8_t>(hash >> (8 * i));
        }
        crc = CRC32Update(crc, key, 8);
        const uint8_t flag = member.mbBlocked ? 1 : 0;
        crc = CRC32Update(crc, &flag, 1);
    }
    return crc;
}

// The classes of an empty dialog, with their stored member lists written out by hand.
struct ClassLayout {
    const char* mWhat;
    MetaClassDescription* mpType;
    uint32_t mCrc;
};

std::vector<ClassLayout> EmptyDialogClasses() {
    using ResourceMap = LanguageDB::ResourceMap;
    return {
        {"Dlg", Type<Dlg>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mName", Type<String>(), true},
                          {"mVersion", Type<int32_t>(), false},
                          {"mDefFolderID", Type<DlgObjID>(), true},
                          {"mLangDB", Type<LanguageDB>(), true},
                          {"mProjectID", Type<uint32_t>(), false},
                          {"mResourceLocationID", Type<Symbol>(), false},
                          {"mChronology", Type<int32_t>(), false},
                          {"mFlags", Type<Flags>(), false},
                          {"mDependencies", Type<DependencyLoader<1>>(), true},
                          {"mProdReportProps", Type<PropertySet>(), true},
                          {"mJiraRecordManager", Type<JiraRecordManager>(), true},
                          {"mbHasToolOnlyData", Type<bool>(), false}})},
        {"DlgObjIDOwner", Type<DlgObjIDOwner>(), LayoutCrc(true, {{"mDlgObjID", Type<DlgObjID>(), true}})},
        {"DlgObjID", Type<DlgObjID>(), LayoutCrc(true, {{"mID", Type<Symbol>(), false}})},
        {"Symbol", Type<Symbol>(), hand_made_scene::kSymbolVersion},
        {"LanguageDB", Type<LanguageDB>(),
         LayoutCrc(true, {{"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                          {"Baseclass_UID::Generator", Type<UID::Generator>(), true},
                          {"mLanguageResources", Type<ResourceMap>(), true},
                          {"mRegistry", Type<LocalizationRegistry>(), true},
                          {"mFlags", Type<Flags>(), false},
                          {"mProjectID", Type<uint32_t>(), false},
                          {"mExpandedIDRanges", Type<DCArray<ProjectDatabaseIDPair>>(), true}})},
        {"UID::Owner", Type<UID::Owner>(), LayoutCrc(true, {{"miUniqueID", Type<int32_t>(), false}})},
        {"UID::Generator", Type<UID::Generator>(),
         LayoutCrc(true, {{"miNextUniqueID", Type<int32_t>(), false}})},
        {"LocalizationRegistry", Type<LocalizationRegistry>(),
         LayoutCrc(true, {{"mFlagIndexMap", Type<decltype(LocalizationRegistry::mFlagIndexMap)>(), true},
                          {"mFlagIndexMapReverse",
                           Type<decltype(LocalizationRegistry::mFlagIndexMapReverse)>(), true},
                          {"mToolProps", Type<ToolProps>(), false}})},
        {"Flags", Type<Flags>(), hand_made_scene::kFlagsVersion},
        {"PropertySet", Type<PropertySet>(), hand_made_scene::kPropertySetVersion},
    };
}

// Little-endian bytes with blocks whose lengths are filled in when they close.
struct DlgFileBytes {
    std::vector<uint8_t> mData;
    void U32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            mData.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void Bool(bool value) { mData.push_back(value ? '1' : '0'); }
    void Text(const char* text) {
        U32(static_cast<uint32_t>(std::strlen(text)));
        mData.insert(mData.end(), text, text + std::strlen(text));
    }
    size_t Begin() {
        const size_t at = mData.size();
        U32(0);
        return at;
    }
    void End(size_t at) {
        const uint32_t length = static_cast<uint32_t>(mData.size() - at);
        std::memcpy(mData.data() + at, &length, 4);
    }
};

// An empty property set: version 2, no flags, a block of no parents and no classes.
void EmptyPropertySet(DlgFileBytes& out) {
    out.U32(2);
    out.U32(0);
    const size_t keys = out.Begin();
    out.U32(0);
    out.U32(0);
    out.End(keys);
}

// The file of an empty dialog named name with id (its default folder the null id).
std::vector<uint8_t> EmptyDialogFile(const char* name, uint64_t id) {
    DlgFileBytes s1;
    size_t block = s1.Begin(); // Baseclass_DlgObjIDOwner
    size_t inner = s1.Begin(); //   mDlgObjID
    s1.U64(id);                //     mID
    s1.End(inner);
    s1.End(block);
    block = s1.Begin(); // mName
    s1.Text(name);
    s1.End(block);
    s1.U32(1);          // mVersion 1
    block = s1.Begin(); // mDefFolderID: the null id
    s1.U64(0x988D0903F713877BULL);
    s1.End(block);
    block = s1.Begin(); // mLangDB
    inner = s1.Begin(); //   Baseclass_UID::Owner: miUniqueID -1
    s1.U32(0xFFFFFFFFu);
    s1.End(inner);
    inner = s1.Begin(); //   Baseclass_UID::Generator: miNextUniqueID 1
    s1.U32(1);
    s1.End(inner);
    inner = s1.Begin(); //   mLanguageResources: no records
    s1.U32(0);
    s1.End(inner);
    inner = s1.Begin();      //   mRegistry
    size_t map = s1.Begin(); //     mFlagIndexMap: empty
    s1.U32(0);
    s1.End(map);
    map = s1.Begin(); //     mFlagIndexMapReverse: empty
    s1.U32(0);
    s1.End(map);
    s1.Bool(false); //     mToolProps: no tool props
    s1.End(inner);
    s1.U32(0);          //   mFlags 0
    s1.U32(0);          //   mProjectID 0
    inner = s1.Begin(); //   mExpandedIDRanges: empty
    s1.U32(0);
    s1.End(inner);
    s1.End(block);
    s1.U32(0);          // mProjectID 0
    s1.U64(0);          // mResourceLocationID: the empty Symbol
    s1.U32(0);          // mChronology 0
    s1.U32(0);          // mFlags 0
    block = s1.Begin(); // mDependencies: none
    s1.Bool(false);
    s1.End(block);
    block = s1.Begin(); // mProdReportProps: empty
    EmptyPropertySet(s1);
    s1.End(block);
    block = s1.Begin(); // mJiraRecordManager: its names are in section 2
    s1.End(block);
    s1.Bool(false); // mbHasToolOnlyData
    s1.U32(0);      // folder count 0
    s1.U32(0);      // node count 0

    DlgFileBytes s2;
    s2.U32(0); // text of mDlgObjID's Symbol (not known)
    s2.U32(0); // text of mDefFolderID's Symbol
    s2.U32(0); // text of mResourceLocationID's Symbol
    s2.U32(0); // issue-tracker record count 0

    const std::vector<ClassLayout> classes = EmptyDialogClasses();
    DlgFileBytes file;
    file.mData = {0x36, 0x56, 0x53, 0x4d}; // "6VSM"
    file.U32(static_cast<uint32_t>(s1.mData.size()));
    file.U32(static_cast<uint32_t>(s2.mData.size()));
    file.U32(0); // no section 3
    file.U32(static_cast<uint32_t>(classes.size()));
    for (const ClassLayout& layout : classes) {
        file.U64(layout.mpType->mHash);
        file.U32(layout.mCrc);
    }
    file.mData.insert(file.mData.end(), s1.mData.begin(), s1.mData.end());
    file.mData.insert(file.mData.end(), s2.mData.begin(), s2.mData.end());
    return file.mData;
}

class DlgHandMadeFileTest : public DlgFixture {};

TEST_F(DlgHandMadeFileTest, LayoutCrcsMatchTheDescriptions) {
    for (const ClassLayout& layout : EmptyDialogClasses()) {
        SCOPED_TRACE(layout.mWhat);
        const SerializedVersionInfo* info = MetaClassDescription::GetSerializedVersionInfo(layout.mpType);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mVersionCrc, layout.mCrc);
    }
}

TEST_F(DlgHandMadeFileTest, EmptyDialogReadsAndWritesBack) {
    const std::vector<uint8_t> file = EmptyDialogFile("hand.dlog", 0x42);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    EXPECT_EQ(dialog.mDlgObjID, Id(0x42));
    EXPECT_STREQ(dialog.mName.c_str(), "hand.dlog");
    EXPECT_EQ(dialog.mVersion, 1);
    EXPECT_TRUE(dialog.mDefFolderID.IsNull());
    EXPECT_EQ(dialog.GetNumFolders(), 0);
    EXPECT_EQ(dialog.GetNumNodes(), 0);
    EXPECT_EQ(Write(dialog), file);
}

TEST_F(DlgHandMadeFileTest, DamagedCountsFailCleanly) {
    const std::vector<uint8_t> good = EmptyDialogFile("hand.dlog", 0x42);
    const size_t header = 20 + 12 * EmptyDialogClasses().size();
    uint32_t section1 = 0;
    std::memcpy(&section1, good.data() + 4, 4);
    const size_t folderCount = header + section1 - 8;
    const size_t nodeCount = header + section1 - 4;
    struct Case {
        const char* mWhat;
        size_t mAt;
        uint32_t mValue;
    };
    for (const Case& c : {Case{"negative folder count", folderCount, 0xFFFFFFFFu},
                          Case{"folder count past the bytes", folderCount, 1000},
                          Case{"negative node count", nodeCount, 0x80000000u},
                          Case{"node count past the bytes", nodeCount, 2}}) {
        SCOPED_TRACE(c.mWhat);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.mAt, &c.mValue, 4);
        Dlg dialog;
        EXPECT_NE(Read(bytes, dialog), MetaOpResult_Succeed);
        EXPECT_EQ(dialog.GetNumFolders(), 0);
        EXPECT_EQ(dialog.GetNumNodes(), 0);
    }
}

} // namespace
