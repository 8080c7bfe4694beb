// The dialog-tree manager's per-frame update beside a plain reference in the same run: N running
// dialogs, each waiting in a Wait node on a time condition that does not pass during the run,
// stepped by one DlgManager::Update per frame, beside a flat array of the same N condition-set
// instances (one time condition each) evaluated in a plain loop. Targets: at most 4 times the
// reference per frame at N = 1,000; the time per dialog at N = 10,000 within 1.25 times that at
// N = 1,000 (compare the two "Manager" rows' per-item times).
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

struct DialogRuntimeWorld {
    Handle<Dlg> mhDialog;
    DlgNodeWait* mpWait = nullptr;

    DialogRuntimeWorld() {
        bench::EnsureHandleCache();
        PropertySetDescriptions::RegisterPropertySetTypes();
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        auto* dialog = new Dlg();
        dialog->mName = "bench_runtime.dlog";
        mpWait = new DlgNodeWait();
        mpWait->mDlgObjID = DlgObjID(0x1001);
        mpWait->mFlags.mFlags |= DlgNode::kFlag_ChainFirst;
        auto* time = new DlgConditionTime();
        time->mSeconds = 1.0e6f;
        mpWait->AddCondition(time);
        dialog->AddNode(mpWait);
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol("bench_runtime.dlog"), eResourceScheme_CVCache);
        mhDialog =
            Handle<Dlg>(HandleObjectCache::AddCachedObject(address, dialog, GetMetaClassDescription<Dlg>()));
        if (HandleObjectInfo* info = mhDialog.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
        }
    }
};

DialogRuntimeWorld& RuntimeWorld() {
    return bench::Shared<DialogRuntimeWorld>();
}

void DlgRuntimeFrameReference(benchmark::State& state) {
    DialogRuntimeWorld& world = RuntimeWorld();
    std::vector<std::unique_ptr<DlgConditionSetInstance>> sets;
    for (int64_t index = 0; index < state.range(0); ++index) {
        sets.push_back(std::make_unique<DlgConditionSetInstance>(world.mpWait));
    }
    for (auto _ : state) {
        int passed = 0;
        for (const auto& set : sets) {
            passed += set->Evaluate(Ptr<DlgContext>()) ? 1 : 0;
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DlgRuntimeFrameManager(benchmark::State& state) {
    DialogRuntimeWorld& world = RuntimeWorld();
    DlgManager* manager = DlgManager::GetGlobal();
    PropertySet stateProps;
    for (int64_t index = 0; index < state.range(0); ++index) {
        Ptr<DlgContext> context(
            new DlgContext(world.mhDialog, DlgContext::eMode_Execute, manager, &stateProps));
        manager->Run(context, world.mpWait->mDlgObjID, false);
    }
    manager->Update(); // every dialog reaches its Wait node
    for (auto _ : state) {
        manager->Update();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    manager->StopAll();
}

BENCHMARK(DlgRuntimeFrameReference)->Name("DlgRuntimeFrame/Reference")->Arg(1000)->Arg(10000);
BENCHMARK(DlgRuntimeFrameManager)->Name("DlgRuntimeFrame/Manager")->Arg(1000)->Arg(10000);

} // namespace
