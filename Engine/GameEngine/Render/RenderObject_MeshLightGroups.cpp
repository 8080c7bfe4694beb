// RenderObject_Mesh: light groups and light-environment groups of the object's materials.
//
// The older light model's groups carry names, bounds and indices; each frame the older-model
// lights of the scene's groups of their names are selected for them and written into the draw's
// "BufferLights" block, which the lit batches of the group bind (the lit mesh programs shade its
// four slot lights on top of the light environment). The light-environment groups of the
// quality levels above 1 each get a light selection of the scene's light manager, whose block
// the materials of the group bind.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightProbeData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <new>

namespace {

// Grows box to enclose other as well, axis by axis. With first set, other replaces box outright,
// so the coordinates of an untouched default box never take part. For example, x ranges 5 to 6 and
// then 8 to 9 give 5 to 9, without being stretched to whatever the default held.
void GrowBox(BoundingBox& box, const BoundingBox& other, bool first) {
    if (first) {
        box = other;
        return;
    }
    box.mMin = Vector3(std::min(box.mMin.x, other.mMin.x), std::min(box.mMin.y, other.mMin.y),
                       std::min(box.mMin.z, other.mMin.z));
    box.mMax = Vector3(std::max(box.mMax.x, other.mMax.x), std::max(box.mMax.y, other.mMax.y),
                       std::max(box.mMax.z, other.mMax.z));
}

} // namespace

// Undoes BuildLightGroupInstances: takes this object off the list of each light group it joined,
// one call per role, then drops the entries. A rebuild calls it first, so an object is not left
// registered under names it no longer uses.
void RenderObject_Mesh::ReleaseLightGroupInstances() {
    // The groups that went meanwhile hold no list to leave.
    if (LightGroup* group = mpShadowReceiveLightGroup.Get()) {
        group->RemoveMesh(LightGroup::eMeshRole_ShadowReceiver, this);
    }
    mpShadowReceiveLightGroup = nullptr;
    if (LightGroup* group = mpShadowCastLightGroup.Get()) {
        group->RemoveMesh(LightGroup::eMeshRole_ShadowCaster, this);
    }
    mpShadowCastLightGroup = nullptr;
    for (LightGroupInstance& entry : mLightGroupInstances) {
        if (LightGroup* group = entry.mpGroup.Get()) {
            group->RemoveMesh(LightGroup::eMeshRole_Lit, this);
        }
    }
    // Must come before the clear below, because the entries hold the pointers to the buffers being
    // stamped.
    StampLightGroupBuffers();
    mLightGroupInstances.clear();
    for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
        // The index points into the list just emptied; -1 marks the material as belonging to no
        // entry until the next build assigns one.
        material->mLightGroupInstanceIndex = -1;
    }
}

