/*
 * Tests what a mesh does with properties and resources beyond its geometry. It builds a property
 * set with keys for its materials and holds a lock on it, calls registered callbacks when it is
 * destroyed, and reports the textures and materials it depends on. The tests fill in mesh data by
 * hand, call the mesh directly or through meta operations, and then inspect the property set, the
 * lock counts and the collected names. Names are resolved through the handle cache of the fixture.
 */
#include "Render/Mesh/D3DMesh.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/AgentResourceContext.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/MeshServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d3dmesh_properties_test {

// Records the meshes it is called with.
class DestroyRecorder final : public FunctionBase {
public:
    // The vector is borrowed and has to outlive the recorder. The test declares it before the mesh
    // that owns the recorder, so it is destroyed after it.
    explicit DestroyRecorder(std::vector<std::pair<void*, const MetaClassDescription*>>* calls)
        : mpCalls(calls) {}
    // Two recorders are equal only if they are the same object, even when both write to one
    // vector.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    // Stores the address without reading through it, because the call comes while the mesh is
    // being destroyed.
    void CallTyped(void* value, const MetaClassDescription* description) override {
        mpCalls->emplace_back(value, description);
    }
    std::vector<std::pair<void*, const MetaClassDescription*>>* mpCalls;
};

class D3DMeshPropertiesTest : public handle_test::CacheFixture {
protected:
    // An empty legacy string leaves the legacy property at its default, which stands for a
    // material without a legacy name. Its render keys then fall under the base name.
    static K4MeshMaterial Material(const char* base, const char* legacy) {
        K4MeshMaterial material;
        material.mBaseMaterialName = Symbol(base);
        if (legacy[0] != '\0') {
            material.mLegacyRenderTextureProperty = Symbol(legacy);
        }
        return material;
    }
    // Joins base and suffix with " - ", by the same service function that makes keys for meshes,
    // so "Mesh crate" and "Visible" give the key "Mesh crate - Visible".
    static Symbol Key(const char* base, const char* suffix) {
        return MeshServices::MakePropertyKeyWithSuffix(Symbol(base), suffix);
    }
    static PropertySet* MakeSet(const char* name) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        return PropertySet::LoadSet(Handle<PropertySet>(name));
    }
};

