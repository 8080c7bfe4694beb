// RenderObject_Mesh: what other code asks of a mesh object (its meshes, materials, light
// groups, animated values and shadow lights) and the environment tile it follows.
//
// Indexes come from callers (scripts among them) and are checked against the tables they
// index; an index outside answers null.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Scene/Agent.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Render/Device/RenderThread.h"

namespace {

// Whether a mesh handle names a mesh that is loaded, being loaded, or present at its location.
bool MeshQueryAvailable(const Handle<D3DMesh>& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) {
        return false;
    }
    return info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eLoading) || info->ResourceExists();
}

template <class Table>
auto* MeshQueryEntry(Table& table, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)].get()
                                                                   : nullptr;
}

} // namespace

Handle<D3DMesh> RenderObject_Mesh::GetFirstMesh() const {
    return mMeshInstanceList.empty() ? Handle<D3DMesh>() : mMeshInstanceList.front()->mhD3DMesh;
}

Handle<D3DMesh>* RenderObject_Mesh::GetMeshHandle(int32_t index) {
    MeshInstance* instance = MeshQueryEntry(mMeshInstanceList, index);
    return instance != nullptr ? &instance->mhD3DMesh : nullptr;
}

void RenderObject_Mesh::CollectMeshes(Set<Handle<D3DMesh>>& out) {
    for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (MeshQueryAvailable(instance->mhD3DMesh)) {
            out.insert(instance->mhD3DMesh);
        }
    }
}

void RenderObject_Mesh::CollectVisibleMeshes(Set<Handle<D3DMesh>>& out) {
    for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (instance->mbVisible && MeshQueryAvailable(instance->mhD3DMesh)) {
            out.insert(instance->mhD3DMesh);
        }
    }
}

void RenderObject_Mesh::CollectControllers(Set<PlaybackController*>&) {
    EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    // No material instance plays under a controller: there is nothing to add.
}

int32_t RenderObject_Mesh::GetMaterialCount() {
    EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    return static_cast<int32_t>(mMaterialInstances.size());
}

K4MaterialInstance* RenderObject_Mesh::GetMaterial(int32_t index) {
    EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    MaterialInstance* material = MeshQueryEntry(mMaterialInstances, index);
    return material != nullptr ? &material->mInstance : nullptr;
}

K4MaterialInstance* RenderObject_Mesh::GetMaterialForBatch(const Handle<D3DMesh>& mesh, int32_t batch) {
    if (mesh.IsEmpty()) {
        return nullptr;
    }
    for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (instance->mhD3DMesh != mesh) {
            continue;
        }
        const D3DMesh* loaded = instance->GetLoadedMesh();
        if (loaded == nullptr || loaded->mMeshData.mLODs.GetSize() == 0) {
            return nullptr;
        }
        const DCArray<K4MeshBatch>& batches = loaded->mMeshData.mLODs[0].mBatches[0];
        if (batch < 0 || batch >= batches.GetSize()) {
            return nullptr;
        }
        const int32_t slot = batches[batch].mMaterialIndex;
        if (slot < 0 || static_cast<size_t>(slot) >= instance->mMaterialMap.size()) {
            return nullptr;
        }
        MaterialInstance* material =
            MeshQueryEntry(mMaterialInstances, instance->mMaterialMap[static_cast<size_t>(slot)]);
        return material != nullptr ? &material->mInstance : nullptr;
    }
    return nullptr;
}

K4MaterialInstance* RenderObject_Mesh::FindMaterial(const Handle<PropertySet>& material) {
    for (const std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        if (entry->mhMaterial == material) {
            return &entry->mInstance;
        }
    }
    return nullptr;
}

void RenderObject_Mesh::VisitAnimatedValues(AnimatedValueVisitor visit, void* context) {
    if (visit == nullptr) {
        return;
    }
    auto visitValue = [&](AnimationValueInterfaceBase* value) {
        if (value != nullptr) {
            visit(value, context);
        }
    };
    for (LegacyTextureAnimatedValues& record : mLegacyTextureAnimatedValues) {
        for (std::unique_ptr<AnimationMixerBase>& mixer : record.mpParameterMixers) {
            visitValue(mixer.get());
        }
        visitValue(record.mpTextureMixer.get());
        visitValue(record.mpVisibilityMixer.get());
    }
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        for (VertexAnimationInstance& animation : instance->mVertexAnimationInstances) {
            for (std::unique_ptr<AnimationValueInterfaceBase>& value : animation.mpValues) {
                visitValue(value.get());
            }
        }
    }
}

bool RenderObject_Mesh::CastsShadowFor(const LightInstance* light) {
    EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    if (LightGroup* group = mpShadowCastLightGroup.Get()) {
        return group->HasLight(light);
    }
    if (!mShadowCastLightGroupName.IsEmpty()) {
        return false;
    }
    return IsLitByLight(light);
}

bool RenderObject_Mesh::ReceivesShadowFrom(const LightInstance* light) {
    EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    if (LightGroup* group = mpShadowReceiveLightGroup.Get()) {
        return group->HasLight(light);
    }
    if (!mShadowReceiveLightGroupName.IsEmpty()) {
        return false;
    }
    return IsLitByLight(light);
}

bool RenderObject_Mesh::PrepareShadowCasting(GFXFrameContext& frame, bool lightMapFeatures) {
    if (!mbDraw) {
        return false;
    }
    // Brings the instances up to date first, so that the empty test below sees them.
    const bool casts = WantsEnvLightShadows(frame, lightMapFeatures);
    return casts && !mMeshInstanceList.empty();
}

void RenderObject_Mesh::GetShadowBounds(ShadowBounds& out) {
    const Matrix4 place = GetOcclusionMatrix();
    mCullBox.GetTransformedCorners(place, out.mCorners);
    out.mSphere = Sphere(place.TransformPoint(mCullSphere.mCenter), mCullSphere.mRadius * mEffectiveScaleMax);
    out.mCenter = out.mSphere.mCenter;
}

int32_t RenderObject_Mesh::GetShadowReceiveStencilValue() const {
    if (mShadowReceiveLightGroupName.IsEmpty()) {
        return -1;
    }
    const LightGroup* group = mpShadowReceiveLightGroup.Get();
    return group != nullptr ? group->mMask : 0;
}

Node* RenderObject_Mesh::GetEnvironmentTileNode() const {
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        return agent->mpNode.Get();
    }
    return GetNode();
}

void RenderObject_Mesh::NodeParentChanged() {
    SetEnvironmentTile(FindEnvironmentTile(GetEnvironmentTileNode()));
}
