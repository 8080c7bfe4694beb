// The defaults of the meta-operations that walk a class through its description:
// serialization (ids 74 and 75) with the reading of streams written with an older member
// layout, equivalence (id 9), the object-state checksum (id 15) and conversion between types
// (id 6). They run where a class installs no function of its own (Meta::GetDefaultOperation)
// and are called directly by classes that add to the default (a serializer that writes its
// members and then more, a conversion that handles only some sources).
//
// Serialization goes through the class's serialize table (MetaSerializeTable.h): each
// serialized member in order, inside a block unless the member or its type carries flag 0x2.
// Equivalence and the checksum descend member by member, base-class parts included, running
// each member type's own function or, without one, the same default again; a class without
// members is its bytes. Conversion fills a container from another element by element, knows a
// fixed set of (destination, source) type pairs, and changes nothing for any other.
//
// Threads: each touches only the objects, the stream and the record it is given; descriptions
// must be built (any thread may call). A stream is used by one thread at a time.
#pragma once

#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

class MetaClassDescription;
class MetaStream;
struct MetaMemberDescription;

namespace Meta {

// MetaOperation_Serialize (MetaStream). MetaOpResult_Skipped, touching nothing, when the class
// or the member carries flag 0x1. Writing records the class's layout version in the stream,
// then writes the serialized members in order, each inside a block unless the member or its
// type carries flag 0x2, and returns the first member result other than MetaOpResult_Succeed
// at once. Reading does the same when the stream lists the class at its current version (or
// says every class is current); a class the stream does not list is MetaOpResult_Error. A class
// listed at another version is read through its recorded layout (SerializedVersionInfo::Find;
// none: MetaOpResult_Error): every stored member is consumed in stored order, members found by
// name with the same type are read in place, others are read into a temporary of the stored
// type and converted (MetaOperation_ConvertFrom; stream flag 0x1 set), and members that are
// gone, not serialized or of an unknown type are skipped (a missing-member handler of the
// stream first, then by reading into a temporary, by the block's end or by the stored size).
// Then MetaOpResult_Succeed when every stored member was read and converted, else
// MetaOpResult_Error; members the stream does not hold keep their values. Reads through
// recorded layouts nest at most 32 deep on a thread (a layout whose members reach its own class
// again would otherwise recurse without consuming bytes): past that the read is
// MetaOpResult_Error, and every level stops at once. A class without
// serialized members reads and writes nothing and succeeds; MetaOpResult_Failed when its
// serialize table cannot be allocated.
int32_t DefaultSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         void* userData);

// Operation 74 on object of description through its class: the class's own serialize
// operation, else DefaultSerialize. MetaOpResult_Error without an object or a class.
int32_t SerializeThroughClass(void* object, MetaClassDescription* description, MetaStream& stream);

// MetaOperation_SerializeSecondPass (MetaStream): the second pass of every serialized member
// in order; returns the first result other than MetaOpResult_Succeed, else MetaOpResult_Succeed.
// Flags are not tested here: the serialize table holds only serialized members.
int32_t DefaultSerializeSecondPass(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);

// MetaOperation_Equivalence (MetaEquivalence). A class without members compares its class size
// in bytes with the other object. Otherwise the verdict is true unless a member compares unequal;
// members run in order with the member's part of the other object and the walk stops at the
// first unequal one. A record without another object compares unequal. Returns
// MetaOpResult_Succeed.
int32_t DefaultEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);

// MetaOperation_ObjectState (MetaObjectStateChecksum). Nothing is folded for a class or member
// flagged SkipObjectState (result MetaOpResult_Succeed); otherwise every member whose type and
// member flags both lack SkipObjectState runs in order, each folding its state into the running
// checksum. MetaOpResult_Error when any member did, after all have run; else
// MetaOpResult_Succeed. A class without members folds nothing.
int32_t DefaultObjectStateChecksum(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);

// MetaOperation_ConvertFrom (MetaConvertFromInfo). When both classes derive from
// ContainerInterface, every element of the source (as many as it held when the conversion
// began) is added at its own index to the destination through its notifying add: a value (and
// a key) of another class is first converted into a new value of the destination's class, and a
// keyed destination filled from an unkeyed source gets the element's int32 index converted as
// its key. Converting a container into the very same object changes nothing. Result
// MetaOpResult_Succeed, or MetaOpResult_Error when a temporary value could not be made (that
// element is left out). Otherwise it writes object (of description) from the source when the
// pair is one of
//   bool   <- int32 (not 0);  bool <- "int" (exactly 1);  int32 <- int32;
//   int32  <- any class derived from EnumBase (its 32-bit value);
//   uint32 <- uint64 (low 32 bits);  int16 <- int32 (low 16 bits);
//   EnumHTextAlignmentType <- TextAlignmentType (1, 2, 4 give 1, 2, 3; else 0);
//   EnumVTextAlignmentType <- TextAlignmentType (8, 16, 32 give 1, 2, 3; else 0);
//   Vector2, Vector3, Vector4 <- float (every component);
//   ColorHDR <- Color (r, g, b; intensity 1);  Color <- ColorHDR (r, g, b times intensity; a 1);
//   a 4-byte enumeration (MetaFlag_Enumeration) <- "int" (the 32-bit value);
//   EnumK4LightEnvBakeOnStatic <- bool (1 or 0),
// where "int" is any source whose registered name is "int", and returns MetaOpResult_Succeed.
// Types named here that other subsystems describe are recognised by their registered names
// (a 32-bit value at the start of the object; ColorHDR four floats r, g, b, intensity). Any
// other pair, or a record without a source, returns MetaOpResult_Error and leaves object
// unchanged.
int32_t DefaultConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);

} // namespace Meta
