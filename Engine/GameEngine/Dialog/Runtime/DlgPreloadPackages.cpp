/*
 * Connects the dialog runtime's preload calls to the dialogs' packages. Install hands DlgPreload
 * plain function pointers; a preload request then resolves its package through LoadedPackage and
 * is dropped when that returns null. The two preload hooks are given a package handle, while
 * NodeStarted takes it from the dialog.
 */
#include "GameEngine/Dialog/Runtime/DlgPreloadPackages.h"

#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"

namespace {

PreloadPackage::RuntimeDataDialog* LoadedPackage(const HandleBase& package) {
    // The type is compared after loading and before the cast, because the handle is untyped and
    // static_cast would not notice an object of another type.
    if (package.IsEmpty() || !package.EnsureLoaded() ||
        package.GetTypeDescription() != GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>()) {
        return nullptr;
    }
    return static_cast<PreloadPackage::RuntimeDataDialog*>(package.GetObject());
}

HandleBase PackageOf(Dlg& dialog) {
    return dialog.GetRuntimeData();
}

void FromNode(const HandleBase& handle, const DlgObjID& node, const DlgPreload::Settings& settings) {
    if (PreloadPackage::RuntimeDataDialog* package = LoadedPackage(handle)) {
        package->PreloadFromNode(node, settings.mStartTime, settings.mLookAhead, settings.mBatch,
                                 settings.mbExtra, settings.mbImmediate, false);
    }
}

void All(const HandleBase& handle, const String& batchName, const DlgPreload::Settings& settings) {
    // The name is set before the preload starts, so the preload runs under it. The single
    // immediate flag fills both arguments of PreloadAll.
    if (PreloadPackage::RuntimeDataDialog* package = LoadedPackage(handle)) {
        package->SetName(batchName);
        package->PreloadAll(settings.mbImmediate, settings.mbImmediate);
    }
}

// A node that starts: what it needs within its start offset, with the scene's settings.
void NodeStarted(Dlg& dialog, const DlgObjID& node, float time, float startOffset) {
    if (PreloadPackage::RuntimeDataDialog* package = LoadedPackage(dialog.GetRuntimeData())) {
        package->PreloadFromNode(node, time, startOffset, 0, false, false, true);
    }
}

} // namespace

namespace DlgPreloadPackages {

void Install() {
    DlgPreload::PackageHooks hooks;
    hooks.mpGetPackage = &PackageOf;
    hooks.mpPreloadFromNode = &FromNode;
    hooks.mpPreloadAll = &All;
    DlgPreload::SetPackageHooks(hooks);
    DlgPreload::SetSink(&NodeStarted);
}

} // namespace DlgPreloadPackages
