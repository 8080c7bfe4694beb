// The shadow casters of one steady frame: LightManager::CollectShadowCasters for 64 shadowed
// lights (32 spot lights of one cull view, 32 point lights of four tetrahedral face views) over
// the frame's 2,000 casters, each light's lists then read against its cache
// (ShadowCasterLists::GetChangeState) (ShadowCasters/CollectShadowCasters), beside a plain loop
// doing the same work on flat records (ShadowCasters/Reference): per light and caster the group,
// tile and static tests, the same LightVolume sphere and cone tests, each view's sphere query
// written out (the projected square against the size threshold, then the planes), and the key
// looked up with std::lower_bound in the light's sorted std::vector<uint64_t> of static or
// dynamic keys, the entries pushed to four std::vectors kept between frames. Both make the same
// keys in the same order in every list (checked before timing). The frames are steady: every cache holds its
// casters' keys from the frame before, so each key is found. The cull views are made again each frame (the
// heap of their results is rewound) outside the timed part, as the light's shadow assignment makes them
// before it collects the casters. The engine's frame counts its general heap blocks (HeapAllocations,
// expected 0).
//
// Measured (release, taskset -c 3, medians of five with --benchmark_enable_random_interleaving,
// load average 5 to 8 on 15 cores): the reference about 1.8 ms a frame, CollectShadowCasters
// 1.35x to 1.42x it (it was 1.56x to 1.63x in the same runs before the casters' views kept no
// culled results, a sphere query stopped clearing box corners it never uses, the query was made
// once per light and the key lists were searched without branches), 0 heap allocations a frame.
#include "BenchSupport.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Shadows/EnvLightShadowMaps.h"
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Lighting/EnvLightDesc.h"
#include "Render/Lighting/LightVolume.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/TetraFaces.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace shadow_caster_bench {

constexpr uint32_t kCasters = 2000;
constexpr uint32_t kLights = 64;
// The size threshold of the face views: the smaller far casters of a face are left out.
constexpr float kSizeThreshold = 0.0005f;

// Casters of radius 0.3 to 1.5 in a box 60 wide, 20 high and 60 deep; most static, one in
// twenty changing every frame, one in ten of group 2 only.
std::vector<ShadowCasterEntry> MakeCasters() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-30.0f, 30.0f);
    std::uniform_real_distribution<float> up(0.0f, 20.0f);
    std::uniform_real_distribution<float> size(0.3f, 1.5f);
    std::vector<ShadowCasterEntry> casters(kCasters);
    for (uint32_t i = 0; i < kCasters; ++i) {
        ShadowCasterEntry& caster = casters[i];
        caster.mStaticKey = uint64_t{i + 1} | uint64_t{1} << 28;
        caster.mDynamicKey = uint64_t{i + 1} | uint64_t{7} << 28;
        caster.mObjectIndex = i;
        caster.mTileIndex = 0;
        caster.mLightGroupMask = i % 10 == 9 ? 2u : 1u;
        caster.mShadowFlags = ShadowCasterFlags::kCasts & 0x10000u;
        if (i % 20 == 3) {
            caster.mShadowFlags |= ShadowCasterFlags::kEveryFrame;
        }
        if (i % 10 < 7) {
            caster.mShadowFlags |= 0x80000u;
        }
        const float x = across(random);
        const float y = up(random);
        const float z = across(random);
        caster.mSphere = Sphere(Vector3(x, y, z), size(random));
        caster.mShadowDistanceScale = 1.0f;
        caster.mShadowImportance = 1.0f;
    }
    return casters;
}

