// RenderObject_Mesh: the texture and material tables shared by all meshes of the object.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/VertexFormats.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/Mesh/MeshServices.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Material flag of a material that draws NPR lines.
constexpr uint32_t kMaterialFlagLines = 0x200;
// The pass a material generates NPR lines in ("ProceduralLinesCS_Generate"): its materials
// are line materials.
constexpr int32_t kMaterialPassLineGeneration = 9;
// Vertex formats of the generated line vertices: four 16-bit floats, four 32-bit floats.
constexpr int32_t kLineFormatHalf4 = 6;
constexpr int32_t kLineFormatFloat4 = 4;

// Two handles match when they share the same object info pointer, so this is a test of identity
// and never looks at the resource's content. Two handles that both return null also match.
bool SameResource(const HandleBase& a, const HandleBase& b) {
    return a.GetHandleObjectInfo() == b.GetHandleObjectInfo();
}

} // namespace

RenderObject_Mesh::TextureInstance& RenderObject_Mesh::AppendTextureInstance() {
    return mTextureInstances.emplace_back();
}

// Callbacks are registered under the address of the instance, so each one has to be taken out of
// its texture's list before the instance is destroyed. Clearing the container first would leave
// those lists pointing at dead entries.
void RenderObject_Mesh::ClearTextureInstances() {
    for (TextureInstance& instance : mTextureInstances) {
        if (instance.mpObservedTexture != nullptr) {
            UnregisterTextureCallback(instance.mpObservedTexture->mChangeCallbacks, &instance);
            instance.mpObservedTexture = nullptr;
        }
        instance.mpRenderObject = nullptr;
    }
    mTextureInstances.clear();
}

// A temporary delegate naming the same object and method stands in for the registered one, so
// callers need not keep the original. The result is false when no delegate could be made or the
// list had nothing to remove.
bool RenderObject_Mesh::UnregisterTextureCallback(Callbacks& callbacks, TextureInstance* instance) {
    const auto probe = MakeMethodDelegate(instance, &TextureInstance::OnTextureChanged);
    return probe != nullptr && callbacks.RemoveCallback(*probe);
}

// Rebuilds the table from scratch. Textures are merged across meshes by resource and texture type
// together, so one resource used under two types gets two entries. Each loaded mesh's mTextureMap
// then translates its own texture index into an index of the shared table. Meshes that are not
// loaded contribute nothing.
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
                // A shared entry has to cover each place the texture is used, so its bounds grow
                // with each user and the area ratio keeps the largest value: users with 2.0 and
                // 5.0 leave 5.0.
                instance.mBoundingBox.Merge(texture.mBoundingBox);
                instance.mBoundingSphere.Merge(texture.mBoundingSphere);
                instance.mMaxObjAreaPerUVArea =
                    std::max(instance.mMaxObjAreaPerUVArea, texture.mMaxObjAreaPerUVArea);
            } else {
                // The size is read before appending because it is the index the new entry will
                // get: with three entries present, found becomes 3.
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

// Creation and later updates both build their request here, so an instance is set up under the
// same rules either way. Quality level and blend substitution are read from the object at the time
// of the call, which is why a change to them needs another Setup pass.
K4MaterialSetupRequest RenderObject_Mesh::MakeMaterialSetupRequest() const {
    K4MaterialSetupRequest request;
    request.mQualityLevel = mQualityLevel;
    request.mVariantBit = 1;
    request.mDomain = 0;
    request.mbSubstituteBlend = IsBlendedConstantAlpha();
    request.mbForce = false;
    return request;
}

// Returns the index of the instance for this material handle, creating it on first use, so meshes
// with the same material share one instance. The index stays valid until ClearMaterialInstances
// empties the list.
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
    // Moving the unique_ptr moves only the pointer, so the reference taken above still names the
    // same heap object. For the same reason instance addresses survive growth of the vector, which
    // HasMaterialOverride relies on when it compares them.
    mMaterialInstances.push_back(std::move(entry));
    // Setup comes last because the owner, key prefixes and base material have to be in place
    // before it runs.
    instance.Setup(MakeMaterialSetupRequest());
    return static_cast<int32_t>(mMaterialInstances.size() - 1);
}

void RenderObject_Mesh::BuildMaterialInstances() {
    // Clearing first also drops the parents added for the old materials and empties the meshes'
    // maps, so no index into the old list remains.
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
    // Parents are collected only once all instances exist, since a parent missing from the
    // collected set is removed from the scene.
    UpdateMaterialPropertyParents(ScenePropertiesHandle());
}