// Rebuilds the object's light group entries from its materials: one entry per distinct group name,
// holding the merged bounds of the materials that use it. Materials and draw batches then store an
// index into mLightGroupInstances, so those indices are valid only until the list is next cleared.
void RenderObject_Mesh::BuildLightGroupInstances() {
    ReleaseLightGroupInstances();
    Scene* scene = GetScene();
    // The shadow groups are found, not made: a name without a group stays unresolved until the
    // next rebuild.
    if (scene != nullptr && !mShadowReceiveLightGroupName.IsEmpty()) {
        if (LightGroup* group = scene->GetLightGroup(mShadowReceiveLightGroupName, false)) {
            mpShadowReceiveLightGroup = group;
            group->AddMesh(LightGroup::eMeshRole_ShadowReceiver, this);
        }
    }
    if (scene != nullptr && !mShadowCastLightGroupName.IsEmpty()) {
        if (LightGroup* group = scene->GetLightGroup(mShadowCastLightGroupName, false)) {
            mpShadowCastLightGroup = group;
            group->AddMesh(LightGroup::eMeshRole_ShadowCaster, this);
        }
    }
    // The names come from the mapped values plus at most one default, so size plus one covers
    // every entry that the loop below can add.
    mLightGroupInstances.reserve(static_cast<size_t>(mLightGroups.size()) + 1);
    const bool keepDefault = RenderPreferences::KeepDefaultLightGroup();
    Symbol defaultName("default");
    if (!keepDefault) {
        // The most used mapped group; on a tie the lowest Symbol.
        std::map<Symbol, int32_t, Symbol::CompareCRC> counts;
        for (const auto& [material, group] : mLightGroups) {
            ++counts[group];
        }
        int32_t best = 0;
        // The strict comparison keeps the first group reached in CompareCRC order on a tie: counts
        // of 2, 2 and 1 choose the first. With no mapping at all the loop does not run and the
        // name stays "default".
        for (const auto& [group, count] : counts) {
            if (count > best) {
                best = count;
                defaultName = group;
            }
        }
    }
    std::vector<bool> seen;
    for (std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        MaterialInstance& material = *entry;
        const Symbol& key = material.mInstance.GetLightGroupKey();
        Symbol name;
        auto mapped = mLightGroups.find(key);
        if (mapped != mLightGroups.end()) {
            name = mapped->second;
        } else if (keepDefault) {
            name = Symbol("default");
        } else {
            // The fallback is stored in the map, so later materials with the same key find it
            // directly. It also counts as a use of that group at the next rebuild, which only
            // strengthens the group that had already won.
            mLightGroups[key] = defaultName;
            name = defaultName;
        }
        material.mLightGroupName = name;
        int32_t index = -1;
        // Entries are matched by name, so two materials with different keys share one entry when
        // their keys map to the same group.
        for (size_t i = 0; i < mLightGroupInstances.size() && index < 0; ++i) {
            if (mLightGroupInstances[i].mName == name) {
                index = static_cast<int32_t>(i);
            }
        }
        if (index < 0) {
            index = static_cast<int32_t>(mLightGroupInstances.size());
            LightGroupInstance& added = mLightGroupInstances.emplace_back();
            added.mName = name;
            if (scene != nullptr) {
                // Unlike the shadow groups above, a lit group is asked for with creation allowed.
                // The object can therefore register under a name before any light has been put in
                // that group.
                LightGroup* group = scene->GetLightGroup(name, true);
                added.mpGroup = group;
                group->AddMesh(LightGroup::eMeshRole_Lit, this);
            }
            // Kept in step with mLightGroupInstances, one flag per entry. It tells GrowBox whether
            // the entry's box already holds a material's bounds.
            seen.push_back(false);
        }
        material.mLightGroupInstanceIndex = index;
        LightGroupInstance& group = mLightGroupInstances[static_cast<size_t>(index)];
        GrowBox(group.mBoundingBox, material.mBoundingBox, !seen[static_cast<size_t>(index)]);
        seen[static_cast<size_t>(index)] = true;
        group.mBoundingSphere.Merge(material.mBoundingSphere);
    }
    // The main batches take their material's group; the shadow batches (list 1) take none.
    for (LightGroupInstance& group : mLightGroupInstances) {
        group.mbLightTextureBatches = false;
    }
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        D3DMesh* mesh = instance->GetLoadedMesh();
        if (mesh == nullptr) {
            continue;
        }
        // Bounded by both the instance's and the loaded mesh's counts, since the two lists are
        // walked in parallel and either may be the shorter. The batch loop below does the same.
        for (size_t l = 0;
             l < instance->mLODs.size() && l < static_cast<size_t>(mesh->mMeshData.mLODs.GetSize()); ++l) {
            const K4MeshLOD& lod = mesh->mMeshData.mLODs[static_cast<int32_t>(l)];
            std::vector<TriangleSetInstance>& batches = instance->mLODs[l].mBatchInstances[0];
            for (size_t b = 0; b < batches.size() && b < static_cast<size_t>(lod.mBatches[0].GetSize());
                 ++b) {
                // The mesh's material index passes through two tables: mMaterialMap turns it into
                // an index in mMaterialInstances, and that material supplies the group. With a map
                // of 4, 0, 7, batch material 2 leads to material instance 7 and takes its group
                // index. An index out of range at either step leaves the batch at -1.
                const int32_t materialIndex = lod.mBatches[0][static_cast<int32_t>(b)].mMaterialIndex;
                int32_t mappedIndex = -1;
                if (materialIndex >= 0 &&
                    static_cast<size_t>(materialIndex) < instance->mMaterialMap.size()) {
                    mappedIndex = instance->mMaterialMap[static_cast<size_t>(materialIndex)];
                }
                batches[b].mLightGroupInstanceIndex =
                    mappedIndex >= 0 && static_cast<size_t>(mappedIndex) < mMaterialInstances.size()
                        ? mMaterialInstances[static_cast<size_t>(mappedIndex)]->mLightGroupInstanceIndex
                        : -1;
                const int32_t group = batches[b].mLightGroupInstanceIndex;
                // One batch with a first texture index of 0 or more is enough to mark its group.
                // UpdateOlderModelLights then keeps a second light block for the group, filled
                // with the lightmapped variant of the lighting.
                if (group >= 0 && static_cast<size_t>(group) < mLightGroupInstances.size() &&
                    lod.mBatches[0][static_cast<int32_t>(b)].mTextureIndices.mIndex[0] >= 0) {
                    mLightGroupInstances[static_cast<size_t>(group)].mbLightTextureBatches = true;
                }
            }
        }
    }
    ClearDirtyFlags(0x40);
}

