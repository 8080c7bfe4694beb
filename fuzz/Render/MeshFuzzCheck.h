// The checks the mesh fuzz target runs on every input, shared with the test that replays the
// corpus. The input is a whole "d3dmesh" file. A failed read keeps nothing; a mesh that reads
// passes its own range checks, and is written, read back and written again with the same bytes.
// A mesh skinned on the processor is skinned once per level into its outputs, and the frame is
// executed (waiting for the jobs), so that the kernels read and write only what the checks let
// through.
//
// The buffers are made on a null device that holds at most 64 MiB; embedded resources and
// handles go to a handle cache made once for the process unless one exists (a test's own).
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Mesh/K4MeshCPUSkinningJob.h"
#include "Render/RenderTypeRegistration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mesh_fuzz {

// The null device of the process, made on first use.
inline GFXDevice_Null& Device() {
    static GFXDevice_Null* device = [] {
        auto* made = new GFXDevice_Null();
        made->SetMemoryCap(64ull << 20);
        return made;
    }();
    return *device;
}

inline void EnsureServices() {
    if (GFXPlatformContext::Get() == nullptr) {
        GFXPlatformInitialize(&Device());
    }
    if (HandleObjectCache::Get() == nullptr) {
        PropertySetDescriptions::RegisterPropertySetTypes();
        RegisterRenderTypes();
        static HandleObjectCache* cache = [] {
            HandleObjectCache::CreateTable();
            return new HandleObjectCache();
        }();
        (void)cache;
    }
}

inline int32_t ReadMesh(const Ptr<DataStream>& file, D3DMesh& mesh, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &mesh, GetMetaClassDescription<D3DMesh>(),
                                              &D3DMesh::MetaSerialize, &D3DMesh::MetaSerializeSecondPass,
                                              failure);
}

inline std::vector<uint8_t> WriteMesh(D3DMesh& mesh) {
    return serialized_object_fuzz::WriteObject(&mesh, GetMetaClassDescription<D3DMesh>(),
                                               &D3DMesh::MetaSerialize);
}

// Skins every level of a mesh skinned on the processor into a frame that is then executed.
inline void SkinEveryLevel(K4MeshData& data) {
    K4MeshCPUSkinningData* skinning = data.mpCPUSkinningData.Get();
    if ((data.mFlags.mFlags & K4MeshData::kFlagCPUSkinning) == 0 || skinning == nullptr) {
        return;
    }
    LinearHeap heap(0x10000);
    GFXFrameContext* context = heap.NewObject<GFXFrameContext>(heap, 5u, 2u);
    if (context == nullptr) {
        return;
    }
    MeshCPUSkinningOutput output;
    MeshVertexStateRef states[MeshCPUSkinningOutput::kRingSlots];
    CreateCPUSkinningOutputs(output, states, data);
    const Matrix4 bone;
    const int32_t map[1] = {0};
    MeshSkinningBones bones;
    bones.mpSkeletonMatrices = &bone;
    bones.mSkeletonMatrixCount = 1;
    bones.mpBoneIndexMap = map;
    bones.mBoneCount = 1;
    for (int32_t i = 0; i < data.mLODs.GetSize(); ++i) {
        const K4MeshLOD& lod = data.mLODs[i];
        const uint32_t slot = static_cast<uint32_t>(i) % MeshCPUSkinningOutput::kRingSlots;
        SubmitMeshCPUSkinningJob(*context, output, slot, lod.mVertexStart, lod.mVertexCount, Vector3(1, 1, 1),
                                 Vector3(0, 0, 0), states[slot].Get(), bones, skinning);
    }
    // Forced: waits for the jobs even where the frame would not be ready yet.
    int32_t shortfall[2] = {};
    GFXRenderStatistics statistics;
    context->Execute(GFXPlatformContext::Get()->GetDevice(), shortfall, statistics, true, 3, 0);
    heap.Reset();
}

} // namespace mesh_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* MeshFuzzCheck(const uint8_t* data, size_t size) {
    mesh_fuzz::EnsureServices();
    D3DMesh mesh;
    int32_t result = 0;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, mesh, &mesh_fuzz::ReadMesh, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        if (mesh.mMeshData.mLODs.GetSize() != 0 || !mesh.mMeshData.mVertexStates.empty() ||
            mesh.mInternalResources.GetSize() != 0 || mesh.mpOcclusionMeshData != nullptr) {
            return "a mesh that failed its read kept parts of it";
        }
        return nullptr;
    }
    if (mesh.mMeshData.Validate() != nullptr) {
        return "a mesh that read fails its range checks";
    }
    mesh_fuzz::SkinEveryLevel(mesh.mMeshData);
    return serialized_object_fuzz::CheckRewrite(mesh, &mesh_fuzz::ReadMesh, &mesh_fuzz::WriteMesh);
}
