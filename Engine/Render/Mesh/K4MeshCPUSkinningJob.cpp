#include "Render/Mesh/K4MeshCPUSkinningJob.h"

#include "Core/Job/JobHandle.h"
#include "Core/Job/JobScheduler.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"

#include <cstring>

namespace {

constexpr float kUnmappedBoneMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Resource usage of the output buffers: written in place where the platform allows it.
int32_t OutputResourceUsage() {
    return GFXPlatformHasCap(eGFXCap_WriteInPlace) ? 3 : 2;
}

// True when [first, first + count) of data's source vertices lie before its weights and the
// weight records inside its bytes. The kernels step through a vertex at the packed size; the
// record sizes place the first one.
bool SourceHoldsRange(const K4MeshCPUSkinningData& data, uint32_t first, uint32_t count) {
    const int64_t signedSize = data.mData.GetDataSize();
    const uint64_t size = signedSize > 0 ? static_cast<uint64_t>(signedSize) : 0;
    const uint64_t stride = MeshSkinningSourceStride(data.mPositionFormat, data.mNormalCount);
    if (data.mVertexSize < stride || data.mWeightSize < kMeshSkinningWeightStride) {
        return false;
    }
    const uint64_t sourceEnd = uint64_t{first} * data.mVertexSize + uint64_t{count} * stride;
    const uint64_t weightEnd = uint64_t{data.mWeightOffset} + uint64_t{first} * data.mWeightSize +
                               uint64_t{count} * kMeshSkinningWeightStride;
    return sourceEnd <= data.mWeightOffset && weightEnd <= size;
}

// True when buffer's vertices are bytesPerVertex apart (the kernels write packed) and it holds
// [first, first + count).
bool OutputHoldsRange(const K4GFXBuffer* buffer, uint32_t first, uint32_t count, uint32_t bytesPerVertex) {
    return buffer != nullptr && buffer->mStride == bytesPerVertex &&
           uint64_t{first} + count <= buffer->mCount;
}

// Where vertex first of buffer's mapping for this frame starts, or null when it cannot be
// mapped.
uint8_t* MapRange(GFXFrameContext& context, K4GFXVertexState* state, K4GFXBuffer* buffer, uint32_t first) {
    auto* mapped = static_cast<uint8_t*>(context.UpdateBuffer(state, buffer, 0));
    return mapped == nullptr ? nullptr : mapped + uint64_t{first} * buffer->mStride;
}

} // namespace

// --- MeshCPUSkinningOutput ---

void MeshCPUSkinningOutput::SetBuffers(uint32_t slot, K4GFXBuffer* positions, K4GFXBuffer* normals) {
    if (slot < kRingSlots) {
        mPositionBuffers[slot] = positions;
        mNormalBuffers[slot] = normals;
    }
}

void MeshCPUSkinningOutput::Reset() {
    for (uint32_t slot = 0; slot < kRingSlots; ++slot) {
        SetBuffers(slot, nullptr, nullptr);
    }
    mPositionFormat = 0;
    mNormalFormat = 0;
}

void CreateCPUSkinningOutputs(MeshCPUSkinningOutput& output,
                              MeshVertexStateRef (&states)[MeshCPUSkinningOutput::kRingSlots],
                              const K4MeshData& mesh) {
    output.mPositionFormat = eMeshSkinningFormat_UNorm16;
    output.mNormalFormat = eMeshSkinningFormat_SNorm16;
    const K4MeshCPUSkinningData* data = mesh.mpCPUSkinningData.Get();

    // The skinned normal-type streams, in their fixed order.
    K4GFXVertexState::AttributeDesc normals[3];
    int32_t normalCount = 0;
    const struct {
        uint32_t mBit;
        int32_t mAttribute;
        int32_t mIndex;
    } streams[3] = {{3, eGFXPlatformAttribute_Normal, 0},
                    {4, eGFXPlatformAttribute_Tangent, 0},
                    {5, eGFXPlatformAttribute_Normal, 1}};
    for (const auto& stream : streams) {
        if (data != nullptr && data->mVertexStreams.IsSet(stream.mBit)) {
            normals[normalCount++] = {output.mNormalFormat, stream.mAttribute, stream.mIndex};
        }
    }
    const K4GFXVertexState::AttributeDesc position{output.mPositionFormat, eGFXPlatformAttribute_TexCoord, 7};
    const int32_t usage = OutputResourceUsage();

    for (uint32_t slot = 0; slot < MeshCPUSkinningOutput::kRingSlots; ++slot) {
        MeshVertexStateRef state(new K4GFXVertexState());
        K4GFXBuffer* positions = state.Get()->AddInterleavedBuffer(mesh.mVertexCount, &position, 1, usage, 0,
                                                                   eGFXBufferUsage_Vertex, nullptr);
        K4GFXBuffer* normalBuffer =
            normalCount == 0 ? nullptr
                             : state.Get()->AddInterleavedBuffer(mesh.mVertexCount, normals, normalCount,
                                                                 usage, 0, eGFXBufferUsage_Vertex, nullptr);
        output.SetBuffers(slot, positions, normalBuffer);
        states[slot] = state;
    }
}

// --- Bones ---

