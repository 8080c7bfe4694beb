// The legacy dialog runtime: the manager's scheduling (ids, refusals, same-frame replacement,
// stopping, continuing, solo items beside a dialog), the order and frames of the interface
// events of a whole dialog, the branch phases (enter item, choices, exit item, fallbacks, exit
// triggers, jumps, priorities), the item playback modes across runs and the runtime state keys.
#include "Core/Delegate/FunctionImpl.h"
#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/LegacyDialog/DialogBranchInstance.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogItemInstance.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace {

using legacy_dialog_test::LegacyDialogFixture;

std::vector<std::string>& Events() {
    static std::vector<std::string> sEvents;
    return sEvents;
}

int gFrame = 0;

constexpr const char* kEventNames[] = {"NewChoice", "DlgBegin", "DlgEnd",        "BranchBegin", "BranchEnd",
                                       "ItemBegin", "ItemEnd",  "ExchangeBegin", "ExchangeEnd"};

template <int Event>
void Record(int32_t id) {
    Events().push_back(std::to_string(gFrame) + " " + kEventNames[Event] + " " + std::to_string(id));
}

template <int... Event>
void SetRecorders(std::integer_sequence<int, Event...>) {
    (DialogUI::Get().SetCallback(
         static_cast<DialogUI::Event>(Event),
         std::unique_ptr<FunctionBase>(new FunctionImpl<void(int32_t)>(&Record<Event>))),
     ...);
}

std::vector<int32_t>& Woken() {
    static std::vector<int32_t> sWoken;
    return sWoken;
}

void Wake(int32_t id) {
    Woken().push_back(id);
}

class DialogRuntimeTest : public LegacyDialogFixture {
protected:
    void SetUp() override {
        LegacyDialogFixture::SetUp();
        LegacyDialogTypes::CreateLegacyDialogDefaultProps();
        DialogManager::InstallHooks();
        DialogManager::Get().ResetForTests();
        // Timed texts in line mode and the legacy dialog system (no version file), whatever an
        // earlier test of the program switched on.
        TimedText::SetSettings(0);
        DlgSystem::ResetCachedVersionForTesting();
        DialogUI::Get().ClearCallbacks();
        DialogUI::Get().ClearTimedTexts();
        SetRecorders(std::make_integer_sequence<int, DialogUI::eEvent_Count>());
        Events().clear();
        Woken().clear();
        gFrame = 0;
        mpResource = new DialogResource();
        mhResource = Handle<DialogResource>(HandleObjectCache::AddNamedObject(
            mpResource, GetMetaClassDescription<DialogResource>(), true, Symbol("runtime_test.dlg")));
    }
    void TearDown() override {
        DialogManager::Get().ResetForTests();
        DialogUI::Get().ClearTimedTexts();
        DialogUI::Get().ClearCallbacks();
        mhResource.Clear();
        LegacyDialogFixture::TearDown();
    }

    DialogDialog* AddDialog(const char* name, uint32_t uid) {
        DialogDialog* dialog = mpResource->CreateDialog();
        dialog->mName = name;
        dialog->mUID = uid;
        return dialog;
    }
    // A new dialog already has its "START" branch: a start branch is that one, renamed.
    DialogBranch* AddBranch(DialogDialog* dialog, const char* name, uint32_t uid) {
        DialogBranch* branch = dialog->FindBranch(String(name));
        if (branch == nullptr) {
            branch = dialog->AddNewBranch();
        }
        branch->mName = name;
        branch->mUID = uid;
        return branch;
    }
    static DialogItem* Named(DialogItem* item, const char* name, uint32_t uid) {
        item->mName = name;
        item->mUID = uid;
        return item;
    }
    DialogItem* AddSolo(const char* name, uint32_t uid) {
        return Named(mpResource->CreateSoloItem(), name, uid);
    }
    static void AddExchanges(DialogItem* item, int count, uint32_t firstUID) {
        for (int i = 0; i < count; ++i) {
            item->AddExchange()->mUID = firstUID + static_cast<uint32_t>(i);
        }
    }

    // "intro": START with enter item, choices "one" and "two" (exit trigger 2), exit item.
    DialogBranch* MakeIntro() {
        DialogDialog* dialog = AddDialog("intro", 100);
        DialogBranch* start = AddBranch(dialog, "START", 110);
        Named(start->AddNewEnterItem(), "enter", 111);
        Named(start->AddNewItem(), "one", 112);
        Named(start->AddNewItem(), "two", 113)->mExitTrigger = 2;
        Named(start->AddNewExitItem(), "exit", 114);
        return start;
    }

    static void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            ++gFrame;
            DialogManager::Get().Update();
        }
    }
    static void WaitOn(int32_t id) {
        DialogInstance* instance = DialogManager::Get().FindDialogInstance(id);
        ASSERT_NE(instance, nullptr);
        instance->GetEndCallbacks().AddCallback(
            std::unique_ptr<FunctionBase>(new FunctionImpl<void(int32_t)>(&Wake)));
    }
    static DialogBranchInstance* TopBranch(int32_t id) {
        DialogInstance* instance = DialogManager::Get().FindDialogInstance(id);
        DialogDialogInstance* dialog = instance != nullptr ? instance->GetActiveDialogInstance() : nullptr;
        return dialog != nullptr ? dialog->GetActiveBranch() : nullptr;
    }

    DialogResource* mpResource = nullptr;
    Handle<DialogResource> mhResource;
};

