// The mesh object's instance build on the null device, without hand-filled effects: the effect
// each batch gets per pass kind from its material's pass entries, the feature key and the pass
// masks; the batch records and their bindings; the object and material parameter buffers; the
// material and render flags, line-vertex layouts and scene counts of the material layout; the
// texture instances' observation of their textures; the dependency request; and a batch built
// this way drawing through SubmitMeshBatch.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/AgentResourceContext.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "RenderObjectTestSupport.h"

#include "GFXDevice_Null.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mesh_batch_effects_test {

using TSI = RenderObject_Mesh::TriangleSetInstance;

// One pass entry of a material variant.
struct PassEntry {
    int32_t mKind;
    int32_t mBlendClass;
    uint64_t mCrc;
};

// What a test material's variant holds.
struct MaterialSpec {
    std::vector<PassEntry> mPasses;
    uint32_t mFlags = 0x4;
    uint32_t mSceneTextures = 0;
    uint32_t mBufferSizes[2] = {};
};

// One batch of a test mesh: its material index and texture slots.
struct BatchSpec {
    int32_t mMaterial = 0;
    int32_t mTextures[2] = {-1, -1};
    uint32_t mStart = 0;
    uint32_t mPrimitives = 1;
    uint32_t mAdjacency = 0;
    uint32_t mBase = 0;
};

