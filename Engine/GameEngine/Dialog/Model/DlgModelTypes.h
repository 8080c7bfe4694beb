// RegisterDialogModelTypes: the start-up registration of the reflected types of the dialog-tree
// model (ids and owners, properties, conditions, node and child kinds, notes and lines, the
// settings resource, the dialog resource and its handle) and of the containers their members
// use. Run by engine start-up beside the other game types, on the main thread; the getters build
// any of them on first use as well.
#pragma once

void RegisterDialogModelTypes();
