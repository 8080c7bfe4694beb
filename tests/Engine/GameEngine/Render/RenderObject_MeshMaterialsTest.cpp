#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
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

class RenderObjectMeshMaterialsTest : public render_object_test::AttachedMeshFixture {
protected:
    static void MakeMaterial(const char* name) { render_object_test::MakeBindableMaterial(name); }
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
            RenderObject_Mesh::MeshInstance& instance =
                *mpMesh->mMeshInstanceList.emplace_back(std::make_unique<RenderObject_Mesh::MeshInstance>());
            instance.mhD3DMesh = Handle<D3DMesh>(name);
            instance.mpRenderObject = mpMesh;
        }
    }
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
    mpMesh->BuildMaterialInstances();

    ASSERT_EQ(mpMesh->mTextureInstances.size(), 2u) << "one texture with two types gives two instances";
    EXPECT_EQ(mpMesh->mMeshInstanceList[0]->mTextureMap, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(mpMesh->mMeshInstanceList[1]->mTextureMap, (std::vector<int32_t>{0}));
    EXPECT_TRUE(mpMesh->mMeshInstanceList[2]->mTextureMap.empty())
        << "a mesh not present contributes nothing";
    EXPECT_EQ(mpMesh->mTextureInstances[0].mMaxObjAreaPerUVArea, 5.0f);
    EXPECT_EQ(mpMesh->mTextureInstances[0].mBoundingBox.mMax.x, 4.0f);
    EXPECT_EQ(mpMesh->mTextureInstances[1].mTextureType, 3);
    EXPECT_NE(mpMesh->mRenderDirty & 0x4u, 0u);

    ASSERT_EQ(mpMesh->mMaterialInstances.size(), 2u);
    const auto& firstMap = mpMesh->mMeshInstanceList[0]->mMaterialMap;
    const auto& secondMap = mpMesh->mMeshInstanceList[1]->mMaterialMap;
    EXPECT_EQ(std::vector<int32_t>(firstMap.begin(), firstMap.end()), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(std::vector<int32_t>(secondMap.begin(), secondMap.end()), (std::vector<int32_t>{0}));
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
    mpMesh->BuildMaterialInstances();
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
    mpMesh->BuildMaterialInstances();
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

namespace render_object_mesh_instances_test {

using render_object_mesh_materials_test::RenderObjectMeshMaterialsTest;

class RenderObjectMeshInstancesTest : public RenderObjectMeshMaterialsTest {
protected:
    // A mesh with levels, each with batches of the given texture indices in list 0 and one
    // shadow batch in list 1.
    static D3DMesh* MakeLeveledMesh(const char* name, int32_t levels, const char* material) {
        D3DMesh* mesh = MakeMesh(name);
        AddMaterial(mesh, material, name);
        for (int32_t l = 0; l < levels; ++l) {
            K4MeshLOD* lod = mesh->mMeshData.mLODs.AppendDefault();
            const int32_t indices[][2] = {{-1, -1}, {0, -1}, {-1, 2}, {1, 3}};
            for (const auto& pair : indices) {
                K4MeshBatch* batch = lod->mBatches[0].AppendDefault();
                batch->mTextureIndices.mIndex[0] = pair[0];
                batch->mTextureIndices.mIndex[1] = pair[1];
                batch->mMaterialIndex = 0;
            }
            lod->mBatches[1].AppendDefault()->mMaterialIndex = 0;
        }
        mesh->mMeshData.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
        mesh->mMeshData.mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
        mesh->mMeshData.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
        return mesh;
    }
    bool Ensure() { return mpMesh->EnsureMeshInstances(false); }
};

// A mesh named as mhMesh and again in mhMeshList gets one instance; levels and batches follow
// the mesh: only the last level carries the light-map parameter, batch parameter types follow
// the texture indices.
TEST_F(RenderObjectMeshInstancesTest, InstancesFollowTheMeshes) {
    MakeMaterial("m.prop");
    MakeLeveledMesh("two.d3dmesh", 2, "m.prop");
    MakeLeveledMesh("one.d3dmesh", 1, "m.prop");
    mpMesh->mhMesh = Handle<D3DMesh>("two.d3dmesh");
    mpMesh->mhMeshList.Push(Handle<D3DMesh>("two.d3dmesh"));
    mpMesh->mhMeshList.Push(Handle<D3DMesh>("one.d3dmesh"));
    EXPECT_TRUE(Ensure());
    ASSERT_EQ(mpMesh->mMeshInstanceList.size(), 2u);
    EXPECT_EQ(mpMesh->mMaterialInstances.size(), 1u) << "both meshes share the material";
    const RenderObject_Mesh::MeshInstance& two = *mpMesh->mMeshInstanceList[0];
    const RenderObject_Mesh::MeshInstance& one = *mpMesh->mMeshInstanceList[1];
    EXPECT_EQ(mpMesh->FindMeshInstance(Symbol("one.d3dmesh")), &one);
    EXPECT_EQ(mpMesh->FindMeshInstance(Symbol("none.d3dmesh")), nullptr);
    ASSERT_EQ(two.mLODs.size(), 2u);
    EXPECT_EQ(two.mLODs[0].mLightmapParams[1], 0.0f);
    EXPECT_EQ(two.mLODs[1].mLightmapParams[1], 0.001f);
    ASSERT_EQ(one.mLODs.size(), 1u);
    EXPECT_EQ(one.mLODs[0].mLightmapParams[1], 0.001f);

    const std::vector<std::vector<int32_t>> expected = {{5, 23}, {5, 23, 113}, {5, 23, 62}, {5, 23, 62, 113}};
    const std::vector<RenderObject_Mesh::TriangleSetInstance>& batches = two.mLODs[1].mBatchInstances[0];
    ASSERT_EQ(batches.size(), expected.size());
    for (size_t b = 0; b < batches.size(); ++b) {
        std::vector<int32_t> ids;
        for (int32_t id = 0; id < kEffectParameterCount; ++id) {
            if (batches[b].mParameterTypes.IsSet(id)) {
                ids.push_back(id);
            }
        }
        EXPECT_EQ(ids, expected[b]) << b;
        EXPECT_EQ(batches[b].mDirtyFlags, 0x1FFu);
        // The one light group ("default") of the materials.
        EXPECT_EQ(batches[b].mLightGroupInstanceIndex, 0);
    }
    EXPECT_EQ(two.mLODs[0].mBatchInstances[1].size(), 1u);
    EXPECT_EQ(mpMesh->mCullSphere.mRadius, 1.0f);
    EXPECT_EQ(mpMesh->mCullBox.mMax.x, 1.0f);

    // Nothing changed: no rebuild. A quality change rebuilds every instance.
    const RenderObject_Mesh::MeshInstance* before = mpMesh->mMeshInstanceList[0].get();
    EXPECT_TRUE(Ensure());
    EXPECT_EQ(mpMesh->mMeshInstanceList[0].get(), before);
    // A mark only the old instances carry (a new one may take a freed one's address).
    for (auto& instance : mpMesh->mMeshInstanceList) {
        instance->mSkinningFrame = 0xBEEFu;
    }
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
    RenderConfig::SetTestAnswers(answers);
    EXPECT_TRUE(Ensure());
    ASSERT_EQ(mpMesh->mMeshInstanceList.size(), 2u);
    for (auto& instance : mpMesh->mMeshInstanceList) {
        EXPECT_EQ(instance->mSkinningFrame, 0u) << "every instance is made anew";
    }
    EXPECT_EQ(mpMesh->mQualityLevel, 0);
}

// Without present meshes there are no instances; the answer is false only for a handle whose
// load failed (an empty handle changes nothing).
TEST_F(RenderObjectMeshInstancesTest, MissingMeshesGiveNoInstances) {
    mpMesh->mhMeshList.Push(Handle<D3DMesh>());
    EXPECT_TRUE(Ensure());
    EXPECT_TRUE(mpMesh->mMeshInstanceList.empty());
    mpMesh->mbPreparedToDraw = false;
    mpMesh->mhMesh = Handle<D3DMesh>("absent.d3dmesh");
    EXPECT_FALSE(Ensure());
    EXPECT_TRUE(mpMesh->mhMesh.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoadFailed));
    EXPECT_TRUE(mpMesh->mMeshInstanceList.empty());
}

// The destruction of one mesh releases only its instances but clears every material instance;
// the object then rebuilds. An object destroyed first leaves no callback in its meshes.
TEST_F(RenderObjectMeshInstancesTest, MeshDestructionReleasesItsInstances) {
    MakeMaterial("m.prop");
    MakeLeveledMesh("a.d3dmesh", 1, "m.prop");
    MakeLeveledMesh("b.d3dmesh", 1, "m.prop");
    mpMesh->mhMesh = Handle<D3DMesh>("a.d3dmesh");
    mpMesh->mhMeshList.Push(Handle<D3DMesh>("b.d3dmesh"));
    ASSERT_TRUE(Ensure());
    ASSERT_EQ(mpMesh->mMeshInstanceList.size(), 2u);
    mpMesh->ClearAllDirtyFlags();

    HandleObjectInfo* info = Handle<D3DMesh>("b.d3dmesh").GetHandleObjectInfo();
    D3DMesh* b = static_cast<D3DMesh*>(info->GetObjectPointer());
    mpMesh->OnMeshDestroyed(*b);
    EXPECT_TRUE(mpMesh->mMeshInstanceList[0]->mbInitialized);
    EXPECT_FALSE(mpMesh->mMeshInstanceList[1]->mbInitialized);
    EXPECT_TRUE(mpMesh->mMaterialInstances.empty());
    EXPECT_FALSE(mpMesh->mbPreparedToDraw);
    EXPECT_EQ(mpMesh->mRenderDirty & 0x1FFu, 0x1FFu);
    EXPECT_EQ(b->mDestroyCallbacks.GetNumCallbacks(), 0u);

    ASSERT_TRUE(Ensure());
    EXPECT_EQ(mpMesh->mMeshInstanceList.size(), 2u);
    EXPECT_EQ(mpMesh->mMaterialInstances.size(), 1u);
    EXPECT_EQ(b->mDestroyCallbacks.GetNumCallbacks(), 1u);
    delete mpMesh;
    mpMesh = nullptr;
    EXPECT_EQ(b->mDestroyCallbacks.GetNumCallbacks(), 0u);
}

// The mesh's "<base> - Visible" key on the agent's set reaches its instance.
TEST_F(RenderObjectMeshInstancesTest, VisibleKeyReachesTheInstance) {
    MakeMaterial("m.prop");
    D3DMesh* mesh = MakeLeveledMesh("v.d3dmesh", 1, "m.prop");
    mesh->mMeshData.mPropertyKeyBase = Symbol("Body");
    mpMesh->mhMesh = Handle<D3DMesh>("v.d3dmesh");
    ASSERT_TRUE(Ensure());
    Symbol key("Body");
    key.Concat(" - Visible");
    PropertySet* agent = PropertySet::LoadSet(mhAgent);
    agent->SetKeyValue(key, false);
    agent->CallAllCallbacks(mpMesh->mMeshInstanceList[0].get());
    EXPECT_FALSE(mpMesh->mMeshInstanceList[0]->mbVisible);
    mpMesh->ReleaseMeshInstance(*mpMesh->mMeshInstanceList[0]);
    EXPECT_FALSE(agent->HasKeyCallback(key));
}

// A mesh key set on the attached agent builds the instances at once, from the agent's sets.
TEST_F(RenderObjectMeshInstancesTest, MeshKeyOfTheAgentBuildsTheInstances) {
    MakeMaterial("m.prop");
    MakeLeveledMesh("k.d3dmesh", 2, "m.prop");
    PropertySet* agent = PropertySet::LoadSet(mhAgent);
    agent->SetKeyValue(MeshRenderKeys::kMesh, Handle<D3DMesh>("k.d3dmesh"));
    agent->CallAllCallbacks(mpMesh);
    ASSERT_EQ(mpMesh->mMeshInstanceList.size(), 1u);
    EXPECT_TRUE(mpMesh->mMeshInstanceList[0]->mbInitialized);
    EXPECT_TRUE(mpMesh->mMeshInstanceList[0]->mhAgentProperties.Equals(mhAgent));
    EXPECT_EQ(mpMesh->mMaterialInstances.size(), 1u);
}

// The alpha update reaches the material instances: they draw blended exactly when constant
// alpha is on and alpha times factor lies in [0, 1).
TEST_F(RenderObjectMeshInstancesTest, ConstantAlphaReachesTheMaterials) {
    MakeMaterial("m.prop");
    MakeLeveledMesh("a.d3dmesh", 1, "m.prop");
    mpMesh->mhMesh = Handle<D3DMesh>("a.d3dmesh");
    ASSERT_TRUE(Ensure());
    ASSERT_EQ(mpMesh->mMaterialInstances.size(), 1u);
    struct Case {
        float mAlpha;
        float mFactor;
        bool mbBlended;
    };
    const Case cases[] = {{0.5f, 1.0f, true},  {1.0f, 1.0f, false}, {-1.0f, 1.0f, false},
                          {0.5f, 2.0f, false}, {0.0f, 1.0f, true},  {0.8f, 0.5f, true}};
    PropertySet* agent = PropertySet::LoadSet(mhAgent);
    for (const Case& c : cases) {
        agent->SetKeyValue(MeshRenderKeys::kConstantAlpha, c.mAlpha);
        agent->SetKeyValue(MeshRenderKeys::kAlphaFactor, c.mFactor);
        agent->CallAllCallbacks(mpMesh);
        const uint32_t flags = mpMesh->mMaterialInstances[0]->mInstance.GetStateFlags();
        EXPECT_EQ((flags & K4MaterialInstance::eState_SubstituteBlend) != 0, c.mbBlended)
            << c.mAlpha << " x " << c.mFactor;
    }
}

// The bound materials' runtime-property sets become parents of the agent's scene-properties
// set while the materials are in use: a rebuild without a material drops its set, dropping
// them all reports a change only once, and the object's end leaves the scene set as it was.
TEST_F(RenderObjectMeshInstancesTest, MaterialPropertySetsParentTheScenePropertiesWhileInUse) {
    for (const char* name : {"scene.prop", "runtime.prop", "kept.prop"}) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
    }
    const Handle<PropertySet> sceneHandle("scene.prop");
    const Handle<PropertySet> kept("kept.prop");
    PropertySet* sceneSet = PropertySet::LoadSet(sceneHandle);
    ASSERT_TRUE(sceneSet->AddParent(kept, false, false, false, false));
    ASSERT_TRUE(PropertySet::LoadSet(Handle<PropertySet>("runtime.prop"))
                    ->AddParent(sceneHandle, false, false, false, false));
    mpAgent->SetProperties(mhAgent, Handle<PropertySet>("runtime.prop"));
    ASSERT_TRUE(mpMesh->ScenePropertiesHandle().Equals(sceneHandle));

    MakeMaterial("m.prop");
    MakeMaterial("n.prop");
    MaterialGetDataLocal(PropertySet::LoadSet(Handle<PropertySet>("m.prop")))->mRuntimePropertiesName =
        Symbol("m_runtime");
    MaterialGetDataLocal(PropertySet::LoadSet(Handle<PropertySet>("n.prop")))->mRuntimePropertiesName =
        Symbol("n_runtime");
    D3DMesh* both = MakeLeveledMesh("both.d3dmesh", 1, "m.prop");
    AddMaterial(both, "n.prop", "second");
    MakeLeveledMesh("one.d3dmesh", 1, "m.prop");
    mpMesh->mhMesh = Handle<D3DMesh>("both.d3dmesh");
    ASSERT_TRUE(Ensure());
    ASSERT_EQ(mpMesh->mMaterialInstances.size(), 2u);
    const Handle<PropertySet> mRuntime(
        MaterialGetDataLocal(PropertySet::LoadSet(Handle<PropertySet>("m.prop")))->mhRuntimeProperties);
    const Handle<PropertySet> nRuntime(
        MaterialGetDataLocal(PropertySet::LoadSet(Handle<PropertySet>("n.prop")))->mhRuntimeProperties);
    ASSERT_FALSE(mRuntime.IsEmpty());
    ASSERT_FALSE(nRuntime.IsEmpty());
    struct Step {
        const char* mName;
        bool mbM, mbN;
    };
    const auto expect = [&](const Step& step) {
        EXPECT_EQ(sceneSet->IsMyParent(mRuntime, false), step.mbM) << step.mName;
        EXPECT_EQ(sceneSet->IsMyParent(nRuntime, false), step.mbN) << step.mName;
        EXPECT_EQ(mpMesh->mMaterialPropertyParents.size(), static_cast<size_t>(step.mbM + step.mbN))
            << step.mName;
        EXPECT_TRUE(sceneSet->IsMyParent(kept, false)) << step.mName;
    };
    expect({"both meshes' materials", true, true});
    mpMesh->mhMesh = Handle<D3DMesh>("one.d3dmesh");
    mpMesh->mbPreparedToDraw = false;
    ASSERT_TRUE(Ensure());
    expect({"one material left", true, false});
    EXPECT_TRUE(mpMesh->DropMaterialPropertyParents());
    expect({"dropped", false, false});
    EXPECT_FALSE(mpMesh->DropMaterialPropertyParents());
    // Rebuilt, then the object goes: its parents go with it.
    mpMesh->mhMesh = Handle<D3DMesh>("both.d3dmesh");
    mpMesh->mbPreparedToDraw = false;
    ASSERT_TRUE(Ensure());
    expect({"rebuilt", true, true});
    delete mpMesh;
    mpMesh = nullptr;
    EXPECT_FALSE(sceneSet->IsMyParent(mRuntime, false));
    EXPECT_FALSE(sceneSet->IsMyParent(nRuntime, false));
    EXPECT_TRUE(sceneSet->IsMyParent(kept, false));
}

// The per-frame material update: nothing changed is no change (also when dropping parents that
// are not there); dropped parents come back; a material that binds anew is a change; bit 0x100
// is cleared either way.
TEST_F(RenderObjectMeshInstancesTest, TheMaterialUpdateCollectsTheParentsAgainOnAChange) {
    for (const char* name : {"scene.prop", "runtime.prop"}) {
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
    }
    const Handle<PropertySet> sceneHandle("scene.prop");
    PropertySet* sceneSet = PropertySet::LoadSet(sceneHandle);
    ASSERT_TRUE(PropertySet::LoadSet(Handle<PropertySet>("runtime.prop"))
                    ->AddParent(sceneHandle, false, false, false, false));
    MakeMaterial("m.prop");
    K4MaterialData* data = MaterialGetDataLocal(PropertySet::LoadSet(Handle<PropertySet>("m.prop")));
    data->mRuntimePropertiesName = Symbol("m_runtime");
    MakeLeveledMesh("a.d3dmesh", 1, "m.prop");
    mpMesh->mhMesh = Handle<D3DMesh>("a.d3dmesh");
    ASSERT_TRUE(Ensure());
    ASSERT_EQ(mpMesh->mMaterialInstances.size(), 1u);
    ASSERT_TRUE(mpMesh->mMaterialInstances[0]->mInstance.IsBound());

    struct Step {
        const char* mName;
        bool mbAttach;   // the agent gets its scene properties before the step
        bool mbDrop;     // dropParents
        bool mbChanged;  // the update's answer
        size_t mParents; // sets in mMaterialPropertyParents after it
    };
    const Step steps[] = {
        {"no scene properties, nothing to drop", false, true, false, 0},
        {"scene properties, still bound", true, false, false, 0},
        // No parents to drop: no change by itself.
        {"drop nothing", true, true, false, 0},
    };
    for (const Step& step : steps) {
        if (step.mbAttach) {
            mpAgent->SetProperties(mhAgent, Handle<PropertySet>("runtime.prop"));
        }
        mpMesh->SetDirtyFlags(0x100, 2);
        EXPECT_EQ(mpMesh->UpdateMaterialInstances(nullptr, step.mbDrop), step.mbChanged) << step.mName;
        EXPECT_EQ(mpMesh->mMaterialPropertyParents.size(), step.mParents) << step.mName;
        EXPECT_EQ(mpMesh->mRenderDirty & 0x100u, 0u) << step.mName;
    }
    // The parents as a layout would place them, then dropped by a quality change and collected again.
    mpMesh->UpdateMaterialPropertyParents(sceneHandle);
    ASSERT_EQ(mpMesh->mMaterialPropertyParents.size(), 1u);
    const Handle<PropertySet> runtime(data->mhRuntimeProperties);
    EXPECT_TRUE(mpMesh->UpdateMaterialInstances(nullptr, true));
    EXPECT_EQ(mpMesh->mMaterialPropertyParents.size(), 1u);
    EXPECT_TRUE(sceneSet->IsMyParent(runtime, false));
    // A material that lost its binding binds again: a change.
    mpMesh->mMaterialInstances[0]->mInstance.Teardown();
    EXPECT_TRUE(mpMesh->UpdateMaterialInstances(nullptr, false));
    EXPECT_TRUE(mpMesh->mMaterialInstances[0]->mInstance.IsBound());
    EXPECT_FALSE(mpMesh->UpdateMaterialInstances(nullptr, false));
}

// A material bound again while the instances are made ready (here after losing its binding;
// a "Material Override" delivered by the rebuild's callbacks does the same) gets a new layout:
// its group in the object's current group allocation, never the one of its old binding.
TEST_F(RenderObjectMeshInstancesTest, AMaterialBoundAgainWhileMadeReadyIsLaidOutAgain) {
    MakeMaterial("m.prop");
    MakeLeveledMesh("a.d3dmesh", 1, "m.prop");
    mpMesh->mhMesh = Handle<D3DMesh>("a.d3dmesh");
    ASSERT_TRUE(Ensure());
    ASSERT_EQ(mpMesh->mMaterialInstances.size(), 1u);
    K4MaterialInstance& instance = mpMesh->mMaterialInstances[0]->mInstance;
    ASSERT_NE(instance.GetParameterGroup(), nullptr);
    instance.Teardown();
    EXPECT_EQ(instance.GetParameterGroup(), nullptr) << "a lost binding keeps no layout";
    mpMesh->mbPreparedToDraw = false;
    ASSERT_TRUE(Ensure());
    ASSERT_TRUE(instance.IsBound());
    const EffectParameterGroup* group = instance.GetParameterGroup();
    ASSERT_NE(group, nullptr);
    const auto* begin = static_cast<const uint8_t*>(mpMesh->mMaterialParameterData.GetData());
    const auto* at = reinterpret_cast<const uint8_t*>(group);
    EXPECT_TRUE(at >= begin &&
                at + group->GetTotalWords() * 4 <= begin + mpMesh->mMaterialParameterData.GetDataSize());
}

// The further light-environment groups count as used at once.
TEST_F(RenderObjectMeshInstancesTest, LightEnvGroupSetIsUsedAtOnce) {
    FlagsK4LightEnvGroupSet groups;
    groups.mFlags.mFlags = 0x5;
    PropertySet* agent = PropertySet::LoadSet(mhAgent);
    agent->SetKeyValue(MeshRenderKeys::kLightEnvGroupSet, groups);
    agent->CallAllCallbacks(mpMesh);
    EXPECT_EQ(mpMesh->mLightEnvGroupsUsed, 0x5u);
}

TEST_F(RenderObjectMeshInstancesTest, EffectQualityOfLevels) {
    const int32_t expected[] = {0, 1, 2, 3, 4, 3, 3};
    for (int32_t level = 0; level < 7; ++level) {
        EXPECT_EQ(RenderObject_Mesh::EffectQualityOf(level - (level == 6 ? 7 : 0)), expected[level]) << level;
    }
}

} // namespace render_object_mesh_instances_test

