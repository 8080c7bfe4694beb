/*
 * Supplies the copy rules and reflection fillers for the records a mesh object keeps in arrays.
 * Copies made through a description and copies made by an array meet in the same
 * MeshContainerRecords functions, so a change to one of those changes both paths. Each filler
 * hands the builder a table of object functions, and RegisterMeshContainerTypes runs the getters
 * that build the container descriptions. The light-environment record needs no such table, because
 * its own copy operations and destructor keep the resource count balanced.
 */
#include "GameEngine/Render/MeshContainerTypes.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Render/Device/K4GFXResource.h"

#include <iterator>
#include <new>

K4LightEnvGroupInstance::K4LightEnvGroupInstance(const K4LightEnvGroupInstance& other)
    : mpLightEnvironment(other.mpLightEnvironment), mLightCount(other.mLightCount),
      mLightEnvGroup(other.mLightEnvGroup) {
    for (int32_t i = 0; i < 4; ++i) {
        mData[i] = other.mData[i];
    }
    for (int32_t i = 0; i < kLightSlotCount; ++i) {
        mLights[i] = other.mLights[i];
    }
    // Copied although reserved: array equivalence compares bytes, so a copy without them could
    // differ from its source.
    mReserved[0] = other.mReserved[0];
    mReserved[1] = other.mReserved[1];
    // mpResource is still null from its member initialiser, so this adds the copy's own reference
    // and releases nothing.
    SetResource(other.mpResource);
}

K4LightEnvGroupInstance& K4LightEnvGroupInstance::operator=(const K4LightEnvGroupInstance& other) {
    if (&other != this) {
        SetResource(other.mpResource);
        for (int32_t i = 0; i < 4; ++i) {
            mData[i] = other.mData[i];
        }
        mpLightEnvironment = other.mpLightEnvironment;
        mLightCount = other.mLightCount;
        mLightEnvGroup = other.mLightEnvGroup;
        for (int32_t i = 0; i < kLightSlotCount; ++i) {
            mLights[i] = other.mLights[i];
        }
        mReserved[0] = other.mReserved[0];
        mReserved[1] = other.mReserved[1];
    }
    return *this;
}

// Gives back the one counted reference; the environment and the lights are not owned, so their
// pointers are merely cleared.
K4LightEnvGroupInstance::~K4LightEnvGroupInstance() {
    SetResource(nullptr);
    mpLightEnvironment = nullptr;
    for (LightSlot& slot : mLights) {
        slot.mpLight = nullptr;
    }
}

// Adding before releasing matters when the same resource is set again: a count of 1 goes to 2 and
// back to 1, where the reverse order would pass through 0.
void K4LightEnvGroupInstance::SetResource(K4GFXResource* resource) {
    if (resource != nullptr) {
        resource->AdjustRefCount(1);
    }
    K4GFXResource* old = mpResource;
    mpResource = resource;
    if (old != nullptr) {
        old->AdjustRefCount(-1);
    }
}

namespace MeshContainerRecords {

// The destination must be raw storage, since an object already living there would be overwritten
// without its destructor running. Everything beyond the copied settings starts as in a
// default-constructed instance.
void CopyConstructMaterialInstance(void* destination, const void* source) {
    auto* made = ::new (destination) K4MaterialInstance();
    made->CopySettingsFrom(*static_cast<const K4MaterialInstance*>(source));
}

// Leaves the target's mixers untouched: a newly built record has none to share with the source,
// and an assigned one keeps those it had.
void CopyAnimatedValuesRecord(RenderObject_Mesh::LegacyTextureAnimatedValues& target,
                              const RenderObject_Mesh::LegacyTextureAnimatedValues& source) {
    target.mName = source.mName;
    target.mKeyBase = source.mKeyBase;
    for (int32_t i = 0; i < RenderObject_Mesh::LegacyTextureAnimatedValues::kParameterCount; ++i) {
        target.mParameterValues[i] = source.mParameterValues[i];
    }
    target.mbVisible = source.mbVisible;
}

void CopyMeshInstanceSettings(RenderObject_MeshInstance& target, const RenderObject_MeshInstance& source) {
    target.mhD3DMesh = source.mhD3DMesh;
    target.mhSceneProperties = source.mhSceneProperties;
    target.mBoundingSphere = source.mBoundingSphere;
    target.mBoundingBox = source.mBoundingBox;
    target.mbVisible = source.mbVisible;
    target.mbDeformable = source.mbDeformable;
}

void CopyTextureInstanceSettings(RenderObject_MeshTextureInstance& target,
                                 const RenderObject_MeshTextureInstance& source) {
    // The copy refers to the same render object as its source; a record meant for another object
    // needs this set again.
    target.mpRenderObject = source.mpRenderObject;
    target.mBoundingBox = source.mBoundingBox;
    target.mBoundingSphere = source.mBoundingSphere;
    target.mTextureType = source.mTextureType;
    target.mhTexture = source.mhTexture;
    target.mMaxObjAreaPerUVArea = source.mMaxObjAreaPerUVArea;
}

} // namespace MeshContainerRecords