TEST_F(DialogRuntimeTest, RunRefusesWhatIsNotExactlyOneDialogOrSoloItem) {
    MakeIntro();
    AddSolo("solo", 300);
    AddSolo("intro", 301);
    DialogManager& manager = DialogManager::Get();
    EXPECT_EQ(manager.RunDialog(Handle<DialogResource>(), String("intro"), String()), -1);
    EXPECT_EQ(manager.RunDialog(mhResource, String("missing"), String()), -1);
    // Both a dialog and a solo item.
    EXPECT_EQ(manager.RunDialog(mhResource, String("INTRO"), String()), -1);
    EXPECT_FALSE(manager.IsAnyDialogRunning());
    EXPECT_EQ(manager.RunDialog(mhResource, String("Solo"), String()), 1);
    EXPECT_TRUE(manager.IsPending(1));
    EXPECT_TRUE(manager.IsAnyDialogRunning());
}

TEST_F(DialogRuntimeTest, IdsSkipRunningInstancesAndWrapToOne) {
    AddSolo("solo", 300)->AddExchange()->mUID = 301;
    DialogManager& manager = DialogManager::Get();
    ASSERT_EQ(manager.RunDialog(mhResource, String("solo"), String()), 1);
    ASSERT_EQ(manager.RunDialog(mhResource, String("solo"), String()), 2);
    Frames(1);
    ASSERT_EQ(manager.CountRunning(), 2u);
    manager.SetNextID(1);
    EXPECT_EQ(manager.RunDialog(mhResource, String("solo"), String()), 3);
    manager.SetNextID(INT_MAX);
    EXPECT_EQ(manager.RunDialog(mhResource, String("solo"), String()), INT_MAX);
    EXPECT_EQ(manager.GetNextID(), 1);
    // 1 and 2 still run and 3 waits to start: the search steps past all three.
    EXPECT_EQ(manager.RunDialog(mhResource, String("solo"), String()), 4);
    EXPECT_TRUE(manager.IsPending(3));
    EXPECT_TRUE(manager.IsPending(4));
}

TEST_F(DialogRuntimeTest, AWholeDialogNotifiesInOrderFrameByFrame) {
    MakeIntro();
    DialogManager& manager = DialogManager::Get();
    const int32_t id = manager.RunDialog(mhResource, String("intro"), String());
    ASSERT_EQ(id, 1);
    WaitOn(id);
    Frames(2);
    DialogInstance* instance = manager.FindDialogInstance(id);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->GetNumChoices(), 2);
    EXPECT_EQ(instance->GetChoiceName(0), String("one"));
    EXPECT_EQ(instance->GetChoiceName(1), String("two"));
    EXPECT_EQ(instance->GetChoiceName(2), String());
    EXPECT_EQ(manager.GetCurrentInstanceID(), id);
    instance->SelectChoice(1);
    Frames(4);
    const std::vector<std::string> expected = {
        "1 DlgBegin 1", "1 BranchBegin 1", "1 ItemBegin 1", "2 ItemEnd 1",   "2 NewChoice 1", "2 ItemBegin 1",
        "3 ItemEnd 1",  "3 ItemBegin 1",   "4 ItemEnd 1",   "4 BranchEnd 1", "4 DlgEnd 1",
    };
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(Woken(), std::vector<int32_t>{1});
    EXPECT_EQ(manager.FindDialogInstance(id), nullptr);
    EXPECT_EQ(manager.GetActiveID(), -1);
    EXPECT_FALSE(manager.IsAnyDialogRunning());
}

TEST_F(DialogRuntimeTest, SchedulingEdgeCases) {
    MakeIntro();
    DialogDialog* outro = AddDialog("outro", 200);
    DialogBranch* outroStart = AddBranch(outro, "start", 210);
    Named(outroStart->AddNewItem(), "wait", 211);
    DialogManager& manager = DialogManager::Get();

    // A second run in the same frame replaces the first: its waiter resumes, no event fires.
    const int32_t first = manager.RunDialog(mhResource, String("intro"), String());
    WaitOn(first);
    const int32_t second = manager.RunDialog(mhResource, String("outro"), String());
    EXPECT_EQ(Woken(), std::vector<int32_t>{first});
    EXPECT_EQ(manager.FindDialogInstance(first), nullptr);
    Frames(1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"1 DlgBegin 2", "1 BranchBegin 2", "1 NewChoice 2"}));

    // Continue with the active dialog's own name (any case) changes nothing.
    EXPECT_TRUE(manager.ContinueDialog(second, String("OUTRO"), String()));
    EXPECT_EQ(manager.GetStartingID(), -1);
    EXPECT_FALSE(manager.ContinueDialog(77, String("outro"), String()));

    // Running a dialog while one is active ends the active one during the call; its end comes
    // at the next update before the new begin.
    Events().clear();
    Woken().clear();
    WaitOn(second);
    const int32_t third = manager.RunDialog(mhResource, String("intro"), String());
    EXPECT_EQ(Woken(), std::vector<int32_t>{second});
    EXPECT_NE(manager.FindDialogInstance(second), nullptr);
    Frames(1);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"2 DlgEnd 2", "2 DlgBegin 3", "2 BranchBegin 3", "2 ItemBegin 3"}));

    // Stopping a scheduled instance deletes it at once; a running one stays until the update.
    const int32_t scheduled = manager.RunDialog(mhResource, String("intro"), String());
    EXPECT_TRUE(manager.StopDialog(scheduled));
    EXPECT_EQ(manager.FindDialogInstance(scheduled), nullptr);
    EXPECT_TRUE(manager.StopDialog(third));
    EXPECT_NE(manager.FindDialogInstance(third), nullptr);
    EXPECT_FALSE(manager.StopDialog(scheduled));
    Events().clear();
    Frames(1);
    EXPECT_EQ(Events(), std::vector<std::string>{"3 DlgEnd 3"});
    EXPECT_EQ(manager.GetCurrentInstanceID(), -1);
}

