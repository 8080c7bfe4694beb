// RenderObject_Mesh: the mesh instances, their levels and batch instances, and the bounds
// gathered from them.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Mesh/MeshServices.h"

#include <algorithm>
#include <climits>

namespace {

// Effect parameter types of a batch instance: the level and light group parameters and the
// batch record (the two texture-slot types are shared with the submission).
constexpr int32_t kParamLevel = 4;
constexpr int32_t kParamLightGroup = 5;
constexpr int32_t kParamBatch = 23;

// The mesh of a handle, loaded on demand; null when it is not there.
D3DMesh* PresentMesh(const Handle<D3DMesh>& handle) {
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

bool LoadFailed(const Handle<D3DMesh>& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    return info != nullptr && info->HasFlags(HandleObjectInfo::eLoadFailed);
}

} // namespace

int32_t RenderObject_Mesh::EffectQualityOf(int32_t qualityLevel) {
    switch (qualityLevel) {
    case 0:
    case 1:
    case 2:
    case 4:
        return qualityLevel;
    default:
        return 3;
    }
}

Handle<PropertySet> RenderObject_Mesh::AgentPropertiesHandle() const {
    Agent* agent = mpAgent.Get();
    return agent == nullptr ? Handle<PropertySet>() : agent->GetAgentPropsHandle();
}

Handle<PropertySet> RenderObject_Mesh::ScenePropertiesHandle() const {
    Agent* agent = mpAgent.Get();
    return agent == nullptr ? Handle<PropertySet>() : agent->GetSceneProperties();
}

bool RenderObject_Mesh::EnsureMeshInstances(GFXFrameContext* frame, bool skipKeyCallbacks,
                                            Set<const void*>* owners) {
    (void)frame;
    (void)owners;
    const int32_t quality = RenderConfig::GetQualityLevel();
    const int32_t lighting = RenderConfig::GetLightingVersion();
    const bool configChanged = quality != mQualityLevel || lighting != mLightingVersion;
    if (mbPreparedToDraw && !configChanged) {
        return true;
    }
    mQualityLevel = quality;
    mLightingVersion = lighting;
    mbPreparedToDraw = true;

    // The present meshes, each once, in the order mhMesh, then mhMeshList.
    bool result = true;
    std::vector<D3DMesh*> present;
    auto collect = [&](const Handle<D3DMesh>& handle) {
        if (handle.IsEmpty()) {
            return;
        }
        if (D3DMesh* mesh = PresentMesh(handle)) {
            if (std::find(present.begin(), present.end(), mesh) == present.end()) {
                present.push_back(mesh);
            }
        } else if (LoadFailed(handle)) {
            result = false;
        }
    };
    collect(mhMesh);
    for (const Handle<D3DMesh>& handle : mhMeshList) {
        collect(handle);
    }

    bool rebuild = configChanged || mMeshInstanceList.size() != present.size();
    for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        D3DMesh* mesh = instance->GetLoadedMesh();
        rebuild = rebuild || mesh == nullptr || !instance->mbInitialized ||
                  std::find(present.begin(), present.end(), mesh) == present.end();
    }
    if (rebuild) {
        WaitForBoundsJob();
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
            ReleaseMeshInstance(*instance);
        }
        ClearMaterialInstances();
        ClearTextureInstances();
        mMeshInstanceList.clear();
        mMeshInstanceList.reserve(present.size());
        const Handle<PropertySet> agentProperties = AgentPropertiesHandle();
        const Handle<PropertySet> sceneProperties = ScenePropertiesHandle();
        AddMeshInstance(mhMesh, present, agentProperties, sceneProperties);
        for (const Handle<D3DMesh>& handle : mhMeshList) {
            AddMeshInstance(handle, present, agentProperties, sceneProperties);
        }
        BuildTextureInstances();
        BuildMaterialInstances();
        if (!mMeshInstanceList.empty()) {
            BuildBatchBounds();
        }
        if (PropertySet* agent = PropertySet::LoadSet(agentProperties)) {
            // The light maps live in the levels just made.
            agent->CallKeyCallbacksForObject(MeshRenderKeys::kLightmapData, this);
        }
        if (PropertySet* agent = PropertySet::LoadSet(agentProperties);
            agent != nullptr && !skipKeyCallbacks) {
            // The new instances receive the current values of the keys they listen to.
            for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
                agent->CallAllCallbacks(instance.get());
            }
            for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
                material->mInstance.CallAllCallbacks();
            }
        }
    }
    if (mLightingVersion == 0) {
        ReleaseLightEnvGroupInstances();
        BuildLightGroupInstances();
    } else {
        ReleaseLightGroupInstances();
        BuildLightEnvGroupInstances();
    }
    // The per-frame material update: each instance checks its binding against the request.
    const K4MaterialSetupRequest request = MakeMaterialSetupRequest();
    for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
        if (material->mInstance.Setup(request)) {
            material->mInstance.CallAllCallbacks();
        }
    }
    return result;
}

