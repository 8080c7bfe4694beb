// The legacy dialog script functions: refusals and ids of DialogRun, what DialogIsRunning and
// DialogGetCurrentID answer over a dialog's life, choice numbers checked against the offer,
// the listing of names by kind, exchange lookups by unique id, the remap's odd-count clear and
// which interface setters replace and which add; DialogRunAndWait resumed by a replacing run or
// a stop of its scheduled dialog; runs with the dialog-tree system on.
#include "Engine/GameEngine/Script/ScriptBindingVocabulary.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/Dialog/Model/DlgModelTypes.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/LegacyDialog/DialogBranchInstance.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4Texture.h"

#include <gtest/gtest.h>

namespace {

class LuaLegacyDialogsTest : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        RegisterRuleTypes();
        RegisterDialogModelTypes();
        LocalizationTypes::RegisterLocalizationTypes();
        LegacyDialogTypes::RegisterLegacyDialogTypes();
        LegacyDialogTypes::CreateLegacyDialogDefaultProps();
        DialogManager::InstallHooks();
        // The waits of script threads reach the manager through the dialog dispatcher.
        DialogSystemDispatch::InstallHooks();
        DialogManager::Get().ResetForTests();
        DialogUI::Get().ClearCallbacks();
        mpResource = new DialogResource();
        mhResource = Handle<DialogResource>(HandleObjectCache::AddNamedObject(
            mpResource, GetMetaClassDescription<DialogResource>(), true, Symbol("talk.dlg")));
        // "intro": its START branch offers "one" and "two"; solo items "solo" and "intro2";
        // a text "title".
        DialogDialog* intro = mpResource->CreateDialog();
        intro->mName = "intro";
        intro->mUID = 100;
        DialogBranch* start = intro->GetStartBranch();
        start->mUID = 110;
        DialogItem* one = start->AddNewItem();
        one->mName = "one";
        one->mUID = 111;
        mpExchange = one->AddExchange();
        mpExchange->mUID = 120;
        mpExchange->AddLine()->mUID = 121;
        DialogItem* two = start->AddNewItem();
        two->mName = "two";
        two->mUID = 112;
        two->mExitTrigger = 2;
        DialogItem* solo = mpResource->CreateSoloItem();
        solo->mName = "solo";
        solo->mUID = 200;
        solo->mbCutscene = true;
        mpResource->CreateSoloItem()->mName = "intro2";
        mpResource->CreateText()->mName = "title";
    }
    void TearDown() override {
        DialogManager::Get().ResetForTests();
        DialogUI::Get().ClearTimedTexts();
        DialogUI::Get().ClearCallbacks();
        mhResource.Clear();
        SceneScriptFixture::TearDown();
    }
    static void Frame() { DialogManager::Get().Update(); }

    DialogResource* mpResource = nullptr;
    DialogExchange* mpExchange = nullptr;
    Handle<DialogResource> mhResource;
    // A test's own files; goes after the tear-down, once the cache no longer points at it.
    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
};

TEST_F(LuaLegacyDialogsTest, RunningAskingAndStopping) {
    EXPECT_EQ(Call("return DialogRun('talk.dlg', 'nothing'), DialogRun('missing.dlg', 'intro')"),
              "number:-1 | number:-1");
    EXPECT_EQ(Call("return DialogIsRunning(), DialogGetCurrentID(), DialogExists('talk.dlg', 'SOLO', true), "
                   "DialogExists('talk.dlg', 'one', true), DialogExists('talk.dlg', 'one')"),
              "boolean:false | nil: | boolean:true | boolean:false | boolean:true");
    EXPECT_EQ(Call("return DialogRun('talk.dlg', 'intro')"), "number:1");
    // A solo item runs beside the dialog; a pending one counts as running.
    EXPECT_EQ(Call("return DialogRun('talk.dlg', 'solo'), DialogIsRunning(2), DialogIsSoloItemRunning(2), "
                   "DialogIsSoloItemCutscene(2)"),
              "number:2 | boolean:true | boolean:true | boolean:true");
    Frame();
    EXPECT_EQ(Call("return DialogGetCurrentID(), DialogGetInstanceActiveDlgName(1), DialogGetNumChoices(1), "
                   "DialogGetNumChoices(9), DialogLineIsRunning()"),
              "number:1 | string:intro | number:2 | number:-1 | boolean:true");
    EXPECT_EQ(
        Call("return DialogContinue(1, 'INTRO'), DialogContinue(5, 'intro'), DialogJumpToBranch(9, 'x'), "
             "DialogJumpToBranch(1, '')"),
        "boolean:true | boolean:false | boolean:false | boolean:false");
    EXPECT_EQ(Call("return DialogStop(1), DialogIsRunning(1), DialogStop(42)"),
              "boolean:true | boolean:true | boolean:false");
    Frame();
    Frame();
    EXPECT_EQ(Call("return DialogGetCurrentID(), DialogIsRunning(1), DialogGetInstanceActiveDlgName(1)"),
              "nil: | boolean:false | string:");
    EXPECT_EQ(Call("DialogStopAll() return DialogIsRunning()"), "boolean:false");
}

