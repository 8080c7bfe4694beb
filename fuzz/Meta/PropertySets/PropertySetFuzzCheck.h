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
// other resource is loaded.
#pragma once

#include "Core/Symbol.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "SectionWrapFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PropertySetFuzz {

inline Ptr<DataStream> StreamOf(const uint8_t* data, size_t size) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("property set fuzz input"), nullptr);
    if (stream && size > 0) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(data);
        op.mLength = static_cast<uint32_t>(size);
        if (!stream->Write(op)) {
            return Ptr<DataStream>();
        }
    }
    return stream;
}

// Reads one set from the file; the serialize result, or -1 when the header was refused.
inline int32_t ReadSet(const Ptr<DataStream>& file, PropertySet& set, const char*& failure) {
    MetaStream meta;
    if (!meta.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return -1;
    }
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    int32_t result = PropertySet::MetaOp_Serialize(&set, type, nullptr, &meta);
    if (result == MetaOpResult_Succeed) {
        result = PropertySet::MetaOp_SerializeSecondPass(&set, type, nullptr, &meta);
    }
    if (result == MetaOpResult_Succeed && meta.HasReadError()) {
        result = MetaOpResult_Error;
    }
    if (meta.GetPos() > meta.GetSize()) {
        failure = "the read ran past the section";
    }
    meta.Close();
    return result;
}

// The file of one written set; empty when the write failed.
inline std::vector<uint8_t> WriteSet(PropertySet& set) {
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("property set fuzz output"), nullptr);
    MetaStream meta;
    const bool compress = false;
    if (!memory || !meta.Attach(memory, MetaStream::eMetaStream_Write, &compress)) {
        return {};
    }
    const int32_t result =
        PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta);
    meta.Close();
    std::vector<uint8_t> bytes(result == MetaOpResult_Succeed ? memory->GetSize() : 0);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mLength = static_cast<uint32_t>(bytes.size());
        if (!memory->Read(op) || op.mDoneCount != bytes.size()) {
            return {};
        }
    }
    return bytes;
}

// Reads the input's section 1 (or the whole input) from container sections (see the top).
inline const char* CheckWrappedSections(const uint8_t* data, size_t size) {
    std::vector<section_wrap_fuzz::ClassEntry> classes;
    std::vector<uint8_t> section;
    if (!section_wrap_fuzz::SplitSerializedFile(data, size, classes, section)) {
        MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
        MetaClassDescription* flagsType = GetMetaClassDescription<Flags>();
        classes = {
            {setType->mHash, MetaClassDescription::GetSerializedVersionInfo(setType)->mVersionCrc},
            {flagsType->mHash, MetaClassDescription::GetSerializedVersionInfo(flagsType)->mVersionCrc}};
        section.assign(data, data + size);
    }
    for (const section_wrap_fuzz::Wrap wrap :
         {section_wrap_fuzz::Wrap::eDeflated, section_wrap_fuzz::Wrap::eStored}) {
        const std::vector<uint8_t> file =
            section_wrap_fuzz::FileWithWrappedSections(section.data(), section.size(), wrap, classes);
        const Ptr<DataStream> stream = StreamOf(file.data(), file.size());
        if (!stream) {
            return "the wrapped input could not be stored";
        }
        const char* failure = nullptr;
        PropertySet set;
        const int64_t peak = section_wrap_fuzz::HeapPeakOf([&] { ReadSet(stream, set, failure); });
        if (failure != nullptr) {
            return failure;
        }
        if (peak > section_wrap_fuzz::WrappedBytesLimit(section.size(), file.size())) {
            return "reading a set from a container section held more memory than its bytes allow";
        }
    }
    return nullptr;
}

} // namespace PropertySetFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* PropertySetFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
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
        return failure;
    }
    const std::vector<uint8_t> first = PropertySetFuzz::WriteSet(set);
    if (first.empty()) {
        return "a set that was read could not be written";
    }
    PropertySet again;
    if (PropertySetFuzz::ReadSet(PropertySetFuzz::StreamOf(first.data(), first.size()), again, failure) !=
        MetaOpResult_Succeed) {
        return failure != nullptr ? failure : "a written set could not be read back";
    }
    if (PropertySetFuzz::WriteSet(again) != first) {
        return "writing a set read back gave other bytes";
    }
    return nullptr;
}
