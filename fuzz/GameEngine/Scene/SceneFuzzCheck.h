// The checks the scene fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a Scene (a ".scene" file). It is read
// through the scene's serialize operation and second pass; whatever the bytes, the read must
// end inside the section and leave a scene whose list and map of entries agree and which can
// be destroyed. A scene that was read completely is then written, read back and written
// again: both writes must succeed and give the same bytes.
//
// Handles in the input resolve to nothing unless the caller made a handle-object cache, so no
// other resource is loaded.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/PropertySets/PropertySetFuzzCheck.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace SceneFuzz {

// Input bytes as a memory stream, as the property set checks store theirs.
using PropertySetFuzz::StreamOf;

// Reads one scene from the file; the serialize result, or -1 when the header was refused.
inline int32_t ReadScene(const Ptr<DataStream>& file, Scene& scene, const char*& failure) {
    MetaStream meta;
    if (!meta.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return -1;
    }
    MetaClassDescription* type = GetMetaClassDescription<Scene>();
    int32_t result = Scene::MetaOp_Serialize(&scene, type, nullptr, &meta);
    if (result == MetaOpResult_Succeed) {
        result = Scene::MetaOp_SerializeSecondPass(&scene, type, nullptr, &meta);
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

// The file of one written scene; empty when the write failed.
inline std::vector<uint8_t> WriteScene(Scene& scene) {
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("scene fuzz output"), nullptr);
    MetaStream meta;
    const bool compress = false;
    if (!memory || !meta.Attach(memory, MetaStream::eMetaStream_Write, &compress)) {
        return {};
    }
    const int32_t result = Scene::MetaOp_Serialize(&scene, GetMetaClassDescription<Scene>(), nullptr, &meta);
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

// Whether every entry of the list is found in the map under its own name.
inline bool EntriesAgree(Scene& scene) {
    for (Scene::AgentInfo& entry : scene.GetAgentList()) {
        if (scene.FindAgentInfo(entry.mNameKey) != &entry || entry.mNameKey != Symbol(entry.mAgentName)) {
            return false;
        }
    }
    return true;
}

} // namespace SceneFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* SceneFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    Ptr<DataStream> input = SceneFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    auto scene = std::make_unique<Scene>();
    const int32_t result = SceneFuzz::ReadScene(input, *scene, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (!SceneFuzz::EntriesAgree(*scene)) {
        return "the entries' list and map disagree after a read";
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    const std::vector<uint8_t> first = SceneFuzz::WriteScene(*scene);
    if (first.empty()) {
        return "a scene that was read could not be written";
    }
    Scene again;
    if (SceneFuzz::ReadScene(SceneFuzz::StreamOf(first.data(), first.size()), again, failure) !=
        MetaOpResult_Succeed) {
        return failure != nullptr ? failure : "a written scene could not be read back";
    }
    if (SceneFuzz::WriteScene(again) != first) {
        return "writing a scene read back gave other bytes";
    }
    return nullptr;
}
