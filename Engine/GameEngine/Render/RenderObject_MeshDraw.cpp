// Drawing one mesh instance per frame: its level of detail, the views that see it, how it is
// skinned (bone matrices read by the vertex shader, a compute dispatch or a processor job), the
// ring slot's vertex state, the level's constants, the shadow batches' cull data, and every
// batch of the level handed to batch submission.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Shadows/ShadowBatchAllocator.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Render/MeshFrameText.h"
#include "GameEngine/Render/MeshLODSkinning.h"
#include "GameEngine/Render/MeshLineInstances.h"
#include "GameEngine/Scene/Agent.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/KeptParameterSet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Mesh/K4MeshCPUSkinningJob.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// Effect parameter ids of the level's drawing.
constexpr int32_t kMeshDrawObjectConstantsParam = 3;
// The level's constants are parameter 4, the parameter the shared blocks bind, one block each.
static_assert(kMeshLODConstantBytes == SharedParameterBlocks::kDataBytes);
constexpr int32_t kMeshDrawSkinningConstantsParam = 22;
constexpr int32_t kMeshDrawBoneBufferParam = 30;
constexpr int32_t kMeshDrawShadowCullParam = 37;
constexpr int32_t kMeshDrawFirstSourceParam = 48;
constexpr int32_t kMeshDrawFirstOutputParam = 56;
// The empty parameter set, answered where there are none.
const EffectParameterSet kMeshDrawNoParameters{};
static_assert(std::is_trivially_destructible_v<EffectParameterSet>,
              "made on the frame heap, never destroyed");
// Level dirty bit: the constant block must be written again.
constexpr uint32_t kMeshDrawLODConstantsDirty = 0x2;
// Material flag of an instance whose materials generate lines.
constexpr uint32_t kMeshDrawLinesFlag = 0x200;
// Buffer flag of a source stream holding three 32-bit floats per position.
constexpr uint32_t kMeshDrawFloat3Positions = 0x20;
// The shadow-cull words: one 32-bit unsigned integer each (format 8), written by the processor
// (request flag 1), read by shaders (buffer usage 8).
constexpr uint32_t kMeshDrawCullWordFormat = 8;
// The bone buffer: four 32-bit floats per element (format 4), six elements per bone, written
// every frame (resource usage 2), read by shaders.
constexpr int32_t kMeshDrawBoneFormat = 4;
constexpr uint32_t kMeshDrawBoneElements = 6;

// The constant block a group binds when that is all it binds (its one entry a constant
// range), else null.
K4EffectParameterBuffer* MeshDrawSoleConstantBuffer(const EffectParameterGroup& group) {
    if (group.GetEntryCount() != 1 || group.GetEntry(0).mKind != eEffectBinding_ConstantRange) {
        return nullptr;
    }
    return reinterpret_cast<K4EffectParameterBuffer*>(
        static_cast<uintptr_t>(group.GetSlot(group.GetEntry(0)).mFirst));
}

// Whether index names an element of v; compared in bytes, without dividing by the element size.
template <class List>
[[gnu::always_inline]] inline bool MeshDrawHasIndex(const List& v, int32_t index) {
    const auto bytes = static_cast<size_t>(reinterpret_cast<const char*>(v.data() + v.size()) -
                                           reinterpret_cast<const char*>(v.data()));
    return index >= 0 && static_cast<size_t>(index) * sizeof(*v.data()) < bytes;
}

// A deformable mesh skinned by its own local transforms: every view gets their rows.
[[gnu::always_inline]] inline bool MeshDrawHasLocalTransforms(const K4MeshData& mesh) {
    return (mesh.mFlags.mFlags & K4MeshData::kFlagDeformable) != 0 && mesh.mLocalTransforms.GetSize() > 0;
}

// Marks the resources of the level's group used by context's frame: while the kept copy is
// current, its one constant block is known without reading the group.
[[gnu::always_inline]] inline void MeshDrawMarkLevelUsed(const RenderObject_MeshLODInstance& level,
                                                         EffectParameterGroup& group,
                                                         GFXFrameContext& context) {
    if (level.mbKeptParametersCurrent && level.mpKeptConstantBuffer != nullptr) [[likely]] {
        level.mpKeptConstantBuffer->SetLastUsedFrame(context.GetFrameNumber());
    } else {
        group.MarkResourcesUsed(context);
    }
}

