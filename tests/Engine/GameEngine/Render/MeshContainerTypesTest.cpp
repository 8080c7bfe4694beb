// The reflected containers of the mesh object's records: registered by name, the records
// described by their object functions alone, and the element rules each record needs (material
// instances copied as their owner's settings, light-group records counting their resource,
// texture-animation copies without mixers, transforms zeroed by a null value, a pointer set
// that removes nothing out of range).
#include "GameEngine/Render/MeshContainerTypes.h"

#include "Engine/GameEngine/Render/RenderObjectTestSupport.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Render/Device/K4GFXResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// Every member of the arrays of copyable records compiles (the typed Push of the other two
// copies through the element's own constructor, which they do not have: their arrays are
// reached through the element operations).
template class DCArray<K4LightEnvGroupInstance>;
template class DCArray<K4MaterialTransformInstance>;

namespace mesh_container_types_test {

// A graphics resource whose release the test sees (its count stays above zero while the test
// holds its own reference).
class CountedResource final : public K4GFXResource {};

// A mixer whose deletion the test sees.
class WatchedMixer final : public AnimationMixerBase {
public:
    explicit WatchedMixer(int* deletions) : mpDeletions(deletions) {}
    ~WatchedMixer() override { ++*mpDeletions; }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<float>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}

private:
    int* mpDeletions;
};

class MeshContainerTypesTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    }
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        RenderSceneFixture::TearDown();
    }
};

TEST_F(MeshContainerTypesTest, TheContainersAreRegisteredByNameWithMemberlessRecords) {
    const char* const names[] = {
        "DCArray<K4LightEnvGroupInstance>",
        "DCArray<K4MaterialInstance>",
        "DCArray<K4MaterialTransformInstance>",
        "DCArray<RenderObject_Mesh::LegacyTextureAnimatedValues>",
        "Set<D3DMesh*__ptr64,less<D3DMesh*__ptr64>>",
        "DCArray<RenderObject_Mesh::MeshInstance>",
        "DCArray<RenderObject_Mesh::MeshLODInstance>",
        "DCArray<RenderObject_Mesh::MeshVertexStateInstance>",
        "DCArray<RenderObject_Mesh::TextureInstance>",
        "DCArray<RenderObject_Mesh::TriangleSetInstance>",
        "DCArray<RenderObject_Mesh::VertexAnimationInstance>",
    };
    for (const char* name : names) {
        EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol(name).GetCRC()), nullptr) << name;
    }
    MetaClassDescription* records[] = {
        GetMetaClassDescription<K4LightEnvGroupInstance>(),
        GetMetaClassDescription<K4MaterialInstance>(),
        GetMetaClassDescription<K4MaterialTransformInstance>(),
        GetMetaClassDescription<RenderObject_Mesh::LegacyTextureAnimatedValues>(),
        GetMetaClassDescription<RenderObject_MeshInstance>(),
        GetMetaClassDescription<RenderObject_MeshLODInstance>(),
        GetMetaClassDescription<RenderObject_MeshVertexStateInstance>(),
        GetMetaClassDescription<RenderObject_MeshTextureInstance>(),
        GetMetaClassDescription<RenderObject_MeshTriangleSetInstance>(),
        GetMetaClassDescription<RenderObject_MeshVertexAnimationInstance>(),
    };
    for (MetaClassDescription* record : records) {
        SCOPED_TRACE(record->mpTypeName);
        EXPECT_EQ(record->mpFirstMember, nullptr);
        ASSERT_NE(record->mpObjectFunctions, nullptr);
        EXPECT_NE(record->mpObjectFunctions->mpNew, nullptr);
        EXPECT_NE(record->mpObjectFunctions->mpConstruct, nullptr);
        EXPECT_NE(record->mpObjectFunctions->mpCopyConstruct, nullptr);
        EXPECT_NE(record->mpObjectFunctions->mpDestroy, nullptr);
        EXPECT_NE(record->mpObjectFunctions->mpDelete, nullptr);
    }
}

