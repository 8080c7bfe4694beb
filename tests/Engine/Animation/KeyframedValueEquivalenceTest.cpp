// Float keyframed values against a plain restatement of their evaluation, bit for bit, over
// random curves: every tangent mode (and an unknown one), equal and nearly equal key times, keys
// out of order and times that are not numbers, additive values, contributions around the
// additive threshold, and times visited as a playing clock visits them (advancing, wrapping,
// jumping) as well as at random; the inline ValueAt beside ComputeValue. Evaluation remembers
// the keys it used last as a shortcut; for keys in time order the answers never depend on it,
// and for keys out of order it only ever picks an adjacent pair of keys around the time (or the
// end key the plain evaluation holds).
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace anim_test;

namespace {

constexpr float kEqNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kEqInf = std::numeric_limits<float>::infinity();

struct RefKey {
    float mTime;
    float mRecip;
    int32_t mMode;
    float mValue;
};

// The last of keys 0 .. count - 2 at or below time, halving a range of key-independent sizes.
int32_t RefFindLower(const std::vector<RefKey>& keys, float time) {
    size_t base = 0;
    size_t candidates = keys.size() - 1;
    while (candidates > 1) {
        const size_t half = candidates / 2;
        base = time < keys[base + half].mTime ? base : base + half;
        candidates -= half;
    }
    return static_cast<int32_t>(base);
}

float RefClamp(float u) {
    return u < 0.0f ? 0.0f : (u >= 1.0f ? 1.0f : u);
}

float RefCatmullRom(float p0, float p1, float p2, float p3, float u, bool rate) {
    const float a = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c = 0.5f * p2 - 0.5f * p0;
    const float s = RefClamp(u);
    return rate ? (3.0f * a * s + 2.0f * b) * s + c : ((a * s + b) * s + c) * s + p1;
}

// The outer point of a curve: a key's value, or far reflected through near.
float RefOuter(const std::vector<RefKey>& keys, int32_t index, float nearKey, float farKey) {
    return index >= 0 ? keys[static_cast<size_t>(index)].mValue : farKey + (nearKey - farKey) * 2.0f;
}

float RefCurve(const std::vector<RefKey>& keys, int32_t lo, float u, bool rate) {
    const int32_t hi = lo + 1;
    const int32_t count = static_cast<int32_t>(keys.size());
    const RefKey& a = keys[static_cast<size_t>(lo)];
    const RefKey& b = keys[static_cast<size_t>(hi)];
    int32_t p0 = -1;
    int32_t p3 = -1;
    if (a.mMode == eTangentFlat) {
        p0 = hi;
    } else if (a.mMode == eTangentSmooth) {
        p0 = lo > 0 ? lo - 1 : lo;
    }
    if (b.mMode == eTangentFlat) {
        p3 = lo;
    } else if (b.mMode == eTangentSmooth) {
        p3 = hi + 1 < count ? hi + 1 : hi;
    }
    return RefCatmullRom(RefOuter(keys, p0, a.mValue, b.mValue), a.mValue, b.mValue,
                         RefOuter(keys, p3, b.mValue, a.mValue), u, rate);
}

ComputedValue<float> RefStore(float result, float contribution, bool additive) {
    ComputedValue<float> out;
    if (additive) {
        out.mAdditiveValue = contribution < 0.99999f ? result * contribution : result;
        out.mContribution = 0.0f;
    } else {
        out.mValue = result;
        out.mContribution = contribution;
    }
    return out;
}

// forcedLower: the lower key to take in place of the ends and the search (-1: the plain rules).
ComputedValue<float> RefValue(const std::vector<RefKey>& keys, float time, float c, bool additive,
                              int32_t forcedLower = -1) {
    const int32_t count = static_cast<int32_t>(keys.size());
    if (count == 0) {
        return RefStore(0.0f, 0.0f, additive);
    }
    if (forcedLower < 0 && (count == 1 || !(time >= keys[0].mTime))) {
        return RefStore(keys[0].mValue, c, additive);
    }
    if (forcedLower < 0 && time >= keys.back().mTime) {
        return RefStore(keys.back().mValue, c, additive);
    }
    const int32_t lo = forcedLower >= 0 ? forcedLower : RefFindLower(keys, time);
    const RefKey& a = keys[static_cast<size_t>(lo)];
    const RefKey& b = keys[static_cast<size_t>(lo + 1)];
    const float u = (time - a.mTime) * a.mRecip;
    if (a.mMode == eTangentKnot && (b.mMode == eTangentStepped || b.mMode == eTangentKnot)) {
        return RefStore(a.mValue + (b.mValue - a.mValue) * u, c, additive);
    }
    if (a.mMode == eTangentStepped) {
        return RefStore(a.mValue, c, additive);
    }
    return RefStore(RefCurve(keys, lo, u, false), c, additive);
}

ComputedValue<float> RefRate(const std::vector<RefKey>& keys, float time, float c, bool additive) {
    const int32_t count = static_cast<int32_t>(keys.size());
    if (count < 2 || !(time >= keys[0].mTime) || time > keys.back().mTime) {
        return RefStore(0.0f, 0.0f, additive);
    }
    const int32_t lo = RefFindLower(keys, time);
    const RefKey& a = keys[static_cast<size_t>(lo)];
    const RefKey& b = keys[static_cast<size_t>(lo + 1)];
    const float u = (time - a.mTime) * a.mRecip;
    if (a.mMode == eTangentKnot && b.mMode == eTangentKnot) {
        return RefStore((b.mValue - a.mValue) * a.mRecip, c, additive);
    }
    if (a.mMode == eTangentStepped) {
        return RefStore(0.0f, 0.0f, additive);
    }
    return RefStore(RefCurve(keys, lo, u, true), c, additive);
}

bool SameBits(const ComputedValue<float>& a, const ComputedValue<float>& b) {
    return std::bit_cast<uint32_t>(a.mValue) == std::bit_cast<uint32_t>(b.mValue) &&
           std::bit_cast<uint32_t>(a.mAdditiveValue) == std::bit_cast<uint32_t>(b.mAdditiveValue) &&
           std::bit_cast<uint32_t>(a.mContribution) == std::bit_cast<uint32_t>(b.mContribution) &&
           std::bit_cast<uint32_t>(a.mAdditiveFactor) == std::bit_cast<uint32_t>(b.mAdditiveFactor);
}

// A random curve of up to 12 keys: mostly ascending times, some equal or closer than 1e-4, now
// and then keys out of order or a time that is not a number; modes 0-4 and now and then 7.
void MakeCurve(std::mt19937& random, KeyframedValue<float>& value) {
    std::uniform_int_distribution<int32_t> countOf(0, 12);
    std::uniform_int_distribution<int32_t> modeOf(0, 5);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    std::uniform_real_distribution<float> step(0.0f, 1.0f);
    std::uniform_real_distribution<float> valueOf(-10.0f, 10.0f);
    const int32_t count = countOf(random);
    const bool shuffled = percent(random) < 5;
    value.mSamples.ClearElements();
    float time = step(random) * 2.0f - 1.0f;
    for (int32_t index = 0; index < count; ++index) {
        KeyframedValue<float>::Sample key;
        const int32_t kind = percent(random);
        if (kind < 8) {
            // the same time as the key before
        } else if (kind < 14) {
            time += 5e-5f;
        } else if (kind < 15) {
            time = kEqNaN;
        } else {
            time = (time == time ? time : 0.0f) + step(random);
        }
        key.mTime = shuffled ? step(random) * 4.0f : time;
        const int32_t mode = modeOf(random);
        key.mTangentMode = mode == 5 ? 7 : mode;
        key.mValue = valueOf(random);
        ASSERT_NE(value.mSamples.Push(key), nullptr);
    }
    KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(value.mSamples.Data()),
                                           value.mSamples.GetSize(), sizeof(KeyframedValue<float>::Sample));
    value.mFlags = percent(random) < 20 ? AnimationValueInterfaceBase::eValueFlag_Additive : 0u;
}