// The level's group as frames link it when the kept copy is not known to be current: a copy,
// since acquiring a constant slot rebinds the group in place. The copy is kept across frames
// while the group's words stay the same, and remade otherwise (the old copy retired with the
// frames that recorded it); it is made on heap when it cannot be kept. The group's resources
// are marked used by context's frame. The kept set is answered in place; a set made on heap
// goes to parameters. level has a group.
[[gnu::noinline]] const EffectParameterSet& LevelFrameParameters(RenderObject_MeshLODInstance& level,
                                                                 LinearHeap& heap, uint32_t frame,
                                                                 EffectParameterSet& parameters,
                                                                 GFXFrameContext* context) {
    EffectParameterGroup* group = level.mpParameterSet;
    KeptParameterSet& kept = level.mKeptParameters;
    const EffectParameterSet* answer = &parameters;
    const uint32_t bytes = group->GetTotalWords() * 4;
    const EffectParameterSet& current = kept.Get();
    const bool same =
        current.mpGroup != nullptr &&
        std::memcmp(&current.mMask, &level.mParameterLayout, sizeof(EffectParameterMask)) == 0 &&
        current.mpGroup->GetTotalWords() * 4 == bytes && std::memcmp(current.mpGroup, group, bytes) == 0;
    if (same || kept.Rebuild(sizeof(EffectParameterSet) + bytes + 16,
                             [&](CVAllocator& arena, EffectParameterSet& set) {
                                 return set.AppendGroupCopy(arena, group, level.mParameterLayout);
                             })) {
        level.mbKeptParametersCurrent = true;
        level.mpKeptConstantBuffer = MeshDrawSoleConstantBuffer(*group);
        kept.MarkRecorded(frame);
        answer = &kept.Get();
    } else {
        level.mbKeptParametersCurrent = false;
        parameters.AppendGroupCopy(heap, group, level.mParameterLayout);
    }
    if (context != nullptr) {
        MeshDrawMarkLevelUsed(level, *group, *context);
    }
    return *answer;
}

// Where a level's shadow batches lie for the culling on the GPU: placed by the object's world
// matrix, their spheres scaled by its largest scale (a deformable instance's batches take the
// object's cull sphere instead, since theirs do not hold).
struct MeshShadowBatchPlace {
    const DCArray<K4MeshBatch>* mpBatches = nullptr;
    const Matrix4* mpWorld = nullptr;
    const Sphere* mpCullSphere = nullptr;
    float mScaleMax = 1.0f;
    bool mbDeformable = false;
};

// Writes the cull records of the level's shadow batches into range (the layout of
// ShadowBatchAllocator.h: the index count in the last word, which the culling's draw arguments
// need, since a strip's primitives are not three indices each).
void MeshDrawShadowCullRecords(const ShadowBatchRange& range, const MeshShadowBatchPlace& place) {
    const DCArray<K4MeshBatch>& batches = *place.mpBatches;
    for (uint32_t k = 0; k < range.mCount; ++k) {
        const K4MeshBatch& batch = batches[static_cast<int32_t>(k)];
        const Sphere& local = place.mbDeformable ? *place.mpCullSphere : batch.mBoundingSphere;
        const Vector3 centre = place.mpWorld->TransformPoint(local.mCenter * place.mScaleMax);
        const float floats[4] = {centre.x, centre.y, centre.z, local.mRadius * place.mScaleMax};
        const uint32_t words[4] = {batch.mStartIndex, batch.mNumPrimitives, batch.mBaseIndex,
                                   batch.mNumIndices};
        uint8_t* record = range.mpRecords + static_cast<size_t>(k) * ShadowBatchAllocator::kRecordBytes;
        std::memcpy(record, floats, sizeof(floats));
        std::memcpy(record + sizeof(floats), words, sizeof(words));
    }
}