class MeshBatchEffectsTest : public render_object_test::RenderSceneFixture {
protected:
    void SetUp() override {
        RenderSceneFixture::SetUp();
        RegisterRenderTypes();
        MaterialDescriptionTablesInitialize();
        EffectParameterTableInitialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        // The feature table as start-up fills it: the keys below are resolved through it
        // (without it, every feature would pass whatever the lighting version).
        EffectTables::Initialize();
        // The preference values exist from start-up on; the first use makes them and pushes
        // their copies into the render library, which would undo a test's change to a copy
        // made before (a mesh's light groups read a preference while it builds).
        PreferenceBoundValues::Get();
        RenderPreferenceValues::Reset();
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        ASSERT_TRUE(JobScheduler::Create(2));
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        LoadPackage();
        // The scene's shader preload asks the cache for nothing these meshes list.
        mpScene->SetPreloadShaders(false);
        Ptr<Scene> scene(mpScene.get());
        mpMesh = new RenderObject_Mesh(scene);
        HandleObjectCache::SetCachedObject(Symbol("agent.prop"), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        mpAgent = std::make_unique<Agent>(false);
        mpAgent->SetProperties(Handle<PropertySet>("agent.prop"), Handle<PropertySet>());
        mpMesh->AttachToAgent(mpAgent.get());
        HandleObjectCache::SetCachedObject(Symbol("t.d3dtx"), new K4Texture,
                                           GetMetaClassDescription<K4Texture>());
    }
    void TearDown() override {
        delete mpMesh;
        mpAgent.reset();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        PreferenceBoundValues::Get().mCameraInputGate.Adopt(false);
        RenderObject_Mesh::SetCameraInputSwitch(false);
        RenderPreferenceValues::Reset();
        RenderConfig::ClearTestAnswers();
        RenderSceneFixture::TearDown();
    }

    // One program for the effect type of every mesh pass kind.
    void LoadPackage() {
        ShaderPackageWriter::Package package = render_object_test::MakePassKindPackage(0);
        for (int32_t kind = 0; kind < TSI::kPassKindCount; ++kind) {
            package.mPrograms[static_cast<size_t>(kind)].mEffectType =
                static_cast<uint32_t>(MaterialPassGet(kind).mEffectType);
        }
        // The main effect of a batch with a first texture.
        ShaderPackageWriter::Program textured = package.mPrograms[0];
        textured.mFeatures[0] = 0x10;
        package.mPrograms.push_back(textured);
        ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    }

    static void MakeMaterial(const char* name, const MaterialSpec& spec) {
        K4MaterialData data;
        K4MaterialCompiledData* compiled = render_object_test::AppendBindableVariant(data);
        compiled->mFlags.mFlags = spec.mFlags;
        compiled->mSceneTextures.mWords[0] = spec.mSceneTextures;
        compiled->mParameterBufferScalarSize[0] = spec.mBufferSizes[0];
        compiled->mParameterBufferScalarSize[1] = spec.mBufferSizes[1];
        for (const PassEntry& entry : spec.mPasses) {
            K4MaterialPassData* pass = compiled->mPasses.AppendDefault();
            pass->mPassType = entry.mKind;
            pass->mBlendMode = entry.mBlendClass;
            pass->mMaterialCrc = entry.mCrc;
        }
        HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet,
                                           GetMetaClassDescription<PropertySet>());
        render_object_test::SetMaterialData(PropertySet::LoadSet(Handle<PropertySet>(name)), data);
    }
    // A mesh with the named materials, one texture ("t.d3dtx") and levels of the given batches
    // (list 0; list 1 gets levels[l][0] again as its one shadow batch).
    static D3DMesh* MakeMesh(const char* name, const std::vector<const char*>& materials,
                             const std::vector<std::vector<BatchSpec>>& levels) {
        auto* mesh = new D3DMesh;
        HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
        for (const char* material : materials) {
            K4MeshMaterial* entry = mesh->mMeshData.mMaterials.AppendDefault();
            entry->mhMaterial = Handle<PropertySet>(material);
            entry->mBaseMaterialName = Symbol(material);
        }
        K4MeshTexture* texture = mesh->mMeshData.mTextures.AppendDefault();
        texture->mhTexture = Handle<K4Texture>("t.d3dtx");
        texture->mTextureType = 0;
        for (const std::vector<BatchSpec>& level : levels) {
            K4MeshLOD* lod = mesh->mMeshData.mLODs.AppendDefault();
            for (int32_t list = 0; list < 2; ++list) {
                for (size_t b = 0; b < (list == 0 ? level.size() : 1); ++b) {
                    const BatchSpec& spec = level[b];
                    K4MeshBatch* batch = lod->mBatches[list].AppendDefault();
                    batch->mMaterialIndex = spec.mMaterial;
                    batch->mTextureIndices.mIndex[0] = spec.mTextures[0];
                    batch->mTextureIndices.mIndex[1] = spec.mTextures[1];
                    batch->mStartIndex = spec.mStart;
                    batch->mNumPrimitives = spec.mPrimitives;
                    batch->mNumIndices = spec.mPrimitives * 3;
                    batch->mAdjacencyStartIndex = spec.mAdjacency;
                    batch->mBaseIndex = spec.mBase;
                    batch->mMaxVertIndex = 23;
                    batch->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 2.0f);
                }
            }
        }
        mesh->mMeshData.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 2.0f);
        mesh->mMeshData.mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
        mesh->mMeshData.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
        return mesh;
    }
    // Rebuilds the instances for the mesh named name.
    void Build(const char* name) {
        mpMesh->mhMesh = Handle<D3DMesh>(name);
        mpMesh->mbPreparedToDraw = false;
        ASSERT_TRUE(mpMesh->EnsureMeshInstances(false));
    }
    K4MaterialInstance& Material(size_t index = 0) { return mpMesh->mMaterialInstances[index]->mInstance; }
    RenderObject_Mesh::MeshInstance& Instance() { return *mpMesh->mMeshInstanceList[0]; }
    TSI& Batch(int32_t list = 0, size_t index = 0, size_t level = 0) {
        return Instance().mLODs[level].mBatchInstances[list][index];
    }
    void SetBlendMode(int32_t mode, size_t material = 0) {
        Material(material).OnBlendMode(mode);
        Material(material).Update(nullptr, nullptr, 0, 0);
    }
    void Select(bool lightMap = false) {
        mpMesh->SelectBatchEffects(RenderObject_Mesh::EffectQualityOf(mpMesh->mQualityLevel), lightMap);
    }
    // The pass kinds whose effect is set on batch, as bits.
    static uint32_t EffectBits(const TSI& batch) {
        uint32_t bits = 0;
        for (int32_t kind = 0; kind < TSI::kPassKindCount; ++kind) {
            if (batch.mEffects[kind] != nullptr) {
                bits |= 1u << kind;
            }
        }
        return bits;
    }

    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    RenderObject_Mesh* mpMesh = nullptr;
    std::unique_ptr<Agent> mpAgent;
};