bool InTimeOrder(const std::vector<RefKey>& keys) {
    for (size_t index = 0; index < keys.size(); ++index) {
        if (!(keys[index].mTime == keys[index].mTime) ||
            (index > 0 && keys[index].mTime < keys[index - 1].mTime)) {
            return false;
        }
    }
    return true;
}

// For keys in time order the plain evaluation; for keys out of order (or with a time that is not
// a number) the evaluation may also take any adjacent pair of keys around the time (key at or
// below it, next key above it), even where the plain evaluation holds the first or last key.
// same compares the evaluation with one plain answer.
template <typename Same>
bool MatchesPlainBy(const std::vector<RefKey>& keys, float time, float c, bool additive, Same same) {
    if (same(RefValue(keys, time, c, additive))) {
        return true;
    }
    if (InTimeOrder(keys)) {
        return false;
    }
    for (size_t lo = 0; lo + 1 < keys.size(); ++lo) {
        if (keys[lo].mTime <= time && time < keys[lo + 1].mTime &&
            same(RefValue(keys, time, c, additive, static_cast<int32_t>(lo)))) {
            return true;
        }
    }
    return false;
}

bool MatchesPlain(const std::vector<RefKey>& keys, float time, float c, bool additive,
                  const ComputedValue<float>& got) {
    return MatchesPlainBy(keys, time, c, additive,
                          [&got](const ComputedValue<float>& want) { return SameBits(got, want); });
}

