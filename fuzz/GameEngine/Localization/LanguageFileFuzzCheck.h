// The checks the language-file fuzz target runs on every input, shared with the test that
// replays the corpus.
//
// The first byte picks the class (its value modulo the number of classes: "landb", "locreg",
// "lanreg", "llm", "langdb", "aam", voice data); the rest is a whole serialized file of it. The
// object is read through its serialize operation and second pass; whatever the bytes, the read
// must end inside the section and the object must be destroyable. An object that was read is
// written, read back and written again: the two writes must give the same bytes. A voice that
// was read is also decoded into a bounded buffer. The section is also read from a chunked
// container whose size claims more than it holds (SectionWrapFuzz.h): the heap's high-water
// mark must stay within a small multiple of what the container can deliver.
//
// Handles in the input resolve to nothing unless the caller made a handle-object cache.
#pragma once

#include "GameEngine/Localization/LanguageDB.h"
#include "GameEngine/Localization/LanguageDatabase.h"
#include "GameEngine/Localization/LanguageLookupMap.h"
#include "GameEngine/Localization/LocalizationRegistry.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Localization/VoiceData.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Meta/Types/ResourceClassDescriptions.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LanguageFileFuzz {

inline constexpr int kClassCount = 7;

inline MetaClassDescription* ClassOf(uint8_t selector) {
    switch (selector % kClassCount) {
    case 0:
        return GetMetaClassDescription<LanguageDB>();
    case 1:
        return GetMetaClassDescription<LocalizationRegistry>();
    case 2:
        return GetMetaClassDescription<LanguageRegister>();
    case 3:
        return GetMetaClassDescription<LanguageLookupMap>();
    case 4:
        return GetMetaClassDescription<LanguageDatabase>();
    case 5:
        return GetMetaClassDescription<ActorAgentMapper>();
    default:
        return GetMetaClassDescription<VoiceData>();
    }
}

using serialized_object_fuzz::StreamOf;

// An object of type read from file through its serialize operation and second pass: the last
// result (-1: the header was refused). The object is made and destroyed by the caller through
// the description.
inline int32_t ReadInto(void* object, MetaClassDescription* type, const Ptr<DataStream>& file,
                        const char*& failure) {
    return serialized_object_fuzz::ReadObject(
        file, object, type, Meta::GetOperation(type, MetaOperation_Serialize),
        Meta::GetOperation(type, MetaOperation_SerializeSecondPass), failure);
}

inline std::vector<uint8_t> WriteOut(void* object, MetaClassDescription* type) {
    return serialized_object_fuzz::WriteObject(object, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

// Owns one object of a described class.
struct Object {
    MetaClassDescription* mpType;
    void* mpObject;
    explicit Object(MetaClassDescription* type) : mpType(type), mpObject(MetaClassDescription::New(type)) {}
    ~Object() {
        if (mpObject != nullptr) {
            MetaClassDescription::Delete(mpType, mpObject);
        }
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

inline const char* CheckWrappedSections(MetaClassDescription* type, const uint8_t* data, size_t size) {
    const section_wrap_fuzz::Section section = section_wrap_fuzz::SectionOf(
        data, size, {{type->mHash, MetaClassDescription::GetSerializedVersionInfo(type)->mVersionCrc}});
    return section_wrap_fuzz::CheckWrappedReads(
        section, false, "reading from a container section held more memory than its bytes allow",
        [type](const Ptr<DataStream>& stream) {
            const char* failure = nullptr;
            Object object(type);
            if (object.mpObject != nullptr) {
                ReadInto(object.mpObject, type, stream, failure);
            }
            return failure;
        });
}

} // namespace LanguageFileFuzz

// Null when the readers behaved; otherwise what went wrong.
inline const char* LanguageFileFuzzCheck(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    LocalizationTypes::RegisterLocalizationTypes();
    MetaClassDescription* type = LanguageFileFuzz::ClassOf(data[0]);
    ++data;
    --size;
    if (const char* failure = LanguageFileFuzz::CheckWrappedSections(type, data, size)) {
        return failure;
    }
    Ptr<DataStream> input = LanguageFileFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    LanguageFileFuzz::Object object(type);
    if (object.mpObject == nullptr) {
        return "no object could be made";
    }
    if (LanguageFileFuzz::ReadInto(object.mpObject, type, input, failure) != MetaOpResult_Succeed ||
        failure != nullptr) {
        return failure;
    }
    if (type == GetMetaClassDescription<VoiceData>()) {
        // Decoding reads every packet the voice names: bounded output, any verdict.
        std::vector<int16_t> samples(4096);
        static_cast<VoiceData*>(object.mpObject)->DecodeAll(samples.data(), samples.size() * 2);
    }
    const std::vector<uint8_t> first = LanguageFileFuzz::WriteOut(object.mpObject, type);
    if (first.empty()) {
        return "an object that was read could not be written";
    }
    LanguageFileFuzz::Object again(type);
    if (LanguageFileFuzz::ReadInto(again.mpObject, type,
                                   LanguageFileFuzz::StreamOf(first.data(), first.size()),
                                   failure) != MetaOpResult_Succeed) {
        return failure != nullptr ? failure : "a written object could not be read back";
    }
    if (LanguageFileFuzz::WriteOut(again.mpObject, type) != first) {
        return "writing an object read back gave other bytes";
    }
    return nullptr;
}
