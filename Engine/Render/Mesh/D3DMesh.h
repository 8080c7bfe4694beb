// D3DMesh: the mesh resource ("d3dmesh" files). It holds one K4MeshData (levels of detail with
// their batches, the textures, materials, bones and local transforms they name, the vertex
// states with their GPU buffers, optional CPU-skinning data, effect-preload lists), an optional
// occlusion mesh and the resources embedded in its file (usually material property sets).
//
// File layout: the mesh's own members, the embedded resources (from version 22), a skipped
// count, the occlusion mesh (from version 52) and the mesh data in a block; the vertex and
// index bytes of every buffer sit in the stream's third section, vertex state after vertex
// state, index buffers before vertex buffers.
//
// Invariants: a mesh that was read passed every range check (batch and override material
// indices, texture slots, vertex-state indices, vertex and index ranges, occlusion and
// CPU-skinning data); a rejected file leaves the mesh as it was. Readers may index without
// further checks. The vertex states and the CPU-skinning record are shared by reference count
// between copies; the embedded resources are owned by the mesh (their cache records do not own
// them) and deleted with it.
//
// Lifetime: made and destroyed by the handle cache. Threads: read on the loading thread, then
// used on the main thread; never written to by its users.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Mesh/K4MeshRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Meta {
struct AgentResourceContext;
}

// One counted reference to a vertex state (null or held).
using MeshVertexStateRef = Ptr<K4GFXVertexState>;

struct K4MeshData {
    static constexpr int kTexCoordSlotCount = 4;
    // mFlags bits.
    static constexpr uint32_t kFlagDeformable = 0x1;
    static constexpr uint32_t kFlagCPUSkinning = 0x10;
    static constexpr uint32_t kFlagComputeSkinning = 0x20;

    DCArray<K4MeshLOD> mLODs;
    std::vector<MeshVertexStateRef> mVertexStates;
    DCArray<K4MeshTexture> mTextures;
    DCArray<K4MeshMaterial> mMaterials;
    DCArray<K4MeshMaterialOverride> mMaterialOverrides;
    DCArray<K4MeshBoneEntry> mBones;
    DCArray<K4MeshLocalTransformEntry> mLocalTransforms;
    Ptr<K4MeshCPUSkinningData> mpCPUSkinningData;
    K4MaterialRequirements mMaterialRequirements;
    BitSetBase<1> mVertexStreams;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    K4MeshTexCoordTransform mTexCoordTransforms[kTexCoordSlotCount];
    int32_t mEndianType = 0;
    Vector3 mPositionScale{1.0f, 1.0f, 1.0f};
    Vector3 mPositionWScale;
    Vector3 mPositionOffset;
    float mLightmapTexelAreaPerSurfaceArea = 0.0f;
    Symbol mPropertyKeyBase;
    uint32_t mVertexCount = 0;
    Flags mFlags;
    DCArray<K4MeshEffectPreload> mMeshPreload;

    // Null when the check passes; otherwise what is out of range.
    const char* Validate() const;

    static void DescribeMeta(MetaClassBuilder<K4MeshData>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
};

class D3DMesh {
public:
    // The version every written mesh carries, and the oldest one read.
    static constexpr int32_t kWrittenVersion = 55;
    static constexpr int32_t kOldestReadVersion = 19;
    static constexpr int32_t kFirstVersionWithEmbeddedResources = 22;
    static constexpr int32_t kFirstVersionWithOcclusionMesh = 52;

    D3DMesh() = default;
    // Copies share the vertex states, skinning data, occlusion mesh and property set (locked
    // once more), add references to every handle, and start with no destroy callbacks of their
    // own (the source's delegates have one owner).
    D3DMesh(const D3DMesh& other);
    D3DMesh& operator=(const D3DMesh&) = delete;
    // Calls the destroy callbacks (with this mesh and the D3DMesh description), drops the mesh
    // data, deletes the embedded resources (after clearing their handles), then the callbacks,
    // the occlusion mesh and the lock on the property set.
    ~D3DMesh();

    String mName;
    int32_t mVersion = 0;
    // The per-mesh property set made after a read (CreateMeshProperties); empty before.
    HandleLock<PropertySet> mhMeshProperties;
    // Called once as the mesh is destroyed; users of the mesh register here to drop their
    // pointers. Main thread.
    Callbacks mDestroyCallbacks;
    ToolProps mToolProps;
    K4MeshData mMeshData;
    std::shared_ptr<const K4OcclusionMeshData> mpOcclusionMeshData;
    DCArray<HandleBase> mInternalResources;
    float mLightmapGlobalScale = 1.0f;
    int32_t mLightmapTexCoordVersion = 0;
    uint64_t mLODParamCRC = 0;

    static void DescribeMeta(MetaClassBuilder<D3DMesh>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaGetResourceMemorySize(void* object, MetaClassDescription* description,
                                             MetaMemberDescription* member, void* userData);

    // Builds the per-mesh property set, named "\"<mName>\" Mesh Properties" and owned by its
    // cache record: the "Visible" key of mPropertyKeyBase, then for every material its
    // "Material Override" and "LightEnv Group" keys and its four render-texture keys (under
    // mLegacyRenderTextureProperty when set, else the base name), each with its default.
    // mhMeshProperties then locks the new set; the old one is unlocked. False (nothing
    // changed) when no set or record could be made. Runs where the second pass runs.
    bool CreateMeshProperties();
    // Adds to names the resources the mesh depends on: its textures, the textures each of its
    // materials names (loading the materials) and the materials themselves.
    void CollectDependencyNames(Set<Symbol>& names) const;
    // With the context's eOption_MeshDependencies, records every resource of
    // CollectDependencyNames that has a cache record, as needed at all qualities with the
    // context's visibility.
    void CollectDependentResources(Meta::AgentResourceContext& context) const;
    // The meta-operations over the two: 62 takes a Meta::AgentResourceContext, 37 a Set<String>
    // that receives the decimal name hash of every resource. Both answer 1.
    static int32_t MetaCollectDependentResources(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaCollectResourceNames(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);

    // Replaces this mesh's contents by those of a mesh just read (whose embedded resources move
    // over); this mesh's own embedded resources are released first.
    void TakeOver(D3DMesh& read);

private:
    void ReleaseInternalResources();
};

ENGINE_TYPE_NAME(K4MeshData);
ENGINE_TYPE_NAME(D3DMesh);
