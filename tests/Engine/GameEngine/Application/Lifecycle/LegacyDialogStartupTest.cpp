// What the engine's start-up does for the legacy dialogs: the "dlg" resource, its element classes
// and their containers are registered by name, the element kinds' default property sets sit in
// the handle cache (the item's with its run-time keys), and a hand-made "dlg" file in the game's
// folder loads through a handle and knows its name. A script plays the file's dialog through the
// frames: the start-up wires the dialog step of the loop, the script thread's wait, the timed
// texts' finish and the interface callbacks, so the events arrive in order and the waiting
// thread resumes once the dialog ended.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"

#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <fstream>
#include <string>

namespace lifecycle_test {
namespace {

const MetaClassDescription* FindRegisteredClass(const char* name) {
    return MetaClassDescription::FindByTypeSymbol(
        Symbol(MetaClassDescription::NormalizeTypeName(name).c_str()));
}

class LegacyDialogStartupTest : public LifecycleFixture {};

TEST_F(LegacyDialogStartupTest, TheStartUpRegistersTheDialogTypesAndDefaultsAndAFileLoads) {
    const std::vector<uint8_t> bytes = legacy_dialog_test::HandMadeFile();
    {
        std::ofstream file(UserFolder() / "hand.dlg", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    MetaClassDescription::ShutdownRegistry();
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    // The legacy dialogs' side of the shared dialog hooks, and the subtitles' spoken-item query.
    const LegacyDialogBranch& branch = DialogSystemDispatch::GetLegacyBranch();
    EXPECT_EQ(branch.mpAttachWaiter, &DialogManager::AttachWaiter);
    EXPECT_EQ(branch.mpDetachWaiter, &DialogManager::DetachWaiter);
    EXPECT_EQ(branch.mpClearTimedTexts, &DialogManager::ClearTimedTextsHook);
    EXPECT_EQ(branch.mpClearDialogs, &DialogManager::ClearDialogsHook);
    EXPECT_EQ(branch.mpChoreInstanceID, &DialogManager::ChoreInstanceIDHook);
    EXPECT_EQ(SubtitleHooks::Get().mpIsItemSpoken, &DialogManager::IsItemSpokenHook);
    for (const char* name : {"DialogResource",
                             "DialogBase",
                             "DialogDialog",
                             "DialogBranch",
                             "DialogItem",
                             "DialogExchange",
                             "DialogLine",
                             "DialogText",
                             "DialogExchange::ExchangeElem",
                             "DialogExchange::LineInfo",
                             "Handle<DialogResource>",
                             "Map<int,Ptr<DialogDialog>,less<int>>",
                             "Map<int,Ptr<DialogBranch>,less<int>>",
                             "Map<int,Ptr<DialogItem>,less<int>>",
                             "Map<int,Ptr<DialogExchange>,less<int>>",
                             "Map<int,Ptr<DialogLine>,less<int>>",
                             "Map<int,Ptr<DialogText>,less<int>>",
                             "DCArray<Ptr<DialogItem>>",
                             "DCArray<Ptr<DialogText>>",
                             "DCArray<Ptr<DialogBranch>>",
                             "DCArray<Ptr<DialogDialog>>",
                             "DArray<DialogExchange::ExchangeElem>",
                             "DCArray<DialogExchange::LineInfo>",
                             "ActingCommandSequence",
                             "DCArray<ActingCommandSequence>",
                             "DialogManager::Pending",
                             "DialogInstance::BGChoreState",
                             "Map<int,DialogManager::Pending,less<int>>",
                             "Map<Symbol,DialogInstance::BGChoreState,less<Symbol>>",
                             "DCArray<Ptr<TimedText>>"}) {
        EXPECT_NE(FindRegisteredClass(name), nullptr) << name;
    }
    for (const char* name :
         {"Default_Dialog_Dialog.prop", "Default_Dialog_Branch.prop", "Default_Dialog_Item.prop",
          "Default_Dialog_Exchange.prop", "Default_Dialog_Line.prop"}) {
        Handle<PropertySet> set(name);
        EXPECT_NE(PropertySet::LoadSet(set), nullptr) << name;
    }
    PropertySet* item = PropertySet::LoadSet(DialogItem::GetDefaultProps());
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->GetKeyValue<bool>(Symbol("dlg visible"), false), nullptr);
    EXPECT_TRUE(*item->GetKeyValue<bool>(Symbol("dlg visible"), false));
    ASSERT_NE(item->GetKeyValue<int32_t>(Symbol("dlg current exchange index"), false), nullptr);
    EXPECT_EQ(*item->GetKeyValue<int32_t>(Symbol("dlg current exchange index"), false), 0);
    ASSERT_NE(item->GetKeyValue<bool>(Symbol("dlg visited"), false), nullptr);
    EXPECT_FALSE(*item->GetKeyValue<bool>(Symbol("dlg visited"), false));
    EXPECT_NE(item->GetKeyValue<DCArray<uint32_t>>(Symbol("dlg used exchange IDs"), false), nullptr);
    {
        Handle<DialogResource> handle("hand.dlg");
        DialogResource* resource = handle.GetObject();
        ASSERT_NE(resource, nullptr) << "the dialog resource did not load";
        EXPECT_STREQ(resource->mResourceName.c_str(), "hand.dlg");
        ASSERT_NE(resource->FindDialog(String("intro")), nullptr);
        EXPECT_EQ(
            resource->FindDialog(String("intro"))->GetStartBranch()->GetDefaultPropsHandle().GetObject(),
            DialogBranch::GetDefaultProps().GetObject());
    }
    GameEngine::Shutdown();
}

// The script's log, one entry per event, each with the frame it happened in.
std::string ScriptLog() {
    const DCArray<String> results = ScriptManager::ExecuteString(String("return table.concat(events, '; ')"));
    return results.GetSize() == 1 ? std::string(results[0].c_str()) : std::string("<none>");
}

std::string PlayIntro() {
    ScriptManager::ExecuteString(String(
        "events = {} frame = 0 "
        "local function Log(text) events[#events + 1] = frame .. ' ' .. text end "
        "function OnChoice(id) "
        "  Log('NewChoice ' .. DialogGetNumChoices(id) .. ' ' .. DialogGetChoiceName(id, 1) .. '/' .. "
        "      DialogGetChoiceName(id, 2) .. ' ' .. tostring(DialogSelectChoice(id, 0)) .. ' ' .. "
        "      tostring(DialogSelectChoice(id, 3)) .. ' ' .. tostring(DialogSelectChoice(id, 2))) "
        "end "
        "for _, name in ipairs({'DlgBegin', 'DlgEnd', 'BranchBegin', 'BranchEnd', 'ItemBegin', 'ItemEnd', "
        "                       'ExchangeBegin', 'ExchangeEnd'}) do "
        "  _G['On' .. name] = function(id) Log(name .. ' ' .. id) end "
        "  _G['DialogUISet' .. name .. 'Callback']('On' .. name) "
        "end "
        "DialogUISetNewChoiceCallback('OnChoice') "
        "ThreadStart(function() "
        "  local id = DialogRun('hand.dlg', 'missing') Log('refused ' .. id) "
        "  DialogRunAndWait('hand.dlg', 'intro') "
        "  Log('resumed ' .. tostring(DialogGetCurrentID()) .. ' ' .. tostring(DialogIsRunning())) "
        "end)"));
    for (int frame = 1; frame <= 12; ++frame) {
        ScriptManager::ExecuteString(String(("frame = " + std::to_string(frame)).c_str()));
        AdvanceFrame(33);
        GameEngine::Loop();
    }
    return ScriptLog();
}

TEST_F(LegacyDialogStartupTest, AScriptPlaysADialogThroughTheFrames) {
    const std::vector<uint8_t> bytes = legacy_dialog_test::HandMadeFile();
    {
        std::ofstream file(UserFolder() / "hand.dlg", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    DialogManager::Get().ResetForTests();
    TimedText::SetSettings(0);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    const std::string log = PlayIntro();
    // The thread runs at once and is refused a name the file lacks. The enter item's exchange
    // has no chore: its timed text (whose line is in no database) ends at once and lets the item
    // go on. The choice callback's out-of-range numbers are refused and choice 2 (exit trigger
    // 2) starts at once; the dialog then leaves through the exit item. The dialog's end wakes
    // the waiting thread (while the instance is still listed) before the manager removes it and
    // tells the interface.
    EXPECT_EQ(
        log, "0 refused -1; 1 DlgBegin 1; 1 BranchBegin 1; 1 ItemBegin 1; 1 ExchangeBegin 1; "
             "1 ExchangeEnd 1; 2 ItemEnd 1; 2 ItemBegin 1; 2 NewChoice 2 item 1/choice two false false true; "
             "3 ItemEnd 1; 3 ItemBegin 1; 4 ItemEnd 1; 4 BranchEnd 1; 4 resumed 1 true; 4 DlgEnd 1");
    EXPECT_EQ(ScriptManager::ExecuteString(String("return tostring(DialogGetCurrentID())"))[0],
              String("nil"));
    GameEngine::Shutdown();

    // A second run of the program prints the same log. The manager is process-wide and keeps
    // counting ids across shut-downs; a new process starts from 1, as this one does now.
    DialogManager::Get().ResetForTests();
    TimedText::SetSettings(0);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_EQ(PlayIntro(), log);
    GameEngine::Shutdown();
}

// A scene switch while a dialog plays clears it: no end event reaches the interface, and the
// manager holds nothing afterwards.
TEST_F(LegacyDialogStartupTest, ASceneSwitchClearsARunningDialogWithoutItsEnd) {
    const std::vector<uint8_t> bytes = legacy_dialog_test::HandMadeFile();
    engine_program_test::WriteBytes(UserFolder() / "hand.dlg", bytes.data(), bytes.size());
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("room.scene");
    ASSERT_FALSE(scene.empty());
    engine_program_test::WriteBytes(UserFolder() / "room.scene", scene.data(), scene.size());
    // The manager and the timed-text switch are process-wide: start as a new process does.
    DialogManager::Get().ResetForTests();
    TimedText::SetSettings(0);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ScriptManager::ExecuteString(
        String("events = {} "
               "function OnBegin(id) events[#events + 1] = 'begin ' .. id end "
               "function OnEnd(id) events[#events + 1] = 'end ' .. id end "
               "DialogUISetDlgBeginCallback('OnBegin') DialogUISetDlgEndCallback('OnEnd') "
               "DialogRun('hand.dlg', 'intro')"));
    AdvanceFrame(33);
    GameEngine::Loop();
    ASSERT_EQ(ScriptLog(), "begin 1");
    // The style idles' requester is the running dialog.
    EXPECT_EQ(Style::GetCurrentDialogId(), 1);
    ScriptManager::ExecuteString(String("SceneOpen('room.scene')"));
    const auto active = [] {
        const DCArray<String> results =
            ScriptManager::ExecuteString(String("return tostring(SceneIsActive('room.scene'))"));
        return results.GetSize() == 1 && std::string(results[0].c_str()) == "true";
    };
    for (int frames = 0; frames < 30 && !active(); ++frames) {
        AdvanceFrame(33);
        GameEngine::Loop();
    }
    ASSERT_TRUE(active());
    for (int frames = 0; frames < 3; ++frames) {
        AdvanceFrame(33);
        GameEngine::Loop();
    }
    EXPECT_EQ(ScriptLog(), "begin 1");
    EXPECT_EQ(ScriptManager::ExecuteString(String("return tostring(DialogIsRunning())"))[0], String("false"));
    EXPECT_EQ(Style::GetCurrentDialogId(), -1);
    GameEngine::Shutdown();
}

} // namespace
} // namespace lifecycle_test
