// The mesh object's vertex-state instances: per-instance copies of a mesh's vertex states, and
// the ring pairs that read skinned positions written by processor or compute skinning.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"

namespace {

// The streams a copy gains from the defaults when the mesh lacks vertex streams 20 and 21.
MeshVertexStateRef gDefaultVertexStates[2];

// Stream numbers tested against the mesh's mVertexStreams. A missing second normal is filled from
// the mesh's own first normal, not from the defaults.
constexpr uint32_t kStreamSecondNormal = 5;
constexpr uint32_t kStreamFirstDefault = 20;
constexpr uint32_t kStreamSecondDefault = 21;
// Output formats of compute skinning: four unsigned normalised 16-bit values (positions) and
// four signed normalised 8-bit values (normal-type streams).
constexpr int32_t kComputePositionFormat = 26;
constexpr int32_t kComputeNormalFormat = 37;

// A new counted copy of state (derived from it: same buffers, attributes and layouts).
MeshVertexStateRef CopyVertexState(K4GFXVertexState* state) {
    return MeshVertexStateRef(K4GFXVertexState::CreateDerived(state));
}

} // namespace

// An out-of-range slot leaves the table untouched and returns false. The compute setup advances
// its counters only on true, so a refused buffer is never counted.
bool RenderObject_MeshComputeSkinningBuffers::Set(uint32_t slot, K4GFXBuffer* buffer) {
    if (slot >= kSlotCount) {
        return false;
    }
    mBuffers[slot] = buffer;
    return true;
}

// Only the buffers are reset here. The input and output counts live in the instance and must be
// zeroed alongside, as BuildVertexStateInstances does.
void RenderObject_MeshComputeSkinningBuffers::Clear() {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        Set(slot, nullptr);
    }
}

// The merge happens while instances are built, so a change here does not reach instances that
// already exist. A null default is skipped.
void RenderObject_Mesh::SetDefaultVertexStates(K4GFXVertexState* first, K4GFXVertexState* second) {
    gDefaultVertexStates[0] = MeshVertexStateRef(first);
    gDefaultVertexStates[1] = MeshVertexStateRef(second);
}

void RenderObject_Mesh::BuildVertexStateInstances(RenderObject_MeshInstance& instance, GFXFrameContext* frame,
                                                  const K4MeshData& mesh) {
    // Clearing before resizing drops the old references, so every entry starts empty. Entry i
    // belongs to the mesh's vertex state i, and stays empty when that state is null.
    instance.mVertexStateInstances.clear();
    instance.mVertexStateInstances.resize(mesh.mVertexStates.size());
    // A rebuild starts the compute tables again.
    instance.mComputeSkinningBuffers.Clear();
    // These counts double as the next free table positions, so they must restart together with the
    // cleared table.
    instance.mComputeInputCount = instance.mComputeOutputCount = instance.mComputeNormalCount = 0;
    const uint32_t flags = mesh.mFlags.mFlags;
    bool cpuOutputsMade = false;
    MeshVertexStateRef cpuOutputs[MeshCPUSkinningOutput::kRingSlots];

    for (size_t i = 0; i < mesh.mVertexStates.size(); ++i) {
        K4GFXVertexState* base = mesh.mVertexStates[i].Get();
        if (base == nullptr) {
            continue;
        }
        MeshVertexStateInstance& slots = instance.mVertexStateInstances[i];
        // Merging and cloning below change the state, so they work on a copy and leave the mesh's
        // own vertex state as it was.
        MeshVertexStateRef copy = CopyVertexState(base);
        K4GFXVertexState* state = copy.Get();
        if (!mesh.mVertexStreams.IsSet(kStreamFirstDefault) && gDefaultVertexStates[0].Get() != nullptr) {
            state->MergeFrom(*gDefaultVertexStates[0].Get());
        }
        if (!mesh.mVertexStreams.IsSet(kStreamSecondDefault) && gDefaultVertexStates[1].Get() != nullptr) {
            state->MergeFrom(*gDefaultVertexStates[1].Get());
        }
        // Normal 0 also serves as normal 1. This comes before the skinning branches because their
        // copies, and the compute path's search for normal 1, start from this state.
        if (!mesh.mVertexStreams.IsSet(kStreamSecondNormal)) {
            state->CloneAttribute(eGFXPlatformAttribute_Normal, 0, eGFXPlatformAttribute_Normal, 1);
        }
        // The attributes may have changed above, so the layouts are rebuilt before the state is
        // copied or stored.
        state->RebuildLayouts();

        if ((flags & K4MeshData::kFlagCPUSkinning) != 0) {
            // One output ring per instance: every vertex state reads the same skinned buffers,
            // which hold the mesh's whole vertex range.
            if (!cpuOutputsMade) {
                CreateCPUSkinningOutputs(instance.mCPUSkinningOutput, cpuOutputs, mesh);
                cpuOutputsMade = true;
            }
            MakeVertexStatePairs(&slots.mStates[MeshVertexStateInstance::kCPUFirstSlot], cpuOutputs,
                                 MeshCPUSkinningOutput::kRingSlots, state);
        }
        if ((flags & K4MeshData::kFlagComputeSkinning) != 0) {
            MeshVertexStateRef computeOutputs[2];
            // Unlike the processor outputs, these are made for each vertex state. The calls share
            // the instance's table and counters, so a later vertex state appends after an earlier
            // one.
            CreateComputeSkinningStates(instance, frame, computeOutputs, state);
            MakeVertexStatePairs(&slots.mStates[MeshVertexStateInstance::kComputeFirstSlot], computeOutputs,
                                 2, state);
        }
        // Only an unskinned mesh uses the plain copy. With both skinning flags set, both ranges of
        // pairs are filled instead.
        if ((flags & (K4MeshData::kFlagCPUSkinning | K4MeshData::kFlagComputeSkinning)) == 0) {
            slots.mStates[0] = copy;
        }
    }
}

