// What the legacy dialog tests share: a fixture with the handle cache and the dialog types
// registered through their start-up registration, and a "dlg" file made by hand, field by field,
// from the stored form of the resource and its six element kinds (never by the engine's writer):
//   the file header (magic, section sizes, the version table listing every class the default
//   member walk meets, in the order it first meets them, each with its layout CRC worked out
//   from a member list written here), section 1 (the resource's members, six counts, then per
//   kind its keys and its elements) and section 2 (one empty text entry per Symbol written).
//
// The resource of the file:
//   dialog 1 "intro" (uid 100): branch 1 "START" (uid 110) with enter item 1 "Enter 1",
//     choice items 2 "item 1" and 3 "choice two" (exit trigger 2), exit item 4 "Exit 1";
//     branch 2 "branch 1" (uid 120), empty.
//   dialog 2 "outro" (uid 200): branch 3 "START" (uid 210), empty.
//   solo item 5 "solo" (uid 300, cutscene, user data "tag").
//   exchanges: 1 (uid 121) of item 1: line 1 and a note; 2 (uid 122) of item 2: line 2 (chore
//     "talk.chore"); 3 (uid 301) of item 5: line 3.
//   lines 1, 2, 3 (uids 131, 132, 302) with language ids 1001, 1002, 1003.
//   text 1 "title" (uid 400), language id 1004.
// Options add what the damage table and the deviation tests need: unreferenced elements, a line
// key naming nothing.
#pragma once

#include "Engine/GameEngine/Scene/HandMadeSceneFixtures.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/HandMadeStreamFile.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/LegacyDialogFuzzCheck.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace legacy_dialog_test {

class LegacyDialogFixture : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterRuleTypes();
        RegisterDialogModelTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        LegacyDialogTypes::RegisterLegacyDialogTypes();
    }
};

template <typename T>
MetaClassDescription* Type() {
    return GetMetaClassDescription<T>();
}

using Bytes = hand_made_stream::StreamBytes;
using hand_made_stream::ClassLayout;

using MetaSerializeTestSupport::LayoutCrc;

