/*
 * Moves single objects, counts and class hashes through a MetaStream in whichever direction the
 * stream runs, so readers and writers share the same calls. WriteClassEntry puts the hash ahead of
 * the object, because ReadClassEntry must know the class before it can create anything. Failures
 * come back as a result code or false for the caller to act on.
 */
#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"

namespace DlgSerialize {

int32_t SerializeObject(void* object, MetaClassDescription* description, MetaStream& stream) {
    return Meta::SerializeThroughClass(object, description, stream);
}

int32_t SerializeSecondPass(void* object, MetaClassDescription* description, MetaStream& stream) {
    if (object == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    MetaOperation pass =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_SerializeSecondPass);
    if (pass == nullptr) {
        pass = &Meta::DefaultSerializeSecondPass;
    }
    return pass(object, description, nullptr, &stream);
}

bool SerializeCount(MetaStream& stream, int32_t& value) {
    // Only the transfer of 4 bytes is checked, not the value: a stored -1 still returns true, and
    // the reader must bound it with CountFits.
    return stream.SerializeInt32(&value) == 4;
}

bool SerializeClassHash(MetaStream& stream, uint64_t& hash) {
    Symbol symbol(hash);
    stream.SerializeSymbol(&symbol);
    if (stream.HasReadError()) {
        return false;
    }
    hash = symbol.GetCRC();
    return true;
}

int32_t WriteClassEntry(MetaStream& stream, void* object, MetaClassDescription* type) {
    if (object == nullptr || type == nullptr) {
        return MetaOpResult_Error;
    }
    uint64_t hash = type->mHash;
    if (!SerializeClassHash(stream, hash)) {
        return MetaOpResult_Error;
    }
    return SerializeObject(object, type, stream);
}

} // namespace DlgSerialize
