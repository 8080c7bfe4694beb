// The checks the PropertySet fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a PropertySet (a ".prop" file). It is
// read through the set's serialize operation and second pass; whatever the bytes, the read must
// end inside the section. A set that was read completely is then written, read back and written
// again: both writes must succeed and give the same bytes (the form is stable). The input's
// section 1 (the whole input when it is no uncompressed file) is also read as a set from a
// section stored as a container, deflated and stored, whose size claims more than it holds
// (SectionWrapFuzz.h): the engine heap's high-water mark during that read must stay within a
// small multiple of the bytes the container can deliver plus the readers' allowance.
// Out-of-bounds accesses, leaks and deep recursion are left to the sanitizers and the stack.
//
// Handles in the input resolve to nothing unless the caller made a handle-object cache, so no
// other resource is loaded. Besides the property sets' own types, the value types of module
// files whose sets the corpus holds (the global-illumination settings) are described, so that
// those files read through.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/EnlightenSettingsDescriptions.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PropertySetFuzz {

using serialized_object_fuzz::StreamOf;

// The types of the values the corpus's module files hold.
inline void RegisterValueTypes() {
    PropertySetDescriptions::RegisterPropertySetTypes();
    GetMetaClassDescription<EnlightenPrimitiveSettings>();
    RegisterEnlightenSettingsTypes();
}

// Reads one set from the file; the serialize result, or -1 when the header was refused.
inline int32_t ReadSet(const Ptr<DataStream>& file, PropertySet& set, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &set, GetMetaClassDescription<PropertySet>(),
                                              &PropertySet::MetaOp_Serialize,
                                              &PropertySet::MetaOp_SerializeSecondPass, failure);
}

// The file of one written set; empty when the write failed.
inline std::vector<uint8_t> WriteSet(PropertySet& set) {
    return serialized_object_fuzz::WriteObject(&set, GetMetaClassDescription<PropertySet>(),
                                               &PropertySet::MetaOp_Serialize);
}

// Reads the input's section 1 (or the whole input) from container sections (see the top).
inline const char* CheckWrappedSections(const uint8_t* data, size_t size) {
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    MetaClassDescription* flagsType = GetMetaClassDescription<Flags>();
    const section_wrap_fuzz::Section section = section_wrap_fuzz::SectionOf(
        data, size,
        {{setType->mHash, MetaClassDescription::GetSerializedVersionInfo(setType)->mVersionCrc},
         {flagsType->mHash, MetaClassDescription::GetSerializedVersionInfo(flagsType)->mVersionCrc}});
    return section_wrap_fuzz::CheckWrappedReads(
        section, false, "reading a set from a container section held more memory than its bytes allow",
        [](const Ptr<DataStream>& stream) {
            const char* failure = nullptr;
            PropertySet set;
            ReadSet(stream, set, failure);
            return failure;
        });
}

} // namespace PropertySetFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* PropertySetFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetFuzz::RegisterValueTypes();
    Ptr<DataStream> input = PropertySetFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    if (const char* failure = PropertySetFuzz::CheckWrappedSections(data, size)) {
        return failure;
    }
    const char* failure = nullptr;
    PropertySet set;
    if (PropertySetFuzz::ReadSet(input, set, failure) != MetaOpResult_Succeed || failure != nullptr) {
        set.Validate();
        return failure;
    }
    // Validating builds: a set read from any bytes keeps its invariants.
    set.Validate();
    return serialized_object_fuzz::CheckRewrite(set, &PropertySetFuzz::ReadSet, &PropertySetFuzz::WriteSet);
}
