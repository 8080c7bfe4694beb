// RenderObject_Mesh: the mesh instances, their levels and batch instances, and the bounds
// gathered from them.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Mesh/MeshServices.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Effect parameter types of a batch instance: the level and light group parameters and the
// batch record (the two texture-slot types are shared with the submission).
constexpr int32_t kParamLevel = 4;
constexpr int32_t kParamLightGroup = 5;
constexpr int32_t kParamBatch = 23;
constexpr int32_t kParamObject = 3;
// The static effect feature of a light-mapped batch (the one a first texture slot sets too).
constexpr uint32_t kBatchLightMapFeature = 0x10;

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
    if (mbPreparedToDraw && RenderConfig::GetQualityLevel() == mQualityLevel &&
        RenderConfig::GetLightingVersion() == mLightingVersion) {
        return true;
    }
    return RefreshMeshInstances(frame, skipKeyCallbacks, owners);
}

bool RenderObject_Mesh::RefreshMeshInstances(GFXFrameContext* frame, bool skipKeyCallbacks,
                                             Set<const void*>* owners) {
    const int32_t quality = RenderConfig::GetQualityLevel();
    const int32_t lighting = RenderConfig::GetLightingVersion();
    const bool qualityChanged = quality != mQualityLevel;
    const bool configChanged = qualityChanged || lighting != mLightingVersion;
    // The instances take the new level at once; the next draw set-up runs its own
    // quality-change work, whoever asked for the instances first (a query, a property
    // callback or the frame).
    if (qualityChanged) {
        mbQualityChangePending = true;
    }
    mQualityLevel = quality;
    mLightingVersion = lighting;
    mbPreparedToDraw = true;
    if (!mpObjectParameters) {
        auto* buffer = new K4EffectParameterBuffer();
        mpObjectParameters = buffer;
        buffer->SetSizeForParameter(kParamObject, K4EffectParameterBuffer::eUsage_Rewritten);
    }
    Set<const void*> localOwners;
    if (owners == nullptr) {
        owners = &localOwners;
    }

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
        for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
            if (instance->mbInitialized) {
                owners->insert(instance.get());
            }
        }
        BuildTextureInstances();
        BuildMaterialInstances();
        LayOutMaterialParameters(frame, sceneProperties, owners);
        if (!mMeshInstanceList.empty()) {
            BuildBatchParameters(frame);
        }
        if (PropertySet* agent = PropertySet::LoadSet(agentProperties)) {
            // The overrides reach the new material instances; the light maps live in the
            // levels just made. Both are this object's keys, so the call for owners below
            // (which holds this object) runs them; without it they run here, once either way.
            owners->insert(this);
            if (skipKeyCallbacks) {
                agent->CallKeyCallbacksForObject(MeshRenderKeys::kTextureOverrides, this);
                agent->CallKeyCallbacksForObject(MeshRenderKeys::kLightmapData, this);
            } else {
                // The new instances receive the current values of the keys they listen to;
                // the material instances also listen on their materials' own sets.
                agent->CallCallbacksForObjects(*owners);
                // That reached the material instances' keys on the agent; their keys on the
                // materials' own sets remain.
                for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
                    material->mInstance.CallAllCallbacks(true);
                }
            }
        }
        Scene* scene = GetScene();
        if (scene != nullptr && scene->IsPreloadShaders()) {
            PreloadMeshEffects(frame);
        }
    }
    // Light groups of the older light model light the object at every lighting version (their
    // slot lights are shaded beside the light environment); the light-environment groups exist
    // from version 1.
    BuildLightGroupInstances();
    if (mLightingVersion == 0) {
        ReleaseLightEnvGroupInstances();
    } else {
        BuildLightEnvGroupInstances();
    }
    // Each material instance checks its binding against the request (a material bound again,
    // e.g. by an override the callbacks above delivered, gets a new parameter layout), then
    // takes this frame's values.
    UpdateMaterialInstances(frame, false);
    UpdateMaterialFrameValues(frame);
    return result;
}

