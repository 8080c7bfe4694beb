// The dynamic array types that container registration builds and registers at engine start-up,
// before any resource is read, so that streams naming them by type Symbol find them. Each is a
// DCArray<T> with the one array description (ArrayDescriptions.h); registering is asking its
// getter.
//
// Threads: called once from engine start-up; the getters may also be reached from any thread
// later (they build once).
#pragma once

namespace RegisteredArrays {

// Builds and registers the descriptions of DCArray<unsigned char>, DCArray<DCArray<String>>,
// DCArray<Color> and DCArray<bool> (their element descriptions come along).
void RegisterArrayTypes();

} // namespace RegisteredArrays