// Recomputes the entries' bounds from the materials' current bounds without regrouping. Names,
// indices and group registrations stay as the last build left them. The bounds are reset first, so
// they can shrink as well as grow; an entry that no material points to keeps default bounds.
void RenderObject_Mesh::RefreshLightGroupBounds() {
    for (LightGroupInstance& group : mLightGroupInstances) {
        group.mBoundingSphere = Sphere();
        group.mBoundingBox = BoundingBox();
    }
    std::vector<bool> seen(mLightGroupInstances.size(), false);
    for (const std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
        const int32_t index = material->mLightGroupInstanceIndex;
        if (index < 0 || static_cast<size_t>(index) >= mLightGroupInstances.size()) {
            continue;
        }
        LightGroupInstance& group = mLightGroupInstances[static_cast<size_t>(index)];
        GrowBox(group.mBoundingBox, material->mBoundingBox, !seen[static_cast<size_t>(index)]);
        seen[static_cast<size_t>(index)] = true;
        group.mBoundingSphere.Merge(material->mBoundingSphere);
    }
}

// Works in two passes over the materials. The first binds the default block and records which
// groups are in use; the second, after the selections have been made, binds each material to the
// selection of its group.
void RenderObject_Mesh::BuildLightEnvGroupInstances() {
    Scene* scene = GetScene();
    LightManager* manager = scene != nullptr ? scene->GetLightManager() : nullptr;
    if (manager == nullptr) {
        return;
    }
    // The object's own group (its default, -1, is group 0) and each material's, kept for the
    // binding below; the groups 0 to 7 get light selections.
    bool used[kMeshLightEnvSelectionGroups] = {};
    // Rebuilt from nothing on each call, before the quality check below, so the mask is current
    // even when no selections are made.
    mLightEnvGroupMask = 0;
    auto note = [&](int32_t group) {
        if (group == kMeshLightEnvNoGroup) {
            return;
        }
        // Every noted group sets its bit, but only the low groups are marked for a selection.
        // Group 3 sets bit 3 and used[3]; group 9 sets bit 9 only, and its materials stay on the
        // default block.
        mLightEnvGroupMask |= 1u << group;
        if (group < kMeshLightEnvSelectionGroups) {
            used[group] = true;
        }
    };
    note(MeshLightEnvGroupIndex(mLightEnvGroup, 0));
    std::vector<int32_t> materialGroups;
    materialGroups.reserve(mMaterialInstances.size());
    for (std::unique_ptr<MaterialInstance>& material : mMaterialInstances) {
        K4MaterialInstance& instance = material->mInstance;
        if (EffectParameterGroup* group = instance.GetParameterGroupForWrite()) {
            // Done for every material with a writable parameter group, before the old selections
            // are released. A material whose group gets no selection is thus left on the default
            // block and not on that of a selection about to be destroyed.
            ObjectLightSelection::BindDefault(*group);
        }
        // The object's own group is passed as the fallback for the material's. The results are
        // stored in material order, so materialGroups[i] belongs to mMaterialInstances[i] in the
        // last loop.
        materialGroups.push_back(MeshLightEnvGroupIndex(instance.GetLightEnvGroup(), mLightEnvGroup));
        note(materialGroups.back());
    }
    ReleaseLightEnvGroupInstances();
    // At these levels the materials stay on the default block bound above and the selection list
    // stays empty, which leaves UpdateLightEnvGroupInstances nothing to do.
    if (mQualityLevel <= 1) {
        return;
    }
    for (int32_t group = 0; group < kMeshLightEnvSelectionGroups; ++group) {
        if (used[group]) {
            // The slot is the list's size before the push, which is the position the new selection
            // takes. With groups 0 and 5 in use, slot 0 holds 0, slot 5 holds 1 and the others
            // keep the -1 set by the release.
            mLightEnvGroupSlots[group] = static_cast<int32_t>(mLightEnvGroupInstances.size());
            mLightEnvGroupInstances.push_back(std::make_unique<ObjectLightSelection>());
            mLightEnvGroupInstances.back()->Attach(manager, this, group);
        }
    }
    for (size_t i = 0; i < mMaterialInstances.size(); ++i) {
        const int32_t group = materialGroups[i];
        if (group < 0 || group >= kMeshLightEnvSelectionGroups || mLightEnvGroupSlots[group] < 0) {
            continue;
        }
        if (EffectParameterGroup* parameters = mMaterialInstances[i]->mInstance.GetParameterGroupForWrite()) {
            mLightEnvGroupInstances[static_cast<size_t>(mLightEnvGroupSlots[group])]->Bind(*parameters);
        }
    }
}

