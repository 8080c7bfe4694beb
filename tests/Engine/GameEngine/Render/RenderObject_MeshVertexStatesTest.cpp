// A mesh instance's vertex states: which slots each skinning kind fills (both kinds together
// included), the processor ring's pairs reading the current and the previous ring slot, the
// copies' added streams, no input added without its buffer, the compute ring's sources and
// outputs, and repeated building leaving the buffers' references and the heap as they were.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Memory/EngineHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render_object_mesh_vertex_states_test {

using Slots = RenderObject_Mesh::MeshVertexStateInstance;

// The buffer and offset that feed semantic/index in state; null buffer when it has no input.
struct Input {
    K4GFXBuffer* mpBuffer = nullptr;
    int32_t mOffset = -1;
    int32_t mFormat = -1;
};
Input InputOf(const K4GFXVertexState* state, int32_t semantic, int32_t index) {
    Input input;
    const int32_t slot = state != nullptr ? state->FindAttributeSlot(semantic, index) : -1;
    if (slot >= 0) {
        const GFXPlatformAttributeParams& attribute = state->mAttributes[slot];
        input.mpBuffer = state->GetVertexBuffer(static_cast<uint32_t>(attribute.mBufferIndex));
        input.mOffset = attribute.mBufferOffset;
        input.mFormat = attribute.mFormat;
    }
    return input;
}

class RenderObjectMeshVertexStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        GFXPlatformInitialize(&mDevice);
        // A mesh of 4 vertices: positions, weights and indices in one buffer, the normal and
        // tangent in another (at offset 4 for the tangent).
        mpBase = new K4GFXVertexState();
        const K4GFXVertexState::AttributeDesc skin[3] = {{4, eGFXPlatformAttribute_Position, 0},
                                                         {4, eGFXPlatformAttribute_BlendWeight, 0},
                                                         {4, eGFXPlatformAttribute_BlendIndex, 0}};
        mpSkinBuffer = mpBase->AddInterleavedBuffer(4, skin, 3, 0, 0, eGFXBufferUsage_Vertex, nullptr);
        const K4GFXVertexState::AttributeDesc normals[2] = {{4, eGFXPlatformAttribute_Normal, 0},
                                                            {4, eGFXPlatformAttribute_Tangent, 0}};
        mpNormalBuffer = mpBase->AddInterleavedBuffer(4, normals, 2, 0, 0, eGFXBufferUsage_Vertex, nullptr);
        mMesh.mVertexCount = 4;
        mMesh.mVertexStates.emplace_back(mpBase);
    }
    void TearDown() override {
        RenderObject_Mesh::SetDefaultVertexStates(nullptr, nullptr);
        mMesh.mVertexStates.clear();
        GFXPlatformShutdown();
    }

    GFXDevice_Null mDevice;
    K4MeshData mMesh;
    K4GFXVertexState* mpBase = nullptr;
    K4GFXBuffer* mpSkinBuffer = nullptr;
    K4GFXBuffer* mpNormalBuffer = nullptr;
};

// Slot 0 unskinned; 0-3 compute pairs; 4-13 processor pairs; both kinds fill all fourteen, slot
// 0 then being the first compute pair's first state.
TEST_F(RenderObjectMeshVertexStatesTest, EachSkinningKindFillsItsSlots) {
    struct Case {
        const char* mName;
        uint32_t mFlags;
        int32_t mFirst, mLast; // filled slots
    };
    for (const Case& c : {Case{"unskinned", 0, 0, 0}, Case{"processor", 0x10, 4, 13},
                          Case{"compute", 0x20, 0, 3}, Case{"both", 0x30, 0, 13}}) {
        mMesh.mFlags.mFlags = c.mFlags;
        RenderObject_Mesh::MeshInstance instance;
        RenderObject_Mesh::BuildVertexStateInstances(instance, nullptr, mMesh);
        ASSERT_EQ(instance.mVertexStateInstances.size(), 1u) << c.mName;
        const Slots& slots = instance.mVertexStateInstances[0];
        for (int32_t slot = 0; slot < Slots::kSlotCount; ++slot) {
            EXPECT_EQ(slots.mStates[slot].Get() != nullptr, slot >= c.mFirst && slot <= c.mLast)
                << c.mName << " slot " << slot;
            if (slots.mStates[slot].Get() != nullptr) {
                // Every state still draws the mesh's own streams.
                EXPECT_EQ(InputOf(slots.mStates[slot].Get(), eGFXPlatformAttribute_Position, 0).mpBuffer,
                          mpSkinBuffer)
                    << c.mName << " slot " << slot;
                EXPECT_NE(slots.mStates[slot].Get(), mpBase) << c.mName;
            }
        }
        if (c.mFlags & 0x20) {
            // The first compute pair's first state: current positions from output 0, the previous
            // ones from output 1.
            const Input current = InputOf(slots.mStates[0].Get(), eGFXPlatformAttribute_TexCoord, 7);
            const Input previous = InputOf(slots.mStates[0].Get(), eGFXPlatformAttribute_TexCoord, 6);
            EXPECT_EQ(current.mpBuffer, instance.mComputeSkinningBuffers.Get(8)) << c.mName;
            EXPECT_EQ(previous.mpBuffer, instance.mComputeSkinningBuffers.Get(9)) << c.mName;
        }
    }
}

