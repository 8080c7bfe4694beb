// The sample game's scene files, as the scene data writer wrote them into the built sample, read
// back through the engine's own loaders from a directory location over that folder: the scene
// with its agents, places, module parents and keys; the meshes with their levels, batches,
// materials, texture slot and vertex layout; the material sets with their compiled variants for
// quality classes 0 and 1; the BC1 texture's one block; the overlay with its sprite sheet; and
// the extra fonts.
#include "GFXDevice_Null.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/EngineTypeRegistration.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/VertexFormats.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "SampleSceneData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sample_scene_files {

namespace S = SampleSceneData;

Color ColorOf(const S::Rgba& c) {
    return Color(c.r, c.g, c.b, c.a);
}

class SampleSceneFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Files name their value types by hash: every type data can name is registered, as the
        // engine's start-up does.
        RegisterEngineTypes();
        PropertySetDescriptions::RegisterPropertySetTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        RegisterRenderTypes();
        RegisterSceneTypes();
        GFXPlatformInitialize(&mDevice);
        mLocation = ResourceConcreteLocation_Directory::CreateForPath(Symbol("<SampleSceneFiles>/"),
                                                                      String(ENGINE_SAMPLE_DIR), false);
        ASSERT_TRUE(mLocation);
        // Searched through the master location, as a game's data is.
        ResourceCreateMasterLocation()->AddChild(Symbol("SampleSceneFiles"), 1000,
                                                 Ptr<ResourceLogicalLocation>(mLocation.Get()));
    }
    void TearDown() override {
        if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
            master->RemoveChild(Symbol("SampleSceneFiles"), Ptr<ResourceLogicalLocation>(mLocation.Get()));
        }
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        GFXPlatformShutdown();
        mLocation = nullptr;
    }

    GFXDevice_Null mDevice;
    std::unique_ptr<HandleObjectCache> mpCache;
    Ptr<ResourceConcreteLocation> mLocation;
};

// Whether the entry's properties name the module file among their parents.
bool Inherits(PropertySet& props, const char* module) {
    for (const auto& parent : props.GetParentList()) {
        if (parent.mhParent.GetObjectName() != nullptr &&
            *parent.mhParent.GetObjectName() == Symbol(module)) {
            return true;
        }
    }
    return false;
}

