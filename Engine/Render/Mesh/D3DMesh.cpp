/*
 * Loads, stores, checks and releases a mesh: its levels and batches, the vertex states they draw
 * from, the resources embedded in it and its occlusion geometry. On a write, WriteMesh puts out
 * the members, the embedded resources and the occlusion data, then the K4MeshData block, which
 * ends with the vertex states. ReadMesh takes the same parts in the same order into a temporary
 * mesh, and TakeOver moves them into the target once they have passed their checks. The two
 * directions must therefore change together. A second pass after a read finishes the parts and
 * creates the mesh properties.
 */
#include "Render/Mesh/D3DMesh.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXPlatform.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// The least bytes a stored vertex state takes (its four counts), and an embedded resource
// (name, class hash, block length): counts a file claims are bounded by the bytes left.
constexpr uint64_t kMinVertexStateBytes = 16;
constexpr uint64_t kMinEmbeddedResourceBytes = 20;

// The size is worked out in 64 bits so that it cannot wrap: 0x40000000 elements of stride 4 make
// 0x100000000 bytes, which is refused here, while a 32-bit product would come out as 0.
// ReadVertexState relies on this bound when it later narrows the size to 32 bits.
bool IsBufferDescriptionValid(const K4GFXBuffer& buffer) {
    const uint64_t bytes = uint64_t{buffer.mCount} * buffer.mStride;
    return buffer.mBufferFormat >= 0 && buffer.mBufferFormat < kGFXPlatformFormatCount &&
           buffer.mStride <= K4GFXBuffer::kMaxStride && bytes <= std::numeric_limits<uint32_t>::max() &&
           buffer.mResourceUsage >= 0 && buffer.mResourceUsage <= 6;
}

// An attribute of -1 marks an entry without an attribute, and its other fields are not looked at.
// For a real attribute the buffer index must name one of the state's vertex buffers: with two
// buffers, 0 and 1 pass and 2 is refused.
bool IsAttributeValid(const GFXPlatformAttributeParams& attribute, uint32_t vertexBufferCount) {
    if (attribute.mAttribute < -1 || attribute.mAttribute >= eGFXPlatformAttribute_Count) {
        return false;
    }
    return attribute.mAttribute < 0 ||
           (attribute.mFormat >= 0 && attribute.mFormat < kGFXPlatformFormatCount &&
            attribute.mBufferIndex >= 0 &&
            static_cast<uint32_t>(attribute.mBufferIndex) < vertexBufferCount &&
            attribute.mBufferOffset >= 0 && attribute.mAttributeIndex >= 0);
}

// Writes a vertex state: its counts, attributes and buffer descriptions in the current section,
// then the bytes of its buffers (index buffers first) in the third. A buffer without a CPU copy
// of its contents cannot be written.
int32_t WriteVertexState(K4GFXVertexState& state, MetaStream& stream) {
    MetaClassDescription* stateType = GetMetaClassDescription<K4GFXVertexState>();
    MetaClassDescription* attributeType = GetMetaClassDescription<GFXPlatformAttributeParams>();
    MetaClassDescription* bufferType = GetMetaClassDescription<K4GFXBuffer>();
    int32_t result = Meta::DefaultSerialize(&state, stateType, nullptr, &stream);
    // The attributes follow the counts one by one, only as many as mAttributeCount says, so the
    // reader must have the counts before it can tell where the buffer descriptions begin.
    for (uint32_t i = 0; i < state.mAttributeCount && result == MetaOpResult_Succeed; ++i) {
        result = Meta::PerformOperation(&state.mAttributes[i], attributeType, nullptr,
                                        MetaOperation_Serialize, &stream);
    }
    const uint32_t buffers = state.mIndexBufferCount + state.mVertexBufferCount;
    // Numbers all buffers in one sequence, index buffers first: with one index buffer and two
    // vertex buffers, 0 is the index buffer and 1 and 2 are vertex buffers 0 and 1.
    // ReadVertexState counts the same way, so a change of order here must be made there too.
    auto bufferAt = [&state](uint32_t i) {
        return i < state.mIndexBufferCount ? state.GetIndexBuffer(i)
                                           : state.GetVertexBuffer(i - state.mIndexBufferCount);
    };
    for (uint32_t i = 0; i < buffers && result == MetaOpResult_Succeed; ++i) {
        K4GFXBuffer* buffer = bufferAt(i);
        // The counts are already in the stream at this point, so a gap cannot be skipped without
        // shifting what the reader takes next; the write fails instead. The second loop can then
        // use each buffer without testing it again.
        if (buffer == nullptr) {
            return MetaOpResult_Error;
        }
        result = Meta::DefaultSerialize(buffer, bufferType, nullptr, &stream);
    }
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (!stream.SwitchToSection3()) {
        return MetaOpResult_Error;
    }
    for (uint32_t i = 0; i < buffers && result == MetaOpResult_Succeed; ++i) {
        K4GFXBuffer* buffer = bufferAt(i);
        const uint64_t bytes = uint64_t{buffer->mCount} * buffer->mStride;
        if (bytes == 0) {
            continue;
        }
        // The capacity is tested first, so EnsureCPUCopy is asked only for room the existing copy
        // already has. Without the test it could be asked to make a new copy, whose contents would
        // not be the buffer's.
        void* copy =
            buffer->GetCPUCopyCapacity() >= buffer->mCount ? buffer->EnsureCPUCopy(buffer->mCount) : nullptr;
        if (copy == nullptr || bytes > std::numeric_limits<uint32_t>::max() ||
            stream.WriteData(copy, static_cast<uint32_t>(bytes)) != bytes) {
            result = MetaOpResult_Error;
        }
    }
    // Reached after a failed buffer as well, because the loop ends through result and does not
    // return: the caller gets the stream back in the section it was in.
    stream.SwitchBackFromSection3();
    return result;
}

