// The particle manager's frame beside a plain reference in the same run:
// - ParticleManagerUpdate/Manager: 1,000 enabled emitters that stand still and spawn nothing
//   (rate 0), with their material and properties loaded, in a scene viewed through a camera,
//   through one ParticleManager::Update.
// - ParticleManagerUpdate/Reference: a loop over 1,000 flat records doing the same steps: the
//   quality check, the bounded count and spawn index, the camera copy, the clean-transform
//   check, the previous world matrix, the clock and the two reseed timers, the turbulence and
//   spawn volume, the spawn decision and the live-count sum.
// The counter "HeapAllocations" of the manager is the number of blocks the engine heap handed
// out over the timed frames (0: no frame allocates).
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace particle_manager_bench {

constexpr int kEmitters = 1000;
// The time step in seconds, used by both benchmarks, so their clocks advance by the same amount
// per frame.
constexpr float kFrame = 1.0f / 30.0f;

// Puts an object made in memory into the handle cache under a name and marks it loaded, so that
// handles to it count as loaded from the first frame. If the handle has no info, the flags are
// skipped and the handle is returned as it is.
HandleBase CacheLoaded(const char* name, void* object, MetaClassDescription* type) {
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
    HandleBase handle = HandleObjectCache::AddCachedObject(address, object, type);
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) {
        info->SetFlags(HandleObjectInfo::eLoaded);
        info->SetNonPurgable(true);
    }
    return handle;
}

struct StillWorld {
    // Members are destroyed in reverse order: emitters first, then the camera, then the scene they
    // were attached to. Keep the scene declared first.
    std::unique_ptr<Scene> mpScene;
    std::unique_ptr<Camera> mpCamera;
    std::vector<std::unique_ptr<ParticleEmitter>> mEmitters;

    StillWorld() {
        // Has to come before CacheLoaded, which adds its objects to the handle cache.
        bench::EnsureHandleCache();
        Handle<PropertySet> material;
        // The typed handle takes over the info of the untyped one. The temporary from CacheLoaded
        // lives until the end of the statement, so the info is still held while SetObjectInfo
        // runs.
        material.SetObjectInfo(CacheLoaded("particle_bench_material.prop", new PropertySet(),
                                           GetMetaClassDescription<PropertySet>())
                                   .GetHandleObjectInfo());
        Handle<ParticleProperties> properties;
        properties.SetObjectInfo(CacheLoaded("particle_bench.particle", new ParticleProperties(),
                                             GetMetaClassDescription<ParticleProperties>())
                                     .GetHandleObjectInfo());
        mpScene = std::make_unique<Scene>();
        mpScene->SetNameRaw(String("particle_manager_bench.scene"));
        mpScene->AddAgent(String("cam"), Handle<PropertySet>());
        mpCamera = std::make_unique<Camera>();
        mpCamera->SetAgent(Agent::Create(String("cam"), mpScene.get(), false));
        mpScene->CreateCameraLayer(String("particle_manager_bench.scene"), nullptr);
        // The scene gets a plain pointer; mpCamera keeps the ownership. UpdateManager checks that
        // this camera can be found before it times anything.
        mpScene->PushCamera(mpCamera.get());
        for (int i = 0; i < kEmitters; ++i) {
            // Names run from fx0 to fx999, so each emitter gets an agent of its own.
            const String name(("fx" + std::to_string(i)).c_str());
            mpScene->AddAgent(name, Handle<PropertySet>());
            Agent* agent = Agent::Create(name, mpScene.get(), false);
            auto emitter = std::make_unique<ParticleEmitter>();
            emitter->Attach(agent, Handle<PropertySet>(), false);
            // All emitters share this one material and the one properties object.
            emitter->mBucketDesc.mhMaterial = material;
            emitter->mBucketDesc.mhProperties = properties;
            // The same box as the defaults in FlatEmitter, so both sides work on equal spawn
            // volumes.
            emitter->mSpawnBoxMin = Vector3(-1.0f, -1.0f, -1.0f);
            emitter->mSpawnBoxMax = Vector3(1.0f, 1.0f, 1.0f);
            emitter->SetEnabled(true);
            mEmitters.push_back(std::move(emitter));
        }
    }
    // The body runs before any member is destroyed, so each emitter is detached while the scene
    // still exists.
    ~StillWorld() {
        for (auto& emitter : mEmitters) {
            emitter->Detach();
        }
    }
};

// What the reference keeps of an emitter.
struct FlatEmitter {
    // Stays false for the whole run: the loop tests it, as a still emitter needs, but doesn't take
    // the branch.
    bool mbTransformDirty = false;
    int32_t mQuality = 0;
    // With a count and a spawn rate of zero, nothing is spawned and the index stays at 0.
    int32_t miCount = 0;
    int32_t miStride = 1;
    int32_t miSpawnIndex = 0;
    float mCountScale = 1.0f;
    float mStrideScale = 1.0f;
    float mSpawnRate = 0.0f;
    float mSpawnDistance = 0.0f;
    float mKernelTimeScale = 1.0f;
    float mTurbulenceForce = 0.0f;
    Vector3 mVelocity;
    Vector3 mTurbulenceVelocity;
    Matrix4 mWorld;
    Matrix4 mWorldPrevious;
    Transform mCamera;
    float mClock = 0.0f;
    float mGeometryTurbulence = 0.0f;
    float mGeometryTurbulenceScale = 1.0f;
    float mGeometryTurbulencePeriod = 0.01f;
    float mGeometryTurbulenceTimer = 0.0f;
    float mNoiseAmountA = 0.0f;
    float mNoiseAmountB = 0.0f;
    float mNoisePeriod = 0.01f;
    float mNoiseTimer = 0.0f;
    float mTimeScale = 1.0f;
    float mScale = 1.0f;
    float mParentScale = 1.0f;
    float mParentInfluence = 0.0f;
    Vector3 mBoxMin{-1.0f, -1.0f, -1.0f};
    Vector3 mBoxMax{1.0f, 1.0f, 1.0f};
    Vector3 mHalfExtent;
    Vector3 mCentre;
    int32_t miLive = 0;
};

