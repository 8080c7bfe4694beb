// The serialize table of a class: for each serialized member in member order, the function
// that serializes it (its type's MetaOperation_Serialize, else Meta::DefaultSerialize), the one
// that runs its second pass (MetaOperation_SerializeSecondPass, else
// Meta::DefaultSerializeSecondPass) and the member, ended by an all-null entry. It turns the
// per-member operation lookups of every object a class serializes into one array.
//
// A member is serialized when neither its flags nor its type's class flags contain
// MetaFlag_NotSerialized (0x1).
//
// Lifetime: built on first use and installed in the description's mpSerializeTable by
// compare-and-swap; it stays there, unchanged, until the registry shuts down and frees it with
// Meta::ReleaseSerializeTable. A class without serialized members gets no table (nothing is
// installed and the next call counts again).
//
// Threads: any thread may build and read a table; a builder that loses the race frees its own
// and uses the installed one. The member types' operations must be installed before the first
// object of the class is serialized (they are, by the member types' getters).
#pragma once

#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

class MetaClassDescription;
struct MetaMemberDescription;

struct MetaSerializeEntry {
    MetaOperation mpSerialize = nullptr;
    MetaOperation mpSerializeSecondPass = nullptr;
    MetaMemberDescription* mpMember = nullptr;
};

namespace Meta {

enum class SerializeTableStatus {
    eReady,     // table points at the installed table
    eNoMembers, // the class has no serialized member; table is null
    eNoMemory,  // the table could not be allocated; table is null
};

// The class's serialize table, built and installed on first use.
SerializeTableStatus GetSerializeTable(MetaClassDescription* description, const MetaSerializeEntry*& table);

// Whether member is serialized (see above).
bool IsMemberSerialized(const MetaMemberDescription* member);

// Frees a table installed in a description (the registry's release function).
void ReleaseSerializeTable(void* table);

} // namespace Meta
