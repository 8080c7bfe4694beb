// Performing meta-operations: the per-id defaults that run where a class installs nothing, the
// dispatcher that picks the class's own function or the default, and the member walk that
// several defaults share.
//
// The defaults sit in a table indexed by operation id (kMetaOperationTableSize slots, fixed at
// compile time). Equivalence, object state and conversion are MetaDefaultOperations.h, the
// collecting walk (28) ObjectCollector.h. A slot is empty for an id whose default belongs to a
// layer above reflection (the chore resource's set-up, 2) or that has none (24); performing such
// an id on a class without its own function reports MetaOpResult_Error, as does any id without
// a default.
//
// Threads: everything here reads only constant tables and descriptions that are already built
// (see MetaClassDescription); any thread may call it.
#pragma once

#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

class MetaClassDescription;
struct MetaMemberDescription;

namespace Meta {

// An operation that does nothing and reports MetaOpResult_Succeed: what a class installs for
// an id it must answer but has nothing to do for.
int32_t SucceedWithoutEffect(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData);

// The default of id, or null when the id has none here (see above).
MetaOperation GetDefaultOperation(int32_t id);

// The function a caller runs for id on description: the class's own, else the default, else
// null. Hot callers look it up once per class and reuse it for every element.
MetaOperation GetOperation(const MetaClassDescription* description, int32_t id);

// Runs id on object: the class's own function, else the default, with the same arguments.
// MetaOpResult_Error when there is neither.
int32_t PerformOperation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                         int32_t id, void* userData);

// Runs id on every member of description in order, base-class parts included and no member
// flag tested: the member type's own function, else fallback, on (object + member offset,
// member type, member, userData); a member with neither counts as MetaOpResult_Skipped. Every
// member runs; returns MetaOpResult_Error when any member returned it, else
// MetaOpResult_Succeed. The member argument is not used.
int32_t PerformOperationOnMembers(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, int32_t id, MetaOperation fallback,
                                  void* userData);

// Default of MetaOperation_CreateAnimMixer: the class makes no mixer; the record is left as it
// is and the result is MetaOpResult_Error.
int32_t DefaultOperation7(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);

} // namespace Meta
