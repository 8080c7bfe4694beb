// The dynamic array types that container registration builds and registers at engine start-up,
// before any resource is read, so that streams naming them by type Symbol find them. Each is a
// DCArray<T> with the one array description (ArrayDescriptions.h); registering is asking its
// getter. Element descriptions are not built here: each array builds its element's on first
// use.
//
// Arrays whose element types belong to subsystems that are not built yet (dialog instance
// records, file names, resource handles of classes that do not exist yet, particle links,
// look-at constraints, preload dialog records) are registered by those subsystems.
//
// Threads: called once from engine start-up; the getters may also be reached from any thread
// later (they build once).
#pragma once

namespace RegisteredArrays {

// Builds and registers, in this order: DCArray of bool, Color, DCArray<PropertySet>,
// DCArray<String>, float, HandleBase, Handle<PropertySet>, Map<String,String>, int,
// PropertySet, String, Symbol, K4MeshPropertyEntry, K4ToonGradientRegion, unsigned char,
// Vector2 and Vector3, then asks for DCArray<K4MeshPropertyEntry> once more (a built
// description is returned unchanged).
void RegisterArrayTypes();

} // namespace RegisteredArrays