void RenderObject_Mesh::UpdateMaterialPropertyParents(const Handle<PropertySet>& sceneProperties) {
    Set<Handle<PropertySet>> collected;
    for (const std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        K4MaterialData* data = entry->mInstance.GetMaterialData();
        const K4MaterialCompiledData* compiled = entry->mInstance.GetCompiledData();
        // An instance without loaded data or without a compiled variant contributes no parents, so
        // a parent that only it supplied is removed by the call below.
        if (data != nullptr && compiled != nullptr) {
            K4MaterialDataOps::CollectParentProperties(*data, collected, *compiled);
        }
    }
    SetMaterialPropertyParents(sceneProperties, collected);
}

// Brings the scene's parents in line with the collected set by applying only the difference.
// mMaterialPropertyParents records what this object added, so parents from elsewhere are not
// removed. With A and B recorded and B and C collected, A is removed, B is left alone and C is
// added. If the scene set does not load, the record stays as it was.
void RenderObject_Mesh::SetMaterialPropertyParents(const Handle<PropertySet>& sceneProperties,
                                                   const Set<Handle<PropertySet>>& collected) {
    PropertySet* scene = PropertySet::LoadSet(sceneProperties);
    if (scene == nullptr) {
        return;
    }
    for (auto it = mMaterialPropertyParents.begin(); it != mMaterialPropertyParents.end();) {
        if (collected.contains(*it)) {
            ++it;
            continue;
        }
        scene->RemoveParent(*it, 0, false);
        // erase returns the iterator after the removed element; advancing the erased one would be
        // invalid.
        it = mMaterialPropertyParents.erase(it);
    }
    for (const Handle<PropertySet>& parent : collected) {
        if (!parent.IsEmpty() && !mMaterialPropertyParents.contains(parent)) {
            scene->AddParent(parent, false, false, false, false);
            mMaterialPropertyParents.insert(parent);
        }
    }
}

// Runs Setup again on the existing instances and redoes the dependent work only if something
// changed. Parents that were dropped count as a change, because the new layout is what adds them
// back.
bool RenderObject_Mesh::UpdateMaterialInstances(GFXFrameContext* frame, bool dropParents) {
    bool changed = dropParents && DropMaterialPropertyParents();
    const K4MaterialSetupRequest request = MakeMaterialSetupRequest();
    for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
        // Setup stands on the left of the || so that it runs for each material; the other way
        // round, the first change would short-circuit the rest.
        changed = material->mInstance.Setup(request) || changed;
    }
    if (changed) {
        // The layout runs before the callbacks, so that listeners find instances that already have
        // their new groups and sections.
        LayOutMaterialParameters(frame, ScenePropertiesHandle(), nullptr);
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

// Returns true when there were recorded parents, even if the scene set did not load; the record is
// emptied in both cases.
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
        // Teardown runs while the whole list still exists; the entries are destroyed only after
        // the parents have been dropped.
        entry->mInstance.Teardown();
    }
    DropMaterialPropertyParents();
    mMaterialInstances.clear();
    for (std::unique_ptr<MeshInstance>& entry : mMeshInstanceList) {
        MeshInstance& meshInstance = *entry;
        // The maps hold indices into the list just emptied, so they have to go with it.
        meshInstance.mMaterialMap.clear();
    }
}

// Releases one instance per call so that the work can be spread out; the caller passes 0, 1, 2 and
// so on until it returns true. With three instances, 0 and 1 return false, and 2 tears down the
// last one, clears the list and returns true. ClearMaterialInstances tears all entries down again,
// so Teardown has to accept a repeated call. An empty list is finished at index 0.
bool RenderObject_Mesh::ReleaseMaterialInstanceStep(int32_t index) {
    const int32_t count = static_cast<int32_t>(mMaterialInstances.size());
    if (index >= 0 && index < count) {
        mMaterialInstances[static_cast<size_t>(index)]->mInstance.Teardown();
        if (index == count - 1) {
            ClearMaterialInstances();
        }
    }
    // The count was taken before the list could be cleared, and the 64-bit sum keeps an index of
    // INT32_MAX from overflowing.
    return static_cast<int64_t>(index) + 1 >= count;
}

// Starts from the object's own group set and adds one bit for each shadow-casting material's
// group, so group 3 adds 0x8. An index of -2 adds nothing.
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

// True only if the instance is used by at least one loaded mesh and each slot using it has the
// override. One slot without it decides the answer at once.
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
            // The slot number j doubles as the mesh's own material index, because
            // BuildMaterialInstances fills the map in the order of the mesh's materials.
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
        // The mask drops bits that are not dirty flags, so a value such as -1 marks everything and
        // nothing beyond it.
        entry->mInstance.MarkDirty(static_cast<uint32_t>(value) & K4MaterialInstance::eDirty_All);
    }
}

