// The dialog text the text objects show, through the hook start-up installs: a dialog tree's
// Text node of the name asked (letters A to Z folded; a node of another kind or a missing name
// answers nothing and leaves the text alone), its markup stripped only when asked; a legacy
// dialog resource's text of that name in its list's order, from the active language database;
// empty and unloadable handles answer nothing.
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Dialog/DialogTextSource.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/LegacyDialog/DialogLine.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Render/Text/DialogTextHook.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dialog_text_source_test {

using dlg_test::AddNode;

class DialogTextSourceTest : public dlg_test::DlgFixture {
protected:
    void SetUp() override {
        DlgFixture::SetUp();
        LocalizationTypes::RegisterLocalizationTypes();
        LegacyDialogTypes::RegisterLegacyDialogTypes();
        DialogTextSource::Install();
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<DialogTextSource>/");

        // The tree's own language lines (a live database, as a loaded tree's is).
        mDatabase.miUniqueID = 5151;
        AddRecord(201, "[aside] The north gate {pause} ");
        AddRecord(202, "second caption");
        mDatabase.AddToLiveList();
        auto* tree = new Dlg();
        tree->mName = "captions.dlog";
        AddNode<DlgNodeStart>(*tree, 0x10, "gate", 0, 0x11, true);
        AddNode<DlgNodeText>(*tree, 0x11, "gate", 0x10, 0x12)->mLangResProxy.mID = 201;
        AddNode<DlgNodeText>(*tree, 0x12, "caption", 0x11, 0x13)->mLangResProxy.mID = 202;
        AddNode<DlgNodeText>(*tree, 0x13, "unrecorded", 0x12, 0)->mLangResProxy.mID = 999;
        tree->RebuildChildOwnerMap();
        mTree = CacheLoaded("captions.dlog", tree);

        // The legacy resource's texts, in list order, over an active language database.
        LanguageDatabase database;
        database.mName = "english";
        for (const auto& [id, text] :
             {std::pair<int32_t, const char*>{1004, "Chapter One"}, {1005, "Later"}}) {
            LanguageResource& record = database.mLanguageResources[id];
            record.SetId(id);
            record.SetText(String(text));
        }
        mpLocation->Put(
            "english.langdb",
            MetaSerializeTestSupport::Write(&database, GetMetaClassDescription<LanguageDatabase>()).mFile);
        LanguageDatabase::SetActive(String("english.langdb"));
        auto* resource = new DialogResource();
        for (const auto& [name, id] :
             {std::pair<const char*, int32_t>{"Title", 1004}, {"title", 1005}, {"Epilogue", 1005}}) {
            DialogText* text = resource->CreateText();
            text->mName = name;
            text->GetLangResProxy().SetLangID(id);
        }
        mLegacy = CacheLoaded("book.dlg", resource);
    }
    void TearDown() override {
        DialogTextHook::Install(nullptr);
        DialogTextHook::InstallMarkupStrip(nullptr);
        LanguageDatabase::ReleaseActive();
        mDatabase.RemoveFromLiveList();
        DlgFixture::TearDown();
        mpLocation.reset();
    }

    void AddRecord(uint32_t id, const char* text) {
        LanguageRes& record = mDatabase.EditResources()[static_cast<ULong32>(id)];
        record.mID = id;
        LanguageResLocal local;
        local.mText = text;
        record.mLocalData.Push(local);
    }

    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
    LanguageDB mDatabase;
    HandleBase mTree;
    HandleBase mLegacy;
};

TEST_F(DialogTextSourceTest, TheHookAnswersTreeNodesAndLegacyTextsByName) {
    struct Case {
        const char* mWhat;
        HandleBase mDialog;
        const char* mName;
        bool mFound;
        const char* mText;
    };
    const HandleBase missing(Handle<Dlg>("absent.dlog"));
    for (const Case& c : {
             Case{"the Text node, not the Start node of that name", mTree, "gate", true,
                  "[aside] The north gate {pause} "},
             Case{"a name in other case", mTree, "CAPTION", true, "second caption"},
             Case{"a Text node without its line: found, empty", mTree, "unrecorded", true, ""},
             Case{"no node of that name", mTree, "nowhere", false, "untouched"},
             Case{"the first legacy text of that name in list order", mLegacy, "TITLE", true, "Chapter One"},
             Case{"a later legacy text", mLegacy, "epilogue", true, "Later"},
             Case{"no legacy text of that name", mLegacy, "prologue", false, "untouched"},
             Case{"an empty handle", HandleBase(), "gate", false, "untouched"},
             Case{"a dialog nothing holds", missing, "gate", false, "untouched"},
         }) {
        SCOPED_TRACE(c.mWhat);
        String text("untouched");
        EXPECT_EQ(DialogTextHook::FindNodeText(c.mDialog, DialogNodeName(String(c.mName)), text), c.mFound);
        EXPECT_EQ(std::string(text.c_str()), c.mText);
    }
}

// An overlay's data keeps a node's name only as its Symbol: that names a tree's node, but a
// legacy text is matched by its name's text.
TEST_F(DialogTextSourceTest, ANameKnownOnlyByItsSymbolFindsTreeNodesOnly) {
    String text("untouched");
    EXPECT_TRUE(DialogTextHook::FindNodeText(mTree, DialogNodeName(Symbol("Caption")), text));
    EXPECT_EQ(std::string(text.c_str()), "second caption");
    text = String("untouched");
    EXPECT_FALSE(DialogTextHook::FindNodeText(mLegacy, DialogNodeName(Symbol("title")), text));
    EXPECT_EQ(std::string(text.c_str()), "untouched");
}

TEST_F(DialogTextSourceTest, ATreesMarkupIsStrippedOnlyWhenAsked) {
    String text;
    ASSERT_TRUE(DialogTextHook::FindNodeText(mTree, DialogNodeName(String("gate")), text));
    DialogTextHook::StripNodeMarkup(text);
    EXPECT_EQ(std::string(text.c_str()), "The north gate");

    // Without the dialog code installed a node has no text and the strip changes nothing.
    DialogTextHook::Install(nullptr);
    DialogTextHook::InstallMarkupStrip(nullptr);
    String untouched("[kept]");
    EXPECT_FALSE(DialogTextHook::FindNodeText(mTree, DialogNodeName(String("gate")), untouched));
    DialogTextHook::StripNodeMarkup(untouched);
    EXPECT_EQ(std::string(untouched.c_str()), "[kept]");
}

} // namespace dialog_text_source_test