void RenderObject_Mesh::ReleaseLightEnvGroupInstances() {
    // A selection leaves its manager's list as it goes; its block's buffer is freed once no
    // queued frame may read it.
    for (std::unique_ptr<ObjectLightSelection>& selection : mLightEnvGroupInstances) {
        StampParameterBuffer(selection->mpParameterBuffer.Get());
    }
    mLightEnvGroupInstances.clear();
    // The slots index the list just cleared, and -1 means that a group has no selection.
    // BuildLightEnvGroupInstances relies on this when it tests a slot before binding.
    std::fill(std::begin(mLightEnvGroupSlots), std::end(mLightEnvGroupSlots), -1);
}

// Runs each selection's update for the frame and uploads its block only when the update reports a
// change. One query serves all of them, built from the object's centre and cull radius, so the
// groups do not differ in the area they ask about.
void RenderObject_Mesh::UpdateLightEnvGroupInstances(const LightFrameContext& record,
                                                     GFXFrameContext* context, const Vector3& centre,
                                                     bool lightmapped) {
    ObjectLightQuery query;
    query.mpTile = GetEnvironmentTile();
    query.mCentre = centre;
    query.mRadius = mCullSphere.mRadius;
    query.mbLightmapped = lightmapped;
    for (std::unique_ptr<ObjectLightSelection>& selection : mLightEnvGroupInstances) {
        uint32_t block[ObjectLightSelection::kBlockWords];
        const bool changed = selection->Update(record, query, block);
        if (context == nullptr) {
            continue;
        }
        if (!changed) {
            // The block the buffer holds stays in use.
            if (K4EffectParameterBuffer* kept = selection->mpParameterBuffer.Get()) {
                // Although nothing is written, this frame still reads the buffer, so its last used
                // frame has to move on with it.
                kept->SetLastUsedFrame(context->GetFrameNumber());
            }
            continue;
        }
        // The buffer keeps the block for the frames that do not write it.
        if (void* data = context->AllocateDynamicData(selection->mpParameterBuffer.Get(), 0, sizeof(block),
                                                      eEffectParameter_BufferLightEnvData_Low)) {
            std::memcpy(data, block, sizeof(block));
        }
    }
}

