// Calling callbacks: a ring of delegates (Callbacks::Call, one virtual call per delegate
// through the untyped value pointer) beside direct calls of the same functions (Reference)
// and a vector of std::function. The argument is the number of targets called per
// iteration. The targets are member functions that add to a counter, kept out of line so
// that every subject pays for a real call.
#include "Core/Delegate/Callbacks.h"
#include "Core/Delegate/MethodImpl.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Target {
    int64_t mSum = 0;
    __attribute__((noinline)) void OnValue(int value) {
        mSum += value;
        benchmark::ClobberMemory();
    }
};

void CallReference(benchmark::State& state) {
    std::vector<Target> targets(static_cast<size_t>(state.range(0)));
    int value = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        for (Target& target : targets) {
            target.OnValue(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void CallDelegateRing(benchmark::State& state) {
    std::vector<Target> targets(static_cast<size_t>(state.range(0)));
    Callbacks ring;
    for (Target& target : targets) {
        ring.AddCallback(MakeMethodDelegate(&target, &Target::OnValue));
    }
    int value = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ring.Call(&value, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void CallStdFunction(benchmark::State& state) {
    std::vector<Target> targets(static_cast<size_t>(state.range(0)));
    std::vector<std::function<void(int)>> functions;
    for (Target& target : targets) {
        functions.emplace_back([&target](int value) { target.OnValue(value); });
    }
    int value = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        for (const std::function<void(int)>& function : functions) {
            function(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Registering and removing: what a scene pays per key callback when it is set up and torn
// down, beside std::function in a vector (Reference: the same targets called directly have
// nothing to register, so the reference here is the standard container).
void RegisterReference(benchmark::State& state) {
    std::vector<Target> targets(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::function<void(int)>> functions;
        for (Target& target : targets) {
            functions.emplace_back([&target](int value) { target.OnValue(value); });
        }
        benchmark::DoNotOptimize(functions.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RegisterDelegateRing(benchmark::State& state) {
    std::vector<Target> targets(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Callbacks ring;
        for (Target& target : targets) {
            ring.AddCallback(MakeMethodDelegate(&target, &Target::OnValue));
        }
        benchmark::DoNotOptimize(&ring);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(CallReference)->Name("DelegateCall/Reference")->Arg(1)->Arg(16);
BENCHMARK(CallDelegateRing)->Name("DelegateCall/Callbacks")->Arg(1)->Arg(16);
BENCHMARK(CallStdFunction)->Name("DelegateCall/StdFunction")->Arg(1)->Arg(16);
BENCHMARK(RegisterReference)->Name("DelegateRegister/Reference")->Arg(16)->Arg(256);
BENCHMARK(RegisterDelegateRing)->Name("DelegateRegister/Callbacks")->Arg(16)->Arg(256);