TEST_F(DialogRuntimeTest, SoloItemsPlayBesideTheDialogAndSpokenDecidesTheEvents) {
    MakeIntro();
    AddSolo("spoken", 300);
    AddSolo("quiet", 310)->mbSpoken = false;
    DialogItem* gone = AddSolo("gone", 320);
    gone->mbSpoken = false;
    DialogManager& manager = DialogManager::Get();
    const int32_t dialog = manager.RunDialog(mhResource, String("intro"), String());
    Frames(1);
    Events().clear();
    const int32_t spoken = manager.RunDialog(mhResource, String("spoken"), String());
    const int32_t quiet = manager.RunDialog(mhResource, String("quiet"), String());
    // Not available: its visibility is off in its state.
    {
        DialogItemInstance probe(gone, String(), -1, 0);
        probe.GetState()->SetKeyValue(Symbol(DialogItem::kVisibleKey), false);
    }
    const int32_t unavailable = manager.RunDialog(mhResource, String("gone"), String());
    Frames(1);
    EXPECT_EQ(manager.GetActiveID(), dialog);
    EXPECT_EQ(manager.CountSoloItemInstances(), 2);
    Frames(1);
    const std::vector<std::string> expected = {
        // Frame 2: the dialog's enter item ends and offers choices; the solo items start.
        "2 ItemEnd 1", "2 NewChoice 1", "2 DlgBegin " + std::to_string(spoken), "2 ItemBegin 2",
        "2 ItemBegin 3",
        // Frame 3: both played items end; the unavailable one ended at once and reports its end.
        "3 ItemEnd 2", "3 ItemEnd 3", "3 DlgEnd 2", "3 DlgEnd 4"};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(quiet, 3);
    EXPECT_EQ(unavailable, 4);
    EXPECT_NE(manager.FindDialogInstance(dialog), nullptr);
}

TEST_F(DialogRuntimeTest, BranchPhasesFallbacksExitTriggersAndJumps) {
    DialogDialog* dialog = AddDialog("d", 100);
    DialogBranch* start = AddBranch(dialog, "Start", 110);
    DialogBranch* side = AddBranch(dialog, "side", 120);
    Named(start->AddNewItem(), "plain", 112)->mBranchLink = "side";
    DialogItem* fallback = Named(start->AddNewItem(), "fallback", 113);
    fallback->mbFallbackModeOn = true;
    Named(side->AddNewItem(), "leave", 121)->mExitTrigger = 1;
    DialogManager& manager = DialogManager::Get();
    const int32_t id = manager.RunDialog(mhResource, String("d"), String());
    Frames(1);
    DialogInstance* instance = manager.FindDialogInstance(id);
    DialogBranchInstance* top = TopBranch(id);
    ASSERT_NE(top, nullptr);
    // Priorities: the first branch 20 above the dialog's -998, its items 10 above that.
    EXPECT_EQ(top->GetPriority(), -978);
    // The ordinary choice hides the fallback (input 0 means "no ordinary choice").
    ASSERT_EQ(instance->GetNumChoices(), 1);
    instance->SelectChoice(0);
    ASSERT_NE(top->GetCurrentItem(), nullptr);
    EXPECT_EQ(top->GetCurrentItem()->GetPriority(), -968);
    Frames(2);
    // The item's link jumped to "side", pushed above "Start" at -958.
    DialogDialogInstance* running = instance->GetActiveDialogInstance();
    ASSERT_EQ(running->GetStackSize(), 2u);
    EXPECT_EQ(running->GetBranchAt(1)->GetPriority(), -958);
    EXPECT_EQ(instance->GetChoiceName(0), String("leave"));
    // A script jump while choices are offered happens at the next update; a name with no
    // branch pops the jumping branch.
    TopBranch(id)->RequestJump(String("nowhere"));
    Frames(1);
    ASSERT_EQ(running->GetStackSize(), 1u);
    // Back in "Start", which begins again: "plain" still offered, no second BranchBegin.
    EXPECT_EQ(instance->GetChoiceName(0), String("plain"));
    int branchBegins = 0;
    for (const std::string& event : Events()) {
        branchBegins += event.find("BranchBegin") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(branchBegins, 2);
}

TEST_F(DialogRuntimeTest, ExitTriggerOneEndsOnlyTheBranchAndTwoTheDialog) {
    struct Case {
        int32_t trigger;
        size_t stackAfter;
        bool finished;
    };
    for (const Case& c : {Case{1, 1u, false}, Case{2, 0u, true}}) {
        SCOPED_TRACE(c.trigger);
        DialogManager::Get().ResetForTests();
        mpResource->ClearElements();
        DialogDialog* dialog = AddDialog("d", 100);
        DialogBranch* start = AddBranch(dialog, "start", 110);
        DialogBranch* inner = AddBranch(dialog, "inner", 120);
        Named(start->AddNewItem(), "go", 111)->mBranchLink = "inner";
        Named(start->AddNewItem(), "stay", 112);
        Named(inner->AddNewItem(), "out", 121)->mExitTrigger = c.trigger;
        Named(inner->AddNewExitItem(), "bye", 122);
        DialogManager& manager = DialogManager::Get();
        const int32_t id = manager.RunDialog(mhResource, String("d"), String());
        Frames(1);
        DialogInstance* instance = manager.FindDialogInstance(id);
        instance->SelectChoice(0);
        Frames(2);
        ASSERT_EQ(instance->GetChoiceName(0), String("out"));
        instance->SelectChoice(0);
        // The choice ends, then the exit item plays, then the branch goes.
        Frames(2);
        // A finished dialog may already be gone from the manager: look it up again.
        instance = manager.FindDialogInstance(id);
        DialogDialogInstance* running = instance != nullptr ? instance->GetActiveDialogInstance() : nullptr;
        EXPECT_EQ(instance == nullptr || instance->IsFinished(), c.finished);
        EXPECT_EQ(running != nullptr ? running->GetStackSize() : 0u, c.stackAfter);
    }
}

// Plays the item once as a solo item would and returns the exchange index it played (-1 when
// it was not available).
int32_t PlayOnce(DialogItem* item) {
    DialogItemInstance instance(item, String(), -1, 0);
    if (!instance.IsAvailable()) {
        return -1;
    }
    const int32_t index = instance.GetCurrentExchangeIndex();
    instance.Start();
    instance.SetLineDone(true);
    instance.Update();
    EXPECT_TRUE(instance.IsFinished());
    DialogUI::Get().ClearTimedTexts();
    return index;
}

TEST_F(DialogRuntimeTest, PlaybackModesOrderTheExchangesAcrossRuns) {
    struct Case {
        DialogItem::PlaybackMode mode;
        std::vector<int32_t> played;
    };
    const Case cases[] = {
        {DialogItem::eSequentialLooping, {0, 1, 2, 0, 1}},
        {DialogItem::eSequentialRepeatFinal, {0, 1, 2, 2, 2}},
        {DialogItem::eSequentialDieOff, {0, 1, 2, -1, -1}},
        {DialogItem::eFirstThenShuffleRepeatRemaining, {0, 0, 0, 0, 0}},
    };
    uint32_t uid = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        DialogItem* item = AddSolo("item", uid);
        item->mPlaybackMode.mVal = c.mode;
        AddExchanges(item, 3, uid + 1);
        uid += 10;
        std::vector<int32_t> played;
        for (size_t run = 0; run < c.played.size(); ++run) {
            played.push_back(PlayOnce(item));
        }
        EXPECT_EQ(played, c.played);
    }
}