// Reads a vertex state written by WriteVertexState into a new state (out, with one reference).
// Every count, attribute and buffer description is checked before any buffer is made, and the
// bytes a buffer takes are checked against what the third section still holds before they are
// allocated. The buffers keep their contents as CPU copies, so the mesh can be written again.
int32_t ReadVertexState(MetaStream& stream, MeshVertexStateRef& out) {
    MetaClassDescription* stateType = GetMetaClassDescription<K4GFXVertexState>();
    MetaClassDescription* attributeType = GetMetaClassDescription<GFXPlatformAttributeParams>();
    MetaClassDescription* bufferType = GetMetaClassDescription<K4GFXBuffer>();
    // A scratch record for the counts and attributes. The lasting state is made only after they
    // have passed, so the early returns have nothing to release.
    K4GFXVertexState read;
    int32_t result = Meta::DefaultSerialize(&read, stateType, nullptr, &stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // This test has to come before the attribute loop, which writes into the fixed array
    // read.mAttributes and is bounded by nothing but the count from the file.
    if (stream.HasReadError() || read.mAttributeCount > K4GFXVertexState::kMaxAttributes ||
        read.mVertexBufferCount > K4GFXVertexState::kMaxVertexBuffers ||
        read.mIndexBufferCount > K4GFXVertexState::kMaxIndexBuffers) {
        RecordLoadRefusal(
            "a vertex state of %u attributes, %u vertex and %u index buffers: more than a state may have",
            read.mAttributeCount, read.mVertexBufferCount, read.mIndexBufferCount);
        return MetaOpResult_Failed;
    }
    for (uint32_t i = 0; i < read.mAttributeCount; ++i) {
        result = Meta::PerformOperation(&read.mAttributes[i], attributeType, nullptr, MetaOperation_Serialize,
                                        &stream);
        if (result != MetaOpResult_Succeed || stream.HasReadError() ||
            !IsAttributeValid(read.mAttributes[i], read.mVertexBufferCount)) {
            RecordLoadRefusal("vertex attribute %u of a vertex state is out of range", i);
            return MetaOpResult_Failed;
        }
    }
    // The state under construction holds each buffer as soon as its description is read, so a
    // failure anywhere drops them all with it.
    auto* state = new K4GFXVertexState();
    // Takes the reference that keeps the new state alive. From here on each return drops the state
    // unless held has been copied to out.
    MeshVertexStateRef held(state);
    // The two buffer counts are not copied with these fields: the buffers go in one at a time
    // through SetIndexBuffer and AddVertexBuffer below. Until then the counts in read, not those
    // in state, say how many to expect.
    state->mVertexCountPerInstance = read.mVertexCountPerInstance;
    state->mAttributeCount = read.mAttributeCount;
    std::copy(std::begin(read.mAttributes), std::end(read.mAttributes), state->mAttributes);
    const uint32_t buffers = read.mIndexBufferCount + read.mVertexBufferCount;
    for (uint32_t i = 0; i < buffers; ++i) {
        auto* buffer = new K4GFXBuffer();
        if (i < read.mIndexBufferCount) {
            state->SetIndexBuffer(i, buffer);
        } else if (state->AddVertexBuffer(buffer) < 0) {
            // A buffer that AddVertexBuffer turned down belongs to no state, so it must be deleted
            // here; dropping held would not reach it.
            delete buffer;
            return MetaOpResult_Failed;
        }
        result = Meta::DefaultSerialize(buffer, bufferType, nullptr, &stream);
        // The description is checked before the next buffer is read, and the bytes of all buffers
        // come after all descriptions. No contents are therefore allocated for a state with even
        // one bad description.
        if (result != MetaOpResult_Succeed || stream.HasReadError() || !IsBufferDescriptionValid(*buffer)) {
            RecordLoadRefusal("buffer %u of a vertex state has a format, stride, size or use out of range",
                              i);
            return MetaOpResult_Failed;
        }
    }
    // A failed switch is not an error in itself. It matters only for a buffer that has bytes to
    // read, which the loop then refuses; a state whose buffers are all empty still loads.
    const bool inSection3 = buffers > 0 && stream.SwitchToSection3();
    int32_t worst = 0;
    for (uint32_t i = 0; i < buffers && result == MetaOpResult_Succeed; ++i) {
        K4GFXBuffer* buffer = i < read.mIndexBufferCount ? state->GetIndexBuffer(i)
                                                         : state->GetVertexBuffer(i - read.mIndexBufferCount);
        const uint64_t bytes = uint64_t{buffer->mCount} * buffer->mStride;
        if (bytes == 0) {
            continue;
        }
        void* copy = nullptr;
        // The order of these tests matters: the size is compared with the bytes left before
        // EnsureCPUCopy allocates, so a small file that claims a buffer of 4 GB is refused without
        // that memory being requested. The read comes last because it needs the copy.
        if (!inSection3 || bytes > stream.GetBytesLeft() ||
            (copy = buffer->EnsureCPUCopy(buffer->mCount)) == nullptr ||
            stream.ReadData(copy, static_cast<uint32_t>(bytes)) != bytes) {
            RecordLoadRefusal("buffer %u of a vertex state runs past the end of the file", i);
            result = MetaOpResult_Failed;
            break;
        }
        // Making the device buffer is bracketed as a job of its own that finishes at once, with 0
        // for success or 3 for failure. A device failure does not fail the load: the CPU copy is
        // there, and the code is passed on through worst.
        buffer->mJobOwner.Start();
        const int32_t created = buffer->EnsureDeviceBuffer(buffer->mCount, copy) ? 0 : 3;
        buffer->mJobOwner.Finish(created);
        worst = std::max(worst, created);
    }
    // The switch back comes before the error return, so a refused buffer does not leave the stream
    // in the third section.
    if (inSection3) {
        stream.SwitchBackFromSection3();
    }
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // The layouts are rebuilt only now, when attributes and buffers are all in place. The state's
    // own job then finishes with the worst buffer result, so one failed buffer out of several
    // gives the whole state 3.
    state->RebuildLayouts();
    state->mJobOwner.Start();
    state->mJobOwner.Finish(worst);
    // The caller's reference is set on success only; after a failure it holds what it held before.
    out = held;
    return MetaOpResult_Succeed;
}

// Stores the transforms sparsely: a count, then a slot number and a transform for each slot that
// is not the identity. If only slots 0 and 2 differ from it, the stream holds 2, 0, the first
// transform, 2, the second transform. Reading resets the slots first and fills in those listed.
int32_t SerializeTexCoordTransforms(K4MeshData& data, MetaStream& stream) {
    MetaClassDescription* type = GetMetaClassDescription<K4MeshTexCoordTransform>();
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        uint32_t count = 0;
        // Counting is a separate pass because the count precedes the entries. It must use the same
        // IsIdentity test as the loop below, or the reader would expect a different number of
        // entries than were written.
        for (const K4MeshTexCoordTransform& transform : data.mTexCoordTransforms) {
            count += transform.IsIdentity() ? 0 : 1;
        }
        stream.SerializeUInt(&count);
        for (uint32_t slot = 0; slot < K4MeshData::kTexCoordSlotCount; ++slot) {
            if (data.mTexCoordTransforms[slot].IsIdentity()) {
                continue;
            }
            stream.SerializeUInt(&slot);
            const int32_t result =
                Meta::DefaultSerialize(&data.mTexCoordTransforms[slot], type, nullptr, &stream);
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
        return MetaOpResult_Succeed;
    }
    // Slots that the stream leaves out must not keep old values, so each one starts from a default
    // transform before the entries are read.
    for (K4MeshTexCoordTransform& transform : data.mTexCoordTransforms) {
        transform = K4MeshTexCoordTransform();
    }
    uint32_t count = 0;
    if (stream.SerializeUInt(&count) != 4) {
        return MetaOpResult_Error;
    }
    // Each entry reads at least its slot number, so the loop ends with the bytes.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = 0;
        // The slot number comes from the file and indexes a fixed array, so it is checked before
        // use: the highest slot allowed is kTexCoordSlotCount - 1. A slot listed twice is not
        // refused; it is read again into the same transform.
        if (stream.SerializeUInt(&slot) != 4 || slot >= K4MeshData::kTexCoordSlotCount) {
            RecordLoadRefusal("a texture coordinate transform of slot %u, past the slots", slot);
            return MetaOpResult_Failed;
        }
        const int32_t result =
            Meta::DefaultSerialize(&data.mTexCoordTransforms[slot], type, nullptr, &stream);
        if (result != MetaOpResult_Succeed || stream.HasReadError()) {
            return MetaOpResult_Failed;
        }
    }
    return MetaOpResult_Succeed;
}