TEST_F(LuaLegacyDialogsTest, ChoiceNumbersAreCheckedAgainstTheOffer) {
    ASSERT_EQ(Call("return DialogRun('talk.dlg', 'intro')"), "number:1");
    Frame();
    EXPECT_EQ(Call("return DialogGetChoiceName(1, 1), DialogGetChoiceName(1, 2), DialogGetChoiceName(1, 3), "
                   "DialogGetChoiceUserdata(1, 0), DialogGetChoiceDispText(7, 1)"),
              "string:one | string:two | string: | nil: | string:");
    EXPECT_EQ(Call("return DialogSelectChoice(1, 0), DialogSelectChoice(1, 3), DialogSelectChoice(9, 1)"),
              "boolean:false | boolean:false | boolean:false");
    EXPECT_EQ(Call("return DialogSelectChoice(1, 2), DialogItemExitsDialog(1), DialogExchangeExitsDialog(1)"),
              "boolean:true | boolean:true | nil:");
}

// A choice's display text comes from the active language database without its [ ] and { }
// spans, unless the preferences say to keep them.
TEST_F(LuaLegacyDialogsTest, DisplayTextsLoseDirectorsCommentsUnlessThePreferencesKeepThem) {
    mpLocation = std::make_unique<handle_test::MemoryLocation>("<LegacyDialogScript>/");
    {
        LanguageDatabase database;
        database.mName = "english";
        LanguageResource& line = database.mLanguageResources[5];
        line.SetId(5);
        line.SetText(String("[aside] Tell me {sighs}more"));
        mpLocation->Put(
            "english.langdb",
            MetaSerializeTestSupport::Write(&database, GetMetaClassDescription<LanguageDatabase>()).mFile);
    }
    LanguageDatabase::SetActive(String("english.langdb"));
    ASSERT_NE(LanguageDatabase::GetActiveHandle().GetObject(), nullptr);
    mpResource->FindDialog(String("intro"))->GetStartBranch()->GetItemAt(0)->mDispTextProxy.SetLangID(5);
    ASSERT_EQ(Call("return DialogRun('talk.dlg', 'intro')"), "number:1");
    Frame();
    EXPECT_EQ(Call("return DialogGetChoiceDispText(1, 1)"), "string:Tell me more");
    mPreferences.SetKeyValue<bool>(Symbol("Strip director's comments"), false);
    EXPECT_EQ(Call("return DialogGetChoiceDispText(1, 1)"), "string:[aside] Tell me {sighs}more");
    LanguageDatabase::ReleaseActive();
}

