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
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace SceneFuzz {

using serialized_object_fuzz::StreamOf;

// Reads one scene from the file; the serialize result, or -1 when the header was refused.
inline int32_t ReadScene(const Ptr<DataStream>& file, Scene& scene, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &scene, GetMetaClassDescription<Scene>(),
                                              &Scene::MetaOp_Serialize, &Scene::MetaOp_SerializeSecondPass,
                                              failure);
}

// The file of one written scene; empty when the write failed.
inline std::vector<uint8_t> WriteScene(Scene& scene) {
    return serialized_object_fuzz::WriteObject(&scene, GetMetaClassDescription<Scene>(),
                                               &Scene::MetaOp_Serialize);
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
    return serialized_object_fuzz::CheckRewrite(*scene, &SceneFuzz::ReadScene, &SceneFuzz::WriteScene);
}