// -1 names no texture and passes even when the mesh has none; with a count of 0 it is the only
// value that does. Other negative values are refused.
bool IsTextureSlotValid(int32_t index, int32_t textureCount) {
    return index == -1 || (index >= 0 && index < textureCount);
}

// Returns null when the data can be used and otherwise a text for the load refusal. A mesh without
// the flag, without the data or without vertices has nothing to step through and passes.
const char* ValidateCPUSkinning(const K4MeshData& data) {
    const K4MeshCPUSkinningData* skinning = data.mpCPUSkinningData.Get();
    if ((data.mFlags.mFlags & K4MeshData::kFlagCPUSkinning) == 0 || skinning == nullptr) {
        return nullptr;
    }
    const uint64_t vertices = data.mVertexCount;
    if (vertices == 0) {
        return nullptr;
    }
    // The kernels step through positions (12 bytes for float, 8 for half), four bone indices and
    // the normals, and through 8-byte weight records.
    uint64_t step = uint64_t{4} * skinning->mNormalCount + 4;
    // Position format 6 takes the 8-byte step and other formats the 12-byte one. With one normal
    // the least vertex size is 4 + 4 + 8 = 16 bytes for format 6 and 4 + 4 + 12 = 20 otherwise.
    step += skinning->mPositionFormat == 6 ? 8 : 12;
    // A negative data size counts as 0 instead of turning into a huge unsigned number, which would
    // let the range test below pass.
    const uint64_t size =
        skinning->mData.GetDataSize() > 0 ? static_cast<uint64_t>(skinning->mData.GetDataSize()) : 0;
    if (skinning->mVertexSize < step || skinning->mWeightSize < 8) {
        return "CPU-skinning vertex or weight size too small";
    }
    // The vertex records must end at or before the weights, and the weights within the data. For
    // 100 vertices of 20 bytes with 8-byte weights, the weight offset must be at least 2000, and
    // at that offset the data must hold at least 2800 bytes.
    if (vertices * skinning->mVertexSize > skinning->mWeightOffset ||
        skinning->mWeightOffset + vertices * skinning->mWeightSize > size) {
        return "CPU-skinning data shorter than the mesh's vertices";
    }
    return nullptr;
}