// Pair s of the processor ring: the second state reads slot s's positions as "TEXCOORD" 6 and 7;
// the first reads them as 7 and slot s - 1's (cyclically) as 6, so pair 0 reads ring buffer 4.
TEST_F(RenderObjectMeshVertexStatesTest, TheProcessorRingPairsReadTheCurrentAndThePreviousSlot) {
    mMesh.mFlags.mFlags = K4MeshData::kFlagCPUSkinning;
    RenderObject_Mesh::MeshInstance instance;
    RenderObject_Mesh::BuildVertexStateInstances(instance, nullptr, mMesh);
    const Slots& slots = instance.mVertexStateInstances[0];
    const MeshCPUSkinningOutput& output = instance.mCPUSkinningOutput;
    for (uint32_t s = 0; s < MeshCPUSkinningOutput::kRingSlots; ++s) {
        const std::string what = "ring slot " + std::to_string(s);
        const K4GFXVertexState* first = slots.mStates[Slots::kCPUFirstSlot + 2 * s].Get();
        const K4GFXVertexState* second = slots.mStates[Slots::kCPUFirstSlot + 2 * s + 1].Get();
        K4GFXBuffer* current = output.GetPositionBuffer(s);
        K4GFXBuffer* previous = output.GetPositionBuffer((s + 4) % 5);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(InputOf(second, eGFXPlatformAttribute_TexCoord, 7).mpBuffer, current) << what;
        EXPECT_EQ(InputOf(second, eGFXPlatformAttribute_TexCoord, 6).mpBuffer, current) << what;
        EXPECT_EQ(InputOf(first, eGFXPlatformAttribute_TexCoord, 7).mpBuffer, current) << what;
        const Input fromPrevious = InputOf(first, eGFXPlatformAttribute_TexCoord, 6);
        EXPECT_EQ(fromPrevious.mpBuffer, previous) << what;
        EXPECT_EQ(fromPrevious.mOffset, InputOf(first, eGFXPlatformAttribute_TexCoord, 7).mOffset) << what;
        EXPECT_EQ(fromPrevious.mFormat, output.mPositionFormat) << what;
    }
    EXPECT_EQ(InputOf(slots.mStates[4].Get(), eGFXPlatformAttribute_TexCoord, 6).mpBuffer,
              output.GetPositionBuffer(4));
}

// A pair's first state whose buffer table is full gains no "TEXCOORD" 6 for the previous slot's
// positions: an input whose buffer could not be added would read buffer 0.
TEST_F(RenderObjectMeshVertexStatesTest, AFullBufferTableGainsNoInputWithoutItsBuffer) {
    const K4GFXVertexState::AttributeDesc filler{4, eGFXPlatformAttribute_TexCoord, 0};
    while (mpBase->mVertexBufferCount < K4GFXVertexState::kMaxVertexBuffers) {
        mpBase->AddInterleavedBuffer(4, &filler, 1, 0, 0, eGFXBufferUsage_Vertex, nullptr);
    }
    MeshVertexStateRef outputs[2];
    for (MeshVertexStateRef& output : outputs) {
        output = MeshVertexStateRef(new K4GFXVertexState());
        const K4GFXVertexState::AttributeDesc position{4, eGFXPlatformAttribute_TexCoord, 7};
        output.Get()->AddInterleavedBuffer(4, &position, 1, 0, 0, eGFXBufferUsage_Vertex, nullptr);
    }
    MeshVertexStateRef pairs[4];
    RenderObject_Mesh::MakeVertexStatePairs(pairs, outputs, 2, mpBase);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_NE(pairs[2 * i].Get(), nullptr) << i;
        EXPECT_LT(pairs[2 * i].Get()->FindAttributeSlot(eGFXPlatformAttribute_TexCoord, 6), 0) << i;
    }
}

