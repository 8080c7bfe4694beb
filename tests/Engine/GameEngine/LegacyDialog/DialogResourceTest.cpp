// The dialog resource in memory: keys and their wrap, lookups, the element base (rules, style
// guides, background chores, the visibility branch), dialogs and branches with their names and
// copies, exchanges, items, lines and texts, the authoring operations, and the language
// references over an active language database.
#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Scene/Rules/Rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace legacy_dialog_test {
namespace {

// Gives each test a fresh in-memory location beside the base fixture, so that a language database
// can be stored as bytes and then loaded by name like a real resource. SetUp builds the base
// first, and TearDown releases in the opposite direction: language database, base, location.
class DialogResourceTest : public LegacyDialogFixture {
protected:
    void SetUp() override {
        LegacyDialogFixture::SetUp();
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<LegacyDialogResource>/");
    }
    void TearDown() override {
        // The active database is static state that outlives a single test. It is let go first,
        // while the base fixture and the location are both still up, so that its lines do not
        // reach a later test.
        LanguageDatabase::ReleaseActive();
        LegacyDialogFixture::TearDown();
        mpLocation.reset(); // after the cache, whose records point at it
    }

    // Activates a language database holding lines id -> {prefix, text}.
    void ActivateLanguage(const std::vector<std::tuple<int32_t, const char*, const char*>>& lines) {
        // Works in two steps: a local database is serialized into the location as
        // "english.langdb", then activated by that name. The tests therefore read the loaded copy,
        // and the local one can go at the end of the call.
        LanguageDatabase database;
        database.mName = "english";
        for (const auto& [id, prefix, text] : lines) {
            // The id goes in twice, as the map key that creates the record and as the record's own
            // id, so both have to be the same number.
            LanguageResource& record = database.mLanguageResources[id];
            record.SetId(id);
            record.SetPrefix(String(prefix));
            record.SetText(String(text));
        }
        mpLocation->Put("english.langdb",
                        MetaSerializeTestSupport::Write(&database, Type<LanguageDatabase>()).mFile);
        LanguageDatabase::SetActive(String("english.langdb"));
        // A fatal assertion in a helper returns from the helper alone. After a failure here the
        // calling test still runs on, and its later failures are then only consequences of this
        // one.
        ASSERT_FALSE(LanguageDatabase::GetActiveHandle().IsEmpty());
        ASSERT_NE(LanguageDatabase::GetActiveHandle().GetObject(), nullptr);
    }

    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
};

// --- Keys ------------------------------------------------------------------------------------

TEST_F(DialogResourceTest, KeysSkipThoseInUseStayOnTheKeyGivenAndWrapAfterTheLargest) {
    // The three counters start at mCounter and the keys in mTaken are occupied. The search begins
    // at the counter and steps past taken keys: from 1 with 1 and 2 taken it gives 3. After
    // INT32_MAX it goes on at 1, not at 0 or a negative number, and if 1 is taken too it gives 2.
    struct Case {
        const char* mWhat;
        int32_t mCounter;
        std::vector<int32_t> mTaken;
        int32_t mExpected;
    };
    for (const Case& c : {Case{"new resource", 1, {}, 1}, Case{"1 and 2 taken", 1, {1, 2}, 3},
                          Case{"largest taken", INT32_MAX, {INT32_MAX}, 1},
                          Case{"largest and 1 taken", INT32_MAX, {INT32_MAX, 1}, 2}}) {
        SCOPED_TRACE(c.mWhat);
        DialogResource resource;
        resource.miNextDialogID = c.mCounter;
        resource.miNextLineID = c.mCounter;
        resource.miNextExchangeID = c.mCounter;
        // The elements are placed under chosen keys instead of being created, so that dialogs,
        // lines and exchanges have the same gaps and one expected key serves the three kinds.
        for (int32_t key : c.mTaken) {
            resource.SetDialog(key, new DialogDialog());
            resource.SetLine(key, new DialogLine(&resource));
            resource.SetExchange(key, new DialogExchange(&resource));
        }
        EXPECT_EQ(resource.NextDialogID(), c.mExpected);
        EXPECT_EQ(resource.miNextDialogID, c.mExpected);
        // The counter stays on the key it gave until that key is taken.
        EXPECT_EQ(resource.NextDialogID(), c.mExpected);
        // Creating an element takes the key, unlike asking for the next one. The line and the
        // exchange can both get the same key because each kind counts for itself.
        EXPECT_EQ(resource.CreateLine(nullptr), c.mExpected);
        EXPECT_EQ(resource.CreateExchange(nullptr), c.mExpected);
        // The line created above now holds the expected key, so the next line moves on by one:
        // with 1 and 2 taken the two lines get 3 and 4.
        EXPECT_EQ(resource.CreateLine(nullptr), c.mExpected == INT32_MAX ? 1 : c.mExpected + 1);
    }
}

// Unlike dialog keys, a chore id is used up by the call that returns it, so two calls in a row
// give different numbers. The counter steps before it answers, which is why a new resource begins
// at 2 and INT32_MAX is followed by 1.
TEST_F(DialogResourceTest, ChoreIdsCountFromTwoAndWrap) {
    DialogResource resource;
    EXPECT_EQ(resource.NextChoreID(), 2);
    EXPECT_EQ(resource.NextChoreID(), 3);
    resource.miNextChoreID = INT32_MAX;
    EXPECT_EQ(resource.NextChoreID(), 1);
}

// Several elements may share a uid, above all 0, which new ones have until they are given one. The
// walk then decides by kind: dialogs before branches before items. The item is created first here
// and still comes last, so the order of creation between kinds does not matter.
TEST_F(DialogResourceTest, UniqueIdLookupTakesTheFirstInKindAndKeyOrder) {
    DialogResource resource;
    DialogItem* item = resource.CreateSoloItem();
    DialogDialog* dialog = resource.CreateDialog();
    // The dialog's start branch and the item have uid 0: the branch comes first in the walk.
    EXPECT_EQ(resource.FindElementByUID(0), dialog);
    // Takes the dialog out of the tie on 0, which leaves the branch as the next in the walk.
    dialog->mUID = 5;
    EXPECT_EQ(resource.FindElementByUID(0), dialog->GetBranchAt(0));
    dialog->GetBranchAt(0)->mUID = 7;
    item->mUID = 7;
    EXPECT_EQ(resource.FindElementByUID(7), dialog->GetBranchAt(0));
    EXPECT_EQ(resource.FindElementByUID(99), nullptr);
    // The branch has uid 7 as well, but this lookup goes through items alone, so it reaches the
    // item that the general lookup could not.
    EXPECT_EQ(resource.FindItemByUID(7), item);
    EXPECT_EQ(resource.FindSoloItem(item->mName, false), item);
}

// --- Element base ----------------------------------------------------------------------------

TEST_F(DialogResourceTest, EmptyRulesAreDroppedAndEmptyStyleGuideListsKeptWhenStored) {
    DialogResource resource;
    DialogText* text = resource.CreateText();
    text->mUID = 1;
    // Creates a rule with nothing in it. Having a rule object is not enough for it to be stored.
    text->GetOrCreateRule();
    ASSERT_TRUE(text->HasRule());
    text->GetOrCreateStyleGuideRefs();
    // Writing changes the resource being written: the empty rule is removed from the text in
    // memory, not just left out of the file. A pointer to that rule taken before the write must
    // not be used after it.
    const std::vector<uint8_t> file = Write(resource);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(text->HasRule());
    EXPECT_EQ(text->GetRule(), nullptr);
    EXPECT_TRUE(text->mbHasStyleGuides);
    DialogResource back;
    ASSERT_EQ(Read(file, back), MetaOpResult_Succeed);
    DialogText* read = back.GetTextAt(0);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->HasRule());
    // An empty style guide list comes back as a list of size 0, not as null, so "has an empty
    // list" and "has no list" stay different across a write and a read.
    ASSERT_NE(read->GetStyleGuideRefs(), nullptr);
    EXPECT_EQ(read->GetStyleGuideRefs()->GetSize(), 0);
}

