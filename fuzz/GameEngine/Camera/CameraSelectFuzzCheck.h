// The checks the camera-select fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a CameraSelect (a
// ".cameraselectresource" file). It is read through the class's serialize operation; whatever
// the bytes, the read must end inside the section and never hold more names than the section
// has bytes for. A resource that was read completely is then written, read back and written
// again: both writes must succeed and give the same bytes.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Camera/CameraSelect.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/PropertySets/PropertySetFuzzCheck.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CameraSelectFuzz {

using PropertySetFuzz::StreamOf;

inline int32_t Serialize(CameraSelect& resource, MetaStream& meta) {
    MetaClassDescription* type = GetMetaClassDescription<CameraSelect>();
    return Meta::PerformOperation(&resource, type, nullptr, MetaOperation_Serialize, &meta);
}

// Reads one resource from the file; the serialize result, or -1 when the header was refused.
inline int32_t Read(const Ptr<DataStream>& file, CameraSelect& resource, const char*& failure) {
    MetaStream meta;
    if (!meta.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return -1;
    }
    int32_t result = Serialize(resource, meta);
    if (result == MetaOpResult_Succeed && meta.HasReadError()) {
        result = MetaOpResult_Error;
    }
    if (meta.GetPos() > meta.GetSize()) {
        failure = "the read ran past the section";
    } else if (static_cast<uint64_t>(resource.mCameraNames.GetSize()) * 8u > meta.GetSize()) {
        failure = "more names were kept than the section holds";
    }
    meta.Close();
    return result;
}

// The file of one written resource; empty when the write failed.
inline std::vector<uint8_t> Write(CameraSelect& resource) {
    MetaClassDescription* type = GetMetaClassDescription<CameraSelect>();
    return serialized_object_fuzz::WriteObject(&resource, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

} // namespace CameraSelectFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* CameraSelectFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    Ptr<DataStream> input = CameraSelectFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    CameraSelect resource;
    const int32_t result = CameraSelectFuzz::Read(input, resource, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(resource, &CameraSelectFuzz::Read, &CameraSelectFuzz::Write);
}
