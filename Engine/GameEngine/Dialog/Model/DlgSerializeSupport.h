// Helpers shared by the dialog classes' own serializers: the bytes a read may still take, the
// bound on stored counts, and the serialization of one object through its class (its own
// operation 74, else the default member walk).
//
// Counts read from a stream are outside data: a count is accepted only when that many entries
// of at least their smallest stored size fit in the bytes left, so memory grows with the bytes
// actually read.
//
// Threads: the caller's stream, one thread at a time.
#pragma once

#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Stream/MetaStream.h"

#include <cstdint>

class MetaClassDescription;

namespace DlgSerialize {

// Operation 74 on object of description: the class's own, else Meta::DefaultSerialize.
int32_t SerializeObject(void* object, MetaClassDescription* description, MetaStream& stream);
// Operation 75 likewise.
int32_t SerializeSecondPass(void* object, MetaClassDescription* description, MetaStream& stream);
// A count: written from value or read into it; false on a short read.
bool SerializeCount(MetaStream& stream, int32_t& value);
// A class hash (the Symbol of a normalised type name); false on a short read.
bool SerializeClassHash(MetaStream& stream, uint64_t& hash);

// The smallest stored size of one entry that a class hash precedes.
inline constexpr uint64_t kMinClassEntryBytes = 8;

// One entry of a list of mixed kinds: the object's class hash, then the object through its
// class.
int32_t WriteClassEntry(MetaStream& stream, void* object, MetaClassDescription* type);

// Reads one such entry: the class hash, an object made by make (null for a class that may not
// stand in this list, which ends the read) and its members. On success out owns the object; on
// failure the object is deleted and out stays null.
template <class T>
int32_t ReadClassEntry(MetaStream& stream, T* (*make)(uint64_t hash), T*& out) {
    out = nullptr;
    uint64_t hash = 0;
    if (!SerializeClassHash(stream, hash)) {
        return MetaOpResult_Error;
    }
    T* object = make(hash);
    if (object == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t result =
        SerializeObject(object->GetMetaObjectPointer(), object->GetObjectMetaClassDescription(), stream);
    if (result != MetaOpResult_Succeed || stream.HasReadError()) {
        delete object;
        return result != MetaOpResult_Succeed ? result : MetaOpResult_Error;
    }
    out = object;
    return MetaOpResult_Succeed;
}

} // namespace DlgSerialize
