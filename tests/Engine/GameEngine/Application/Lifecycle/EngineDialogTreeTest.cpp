// Dialog trees in a started engine: with "dialog_system_info.prop" at version 2 in the game's
// folder the start-up makes the dialog manager, a per-frame object, and the frames play a dialog
// a script starts in a thread: the exchanges play, the choices are offered to the script, which
// selects the second, the pre-choice chain and the chosen chain run, and the waiting thread
// resumes when the dialog ends. Stopping the dialogs the way a scene switch does removes a
// running dialog with its end callback and leaves the heap and the pools where they were, however
// often.
#include "LifecycleTestSupport.h"

#include "Containers/Templates/Periodic.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/WeakPtr.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace lifecycle_test {
namespace {

enum : uint64_t {
    kStart = 0x10,
    kExchangeA = 0x11,
    kChoices = 0x12,
    kHold = 0x13,
    kChoiceOne = 0x40,
    kChoiceTwo = 0x41,
    kPreChoice = 0x42,
    kOneScript = 0x140,
    kExchangeB = 0x141,
    kRetire = 0x142,
    kPreScript = 0x143,
};

template <typename Kind>
Kind* AddDialogNode(Dlg& dialog, uint64_t id, const char* name, uint64_t prev, uint64_t next,
                    bool first = false) {
    auto* node = new Kind();
    node->mDlgObjID = DlgObjID(id);
    node->mName = Symbol(name);
    node->mPrev.mDlgObjID = prev != 0 ? DlgObjID(prev) : DlgObjID();
    node->SetNextID(next != 0 ? DlgObjID(next) : DlgObjID());
    if (first) {
        node->mFlags.mFlags |= DlgNode::kFlag_ChainFirst;
    }
    dialog.AddNode(node);
    return node;
}

template <typename Kind>
Kind* AddDialogChild(DlgChildSet& set, uint64_t id, const char* name, uint64_t link, uint64_t parent) {
    auto* child = new Kind();
    child->mDlgObjID = DlgObjID(id);
    child->mName = Symbol(name);
    child->SetLinkID(DlgObjID(link));
    child->mParent.mDlgObjID = DlgObjID(parent);
    set.AddChild(child);
    return child;
}

void AddLine(DlgNodeExchange& exchange) {
    DlgLine line;
    line.miUniqueID = 1;
    exchange.GetLines()->mLines[1] = line;
    exchange.mEntries.Push(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eLine});
}

DlgNodeScript* AddScriptNode(Dlg& dialog, uint64_t id, uint64_t prev, uint64_t next, const char* text,
                             bool first) {
    auto* script = AddDialogNode<DlgNodeScript>(dialog, id, "script", prev, next, first);
    script->mScriptText = text;
    script->mbBlocking = false;
    return script;
}

// Start -> Exchange A (a line, no chore) -> Choices -> Hold (waits on an input nobody sets)
//   choice one (input): a Script node; choice two (input): Exchange B -> a Script node run when
//   the dialog retires; the pre-choice: a Script node.
// Held in the handle cache as "proof.dlog".
void CacheProofDialog(bool withScripts) {
    auto* dialog = new Dlg();
    dialog->mName = "proof.dlog";
    AddDialogNode<DlgNodeStart>(*dialog, kStart, "start", 0, kExchangeA, true);
    AddLine(*AddDialogNode<DlgNodeExchange>(*dialog, kExchangeA, "A", kStart, kChoices));
    auto* choices = AddDialogNode<DlgNodeChoices>(*dialog, kChoices, "ask", kExchangeA, kHold);
    AddDialogChild<DlgChoice>(choices->mChoices, kChoiceOne, "one",
                              withScripts ? uint64_t{kOneScript} : uint64_t{kExchangeB}, kChoices)
        ->AddCondition(new DlgConditionInput());
    AddDialogChild<DlgChoice>(choices->mChoices, kChoiceTwo, "two", kExchangeB, kChoices)
        ->AddCondition(new DlgConditionInput());
    AddLine(*AddDialogNode<DlgNodeExchange>(*dialog, kExchangeB, "B", kChoiceTwo,
                                            withScripts ? uint64_t{kRetire} : uint64_t{0}, true));
    if (withScripts) {
        AddScriptNode(*dialog, kOneScript, kChoiceOne, 0, "log = log .. 'one '", true);
        AddScriptNode(*dialog, kRetire, kExchangeB, 0, "log = log .. 'retire '", false)
            ->mbExecuteOnInstanceRetire = true;
        AddDialogChild<DlgChoicesChildPre>(choices->mPreChoice, kPreChoice, "pre", kPreScript, kChoices);
        AddScriptNode(*dialog, kPreScript, kPreChoice, 0, "log = log .. 'pre '", true);
    }
    AddDialogNode<DlgNodeWait>(*dialog, kHold, "hold", kChoices, 0)->AddCondition(new DlgConditionInput());
    dialog->RebuildChildOwnerMap();
    HandleObjectCache::SetCachedObject(Symbol("proof.dlog"), dialog, GetMetaClassDescription<Dlg>());
}

