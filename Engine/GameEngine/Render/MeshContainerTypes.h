// The reflected containers of the mesh object's per-object records and their element records:
// DCArray of K4LightEnvGroupInstance, K4MaterialInstance, K4MaterialTransformInstance,
// RenderObject_Mesh::LegacyTextureAnimatedValues and of the six instance records (the mesh,
// level, vertex-state, texture, triangle-set and vertex-animation instances), and
// Set<D3DMesh*>. The records are described without members and without operations, by their
// object functions alone, so every per-element operation of the arrays is the default one
// (equivalence compares bytes).
//
// What the arrays do with records whose state must stay in one place:
//   - a K4MaterialInstance registers callbacks bound to its address, so an array copies and
//     moves only the owner's settings (K4MaterialInstance::CopySettingsFrom): the element in
//     its new place is unbound and binds at its next set-up; the old place is torn down;
//   - a LegacyTextureAnimatedValues record owns the mixers of the object that keeps it, so a
//     copy takes the names, values and visibility but no mixer: destroying an array of copies
//     never deletes the mixers of the object's records;
//   - a K4LightEnvGroupInstance holds one counted reference on its graphics resource: each copy
//     holds its own and gives it back when it goes;
//   - the instance records hold what drawing built for their object (parameter storage that
//     frames in flight still read, skinning buffers, program slots, owned animated values,
//     callbacks bound to their address), so an array never copies that: a copy is a new record
//     (PlacedRecordElementPolicy) that takes only the settings its owner gave it. A mesh
//     instance keeps its mesh, its scene-properties lock, its bounds and its visible and
//     deformable flags; a texture instance keeps its owner, bounds, texture type, texture and
//     texel density but does not observe the texture until it is asked for it; a level, a
//     triangle set and a vertex animation start as new ones. A vertex-state instance is its
//     fourteen counted vertex states: copies share them, each holding its own references.
// Policies are specialised here, so every array of these records is instantiated with this
// header included.
//
// Threads: descriptions are built once under the reflection build lock; the records are
// main-thread objects.
#pragma once

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/PlacedRecordElementPolicy.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Render/MeshInstanceRecords.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class K4GFXResource;

// The state of one light-environment group the object is lit through: plain data, the light
// environment it belongs to (not owned), one counted reference on the group's parameter
// resource, the light count, the group index (-2: none) and up to four lights with their
// intensity and index in the environment (-1: none). Plain fields copy as they are.
struct K4LightEnvGroupInstance {
    struct LightSlot {
        const void* mpLight = nullptr;
        float mIntensity = 1.0f;
        int32_t mLightIndex = -1;
    };
    static constexpr int32_t kLightSlotCount = 4;

    K4LightEnvGroupInstance() = default;
    K4LightEnvGroupInstance(const K4LightEnvGroupInstance& other);
    K4LightEnvGroupInstance& operator=(const K4LightEnvGroupInstance& other);
    ~K4LightEnvGroupInstance();

    K4GFXResource* GetResource() const { return mpResource; }
    // Holds resource (may be null): one reference on the new one before the old one is let go.
    void SetResource(K4GFXResource* resource);

    uint32_t mData[4] = {};
    const void* mpLightEnvironment = nullptr;
    int32_t mLightCount = 0;
    int32_t mLightEnvGroup = -2;
    LightSlot mLights[kLightSlotCount];
    int32_t mReserved[2] = {};

private:
    K4GFXResource* mpResource = nullptr;
};

ENGINE_TYPE_NAME(K4LightEnvGroupInstance);
ENGINE_TYPE_NAME(K4MaterialInstance);
ENGINE_TYPE_NAME(K4MaterialTransformInstance);
ENGINE_TYPE_NAME_AS(RenderObject_Mesh::LegacyTextureAnimatedValues,
                    "RenderObject_Mesh::LegacyTextureAnimatedValues");
ENGINE_TYPE_NAME_AS(RenderObject_MeshInstance, "RenderObject_Mesh::MeshInstance");
ENGINE_TYPE_NAME_AS(RenderObject_MeshLODInstance, "RenderObject_Mesh::MeshLODInstance");
ENGINE_TYPE_NAME_AS(RenderObject_MeshVertexStateInstance, "RenderObject_Mesh::MeshVertexStateInstance");
ENGINE_TYPE_NAME_AS(RenderObject_MeshTextureInstance, "RenderObject_Mesh::TextureInstance");
ENGINE_TYPE_NAME_AS(RenderObject_MeshTriangleSetInstance, "RenderObject_Mesh::TriangleSetInstance");
ENGINE_TYPE_NAME_AS(RenderObject_MeshVertexAnimationInstance, "RenderObject_Mesh::VertexAnimationInstance");

template <>
struct MetaClassFiller<K4LightEnvGroupInstance> {
    static void Fill(MetaClassBuilder<K4LightEnvGroupInstance>& meta);
};
template <>
struct MetaClassFiller<K4MaterialInstance> {
    static void Fill(MetaClassBuilder<K4MaterialInstance>& meta);
};
template <>
struct MetaClassFiller<K4MaterialTransformInstance> {
    static void Fill(MetaClassBuilder<K4MaterialTransformInstance>& meta);
};
template <>
struct MetaClassFiller<RenderObject_Mesh::LegacyTextureAnimatedValues> {
    static void Fill(MetaClassBuilder<RenderObject_Mesh::LegacyTextureAnimatedValues>& meta);
};

