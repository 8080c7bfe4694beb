// Set-up the mesh-object tests and the frame benchmark share, free of the test framework: an
// effect-cache seam answering as asked, a package of one plain program per mesh pass kind,
// bindable mesh materials, a cached one-batch box mesh, a mesh object of its own agent that
// draws it, and one frame of a scene's objects recorded through frame building's per-object
// calls. Everything named here goes into the handle cache and the effect cache the caller
// created; the caller owns the agents and objects made and releases them before those caches.
// Main thread only.
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialLookups.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <functional>
#include <memory>
#include <vector>

namespace render_object_test {

// An effect-cache seam for tests whose packages hold programs at quality 0 with no dynamic
// features: keys resolve as asked, no effect is compute.
inline void FillPlainEffectSeam(K4EffectCacheTables::Seam& seam) {
    seam.mpResolveStaticKey = [](uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
        out[0] = requested[0];
        out[1] = requested[1];
    };
    seam.mpResolveDynamicKey = [](uint32_t, const uint32_t[2], uint32_t, int32_t) -> uint32_t { return 0; };
    seam.mpCountDynamicFeatures = [](uint32_t, const uint32_t[2], int32_t) -> int32_t { return 0; };
    seam.mpIsComputeEffect = [](uint32_t) { return false; };
    seam.mpGetCurrentQuality = []() -> int32_t { return 0; };
    seam.mpGetSelectedQualityMask = []() -> uint32_t { return 0x1; };
}

// A package of an empty vertex shader (index 0) and pixel shader (index 1) and no program.
inline ShaderPackageWriter::Package MakeEmptyShadersPackage() {
    namespace W = ShaderPackageWriter;
    W::Package package;
    for (uint32_t kind : {0u, 1u}) {
        W::Shader shader;
        shader.mKind = kind;
        shader.mMask[0] = 1u << kind;
        shader.mBlob = W::BuildBlob(kind, 0, {}, "#version 450\nvoid main() {}\n", true);
        package.mShaders.push_back(shader);
    }
    return package;
}

// Appends a program of effectType at quality with static features, one pass of the two empty
// shaders of MakeEmptyShadersPackage.
inline void AppendPlainProgram(ShaderPackageWriter::Package& package, uint32_t effectType,
                               uint32_t quality = 0, uint64_t features = 0) {
    namespace W = ShaderPackageWriter;
    W::Program program;
    program.mEffectType = effectType;
    program.mFeatures[0] = static_cast<uint32_t>(features);
    program.mFeatures[1] = static_cast<uint32_t>(features >> 32);
    program.mQuality = quality;
    W::Pass pass;
    pass.mShaders[0] = 0;
    pass.mShaders[1] = 1;
    program.mPasses.push_back(pass);
    package.mPrograms.push_back(program);
}

// A package of MakeEmptyShadersPackage's shaders and, for each of the first kinds mesh pass
// kinds k (all by default), one program of effect type typeBase + k with one pass of those two
// shaders (program k). Callers may add shaders and programs before loading it.
inline ShaderPackageWriter::Package
MakePassKindPackage(uint32_t typeBase,
                    int32_t kinds = RenderObject_Mesh::TriangleSetInstance::kPassKindCount) {
    ShaderPackageWriter::Package package = MakeEmptyShadersPackage();
    for (int32_t kind = 0; kind < kinds; ++kind) {
        AppendPlainProgram(package, typeBase + static_cast<uint32_t>(kind));
    }
    return package;
}

// Loads package into the effect cache, as a container in memory; whether the cache took it.
inline bool LoadEffectPackage(const ShaderPackageWriter::Package& package) {
    namespace W = ShaderPackageWriter;
    const std::vector<uint8_t> bytes = W::WrapInContainer(W::BuildContents(package));
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return K4EffectCache::Get()->LoadPackage(stream);
}

// The effect of pass kind kind in a package made by MakePassKindPackage(typeBase), static key 0.
inline K4EffectCacheEffect* PassKindEffect(uint32_t typeBase, int32_t kind) {
    const uint32_t key[2] = {};
    return K4EffectCache::Get()->GetEffect(typeBase + static_cast<uint32_t>(kind), key, 0, 0);
}

// A compiled variant of data that binds at quality class 1 (the object's default quality 5)
// with the variant bit set, and no parameter or texture mapped by type.
inline K4MaterialCompiledData* AppendBindableVariant(K4MaterialData& data) {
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
    return compiled;
}

// Stores data as the material data of set, owned by it.
inline void SetMaterialData(PropertySet* set, const K4MaterialData& data) {
    set->SetKeyValue(MaterialPropertyKeyGet(eMaterialKey_MaterialData), data);
    K4MaterialDataOps::SetOwner(*MaterialGetDataLocal(set), set);
}

// A cached mesh material named name with one bindable variant.
inline void MakeBindableMaterial(const char* name) {
    K4MaterialData data;
    AppendBindableVariant(data);
    HandleObjectCache::SetCachedObject(Symbol(name), new PropertySet, GetMetaClassDescription<PropertySet>());
    SetMaterialData(PropertySet::LoadSet(Handle<PropertySet>(name)), data);
}

// A cached "d3dmesh" named name drawn with material: levels levels (pixel sizes 100, 50, 25,
// ...), each one batch of a 12-triangle box of 24 vertices and radius 1 at the origin.
// bones: drawn with bone matrices (the deformable flag) through one local transform.
inline void MakeBoxMesh(const char* name, const char* material, bool bones = false, int32_t levels = 1) {
    auto* mesh = new D3DMesh;
    mesh->mName = name;
    HandleObjectCache::SetCachedObject(Symbol(name), mesh, GetMetaClassDescription<D3DMesh>());
    K4MeshMaterial* meshMaterial = mesh->mMeshData.mMaterials.AppendDefault();
    meshMaterial->mhMaterial = Handle<PropertySet>(material);
    for (int32_t i = 0; i < levels; ++i) {
        K4MeshLOD* lod = mesh->mMeshData.mLODs.AppendDefault();
        lod->mPixelSize = 100.0f / static_cast<float>(1 << i);
        lod->mNumPrimitives = 12;
        K4MeshBatch* batch = lod->mBatches[0].AppendDefault();
        batch->mMaterialIndex = 0;
        batch->mNumIndices = 36;
        batch->mNumPrimitives = 12;
        batch->mMaxVertIndex = 23;
        batch->mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    }
    mesh->mMeshData.mBoundingSphere = Sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    mesh->mMeshData.mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
    mesh->mMeshData.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
    if (bones) {
        mesh->mMeshData.mFlags.mFlags |= K4MeshData::kFlagDeformable;
        mesh->mMeshData.mLocalTransforms.AppendDefault();
    }
}

// A mesh object in scene showing mesh, attached to a new agent named agent whose properties
// are a new cached set of that name; the agent and the object join agents and objects. The
// object has made no instances yet.
inline RenderObject_Mesh* NewAgentMesh(Scene* scene, const char* agent, const char* mesh,
                                       std::vector<std::unique_ptr<Agent>>& agents,
                                       std::vector<std::unique_ptr<RenderObject_Mesh>>& objects) {
    HandleObjectCache::SetCachedObject(Symbol(agent), new PropertySet,
                                       GetMetaClassDescription<PropertySet>());
    agents.push_back(std::make_unique<Agent>(false));
    agents.back()->mName = agent;
    agents.back()->SetProperties(Handle<PropertySet>(agent), Handle<PropertySet>());
    Ptr<Scene> owner(scene);
    auto* object = new RenderObject_Mesh(owner);
    objects.emplace_back(object);
    object->AttachToAgent(agents.back().get());
    object->mhMesh = Handle<D3DMesh>(mesh);
    return object;
}

// NewAgentMesh's object with its instances made: null where it made no single mesh instance
// with a single material instance.
inline RenderObject_Mesh* AddAgentMesh(Scene* scene, const char* agent, const char* mesh,
                                       std::vector<std::unique_ptr<Agent>>& agents,
                                       std::vector<std::unique_ptr<RenderObject_Mesh>>& objects) {
    RenderObject_Mesh* object = NewAgentMesh(scene, agent, mesh, agents, objects);
    if (!object->EnsureMeshInstances(false) || object->mMaterialInstances.size() != 1 ||
        object->mMeshInstanceList.size() != 1) {
        return nullptr;
    }
    return object;
}

// Makes object's one material visible with its textures available and blending with blend,
// has its first batch draw effect as the main effect and gives its instance one vertex state.
inline void ShowWithMainEffect(RenderObject_Mesh& object, int32_t blend, K4EffectCacheEffect* effect) {
    K4MaterialInstance& material = object.mMaterialInstances[0]->mInstance;
    material.OnStateFlag(K4MaterialInstance::eState_Visible, true);
    material.OnStateFlag(K4MaterialInstance::eState_AllTexturesAvailable, true);
    material.OnBlendMode(blend);
    material.Update(nullptr, nullptr, 0, 0);
    RenderObject_Mesh::MeshInstance& instance = *object.mMeshInstanceList[0];
    instance.mLODs[0].mBatchInstances[0][0].mEffects[RenderObject_Mesh::TriangleSetInstance::eEffect_Main] =
        effect;
    instance.mVertexStateInstances.resize(1);
    instance.mVertexStateInstances[0].mStates[0] = MeshVertexStateRef(new K4GFXVertexState);
}

// Records one frame of scene's render objects into frame (on heap, with context) through frame
// building's per-object calls: one main view with every pass of camera, placed at the origin.
// onInit runs once record is made, before the view is assigned. culled: the view culls through
// an occlusion view of camera (no size threshold) on the frame's culling context. The view, or
// null where the record or the view could not be made; what it holds lives on heap.
inline RenderSceneView* RecordObjectFrame(LinearHeap& heap, RenderFrame& frame, GFXFrameContext& context,
                                          Scene& scene, Camera& camera, int32_t frameNumber,
                                          SceneRenderRecord& record,
                                          const std::function<void(SceneRenderRecord&)>& onInit = nullptr,
                                          bool culled = false) {
    SceneRenderParams sceneParams;
    sceneParams.mQualityLevel = RenderConfig::GetQualityLevel();
    if (!SceneRenderRecord::Init(record, frame, heap, scene, sceneParams) ||
        record.mpRenderScene == nullptr) {
        return nullptr;
    }
    if (onInit) {
        onInit(record);
    }
    camera.SetWorldMatrix(Matrix4());
    RenderSceneViewDescription description;
    description.mpCamera = &camera;
    if (culled) {
        frame.Begin();
        description.mpCullingData = RenderAddCameraCullingView(frame, &camera, 0.0f, 0);
        if (description.mpCullingData == nullptr) {
            return nullptr;
        }
    }
    RenderSceneView* view = frame.AppendView(*record.mpRenderScene, description);
    if (view == nullptr) {
        return nullptr;
    }
    for (int32_t id = 1; id < eRenderPass_None; ++id) {
        RenderPassDescription pass;
        pass.mPassId = id;
        view->AddPass(pass);
    }
    record.AssignView(heap, *view, SceneRenderRecord::kVisibleMask);
    record.BeginFrameAll(context);
    {
        RenderJobList jobs(heap);
        record.CollectJobsAll(jobs, heap, 0);
    }
    record.PrepareJobsAll(heap);
    {
        RenderJobList jobs(heap);
        record.CollectJobsAll(jobs, heap, 1);
    }
    RenderObjectFrameParams params;
    params.mpRenderFrame = &frame;
    params.mFrameNumber = frameNumber;
    params.ReadConfiguration();
    record.PrepareFrameAll(params);
    return view;
}

} // namespace render_object_test
