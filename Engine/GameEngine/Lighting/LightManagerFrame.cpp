// The light manager's two frame steps of a scene view and the uploads of the second: the per-light
// table of the clustered lighting modes and the light-environment buffer with its group masks.
//
// While shadows are not drawn (LightManager::AreShadowsEnabled) the shadow view, the shadow
// casters, the key lights' cascades and every shadow pass are left out; with them, the ranked
// point and spot lights get their shadow maps (Shadows/LightShadowAssignment.cpp) before their
// table is written, and the finishing step schedules the traced and deferred shadow passes
// (Shadows/) before the lighting passes that read their targets.
#include "GameEngine/Lighting/LightManager.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightClustering.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Lighting/LightShaderData.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// "LightGroupMask", the light grid and the depth bins: 32-bit unsigned elements of buffers the
// shaders read (a buffer without the shader-resource usage has no view to bind).
constexpr uint32_t kGroupMaskFormat = 8;
constexpr uint32_t kGroupMaskUsage = eGFXBufferUsage_ShaderResource;
constexpr uint32_t kGroupMaskElementsPerTile = 256;

Vector3 CameraPosition(Camera& camera) {
    const Matrix4& world = camera.GetWorldMatrix();
    return Vector3(world(3, 0), world(3, 1), world(3, 2));
}

// A key light's unit direction: its rotation applied to +Z.
Vector3 KeyDirection(const EnvLightDesc& desc) {
    const Vector3 d = Vector3::RotateByQuaternion({0.0f, 0.0f, 1.0f}, desc.mWorldTransform.mRot);
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
    return Vector3(d.x / length, d.y / length, d.z / length);
}

// Words of the frame's copy of buffer: the context's upload when there is a context, else
// plain frame memory the draws never read (a frame without a device).
uint32_t* FrameCopy(const LightFrameInputs& inputs, K4EffectParameterBuffer* buffer, uint64_t words,
                    int32_t kind) {
    void* memory = nullptr;
    if (inputs.mpContext != nullptr) {
        memory = inputs.mpContext->AllocateDynamicData(buffer, 0, words * 4, kind);
    } else if (inputs.mpHeap != nullptr) {
        memory = inputs.mpHeap->Alloc(words * 4, 16);
    }
    if (memory != nullptr) {
        std::memset(memory, 0, words * 4);
    }
    return static_cast<uint32_t*>(memory);
}

// A group of the ids on heap pushed onto set, after set was chained to the view's parameters.
EffectParameterGroup* ChainedGroup(CVAllocator& heap, EffectParameterSet& set, const EffectParameterSet& view,
                                   const EffectParameterMask& mask) {
    set = EffectParameterSet();
    if (!view.IsEmpty()) {
        set.Append(heap, view);
    }
    return set.AddGroupForMaskNoConstants(heap, mask);
}

// Adds to view the pass "Light Clustering 3D" filling grid from the view's GPU input: one
// invocation per cell (tiles across and down, 16 slices). False when the heap ran out.
bool AddLightClusteringPass(RenderSceneView& view, const LightFrameContext& record,
                            const LightFrameInputs& inputs, K4EffectCacheProgram* program, K4GFXBuffer* input,
                            K4GFXBuffer* grid, int32_t tilesX, int32_t tilesY) {
    RenderPassDescription description;
    description.mPassId = eRenderPass_None;
    description.mPassClass = 2;
    description.mWidth = tilesX;
    description.mHeight = tilesY;
    RenderPass* pass = view.AddPass(description, inputs.mpRegistry);
    if (pass == nullptr) {
        return false;
    }
    pass->SetName("Light Clustering 3D");
    EffectParameterSet parameters;
    if (!record.mParameters.IsEmpty()) {
        parameters.Append(*inputs.mpHeap, record.mParameters);
    }
    EffectParameterMask mask;
    mask.Set(eEffectParameter_sBufferInput0);
    mask.Set(eEffectParameter_sBufferLightGrid);
    EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(*inputs.mpHeap, mask);
    if (group == nullptr) {
        return false;
    }
    group->SetBuffer(eEffectParameter_sBufferInput0, input, 0);
    group->SetBuffer(eEffectParameter_sBufferLightGrid, grid, 0);
    RenderDispatch* dispatch = pass->AddNewDispatch(parameters);
    if (dispatch == nullptr) {
        return false;
    }
    dispatch->mpProgram = program;
    dispatch->mWorkSize[0] = static_cast<uint32_t>(tilesX);
    dispatch->mWorkSize[1] = static_cast<uint32_t>(tilesY);
    dispatch->mWorkSize[2] = LightClustering::kSliceCount;
    return true;
}

} // namespace