// Per blend mode and shadow casting: the pass kinds whose entries match the blend class of the
// material's blend mode get effects of their pass's effect type; kind 6 only with shadow
// casting; kinds 12 and above and the line-generation pass (an effect type not used on this
// platform) never; the masks follow.
TEST_F(MeshBatchEffectsTest, EffectsPerBlendModeAndPass) {
    MaterialSpec spec;
    spec.mPasses = {{0, 0, 11}, {1, 0, 12}, {6, 0, 13}, {7, 0, 14}, {9, 0, 15}, {12, 0, 16}, // opaque
                    {0, 2, 21}, {5, 2, 22}, {6, 2, 23},                                      // alpha blend
                    {0, 1, 31}, {8, 1, 32},                                                  // alpha test
                    {2, 3, 41}};                                                             // test + blend
    MakeMaterial("m.prop", spec);
    MakeMesh("a.d3dmesh", {"m.prop"}, {{BatchSpec()}});
    Build("a.d3dmesh");
    struct Case {
        const char* mName;
        int32_t mBlend;
        bool mbShadowCast;
        uint32_t mEffects;
    };
    const Case cases[] = {
        {"normal", 0, false, 0x83},
        {"normal, casting shadows", 0, true, 0xC3},
        {"alpha", 1, true, 0x61},
        {"alpha, no shadows", 1, false, 0x21},
        {"multiply (alpha test class)", 3, true, 0x101},
        {"alpha-test blend class", 2, true, 0x4},
        {"alpha test of a later kind", 13, false, 0x101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SetBlendMode(c.mBlend);
        Material().OnStateFlag(K4MaterialInstance::eState_ShadowCast, c.mbShadowCast);
        mpMesh->SetDirtyFlags(0x20, 2);
        Select();
        for (int32_t list = 0; list < 2; ++list) {
            const TSI& batch = Batch(list);
            EXPECT_EQ(EffectBits(batch), c.mEffects) << "list " << list;
            for (int32_t kind = 0; kind < TSI::kPassKindCount; ++kind) {
                if (batch.mEffects[kind] != nullptr) {
                    EXPECT_EQ(static_cast<int32_t>(batch.mEffects[kind]->mEffectType),
                              static_cast<int32_t>(MaterialPassGet(kind).mEffectType));
                }
            }
        }
        EXPECT_EQ(Instance().mPassMask, c.mEffects);
        EXPECT_EQ(mpMesh->mPassMask, c.mEffects);
        EXPECT_EQ(mpMesh->mRenderDirty & 0x20u, 0u);
    }
    // The entry's material feature bits select the effect.
    SetBlendMode(0);
    Select();
    EXPECT_EQ(Batch().mEffects[TSI::eEffect_Main]->mMaterialKey, 11u);
    EXPECT_EQ(Batch().mEffects[TSI::eEffect_Outline]->mMaterialKey, 14u);
}

// A batch whose material has no bound variant, or whose material index is unmapped, gets no
// effects and adds nothing to the masks; the effects chosen before are dropped.
TEST_F(MeshBatchEffectsTest, ABatchWithoutAMaterialVariantGetsNoEffects) {
    MaterialSpec spec;
    spec.mPasses = {{0, 0, 1}};
    MakeMaterial("m.prop", spec);
    BatchSpec unmapped;
    unmapped.mMaterial = 7;
    MakeMesh("a.d3dmesh", {"m.prop"}, {{BatchSpec(), unmapped}});
    Build("a.d3dmesh");
    Select();
    EXPECT_EQ(EffectBits(Batch(0, 0)), 0x1u);
    EXPECT_EQ(EffectBits(Batch(0, 1)), 0u);
    Material().Teardown();
    Select();
    EXPECT_EQ(EffectBits(Batch(0, 0)), 0u);
    EXPECT_EQ(mpMesh->mPassMask, 0u);
}

// The feature key: the batch's texture slots (the second one's feature only at the older light
// model's lighting version), and the light-map texture feature for a level
// with a light map of a mesh with the light-map stream while light-map features are on. The
// mesh-batch preference (on by default) adds 0x100 to every key.
TEST_F(MeshBatchEffectsTest, FeatureKeyFromTextureSlotsAndLightMaps) {
    MaterialSpec spec;
    spec.mPasses = {{0, 0, 1}};
    MakeMaterial("m.prop", spec);
    struct Case {
        const char* mName;
        int32_t mFirst;
        int32_t mSecond;
        bool mbLightMapFeatures;
        bool mbStream6;
        bool mbHasLightmap;
        uint32_t mKey;
    };
    const Case cases[] = {
        {"no textures", -1, -1, false, false, false, 0x0},
        {"first texture", 0, -1, false, false, false, 0x10},
        // The second slot's feature (the static shadow texture) belongs to the older light
        // model only: at this lighting version it is resolved away.
        {"two textures", 0, 0, false, false, false, 0x10},
        {"light map", -1, -1, true, true, true, 0x10},
        {"light map without the stream", -1, -1, true, false, true, 0x0},
        {"light map the level lacks", -1, -1, true, true, false, 0x0},
        {"light-map features off", -1, -1, false, true, true, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        BatchSpec batch;
        batch.mTextures[0] = c.mFirst;
        batch.mTextures[1] = c.mSecond;
        const std::string name = std::string(c.mName) + ".d3dmesh";
        D3DMesh* mesh = MakeMesh(name.c_str(), {"m.prop"}, {{batch}});
        if (c.mbStream6) {
            mesh->mMeshData.mVertexStreams.Set(6);
        }
        Build(name.c_str());
        Instance().mLODs[0].mbHasLightmap = c.mbHasLightmap;
        Select(c.mbLightMapFeatures);
        EXPECT_EQ(Batch().mFeatureKey[0], c.mKey | 0x100u);
        EXPECT_EQ(Batch().mFeatureKey[1], 0u);
        EXPECT_EQ(mpMesh->mbLightMapFeatures, c.mbLightMapFeatures);
    }
}

// The batch records: one per batch instance in the order level, list 0, list 1, batch, each at
// a 64-word boundary, holding the batch's index in its list, start index, primitives,
// adjacency start and base index; each batch instance binds type 23 to its record. The
// object parameters are made once, sized for type 3 and rewritten whole.
TEST_F(MeshBatchEffectsTest, BatchRecordsAndTheirBindings) {
    MakeMaterial("m.prop", MaterialSpec());
    BatchSpec a{0, {-1, -1}, 3, 5, 7, 9};
    BatchSpec b{0, {0, -1}, 30, 50, 70, 90};
    BatchSpec c{0, {-1, -1}, 100, 200, 300, 400};
    MakeMesh("a.d3dmesh", {"m.prop"}, {{a, b}, {c}});
    Build("a.d3dmesh");
    K4EffectParameterBuffer* buffer = mpMesh->mpBatchParameters.Get();
    ASSERT_NE(buffer, nullptr);
    const int32_t typeWords = EffectParameterGetDesc(23).mSize;
    const uint64_t stride = (static_cast<uint64_t>(typeWords < 5 ? 5 : typeWords) + 63) / 64 * 64;
    // Level 0: a, b, shadow a; level 1: c, shadow c.
    struct Expected {
        size_t mLevel;
        int32_t mList;
        size_t mIndex;
        uint32_t mWords[5];
    };
    const Expected records[] = {
        {0, 0, 0, {0, 3, 5, 7, 9}},         {0, 0, 1, {1, 30, 50, 70, 90}},     {0, 1, 0, {0, 3, 5, 7, 9}},
        {1, 0, 0, {0, 100, 200, 300, 400}}, {1, 1, 0, {0, 100, 200, 300, 400}},
    };
    ASSERT_EQ(static_cast<uint64_t>(buffer->GetSizeWords()), stride * std::size(records));
    EXPECT_EQ(buffer->GetUsage(), K4EffectParameterBuffer::eUsage_Fixed);
    const auto* words = reinterpret_cast<const uint32_t*>(buffer->GetCPUCopy());
    ASSERT_NE(words, nullptr);
    for (size_t r = 0; r < std::size(records); ++r) {
        SCOPED_TRACE(r);
        const Expected& e = records[r];
        for (int32_t w = 0; w < 5; ++w) {
            EXPECT_EQ(words[r * stride + static_cast<size_t>(w)], e.mWords[w]) << "word " << w;
        }
        EffectParameterGroup* group = Batch(e.mList, e.mIndex, e.mLevel).mpParameters;
        ASSERT_NE(group, nullptr);
        const EffectParameterGroup::Entry* entry = group->FindEntry(23);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mKind, eEffectBinding_ConstantRange);
        EXPECT_EQ(group->GetSlot(*entry).mFirst, reinterpret_cast<uintptr_t>(buffer));
        EXPECT_EQ(group->GetSlot(*entry).mSecond, r * stride);
    }
    K4EffectParameterBuffer* object = mpMesh->mpObjectParameters.Get();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetSizeWords(), EffectParameterGetDesc(3).mSize);
    EXPECT_EQ(object->GetUsage(), K4EffectParameterBuffer::eUsage_Rewritten);
    // A rebuild (here of an instance that was released) replaces the batch records (a new buffer, which the
    // new batch groups bind) and keeps the object parameters. The old buffer is held here so that its address
    // cannot be reused by the new one.
    Ptr<K4EffectParameterBuffer> old;
    old = buffer;
    mpMesh->ReleaseMeshInstance(Instance());
    Build("a.d3dmesh");
    EXPECT_EQ(mpMesh->mpObjectParameters.Get(), object);
    K4EffectParameterBuffer* rebuilt = mpMesh->mpBatchParameters.Get();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, buffer);
    const EffectParameterGroup* group = Batch(0, 0, 0).mpParameters;
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->FindEntry(23), nullptr);
    EXPECT_EQ(group->GetSlot(*group->FindEntry(23)).mFirst, reinterpret_cast<uintptr_t>(rebuilt));
}

