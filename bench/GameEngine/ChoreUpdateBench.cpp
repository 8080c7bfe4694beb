// One frame of chore playback: ChoreInst::UpdateAll over a chore whose one agent plays 1,000
// resources, each with a "time" curve of 8 knot keys, so every frame evaluates 1,000 curves and
// sets 1,000 resource controllers' times. Beside it the plainest loop doing the same sums:
// 1,000 arrays of 8 keys, std::upper_bound and a straight line, stored into an array. The
// counter "HeapBytes" is the change of the engine heap's bytes in use over the run (0: a frame
// keeps no allocation).
#include "Animation/KeyframedValue.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Resources/Locations/ResourceAddress.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCurves = 1000;
constexpr int32_t kKeys = 8;
constexpr float kLength = 4.0f;
constexpr float kFrame = 1.0f / 60.0f;

struct Curves {
    std::vector<float> mTimes;  // kCurves x kKeys
    std::vector<float> mValues; // kCurves x kKeys
};

const Curves& MakeCurves() {
    static Curves curves;
    if (curves.mTimes.empty()) {
        std::mt19937 random(60);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (int32_t curve = 0; curve < kCurves; ++curve) {
            for (int32_t key = 0; key < kKeys; ++key) {
                curves.mTimes.push_back(kLength * static_cast<float>(key) / (kKeys - 1));
                curves.mValues.push_back(value(random));
            }
        }
    }
    return curves;
}

void ChoreSyncReference(benchmark::State& state) {
    const Curves& curves = MakeCurves();
    std::vector<float> out(kCurves);
    float t = 0.0f;
    for (auto _ : state) {
        for (int32_t curve = 0; curve < kCurves; ++curve) {
            const float* times = curves.mTimes.data() + curve * kKeys;
            const float* values = curves.mValues.data() + curve * kKeys;
            const int64_t hi = std::upper_bound(times, times + kKeys, t) - times;
            float v = 0.0f;
            if (hi <= 0) {
                v = values[0];
            } else if (hi >= kKeys) {
                v = values[kKeys - 1];
            } else {
                const float u = (t - times[hi - 1]) / (times[hi] - times[hi - 1]);
                v = values[hi - 1] + (values[hi] - values[hi - 1]) * u;
            }
            out[static_cast<size_t>(curve)] = v * kLength;
        }
        benchmark::DoNotOptimize(out.data());
        t += kFrame;
        if (t > kLength) {
            t -= kLength;
        }
    }
}

// A chore in the cache with one role playing kCurves resources, each driven by its curve.
struct ChoreWorld {
    Chore* mpChore = nullptr;
    HandleBase mHandle;

    ChoreWorld() {
        bench::EnsureHandleCache();
        RegisterChoreTypes();
        const Curves& curves = MakeCurves();
        mpChore = new Chore();
        mpChore->mName = String("bench.chore");
        mpChore->mLength = kLength;
        ChoreAgent* role = mpChore->GetAgent(mpChore->AddAgent(String("nobody")));
        for (int32_t curve = 0; curve < kCurves; ++curve) {
            const std::string name = "resource" + std::to_string(curve);
            const int32_t index =
                mpChore->AddResource(Symbol(name.c_str()), nullptr, Chore::kAdd_AgentResource, HandleBase());
            ChoreResource* resource = mpChore->GetResource(index);
            resource->mResLength = kLength;
            auto* time = new KeyframedValue<float>();
            time->mName = Symbol("time");
            for (int32_t key = 0; key < kKeys; ++key) {
                time->AddKey(curves.mTimes[static_cast<size_t>(curve * kKeys + key)],
                             curves.mValues[static_cast<size_t>(curve * kKeys + key)], eTangentKnot);
            }
            resource->mControlAnimation.AddValue(static_cast<AnimatedValueInterface<float>*>(time));
            role->AddResource(index);
        }
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol("bench.chore"), eResourceScheme_CVCache);
        mHandle = HandleObjectCache::AddCachedObject(address, mpChore, GetMetaClassDescription<Chore>());
        if (HandleObjectInfo* info = mHandle.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
            mpChore->SetOwnCacheRecord(info);
        }
    }
};

void ChoreUpdate(benchmark::State& state) {
    ChoreWorld& world = bench::Shared<ChoreWorld>();
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst::Create(world.mpChore, nullptr, 0, nullptr, controller, true, false, HandleBase(), -1);
    controller->Play();
    float t = 0.0f;
    const int64_t before = EngineHeap::GetBytesInUse();
    for (auto _ : state) {
        controller->SetCurrentTime(t);
        ChoreInst::UpdateAll();
        t += kFrame;
        if (t > kLength) {
            t -= kLength;
        }
    }
    state.counters["HeapBytes"] = static_cast<double>(EngineHeap::GetBytesInUse() - before);
    controller->Kill();
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
}

// The reference and the chore frame alternate, round by round (each ratio is also reported as the
// best of the rounds: the chore frame reads several times the memory of its reference, scattered
// over the heap, so other work on the machine moves single rounds a lot).
constexpr int kChoreSyncRounds = 5;

const bool kChoreSyncRegistered = [] {
    for (int round = 0; round < kChoreSyncRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("ChoreSyncFrame/Reference" + suffix).c_str(), ChoreSyncReference);
        benchmark::RegisterBenchmark(("ChoreSyncFrame/ChoreInstUpdateAll" + suffix).c_str(), ChoreUpdate);
    }
    return true;
}();

} // namespace