// The default object functions, with the element policy's copy where the record has one of
// its own (the default table would take the type's copy constructor, which some of these
// records only seem to have: their vectors hold records that cannot be copied).
template <typename T>
constexpr MetaObjectFunctions MeshInstanceRecordFunctions() {
    // Decided per type at compile time. The untaken branch is not instantiated, so a policy
    // without CopyConstructOne still compiles and falls back to the default table.
    if constexpr (requires { &ContainerElementPolicy<T>::CopyConstructOne; }) {
        using Functions = MetaObjectFunctionsFor<T>;
        // The entries are positional and must follow the member order of MetaObjectFunctions; only
        // the copy entry comes from the policy.
        return {&Functions::New,       &Functions::Delete,
                &Functions::Construct, &ContainerElementPolicy<T>::CopyConstructOne,
                &Functions::Destroy,   nullptr};
    } else {
        return MetaObjectFunctionsFor<T>::kTable;
    }
}
// One constant per record type with static storage, so the address given to the builder in Fill
// stays valid for the whole run.
template <typename T>
constexpr MetaObjectFunctions kMeshInstanceRecordFunctions = MeshInstanceRecordFunctions<T>();

template <typename T>
void MeshInstanceRecordFiller<T>::Fill(MetaClassBuilder<T>& meta) {
    meta.ObjectFunctions(&kMeshInstanceRecordFunctions<T>);
}

// Fill is defined in this source file alone, so other units can link against it only through these
// instantiations. A further record using the filler needs its own line here.
template struct MeshInstanceRecordFiller<RenderObject_MeshInstance>;
template struct MeshInstanceRecordFiller<RenderObject_MeshLODInstance>;
template struct MeshInstanceRecordFiller<RenderObject_MeshVertexStateInstance>;
template struct MeshInstanceRecordFiller<RenderObject_MeshTextureInstance>;
template struct MeshInstanceRecordFiller<RenderObject_MeshTriangleSetInstance>;
template struct MeshInstanceRecordFiller<RenderObject_MeshVertexAnimationInstance>;

namespace {

using AnimatedValuesRecord = RenderObject_Mesh::LegacyTextureAnimatedValues;

// Constructs the record first, because the shared copy function assigns to members that must
// already exist.
void MeshCopyAnimatedValues(void* destination, const void* source) {
    auto* made = ::new (destination) AnimatedValuesRecord();
    MeshContainerRecords::CopyAnimatedValuesRecord(*made, *static_cast<const AnimatedValuesRecord*>(source));
}

// The default object functions with the copies the records allow.
constexpr MetaObjectFunctions MeshMaterialInstanceFunctions() {
    // Starts from the default table and swaps one entry, so creation, construction and destruction
    // stay the type's own.
    MetaObjectFunctions table = MetaObjectFunctionsFor<K4MaterialInstance>::kTable;
    table.mpCopyConstruct = &MeshContainerRecords::CopyConstructMaterialInstance;
    return table;
}
constexpr MetaObjectFunctions MeshAnimatedValuesFunctions() {
    MetaObjectFunctions table = MetaObjectFunctionsFor<AnimatedValuesRecord>::kTable;
    table.mpCopyConstruct = &MeshCopyAnimatedValues;
    return table;
}
constexpr MetaObjectFunctions kMeshMaterialInstanceFunctions = MeshMaterialInstanceFunctions();
constexpr MetaObjectFunctions kMeshAnimatedValuesFunctions = MeshAnimatedValuesFunctions();

using MeshContainerGetter = MetaClassDescription* (*)();
// Holds getters, not descriptions, so the table is a compile-time constant and nothing is built
// until registration calls them.
constexpr MeshContainerGetter kMeshContainerTypes[] = {
    &GetMetaClassDescription<DCArray<K4LightEnvGroupInstance>>,
    &GetMetaClassDescription<DCArray<K4MaterialInstance>>,
    &GetMetaClassDescription<DCArray<K4MaterialTransformInstance>>,
    &GetMetaClassDescription<DCArray<AnimatedValuesRecord>>,
    &GetMetaClassDescription<Set<D3DMesh*>>,
    &GetMetaClassDescription<DCArray<RenderObject_MeshInstance>>,
    &GetMetaClassDescription<DCArray<RenderObject_MeshLODInstance>>,
    &GetMetaClassDescription<DCArray<RenderObject_MeshVertexStateInstance>>,
    &GetMetaClassDescription<DCArray<RenderObject_MeshTextureInstance>>,
    &GetMetaClassDescription<DCArray<RenderObject_MeshTriangleSetInstance>>,
    &GetMetaClassDescription<DCArray<RenderObject_MeshVertexAnimationInstance>>,
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(kMeshContainerTypes) == 11, "one row per container of the mesh object's records");

} // namespace

// The default table suffices here: the type's copy constructor already takes a reference and its
// destructor returns it.
void MetaClassFiller<K4LightEnvGroupInstance>::Fill(MetaClassBuilder<K4LightEnvGroupInstance>& meta) {
    meta.DefaultObjectFunctions();
}

void MetaClassFiller<K4MaterialInstance>::Fill(MetaClassBuilder<K4MaterialInstance>& meta) {
    meta.ObjectFunctions(&kMeshMaterialInstanceFunctions);
}

void MetaClassFiller<K4MaterialTransformInstance>::Fill(MetaClassBuilder<K4MaterialTransformInstance>& meta) {
    meta.DefaultObjectFunctions();
}

// The default copy would take the mixer pointers along, leaving two records owning the same
// mixers.
void MetaClassFiller<AnimatedValuesRecord>::Fill(MetaClassBuilder<AnimatedValuesRecord>& meta) {
    meta.ObjectFunctions(&kMeshAnimatedValuesFunctions);
}

// The returned pointers are ignored; the calls matter for building the descriptions.
void RegisterMeshContainerTypes() {
    for (MeshContainerGetter getter : kMeshContainerTypes) {
        getter();
    }
}