// Without a present mesh there are no instances and no batch records; the object parameters
// are still made. A mesh whose load failed makes the answer false.
TEST_F(MeshBatchEffectsTest, NoMeshNoBatchRecords) {
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        mpMesh->mhMesh = failed ? Handle<D3DMesh>("missing.d3dmesh") : Handle<D3DMesh>();
        mpMesh->mbPreparedToDraw = false;
        if (failed) {
            EXPECT_EQ(mpMesh->mhMesh.GetObject(), nullptr);
        }
        EXPECT_EQ(mpMesh->EnsureMeshInstances(false), !failed);
        EXPECT_TRUE(mpMesh->mMeshInstanceList.empty());
        EXPECT_EQ(mpMesh->mpBatchParameters.Get(), nullptr);
        EXPECT_NE(mpMesh->mpObjectParameters.Get(), nullptr);
    }
}

// The material layout: constant sections at 64-word boundaries of one buffer in material order,
// types 28 and 29 of each material's group bound to them; the groups live in the object's
// parameter data.
TEST_F(MeshBatchEffectsTest, MaterialSectionsAreLaidOutAndBound) {
    MaterialSpec first;
    first.mFlags = 0x4 | 0x1 | 0x2;
    first.mBufferSizes[0] = 10;
    first.mBufferSizes[1] = 70;
    MaterialSpec second;
    second.mFlags = 0x4 | 0x2;
    second.mBufferSizes[1] = 5;
    MakeMaterial("m1.prop", first);
    MakeMaterial("m2.prop", second);
    BatchSpec other;
    other.mMaterial = 1;
    MakeMesh("a.d3dmesh", {"m1.prop", "m2.prop"}, {{BatchSpec(), other}});
    Build("a.d3dmesh");
    ASSERT_EQ(mpMesh->mMaterialInstances.size(), 2u);
    K4EffectParameterBuffer* sections = mpMesh->mpMaterialParameters.Get();
    ASSERT_NE(sections, nullptr);
    // 10 -> 64 words, 70 -> 128, 0 -> 0, 5 -> 64.
    EXPECT_EQ(sections->GetSizeWords(), 256);
    EXPECT_EQ(sections->GetUsage(), K4EffectParameterBuffer::eUsage_Updated);
    struct Binding {
        size_t mMaterial;
        int32_t mId;
        int32_t mKind;
        uint64_t mOffset;
    };
    const Binding bindings[] = {
        {0, 28, eEffectBinding_ConstantRange, 0},
        {0, 29, eEffectBinding_ConstantRange, 64},
        {1, 28, eEffectBinding_None, 0},
        {1, 29, eEffectBinding_ConstantRange, 192},
    };
    const auto* data = static_cast<const uint8_t*>(mpMesh->mMaterialParameterData.GetData());
    for (const Binding& b : bindings) {
        SCOPED_TRACE(std::to_string(b.mMaterial) + "/" + std::to_string(b.mId));
        EffectParameterGroup* group = Material(b.mMaterial).GetParameterGroup();
        ASSERT_NE(group, nullptr);
        const auto* at = reinterpret_cast<const uint8_t*>(group);
        EXPECT_TRUE(at >= data && at < data + mpMesh->mMaterialParameterData.GetDataSize());
        EXPECT_EQ(group->GetKind(b.mId), b.mKind);
        if (const EffectParameterGroup::Entry* entry = group->FindEntry(b.mId)) {
            EXPECT_EQ(group->GetSlot(*entry).mFirst, reinterpret_cast<uintptr_t>(sections));
            EXPECT_EQ(group->GetSlot(*entry).mSecond, b.mOffset);
        }
    }
    // A new layout replaces the section buffer; the owners receive the material instances.
    sections->AdjustRefCount(1);
    Set<const void*> owners;
    mpMesh->LayOutMaterialParameters(nullptr, Handle<PropertySet>(), &owners);
    EXPECT_NE(mpMesh->mpMaterialParameters.Get(), nullptr);
    EXPECT_NE(mpMesh->mpMaterialParameters.Get(), sections);
    EXPECT_EQ(sections->GetRefCount(), 1);
    sections->AdjustRefCount(-1);
    EXPECT_EQ(owners.size(), 2u);
    EXPECT_TRUE(owners.contains(&Material(0)));
}

