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
#include "Engine/Sound/SoundTestLocation.h"
#include "VoicedLineGameFiles.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/Style/Style.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "GameEngine/LegacyDialog/TimedText.h"
#include "GameEngine/Localization/Subtitle.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// Scene switches while a dialog plays its enter item's chore line: every switch clears the dialog
// without its end, its chore, line and subtitle go, and a hundred such runs leave the heap, the
// pools and the counts of controllers, chore instances and subtitles where they began. The two
// scenes each hold their own agent, which the chore's scene role plays on.
TEST_F(LegacyDialogStartupTest, SceneSwitchesMidDialogLeaveThePoolsAndTheHeapWhereTheyBegan) {
    const auto put = [](const char* name, const std::vector<uint8_t>& bytes) {
        engine_program_test::WriteBytes(UserFolder() / name, bytes.data(), bytes.size());
    };
    legacy_dialog_test::FileOptions options;
    options.mbProgramGame = true;
    options.mEnterChore = Symbol("greet.chore").GetCRC();
    put("hand.dlg", legacy_dialog_test::HandMadeFile(options));
    put("english.langdb",
        voiced_line_game::HandMadeLanguageDatabase("english.langdb", {{1001, "GUIDE", "Welcome aboard."}}));
    put("greet.chore", voiced_line_game::EngineWrittenLineChore("greet.chore", "stage.scene", 1001, 0.5f));
    put("stage.scene", voiced_line_game::EngineWrittenSceneWithItsAgent("stage.scene"));
    put("hall.scene", voiced_line_game::EngineWrittenSceneWithItsAgent("hall.scene"));
    put("1001.wav", sound_test::MakeWav(24000));
    DialogManager::Get().ResetForTests();
    TimedText::SetSettings(0);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    ASSERT_NE(SoundSystem::Get(), nullptr);
    ScriptManager::ExecuteString(String(
        "begins, ends, shown = 0, 0, 0 "
        "function OnBegin(id) begins = begins + 1 end function OnEnd(id) ends = ends + 1 end "
        "function OnSubtitle(id) if SubtitleGetDlgInstanceID(id) ~= nil then shown = shown + 1 end end "
        "DialogUISetDlgBeginCallback('OnBegin') DialogUISetDlgEndCallback('OnEnd') "
        "SubtitleSetCreateCallback('OnSubtitle') LanguageSetDatabase('english.langdb')"));
    const auto lua = [](const char* expression) {
        const DCArray<String> results =
            ScriptManager::ExecuteString(String("return tostring(") + expression + ")");
        return results.GetSize() == 1 ? std::string(results[0].c_str()) : std::string("<none>");
    };
    const auto frame = [] {
        AdvanceFrame(0);
        GameEngine::Loop();
    };
    const auto open = [&](const std::string& scene) {
        ScriptManager::ExecuteString(String(("SceneOpen('" + scene + "')").c_str()));
        const std::string active = "SceneIsActive('" + scene + "')";
        for (int frames = 0; frames < 30 && lua(active.c_str()) != "true"; ++frames) {
            frame();
        }
        return lua(active.c_str()) == "true";
    };
    ASSERT_TRUE(open("stage.scene"));
    int rounds = 0;
    const auto round = [&] {
        ++rounds;
        ScriptManager::ExecuteString(String("DialogRun('hand.dlg', 'intro')"));
        for (int frames = 0; frames < 3; ++frames) {
            frame();
        }
        // The enter item's exchange plays its chore: the line shows, tagged with the dialog, and
        // its voice starts on the audio thread before the switch (so that every round stops a
        // voice that plays).
        ASSERT_EQ(lua("shown"), std::to_string(rounds));
        SoundSystem* sound = SoundSystem::Get();
        for (int wait = 0; wait < 20 && sound->GetChannelsStarted() == sound->GetChannelsEnded(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frame();
        }
        ASSERT_EQ(sound->GetChannelsStarted(), sound->GetChannelsEnded() + 1);
        ASSERT_EQ(lua("DialogIsRunning()"), "true");
        ASSERT_TRUE(open(rounds % 2 == 1 ? "hall.scene" : "stage.scene"));
        frame();
        ASSERT_EQ(lua("DialogIsRunning()"), "false");
        ASSERT_EQ(lua("begins"), std::to_string(rounds));
        ASSERT_EQ(lua("ends"), "0") << "a cleared dialog sends no end";
        EXPECT_EQ(Subtitle::GetCount(), 0);
        // The audio thread ends the stopped voice's channel in its own time, and the frames
        // hear of it: each round starts once it has, so that the rounds are alike.
        for (int wait = 0; wait < 400 && sound->GetChannelsEnded() != sound->GetChannelsStarted(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frame();
        }
        ASSERT_EQ(sound->GetChannelsEnded(), sound->GetChannelsStarted());
    };
    for (int i = 0; i < 4; ++i) {
        round();
        ASSERT_FALSE(HasFatalFailure());
    }
    struct InUse {
        int64_t mHeap;
        uint64_t mPools;
        int32_t mControllers;
        int32_t mChoreInsts;
        int32_t mSubtitles;
    };
    const auto now = [] {
        ScriptManager::CollectGarbage(1);
        // The size-class pools (each once) and the controllers' own pool.
        std::vector<ObjectPool*> pools;
        for (uint64_t size = 8; size <= ObjectPool::kMaxSizeClass; size += 8) {
            ObjectPool* pool = ObjectPool::FindForSize(size);
            if (pool != nullptr && std::find(pools.begin(), pools.end(), pool) == pools.end()) {
                pools.push_back(pool);
            }
        }
        pools.push_back(&PlaybackController::GetObjectPool());
        uint64_t used = 0;
        for (ObjectPool* pool : pools) {
            used += pool->GetUsedBytes();
        }
        return InUse{EngineHeap::GetBytesInUse(), used, PlaybackController::GetCount(),
                     ChoreInst::GetInstanceCount(), Subtitle::GetCount()};
    };
    const auto hundred = [&] {
        for (int i = 0; i < 100; ++i) {
            round();
            if (HasFatalFailure()) {
                return;
            }
        }
    };
    const InUse before = now();
    hundred();
    ASSERT_FALSE(HasFatalFailure()) << "round " << rounds;
    InUse after = now();
    // The heap is the process's: a pool makes its per-thread caches (one block) the first time
    // any thread takes from it, and the audio and job threads may first reach a pool in any
    // round. Such a block comes once; a leak comes again: when the heap moved, the next hundred
    // runs must leave it where the first left it.
    if (after.mHeap != before.mHeap) {
        const InUse first = after;
        hundred();
        ASSERT_FALSE(HasFatalFailure()) << "round " << rounds;
        after = now();
        EXPECT_EQ(after.mHeap, first.mHeap) << "the heap grows with the runs";
    }
    EXPECT_EQ(after.mPools, before.mPools);
    EXPECT_EQ(after.mControllers, before.mControllers);
    EXPECT_EQ(after.mChoreInsts, before.mChoreInsts);
    EXPECT_EQ(after.mSubtitles, 0);
    GameEngine::Shutdown();
}

} // namespace
} // namespace lifecycle_test