// Every index a batch draws names a vertex of the batch's range. The draw fetches vertex
// base + index, and the mesh-line compute pass reads positions through the same indices, so an
// index outside the range would reach memory that is not the mesh's wherever the driver does
// not bound its fetches. The caller has checked the index range against the buffer.
const char* CheckBatchIndices(const K4MeshBatch& batch, const K4GFXBuffer& indexBuffer) {
    // The check reads the CPU copy, which ReadVertexState keeps for every buffer with contents. A
    // buffer without one cannot be checked, so the batch is refused and not passed unseen.
    const auto* bytes = static_cast<const uint8_t*>(indexBuffer.GetCPUCopy());
    if (bytes == nullptr) {
        return "index buffer without its indices";
    }
    // The sum is taken in 64 bits, so a start and count near the 32-bit limit cannot wrap round to
    // an end before the start and skip the loop.
    const uint64_t first = batch.mStartIndex;
    const uint64_t end = first + batch.mNumIndices;
    for (uint64_t i = first; i < end; ++i) {
        uint32_t index = 0;
        // Validate has already refused strides other than 2 and 4, so the other branch means
        // 16-bit indices. Copying with memcpy makes no demand on the alignment of the bytes.
        if (indexBuffer.mStride == 4) {
            std::memcpy(&index, bytes + i * 4, 4);
        } else {
            uint16_t narrow = 0;
            std::memcpy(&narrow, bytes + i * 2, 2);
            index = narrow;
        }
        // Both ends are inclusive, and the base is not added: a batch with range 10 to 12 may use
        // indices 10, 11 and 12 whatever its base is. Validate has already tested the base
        // together with the highest index.
        if (index < batch.mMinVertIndex || index > batch.mMaxVertIndex) {
            return "batch index outside the batch's vertex range";
        }
    }
    return nullptr;
}

const char* ValidateOcclusionMesh(const K4OcclusionMeshData& mesh) {
    // The layout test has to come first, because the index count and pointer taken below are used
    // on the strength of it.
    if (!mesh.IsLayoutValid()) {
        return "occlusion data does not hold its positions and whole triangles";
    }
    const uint64_t indexCount = mesh.GetIndexCount();
    const uint32_t* indices = mesh.GetIndices();
    for (uint64_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= mesh.mVertexCount) {
            return "occlusion index past the vertices";
        }
    }
    // A batch counts triangles, so it covers three indices for each: a start of 6 with 2 triangles
    // needs 12 indices to exist. The sum is 64-bit, so a large triangle count cannot wrap into
    // range.
    for (const K4OcclusionMeshBatch& batch : mesh.mBatches) {
        if (uint64_t{batch.mStartIndex} + uint64_t{batch.mNumTriangles} * 3 > indexCount) {
            return "occlusion batch past the indices";
        }
    }
    return nullptr;
}

} // namespace

// --- K4MeshData ---

const char* K4MeshData::Validate() const {
    const int32_t materials = mMaterials.GetSize();
    const int32_t textures = mTextures.GetSize();
    for (const K4MeshMaterialOverride& entry : mMaterialOverrides) {
        if (entry.mMaterialIndex >= static_cast<uint32_t>(materials)) {
            return "override material index out of range";
        }
    }
    for (const K4MeshLOD& lod : mLODs) {
        if (lod.mVertexStateIndex >= mVertexStates.size()) {
            return "vertex-state index out of range";
        }
        const K4GFXVertexState* state = mVertexStates[lod.mVertexStateIndex].Get();
        const uint64_t vertexCount = state->GetMaxVertexCount();
        const K4GFXBuffer* indexBuffer = state->GetIndexBuffer(0);
        // A missing index buffer counts as one with no indices. A level whose batches are all
        // empty may do without it, while a batch that draws fails the index range test below.
        const uint64_t indexCount = indexBuffer != nullptr ? indexBuffer->mCount : 0;
        // Draws read 16-bit indices, or 32-bit ones from a buffer of stride 4.
        if (indexBuffer != nullptr && indexCount != 0 && indexBuffer->mStride != 2 &&
            indexBuffer->mStride != 4) {
            return "index buffer of neither 16- nor 32-bit indices";
        }
        if (uint64_t{lod.mVertexStart} + lod.mVertexCount > vertexCount) {
            return "level vertex range past its vertex buffers";
        }
        for (const DCArray<K4MeshBatch>& batches : lod.mBatches) {
            for (const K4MeshBatch& batch : batches) {
                // -1 is accepted as a batch without a material; otherwise the index must lie
                // within mMaterials.
                if (batch.mMaterialIndex < -1 || batch.mMaterialIndex >= materials) {
                    return "batch material index out of range";
                }
                for (int32_t slot : batch.mTextureIndices.mIndex) {
                    if (!IsTextureSlotValid(slot, textures)) {
                        return "batch texture slot out of range";
                    }
                }
                // An empty batch fetches nothing, so its vertex and index ranges may hold any
                // values. Its material and texture slots have still been checked above.
                if (batch.mNumIndices == 0) {
                    continue;
                }
                // The draw fetches base + index: the whole range after the base must exist.
                if (batch.mMinVertIndex > batch.mMaxVertIndex ||
                    uint64_t{batch.mBaseIndex} + batch.mMaxVertIndex >= vertexCount) {
                    return "batch vertex range past its vertex buffers";
                }
                // This must stay ahead of CheckBatchIndices. A batch with indices that passes here
                // proves that indexCount is above 0, and so that indexBuffer is not null when it
                // is dereferenced, and that the walk stays within the buffer's count.
                if (uint64_t{batch.mStartIndex} + batch.mNumIndices > indexCount) {
                    return "batch index range past its index buffer";
                }
                if (const char* reason = CheckBatchIndices(batch, *indexBuffer)) {
                    return reason;
                }
            }
        }
    }
    return ValidateCPUSkinning(*this);
}

