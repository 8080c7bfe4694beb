// The check the dialog-runtime fuzz target runs on every input, shared with the test that
// replays its corpus. The input is read as a dialog ("dlog"); a dialog that reads is placed in
// the memory cache and run from each of its Start nodes, as played dialogs, for 50 updates of
// the dialog-tree manager on the virtual clock (1/60 s each). Whatever the nodes hold, the runs
// must end without a crash or a hang, every nested run must have unwound, and the stopped
// dialogs must leave the manager empty.
//
// The world (the memory cache, a Lua state, the virtual clock and the manager) is made by the
// caller once (World) and kept across inputs.
#pragma once

#include "Core/Time/Clock.h"
#include "DlgFuzzCheck.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceAddress.h"
#include "VirtualClock_Headless.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace DlgRuntimeFuzz {

inline constexpr int kUpdatesPerStart = 50;
inline constexpr const char* kDialogName = "runtime_fuzz.dlog";

// What the runs need besides the cache: a Lua state, the virtual clock, the manager.
class World {
public:
    World() {
        PlatformSetClock(&mClock);
        PerfCounterInitFrequency();
        GameEngine::SetTimeScale(1.0f);
        ScriptManager::Initialize(false, false);
        DlgSystem::Enable20System(true);
        DlgManager::Create();
    }
    ~World() {
        DlgManager::Destroy();
        ScriptManager::Shutdown();
        DlgSystem::ResetCachedVersionForTesting();
        PlatformSetClock(nullptr);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void Frame() {
        mClock.AdvanceTicks(VirtualClock_Headless::kTicksPerSecond / 60);
        if (DlgManager* manager = DlgManager::GetGlobal()) {
            manager->Update();
        }
        ScriptManager::UpdateThreads(ScriptManager::GetState());
    }

private:
    VirtualClock_Headless mClock{0, VirtualClock_Headless::kTicksPerSecond};
};

inline const char* CheckInWorld(World& world, const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    DlgManager* manager = DlgManager::GetGlobal();
    if (manager == nullptr || !HandleObjectCache::HasTable()) {
        return "the world has no dialog manager or memory cache";
    }
    Ptr<DataStream> input = DlgFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    auto dialog = std::make_unique<Dlg>();
    const char* failure = nullptr;
    if (DlgFuzz::ReadDialog(input, *dialog, failure) != MetaOpResult_Succeed || failure != nullptr) {
        return nullptr; // the reader's own target judges unreadable inputs
    }
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(kDialogName), eResourceScheme_CVCache);
    Dlg* held = dialog.release();
    HandleBase record = HandleObjectCache::AddCachedObject(address, held, GetMetaClassDescription<Dlg>());
    HandleObjectInfo* info = record.GetHandleObjectInfo();
    if (info == nullptr) {
        delete held;
        return "the dialog could not be cached";
    }
    info->SetFlags(HandleObjectInfo::eLoaded);
    const Handle<Dlg> handle(record);
    const char* result = nullptr;
    for (int32_t index = 0; index < held->GetNumNodes() && result == nullptr; ++index) {
        DlgNode* node = held->GetNode(index);
        if (dynamic_cast<DlgNodeStart*>(node) == nullptr) {
            continue;
        }
        Ptr<DlgContext> context(new DlgContext(handle, DlgContext::eMode_Execute, manager, nullptr));
        manager->Run(context, node->mDlgObjID, false);
        for (int frame = 0; frame < kUpdatesPerStart; ++frame) {
            world.Frame();
        }
        if (DlgExecutor::GetNestedRunDepth() != 0) {
            result = "a nested dialog run did not unwind";
        }
        manager->StopAll();
        if (manager->GetInstances().GetSize() != 0) {
            result = "stopped dialogs stayed with the manager";
        }
    }
    manager->StopAll();
    DlgManager::ClearDialogState();
    // The dialog goes with its record, so no input leaves objects behind.
    HandleBase drop(record);
    record = HandleBase();
    HandleObjectCache::Unload(drop);
    HandleObjectCache::RemoveHandle(drop);
    return result;
}

} // namespace DlgRuntimeFuzz
