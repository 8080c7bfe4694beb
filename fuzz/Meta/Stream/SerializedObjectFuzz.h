// Helpers of the fuzz checks whose input is a whole serialized file holding one object: the
// input stored as a memory stream, the object read from a file through its serialize operation
// (and second pass, when it has one), the file of the object written uncompressed, and the
// check that writing, reading back and writing again is stable.
//
// Every call makes its own streams; nothing is shared between calls.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/MetaStreamFuzzCheck.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace serialized_object_fuzz {

// A serialize operation or its second pass.
using SerializeOperation = int32_t (*)(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData);

// The input bytes as a memory stream, as the MetaStream checks store theirs.
using metastream_fuzz::StreamOf;

// Reads one object of type from the file with serialize, then secondPass when given and the
// first pass succeeded; the result, or -1 when the header was refused. A read that ended past
// the section sets failure.
inline int32_t ReadObject(const Ptr<DataStream>& file, void* object, MetaClassDescription* type,
                          SerializeOperation serialize, SerializeOperation secondPass, const char*& failure) {
    MetaStream meta;
    if (!meta.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return -1;
    }
    int32_t result = serialize(object, type, nullptr, &meta);
    if (result == MetaOpResult_Succeed && secondPass != nullptr) {
        result = secondPass(object, type, nullptr, &meta);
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

// Everything written to the memory stream, read back from its start; false when it could not
// be read in full.
inline bool ContentOf(const Ptr<DataStream>& memory, std::vector<uint8_t>& bytes) {
    bytes.assign(memory->GetSize(), 0);
    if (bytes.empty()) {
        return true;
    }
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    if (!memory->Read(op) || op.mDoneCount != bytes.size()) {
        bytes.clear();
        return false;
    }
    return true;
}

// The uncompressed file of one object of type written with serialize; empty when the write
// failed.
inline std::vector<uint8_t> WriteObject(void* object, MetaClassDescription* type,
                                        SerializeOperation serialize) {
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("fuzz output"), nullptr);
    MetaStream meta;
    const bool compress = false;
    if (!memory || !meta.Attach(memory, MetaStream::eMetaStream_Write, &compress)) {
        return {};
    }
    const int32_t result = serialize(object, type, nullptr, &meta);
    meta.Close();
    std::vector<uint8_t> bytes;
    if (result != MetaOpResult_Succeed || !ContentOf(memory, bytes)) {
        return {};
    }
    return bytes;
}

// The first steps every check of one serialized object takes: the input stored as a stream
// and read into object with the check's own read. Returns what went wrong (the input could
// not be stored, or the read ran past its section), else null with the read's result in
// result; an input above 4 GiB is not read and gives result -1.
template <class T, class Read>
const char* ReadInput(const uint8_t* data, size_t size, T& object, Read read, int32_t& result) {
    result = -1;
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    Ptr<DataStream> input = StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    result = read(input, object, failure);
    return failure;
}

// Writes the object that was read, reads that file into a fresh T and writes it again: null when
// both writes succeeded with the same bytes, otherwise what went wrong. read and write are the
// check's own (T&-taking) read and write.
template <class T, class Read, class Write>
const char* CheckRewrite(T& object, Read read, Write write) {
    const std::vector<uint8_t> first = write(object);
    if (first.empty()) {
        return "an object that was read could not be written";
    }
    const char* failure = nullptr;
    T again;
    if (read(StreamOf(first.data(), first.size()), again, failure) != MetaOpResult_Succeed) {
        return failure != nullptr ? failure : "a written object could not be read back";
    }
    if (write(again) != first) {
        return "writing an object read back gave other bytes";
    }
    return nullptr;
}

} // namespace serialized_object_fuzz