// Shadow-batch cull data for the shadow views (kinds 2 and 4) of a level with shadowBatches
// shadow batches. With "computecullshadows" and the frame's light record each view takes a run of
// cull records, and its shadow draws read their arguments from what the culling writes;
// otherwise (and when no run can be had) every shadow view gets the zero-filled words the shadow
// draws read when nothing culls them, and its draws take the view's instance count (the second
// value its creator carries in the view's description, one instance per cascade).
[[gnu::noinline]] void MeshDrawShadowCullWords(GFXFrameContext& context, LinearHeap& heap,
                                               MeshDrawView* views, int32_t viewCount, uint32_t shadowBatches,
                                               LightFrameContext* lights, const MeshShadowBatchPlace& place) {
    GFXBufferCache* cache = GFXBufferCache::Get();
    const bool gpuCulled =
        lights != nullptr && RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_ComputeCullShadows);
    for (int32_t i = 0; i < viewCount; ++i) {
        MeshDrawView& view = views[i];
        const int32_t kind = view.mpView != nullptr ? view.mpView->GetKind() : -1;
        if (kind != eRenderViewKind_ShadowMap && kind != eRenderViewKind_CascadeShadowMap) {
            continue;
        }
        view.mpShadowCullArgs = nullptr;
        view.mShadowInstanceCount =
            static_cast<uint32_t>(std::max(view.mpView->GetDescription().mOpaque[1], 1));
        ShadowBatchRange range;
        if (gpuCulled &&
            ShadowBatchAllocator::Allocate(*lights, *view.mpView, context, shadowBatches, range)) {
            MeshDrawShadowCullRecords(range, place);
            EffectParameterGroup* group = view.mShadowCullParameters.AddGroup(heap, kMeshDrawShadowCullParam);
            if (group != nullptr) {
                group->SetBuffer(kMeshDrawShadowCullParam, range.mpInstanceStart, range.mFirstInstance);
            }
            view.mpShadowCullArgs = range.mpIndirectDraw;
            view.mShadowCullBaseIndex = range.mArgumentOffset;
            continue;
        }
        GFXBufferCache::BufferResult words;
        GFXBufferCache::BufferKey key;
        key.mFormat = kMeshDrawCullWordFormat;
        key.mRequestFlags = 1;
        key.mUsage = eGFXBufferUsage_ShaderResource;
        key.mCount = shadowBatches;
        key.mStride = 0;
        if (cache == nullptr || !cache->AcquireBuffer(context.GetCacheList(), &context, words, key) ||
            words.mpBuffer == nullptr) {
            continue;
        }
        if (words.mpWrite != nullptr) {
            std::memset(words.mpWrite, 0, uint64_t{shadowBatches} * 4u);
        }
        EffectParameterGroup* group = view.mShadowCullParameters.AddGroup(heap, kMeshDrawShadowCullParam);
        if (group != nullptr) {
            group->SetBuffer(kMeshDrawShadowCullParam, words.mpBuffer, 0);
        }
    }
}

// The level's constant block written again: equal contents share a slot. Acquiring drops the
// level's use of its previous block and binds the block into the level's group in place, so the
// kept copy is compared again; the dirty bit stays set while no slot could be had.
[[gnu::noinline]] void MeshDrawStoreLODConstants(RenderObject_MeshLODInstance& level, const K4MeshData& mesh,
                                                 GFXFrameContext* context) {
    uint8_t block[kMeshLODConstantBytes] = {};
    WriteMeshLODConstants(block, level.mLightmapScaleOffset, mesh, level.mLightmapParams,
                          level.mLightmapIndex);
    SharedParameterBlocks* blocks = SharedParameterBlocks::Get();
    if (blocks != nullptr && context != nullptr && level.mpParameterSet != nullptr) {
        level.mbKeptParametersCurrent = false;
        if (blocks->Acquire(level.mConstantSlot, *level.mpParameterSet, *context, block)) {
            level.mDirtyFlags &= ~kMeshDrawLODConstantsDirty;
        }
    }
}

// Processor skinning of the level: the job writing the ring slot's skinned positions (in the
// range the cull box maps onto 0..1) that vertexState reads.
[[gnu::noinline]] void MeshDrawCPUSkinning(GFXFrameContext& context, const K4MeshData& mesh,
                                           const K4MeshLOD& lod, RenderObject_MeshInstance& instance,
                                           SkeletonInstance& skeleton, K4GFXVertexState* vertexState,
                                           const BoundingBox& cullBox) {
    MeshSkinningBones bones;
    bones.mpSkeletonMatrices = skeleton.GetBoneMatrices();
    bones.mSkeletonMatrixCount = static_cast<uint32_t>(skeleton.GetJointCount());
    bones.mpBoneIndexMap = instance.mBoneIndexMap.data();
    bones.mBoneCount = static_cast<uint32_t>(instance.mBoneIndexMap.size());
    bones.mbUnmappedUsesFirstMatrix = ReadUnmappedBonesUseFirstMatrix();
    Vector3 scale;
    Vector3 bias;
    MeshSkinningBoxScaleBias(cullBox, scale, bias);
    SubmitMeshCPUSkinningJob(context, instance.mCPUSkinningOutput, instance.mSkinningFrame, lod.mVertexStart,
                             lod.mVertexCount, scale, bias, vertexState, bones, mesh.mpCPUSkinningData.Get());
}

} // namespace

