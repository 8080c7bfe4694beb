// Property sets that live only in the memory cache, found by name: the run-time property
// sets of scene entries, the game-logic set and the other sets that game code makes at run
// time rather than reads from files.
//
// Threads: main thread (the records are made through the cache, which locks its buckets).
#pragma once

#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

class ResourceConcreteLocation;
class String;

namespace PropertySetCache {

// The handle of the in-memory set of that name, an empty set made (and the record marked
// loaded) when the cache has none or its record holds no set. Empty without a cache or when
// memory runs out; a record of that name of another class gives the empty handle too.
Handle<PropertySet> GetOrCreateCached(const Symbol& name);

// Writes set as the resource name of location (a ".prop" file). The file is made in memory
// first; an existing resource is then replaced so that a failure leaves it byte-identical. False
// when the set could not be written or the location refused the bytes.
bool SaveToResourceLocation(const Ptr<ResourceConcreteLocation>& location, const String& name,
                            PropertySet& set);

} // namespace PropertySetCache
