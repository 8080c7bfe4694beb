// A playing blend graph's frame beside the plainest code that gives the same pose, in the same
// run.
//
// BlendGraphUpdate/Instance: BlendGraphInst::Update of a 3 x 3 two-parameter graph ("speed" and
// "turn") of looping keyframed entries of 40 joints each, its parameters moving every frame,
// then the evaluation of its output pose mixer into a 40-bone pose. BlendGraphUpdate/Reference:
// the same frame done plainly: bilinear weights of the four entries around the parameters,
// computed directly; the same entries' keys sampled at the same times; weighted translations and
// sign-aligned rotations summed and normalised into a flat array. The aim is at most 3x per
// frame. The counter "HeapAllocations" is the number of blocks the engine heap handed out over
// the timed frames (0: no frame after the first allocates).
#include "BenchSupport.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Animation/BlendGraph/BlendGraphRig.h"

#include <benchmark/benchmark.h>

namespace {

blend_graph_rig::Rig& SharedRig() {
    return bench::Shared<blend_graph_rig::Rig>();
}

void BlendGraphUpdate_Instance(benchmark::State& state) {
    blend_graph_rig::Rig& rig = SharedRig();
    if (!rig.IsReady()) {
        state.SkipWithError("the blend graph did not set up");
        return;
    }
    int64_t frame = 0;
    rig.Frame(frame++);
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.Frame(frame++));
    }
    state.counters["HeapAllocations"] = static_cast<double>(EngineHeap::GetMeasuredAllocations());
    EngineHeap::EndPeakMeasure();
}
BENCHMARK(BlendGraphUpdate_Instance)->Name("BlendGraphUpdate/Instance");

void BlendGraphUpdate_Reference(benchmark::State& state) {
    blend_graph_rig::Rig& rig = SharedRig();
    int64_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.ReferenceFrame(frame++));
    }
}
BENCHMARK(BlendGraphUpdate_Reference)->Name("BlendGraphUpdate/Reference");

} // namespace
