// RenderObject_Mesh: the texture and material tables shared by all meshes of the object.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Meta/PropertySets/PropertySet.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/Mesh/MeshServices.h"

#include <algorithm>

namespace {

bool SameResource(const HandleBase& a, const HandleBase& b) {
    return a.GetHandleObjectInfo() == b.GetHandleObjectInfo();
}

} // namespace

RenderObject_Mesh::TextureInstance& RenderObject_Mesh::AppendTextureInstance() {
    return mTextureInstances.emplace_back();
}

void RenderObject_Mesh::ClearTextureInstances() {
    // Texture instances register no key callbacks and observe no texture yet (textures are kept
    // as handles); only their owner is cleared before the table empties.
    for (TextureInstance& instance : mTextureInstances) {
        instance.mpObservedTexture = nullptr;
        instance.mpRenderObject = nullptr;
    }
    mTextureInstances.clear();
}

void RenderObject_Mesh::BuildTextureInstances() {
    ClearTextureInstances();
    for (std::unique_ptr<MeshInstance>& entry : mMeshInstanceList) {
        MeshInstance& meshInstance = *entry;
        D3DMesh* mesh = meshInstance.GetLoadedMesh();
        if (mesh == nullptr) {
            continue;
        }
        const DCArray<K4MeshTexture>& textures = mesh->mMeshData.mTextures;
        meshInstance.mTextureMap.assign(static_cast<size_t>(textures.GetSize()), -1);
        for (int32_t t = 0; t < textures.GetSize(); ++t) {
            const K4MeshTexture& texture = textures[t];
            int32_t found = -1;
            for (size_t i = 0; i < mTextureInstances.size() && found < 0; ++i) {
                if (mTextureInstances[i].mTextureType == texture.mTextureType &&
                    SameResource(mTextureInstances[i].mhTexture, texture.mhTexture)) {
                    found = static_cast<int32_t>(i);
                }
            }
            if (found >= 0) {
                TextureInstance& instance = mTextureInstances[static_cast<size_t>(found)];
                instance.mBoundingBox.Merge(texture.mBoundingBox);
                instance.mBoundingSphere.Merge(texture.mBoundingSphere);
                instance.mMaxObjAreaPerUVArea =
                    std::max(instance.mMaxObjAreaPerUVArea, texture.mMaxObjAreaPerUVArea);
            } else {
                found = static_cast<int32_t>(mTextureInstances.size());
                TextureInstance& instance = AppendTextureInstance();
                instance.mpRenderObject = this;
                instance.mhTexture = texture.mhTexture;
                instance.mBoundingBox = texture.mBoundingBox;
                instance.mBoundingSphere = texture.mBoundingSphere;
                instance.mMaxObjAreaPerUVArea = texture.mMaxObjAreaPerUVArea;
                instance.mTextureType = texture.mTextureType;
            }
            meshInstance.mTextureMap[static_cast<size_t>(t)] = found;
        }
    }
    SetDirtyFlags(0x4, 2);
}

K4MaterialSetupRequest RenderObject_Mesh::MakeMaterialSetupRequest() const {
    K4MaterialSetupRequest request;
    request.mQualityLevel = mQualityLevel;
    request.mVariantBit = 1;
    request.mDomain = 0;
    request.mbSubstituteBlend = IsBlendedConstantAlpha();
    request.mbForce = false;
    return request;
}

int32_t RenderObject_Mesh::FindOrAddMaterialInstance(const Handle<PropertySet>& agentProperties,
                                                     const K4MeshMaterial& material) {
    for (size_t i = 0; i < mMaterialInstances.size(); ++i) {
        if (SameResource(mMaterialInstances[i]->mhMaterial, material.mhMaterial)) {
            return static_cast<int32_t>(i);
        }
    }
    auto entry = std::make_unique<MaterialInstance>();
    entry->mhMaterial = material.mhMaterial;
    entry->mBoundingBox = material.mBoundingBox;
    entry->mBoundingSphere = material.mBoundingSphere;
    K4MaterialInstance& instance = entry->mInstance;
    instance.SetOwner(this, agentProperties);
    instance.SetKeyPrefixes(material.mBaseMaterialName, material.mLegacyRenderTextureProperty);
    instance.SetBaseMaterial(material.mhMaterial);
    mMaterialInstances.push_back(std::move(entry));
    instance.Setup(MakeMaterialSetupRequest());
    return static_cast<int32_t>(mMaterialInstances.size() - 1);
}

void RenderObject_Mesh::BuildMaterialInstances() {
    ClearMaterialInstances();
    const Handle<PropertySet> agentProperties = AgentPropertiesHandle();
    for (std::unique_ptr<MeshInstance>& entry : mMeshInstanceList) {
        MeshInstance& meshInstance = *entry;
        D3DMesh* mesh = meshInstance.GetLoadedMesh();
        if (mesh == nullptr) {
            continue;
        }
        const DCArray<K4MeshMaterial>& materials = mesh->mMeshData.mMaterials;
        meshInstance.mMaterialMap.assign(static_cast<size_t>(materials.GetSize()), -1);
        for (int32_t j = 0; j < materials.GetSize(); ++j) {
            meshInstance.mMaterialMap[static_cast<size_t>(j)] =
                FindOrAddMaterialInstance(agentProperties, materials[j]);
        }
    }
    UpdateMaterialPropertyParents(ScenePropertiesHandle());
}

