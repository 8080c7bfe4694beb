// K4MeshCPUSkinningJob: skinning of one mesh instance's LOD on the processor, once per frame.
// SubmitMeshCPUSkinningJob copies the bone matrices into the frame's memory, maps this frame's
// ring slot of the instance's output buffers, picks the kernel for the formats and submits one
// job; the frame waits for it before its buffer updates go to the device. CreateCPUSkinningOutputs
// makes the five ring slots' vertex states and output buffers of an instance.
//
// Invariants: a job is only submitted with a kernel, with outputs that hold the LOD's range at
// their per-vertex sizes and with source data that holds the range; otherwise nothing is
// submitted and the outputs keep their contents. Ring slot s is written only in frames whose
// ring counter is s, so the render thread can still read the other four.
//
// Lifetime: a job is reference-counted by the scheduler and the frame's wait; it holds the
// skinning data by reference, and reads matrices from the frame's memory, which lives until
// the frame is retired (after the job finished). An output record holds one reference on
// each of its buffers.
// Threads: submission and output creation on the main thread; Execute on a scheduler worker,
// reading only the frame's matrix copy and the immutable source data, writing only the mapped
// buffers of its ring slot.
#pragma once

#include "Core/Job/Job.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Mesh/MeshSkinningKernels.h"

#include <cstdint>

class GFXFrameContext;
class K4GFXVertexState;

// The skinned outputs of one mesh instance: per ring slot a position buffer and (when the mesh
// has normal-type streams) an interleaved normal-type buffer.
class MeshCPUSkinningOutput {
public:
    static constexpr uint32_t kRingSlots = 5;

    MeshCPUSkinningOutput() = default;
    MeshCPUSkinningOutput(const MeshCPUSkinningOutput&) = delete;
    MeshCPUSkinningOutput& operator=(const MeshCPUSkinningOutput&) = delete;

    K4GFXBuffer* GetPositionBuffer(uint32_t slot) const {
        return slot < kRingSlots ? mPositionBuffers[slot].Get() : nullptr;
    }
    K4GFXBuffer* GetNormalBuffer(uint32_t slot) const {
        return slot < kRingSlots ? mNormalBuffers[slot].Get() : nullptr;
    }
    // Holds the new buffers (either may be null) and releases the slot's previous ones.
    void SetBuffers(uint32_t slot, K4GFXBuffer* positions, K4GFXBuffer* normals);
    // Releases every slot's buffers and clears the formats.
    void Reset();

    int32_t mPositionFormat = 0;
    int32_t mNormalFormat = 0;

private:
    Ptr<K4GFXBuffer> mPositionBuffers[kRingSlots];
    Ptr<K4GFXBuffer> mNormalBuffers[kRingSlots];
};

// Sets the output formats (16-bit unsigned positions, 16-bit signed normals) and makes, for
// every ring slot, a new vertex state (replacing the slot's previous one) with a position
// buffer ("TEXCOORD" 7) of the mesh's vertex count and an interleaved buffer of the normal-type
// streams the skinning data marks ("NORMAL" 0, "TANGENT" 0, "NORMAL" 1). Buffers are made for
// writing in place where the platform allows it (usage 3), else as dynamic ones (usage 2);
// their device buffers are made by the first frame that writes them.
void CreateCPUSkinningOutputs(MeshCPUSkinningOutput& output,
                              MeshVertexStateRef (&states)[MeshCPUSkinningOutput::kRingSlots],
                              const K4MeshData& mesh);

// The bones a job skins with.
struct MeshSkinningBones {
    const Matrix4* mpSkeletonMatrices = nullptr; // the skeleton instance's skinning matrices
    uint32_t mSkeletonMatrixCount = 0;
    const int32_t* mpBoneIndexMap = nullptr; // mesh bone i is skeleton matrix map[i]
    uint32_t mBoneCount = 0;
    // The user's choice for bones the map leaves out (entries below 0): the skeleton's first
    // matrix when true, else the identity.
    bool mbUnmappedUsesFirstMatrix = false;
};

// Writes bones.mBoneCount matrices to out: skeleton matrix map[i] for each bone; the identity
// (or the first matrix, by the user's choice) for an entry below 0; the identity for an entry
// past the skeleton's matrices.
void PrepareMeshSkinningBones(float* out, const MeshSkinningBones& bones);

class K4MeshCPUSkinningJob final : public Job {
public:
    explicit K4MeshCPUSkinningJob(K4MeshCPUSkinningData* data);

    // Runs the kernel once over the range; the result word becomes 0.
    Job* Execute(JobWorker* worker) override;
    void* GetResult() override { return nullptr; }

    Ptr<K4MeshCPUSkinningData> mSkinningData;
    const float* mBoneMatrices = nullptr; // in the frame's memory, 16-byte aligned
    uint32_t mBoneCount = 0;
    void* mPositionOut = nullptr; // vertex 0 of this frame's mapped position buffer
    uint32_t mPositionStride = 0;
    void* mNormalOut = nullptr; // vertex 0 of the normal-type buffer, or null
    uint32_t mNormalStride = 0;
    uint32_t mFirstVertex = 0;
    uint32_t mVertexCount = 0;
    float mBoxScale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float mBoxBias[4] = {};
    MeshSkinningKernel mKernel = nullptr;
};

// Skins vertices [firstVertex, firstVertex + vertexCount) of data into ring slot slot of output
// for context's frame; positions are scaled and biased into the object's box. True when a job
// was submitted; false (nothing done) without bones, without a kernel for the formats, when the
// range lies outside the data or the outputs, or when memory for the frame ran out. Without a
// job scheduler the job runs at once.
bool SubmitMeshCPUSkinningJob(GFXFrameContext& context, MeshCPUSkinningOutput& output, uint32_t slot,
                              uint32_t firstVertex, uint32_t vertexCount, const Vector3& positionScale,
                              const Vector3& positionBias, K4GFXVertexState* vertexState,
                              const MeshSkinningBones& bones, K4MeshCPUSkinningData* data);