namespace render_object_mesh_light_groups_test {

using render_object_mesh_materials_test::RenderObjectMeshMaterialsTest;

class RenderObjectMeshLightGroupsTest : public RenderObjectMeshMaterialsTest {
protected:
    void SetUp() override {
        RenderObjectMeshMaterialsTest::SetUp();
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mLightingVersion = 0;
        RenderConfig::SetTestAnswers(answers);
        // The preference is process-wide and outlives an engine shut-down with whatever value
        // it had: start from its default whatever ran before.
        SetKeepDefault(true);
    }
    void TearDown() override {
        SetKeepDefault(true);
        RenderObjectMeshMaterialsTest::TearDown();
    }
    static void SetKeepDefault(bool keep) { PreferenceBoundValues::Get().mKeepDefaultLightGroup.Adopt(keep); }
    // A mesh with materials whose light group keys are given, one main and one shadow batch per
    // material.
    void MakeScene(std::initializer_list<const char*> groupKeys) {
        D3DMesh* mesh = MakeMesh("lit.d3dmesh");
        K4MeshLOD* lod = mesh->mMeshData.mLODs.AppendDefault();
        int32_t index = 0;
        for (const char* key : groupKeys) {
            const std::string name = "lit" + std::to_string(index) + ".prop";
            MakeMaterial(name.c_str());
            PropertySet::LoadSet(Handle<PropertySet>(name.c_str()))
                ->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_LightGroupKey), Symbol(key));
            AddMaterial(mesh, name.c_str(), name.c_str());
            lod->mBatches[0].AppendDefault()->mMaterialIndex = index;
            lod->mBatches[1].AppendDefault()->mMaterialIndex = index;
            ++index;
        }
        mpMesh->mhMesh = Handle<D3DMesh>("lit.d3dmesh");
    }
    std::vector<std::string> GroupNames() const {
        std::vector<std::string> names;
        for (const auto& group : mpMesh->mLightGroupInstances) {
            names.push_back(group.mName == Symbol("default") ? "default"
                            : group.mName == Symbol("A")     ? "A"
                            : group.mName == Symbol("B")     ? "B"
                                                             : "?");
        }
        return names;
    }
};