void LightManager::BuildFrame(LightFrameContext& record, const LightFrameInputs& inputs) {
    if (inputs.mpHeap == nullptr) {
        return;
    }
    CVAllocator& heap = *inputs.mpHeap;
    // 1. The view group and the shadow update budget.
    record.mpView = inputs.mpRenderScene;
    // The scene's kept "LightEnv Shadow Max Updates" (-1, unlimited, without the key).
    record.mShadowUpdateBudget =
        mpScene != nullptr ? mpScene->GetRenderSettings().mLightEnvShadowMaxUpdates : LightFrame::kNone;

    // 2. One entry per camera view of the render scene that has a main opaque pass.
    int32_t mainView = LightFrame::kNone;
    if (inputs.mpRenderScene != nullptr) {
        const uint32_t viewCount =
            static_cast<uint32_t>(std::max(inputs.mpRenderScene->GetCameraViewCount(), 0));
        record.mpViews = LightFrameContext::NewTable<LightViewEntry>(heap, viewCount);
        record.mViewCount = 0;
        for (const RenderSceneView* view = inputs.mpRenderScene->GetFirstCameraView();
             view != nullptr && record.mpViews != nullptr && record.mViewCount < viewCount;
             view = view->GetNextCameraView()) {
            const RenderPass* pass = view->GetPass(eRenderPass_Main_Opaque);
            Camera* camera = view->GetCamera();
            if (pass == nullptr || camera == nullptr) {
                continue;
            }
            LightViewEntry& entry = record.mpViews[record.mViewCount];
            if (view == inputs.mpMainView) {
                mainView = static_cast<int32_t>(record.mViewCount);
            }
            ++record.mViewCount;
            entry.mpView = const_cast<RenderSceneView*>(view);
            entry.mpCullView = view->GetDescription().mpCullingData;
            entry.mViewMatrix = camera->GetViewMatrix();
            entry.mProjectionMatrix = camera->GetProjectionMatrix();
            entry.mViewProjectionMatrix = entry.mViewMatrix * entry.mProjectionMatrix;
            const Frustum& frustum = camera->GetFrustum();
            entry.mFrustumPlaneCount = static_cast<uint32_t>(std::clamp(frustum.mPlaneCount, 0, 6));
            for (int32_t p = 0; p < Frustum::ePlane_Count; ++p) {
                entry.mFrustumPlanes[p][0] = frustum.mPlanes[p].x;
                entry.mFrustumPlanes[p][1] = frustum.mPlanes[p].y;
                entry.mFrustumPlanes[p][2] = frustum.mPlanes[p].z;
                entry.mFrustumPlanes[p][3] = frustum.mPlanes[p].w;
            }
            entry.mNear = camera->GetNearClip();
            entry.mFar = camera->GetFarClip();
            camera->GetFrustumCorners(entry.mFrustumCorners, entry.mNear, entry.mFar);
            entry.mCameraPosition = CameraPosition(*camera);
            entry.mWidth = static_cast<uint32_t>(std::max(pass->GetWidth(), 0));
            entry.mHeight = static_cast<uint32_t>(std::max(pass->GetHeight(), 0));
        }
    }

    // 3. Tiles: entry 0 is no tile; the others are added on first use.
    record.mTileCapacity = mEnvironmentTiles.mCount + 1;
    record.mpTiles = LightFrameContext::NewTable<LightTileEntry>(heap, record.mTileCapacity);
    record.mTileCount = record.mpTiles != nullptr ? 1 : 0;
    if (record.mpTiles == nullptr) {
        record.mTileCapacity = 0;
    }

    // 4 to 6, 8. The shadow view and the shadow casters, while shadows are drawn.
    CollectShadowCasterEntries(record, inputs);

    // 5. The probe-volume table; shadow layers of the quality.
    record.mpProbeVolumes = LightFrameContext::NewTable<ProbeVolumeEntry>(heap, mLightProbes.mCount);
    record.mProbeVolumeCount = 0;
    record.mShadowLayerCount = LightFrame::ShadowLayerCountForQuality(record.mQuality);

    // 7. Probe shadow volumes, at the qualities that sample them, largest resolution first.
    if (record.mQuality != eRenderQuality_High && record.mQuality != eRenderQuality_Lowest &&
        record.mpProbeVolumes != nullptr) {
        CollectProbeVolumes(record);
    }

    // 9. Lightmap pages of the lighting mode, each bound to the sampler its flag names.
    const int32_t mode = record.mLightingMode;
    if (inputs.mbUsesLightmaps && mode >= 0 && mode < K4LightSceneInternalData::kQualityCount) {
        const auto& pages = mSceneData.mEntryForQuality[mode].mLightmapPages;
        const uint32_t pageCount = static_cast<uint32_t>(std::max(pages.GetSize(), 0));
        record.mpLightmapPages = LightFrameContext::NewTable<LightmapPageBinding>(heap, pageCount);
        record.mLightmapPageCount = record.mpLightmapPages != nullptr ? pageCount : 0;
        for (uint32_t p = 0; p < record.mLightmapPageCount; ++p) {
            const K4LightSceneInternalData::LightmapPage& page = pages[static_cast<int32_t>(p)];
            K4Texture* texture = page.mhTextureAtlas.GetObject();
            LightmapPageBinding& binding = record.mpLightmapPages[p];
            binding.mpTexture = texture;
            if (texture == nullptr) {
                continue;
            }
            const int32_t sampler =
                (page.mFlags.mFlags & K4LightSceneInternalData::kPageFlagSecondSampler) != 0
                    ? eEffectParameter_Sampler_sLightMapFlat
                    : eEffectParameter_Sampler_sLightMap;
            if (EffectParameterGroup* group = binding.mParameters.AddGroup(heap, sampler)) {
                group->SetTexture(sampler, texture, 0);
            }
            texture->TouchForFrame(inputs.mpContext);
        }
    }

    // 10 to 13. Group environments, key lights, point and spot lights.
    ChooseGroupEnvironments(record);
    CollectKeyLights(record, heap, &inputs);
    CollectLocalLights(record, heap, inputs.mbUsesLightmaps, mainView);
}

void LightManager::CollectProbeVolumes(LightFrameContext& record) const {
    const int32_t mode = record.mLightingMode;
    const bool modeInRange = mode >= 0 && mode < K4LightSceneInternalData::kQualityCount;
    for (const LightProbe* probe = mLightProbes.mpFirst;
         probe != nullptr && record.mProbeVolumeCount < mLightProbes.mCount; probe = probe->mpListNext) {
        if (!probe->mbEnableShadowVolume) {
            continue;
        }
        ProbeVolumeEntry& entry = record.mpProbeVolumes[record.mProbeVolumeCount++];
        const Transform& world = probe->GetWorldTransform();
        entry.mWorldMatrix.SetRotationTranslation(world.mRot, world.mTrans);
        entry.mWorldToVolume = entry.mWorldMatrix.Inverse();
        entry.mBoxMin = probe->GetVolumeMin();
        entry.mBoxMax = probe->GetVolumeMax();
        // The volume's box onto 0..1 on each axis; a flat axis maps to 0.
        Matrix4 toTexture;
        const float size[3] = {entry.mBoxMax.x - entry.mBoxMin.x, entry.mBoxMax.y - entry.mBoxMin.y,
                               entry.mBoxMax.z - entry.mBoxMin.z};
        const float minimum[3] = {entry.mBoxMin.x, entry.mBoxMin.y, entry.mBoxMin.z};
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float scale = size[axis] > 0.0f ? 1.0f / size[axis] : 0.0f;
            toTexture(axis, axis) = scale;
            toTexture(3, axis) = -minimum[axis] * scale;
        }
        entry.mWorldToTexture = entry.mWorldToVolume * toTexture;
        if (modeInRange) {
            entry.mShadowTextureScale = probe->mInternalData.mEntryForQuality[mode].mShadowTextureScale;
            entry.mShadowTextureBias = probe->mInternalData.mEntryForQuality[mode].mShadowTextureBias;
        }
        const Vector3& resolution = probe->mShadowVolumeResolution;
        entry.mResolutionProduct = resolution.x * resolution.y * resolution.z;
        entry.mTileIndex = record.FindOrAddTile(probe->mpTile);
    }
    if (record.mProbeVolumeCount == 0) {
        return;
    }
    record.mpStaticShadowVolume =
        modeInRange ? mSceneData.mEntryForQuality[mode].mhStaticShadowVolumeTexture.GetObject() : nullptr;
    std::sort(record.mpProbeVolumes, record.mpProbeVolumes + record.mProbeVolumeCount,
              [](const ProbeVolumeEntry& a, const ProbeVolumeEntry& b) {
                  return a.mResolutionProduct > b.mResolutionProduct;
              });
}