TEST_F(LuaLegacyDialogsTest, NamesExchangesAndRemap) {
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"local t = DialogGetAllNames('talk.dlg') return #t, t[1], t[2], t[3], t[4]",
         "number:4 | string:intro | string:solo | string:intro2 | string:title"},
        {"local t = DialogGetAllNames('talk.dlg', 'SOLO') return #t, t[1], t[2]",
         "number:2 | string:solo | string:intro2"},
        {"return #DialogGetAllNames('talk.dlg', 'dialogs'), DialogGetAllNames('missing.dlg')",
         "number:0 | nil:"},
        {"return DialogExchangeGetNumLines('talk.dlg', 120), DialogExchangeGetNumLines('talk.dlg', 111), "
         "DialogExchangeGetChore('talk.dlg', 120)",
         "number:1 | nil: | nil:"},
        {"return DialogGetSoloItemNumExchanges('talk.dlg', 'one'), DialogGetSoloItemUserdata('talk.dlg', "
         "'one'), "
         "DialogGetSoloItemNotes('talk.dlg'), DialogGetText('talk.dlg', 'missing')",
         "number:1 | nil: | nil: | string:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.call), c.expected) << c.call;
    }
    Call("DialogSetChoreAgentRemap('a', 'b', 'c', 'd')");
    EXPECT_EQ(DialogManager::Get().GetChoreAgentRemap().size(), 2u);
    Call("DialogSetChoreAgentRemap('a', 'b', 'c')");
    EXPECT_TRUE(DialogManager::Get().GetChoreAgentRemap().empty());
    Call("DialogSetBCEnterItemBehavior() DialogSetBGChoreBehaviorVersion2()");
    EXPECT_EQ(DialogManager::Get().GetBehaviorFlags(), 0x5u);
}

TEST_F(LuaLegacyDialogsTest, DialogSettersReplaceAndTheOthersAdd) {
    Call("log = {} function A(id) log[#log + 1] = 'A' .. id end function B(id) log[#log + 1] = 'B' .. id end "
         "DialogUISetDlgBeginCallback('A') DialogUISetDlgBeginCallback('B') "
         "DialogUISetItemBeginCallback('A') DialogUISetItemBeginCallback('B')");
    DialogUI::Get().Notify(DialogUI::eEvent_DlgBegin, 3);
    DialogUI::Get().Notify(DialogUI::eEvent_ItemBegin, 4);
    EXPECT_EQ(Call("return table.concat(log, ' ')"), "string:B3 A4 B4");
}

// The switches only ever set their bit; the background-chore setters need both the resource and
// the chore; the six appending setters keep every function; the test callback keeps a reference
// to a global function only; emptying the runtime state clears its keys.
TEST_F(LuaLegacyDialogsTest, SwitchesBackgroundChoresAndTheAppendingSetters) {
    const struct {
        const char* mCall;
        uint32_t mBit;
    } switches[] = {
        {"DialogSetBCEnterItemBehavior()", DialogManager::kBehavior_BCEnterItem},
        {"DialogSetBCItemExecuteBehavior()", DialogManager::kBehavior_BCItemExecute},
        {"DialogSetBGChoreBehaviorVersion2()", DialogManager::kBehavior_BGChoreVersion2},
        {"DialogSetAllowDispTextForEmptyExchangesBehavior()",
         DialogManager::kBehavior_DispTextForEmptyExchanges},
    };
    uint32_t expected = 0;
    for (const auto& test : switches) {
        EXPECT_EQ(Call(test.mCall), "") << test.mCall;
        expected |= test.mBit;
        EXPECT_EQ(DialogManager::Get().GetBehaviorFlags(), expected) << test.mCall;
    }
    const int32_t settings = TimedText::GetSettings();
    TimedText::SetSettings(settings & ~TimedText::kSetting_CreateChores);
    Call("TimedTextUseCreateChores()");
    EXPECT_NE(TimedText::GetSettings() & TimedText::kSetting_CreateChores, 0);
    TimedText::SetSettings(settings);

    RegisterChoreTypes();
    auto* chore = new Chore();
    chore->mName = "bg.chore";
    CacheLoaded("bg.chore", chore);
    DialogDialog* intro = mpResource->FindDialog(String("intro"));
    DialogBranch* start = intro->GetStartBranch();
    Call("DialogSetDialogBackgroundChore('talk.dlg', 'nothing', 'bg.chore') "
         "DialogSetDialogBackgroundChore('talk.dlg', 'intro', 'missing.chore') "
         "DialogSetBranchBackgroundChore('talk.dlg', 'intro', 'nothing', 'bg.chore')");
    EXPECT_TRUE(intro->mhBackgroundChore.IsEmpty());
    EXPECT_TRUE(start->mhBackgroundChore.IsEmpty());
    Call("DialogSetDialogBackgroundChore('talk.dlg', 'INTRO', 'bg.chore') "
         "DialogSetBranchBackgroundChore('talk.dlg', 'intro', 'start', 'bg')");
    EXPECT_EQ(intro->mhBackgroundChore.GetObject(), chore);
    EXPECT_EQ(start->mhBackgroundChore.GetObject(), chore);

    Call(
        "log = {} function A(id) log[#log + 1] = 'A' .. id end function B(id) log[#log + 1] = 'B' .. id end");
    const struct {
        const char* mSetter;
        DialogUI::Event mEvent;
    } appending[] = {
        {"DialogUISetBranchBeginCallback", DialogUI::eEvent_BranchBegin},
        {"DialogUISetBranchEndCallback", DialogUI::eEvent_BranchEnd},
        {"DialogUISetItemEndCallback", DialogUI::eEvent_ItemEnd},
        {"DialogUISetExchangeBeginCallback", DialogUI::eEvent_ExchangeBegin},
        {"DialogUISetExchangeEndCallback", DialogUI::eEvent_ExchangeEnd},
    };
    for (const auto& test : appending) {
        Call(std::string("log = {} ") + test.mSetter + "('A') " + test.mSetter + "('B')");
        DialogUI::Get().Notify(test.mEvent, 5);
        EXPECT_EQ(Call("return table.concat(log, ' ')"), "string:A5 B5") << test.mSetter;
    }

    Call("DialogUISetDlgTestCallback('A')");
    EXPECT_NE(DialogUI::Get().GetTestCallbackRef(), 0);
    Call("DialogUISetDlgTestCallback('NoSuchFunction')");
    EXPECT_EQ(DialogUI::Get().GetTestCallbackRef(), 0);

    PropertySet* state = DialogManager::Get().GetRuntimeStateSet();
    ASSERT_NE(state, nullptr);
    state->SetKeyValue<int32_t>(Symbol("seen"), 1);
    Call("DialogClearRuntimeState() DialogSanityCheck()");
    EXPECT_FALSE(state->ExistKey(Symbol("seen"), true));
}