// The six instance records are filled by one template: the object functions of their element
// policy (ContainerElementPolicy<T> below), so a record copied through its description is the
// record an array copy makes.
template <typename T>
struct MeshInstanceRecordFiller {
    static void Fill(MetaClassBuilder<T>& meta);
};
template <>
struct MetaClassFiller<RenderObject_MeshInstance> : MeshInstanceRecordFiller<RenderObject_MeshInstance> {};
template <>
struct MetaClassFiller<RenderObject_MeshLODInstance>
    : MeshInstanceRecordFiller<RenderObject_MeshLODInstance> {};
template <>
struct MetaClassFiller<RenderObject_MeshVertexStateInstance>
    : MeshInstanceRecordFiller<RenderObject_MeshVertexStateInstance> {};
template <>
struct MetaClassFiller<RenderObject_MeshTextureInstance>
    : MeshInstanceRecordFiller<RenderObject_MeshTextureInstance> {};
template <>
struct MetaClassFiller<RenderObject_MeshTriangleSetInstance>
    : MeshInstanceRecordFiller<RenderObject_MeshTriangleSetInstance> {};
template <>
struct MetaClassFiller<RenderObject_MeshVertexAnimationInstance>
    : MeshInstanceRecordFiller<RenderObject_MeshVertexAnimationInstance> {};

namespace MeshContainerRecords {

// The settings copy of a material instance into uninitialised storage.
void CopyConstructMaterialInstance(void* destination, const void* source);
// A copy of a texture-animation record without its mixers.
void CopyAnimatedValuesRecord(RenderObject_Mesh::LegacyTextureAnimatedValues& target,
                              const RenderObject_Mesh::LegacyTextureAnimatedValues& source);
// The settings a new mesh instance takes from the one it copies.
void CopyMeshInstanceSettings(RenderObject_MeshInstance& target, const RenderObject_MeshInstance& source);
// Everything of a texture instance but its observation of the texture.
void CopyTextureInstanceSettings(RenderObject_MeshTextureInstance& target,
                                 const RenderObject_MeshTextureInstance& source);

} // namespace MeshContainerRecords

template <>
struct ContainerElementPolicy<RenderObject_MeshInstance>
    : PlacedRecordElementPolicy<RenderObject_MeshInstance, &MeshContainerRecords::CopyMeshInstanceSettings> {
};
template <>
struct ContainerElementPolicy<RenderObject_MeshTextureInstance>
    : PlacedRecordElementPolicy<RenderObject_MeshTextureInstance,
                                &MeshContainerRecords::CopyTextureInstanceSettings> {};
template <>
struct ContainerElementPolicy<RenderObject_MeshLODInstance>
    : PlacedRecordElementPolicy<RenderObject_MeshLODInstance> {};
template <>
struct ContainerElementPolicy<RenderObject_MeshTriangleSetInstance>
    : PlacedRecordElementPolicy<RenderObject_MeshTriangleSetInstance> {};
template <>
struct ContainerElementPolicy<RenderObject_MeshVertexAnimationInstance>
    : PlacedRecordElementPolicy<RenderObject_MeshVertexAnimationInstance> {};

template <>
struct ContainerElementPolicy<K4MaterialInstance> : ContainerElementPolicyDefault<K4MaterialInstance> {
    static constexpr bool kTriviallyRelocatable = false;
    static void CopyConstruct(K4MaterialInstance* destination, const K4MaterialInstance* source,
                              int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            MeshContainerRecords::CopyConstructMaterialInstance(destination + i, source + i);
        }
    }
    static void Relocate(K4MaterialInstance* destination, K4MaterialInstance* source, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            MeshContainerRecords::CopyConstructMaterialInstance(destination + i, source + i);
            source[i].~K4MaterialInstance();
        }
    }
    static void Assign(K4MaterialInstance& target, const K4MaterialInstance& source) {
        target.CopySettingsFrom(source);
    }
    static void MoveAssign(K4MaterialInstance& target, K4MaterialInstance& source) {
        target.CopySettingsFrom(source);
        source.Teardown();
    }
    static void AssignDefault(K4MaterialInstance& target) {
        const K4MaterialInstance empty;
        target.CopySettingsFrom(empty);
    }
};

template <>
struct ContainerElementPolicy<RenderObject_Mesh::LegacyTextureAnimatedValues>
    : ContainerElementPolicyDefault<RenderObject_Mesh::LegacyTextureAnimatedValues> {
    using Record = RenderObject_Mesh::LegacyTextureAnimatedValues;
    static void CopyConstruct(Record* destination, const Record* source, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            ::new (static_cast<void*>(destination + i)) Record();
            MeshContainerRecords::CopyAnimatedValuesRecord(destination[i], source[i]);
        }
    }
    static void Assign(Record& target, const Record& source) {
        if (&target != &source) {
            MeshContainerRecords::CopyAnimatedValuesRecord(target, source);
        }
    }
};

// Builds the descriptions of the eleven containers and of their element records.
void RegisterMeshContainerTypes();
