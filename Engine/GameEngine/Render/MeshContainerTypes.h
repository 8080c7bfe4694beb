// The reflected containers of the mesh object's per-object records and their element records:
// DCArray of K4LightEnvGroupInstance, K4MaterialInstance, K4MaterialTransformInstance and
// RenderObject_Mesh::LegacyTextureAnimatedValues, and Set<D3DMesh*>. The records are described
// without members and without operations, by their object functions alone, so every
// per-element operation of the arrays is the default one (equivalence compares bytes).
//
// What the arrays do with records whose state must stay in one place:
//   - a K4MaterialInstance registers callbacks bound to its address, so an array copies and
//     moves only the owner's settings (K4MaterialInstance::CopySettingsFrom): the element in
//     its new place is unbound and binds at its next set-up; the old place is torn down;
//   - a LegacyTextureAnimatedValues record owns the mixers of the object that keeps it, so a
//     copy takes the names, values and visibility but no mixer: destroying an array of copies
//     never deletes the mixers of the object's records;
//   - a K4LightEnvGroupInstance holds one counted reference on its graphics resource: each copy
//     holds its own and gives it back when it goes.
// Policies are specialised here, so every array of these records is instantiated with this
// header included.
//
// Threads: descriptions are built once under the reflection build lock; the records are
// main-thread objects.
#pragma once

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "GameEngine/Render/K4MaterialInstance.h"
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

namespace MeshContainerRecords {

// The settings copy of a material instance into uninitialised storage.
void CopyConstructMaterialInstance(void* destination, const void* source);
// A copy of a texture-animation record without its mixers.
void CopyAnimatedValuesRecord(RenderObject_Mesh::LegacyTextureAnimatedValues& target,
                              const RenderObject_Mesh::LegacyTextureAnimatedValues& source);

} // namespace MeshContainerRecords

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

// Builds the descriptions of the five containers and of their element records.
void RegisterMeshContainerTypes();
