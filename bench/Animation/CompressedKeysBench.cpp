// Compressed keys beside the plainest loops that give the same values, in the same run.
//
// CompressedQuaternionDecode: forward decoding of a packed rotation stream of 10,000 keys (12-bit
// components, blocks of 16 keys, a raw range per block) beside reading the same rotations stored
// as four plain floats each and normalising them ("Reference"). Subjects:
// - "Decoder": the decoder run from the stream's start one key per call (DecodeNext), each key
//   read from the window;
// - "DecodeThrough": the decoder run from the start to the last key in one call, as a jump
//   forward after loading or a rewind does;
// - "NormaliseChain", for information: only what the format makes serial, each key the previous
//   normalised key plus a delta, normalised (no bits read). The next delta is added to the
//   normalised key, so every key waits for the square root and the division of the one before;
//   decoding cannot be faster than this chain, whereas the reference normalises independent
//   rotations that overlap in the pipeline;
// - "Evaluate", for information: the value played forward through ComputeValue at every key's
//   time (key-time stream, window, blend and stored result included).
//
// CompressedKeysSample: a CompressedKeys<float> of 1,000 knot keys sampled at random times
// through its virtual ComputeValue, beside std::upper_bound over the times and a straight line.
// The counter "HeapBytes" is the change of the engine heap's bytes in use over the run.
#include "Animation/Compressed/CompressedKeys.h"
#include "Animation/Compressed/CompressedVectorKeys.h"
#include "Core/Memory/EngineHeap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kRotationKeys = 10000;

// The packed stream and the rotations it decodes to.
struct RotationStream {
    std::vector<uint8_t> mValues;
    std::vector<uint8_t> mTimes;
    std::vector<float> mPlain; // x, y, z, w per key
};

const RotationStream& MakeRotationStream() {
    static RotationStream stream;
    if (!stream.mValues.empty()) {
        return stream;
    }
    std::mt19937 random(2029);
    std::uniform_int_distribution<uint32_t> code(1800, 2300);
    BitBuffer values;
    values.Allocate(40 + kRotationKeys * 6 + (kRotationKeys / 16 + 1) * 9);
    values.SetPos(0);
    // Header: count, four 4-bit count fields, no range code (raw ranges), length width 5, knots.
    values.WriteBits(kRotationKeys, 14);
    for (int c = 0; c < 4; ++c) {
        values.WriteBits(4, 3);
    }
    values.WriteBits(0, 4);
    values.WriteBits(15, 4);
    values.WriteBits(4, 3);
    values.WriteBits(1, 2);
    values.WriteBits(0, 1);
    for (uint32_t key = 0; key < kRotationKeys; ++key) {
        if (key % 16 == 0) {
            values.WriteBits(0, 1);
            for (int c = 0; c < 4; ++c) {
                values.WriteBits(12, 4);
            }
            values.WriteBits(16, 5);
            values.WriteFloat(0.05f);
        }
        for (int c = 0; c < 4; ++c) {
            values.WriteBits(code(random), 12);
        }
    }
    stream.mValues.assign(values.GetData(), values.GetData() + (values.GetPos() + 7) / 8);
    // Key times 1/30 s apart: relative blocks of 255 keys without delta bits.
    BitBuffer times;
    times.Allocate(2 + (kRotationKeys / 255 + 1) * 2);
    times.SetPos(0);
    times.WriteBits(1, 3);
    times.WriteBits(7, 3);
    times.WriteBits(0, 4);
    times.WriteBits(0, 3);
    for (uint32_t done = 0; done < kRotationKeys; done += 255) {
        times.WriteBits(1, 1);
        times.WriteBits(0, 1);
        times.WriteBits(std::min<uint32_t>(255, kRotationKeys - done), 8);
    }
    stream.mTimes.assign(times.GetData(), times.GetData() + (times.GetPos() + 7) / 8);
    // The plain form: the rotations the decoder gives, before normalising (normalising them again
    // leaves them as they are; the loop below does the same work as the decoder's last step).
    BitBuffer attached;
    attached.Attach(stream.mValues.data(), static_cast<uint32_t>(stream.mValues.size()));
    WindowedKeyDecoder<QuaternionKeyShape> decoder;
    decoder.Load(attached);
    for (uint32_t key = 0; key < kRotationKeys; ++key) {
        decoder.DecodeNext(attached);
        stream.mPlain.insert(stream.mPlain.end(), decoder.Key(0), decoder.Key(0) + 4);
    }
    return stream;
}

