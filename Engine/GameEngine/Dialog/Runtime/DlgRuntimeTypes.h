// RegisterDialogRuntimeTypes: the start-up registration of the containers the dialog-tree
// runtime keeps while dialogs run: the condition instances of a condition set, the executors and
// elements of nodes that run chains side by side, the choices a Choices node offers and the
// chore handles of the runtime's records; and the sequence element records with their arrays,
// which the dialog state stores between visits. Run once at engine start-up after the dialog
// model's types.
//
// Threads: main thread, at start-up.
#pragma once

void RegisterDialogRuntimeTypes();