void LightManager::WriteLightData(LightFrameContext& record, const LightFrameInputs& inputs) {
    record.mpLightDataWords = nullptr;
    if (record.mVisibleCount == 0) {
        return;
    }
    const int32_t id = record.mLightingMode == LightFrame::eLightingMode_High
                           ? eEffectParameter_BufferLightEnvData_High
                       : record.mLightingMode == LightFrame::eLightingMode_Medium
                           ? eEffectParameter_BufferLightEnvData_Medium
                           : -1;
    if (mpLightDataBuffer == nullptr || mLightBufferMode != record.mLightingMode) {
        mpLightDataBuffer = nullptr;
        mLightBufferMode = record.mLightingMode;
        if (id >= 0) {
            Ptr<K4EffectParameterBuffer> buffer = new K4EffectParameterBuffer();
            buffer->SetMemoryCategory(K4EffectParameterBuffer::kCategoryUniform);
            buffer->SetSizeAndUsage(static_cast<int32_t>(LightShaderData::kPackedWords),
                                    K4EffectParameterBuffer::eUsage_Rewritten);
            mpLightDataBuffer = buffer;
        }
    }
    if (mpLightDataBuffer == nullptr || id < 0) {
        return;
    }
    uint32_t* words = FrameCopy(inputs, mpLightDataBuffer.Get(), LightShaderData::kPackedWords, id);
    record.mpLightDataWords = words;
    if (words == nullptr) {
        return;
    }
    const uint32_t count = std::min(record.mVisibleCount, LightShaderData::kMaxPackedLights);
    for (uint32_t i = 0; i < count; ++i) {
        const VisibleLight& light = record.mpVisibleLights[i];
        // A light whose cache is valid and holds an atlas slot carries where its map lies.
        const StaticShadowCache* cache = light.mpStaticCache;
        LightShaderData::LocalShadowInput shadow;
        const bool shadowed = cache != nullptr && (cache->mStateBits & StaticShadowCache::kStateValid) != 0 &&
                              cache->mSlot.HasLayer();
        if (shadowed) {
            shadow.mAtlasLayer = cache->mSlot.GetLayer();
            shadow.mX = cache->mSlot.GetX();
            shadow.mY = cache->mSlot.GetY();
            shadow.mSize = cache->mSlot.GetSize();
        }
        LightShaderData::PackEnvLightRecord(
            words, i, record.mQuality, light.mDesc, shadowed ? &shadow : nullptr,
            light.mpShadowCameras != nullptr ? light.mShadowMatrices : nullptr, light.mImportance,
            light.mShadowLayer, light.mGoboIndex, true);
    }
    if (inputs.mpHeap != nullptr) {
        if (EffectParameterGroup* group = record.mParameters.AddGroup(*inputs.mpHeap, id)) {
            group->SetConstantBuffer(id, mpLightDataBuffer.Get(), 0);
        }
    }
}

void LightManager::WriteCinematicLightData(LightFrameContext& record, const LightFrameInputs& inputs) {
    record.mpCinematicLightData = nullptr;
    if (record.mQuality >= eRenderQuality_LowPlus || mCinematicLights.IsEmpty() ||
        mCinematicLightRigs.IsEmpty()) {
        return;
    }
    constexpr uint32_t kElements = LightFrame::kRigCapacity * LightFrame::kRigRecordBytes / 4;
    if (mpCinematicLightBuffer == nullptr) {
        mpCinematicLightBuffer = K4GFXBuffer::CreateForFormat(
            eGFXBufferUsage_ShaderResource | eGFXBufferUsage_Raw, kElements, kGroupMaskFormat, 2);
    }
    if (mpCinematicLightBuffer == nullptr) {
        return;
    }
    void* memory = nullptr;
    if (inputs.mpContext != nullptr) {
        memory = inputs.mpContext->UpdateBufferNoState(mpCinematicLightBuffer.Get(), kElements);
    } else if (inputs.mpHeap != nullptr) {
        memory = inputs.mpHeap->Alloc(uint64_t{kElements} * 4, 16);
    }
    record.mpCinematicLightData = static_cast<uint8_t*>(memory);
    if (record.mpCinematicLightData != nullptr) {
        std::memset(record.mpCinematicLightData, 0, LightFrame::kRigRecordBytes);
    }
    if (inputs.mpHeap != nullptr) {
        constexpr int32_t kId = eEffectParameter_sBufferCinLightShadowData;
        if (EffectParameterGroup* group = record.mParameters.AddGroup(*inputs.mpHeap, kId)) {
            group->SetBuffer(kId, mpCinematicLightBuffer.Get(), 0);
        }
    }
}