void DecodeReference(benchmark::State& state) {
    const std::vector<float>& plain = MakeRotationStream().mPlain;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t key = 0; key < plain.size(); key += 4) {
            Quaternion q(plain[key], plain[key + 1], plain[key + 2], plain[key + 3]);
            q.Normalize();
            sum += q.x + q.w;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void DecodeDecoder(benchmark::State& state) {
    RotationStream stream = MakeRotationStream();
    BitBuffer values;
    values.Attach(stream.mValues.data(), static_cast<uint32_t>(stream.mValues.size()));
    WindowedKeyDecoder<QuaternionKeyShape> decoder;
    decoder.Load(values);
    for (auto _ : state) {
        decoder.ResetDecoder(values);
        float sum = 0.0f;
        for (uint32_t key = 0; key < kRotationKeys; ++key) {
            decoder.DecodeNext(values);
            sum += decoder.Key(0)[0] + decoder.Key(0)[3];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void DecodeThrough(benchmark::State& state) {
    RotationStream stream = MakeRotationStream();
    BitBuffer values;
    values.Attach(stream.mValues.data(), static_cast<uint32_t>(stream.mValues.size()));
    WindowedKeyDecoder<QuaternionKeyShape> decoder;
    decoder.Load(values);
    for (auto _ : state) {
        decoder.ResetDecoder(values);
        decoder.DecodeThrough(values, kRotationKeys - 1);
        benchmark::DoNotOptimize(decoder.Key(0)[0] + decoder.Key(0)[3]);
    }
}

void DecodeNormaliseChain(benchmark::State& state) {
    const std::vector<float>& plain = MakeRotationStream().mPlain;
    for (auto _ : state) {
        float key[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float sum = 0.0f;
        for (size_t index = 0; index < plain.size(); index += 4) {
            for (int c = 0; c < 4; ++c) {
                key[c] += plain[index + c] * 0.01f;
            }
            const float lengthSquared = key[0] * key[0] + key[1] * key[1] + key[2] * key[2] + key[3] * key[3];
            const float inverse = lengthSquared < 1e-20f ? 0.0f : 1.0f / std::sqrt(lengthSquared);
            for (float& component : key) {
                component *= inverse;
            }
            sum += key[0] + key[3];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void DecodeEvaluate(benchmark::State& state) {
    RotationStream stream = MakeRotationStream();
    CompressedQuaternionKeys2 value;
    value.mValueStream.Attach(stream.mValues.data(), static_cast<uint32_t>(stream.mValues.size()));
    value.mKeyTimes.mBuffer.Attach(stream.mTimes.data(), static_cast<uint32_t>(stream.mTimes.size()));
    value.mDecoder.Load(value.mValueStream);
    if (!value.mDecoder.Validate(value.mValueStream) || !value.mKeyTimes.Validate(kRotationKeys)) {
        state.SkipWithError("the stream does not decode");
        return;
    }
    AnimationValueInterfaceBase* animated = &value;
    ComputedValue<Quaternion> out;
    const float contribution = 1.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (uint32_t key = 0; key < kRotationKeys; ++key) {
            animated->ComputeValue(&out, nullptr, static_cast<float>(key) * (1.0f / 30.0f) + 0.01f,
                                   &contribution);
            sum += out.mValue.x;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// --- Sampling compressed float keys ---

struct FloatKeys {
    std::vector<float> mTimes;
    std::vector<float> mValues;
    std::vector<uint8_t> mCodes;
};

const FloatKeys& MakeFloatKeys(int32_t count) {
    static FloatKeys keys;
    if (static_cast<int32_t>(keys.mTimes.size()) != count) {
        std::mt19937 random(1000);
        std::uniform_real_distribution<float> gap(0.01f, 0.1f);
        std::uniform_real_distribution<float> value(-10.0f, 10.0f);
        keys = FloatKeys();
        float time = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            keys.mTimes.push_back(time);
            keys.mValues.push_back(value(random));
            time += gap(random);
        }
        keys.mCodes.assign(static_cast<size_t>(count + 3) / 4, 0x55); // every key a knot
    }
    return keys;
}

// Random sample times drawn in the loop (xorshift32).
class RandomTimes {
public:
    explicit RandomTimes(float end) : mScale(end / 16777216.0f) {}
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

void SampleReference(benchmark::State& state) {
    const FloatKeys& keys = MakeFloatKeys(static_cast<int32_t>(state.range(0)));
    const float* times = keys.mTimes.data();
    const float* values = keys.mValues.data();
    const int64_t count = static_cast<int64_t>(keys.mTimes.size());
    float sum = 0.0f;
    RandomTimes sampleTimes(keys.mTimes.back());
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

void SampleKnot(benchmark::State& state) {
    FloatKeys keys = MakeFloatKeys(static_cast<int32_t>(state.range(0)));
    // Arrays held by the benchmark, as an animation's block holds them (none owned by the value).
    CompressedKeys<float> value;
    value.mKeyValues = keys.mValues.data();
    value.mKeyTimes = keys.mTimes.data();
    value.mTangentBits = keys.mCodes.data();
    value.mNumKeys = static_cast<uint16_t>(keys.mTimes.size());
    AnimationValueInterfaceBase* animated = &value;
    benchmark::DoNotOptimize(animated);
    ComputedValue<float> out;
    const float contribution = 1.0f;
    float sum = 0.0f;
    RandomTimes sampleTimes(keys.mTimes.back());
    const int64_t before = EngineHeap::GetBytesInUse();
    for (auto _ : state) {
        animated->ComputeValue(&out, nullptr, sampleTimes.Next(), &contribution);
        sum += out.mValue;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["HeapBytes"] = static_cast<double>(EngineHeap::GetBytesInUse() - before);
    value.mKeyValues = nullptr;
    value.mKeyTimes = nullptr;
    value.mTangentBits = nullptr;
    value.mNumKeys = 0;
}

} // namespace

BENCHMARK(DecodeReference)->Name("CompressedQuaternionDecode/Reference")->Arg(kRotationKeys);
BENCHMARK(DecodeDecoder)->Name("CompressedQuaternionDecode/Decoder")->Arg(kRotationKeys);
BENCHMARK(DecodeThrough)->Name("CompressedQuaternionDecode/DecodeThrough")->Arg(kRotationKeys);
BENCHMARK(DecodeNormaliseChain)->Name("CompressedQuaternionDecode/NormaliseChain")->Arg(kRotationKeys);
BENCHMARK(DecodeEvaluate)->Name("CompressedQuaternionDecode/Evaluate")->Arg(kRotationKeys);
BENCHMARK(SampleReference)->Name("CompressedKeysSample/Reference")->Arg(1000);
BENCHMARK(SampleKnot)->Name("CompressedKeysSample/Knot")->Arg(1000);