// DialogSetBranch moves the instance named (or with nil the current one) to a branch of its
// dialog; DialogWait and DialogContinueAndWait hold their thread until the dialog stops.
TEST_F(LuaLegacyDialogsTest, BranchesAndTheWaitsOfARunningDialog) {
    DialogDialog* intro = mpResource->FindDialog(String("intro"));
    DialogBranch* other = intro->AddNewBranch();
    other->mName = "other";
    ASSERT_EQ(Call("return DialogRun('talk.dlg', 'intro')"), "number:1");
    Frame();
    const auto activeBranch = [] {
        DialogInstance* instance = DialogManager::Get().FindDialogInstance(1);
        DialogDialogInstance* dialog = instance != nullptr ? instance->GetActiveDialogInstance() : nullptr;
        DialogBranchInstance* branch = dialog != nullptr ? dialog->GetActiveBranch() : nullptr;
        return branch != nullptr && branch->GetElement() != nullptr
                   ? std::string(branch->GetElement()->mName.c_str())
                   : std::string("none");
    };
    EXPECT_EQ(activeBranch(), "START");
    Call("DialogSetBranch(nil, 'intro', 'other')");
    EXPECT_EQ(activeBranch(), "other");
    Call("DialogSetBranch(1, 'intro', 'start') DialogSetBranch(7, 'intro', 'other')");
    EXPECT_EQ(activeBranch(), "START");
    // Only nil stands for the current dialog: a value that is no id names no instance.
    Call("DialogSetBranch(false, 'intro', 'other') DialogSetBranch('x', 'intro', 'other') "
         "DialogSetBranch({}, 'intro', 'other')");
    EXPECT_EQ(activeBranch(), "START");
    Call("DialogSetBranch('1', 'intro', 'other')");
    EXPECT_EQ(activeBranch(), "other");
    Call("DialogSetBranch(1, 'intro', 'start')");
    EXPECT_EQ(Call("return DialogJumpToBranch(false, 'other'), DialogJumpToBranch('x', 'other'), "
                   "DialogJumpToBranch(nil, 'other')"),
              "boolean:false | boolean:false | boolean:true");

    Call("log = ''");
    ScriptManager::StartThreadFromText("DialogWait(1) log = log .. 'waited '");
    ScriptManager::StartThreadFromText("DialogContinueAndWait(1, 'intro') log = log .. 'continued '");
    ScriptManager::StartThreadFromText(
        "DialogContinueAndWait(9, 'intro') DialogWait(9) log = log .. 'none '");
    ScriptManager::UpdateThreads(mpState);
    EXPECT_EQ(Call("return log"), "string:none ");
    Call("DialogStop(1)");
    ScriptManager::UpdateThreads(mpState);
    EXPECT_EQ(Call("return log"), "string:none waited continued ");
}