TEST_F(SampleSceneFilesTest, TheSceneHoldsItsCameraMeshAndTextAgentsAsWritten) {
    Handle<Scene> handle(S::kSceneName);
    Scene* scene = handle.GetObject();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetName(), String(S::kSceneName));
    ASSERT_EQ(scene->GetAgentCount(), 8);

    Scene::AgentInfo* self = scene->FindAgentInfo(Symbol(S::kSceneName));
    ASSERT_NE(self, nullptr);
    const bool* afterEffects = self->mAgentSceneProps.GetKeyValue<bool>(Symbol(S::kAfterEffectsKey), false);
    ASSERT_NE(afterEffects, nullptr);
    EXPECT_FALSE(*afterEffects);

    struct Row {
        const char* mpAgent;
        const float* mpPosition;
        const char* mpModule;
        const char* mpMesh;
        S::Rgba mObjectColor;
    };
    const Row rows[] = {
        {S::kCameraAgent, S::kCameraPosition, "module_camera.prop", nullptr, {}},
        {S::kOpaqueAgent, S::kOpaquePosition, "module_renderable.prop", S::kOpaqueMesh,
         S::kOpaqueObjectColor},
        {S::kAlphaAgent, S::kAlphaPosition, "module_renderable.prop", S::kAlphaMesh, S::kAlphaObjectColor},
        {S::kTexturedAgent, S::kTexturedPosition, "module_renderable.prop", S::kTexturedMesh,
         S::kTexturedObjectColor},
        {S::kFarAgent, S::kFarPosition, "module_renderable.prop", S::kOpaqueMesh, S::kOpaqueObjectColor},
        {S::kCaptionAgent, S::kCaptionPosition, "module_text.prop", nullptr, {}},
        {S::kMarkupAgent, S::kMarkupPosition, "module_text2.prop", nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpAgent);
        Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol(row.mpAgent));
        ASSERT_NE(entry, nullptr);
        PropertySet& props = entry->mAgentSceneProps;
        EXPECT_TRUE(Inherits(props, row.mpModule));
        const LocationInfo* start = props.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, false);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->mInitialLocalTransform.mTrans,
                  Vector3(row.mpPosition[0], row.mpPosition[1], row.mpPosition[2]));
        const bool* visible = props.GetKeyValue<bool>(Scene::kKeyInitialVisibility, false);
        ASSERT_NE(visible, nullptr);
        EXPECT_TRUE(*visible);
        const bool caption = std::string(row.mpAgent) == S::kCaptionAgent;
        if (caption || std::string(row.mpAgent) == S::kMarkupAgent) {
            // The text agents' font, text and reference screen.
            const Handle<Font>* font = props.GetKeyValue<Handle<Font>>(Symbol("Text Font"), false);
            ASSERT_NE(font, nullptr);
            ASSERT_NE(font->GetObjectName(), nullptr);
            EXPECT_EQ(*font->GetObjectName(), Symbol(S::kTestFont));
            const String* string = props.GetKeyValue<String>(Symbol("Text String"), false);
            ASSERT_NE(string, nullptr);
            EXPECT_EQ(*string, String(caption ? S::kCaptionText : S::kMarkupText));
            const Vector2* reference =
                props.GetKeyValue<Vector2>(Symbol("Text Reference Screen Size"), false);
            ASSERT_NE(reference, nullptr);
            EXPECT_EQ(*reference, Vector2(S::kTextReferenceScreenSize[0], S::kTextReferenceScreenSize[1]));
            continue;
        }
        if (row.mpMesh == nullptr) {
            const bool* push = props.GetKeyValue<bool>(Symbol("Camera Push"), false);
            ASSERT_NE(push, nullptr);
            EXPECT_TRUE(*push);
            continue;
        }
        const Handle<D3DMesh>* mesh = props.GetKeyValue<Handle<D3DMesh>>(MeshRenderKeys::kMesh, false);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->GetObjectName(), nullptr);
        EXPECT_EQ(*mesh->GetObjectName(), Symbol(row.mpMesh));
        const Color* color = props.GetKeyValue<Color>(MeshRenderKeys::kObjectColor, false);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(*color, ColorOf(row.mObjectColor));
        const float* alpha = props.GetKeyValue<float>(MeshRenderKeys::kConstantAlpha, false);
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(*alpha, S::kConstantAlpha);
        // Only the far agent scales its level of detail.
        const float* lodScale = props.GetKeyValue<float>(MeshRenderKeys::kLODScale, false);
        if (std::string(row.mpAgent) == S::kFarAgent) {
            ASSERT_NE(lodScale, nullptr);
            EXPECT_EQ(*lodScale, S::kFarLODScale);
            EXPECT_LT(450.0f * S::kFarLODScale, S::kCoarseLODPixelSize);
        } else {
            EXPECT_EQ(lodScale, nullptr);
        }
    }
}