void PrepareMeshSkinningBones(float* out, const MeshSkinningBones& bones) {
    for (uint32_t i = 0; i < bones.mBoneCount; ++i, out += 16) {
        const int32_t k = bones.mpBoneIndexMap != nullptr ? bones.mpBoneIndexMap[i] : -1;
        const float* source = kUnmappedBoneMatrix;
        if (k >= 0) {
            // An entry past the skeleton's matrices (a damaged map) reads as the identity.
            if (static_cast<uint32_t>(k) < bones.mSkeletonMatrixCount) {
                source = bones.mpSkeletonMatrices[k].mData;
            }
        } else if (bones.mbUnmappedUsesFirstMatrix && bones.mSkeletonMatrixCount > 0) {
            source = bones.mpSkeletonMatrices[0].mData;
        }
        std::memcpy(out, source, 16 * sizeof(float));
    }
}

// --- K4MeshCPUSkinningJob ---

K4MeshCPUSkinningJob::K4MeshCPUSkinningJob(K4MeshCPUSkinningData* data) : mSkinningData(data) {}

Job* K4MeshCPUSkinningJob::Execute(JobWorker*) {
    const K4MeshCPUSkinningData* data = mSkinningData.Get();
    if (mKernel != nullptr && data != nullptr) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data->mData.GetData());
        mKernel(mPositionOut, mNormalOut, bytes + uint64_t{mFirstVertex} * data->mVertexSize,
                bytes + data->mWeightOffset + uint64_t{mFirstVertex} * data->mWeightSize, mVertexCount,
                mBoxScale, mBoxBias, mBoneMatrices, mBoneCount);
    }
    SetResultCode(eJobResult_Ran);
    return nullptr;
}

// --- Submission ---

bool SubmitMeshCPUSkinningJob(GFXFrameContext& context, MeshCPUSkinningOutput& output, uint32_t slot,
                              uint32_t firstVertex, uint32_t vertexCount, const Vector3& positionScale,
                              const Vector3& positionBias, K4GFXVertexState* vertexState,
                              const MeshSkinningBones& bones, K4MeshCPUSkinningData* data) {
    if (bones.mBoneCount == 0 || data == nullptr || vertexCount == 0) {
        return false;
    }
    MeshSkinningFormats formats;
    formats.mNormalCount = data->mNormalCount;
    formats.mPositionFormat = data->mPositionFormat;
    formats.mWeightFormat = data->mWeightFormat;
    formats.mNormalFormat = data->mNormalFormat;
    formats.mPositionOutFormat = output.mPositionFormat;
    formats.mNormalOutFormat = output.mNormalFormat;
    const MeshSkinningKernel kernel = FindMeshSkinningKernel(formats);
    if (kernel == nullptr || data->mData.GetData() == nullptr ||
        !SourceHoldsRange(*data, firstVertex, vertexCount)) {
        return false;
    }

    // Both outputs are checked before either is mapped: a mapping records an upload of the
    // whole buffer, which must then be written.
    const uint32_t normalBytes = MeshSkinningNormalOutSize(output.mNormalFormat, data->mNormalCount);
    K4GFXBuffer* positions = output.GetPositionBuffer(slot);
    K4GFXBuffer* normals = normalBytes == 0 ? nullptr : output.GetNormalBuffer(slot);
    if (!OutputHoldsRange(positions, firstVertex, vertexCount,
                          MeshSkinningPositionOutSize(output.mPositionFormat)) ||
        (normalBytes != 0 && !OutputHoldsRange(normals, firstVertex, vertexCount, normalBytes))) {
        return false;
    }

    auto* matrices = static_cast<float*>(context.AllocateFrameData(uint64_t{bones.mBoneCount} * 64u, 16u));
    if (matrices == nullptr) {
        return false;
    }
    PrepareMeshSkinningBones(matrices, bones);

    uint8_t* positionOut = MapRange(context, vertexState, positions, firstVertex);
    uint8_t* normalOut = normals == nullptr ? nullptr : MapRange(context, vertexState, normals, firstVertex);
    if (positionOut == nullptr || (normals != nullptr && normalOut == nullptr)) {
        // Out of frame memory after the positions were mapped: their recorded upload must not
        // send unwritten bytes, so this frame's positions collapse to zero (the mesh is not
        // seen for one frame).
        if (positionOut != nullptr) {
            std::memset(positionOut - uint64_t{firstVertex} * positions->mStride, 0,
                        uint64_t{positions->mCount} * positions->mStride);
        }
        return false;
    }

    auto* job = new K4MeshCPUSkinningJob(data);
    job->mBoneMatrices = matrices;
    job->mBoneCount = bones.mBoneCount;
    job->mPositionOut = positionOut;
    job->mPositionStride = positions->mStride;
    job->mNormalOut = normalOut;
    job->mNormalStride = normals != nullptr ? normals->mStride : 0;
    job->mFirstVertex = firstVertex;
    job->mVertexCount = vertexCount;
    job->mBoxScale[0] = positionScale.x;
    job->mBoxScale[1] = positionScale.y;
    job->mBoxScale[2] = positionScale.z;
    job->mBoxBias[0] = positionBias.x;
    job->mBoxBias[1] = positionBias.y;
    job->mBoxBias[2] = positionBias.z;
    job->mKernel = kernel;

    const JobHandleBase handle = JobHandleBase::AdoptJob(job);
    if (JobScheduler::Exists()) {
        JobScheduler::SubmitJob(job, true);
        context.AddJobWait(handle, true);
    } else {
        // No workers (tools, tests): run it now and drop the reference a scheduler would hold.
        job->Execute(nullptr);
        job->ReleaseRefs(Job::kSchedulerReference);
    }
    return true;
}