void RenderObject_Mesh::AddMeshInstance(const Handle<D3DMesh>& handle, std::vector<D3DMesh*>& present,
                                        const Handle<PropertySet>& agentProperties,
                                        const Handle<PropertySet>& sceneProperties) {
    D3DMesh* mesh = PresentMesh(handle);
    auto found = std::find(present.begin(), present.end(), mesh);
    if (mesh == nullptr || found == present.end()) {
        return;
    }
    auto instance = std::make_unique<MeshInstance>();
    instance->mhD3DMesh = handle;
    MeshInstance& added = *instance;
    mMeshInstanceList.push_back(std::move(instance));
    SetUpMeshInstance(added, agentProperties, sceneProperties);
    present.erase(found);
}

void RenderObject_Mesh::SetUpMeshInstance(MeshInstance& instance, const Handle<PropertySet>& agentProperties,
                                          const Handle<PropertySet>& sceneProperties) {
    if (instance.mbInitialized) {
        return;
    }
    instance.mbVisible = true;
    instance.mpRenderObject = this;
    instance.mhSceneProperties = sceneProperties;
    D3DMesh* mesh = instance.GetLoadedMesh();
    if (mesh == nullptr) {
        return;
    }
    const K4MeshData& data = mesh->mMeshData;
    instance.mbDeformable = (data.mFlags.mFlags & K4MeshData::kFlagDeformable) != 0;
    instance.mBoundingSphere = data.mBoundingSphere;
    instance.mBoundingBox = data.mBoundingBox;
    instance.mCurrentBoundingSphere = data.mBoundingSphere;
    instance.mCurrentBoundingBox = data.mBoundingBox;
    instance.mhMeshProperties = mesh->mhMeshProperties;
    PropertySet* scene = PropertySet::LoadSet(instance.mhSceneProperties);
    if (scene != nullptr && !instance.mhMeshProperties.IsEmpty()) {
        scene->AddParent(instance.mhMeshProperties, false, false, false, false);
    }
    if (PropertySet* agent = PropertySet::LoadSet(agentProperties)) {
        instance.mhAgentProperties = agentProperties;
        agent->AddKeyCallback(MeshServices::MakePropertyKeyWithSuffix(data.mPropertyKeyBase, "Visible"),
                              MakeMethodDelegate(&instance, &MeshInstance::SetVisible));
    }

    const int32_t levels = data.mLODs.GetSize();
    instance.mLODs.assign(static_cast<size_t>(levels), MeshLODInstance());
    for (int32_t l = 0; l < levels; ++l) {
        const K4MeshLOD& lod = data.mLODs[l];
        MeshLODInstance& level = instance.mLODs[static_cast<size_t>(l)];
        level.mBoundingSphere = lod.mBoundingSphere;
        level.mBoundingBox = lod.mBoundingBox;
        level.mVertexStateInstanceIndex = static_cast<int32_t>(lod.mVertexStateIndex);
        level.mBones.assign(lod.mBones.begin(), lod.mBones.end());
        level.mLightmapParams[1] = l == levels - 1 ? 0.001f : 0.0f;
        level.mParameterLayout = EffectParameterMask();
        level.mParameterLayout.Set(kParamLevel);
        for (int32_t list = 0; list < K4MeshLOD::kBatchSetCount; ++list) {
            const DCArray<K4MeshBatch>& batches = lod.mBatches[list];
            level.mBatchInstances[list].assign(static_cast<size_t>(batches.GetSize()), TriangleSetInstance());
            for (int32_t b = 0; b < batches.GetSize(); ++b) {
                TriangleSetInstance& batch = level.mBatchInstances[list][static_cast<size_t>(b)];
                batch.mParameterTypes.Set(kParamLightGroup);
                batch.mParameterTypes.Set(kParamBatch);
                if (batches[b].mTextureIndices.mIndex[0] >= 0) {
                    batch.mParameterTypes.Set(kMeshBatchFirstTextureParam);
                }
                if (batches[b].mTextureIndices.mIndex[1] >= 0) {
                    batch.mParameterTypes.Set(kMeshBatchSecondTextureParam);
                }
            }
        }
        LayOutLevelParameters(level);
    }
    // One delegate per mesh and object: a mesh is never set up in two instances of one object.
    mesh->mDestroyCallbacks.AddCallback(MakeMethodDelegate(this, &RenderObject_Mesh::OnMeshDestroyed));
    instance.mpRegisteredMesh = mesh;
    instance.mbInitialized = true;
}