// The bytes in use of the pools a running dialog takes from: the class pools of its playback
// controllers, weak pointers, delegates, cache records and property sets, and every size-class
// pool (the containers' blocks). Keyed by pool name.
std::map<std::string, uint64_t> PoolUse() {
    std::map<std::string, uint64_t> use;
    for (ObjectPool* pool :
         {&ObjectPool::GetClassPool(eObjectPoolClass_PlaybackController, sizeof(PlaybackController)),
          &ObjectPool::GetClassPool(eObjectPoolClass_WeakPointerSlot, sizeof(WeakPointerSlot)),
          &ObjectPool::GetClassPool(eObjectPoolClass_HandleObjectInfo, sizeof(HandleObjectInfo)),
          &ObjectPool::GetClassPool(eObjectPoolClass_PropertySet, sizeof(PropertySet))}) {
        use[pool->GetName()] = pool->GetUsedBytes();
    }
    for (uint64_t size = 1; size <= ObjectPool::kMaxSizeClass; ++size) {
        if (ObjectPool* pool = ObjectPool::FindForSize(size)) {
            use[pool->GetName()] = pool->GetUsedBytes();
        }
    }
    return use;
}

std::string LuaText(const char* expression) {
    const DCArray<String> results = ScriptManager::ExecuteString(String("return ") + expression);
    return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string();
}

class EngineDialogTreeTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        DlgSystem::ResetCachedVersionForTesting();
        const std::vector<uint8_t> info = WrittenWithServices([] {
            PropertySetDescriptions::RegisterPropertySetTypes();
            PropertySet set;
            set.SetKeyValue<int32_t>(Symbol(DlgSystem::kSystemVersionKey), 2);
            return MetaSerializeTestSupport::Write(&set, GetMetaClassDescription<PropertySet>()).mFile;
        });
        std::ofstream file(UserFolder() / DlgSystem::kSystemInfoName, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(info.data()), static_cast<std::streamsize>(info.size()));
    }
    void TearDown() override {
        LifecycleFixture::TearDown();
        DlgSystem::ResetCachedVersionForTesting();
    }
    // One frame per entry: what the scripts logged during it.
    std::vector<std::string> RunLoggedFrames(int frames) {
        std::vector<std::string> out;
        for (int i = 0; i < frames; ++i) {
            AdvanceFrame(0);
            GameEngine::Loop();
            out.push_back(LuaText("log"));
            ScriptManager::ExecuteString("log = ''");
        }
        return out;
    }
};

