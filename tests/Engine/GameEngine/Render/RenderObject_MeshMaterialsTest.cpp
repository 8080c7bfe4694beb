#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/RenderTypeRegistration.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace render_object_mesh_materials_test {

class RenderObjectMeshMaterialsTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        Ptr<Scene> scene(mpScene.get());
        mpMesh = new RenderObject_Mesh(scene);
        HandleObjectCache::SetCachedObject(Symbol("agent.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        mhAgent = Handle<PropertySet>("agent.prop");
    }
    void TearDown() override {
        delete mpMesh;
        RenderConfig::ClearTestAnswers();
        RenderSceneFixture::TearDown();
    }

    // A mesh material: quality class 1 (the object's default quality 5), variant bit set.
    static void MakeMaterial(const char* name) {
        K4MaterialData data;
        data.mDomain = 0;
        K4MaterialCompiledData* compiled = data.mCompiledData2.AppendDefault();
        compiled->mMaterialQuality = 1;
        compiled->mFlags.mFlags = 0x4;
        for (int32_t& index : compiled->mParameterIndexByType) {
            index = -1;
        }
        for (int32_t& index : compiled->mTextureIndexByType) {
            index = -1;
        }
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        PropertySet* set = PropertySet::LoadSet(Handle<PropertySet>(name));
        set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
        K4MaterialDataOps::SetOwner(*MaterialGetDataLocal(set), set);
    }
    static D3DMesh* MakeMesh(const char* name) {
        auto* mesh = new D3DMesh;
        HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
        return mesh;
    }
    static void AddMaterial(D3DMesh* mesh, const char* material, const char* prefix) {
        K4MeshMaterial* entry = mesh->mMeshData.mMaterials.AppendDefault();
        entry->mhMaterial = Handle<PropertySet>(material);
        entry->mBaseMaterialName = Symbol(prefix);
    }
    static void AddTexture(D3DMesh* mesh, const char* texture, int32_t type, float density, float maxX) {
        K4MeshTexture* entry = mesh->mMeshData.mTextures.AppendDefault();
        entry->mhTexture = Handle<K4Texture>(texture);
        entry->mTextureType = type;
        entry->mMaxObjAreaPerUVArea = density;
        entry->mBoundingBox.mMax = Vector3(maxX, 1.0f, 1.0f);
    }
    void UseMeshes(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            RenderObject_Mesh::MeshInstance& instance = mpMesh->mMeshInstanceList.emplace_back();
            instance.mhD3DMesh = Handle<D3DMesh>(name);
            instance.mpRenderObject = mpMesh;
        }
    }

    RenderObject_Mesh* mpMesh = nullptr;
    Handle<PropertySet> mhAgent;
};