void LightManager::WriteLightEnvBlocks(LightFrameContext& record, CVAllocator& heap, uint32_t* words,
                                       K4GFXBuffer* masks, const Vector3& cameraPosition,
                                       float cameraFar) const {
    const uint32_t tileCount = record.mpTiles != nullptr ? record.mTileCount : 0;
    K4EffectParameterBuffer* buffer = mpLightEnvBuffer.Get();
    EffectParameterMask groupMask;
    groupMask.Set(eEffectParameter_BufferLightEnv);
    groupMask.Set(eEffectParameter_BufferLightAmbient);
    for (int32_t g = 0; g < LightFrame::kGroupSlotCount; ++g) {
        LightGroupBlock& block = record.mGroups[g];
        LightShaderData::LightEnvGroupInput input;
        input.mQualityLevel = record.mQuality;
        input.mCameraFarDistance = cameraFar;
        input.mCameraHeight = cameraPosition.y;
        input.mVisibleLightCount = record.mVisibleCount;
        if (block.mpEnvironment != nullptr) {
            const EnvironmentFogBlock& fog = block.mFog;
            input.mFogColor = fog.mFogColor;
            input.mFogStartDistance = fog.mFogStartDistance;
            input.mFogOpacity = fog.mFogMaxOpacity;
            input.mFogDensity = fog.mFogDensity;
            input.mFogHeightFalloff = fog.mFogHeightFalloff;
            input.mFogHeight = fog.mFogHeight;
            input.mFogFlags = fog.mFlags;
        }
        if (block.mpLightGroup != nullptr) {
            input.mEnlightenIntensity = block.mSettings.mEnlightenIntensity;
        }
        const uint64_t groupOffset = LightEnvBlockOffset(tileCount, g, -1);
        const uint64_t ambientOffset = LightAmbientBlockOffset(tileCount, g);
        if (EffectParameterGroup* group =
                ChainedGroup(heap, block.mParameters, record.mParameters, groupMask)) {
            group->SetConstantBuffer(eEffectParameter_BufferLightEnv, buffer, groupOffset);
            group->SetConstantBuffer(eEffectParameter_BufferLightAmbient, buffer, ambientOffset);
        }
        if (words != nullptr) {
            LightShaderData::WriteLightEnvBlock(words + groupOffset, input);
            float diffuse[4][4];
            float specular[4][4];
            for (int32_t k = 0; k < 4; ++k) {
                const Color& d = block.mAmbientDiffuse[k];
                const Color& s = block.mAmbientSpecular[k];
                diffuse[k][0] = d.r, diffuse[k][1] = d.g, diffuse[k][2] = d.b, diffuse[k][3] = d.a;
                specular[k][0] = s.r, specular[k][1] = s.g, specular[k][2] = s.b, specular[k][3] = s.a;
            }
            LightShaderData::WriteLightAmbientBlock(words + ambientOffset, diffuse, specular);
        }

        const bool clustered =
            record.mQuality == eRenderQuality_High || record.mQuality == eRenderQuality_Mid;
        for (uint32_t t = 0; t < tileCount; ++t) {
            LightTileGroupBlock& tileBlock = record.mpTiles[t].mGroups[g];
            LightShaderData::LightEnvGroupInput tileInput = input;
            // The key light's cascades, when it has them: their matrices and distances.
            LightShaderData::KeyShadowInput keyShadow;
            // Handed on to the tile's objects: the clustered lights give each at least one light.
            tileBlock.mFlags =
                clustered && block.mVisibleTotal != 0 ? ObjectLightSelection::kFlagOneLight : 0u;
            const bool keyLight = tileBlock.mKeyLightIndex >= 0 &&
                                  static_cast<uint32_t>(tileBlock.mKeyLightIndex) < record.mKeyLightCount &&
                                  record.mpKeyLightEntries != nullptr;
            if (keyLight) {
                const KeyLightEntry& key = record.mpKeyLightEntries[tileBlock.mKeyLightIndex];
                tileInput.mpKeyLight = &key.mDesc;
                tileInput.mKeyDirection = KeyDirection(key.mDesc);
                if (const CascadeShadowCache* cascades = key.mpCascadeCache) {
                    keyShadow.mCascadeCount = static_cast<int32_t>(cascades->mCascadeCount);
                    for (uint32_t c = 0; c < CascadeShadowCache::kMaxCascades; ++c) {
                        keyShadow.mTextureMatrices[c] = cascades->mShadowTextureMatrices[c];
                    }
                    keyShadow.mShadowFarDistance = cascades->mShadowFar;
                    keyShadow.mRenderedFarDistance = cascades->mLargestRenderedFar;
                    tileInput.mpKeyShadow = &keyShadow;
                }
                if (clustered) {
                    tileBlock.mFlags |= 0x20u;
                }
            }
            const uint64_t tileOffset = LightEnvBlockOffset(tileCount, g, static_cast<int32_t>(t));
            // The mask range of this tile and group: all lights, then the non-static ones.
            const uint64_t maskElement = (static_cast<uint64_t>(g) + 8u * t) * 32u;
            EffectParameterMask tileMask;
            tileMask.Set(eEffectParameter_BufferLightEnv);
            const bool bindMasks = masks != nullptr && g < LightFrame::kLightGroupCount;
            if (bindMasks) {
                tileMask.Set(eEffectParameter_sBufferLightGroupMask);
            }
            EffectParameterSet* sets[2] = {&tileBlock.mAllLightsParameters, &tileBlock.mNonStaticParameters};
            for (int32_t s = 0; s < 2; ++s) {
                if (EffectParameterGroup* group =
                        ChainedGroup(heap, *sets[s], record.mParameters, tileMask)) {
                    group->SetConstantBuffer(eEffectParameter_BufferLightEnv, buffer, tileOffset);
                    if (bindMasks) {
                        // The binding value: first word in the low half, word count in the high.
                        const uint64_t first =
                            maskElement + static_cast<uint64_t>(s) * LightFrame::kMaskWords;
                        group->SetBuffer(eEffectParameter_sBufferLightGroupMask, masks,
                                         first | (uint64_t{LightFrame::kMaskWords} << 32));
                    }
                }
            }
            if (words != nullptr) {
                LightShaderData::WriteLightEnvBlock(words + tileOffset, tileInput);
            }
        }
    }
}