TEST_F(DialogResourceTest, AnElementReadWithoutUniqueIdMarksTheStreamConverted) {
    // Both 0 and 0xFFFFFFFF count as having no unique id, while 12 is an ordinary one.
    for (const uint32_t uid : {0u, 0xFFFFFFFFu, 12u}) {
        SCOPED_TRACE(uid);
        DialogLine line;
        line.mUID = uid;
        const auto written = MetaSerializeTestSupport::Write(&line, Type<DialogLine>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        DialogLine back;
        const auto read = MetaSerializeTestSupport::Read(written.mFile, &back, Type<DialogLine>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        // A missing id is no read error: the result is Succeed in the three cases, and just the
        // stream flag tells the caller that the element was changed on reading.
        EXPECT_EQ((read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember) != 0, uid != 12u);
    }
}

// The argument says whether the parent may answer when the element has no chore of its own. The
// search goes up one level and stops, so a branch sees its dialog's chore but an item in that
// branch does not.
TEST_F(DialogResourceTest, BackgroundChoreComesFromTheElementOrItsDirectParentOnly) {
    DialogResource resource;
    DialogDialog* dialog = resource.CreateDialog();
    DialogBranch* branch = dialog->GetStartBranch();
    DialogItem* item = branch->AddNewItem();
    dialog->mUID = 1;
    branch->mUID = 2;
    item->mUID = 3;
    dialog->LinkChildren();
    const HandleBase chore = CacheLoaded("background.chore", new Chore());
    dialog->mhBackgroundChore = Handle<Chore>(chore);
    // Only the dialog, two levels up, has one.
    EXPECT_TRUE(item->GetBackgroundChore(true).IsEmpty());
    EXPECT_FALSE(branch->GetBackgroundChore(true).IsEmpty());
    // Now the item's direct parent has the chore. The item gets it when the parent may answer and
    // still gets nothing when it may not.
    branch->mhBackgroundChore = Handle<Chore>(chore);
    EXPECT_EQ(item->GetBackgroundChore(true).GetHandleObjectInfo(), chore.GetHandleObjectInfo());
    EXPECT_TRUE(item->GetBackgroundChore(false).IsEmpty());
    // A chore that does not load counts as none.
    item->mhBackgroundChore = Handle<Chore>("missing.chore");
    EXPECT_EQ(item->GetBackgroundChore(true).GetHandleObjectInfo(), chore.GetHandleObjectInfo());
}

TEST_F(DialogResourceTest, VisibilityBranchIsFoundIgnoringCaseThroughTheCachedResource) {
    auto* resource = new DialogResource();
    // The dependent item looks its resource up by this name, so it has to match the name the
    // resource is cached under below. Until it is cached the lookup finds nothing, although the
    // item belongs to a living resource.
    resource->mResourceName = "visibility.dlg";
    DialogDialog* dialog = resource->CreateDialog();
    DialogItem* choice = dialog->GetStartBranch()->AddNewItem();
    DialogItem* dependent = resource->CreateSoloItem();
    // The branch itself is called "START"; the lower case spelling checks that the comparison
    // ignores case.
    dependent->mDependentVisBranch = "start";
    // Not in the cache: nothing to depend on.
    EXPECT_TRUE(dependent->IsDependentVisBranchVisible());
    CacheLoaded("visibility.dlg", resource);
    EXPECT_TRUE(dependent->IsDependentVisBranchVisible());
    // The choice is the one item of the start branch. As a fallback it no longer counts as an
    // ordinary visible choice, so the branch has nothing to show and the dependent item is hidden
    // with it.
    choice->mbFallbackModeOn = true;
    EXPECT_FALSE(dependent->IsDependentVisBranchVisible());
    // A name that matches no branch hides the item, whereas an empty name means no dependency and
    // leaves it visible. A resource that is not cached also leaves it visible, so the two kinds of
    // failed lookup give opposite answers.
    dependent->mDependentVisBranch = "nowhere";
    EXPECT_FALSE(dependent->IsDependentVisBranchVisible());
    dependent->mDependentVisBranch = "";
    EXPECT_TRUE(dependent->IsDependentVisBranchVisible());
}

TEST_F(DialogResourceTest, CopyOntoItselfChangesNothingAndACopyHasNoUniqueId) {
    DialogResource resource;
    DialogItem* item = resource.CreateSoloItem();
    item->mUID = 9;
    item->mDependentVisBranch = "START";
    item->AddExchange()->AddLine();
    // A copy normally clears the uid and makes new exchanges and lines. Onto itself it must do
    // neither, or the item would lose its own content: uid 9, one exchange and one line have to
    // remain.
    item->CopyFrom(*item);
    EXPECT_EQ(item->mUID, 9u);
    EXPECT_EQ(item->GetNumExchanges(), 1);
    EXPECT_EQ(resource.mResLines.size(), 1u);
    DialogItem* copy = resource.DuplicateSoloItem(*item);
    EXPECT_EQ(copy->mUID, 0u);
    EXPECT_EQ(copy->mDependentVisBranch, "START");
}

TEST_F(DialogResourceTest, NewElementsTakeTheirDefaultsFromThePreferences) {
    struct Case {
        const char* mWhat;
        // Fills the preferences for the case; null means that no preference set is installed at
        // all.
        std::function<void(PropertySet&)> mSet;
        int32_t mMode;
        bool mPersist;
    };
    const std::vector<Case> cases = {
        {"no preferences", nullptr, 0, true},
        {"a mode and no persistence",
         [](PropertySet& set) {
             // The preference has to be stored as the enum class itself. The last case stores the
             // plain integer 4 under the same key and the item keeps mode 0.
             DialogItem::EnumPlaybackMode mode;
             mode.mVal = DialogItem::eShuffleDieOff;
             set.SetKeyValue(Symbol("Default Item Playback Mode"), mode);
             set.SetKeyValue(Symbol("Default Branch Background Chore Persist Across Jumps"), false);
         },
         DialogItem::eShuffleDieOff, false},
        {"values of other classes",
         [](PropertySet& set) {
             set.SetKeyValue(Symbol("Default Item Playback Mode"), int32_t{4});
             // An int32_t 0 is not read as a bool false: a value of another class is ignored, so
             // the branch keeps its default of true.
             set.SetKeyValue(Symbol("Default Branch Background Chore Persist Across Jumps"), int32_t{0});
         },
         0, true},
    };
    int32_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        if (c.mSet) {
            auto* preferences = new PropertySet();
            c.mSet(*preferences);
            // Each set is cached under a name of its own, "preferences1.prop" and then
            // "preferences2.prop", so that a case cannot pick up the set of the case before it.
            GameEngine::GetPreferences() = Handle<PropertySet>(
                CacheLoaded("preferences" + std::to_string(++made) + ".prop", preferences));
        }
        DialogResource resource;
        DialogDialog* dialog = resource.CreateDialog();
        // The preferences are applied by the calls that add new elements, not by the constructors.
        // Elements that are constructed directly, as below, keep the fixed defaults.
        EXPECT_EQ(dialog->GetStartBranch()->AddNewItem()->mPlaybackMode.mVal, c.mMode);
        EXPECT_EQ(dialog->AddNewBranch()->mPersistBGChore, c.mPersist);
        // Read elements take what the file says, not the preferences.
        EXPECT_EQ(DialogItem().mPlaybackMode.mVal, 0);
        EXPECT_TRUE(DialogBranch().mPersistBGChore);
        // The preferences handle is shared by the whole program, so it is emptied after each case;
        // otherwise elements made by later cases or tests would take these defaults.
        GameEngine::GetPreferences().Clear();
    }
}

TEST_F(DialogResourceTest, DefaultPropertySetsAreFoundOnceRegistered) {
    DialogResource resource;
    DialogItem* item = resource.CreateSoloItem();
    DialogText* text = resource.CreateText();
    EXPECT_TRUE(item->GetDefaultPropsHandle().IsEmpty());
    CreateDefaultElementPropertySets();
    // The same item that answered with an empty handle before now finds the set, so the earlier
    // empty answer was not remembered and the sets may be registered after elements exist.
    EXPECT_FALSE(item->GetDefaultPropsHandle().IsEmpty());
    EXPECT_EQ(item->GetDefaultPropsHandle().GetObject(), DialogItem::GetDefaultProps().GetObject());
    EXPECT_FALSE(DialogLine::GetDefaultProps().IsEmpty());
    EXPECT_FALSE(DialogExchange::GetDefaultProps().IsEmpty());
    EXPECT_FALSE(DialogDialog::GetDefaultProps().IsEmpty());
    // Texts have none.
    EXPECT_TRUE(text->GetDefaultPropsHandle().IsEmpty());
}

// --- Dialogs and branches --------------------------------------------------------------------

TEST_F(DialogResourceTest, NewDialogsStartWithStartAndNewElementsTakeTheSmallestFreeNumber) {
    DialogResource resource;
    DialogDialog* dialog = resource.CreateDialog();
    EXPECT_EQ(dialog->mName, "dialog 1");
    ASSERT_EQ(dialog->mBranches.GetSize(), 1);
    EXPECT_EQ(dialog->GetBranchAt(0)->mName, "START");
    EXPECT_EQ(dialog->GetStartBranch(), dialog->GetBranchAt(0));
    // The start branch is recognised by its name without regard to case, so respelling it does not
    // cost the dialog its start.
    dialog->GetBranchAt(0)->mName = "Start";
    EXPECT_EQ(dialog->GetStartBranch(), dialog->GetBranchAt(0));
    for (const char* expected : {"branch 1", "branch 2", "branch 3"}) {
        EXPECT_EQ(dialog->AddNewBranch()->mName, expected);
    }
    DialogBranch* branch = dialog->GetBranchAt(1);
    DialogItem* first = branch->AddNewItem();
    EXPECT_EQ(first->mName, "item 1");
    EXPECT_EQ(branch->AddNewItem()->mName, "item 2");
    // Renaming frees the number 1. The names left are "greeting" and "item 2", so the next item
    // becomes "item 1" again and not "item 3".
    first->mName = "greeting";
    EXPECT_EQ(branch->AddNewItem()->mName, "item 1");
    // Enter and exit items have their own name prefixes, so each begins at 1 whatever the numbers
    // of the ordinary items.
    EXPECT_EQ(branch->AddNewEnterItem()->mName, "Enter 1");
    EXPECT_EQ(branch->AddNewExitItem()->mName, "Exit 1");
    // A dialog named with a capital letter still takes its number.
    dialog->mName = "Dialog 1";
    EXPECT_EQ(resource.CreateDialog()->mName, "dialog 2");
}

TEST_F(DialogResourceTest, DuplicatedBranchesAndItemsTakeDerivedNamesAndNewKeys) {
    DialogResource resource;
    DialogDialog* dialog = resource.CreateDialog();
    DialogBranch* intro = dialog->AddNewBranch();
    intro->mName = "Intro";
    // Occupies the first derived name, so that the copy of "Intro" has to go on to "Intro2".
    dialog->AddNewBranch()->mName = "Intro1";
    DialogItem* item = intro->AddNewItem();
    item->AddExchange()->AddLine();
    DialogBranch* copy = dialog->DuplicateBranch(intro);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mName, "Intro2");
    ASSERT_EQ(copy->mItems.GetSize(), 1);
    EXPECT_NE(copy->mItems[0], intro->mItems[0]);
    EXPECT_NE(copy->GetItemAt(0)->GetExchange(0), item->GetExchange(0));
    // One line belongs to the original and one to the copy: duplicating a branch goes down through
    // items and exchanges to the lines and shares none of them.
    EXPECT_EQ(resource.mResLines.size(), 2u);
    // An unknown list adds nothing.
    const size_t items = resource.mResItems.size();
    // 5 is no item list. The call has to refuse before it creates the copy, or an item that no
    // branch lists would stay in the resource; the count below checks this.
    EXPECT_EQ(intro->DuplicateItem(item, 5), nullptr);
    EXPECT_EQ(resource.mResItems.size(), items);
    DialogItem* twin = intro->DuplicateItem(item, DialogBranch::eList_Exit);
    ASSERT_NE(twin, nullptr);
    // The number is added behind the whole source name and not counted up within it, so "item 1"
    // gives "item 11", not "item 2".
    EXPECT_EQ(twin->mName, "item 11");
    EXPECT_EQ(intro->GetExitItemAt(0), twin);
}

