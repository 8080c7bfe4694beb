// The float mixer's blending pass beside the plainest loop that gives the same value, in the
// same run.
//
// MixFloat: an AnimationMixer<float> of 8 entries under 8 playing controllers in 4 priority
// groups (two entries each, contributions 0.3 to 0.8, none full, so the walk visits every entry)
// evaluated through its virtual ComputeValue, beside "Reference": a plain loop over the same
// priorities, values and contributions in arrays that finds the groups, normalises each (a
// weighted sum over the group's contribution sum, the group's contribution its largest) and
// lerps across groups by each group's share, lowest priority first. Both give the same result (checked once).
// The counter "HeapBytes" is the change of the engine heap's bytes in use over the run, and
// "HeapPeakBytes" the most the engine heap handed out at once over a thousand passes before it
// (both 0: a steady mix allocates nothing, not even a block it gives back).
#include "Animation/AnimationValueInterfaceBase.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "Meta/Reflection/ComputedValue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kEntries = 8;
constexpr float kValues[kEntries] = {1.0f, 2.5f, -3.0f, 4.0f, 0.5f, 7.0f, -1.5f, 2.0f};
constexpr float kContributions[kEntries] = {0.3f, 0.5f, 0.8f, 0.4f, 0.6f, 0.7f, 0.45f, 0.55f};

// A constant float that writes its value with the weight it is given.
class ConstantFloat final : public AnimationValueInterfaceBase {
public:
    explicit ConstantFloat(float value) : mValue(value) { mFlags = eValueFlag_Owned; }
    MetaClassDescription* GetValueClassDescription() override { return GetMetaClassDescription<float>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* weight) override {
        auto& record = *static_cast<ComputedValue<float>*>(out);
        record.mValue = mValue;
        record.mContribution = *weight;
    }
    float mValue;
};

constexpr int32_t kPriorities[kEntries] = {40, 40, 30, 30, 20, 20, 10, 10};

// The plain loop: entries in priority order; each run of equal priorities is one group whose
// value is the contribution-weighted average of its entries and whose contribution is their
// largest; groups are then lerped from the lowest priority up by their share of the largest.
float Reference(const int32_t* priorities, const float* values, const float* contributions) {
    float groupValue[kEntries];
    float groupContribution[kEntries];
    int groups = 0;
    float largest = 0.0f;
    int first = 0;
    for (int i = 1; i <= kEntries; ++i) {
        if (i < kEntries && priorities[i] == priorities[first]) {
            continue;
        }
        float sum = 0.0f;
        float most = 0.0f;
        for (int j = first; j < i; ++j) {
            sum += contributions[j];
            most = std::max(most, contributions[j]);
        }
        const float s = 1.0f / std::max(sum, 0.000001f);
        float value = 0.0f;
        for (int j = first; j < i; ++j) {
            value += contributions[j] * s * values[j];
        }
        groupValue[groups] = value;
        groupContribution[groups] = most;
        ++groups;
        largest = std::max(largest, most);
        first = i;
    }
    float value = groupValue[groups - 1];
    const float reciprocal = 1.0f / std::max(largest, 0.000001f);
    for (int g = groups - 2; g >= 0; --g) {
        value += (groupValue[g] - value) * (groupContribution[g] * reciprocal);
    }
    return value;
}

struct MixerSetup {
    std::vector<Ptr<PlaybackController>> mControllers;
    AnimationMixer<float>* mpMixer = new AnimationMixer<float>();

    MixerSetup() {
        for (int i = 0; i < kEntries; ++i) {
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->mLength = 100.0f;
            controller->SetPriority(kPriorities[i]);
            controller->SetContribution(kContributions[i]);
            controller->Play();
            Ptr<AnimationValueInterfaceBase> value(new ConstantFloat(kValues[i]));
            mpMixer->AddMixerValue(controller.Get(), value);
            mControllers.push_back(controller);
        }
        mpMixer->Refresh();
    }
    ~MixerSetup() {
        delete mpMixer; // its entries release their controllers
        for (Ptr<PlaybackController>& controller : mControllers) {
            controller->Kill();
        }
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
    }
};

void MixFloatMixer(benchmark::State& state) {
    MixerSetup setup;
    const float one = 1.0f;
    ComputedValue<float> out;
    setup.mpMixer->ComputeValue(&out, nullptr, 0.0f, &one);
    if (std::fabs(out.mValue - Reference(kPriorities, kValues, kContributions)) > 1e-4f) {
        state.SkipWithError("the mixer and the reference disagree");
        return;
    }
    EngineHeap::BeginPeakMeasure();
    for (int i = 0; i < 1000; ++i) {
        setup.mpMixer->ComputeValue(&out, nullptr, 0.0f, &one);
    }
    state.counters["HeapPeakBytes"] = static_cast<double>(EngineHeap::EndPeakMeasure());
    const int64_t before = EngineHeap::GetBytesInUse();
    for (auto _ : state) {
        setup.mpMixer->ComputeValue(&out, nullptr, 0.0f, &one);
        benchmark::DoNotOptimize(out.mValue);
    }
    state.counters["HeapBytes"] = static_cast<double>(EngineHeap::GetBytesInUse() - before);
}

void MixFloatReference(benchmark::State& state) {
    int32_t priorities[kEntries];
    float values[kEntries];
    float contributions[kEntries];
    std::copy(kPriorities, kPriorities + kEntries, priorities);
    std::copy(kValues, kValues + kEntries, values);
    std::copy(kContributions, kContributions + kEntries, contributions);
    for (auto _ : state) {
        benchmark::DoNotOptimize(priorities);
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(contributions);
        float value = Reference(priorities, values, contributions);
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

BENCHMARK(MixFloatReference)->Name("MixFloat/Reference");
BENCHMARK(MixFloatMixer)->Name("MixFloat/Mixer");