void LightManager::BuildLightClusters(LightFrameContext& record, const LightFrameInputs& inputs) const {
    using namespace LightClustering;
    if (record.mVisibleCount == 0 || record.mpViews == nullptr || inputs.mpHeap == nullptr) {
        return;
    }
    CVAllocator& heap = *inputs.mpHeap;
    const uint32_t count = std::min(record.mVisibleCount, static_cast<uint32_t>(kMaxLights));
    ClusterLight* lights = LightFrameContext::NewTable<ClusterLight>(heap, count);
    if (lights == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const VisibleLight& light = record.mpVisibleLights[i];
        lights[i].mDesc = light.mDesc;
        lights[i].mViewMask = light.mViewMask;
        lights[i].mGroups = light.mDesc.mGroups & 0xFFu;
        lights[i].mMinDepth = light.mNearDepth;
        lights[i].mMaxDepth = light.mFarDepth;
    }
    const bool halfTileShift = record.mQuality == eRenderQuality_Mid &&
                               RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_LowResLight);
    // "computelightcluster": the grids are filled by a compute pass of each view instead of a
    // job; a view whose program, buffers or pass cannot be had falls back to the job.
    const bool computeClusters = RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_ComputeLightCluster) &&
                                 inputs.mpContext != nullptr;
    GFXBufferCache* cache = inputs.mpContext != nullptr ? GFXBufferCache::Get() : nullptr;
    // A buffer of the frame: CPU-written, or written by the GPU alone (write null then).
    const auto acquireFor = [&](uint32_t words, K4GFXBuffer*& buffer, bool gpuWritten) -> uint32_t* {
        buffer = nullptr;
        if (cache != nullptr) {
            GFXBufferCache::BufferKey key;
            key.mFormat = kGroupMaskFormat;
            key.mRequestFlags = gpuWritten ? 2 : 1;
            key.mUsage = kGroupMaskUsage | (gpuWritten ? eGFXBufferUsage_UnorderedAccess : 0u);
            key.mCount = words;
            GFXBufferCache::BufferResult result;
            if (cache->AcquireBuffer(inputs.mpContext->GetCacheList(), inputs.mpContext, result, key)) {
                buffer = result.mpBuffer;
                return static_cast<uint32_t*>(result.mpWrite);
            }
            return nullptr;
        }
        return static_cast<uint32_t*>(heap.Alloc(uint64_t{words} * 4, 16));
    };
    const auto acquire = [&](uint32_t words, K4GFXBuffer*& buffer) {
        return acquireFor(words, buffer, false);
    };
    // The frame's heap holds the jobs; a frame built without one (or without a scheduler, or
    // without a context that waits for them) fills its grids here.
    auto* frameHeap = dynamic_cast<LinearHeap*>(&heap);
    const bool submitJobs = frameHeap != nullptr && inputs.mpContext != nullptr && JobScheduler::Exists();
    for (uint32_t v = 0; v < record.mViewCount && v < 32; ++v) {
        LightViewEntry& entry = record.mpViews[v];
        Camera* camera = entry.mpView != nullptr ? entry.mpView->GetCamera() : nullptr;
        const bool mainView = entry.mpView != nullptr && entry.mpView == inputs.mpMainView;
        // The deferred quality lights only the main view and views of kind 5 through the grid.
        if (record.mQuality == eRenderQuality_Mid && !mainView &&
            (entry.mpView == nullptr || entry.mpView->GetKind() != eRenderViewKind_RenderTexture)) {
            continue;
        }
        LightClusteringJob::Camera view;
        view.mView = entry.mViewMatrix;
        view.mProjection = entry.mProjectionMatrix;
        view.mNear = entry.mNear;
        view.mFar = entry.mFar;
        view.mWidth = static_cast<int32_t>(std::min<uint32_t>(entry.mWidth, 1u << 16));
        view.mHeight = static_cast<int32_t>(std::min<uint32_t>(entry.mHeight, 1u << 16));
        if (camera != nullptr) {
            float horizontal = 0.0f;
            float vertical = 0.0f;
            camera->GetFieldOfViewRadians(horizontal, vertical);
            view.mHalfHeightAtFar = std::tan(vertical * 0.5f) * entry.mFar;
            view.mHalfWidthAtFar = view.mHalfHeightAtFar * camera->GetAspectRatio();
        }
        const int32_t tilesX = TilesFor(view.mWidth);
        const int32_t tilesY = TilesFor(view.mHeight);
        const uint32_t gridWords = static_cast<uint32_t>(tilesX * tilesY) * kSliceCount * kCellWords;
        if (gridWords == 0) {
            continue;
        }
        RenderSceneView* computeView = nullptr;
        K4EffectCacheProgram* clusterProgram = nullptr;
        // The pass runs in the view's light assignment, before the passes that read the grid.
        if (computeClusters && entry.mpView != nullptr) {
            computeView = entry.mpView->GetLightAssignmentView();
            clusterProgram =
                computeView != nullptr
                    ? PostStageProgram(*computeView, eEffectType_CS_LightClustering3D, "LightCluster3D")
                    : nullptr;
        }
        K4GFXBuffer* gridBuffer = nullptr;
        bool filled = false;
        if (clusterProgram != nullptr) {
            // The cells are tested on the GPU from the lights as the job would test them. A grid
            // buffer the device refused, or an input or pass that cannot be made, leaves the
            // view to the job.
            acquireFor(gridWords, gridBuffer, true);
            if (gridBuffer != nullptr && !gridBuffer->GetDeviceBuffer()) {
                gridBuffer->EnsureDeviceBuffer(gridWords, nullptr, true);
            }
            K4GFXBuffer* inputBuffer = nullptr;
            uint32_t* input =
                gridBuffer != nullptr && gridBuffer->GetDeviceBuffer()
                    ? acquire(LightClusteringJob::GpuInputWords(static_cast<int32_t>(count)), inputBuffer)
                    : nullptr;
            if (input != nullptr && inputBuffer != nullptr) {
                const LightClusteringJob lightsOfView(view, lights, static_cast<int32_t>(count),
                                                      static_cast<int32_t>(v), nullptr);
                lightsOfView.WriteGpuInput(input);
                filled = AddLightClusteringPass(*computeView, record, inputs, clusterProgram, inputBuffer,
                                                gridBuffer, tilesX, tilesY);
            }
            if (filled) {
                entry.mpLightGridBuffer = gridBuffer;
            }
        }
        if (!filled) {
            uint32_t* grid = acquire(gridWords, gridBuffer);
            if (grid == nullptr) {
                continue;
            }
            if (submitJobs) {
                // The frame waits for the job before its draws read the grid.
                LightClusteringJob* job = LightClusteringJob::Submit(
                    *frameHeap, view, lights, static_cast<int32_t>(count), static_cast<int32_t>(v), grid);
                if (job == nullptr) {
                    continue;
                }
                inputs.mpContext->AddJobWait(JobHandleBase::ShareJob(job), true);
            } else {
                LightClusteringJob job(view, lights, static_cast<int32_t>(count), static_cast<int32_t>(v),
                                       grid);
                job.Fill();
            }
            entry.mpLightGrid = grid;
            entry.mpLightGridBuffer = gridBuffer;
        }

        K4GFXBuffer* binBuffer = nullptr;
        if (mainView) {
            // Two bytes per bin: the smallest and the largest light index covering it.
            constexpr uint32_t kBins = kGroupCount * kMainViewBinCount;
            auto* smallest = static_cast<uint8_t*>(heap.Alloc(kBins * 2, 16));
            uint32_t* bins = acquire(kBins / 2, binBuffer);
            if (smallest != nullptr && bins != nullptr) {
                uint8_t* largest = smallest + kBins;
                BuildDepthBins(lights, static_cast<int32_t>(count), static_cast<int32_t>(v), entry.mFar,
                               kMainViewBinCount, smallest, largest);
                auto* pairs = reinterpret_cast<uint8_t*>(bins);
                for (uint32_t b = 0; b < kBins; ++b) {
                    pairs[2 * b] = smallest[b];
                    pairs[2 * b + 1] = largest[b];
                }
            }
        }
        if (inputs.mpContext == nullptr) {
            continue;
        }
        EffectParameterMask mask;
        mask.Set(eEffectParameter_BufferLightEnvView);
        mask.Set(eEffectParameter_sBufferLightGrid);
        if (binBuffer != nullptr) {
            mask.Set(eEffectParameter_sBufferLightZBin);
        }
        void* constants[kEffectParameterConstantBufferCount] = {};
        EffectParameterGroup* group = entry.mParameters.AddGroupForMask(*inputs.mpContext, constants, mask);
        if (group == nullptr) {
            continue;
        }
        if (constants[eEffectParameter_BufferLightEnvView] != nullptr) {
            WriteViewConstants(static_cast<uint32_t*>(constants[eEffectParameter_BufferLightEnvView]),
                               ComputeSlices(view.mNear, view.mFar), tilesX, tilesY, mainView, halfTileShift);
        }
        group->SetBuffer(eEffectParameter_sBufferLightGrid, gridBuffer, 0);
        if (binBuffer != nullptr) {
            group->SetBuffer(eEffectParameter_sBufferLightZBin, binBuffer, 0);
        }
    }
}

