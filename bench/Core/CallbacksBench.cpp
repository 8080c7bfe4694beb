// Objects leaving a ring they all follow, one by one (material instances of one shared material
// closing with their mesh objects): N objects each register one member delegate on one ring,
// then each removes its delegates with RemoveCallbacksForObject, last registered first (the
// far end of the walk). The reference registers the same delegates and deletes them all with
// one Clear, the least any removal can cost. The argument is N; both report time per object, so
// the removal in turn is linear when its per-object time at 10,000 stays near that at 1,000.
//
// One run (load about 18, medians of five): per object, in turn 47 ns at 1,000 and 53 ns at
// 10,000 (1.13x); the reference 16 ns and 25 ns; in turn against the reference 3.0x at 1,000 and
// 2.1x at 10,000. Under callgrind the removals cost 419 instructions per object at 1,000 and 503
// at 10,000 (the first removal's walk and the index it builds included). Before the ring kept
// its index by object every removal walked the whole ring: about 5 x 10^7 delegate visits for
// 10,000 objects.
#include "Core/Delegate/Callbacks.h"
#include "Core/Delegate/MethodImpl.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct RingFollower {
    int64_t mSum = 0;
    void OnValue(int value) { mSum += value; }
};

void RegisterFollowers(Callbacks& ring, std::vector<RingFollower>& followers) {
    for (RingFollower& follower : followers) {
        ring.AddCallback(MakeMethodDelegate(&follower, &RingFollower::OnValue));
    }
}

void RingLeaveReference(benchmark::State& state) {
    std::vector<RingFollower> followers(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Callbacks ring;
        RegisterFollowers(ring, followers);
        ring.Clear();
        benchmark::DoNotOptimize(&ring);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RingLeaveInTurn(benchmark::State& state) {
    std::vector<RingFollower> followers(static_cast<size_t>(state.range(0)));
    uint64_t removed = 0;
    for (auto _ : state) {
        Callbacks ring;
        RegisterFollowers(ring, followers);
        for (auto it = followers.rbegin(); it != followers.rend(); ++it) {
            removed += ring.RemoveCallbacksForObject(&*it);
        }
        benchmark::DoNotOptimize(&ring);
    }
    if (removed != static_cast<uint64_t>(state.iterations()) * followers.size()) {
        state.SkipWithError("a follower's delegate was not removed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(RingLeaveReference)->Name("CallbacksLeave/Reference")->Arg(1000)->Arg(10000);
BENCHMARK(RingLeaveInTurn)->Name("CallbacksLeave/InTurn")->Arg(1000)->Arg(10000);
