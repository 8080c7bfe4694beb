// The checks the mesh fuzz target runs on every input, shared with the test that replays the
// corpus. The input is a whole "d3dmesh" file. A failed read keeps nothing; a mesh that reads
// passes its own range checks, and is written, read back and written again with the same bytes.
//
// The buffers are made on a null device that holds at most 64 MiB; embedded resources and
// handles go to a handle cache made once for the process unless one exists (a test's own).
#pragma once

#include "GFXDevice_Null.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/RenderTypeRegistration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mesh_fuzz {

inline void EnsureServices() {
    if (GFXPlatformContext::Get() == nullptr) {
        static GFXDevice_Null* device = [] {
            auto* made = new GFXDevice_Null();
            made->SetMemoryCap(64ull << 20);
            return made;
        }();
        GFXPlatformInitialize(device);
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
    return serialized_object_fuzz::CheckRewrite(mesh, &mesh_fuzz::ReadMesh, &mesh_fuzz::WriteMesh);
}