// Lights of radius 10 to 16 over the same box: even ones spot lights (cones of 0.6 to 1.0
// radians pointing down and about), odd ones point lights; one in eight static, one in four
// movable, the rest stationary; one in four lights both groups.
std::vector<EnvLightDesc> MakeLights() {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> across(-30.0f, 30.0f);
    std::uniform_real_distribution<float> up(4.0f, 20.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<EnvLightDesc> lights(kLights);
    for (uint32_t l = 0; l < kLights; ++l) {
        EnvLightDesc& light = lights[l];
        light.mType = l % 2 == 0 ? eLightEnvType_Spot : eLightEnvType_Point;
        light.mMobility = l % 8 == 0   ? eLightEnvMobility_Static
                          : l % 4 == 1 ? eLightEnvMobility_Moveable
                                       : eLightEnvMobility_Stationary;
        light.mRadius = 10.0f + 6.0f * unit(random);
        light.mSpotAngleOuter = 0.6f + 0.4f * unit(random);
        light.mSpotAngleInner = light.mSpotAngleOuter * 0.5f;
        light.mShadowNearClip = 0.1f;
        light.mGroups = l % 4 == 2 ? 3u : 1u;
        light.mWorldTransform.mTrans = Vector3(across(random), up(random), across(random));
        const float angle = 6.2831853f * unit(random);
        Vector3 direction(std::cos(angle) * 0.6f, -1.0f, std::sin(angle) * 0.6f);
        direction.SetLength(1.0f);
        light.mWorldTransform.mRot.SetDirection(direction);
    }
    return lights;
}

// The cull view descriptions of a light's shadow faces, as the light's shadow assignment makes
// them: from its cameras, with the face's clip planes for a point light.
std::vector<K4OcclusionViewDesc> MakeFaceViews(LinearHeap& heap, const EnvLightDesc& light) {
    Matrix4 matrices[4];
    Camera* cameras = NewEnvLightShadowCameras(heap, matrices, light, 0.0f);
    const bool point = light.mType == eLightEnvType_Point;
    std::vector<K4OcclusionViewDesc> views(point ? 4 : 1);
    for (uint32_t f = 0; f < views.size() && cameras != nullptr; ++f) {
        K4OcclusionViewDesc& desc = views[f];
        desc.Init();
        K4OcclusionViewDescSetFromCamera(desc, &cameras[f], 0);
        desc.mSizeThreshold = kSizeThreshold;
        if (point) {
            Vector4 planes[3];
            const int32_t count =
                TetraFaceClipPlanes(planes, static_cast<int32_t>(f), light.mWorldTransform.mTrans);
            for (int32_t k = 0; k < count && desc.mPlaneCount < K4OcclusionViewDesc::kMaxPlanes; ++k) {
                desc.mPlanes[desc.mPlaneCount++] = planes[k];
            }
        }
    }
    return views;
}

struct Scene {
    Scene() : casters(MakeCasters()), lights(MakeLights()), caches(new StaticShadowCache[kLights]) {
        LinearHeap cameraHeap(0x10000);
        for (const EnvLightDesc& light : lights) {
            views.push_back(MakeFaceViews(cameraHeap, light));
        }
        record.mpShadowCasters = casters.data();
        record.mShadowCasterCount = kCasters;
        record.mTileCount = 1;
        // Settled lights: a movable one keeps its static casters too.
        for (uint32_t l = 0; l < kLights; ++l) {
            caches[l].mUnchangedFrames = 5;
        }
    }

    std::vector<ShadowCasterEntry> casters;
    std::vector<EnvLightDesc> lights;
    std::vector<std::vector<K4OcclusionViewDesc>> views;
    std::unique_ptr<StaticShadowCache[]> caches;
    LightFrameContext record;
};

Scene& SharedScene() {
    return bench::Shared<Scene>();
}

// The engine's frame: the lights' face views on a rewound heap, then (timed) each light's casters
// and change state.
class EngineFrame {
public:
    explicit EngineFrame(Scene& scene) : mScene(scene) {}

    void MakeViews() {
        mHeap.Reset();
        K4OcclusionFrame* culling = K4OcclusionFrame::Create(mHeap, 1.0f);
        for (uint32_t l = 0; l < kLights; ++l) {
            for (uint32_t f = 0; f < 4; ++f) {
                mViews[l][f] = f < mScene.views[l].size() && culling != nullptr
                                   ? culling->AddView(mScene.views[l][f])
                                   : nullptr;
            }
        }
    }

    uint32_t Collect() {
        uint32_t sum = 0;
        for (uint32_t l = 0; l < kLights; ++l) {
            const EnvLightDesc& light = mScene.lights[l];
            sum += LightManager::CollectShadowCasters(mScene.record, mHeap, mLists[l], light.mMobility, light,
                                                      0, &mScene.caches[l], mViews[l],
                                                      static_cast<uint32_t>(mScene.views[l].size()), true);
            sum += mLists[l].GetChangeState(&mScene.caches[l]);
        }
        return sum;
    }

    // What a light's map drawing leaves in its cache: the keys of its casters, sorted.
    void FillCaches() {
        for (uint32_t l = 0; l < kLights; ++l) {
            StaticShadowCache& cache = mScene.caches[l];
            std::vector<uint64_t> keys[2];
            for (int32_t list = 0; list < 4; ++list) {
                const bool staticList =
                    list == ShadowCasterLists::eStaticNew || list == ShadowCasterLists::eStaticCached;
                for (uint32_t e = 0; e < mLists[l].mCounts[list]; ++e) {
                    keys[staticList ? 1 : 0].push_back(mLists[l].mpEntries[list][e].mKey);
                }
            }
            for (int32_t k = 0; k < 2; ++k) {
                std::sort(keys[k].begin(), keys[k].end());
                DCArray<uint64_t>& target = k == 1 ? cache.mStaticCasterKeys : cache.mDynamicCasterKeys;
                target.Truncate(0);
                for (uint64_t key : keys[k]) {
                    target.Push(key);
                }
            }
        }
    }

    // The keys of a light's list, in list order.
    std::vector<uint64_t> Keys(uint32_t light, int32_t list) const {
        std::vector<uint64_t> keys;
        for (uint32_t e = 0; e < mLists[light].mCounts[list]; ++e) {
            keys.push_back(mLists[light].mpEntries[list][e].mKey);
        }
        return keys;
    }

    // Entries per list over every light.
    void CountEntries(uint64_t (&counts)[4]) const {
        for (uint32_t l = 0; l < kLights; ++l) {
            for (int32_t list = 0; list < 4; ++list) {
                counts[list] += mLists[l].mCounts[list];
            }
        }
    }

private:
    Scene& mScene;
    LinearHeap mHeap{1u << 22};
    K4OcclusionView* mViews[kLights][4] = {};
    ShadowCasterLists mLists[kLights];
};

// The reference: the same work over plain records.
struct PlainView {
    Matrix4 mView;
    Matrix4 mProjection;
    Vector4 mPlanes[K4OcclusionViewDesc::kMaxPlanes];
    int32_t mPlaneCount = 0;
    float mNear = 0.0f;
    float mThreshold = 0.0f;
};

struct PlainEntry {
    // The projected size in each view that accepted the caster.
    float mSizes[4] = {};
    uint64_t mKey = 0;
    uint32_t mFlags = 0;
    uint32_t mIndex = 0;
};

struct PlainLight {
    EnvLightDesc mDesc;
    std::vector<PlainView> mViews;
    bool mbCaching = true;
    std::vector<uint64_t> mStaticKeys;
    std::vector<uint64_t> mDynamicKeys;
    std::vector<PlainEntry> mLists[4];
};

// The projected square of the sphere at its nearest depth against the threshold scaled by weight,
// then the sphere against each plane; the size when the view takes the sphere, else -1.
float PlainSphereQuery(const PlainView& view, const Sphere& sphere, float weight) {
    const Vector3& c = sphere.mCenter;
    const float r = sphere.mRadius;
    const Vector3 v = view.mView.TransformPoint(c);
    const float d = std::max(std::fabs(v.z) - r, view.mNear);
    const Matrix4& p = view.mProjection;
    const float w = v.x * p(0, 3) + v.y * p(1, 3) - d * p(2, 3) + p(3, 3);
    const float spanX = 2.0f * (std::fabs(r * p(0, 0)) + std::fabs(r * p(1, 0)));
    const float spanY = 2.0f * (std::fabs(r * p(0, 1)) + std::fabs(r * p(1, 1)));
    const float size = spanX * spanY / (w * w) * 0.25f;
    if (!(size >= view.mThreshold * weight)) {
        return -1.0f;
    }
    for (int32_t j = 0; j < view.mPlaneCount; ++j) {
        const Vector4& plane = view.mPlanes[j];
        if (plane.x * c.x + plane.y * c.y + plane.z * c.z + plane.w < -r) {
            return -1.0f;
        }
    }
    return size;
}

class ReferenceFrame {
public:
    explicit ReferenceFrame(const Scene& scene) : mScene(scene), mLights(kLights) {
        for (uint32_t l = 0; l < kLights; ++l) {
            PlainLight& light = mLights[l];
            light.mDesc = scene.lights[l];
            for (const K4OcclusionViewDesc& desc : scene.views[l]) {
                PlainView view;
                view.mView = desc.mViewMatrix;
                view.mProjection = desc.mProjectionMatrix;
                view.mPlaneCount = desc.mPlaneCount;
                std::copy(desc.mPlanes, desc.mPlanes + desc.mPlaneCount, view.mPlanes);
                view.mNear = desc.mNearDistance;
                view.mThreshold = desc.mSizeThreshold;
                light.mViews.push_back(view);
            }
            for (std::vector<PlainEntry>& list : light.mLists) {
                list.reserve(kCasters);
            }
        }
    }

    uint32_t Collect() {
        uint32_t sum = 0;
        for (PlainLight& light : mLights) {
            sum += CollectLight(light);
        }
        return sum;
    }

    void FillKeys() {
        for (PlainLight& light : mLights) {
            light.mStaticKeys.clear();
            light.mDynamicKeys.clear();
            for (int32_t list = 0; list < 4; ++list) {
                std::vector<uint64_t>& keys = list % 2 == 1 ? light.mStaticKeys : light.mDynamicKeys;
                for (const PlainEntry& entry : light.mLists[list]) {
                    keys.push_back(entry.mKey);
                }
            }
            std::sort(light.mStaticKeys.begin(), light.mStaticKeys.end());
            std::sort(light.mDynamicKeys.begin(), light.mDynamicKeys.end());
        }
    }

    std::vector<uint64_t> Keys(uint32_t light, int32_t list) const {
        std::vector<uint64_t> keys;
        for (const PlainEntry& entry : mLights[light].mLists[list]) {
            keys.push_back(entry.mKey);
        }
        return keys;
    }

    void CountEntries(uint64_t (&counts)[4]) const {
        for (const PlainLight& light : mLights) {
            for (int32_t list = 0; list < 4; ++list) {
                counts[list] += light.mLists[list].size();
            }
        }
    }

private:
    static bool Contains(const std::vector<uint64_t>& keys, uint64_t key) {
        const auto found = std::lower_bound(keys.begin(), keys.end(), key);
        return found != keys.end() && *found == key;
    }

    uint32_t CollectLight(PlainLight& light) {
        const EnvLightDesc& desc = light.mDesc;
        for (std::vector<PlainEntry>& list : light.mLists) {
            list.clear();
        }
        const bool point = desc.mType == eLightEnvType_Point;
        uint32_t allBits = 0;
        for (const ShadowCasterEntry& caster : mScene.casters) {
            if ((caster.mLightGroupMask & desc.mGroups) == 0 || caster.mShadowImportance < 1e-6f) {
                continue;
            }
            const bool staticObject = (caster.mShadowFlags & ShadowCasterFlags::kStatic) != 0;
            if (caster.mTileIndex != 0) {
                continue;
            }
            const bool reaches = point ? LightVolume::SphereTouchesLightRange(caster.mSphere.mCenter,
                                                                              caster.mSphere.mRadius, desc)
                                       : LightVolume::SphereTouchesSpotCone(caster.mSphere.mCenter,
                                                                            caster.mSphere.mRadius, desc);
            if (!reaches) {
                continue;
            }
            const bool cacheable =
                staticObject && (caster.mShadowFlags & ShadowCasterFlags::kEveryFrame) == 0;
            if (!cacheable && desc.mMobility == eLightEnvMobility_Static) {
                continue;
            }
            PlainEntry entry;
            uint32_t bits = 0;
            const float weight = cacheable ? 0.0f : caster.mShadowDistanceScale;
            for (uint32_t v = 0; v < light.mViews.size(); ++v) {
                const float size = PlainSphereQuery(light.mViews[v], caster.mSphere, weight);
                if (size >= 0.0f) {
                    bits |= 1u << v;
                    entry.mSizes[v] = size;
                }
            }
            if (bits == 0) {
                continue;
            }
            const uint64_t viewBits = uint64_t{bits} << kCasterKeyViewShift;
            int32_t list = 0;
            if (cacheable) {
                entry.mKey = viewBits | caster.mStaticKey;
                list = Contains(light.mStaticKeys, entry.mKey) ? ShadowCasterLists::eStaticCached
                                                               : ShadowCasterLists::eStaticNew;
            } else {
                entry.mKey = viewBits | caster.mDynamicKey;
                list = Contains(light.mDynamicKeys, entry.mKey) ? ShadowCasterLists::eDynamicCached
                                                                : ShadowCasterLists::eDynamicNew;
            }
            entry.mFlags = caster.mShadowFlags;
            entry.mIndex = caster.mObjectIndex;
            light.mLists[list].push_back(entry);
            allBits |= bits;
        }
        // The change state: new casters, or cached counts other than the key counts.
        const bool changed =
            !light.mLists[ShadowCasterLists::eDynamicNew].empty() ||
            !light.mLists[ShadowCasterLists::eStaticNew].empty() ||
            light.mLists[ShadowCasterLists::eStaticCached].size() != light.mStaticKeys.size() ||
            light.mLists[ShadowCasterLists::eDynamicCached].size() != light.mDynamicKeys.size();
        return allBits + (changed ? 2u : 0u);
    }

    const Scene& mScene;
    std::vector<PlainLight> mLights;
};

// Both frames' lists, after a first frame filled the caches and a second ran steady: the same
// keys in the same order in every list of every light, all of them cached.
bool SameLists(EngineFrame& engine, ReferenceFrame& reference) {
    for (uint32_t l = 0; l < kLights; ++l) {
        for (int32_t list = 0; list < 4; ++list) {
            if (engine.Keys(l, list) != reference.Keys(l, list)) {
                return false;
            }
        }
    }
    uint64_t counts[4] = {};
    engine.CountEntries(counts);
    return counts[ShadowCasterLists::eDynamicNew] == 0 && counts[ShadowCasterLists::eStaticNew] == 0 &&
           counts[ShadowCasterLists::eDynamicCached] > 0 && counts[ShadowCasterLists::eStaticCached] > 0;
}

std::unique_ptr<EngineFrame> gEngine;
std::unique_ptr<ReferenceFrame> gReference;

// The two frames, made steady and compared once.
bool Prepare() {
    static bool same = [] {
        Scene& scene = SharedScene();
        gEngine = std::make_unique<EngineFrame>(scene);
        gReference = std::make_unique<ReferenceFrame>(scene);
        gEngine->MakeViews();
        gEngine->Collect();
        gEngine->FillCaches();
        gEngine->MakeViews();
        gEngine->Collect();
        gReference->Collect();
        gReference->FillKeys();
        gReference->Collect();
        return SameLists(*gEngine, *gReference);
    }();
    return same;
}

void ShadowCastersReference(benchmark::State& state) {
    if (!Prepare()) {
        state.SkipWithError("the engine's and the plain lists differ");
        return;
    }
    ReferenceFrame& frame = *gReference;
    uint64_t entries[4] = {};
    frame.CountEntries(entries);
    for (auto _ : state) {
        // Paused as the engine's frame is, so that both pay for the pause.
        state.PauseTiming();
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame.Collect());
        benchmark::ClobberMemory();
    }
    state.counters["Entries"] = static_cast<double>(entries[2] + entries[3]);
    state.SetItemsProcessed(state.iterations() * kLights * kCasters);
}

void ShadowCastersCollect(benchmark::State& state) {
    if (!Prepare()) {
        state.SkipWithError("the engine's and the plain lists differ");
        return;
    }
    EngineFrame& frame = *gEngine;
    uint64_t entries[4] = {};
    frame.CountEntries(entries);
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        state.PauseTiming();
        frame.MakeViews();
        state.ResumeTiming();
        benchmark::DoNotOptimize(frame.Collect());
        benchmark::ClobberMemory();
    }
    state.counters["HeapAllocations"] = static_cast<double>(EngineHeap::GetMeasuredAllocations());
    EngineHeap::EndPeakMeasure();
    state.counters["Entries"] = static_cast<double>(entries[2] + entries[3]);
    state.SetItemsProcessed(state.iterations() * kLights * kCasters);
}

BENCHMARK(ShadowCastersReference)->Name("ShadowCasters/Reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(ShadowCastersCollect)->Name("ShadowCasters/CollectShadowCasters")->Unit(benchmark::kMicrosecond);

} // namespace shadow_caster_bench