// The alpha square is blended over the opaque one: from the camera's place, looking along its
// forward axis, it lies nearer than the opaque square (so the depth test keeps it where they
// cover each other) and the two cover each other on screen.
TEST_F(SampleSceneFilesTest, TheAlphaSquareLiesBetweenTheCameraAndTheOpaqueSquare) {
    Camera camera;
    const Vector3 eye(S::kCameraPosition[0], S::kCameraPosition[1], S::kCameraPosition[2]);
    camera.SetWorldPosition(eye);
    const Vector3 forward = camera.GetWorldForward();
    ASSERT_NEAR(std::fabs(forward.z), 1.0f, 1e-6f) << "both squares face the camera";
    const auto depthOf = [&](const float position[3]) {
        return Vector3::Dot(Vector3(position[0], position[1], position[2]) - eye, forward);
    };
    const float opaqueDepth = depthOf(S::kOpaquePosition);
    const float alphaDepth = depthOf(S::kAlphaPosition);
    EXPECT_GT(alphaDepth, 0.0f) << "the alpha square is ahead of the camera";
    EXPECT_LT(alphaDepth, opaqueDepth) << "the alpha square is nearer than the opaque one";
    // Each square's extent on screen along x and y (tangents of the view angle).
    for (int axis = 0; axis < 2; ++axis) {
        const auto extent = [&](const float position[3], float depth, float sign) {
            return (position[axis] + sign * S::kQuadHalfSize - S::kCameraPosition[axis]) / depth;
        };
        const float low = std::max(extent(S::kOpaquePosition, opaqueDepth, -1.0f),
                                   extent(S::kAlphaPosition, alphaDepth, -1.0f));
        const float high = std::min(extent(S::kOpaquePosition, opaqueDepth, 1.0f),
                                    extent(S::kAlphaPosition, alphaDepth, 1.0f));
        EXPECT_LT(low, high) << "the squares cover each other along axis " << axis;
    }
}

// Each mesh: one square per level with its own material, the coarser level of the opaque mesh
// taking over below its pixel size; one vertex state of a float3 position and a float2
// texture coordinate (20 bytes) over 4 vertices and 6 16-bit indices.
TEST_F(SampleSceneFilesTest, TheMeshesLoadWithTheirLevelsMaterialsAndLayout) {
    struct Row {
        const char* mpMesh;
        std::vector<const char*> mMaterials;
        bool mbTextured;
    };
    const Row rows[] = {
        {S::kOpaqueMesh, {S::kOpaqueMaterial, S::kOpaqueCoarseMaterial}, false},
        {S::kAlphaMesh, {S::kAlphaMaterial}, false},
        {S::kTexturedMesh, {S::kTexturedMaterial}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpMesh);
        Handle<D3DMesh> handle(row.mpMesh);
        D3DMesh* mesh = handle.GetObject();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->mVersion, D3DMesh::kWrittenVersion);
        EXPECT_EQ(mesh->mName, String(row.mpMesh));
        const K4MeshData& data = mesh->mMeshData;
        EXPECT_EQ(data.Validate(), nullptr);
        EXPECT_EQ(data.mVertexCount, S::kQuadVertexCount);
        ASSERT_EQ(data.mLODs.GetSize(), static_cast<int>(row.mMaterials.size()));
        ASSERT_EQ(data.mMaterials.GetSize(), static_cast<int>(row.mMaterials.size()));
        for (int level = 0; level < data.mLODs.GetSize(); ++level) {
            const K4MeshLOD& lod = data.mLODs[level];
            EXPECT_EQ(lod.mPixelSize, level == 0 ? 0.0f : S::kCoarseLODPixelSize);
            ASSERT_EQ(lod.mBatches[0].GetSize(), 1);
            EXPECT_EQ(lod.mBatches[1].GetSize(), 0);
            const K4MeshBatch& batch = lod.mBatches[0][0];
            EXPECT_EQ(batch.mMaterialIndex, level);
            EXPECT_EQ(batch.mNumIndices, S::kQuadIndexCount);
            EXPECT_EQ(batch.mNumPrimitives, S::kQuadIndexCount / 3);
            EXPECT_EQ(batch.mMaxVertIndex, S::kQuadVertexCount - 1);
            EXPECT_EQ(batch.mTextureIndices.mIndex[0], row.mbTextured ? 0 : -1);
            EXPECT_EQ(batch.mTextureIndices.mIndex[1], -1);
            ASSERT_NE(data.mMaterials[level].mhMaterial.GetObjectName(), nullptr);
            EXPECT_EQ(*data.mMaterials[level].mhMaterial.GetObjectName(), Symbol(row.mMaterials[level]));
        }
        ASSERT_EQ(data.mTextures.GetSize(), row.mbTextured ? 1 : 0);
        if (row.mbTextured) {
            ASSERT_NE(data.mTextures[0].mhTexture.GetObjectName(), nullptr);
            EXPECT_EQ(*data.mTextures[0].mhTexture.GetObjectName(), Symbol(S::kTexture));
        }
        ASSERT_EQ(data.mVertexStates.size(), 1u);
        const K4GFXVertexState* state = data.mVertexStates[0].Get();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mIndexBufferCount, 1u);
        EXPECT_EQ(state->mVertexBufferCount, 1u);
        ASSERT_EQ(state->mAttributeCount, 2u);
        EXPECT_EQ(state->mAttributes[0].mAttribute, eGFXPlatformAttribute_Position);
        EXPECT_EQ(state->mAttributes[0].mBufferOffset, 0);
        EXPECT_EQ(state->mAttributes[1].mAttribute, eGFXPlatformAttribute_TexCoord);
        EXPECT_EQ(state->mAttributes[1].mBufferOffset, 12);
        ASSERT_NE(state->GetVertexBuffer(0), nullptr);
        EXPECT_EQ(state->GetVertexBuffer(0)->mCount, S::kQuadVertexCount);
        EXPECT_EQ(state->GetVertexBuffer(0)->mStride, S::kVertexStride);
        ASSERT_NE(state->GetIndexBuffer(0), nullptr);
        EXPECT_EQ(state->GetIndexBuffer(0)->mCount, S::kQuadIndexCount);
        EXPECT_EQ(state->GetIndexBuffer(0)->mStride, 2u);
    }
}