// ValueAt answers the output's mValue of a full-contribution evaluation.
bool ValueAtMatchesPlain(const std::vector<RefKey>& keys, float time, bool additive, float got) {
    return MatchesPlainBy(keys, time, 1.0f, additive, [got](const ComputedValue<float>& want) {
        return std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want.mValue);
    });
}

std::vector<RefKey> RefKeysOf(const KeyframedValue<float>& value) {
    std::vector<RefKey> keys;
    for (int32_t index = 0; index < value.mSamples.GetSize(); ++index) {
        const KeyframedValue<float>::Sample& key = value.mSamples[index];
        keys.push_back({key.mTime, key.mRecipTimeToNextSample, key.mTangentMode, key.mValue});
    }
    return keys;
}

// The times a test visits: a clock advancing by frames and wrapping, one running backwards, the
// keys' own times and their neighbours, and random times, infinities and not-a-number.
std::vector<float> TimesFor(std::mt19937& random, const KeyframedValue<float>& value) {
    std::vector<float> times;
    for (float t = -0.1f; t < 5.0f; t += 1.0f / 60.0f) {
        times.push_back(t);
    }
    for (float t = 4.0f; t > -0.5f; t -= 1.0f / 30.0f) {
        times.push_back(t);
    }
    for (int32_t index = 0; index < value.mSamples.GetSize(); ++index) {
        const float t = value.mSamples[index].mTime;
        times.insert(times.end(), {t, std::nextafter(t, -kEqInf), std::nextafter(t, kEqInf)});
    }
    std::uniform_real_distribution<float> anywhere(-1.0f, 6.0f);
    for (int32_t index = 0; index < 40; ++index) {
        times.push_back(anywhere(random));
    }
    times.insert(times.end(), {kEqNaN, kEqInf, -kEqInf, 0.0f, -0.0f});
    return times;
}

TEST(KeyframedValueEquivalenceTest, FloatCurvesMatchThePlainEvaluationBitForBit) {
    std::mt19937 random(56060);
    std::uniform_int_distribution<int32_t> contributionKind(0, 5);
    std::uniform_real_distribution<float> contributionOf(0.0f, 1.5f);
    const float contributions[] = {1.0f, 0.99999f, 0.0f, kEqNaN};
    int64_t compared = 0;
    for (int32_t curve = 0; curve < 3000; ++curve) {
        KeyframedValue<float> value;
        MakeCurve(random, value);
        const std::vector<RefKey> keys = RefKeysOf(value);
        const bool additive = value.IsAdditive();
        for (const float time : TimesFor(random, value)) {
            const int32_t kind = contributionKind(random);
            const float c = kind < 4 ? contributions[kind] : contributionOf(random);
            const ComputedValue<float> got = Evaluate<float>(value, time, c);
            const ComputedValue<float> want = RefValue(keys, time, c, additive);
            const ComputedValue<float> gotRate = Rate<float>(value, time, c);
            const ComputedValue<float> wantRate = RefRate(keys, time, c, additive);
            const float at = value.ValueAt(time);
            if (!MatchesPlain(keys, time, c, additive, got) || !SameBits(gotRate, wantRate) ||
                !ValueAtMatchesPlain(keys, time, additive, at)) {
                ADD_FAILURE() << "curve " << curve << " of " << keys.size() << " keys at time " << time
                              << ": value " << got.mValue << "/" << got.mAdditiveValue << " want "
                              << want.mValue << "/" << want.mAdditiveValue << ", rate " << gotRate.mValue
                              << " want " << wantRate.mValue << ", value at " << at;
                return;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 1000000);
}

// A value evaluated, its keys replaced (fewer, more, moved) and evaluated again answers for the
// new keys, whatever it evaluated before.
TEST(KeyframedValueEquivalenceTest, ReplacedKeysAnswerForThemselves) {
    std::mt19937 random(1456);
    KeyframedValue<float> value;
    for (int32_t round = 0; round < 2000; ++round) {
        MakeCurve(random, value);
        const std::vector<RefKey> keys = RefKeysOf(value);
        for (const float time : TimesFor(random, value)) {
            const ComputedValue<float> got = Evaluate<float>(value, time);
            ASSERT_TRUE(MatchesPlain(keys, time, 1.0f, value.IsAdditive(), got))
                << "round " << round << " at time " << time;
            ASSERT_TRUE(ValueAtMatchesPlain(keys, time, value.IsAdditive(), value.ValueAt(time)))
                << "round " << round << " at time " << time;
        }
    }
}

} // namespace
