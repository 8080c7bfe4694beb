// Property sets that live only in the memory cache, found by name: the run-time property
// sets of scene entries, the game-logic set and the other sets that game code makes at run
// time rather than reads from files.
//
// Threads: main thread (the records are made through the cache, which locks its buckets).
#pragma once

#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

namespace PropertySetCache {

// The handle of the in-memory set of that name, an empty set made (and the record marked
// loaded) when the cache has none or its record holds no set. Empty without a cache or when
// memory runs out; a record of that name of another class gives the empty handle too.
Handle<PropertySet> GetOrCreateCached(const Symbol& name);

} // namespace PropertySetCache