// A material instance put into an array takes its owner's settings only: unbound, the same
// wanted material; removing it gives back every reference the copy took, and the bound source
// is untouched.
TEST_F(MeshContainerTypesTest, MaterialInstancesCopyTheirSettingsAndGiveBackWhatTheyTook) {
    render_object_test::MakeBindableMaterial("m.prop");
    HandleObjectCache::SetCachedObject(Symbol("owner.prop"), new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    K4MaterialInstance source;
    source.SetOwner(nullptr, Handle<PropertySet>("owner.prop"));
    source.SetBaseMaterial(Handle<PropertySet>("m.prop"));
    source.SetKeyPrefixes(Symbol("box"), Symbol());
    K4MaterialSetupRequest request;
    request.mQualityLevel = 5;
    request.mVariantBit = 1;
    ASSERT_TRUE(source.Setup(request));
    HandleObjectInfo* material = Handle<PropertySet>("m.prop").GetHandleObjectInfo();
    const int32_t references = material->GetRefCount();
    const int32_t locks = material->GetLockCount();
    {
        DCArray<K4MaterialInstance> array;
        ASSERT_TRUE(array.AddElement(0, nullptr, &source, GetMetaClassDescription<K4MaterialInstance>()));
        ASSERT_TRUE(array.AddElement(1, nullptr, &source, GetMetaClassDescription<K4MaterialInstance>()));
        EXPECT_FALSE(array[0].IsBound());
        EXPECT_EQ(array[0].GetWantedMaterial(), Handle<PropertySet>("m.prop"));
        // Growth moves the elements: still unbound, still the same settings.
        for (int32_t i = 0; i < 6; ++i) {
            ASSERT_TRUE(array.AddElement(0, nullptr, &source, GetMetaClassDescription<K4MaterialInstance>()));
        }
        EXPECT_EQ(array[7].GetWantedMaterial(), Handle<PropertySet>("m.prop"));
        // An element bound in the array keeps working after the ones before it go.
        ASSERT_TRUE(array[7].Setup(request));
        ASSERT_TRUE(array.RemoveElement(0));
        EXPECT_EQ(array[6].GetWantedMaterial(), Handle<PropertySet>("m.prop"));
        EXPECT_FALSE(array[6].IsBound()) << "an instance moved to another place binds again";
        ASSERT_TRUE(array.SetElement(1, nullptr, nullptr, nullptr));
        EXPECT_TRUE(array[1].GetWantedMaterial().IsEmpty()) << "a null value sets a default record";
        while (array.GetSize() > 0) {
            ASSERT_TRUE(array.RemoveElement(array.GetSize() - 1));
        }
    }
    EXPECT_EQ(material->GetRefCount(), references);
    EXPECT_EQ(material->GetLockCount(), locks);
    EXPECT_TRUE(source.IsBound());
    EXPECT_EQ(MaterialGetDataLocal(PropertySet::LoadSet(Handle<PropertySet>("m.prop")))->mInstanceCount, 1);
    source.Teardown();
}

// Each light-group record holds one reference on its resource: removing the middle record of
// three keeps one per remaining record, and the array's end gives them all back.
TEST_F(MeshContainerTypesTest, LightGroupRecordsHoldOneReferenceEach) {
    // Without a resource manager the last release deletes the resource: the test's own
    // reference keeps it until the end.
    auto* resource = new CountedResource;
    resource->AdjustRefCount(1);
    {
        DCArray<K4LightEnvGroupInstance> array;
        K4LightEnvGroupInstance record;
        EXPECT_EQ(record.mLightEnvGroup, -2);
        EXPECT_EQ(record.mLights[3].mIntensity, 1.0f);
        EXPECT_EQ(record.mLights[3].mLightIndex, -1);
        record.SetResource(resource);
        for (int32_t i = 0; i < 3; ++i) {
            record.mLightCount = i;
            ASSERT_TRUE(
                array.AddElement(i, nullptr, &record, GetMetaClassDescription<K4LightEnvGroupInstance>()));
        }
        EXPECT_EQ(resource->GetRefCount(), 1 + 1 + 3);
        ASSERT_TRUE(array.RemoveElement(1));
        EXPECT_EQ(resource->GetRefCount(), 1 + 1 + 2);
        EXPECT_EQ(array[0].mLightCount, 0);
        EXPECT_EQ(array[1].mLightCount, 2);
        EXPECT_EQ(array[1].GetResource(), resource);
    }
    EXPECT_EQ(resource->GetRefCount(), 1);
    resource->AdjustRefCount(-1);
}

// Copies of a texture-animation record carry its names, values and visibility but no mixer, so
// destroying an array of copies deletes nothing the object's record owns.
TEST_F(MeshContainerTypesTest, TextureAnimationCopiesLeaveTheMixersToTheirRecord) {
    int deletions = 0;
    RenderObject_Mesh::LegacyTextureAnimatedValues record;
    record.mName = Symbol("eyes.d3dtx");
    record.mParameterValues[2] = 4.0f;
    record.mbVisible = false;
    record.mpTextureMixer = std::make_unique<WatchedMixer>(&deletions);
    record.mpParameterMixers[0] = std::make_unique<WatchedMixer>(&deletions);
    {
        DCArray<RenderObject_Mesh::LegacyTextureAnimatedValues> array;
        for (int32_t i = 0; i < 5; ++i) {
            ASSERT_TRUE(
                array.AddElement(i, nullptr, &record,
                                 GetMetaClassDescription<RenderObject_Mesh::LegacyTextureAnimatedValues>()));
        }
        EXPECT_EQ(array[4].mName, Symbol("eyes.d3dtx"));
        EXPECT_EQ(array[4].mParameterValues[2], 4.0f);
        EXPECT_FALSE(array[4].mbVisible);
        EXPECT_EQ(array[4].mpTextureMixer, nullptr);
        ASSERT_TRUE(array.SetElement(0, nullptr, nullptr, nullptr));
        EXPECT_TRUE(array[0].mbVisible) << "a null value sets a default record";
        EXPECT_EQ(array[0].mParameterValues[2], 1.0f);
    }
    EXPECT_EQ(deletions, 0);
    EXPECT_NE(record.mpTextureMixer, nullptr);
    record = RenderObject_Mesh::LegacyTextureAnimatedValues();
    EXPECT_EQ(deletions, 2) << "the record's own end deletes its mixers";
}

// The instance records hold what drawing built for their object, so every copy an array makes
// (adding, growth, shifting) takes only the settings the owner gave: a mesh instance its mesh,
// scene-properties lock, bounds and two flags; a texture instance everything but its watch on the
// texture; a level, a triangle set and a vertex animation nothing (the source's animated values
// stay its own). What the copies took is given back when they go.
TEST_F(MeshContainerTypesTest, InstanceRecordsCopyOnlyTheSettingsTheirOwnerGave) {
    HandleObjectCache::SetCachedObject(Symbol("scene.prop"), new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    RenderObject_MeshInstance mesh;
    mesh.mhD3DMesh = Handle<D3DMesh>("box.d3dmesh");
    mesh.mhSceneProperties = Handle<PropertySet>("scene.prop");
    mesh.mBoundingBox.mMax = Vector3(1.0f, 2.0f, 3.0f);
    mesh.mBoundingSphere.mRadius = 4.0f;
    mesh.mbVisible = false;
    mesh.mbDeformable = true;
    mesh.mbInitialized = true;
    mesh.mLastLODIndex = 2;
    mesh.mTextureMap = {1, 2};
    HandleObjectInfo* properties = mesh.mhSceneProperties.GetHandleObjectInfo();
    ASSERT_NE(properties, nullptr);
    const int32_t locks = properties->GetLockCount();

    RenderObject_MeshTextureInstance texture;
    texture.mTextureType = 3;
    texture.mhTexture = Handle<K4Texture>("wall.d3dtx");
    texture.mMaxObjAreaPerUVArea = 0.5f;
    // Only compared, never followed: the copy must not believe it watches this texture.
    texture.mpObservedTexture = reinterpret_cast<K4Texture*>(&texture);

    int deletions = 0;
    RenderObject_MeshVertexAnimationInstance animation;
    animation.mpValues[0] = std::make_unique<WatchedMixer>(&deletions);
    RenderObject_MeshLODInstance level;
    level.mBones = {Symbol("root")};
    level.mDirtyFlags = 9;
    RenderObject_MeshTriangleSetInstance triangles;
    triangles.mDrawFlags = 5;
    triangles.mDirtyFlags = 0;
    {
        DCArray<RenderObject_MeshInstance> meshes;
        DCArray<RenderObject_MeshTextureInstance> textures;
        DCArray<RenderObject_MeshVertexAnimationInstance> animations;
        DCArray<RenderObject_MeshLODInstance> levels;
        DCArray<RenderObject_MeshTriangleSetInstance> sets;
        for (int32_t i = 0; i < 5; ++i) {
            ASSERT_TRUE(meshes.AddElement(0, nullptr, &mesh, nullptr));
            ASSERT_TRUE(textures.AddElement(0, nullptr, &texture, nullptr));
            ASSERT_TRUE(animations.AddElement(0, nullptr, &animation, nullptr));
            ASSERT_TRUE(levels.AddElement(0, nullptr, &level, nullptr));
            ASSERT_TRUE(sets.AddElement(0, nullptr, &triangles, nullptr));
        }
        EXPECT_EQ(properties->GetLockCount(), locks + 5);
        const RenderObject_MeshInstance& meshCopy = meshes[4];
        EXPECT_EQ(meshCopy.mhD3DMesh, mesh.mhD3DMesh);
        EXPECT_EQ(meshCopy.mBoundingBox.mMax, Vector3(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(meshCopy.mBoundingSphere.mRadius, 4.0f);
        EXPECT_FALSE(meshCopy.mbVisible);
        EXPECT_TRUE(meshCopy.mbDeformable);
        EXPECT_FALSE(meshCopy.mbInitialized) << "set up again by its next owner";
        EXPECT_EQ(meshCopy.mLastLODIndex, -1);
        EXPECT_TRUE(meshCopy.mTextureMap.empty());

        EXPECT_EQ(textures[4].mTextureType, 3);
        EXPECT_EQ(textures[4].mhTexture, texture.mhTexture);
        EXPECT_EQ(textures[4].mMaxObjAreaPerUVArea, 0.5f);
        EXPECT_EQ(textures[4].mpObservedTexture, nullptr);

        EXPECT_EQ(animations[4].mpValues[0], nullptr);
        EXPECT_TRUE(levels[4].mBones.empty());
        EXPECT_EQ(levels[4].mDirtyFlags, 0u);
        EXPECT_EQ(sets[4].mDrawFlags, 0u);
        EXPECT_EQ(sets[4].mDirtyFlags, RenderObject_MeshTriangleSetInstance::kInitialDirty);

        ASSERT_TRUE(meshes.RemoveElement(0));
        EXPECT_EQ(properties->GetLockCount(), locks + 4);
        ASSERT_TRUE(meshes.SetElement(0, nullptr, nullptr, nullptr));
        EXPECT_TRUE(meshes[0].mhD3DMesh.IsEmpty()) << "a null value sets a new record";
        EXPECT_EQ(properties->GetLockCount(), locks + 3);
    }
    EXPECT_EQ(properties->GetLockCount(), locks);
    EXPECT_EQ(deletions, 0);
    EXPECT_NE(animation.mpValues[0], nullptr);
    texture.mpObservedTexture = nullptr;

    // A vertex-state instance made through its description holds no vertex state yet.
    MetaClassDescription* states = GetMetaClassDescription<RenderObject_MeshVertexStateInstance>();
    auto* made = static_cast<RenderObject_MeshVertexStateInstance*>(MetaClassDescription::New(states));
    ASSERT_NE(made, nullptr);
    for (const MeshVertexStateRef& state : made->mStates) {
        EXPECT_EQ(state.Get(), nullptr);
    }
    MetaClassDescription::Delete(states, made);
}

TEST_F(MeshContainerTypesTest, ANullTransformValueZeroesTheRecord) {
    DCArray<K4MaterialTransformInstance> array;
    K4MaterialTransformInstance transform;
    for (float& value : transform.mValues) {
        value = 3.0f;
    }
    ASSERT_TRUE(
        array.AddElement(0, nullptr, &transform, GetMetaClassDescription<K4MaterialTransformInstance>()));
    EXPECT_EQ(array[0].mValues[12], 3.0f);
    ASSERT_TRUE(array.SetElement(0, nullptr, nullptr, nullptr));
    const K4MaterialTransformInstance zero;
    EXPECT_EQ(std::memcmp(&array[0], &zero, sizeof(zero)), 0);
}

TEST_F(MeshContainerTypesTest, AMeshPointerSetRemovesNothingOutOfRange) {
    Set<D3DMesh*> meshes;
    for (int32_t index : {-1, 0, 1}) {
        EXPECT_FALSE(meshes.RemoveElement(index)) << index;
    }
    D3DMesh mesh;
    meshes.insert(&mesh);
    EXPECT_FALSE(meshes.RemoveElement(1));
    EXPECT_FALSE(meshes.RemoveElement(-1));
    EXPECT_EQ(meshes.size(), 1u);
    EXPECT_TRUE(meshes.RemoveElement(0));
    EXPECT_TRUE(meshes.empty());
}

} // namespace mesh_container_types_test
