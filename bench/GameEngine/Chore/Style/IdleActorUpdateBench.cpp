// The per-frame updates of 100 idle actors beside 300 empty virtual calls, in the same run. Each
// actor carries the three per-frame objects of the style and lip-sync modules: its Style's idle
// manager, the first lip-sync driver and the second, none of them with anything to do (no idle
// transitions, no phoneme playing, no line spoken). A frame is the game loop's walk over the
// per-frame list (Periodic::UpdateAll), which then holds those 300 objects; the frame delta is
// set as a running game sets it.
// - IdleActorUpdate/Reference: 300 calls of an empty virtual update through base
//   pointers, the reference;
// - IdleActorUpdate/EmptyPeriodicWalk: the same walk over 300 per-frame objects whose update is
//   empty (the cost of the list itself);
// - IdleActorUpdate/Modules: the walk over the 100 actors' 300 module objects.
// The modules' frame is meant to cost at most 4 times the reference.
#include "Containers/Templates/Periodic.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Chore/LipSync/LipSync.h"
#include "GameEngine/Chore/LipSync/LipSync2.h"
#include "GameEngine/Chore/Style/Style.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kIdleActors = 100;
constexpr int kIdleCalls = 3 * kIdleActors;

class IdleBenchUpdatable {
public:
    virtual ~IdleBenchUpdatable() = default;
    virtual void Update() = 0;
};

class IdleBenchEmpty final : public IdleBenchUpdatable {
public:
    void Update() override;
};

// Out of line and not inlined, so the reference pays for the call.
[[gnu::noinline]] void IdleBenchEmpty::Update() {
    benchmark::ClobberMemory();
}

class IdleBenchEmptyPeriodic final : public Periodic {
public:
    void Update() override;
};

[[gnu::noinline]] void IdleBenchEmptyPeriodic::Update() {
    benchmark::ClobberMemory();
}

void IdleBenchSetUp() {
    bench::EnsureHandleCache();
    RegisterChoreTypes();
    GameEngine::SetTimeScale(1.0f);
}

void EmptyVirtualCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<IdleBenchUpdatable>> objects;
    for (int i = 0; i < kIdleCalls; ++i) {
        objects.push_back(std::make_unique<IdleBenchEmpty>());
    }
    std::vector<IdleBenchUpdatable*> pointers;
    for (const auto& object : objects) {
        pointers.push_back(object.get());
    }
    benchmark::DoNotOptimize(pointers.data());
    for (auto _ : state) {
        for (IdleBenchUpdatable* object : pointers) {
            object->Update();
        }
    }
    state.counters["Calls"] = static_cast<double>(pointers.size());
}

void EmptyPeriodicWalk(benchmark::State& state) {
    IdleBenchSetUp();
    const uint32_t before = Periodic::GetCount();
    std::vector<std::unique_ptr<IdleBenchEmptyPeriodic>> objects;
    for (int i = 0; i < kIdleCalls; ++i) {
        objects.push_back(std::make_unique<IdleBenchEmptyPeriodic>());
    }
    for (auto _ : state) {
        Periodic::UpdateAll();
    }
    state.counters["Calls"] = static_cast<double>(Periodic::GetCount());
    state.counters["Others"] = static_cast<double>(before);
}

// The actors' module objects as the module set-up leaves an actor that neither acts nor speaks.
struct IdleActor {
    Style mStyle;
    LipSync mLipSync;
    LipSync2 mLipSync2;
};

void IdleModules(benchmark::State& state) {
    IdleBenchSetUp();
    const uint32_t before = Periodic::GetCount();
    std::vector<std::unique_ptr<IdleActor>> actors;
    for (int i = 0; i < kIdleActors; ++i) {
        actors.push_back(std::make_unique<IdleActor>());
    }
    for (auto _ : state) {
        Periodic::UpdateAll();
    }
    state.counters["Calls"] = static_cast<double>(Periodic::GetCount());
    state.counters["Others"] = static_cast<double>(before);
}

BENCHMARK(EmptyVirtualCalls)->Name("IdleActorUpdate/Reference");
BENCHMARK(EmptyPeriodicWalk)->Name("IdleActorUpdate/EmptyPeriodicWalk");
BENCHMARK(IdleModules)->Name("IdleActorUpdate/Modules");

} // namespace