// Material flags, the mesh instance's render flags, the levels' line-vertex layouts and the
// scene counts the materials' variants ask for.
TEST_F(MeshBatchEffectsTest, MaterialFlagsLineLayoutsAndSceneCounts) {
    struct Case {
        const char* mName;
        bool mbLinePass;
        bool mbDrawLines;
        uint32_t mFlags;
        uint32_t mSceneTextures;
        uint32_t mRenderFlags;
        int32_t mAttributes;
        uint32_t mSceneCounts;
    };
    const Case cases[] = {
        {"plain", false, true, 0x4, 0, 0, 0, 0},
        {"line material", true, true, 0x4, 0, 0x200, 2, 0},
        {"line material, lines off", true, false, 0x4, 0, 0x200, 0, 0},
        {"flag 0x10000", false, true, 0x4 | 0x10000, 0, 0, 0, 0x1},
        {"scene texture 2", false, true, 0x4, 0x2, 0, 0, 0x1},
        {"scene texture 1", false, true, 0x4, 0x1, 0, 0, 0x4},
        {"both scene textures", false, true, 0x4, 0x3, 0, 0, 0x5},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        MaterialSpec spec;
        spec.mPasses = {{0, 0, 1}};
        if (c.mbLinePass) {
            spec.mPasses.push_back({9, 0, 2});
        }
        spec.mFlags = c.mFlags;
        spec.mSceneTextures = c.mSceneTextures;
        const std::string material = "m" + std::to_string(n) + ".prop";
        const std::string mesh = "a" + std::to_string(n++) + ".d3dmesh";
        MakeMaterial(material.c_str(), spec);
        MakeMesh(mesh.c_str(), {material.c_str()}, {{BatchSpec()}, {BatchSpec()}});
        mpMesh->mbDrawLines = c.mbDrawLines;
        Build(mesh.c_str());
        EXPECT_EQ(mpMesh->mMaterialInstances[0]->mMaterialFlags, c.mRenderFlags);
        EXPECT_EQ(Instance().mRenderFlags, c.mRenderFlags);
        EXPECT_EQ(mpMesh->mMaterialFlags, c.mRenderFlags);
        for (const RenderObject_Mesh::MeshLODInstance& level : Instance().mLODs) {
            const MeshLineVertexDescription& lines = level.mLineVertexDescription;
            EXPECT_EQ(lines.mAttributeCount, c.mAttributes);
            if (c.mAttributes == 2) {
                // Four 16-bit floats and four 32-bit floats.
                EXPECT_EQ(lines.mVertexSize, 24u);
                EXPECT_EQ(lines.mAttributes[0].mFormat, 6);
                EXPECT_EQ(lines.mAttributes[0].mAttribute, eGFXPlatformAttribute_Position);
                EXPECT_EQ(lines.mAttributes[0].mAttributeIndex, 0);
                EXPECT_EQ(lines.mAttributes[1].mFormat, 4);
                EXPECT_EQ(lines.mAttributes[1].mAttribute, eGFXPlatformAttribute_TexCoord);
                EXPECT_EQ(lines.mAttributes[1].mAttributeIndex, 7);
            } else {
                EXPECT_EQ(lines.mVertexSize, 0u);
            }
        }
        EXPECT_EQ(mpMesh->mSceneCountFlags, c.mSceneCounts);
    }
}