// Each material: unlit, its blend mode and colour, and one compiled variant per quality class
// (0 and 1) with the variant bit, a "Main" pass and the colour parameter at scalar 0 of the main
// material buffer; the textured one also names the texture in slot 0.
TEST_F(SampleSceneFilesTest, TheMaterialsHoldCompiledDataForQualityClassesZeroAndOne) {
    struct Row {
        const char* mpMaterial;
        S::Rgba mColor;
        int32_t mBlendMode;
        // Blend-mode numbers 0 and 1 fall in blend classes 0 (opaque) and 2 (alpha blend).
        int32_t mBlendClass;
        bool mbTextured;
    };
    const Row rows[] = {
        {S::kOpaqueMaterial, S::kOpaqueColor, S::kOpaqueBlendMode, 0, false},
        {S::kOpaqueCoarseMaterial, S::kOpaqueCoarseColor, S::kOpaqueBlendMode, 0, false},
        {S::kAlphaMaterial, S::kAlphaColor, S::kAlphaBlendMode, 2, false},
        {S::kTexturedMaterial, S::kTexturedColor, S::kOpaqueBlendMode, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpMaterial);
        const Handle<PropertySet> handle(row.mpMaterial);
        PropertySet* set = PropertySet::LoadSet(handle);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(MaterialGetLightModel(set), EnumK4MaterialLightModelType::eMaterialLightModel_Unlit);
        EXPECT_EQ(MaterialGetBlendMode(handle), row.mBlendMode);
        EXPECT_EQ(MaterialBlendClassFromBlendMode(row.mBlendMode), row.mBlendClass);
        // Without a module parent to give it, the set says itself that its instances draw.
        const bool* visible = set->GetKeyValue<bool>(MaterialPropertyKeyGet(eMaterialKey_Visible), false);
        ASSERT_NE(visible, nullptr);
        EXPECT_TRUE(*visible);
        const Color* color = set->GetKeyValue<Color>(Symbol(S::kBaseColorKey), false);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(*color, ColorOf(row.mColor));
        const Handle<K4Texture>* texture = set->GetKeyValue<Handle<K4Texture>>(Symbol(S::kTextureKey), false);
        EXPECT_EQ(texture != nullptr, row.mbTextured);
        if (texture != nullptr) {
            ASSERT_NE(texture->GetObjectName(), nullptr);
            EXPECT_EQ(*texture->GetObjectName(), Symbol(S::kTexture));
        }

        K4MaterialData* data = MaterialGetData(handle);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->mDomain, 0);
        // One variant per material quality class (levels 0, 1 to 3 and 4), so the material binds
        // at every level.
        ASSERT_EQ(data->mCompiledData2.GetSize(), 3);
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(variant);
            const K4MaterialCompiledData& compiled = data->mCompiledData2[variant];
            EXPECT_EQ(compiled.mMaterialQuality, variant);
            EXPECT_EQ(compiled.mFlags.mFlags, 0x6u);
            EXPECT_TRUE(compiled.mMaterialPasses.IsSet(0));
            EXPECT_TRUE(compiled.mMaterialBlendModes.IsSet(static_cast<uint32_t>(row.mBlendClass)));
            // Opaque materials also draw the deferred path's G-buffer pass (2), which lays down
            // the depth their main pass tests.
            const bool opaque = row.mBlendMode == S::kOpaqueBlendMode;
            ASSERT_EQ(compiled.mPasses.GetSize(), opaque ? 2 : 1);
            EXPECT_EQ(compiled.mMaterialPasses.IsSet(2), opaque);
            for (int32_t p = 0; p < compiled.mPasses.GetSize(); ++p) {
                EXPECT_EQ(compiled.mPasses[p].mPassType, p == 0 ? 0 : 2);
                // The pass entry holds the blend class, not the blend-mode number.
                EXPECT_EQ(compiled.mPasses[p].mBlendMode, row.mBlendClass);
            }
            ASSERT_EQ(compiled.mParameters.GetSize(), 1);
            EXPECT_EQ(compiled.mParameters[0].mName, Symbol(S::kBaseColorKey));
            EXPECT_EQ(compiled.mParameters[0].mValueType, 3);
            EXPECT_EQ(compiled.mParameters[0].mScalarOffset, 0);
            EXPECT_EQ(compiled.mParameters[0].mFlags, 0u);
            EXPECT_EQ(compiled.mParameterBufferScalarSize[0], 0u);
            EXPECT_EQ(compiled.mParameterBufferScalarSize[1], 4u);
            ASSERT_EQ(compiled.mTextures.GetSize(), row.mbTextured ? 1 : 0);
            if (row.mbTextured) {
                EXPECT_EQ(compiled.mTextures[0].mName, Symbol(S::kTextureKey));
                EXPECT_EQ(compiled.mTextures[0].mTextureIndex, 0);
                EXPECT_TRUE(compiled.mTextures[0].mTextureTypes.IsSet(0));
            }
        }
    }
}