K4MaterialDrawInputs RenderObject_Mesh::MakeMaterialDrawInputs() const {
    K4MaterialDrawInputs inputs;
    inputs.mbOutlineColor = mbOverrideToonOutlineColor;
    inputs.mOutlineColor = mToonOutlineColor;
    inputs.mLineFalloff = Vector3(mNPRLineFalloff, mNPRLineBias, mNPRLineFalloffBiasOverride);
    inputs.mLineAlphaFalloff =
        Vector3(mNPRLineAlphaFalloff, mNPRLineAlphaBias, mNPRLineAlphaFalloffBiasOverride);
    return inputs;
}

void RenderObject_Mesh::UpdateMaterialFrameValues(GFXFrameContext* frame) {
    const K4MaterialDrawInputs inputs = MakeMaterialDrawInputs();
    uint32_t shaderValue = 0;
    std::memcpy(&shaderValue, &mShaderValue, sizeof(shaderValue));
    for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
        material->mInstance.Update(frame, &inputs, shaderValue, mRenderDirty);
    }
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
    // Made in place: a batch instance owns its group copy and is moved, never copied.
    instance.mLODs.clear();
    instance.mLODs.resize(static_cast<size_t>(levels));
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
            level.mBatchInstances[list].clear();
            level.mBatchInstances[list].resize(static_cast<size_t>(batches.GetSize()));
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
    level.mbKeptParametersCurrent = false;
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
    SharedParameterBlocks* blocks = SharedParameterBlocks::Get();
    // The draws of frames in flight point into the levels' parameter storage: it is retired,
    // not freed, until the last frame that drew the instance has executed.
    std::vector<BinaryBuffer> storage;
    storage.reserve(instance.mLODs.size());
    uint32_t retireFrame = instance.mLastDrawnFrame;
    for (const MeshLODInstance& level : instance.mLODs) {
        for (const std::vector<TriangleSetInstance>& list : level.mBatchInstances) {
            for (const TriangleSetInstance& batch : list) {
                retireFrame = std::max(retireFrame, batch.mParameterCopy.GetRecordedFrame());
            }
        }
    }
    for (MeshLODInstance& level : instance.mLODs) {
        // Batch groups rewritten since a frame recorded them live in storage of their own.
        for (std::vector<TriangleSetInstance>& list : level.mBatchInstances) {
            for (TriangleSetInstance& batch : list) {
                batch.mParameterCopy.Retire(retireFrame);
            }
        }
        level.mBatchInstances[0].clear();
        level.mBatchInstances[1].clear();
        level.mpParameterSet = nullptr;
        if (level.mParameterStorage.GetData() != nullptr) {
            storage.push_back(std::move(level.mParameterStorage));
        }
        if (blocks != nullptr) {
            // The slot waits for the frames that drew the level before new contents reach it.
            blocks->Release(SharedParameterBlocks::ePool_Instance, level.mConstantSlot,
                            instance.mLastDrawnFrame);
        }
    }
    if (!storage.empty()) {
        K4GFXResource::RetireValue(std::move(storage), retireFrame);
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
    instance.mVertexAnimationInstances.clear();
    // What skinning made for this mesh (a reloaded mesh may have other bones and vertices).
    // The graphics objects among it are stamped by the draws that used them and wait in the
    // unused list for those frames. The compute table goes with the vertex states it was built
    // from: its sources are the destroyed mesh's own vertex buffers, which it would otherwise
    // keep alive for as long as the object is not rebuilt.
    instance.mVertexStateInstances.clear();
    instance.mComputeSkinningBuffers.Clear();
    instance.mComputeInputCount = instance.mComputeOutputCount = instance.mComputeNormalCount = 0;
    instance.mBoneIndexMap.clear();
    instance.mBoneBuffer = nullptr;
    instance.mhBoneMapSkeleton = Handle<Skeleton>();
    instance.mCPUSkinningOutput.Reset();
    // The skinning ring and the level it last drew start again, as in a new instance.
    instance.mSkinningFrame = 0;
    instance.mLastLODIndex = -1;
    instance.mLastDrawnFrame = 0;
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

void RenderObject_Mesh::BuildBatchParameters(GFXFrameContext* frame) {
    // The words of parameter type 23 one record takes, rounded up to whole 64-word sections.
    const int32_t typeWords = std::max(EffectParameterGetDesc(kParamBatch).mSize, 5);
    const uint64_t stride = (static_cast<uint64_t>(typeWords) + 63u) & ~uint64_t{63};
    uint64_t count = 0;
    for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (!instance->mbInitialized) {
            continue;
        }
        for (const MeshLODInstance& level : instance->mLODs) {
            count += level.mBatchInstances[0].size() + level.mBatchInstances[1].size();
        }
    }
    const uint64_t words = stride * count;
    if (count > 0 && words <= static_cast<uint64_t>(INT32_MAX / 4)) {
        auto* buffer = new K4EffectParameterBuffer();
        StampParameterBuffer(mpBatchParameters.Get());
        mpBatchParameters = buffer;
        buffer->SetSizeAndUsage(static_cast<int32_t>(words), K4EffectParameterBuffer::eUsage_Fixed);
        // The frame uploads the records; without a frame they go into the CPU copy at once.
        auto* records = static_cast<uint32_t*>(
            frame != nullptr ? frame->AllocateDynamicData(buffer, 0, words * 4, kParamBatch)
                             : buffer->EnsureCPUCopy());
        if (records != nullptr) {
            std::memset(records, 0, static_cast<size_t>(words * 4));
        }
        uint64_t record = 0;
        for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
            D3DMesh* mesh = instance->GetLoadedMesh();
            if (!instance->mbInitialized) {
                continue;
            }
            for (size_t l = 0; l < instance->mLODs.size(); ++l) {
                MeshLODInstance& level = instance->mLODs[l];
                for (int32_t list = 0; list < K4MeshLOD::kBatchSetCount; ++list) {
                    std::vector<TriangleSetInstance>& batches = level.mBatchInstances[list];
                    for (size_t b = 0; b < batches.size(); ++b, ++record) {
                        const uint64_t offset = record * stride;
                        if (records != nullptr && mesh != nullptr &&
                            l < static_cast<size_t>(mesh->mMeshData.mLODs.GetSize()) &&
                            b < static_cast<size_t>(mesh->mMeshData.mLODs[static_cast<int32_t>(l)]
                                                        .mBatches[list]
                                                        .GetSize())) {
                            const K4MeshBatch& batch = mesh->mMeshData.mLODs[static_cast<int32_t>(l)]
                                                           .mBatches[list][static_cast<int32_t>(b)];
                            uint32_t* out = records + offset;
                            out[0] = static_cast<uint32_t>(b);
                            out[1] = batch.mStartIndex;
                            out[2] = batch.mNumPrimitives;
                            out[3] = batch.mAdjacencyStartIndex;
                            out[4] = batch.mBaseIndex;
                        }
                        // A group a queued frame recorded gets the new binding in a copy.
                        if (batches[b].mpParameters != nullptr && batches[b].PrepareParametersForWrite()) {
                            batches[b].mpParameters->SetConstantBuffer(kParamBatch, buffer, offset);
                        }
                    }
                }
            }
        }
    }
    BuildBatchBounds();
}