// Computes sizes first, replaces both allocations, then hands each instance its share and rebuilds
// what depends on the materials: light groups, scene parents, render flags and scene counts. If
// owners is given, it receives the address of each instance laid out.
void RenderObject_Mesh::LayOutMaterialParameters(GFXFrameContext*, const Handle<PropertySet>& sceneProperties,
                                                 Set<const void*>* owners) {
    // 1. Constant sections at 64-word boundaries of one buffer; parameter groups packed at the
    // largest alignment in one allocation. The instances keep their own CPU copies of the
    // sections and values, so the allocation holds only the groups.
    const size_t count = mMaterialInstances.size();
    std::vector<EffectParameterGroupLayout> layouts(count);
    std::vector<uint64_t> sectionOffsets(count * 2);
    std::vector<uint64_t> blockOffsets(count);
    uint64_t sectionWords = 0;
    uint64_t blockBytes = 0;
    uint64_t alignment = 16;
    for (size_t i = 0; i < count; ++i) {
        const K4MaterialCompiledData* compiled = mMaterialInstances[i]->mInstance.GetCompiledData();
        for (int32_t b = 0; b < K4MaterialCompiledData::kBufferCount; ++b) {
            sectionOffsets[i * 2 + static_cast<size_t>(b)] = sectionWords;
            const uint64_t words = compiled != nullptr ? compiled->mParameterBufferScalarSize[b] : 0;
            // Rounds up to the next multiple of 64: 70 words take 128, 64 stay 64, and 0 adds
            // nothing, so an empty section shares its offset with the one after it.
            sectionWords += (words + 63u) & ~uint64_t{63};
        }
        EffectParameterGroup::ComputeLayout(layouts[i], mMaterialInstances[i]->mInstance.GetParameterMask());
        alignment = std::max<uint64_t>(alignment, static_cast<uint64_t>(layouts[i].mAlignment) * 4u);
    }
    // A second pass is needed because the common alignment is known only after all layouts have
    // been computed. The mask works only for powers of two: at an alignment of 64, a group of 40
    // words is 160 bytes and takes 192.
    for (size_t i = 0; i < count; ++i) {
        blockOffsets[i] = blockBytes;
        const uint64_t bytes = static_cast<uint64_t>(layouts[i].mTotalWords) * 4u;
        blockBytes += (bytes + alignment - 1) & ~(alignment - 1);
    }
    // 2. A new section buffer (usage 1: kept on the CPU, uploaded when written).
    K4EffectParameterBuffer* sections = nullptr;
    // The limit keeps the size in bytes, at four per word, within a signed 32-bit integer. Outside
    // it sections stays null, and the groups below get no constant buffers.
    if (sectionWords > 0 && sectionWords <= static_cast<uint64_t>(INT32_MAX / 4)) {
        sections = new K4EffectParameterBuffer();
        sections->SetSizeAndUsage(static_cast<int32_t>(sectionWords),
                                  K4EffectParameterBuffer::eUsage_Updated);
    }
    // The old buffer has to be stamped with its last frame of use before the next line lets go of
    // it.
    StampParameterBuffer(mpMaterialParameters.Get());
    mpMaterialParameters = sections;
    // 3. The groups' allocation (zero-filled). The previous one is retired, not freed: draws of
    // frames in flight point into it.
    if (mMaterialParameterData.GetData() != nullptr) {
        K4GFXResource::RetireValue(std::move(mMaterialParameterData), mLastDrawnFrame);
    }
    uint8_t* blocks = nullptr;
    if (blockBytes > 0 && blockBytes <= static_cast<uint64_t>(INT32_MAX) &&
        mMaterialParameterData.SetData(static_cast<int32_t>(blockBytes), nullptr,
                                       static_cast<int32_t>(alignment))) {
        blocks = static_cast<uint8_t*>(mMaterialParameterData.GetData());
    } else {
        // With no groups, a size beyond the limit or a failed allocation, blocks stays null and
        // each instance is given a null group instead of a stale pointer.
        mMaterialParameterData.Clear();
    }
    // 4. Each instance gets its group and its sections.
    uint32_t firstFlags = 0;
    uint32_t secondFlags = 0;
    Set<Handle<PropertySet>> collected;
    for (size_t i = 0; i < count; ++i) {
        MaterialInstance& entry = *mMaterialInstances[i];
        K4MaterialInstance& instance = entry.mInstance;
        EffectParameterGroup* group =
            blocks != nullptr ? EffectParameterGroup::WriteHeader(blocks + blockOffsets[i], layouts[i])
                              : nullptr;
        instance.SetParameterGroup(group);
        instance.SetConstantSections(sections, &sectionOffsets[i * 2]);
        if (group != nullptr && sections != nullptr) {
            // The order of the ids has to match the order of the section offsets: section 0 is the
            // base buffer, section 1 the main one.
            const int32_t ids[K4MaterialCompiledData::kBufferCount] = {
                K4MaterialInstance::kParamBufferMaterialBase, K4MaterialInstance::kParamBufferMaterialMain};
            for (int32_t b = 0; b < K4MaterialCompiledData::kBufferCount; ++b) {
                group->SetConstantBuffer(ids[b], sections, sectionOffsets[i * 2 + static_cast<size_t>(b)]);
            }
        }
        if (owners != nullptr) {
            owners->insert(&instance);
        }
        K4MaterialData* data = instance.GetMaterialData();
        const K4MaterialCompiledData* compiled = instance.GetCompiledData();
        // Only the line flag is recomputed from the passes; other bits of the entry are kept.
        entry.mMaterialFlags &= ~kMaterialFlagLines;
        if (compiled != nullptr) {
            for (const K4MaterialPassData& pass : compiled->mPasses) {
                if (pass.mPassType == kMaterialPassLineGeneration) {
                    entry.mMaterialFlags |= kMaterialFlagLines;
                }
            }
        }
        if (data != nullptr && compiled != nullptr) {
            firstFlags |= compiled->mFlags.mFlags;
            secondFlags |= compiled->mSceneTextures.mWords[0];
            K4MaterialDataOps::CollectParentProperties(*data, collected, *compiled);
        }
        // Textures and constants are bound again at the next update.
        instance.MarkDirty(K4MaterialInstance::eDirty_All);
    }
    ComputeLightEnvGroupsUsed();
    // 5. The material property sets become the parents of the scene's properties.
    SetMaterialPropertyParents(sceneProperties, collected);
    // 6. Render flags and the line-vertex layouts.
    mMaterialFlags = 0;
    for (std::unique_ptr<MeshInstance>& entry : mMeshInstanceList) {
        MeshInstance& meshInstance = *entry;
        // A mesh's flags are the union over its materials, and the object's flags the union over
        // its meshes, so both start again from zero. Unfilled slots (-1) are skipped.
        meshInstance.mRenderFlags = 0;
        for (int32_t index : meshInstance.mMaterialMap) {
            if (index >= 0 && static_cast<size_t>(index) < count) {
                meshInstance.mRenderFlags |= mMaterialInstances[static_cast<size_t>(index)]->mMaterialFlags;
            }
        }
        mMaterialFlags |= meshInstance.mRenderFlags;
        const bool lines = (meshInstance.mRenderFlags & kMaterialFlagLines) != 0 && mbDrawLines;
        for (MeshLODInstance& level : meshInstance.mLODs) {
            MeshLineVertexDescription& description = level.mLineVertexDescription;
            // The reset also covers meshes that no longer draw lines, which would otherwise keep
            // their earlier layout.
            description = MeshLineVertexDescription();
            if (lines) {
                description.mAttributes[0] = {kLineFormatHalf4, eGFXPlatformAttribute_Position, 0};
                description.mAttributes[1] = {kLineFormatFloat4, eGFXPlatformAttribute_TexCoord, 7};
                description.mAttributeCount = 2;
                // The two attributes are packed without a gap: four 16-bit floats and four 32-bit
                // floats take 8 + 16 = 24 bytes.
                description.mVertexSize =
                    static_cast<uint32_t>(GFXPlatformGetFormatDesc(kLineFormatHalf4).mSize +
                                          GFXPlatformGetFormatDesc(kLineFormatFloat4).mSize);
                // The attributes are hashed as raw groups of three 32-bit words, so the attribute
                // struct has to keep exactly that size and hold no padding.
                description.mLayoutHash = MeshServices::HashUInt32Triples(
                    reinterpret_cast<const uint32_t*>(description.mAttributes),
                    static_cast<uint32_t>(description.mAttributeCount));
            }
        }
    }
    // 7. Scene counts: the variants' flag words and scene-texture words.
    SetSceneCount(0, (firstFlags & 0x10000u) != 0 || (secondFlags & 0x2u) != 0);
    // Both words are unions over the compiled materials, so a single material with the bit is
    // enough.
    SetSceneCount(2, (secondFlags & 0x1u) != 0);
}

namespace {
// The camera-input switch; main thread.
bool sCameraInputSwitch = false;
} // namespace

void RenderObject_Mesh::SetCameraInputSwitch(bool on) {
    // The gate is read only at this moment: a later change to the preference has no effect until
    // the switch is set again. The value is shared by all mesh objects.
    sCameraInputSwitch = on && RenderPreferences::GetCameraInputGate();
}

bool RenderObject_Mesh::GetCameraInputSwitch() {
    return sCameraInputSwitch;
}

// Records the later of the last prepared and last drawn frames, since a buffer prepared for a
// frame may be in use before that frame counts as drawn: prepared 12 and drawn 10 give 12.
void RenderObject_Mesh::StampParameterBuffer(K4EffectParameterBuffer* buffer) const {
    if (buffer != nullptr) {
        buffer->SetLastUsedFrame(std::max(mLastPreparedFrame, mLastDrawnFrame));
    }
}