// The effects variant of the scene: the sample's agents and three more, the decal, inheriting the
// decal module file, with its material and size, the post material's agent, inheriting the
// post-effect module file, and the glowing square; the decal's material is a decal-domain set
// with one emissive pass (16) reading the emissive colour from the main buffer, the post material
// a post-domain set with one post pass (18) of its key reading the tint from the main buffer; the
// glowing square's material an unlit opaque set whose glow intensity follows its colour in the
// main buffer, drawn in its main, G-buffer and glow (5) passes.
TEST_F(SampleSceneFilesTest, TheEffectsSceneAddsADecalAPostMaterialAndAGlowingSquare) {
    Handle<Scene> handle(S::kEffectsSceneName);
    Scene* scene = handle.GetObject();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->GetAgentCount(), 9);
    Scene::AgentInfo* glowEntry = scene->FindAgentInfo(Symbol(S::kGlowAgent));
    ASSERT_NE(glowEntry, nullptr);
    EXPECT_TRUE(Inherits(glowEntry->mAgentSceneProps, "module_renderable.prop"));
    const LocationInfo* glowStart =
        glowEntry->mAgentSceneProps.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, false);
    ASSERT_NE(glowStart, nullptr);
    EXPECT_EQ(glowStart->mInitialLocalTransform.mTrans,
              Vector3(S::kGlowPosition[0], S::kGlowPosition[1], S::kGlowPosition[2]));
    const Handle<D3DMesh>* glowMesh =
        glowEntry->mAgentSceneProps.GetKeyValue<Handle<D3DMesh>>(MeshRenderKeys::kMesh, false);
    ASSERT_NE(glowMesh, nullptr);
    ASSERT_NE(glowMesh->GetObjectName(), nullptr);
    EXPECT_EQ(*glowMesh->GetObjectName(), Symbol(S::kGlowMesh));
    D3DMesh* glowMeshObject = Handle<D3DMesh>(S::kGlowMesh).GetObject();
    ASSERT_NE(glowMeshObject, nullptr);
    ASSERT_EQ(glowMeshObject->mMeshData.mMaterials.GetSize(), 1);
    ASSERT_NE(glowMeshObject->mMeshData.mMaterials[0].mhMaterial.GetObjectName(), nullptr);
    EXPECT_EQ(*glowMeshObject->mMeshData.mMaterials[0].mhMaterial.GetObjectName(), Symbol(S::kGlowMaterial));
    const Handle<PropertySet> glowMaterial(S::kGlowMaterial);
    PropertySet* glowSet = PropertySet::LoadSet(glowMaterial);
    ASSERT_NE(glowSet, nullptr);
    const Color* glowColor = glowSet->GetKeyValue<Color>(Symbol(S::kBaseColorKey), false);
    ASSERT_NE(glowColor, nullptr);
    EXPECT_EQ(*glowColor, ColorOf(S::kGlowColor));
    const float* glowIntensity = glowSet->GetKeyValue<float>(Symbol(S::kGlowIntensityKey), false);
    ASSERT_NE(glowIntensity, nullptr);
    EXPECT_EQ(*glowIntensity, S::kGlowIntensity);
    K4MaterialData* glowData = MaterialGetData(glowMaterial);
    ASSERT_NE(glowData, nullptr);
    EXPECT_EQ(glowData->mDomain, 0);
    ASSERT_EQ(glowData->mCompiledData2.GetSize(), 3);
    for (const K4MaterialCompiledData& compiled : glowData->mCompiledData2) {
        ASSERT_EQ(compiled.mPasses.GetSize(), 3);
        const int32_t passTypes[3] = {0, 2, 5};
        for (int32_t p = 0; p < 3; ++p) {
            EXPECT_EQ(compiled.mPasses[p].mPassType, passTypes[p]);
            EXPECT_EQ(compiled.mPasses[p].mBlendMode, 0);
            EXPECT_EQ(compiled.mPasses[p].mMaterialCrc, 0u);
            EXPECT_TRUE(compiled.mMaterialPasses.IsSet(static_cast<uint32_t>(passTypes[p])));
        }
        ASSERT_EQ(compiled.mParameters.GetSize(), 2);
        EXPECT_EQ(compiled.mParameters[0].mName, Symbol(S::kBaseColorKey));
        EXPECT_EQ(compiled.mParameters[1].mName, Symbol(S::kGlowIntensityKey));
        EXPECT_EQ(compiled.mParameters[1].mValueType, 0);
        EXPECT_EQ(compiled.mParameters[1].mScalarOffset, 4);
        EXPECT_EQ(compiled.mParameterBufferScalarSize[1], 8u);
    }
    Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol(S::kDecalAgent));
    ASSERT_NE(entry, nullptr);
    PropertySet& props = entry->mAgentSceneProps;
    EXPECT_TRUE(Inherits(props, "module_decal.prop"));
    const LocationInfo* start = props.GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, false);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->mInitialLocalTransform.mTrans,
              Vector3(S::kDecalPosition[0], S::kDecalPosition[1], S::kDecalPosition[2]));
    const Handle<PropertySet>* material =
        props.GetKeyValue<Handle<PropertySet>>(Symbol("Decal - Material"), false);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetObjectName(), nullptr);
    EXPECT_EQ(*material->GetObjectName(), Symbol(S::kDecalMaterial));
    const Vector3* size = props.GetKeyValue<Vector3>(Symbol("Decal - Size"), false);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(*size, Vector3(S::kDecalSize[0], S::kDecalSize[1], S::kDecalSize[2]));

    const Handle<PropertySet> decalMaterial(S::kDecalMaterial);
    PropertySet* set = PropertySet::LoadSet(decalMaterial);
    ASSERT_NE(set, nullptr);
    const Color* color = set->GetKeyValue<Color>(Symbol(S::kEmissiveColorKey), false);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(*color, ColorOf(S::kDecalEmissiveColor));
    K4MaterialData* data = MaterialGetData(decalMaterial);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mDomain, 2);
    ASSERT_EQ(data->mCompiledData2.GetSize(), 3);
    for (const K4MaterialCompiledData& compiled : data->mCompiledData2) {
        ASSERT_EQ(compiled.mPasses.GetSize(), 1);
        EXPECT_EQ(compiled.mPasses[0].mPassType, 16);
        EXPECT_EQ(compiled.mPasses[0].mMaterialCrc, 0u);
        ASSERT_EQ(compiled.mParameters.GetSize(), 1);
        EXPECT_EQ(compiled.mParameters[0].mName, Symbol(S::kEmissiveColorKey));
        EXPECT_EQ(compiled.mParameterBufferScalarSize[1], 4u);
    }

    Scene::AgentInfo* postEntry = scene->FindAgentInfo(Symbol(S::kPostAgent));
    ASSERT_NE(postEntry, nullptr);
    EXPECT_TRUE(Inherits(postEntry->mAgentSceneProps, "module_post_effect.prop"));
    const Handle<PropertySet>* postMaterial =
        postEntry->mAgentSceneProps.GetKeyValue<Handle<PropertySet>>(Symbol("Post - Material"), false);
    ASSERT_NE(postMaterial, nullptr);
    ASSERT_NE(postMaterial->GetObjectName(), nullptr);
    EXPECT_EQ(*postMaterial->GetObjectName(), Symbol(S::kPostMaterial));
    const Handle<PropertySet> postHandle(S::kPostMaterial);
    PropertySet* postSet = PropertySet::LoadSet(postHandle);
    ASSERT_NE(postSet, nullptr);
    const Color* tint = postSet->GetKeyValue<Color>(Symbol(S::kPostTintKey), false);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(*tint, ColorOf(S::kPostTint));
    K4MaterialData* postData = MaterialGetData(postHandle);
    ASSERT_NE(postData, nullptr);
    EXPECT_EQ(postData->mDomain, 3);
    ASSERT_EQ(postData->mCompiledData2.GetSize(), 3);
    for (const K4MaterialCompiledData& compiled : postData->mCompiledData2) {
        ASSERT_EQ(compiled.mPasses.GetSize(), 1);
        EXPECT_EQ(compiled.mPasses[0].mPassType, 18);
        EXPECT_EQ(compiled.mPasses[0].mMaterialCrc, S::kPostMaterialKey);
        ASSERT_EQ(compiled.mParameters.GetSize(), 1);
        EXPECT_EQ(compiled.mParameters[0].mName, Symbol(S::kPostTintKey));
    }
}