const EffectParameterSet& RenderObject_Mesh::RebuildObjectFrameParameters(LinearHeap& heap, uint32_t frame,
                                                                          K4Texture* reflection) {
    K4EffectParameterBuffer* buffer = mpObjectParameters.Get();
    if (buffer == nullptr) {
        return kMeshDrawNoParameters;
    }
    if (reflection != nullptr && buffer == mpKeptReflectionBuffer && reflection == mpKeptReflectionTexture &&
        mKeptObjectParameters.IsBuilt()) {
        mKeptObjectParameters.MarkRecorded(frame);
        return mKeptObjectParameters.Get();
    }
    auto build = [buffer, reflection](CVAllocator& allocator, EffectParameterSet& set) {
        EffectParameterGroup* group = set.AddGroup(allocator, eEffectParameter_BufferObject);
        if (group == nullptr) {
            return false;
        }
        group->SetConstantBuffer(eEffectParameter_BufferObject, buffer, 0);
        if (reflection != nullptr) {
            EffectParameterGroup* map = set.AddGroup(allocator, eEffectParameter_Sampler_sEnvironmentMap);
            if (map == nullptr) {
                return false;
            }
            map->SetTexture(eEffectParameter_Sampler_sEnvironmentMap, reflection, 0);
        }
        return true;
    };
    const uint64_t room =
        reflection != nullptr ? 2 * sizeof(EffectParameterSet) + 256 : sizeof(EffectParameterSet) + 64;
    if (mKeptObjectParameters.Rebuild(room, build)) {
        mpKeptObjectBuffer = reflection == nullptr ? buffer : nullptr;
        mpKeptReflectionBuffer = reflection != nullptr ? buffer : nullptr;
        mpKeptReflectionTexture = reflection;
        mKeptObjectParameters.MarkRecorded(frame);
        return mKeptObjectParameters.Get();
    }
    mpKeptObjectBuffer = nullptr;
    mpKeptReflectionBuffer = nullptr;
    mpKeptReflectionTexture = nullptr;
    void* memory = heap.Alloc(sizeof(EffectParameterSet), alignof(EffectParameterSet));
    if (memory == nullptr) {
        return kMeshDrawNoParameters;
    }
    auto* parameters = new (memory) EffectParameterSet();
    build(heap, *parameters);
    return *parameters;
}

void RenderObject_Mesh::DrawMeshInstance(const RenderObjectFrameParams& frame, Camera* mainCamera,
                                         int32_t instanceIndex, const MeshLightData& lightData,
                                         const MeshViewEntry* entries, int32_t entryCount,
                                         SkeletonInstance* skeleton, float lodMeasure) {
    RenderFrame* renderFrame = frame.mpRenderFrame;
    if (!MeshDrawHasIndex(mMeshInstanceList, instanceIndex) || renderFrame == nullptr) {
        return;
    }
    MeshInstance& instance = *mMeshInstanceList[static_cast<size_t>(instanceIndex)];
    // 1. A hidden instance, or one whose mesh is not here (yet), is skipped this frame.
    if (!instance.mbVisible || instance.mhD3DMesh.IsEmpty()) {
        return;
    }
    // The frame set-up marked the mesh used before drawing its instances.
    D3DMesh* d3dMesh = instance.GetLoadedMeshMarked();
    if (d3dMesh == nullptr || d3dMesh->mMeshData.mLODs.GetSize() <= 0) {
        return;
    }
    const K4MeshData& mesh = d3dMesh->mMeshData;

    // 2. The level for this frame's measure alone.
    const int32_t lodIndex = SelectLOD(lodMeasure, mesh);
    if (!MeshDrawHasIndex(instance.mLODs, lodIndex)) {
        return;
    }
    const K4MeshLOD& lod = mesh.mLODs[lodIndex];
    MeshLODInstance& lodInstance = instance.mLODs[static_cast<size_t>(lodIndex)];
    // 3. A level without primitives, or a higher level too small to draw, does no work at all.
    if (!MeshLODDraws(lod, lodIndex)) {
        return;
    }
    GFXFrameContext* context = renderFrame->GetFrameContext();
    // 4.
    if (instance.mVertexStateInstances.empty()) {
        BuildVertexStateInstances(instance, context, mesh);
    }

    // 5. Skinning mode and ring slot. The configuration is read only where the choice depends
    // on it (a compute-skinnable mesh drawn with a skeleton).
    const uint32_t meshFlags = mesh.mFlags.mFlags;
    const bool computeAllowed = MeshComputeSkinningAsked(meshFlags, skeleton != nullptr) &&
                                RenderConfig::UseComputePasses() &&
                                RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_ComputeSkinning);
    const MeshSkinningChoice skinning =
        ChooseMeshSkinning(meshFlags, skeleton != nullptr, mesh.mLocalTransforms.GetSize() > 0,
                           computeAllowed, instance.mSkinningFrame, lodIndex, instance.mLastLODIndex);
    if (!skinning.mbDraws) {
        return;
    }

    // 6. The vertex state of the slot; an instance without one draws nothing rather than draw
    // with an empty state.
    const int32_t stateIndex = lodInstance.mVertexStateInstanceIndex;
    if (!MeshDrawHasIndex(instance.mVertexStateInstances, stateIndex)) {
        return;
    }
    K4GFXVertexState* vertexState = instance.mVertexStateInstances[static_cast<size_t>(stateIndex)]
                                        .mStates[skinning.mVertexStateSlot]
                                        .Get();
    if (vertexState == nullptr) {
        return;
    }
    const uint32_t frameNumber = static_cast<uint32_t>(frame.mFrameNumber);
    vertexState->MarkUsed(frameNumber);
    // What this frame's draws point into without owning it: the levels' and the materials'
    // parameter groups (their storage is retired with these stamps when it goes). The object's
    // parameter buffers, bound every frame but not written every frame, are stamped with the
    // last prepared frame when the object lets go of them (StampParameterBuffer), which
    // PrepareFrame set before any draw of this frame.
    instance.mLastDrawnFrame = std::max(instance.mLastDrawnFrame, frameNumber);
    mLastDrawnFrame = std::max(mLastDrawnFrame, frameNumber);

    // 7. The views whose results show the instance, in order: in place here for as many as a
    // view chunk holds (nearly every instance), else on the frame heap. They live until the
    // instance is drawn: draws copy what they take from them (parameter records are appended
    // one by one), so no record of the frame points into them.
    static_assert(std::is_trivially_destructible_v<MeshDrawView>, "draw views are never destroyed");
    constexpr int32_t kInPlaceDrawViews = RenderObjectViewChunk::kSlotCount;
    alignas(MeshDrawView) unsigned char inPlaceViews[kInPlaceDrawViews * sizeof(MeshDrawView)];
    MeshDrawView* views = nullptr;
    int32_t viewCount = 0;
    if (entries != nullptr && entryCount > 0) {
        void* memory = inPlaceViews;
        if (entryCount > kInPlaceDrawViews) {
            memory = renderFrame->GetHeap().Alloc(sizeof(MeshDrawView) * static_cast<uint64_t>(entryCount),
                                                  alignof(MeshDrawView));
            if (memory == nullptr) {
                return;
            }
        }
        views = static_cast<MeshDrawView*>(memory);
        for (const MeshViewEntry* entry = entries; entry != entries + entryCount; ++entry) {
            // Culling has finished the view's results by now (its jobs ran before the frame's
            // set-up); a view without results, or without one for this instance, shows it.
            const std::span<const RenderOcclusionResult* const> results = entry->mInstanceResults;
            if (static_cast<size_t>(instanceIndex) < results.size()) {
                const RenderOcclusionResult* result = results[static_cast<size_t>(instanceIndex)];
                if (result != nullptr && !result->mbVisible) {
                    continue;
                }
            }
            new (&views[viewCount++]) MeshDrawView(*entry);
        }
    }

    // 8. Lines: the instance's line data of this frame, when a material asks for lines, the
    // object draws them and its scene generates them.
    instance.mbLinesGenerated = false;
    if ((instance.mRenderFlags & kMeshDrawLinesFlag) != 0 && mbDrawLines && frame.mbSceneDrawsNPRLines)
        [[unlikely]] {
        DrawMeshLineInstance(frame, mainCamera, instance, viewCount, skeleton, vertexState, views,
                             lodInstance, lod);
    }

    // 9.
    DrawMeshLODInstance(frame, kMeshAllPassTypes, vertexState, *d3dMesh, lod, instance, lodInstance, views,
                        viewCount, skeleton, lightData, skinning.mMode);

    // 10.
    FinishMeshSkinningFrame(skinning.mMode, lodIndex, instance.mSkinningFrame, instance.mLastLODIndex);
}