TEST_F(DialogResourceTest, MovesReportWhetherTheyMoved) {
    DialogResource resource;
    DialogDialog* dialog = resource.CreateDialog();
    DialogBranch* start = dialog->GetStartBranch();
    DialogItem* a = start->AddNewItem();
    DialogItem* b = start->AddNewItem();
    // With true the element moves towards the front. The item is already first, so nothing moves
    // and the answer is false.
    EXPECT_FALSE(start->MoveItem(a, true));
    EXPECT_TRUE(start->MoveItem(a, false));
    EXPECT_EQ(start->GetItemAt(0), b);
    // The child moves of the base answer true when the child is listed, even at an end.
    EXPECT_TRUE(dialog->MoveChild(dialog->mBranches[0], true));
    EXPECT_FALSE(dialog->MoveChild(99, true));
    DialogExchange* first = a->AddExchange();
    a->AddExchange();
    EXPECT_TRUE(a->MoveChild(a->mExchanges[0], true));
    // Same exchange and same place as in the call before, but the answer is false: MoveExchange
    // tells whether the order changed, while MoveChild tells whether the key is in the list.
    EXPECT_FALSE(a->MoveExchange(first, true));
    EXPECT_FALSE(a->MoveChild(77, true));
    // Top-level lists.
    DialogDialog* second = resource.CreateDialog();
    EXPECT_FALSE(resource.MoveDialog(dialog, true));
    EXPECT_TRUE(resource.MoveDialog(dialog, false));
    EXPECT_EQ(resource.GetDialogAt(0), second);
    second->mUID = 44;
    // Top-level moves go by uid, not by key. The list is second, dialog at this point, so moving
    // uid 44 back puts it at index 1.
    EXPECT_TRUE(resource.MoveTopLevel(44, false));
    EXPECT_EQ(resource.GetDialogAt(1), second);
    EXPECT_FALSE(resource.MoveTopLevel(45, false));
}

