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
    };
    for (const char* name : names) {
        EXPECT_NE(MetaClassDescription::FindByTypeCrc(Symbol(name).GetCRC()), nullptr) << name;
    }
    MetaClassDescription* records[] = {
        GetMetaClassDescription<K4LightEnvGroupInstance>(),
        GetMetaClassDescription<K4MaterialInstance>(),
        GetMetaClassDescription<K4MaterialTransformInstance>(),
        GetMetaClassDescription<RenderObject_Mesh::LegacyTextureAnimatedValues>(),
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