void UpdateReference(benchmark::State& state) {
    std::vector<FlatEmitter> emitters(kEmitters);
    // Hands the address of the records to the optimizer as known outside, so together with
    // ClobberMemory the writes in the loop have to be made.
    benchmark::DoNotOptimize(emitters.data());
    int64_t live = 0;
    int32_t quality = 0;
    // Hides the value from the compiler, which could otherwise work out that the quality check is
    // false for each record.
    benchmark::DoNotOptimize(quality);
    Transform camera;
    camera.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    benchmark::DoNotOptimize(camera);
    for (auto _ : state) {
        for (FlatEmitter& e : emitters) {
            if (e.mQuality != quality) {
                e.mQuality = quality;
            }
            // Adding 0.5 and taking the floor rounds to the nearest whole number, halves upwards:
            // 2.5 becomes 3. Here the stride gives floor(1.5) = 1 and the count floor(0.5) = 0.
            const double stride = std::floor(static_cast<double>(e.miStride) * e.mStrideScale + 0.5);
            const double count = std::floor(static_cast<double>(e.miCount) * e.mCountScale + 0.5);
            const double product = stride * count;
            // The cap is applied while the value is still a double, so the cast can't overflow: a
            // product of 5e9 becomes 1,048,576. Zero or less gives 0.
            const int32_t maxCount = product > 0.0 ? static_cast<int32_t>(std::min(product, 1048576.0)) : 0;
            // The inner max keeps the upper bound from falling to -1 when maxCount is 0;
            // std::clamp needs a lower bound that is not above the upper one.
            e.miSpawnIndex = std::clamp(e.miSpawnIndex, 0, std::max(maxCount - 1, 0));
            e.mVelocity = Vector3();
            e.mKernelTimeScale = e.mTimeScale;
            e.mCamera = camera;
            // The influence blends between ignoring the parent (0) and taking its full scale (1).
            // A parent scale of 3 at influence 0.5 gives (2 * 0.5 + 1) = 2 times the emitter's own
            // scale.
            const float scale = ((e.mParentScale - 1.0f) * e.mParentInfluence + 1.0f) * e.mScale;
            if (e.mbTransformDirty) {
                e.mbTransformDirty = false;
            }
            // True for each record here, so the matrix copy is part of each measured frame.
            if (e.miLive == 0 && e.mSpawnDistance == 0.0f) {
                e.mWorldPrevious = e.mWorld;
            }
            const float kernelDt = kFrame * e.mKernelTimeScale;
            e.mClock += kernelDt;
            // All the amounts are zero, so only the tests are paid for and neither timer moves.
            if (e.mGeometryTurbulence * e.mGeometryTurbulenceScale != 0.0f &&
                e.mGeometryTurbulencePeriod > 0.0f) {
                e.mGeometryTurbulenceTimer += kernelDt;
            }
            if ((e.mNoiseAmountA > 0.0f || e.mNoiseAmountB > 0.0f) && e.mNoisePeriod > 0.0f) {
                e.mNoiseTimer += kernelDt;
            }
            if (e.mTurbulenceForce == 0.0f) {
                e.mTurbulenceVelocity = Vector3();
            }
            // Skips the volume only when both corners lie within about 0.0001 of the origin. The
            // corners here give a dot product of 3, so it is worked out each frame.
            if (Vector3::Dot(e.mBoxMin, e.mBoxMin) >= 1e-8f || Vector3::Dot(e.mBoxMax, e.mBoxMax) >= 1e-8f) {
                e.mHalfExtent = (e.mBoxMax - e.mBoxMin) * (0.5f * scale) * 0.5f;
                e.mCentre = (e.mBoxMax + e.mBoxMin) * (0.5f * scale);
            }
            if (e.mSpawnRate * e.mCountScale > 0.0f) {
                ++e.miSpawnIndex;
            }
            live += e.miLive;
        }
        // The sum is made visible so that adding it up can't be removed.
        benchmark::DoNotOptimize(live);
        benchmark::ClobberMemory();
    }
}

void UpdateManager(benchmark::State& state) {
    StillWorld& world = bench::Shared<StillWorld>();
    ParticleManager* manager = world.mpScene->GetParticleManager();
    Transform camera;
    // Without a view camera the run would not measure the intended case, so it is reported as an
    // error and left before the timed loop. The transform itself isn't used.
    if (!manager->GetViewCameraTransform(&camera)) {
        state.SkipWithError("the scene has no camera");
        return;
    }
    // Starts after the world is built, so that set-up allocations aren't counted.
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        manager->Update(kFrame);
    }
    // Read before the measurement is ended. It is a total over all timed frames, not an average
    // per frame.
    state.counters["HeapAllocations"] = static_cast<double>(EngineHeap::GetMeasuredAllocations());
    EngineHeap::EndPeakMeasure();
    benchmark::DoNotOptimize(world.mEmitters.front()->GetShared()->mClock);
}

} // namespace particle_manager_bench

// The shared prefix puts both results side by side, in the same unit.
BENCHMARK(particle_manager_bench::UpdateReference)
    ->Name("ParticleManagerUpdate/Reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(particle_manager_bench::UpdateManager)
    ->Name("ParticleManagerUpdate/Manager")
    ->Unit(benchmark::kMicrosecond);
