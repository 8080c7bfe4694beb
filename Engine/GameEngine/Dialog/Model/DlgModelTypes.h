// RegisterDialogModelTypes: the start-up registration of the reflected types of the dialog-tree
// model (ids and owners, properties, conditions, node and child kinds, notes and lines, the
// settings resource, the dialog resource and its handle) and of the containers their members
// use. Run by engine start-up beside the other game types, on the main thread; the getters build
// any of them on first use as well.
//
// DlgModel::InstallHooks fills the language code's hooks the model answers (whether the
// dialog-tree system is on, the language database of a dialog handle, re-pointing every dialog's
// per-language database); DlgModel::Shutdown empties the note-category registry at engine
// shut-down (its id generator goes on).
#pragma once

void RegisterDialogModelTypes();

namespace DlgModel {
void InstallHooks();
void Shutdown();
} // namespace DlgModel