// Writes two states per ring slot, so pairs needs room for 2 * count entries. Both read the slot's
// skinned positions as texcoord 7. They differ in texcoord 6: the first takes the previous slot's
// positions, while the second repeats its own texcoord 7 unless it already has a texcoord 6.
void RenderObject_Mesh::MakeVertexStatePairs(MeshVertexStateRef* pairs, const MeshVertexStateRef* outputs,
                                             uint32_t count, K4GFXVertexState* base) {
    for (uint32_t i = 0; i < count; ++i) {
        K4GFXVertexState* output = outputs[i].Get();
        MeshVertexStateRef second = CopyVertexState(base);
        MeshVertexStateRef first = CopyVertexState(base);
        if (output != nullptr) {
            second.Get()->MergeFrom(*output);
            first.Get()->MergeFrom(*output);
        }
        if (second.Get()->FindAttributeSlot(eGFXPlatformAttribute_TexCoord, 6) < 0) {
            second.Get()->CloneAttribute(eGFXPlatformAttribute_TexCoord, 7, eGFXPlatformAttribute_TexCoord,
                                         6);
        }
        // The previous ring slot's positions, cyclically (slot 0 reads the last slot).
        const K4GFXVertexState* previous = outputs[(i + count - 1) % count].Get();
        // Adding count before subtracting keeps the unsigned index from wrapping: with count 3,
        // slots 0, 1 and 2 look at 2, 0 and 1. A missing output or one without texcoord 7 gives
        // -1, and no previous positions are attached.
        const int32_t from =
            previous != nullptr ? previous->FindAttributeSlot(eGFXPlatformAttribute_TexCoord, 7) : -1;
        if (from >= 0) {
            const GFXPlatformAttributeParams& source = previous->mAttributes[from];
            K4GFXBuffer* buffer = previous->GetVertexBuffer(static_cast<uint32_t>(source.mBufferIndex));
            K4GFXVertexState* state = first.Get();
            // No attribute without its buffer (a full buffer table): it would read buffer 0.
            const int32_t bufferIndex = state->AddVertexBuffer(buffer);
            const int32_t slot =
                bufferIndex >= 0 ? state->AddAttribute(eGFXPlatformAttribute_TexCoord, 6) : -1;
            if (bufferIndex >= 0 && slot >= 0) {
                GFXPlatformAttributeParams& attribute = state->mAttributes[slot];
                // The whole copy carries over format and offset. The buffer index must then be
                // replaced, because the source's index refers to the previous state's buffer
                // table, not this one's.
                attribute = source;
                attribute.mAttribute = eGFXPlatformAttribute_TexCoord;
                attribute.mAttributeIndex = 6;
                attribute.mBufferIndex = bufferIndex;
            }
            state->RebuildLayouts();
        }
        // Ring slot i lands at 2i and 2i + 1, so slot 1 fills entries 2 and 3.
        pairs[2 * i] = first;
        pairs[2 * i + 1] = second;
    }
}