// Inline: drawing an instance is its one caller, and the call of thirteen arguments cost about
// as much as the level's own steady-frame work. What steady frames skip (shadow cull data, a
// constant block written again, the level's kept set remade, skinning) is out of line, so that
// the steady path keeps its values in registers.
[[gnu::always_inline]] inline void RenderObject_Mesh::DrawMeshLODInstance(
    const RenderObjectFrameParams& frame, uint32_t passMask, K4GFXVertexState* vertexState,
    D3DMesh& loadedMesh, const K4MeshLOD& lod, MeshInstance& meshInstance, MeshLODInstance& lodInstance,
    MeshDrawView* views, int32_t viewCount, SkeletonInstance* skeleton, const MeshLightData& lightData,
    int32_t skinningMode) {
    RenderFrame* renderFrame = frame.mpRenderFrame;
    if (renderFrame == nullptr) {
        return;
    }
    const K4MeshData& mesh = loadedMesh.mMeshData;
    GFXFrameContext* context = renderFrame->GetFrameContext();
    LinearHeap& heap = renderFrame->GetHeap();
    const uint32_t frameNumber = static_cast<uint32_t>(frame.mFrameNumber);

    // 1. Shadow-batch cull data for the shadow views.
    const int32_t shadowBatches = lod.mBatches[1].GetSize();
    if ((passMask & kMeshShadowMapPassBit) != 0 && shadowBatches > 0 && context != nullptr) [[unlikely]] {
        MeshShadowBatchPlace place;
        place.mpBatches = &lod.mBatches[1];
        place.mpWorld = &mWorldMatrix;
        place.mpCullSphere = &mCullSphere;
        place.mScaleMax = mEffectiveScaleMax;
        place.mbDeformable = meshInstance.mbDeformable;
        MeshDrawShadowCullWords(*context, heap, views, viewCount, static_cast<uint32_t>(shadowBatches),
                                frame.mpLightEnvironment, place);
    }

    // 2. The level's constants, stored once per distinct content and kept until they change.
    if ((lodInstance.mDirtyFlags & kMeshDrawLODConstantsDirty) != 0) [[unlikely]] {
        MeshDrawStoreLODConstants(lodInstance, mesh, context);
    }

    // 5 (made first so that the skinning below completes it). The level's parameter set, with
    // its light-map page's bindings when the frame's light record holds the page. A set made for this
    // draw alone (on heap when the kept copy cannot be had, or the level's set completed by the
    // skinning) is made in ownStorage, only then; steady frames answer the kept copy in place
    // and stamp its one constant block, known without reading the group.
    static_assert(std::is_trivially_destructible_v<EffectParameterSet>, "made in place, never destroyed");
    alignas(EffectParameterSet) unsigned char ownStorage[sizeof(EffectParameterSet)];
    EffectParameterSet* ownParameters = nullptr;
    const EffectParameterSet* lodParameters = &kMeshDrawNoParameters;
    if (EffectParameterGroup* group = lodInstance.mpParameterSet) {
        KeptParameterSet& kept = lodInstance.mKeptParameters;
        if (lodInstance.mbKeptParametersCurrent && kept.IsBuilt()) [[likely]] {
            kept.MarkRecorded(frameNumber);
            lodParameters = &kept.Get();
            if (context != nullptr) {
                MeshDrawMarkLevelUsed(lodInstance, *group, *context);
            }
        } else {
            ownParameters = new (ownStorage) EffectParameterSet();
            lodParameters = &LevelFrameParameters(lodInstance, heap, frameNumber, *ownParameters, context);
        }
    }

    const LightFrameContext* lights = frame.mpLightEnvironment;
    if (lights != nullptr && lodInstance.mLightmapIndex < lights->mLightmapPageCount &&
        lights->mpLightmapPages != nullptr) [[unlikely]] {
        const EffectParameterSet& page = lights->mpLightmapPages[lodInstance.mLightmapIndex].mParameters;
        if (!page.IsEmpty()) {
            if (ownParameters == nullptr) {
                ownParameters = new (ownStorage) EffectParameterSet();
            }
            if (lodParameters != ownParameters) {
                *ownParameters = *lodParameters;
                lodParameters = ownParameters;
            }
            ownParameters->Append(heap, page);
        }
    }

    // 3. Skinning: the skinning pushes its groups onto a set of this draw's own, never onto
    // the kept one.
    if (skinningMode == eMeshSkinning_BoneMatrices || skinningMode == eMeshSkinning_Compute) [[unlikely]] {
        if (ownParameters == nullptr) {
            ownParameters = new (ownStorage) EffectParameterSet();
        }
        if (lodParameters != ownParameters) {
            *ownParameters = *lodParameters;
            lodParameters = ownParameters;
        }
        SetupGPUSkinning(frame, lod, meshInstance, lodInstance, skeleton, *ownParameters, skinningMode);
    } else if (skinningMode == eMeshSkinning_CPU && context != nullptr && skeleton != nullptr) [[unlikely]] {
        MeshDrawCPUSkinning(*context, mesh, lod, meshInstance, *skeleton, vertexState, mCullBox);
    }

    // 4. Local transforms, per view.
    if (MeshDrawHasLocalTransforms(mesh)) [[unlikely]] {
        SetupLocalTransforms(frame, mesh, views, viewCount);
    }

    // 6. Batches: list 0 in every pass but the shadow map, list 1 (when the level has shadow
    // batches) only there. A batch without its instance (the lists are made together) is not
    // drawn.
    BatchListDraw listDraw;
    listDraw.mpFrame = &frame;
    listDraw.mpMesh = &loadedMesh;
    listDraw.mpVertexState = vertexState;
    listDraw.mpMeshInstance = &meshInstance;
    listDraw.mpLODInstance = &lodInstance;
    listDraw.mpLODParameters = lodParameters;
    listDraw.mpLightData = &lightData;
    listDraw.mpViews = views;
    listDraw.mViewCount = viewCount;
    listDraw.mSkinningMode = skinningMode;
    auto submitList = [&](int32_t list) __attribute__((always_inline)) {
        const uint32_t listMask = MeshBatchListPassMask(list, passMask);
        if (listMask == 0) {
            return;
        }
        listDraw.mListIndex = list;
        listDraw.mPassMask = listMask;
        const DCArray<K4MeshBatch>& batches = lod.mBatches[list];
        std::vector<TriangleSetInstance>& batchInstances = lodInstance.mBatchInstances[list];
        const K4MeshBatch* batch = batches.Data();
        const K4MeshBatch* batchEnd = batch + batches.GetSize();
        TriangleSetInstance* batchInstance = batchInstances.data();
        TriangleSetInstance* batchInstanceEnd = batchInstance + batchInstances.size();
        for (int32_t k = 0; batch < batchEnd && batchInstance != batchInstanceEnd;
             ++k, ++batch, ++batchInstance) {
            SubmitMeshBatch(listDraw, k, *batch, *batchInstance);
        }
    };
    submitList(0);
    if (shadowBatches > 0) {
        submitList(1);
    }
}

