// The defaults of the meta-operations that walk a class through its description: equivalence
// (id 9), the object-state checksum (id 15) and conversion between types (id 6). They run where
// a class installs no function of its own (Meta::GetDefaultOperation) and are called directly by
// the conversions of enumerations, Symbol and other classes that handle only some sources.
//
// Equivalence and the checksum descend member by member, base-class parts included, running each
// member type's own function or, without one, the same default again; a class without members
// is its bytes. Conversion knows a fixed set of (destination, source) type pairs and changes
// nothing for any other.
//
// Threads: each touches only the objects and the record it is given; descriptions must be built
// (any thread may call).
#pragma once

#include "Meta/MetaOperation.h"

#include <cstdint>

class MetaClassDescription;
struct MetaMemberDescription;

namespace Meta {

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

// MetaOperation_ConvertFrom (MetaConvertFromInfo): writes object (of description) from the
// source when the pair is one of
//   bool   <- int32 (not 0);  bool <- "int" (exactly 1);  int32 <- int32;
//   int32  <- any class derived from EnumBase (its 32-bit value);
//   uint32 <- uint64 (low 32 bits);  int16 <- int32 (low 16 bits);
//   Vector2, Vector3, Vector4 <- float (every component);
//   a 4-byte enumeration (MetaFlag_Enumeration) <- "int" (the 32-bit value),
// where "int" is any source whose registered name is "int", and returns MetaOpResult_Succeed.
// Any other pair, or a record without a source, returns MetaOpResult_Error and leaves object
// unchanged.
int32_t DefaultConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);

} // namespace Meta