bool LightManager::AddComputeDeferredLightingPass(LightFrameContext& record, const LightFrameInputs& inputs,
                                                  const EffectParameterSet& lightTable,
                                                  K4GFXBuffer* masks) const {
    if (record.mpViews == nullptr || inputs.mpRegistry == nullptr || inputs.mpHeap == nullptr) {
        return false;
    }
    RenderTargetRegistry& registry = *inputs.mpRegistry;
    CVAllocator& heap = *inputs.mpHeap;
    // "lowreslight" lights a quarter of the screen's pixels, which the filter pass brings back up.
    const bool lowRes = RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_LowResLight);
    // At full resolution the temporal types (6 to 9) read the full-resolution deferred shadows.
    const int32_t antiAliasing = RenderConfig::GetAntiAliasingType();
    const bool taa = RenderConfig::IsTemporalAntiAliasingType(antiAliasing);
    const int32_t shadows =
        taa && !lowRes ? eRenderTargetID_DeferredShadows : eRenderTargetID_DeferredShadowsQuarter;
    const int32_t light0 = lowRes ? eRenderTargetID_DeferredLightQuarter0 : eRenderTargetID_DeferredLight0;
    const int32_t light1 = lowRes ? eRenderTargetID_DeferredLightQuarter1 : eRenderTargetID_DeferredLight1;
    const int32_t effect =
        lowRes ? eEffectType_CS_EnvLightApplyDeferred_LowRes : eEffectType_CS_EnvLightApplyDeferred;
    bool added = false;
    for (uint32_t v = 0; v < record.mViewCount; ++v) {
        LightViewEntry& entry = record.mpViews[v];
        RenderSceneView* view = entry.mpView;
        RenderSceneView* target = view != nullptr ? view->GetLightAssignmentView() : nullptr;
        if (target == nullptr ||
            (view->GetKind() != eRenderViewKind_Main && view->GetKind() != eRenderViewKind_RenderTexture) ||
            (entry.mpLightGrid == nullptr && entry.mpLightGridBuffer == nullptr)) {
            continue;
        }
        K4EffectCacheProgram* program = PostStageProgram(*target, effect, "LightManager");
        if (program == nullptr) {
            continue;
        }
        // The size of deferred light 0: the view's, or half of it each way (rounded up).
        const uint32_t width = lowRes ? (entry.mWidth + 1) / 2 : entry.mWidth;
        const uint32_t height = lowRes ? (entry.mHeight + 1) / 2 : entry.mHeight;
        RenderPassDescription description;
        description.mPassId = eRenderPass_None;
        description.mPassClass = 2;
        description.mWidth = static_cast<int32_t>(width);
        description.mHeight = static_cast<int32_t>(height);
        // The pass holds the two targets it writes, so that they are made before it runs and
        // kept for the passes that read them (cleared as the targets are bound).
        description.mTargets.SetColor(0, light0, 0, 0);
        description.mTargets.SetColor(1, light1, 0, 0);
        RenderPass* pass = target->AddPass(description, &registry);
        if (pass == nullptr) {
            continue;
        }
        pass->SetName("Compute Deferred Lighting");
        // The frame's set (light table), the view's grid and its constants, then the targets.
        EffectParameterSet parameters;
        if (!lightTable.IsEmpty()) {
            parameters.Append(heap, lightTable);
        }
        if (!entry.mParameters.IsEmpty()) {
            parameters.Append(heap, entry.mParameters);
        }
        EffectParameterMask mask;
        mask.Set(eEffectParameter_Sampler_sDeferredLight0);
        mask.Set(eEffectParameter_Sampler_sDeferredLight1);
        mask.Set(eEffectParameter_Sampler_sDeferredShadows);
        mask.Set(eEffectParameter_Sampler_sDepthBufferMap);
        mask.Set(eEffectParameter_Sampler_sGBuffer0Map);
        if (masks != nullptr) {
            mask.Set(eEffectParameter_sBufferLightGroupMask);
        }
        EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(heap, mask);
        if (group == nullptr) {
            continue;
        }
        group->SetRenderTexture(eEffectParameter_Sampler_sDeferredLight0, 0, light0, true);
        group->SetRenderTexture(eEffectParameter_Sampler_sDeferredLight1, 0, light1, true);
        group->SetRenderTexture(eEffectParameter_Sampler_sDeferredShadows, 0, shadows, false);
        group->SetRenderTexture(eEffectParameter_Sampler_sDepthBufferMap, 0, eRenderTargetID_DepthBuffer,
                                false);
        group->SetRenderTexture(eEffectParameter_Sampler_sGBuffer0Map, 0, eRenderTargetID_GBuffer0, false);
        if (masks != nullptr) {
            group->SetBuffer(eEffectParameter_sBufferLightGroupMask, masks, 0);
        }
        for (int32_t read : {shadows, static_cast<int32_t>(eRenderTargetID_DepthBuffer),
                             static_cast<int32_t>(eRenderTargetID_GBuffer0)}) {
            pass->AddInput(registry, read);
        }
        RenderDispatch* dispatch = pass->AddNewDispatch(parameters);
        if (dispatch == nullptr) {
            continue;
        }
        dispatch->mpProgram = program;
        dispatch->mWorkSize[0] = width;
        dispatch->mWorkSize[1] = height;
        dispatch->mWorkSize[2] = 1;
        added = true;
    }
    return added;
}