// A choice's texture comes back when it loads; a playing solo item answers the chore of the
// exchange it is at.
TEST_F(LuaLegacyDialogsTest, ChoiceTexturesAndTheChoreOfAPlayingSoloItem) {
    const auto item = [this](const char* name) -> DialogItem* {
        for (const auto& [id, found] : mpResource->GetResItems()) {
            if (found.Get() != nullptr && found->mName == name) {
                return found.Get();
            }
        }
        return nullptr;
    };
    HandleBase icon = CacheLoaded("icon.d3dtx", new K4Texture());
    ASSERT_NE(item("one"), nullptr);
    item("one")->mhTexture = Handle<K4Texture>(icon);
    item("two")->mhTexture = Handle<K4Texture>("missing.d3dtx");
    RegisterChoreTypes();
    auto* chore = new Chore();
    chore->mName = "line.chore";
    chore->mLength = 5.0f;
    CacheLoaded("line.chore", chore);
    DialogItem* solo = mpResource->FindSoloItem(String("solo"), false);
    solo->AddExchange()->mhChore = Handle<Chore>("line.chore");

    ASSERT_EQ(Call("return DialogRun('talk.dlg', 'intro'), DialogRun('talk.dlg', 'solo')"),
              "number:1 | number:2");
    Frame();
    Call("icon = DialogGetChoiceTexture(1, 1)");
    EXPECT_EQ(Call("return type(icon), DialogGetChoiceTexture(1, 2), DialogGetChoiceTexture(1, 3), "
                   "DialogGetChoiceTexture(8, 1)"),
              "string:table | nil: | nil: | nil:");
    ScriptManager::PushHandleObjectInfo(mpState, icon);
    lua_setglobal(mpState, "Icon");
    EXPECT_EQ(Call("return icon == Icon"), "boolean:true");
    EXPECT_EQ(Call("return ChoreGetLength(DialogGetSoloItemChore(2)), DialogGetSoloItemChore(1), "
                   "DialogGetSoloItemChore(8)"),
              "number:5 | nil: | nil:");
    Call("icon, Icon = nil, nil");
}

TEST_F(LuaLegacyDialogsTest, AnExchangePlayedAgainRunsTheRepeatedCallbackWithItsId) {
    Call("repeats = {} function OnRepeat(id) repeats[#repeats + 1] = id end");
    ASSERT_EQ(Call("return DialogRun('talk.dlg', 'intro')"), "number:1");
    Frame();
    const auto playOne = [this] {
        ASSERT_EQ(Call("return DialogSelectChoice(1, 1)"), "boolean:true");
        // The exchange has no chore: its timed text would end it; end it here.
        DialogManager::Get().FindDialogInstance(1)->FinishCurrentExchange();
        Frame();
    };
    // Played once without a callback name, then again with one: only the repeat calls it.
    playOne();
    EXPECT_EQ(Call("return #repeats"), "number:0");
    Call("DialogSetExchangeRepeatedCallback('OnRepeat')");
    playOne();
    EXPECT_EQ(Call("return #repeats, repeats[1]"), "number:1 | number:120");
}

TEST_F(LuaLegacyDialogsTest, EveryLegacyDialogFunctionIsBuilt) {
    for (const script_binding_vocabulary::VocabularyGroup& group : script_binding_vocabulary::kVocabulary) {
        if (group.mId != eScriptGroup_LegacyDialogsAndTheirUICallbacks) {
            continue;
        }
        for (const char* name : group.mNames) {
            lua_getglobal(mpState, name);
            EXPECT_EQ(lua_type(mpState, -1), LUA_TFUNCTION) << name;
            lua_pop(mpState, 1);
        }
    }
}