TEST_F(DialogResourceTest, OlderSingleEnterAndExitItemsFoldIntoTheirLists) {
    struct Case {
        std::vector<int32_t> mEnterItems;
        std::vector<int32_t> mExpected;
    };
    // The old single item 7 joins the list unless it is there already: an empty list becomes {7},
    // {7} stays as it is, and {3} becomes {3, 7} with the old item at the end.
    for (const Case& c : {Case{{}, {7}}, Case{{7}, {7}}, Case{{3}, {3, 7}}}) {
        DialogBranch branch;
        branch.mEnterItemID = 7;
        for (int32_t id : c.mEnterItems) {
            branch.mEnterItems.Push(id);
        }
        const auto written = MetaSerializeTestSupport::Write(&branch, Type<DialogBranch>());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        DialogBranch back;
        const auto read = MetaSerializeTestSupport::Read(written.mFile, &back, Type<DialogBranch>());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        // The single field is cleared once its item is in the list, so the list alone says which
        // enter items the branch has.
        EXPECT_EQ(back.mEnterItemID, 0);
        EXPECT_EQ(std::vector<int32_t>(back.mEnterItems.begin(), back.mEnterItems.end()), c.mExpected);
        EXPECT_NE(read.mStreamFlags & MetaStream::kStreamFlag_ConvertedMember, 0u);
    }
}