// A mesh object built through the real instance build draws: its opaque batch's main draw
// carries the program of the main pass's effect type, and the batch's texture is bound through
// its texture instance, which observes the texture from then on.
TEST_F(MeshBatchEffectsTest, ABuiltMeshSubmitsDraws) {
    MaterialSpec spec;
    spec.mPasses = {{0, 0, 0}, {6, 0, 0}};
    MakeMaterial("m.prop", spec);
    BatchSpec batch;
    batch.mTextures[0] = 0;
    batch.mPrimitives = 12;
    MakeMesh("a.d3dmesh", {"m.prop"}, {{batch}});
    RenderPreferenceValues::SetMeshBatchFeature(false);
    Build("a.d3dmesh");
    Material().OnStateFlag(K4MaterialInstance::eState_Visible, true);
    Material().OnStateFlag(K4MaterialInstance::eState_AllTexturesAvailable, true);
    // Effect quality 0: the quality the package's programs are for.
    mpMesh->SelectBatchEffects(0, false);
    ASSERT_NE(Batch().mEffects[TSI::eEffect_Main], nullptr);

    LinearHeap heap(0x10000);
    RenderSceneViewDescription description;
    description.mViewKind = 0;
    RenderSceneView view(heap, description);
    for (int32_t id = 0; id < eRenderPass_None; ++id) {
        RenderPassDescription pass;
        pass.mPassId = id;
        view.AddPass(pass);
    }
    MeshDrawView drawView;
    drawView.mpView = &view;
    drawView.mPassTypeBits = view.GetPassMask();
    drawView.mDistance = 10.0f;
    K4GFXVertexState vertexState;
    RenderObjectFrameParams frame;
    MeshLightData light;
    RenderObject_Mesh::MeshInstance& instance = Instance();
    const K4MeshLOD& lod = instance.GetLoadedMesh()->mMeshData.mLODs[0];
    const EffectParameterSet noLevelParameters;
    RenderObject_Mesh::BatchListDraw listDraw;
    listDraw.mpFrame = &frame;
    listDraw.mpMesh = instance.GetLoadedMesh();
    listDraw.mpVertexState = &vertexState;
    listDraw.mpMeshInstance = &instance;
    listDraw.mpLODInstance = &instance.mLODs[0];
    listDraw.mpLODParameters = &noLevelParameters;
    listDraw.mpLightData = &light;
    listDraw.mpViews = &drawView;
    listDraw.mViewCount = 1;
    listDraw.mPassMask = 0xFFFFFFFFu;
    mpMesh->SubmitMeshBatch(listDraw, 0, lod.mBatches[0][0], Batch());
    int32_t mainDraws = 0;
    for (int32_t id = 0; id < eRenderPass_None; ++id) {
        const RenderPass* pass = view.GetPass(id);
        for (const RenderDraw* draw = pass != nullptr ? pass->GetDrawList().mpDraws : nullptr;
             draw != nullptr; draw = draw->mpNext) {
            ASSERT_NE(draw->mpProgram, nullptr);
            if (static_cast<int32_t>(draw->mpProgram->mpEffect->mEffectType) ==
                static_cast<int32_t>(MaterialPassGet(TSI::eEffect_Main).mEffectType)) {
                EXPECT_EQ(id, eRenderPass_Main_AfterSSLines);
                ++mainDraws;
            }
        }
    }
    EXPECT_EQ(mainDraws, 1);
    auto* texture = static_cast<K4Texture*>(Handle<K4Texture>("t.d3dtx").GetObject());
    EXPECT_EQ(mpMesh->mTextureInstances[0].mpObservedTexture, texture);
    EXPECT_EQ(Batch().mpParameters->GetKind(kMeshBatchFirstTextureParam), eEffectBinding_Texture);
}