TEST_F(DialogRuntimeTest, ShuffleModesCoverEveryExchangeOncePerCycle) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        mpResource->ClearElements();
        DialogManager::Get().ClearRuntimeState();
        DialogItem* all = AddSolo("all", 600);
        all->mPlaybackMode.mVal = DialogItem::eShuffleRepeatAll;
        AddExchanges(all, 3, 601);
        DialogItem* final = AddSolo("final", 610);
        final->mPlaybackMode.mVal = DialogItem::eShuffleRepeatFinal;
        AddExchanges(final, 3, 611);
        DialogItem* dieOff = AddSolo("dieoff", 620);
        dieOff->mPlaybackMode.mVal = DialogItem::eShuffleDieOff;
        AddExchanges(dieOff, 3, 621);

        std::vector<int32_t> cycles;
        for (int run = 0; run < 9; ++run) {
            cycles.push_back(PlayOnce(all));
        }
        for (int cycle = 0; cycle < 3; ++cycle) {
            std::set<int32_t> seen(cycles.begin() + cycle * 3, cycles.begin() + cycle * 3 + 3);
            EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2}));
            if (cycle > 0) {
                EXPECT_NE(cycles[cycle * 3], cycles[cycle * 3 - 1]);
            }
        }
        std::vector<int32_t> finals;
        for (int run = 0; run < 4; ++run) {
            finals.push_back(PlayOnce(final));
        }
        EXPECT_EQ(std::set<int32_t>(finals.begin(), finals.begin() + 2), (std::set<int32_t>{0, 1}));
        EXPECT_EQ(finals[2], 2);
        EXPECT_EQ(finals[3], 2);
        std::vector<int32_t> dies;
        for (int run = 0; run < 4; ++run) {
            dies.push_back(PlayOnce(dieOff));
        }
        EXPECT_EQ(std::set<int32_t>(dies.begin(), dies.begin() + 3), (std::set<int32_t>{0, 1, 2}));
        EXPECT_EQ(dies[3], -1);
    }
}

TEST_F(DialogRuntimeTest, StateKeysKeepOnlyWhatDiffersAndEmptySetsGoNextUpdate) {
    DialogItem* plain = AddSolo("plain", 700);
    DialogItem* looping = AddSolo("looping", 710);
    AddExchanges(looping, 2, 711);
    PropertySet* runtime = DialogManager::Get().GetRuntimeStateSet();
    ASSERT_NE(runtime, nullptr);
    PlayOnce(plain);
    PlayOnce(looping);
    // The plain item only ever held defaults: its set is empty and goes at the next update.
    ASSERT_TRUE(runtime->ExistKey(Symbol("700"), false));
    EXPECT_EQ(runtime->GetKeyValue<PropertySet>(Symbol("700"), false)->GetNumKeys(false), 0);
    PropertySet* kept = runtime->GetKeyValue<PropertySet>(Symbol("710"), false);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->ExistKey(Symbol(DialogItem::kUsedExchangesKey), false));
    EXPECT_FALSE(kept->ExistKey(Symbol(DialogItem::kVisibleKey), false));
    Frames(1);
    EXPECT_FALSE(runtime->ExistKey(Symbol("700"), false));
    EXPECT_TRUE(runtime->ExistKey(Symbol("710"), false));
    DialogManager::Get().ClearRuntimeState();
    EXPECT_FALSE(runtime->ExistKey(Symbol("710"), false));
}