// --- Exchanges, items, lines and texts -------------------------------------------------------

TEST_F(DialogResourceTest, LineIndexesCountOnlyLinesAmongNotes) {
    DialogResource resource;
    DialogExchange* exchange = resource.CreateSoloItem()->AddExchange();
    EXPECT_FALSE(exchange->RemoveLastLine());
    EXPECT_FALSE(exchange->RemoveLastNote());
    exchange->AddNote();
    DialogLine* first = exchange->AddLine();
    exchange->AddNote();
    DialogLine* second = exchange->AddLine();
    EXPECT_EQ(exchange->GetNumLines(), 2);
    // The elements are note, line, note, line, so line index 1 is element index 3. Code that holds
    // a line index must not use it on mElems directly.
    EXPECT_EQ(exchange->GetLine(1), second);
    // Removes element 1, the first line, and leaves note, note, line. The remaining line moves
    // from line index 1 to 0.
    exchange->RemoveLine(0);
    ASSERT_EQ(exchange->mElems.GetSize(), 3);
    EXPECT_EQ(exchange->mElems[0].mType, DialogExchange::ExchangeElem::eNote);
    EXPECT_EQ(exchange->mElems[1].mType, DialogExchange::ExchangeElem::eNote);
    EXPECT_EQ(exchange->mElems[2].mType, DialogExchange::ExchangeElem::eLine);
    // 0 stands for "not found", which works because keys start at 1. The line has left the
    // resource too, not just the exchange's list.
    EXPECT_EQ(resource.FindLineID(first), 0);
    EXPECT_EQ(exchange->GetLine(0), second);
    // Takes the last note, element 1 here, although a line stands behind it.
    EXPECT_TRUE(exchange->RemoveLastNote());
    EXPECT_EQ(exchange->mElems.GetSize(), 2);
    // Without a rule an exchange is visible.
    EXPECT_TRUE(exchange->IsVisible());
}

TEST_F(DialogResourceTest, ExchangeCopyGivesNewLinesAndKeepsNoteIds) {
    DialogResource resource;
    DialogItem* item = resource.CreateSoloItem();
    DialogExchange* source = item->AddExchange();
    source->AddLine()->mLangResProxy.mLangID = 5;
    source->AddNote();
    DialogExchange* copy = item->AddExchangeCopy(source);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->mElems.GetSize(), 2);
    // A line's id is its key in the resource, so a copied line needs a new one. A note's id refers
    // to the exchange's own mNotes, which is copied along, so it can stay the same.
    EXPECT_NE(copy->mElems[0].mID, source->mElems[0].mID);
    EXPECT_EQ(copy->GetLine(0)->mLangResProxy.mLangID, 5);
    EXPECT_EQ(copy->mElems[1].mID, source->mElems[1].mID);
    EXPECT_NE(copy->mNotes.GetNote(copy->mElems[1].mID), nullptr);
    EXPECT_EQ(source->GetLine(0)->mLangResProxy.mLangID, 5);
    EXPECT_EQ(resource.mResLines.size(), 2u);
    EXPECT_EQ(item->AddExchangeCopy(nullptr), nullptr);
}

TEST_F(DialogResourceTest, ItemCopyGivesNewExchangeAndLineKeysAndKeepsItsUserData) {
    DialogResource resource;
    DialogItem* source = resource.CreateSoloItem();
    source->mUserData = Symbol("source");
    source->mExitTrigger = 2;
    source->AddExchange()->AddLine();
    DialogItem* target = resource.CreateSoloItem();
    target->mUserData = Symbol("mine");
    // Copying replaces the content, such as the exit trigger and the exchanges, but leaves
    // mUserData alone: the target still has "mine" afterwards.
    target->CopyFrom(*source);
    EXPECT_EQ(target->mUserData, Symbol("mine"));
    EXPECT_EQ(target->mExitTrigger, 2);
    ASSERT_EQ(target->GetNumExchanges(), 1);
    EXPECT_NE(target->mExchanges[0], source->mExchanges[0]);
    EXPECT_NE(target->GetExchange(0)->mElems[0].mID, source->GetExchange(0)->mElems[0].mID);
    // Out of the list: no exchange.
    EXPECT_EQ(target->GetExchange(1), nullptr);
    EXPECT_EQ(target->GetExchange(-1), nullptr);
}

