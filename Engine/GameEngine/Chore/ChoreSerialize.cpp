/*
 * Bounds what a chore reader may take from a stream and runs one object's serialize operation.
 * CountFits consults BytesLeft only in read mode, after refusing negative counts in both modes.
 */
#include "GameEngine/Chore/ChoreSerialize.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"

namespace ChoreSerialize {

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
    // The count is widened to 64 bits before the product: 0x7FFFFFFF entries of 8 bytes ask for
    // 17179869176 bytes, where 32 bits would wrap.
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

} // namespace ChoreSerialize
