// The reflected descriptions of PropertySet, of its key map, keys and parent entries, and the
// registration of the supporting types that property sets use (handles to sets, the parent and
// handle lists, the containers whose values are sets). A ".prop" file or a property value that
// names one of these types by its type Symbol finds it only once it is registered, so engine
// start-up calls RegisterPropertySetTypes before any resource is read.
//
// The key map is described only so that its meta-operation 15 (the checksum of every key in
// ascending hash order) runs as a member of the set; it is flagged not to be serialized, since
// the set's own serializer writes the keys (PropertySetSerialize.cpp).
//
// Also here: the records that the property-set operations hand to the value classes'
// meta-operations 79 and 80, which visit every value after a read and before a save.
//
// Threads: descriptions are built once under the build lock; any thread may ask for them.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class MetaStream;
class ResourceConcreteLocation;

template <>
struct MetaClassFiller<PropertySet::KeyMap> {
    static void Fill(MetaClassBuilder<PropertySet::KeyMap>& meta);
};

// User data of MetaOperation_VisitPropertyValue (79), run on every key value of a set after the
// set was read: the stream it was read from and the set holding the value.
struct PropertyValueVisit {
    MetaStream* mpStream = nullptr;
    PropertySet* mpSet = nullptr;
};

// User data of MetaOperation_VisitPropertyValueAtLocation (80), run on every key value of a set
// before the set is saved: where and under which name it goes, and the save's compress flag.
struct PropertyValueLocationVisit {
    ResourceConcreteLocation* mpLocation = nullptr;
    Symbol mName;
    uint8_t mbCompress = 0;
};

namespace PropertySetDescriptions {

// Builds and registers PropertySet, PropertySet::KeyInfo, PropertySet::ParentInfo, the key map,
// Handle<PropertySet>, List<PropertySet::ParentInfo>, List<Handle<PropertySet>>, Deque<int>,
// Deque<PropertySet*>, DCArray<String>, and the containers of sets: Map<Symbol,PropertySet>,
// Map<int,PropertySet>, Map<String,PropertySet>, Map<String,int>, List<PropertySet> and
// DCArray<PropertySet>. (A handle's computed value, ComputedValueDerived<Handle<PropertySet>>,
// is no described class: the handle's operation 48 makes it.) Running it again changes nothing.
void RegisterPropertySetTypes();

} // namespace PropertySetDescriptions