// A texture instance observes its texture once asked for it: the texture going away forgets it
// and marks the bindings dirty; a new texture unregisters from the old one.
TEST_F(MeshBatchEffectsTest, TextureInstancesObserveTheirTextures) {
    MakeMaterial("m.prop", MaterialSpec());
    MakeMesh("a.d3dmesh", {"m.prop"}, {{BatchSpec()}});
    Build("a.d3dmesh");
    ASSERT_EQ(mpMesh->mTextureInstances.size(), 1u);
    RenderObject_Mesh::TextureInstance& entry = mpMesh->mTextureInstances[0];
    auto* texture = static_cast<K4Texture*>(Handle<K4Texture>("t.d3dtx").GetObject());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(entry.GetTexture(), texture);
    EXPECT_EQ(entry.GetTexture(), texture);
    EXPECT_EQ(texture->mChangeCallbacks.GetNumCallbacks(), 1u);

    // The same resource again changes nothing.
    mpMesh->ClearDirtyFlags(0xFFFFFFFFu);
    entry.SetTexture(Handle<K4Texture>("t.d3dtx"));
    EXPECT_EQ(entry.mpObservedTexture, texture);
    EXPECT_EQ(mpMesh->mRenderDirty, 0u);

    // Another texture: the old one is let go, the object marked 0x1C.
    HandleObjectCache::SetCachedObject(Symbol("u.d3dtx"), new K4Texture,
                                       GetMetaClassDescription<K4Texture>());
    entry.SetTexture(Handle<K4Texture>("u.d3dtx"));
    EXPECT_EQ(entry.mpObservedTexture, nullptr);
    EXPECT_EQ(texture->mChangeCallbacks.GetNumCallbacks(), 0u);
    EXPECT_EQ(mpMesh->mRenderDirty & 0x1Cu, 0x1Cu);

    // The observed texture goes away: forgotten, bindings dirty in the object and its batches.
    auto* second = static_cast<K4Texture*>(Handle<K4Texture>("u.d3dtx").GetObject());
    EXPECT_EQ(entry.GetTexture(), second);
    mpMesh->ClearDirtyFlags(0xFFFFFFFFu);
    Batch().mDirtyFlags = 0;
    second->mChangeCallbacks.Call(second, GetMetaClassDescription<K4Texture>());
    EXPECT_EQ(entry.mpObservedTexture, nullptr);
    EXPECT_EQ(second->mChangeCallbacks.GetNumCallbacks(), 0u);
    EXPECT_EQ(mpMesh->mRenderDirty & 0x4u, 0x4u);
    EXPECT_EQ(Batch().mDirtyFlags & TSI::kDirtyTextureBindings, TSI::kDirtyTextureBindings);

    // Emptying the table unregisters what is observed.
    EXPECT_EQ(entry.GetTexture(), second);
    mpMesh->ClearTextureInstances();
    EXPECT_EQ(second->mChangeCallbacks.GetNumCallbacks(), 0u);
}

