/*
 * Builds vertex and index buffers for simple geometry by handing out CPU memory to fill and then
 * uploading it. Vertices and indices are independent of each other, but each needs its begin call
 * before its end call, because the end call uploads the copy that the begin call ensured.
 * Per-frame vertices take another path: the frame context supplies the memory and no end call
 * follows here.
 */
#include "Render/Frame/UtilityVertexState.h"

#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Frame/UtilityVertexLayout.h"

namespace {

// 16-bit unsigned integer indices.
constexpr int32_t kUtilityIndexFormat = 16;

// Refuses a count above the buffer's capacity, so the caller can't write past the end; a smaller
// count is fine.
uint16_t* BeginIndexBuffer(K4GFXBuffer* buffer, uint32_t count) {
    if (buffer == nullptr || buffer->mCount < count) {
        return nullptr;
    }
    return static_cast<uint16_t*>(buffer->EnsureCPUCopy(count));
}

} // namespace

namespace UtilityVertexState {

K4GFXBuffer* CreateVertexBuffer(K4GFXVertexState& state, uint32_t count, int32_t kind, uint32_t flags,
                                int32_t resourceUsage) {
    K4GFXVertexState::AttributeDesc attributes[UtilityVertexLayout::kMaxRecords];
    const int32_t attributeCount = UtilityVertexLayout::Get(kind, attributes);
    // Refuses a state with any vertex buffer, because EndVertices and MapFrameVertices look for
    // this geometry in buffer 0.
    if (attributeCount == 0 || state.mVertexBufferCount != 0 || count == 0) {
        return nullptr;
    }
    return state.AddInterleavedBuffer(count, attributes, attributeCount, resourceUsage, 0, flags, nullptr);
}

void* BeginVertices(K4GFXVertexState& state, int32_t kind, uint32_t count) {
    K4GFXBuffer* buffer = CreateVertexBuffer(state, count, kind, 0);
    return buffer != nullptr ? buffer->EnsureCPUCopy(count) : nullptr;
}

bool EndVertices(K4GFXVertexState& state) {
    K4GFXBuffer* buffer = state.GetVertexBuffer(0);
    return buffer != nullptr && buffer->UploadCPUCopy();
}

bool AddConstantAttribute(K4GFXVertexState& state, int32_t kind, const float value[4]) {
    K4GFXVertexState::AttributeDesc attributes[UtilityVertexLayout::kMaxRecords];
    if (UtilityVertexLayout::Get(kind, attributes) == 0) {
        return false;
    }
    // Only the first record of the kind is used, so kind 6 would add a position and no colour.
    const int32_t slot = state.AddConstantAttribute(attributes[0], value);
    if (slot < 0) {
        return false;
    }
    // The returned slot is an attribute index, and its mBufferIndex leads to the stream holding
    // the value. It is uploaded at once, as EndVertices handles buffer 0 only.
    K4GFXBuffer* buffer = state.GetVertexBuffer(static_cast<uint32_t>(state.mAttributes[slot].mBufferIndex));
    return buffer != nullptr && buffer->UploadCPUCopy();
}

uint16_t* BeginIndices(K4GFXVertexState& state, uint32_t count) {
    if (count == 0) {
        return nullptr;
    }
    // An index buffer from an earlier call is kept, so indices can be rewritten with the same or a
    // smaller count.
    if (state.GetIndexBuffer(0) == nullptr) {
        state.SetIndexBuffer(0, K4GFXBuffer::CreateIndexBuffer(count, kUtilityIndexFormat, 0));
    }
    return BeginIndexBuffer(state.GetIndexBuffer(0), count);
}

bool EndIndices(K4GFXVertexState& state) {
    K4GFXBuffer* buffer = state.GetIndexBuffer(0);
    return buffer != nullptr && buffer->UploadCPUCopy();
}

void* MapFrameVertices(K4GFXVertexState& state, GFXFrameContext& context, int32_t kind, uint32_t count) {
    K4GFXBuffer* buffer = state.GetVertexBuffer(0);
    if (buffer == nullptr) {
        // Rewritten by the CPU every frame it is drawn.
        buffer = CreateVertexBuffer(state, count, kind, 0, 2);
    }
    // With an existing stream 0, kind is ignored and count has not been checked yet, hence the
    // zero test here as well.
    if (buffer == nullptr || count == 0) {
        return nullptr;
    }
    return context.UpdateBuffer(&state, buffer, count);
}

} // namespace UtilityVertexState

namespace UtilityIndexBuffer {

uint16_t* Begin(K4GFXBuffer*& slot, uint32_t count) {
    if (count == 0) {
        return nullptr;
    }
    if (slot == nullptr) {
        slot = K4GFXBuffer::CreateIndexBuffer(count, kUtilityIndexFormat, 0);
        // This reference belongs to the slot and is taken only on creation, so repeated Begin
        // calls on a filled slot don't add more.
        slot->AdjustRefCount(1);
    }
    return BeginIndexBuffer(slot, count);
}

bool End(K4GFXBuffer* slot) {
    return slot != nullptr && slot->UploadCPUCopy();
}

} // namespace UtilityIndexBuffer
