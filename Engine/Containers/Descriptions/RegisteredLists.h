// The list types that container registration builds and registers at engine start-up, before
// any resource is read, so that streams naming them by type Symbol find them. Each is a
// List<T> with the one list description (ListDescriptions.h); registering is asking its getter.
// Element descriptions are built on first use, not here.
//
// Lists of resource handles and handle locks whose classes belong to subsystems that are not
// built yet are registered by those subsystems.
//
// Threads: called once from engine start-up; the getters may also be reached from any thread
// later (they build once).
#pragma once

namespace RegisteredLists {

// Builds and registers, in this order, the descriptions of List of bool, Color,
// DCArray<String>, List<Symbol>, float, Handle<PropertySet>, List<PropertySet>,
// Map<String,String>, int, PropertySet, String, K4ToonGradientRegion, unsigned int and Vector3.
void RegisterListTypes();

} // namespace RegisteredLists