// Creates two output states, each with its own position buffer but sharing the normal-type
// buffers, and records sources and outputs in the instance's table. With all three normal-type
// streams and room in the table, one vertex state adds 6 inputs and 5 outputs.
void RenderObject_Mesh::CreateComputeSkinningStates(RenderObject_MeshInstance& instance, GFXFrameContext*,
                                                    MeshVertexStateRef (&states)[2], K4GFXVertexState* base) {
    using Buffers = RenderObject_MeshComputeSkinningBuffers;
    // Sources fill the slots before the outputs; a table that is full keeps what it has.
    const auto addSource = [&instance](K4GFXBuffer* buffer) {
        // Sources must stay below kFirstOutputSlot or they would overwrite outputs. A null buffer
        // takes no slot.
        if (buffer != nullptr && instance.mComputeInputCount < Buffers::kFirstOutputSlot &&
            instance.mComputeSkinningBuffers.Set(instance.mComputeInputCount, buffer)) {
            ++instance.mComputeInputCount;
        }
    };
    const auto addOutput = [&instance](K4GFXBuffer* buffer) {
        if (buffer != nullptr && instance.mComputeSkinningBuffers.Set(
                                     Buffers::kFirstOutputSlot + instance.mComputeOutputCount, buffer)) {
            ++instance.mComputeOutputCount;
        }
    };

    K4GFXBuffer* positions = base->FindInputBuffer(eGFXPlatformAttribute_Position, 0);
    addSource(positions);
    addSource(base->FindInputBuffer(eGFXPlatformAttribute_BlendWeight, 0));
    addSource(base->FindInputBuffer(eGFXPlatformAttribute_BlendIndex, 0));

    // Every output is sized from the position buffer's element count.
    const uint32_t vertexCount = positions != nullptr ? positions->mCount : 0;
    // The compute pass writes these buffers and drawing then reads them as vertex data, so both
    // usages are needed.
    const uint32_t usage = eGFXBufferUsage_Vertex | eGFXBufferUsage_UnorderedAccess;
    for (MeshVertexStateRef& state : states) {
        state = MeshVertexStateRef(new K4GFXVertexState());
        // Texcoord 7 is where MakeVertexStatePairs looks for skinned positions, both current and
        // previous, so the two must agree.
        const K4GFXVertexState::AttributeDesc position{kComputePositionFormat, eGFXPlatformAttribute_TexCoord,
                                                       7};
        addOutput(state.Get()->AddInterleavedBuffer(vertexCount, &position, 1, 0, 0, usage, nullptr));
    }

    const struct {
        int32_t mSemantic;
        int32_t mIndex;
    } normals[3] = {{eGFXPlatformAttribute_Normal, 0},
                    {eGFXPlatformAttribute_Tangent, 0},
                    {eGFXPlatformAttribute_Normal, 1}};
    for (const auto& stream : normals) {
        K4GFXBuffer* source = base->FindInputBuffer(stream.mSemantic, stream.mIndex);
        if (source == nullptr) {
            continue;
        }
        // Source and output are appended in the same pass, which keeps both lists in the same
        // stream order.
        addSource(source);
        const K4GFXVertexState::AttributeDesc output{kComputeNormalFormat, stream.mSemantic, stream.mIndex};
        K4GFXBuffer* buffer =
            states[0].Get()->AddInterleavedBuffer(vertexCount, &output, 1, 0, 0, usage, nullptr);
        addOutput(buffer);
        // The second state reads the same output.
        K4GFXVertexState* second = states[1].Get();
        const int32_t bufferIndex = second->AddVertexBuffer(buffer);
        const int32_t slot = bufferIndex >= 0 ? second->AddAttribute(stream.mSemantic, stream.mIndex) : -1;
        if (bufferIndex >= 0 && slot >= 0) {
            // The attribute is filled in by hand because this state did not create the buffer. The
            // offset is zero since the buffer holds a single attribute.
            GFXPlatformAttributeParams& attribute = second->mAttributes[slot];
            attribute.mBufferIndex = bufferIndex;
            attribute.mFormat = kComputeNormalFormat;
            attribute.mBufferOffset = 0;
        }
        second->RebuildLayouts();
        ++instance.mComputeNormalCount;
    }
}
