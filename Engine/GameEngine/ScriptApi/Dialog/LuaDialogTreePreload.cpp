// The dialog-tree preload functions: load ahead of time what a dialog will need, from a start
// node on (DlgPreload) or all of it (DlgPreloadAll), through the dialog's preload package. The
// request runs at once when asked to, else once the dialog and its package have no load in
// flight (a main-thread action waiting on both; at once when nothing is in flight). A dialog
// without a package, a dialog that does not load, or a start that names no node (without the
// whole-dialog setting) preloads nothing; nothing is reported to the script.
//
// Threads: main thread, like every script function; the queued action runs on the main thread.
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Model/DlgNode.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/MainThreadActions.h"

namespace {

// Preloads from the start node (by name when one is given, else by id; only a node counts), or
// with the whole-dialog setting and no start node, everything the package lists.
void PreloadNow(const Handle<Dlg>& handle, const Symbol& startName, const DlgObjID& startID,
                const DlgPreload::Settings& settings) {
    Dlg* dialog = !handle.IsEmpty() && handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    const DlgPreload::PackageHooks& hooks = DlgPreload::GetPackageHooks();
    if (dialog == nullptr || hooks.mpGetPackage == nullptr) {
        return;
    }
    DlgNode* start = nullptr;
    if (startName.GetCRC() != 0) {
        start = dialog->FindNodeByName(startName);
    } else if (startID.GetValue() != DlgObjID().GetValue()) {
        start = dialog->FindNode(startID);
    }
    const HandleBase package = hooks.mpGetPackage(*dialog);
    if (package.IsEmpty() || !package.EnsureLoaded()) {
        return;
    }
    if (start != nullptr) {
        if (hooks.mpPreloadFromNode != nullptr) {
            hooks.mpPreloadFromNode(package, start->mDlgObjID, settings);
        }
    } else if (settings.mbWholeDialog && hooks.mpPreloadAll != nullptr) {
        const Symbol* name = handle.GetObjectName();
        hooks.mpPreloadAll(package, String(name != nullptr ? name->GetCRC() : 0), settings);
    }
}

// A preload waiting for the dialog and its package to finish loading.
class PreloadDialogAction final : public MTQueuedAction {
public:
    PreloadDialogAction(const Handle<Dlg>& dialog, const Symbol& startName, const DlgObjID& startID,
                        const DlgPreload::Settings& settings)
        : mhDialog(dialog), mStartName(startName), mStartID(startID), mSettings(settings) {}

    void Execute() override { PreloadNow(mhDialog, mStartName, mStartID, mSettings); }

private:
    Handle<Dlg> mhDialog;
    Symbol mStartName;
    DlgObjID mStartID;
    DlgPreload::Settings mSettings;
};

void QueuePreload(const Handle<Dlg>& handle, const Symbol& startName, const DlgObjID& startID,
                  const DlgPreload::Settings& settings) {
    Dlg* dialog = handle.EnsureLoaded() ? handle.GetObject() : nullptr;
    if (dialog == nullptr) {
        return;
    }
    AsyncLoadRequest request;
    request.mPriority = -1;
    request.mfStartTime = settings.mStartTime;
    request.mKeepBatches = settings.mBatch;
    request.mContext = Symbol(dialog->mName);
    AsyncLoadManager::LoadAsync(handle, request);
    Ptr<MTQACondition> condition = MTQACondition::MakeAsyncLoadingOfHandleComplete(handle);
    const DlgPreload::PackageHooks& hooks = DlgPreload::GetPackageHooks();
    const HandleBase package = hooks.mpGetPackage != nullptr ? hooks.mpGetPackage(*dialog) : HandleBase();
    if (!package.IsEmpty()) {
        AsyncLoadManager::LoadAsync(package, request);
        condition = MTQACondition::MakeAnd(std::move(condition),
                                           MTQACondition::MakeAsyncLoadingOfHandleComplete(package));
    }
    Ptr<MTQueuedAction> action(new PreloadDialogAction(handle, startName, startID, settings));
    if (condition->IsMet()) {
        action->Execute();
    } else {
        MTQueuedAction::PostDeferred(action.Get(), std::move(condition));
    }
}

void Preload(const Handle<Dlg>& handle, const Symbol& startName, const DlgObjID& startID,
             const DlgPreload::Settings& settings) {
    if (handle.IsEmpty()) {
        return;
    }
    if (settings.mbImmediate) {
        PreloadNow(handle, startName, startID, settings);
    } else {
        QueuePreload(handle, startName, startID, settings);
    }
}

} // namespace

// DlgPreload(dialog, start[, startTime[, lookAhead = 10[, batch = 0[, extra[, immediate]]]]]):
// loads what the dialog needs from the start node on.
ENGINE_SCRIPT_API(DialogTrees, DlgPreload, "Oannbbb") {
    const int count = args.Count();
    DlgPreload::Settings settings;
    settings.mStartTime = args.Float(3);
    settings.mLookAhead = count >= 4 ? args.Float(4) : 10.0f;
    settings.mBatch = count >= 5 ? args.Int(5) : 0;
    settings.mbExtra = count >= 6 && args.Bool(6);
    settings.mbImmediate = count >= 7 && args.Bool(7);
    const Handle<Dlg> handle(args.Resource(1, GetMetaClassDescription<Dlg>()));
    uint64_t id = DlgObjID().GetValue();
    Symbol name;
    if (count >= 2) {
        ScriptManager::ToDlgIDOrSymbol(args.State(), 2, id, name);
    }
    args.Clear();
    Preload(handle, name, DlgObjID(Symbol(id)), settings);
    return 0;
}

// DlgPreloadAll(dialog[, immediate]): loads what the whole dialog needs.
ENGINE_SCRIPT_API(DialogTrees, DlgPreloadAll, "Ob") {
    DlgPreload::Settings settings;
    settings.mbImmediate = args.Count() >= 2 && args.Bool(2);
    settings.mbWholeDialog = true;
    const Handle<Dlg> handle(args.Resource(1, GetMetaClassDescription<Dlg>()));
    args.Clear();
    // The dialog's own resource name as the start's name: a node of that name starts the
    // preload, and with none the whole package is taken.
    const Symbol* name = handle.IsEmpty() ? nullptr : handle.GetObjectName();
    Preload(handle, name != nullptr ? *name : Symbol(), DlgObjID(), settings);
    return 0;
}