// Tells whether the light belongs to one of the object's lit groups; the shadow receive and cast
// groups are not consulted. It asks about membership only, not whether the light is enabled or
// reaches the object.
bool RenderObject_Mesh::IsLitByLight(const LightInstance* light) const {
    Scene* scene = GetScene();
    for (const LightGroupInstance& entry : mLightGroupInstances) {
        LightGroup* group = entry.mpGroup.Get();
        if (group == nullptr && scene != nullptr) {
            // A group that has gone may have been replaced by another of the same name, so it is
            // looked up again, without creating one. The method is const and does not store what
            // it finds.
            group = scene->GetLightGroup(entry.mName, false);
        }
        if (group != nullptr && group->HasLight(light)) {
            return true;
        }
    }
    return false;
}

// Gathers the lighting that does not come from the group's own lights: ambient, emission and light
// probe. It is called once per block variant, and the lightmapped variant leaves out the scene's
// ambient colour and the probe.
void RenderObject_Mesh::FillOlderModelDrawLighting(const SceneRenderSettings& scene,
                                                   const Matrix4& objectMatrix, bool lightmapped,
                                                   LightGroupConstants::DrawLighting& out) const {
    out.mWorld = objectMatrix;
    out.mbLightmapped = lightmapped;
    // Without a lighting version, toLinear returns its input and the colours are added as they are
    // stored.
    const bool linear = RenderConfig::HasLightingVersion();
    // Gamma-encoded (2.2) to linear, as the object's own colours.
    const auto toLinear = [linear](float value) { return linear ? Color::ChannelToLinear(value) : value; };
    Color ambient;
    if (!lightmapped) {
        ambient = scene.mAmbientColor;
        ambient.r = toLinear(ambient.r);
        ambient.g = toLinear(ambient.g);
        ambient.b = toLinear(ambient.b);
    }
    // The object's own ambient: its emission colour at its emission intensity.
    const float intensity = mConstantEmission.a;
    ambient.r += toLinear(mConstantEmission.r) * intensity;
    ambient.g += toLinear(mConstantEmission.g) * intensity;
    ambient.b += toLinear(mConstantEmission.b) * intensity;
    out.mAmbient = ambient;
    // Baked light maps carry what a probe would add.
    out.mbHasProbe = !lightmapped && mbUseLightProbes && mpLightProbeSample != nullptr;
    if (!out.mbHasProbe) {
        // The probe fields are not written in this case, so a reader has to check mbHasProbe
        // before using them.
        return;
    }
    // Sample row k holds coefficient k of red, green and blue, then its weight.
    for (int32_t k = 0; k < 4; ++k) {
        const float* row = mpLightProbeSample->mRows[k];
        out.mProbeSH[k] = Color(row[0], row[1], row[2], row[3]);
    }
    // The object's own scale multiplies the scene's light environment intensity here, so it
    // affects the probe's share and not the ambient colour above.
    out.mProbeIntensity = scene.mLightEnvIntensity * mSceneLightScale;
    out.mProbeSaturation = scene.mLightEnvSaturation;
    out.mProbeTint = Vector3(scene.mLightEnvTint.r, scene.mLightEnvTint.g, scene.mLightEnvTint.b);
}

namespace {

// A counted buffer sized for one "BufferLights" block.
K4EffectParameterBuffer* NewLightBlockBuffer() {
    auto* buffer = new K4EffectParameterBuffer();
    buffer->SetSizeForParameter(eEffectParameter_BufferLights, K4EffectParameterBuffer::eUsage_Rewritten);
    return buffer;
}

// The set binding buffer's block for the frame: kept while the buffer lasts; without storage
// to keep it in, one on the frame's heap (null when that is full too).
const EffectParameterSet* FrameLightBlockSet(KeptParameterSet& kept, K4EffectParameterBuffer* buffer,
                                             LinearHeap& heap, uint32_t frame) {
    if (!kept.IsBuilt()) {
        // The extra 64 bytes leave room for the parameter group that the callback adds after the
        // set itself. The callback returns false when the group could not be added, and the second
        // IsBuilt test then decides whether the frame's heap is used.
        kept.Rebuild(sizeof(EffectParameterSet) + 64,
                     [buffer](CVAllocator& allocator, EffectParameterSet& set) {
                         EffectParameterGroup* bound = set.AddGroup(allocator, eEffectParameter_BufferLights);
                         if (bound != nullptr) {
                             bound->SetConstantBuffer(eEffectParameter_BufferLights, buffer, 0);
                         }
                         return bound != nullptr;
                     });
    }
    if (kept.IsBuilt()) {
        kept.MarkRecorded(frame);
        return &kept.Get();
    }
    void* memory = heap.Alloc(sizeof(EffectParameterSet), alignof(EffectParameterSet));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* set = new (memory) EffectParameterSet();
    EffectParameterGroup* bound = set->AddGroup(heap, eEffectParameter_BufferLights);
    if (bound == nullptr) {
        return nullptr;
    }
    bound->SetConstantBuffer(eEffectParameter_BufferLights, buffer, 0);
    return set;
}

} // namespace

