// The checks the overlay fuzz target runs on every input, shared with the test that replays the
// corpus. The input is read twice, as a whole "overlay" file and as a whole "sprite" file,
// through the classes' serialize operations: whatever the bytes, a read must end inside its
// section and keep no more objects or animations than the section has bytes for. A resource
// read completely is written, read back and written again with the same bytes.
#pragma once

#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/RenderTypeRegistration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace overlay_fuzz {

// The elements a resource keeps, each of which takes at least eight bytes of the file.
inline uint64_t ElementsOf(const K4OverlayData& overlay) {
    return static_cast<uint64_t>(overlay.mSpriteObjects.GetSize()) +
           static_cast<uint64_t>(overlay.mTextObjects.GetSize());
}
inline uint64_t ElementsOf(const ParticleSprite& sprite) {
    return static_cast<uint64_t>(sprite.mAnimations.GetSize());
}

template <class T>
int32_t Read(const Ptr<DataStream>& file, T& resource, const char*& failure) {
    MetaStream meta;
    if (!meta.Attach(file, MetaStream::eMetaStream_Read, nullptr)) {
        meta.Close();
        return -1;
    }
    int32_t result = Meta::PerformOperation(&resource, GetMetaClassDescription<T>(), nullptr,
                                            MetaOperation_Serialize, &meta);
    if (result == MetaOpResult_Succeed && meta.HasReadError()) {
        result = MetaOpResult_Error;
    }
    if (meta.GetPos() > meta.GetSize()) {
        failure = "the read ran past the section";
    } else if (ElementsOf(resource) * 8u > meta.GetSize()) {
        failure = "more elements were kept than the section holds";
    }
    meta.Close();
    return result;
}

template <class T>
std::vector<uint8_t> Write(T& resource) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    return serialized_object_fuzz::WriteObject(&resource, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

template <class T>
const char* Check(const uint8_t* data, size_t size) {
    T resource;
    int32_t result = -1;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, resource, &Read<T>, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(resource, &Read<T>, &Write<T>);
}

} // namespace overlay_fuzz

// Null when the readers behaved; otherwise what went wrong.
inline const char* OverlayFuzzCheck(const uint8_t* data, size_t size) {
    RegisterRenderTypes();
    RegisterOverlayTypes();
    if (const char* failure = overlay_fuzz::Check<K4OverlayData>(data, size)) {
        return failure;
    }
    return overlay_fuzz::Check<ParticleSprite>(data, size);
}