// The vertex states, texture coordinate transforms and CPU-skinning data are not registered as
// members: MetaSerialize stores them by hand after the default pass. A further part of that kind
// needs its code in both the write and the read branch, at the same position.
void K4MeshData::DescribeMeta(MetaClassBuilder<K4MeshData>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &K4MeshData::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &K4MeshData::MetaSerializeSecondPass>()
        .Member<&K4MeshData::mLODs>("mLODs")
        .Member<&K4MeshData::mTextures>("mTextures")
        .Member<&K4MeshData::mMaterials>("mMaterials")
        .Member<&K4MeshData::mMaterialOverrides>("mMaterialOverrides")
        .Member<&K4MeshData::mBones>("mBones")
        .Member<&K4MeshData::mLocalTransforms>("mLocalTransforms")
        .Member<&K4MeshData::mMaterialRequirements>("mMaterialRequirements")
        .Member<&K4MeshData::mVertexStreams>("mVertexStreams")
        .Member<&K4MeshData::mBoundingBox>("mBoundingBox")
        .Member<&K4MeshData::mBoundingSphere>("mBoundingSphere")
        .Member<&K4MeshData::mEndianType>("mEndianType", MetaMemberFlag_EnumValues)
        .Member<&K4MeshData::mPositionScale>("mPositionScale")
        .Member<&K4MeshData::mPositionWScale>("mPositionWScale")
        .Member<&K4MeshData::mPositionOffset>("mPositionOffset")
        .Member<&K4MeshData::mLightmapTexelAreaPerSurfaceArea>("mLightmapTexelAreaPerSurfaceArea")
        .Member<&K4MeshData::mPropertyKeyBase>("mPropertyKeyBase")
        .Member<&K4MeshData::mVertexCount>("mVertexCount")
        .Member<&K4MeshData::mFlags>("mFlags")
        .Member<&K4MeshData::mMeshPreload>("mMeshPreload");
}

