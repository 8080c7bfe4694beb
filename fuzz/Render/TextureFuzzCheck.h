// The checks the texture fuzz target runs on every input, shared with the test that replays
// the corpus. The input is a whole "d3dtx" file. A file that reads must stream to the end
// without passing the surfaces its quality allows, and a texture that streamed in full is
// written, read back and written again with the same bytes.
//
// The textures stream into a null device that holds at most 64 MiB, so a file that claims a
// huge texture fails its creation instead of taking the memory.
#pragma once

#include "GFXDevice_Null.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4Texture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace texture_fuzz {

// A capped null device and its platform context, made once for the process unless a context
// exists already (a test's own).
inline void EnsureDevice() {
    if (GFXPlatformContext::Get() != nullptr) {
        return;
    }
    static GFXDevice_Null* device = [] {
        auto* made = new GFXDevice_Null();
        made->SetMemoryCap(64ull << 20);
        return made;
    }();
    GFXPlatformInitialize(device);
}

inline int32_t ReadTexture(const Ptr<DataStream>& file, K4Texture& texture, const char*& failure) {
    MetaClassDescription* type = GetMetaClassDescription<K4Texture>();
    return serialized_object_fuzz::ReadObject(file, &texture, type, &K4Texture::MetaSerialize, nullptr,
                                              failure);
}

inline std::vector<uint8_t> WriteTexture(K4Texture& texture) {
    return serialized_object_fuzz::WriteObject(&texture, GetMetaClassDescription<K4Texture>(),
                                               &K4Texture::MetaSerialize);
}

} // namespace texture_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* TextureFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    texture_fuzz::EnsureDevice();
    const char* failure = nullptr;
    K4Texture texture;
    const int32_t result =
        texture_fuzz::ReadTexture(serialized_object_fuzz::StreamOf(data, size), texture, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        if (texture.IsStreaming() || !texture.GetRegions().empty()) {
            return "a texture that failed its read kept regions to stream";
        }
        return nullptr;
    }
    texture.EnsureFullyLoaded();
    if (texture.mNumSurfacesLoaded > texture.GetMaxLoadableSurfaces()) {
        return "streaming loaded more surfaces than the quality allows";
    }
    if (texture.IsStreaming()) {
        return "streaming did not end";
    }
    const bool complete = texture.HasGPUResource() &&
                          texture.mNumMipLevelsAllocated == texture.mNumMipLevels &&
                          texture.mNumSurfacesLoaded == texture.mNumMipLevels * texture.GetSurfacesPerMip();
    if (!complete) {
        return nullptr;
    }
    const std::vector<uint8_t> first = texture_fuzz::WriteTexture(texture);
    if (first.empty()) {
        return "a texture that streamed in full could not be written";
    }
    K4Texture again;
    if (texture_fuzz::ReadTexture(serialized_object_fuzz::StreamOf(first.data(), first.size()), again,
                                  failure) != MetaOpResult_Succeed) {
        return failure != nullptr ? failure : "a written texture could not be read back";
    }
    again.EnsureFullyLoaded();
    if (texture_fuzz::WriteTexture(again) != first) {
        return "writing a texture read back gave other bytes";
    }
    return nullptr;
}
