// The baked-lighting inputs of a mesh object: light-map assignments per level of detail chosen
// by the light quality of the render quality level, re-applied after every rebuild, and the
// light-environment groups of a mesh's batches.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/RenderTypeRegistration.h"
#include "RenderObjectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace render_object_mesh_baked_lighting_test {

class MeshBakedLightingTest : public render_object_test::AttachedMeshFixture {
protected:
    MeshBakedLightingTest() { mAgentName = "lit_agent.prop"; }

    static void MakeMaterial(const char* name) { render_object_test::MakeBindableMaterial(name); }
    // A mesh of levels levels, one batch each, using the materials under the given key prefixes.
    static D3DMesh* MakeMesh(const char* name, int32_t levels,
                             std::initializer_list<std::pair<const char*, const char*>> materials) {
        auto* mesh = new D3DMesh;
        HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
        for (const auto& [material, prefix] : materials) {
            K4MeshMaterial* entry = mesh->mMeshData.mMaterials.AppendDefault();
            entry->mhMaterial = Handle<PropertySet>(material);
            entry->mBaseMaterialName = Symbol(prefix);
        }
        for (int32_t l = 0; l < levels; ++l) {
            mesh->mMeshData.mLODs.AppendDefault()->mBatches[0].AppendDefault()->mMaterialIndex = 0;
        }
        mesh->mMeshData.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
        return mesh;
    }
    static MeshSceneLightmapData::Entry Entry(const char* mesh, uint32_t level, int32_t quality,
                                              uint32_t page) {
        MeshSceneLightmapData::Entry entry;
        entry.mMeshName = Symbol(mesh);
        entry.mLODIndex = level;
        entry.mLightQuality = quality;
        entry.mTextureScale = Vector2(0.5f, 0.25f);
        entry.mTextureOffset = Vector2(static_cast<float>(page), 0.75f);
        entry.mTexturePage = page;
        return entry;
    }
    PropertySet& AgentSet() { return *PropertySet::LoadSet(mhAgent); }
};

// Each render quality level takes the entries of its light quality (3 and 5 use quality 2, 4
// uses 3); the instances are rebuilt on the quality change and the key applied again to the
// new levels. Within a quality, the later of two entries for one level wins; entries for a
// mesh not shown or a level that does not exist (2, and the file's all-ones index) are
// ignored.
TEST_F(MeshBakedLightingTest, LightmapQualities) {
    MakeMaterial("lit.prop");
    MakeMesh("wall.d3dmesh", 2, {{"lit.prop", "Wall"}});
    MeshSceneLightmapData data;
    for (int32_t quality = 0; quality < 4; ++quality) {
        data.mEntries.Push(Entry("wall.d3dmesh", 0, quality, 10 + quality));
        data.mEntries.Push(Entry("wall.d3dmesh", 1, quality, 20 + quality));
    }
    data.mEntries.Push(Entry("wall.d3dmesh", 1, 2, 99));           // later entry for level 1 wins
    data.mEntries.Push(Entry("floor.d3dmesh", 0, 2, 77));          // a mesh not shown
    data.mEntries.Push(Entry("wall.d3dmesh", 2, 2, 66));           // no third level
    data.mEntries.Push(Entry("wall.d3dmesh", 0xFFFFFFFFu, 2, 55)); // a negative level
    AgentSet().SetKeyValue(MeshRenderKeys::kLightmapData, data);
    mpMesh->mhMesh = Handle<D3DMesh>("wall.d3dmesh");

    struct Case {
        int32_t mQualityLevel;
        int32_t mLightQuality;
        uint32_t mPages[2];
    };
    const Case cases[] = {{0, 0, {10, 20}}, {1, 1, {11, 21}}, {2, 2, {12, 99}},
                          {3, 2, {12, 99}}, {4, 3, {13, 23}}, {5, 2, {12, 99}}};
    for (const Case& c : cases) {
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(c.mQualityLevel));
        mpMesh->ClearAllDirtyFlags();
        ASSERT_TRUE(mpMesh->EnsureMeshInstances(false)) << c.mQualityLevel;
        EXPECT_EQ(RenderObject_Mesh::LightmapQualityOf(c.mQualityLevel), c.mLightQuality);
        ASSERT_EQ(mpMesh->mMeshInstanceList.size(), 1u);
        const std::vector<RenderObject_Mesh::MeshLODInstance>& levels = mpMesh->mMeshInstanceList[0]->mLODs;
        ASSERT_EQ(levels.size(), 2u);
        for (size_t l = 0; l < levels.size(); ++l) {
            EXPECT_TRUE(levels[l].mbHasLightmap) << c.mQualityLevel << " level " << l;
            EXPECT_EQ(levels[l].mLightmapIndex, c.mPages[l]) << c.mQualityLevel << " " << l;
            EXPECT_EQ(levels[l].mLightmapScaleOffset,
                      Vector4(0.5f, 0.25f, static_cast<float>(c.mPages[l]), 0.75f));
            EXPECT_EQ(levels[l].mLightmapParams[0], 6.0f);
        }
        EXPECT_EQ(mpMesh->mRenderDirty & 0x22u, 0x22u) << "level constants and effects are rebuilt";
    }

    // Without an entry of the current quality every level loses its light map.
    MeshSceneLightmapData others;
    others.mEntries.Push(Entry("wall.d3dmesh", 0, 3, 5));
    AgentSet().SetKeyValue(MeshRenderKeys::kLightmapData, others);
    AgentSet().CallAllCallbacks(mpMesh);
    for (const RenderObject_Mesh::MeshLODInstance& level : mpMesh->mMeshInstanceList[0]->mLODs) {
        EXPECT_FALSE(level.mbHasLightmap);
        EXPECT_EQ(level.mLightmapParams[0], 6.0f);
    }
}