int32_t K4MeshData::MetaSerialize(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData) {
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    const int32_t mode = stream.GetMode();
    if (mode != MetaStream::eMetaStream_Write && mode != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    if (mode == MetaStream::eMetaStream_Write) {
        auto* self = static_cast<K4MeshData*>(object);
        int32_t result = Meta::DefaultSerialize(self, description, member, userData);
        if (result == MetaOpResult_Succeed) {
            result = SerializeTexCoordTransforms(*self, stream);
        }
        // The flag has been written with the members and tells the reader whether a skinning
        // record follows. A flagged mesh without the record therefore cannot be written: the
        // reader would take the vertex-state count for skinning data.
        if (result == MetaOpResult_Succeed && (self->mFlags.mFlags & kFlagCPUSkinning) != 0) {
            if (self->mpCPUSkinningData.Get() == nullptr) {
                return MetaOpResult_Failed;
            }
            result =
                Meta::DefaultSerialize(self->mpCPUSkinningData.Get(),
                                       GetMetaClassDescription<K4MeshCPUSkinningData>(), nullptr, userData);
        }
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        auto count = static_cast<int32_t>(self->mVertexStates.size());
        stream.SerializeInt(&count);
        for (const MeshVertexStateRef& state : self->mVertexStates) {
            // The count has gone out before the states, so an empty reference fails the write;
            // leaving it out would make the count wrong.
            if (state.Get() == nullptr) {
                return MetaOpResult_Failed;
            }
            result = WriteVertexState(*state.Get(), stream);
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
        return MetaOpResult_Succeed;
    }

    // Reading goes into a fresh record that replaces this one only once it has passed its checks.
    K4MeshData read;
    int32_t result = Meta::DefaultSerialize(&read, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    result = SerializeTexCoordTransforms(read, stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // mFlags was filled by the default pass above, so it can decide here whether a skinning record
    // is next in the stream. The record is made fresh, since a new K4MeshData has none to fill.
    if ((read.mFlags.mFlags & kFlagCPUSkinning) != 0) {
        read.mpCPUSkinningData = Ptr<K4MeshCPUSkinningData>(new K4MeshCPUSkinningData());
        result = Meta::DefaultSerialize(read.mpCPUSkinningData.Get(),
                                        GetMetaClassDescription<K4MeshCPUSkinningData>(), nullptr, userData);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    int32_t count = 0;
    // The count is bounded before the array is sized by it: with 160 bytes left, at most 160 / 16
    // = 10 states can follow, and 11 are refused. A negative count is caught before the cast,
    // which would make it enormous.
    if (stream.SerializeInt(&count) != 4 || count < 0 ||
        uint64_t(count) * kMinVertexStateBytes > stream.GetBytesLeft()) {
        RecordLoadRefusal("%d vertex states, more than the bytes left hold", count);
        return MetaOpResult_Failed;
    }
    read.mVertexStates.resize(static_cast<size_t>(count));
    for (MeshVertexStateRef& state : read.mVertexStates) {
        result = ReadVertexState(stream, state);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    // Checked before Validate, so that values cut short by the end of the data are reported as an
    // early end and not as an index out of range.
    if (stream.HasReadError()) {
        RecordLoadRefusal("the mesh data ends early");
        return MetaOpResult_Failed;
    }
    // A mesh that names what it does not hold is refused, with the reason for the load in
    // progress, which names it with the file.
    if (const char* reason = read.Validate()) {
        RecordLoadRefusal("%s", reason);
        return MetaOpResult_Failed;
    }
    *static_cast<K4MeshData*>(object) = std::move(read);
    return MetaOpResult_Succeed;
}

// Runs the second pass over the members, then over each vertex state, which the default pass does
// not reach because the states are not registered members. The first failure ends it and is
// returned.
int32_t K4MeshData::MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    MetaClassDescription* stateType = GetMetaClassDescription<K4GFXVertexState>();
    for (const MeshVertexStateRef& state : static_cast<K4MeshData*>(object)->mVertexStates) {
        if (state.Get() == nullptr) {
            continue;
        }
        const int32_t stateResult = Meta::PerformOperation(state.Get(), stateType, nullptr,
                                                           MetaOperation_SerializeSecondPass, userData);
        if (stateResult != MetaOpResult_Succeed) {
            return stateResult;
        }
    }
    return MetaOpResult_Succeed;
}

// --- D3DMesh ---

D3DMesh::D3DMesh(const D3DMesh& other)
    : mName(other.mName), mVersion(other.mVersion), mhMeshProperties(other.mhMeshProperties),
      mToolProps(other.mToolProps), mMeshData(other.mMeshData),
      mpOcclusionMeshData(other.mpOcclusionMeshData), mInternalResources(other.mInternalResources),
      mLightmapGlobalScale(other.mLightmapGlobalScale),
      mLightmapTexCoordVersion(other.mLightmapTexCoordVersion), mLODParamCRC(other.mLODParamCRC) {}

// The callbacks run first, while the mesh still has all its contents for them to look at. The mesh
// data goes before the embedded resources because its materials may hold the same records, and
// ReleaseInternalResources deletes an object only when its own handle is the last holder.
D3DMesh::~D3DMesh() {
    mDestroyCallbacks.Call(this, GetMetaClassDescription<D3DMesh>());
    mMeshData = K4MeshData();
    ReleaseInternalResources();
    mDestroyCallbacks.Clear();
    mpOcclusionMeshData.reset();
    mhMeshProperties.Release();
}

void D3DMesh::ReleaseInternalResources() {
    // A copy shares the embedded objects with its source: only the last holder of a record
    // deletes its object.
    for (HandleBase& handle : mInternalResources) {
        // Object, type and reference count are all taken before Clear, since the handle no longer
        // leads to them afterwards. A count of 1 means this handle alone holds the record; with 2,
        // say from a copied mesh, the object is left for the other holder.
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        MetaClassDescription* type = handle.GetTypeDescription();
        void* object = info != nullptr ? info->GetObjectPointer() : nullptr;
        const bool last = info != nullptr && info->GetRefCount() == 1;
        handle.Clear();
        if (last && object != nullptr && type != nullptr) {
            MetaClassDescription::Delete(type, object);
        }
    }
    mInternalResources.Truncate(0);
}

// Moves a fully read mesh into this one. The mesh properties handle and the destroy callbacks are
// not touched, so whoever registered with this mesh stays registered across a reload.
void D3DMesh::TakeOver(D3DMesh& read) {
    mName = read.mName;
    mVersion = read.mVersion;
    mToolProps = read.mToolProps;
    mMeshData = std::move(read.mMeshData);
    mpOcclusionMeshData = std::move(read.mpOcclusionMeshData);
    mLightmapGlobalScale = read.mLightmapGlobalScale;
    mLightmapTexCoordVersion = read.mLightmapTexCoordVersion;
    mLODParamCRC = read.mLODParamCRC;
    // The old embedded objects go only after mMeshData has been replaced, as the old materials may
    // have held references to them that would keep the count above 1.
    ReleaseInternalResources();
    // After the release above this mesh's array is empty, so the swap leaves read with nothing to
    // delete: its destructor would otherwise compete for the objects just handed over.
    std::swap(mInternalResources, read.mInternalResources);
}

// mMeshData and mInternalResources are listed as members but kept out of the default pass, because
// WriteMesh and ReadMesh store them in blocks of their own. Removing the NotSerialized flag would
// put them in the stream twice.
void D3DMesh::DescribeMeta(MetaClassBuilder<D3DMesh>& meta) {
    meta.Extension("d3dmesh")
        .Flags(MetaFlag_PreloadAtOnce)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &D3DMesh::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &D3DMesh::MetaSerializeSecondPass>()
        .Operation<MetaOperation_AddToCache, &D3DMesh::MetaAddToCache>()
        .Operation<MetaOperation_GetResourceMemorySize, &D3DMesh::MetaGetResourceMemorySize>()
        .Operation<MetaOperation_VisitResourceHandles, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_CollectDependentResources, &D3DMesh::MetaCollectDependentResources>()
        .Operation<MetaOperation_CollectResourceNames, &D3DMesh::MetaCollectResourceNames>()
        .Member<&D3DMesh::mName>("mName")
        .Member<&D3DMesh::mVersion>("mVersion")
        .Member<&D3DMesh::mMeshData>("mMeshData", MetaMemberFlag_NotSerialized)
        .Member<&D3DMesh::mInternalResources>("mInternalResources", MetaMemberFlag_NotSerialized)
        .Member<&D3DMesh::mToolProps>("mToolProps", MetaMemberFlag_DialogMember)
        .Member<&D3DMesh::mLightmapGlobalScale>("mLightmapGlobalScale")
        .Member<&D3DMesh::mLightmapTexCoordVersion>("mLightmapTexCoordVersion")
        .Member<&D3DMesh::mLODParamCRC>("mLODParamCRC");
}

namespace {

int32_t WriteMesh(D3DMesh& mesh, MetaClassDescription* description, MetaMemberDescription* member,
                  MetaStream& stream) {
    // Set before the default pass, which stores mVersion as a member: the layout below is that of
    // kWrittenVersion, and ReadMesh decides by the stored number which parts to expect. The mesh
    // in memory keeps the new version afterwards.
    mesh.mVersion = D3DMesh::kWrittenVersion;
    int32_t result = Meta::DefaultSerialize(&mesh, description, member, &stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    int32_t count = mesh.mInternalResources.GetSize();
    stream.SerializeInt(&count);
    for (HandleBase& handle : mesh.mInternalResources) {
        MetaClassDescription* type = handle.GetTypeDescription();
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        void* object = info != nullptr ? info->GetObjectPointer() : nullptr;
        // An embedded resource without a loaded object or a type has nothing to store, and the
        // count is already written, so the whole write fails.
        if (type == nullptr || object == nullptr) {
            return MetaOpResult_Error;
        }
        Symbol name = *handle.GetObjectName();
        uint64_t typeHash = type->mHash;
        stream.SerializeSymbol(&name);
        stream.SerializeUInt64(&typeHash);
        // The block records where the object ends, which lets a reader that does not know the
        // class step over it. It is closed before the result is looked at, so a failure leaves no
        // block open.
        stream.BeginBlock();
        result = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
        stream.EndBlock();
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    // A zero here says that no extra block follows. ReadMesh passes over one block when it finds
    // another value, so the word must stay even though it carries nothing.
    uint32_t skipped = 0;
    stream.SerializeUInt32(&skipped);
    bool hasOcclusion = mesh.mpOcclusionMeshData != nullptr;
    stream.SerializeBool(&hasOcclusion);
    // Unlike the stored form's first writers, a failure of the occlusion mesh or the mesh data
    // fails the write: a file missing them would load as a broken mesh.
    if (hasOcclusion) {
        // Writing only reads the record. A layout the reader refuses is not written either.
        auto* occlusion = const_cast<K4OcclusionMeshData*>(mesh.mpOcclusionMeshData.get());
        if (!occlusion->IsLayoutValid()) {
            return MetaOpResult_Error;
        }
        stream.BeginBlock();
        result = Meta::PerformOperation(occlusion, GetMetaClassDescription<K4OcclusionMeshData>(), nullptr,
                                        MetaOperation_Serialize, &stream);
        stream.EndBlock();
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    stream.BeginBlock();
    result =
        K4MeshData::MetaSerialize(&mesh.mMeshData, GetMetaClassDescription<K4MeshData>(), nullptr, &stream);
    stream.EndBlock();
    return result;
}

// Pairs the name an embedded resource was stored under with its handle, so that ReadMesh can
// connect the materials to it by name once the mesh data has been read.
struct EmbeddedEntry {
    Symbol mName;
    HandleBase mHandle;
};

// Reads each object into a handle that goes both to the mesh, which owns it, and to the list used
// for linking. The list can end up shorter than the stored count, because resources of unknown
// classes are left out.
int32_t ReadEmbeddedResources(D3DMesh& read, MetaStream& stream, std::vector<EmbeddedEntry>& embedded) {
    int32_t count = 0;
    // Bounds the count before Reserve uses it: with 100 bytes left at most 100 / 20 = 5 resources
    // can follow, so a claim of 6 is refused without reserving anything.
    if (stream.SerializeInt(&count) != 4 || count < 0 ||
        uint64_t(count) * kMinEmbeddedResourceBytes > stream.GetBytesLeft() ||
        !read.mInternalResources.Reserve(count)) {
        RecordLoadRefusal("%d embedded resources, more than the bytes left hold", count);
        return MetaOpResult_Failed;
    }
    for (int32_t i = 0; i < count; ++i) {
        Symbol name;
        uint64_t typeHash = 0;
        // The symbol's text length lives in the debug section, which a reader need not keep:
        // only the hash counts.
        stream.SerializeSymbol(&name);
        if (stream.SerializeUInt64(&typeHash) != 8 || stream.HasReadError() || !stream.BeginBlock()) {
            return MetaOpResult_Failed;
        }
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(typeHash);
        // An unknown class is not an error. Its block is skipped to the end so that the next entry
        // starts in the right place, and a material that names the resource keeps the handle it
        // was read with.
        if (type == nullptr) {
            stream.SkipToEndOfCurrentBlock();
            stream.EndBlock();
            continue;
        }
        void* object = MetaClassDescription::New(type);
        if (object == nullptr) {
            stream.EndBlock();
            return MetaOpResult_Failed;
        }
        const int32_t result =
            Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
        stream.EndBlock();
        HandleBase handle;
        if (result == MetaOpResult_Succeed) {
            handle = HandleObjectCache::CreateUncachedInfo(name, object, type, false);
        }
        // Without a handle nothing owns the object yet, whether the read failed or no record could
        // be made, so it is deleted here. The code returned is the read's own failure if there was
        // one, otherwise a plain failure.
        if (handle.IsEmpty()) {
            MetaClassDescription::Delete(type, object);
            return result != MetaOpResult_Succeed ? result : MetaOpResult_Failed;
        }
        read.mInternalResources.Push(handle);
        embedded.push_back({name, handle});
    }
    return MetaOpResult_Succeed;
}

int32_t ReadMesh(D3DMesh& mesh, MetaClassDescription* description, MetaMemberDescription* member,
                 MetaStream& stream) {
    // Everything is read into this temporary mesh. On an early return its destructor frees what
    // has been read so far, and the caller's mesh is as it was.
    D3DMesh read;
    int32_t result = Meta::DefaultSerialize(&read, description, member, &stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if (read.mVersion < D3DMesh::kOldestReadVersion) {
        RecordLoadRefusal("version %d, older than the oldest read (%d)", read.mVersion,
                          D3DMesh::kOldestReadVersion);
        return MetaOpResult_Error;
    }
    // Declared after read, and so destroyed before it. On a failed load these handles let go
    // first, and read's destructor then finds its own handles to be the last holders and deletes
    // the embedded objects. In the other order the counts would still be 2 and the objects would
    // be left behind.
    std::vector<EmbeddedEntry> embedded;
    // Earlier versions have no list of embedded resources at all, not an empty one, so even its
    // count must not be read for them.
    if (read.mVersion >= D3DMesh::kFirstVersionWithEmbeddedResources) {
        result = ReadEmbeddedResources(read, stream, embedded);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    uint32_t skipped = 0;
    if (stream.SerializeUInt32(&skipped) != 4) {
        return MetaOpResult_Error;
    }
    if (skipped != 0) {
        stream.BeginBlock();
        stream.SkipToEndOfCurrentBlock();
        stream.EndBlock();
    }
    if (read.mVersion >= D3DMesh::kFirstVersionWithOcclusionMesh) {
        bool hasOcclusion = false;
        if (stream.SerializeBool(&hasOcclusion) != 1) {
            return MetaOpResult_Error;
        }
        if (hasOcclusion) {
            auto occlusion = std::make_shared<K4OcclusionMeshData>();
            stream.BeginBlock();
            result = Meta::PerformOperation(occlusion.get(), GetMetaClassDescription<K4OcclusionMeshData>(),
                                            nullptr, MetaOperation_Serialize, &stream);
            stream.EndBlock();
            if (result != MetaOpResult_Succeed) {
                return result;
            }
            // The occlusion indices are checked before the data is attached, so a mesh that has
            // occlusion data after a load has indices that stay within its vertices.
            if (ValidateOcclusionMesh(*occlusion) != nullptr) {
                RecordLoadRefusal("%s", ValidateOcclusionMesh(*occlusion));
                return MetaOpResult_Failed;
            }
            read.mpOcclusionMeshData = std::move(occlusion);
        }
    }
    if (!stream.BeginBlock()) {
        return MetaOpResult_Error;
    }
    result =
        K4MeshData::MetaSerialize(&read.mMeshData, GetMetaClassDescription<K4MeshData>(), nullptr, &stream);
    stream.EndBlock();
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // A last look at the stream before anything reaches the target: reads that ran short without
    // returning a failure are caught here.
    if (stream.HasReadError()) {
        return MetaOpResult_Error;
    }
    // Connects the materials flagged as embedded to the objects read above, by name. The first
    // entry with the name wins, and a material without a match keeps the handle it was read with.
    // This has to wait until here because the resources precede the materials in the stream.
    for (K4MeshMaterial& material : read.mMeshData.mMaterials) {
        if ((material.mFlags.mFlags & K4MeshMaterial::kFlagEmbedded) == 0 || material.mhMaterial.IsEmpty()) {
            continue;
        }
        const Symbol* name = material.mhMaterial.GetObjectName();
        for (const EmbeddedEntry& entry : embedded) {
            if (name != nullptr && entry.mName == *name) {
                // The material shares the record and does not copy the object. This adds a holder,
                // which is why the mesh data must be dropped before the embedded resources when a
                // mesh goes away.
                material.mhMaterial.SetObjectInfo(entry.mHandle.GetHandleObjectInfo());
                break;
            }
        }
    }
    // The only step that changes the target mesh, and nothing after it can fail.
    mesh.TakeOver(read);
    return MetaOpResult_Succeed;
}

} // namespace

// Picks the direction from the stream's mode; a mode that is neither read nor write is an error
// and leaves the mesh alone.
int32_t D3DMesh::MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData) {
    auto* mesh = static_cast<D3DMesh*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (mesh == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        return WriteMesh(*mesh, description, member, *stream);
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        return ReadMesh(*mesh, description, member, *stream);
    }
    return MetaOpResult_Error;
}

// Works from the outside in: the mesh's members, the embedded objects, then the mesh data with its
// vertex states. The embedded objects need their own call because mInternalResources is kept out
// of the default pass.
int32_t D3DMesh::MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    auto* mesh = static_cast<D3DMesh*>(object);
    int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    for (HandleBase& handle : mesh->mInternalResources) {
        // Testing at the top of the loop covers both the default pass before it and the previous
        // resource, so the first failure stops the rest.
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        MetaClassDescription* type = handle.GetTypeDescription();
        if (info != nullptr && type != nullptr && info->GetObjectPointer() != nullptr) {
            result = Meta::PerformOperation(info->GetObjectPointer(), type, nullptr,
                                            MetaOperation_SerializeSecondPass, userData);
        }
    }
    if (result == MetaOpResult_Succeed) {
        result = K4MeshData::MetaSerializeSecondPass(&mesh->mMeshData, GetMetaClassDescription<K4MeshData>(),
                                                     nullptr, userData);
    }
    const auto* stream = static_cast<const MetaStream*>(userData);
    // The mesh properties are created only when a read has succeeded in all its parts; a second
    // pass during a write, or one that failed, must not create them.
    if (result == MetaOpResult_Succeed && stream != nullptr &&
        stream->GetMode() == MetaStream::eMetaStream_Read) {
        mesh->CreateMeshProperties();
    }
    return result;
}

int32_t D3DMesh::MetaAddToCache(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    if (result == MetaOpResult_Succeed && userData != nullptr) {
        // Reports just the fixed size of the mesh record. The memory of its buffers is answered
        // separately by MetaGetResourceMemorySize.
        static_cast<HandleObjectInfo*>(userData)->SetSizeBytes(sizeof(D3DMesh));
    }
    return result;
}

// Adds up the index and vertex buffers of all vertex states; occlusion data and embedded resources
// are not included. The sum is kept in 64 bits and capped on output, so 5 GiB of buffers is
// reported as 4294967295 and not as the 1 GiB a plain cast would give.
int32_t D3DMesh::MetaGetResourceMemorySize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void* userData) {
    uint64_t bytes = 0;
    for (const MeshVertexStateRef& state : static_cast<D3DMesh*>(object)->mMeshData.mVertexStates) {
        const K4GFXVertexState* vertexState = state.Get();
        if (vertexState == nullptr) {
            continue;
        }
        for (uint32_t i = 0; i < vertexState->mIndexBufferCount; ++i) {
            if (const K4GFXBuffer* buffer = vertexState->GetIndexBuffer(i)) {
                bytes += buffer->GetSizeInBytes();
            }
        }
        for (uint32_t i = 0; i < vertexState->mVertexBufferCount; ++i) {
            if (const K4GFXBuffer* buffer = vertexState->GetVertexBuffer(i)) {
                bytes += buffer->GetSizeInBytes();
            }
        }
    }
    // Without a place for the answer the call still succeeds.
    if (userData != nullptr) {
        *static_cast<uint32_t*>(userData) = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    }
    return MetaOpResult_Succeed;
}
