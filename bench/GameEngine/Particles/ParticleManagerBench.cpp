// The particle manager's frame beside a plain reference in the same run:
// - ParticleManagerUpdate/Manager: 1,000 enabled emitters that stand still and spawn nothing
//   (rate 0), with their material and properties loaded, through one ParticleManager::Update.
// - ParticleManagerUpdate/Reference: a loop over 1,000 flat records doing the same steps: the
//   quality check, the bounded count and spawn index, the clean-transform check, the previous
//   world matrix, the clock, the turbulence and spawn volume, the spawn decision and the
//   live-count sum.
#include "Core/Math/Matrix4.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace particle_manager_bench {

constexpr int kEmitters = 1000;
constexpr float kFrame = 1.0f / 30.0f;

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
    std::unique_ptr<Scene> mpScene;
    std::vector<std::unique_ptr<ParticleEmitter>> mEmitters;

    StillWorld() {
        if (!HandleObjectCache::HasTable()) {
            HandleObjectCache::CreateTable();
            static HandleObjectCache sCache;
        }
        Handle<PropertySet> material;
        material.SetObjectInfo(CacheLoaded("particle_bench_material.prop", new PropertySet(),
                                           GetMetaClassDescription<PropertySet>())
                                   .GetHandleObjectInfo());
        Handle<ParticleProperties> properties;
        properties.SetObjectInfo(CacheLoaded("particle_bench.particle", new ParticleProperties(),
                                             GetMetaClassDescription<ParticleProperties>())
                                     .GetHandleObjectInfo());
        mpScene = std::make_unique<Scene>();
        mpScene->SetNameRaw(String("particle_manager_bench.scene"));
        for (int i = 0; i < kEmitters; ++i) {
            const String name(("fx" + std::to_string(i)).c_str());
            mpScene->AddAgent(name, Handle<PropertySet>());
            Agent* agent = Agent::Create(name, mpScene.get(), false);
            auto emitter = std::make_unique<ParticleEmitter>();
            emitter->Attach(agent, Handle<PropertySet>(), false);
            emitter->mBucketDesc.mhMaterial = material;
            emitter->mBucketDesc.mhProperties = properties;
            emitter->mSpawnBoxMin = Vector3(-1.0f, -1.0f, -1.0f);
            emitter->mSpawnBoxMax = Vector3(1.0f, 1.0f, 1.0f);
            emitter->SetEnabled(true);
            mEmitters.push_back(std::move(emitter));
        }
    }
    ~StillWorld() {
        for (auto& emitter : mEmitters) {
            emitter->Detach();
        }
    }
};

// What the reference keeps of an emitter.
struct FlatEmitter {
    bool mbTransformDirty = false;
    int32_t mQuality = 0;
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
    float mClock = 0.0f;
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
    benchmark::DoNotOptimize(emitters.data());
    int64_t live = 0;
    int32_t quality = 0;
    benchmark::DoNotOptimize(quality);
    for (auto _ : state) {
        for (FlatEmitter& e : emitters) {
            if (e.mQuality != quality) {
                e.mQuality = quality;
            }
            const double stride = std::floor(static_cast<double>(e.miStride) * e.mStrideScale + 0.5);
            const double count = std::floor(static_cast<double>(e.miCount) * e.mCountScale + 0.5);
            const double product = stride * count;
            const int32_t maxCount = product > 0.0 ? static_cast<int32_t>(std::min(product, 1048576.0)) : 0;
            e.miSpawnIndex = std::clamp(e.miSpawnIndex, 0, std::max(maxCount - 1, 0));
            e.mVelocity = Vector3();
            e.mKernelTimeScale = e.mTimeScale;
            const float scale = ((e.mParentScale - 1.0f) * e.mParentInfluence + 1.0f) * e.mScale;
            if (e.mbTransformDirty) {
                e.mbTransformDirty = false;
            }
            if (e.miLive == 0 && e.mSpawnDistance == 0.0f) {
                e.mWorldPrevious = e.mWorld;
            }
            e.mClock += kFrame * e.mKernelTimeScale;
            if (e.mTurbulenceForce == 0.0f) {
                e.mTurbulenceVelocity = Vector3();
            }
            if (Vector3::Dot(e.mBoxMin, e.mBoxMin) >= 1e-8f || Vector3::Dot(e.mBoxMax, e.mBoxMax) >= 1e-8f) {
                e.mHalfExtent = (e.mBoxMax - e.mBoxMin) * (0.5f * scale) * 0.5f;
                e.mCentre = (e.mBoxMax + e.mBoxMin) * (0.5f * scale);
            }
            if (e.mSpawnRate * e.mCountScale > 0.0f) {
                ++e.miSpawnIndex;
            }
            live += e.miLive;
        }
        benchmark::DoNotOptimize(live);
        benchmark::ClobberMemory();
    }
}

void UpdateManager(benchmark::State& state) {
    static StillWorld sWorld;
    ParticleManager* manager = sWorld.mpScene->GetParticleManager();
    for (auto _ : state) {
        manager->Update(kFrame);
    }
    benchmark::DoNotOptimize(sWorld.mEmitters.front()->GetShared()->mClock);
}

} // namespace particle_manager_bench

BENCHMARK(particle_manager_bench::UpdateReference)
    ->Name("ParticleManagerUpdate/Reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(particle_manager_bench::UpdateManager)
    ->Name("ParticleManagerUpdate/Manager")
    ->Unit(benchmark::kMicrosecond);