void RenderObject_Mesh::SetupGPUSkinning(const RenderObjectFrameParams& frame, const K4MeshLOD& lod,
                                         MeshInstance& meshInstance, MeshLODInstance& lodInstance,
                                         SkeletonInstance* skeleton, EffectParameterSet& parameters,
                                         int32_t skinningMode) {
    (void)lodInstance;
    if (frame.mpRenderFrame == nullptr) {
        return;
    }
    GFXFrameContext* context = frame.mpRenderFrame->GetFrameContext();
    LinearHeap& heap = frame.mpRenderFrame->GetHeap();
    const uint32_t frameNumber = static_cast<uint32_t>(frame.mFrameNumber);
    const uint32_t boneCount = static_cast<uint32_t>(meshInstance.mBoneIndexMap.size());
    MeshSkinningBones bones;
    if (skeleton != nullptr) {
        bones.mpSkeletonMatrices = skeleton->GetBoneMatrices();
        bones.mSkeletonMatrixCount = static_cast<uint32_t>(skeleton->GetJointCount());
    }
    bones.mpBoneIndexMap = meshInstance.mBoneIndexMap.data();
    bones.mBoneCount = boneCount;
    bones.mbUnmappedUsesFirstMatrix = ReadUnmappedBonesUseFirstMatrix();

    if (skinningMode == eMeshSkinning_BoneMatrices) {
        if (boneCount > 0) {
            // Packed on the frame heap: nothing to free, gone with the frame.
            auto* matrices =
                static_cast<float*>(heap.Alloc(uint64_t{boneCount} * 12u * sizeof(float), alignof(float)));
            if (matrices != nullptr) {
                PackMeshBoneMatrices3x4(matrices, bones);
                UploadMeshBoneMatrices(frame.mpBoneMatrixPool, context, parameters, matrices, boneCount);
            }
        }
        return;
    }
    if (skinningMode != eMeshSkinning_Compute || context == nullptr) {
        return;
    }

    // 1. The range, from the level's first vertex lowered to a multiple of 4.
    uint32_t first = 0;
    uint32_t count = 0;
    MeshComputeSkinningRange(lod.mVertexStart, lod.mVertexCount, first, count);

    // 2. The bone buffer: 96 bytes per bone, the 3x4 matrices of all bones packed from the start.
    const char* name = MeshAgentName(mpAgent);
    K4GFXBuffer* boneBuffer = nullptr;
    if (boneCount > 0 && boneCount <= 0xFFFFFFFFu / kMeshDrawBoneElements) {
        if (meshInstance.mBoneBuffer.Get() == nullptr) {
            meshInstance.mBoneBuffer = K4GFXBuffer::CreateForFormat(
                eGFXBufferUsage_ShaderResource, boneCount * kMeshDrawBoneElements, kMeshDrawBoneFormat, 2);
        }
        boneBuffer = meshInstance.mBoneBuffer.Get();
        auto* write = static_cast<uint8_t*>(
            context->UpdateBuffer(nullptr, boneBuffer, boneCount * kMeshDrawBoneElements));
        if (write != nullptr) {
            const uint64_t packed = uint64_t{boneCount} * kMeshBoneMatrix3x4Bytes;
            PackMeshBoneMatrices3x4(reinterpret_cast<float*>(write), bones);
            std::memset(write + packed, 0,
                        uint64_t{boneCount} * kMeshDrawBoneElements * boneBuffer->mStride - packed);
        }
    }

    // 3. The dispatch on the frame's global compute pass.
    RenderPass* pass = frame.mpGlobalComputePass;
    K4GFXBuffer* firstSource = meshInstance.mComputeSkinningBuffers.Get(0);
    const uint32_t normals = meshInstance.mComputeNormalCount;
    const int32_t effect = MeshComputeSkinningEffect(
        normals, firstSource != nullptr && (firstSource->mBufferUsage & kMeshDrawFloat3Positions) != 0);
    if (pass == nullptr || effect < 0) {
        return;
    }
    RenderDispatch* dispatch = pass->AddDefaultDispatch();
    if (dispatch == nullptr) {
        return;
    }
    dispatch->mpMarker = MeshHeapText(heap, "%s Skinning", name);
    dispatch->mWorkSize[0] = count;
    K4EffectCache* cache = K4EffectCache::Get();
    dispatch->mpProgram = cache != nullptr ? cache->GetDefaultProgram(context, frameNumber,
                                                                      static_cast<uint32_t>(effect), "Mesh")
                                           : nullptr;

    // 4. Parameters: the level's set, then the dispatch's own group.
    dispatch->mParameters.Append(heap, parameters);
    const uint32_t inputs = std::min<uint32_t>(meshInstance.mComputeInputCount, 8);
    const uint32_t outputs = std::min<uint32_t>(normals, 3) + 1;
    // This group holds what the dispatch adds to the level's set, with the object's constants
    // (id 3, mpObjectParameters).
    EffectParameterMask mask;
    mask.Set(kMeshDrawObjectConstantsParam);
    mask.Set(kMeshDrawSkinningConstantsParam);
    if (boneBuffer != nullptr) {
        mask.Set(kMeshDrawBoneBufferParam);
    }
    for (uint32_t i = 0; i < inputs; ++i) {
        mask.Set(kMeshDrawFirstSourceParam + static_cast<int32_t>(i));
    }
    for (uint32_t j = 0; j < outputs; ++j) {
        mask.Set(kMeshDrawFirstOutputParam + static_cast<int32_t>(j));
    }
    void* writePointers[kEffectParameterConstantBufferCount] = {};
    EffectParameterGroup* group = dispatch->mParameters.AddGroupForMask(*context, writePointers, mask);
    if (group == nullptr) {
        return;
    }
    if (mpObjectParameters) {
        group->SetConstantBuffer(kMeshDrawObjectConstantsParam, mpObjectParameters.Get(), 0);
    }
    if (boneBuffer != nullptr) {
        group->SetBuffer(kMeshDrawBoneBufferParam, boneBuffer, 0);
        boneBuffer->SetLastUsedFrame(frameNumber);
    }
    auto bindStream = [&](int32_t id, K4GFXBuffer* buffer) {
        uint64_t value = 0;
        if (buffer == nullptr || !MeshStreamWordRange(buffer->mStride, first, count, value)) {
            return;
        }
        group->SetBuffer(id, buffer, value);
        buffer->SetLastUsedFrame(frameNumber);
    };
    for (uint32_t i = 0; i < inputs; ++i) {
        bindStream(kMeshDrawFirstSourceParam + static_cast<int32_t>(i),
                   meshInstance.mComputeSkinningBuffers.Get(i));
    }
    const uint32_t ringSlot = meshInstance.mSkinningFrame % kMeshComputeSkinningRingSize;
    bindStream(kMeshDrawFirstOutputParam,
               meshInstance.mComputeSkinningBuffers.Get(
                   RenderObject_MeshComputeSkinningBuffers::kFirstOutputSlot + ringSlot));
    for (uint32_t j = 0; j + 1 < outputs; ++j) {
        bindStream(kMeshDrawFirstOutputParam + 1 + static_cast<int32_t>(j),
                   meshInstance.mComputeSkinningBuffers.Get(10 + j));
    }
    // 5. Group 22: count, count, the normal-type stream count.
    if (auto* words = static_cast<uint32_t*>(writePointers[kMeshDrawSkinningConstantsParam])) {
        words[0] = count;
        words[1] = count;
        words[2] = normals;
    }
}