TEST_F(DialogResourceTest, DisplayNamesFollowTheirTexts) {
    ActivateLanguage({{1, "GUY", "shown text"}, {2, "GUY", "exchange text"}, {3, "GUY", "line text"}});
    DialogResource resource;
    DialogItem* item = resource.CreateSoloItem();
    item->mDispTextProxy.mLangID = 1;
    struct Case {
        const char* mName;
        const char* mExpected;
    };
    // A name made of "item" in any case and a number above 0 counts as made up, so the text is
    // shown instead, even with letters after the number as in "ITEM 9x". "item 0" and "item x"
    // give no such number and are shown as they stand. An empty name also gives way to the text.
    for (const Case& c :
         {Case{"Item 3", "shown text"}, Case{"ITEM 9x", "shown text"}, Case{"item 0", "item 0"},
          Case{"item x", "item x"}, Case{"", "shown text"}, Case{"greeting", "greeting"}}) {
        SCOPED_TRACE(c.mName);
        item->mName = c.mName;
        EXPECT_EQ(item->GetDisplayName(true), c.mExpected);
    }
    // Without its own text an item shows its first exchange's, then that exchange's first line.
    item->mName = "";
    item->mDispTextProxy.mLangID = -1;
    EXPECT_EQ(item->GetDisplayName(true), "");
    DialogExchange* exchange = item->AddExchange();
    DialogLine* line = exchange->AddLine();
    line->mLangResProxy.mLangID = 3;
    EXPECT_EQ(item->GetDisplayName(true), "line text");
    EXPECT_EQ(exchange->GetDisplayName(true), "line text");
    // The exchange now has a text of its own, which goes before that of its first line. The item,
    // which has neither name nor text, passes this answer on.
    exchange->mDispTextProxy.mLangID = 2;
    EXPECT_EQ(item->GetDisplayName(true), "exchange text");
    // A text shows its name, whatever its language line says.
    DialogText* text = resource.CreateText();
    text->mLangResProxy.mLangID = 1;
    EXPECT_EQ(text->GetDisplayName(true), "text 1");
}

TEST_F(DialogResourceTest, ActingCommandCheckReportsEachCommandThatFails) {
    ActivateLanguage({{1, "GUY", "plain words"}, {2, "GUY", "{slightly happy} hello {alias nothing} there"}});
    DialogResource resource;
    DialogExchange* exchange = resource.CreateSoloItem()->AddExchange();
    DialogLine* plain = exchange->AddLine();
    // Starts with old content to show that the check empties the report even when it finds nothing
    // to complain about.
    String report("stale");
    plain->mLangResProxy.mLangID = 1;
    EXPECT_TRUE(plain->CheckActingCommands(report));
    EXPECT_EQ(report, "");
    // A line with text of its own is checked as it stands, without a refresh.
    plain->mLangResProxy.mLangID = 2;
    EXPECT_TRUE(plain->CheckActingCommands(report));
    DialogLine* line = exchange->AddLine();
    line->mLangResProxy.mLangID = 2;
    // This line has no text yet, so the check fetches that of id 2. Each command in braces that
    // cannot be parsed is listed without its braces, in the order of the text; the spoken words
    // around them are not reported.
    EXPECT_FALSE(line->CheckActingCommands(report));
    EXPECT_EQ(report, "The following acting commands failed to parse:\n"
                      "-----------------------------------------------------\n"
                      "- slightly happy\n"
                      "- alias nothing\n");
}

TEST_F(DialogResourceTest, ExportRowsNumberAndSplitTheirColumns) {
    ActivateLanguage({{1, "GUY", "hello [quietly] there"}});
    DialogResource resource;
    resource.mResourceName = "rows.dlg";
    DialogLine* line = resource.CreateSoloItem()->AddExchange()->AddLine();
    line->mLangResProxy.mLangID = 1;
    String row;
    DialogLine::ExportOptions options;
    options.mbColumnRemarks = true;
    options.mbRemoveRemarks = true;
    // The remark moves to a last column of its own and is cut from the text, which keeps the
    // spaces on both sides of it: "hello  there". The call also resets the options, so a caller
    // writing several rows has to set them again before each one.
    line->FormatExportRow(row, 10, 6, &options);
    EXPECT_EQ(row, "1\trows.dlg\tGUY\thello  there\t000010\tfalse\t[quietly]");
    // The options were cleared.
    EXPECT_FALSE(options.mbColumnRemarks);
    // The width of 6 is a minimum: 10 is filled up to 000010, while 1234567 is written in full.
    // With the options reset, the remark stays in the text and there is no extra column.
    line->FormatExportRow(row, 1234567, 6, &options);
    EXPECT_EQ(row, "1\trows.dlg\tGUY\thello [quietly] there\t1234567\tfalse");
    // Only lines of speakers with an agent: nobody maps this speaker.
    options.mbOnlyMappedSpeakers = true;
    line->FormatExportRow(row, 10, 6, &options);
    EXPECT_EQ(row, "");
    // Replaces the id only where it equals the first argument. The line refers to 1, so asking to
    // replace 7 leaves it alone.
    line->ReplaceLanguageID(7, 9);
    EXPECT_EQ(line->mLangResProxy.mLangID, 1);
    line->ReplaceLanguageID(1, 9);
    EXPECT_EQ(line->mLangResProxy.mLangID, 9);
}

