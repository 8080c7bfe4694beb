// Dialog files made by hand, byte by byte, from the stored form of a dialog: the file header
// (magic, section sizes, the version table listing every class the default member walk meets,
// in the order it first meets them, each with its layout CRC), section 1 (the dialog's members,
// the folder count and the folders, the node count and per node its class hash and the node)
// and section 2 (one empty text entry per Symbol written, the issue-tracker record count after
// the dialog's own three). Two files: an empty dialog, and a dialog whose folder's one folder
// child heads a chain of one Exit node.
//
// A layout CRC is worked out here from the class's stored member list written by hand (CRC-32
// over four bytes FF, or 00 for a class stored without a block, then per stored member its name,
// its type's Symbol and whether it is blocked); the table test holds those against the engine's
// descriptions, so a changed member list shows up as a changed layout before any file misreads.
#include "Core/Hash/Crc32.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dlg_test;
using MetaSerializeTestSupport::LayoutCrc;
using MetaSerializeTestSupport::StoredMember;

namespace {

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

// The further classes of a dialog with a folder, its folder child and one Exit node, in the
// order a write first meets them after those of the empty dialog.
std::vector<ClassLayout> ChainDialogClasses() {
    std::vector<ClassLayout> classes = EmptyDialogClasses();
    const std::vector<ClassLayout> more = {
        {"DlgFolder", Type<DlgFolder>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"Baseclass_DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(), true},
                          {"Baseclass_DlgChildSet", Type<DlgChildSet>(), true},
                          {"mName", Type<Symbol>(), false},
                          {"mProdReportProps", Type<PropertySet>(), true}})},
        {"DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(),
         LayoutCrc(true, {{"mDlgObjectProps", Type<DlgObjectProps>(), true}})},
        {"DlgObjectProps", Type<DlgObjectProps>(), LayoutCrc(true, {{"mFlags", Type<Flags>(), false}})},
        {"DlgFolderChild", Type<DlgFolderChild>(),
         LayoutCrc(true, {{"Baseclass_DlgChild", Type<DlgChild>(), true}})},
        {"DlgChild", Type<DlgChild>(),
         LayoutCrc(true,
                   {{"Baseclass_DlgChainHead", Type<DlgChainHead>(), true},
                    {"mName", Type<Symbol>(), false},
                    {"Baseclass_DlgVisibilityConditionsOwner", Type<DlgVisibilityConditionsOwner>(), true},
                    {"Baseclass_DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(), true},
                    {"mParent", Type<DlgNodeLink>(), true}})},
        {"DlgChainHead", Type<DlgChainHead>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mLink", Type<DlgNodeLink>(), true}})},
        {"DlgNodeLink", Type<DlgNodeLink>(),
         LayoutCrc(true, {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                          {"mRequiredCCType", Type<int32_t>(), false}})},
        {"DlgVisibilityConditionsOwner", Type<DlgVisibilityConditionsOwner>(),
         LayoutCrc(true, {{"mVisCond", Type<DlgVisibilityConditions>(), true}})},
        {"DlgVisibilityConditions", Type<DlgVisibilityConditions>(),
         LayoutCrc(true, {{"mbDiesOff", Type<bool>(), false},
                          {"mFlags", Type<Flags>(), false},
                          {"mDownstreamVisCond", Type<DlgDownstreamVisibilityConditions>(), true},
                          {"mScriptVisCond", Type<String>(), true}})},
        {"DlgDownstreamVisibilityConditions", Type<DlgDownstreamVisibilityConditions>(),
         LayoutCrc(true,
                   {{"mNodeTypeFlags", Type<Flags>(), false}, {"mMaxNumNodeEvals", Type<int32_t>(), false}})},
        {"DlgNodeExit", Type<DlgNodeExit>(), LayoutCrc(true, {{"Baseclass_DlgNode", Type<DlgNode>(), true}})},
        {"DlgNode", Type<DlgNode>(),
         LayoutCrc(true,
                   {{"Baseclass_DlgObjIDOwner", Type<DlgObjIDOwner>(), true},
                    {"Baseclass_DlgVisibilityConditionsOwner", Type<DlgVisibilityConditionsOwner>(), true},
                    {"Baseclass_DlgObjectPropsOwner", Type<DlgObjectPropsOwner>(), true},
                    {"mPrev", Type<DlgNodeLink>(), true},
                    {"mNext", Type<DlgNodeLink>(), true},
                    {"mName", Type<Symbol>(), false},
                    {"mFlags", Type<Flags>(), false},
                    {"mChainContextTypeID", Type<int32_t>(), false}})},
    };
    classes.insert(classes.end(), more.begin(), more.end());
    return classes;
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

// An id: a block around the Symbol (a DlgObjID member).
void IdBlock(DlgFileBytes& out, uint64_t id) {
    const size_t block = out.Begin();
    out.U64(id);
    out.End(block);
}

// A DlgObjIDOwner part holding id.
void OwnerBlock(DlgFileBytes& out, uint64_t id) {
    const size_t block = out.Begin();
    IdBlock(out, id);
    out.End(block);
}

// A DlgNodeLink to id requiring chain-context type.
void LinkBlock(DlgFileBytes& out, uint64_t id, uint32_t type) {
    const size_t block = out.Begin();
    OwnerBlock(out, id);
    out.U32(type);
    out.End(block);
}

// Default visibility conditions (a DlgVisibilityConditionsOwner part).
void VisibilityBlock(DlgFileBytes& out) {
    const size_t owner = out.Begin();
    const size_t conditions = out.Begin(); // mVisCond
    out.Bool(false);                       //   mbDiesOff
    out.U32(0);                            //   mFlags: no rule
    const size_t downstream = out.Begin(); //   mDownstreamVisCond
    out.U32(0);                            //     mNodeTypeFlags
    out.U32(static_cast<uint32_t>(-999));  //     mMaxNumNodeEvals: unlimited
    out.End(downstream);
    const size_t script = out.Begin(); //   mScriptVisCond: empty
    out.U32(0);
    out.End(script);
    out.End(conditions);
    out.End(owner);
}

// A DlgObjectPropsOwner part without property sets.
void NoPropsBlock(DlgFileBytes& out) {
    const size_t owner = out.Begin();
    const size_t props = out.Begin(); // mDlgObjectProps
    out.U32(0);                       //   mFlags: no sets
    out.End(props);
    out.End(owner);
}

constexpr uint64_t kNullId = 0x988D0903F713877BULL;

// With chain, the dialog holds the folder 0x10 "Main" (its default folder) whose folder child
// 0x11 "head" heads a chain of one Exit node 0x20 "bye".
std::vector<uint8_t> DialogFile(const char* name, uint64_t id, bool chain) {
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
    block = s1.Begin(); // mDefFolderID: the folder, else the null id
    s1.U64(chain ? 0x10 : kNullId);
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
    DlgFileBytes s2;
    s2.U32(0); // text of mDlgObjID's Symbol (not known)
    s2.U32(0); // text of mDefFolderID's Symbol
    s2.U32(0); // text of mResourceLocationID's Symbol
    s2.U32(0); // issue-tracker record count 0
    if (!chain) {
        s1.U32(0); // folder count 0
        s1.U32(0); // node count 0
    } else {
        s1.U32(1);                             // folder count 1
        OwnerBlock(s1, 0x10);                  // the folder: Baseclass_DlgObjIDOwner
        NoPropsBlock(s1);                      //   Baseclass_DlgObjectPropsOwner
        block = s1.Begin();                    //   Baseclass_DlgChildSet
        s1.U32(1);                             //     one child
        s1.U64(Type<DlgFolderChild>()->mHash); // its class
        inner = s1.Begin();                    //     Baseclass_DlgChild
        size_t head = s1.Begin();              //       Baseclass_DlgChainHead
        OwnerBlock(s1, 0x11);                  //         the child's id
        LinkBlock(s1, 0x20, 1);                //         mLink: the Exit node
        s1.End(head);
        s1.U64(Symbol("head").GetCRC()); //       mName
        VisibilityBlock(s1);             //       Baseclass_DlgVisibilityConditionsOwner
        NoPropsBlock(s1);                //       Baseclass_DlgObjectPropsOwner
        LinkBlock(s1, kNullId, 1);       //       mParent: none
        s1.End(inner);
        s1.End(block);
        s1.U64(Symbol("Main").GetCRC()); //   mName
        block = s1.Begin();              //   mProdReportProps: empty
        EmptyPropertySet(s1);
        s1.End(block);
        s1.U32(1);                          // node count 1
        s1.U64(Type<DlgNodeExit>()->mHash); // its class
        block = s1.Begin();                 // Baseclass_DlgNode
        OwnerBlock(s1, 0x20);               //   the node's id
        VisibilityBlock(s1);                //   Baseclass_DlgVisibilityConditionsOwner
        NoPropsBlock(s1);                   //   Baseclass_DlgObjectPropsOwner
        LinkBlock(s1, 0x11, 2);             //   mPrev: the folder child (first of its chain)
        LinkBlock(s1, kNullId, 2);          //   mNext: none
        s1.U64(Symbol("bye").GetCRC());     //   mName
        s1.U32(DlgNode::kFlag_ChainFirst);  //   mFlags
        s1.U32(2);                          //   mChainContextTypeID: action
        s1.End(block);
        // Text entries of the Symbols in the order written: the folder's id, its child's class,
        // the child's id, link, name and parent, the folder's name; the node's class, id, links
        // and name.
        for (int entry = 0; entry < 12; ++entry) {
            s2.U32(0);
        }
    }

    const std::vector<ClassLayout> classes = chain ? ChainDialogClasses() : EmptyDialogClasses();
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
    for (const ClassLayout& layout : ChainDialogClasses()) {
        SCOPED_TRACE(layout.mWhat);
        const SerializedVersionInfo* info = MetaClassDescription::GetSerializedVersionInfo(layout.mpType);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mVersionCrc, layout.mCrc);
    }
}

TEST_F(DlgHandMadeFileTest, EmptyDialogReadsAndWritesBack) {
    const std::vector<uint8_t> file = DialogFile("hand.dlog", 0x42, false);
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

TEST_F(DlgHandMadeFileTest, FolderChainReadsAndWritesBack) {
    const std::vector<uint8_t> file = DialogFile("chain.dlog", 0x43, true);
    Dlg dialog;
    ASSERT_EQ(Read(file, dialog), MetaOpResult_Succeed);
    ASSERT_EQ(dialog.GetNumFolders(), 1);
    ASSERT_EQ(dialog.GetNumNodes(), 1);
    EXPECT_EQ(dialog.GetDefaultFolder(), dialog.GetFolder(0));
    EXPECT_EQ(dialog.FindFolderByName("Main"), dialog.GetFolder(0));
    ASSERT_NE(dialog.FindChild(Id(0x11)), nullptr);
    EXPECT_EQ(dialog.FindChild(Id(0x11))->mName, Symbol("head"));
    EXPECT_EQ(dialog.FindNodeByName(Symbol("bye")), dialog.FindNode(Id(0x20)));
    EXPECT_EQ(dialog.FindChainFirstNode(Id(0x20)), dialog.FindNode(Id(0x20)));
    EXPECT_NE(dynamic_cast<DlgNodeExit*>(dialog.FindNode(Id(0x20))), nullptr);
    EXPECT_EQ(dialog.GetChainContextType(Id(0x20)), 2);
    EXPECT_EQ(Write(dialog), file);
    EXPECT_EQ(DlgFuzzCheck(file.data(), file.size()), nullptr);
}

TEST_F(DlgHandMadeFileTest, DamagedCountsFailCleanly) {
    const std::vector<uint8_t> good = DialogFile("hand.dlog", 0x42, false);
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