void RenderObject_Mesh::SetupLocalTransforms(const RenderObjectFrameParams& frame, const K4MeshData& mesh,
                                             MeshDrawView* views, int32_t viewCount) {
    const int32_t count = mesh.mLocalTransforms.GetSize();
    if (count <= 0 || frame.mpRenderFrame == nullptr) {
        return;
    }
    GFXFrameContext* context = frame.mpRenderFrame->GetFrameContext();
    // The rows of one view at a time, on the frame heap (gone with the frame).
    auto* rows = static_cast<float*>(frame.mpRenderFrame->GetHeap().Alloc(
        static_cast<uint64_t>(count) * kLocalTransformFloats * sizeof(float), alignof(float)));
    if (rows == nullptr) {
        return;
    }
    for (int32_t i = 0; i < viewCount; ++i) {
        MeshDrawView& view = views[i];
        Camera* camera = view.mpView != nullptr ? view.mpView->GetCamera() : nullptr;
        if (camera == nullptr && mpAgent) {
            camera = mpAgent->GetViewCamera();
        }
        if (camera == nullptr) {
            continue;
        }
        ComputeLocalTransformRows(mesh, camera->GetWorldMatrix(), rows);
        UploadMeshBoneMatrices(frame.mpBoneMatrixPool, context, view.mLocalTransformParameters, rows,
                               static_cast<uint32_t>(count));
    }
}
