// RegisterDialogRuntimeTypes: the start-up registration of the containers the dialog-tree
// runtime keeps while dialogs run (none is stored in a file): the condition instances of a
// condition set, the executors of nodes that run chains side by side, and the chore handles of
// the runtime's records. Run once at engine start-up after the dialog model's types.
//
// Threads: main thread, at start-up.
#pragma once

void RegisterDialogRuntimeTypes();