TEST_F(DialogRuntimeTest, AnExchangeListingAMissingLineStillPlaysAsTimedText) {
    DialogItem* item = AddSolo("solo", 800);
    DialogExchange* exchange = item->AddExchange();
    exchange->mUID = 801;
    DialogExchange::ExchangeElem missing;
    missing.mID = 999;
    missing.mType = DialogExchange::ExchangeElem::eLine;
    exchange->mElems.Push(missing);
    DialogManager& manager = DialogManager::Get();
    const int32_t id = manager.RunDialog(mhResource, String("solo"), String());
    Frames(1);
    TimedText* text = DialogUI::Get().FindTimedText(id);
    ASSERT_NE(text, nullptr);
    // The timed text ends and lets the instance go on.
    text->Update();
    Frames(2);
    EXPECT_EQ(manager.FindDialogInstance(id), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"1 DlgBegin 1", "1 ItemBegin 1", "1 ExchangeBegin 1",
                                                  "1 ExchangeEnd 1", "2 ItemEnd 1", "2 DlgEnd 1"}));
}

TEST_F(DialogRuntimeTest, BackgroundChoresNestByNameAndStopWithTheLastRequest) {
    struct Case {
        uint32_t chore;
        bool looping;
    };
    // The last pop fades the chore out when it has the fade flag (a controller that has not
    // faded in yet ends at once), else kills it: either way it is stopping.
    constexpr uint32_t kStopping = PlaybackController::eFlag_Done | PlaybackController::eFlag_FadingOut;
    const Case cases[] = {{0, false}, {Chore::kFlag_BackgroundFade | Chore::kFlag_BackgroundLoop, true}};
    MakeIntro();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chore);
        DialogManager::Get().ResetForTests();
        auto* chore = new Chore();
        chore->mFlags.mFlags = c.chore;
        chore->mLength = 10.0f;
        Handle<Chore> handle(HandleObjectCache::AddNamedObject(
            chore, GetMetaClassDescription<Chore>(), true, Symbol(c.chore == 0 ? "bg.chore" : "bg2.chore")));
        const int32_t id = DialogManager::Get().RunDialog(mhResource, String("intro"), String());
        DialogInstance* instance = DialogManager::Get().FindDialogInstance(id);
        ASSERT_NE(instance, nullptr);
        const Symbol name = *handle.GetObjectName();
        instance->PushBackgroundChore(handle, -978);
        const DialogInstance::BGChoreState* state = instance->FindBackgroundChore(name);
        ASSERT_NE(state, nullptr);
        Ptr<PlaybackController> controller = state->mChorePBC;
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->mPriority, -978);
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlag_Looping) != 0, c.looping);
        // A frame passes while the first request is out: the chore keeps playing.
        PlaybackController::UpdateAll(0.5f, 0.5f);
        instance->PushBackgroundChore(handle, -958);
        EXPECT_EQ(controller->mPriority, -958);
        EXPECT_EQ(state->mPriorityStack.GetSize(), 2);
        instance->PopBackgroundChore(name);
        EXPECT_EQ(controller->mPriority, -978);
        EXPECT_EQ(controller->mFlags & kStopping, 0u);
        instance->PopBackgroundChore(name);
        EXPECT_EQ(instance->FindBackgroundChore(name), nullptr);
        EXPECT_NE(controller->mFlags & kStopping, 0u);
        // A pop without a request does nothing.
        instance->PopBackgroundChore(name);
    }
}

// Destroying an instance pops each of its background chores once: a chore asked for once stops,
// one asked for twice keeps playing at the remaining request's priority.
TEST_F(DialogRuntimeTest, DestroyingAnInstancePopsEachBackgroundChoreOnce) {
    constexpr uint32_t kStopping = PlaybackController::eFlag_Done | PlaybackController::eFlag_FadingOut;
    MakeIntro();
    std::vector<Handle<Chore>> chores;
    for (const char* name : {"once.chore", "twice.chore"}) {
        auto* chore = new Chore();
        chore->mLength = 10.0f;
        chores.emplace_back(
            HandleObjectCache::AddNamedObject(chore, GetMetaClassDescription<Chore>(), true, Symbol(name)));
    }
    DialogManager& manager = DialogManager::Get();
    const int32_t id = manager.RunDialog(mhResource, String("intro"), String());
    DialogInstance* instance = manager.FindDialogInstance(id);
    ASSERT_NE(instance, nullptr);
    instance->PushBackgroundChore(chores[0], -978);
    instance->PushBackgroundChore(chores[1], -978);
    instance->PushBackgroundChore(chores[1], -958);
    Ptr<PlaybackController> once = instance->FindBackgroundChore(*chores[0].GetObjectName())->mChorePBC;
    Ptr<PlaybackController> twice = instance->FindBackgroundChore(*chores[1].GetObjectName())->mChorePBC;
    ASSERT_TRUE(once);
    ASSERT_TRUE(twice);
    // Stopping a scheduled instance deletes it at once.
    ASSERT_TRUE(manager.StopDialog(id));
    ASSERT_EQ(manager.FindDialogInstance(id), nullptr);
    EXPECT_NE(once->mFlags & kStopping, 0u);
    EXPECT_EQ(twice->mFlags & kStopping, 0u);
    EXPECT_EQ(twice->mPriority, -978);
    twice->Kill();
}