// Before the instances are built the data is only kept in the key; a value of another type
// under the key is not read as light-map data.
TEST_F(MeshBakedLightingTest, LightmapDataWaitsForInstancesAndChecksItsType) {
    MakeMaterial("lit.prop");
    MakeMesh("crate.d3dmesh", 1, {{"lit.prop", "Crate"}});
    mpMesh->mhMesh = Handle<D3DMesh>("crate.d3dmesh");
    MeshSceneLightmapData data;
    data.mEntries.Push(Entry("crate.d3dmesh", 0, 1, 4));
    AgentSet().SetKeyValue(MeshRenderKeys::kLightmapData, data);
    mpMesh->ClearAllDirtyFlags();
    AgentSet().CallAllCallbacks(mpMesh);
    EXPECT_EQ(mpMesh->mRenderDirty & 0x22u, 0u) << "nothing is prepared to draw yet";

    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    ASSERT_TRUE(mpMesh->mMeshInstanceList[0]->mLODs[0].mbHasLightmap);

    AgentSet().SetKeyValue(MeshRenderKeys::kLightmapData, int32_t{7});
    mpMesh->ClearAllDirtyFlags();
    AgentSet().CallAllCallbacks(mpMesh);
    EXPECT_TRUE(mpMesh->mMeshInstanceList[0]->mLODs[0].mbHasLightmap) << "an int is no light-map data";
    EXPECT_EQ(mpMesh->mRenderDirty & 0x22u, 0u);
}

// Each material-map entry of the named mesh gets its material's light-environment group (-1 on
// the material: the object's group; -2: no group, answered -1; others clamped to 0..19), and
// each group's bit joins the mask. An unknown mesh changes nothing.
TEST_F(MeshBakedLightingTest, BatchLightEnvGroups) {
    MakeMaterial("a.prop");
    MakeMaterial("b.prop");
    MakeMaterial("c.prop");
    MakeMaterial("d.prop");
    MakeMesh("body.d3dmesh", 1, {{"a.prop", "A"}, {"b.prop", "B"}, {"c.prop", "C"}, {"d.prop", "D"}});
    mpMesh->mhMesh = Handle<D3DMesh>("body.d3dmesh");
    ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    mpMesh->mLightEnvGroup = 2;
    const struct {
        const char* mPrefix;
        int32_t mGroup;
    } groups[] = {{"A", -1}, {"B", -2}, {"C", 25}, {"D", 5}};
    for (const auto& g : groups) {
        EnumK4LightEnvGroup value;
        value.mVal = g.mGroup;
        Symbol key(g.mPrefix);
        key.Concat(" - LightEnv Group");
        AgentSet().SetKeyValue(key, value);
    }
    for (auto& material : mpMesh->mMaterialInstances) {
        material->mInstance.CallAllCallbacks();
    }

    uint32_t mask = 0x100;
    DCArray<int32_t> result;
    mpMesh->GetBatchLightEnvGroups(Symbol("body.d3dmesh"), mask, result);
    ASSERT_EQ(result.GetSize(), 4);
    EXPECT_EQ(result[0], 2);
    EXPECT_EQ(result[1], -1);
    EXPECT_EQ(result[2], 19);
    EXPECT_EQ(result[3], 5);
    EXPECT_EQ(mask, 0x100u | (1u << 2) | (1u << 19) | (1u << 5));

    uint32_t untouched = 0;
    DCArray<int32_t> none;
    mpMesh->GetBatchLightEnvGroups(Symbol("other.d3dmesh"), untouched, none);
    EXPECT_EQ(untouched, 0u);
    EXPECT_EQ(none.GetSize(), 0);
}

} // namespace render_object_mesh_baked_lighting_test
