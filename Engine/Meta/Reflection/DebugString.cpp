// The description of DebugString and its operations.
#include "Meta/Reflection/DebugString.h"

#include "Core/Hash/Crc32.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

namespace DebugStringDescription {

int32_t Serialize(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t mode = stream.GetMode();
    if (mode != MetaStream::eMetaStream_Read && mode != MetaStream::eMetaStream_Write) {
        return MetaOpResult_Succeed;
    }
    // The stand-in: written empty, or the stored text read into it and dropped. A stored text
    // that the section cut short (or a length word that could not be moved) fails the value, as
    // it fails a String.
    String standIn;
    const uint32_t transferred = stream.SerializeString(&standIn);
    return transferred != 0 && transferred - 4 == standIn.length() ? MetaOpResult_Succeed
                                                                   : MetaOpResult_Error;
}

int32_t ConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData) {
    const MetaConvertFromInfo& info = *static_cast<const MetaConvertFromInfo*>(userData);
    if (info.mpFrom != nullptr && info.mpFromDescription == GetMetaClassDescription<String>()) {
        const String& source = *static_cast<const String*>(info.mpFrom);
        static_cast<DebugString*>(object)->assign(source.data(), source.length());
        return MetaOpResult_Succeed;
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}

int32_t ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    MetaObjectStateChecksum* crc = static_cast<MetaObjectStateChecksum*>(userData);
    const DebugString& text = *static_cast<const DebugString*>(object);
    *crc = CRC32Update(*crc, text.data(), text.size());
    return MetaOpResult_Succeed;
}

int32_t ToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const DebugString& text = *static_cast<const DebugString*>(object);
    *static_cast<String*>(userData) = String(text.data(), text.size());
    return MetaOpResult_Succeed;
}

int32_t FromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const String& text = *static_cast<const String*>(userData);
    static_cast<DebugString*>(object)->assign(text.data(), text.length());
    return MetaOpResult_Succeed;
}

} // namespace DebugStringDescription

void DebugString::DescribeMeta(MetaClassBuilder<DebugString>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DebugStringDescription::Serialize>()
        .Operation<MetaOperation_ConvertFrom, &DebugStringDescription::ConvertFrom>()
        .Operation<MetaOperation_ObjectState, &DebugStringDescription::ObjectState>()
        .Operation<MetaOperation_ToString, &DebugStringDescription::ToString>()
        .Operation<MetaOperation_FromString, &DebugStringDescription::FromString>();
}