// --- Authoring -------------------------------------------------------------------------------

TEST_F(DialogResourceTest, CreatedTopLevelElementsTakeNamesAndKeysAndRemovedKeysComeBack) {
    struct Case {
        const char* mWhat;
        bool mRemoveFirst;
        int32_t mKey;
        const char* mName;
    };
    // Keys and names are reused by different rules. The counter still stands on 2, the last key
    // given: if dialog 1 is removed, 2 is taken and the new key is 3; if dialog 2 is removed, 2 is
    // free and comes back. The name takes the smallest free number either way.
    for (const Case& c :
         {Case{"first removed", true, 3, "dialog 1"}, Case{"last removed", false, 2, "dialog 2"}}) {
        SCOPED_TRACE(c.mWhat);
        DialogResource resource;
        DialogDialog* first = resource.CreateDialog();
        DialogDialog* second = resource.CreateDialog();
        EXPECT_EQ(first->mName, "dialog 1");
        EXPECT_EQ(second->mName, "dialog 2");
        EXPECT_EQ(resource.GetDialogID(second), 2);
        resource.RemoveResDialog(c.mRemoveFirst ? 1 : 2);
        DialogDialog* again = resource.CreateDialog();
        EXPECT_EQ(resource.GetDialogID(again), c.mKey);
        EXPECT_EQ(again->mName, c.mName);
        EXPECT_EQ(resource.mDialogs.GetSize(), 2);
    }
}

TEST_F(DialogResourceTest, DuplicatesTakeDerivedNamesUnlessThePreferenceSaysNot) {
    DialogResource resource;
    DialogDialog* intro = resource.CreateDialog();
    intro->mName = "Intro";
    intro->AddNewBranch()->AddNewItem()->AddExchange()->AddLine();
    const size_t branches = resource.mResBranches.size();
    DialogDialog* copy = resource.DuplicateDialog(*intro);
    EXPECT_EQ(copy->mName, "Intro1");
    EXPECT_EQ(resource.DuplicateDialog(*intro)->mName, "Intro2");
    // The original and its two copies each have their own branches: 2 branches, START and the
    // added one, make 6.
    EXPECT_EQ(resource.mResBranches.size(), 3 * branches);
    EXPECT_EQ(resource.mDialogs.GetSize(), 3);
    EXPECT_NE(copy->mBranches[0], intro->mBranches[0]);
    EXPECT_EQ(resource.mResLines.size(), 3u);

    DialogItem* solo = resource.CreateSoloItem();
    EXPECT_EQ(resource.DuplicateSoloItem(*solo)->mName, "item 11");
    PropertySet* preferences = new PropertySet();
    preferences->SetKeyValue(Symbol("Dialog - Postfix Solo Items"), false);
    GameEngine::GetPreferences() = Handle<PropertySet>(CacheLoaded("prefs.prop", preferences));
    // With the preference off the copy keeps the source's name, so two solo items called "item 1"
    // now exist and a lookup by name has to choose between them.
    EXPECT_EQ(resource.DuplicateSoloItem(*solo)->mName, "item 1");
    GameEngine::GetPreferences().Clear();
}

TEST_F(DialogResourceTest, RemovingADialogTakesItsTreeAndSoloListings) {
    DialogResource resource;
    DialogDialog* dialog = resource.CreateDialog();
    DialogItem* item = dialog->GetStartBranch()->AddNewItem();
    item->AddExchange()->AddLine();
    // Lists the branch's item as a solo item as well, so that removing the dialog has to clear a
    // listing outside its own tree. Otherwise the solo list would keep a key that leads to
    // nothing.
    resource.mSoloItems.Push(resource.FindItemID(item));
    resource.RemoveResDialog(resource.GetDialogID(dialog));
    EXPECT_TRUE(resource.mResDialogs.empty());
    EXPECT_TRUE(resource.mResBranches.empty());
    EXPECT_TRUE(resource.mResItems.empty());
    EXPECT_TRUE(resource.mResExchanges.empty());
    EXPECT_TRUE(resource.mResLines.empty());
    EXPECT_EQ(resource.mSoloItems.GetSize(), 0);
    EXPECT_EQ(resource.mDialogs.GetSize(), 0);
    // A key nothing holds: nothing happens.
    resource.RemoveResItem(42);
    resource.RemoveDialogByName(String("nothing"));
}

TEST_F(DialogResourceTest, NameLookupsGoThroughTheListsInOrder) {
    DialogResource resource;
    DialogText* first = resource.CreateText();
    DialogText* second = resource.CreateText();
    first->mName = "Title";
    second->mName = "TITLE";
    EXPECT_EQ(resource.FindText(String("title")), first);
    // Moves the second text to the front. The same lookup now gives the other text, so a tie
    // between names is settled by the order of the list and not by the keys.
    resource.MoveText(second, true);
    EXPECT_EQ(resource.FindText(String("title")), second);
    // An item only a branch lists is found by uid, not by name.
    DialogItem* choice = resource.CreateDialog()->GetStartBranch()->AddNewItem();
    choice->mUID = 33;
    choice->mTaskID = 12;
    EXPECT_EQ(resource.FindSoloItem(choice->mName, false), nullptr);
    EXPECT_EQ(resource.FindItemByUID(33), choice);
    EXPECT_EQ(resource.FindItemByTaskID(12), choice);
    EXPECT_EQ(resource.GetTextAt(2), nullptr);
    EXPECT_EQ(resource.GetSoloItemAt(0), nullptr);
    EXPECT_TRUE(resource.SanityCheck());
    EXPECT_TRUE(DialogResource().SanityCheck());
}