void RenderObject_Mesh::SelectBatchEffects(int32_t quality, bool lightMapFeatures) {
    K4EffectCache* cache = K4EffectCache::Get();
    // A material that starts or stops casting shadows marks the effects dirty (its shadow-map
    // effect comes or goes): the groups its shadows are cast in follow it here, since its flag
    // may arrive after the materials were built.
    ComputeLightEnvGroupsUsed();
    mPassMask = 0;
    for (std::unique_ptr<MeshInstance>& entry : mMeshInstanceList) {
        MeshInstance& instance = *entry;
        instance.mPassMask = 0;
        D3DMesh* mesh = instance.GetLoadedMesh();
        if (mesh == nullptr) {
            continue;
        }
        const K4MeshData& data = mesh->mMeshData;
        const bool lightMapStream = data.mVertexStreams.IsSet(6);
        const size_t levels = std::min(instance.mLODs.size(), static_cast<size_t>(data.mLODs.GetSize()));
        for (size_t l = 0; l < levels; ++l) {
            MeshLODInstance& level = instance.mLODs[l];
            const K4MeshLOD& lod = data.mLODs[static_cast<int32_t>(l)];
            for (int32_t list = 0; list < K4MeshLOD::kBatchSetCount; ++list) {
                std::vector<TriangleSetInstance>& batches = level.mBatchInstances[list];
                const size_t count =
                    std::min(batches.size(), static_cast<size_t>(lod.mBatches[list].GetSize()));
                for (size_t b = 0; b < count; ++b) {
                    const K4MeshBatch& batch = lod.mBatches[list][static_cast<int32_t>(b)];
                    const MaterialInstance* material = nullptr;
                    if (batch.mMaterialIndex >= 0 &&
                        static_cast<size_t>(batch.mMaterialIndex) < instance.mMaterialMap.size()) {
                        const int32_t slot = instance.mMaterialMap[static_cast<size_t>(batch.mMaterialIndex)];
                        if (slot >= 0 && static_cast<size_t>(slot) < mMaterialInstances.size()) {
                            material = mMaterialInstances[static_cast<size_t>(slot)].get();
                        }
                    }
                    ChooseBatchEffects(cache, batches[b], batch, data, level, material, quality,
                                       lightMapFeatures && lightMapStream, instance.mPassMask);
                }
            }
        }
        mPassMask |= instance.mPassMask;
    }
    mbLightMapFeatures = lightMapFeatures;
    ClearDirtyFlags(0x20);
}

