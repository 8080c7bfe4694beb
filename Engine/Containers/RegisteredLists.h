// The list types that container registration builds and registers at engine start-up, before
// any resource is read, so that streams naming them by type Symbol find them. Each is a
// List<T> with the one list description (ListDescriptions.h); registering is asking its getter.
//
// Threads: called once from engine start-up; the getters may also be reached from any thread
// later (they build once).
#pragma once

namespace RegisteredLists {

// Builds and registers, in this order, the descriptions of List<bool>, List<Color>,
// List<DCArray<String>>, List<List<Symbol>>, List<float>, List<int>, List<String>,
// List<unsignedint> and List<Vector3>. Element descriptions are built on first use, not here.
void RegisterListTypes();

} // namespace RegisteredLists