TEST_F(D3DMeshPropertiesTest, PropertySetHoldsTheKeysOfEveryMaterial) {
    D3DMesh mesh;
    mesh.mName = "crate.d3dmesh";
    mesh.mMeshData.mPropertyKeyBase = Symbol("Mesh crate");
    // Render keys go under the legacy name when there is one; two materials of one base name
    // share their keys.
    *mesh.mMeshData.mMaterials.AppendDefault() = Material("wood", "");
    *mesh.mMeshData.mMaterials.AppendDefault() = Material("glass", "screen");
    *mesh.mMeshData.mMaterials.AppendDefault() = Material("wood", "");
    ASSERT_TRUE(mesh.CreateMeshProperties());

    HandleObjectInfo* info = mesh.mhMeshProperties.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetObjectName(), Symbol("\"crate.d3dmesh\" Mesh Properties"));
    // The single lock is the mesh's own.
    EXPECT_EQ(info->GetLockCount(), 1);
    auto* set = static_cast<PropertySet*>(info->GetObjectPointer());
    ASSERT_NE(set, nullptr);
    EXPECT_NE(set->GetPropertyFlags() & 0x10000u, 0u);
    // One key is the mesh's visibility. Each of the two distinct base names adds six: material
    // override, light group, and the render scene, camera, resolution and clear color. The second
    // "wood" adds none, so the total is 13.
    EXPECT_EQ(set->GetNumKeys(false), 1 + 2 * 6);

    EXPECT_EQ(Key("Mesh crate", "Visible"), Symbol("Mesh crate - Visible"));
    ASSERT_NE(set->GetKeyValue<bool>(Key("Mesh crate", "Visible")), nullptr);
    EXPECT_TRUE(*set->GetKeyValue<bool>(Key("Mesh crate", "Visible")));
    // These two keys use the base name even for the material that has a legacy name, unlike the
    // render keys checked in the next loop.
    for (const char* base : {"wood", "glass"}) {
        const auto* override = set->GetKeyValue<Handle<PropertySet>>(Key(base, "Material Override"));
        ASSERT_NE(override, nullptr) << base;
        // The key must exist although it names no material yet, so a missing key and an empty
        // override are different results.
        EXPECT_TRUE(override->IsEmpty());
        const auto* group = set->GetKeyValue<EnumK4LightEnvGroup>(Key(base, "LightEnv Group"));
        ASSERT_NE(group, nullptr) << base;
        EXPECT_EQ(group->mVal, -1);
    }
    // The glass material appears here as "screen", its legacy name.
    for (const char* base : {"wood", "screen"}) {
        EXPECT_NE(set->GetKeyValue<Symbol>(Key(base, "Render Scene")), nullptr) << base;
        EXPECT_NE(set->GetKeyValue<Symbol>(Key(base, "Render Camera")), nullptr) << base;
        const auto* resolution =
            set->GetKeyValue<EnumRenderTextureResolution>(Key(base, "Render Resolution"));
        ASSERT_NE(resolution, nullptr) << base;
        EXPECT_EQ(resolution->mVal, 3);
        const auto* clear = set->GetKeyValue<Color>(Key(base, "Render Clear Color"));
        ASSERT_NE(clear, nullptr) << base;
        // The default clear color is opaque black: alpha is 1 and the other components add up to
        // 0.
        EXPECT_EQ(clear->a, 1.0f);
        EXPECT_EQ(clear->r + clear->g + clear->b, 0.0f);
    }
    // The legacy name replaces the base name for render keys; they are not stored under both.
    EXPECT_EQ(set->GetKeyValue<Symbol>(Key("glass", "Render Scene")), nullptr);

    // A second build replaces the set: the old one loses its lock, the new one has it; a copy
    // locks the same set once more and the end of each mesh gives its lock back.
    HandleBase old(info);
    ASSERT_TRUE(mesh.CreateMeshProperties());
    // The count is 0 although the handle old still refers to the record, so a plain handle adds no
    // lock. It is what lets the record be looked at after the mesh has moved on.
    EXPECT_EQ(old.GetHandleObjectInfo()->GetLockCount(), 0);
    HandleObjectInfo* current = mesh.mhMeshProperties.GetHandleObjectInfo();
    // The mesh name has not changed, yet the second build must make a new record instead of
    // filling the first one again.
    EXPECT_NE(current, info);
    HandleBase held(current);
    {
        D3DMesh copy(mesh);
        EXPECT_EQ(current->GetLockCount(), 2);
    }
    // Leaving the block destroyed the copy, which gave back its lock and left the original's in
    // place.
    EXPECT_EQ(current->GetLockCount(), 1);
}

TEST_F(D3DMeshPropertiesTest, DestroyCallbacksRunOnceAndCopiesHaveNone) {
    std::vector<std::pair<void*, const MetaClassDescription*>> calls;
    // The mesh is on the heap so that the test decides when it is destroyed.
    auto mesh = std::make_unique<D3DMesh>();
    ASSERT_TRUE(mesh->mDestroyCallbacks.AddCallback(std::make_unique<DestroyRecorder>(&calls)));
    {
        // The copy starts without callbacks, so its end at the closing brace must not be recorded.
        // The empty check after the block confirms that.
        D3DMesh copy(*mesh);
        EXPECT_EQ(copy.mDestroyCallbacks.GetNumCallbacks(), 0u);
    }
    EXPECT_TRUE(calls.empty());
    // Taken before the reset, since the pointer is null afterwards. It is only compared, never
    // dereferenced.
    void* address = mesh.get();
    mesh.reset();
    // Stops the test unless there is exactly one call, because the next lines index the first
    // entry.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, address);
    EXPECT_EQ(calls[0].second, GetMetaClassDescription<D3DMesh>());
}