// Meshes that share a material resource share its instance; a texture is shared per texture
// type and resource, growing its bounds and keeping the larger density.
TEST_F(RenderObjectMeshMaterialsTest, TablesAreSharedAcrossMeshes) {
    MakeMaterial("skin.prop");
    MakeMaterial("cloth.prop");
    D3DMesh* body = MakeMesh("body.d3dmesh");
    D3DMesh* head = MakeMesh("head.d3dmesh");
    AddMaterial(body, "skin.prop", "Body");
    AddMaterial(body, "cloth.prop", "Cloth");
    AddMaterial(head, "skin.prop", "Head");
    AddTexture(body, "skin.d3dtx", 0, 2.0f, 1.0f);
    AddTexture(body, "skin.d3dtx", 3, 1.0f, 1.0f);
    AddTexture(head, "skin.d3dtx", 0, 5.0f, 4.0f);
    UseMeshes({"body.d3dmesh", "head.d3dmesh", "missing.d3dmesh"});

    mpMesh->ClearAllDirtyFlags();
    mpMesh->BuildTextureInstances();
    mpMesh->BuildMaterialInstances(mhAgent);

    ASSERT_EQ(mpMesh->mTextureInstances.size(), 2u) << "one texture with two types gives two instances";
    EXPECT_EQ(mpMesh->mMeshInstanceList[0].mTextureMap, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(mpMesh->mMeshInstanceList[1].mTextureMap, (std::vector<int32_t>{0}));
    EXPECT_TRUE(mpMesh->mMeshInstanceList[2].mTextureMap.empty()) << "a mesh not present contributes nothing";
    EXPECT_EQ(mpMesh->mTextureInstances[0].mMaxObjAreaPerUVArea, 5.0f);
    EXPECT_EQ(mpMesh->mTextureInstances[0].mBoundingBox.mMax.x, 4.0f);
    EXPECT_EQ(mpMesh->mTextureInstances[1].mTextureType, 3);
    EXPECT_NE(mpMesh->mRenderDirty & 0x4u, 0u);

    ASSERT_EQ(mpMesh->mMaterialInstances.size(), 2u);
    EXPECT_EQ(mpMesh->mMeshInstanceList[0].mMaterialMap, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(mpMesh->mMeshInstanceList[1].mMaterialMap, (std::vector<int32_t>{0}));
    EXPECT_TRUE(mpMesh->mMaterialInstances[0]->mInstance.IsBound());
    EXPECT_EQ(mpMesh->mMaterialInstances[0]->mInstance.GetBoundMaterial(), Handle<PropertySet>("skin.prop"));

    // Released step by step: the last step empties the table.
    EXPECT_FALSE(mpMesh->ReleaseMaterialInstanceStep(0));
    EXPECT_FALSE(mpMesh->mMaterialInstances[0]->mInstance.IsBound());
    EXPECT_TRUE(mpMesh->mMaterialInstances[1]->mInstance.IsBound());
    EXPECT_TRUE(mpMesh->ReleaseMaterialInstanceStep(1));
    EXPECT_TRUE(mpMesh->mMaterialInstances.empty());
    EXPECT_TRUE(mpMesh->ReleaseMaterialInstanceStep(5));
}

TEST_F(RenderObjectMeshMaterialsTest, LightEnvGroupIndexRule) {
    struct Case {
        int32_t mIndex;
        int32_t mDefault;
        int32_t mExpected;
    };
    const Case cases[] = {{-2, 3, -2},  {25, 3, 19},  {-5, 3, 0}, {-1, 3, 3},
                          {-1, -2, -2}, {-1, 40, 19}, {7, 3, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(MeshLightEnvGroupIndex(c.mIndex, c.mDefault), c.mExpected) << c.mIndex << " " << c.mDefault;
    }
}

// Only shadow-casting materials add their group to the used set, through the index rule; the
// per-object key "<prefix> - LightEnv Group" sets a material's group and tells the object.
TEST_F(RenderObjectMeshMaterialsTest, LightEnvGroupsUsedFollowShadowCastingMaterials) {
    MakeMaterial("a.prop");
    MakeMaterial("b.prop");
    D3DMesh* mesh = MakeMesh("m.d3dmesh");
    AddMaterial(mesh, "a.prop", "A");
    AddMaterial(mesh, "b.prop", "B");
    PropertySet::LoadSet(Handle<PropertySet>("a.prop"))
        ->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_ShadowCastEnable), true);
    UseMeshes({"m.d3dmesh"});
    mpMesh->mLightEnvGroupSet = 0x100;
    mpMesh->mLightEnvGroup = 2;
    mpMesh->BuildMaterialInstances(mhAgent);
    for (auto& entry : mpMesh->mMaterialInstances) {
        entry->mInstance.CallAllCallbacks();
    }
    mpMesh->ComputeLightEnvGroupsUsed();
    EXPECT_EQ(mpMesh->mLightEnvGroupsUsed, 0x100u | (1u << 2))
        << "a's default group -1 stands for the object's";

    const struct {
        int32_t mGroup;
        uint32_t mBits;
    } groups[] = {{25, 1u << 19}, {-5, 1u << 0}, {-2, 0u}, {4, 1u << 4}};
    for (const auto& g : groups) {
        mpMesh->mbPreparedToDraw = true;
        EnumK4LightEnvGroup value;
        value.mVal = g.mGroup;
        Symbol key("A");
        key.Concat(" - LightEnv Group");
        PropertySet::LoadSet(mhAgent)->SetKeyValue(key, value);
        mpMesh->mMaterialInstances[0]->mInstance.CallAllCallbacks();
        EXPECT_EQ(mpMesh->mLightEnvGroupsUsed, 0x100u | g.mBits) << g.mGroup;
        EXPECT_FALSE(mpMesh->mbPreparedToDraw) << "the object is told and prepares again";
    }
}

// The override check asks the mesh data of every mesh that maps the material instance.
TEST_F(RenderObjectMeshMaterialsTest, MaterialOverrideNeedsTheMeshDataOverride) {
    K4MaterialInstance stray;
    EXPECT_FALSE(mpMesh->HasMaterialOverride(&stray, Handle<PropertySet>("x.prop"))) << "no instances";

    MakeMaterial("base.prop");
    MakeMaterial("alt.prop");
    D3DMesh* mesh = MakeMesh("o.d3dmesh");
    AddMaterial(mesh, "base.prop", "Base");
    K4MeshMaterialOverride* entry = mesh->mMeshData.mMaterialOverrides.AppendDefault();
    entry->mMaterialIndex = 0;
    entry->mhOverrideMaterial = Handle<PropertySet>("alt.prop");
    UseMeshes({"o.d3dmesh"});
    mpMesh->BuildMaterialInstances(mhAgent);
    K4MaterialInstance* instance = &mpMesh->mMaterialInstances[0]->mInstance;
    EXPECT_TRUE(mpMesh->HasMaterialOverride(instance, Handle<PropertySet>("alt.prop")));
    EXPECT_FALSE(mpMesh->HasMaterialOverride(instance, Handle<PropertySet>("other.prop")));
    EXPECT_FALSE(mpMesh->HasMaterialOverride(&stray, Handle<PropertySet>("alt.prop")));

    // Through the per-object key: the listed override is taken and rebinds at the next set-up.
    Symbol key("Base");
    key.Concat(" - Material Override");
    PropertySet::LoadSet(mhAgent)->SetKeyValue(key, Handle<PropertySet>("alt.prop"));
    instance->CallAllCallbacks();
    EXPECT_EQ(instance->GetWantedMaterial(), Handle<PropertySet>("alt.prop"));
    EXPECT_TRUE(instance->Setup(mpMesh->MakeMaterialSetupRequest()));
    EXPECT_EQ(instance->GetBoundMaterial(), Handle<PropertySet>("alt.prop"));
}

} // namespace render_object_mesh_materials_test