void RenderObject_Mesh::LayOutLevelParameters(MeshLODInstance& level) {
    // The level's block first, then list 0's and list 1's batches in order, every block at the
    // largest alignment of them all so that each one keeps its own.
    std::vector<TriangleSetInstance*> batches;
    for (auto& list : level.mBatchInstances) {
        for (TriangleSetInstance& batch : list) {
            batches.push_back(&batch);
        }
    }
    std::vector<EffectParameterGroupLayout> layouts(batches.size() + 1);
    std::vector<uint64_t> sizes(layouts.size());
    uint64_t alignment = 8;
    for (size_t i = 0; i < layouts.size(); ++i) {
        const EffectParameterMask& mask = i == 0 ? level.mParameterLayout : batches[i - 1]->mParameterTypes;
        sizes[i] = EffectParameterGroup::ComputeLayout(layouts[i], mask);
        alignment = std::max<uint64_t>(alignment, static_cast<uint64_t>(layouts[i].mAlignment) * 4u);
    }
    std::vector<uint64_t> offsets(layouts.size());
    uint64_t total = 0;
    for (size_t i = 0; i < layouts.size(); ++i) {
        offsets[i] = total;
        total += (sizes[i] + alignment - 1) & ~(alignment - 1);
    }
    level.mpParameterSet = nullptr;
    for (TriangleSetInstance* batch : batches) {
        batch->mpParameters = nullptr;
    }
    if (total > static_cast<uint64_t>(INT32_MAX) ||
        !level.mParameterStorage.SetData(static_cast<int32_t>(total), nullptr,
                                         static_cast<int32_t>(alignment))) {
        return;
    }
    // Zero-filled by SetData.
    auto* storage = static_cast<uint8_t*>(level.mParameterStorage.GetData());
    level.mpParameterSet = EffectParameterGroup::WriteHeader(storage + offsets[0], layouts[0]);
    for (size_t i = 0; i < batches.size(); ++i) {
        batches[i]->mpParameters =
            EffectParameterGroup::WriteHeader(storage + offsets[i + 1], layouts[i + 1]);
    }
}

void RenderObject_Mesh::ReleaseMeshInstance(MeshInstance& instance) {
    if (instance.mpRegisteredMesh != nullptr) {
        instance.mpRegisteredMesh->mDestroyCallbacks.RemoveCallbacksForObject(this);
        instance.mpRegisteredMesh = nullptr;
    }
    for (MeshLODInstance& level : instance.mLODs) {
        level.mBatchInstances[0].clear();
        level.mBatchInstances[1].clear();
    }
    if (PropertySet* agent = PropertySet::LoadSet(instance.mhAgentProperties)) {
        agent->RemoveAllCallbacks(&instance);
    }
    instance.mhAgentProperties = Handle<PropertySet>();
    if (PropertySet* scene = PropertySet::LoadSet(instance.mhSceneProperties)) {
        if (!instance.mhMeshProperties.IsEmpty()) {
            scene->RemoveParent(instance.mhMeshProperties, 0, false);
        }
    }
    instance.mhMeshProperties.Release();
    instance.mhSceneProperties.Release();
    instance.mLODs.clear();
    instance.mTextureMap.clear();
    instance.mMaterialMap.clear();
    instance.mbDeformable = false;
    instance.mbInitialized = false;
}

void RenderObject_Mesh::OnMeshDestroyed(D3DMesh& mesh) {
    WaitForBoundsJob();
    bool released = false;
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (instance->mpRegisteredMesh == &mesh) {
            ReleaseMeshInstance(*instance);
            released = true;
        }
    }
    if (released) {
        ClearMaterialInstances();
        mbPreparedToDraw = false;
        SetDirtyFlags(kAllDirty, 2);
    }
}

void RenderObject_Mesh::BuildBatchBounds() {
    mBoundingSphere = Sphere();
    mBoundingBox.SetEmpty();
    bool deformable = false;
    for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (!instance->mbInitialized) {
            continue;
        }
        mBoundingBox.Merge(instance->mBoundingBox);
        mBoundingSphere.Merge(instance->mBoundingSphere);
        deformable = deformable || instance->mbDeformable;
    }
    mCullSphere = mBoundingSphere;
    mCullBox = mBoundingBox;
    mPreviousCullBox = mBoundingBox;
    SetRenderCategoryFlags(eRenderFlag_Deformable, deformable);
    SetDirtyFlags(kAllDirty, 2);
}

void RenderObject_Mesh::MergeDirtyFlags() {
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        for (MeshLODInstance& level : instance->mLODs) {
            level.mDirtyFlags |= mRenderDirty;
            for (std::vector<TriangleSetInstance>& list : level.mBatchInstances) {
                for (TriangleSetInstance& batch : list) {
                    batch.mDirtyFlags |= mRenderDirty;
                    const int32_t group = batch.mLightGroupInstanceIndex;
                    if (group >= 0 && static_cast<size_t>(group) < mLightGroupInstances.size()) {
                        batch.mDirtyFlags |= mLightGroupInstances[static_cast<size_t>(group)].mDirtyMask;
                    }
                }
            }
        }
    }
}

RenderObject_Mesh::MeshInstance* RenderObject_Mesh::FindMeshInstance(const Symbol& meshName) {
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        const Symbol* name = instance->mhD3DMesh.GetObjectName();
        if (name != nullptr && *name == meshName) {
            return instance.get();
        }
    }
    return nullptr;
}

void RenderObject_Mesh::BuildBatchParameters(GFXFrameContext*) {
    BuildBatchBounds();
}

void RenderObject_Mesh::SelectBatchEffects(int32_t, bool lightMapFeatures) {
    mbLightMapFeatures = lightMapFeatures;
    ClearDirtyFlags(0x20);
}