void RenderObject_Mesh::ChooseBatchEffects(K4EffectCache* cache, TriangleSetInstance& batchInstance,
                                           const K4MeshBatch& batch, const K4MeshData& data,
                                           const MeshLODInstance& level, const MaterialInstance* material,
                                           int32_t quality, bool lightMapFeatures, uint32_t& passMask) {
    // The batch's kept render state depends on its effects (a toon outline draws both faces'
    // outline, so the batch culls): it is worked out again at the next draw.
    batchInstance.mDirtyFlags |= TriangleSetInstance::kDirtyRenderState;
    std::fill(std::begin(batchInstance.mEffects), std::end(batchInstance.mEffects), nullptr);
    const K4MaterialCompiledData* compiled =
        material != nullptr ? material->mInstance.GetCompiledData() : nullptr;
    if (compiled == nullptr) {
        return;
    }
    uint32_t features = 0;
    batch.GetEffectFeatures(features, data);
    if (lightMapFeatures && level.mbHasLightmap) {
        features |= kBatchLightMapFeature;
    }
    EffectStaticFeatureKey requested;
    requested.mWords[0] = features;
    EffectStaticFeatureKey key;
    EffectTables::ResolveStaticKeyFromMask(key, requested, quality);
    batchInstance.mFeatureKey[0] = key.mWords[0];
    batchInstance.mFeatureKey[1] = key.mWords[1];
    // The passes a material was compiled for are kept per blend class.
    const int32_t blendClass = MaterialBlendClassFromBlendMode(material->mInstance.GetEffectiveBlendMode());
    const bool castsShadow =
        (material->mInstance.GetStateFlags() & K4MaterialInstance::eState_ShadowCast) != 0;
    for (const K4MaterialPassData& pass : compiled->mPasses) {
        const int32_t kind = pass.mPassType;
        if (kind < 0 || kind >= TriangleSetInstance::kPassKindCount || pass.mBlendMode != blendClass ||
            (kind == TriangleSetInstance::eEffect_ShadowMap && !castsShadow)) {
            continue;
        }
        const int32_t effectType = MaterialPassGet(kind).mEffectType;
        if ((EffectTypeGetRow(effectType).mUnavailablePlatforms & (1u << kEffectRunningPlatform)) != 0) {
            continue;
        }
        K4EffectCacheEffect* effect =
            cache != nullptr ? cache->GetEffect(static_cast<uint32_t>(effectType), batchInstance.mFeatureKey,
                                                pass.mMaterialCrc, quality)
                             : nullptr;
        batchInstance.mEffects[kind] = effect;
        if (effect != nullptr) {
            passMask |= 1u << kind;
        }
    }
}