TEST_F(LuaLegacyDialogsTest, TheCurrentControllerOfAnExchangeWithoutChoreIsItsTimedText) {
    ASSERT_EQ(Call("return DialogRun('talk.dlg', 'intro')"), "number:1");
    Frame();
    EXPECT_EQ(Call("return DialogGetCurPlaybackController(1), DialogGetPlaybackController(1), "
                   "DialogGetCurPlaybackController(4)"),
              "nil: | nil: | nil:");
    // Choice "one" plays its exchange as a timed text: only the current-controller function
    // looks there.
    ASSERT_EQ(Call("return DialogSelectChoice(1, 1), DialogLineIsRunning()"), "boolean:true | boolean:true");
    EXPECT_EQ(
        Call("return DialogGetCurPlaybackController(1) ~= nil, DialogGetCurPlaybackController() ~= nil, "
             "DialogGetPlaybackController(1)"),
        "boolean:true | boolean:true | nil:");
    // One argument is an id read as a number: -1 means the current dialog, anything that is no
    // number reads as 0, which names none; a second argument makes the first one not count.
    EXPECT_EQ(
        Call("return DialogGetCurPlaybackController(-1) ~= nil, DialogGetCurPlaybackController('1') ~= nil, "
             "DialogGetCurPlaybackController(nil), DialogGetCurPlaybackController(false), "
             "DialogGetCurPlaybackController('x'), DialogGetCurPlaybackController(9, 9) ~= nil"),
        "boolean:true | boolean:true | nil: | nil: | nil: | boolean:true");
}

// A thread in DialogRunAndWait whose dialog never starts (replaced by a second run in the same
// frame, or stopped while still scheduled) resumes at once instead of waiting for ever.
TEST_F(LuaLegacyDialogsTest, RunAndWaitResumesWhenItsScheduledDialogIsReplacedOrStopped) {
    struct Case {
        const char* mName;
        const char* mThen;
    };
    const Case cases[] = {
        {"a second run in the same frame", "DialogRun('talk.dlg', 'intro')"},
        {"a stop of the scheduled dialog", "DialogStop(waited)"},
        {"stopping all dialogs", "DialogStopAll()"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        Call("log = ''");
        ASSERT_NE(ScriptManager::StartThreadFromText(
                      "DialogRunAndWait('talk.dlg', 'intro') log = log .. 'resumed '"),
                  nullptr);
        const int32_t waited = DialogManager::Get().GetStartingID();
        ASSERT_GT(waited, 0);
        EXPECT_EQ(Call("return log"), "string:");
        Call("waited = " + std::to_string(waited) + " " + test.mThen);
        EXPECT_EQ(Call("return log"), "string:resumed ");
        EXPECT_EQ(DialogManager::Get().FindDialogInstance(waited), nullptr);
        Call("DialogStopAll()");
        Frame();
    }
}

// With the dialog-tree system on, a legacy run is still scheduled under its id, but the legacy
// dialogs are not updated: it neither starts nor tells the interface anything.
TEST_F(LuaLegacyDialogsTest, WithTheDialogTreeSystemOnRunsAreScheduledButNotUpdated) {
    struct Restore {
        ~Restore() { DlgSystem::ResetCachedVersionForTesting(); }
    } restore;
    DlgSystem::Enable20System(true);
    Call("begun = 0 function Begun() begun = begun + 1 end DialogUISetDlgBeginCallback('Begun')");
    EXPECT_EQ(Call("return DialogRun('talk.dlg', 'intro')"), "number:1");
    Frame();
    Frame();
    EXPECT_EQ(DialogManager::Get().GetStartingID(), 1);
    EXPECT_EQ(Call("return DialogIsRunning(1), DialogGetCurrentID(), DialogGetNumChoices(1), begun"),
              "boolean:true | nil: | number:0 | number:0");
    // Switched back off, the next update starts it.
    DlgSystem::ResetCachedVersionForTesting();
    Frame();
    EXPECT_EQ(Call("return DialogGetCurrentID(), DialogGetNumChoices(1), begun"),
              "number:1 | number:2 | number:1");
}

} // namespace