// A branch playing the chore its dialog already plays asks for it again only with behaviour bit
// 4 set; without it the dialog's request alone keeps it, at the dialog's priority.
TEST_F(DialogRuntimeTest, ABranchSharingItsDialogsBackgroundChoreAsksForItOnlyWithBehaviourBitFour) {
    Handle<Chore> chore(HandleObjectCache::AddNamedObject(new Chore(), GetMetaClassDescription<Chore>(), true,
                                                          Symbol("bg.chore")));
    DialogBranch* start = MakeIntro();
    start->mhBackgroundChore = chore;
    mpResource->FindDialog(String("intro"))->mhBackgroundChore = chore;
    const Symbol name = *chore.GetObjectName();
    for (const bool version2 : {false, true}) {
        SCOPED_TRACE(version2);
        DialogManager& manager = DialogManager::Get();
        manager.ResetForTests();
        if (version2) {
            manager.SetBehavior(DialogManager::kBehavior_BGChoreVersion2);
        }
        const int32_t id = manager.RunDialog(mhResource, String("intro"), String());
        Frames(1);
        DialogInstance* instance = manager.FindDialogInstance(id);
        ASSERT_NE(instance, nullptr);
        const DialogInstance::BGChoreState* state = instance->FindBackgroundChore(name);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mPriorityStack.GetSize(), version2 ? 2 : 1);
        EXPECT_EQ(state->mChorePBC->mPriority, version2 ? -978 : -998);
        manager.StopAll();
        Frames(1);
    }
}

// A branch's background chore stops when the branch jumps away unless the branch persists it,
// and plays again when the branch jumped to is popped and the branch begins again.
TEST_F(DialogRuntimeTest, ABranchsBackgroundChoreAcrossAJumpAndBackFollowsItsPersistFlag) {
    Handle<Chore> chore(HandleObjectCache::AddNamedObject(new Chore(), GetMetaClassDescription<Chore>(), true,
                                                          Symbol("start.chore")));
    const Symbol name = *chore.GetObjectName();
    DialogDialog* dialog = AddDialog("d", 100);
    DialogBranch* start = AddBranch(dialog, "Start", 110);
    DialogBranch* side = AddBranch(dialog, "side", 120);
    start->mhBackgroundChore = chore;
    Named(start->AddNewItem(), "plain", 112)->mBranchLink = "side";
    Named(side->AddNewItem(), "stay", 121);
    for (const bool persist : {false, true}) {
        SCOPED_TRACE(persist);
        start->mPersistBGChore = persist;
        DialogManager& manager = DialogManager::Get();
        manager.ResetForTests();
        const int32_t id = manager.RunDialog(mhResource, String("d"), String());
        Frames(1);
        DialogInstance* instance = manager.FindDialogInstance(id);
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(instance->HasBackgroundChore(name));
        Ptr<PlaybackController> first = instance->FindBackgroundChore(name)->mChorePBC;
        instance->SelectChoice(0);
        Frames(2);
        ASSERT_EQ(instance->GetActiveDialogInstance()->GetStackSize(), 2u);
        EXPECT_EQ(instance->HasBackgroundChore(name), persist);
        // "side" pops (its jump names no branch); "Start" begins again.
        TopBranch(id)->RequestJump(String("nowhere"));
        Frames(1);
        ASSERT_EQ(instance->GetActiveDialogInstance()->GetStackSize(), 1u);
        ASSERT_TRUE(instance->HasBackgroundChore(name));
        const DialogInstance::BGChoreState* state = instance->FindBackgroundChore(name);
        EXPECT_EQ(state->mPriorityStack.GetSize(), 1);
        // A persisted chore played on; a stopped one started again with a new controller.
        EXPECT_EQ(state->mChorePBC == first, persist);
        manager.StopAll();
        Frames(1);
    }
}

TEST_F(DialogRuntimeTest, StoppingTheDialogsClearsEverythingWithoutEvents) {
    MakeIntro();
    AddSolo("solo", 300)->AddExchange()->mUID = 301;
    DialogManager& manager = DialogManager::Get();
    const int32_t running = manager.RunDialog(mhResource, String("intro"), String());
    manager.RunDialog(mhResource, String("solo"), String());
    Frames(1);
    // Scheduled too: one dialog replacing the running one and one solo item.
    const int32_t scheduled = manager.RunDialog(mhResource, String("intro"), String());
    manager.RunDialog(mhResource, String("solo"), String());
    ASSERT_NE(DialogUI::Get().FindTimedText(2), nullptr);
    WaitOn(scheduled);
    Events().clear();
    Woken().clear();
    // What a scene switch or a loaded game does while the legacy dialogs run.
    DialogSystemDispatch::StopDialogs();
    EXPECT_FALSE(manager.IsAnyDialogRunning());
    EXPECT_EQ(manager.FindDialogInstance(running), nullptr);
    EXPECT_EQ(manager.GetActiveID(), -1);
    EXPECT_TRUE(DialogUI::Get().GetTimedTexts().empty());
    Frames(2);
    EXPECT_TRUE(Events().empty());
    // A thread waiting on a cleared instance stays waiting until it is killed.
    EXPECT_TRUE(Woken().empty());
    EXPECT_EQ(manager.GetNextID(), 5);
}