bool LightManager::AddFilterDeferredLightingPass(LightFrameContext& record, const LightFrameInputs& inputs,
                                                 bool filterLight, bool filterShadows) const {
    if (record.mpViews == nullptr || inputs.mpRegistry == nullptr || inputs.mpHeap == nullptr) {
        return false;
    }
    RenderTargetRegistry& registry = *inputs.mpRegistry;
    CVAllocator& heap = *inputs.mpHeap;
    bool added = false;
    for (uint32_t v = 0; v < record.mViewCount; ++v) {
        LightViewEntry& entry = record.mpViews[v];
        RenderSceneView* view = entry.mpView;
        RenderSceneView* target = view != nullptr ? view->GetLightAssignmentView() : nullptr;
        if (target == nullptr ||
            (view->GetKind() != eRenderViewKind_Main && view->GetKind() != eRenderViewKind_RenderTexture)) {
            continue;
        }
        // Shadows are filtered for views of kind 0 only.
        const bool shadows = filterShadows && view->GetKind() == eRenderViewKind_Main;
        if (!filterLight && !shadows) {
            continue;
        }
        const int32_t effect = !shadows      ? eEffectType_FX_DeferredFilter_Light
                               : filterLight ? eEffectType_FX_DeferredFilter_LightShadow
                                             : eEffectType_FX_DeferredFilter_Shadow;
        K4EffectCacheProgram* program = PostStageProgram(*target, effect, "LightManager");
        if (program == nullptr) {
            continue;
        }
        // The depth target, then the full-size light targets and the shadows, as filtered.
        RenderPassDescription description;
        description.mbClearOnTargetChange = false;
        description.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
        int32_t slot = 0;
        if (filterLight) {
            description.mTargets.SetColor(slot++, eRenderTargetID_DeferredLight0, 0, 0);
            description.mTargets.SetColor(slot++, eRenderTargetID_DeferredLight1, 0, 0);
        }
        if (shadows) {
            description.mTargets.SetColor(slot++, eRenderTargetID_DeferredShadows, 0, 0);
        }
        description.mWidth = static_cast<int32_t>(entry.mWidth);
        description.mHeight = static_cast<int32_t>(entry.mHeight);
        RenderPass* pass = target->AddPass(description, &registry);
        if (pass == nullptr) {
            continue;
        }
        pass->SetName("Filter Deferred Lighting");
        // The quarter-size sources; the filter reads the quarter-size linear depth as well.
        EffectParameterMask mask;
        mask.Set(eEffectParameter_Sampler_sPostInput0);
        if (filterLight) {
            mask.Set(eEffectParameter_Sampler_sDeferredLight0);
            mask.Set(eEffectParameter_Sampler_sDeferredLight1);
        }
        if (shadows) {
            mask.Set(eEffectParameter_Sampler_sDeferredShadows);
        }
        EffectParameterSet parameters;
        EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(heap, mask);
        if (group == nullptr) {
            continue;
        }
        group->SetRenderTexture(eEffectParameter_Sampler_sPostInput0, 0, eRenderTargetID_LinearDepthQuarter,
                                false);
        if (filterLight) {
            group->SetRenderTexture(eEffectParameter_Sampler_sDeferredLight0, 0,
                                    eRenderTargetID_DeferredLightQuarter0, false);
            group->SetRenderTexture(eEffectParameter_Sampler_sDeferredLight1, 0,
                                    eRenderTargetID_DeferredLightQuarter1, false);
            pass->AddInput(registry, eRenderTargetID_DeferredLightQuarter0);
            pass->AddInput(registry, eRenderTargetID_DeferredLightQuarter1);
        }
        if (shadows) {
            group->SetRenderTexture(eEffectParameter_Sampler_sDeferredShadows, 0,
                                    eRenderTargetID_DeferredShadowsQuarter, false);
            pass->AddInput(registry, eRenderTargetID_DeferredShadowsQuarter);
        }
        if (AddPostStageDraw(*pass, program, parameters) != nullptr) {
            added = true;
        }
    }
    return added;
}

