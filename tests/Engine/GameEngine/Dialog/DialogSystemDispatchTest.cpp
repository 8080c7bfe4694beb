// The hooks that reach whichever dialog system runs: stopping dialogs follows the system switch
// (legacy: timed texts, then dialogs), waits and line tags follow their own legacy flag, and a
// tagged controller carries its instance id as "dialog_instance" object data that subtitles
// read back.
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Dialog/DialogInstanceID.h"
#include "GameEngine/Dialog/Model/DlgConstants.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Resources/System/SaveLoadManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The branch functions below are lambdas without captures, so they log to a global. Each entry
// ends in a space, and comparing the whole string checks which functions ran, how often and in
// what order.
std::string gCalls;

class DialogSystemDispatchTest : public dlg_test::DlgFixture {
protected:
    // The save/load hooks must be read before InstallHooks replaces them, or TearDown would put
    // back the dispatch's own. The cached system choice is dropped first, so that an
    // Enable20System(true) from an earlier test does not decide which branch runs here.
    void SetUp() override {
        DlgFixture::SetUp();
        gCalls.clear();
        DlgSystem::ResetCachedVersionForTesting();
        mSavedSaves = SaveLoadManager::GetHooks();
        DialogSystemDispatch::SetLegacyBranch(Legacy());
        DialogSystemDispatch::SetTreeBranch(Tree());
        DialogSystemDispatch::InstallHooks();
    }
    // The branches and hooks outlive a test, so each is emptied or restored before the base
    // fixture goes down. The save/load hooks alone return to a saved value; the others go back to
    // their empty or reset state.
    void TearDown() override {
        DialogSystemDispatch::SetLegacyBranch({});
        DialogSystemDispatch::SetTreeBranch({});
        SaveLoadManager::SetHooks(mSavedSaves);
        LocalizationHooks::Reset();
        SubtitleHooks::Reset();
        ScriptThread::SetDialogHooks({});
        PlaybackController::DeleteUnreferenced();
        DlgSystem::ResetCachedVersionForTesting();
        DlgFixture::TearDown();
    }

    // The two branches differ in all that a test can observe: log prefix, attach result (true
    // here, false in the tree) and instance id (4 here, 9 in the tree). An "L" in an attach entry
    // shows that the legacy flag reached the branch; the detach functions ignore the flag and log
    // none.
    static LegacyDialogBranch Legacy() {
        LegacyDialogBranch branch;
        branch.mpClearTimedTexts = [] { gCalls += "timed "; };
        branch.mpClearDialogs = [] { gCalls += "legacy "; };
        branch.mpAttachWaiter = [](int32_t id, bool legacy, ScriptThread*) {
            gCalls += "legacy-attach" + std::to_string(id) + (legacy ? "L " : " ");
            return true;
        };
        branch.mpDetachWaiter = [](int32_t id, bool, ScriptThread*) {
            gCalls += "legacy-detach" + std::to_string(id) + " ";
        };
        branch.mpChoreInstanceID = [] { return 4; };
        return branch;
    }
    static DialogTreeBranch Tree() {
        DialogTreeBranch branch;
        branch.mpStopAllAndClearRemap = [] { gCalls += "tree "; };
        branch.mpAttachWaiter = [](int32_t id, bool legacy, ScriptThread*) {
            gCalls += "tree-attach" + std::to_string(id) + (legacy ? "L " : " ");
            return false;
        };
        branch.mpDetachWaiter = [](int32_t id, bool, ScriptThread*) {
            gCalls += "tree-detach" + std::to_string(id) + " ";
        };
        branch.mpLinePlayingInstanceID = [] { return 9; };
        return branch;
    }

    SaveLoadManager::Hooks mSavedSaves;
};

TEST_F(DialogSystemDispatchTest, SceneSwitchAndSaveLoadStopTheRunningSystem) {
    // Off: the legacy dialogs, timed texts first; on: the dialog trees alone.
    SceneHooks::Get().mpStopDialogs();
    // Scene switches and save/load hold separate hook tables, so both are called; each adds one
    // full "timed legacy " to the log.
    SaveLoadManager::GetHooks().mpStopDialogs();
    EXPECT_EQ(gCalls, "timed legacy timed legacy ");
    gCalls.clear();
    DlgSystem::Enable20System(true);
    SceneHooks::Get().mpStopDialogs();
    SaveLoadManager::GetHooks().mpStopDialogs();
    EXPECT_EQ(gCalls, "tree tree ");
    // Branches without members do nothing.
    DialogSystemDispatch::SetTreeBranch({});
    DialogSystemDispatch::SetLegacyBranch({});
    // Called once with the tree system on and once after the cached choice is dropped. The log is
    // not cleared in between, so the unchanged "tree tree " shows that neither call reached a
    // branch function.
    DialogSystemDispatch::StopDialogs();
    DlgSystem::ResetCachedVersionForTesting();
    DialogSystemDispatch::StopDialogs();
    EXPECT_EQ(gCalls, "tree tree ");
}

