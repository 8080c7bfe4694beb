// The meta-operations of every Map and Set: serialize (74), second pass (75), object state (15)
// and equivalence (9). One function per id serves every instantiation: the operations reach
// the elements through the non-template MapBase / SetBase (the tree, and the key, value or
// element type's ContainerElementOps table with its description), so they are compiled once.
//
// Every key, value and element is handled by its own type's operation of the same id
// (MetaClassDescription::GetOperationSpecialization), else the reflection core's default
// (ContainerMeta::ElementOperation), looked up once per call; nested containers recurse
// through that lookup. Element calls pass the element's address, its type's description, a
// null member and the caller's user data (equivalence: a fresh record per pair).
//
// Stream form (74), the one of every counted container: an int32 count, then the entries in
// ascending key order, a map entry as its key and then its value, each as its own type writes
// it; no block, name or version of the container's own; a count of 0 is followed by nothing.
// Around the values the stream's label hooks are called (they write nothing in MetaStream):
//   - map: no container-level hook; each value inside BeginDebugName(key text) for a String
//     key, BeginDebugSymbol(key) for a Symbol key, else BeginAnonObject(null), closed by the
//     matching End call; the key itself is outside the value's label;
//   - set: BeginDebugName("Set", 0) and SetObjectAsArrayType() around everything (also for a
//     count of 0), each element inside BeginAnonObject(the element when writing, null when
//     reading) ... EndAnonObject.
// Reading never empties the container: a map finds or inserts each key read (a temporary key
// of the key type, default-constructed, is read first) and reads the value over the entry's
// value in place, so a key read twice keeps the later value (a nested container merges); a set
// inserts each element read unless an equivalent one is present. A count of 0 or below changes
// nothing and succeeds.
//
// Nothing read is trusted: a count larger than the bytes left in the stream's current section
// is refused before anything is inserted (MetaOpResult_Error); for entries that may take no
// bytes at all (keys and values of types that are never serialized or have no serialized
// members) the count is bounded by kMaxBytelessElementCount instead. Entries whose read took
// no byte of the stream are counted as the array reader counts them
// (ContainerSerialize::AcceptBytelessElement): past the limits the read ends with
// MetaOpResult_Error. Reading stops at the first entry that meets bad bytes (the stream's read
// error); entries read before it stay.
//
// Results: 1 (MetaOpResult_Succeed) or 0 (MetaOpResult_Error). Serialize, second pass and
// object state visit every entry and answer 0 at the end when any key, value or element call
// failed (serialize and second pass: a result other than 1; object state: a result of 0). A
// write that fails takes back everything it wrote (ContainerSerialize::WriteWhole), so a file
// never states a count with fewer entries behind it.
// Keys, values and elements of types that are never serialized (every Ptr<T>) take no bytes
// and count as succeeded, so a map of pointers does not make its owner's write fail; a map
// of more than 2^31 - 1 entries cannot be written (nothing is written, 0). Equivalence always
// returns 1 with the answer in the record: unequal counts are unequal without comparing any
// entry; otherwise the entries are compared pairwise in key order (map: the keys, then the
// values) and the first unequal pair answers false; two empty containers are equal.
//
// Object state: a map folds in what its keys' and values' operations fold, nothing of its own.
// A set does the same with its elements (SetMeta::MetaObjectState, which the Set description
// installs as its id 15): each element's own checksum, never the bytes at the element's
// address, so equal sets give equal checksums from run to run.
//
// Insertion may raise std::length_error ("map/set too long") or std::bad_alloc from the tree;
// the operations let it pass with the temporary key destroyed and the container consistent.
//
// Threads: the operations take no lock; the caller owns the containers, the stream and the
// record for the call. The first call for a key or value type may build its description.
#pragma once

#include <cstdint>

class MetaClassDescription;
struct MetaMemberDescription;

// The operations a Map description installs, in the order 74, 75, 15, 9. object is the map
// (any Map<K,V,Less>).
namespace MapMeta {

int32_t MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
int32_t MetaObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);
int32_t MetaEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);

} // namespace MapMeta

// The operations a Set description installs: 74, 75, 15, 9. object is the set (any Set<T,Less>).
namespace SetMeta {

int32_t MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
int32_t MetaObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);
int32_t MetaEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);

} // namespace SetMeta