// With KeepDefaultLightGroup a material whose group is not mapped uses "default" and the map
// stays as it was; the main batches take their material's entry, the shadow batches none.
TEST_F(RenderObjectMeshLightGroupsTest, UnmappedMaterialsUseDefaultWhenKept) {
    MakeScene({"key", "mapped"});
    mpMesh->mLightGroups[Symbol("mapped")] = Symbol("A");
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    EXPECT_EQ(GroupNames(), (std::vector<std::string>{"default", "A"}));
    EXPECT_EQ(mpMesh->mLightGroups.size(), 1u);
    const auto& level = mpMesh->mMeshInstanceList[0]->mLODs[0];
    EXPECT_EQ(level.mBatchInstances[0][0].mLightGroupInstanceIndex, 0);
    EXPECT_EQ(level.mBatchInstances[0][1].mLightGroupInstanceIndex, 1);
    EXPECT_EQ(level.mBatchInstances[1][0].mLightGroupInstanceIndex, -1);
    EXPECT_EQ(level.mBatchInstances[1][1].mLightGroupInstanceIndex, -1);
    EXPECT_EQ(mpMesh->mRenderDirty & 0x40u, 0u);
}

// Without it, map values {A, B, B}: an unmapped material joins B and the map gains its key.
TEST_F(RenderObjectMeshLightGroupsTest, UnmappedMaterialsJoinTheMostUsedGroup) {
    SetKeepDefault(false);
    MakeScene({"loose"});
    mpMesh->mLightGroups[Symbol("x")] = Symbol("A");
    mpMesh->mLightGroups[Symbol("y")] = Symbol("B");
    mpMesh->mLightGroups[Symbol("z")] = Symbol("B");
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    EXPECT_EQ(GroupNames(), (std::vector<std::string>{"B"}));
    ASSERT_EQ(mpMesh->mLightGroups.size(), 4u);
    EXPECT_EQ(mpMesh->mLightGroups[Symbol("loose")], Symbol("B"));

    // Lighting version 1 keeps them too: older-model lights light meshes at every version.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    EXPECT_EQ(GroupNames(), (std::vector<std::string>{"B"}));
}

} // namespace render_object_mesh_light_groups_test