// Makes the item unavailable through its state, as a die-off mode does.
void Hide(DialogItem* item) {
    DialogItemInstance probe(item, String(), -1, 0);
    probe.GetState()->SetKeyValue(Symbol(DialogItem::kVisibleKey), false);
}

TEST_F(DialogRuntimeTest, EnterItemsChoicesExitItemsAndFallbacksFollowTheSelectionRules) {
    struct Item {
        const char* name;
        DialogBranch::ItemList list;
        bool hidden;
        bool fallback;
        int32_t input;
    };
    struct Case {
        const char* what;
        bool bcEnterItem;
        std::vector<Item> items;
        // The item playing after the first update ("" for none) and the choices offered.
        std::string playing;
        std::string choices;
        // The game's name while the case runs (the exit-item rule depends on it).
        const char* game = "";
    };
    using L = DialogBranch::ItemList;
    const Case cases[] = {
        {"first available enter item",
         false,
         {{"e1", L::eList_Enter, true, false, 0},
          {"e2", L::eList_Enter, false, false, 0},
          {"c", L::eList_Items, false, false, 0}},
         "e2",
         ""},
        {"behaviour bit: the first enter item whatever its state",
         true,
         {{"e1", L::eList_Enter, true, false, 0}, {"e2", L::eList_Enter, false, false, 0}},
         "e1",
         ""},
        {"no enter item: the fallback enter item (input 0 means 1)",
         false,
         {{"e1", L::eList_Enter, true, false, 0},
          {"fe", L::eList_Enter, false, true, 0},
          {"c", L::eList_Items, false, false, 0}},
         "fe",
         ""},
        {"ordinary choices hide the fallback choices",
         false,
         {{"a", L::eList_Items, false, false, 0}, {"f", L::eList_Items, false, true, 0}},
         "",
         "a"},
        {"no ordinary choice: the fallback (input 0 means 2)",
         false,
         {{"a", L::eList_Items, true, false, 0}, {"f", L::eList_Items, false, true, 0}},
         "",
         "f"},
        {"input 3 only when no exit item qualifies",
         false,
         {{"a", L::eList_Items, true, false, 0},
          {"f3", L::eList_Items, false, true, 3},
          {"x", L::eList_Exit, false, false, 0}},
         "x",
         ""},
        {"input 3 with no exit item",
         false,
         {{"a", L::eList_Items, true, false, 0}, {"f3", L::eList_Items, false, true, 3}},
         "",
         "f3"},
        {"input 1 when no enter item qualifies",
         false,
         {{"f1", L::eList_Items, false, true, 1}, {"e", L::eList_Enter, true, false, 0}},
         "",
         "f1"},
        {"exit item: the first available one that is not a fallback",
         false,
         {{"x1", L::eList_Exit, true, false, 0},
          {"xf", L::eList_Exit, false, true, 0},
          {"x2", L::eList_Exit, false, false, 0}},
         "x2",
         ""},
        {"no exit item qualifies: the fallback exit item (input 0 means 3)",
         false,
         {{"x1", L::eList_Exit, true, false, 0}, {"xf", L::eList_Exit, false, true, 0}},
         "xf",
         ""},
        {"one game (any case) plays the first exit item whatever its state",
         false,
         {{"x1", L::eList_Exit, true, false, 0},
          {"xf", L::eList_Exit, false, true, 0},
          {"x2", L::eList_Exit, false, false, 0}},
         "x1",
         "",
         "kELP1"},
        {"a name that only begins like it keeps the rule",
         false,
         {{"x1", L::eList_Exit, true, false, 0}, {"x2", L::eList_Exit, false, false, 0}},
         "x2",
         "",
         "Kelp10"},
    };
    const std::string gameName = GameEngine::GetGameName() != nullptr ? GameEngine::GetGameName() : "";
    uint32_t uid = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogManager::Get().ResetForTests();
        mpResource->ClearElements();
        DialogDialog* dialog = AddDialog("d", uid++);
        DialogBranch* start = AddBranch(dialog, "start", uid++);
        for (const Item& spec : c.items) {
            DialogItem* item = nullptr;
            switch (spec.list) {
            case L::eList_Enter:
                item = start->AddNewEnterItem();
                break;
            case L::eList_Exit:
                item = start->AddNewExitItem();
                break;
            default:
                item = start->AddNewItem();
                break;
            }
            Named(item, spec.name, uid++);
            item->mbFallbackModeOn = spec.fallback;
            item->mFallbackInput = spec.input;
            if (spec.hidden) {
                Hide(item);
            }
        }
        if (c.bcEnterItem) {
            DialogManager::Get().SetBehavior(DialogManager::kBehavior_BCEnterItem);
        }
        GameEngine::SetGameName(c.game);
        const int32_t id = DialogManager::Get().RunDialog(mhResource, String("d"), String());
        Frames(1);
        DialogBranchInstance* top = TopBranch(id);
        ASSERT_NE(top, nullptr);
        DialogItemInstance* current = top->GetCurrentItem();
        EXPECT_EQ(current != nullptr ? std::string(current->GetElement()->mName.c_str()) : std::string(),
                  c.playing);
        std::string choices;
        for (int32_t index = 0; index < top->GetNumChoices(); ++index) {
            choices += (index > 0 ? " " : "") + std::string(top->GetChoiceName(index).c_str());
        }
        EXPECT_EQ(choices, c.choices);
    }
    GameEngine::SetGameName(gameName.c_str());
}