TEST_F(DialogResourceTest, SoloItemLookupAsksVisibilityOnlyOfMatchingNames) {
    DialogResource resource;
    DialogItem* hidden = resource.CreateSoloItem();
    DialogItem* shown = resource.CreateSoloItem();
    hidden->mName = "same";
    shown->mName = "same";
    hidden->mFallbackInput = 1; // marks the item the test below refuses
    // Static so that the test function can count without capturing anything. It keeps its value
    // between runs of this test in one process, hence the separate reset.
    static int sAsked = 0;
    sAsked = 0;
    DialogItem::SetAvailabilityTest([](DialogItem& item) {
        ++sAsked;
        return item.mFallbackInput == 0;
    });
    EXPECT_EQ(resource.FindSoloItem(String("same"), false), hidden);
    EXPECT_EQ(sAsked, 0);
    EXPECT_EQ(resource.FindSoloItem(String("same"), true), shown);
    // Both items match the name: the first is asked and refused, then the second is asked and
    // accepted. The lookup without the visibility check above asked neither.
    EXPECT_EQ(sAsked, 2);
    // The availability test is shared by the whole program, so it has to be taken out again before
    // other tests look up items.
    DialogItem::SetAvailabilityTest(nullptr);
}

// --- Language references ---------------------------------------------------------------------

TEST_F(DialogResourceTest, LanguageReferencesAreCollectedCountedReplacedAndShared) {
    ActivateLanguage({{1, "GUY", "one"}, {2, "GUY", "two"}});
    DialogResource resource;
    DialogLine* line = resource.CreateSoloItem()->AddExchange()->AddLine();
    line->mLangResProxy.mLangID = 1;
    DialogText* text = resource.CreateText();
    text->mLangResProxy.mLangID = 1;
    DialogItem* other = resource.CreateSoloItem();
    other->mDispTextProxy.mLangID = 77; // not in the database
    DArray<int32_t> ids;
    // The line and the text both refer to 1, which is collected once. 77 is left out because the
    // active database has no such record.
    resource.CollectLanguageIDs(ids, false);
    ASSERT_EQ(ids.GetSize(), 1);
    EXPECT_EQ(ids[0], 1);
    // Counts references and not different ids, so the line and the text make 2. An id missing from
    // the database counts as 0 even though an item refers to it.
    EXPECT_EQ(resource.CountLanguageRefs(1), 2);
    EXPECT_EQ(resource.CountLanguageRefs(77), 0);
    // The references sit in solo items and in a text, which belong to no dialog and no branch, so
    // these two counts stay at 0.
    EXPECT_EQ(resource.CountDialogLanguageRefs(1), 0);
    EXPECT_EQ(resource.CountBranchLanguageRefs(1), 0);
    text->mLangResProxy.mLangID = 2;
    DArray<int32_t> lineOnly;
    // True limits the collection to lines: the text's id 2 is not in the result.
    resource.CollectLanguageIDs(lineOnly, true);
    ASSERT_EQ(lineOnly.GetSize(), 1);
    EXPECT_EQ(lineOnly[0], 1);
    resource.ReplaceLanguageID(5, 6);
    EXPECT_EQ(line->mLangResProxy.mLangID, 1);
    resource.ReplaceLanguageID(1, 2);
    EXPECT_EQ(line->mLangResProxy.mLangID, 2);
    EXPECT_EQ(resource.CountLanguageRefs(2), 2);
    // Marks the records the resource refers to. After the replacement both references are to 2, so
    // record 1 stays unshared. Without an active database there is nothing to mark and the answer
    // is false.
    EXPECT_TRUE(resource.MarkLanguageResourcesShared());
    EXPECT_TRUE(LanguageDatabase::GetActiveHandle().GetObject()->GetResource(2)->GetShared());
    EXPECT_FALSE(LanguageDatabase::GetActiveHandle().GetObject()->GetResource(1)->GetShared());
    LanguageDatabase::ReleaseActive();
    EXPECT_FALSE(resource.MarkLanguageResourcesShared());
}

TEST_F(DialogResourceTest, ListedLinesAreNumberedByTensSkippingEmptyRows) {
    ActivateLanguage({{1, "GUY", "first"}, {2, "GAL", "second"}});
    DialogResource resource;
    resource.mResourceName = "list.dlg";
    DialogExchange* exchange = resource.CreateSoloItem()->AddExchange();
    exchange->AddLine()->mLangResProxy.mLangID = 1;
    exchange->AddLine()->mLangResProxy.mLangID = 2;
    DCArray<String> rows;
    resource.ListLines(rows, nullptr);
    ASSERT_EQ(rows.GetSize(), 2);
    EXPECT_EQ(rows[0], "1\tlist.dlg\tGUY\tfirst\t000010\tfalse");
    EXPECT_EQ(rows[1], "2\tlist.dlg\tGAL\tsecond\t000020\tfalse");
    DialogLine::ExportOptions mappedOnly;
    mappedOnly.mbOnlyMappedSpeakers = true;
    DCArray<String> none;
    // No speaker has an agent here, so each row comes out empty. Empty rows are not added, which
    // leaves the list at size 0 instead of holding two blank entries.
    resource.ListLines(none, &mappedOnly);
    EXPECT_EQ(none.GetSize(), 0);
}

} // namespace
} // namespace legacy_dialog_test