// The copy: "NORMAL" 1 doubles "NORMAL" 0 unless the mesh has vertex stream 5; the default
// states' streams join when the mesh lacks streams 20 and 21.
TEST_F(RenderObjectMeshVertexStatesTest, TheCopyGainsTheStreamsTheMeshLacks) {
    K4GFXVertexState* first = new K4GFXVertexState();
    const K4GFXVertexState::AttributeDesc colour{4, eGFXPlatformAttribute_Color, 0};
    K4GFXBuffer* colourBuffer =
        first->AddInterleavedBuffer(4, &colour, 1, 0, 0, eGFXBufferUsage_Vertex, nullptr);
    K4GFXVertexState* second = new K4GFXVertexState();
    const K4GFXVertexState::AttributeDesc uv{4, eGFXPlatformAttribute_TexCoord, 3};
    K4GFXBuffer* uvBuffer = second->AddInterleavedBuffer(4, &uv, 1, 0, 0, eGFXBufferUsage_Vertex, nullptr);
    RenderObject_Mesh::SetDefaultVertexStates(first, second);

    struct Case {
        const char* mName;
        std::vector<uint32_t> mStreams;
        bool mbSecondNormal, mbColour, mbUV;
    };
    for (const Case& c : {Case{"none", {}, true, true, true}, Case{"stream 5", {5}, false, true, true},
                          Case{"streams 20 and 21", {20, 21}, true, false, false},
                          Case{"stream 21", {21}, true, true, false}}) {
        mMesh.mVertexStreams = BitSetBase<1>();
        for (uint32_t stream : c.mStreams) {
            mMesh.mVertexStreams.Set(stream);
        }
        RenderObject_Mesh::MeshInstance instance;
        RenderObject_Mesh::BuildVertexStateInstances(instance, nullptr, mMesh);
        const K4GFXVertexState* copy = instance.mVertexStateInstances[0].mStates[0].Get();
        ASSERT_NE(copy, nullptr);
        const Input normal1 = InputOf(copy, eGFXPlatformAttribute_Normal, 1);
        EXPECT_EQ(normal1.mpBuffer != nullptr, c.mbSecondNormal) << c.mName;
        if (c.mbSecondNormal) {
            EXPECT_EQ(normal1.mpBuffer, mpNormalBuffer) << c.mName;
            EXPECT_EQ(normal1.mOffset, InputOf(copy, eGFXPlatformAttribute_Normal, 0).mOffset) << c.mName;
        }
        EXPECT_EQ(InputOf(copy, eGFXPlatformAttribute_Color, 0).mpBuffer, c.mbColour ? colourBuffer : nullptr)
            << c.mName;
        EXPECT_EQ(InputOf(copy, eGFXPlatformAttribute_TexCoord, 3).mpBuffer, c.mbUV ? uvBuffer : nullptr)
            << c.mName;
        // The mesh's own state is left as it was.
        EXPECT_LT(mpBase->FindAttributeSlot(eGFXPlatformAttribute_Normal, 1), 0) << c.mName;
        EXPECT_LT(mpBase->FindAttributeSlot(eGFXPlatformAttribute_Color, 0), 0) << c.mName;
    }
}