// The classes of the file in the order a write first meets them, with their stored member
// lists written out by hand.
inline std::vector<ClassLayout> ResourceClasses() {
    return {
        {"DialogResource", Type<DialogResource>(),
         LayoutCrc(true, {{"miNextDialogID", Type<int32_t>(), false},
                          {"miNextBranchID", Type<int32_t>(), false},
                          {"miNextItemID", Type<int32_t>(), false},
                          {"miNextExchangeID", Type<int32_t>(), false},
                          {"miNextLineID", Type<int32_t>(), false},
                          {"miNextTextID", Type<int32_t>(), false},
                          {"miNextChoreID", Type<int32_t>(), false},
                          {"mDialogs", Type<DArray<int32_t>>(), true},
                          {"mSoloItems", Type<DArray<int32_t>>(), true},
                          {"mTexts", Type<DArray<int32_t>>(), true},
                          {"mProjectID", Type<int32_t>(), false},
                          {"mResourcePath", Type<String>(), true},
                          {"mTaskID", Type<uint32_t>(), false}})},
        {"DialogDialog", Type<DialogDialog>(),
         LayoutCrc(true, {{"Baseclass_DialogBase", Type<DialogBase>(), true},
                          {"mName", Type<String>(), true},
                          {"mBranches", Type<DArray<int32_t>>(), true}})},
        {"DialogBase", Type<DialogBase>(),
         LayoutCrc(true, {{"mDialogElemType", Type<int32_t>(), false},
                          {"mUID", Type<uint32_t>(), false},
                          {"mhBackgroundChore", Type<Handle<Chore>>(), true},
                          {"mbHasStyleGuides", Type<bool>(), false},
                          {"mDependentVisBranch", Type<String>(), true},
                          {"mDescriptiveName", Type<String>(), true},
                          {"mFlags", Type<Flags>(), false},
                          {"mTaskID", Type<uint32_t>(), false}})},
        {"Symbol", Type<Symbol>(), hand_made_scene::kSymbolVersion},
        {"Flags", Type<Flags>(), hand_made_scene::kFlagsVersion},
        {"DialogBranch", Type<DialogBranch>(),
         LayoutCrc(true, {{"Baseclass_DialogBase", Type<DialogBase>(), true},
                          {"mName", Type<String>(), true},
                          {"mItems", Type<DArray<int32_t>>(), true},
                          {"mEnterItemID", Type<int32_t>(), false},
                          {"mExitItemID", Type<int32_t>(), false},
                          {"mEnterItems", Type<DArray<int32_t>>(), true},
                          {"mExitItems", Type<DArray<int32_t>>(), true},
                          {"mEnterScript", Type<String>(), true},
                          {"mExitScript", Type<String>(), true},
                          {"mPersistBGChore", Type<bool>(), false}})},
        {"DialogItem", Type<DialogItem>(),
         LayoutCrc(true, {{"Baseclass_DialogBase", Type<DialogBase>(), true},
                          {"mExchanges", Type<DArray<int32_t>>(), true},
                          {"mName", Type<String>(), true},
                          {"mDispTextProxy", Type<LanguageResourceProxy>(), true},
                          {"mPlaybackMode", Type<DialogItem::EnumPlaybackMode>(), true},
                          {"mEnterScript", Type<String>(), true},
                          {"mExitScript", Type<String>(), true},
                          {"mExitTrigger", Type<int32_t>(), false},
                          {"mBranchLink", Type<String>(), true},
                          {"mbSpoken", Type<bool>(), false},
                          {"mbFallbackModeOn", Type<bool>(), false},
                          {"mFallbackInput", Type<int32_t>(), false},
                          {"mbResetCurExchangeOnBranchReEntry", Type<bool>(), false},
                          {"mbAllowAutoActing", Type<bool>(), false},
                          {"mbCutscene", Type<bool>(), false},
                          {"mhTexture", Type<Handle<K4Texture>>(), true},
                          {"mUserData", Type<Symbol>(), false}})},
        {"LanguageResourceProxy", Type<LanguageResourceProxy>(),
         LayoutCrc(true, {{"mLangID", Type<int32_t>(), false}})},
        {"DialogItem::EnumPlaybackMode", Type<DialogItem::EnumPlaybackMode>(),
         LayoutCrc(true, {{"mVal", Type<int32_t>(), false}})},
        {"DialogExchange", Type<DialogExchange>(),
         LayoutCrc(true, {{"Baseclass_DialogBase", Type<DialogBase>(), true},
                          {"mElems", Type<DArray<DialogExchange::ExchangeElem>>(), true},
                          {"mBranchLink", Type<String>(), true},
                          {"mEnterScript", Type<String>(), true},
                          {"mExitScript", Type<String>(), true},
                          {"mDispTextProxy", Type<LanguageResourceProxy>(), true},
                          {"mExitTrigger", Type<int32_t>(), false},
                          {"mhChore", Type<Handle<Chore>>(), true},
                          {"mhTexture", Type<Handle<K4Texture>>(), true},
                          {"mNotes", Type<NoteCollection>(), true}})},
        {"DialogExchange::ExchangeElem", Type<DialogExchange::ExchangeElem>(),
         LayoutCrc(true, {{"mID", Type<int32_t>(), false}, {"mType", Type<int32_t>(), false}})},
        {"NoteCollection", Type<NoteCollection>(),
         LayoutCrc(true, {{"Baseclass_UID::Generator", Type<UID::Generator>(), true}})},
        {"UID::Generator", Type<UID::Generator>(),
         LayoutCrc(true, {{"miNextUniqueID", Type<int32_t>(), false}})},
        {"Note", Type<Note>(),
         LayoutCrc(true, {{"Baseclass_UID::Generator", Type<UID::Generator>(), true},
                          {"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                          {"mName", Type<String>(), true}})},
        {"UID::Owner", Type<UID::Owner>(), LayoutCrc(true, {{"miUniqueID", Type<int32_t>(), false}})},
        {"DialogLine", Type<DialogLine>(),
         LayoutCrc(true, {{"Baseclass_DialogBase", Type<DialogBase>(), true},
                          {"mLangResProxy", Type<LanguageResourceProxy>(), true}})},
        {"DialogText", Type<DialogText>(),
         LayoutCrc(true, {{"Baseclass_DialogBase", Type<DialogBase>(), true},
                          {"mName", Type<String>(), true},
                          {"mLangResProxy", Type<LanguageResourceProxy>(), true}})},
    };
}

// What a test may change in the hand-made file.
struct FileOptions {
    // A dialog (key 7) and a text (key 8) no list names, a branch (key 9) no dialog lists, an
    // item (key 11) no branch lists, an exchange (key 12) no item lists and a line (key 13) that
    // only that exchange lists; the unlisted branch lists an item (key 10) no other lists.
    bool mbUnreferenced = false;
    // Exchange 2 lists line 9 (which does not exist) before its own line.
    bool mbMissingLine = false;
    // A second text stored under key 1 too, named "subtitle".
    bool mbRepeatedKey = false;
    // Branch 3 stored twice: the copy read first (uid 0x80000001, so its listing sorts before
    // the top-level list's) lists the solo item 5 and is deleted when the second is read.
    bool mbRepeatedBranch = false;
    // Exchange 1 lists its line only: no exchange has a note.
    bool mbNoNote = false;
    // The game of the engine-program test: the choice items show language lines 1006 and 1007;
    // "choice two" plays exchange 4 (uid 123) of line 4 (uid 133, language id 1005).
    bool mbProgramGame = false;
    // The chore exchange 1 plays (the Symbol of its name; 0: none).
    uint64_t mEnterChore = 0;
    // The branches the choice items 2 "item 1" and 3 "choice two" depend on for their
    // visibility ("": none).
    const char* mItem2DependsOn = "";
    const char* mItem3DependsOn = "";
    // When set, branch 2 "branch 1" lists an item 6 "mirror" (uid 115, no exchanges) depending
    // on this branch.
    const char* mMirrorDependsOn = nullptr;
    // The text's name ("title") is padded with 'x' to this many characters when it is longer.
    size_t mTitleLength = 0;
};

// Section 1 and where its counts and the first dialog's name lie.
struct HandFile {
    Bytes mSection1;
    int32_t mSymbols = 0;
    size_t mCountsAt = 0;
    size_t mDialogNameAt = 0;
    size_t mLinesAt = 0;
};

struct ElementBase {
    int32_t mKind;
    uint32_t mUID;
};

// The common part of an element (the Baseclass_DialogBase block): kind, uid, no chore, no style
// guides, the visibility branch (none by default), no descriptive name, no flags, no task id.
inline void BasePart(HandFile& file, ElementBase base, const char* dependsOn = "") {
    Bytes& s1 = file.mSection1;
    const size_t block = s1.Begin();
    s1.U32(static_cast<uint32_t>(base.mKind));
    s1.U32(base.mUID);
    s1.HandleBlock(0); // mhBackgroundChore: none
    ++file.mSymbols;
    s1.Bool(false);            // mbHasStyleGuides
    s1.StringBlock(dependsOn); // mDependentVisBranch
    s1.StringBlock("");        // mDescriptiveName
    s1.U32(0);                 // mFlags
    s1.U32(0);                 // mTaskID
    s1.End(block);
}

inline void Dialog(HandFile& file, uint32_t uid, const char* name, const std::vector<int32_t>& branches,
                   bool markName = false) {
    BasePart(file, {4, uid});
    if (markName) {
        file.mDialogNameAt = file.mSection1.mData.size();
    }
    file.mSection1.StringBlock(name);
    file.mSection1.ListBlock(branches);
}

inline void Branch(HandFile& file, uint32_t uid, const char* name, const std::vector<int32_t>& items,
                   const std::vector<int32_t>& enter, const std::vector<int32_t>& exit) {
    Bytes& s1 = file.mSection1;
    BasePart(file, {3, uid});
    s1.StringBlock(name);
    s1.ListBlock(items);
    s1.U32(0); // mEnterItemID
    s1.U32(0); // mExitItemID
    s1.ListBlock(enter);
    s1.ListBlock(exit);
    s1.StringBlock(""); // mEnterScript
    s1.StringBlock(""); // mExitScript
    s1.Bool(true);      // mPersistBGChore
}

inline void Item(HandFile& file, uint32_t uid, const char* name, const std::vector<int32_t>& exchanges,
                 int32_t exitTrigger = 0, bool cutscene = false, uint64_t userData = 0,
                 int32_t displayText = -1, const char* dependsOn = "") {
    Bytes& s1 = file.mSection1;
    BasePart(file, {2, uid}, dependsOn);
    s1.ListBlock(exchanges);
    s1.StringBlock(name);
    s1.IntBlock(static_cast<uint32_t>(displayText)); // mDispTextProxy (-1: none)
    s1.IntBlock(0);                                  // mPlaybackMode: sequential_looping
    s1.StringBlock("");                              // mEnterScript
    s1.StringBlock("");                              // mExitScript
    s1.U32(static_cast<uint32_t>(exitTrigger));
    s1.StringBlock(""); // mBranchLink
    s1.Bool(true);      // mbSpoken
    s1.Bool(false);     // mbFallbackModeOn
    s1.U32(0);          // mFallbackInput
    s1.Bool(false);     // mbResetCurExchangeOnBranchReEntry
    s1.Bool(true);      // mbAllowAutoActing
    s1.Bool(cutscene);  // mbCutscene
    s1.HandleBlock(0);  // mhTexture: none
    s1.U64(userData);   // mUserData
    file.mSymbols += 2;
}

// elems: pairs {id, type}; a note element brings one note of that id, named "Direction".
inline void Exchange(HandFile& file, uint32_t uid, const std::vector<std::pair<int32_t, int32_t>>& elems,
                     uint64_t chore = 0) {
    Bytes& s1 = file.mSection1;
    BasePart(file, {1, uid});
    size_t block = s1.Begin(); // mElems
    s1.U32(static_cast<uint32_t>(elems.size()));
    int32_t notes = 0;
    for (const auto& [id, type] : elems) {
        s1.U32(static_cast<uint32_t>(id));
        s1.U32(static_cast<uint32_t>(type));
        notes += type == 2 ? 1 : 0;
    }
    s1.End(block);
    s1.StringBlock("");       // mBranchLink
    s1.StringBlock("");       // mEnterScript
    s1.StringBlock("");       // mExitScript
    s1.IntBlock(0xFFFFFFFFu); // mDispTextProxy: none
    s1.U32(0);                // mExitTrigger
    s1.HandleBlock(chore);    // mhChore
    s1.HandleBlock(0);        // mhTexture
    file.mSymbols += 2;
    block = s1.Begin();                            // mNotes
    s1.IntBlock(static_cast<uint32_t>(notes + 1)); //   Baseclass_UID::Generator: the next id
    s1.U32(static_cast<uint32_t>(notes));          //   the note count
    for (const auto& [id, type] : elems) {
        if (type != 2) {
            continue;
        }
        s1.IntBlock(1);                         //     Baseclass_UID::Generator: no entries yet
        s1.IntBlock(static_cast<uint32_t>(id)); //     Baseclass_UID::Owner: the note's id
        s1.StringBlock("Direction");            //     mName
        s1.U32(0);                              //     no entries
    }
    s1.End(block);
}

inline void Line(HandFile& file, uint32_t uid, int32_t languageID) {
    BasePart(file, {0, uid});
    file.mSection1.IntBlock(static_cast<uint32_t>(languageID));
}

inline void Text(HandFile& file, uint32_t uid, const char* name, int32_t languageID) {
    BasePart(file, {5, uid});
    file.mSection1.StringBlock(name);
    file.mSection1.IntBlock(static_cast<uint32_t>(languageID));
}

inline void Keys(HandFile& file, const std::vector<int32_t>& keys) {
    for (int32_t key : keys) {
        file.mSection1.U32(static_cast<uint32_t>(key));
    }
}

inline HandFile MakeSection1(const FileOptions& options = {}) {
    HandFile file;
    Bytes& s1 = file.mSection1;
    const bool extra = options.mbUnreferenced;
    const bool program = options.mbProgramGame;
    const uint32_t more = program ? 1u : 0u;
    const bool mirror = options.mMirrorDependsOn != nullptr;
    // The resource's members.
    for (uint32_t counter : {3u, 4u, 6u, 4u + more, 4u + more, 2u, 1u}) {
        s1.U32(counter);
    }
    s1.ListBlock({1, 2}); // mDialogs
    s1.ListBlock({5});    // mSoloItems
    s1.ListBlock({1});    // mTexts
    s1.U32(7);            // mProjectID
    s1.StringBlock("dlg/path");
    s1.U32(9); // mTaskID
    file.mCountsAt = s1.mData.size();
    const uint32_t texts = (extra ? 2u : 1u) + (options.mbRepeatedKey ? 1u : 0u);
    const uint32_t branches = (extra ? 4u : 3u) + (options.mbRepeatedBranch ? 1u : 0u);
    for (uint32_t count : {extra ? 3u : 2u, branches, (extra ? 7u : 5u) + (mirror ? 1u : 0u),
                           (extra ? 4u : 3u) + more, (extra ? 4u : 3u) + more, texts}) {
        s1.U32(count);
    }
    // Dialogs.
    Keys(file, extra ? std::vector<int32_t>{1, 2, 7} : std::vector<int32_t>{1, 2});
    Dialog(file, 100, "intro", {1, 2}, true);
    Dialog(file, 200, "outro", {3});
    if (extra) {
        Dialog(file, 700, "lost", {});
    }
    // Branches.
    std::vector<int32_t> branchKeys =
        extra ? std::vector<int32_t>{1, 2, 3, 9} : std::vector<int32_t>{1, 2, 3};
    if (options.mbRepeatedBranch) {
        branchKeys.insert(branchKeys.begin() + 2, 3);
    }
    Keys(file, branchKeys);
    Branch(file, 110, "START", {2, 3}, {1}, {4});
    Branch(file, 120, "branch 1", mirror ? std::vector<int32_t>{6} : std::vector<int32_t>{}, {}, {});
    if (options.mbRepeatedBranch) {
        Branch(file, 0x80000001u, "START", {5}, {}, {});
    }
    Branch(file, 210, "START", {}, {}, {});
    if (extra) {
        Branch(file, 900, "stray", {10}, {}, {});
    }
    // Items.
    std::vector<int32_t> itemKeys = {1, 2, 3, 4, 5};
    if (mirror) {
        itemKeys.push_back(6);
    }
    if (extra) {
        itemKeys.insert(itemKeys.end(), {10, 11});
    }
    Keys(file, itemKeys);
    Item(file, 111, "Enter 1", {1});
    Item(file, 112, "item 1", {2}, 0, false, 0, program ? 1006 : -1, options.mItem2DependsOn);
    Item(file, 113, "choice two", program ? std::vector<int32_t>{4} : std::vector<int32_t>{}, 2, false, 0,
         program ? 1007 : -1, options.mItem3DependsOn);
    Item(file, 114, "Exit 1", {});
    Item(file, 300, "solo", {3}, 0, true, Symbol("tag").GetCRC());
    if (mirror) {
        Item(file, 115, "mirror", {}, 0, false, 0, -1, options.mMirrorDependsOn);
    }
    if (extra) {
        Item(file, 1000, "of the stray branch", {});
        Item(file, 1100, "nobody's", {});
    }
    // Exchanges.
    std::vector<int32_t> exchangeKeys =
        extra ? std::vector<int32_t>{1, 2, 3, 12} : std::vector<int32_t>{1, 2, 3};
    if (program) {
        exchangeKeys.push_back(4);
    }
    Keys(file, exchangeKeys);
    Exchange(file, 121,
             options.mbNoNote ? std::vector<std::pair<int32_t, int32_t>>{{1, 1}}
                              : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}},
             options.mEnterChore);
    if (options.mbMissingLine) {
        Exchange(file, 122, {{9, 1}, {2, 1}}, Symbol("talk.chore").GetCRC());
    } else {
        Exchange(file, 122, {{2, 1}}, Symbol("talk.chore").GetCRC());
    }
    Exchange(file, 301, {{3, 1}});
    if (extra) {
        Exchange(file, 1200, {{13, 1}});
    }
    if (program) {
        Exchange(file, 123, {{4, 1}});
    }
    // Lines.
    file.mLinesAt = s1.mData.size();
    std::vector<int32_t> lineKeys = extra ? std::vector<int32_t>{1, 2, 3, 13} : std::vector<int32_t>{1, 2, 3};
    if (program) {
        lineKeys.push_back(4);
    }
    Keys(file, lineKeys);
    Line(file, 131, 1001);
    Line(file, 132, 1002);
    Line(file, 302, 1003);
    if (extra) {
        Line(file, 1300, 1005);
    }
    if (program) {
        Line(file, 133, 1005);
    }
    // Texts.
    std::vector<int32_t> textKeys = extra ? std::vector<int32_t>{1, 8} : std::vector<int32_t>{1};
    if (options.mbRepeatedKey) {
        textKeys.push_back(1);
    }
    Keys(file, textKeys);
    std::string title = "title";
    if (title.size() < options.mTitleLength) {
        title.resize(options.mTitleLength, 'x');
    }
    Text(file, 400, title.c_str(), 1004);
    if (extra) {
        Text(file, 800, "unlisted", 1006);
    }
    if (options.mbRepeatedKey) {
        Text(file, 401, "subtitle", 1007);
    }
    return file;
}

// The whole file around a section 1 (cut to keep bytes when given) with symbols text entries.
inline std::vector<uint8_t> FileOf(const Bytes& section1, int32_t symbols, size_t keep = SIZE_MAX) {
    Bytes s1;
    s1.mData.assign(section1.mData.begin(), section1.mData.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                         keep, section1.mData.size())));
    Bytes s2;
    for (int32_t entry = 0; entry < symbols; ++entry) {
        s2.U32(0);
    }
    return hand_made_stream::StreamFile(ResourceClasses(), s1, s2);
}

inline std::vector<uint8_t> HandMadeFile(const FileOptions& options = {}) {
    const HandFile file = MakeSection1(options);
    return FileOf(file.mSection1, file.mSymbols);
}

// fieldByField false reads every element through its class's description.
inline int32_t Read(const std::vector<uint8_t>& bytes, DialogResource& resource, bool fieldByField = true) {
    const char* failure = nullptr;
    const Ptr<DataStream> file = LegacyDialogFuzz::StreamOf(bytes.data(), bytes.size());
    const int32_t result = fieldByField
                               ? LegacyDialogFuzz::ReadResource(file, resource, failure)
                               : LegacyDialogFuzz::ReadResourceThroughDescriptions(file, resource, failure);
    EXPECT_EQ(failure, nullptr);
    return result;
}

inline std::vector<uint8_t> Write(DialogResource& resource) {
    return LegacyDialogFuzz::WriteResource(resource);
}

} // namespace legacy_dialog_test