// Brings the older model's light blocks up to date for one frame. For each entry it finds the
// scene group, makes sure the buffers exist, rewrites the blocks if their contents may have
// changed, and publishes the parameter sets for the lit batches to bind. The marked argument
// forces lit blocks to be rewritten.
void RenderObject_Mesh::UpdateOlderModelLights(const RenderObjectFrameParams& params,
                                               const Matrix4& objectMatrix, bool marked) {
    GFXFrameContext* context =
        params.mpRenderFrame != nullptr ? params.mpRenderFrame->GetFrameContext() : nullptr;
    Scene* scene = GetScene();
    if (context == nullptr || scene == nullptr) {
        return;
    }
    const uint32_t frame = static_cast<uint32_t>(params.mFrameNumber);
    // Fixes the block at 240 four-byte words, the byte count used below for both the allocations
    // and the clears.
    static_assert(LightGroupConstants::kWords * 4 == 960);
    using Block = LightGroupInstance::Block;
    for (LightGroupInstance& group : mLightGroupInstances) {
        // Cleared first, so an entry that leaves the loop early below offers no set for this frame
        // instead of one from an earlier frame.
        group.mpFrameLights = nullptr;
        group.mpFrameLightMapLights = nullptr;
        // Asked every frame of every group: the answer stands until a group is added or removed.
        const uint64_t version = SceneLightRegistry::GetGroupsVersion();
        // The scene is compared as well as the version, since the cached pointer belongs to the
        // scene it was found in. A null result is cached too, so a missing group is not searched
        // for again until the version changes.
        if (group.mFoundVersion != version || group.mpFoundScene != scene) {
            group.mpFoundGroup = scene->GetLightGroup(group.mName, false);
            group.mpFoundScene = scene;
            group.mFoundVersion = version;
        }
        LightGroup* lights = group.mpFoundGroup;
        const bool lit = lights != nullptr && lights->HasEnabledLight();
        if (!lit && group.mpLights) {
            group.mpLights->Detach();
        }
        // A new buffer has both blocks written.
        if (!group.mpLightBuffer) {
            group.mpLightBuffer = NewLightBlockBuffer();
            // eNone matches neither the lit nor the cleared state, so both branches below decide
            // to write. The kept set is released because it still binds the previous buffer.
            group.mBlock = Block::eNone;
            group.mLightsParameters.Release();
        }
        if (group.mbLightTextureBatches && !group.mpLightMapBuffer) {
            group.mpLightMapBuffer = NewLightBlockBuffer();
            // This buffer can come later than the main one, once a rebuild has marked the group's
            // batches. Resetting the shared state makes both blocks be written together, since one
            // mBlock value describes the pair.
            group.mBlock = Block::eNone;
            group.mLightMapParameters.Release();
        }
        K4EffectParameterBuffer* lightMapBuffer =
            group.mbLightTextureBatches ? group.mpLightMapBuffer.Get() : nullptr;
        // The buffers keep their blocks for the frames that do not write them: lit blocks are
        // selected and written again when one of the group's lights changed (that marks the
        // selection dirty), the object moved or its lighting or bounds were marked; cleared
        // blocks are written once.
        bool write = false;
        if (lit) {
            if (!group.mpLights) {
                group.mpLights = std::make_unique<::LightGroupInstance>();
            }
            if (group.mpLights->GetGroup() != lights) {
                group.mpLights->AttachToGroup(lights);
            }
            // An entry going from cleared to lit is written even with a clean selection, because
            // the state differs. After that, a still object with unchanged lights costs no upload;
            // the matrix comparison catches movement that nobody marked.
            write = group.mBlock != Block::eLit || group.mpLights->mbSelectionDirty || marked ||
                    !(group.mFilledWorld == objectMatrix);
        } else {
            write = group.mBlock != Block::eCleared;
        }
        if (write) {
            constexpr uint64_t kBytes = LightGroupConstants::kWords * 4;
            void* block = context->AllocateDynamicData(group.mpLightBuffer.Get(), 0, kBytes,
                                                       eEffectParameter_BufferLights);
            void* lightMapBlock =
                lightMapBuffer != nullptr
                    ? context->AllocateDynamicData(lightMapBuffer, 0, kBytes, eEffectParameter_BufferLights)
                    : nullptr;
            // Both blocks are needed or neither is filled. Leaving here keeps mBlock, mFilledWorld
            // and the dirty flag at their earlier values, so they do not claim a write that did
            // not happen.
            if (block == nullptr || (lightMapBuffer != nullptr && lightMapBlock == nullptr)) {
                continue;
            }
            if (lit) {
                ::LightGroupInstance& selection = *group.mpLights;
                // The sphere has to be set before Update, which selects lights for the group's
                // merged bounds and not for those of the whole object.
                selection.mSphereCenter = group.mBoundingSphere.mCenter;
                selection.mSphereRadius = group.mBoundingSphere.mRadius;
                selection.Update(lights, mWorldTransform, mEffectiveScaleMax);
                const SceneRenderSettings& settings = scene->GetRenderSettings();
                LightGroupConstants::DrawLighting draw;
                uint32_t flags = 0;
                if (lightMapBlock != nullptr) {
                    // The same draw structure serves both variants. The second call overwrites the
                    // ambient colour and both flags, so nothing from the lightmapped fill carries
                    // over into the main block.
                    FillOlderModelDrawLighting(settings, objectMatrix, true, draw);
                    selection.FillLightConstants(static_cast<float*>(lightMapBlock), flags, draw);
                }
                FillOlderModelDrawLighting(settings, objectMatrix, false, draw);
                selection.FillLightConstants(static_cast<float*>(block), flags, draw);
                // Cleared only after the blocks are filled; together with the matrix and state
                // stored below, it lets the following frames skip the write.
                selection.mbSelectionDirty = false;
                group.mFilledWorld = objectMatrix;
                group.mBlock = Block::eLit;
            } else {
                // A group without an enabled light still gets a block, filled with zeros, so its
                // batches have something valid to bind. It is written once: the cleared state
                // stops further writes until a light is enabled or a buffer is replaced.
                std::memset(block, 0, kBytes);
                if (lightMapBlock != nullptr) {
                    std::memset(lightMapBlock, 0, kBytes);
                }
                group.mBlock = Block::eCleared;
            }
        }
        LinearHeap& heap = params.mpRenderFrame->GetHeap();
        // Runs on frames without a write too, because the pointers were reset at the top of the
        // loop and the kept set has to be marked as recorded for this frame.
        group.mpFrameLights =
            FrameLightBlockSet(group.mLightsParameters, group.mpLightBuffer.Get(), heap, frame);
        if (lightMapBuffer != nullptr) {
            group.mpFrameLightMapLights =
                FrameLightBlockSet(group.mLightMapParameters, lightMapBuffer, heap, frame);
        }
        // Records which frame the two set pointers belong to. Entries that left the loop early
        // keep their older number.
        group.mFrameLightsFrame = frame;
    }
}

// Stamps the buffers of every entry before their owners let go of them, as
// ReleaseLightGroupInstances does. Either pointer can still be null here: the main buffer is made
// by the first light update, and the light map buffer only for groups with light texture batches.
void RenderObject_Mesh::StampLightGroupBuffers() const {
    for (const LightGroupInstance& group : mLightGroupInstances) {
        StampParameterBuffer(group.mpLightBuffer.Get());
        StampParameterBuffer(group.mpLightMapBuffer.Get());
    }
}