void RenderObject_Mesh::UpdateMaterialPropertyParents(const Handle<PropertySet>& sceneProperties) {
    PropertySet* scene = PropertySet::LoadSet(sceneProperties);
    if (scene == nullptr) {
        return;
    }
    Set<Handle<PropertySet>> collected;
    for (const std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        K4MaterialData* data = entry->mInstance.GetMaterialData();
        const K4MaterialCompiledData* compiled = entry->mInstance.GetCompiledData();
        if (data != nullptr && compiled != nullptr) {
            K4MaterialDataOps::CollectParentProperties(*data, collected, *compiled);
        }
    }
    for (auto it = mMaterialPropertyParents.begin(); it != mMaterialPropertyParents.end();) {
        if (collected.contains(*it)) {
            ++it;
            continue;
        }
        scene->RemoveParent(*it, 0, false);
        it = mMaterialPropertyParents.erase(it);
    }
    for (const Handle<PropertySet>& parent : collected) {
        if (!parent.IsEmpty() && !mMaterialPropertyParents.contains(parent)) {
            scene->AddParent(parent, false, false, false, false);
            mMaterialPropertyParents.insert(parent);
        }
    }
}

bool RenderObject_Mesh::UpdateMaterialInstances(GFXFrameContext*, bool dropParents) {
    bool changed = dropParents && DropMaterialPropertyParents();
    const K4MaterialSetupRequest request = MakeMaterialSetupRequest();
    for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
        changed = material->mInstance.Setup(request) || changed;
    }
    if (changed) {
        UpdateMaterialPropertyParents(ScenePropertiesHandle());
        for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
            material->mInstance.CallAllCallbacks();
        }
        if (mLightingVersion > 0) {
            BuildLightEnvGroupInstances();
        }
    }
    ClearDirtyFlags(0x100);
    return changed;
}

bool RenderObject_Mesh::DropMaterialPropertyParents() {
    if (mMaterialPropertyParents.empty()) {
        return false;
    }
    if (PropertySet* scene = PropertySet::LoadSet(ScenePropertiesHandle())) {
        for (const Handle<PropertySet>& parent : mMaterialPropertyParents) {
            scene->RemoveParent(parent, 0, false);
        }
    }
    mMaterialPropertyParents.clear();
    return true;
}

void RenderObject_Mesh::ClearMaterialInstances() {
    for (std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        entry->mInstance.Teardown();
    }
    DropMaterialPropertyParents();
    mMaterialInstances.clear();
    for (std::unique_ptr<MeshInstance>& entry : mMeshInstanceList) {
        MeshInstance& meshInstance = *entry;
        meshInstance.mMaterialMap.clear();
    }
}

bool RenderObject_Mesh::ReleaseMaterialInstanceStep(int32_t index) {
    const int32_t count = static_cast<int32_t>(mMaterialInstances.size());
    if (index >= 0 && index < count) {
        mMaterialInstances[static_cast<size_t>(index)]->mInstance.Teardown();
        if (index == count - 1) {
            ClearMaterialInstances();
        }
    }
    return static_cast<int64_t>(index) + 1 >= count;
}

void RenderObject_Mesh::ComputeLightEnvGroupsUsed() {
    mLightEnvGroupsUsed = mLightEnvGroupSet;
    for (const std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        const K4MaterialInstance& instance = entry->mInstance;
        if ((instance.GetStateFlags() & K4MaterialInstance::eState_ShadowCast) == 0) {
            continue;
        }
        const int32_t group = MeshLightEnvGroupIndex(instance.GetLightEnvGroup(), mLightEnvGroup);
        if (group != -2) {
            mLightEnvGroupsUsed |= 1u << group;
        }
    }
}

bool RenderObject_Mesh::HasMaterialOverride(K4MaterialInstance* instance,
                                            const Handle<PropertySet>& material) {
    bool referred = false;
    for (const std::unique_ptr<MeshInstance>& entry : mMeshInstanceList) {
        const MeshInstance& meshInstance = *entry;
        D3DMesh* mesh = meshInstance.GetLoadedMesh();
        if (mesh == nullptr) {
            continue;
        }
        for (size_t j = 0; j < meshInstance.mMaterialMap.size(); ++j) {
            const int32_t index = meshInstance.mMaterialMap[j];
            if (index < 0 || static_cast<size_t>(index) >= mMaterialInstances.size() ||
                &mMaterialInstances[static_cast<size_t>(index)]->mInstance != instance) {
                continue;
            }
            referred = true;
            if (!MeshServices::HasMaterialOverride(mesh->mMeshData, static_cast<int32_t>(j), material)) {
                return false;
            }
        }
    }
    return referred;
}

void RenderObject_Mesh::InvalidateLighting() {
    ComputeLightEnvGroupsUsed();
    mbPreparedToDraw = false;
}

void RenderObject_Mesh::NotifyMaterialInstances(int32_t value) {
    for (std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        entry->mInstance.MarkDirty(static_cast<uint32_t>(value) & K4MaterialInstance::eDirty_All);
    }
}

void RenderObject_Mesh::LayOutMaterialParameters(GFXFrameContext*, const Handle<PropertySet>&,
                                                 Set<const void*>*) {}

namespace {
bool sCameraInputSwitch = false;
} // namespace

void RenderObject_Mesh::SetCameraInputSwitch(bool on) {
    sCameraInputSwitch = on;
}

bool RenderObject_Mesh::GetCameraInputSwitch() {
    return sCameraInputSwitch;
}