TEST_F(SampleSceneFilesTest, TheTextureIsOneBC1BlockOfFourByFour) {
    Handle<K4Texture> handle(S::kTexture);
    K4Texture* texture = handle.GetObject();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mSurfaceFormat, eSurface_DXT1);
    EXPECT_EQ(texture->mWidth, S::kTextureSide);
    EXPECT_EQ(texture->mHeight, S::kTextureSide);
    EXPECT_EQ(texture->mNumMipLevels, 1u);
    EXPECT_EQ(texture->mName, String(S::kTexture));
    texture->EnsureFullyLoaded();
    TextureLock lock;
    ASSERT_TRUE(texture->ReadBackSurface(0, 0, lock));
    ASSERT_NE(lock.mpData, nullptr);
    EXPECT_EQ(std::memcmp(lock.mpData, S::kTextureBlock, sizeof(S::kTextureBlock)), 0);
    texture->UnlockSurface(lock);
}

// The overlay names its backdrop, its sprite of the sheet (whose animation shows one cell) and
// its text in the default font; the sheet's texture holds the cells' colours row by row.
TEST_F(SampleSceneFilesTest, TheOverlayHoldsItsBackdropSpriteAndText) {
    RegisterOverlayTypes();
    Handle<K4OverlayData> handle(S::kOverlay);
    K4OverlayData* overlay = handle.GetObject();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(*overlay->mParams.mhBackgroundTexture.GetObjectName(), Symbol(S::kBackdropTexture));
    EXPECT_FLOAT_EQ(overlay->mParams.mFadeTime, S::kOverlayFadeTime);
    ASSERT_EQ(overlay->mSpriteObjects.GetSize(), 1);
    const K4OverlaySpriteParams& sprite = overlay->mSpriteObjects[0].mParams;
    EXPECT_EQ(sprite.mInitialPosition.x, S::kOverlaySpritePosition[0]);
    EXPECT_EQ(sprite.mInitialPosition.y, S::kOverlaySpritePosition[1]);
    EXPECT_EQ(sprite.mAnimation, Symbol(S::kSheetAnimation));
    ASSERT_EQ(overlay->mTextObjects.GetSize(), 1);
    EXPECT_EQ(overlay->mTextObjects[0].mParams.mText, String(S::kOverlayText));
    EXPECT_EQ(*overlay->mTextObjects[0].mParams.mhFont.GetObjectName(), Symbol(S::kDefaultFont));

    ParticleSprite* sheet = sprite.mhSprite.GetObject();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->mTextureX, S::kSheetColumns);
    EXPECT_EQ(sheet->mTextureY, S::kSheetRows);
    EXPECT_EQ(sheet->mBlendMode.mVal, S::kSheetBlendMode);
    EXPECT_EQ(sheet->FindAnimation(Symbol(S::kSheetAnimation)), 0);
    ASSERT_EQ(sheet->mAnimations.GetSize(), 1);
    EXPECT_EQ(sheet->mAnimations[0].mStartFrame, S::kSheetAnimationCell);

    K4Texture* texture = sheet->mhTexture[0].GetObject();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->mSurfaceFormat, eSurface_RGBA8);
    texture->EnsureFullyLoaded();
    TextureLock lock;
    ASSERT_TRUE(texture->ReadBackSurface(0, 0, lock));
    ASSERT_NE(lock.mpData, nullptr);
    // The last texel lies in the last cell, the first in the first.
    const uint8_t* texels = lock.mpData;
    const uint32_t side = S::kSheetTextureSide;
    EXPECT_EQ(std::memcmp(texels, S::kSheetCellColors[0], 4), 0);
    EXPECT_EQ(std::memcmp(texels + (side - 1) * static_cast<uint32_t>(lock.mRowPitch) + (side - 1) * 4,
                          S::kSheetCellColors[3], 4),
              0);
    texture->UnlockSurface(lock);
}

// The bitmap font's two glyphs split its one page; the test font is a runtime font of one size.
TEST_F(SampleSceneFilesTest, TheTestAndBitmapFontsLoad) {
    Handle<Font> bitmapHandle(S::kBitmapFont);
    Font* bitmap = bitmapHandle.GetObject();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_FALSE(bitmap->mIsRuntime);
    EXPECT_EQ(bitmap->mTexturePages.GetSize(), 1);
    EXPECT_EQ(bitmap->mHeight, S::kBitmapFontHeight);
    const Font::GlyphInfo& b = bitmap->FindGlyph('B', 1.0f);
    EXPECT_EQ(b.mGlyph.left, 0.5f);
    EXPECT_EQ(b.mXAdvance, S::kBitmapGlyphAdvance);

    Handle<Font> testHandle(S::kTestFont);
    Font* test = testHandle.GetObject();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->mIsRuntime);
    EXPECT_EQ(test->mBasePointSize, S::kTestFontBaseSize);
    ASSERT_EQ(test->mPreferredPointSizes.GetSize(), 1);
    EXPECT_GT(test->FindGlyph('H', 1.0f).mXAdvance, 0.0f);
}

} // namespace sample_scene_files