namespace render_object_mesh_lines_test {

// The line vertex count by the material's line flags and its material flags.
TEST(LineGenerationVertexCountTest, ByLineFlagsAndLineMaterial) {
    struct Case {
        uint32_t mMaterialFlags;
        bool mSmooth;
        float mCreases;
        float mBoundaries;
        float mJagged;
        int32_t mExpected;
    };
    const Case cases[] = {
        {0x0, true, 1.0f, 1.0f, 1.0f, 18},    {0x0, false, 0.0f, 0.0f, 0.0f, 18},
        {0x200, false, 1.0f, 0.0f, 0.0f, 18}, {0x200, true, 0.0f, 0.0f, 0.0f, 12},
        {0x200, true, 1.0f, 0.0f, 0.0f, 36},  {0x200, true, 0.0f, 1.0f, 0.0f, 36},
        {0x200, true, 0.0f, 0.0f, 1.0f, 36},
    };
    for (const Case& c : cases) {
        RenderObject_MeshMaterialInstance material;
        material.mMaterialFlags = c.mMaterialFlags;
        material.mInstance.OnLineGeneration(K4MaterialInstance::eState_LineSmooth, c.mSmooth ? 1.0f : 0.0f);
        material.mInstance.OnLineGeneration(K4MaterialInstance::eState_LineCreases, c.mCreases);
        material.mInstance.OnLineGeneration(K4MaterialInstance::eState_LineBoundaries, c.mBoundaries);
        material.mInstance.OnLineGeneration(K4MaterialInstance::eState_LineJagged, c.mJagged);
        EXPECT_EQ(LineGenerationVertexCount(material), c.mExpected)
            << c.mMaterialFlags << " " << c.mSmooth << c.mCreases << c.mBoundaries << c.mJagged;
    }
}

} // namespace render_object_mesh_lines_test