float LightManager::FinishFrame(LightFrameContext& record, const LightFrameInputs& inputs) {
    // 1. The visible lights ranked, capped and filed; their table for the shaders.
    RankVisibleLights(record);
    FileVisibleLights(record);
    if (AreShadowsEnabled()) {
        AssignLightShadows(record, inputs);
    }
    WriteLightData(record, inputs);
    WriteCinematicLightData(record, inputs);

    // The shadow atlas the lit draws read the point and spot lights' maps from (EVSM moments at
    // quality 0), in the view's own set.
    if (record.mShadowAtlasTarget != LightFrame::kNone && inputs.mpHeap != nullptr) {
        constexpr int32_t kAtlas = eEffectParameter_Sampler_sEVSMShadow0;
        if (EffectParameterGroup* group = record.mParameters.AddGroup(*inputs.mpHeap, kAtlas)) {
            group->SetRenderTexture(kAtlas, 0, record.mShadowAtlasTarget, false);
        }
    }

    // The static shadow volume the probe volumes sample, in the view's own set.
    if (record.mpStaticShadowVolume != nullptr && inputs.mpHeap != nullptr) {
        constexpr int32_t kVolume = eEffectParameter_Sampler_sStaticShadowVolume;
        if (EffectParameterGroup* group = record.mParameters.AddGroup(*inputs.mpHeap, kVolume)) {
            group->SetTexture(kVolume, record.mpStaticShadowVolume, 0);
        }
        record.mpStaticShadowVolume->TouchForFrame(inputs.mpContext);
    }

    // 2. Ambient terms.
    const Color sceneAmbient =
        mpScene != nullptr ? mpScene->GetAmbientColor() : Color(0.0f, 0.0f, 0.0f, 0.0f);
    SumAmbientLights(record, sceneAmbient, true);

    // 3 to 5. The light-environment buffer, the group masks and every block.
    const uint32_t tileCount = record.mpTiles != nullptr ? record.mTileCount : 0;
    K4EffectParameterBuffer* envBuffer = EnsureLightEnvBuffer(tileCount);
    record.mpLightEnvWords = nullptr;
    if (envBuffer != nullptr && inputs.mpHeap != nullptr) {
        record.mpLightEnvWords =
            FrameCopy(inputs, envBuffer, static_cast<uint64_t>(envBuffer->GetSizeWords()),
                      eEffectParameter_BufferLightEnv);
    }
    K4GFXBuffer* masks = nullptr;
    GFXBufferCache* cache = GFXBufferCache::Get();
    if (record.mVisibleCount != 0 && tileCount != 0 && cache != nullptr && inputs.mpContext != nullptr) {
        GFXBufferCache::BufferKey key;
        key.mFormat = kGroupMaskFormat;
        key.mRequestFlags = 1;
        key.mUsage = kGroupMaskUsage;
        key.mCount = tileCount * kGroupMaskElementsPerTile;
        GFXBufferCache::BufferResult result;
        if (cache->AcquireBuffer(inputs.mpContext->GetCacheList(), inputs.mpContext, result, key) &&
            result.mpBuffer != nullptr) {
            masks = result.mpBuffer;
            if (result.mpWrite != nullptr) {
                PackLightGroupMasks(record, static_cast<uint32_t*>(result.mpWrite));
            }
        }
    }
    // The view-wide set as the compute pass reads it: the deferred light targets it writes are
    // bound in its own set only.
    const EffectParameterSet lightTable = record.mParameters;
    // Quality 1 with shadows: the lit draws read the key light's deferred shadow term. The group
    // joins the set before the blocks, so that every group set chains it; it binds the target
    // only once a shadow pass writes it this frame, and reads the default (no shadow) until then.
    const bool shadowsEnabled = AreShadowsEnabled();
    RenderSceneView* lightAssignment =
        inputs.mpMainView != nullptr ? inputs.mpMainView->GetLightAssignmentView() : nullptr;
    EffectParameterGroup* deferredShadows = nullptr;
    if (shadowsEnabled && lightAssignment != nullptr && record.mQuality == eRenderQuality_Mid &&
        inputs.mpHeap != nullptr) {
        deferredShadows =
            record.mParameters.AddGroup(*inputs.mpHeap, eEffectParameter_Sampler_sDeferredShadows);
    }
    // Quality 1: the lit draws read the deferred light of the point and spot lights from the two
    // targets the compute pass writes (bound before the blocks so that every group set chains
    // them).
    if (record.mVisibleCount != 0 && record.mQuality == eRenderQuality_Mid && inputs.mpHeap != nullptr) {
        EffectParameterMask lightTargets;
        lightTargets.Set(eEffectParameter_Sampler_sDeferredLight0);
        lightTargets.Set(eEffectParameter_Sampler_sDeferredLight1);
        if (EffectParameterGroup* group =
                record.mParameters.AddGroupForMaskNoConstants(*inputs.mpHeap, lightTargets)) {
            group->SetRenderTexture(eEffectParameter_Sampler_sDeferredLight0, 0,
                                    eRenderTargetID_DeferredLight0, false);
            group->SetRenderTexture(eEffectParameter_Sampler_sDeferredLight1, 0,
                                    eRenderTargetID_DeferredLight1, false);
        }
    }
    if (inputs.mpHeap != nullptr) {
        Vector3 cameraPosition;
        float cameraFar = 1.0f;
        if (inputs.mpCamera != nullptr) {
            cameraPosition = CameraPosition(*inputs.mpCamera);
            cameraFar = inputs.mpCamera->GetFarClip();
        }
        WriteLightEnvBlocks(record, *inputs.mpHeap, record.mpLightEnvWords, masks, cameraPosition, cameraFar);
    }

    // 6. Forward key shadows: the passes after the screen-space lines read the key lights' maps.
    if (record.mQuality != eRenderQuality_High && !RenderConfig::IsKeyShadowCut(record.mQuality) &&
        inputs.mpRegistry != nullptr && record.mpKeyLightEntries != nullptr) {
        for (uint32_t v = 0; v < record.mViewCount && record.mpViews != nullptr; ++v) {
            RenderSceneView* view = record.mpViews[v].mpView;
            RenderPass* pass = view != nullptr ? view->GetPass(eRenderPass_Main_AfterSSLines) : nullptr;
            for (uint32_t k = 0; k < record.mKeyLightCount && pass != nullptr; ++k) {
                if (record.mpKeyLightEntries[k].mShadowTarget != LightFrame::kNone) {
                    pass->AddInput(*inputs.mpRegistry, record.mpKeyLightEntries[k].mShadowTarget);
                }
            }
        }
    }

    // 7. The shadow passes, under the main view's light-assignment view: the trace first (its
    // filter writes the whole deferred shadow target), then the views the deferred passes go to,
    // the local lights' passes and each shadowed key light's.
    bool shadowWorkScheduled = false;
    if (shadowsEnabled && lightAssignment != nullptr) {
        if ((record.mQuality == eRenderQuality_High || record.mQuality == eRenderQuality_Mid) &&
            inputs.mbTraceShadows) {
            shadowWorkScheduled = TraceShadows(record, inputs, *lightAssignment) || shadowWorkScheduled;
        }
        record.mpDeferredShadowPass = lightAssignment->PushCopySubView(true, true, false);
        if (record.mpDeferredShadowPass != nullptr) {
            record.mpDeferredShadowPass->SetName("Deferred Shadows");
        }
        record.mpDeferredModulatedShadowPass = lightAssignment->PushCopySubView(true, true, false);
        if (record.mpDeferredModulatedShadowPass != nullptr) {
            record.mpDeferredModulatedShadowPass->SetName("Deferred Modulated Shadows");
        }
        if (record.mQuality == eRenderQuality_LowPlus || record.mQuality == eRenderQuality_Low) {
            shadowWorkScheduled = ApplyLocalLightShadows(record, inputs) || shadowWorkScheduled;
        }
        if (RenderConfig::IsKeyShadowCut(record.mQuality)) {
            for (uint32_t k = 0; k < record.mKeyLightCount && record.mpKeyLightEntries != nullptr; ++k) {
                const KeyLightEntry& entry = record.mpKeyLightEntries[k];
                if (entry.mDesc.mShadowType == eLightEnvShadowType_None) {
                    continue;
                }
                const bool added = record.mQuality == eRenderQuality_Mid
                                       ? ApplyStaticDynamicKeyShadow(record, inputs, static_cast<int32_t>(k))
                                       : ApplyCascadeKeyShadow(record, inputs, static_cast<int32_t>(k));
                shadowWorkScheduled = added || shadowWorkScheduled;
            }
        }
    }
    const bool lowResLight = RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_LowResLight);
    if (deferredShadows != nullptr && shadowWorkScheduled) {
        // The key light's term is at full size with temporal anti-aliasing, or once the filter
        // below brings the quarter-size target up ("lowreslight"); at quarter size otherwise.
        const int32_t antiAliasing = RenderConfig::GetAntiAliasingType();
        const bool full = lowResLight || RenderConfig::IsTemporalAntiAliasingType(antiAliasing);
        deferredShadows->SetRenderTexture(
            eEffectParameter_Sampler_sDeferredShadows, 0,
            full ? eRenderTargetID_DeferredShadows : eRenderTargetID_DeferredShadowsQuarter, false);
    }
    bool deferredLightingComputed = false;
    // 8. The light grids of the clustered qualities; at quality 1 the deferred light of the
    // point and spot lights.
    if (record.mVisibleCount != 0 &&
        (record.mQuality == eRenderQuality_High || record.mQuality == eRenderQuality_Mid)) {
        BuildLightClusters(record, inputs);
        if (record.mQuality == eRenderQuality_Mid) {
            deferredLightingComputed = AddComputeDeferredLightingPass(record, inputs, lightTable, masks);
        }
    }
    // Quarter-resolution deferred light and shadows are brought up to the screen's size.
    if (lowResLight && (deferredLightingComputed || shadowWorkScheduled)) {
        AddFilterDeferredLightingPass(record, inputs, deferredLightingComputed, shadowWorkScheduled);
    }

    // 9. Statistics; the shadow cost is a fraction of the atlas's cells, 0 without an atlas.
    LightFrameStats stats;
    stats.mVisibleLocalLights = static_cast<float>(record.mVisibleCount);
    stats.mShadowedLocalLights = static_cast<float>(record.mShadowedLightCount);
    stats.mShadowViewCount = static_cast<float>(record.mShadowViewCount);
    stats.mReserved = 0.0f;
    const uint32_t atlasCells = ShadowAtlas::GetCellCapacity();
    stats.mShadowMapUse =
        atlasCells > 0 ? static_cast<float>(record.mShadowCost) / static_cast<float>(atlasCells) : 0.0f;
    RecordFrameStats(stats);
    return stats.mShadowMapUse;
}