TEST_F(EngineDialogTreeTest, TheFramesPlayADialogThroughTheChoiceAScriptSelects) {
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    DlgManager* manager = DlgManager::GetGlobal();
    ASSERT_NE(manager, nullptr) << "version 2 turns the dialog trees on";
    bool periodic = false;
    for (const Periodic* member = Periodic::GetFirst(); member != nullptr; member = member->GetNext()) {
        periodic = periodic || member == manager;
    }
    EXPECT_TRUE(periodic);
    CacheProofDialog(true);
    ScriptManager::ExecuteString(
        "log = '' "
        "function OnBegin(id) log = log .. 'begin' .. id .. ' ' end "
        "function OnEnd(id) log = log .. 'end' .. id .. ' ' end "
        "function OnChanged(id) log = log .. 'changed ' end "
        "function OnAvailable(id) "
        "  local c = DlgGetChoices(id) "
        "  log = log .. 'available' .. #c .. ' ' "
        "  DlgSelectChoice(id, c[2]['Choice ID']) log = log .. 'selected ' "
        "end "
        "function OnExchangeBegin(name, id) log = log .. 'exchange ' .. id .. ' ' end "
        "function OnExchangeEnd(name, id) log = log .. 'exchanged ' .. id .. ' ' end "
        "DlgAddCallbackDialogBegin('OnBegin') DlgAddCallbackDialogEnd('OnEnd') "
        "DlgAddCallbackChoicesAvailable('OnAvailable') DlgAddCallbackChoicesChanged('OnChanged') "
        "DlgSetCallbackNodeBegin('OnExchangeBegin', 'Exchange') DlgSetCallbackNodeEnd('OnExchangeEnd', "
        "'Exchange') "
        "ThreadStart(function() DlgRunAndWait('proof', 'start') log = log .. 'resumed ' end)");
    std::vector<std::string> frames = RunLoggedFrames(12);
    std::string all;
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        all += "[" + std::to_string(frame) + "] " + frames[frame];
    }
    // Frame 0: the dialog begins and Exchange A starts its chore (an empty one of its own, for
    // its line); its controller's first frame only starts it, and at frame 2 it has ended: the
    // choices are offered and the script selects the second. The next update takes it: the
    // choices change, the pre-choice chain runs, then Exchange B, whose end at frame 5 ends the
    // dialog: its end callbacks release the waiting thread, then the dialog-end callback runs and
    // then the script deferred to the dialog's retirement.
    EXPECT_EQ(all, "[0] begin1 exchange dlg_id: 17 [1] [2] exchanged dlg_id: 17 available2 selected "
                   "[3] changed pre exchange dlg_id: 321 [4] [5] exchanged dlg_id: 321 resumed end1 retire "
                   "[6] [7] [8] [9] [10] [11] ");
    EXPECT_EQ(manager->GetInstances().GetSize(), 0);
}

TEST_F(EngineDialogTreeTest, StoppingTheDialogsAsASceneSwitchDoesRemovesThemAndLeavesTheHeap) {
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    DlgManager* manager = DlgManager::GetGlobal();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(SceneHooks::Get().mpStopDialogs, nullptr) << "the start-up installs the hook";
    CacheProofDialog(false);
    ScriptManager::ExecuteString(
        "ends = 0 function OnEnd(id) ends = ends + 1 end DlgAddCallbackDialogEnd('OnEnd')");
    Map<String, String> remap;
    remap[String("A")] = String("B");
    auto round = [&] {
        DlgExchangeChoreAgentRemap::Set(remap);
        Ptr<DlgContext> context(
            new DlgContext(Handle<Dlg>("proof.dlog"), DlgContext::eMode_Execute, manager, nullptr));
        const int32_t id = manager->Run(context, DlgObjID(kStart), false);
        context = nullptr;
        for (int frame = 0; frame < 3; ++frame) {
            AdvanceFrame(0);
            GameEngine::Loop();
        }
        EXPECT_NE(manager->FindInstance(id), nullptr);
        SceneHooks::Get().mpStopDialogs();
        EXPECT_EQ(manager->FindInstance(id), nullptr);
        EXPECT_TRUE(DlgExchangeChoreAgentRemap::Get().empty());
        // The controllers the exchanges left go with the next frame.
        AdvanceFrame(0);
        GameEngine::Loop();
    };
    for (int i = 0; i < 3; ++i) {
        round();
    }
    ScriptManager::CollectGarbage(1);
    // The pool figures first: their map is on the heap through the measurement.
    const std::map<std::string, uint64_t> poolsBefore = PoolUse();
    const int64_t before = EngineHeap::GetBytesInUse();
    for (int i = 0; i < 100; ++i) {
        round();
    }
    ScriptManager::CollectGarbage(1);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    EXPECT_EQ(PoolUse(), poolsBefore);
    EXPECT_EQ(LuaText("ends"), "103");
}

} // namespace
} // namespace lifecycle_test
