#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"

namespace DlgSerialize {

uint64_t BytesLeft(MetaStream& stream) {
    const uint64_t size = stream.GetSize();
    const uint64_t position = stream.GetPos();
    return position < size ? size - position : 0;
}

bool CountFits(MetaStream& stream, int32_t count, uint64_t minBytes) {
    if (count < 0) {
        return false;
    }
    if (stream.GetMode() != MetaStream::eMetaStream_Read) {
        return true;
    }
    return static_cast<uint64_t>(count) * minBytes <= BytesLeft(stream);
}

int32_t SerializeObject(void* object, MetaClassDescription* description, MetaStream& stream) {
    if (object == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    MetaOperation serialize =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Serialize);
    if (serialize == nullptr) {
        serialize = &Meta::DefaultSerialize;
    }
    return serialize(object, description, nullptr, &stream);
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