// Compute skinning reads the position, weight and index buffers and each normal-type stream
// the copy has; it writes a position buffer per ring state (format 26, the mesh's vertex count)
// and one buffer per normal-type stream (format 37), made in the first state and shared by the
// second.
TEST_F(RenderObjectMeshVertexStatesTest, ComputeSkinningListsItsSourcesAndOutputs) {
    struct Case {
        const char* mName;
        bool mbStream5;
        uint32_t mInputs, mOutputs, mNormals;
    };
    for (const Case& c :
         {Case{"second normal doubled", false, 6, 5, 3}, Case{"two normal streams", true, 5, 4, 2}}) {
        mMesh.mFlags.mFlags = K4MeshData::kFlagComputeSkinning;
        mMesh.mVertexStreams = BitSetBase<1>();
        if (c.mbStream5) {
            mMesh.mVertexStreams.Set(5);
        }
        RenderObject_Mesh::MeshInstance instance;
        // Built twice: the second build starts the tables again.
        RenderObject_Mesh::BuildVertexStateInstances(instance, nullptr, mMesh);
        RenderObject_Mesh::BuildVertexStateInstances(instance, nullptr, mMesh);
        const RenderObject_MeshComputeSkinningBuffers& buffers = instance.mComputeSkinningBuffers;
        EXPECT_EQ(instance.mComputeInputCount, c.mInputs) << c.mName;
        EXPECT_EQ(instance.mComputeOutputCount, c.mOutputs) << c.mName;
        EXPECT_EQ(instance.mComputeNormalCount, c.mNormals) << c.mName;
        // Sources: position, weights and indices (one buffer), then normal, tangent (and the
        // doubled normal), all from the mesh's buffers.
        for (uint32_t slot = 0; slot < 13; ++slot) {
            K4GFXBuffer* expected = nullptr;
            if (slot < 3) {
                expected = mpSkinBuffer;
            } else if (slot < c.mInputs) {
                expected = mpNormalBuffer;
            }
            if (slot < 8) {
                EXPECT_EQ(buffers.Get(slot), expected) << c.mName << " slot " << slot;
            } else {
                EXPECT_EQ(buffers.Get(slot) != nullptr, slot < 8 + c.mOutputs) << c.mName << " slot " << slot;
            }
        }
        const Slots& slots = instance.mVertexStateInstances[0];
        for (uint32_t ring = 0; ring < 2; ++ring) {
            K4GFXBuffer* positions = buffers.Get(8 + ring);
            ASSERT_NE(positions, nullptr);
            EXPECT_EQ(positions->mCount, 4u) << c.mName;
            EXPECT_EQ(positions->mBufferFormat, 26) << c.mName;
            EXPECT_NE(positions->mBufferUsage & eGFXBufferUsage_UnorderedAccess, 0u) << c.mName;
            // Both states of pair ring read the skinned normal outputs.
            for (uint32_t half = 0; half < 2; ++half) {
                const K4GFXVertexState* state = slots.mStates[2 * ring + half].Get();
                EXPECT_EQ(InputOf(state, eGFXPlatformAttribute_TexCoord, 7).mpBuffer, positions) << c.mName;
                const Input normal = InputOf(state, eGFXPlatformAttribute_Normal, 0);
                EXPECT_EQ(normal.mpBuffer, buffers.Get(10)) << c.mName;
                EXPECT_EQ(normal.mFormat, 37) << c.mName;
                EXPECT_EQ(InputOf(state, eGFXPlatformAttribute_Tangent, 0).mpBuffer, buffers.Get(11))
                    << c.mName;
            }
        }
    }
}

// Instances built and dropped repeatedly: the mesh's buffers keep their references and the heap
// comes back to where it was.
TEST_F(RenderObjectMeshVertexStatesTest, RepeatedBuildingLeavesReferencesAndHeapUnchanged) {
    const int32_t skinReferences = mpSkinBuffer->GetRefCount();
    const int32_t baseReferences = mpBase->GetRefCount();
    uint64_t heapAfterFirst = 0;
    for (int32_t cycle = 0; cycle < 5; ++cycle) {
        for (const uint32_t flags : {0u, 0x10u, 0x20u, 0x30u}) {
            mMesh.mFlags.mFlags = flags;
            RenderObject_Mesh::MeshInstance instance;
            RenderObject_Mesh::BuildVertexStateInstances(instance, nullptr, mMesh);
        }
        EXPECT_EQ(mpSkinBuffer->GetRefCount(), skinReferences) << cycle;
        EXPECT_EQ(mpBase->GetRefCount(), baseReferences) << cycle;
        if (cycle == 0) {
            heapAfterFirst = EngineHeap::GetBytesInUse();
        } else {
            EXPECT_EQ(EngineHeap::GetBytesInUse(), heapAfterFirst) << cycle;
        }
    }
}

} // namespace render_object_mesh_vertex_states_test
