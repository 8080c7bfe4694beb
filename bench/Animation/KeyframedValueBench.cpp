// Sampling a keyframed float of 1,000 keys at random times, beside the plainest loop that does
// the same: std::upper_bound over an array of times and a straight line between two values.
// Knot keys take the straight line; smooth keys the curve through four keys. Evaluation goes
// through the value's virtual ComputeValue into a computed-value record, as mixers call it.
// The counter "HeapBytes" is the change of the engine heap's bytes in use over the run (0: the
// sampling allocates nothing that it keeps; the float paths have no allocation at all).
#include "Animation/KeyframedValue.h"
#include "Core/Memory/EngineHeap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Keys {
    std::vector<float> mTimes;
    std::vector<float> mValues;
};

// Random sample times drawn in the loop (xorshift32), so that neither loop meets a sequence of
// times short enough for the branch predictor to learn.
class SampleTimes {
public:
    explicit SampleTimes(float end) : mScale(end / 16777216.0f) {}
    float Next() {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        return static_cast<float>(mState >> 8) * mScale;
    }

private:
    uint32_t mState = 0x9E3779B9u;
    float mScale;
};

const Keys& MakeKeys(int32_t count) {
    static Keys keys;
    if (static_cast<int32_t>(keys.mTimes.size()) != count) {
        std::mt19937 random(1000);
        std::uniform_real_distribution<float> gap(0.01f, 0.1f);
        std::uniform_real_distribution<float> value(-10.0f, 10.0f);
        keys = Keys();
        float time = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            keys.mTimes.push_back(time);
            keys.mValues.push_back(value(random));
            time += gap(random);
        }
    }
    return keys;
}

void Reference(benchmark::State& state) {
    const Keys& keys = MakeKeys(static_cast<int32_t>(state.range(0)));
    const float* times = keys.mTimes.data();
    const float* values = keys.mValues.data();
    const int64_t count = static_cast<int64_t>(keys.mTimes.size());
    float sum = 0.0f;
    SampleTimes sampleTimes(keys.mTimes.back());
    for (auto _ : state) {
        const float t = sampleTimes.Next();
        const int64_t hi = std::upper_bound(times, times + count, t) - times;
        if (hi <= 0) {
            sum += values[0];
        } else if (hi >= count) {
            sum += values[count - 1];
        } else {
            const float u = (t - times[hi - 1]) / (times[hi] - times[hi - 1]);
            sum += values[hi - 1] + (values[hi] - values[hi - 1]) * u;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Sample(benchmark::State& state, int32_t mode) {
    const Keys& keys = MakeKeys(static_cast<int32_t>(state.range(0)));
    KeyframedValue<float> value;
    for (size_t i = 0; i < keys.mTimes.size(); ++i) {
        value.AddKey(keys.mTimes[i], keys.mValues[i], mode);
    }
    AnimationValueInterfaceBase* animated = static_cast<AnimatedValueInterface<float>*>(&value);
    benchmark::DoNotOptimize(animated);
    ComputedValue<float> out;
    const float contribution = 1.0f;
    float sum = 0.0f;
    SampleTimes sampleTimes(keys.mTimes.back());
    const int64_t before = EngineHeap::GetBytesInUse();
    for (auto _ : state) {
        animated->ComputeValue(&out, nullptr, sampleTimes.Next(), &contribution);
        sum += out.mValue;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["HeapBytes"] = static_cast<double>(EngineHeap::GetBytesInUse() - before);
}

void Knot(benchmark::State& state) {
    Sample(state, eTangentKnot);
}

void Smooth(benchmark::State& state) {
    Sample(state, eTangentSmooth);
}

} // namespace

BENCHMARK(Reference)->Name("KeyframedSample/Reference")->Arg(1000);
BENCHMARK(Knot)->Name("KeyframedSample/Knot")->Arg(1000);
BENCHMARK(Smooth)->Name("KeyframedSample/Smooth")->Arg(1000);
