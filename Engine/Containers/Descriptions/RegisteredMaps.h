// The Map and Set types that container registration builds and registers at engine start-up,
// before any resource is read, so that a stream or property value naming one by its type Symbol
// finds it in the class registry; and the two tables of the version database (its record,
// SerializedVersionInfo, is described in SerializedVersionInfo.h).
//
// Every type here is a plain Map<K,V,Less> or Set<T,Less> (storage Map.h / Set.h, orderings
// KeyOrdering.h, description MapDescriptions.h, operations MapMetaOperations.h); registering is
// asking its getter. Key, value and element descriptions are built on first use, not here.
// Types whose keys or values belong to subsystems that are not built yet (the dialog-id
// ordering, language resources, animation-or-chore pairs, chore recording settings, phoneme
// entries, style guides, file-based footstep banks, walk paths, glyphs, sound bank entries,
// preload keys, file names) are registered by those subsystems.
//
// Threads: RegisterMapTypes and RegisterSetTypes are called once from engine start-up; the
// getters may be reached from any thread later (they build once).
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Meta/Stream/SerializedVersionInfo.h"

#include <cstdint>

// The version database's tables: the layouts of one type by version CRC, and those tables by
// type Symbol. A new inner table is empty; a new record is a default-constructed one.
using SerializedVersionInfoMap = Map<unsigned int, SerializedVersionInfo>;
using SerializedVersionDatabaseMap = Map<uint64_t, SerializedVersionInfoMap>;

namespace RegisteredMaps {

// Builds and registers the start-up map types in their fixed order; a type asked for a second
// time is returned unchanged.
void RegisterMapTypes();

// Builds and registers the start-up set types: Set of Symbol, int, String, Symbol again,
// uint64_t, AsyncLoadInfo* and Color. Returns the description of the last, Set<Color>.
MetaClassDescription* RegisterSetTypes();

} // namespace RegisteredMaps