TEST_F(DialogRuntimeTest, SetBranchOnAnotherDialogTakesEffectWhenItIsContinued) {
    MakeIntro();
    DialogDialog* outro = AddDialog("outro", 200);
    AddBranch(outro, "start", 210);
    DialogBranch* later = AddBranch(outro, "later", 220);
    Named(later->AddNewItem(), "late choice", 221);
    DialogManager& manager = DialogManager::Get();
    const int32_t id = manager.RunDialog(mhResource, String("intro"), String());
    Frames(1);
    DialogInstance* instance = manager.FindDialogInstance(id);
    instance->SetActiveBranch(String("OUTRO"), String("later"));
    EXPECT_EQ(instance->GetActiveDialogName(), String("intro"));
    EXPECT_EQ(instance->CountDialogInstances(), 2u);
    ASSERT_TRUE(manager.ContinueDialog(id, String("OUTRO"), String()));
    Frames(1);
    // The dialog instance SetBranch made is started at its branch.
    EXPECT_EQ(instance->GetActiveDialogName(), String("OUTRO"));
    EXPECT_EQ(instance->CountDialogInstances(), 2u);
    EXPECT_EQ(instance->GetChoiceName(0), String("late choice"));
    // Back to "intro": its dialog instance kept its state (past the enter item, offering).
    ASSERT_TRUE(manager.ContinueDialog(id, String("intro"), String()));
    Frames(1);
    EXPECT_EQ(instance->GetActiveDialogName(), String("intro"));
    EXPECT_EQ(instance->GetChoiceName(0), String("one"));
    // The instances are keyed by the name as spelled: "Outro" is a third one.
    ASSERT_TRUE(manager.ContinueDialog(id, String("Outro"), String()));
    Frames(1);
    EXPECT_EQ(instance->GetActiveDialogName(), String("Outro"));
    EXPECT_EQ(instance->CountDialogInstances(), 3u);
}

} // namespace

namespace {

// The choices "intro" of the hand-made file offers once its enter item is over, with the given
// visibility dependencies; the timed text of each line is ended as it appears. The resource is
// cached under name (one per case: the dialogs' state keeps the record alive to the test's end).
std::vector<String> ChoicesOfLoopedDependencies(const legacy_dialog_test::FileOptions& options,
                                                const char* name, bool& ended) {
    auto* resource = new DialogResource();
    if (legacy_dialog_test::Read(legacy_dialog_test::HandMadeFile(options), *resource) !=
        MetaOpResult_Succeed) {
        delete resource;
        ADD_FAILURE() << "the hand-made file did not read";
        return {};
    }
    resource->mResourceName = name;
    Handle<DialogResource> handle(HandleObjectCache::AddNamedObject(
        resource, GetMetaClassDescription<DialogResource>(), true, Symbol(name)));
    DialogManager& manager = DialogManager::Get();
    const int32_t id = manager.RunDialog(handle, String("intro"), String());
    std::vector<String> choices;
    ended = false;
    for (int frame = 0; frame < 20; ++frame) {
        DialogManager::Get().Update();
        DialogInstance* instance = manager.FindDialogInstance(id);
        if (instance == nullptr) {
            ended = true;
            break;
        }
        if (instance->GetNumChoices() > 0) {
            for (int32_t index = 0; index < instance->GetNumChoices(); ++index) {
                choices.push_back(instance->GetChoiceName(index));
            }
            break;
        }
        if (TimedText* text = DialogUI::Get().FindTimedText(id)) {
            text->Update();
        }
    }
    manager.StopAll();
    return choices;
}

} // namespace

// An item may depend on the visibility of its own branch, or two branches' items on each other.
// Such a loop must not recurse without end: a branch asked about again while its answer is being
// worked out counts as not visible there, so its other items decide.
TEST_F(DialogRuntimeTest, VisibilityDependenciesThatLoopEndAndTheOtherItemsDecide) {
    struct Case {
        const char* mName;
        const char* mFile;
        const char* mItem2;
        const char* mItem3;
        const char* mMirror;
        std::vector<String> mChoices;
    };
    const std::vector<Case> cases = {
        // "choice two" shows on its own, so the branch item 1 depends on shows.
        {"an item on its own branch",
         "self.dlg",
         "start",
         "",
         nullptr,
         {String("item 1"), String("choice two")}},
        // Each choice needs the other: neither shows.
        {"a whole branch on itself", "whole.dlg", "START", "start", nullptr, {}},
        // item 1 needs "branch 1", whose mirror needs START, where "choice two" shows.
        {"two branches on each other",
         "mutual.dlg",
         "branch 1",
         "",
         "START",
         {String("item 1"), String("choice two")}},
        // Nothing outside the loop shows: neither choice does.
        {"two branches only on each other", "closed.dlg", "branch 1", "branch 1", "start", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        legacy_dialog_test::FileOptions options;
        options.mItem2DependsOn = test.mItem2;
        options.mItem3DependsOn = test.mItem3;
        options.mMirrorDependsOn = test.mMirror;
        bool ended = false;
        EXPECT_EQ(ChoicesOfLoopedDependencies(options, test.mFile, ended), test.mChoices);
        // With no choice to offer the dialog goes on to its exit item and ends.
        EXPECT_EQ(ended, test.mChoices.empty());
    }
}