TEST_F(DialogSystemDispatchTest, WaitsFollowTheirLegacyFlag) {
    DlgSystem::Enable20System(true); // the switch does not reroute a legacy wait
    // The results come straight from the branch: id 3 with the flag set logs "legacy-attach3L" and
    // gives the legacy branch's true, id 5 without it logs "tree-attach5" and gives the tree's
    // false.
    EXPECT_TRUE(DialogSystemDispatch::AttachWaiter(3, true, nullptr));
    EXPECT_FALSE(DialogSystemDispatch::AttachWaiter(5, false, nullptr));
    DialogSystemDispatch::DetachWaiter(3, true, nullptr);
    DialogSystemDispatch::DetachWaiter(5, false, nullptr);
    EXPECT_EQ(gCalls, "legacy-attach3L tree-attach5 legacy-detach3 tree-detach5 ");
    DialogSystemDispatch::SetLegacyBranch({});
    // The same call gave true while the legacy branch was set, so false is the answer of an empty
    // branch: no waiter was attached.
    EXPECT_FALSE(DialogSystemDispatch::AttachWaiter(3, true, nullptr));
}

TEST_F(DialogSystemDispatchTest, LineControllersCarryTheirInstanceForSubtitles) {
    struct Case {
        bool mbLegacy;
        int32_t mCurrent; // the branch's current instance
        int32_t mExpected;
    } cases[] = {{false, 9, 9}, {true, 4, 4}, {false, -1, -1}, {true, -1, -1}};
    for (const Case& c : cases) {
        // Static, because a lambda without captures can read a static local but not the loop's c.
        // It is assigned anew for each case before any hook can read it.
        static int32_t sCurrent;
        sCurrent = c.mCurrent;
        LegacyDialogBranch legacy = Legacy();
        legacy.mpChoreInstanceID = [] { return sCurrent; };
        DialogTreeBranch tree = Tree();
        tree.mpLinePlayingInstanceID = [] { return sCurrent; };
        DialogSystemDispatch::SetLegacyBranch(legacy);
        DialogSystemDispatch::SetTreeBranch(tree);
        Ptr<PlaybackController> controller(new PlaybackController());
        // Writing goes through the localization hook and reading through the subtitle hook, so a
        // case covers the whole round trip: with 4 current in the legacy branch, 4 is stored on
        // the controller and read back. With -1 nothing is stored, and the reader answers -1 for
        // the absent record.
        LocalizationHooks::TagDialogInstance(controller.Get(), c.mbLegacy);
        EXPECT_EQ(SubtitleHooks::Get().mpDialogInstanceID(controller.Get()), c.mExpected);
        // No current instance attaches no record.
        EXPECT_EQ(controller->GetObjDataCount(), c.mExpected == -1 ? 0 : 1);
    }
}

TEST_F(DialogSystemDispatchTest, TheRecordIsTheNamedObjectData) {
    Ptr<PlaybackController> controller(new PlaybackController());
    DialogInstanceData::Tag(*controller, 12);
    DialogInstanceData::Tag(*controller, 13); // a second tag overwrites the id
    EXPECT_EQ(controller->GetObjDataCount(), 1);
    auto* record =
        controller->GetObjData<DialogInstanceID>(Symbol(DlgConstants::kDialogInstanceDataName), false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mID, 13);
    // The described type name differs from the C++ name DialogInstanceID, so it is pinned as text;
    // renaming the C++ type must not change it.
    EXPECT_EQ(MetaClassDescription::GetTypeNameString(GetMetaClassDescription<DialogInstanceID>()),
              String("DialogInstance::InstanceID"));
    // A null controller gives the same -1 as a controller without a record, so callers need no
    // null check of their own.
    EXPECT_EQ(DialogSystemDispatch::DialogInstanceIDOf(nullptr), -1);
}

} // namespace
