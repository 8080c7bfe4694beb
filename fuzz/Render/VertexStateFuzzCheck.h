// The checks the vertex-state fuzz target runs on every input, shared with the test that
// replays the corpus. The input is a whole serialized vertex state. The read may fail, but
// then it keeps nothing; a state that reads holds counts within its bounds, attributes that
// name its buffers, and a device buffer or a recorded failure for each buffer.
//
// The buffers are made on a null device that holds at most 64 MiB.
#pragma once

#include "GFXDevice_Null.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXVertexState.h"

#include <cstddef>
#include <cstdint>

namespace vertex_state_fuzz {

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

} // namespace vertex_state_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* VertexStateFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    vertex_state_fuzz::EnsureDevice();
    const char* failure = nullptr;
    K4GFXVertexState state;
    MetaClassDescription* type = GetMetaClassDescription<K4GFXVertexState>();
    const int32_t result =
        serialized_object_fuzz::ReadObject(serialized_object_fuzz::StreamOf(data, size), &state, type,
                                           &K4GFXVertexState::MetaSerialize, nullptr, failure);
    if (failure != nullptr) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        if (state.mAttributeCount != 0 || state.GetVertexBuffer(0) != nullptr ||
            state.GetIndexBuffer(0) != nullptr) {
            return "a state that failed its read kept parts of it";
        }
        return nullptr;
    }
    if (state.mAttributeCount > K4GFXVertexState::kMaxAttributes ||
        state.mVertexBufferCount > K4GFXVertexState::kMaxVertexBuffers ||
        state.mIndexBufferCount > K4GFXVertexState::kMaxIndexBuffers) {
        return "a state that read holds counts past their bounds";
    }
    for (uint32_t i = 0; i < state.mAttributeCount; ++i) {
        const GFXPlatformAttributeParams& attribute = state.mAttributes[i];
        if (attribute.mAttribute >= 0 &&
            (attribute.mBufferIndex < 0 ||
             static_cast<uint32_t>(attribute.mBufferIndex) >= state.mVertexBufferCount)) {
            return "an attribute names a buffer the state does not have";
        }
    }
    for (uint32_t i = 0; i < state.mVertexBufferCount; ++i) {
        K4GFXBuffer* buffer = state.GetVertexBuffer(i);
        if (buffer == nullptr) {
            return "a counted vertex buffer is missing";
        }
        if (buffer->mJobOwner.GetResult() == 0 && buffer->GetSizeInBytes() != 0 &&
            !buffer->GetDeviceBuffer() && buffer->GetCPUCopyCapacity() == 0) {
            return "a buffer read without failure has no data anywhere";
        }
    }
    return nullptr;
}