TEST_F(D3DMeshPropertiesTest, DependenciesListTexturesMaterialsAndTheirTextures) {
    // A material that names a texture through its compiled data, and one that does not load.
    PropertySet* wood = MakeSet("dep_wood.prop");
    K4MaterialData data;
    // A texture is found in two steps: the compiled data gives a key name, and the value stored in
    // the material under that key gives the texture.
    data.mCompiledData2.AppendDefault()->mTextures.AppendDefault()->mName = Symbol("Diffuse Texture");
    wood->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
    wood->SetKeyValue(Symbol("Diffuse Texture"), Handle<K4Texture>("dep_grain.d3dtx"));
    // An embedded material: its record is not in the cache.
    HandleBase embedded = HandleObjectCache::CreateUncachedInfo(Symbol("dep_embedded.prop"), new PropertySet,
                                                                GetMetaClassDescription<PropertySet>(), true);

    D3DMesh mesh;
    // The mesh reaches one texture directly and three materials: one that loads, one that does
    // not, and one embedded. Only the first leads on to a further texture.
    mesh.mMeshData.mTextures.AppendDefault()->mhTexture = Handle<K4Texture>("dep_atlas.d3dtx");
    mesh.mMeshData.mTextures.AppendDefault(); // no texture
    mesh.mMeshData.mMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>("dep_wood.prop");
    mesh.mMeshData.mMaterials.AppendDefault()->mhMaterial = Handle<PropertySet>("dep_missing.prop");
    // The record is set directly, because a handle built from the name would refer to a cached
    // record instead of this one.
    mesh.mMeshData.mMaterials.AppendDefault()->mhMaterial.SetObjectInfo(embedded.GetHandleObjectInfo());

    Set<Symbol> names;
    mesh.CollectDependencyNames(names);
    const char* expected[] = {"dep_atlas.d3dtx", "dep_grain.d3dtx", "dep_wood.prop", "dep_missing.prop",
                              "dep_embedded.prop"};
    // One name comes from the mesh's texture list, one from the wood material and three are the
    // materials themselves. The texture entry without a handle adds nothing.
    EXPECT_EQ(names.size(), std::size(expected));
    for (const char* name : expected) {
        EXPECT_TRUE(names.contains(Symbol(name))) << name;
    }

    // Operation 37: the decimal hashes of the same names.
    Set<String> hashes;
    EXPECT_EQ(Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr,
                                     MetaOperation_CollectResourceNames, &hashes),
              MetaOpResult_Succeed);
    EXPECT_EQ(hashes.size(), std::size(expected));
    // The hash is 64 bits wide and is written in decimal, so the entry is text made of digits and
    // not the resource name.
    const uint64_t wood64 = Symbol("dep_wood.prop").GetCRC();
    EXPECT_TRUE(hashes.contains(String(std::to_string(wood64).c_str())));

    // Operation 62: only with the dependency option, only resources the cache finds, each with
    // its record, class, all qualities and the walk's visibility.
    Meta::AgentResourceContext context;
    context.mOptions = Meta::AgentResourceContext::eOption_MeshVisibility;
    EXPECT_EQ(Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr,
                                     MetaOperation_CollectDependentResources, &context),
              MetaOpResult_Succeed);
    // The visibility option alone yields no resources, yet the operation still reports success.
    EXPECT_TRUE(context.mResources.empty());
    // With the dependency option off, the handler succeeds even when its first three arguments are
    // null.
    EXPECT_EQ(D3DMesh::MetaCollectDependentResources(nullptr, nullptr, nullptr, &context),
              MetaOpResult_Succeed);

    context.mOptions = Meta::AgentResourceContext::eOption_MeshDependencies;
    // Set to false so that the value found in the resources below can be traced back to this
    // context.
    context.mbVisible = false;
    EXPECT_EQ(Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr,
                                     MetaOperation_CollectDependentResources, &context),
              MetaOpResult_Succeed);
    // The missing material has a record (its handle made one); the embedded one does not.
    EXPECT_EQ(context.mResources.size(), 4u);
    for (const Meta::DependentResource& resource : context.mResources) {
        EXPECT_NE(resource.mResourceName, Symbol("dep_embedded.prop"));
        // An ASSERT, because the record is dereferenced on the next line.
        ASSERT_NE(resource.mhCacheRecord.GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(resource.mhCacheRecord.GetHandleObjectInfo()->GetObjectName(), resource.mResourceName);
        // 31 is 0x1F, the five lowest bits, so each resource is marked for five qualities.
        EXPECT_EQ(resource.mRenderQualities.mWords[0], 31u);
        EXPECT_FALSE(resource.mVisible);
        // The expected class follows from the name: the two textures must carry the hash of
        // K4Texture, and the other two resources that of PropertySet.
        const bool texture = resource.mResourceName == Symbol("dep_atlas.d3dtx") ||
                             resource.mResourceName == Symbol("dep_grain.d3dtx");
        const MetaClassDescription* type =
            texture ? GetMetaClassDescription<K4Texture>() : GetMetaClassDescription<PropertySet>();
        EXPECT_EQ(resource.mMetaClassDescriptionCrc, type->mHash);
    }
    context.mResources.clear();
}

} // namespace d3dmesh_properties_test
