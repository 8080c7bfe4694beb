// The shadow steps of the visible-light ranking: which point and spot lights get a shadow map
// this frame, where in the atlas it lies, which lights' maps are made again, and the shadow
// layers the deferred passes give lights at the lower qualities.
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Shadows/EnvLightShadowMaps.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightVolume.h"
#include "Render/Lighting/Shadows/EnvLightShadowRules.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "Render/Lighting/Shadows/ShadowGeometry.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <cmath>

namespace {

constexpr uint32_t kNoBakedLayer = 0xFFFFFFFFu;

// The cull view of one shadow face: the face camera's frustum (and, for a point light's face,
// the three planes that bound what the face owns) with the quality's shadow size threshold.
K4OcclusionView* AddFaceCullView(K4OcclusionFrame& culling, Camera& camera, float threshold, bool tetraFace,
                                 int32_t face, const Vector3& lightPosition) {
    K4OcclusionViewDesc desc;
    desc.Init();
    K4OcclusionViewDescSetFromCamera(desc, &camera, 0);
    desc.mSizeThreshold = threshold;
    if (tetraFace && desc.mPlaneCount + 3 <= K4OcclusionViewDesc::kMaxPlanes) {
        Vector4 planes[3];
        const int32_t count = TetraFaceClipPlanes(planes, face, lightPosition);
        for (int32_t k = 0; k < count; ++k) {
            desc.mPlanes[desc.mPlaneCount++] = planes[k];
        }
    }
    return culling.AddView(desc);
}

Vector3 CameraPosition(Camera* camera) {
    if (camera == nullptr) {
        return Vector3();
    }
    const Matrix4& world = camera->GetWorldMatrix();
    return Vector3(world(3, 0), world(3, 1), world(3, 2));
}

float Distance(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Whether the light's map is usable by the lit programs: a valid cache with an atlas layer.
bool HoldsShadowMap(const StaticShadowCache* cache) {
    return cache != nullptr && (cache->mStateBits & StaticShadowCache::kStateValid) != 0 &&
           cache->mSlot.HasLayer();
}

} // namespace

void LightManager::AssignLightShadows(LightFrameContext& record, const LightFrameInputs& inputs) {
    VisibleLight* lights = record.mpVisibleLights;
    if (lights == nullptr || record.mVisibleCount == 0 || inputs.mpRenderScene == nullptr) {
        return;
    }
    LinearHeap& heap = inputs.mpRenderScene->GetHeap();
    K4OcclusionFrame* culling = inputs.mpRenderScene->GetFrame().GetCullingFrame();
    const int32_t quality = record.mQuality;
    const int32_t mode = record.mLightingMode;
    const uint32_t frame = ShadowAtlas::GetFrameCounter();

    // 1. Stationary lights keep the shadow layer their baked data gives them.
    for (uint32_t m = 0; m < record.mVisibleCount; ++m) {
        VisibleLight& light = lights[m];
        if (light.mDesc.mMobility != eLightEnvMobility_Stationary || light.mpLight == nullptr || mode < 0 ||
            mode >= K4LightEnvInternalData::kQualityCount) {
            continue;
        }
        const uint32_t layer = light.mpLight->mInternalData.mEntryForQuality[mode].mShadowLayer;
        if (layer == kNoBakedLayer || layer >= LightFrame::kShadowLayerSlots) {
            continue;
        }
        light.mNextInShadowLayer = record.mShadowLayers[layer].mFirstLight;
        record.mShadowLayers[layer].mFirstLight = static_cast<int32_t>(m);
        light.mShadowLayer = static_cast<int32_t>(layer);
    }

    // 2. Every light's slot counts as recently used before any slot is allocated, so that no
    // light of this frame loses its map to another's allocation.
    if (quality != eRenderQuality_LowPlus) {
        for (uint32_t m = record.mVisibleCount; m-- > 0;) {
            if (lights[m].mpStaticCache != nullptr) {
                lights[m].mpStaticCache->mSlot.Touch();
            }
        }
    }

    // 3. Each light in order.
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(quality);
    const Vector3 eye = CameraPosition(inputs.mpCamera);
    for (uint32_t m = 0; m < record.mVisibleCount; ++m) {
        VisibleLight& light = lights[m];
        const EnvLightDesc& desc = light.mDesc;
        StaticShadowCache* cache = light.mpStaticCache;
        // Projected (gobo) lights need the view's texture table, which no view has here: every
        // light keeps gobo index -1.
        const bool gobo = light.mGoboIndex >= 0;
        if (!gobo && cache == nullptr) {
            continue;
        }
        light.mpShadowCameras =
            NewEnvLightShadowCameras(heap, light.mShadowMatrices, desc,
                                     quality != eRenderQuality_High ? desc.mShadowDepthBias * 0.01f : 0.0f);
        if (cache == nullptr) {
            continue;
        }
        const bool heldMap = HoldsShadowMap(cache);
        // Stationary lights in lightmapped views have their static casters baked below quality 0.
        const bool includeStatic = !(quality != eRenderQuality_High && inputs.mbUsesLightmaps &&
                                     desc.mMobility == eLightEnvMobility_Stationary);
        const bool point = desc.mType == eLightEnvType_Point;
        const uint32_t faces = point ? 4 : 1;
        for (uint32_t f = 0; f < faces && light.mpShadowCameras != nullptr && culling != nullptr; ++f) {
            light.mpShadowFaceViews[f] =
                AddFaceCullView(*culling, light.mpShadowCameras[f], threshold, point, static_cast<int32_t>(f),
                                desc.mWorldTransform.mTrans);
        }
        const uint32_t views = light.mpShadowCameras != nullptr && culling != nullptr ? faces : 0;
        const bool casters =
            CollectShadowCasters(record, heap, light.mCasters, desc.mMobility, desc, light.mTileIndex,
                                 quality != eRenderQuality_LowPlus ? cache : nullptr, light.mpShadowFaceViews,
                                 views, includeStatic) != 0;
        bool listed = true;
        if (casters) {
            cache->mStateBits |= StaticShadowCache::kStateValid;
            cache->mLastAssignFrame = frame;
            if (quality != eRenderQuality_LowPlus) {
                // 4. The map's size: at quality 0 for the light's (distance-lowered) shadow
                // quality and area, a whole layer otherwise.
                const float area = EnvLightShadowRules::ProjectedShadowArea(desc);
                int32_t shadowQuality = desc.mShadowQuality;
                uint32_t level = 0;
                if (quality == eRenderQuality_High) {
                    shadowQuality = EnvLightShadowRules::DistanceShadowQuality(
                        desc.mShadowQuality, Distance(desc.mWorldTransform.mTrans, eye),
                        desc.mShadowMapQualityDistanceScale);
                    level =
                        ShadowAtlas::GetLevelForSize(EnvLightShadowRules::WantedMapSize(shadowQuality, area));
                }
                const bool hadLayer = cache->mSlot.HasLayer();
                const uint32_t granted = cache->mSlot.AllocateLevel(level);
                const float radius =
                    quality == eRenderQuality_High
                        ? ShadowFilterRadius(desc.mShadowSoftness, area, static_cast<float>(granted))
                        : 0.0f;
                const bool changed =
                    !hadLayer || granted != cache->mResolution || radius != cache->mFilterRadius;
                if (changed) {
                    if (light.mpLight != nullptr) {
                        InvalidateSelections(light.mpLight);
                    }
                    // The atlas rectangle holds nothing of this light now: every caster is drawn
                    // again, the static ones at the new size.
                    cache->Reset(true);
                    cache->mResolution = static_cast<uint16_t>(std::min(granted, 0xFFFFu));
                    cache->mFilterRadius = radius;
                    cache->mShadowQuality = shadowQuality;
                } else {
                    ++cache->mUnchangedFrames;
                }
                if (granted != 0) {
                    uint32_t reason = EnvLightShadowRules::eReason_Resized;
                    if (!changed) {
                        reason = quality <= eRenderQuality_Mid
                                     ? light.mCasters.GetChangeState(cache)
                                     : static_cast<uint32_t>(EnvLightShadowRules::eReason_CastersChanged);
                    }
                    light.mShadowRenderReason = reason;
                    if (reason == EnvLightShadowRules::eReason_None) {
                        cache->mLastUpdateFrame = frame;
                    } else {
                        light.mNextShadowMap = record.mShadowMapList;
                        record.mShadowMapList = static_cast<int32_t>(m);
                    }
                    ++record.mShadowedLightCount;
                    record.mShadowCost += cache->mSlot.GetCost();
                }
            }
        } else {
            cache->mStateBits &= static_cast<uint16_t>(~StaticShadowCache::kStateValid);
            cache->mLastAssignFrame = frame;
            listed = gobo;
        }
        // 6. The lights whose shadows the deferred passes apply.
        if (listed && quality == eRenderQuality_Low && (gobo || cache->mSlot.HasLayer())) {
            light.mNextShadowCaster = record.mShadowCasterLightList;
            record.mShadowCasterLightList = static_cast<int32_t>(m);
            ++record.mShadowCasterLightCount;
        } else if (listed && quality == eRenderQuality_LowPlus) {
            if (light.mShadowLayer < 0) {
                for (uint32_t k = 0; k < record.mShadowLayerCount && k < LightFrame::kShadowLayerSlots; ++k) {
                    const LightFrameContext::ShadowLayer& layer = record.mShadowLayers[k];
                    if ((layer.mGroupMask & desc.mGroups) != 0) {
                        continue;
                    }
                    bool overlaps = false;
                    for (int32_t other = layer.mFirstLight; other >= 0 && !overlaps;
                         other = lights[other].mNextInShadowLayer) {
                        overlaps = LightVolume::LightsOverlap(lights[other].mDesc, desc);
                    }
                    if (!overlaps) {
                        light.mNextInShadowLayer = layer.mFirstLight;
                        record.mShadowLayers[k].mFirstLight = static_cast<int32_t>(m);
                        light.mShadowLayer = static_cast<int32_t>(k);
                        break;
                    }
                }
            }
            if (light.mShadowLayer >= 0) {
                light.mNextShadowCaster = record.mShadowCasterLightList;
                record.mShadowCasterLightList = static_cast<int32_t>(m);
                ++record.mShadowCasterLightCount;
            }
        }
        // 7. The lights' selections see the map come or go.
        if (HoldsShadowMap(cache) != heldMap && light.mpLight != nullptr) {
            InvalidateSelections(light.mpLight);
        }
    }

    // 5. The listed maps.
    if (quality != eRenderQuality_LowPlus) {
        UpdateEnvLightShadowMaps(record, inputs);
    }
}