// A texture its owner drops (the cache's destroy operation) or deletes on the main thread
// while observed tells its instances before it goes.
TEST_F(MeshBatchEffectsTest, AGoneTextureIsForgotten) {
    MakeMaterial("m.prop", MaterialSpec());
    MakeMesh("a.d3dmesh", {"m.prop"}, {{BatchSpec()}});
    Build("a.d3dmesh");
    RenderObject_Mesh::TextureInstance& entry = mpMesh->mTextureInstances[0];
    entry.mhTexture = Handle<K4Texture>();
    for (const bool dropped : {true, false}) {
        SCOPED_TRACE(dropped);
        auto* texture = new K4Texture;
        texture->mChangeCallbacks.AddCallback(
            MakeMethodDelegate(&entry, &RenderObject_Mesh::TextureInstance::OnTextureChanged));
        entry.mpObservedTexture = texture;
        mpMesh->ClearDirtyFlags(0xFFFFFFFFu);
        if (dropped) {
            Meta::DestroyResourceObject(texture, GetMetaClassDescription<K4Texture>());
        } else {
            delete texture;
        }
        EXPECT_EQ(entry.mpObservedTexture, nullptr);
        EXPECT_EQ(entry.GetTexture(), nullptr);
        EXPECT_EQ(mpMesh->mRenderDirty & 0x4u, 0x4u);
    }
}

// The camera-input switch is on only when asked for and the preference gate is open.
TEST_F(MeshBatchEffectsTest, CameraInputSwitchFollowsTheGate) {
    struct Case {
        bool mbGate;
        bool mbOn;
        bool mbExpected;
    };
    const Case cases[] = {
        {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        PreferenceBoundValues::Get().mCameraInputGate.Adopt(c.mbGate);
        ASSERT_EQ(RenderPreferences::GetCameraInputGate(), c.mbGate);
        RenderObject_Mesh::SetCameraInputSwitch(c.mbOn);
        EXPECT_EQ(RenderObject_Mesh::GetCameraInputSwitch(), c.mbExpected) << c.mbGate << c.mbOn;
    }
}

// The dependency request builds the instances, records each mesh with its cache record when
// mesh visibility is asked for, and lets each mesh add its own dependencies.
TEST_F(MeshBatchEffectsTest, DependencyRequestRecordsTheMeshes) {
    MakeMaterial("m.prop", MaterialSpec());
    MakeMesh("a.d3dmesh", {"m.prop"}, {{BatchSpec()}});
    mpMesh->mhMesh = Handle<D3DMesh>("a.d3dmesh");
    for (const bool visibility : {true, false}) {
        SCOPED_TRACE(visibility);
        mpMesh->mbPreparedToDraw = false;
        Meta::AgentResourceContext context;
        context.mOptions = visibility ? Meta::AgentResourceContext::eOption_MeshVisibility : 0;
        context.mbVisible = true;
        EXPECT_EQ(Meta::PerformOperation(mpMesh, GetMetaClassDescription<RenderObject_Mesh>(), nullptr,
                                         MetaOperation_CollectDependentResources, &context),
                  MetaOpResult_Succeed);
        EXPECT_TRUE(mpMesh->mbPreparedToDraw);
        const Meta::DependentResource* found = nullptr;
        for (const Meta::DependentResource& resource : context.mResources) {
            if (resource.mResourceName == Symbol("a.d3dmesh")) {
                found = &resource;
            }
        }
        if (visibility) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->mhCacheRecord.GetHandleObjectInfo(),
                      Handle<D3DMesh>("a.d3dmesh").GetHandleObjectInfo());
            EXPECT_EQ(found->mRenderQualities.mWords[0], 31u);
            EXPECT_TRUE(found->mVisible);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
}

} // namespace mesh_batch_effects_test
