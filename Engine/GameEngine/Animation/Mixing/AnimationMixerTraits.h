// MixerTraits<T>: what the mixing pass does differently per value type.
//
//   Neutral()          the additive part written by a mixer that does not accumulate additive
//                      parts (and the start of the accumulation of one that does)
//   kAccumulatesAdditive, Accumulate(sum, part, passThrough)
//   CombineGroup(records, count, sum, group) fills group.mValue from a group's kept records
//                      (count of them, at least one, their contributions summing to sum; the
//                      group's contribution, the largest of theirs, is the pass's to note)
//   ResolveGroups(out, groups, count, largest, sumContributions) -> the output contribution;
//                      writes out.mValue (groups[count - 1] is the lowest priority)
//
// Numbers blend per component (a contribution-weighted average within a group, a lerp by each
// group's share across groups); rotations align hemispheres within a group and slerp across
// groups; discrete values take the last kept record within a group and a group whose share is
// at least a half across groups; phoneme keys take the lowest group reached; locations blend in
// world space by share; resource handles take the highest group that kept anything; vertex
// samples add their members' vertices by weight within a group and lerp the groups' vertices
// across groups (normals normalised at the end), sharing an input's record wherever one input
// passes at full weight.
//
// Threads: pure functions.
#pragma once

#include "Animation/K4VertexSample.h"
#include "Animation/LocationInfoBlend.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/ComputedValue.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace MixerTraitsDetail {

inline constexpr float kMinDivisor = 0.000001f;

// The shares of the groups across groups, from the second lowest up: c / M, or with summed
// contributions c / (running sum, from the lowest group's contribution).
class Shares {
public:
    Shares(float largest, float lowest, bool sumContributions)
        : mReciprocal(1.0f / std::max(largest, kMinDivisor)), mRunning(lowest), mbSum(sumContributions) {}
    float Next(float contribution) {
        if (mbSum) {
            mRunning += contribution;
            return contribution / std::max(mRunning, kMinDivisor);
        }
        return contribution * mReciprocal;
    }
    // The output contribution: the running sum, or the largest.
    float Result(float largest) const { return mbSum ? mRunning : largest; }

private:
    float mReciprocal;
    float mRunning;
    bool mbSum;
};

// Types of N plain floats blended component by component.
template <class T, int N>
struct FloatComponents {
    static_assert(sizeof(T) == N * sizeof(float) && std::is_trivially_copyable_v<T>);
    static void Get(const T& value, float (&out)[N]) { std::memcpy(out, &value, sizeof(T)); }
    static void Set(T& value, const float (&in)[N]) { std::memcpy(&value, in, sizeof(T)); }
};

template <class T, int N, bool Accumulates>
struct NumericTraits {
    using Components = FloatComponents<T, N>;
    static constexpr bool kAccumulatesAdditive = Accumulates;

    static void Accumulate(T& sum, const T& part, float passThrough) {
        float a[N], b[N];
        Components::Get(sum, a);
        Components::Get(part, b);
        for (int i = 0; i < N; ++i) {
            a[i] += passThrough * b[i];
        }
        Components::Set(sum, a);
    }
    static void CombineGroup(const ComputedValue<T>* records, ptrdiff_t count, float sum,
                             ComputedValue<T>& group) {
        const float s = 1.0f / std::max(sum, kMinDivisor);
        float total[N] = {};
        // count is at least one.
        const ComputedValue<T>* record = records;
        const ComputedValue<T>* const end = records + count;
        do {
            float v[N];
            Components::Get(record->mValue, v);
            const float c = record->mContribution;
            for (int i = 0; i < N; ++i) {
                total[i] += c * s * v[i];
            }
        } while (++record != end);
        Components::Set(group.mValue, total);
    }
    static float ResolveGroups(ComputedValue<T>& out, const ComputedValue<T>* groups, ptrdiff_t count,
                               float largest, bool sumContributions) {
        float value[N];
        Components::Get(groups[count - 1].mValue, value);
        // One loop per kind of share, so the loop tests nothing but its end.
        auto lerp = [&](Shares shares) {
            for (ptrdiff_t k = count - 2; k >= 0; --k) {
                const float t = shares.Next(groups[k].mContribution);
                float v[N];
                Components::Get(groups[k].mValue, v);
                for (int i = 0; i < N; ++i) {
                    value[i] += (v[i] - value[i]) * t;
                }
            }
            return shares.Result(largest);
        };
        const float result = sumContributions ? lerp(Shares(largest, groups[count - 1].mContribution, true))
                                              : lerp(Shares(largest, groups[count - 1].mContribution, false));
        Components::Set(out.mValue, value);
        return result;
    }
};

// Values that cannot be averaged: the last kept record of a group; across groups a group whose
// share is at least a half replaces what lies below it.
template <class T>
struct DiscreteTraits {
    static constexpr bool kAccumulatesAdditive = false;
    static T Neutral() { return T(); }
    static void Accumulate(T&, const T&, float) {}
    static void CombineGroup(const ComputedValue<T>* records, ptrdiff_t count, float,
                             ComputedValue<T>& group) {
        if (&group != &records[count - 1]) {
            group.mValue = records[count - 1].mValue;
        }
    }
    static float ResolveGroups(ComputedValue<T>& out, const ComputedValue<T>* groups, ptrdiff_t count,
                               float largest, bool sumContributions) {
        const T* value = &groups[count - 1].mValue;
        Shares shares(largest, groups[count - 1].mContribution, sumContributions);
        for (ptrdiff_t k = count - 2; k >= 0; --k) {
            if (shares.Next(groups[k].mContribution) >= 0.5f) {
                value = &groups[k].mValue;
            }
        }
        out.mValue = *value;
        return shares.Result(largest);
    }
};

} // namespace MixerTraitsDetail

template <class T>
struct MixerTraits;

template <>
struct MixerTraits<float> : MixerTraitsDetail::NumericTraits<float, 1, true> {
    static float Neutral() { return 0.0f; }
};
template <>
struct MixerTraits<Vector2> : MixerTraitsDetail::NumericTraits<Vector2, 2, false> {
    static Vector2 Neutral() { return Vector2(); }
};
template <>
struct MixerTraits<Vector3> : MixerTraitsDetail::NumericTraits<Vector3, 3, true> {
    static Vector3 Neutral() { return Vector3(); }
};
template <>
struct MixerTraits<Vector4> : MixerTraitsDetail::NumericTraits<Vector4, 4, false> {
    static Vector4 Neutral() { return Vector4(); }
};
template <>
struct MixerTraits<Color> : MixerTraitsDetail::NumericTraits<Color, 4, false> {
    static Color Neutral() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
};
template <>
struct MixerTraits<Polar> : MixerTraitsDetail::NumericTraits<Polar, 3, false> {
    static Polar Neutral() {
        Polar polar;
        polar.mR = 1.0f;
        return polar;
    }
};

// Integers: each term is worked out in float and truncated toward zero before it is added.
template <>
struct MixerTraits<int32_t> {
    static constexpr bool kAccumulatesAdditive = false;
    static int32_t Neutral() { return 0; }
    static void Accumulate(int32_t&, const int32_t&, float) {}
    static void CombineGroup(const ComputedValue<int32_t>* records, ptrdiff_t count, float sum,
                             ComputedValue<int32_t>& group) {
        const float s = 1.0f / std::max(sum, MixerTraitsDetail::kMinDivisor);
        int32_t total = 0;
        for (ptrdiff_t r = 0; r < count; ++r) {
            total += TruncateToInt32(records[r].mContribution * s * static_cast<float>(records[r].mValue));
        }
        group.mValue = total;
    }
    static float ResolveGroups(ComputedValue<int32_t>& out, const ComputedValue<int32_t>* groups,
                               ptrdiff_t count, float largest, bool sumContributions) {
        int32_t value = groups[count - 1].mValue;
        MixerTraitsDetail::Shares shares(largest, groups[count - 1].mContribution, sumContributions);
        for (ptrdiff_t k = count - 2; k >= 0; --k) {
            const float t = shares.Next(groups[k].mContribution);
            value += TruncateToInt32(static_cast<float>(WrappingSubtract(groups[k].mValue, value)) * t);
        }
        out.mValue = value;
        return shares.Result(largest);
    }
};

// Rotations: hemisphere-aligned sums within a group, slerp across groups, additive parts
// composed by multiplication.
template <>
struct MixerTraits<Quaternion> {
    static constexpr bool kAccumulatesAdditive = true;
    static Quaternion Neutral() { return Quaternion::Identity; }
    static void Accumulate(Quaternion& sum, const Quaternion& part, float passThrough) {
        Quaternion a = part;
        if (passThrough < 0.99999f) {
            a = Quaternion::Slerp(Quaternion::Identity, a, passThrough);
        }
        sum = sum * a;
    }
    static void CombineGroup(const ComputedValue<Quaternion>* records, ptrdiff_t count, float sum,
                             ComputedValue<Quaternion>& group) {
        const float s = 1.0f / std::max(sum, MixerTraitsDetail::kMinDivisor);
        Quaternion total(0.0f, 0.0f, 0.0f, 0.0f);
        for (ptrdiff_t r = 0; r < count; ++r) {
            const float f = records[r].mContribution * s;
            const Quaternion& q = records[r].mValue;
            const Quaternion scaled(q.x * f, q.y * f, q.z * f, q.w * f);
            if (Quaternion::Dot(total, scaled) >= 0.0f) {
                total = Quaternion(total.x + scaled.x, total.y + scaled.y, total.z + scaled.z,
                                   total.w + scaled.w);
            } else {
                total = Quaternion(total.x - scaled.x, total.y - scaled.y, total.z - scaled.z,
                                   total.w - scaled.w);
            }
        }
        group.mValue = total;
    }
    static float ResolveGroups(ComputedValue<Quaternion>& out, const ComputedValue<Quaternion>* groups,
                               ptrdiff_t count, float largest, bool sumContributions) {
        Quaternion value = groups[count - 1].mValue;
        MixerTraitsDetail::Shares shares(largest, groups[count - 1].mContribution, sumContributions);
        for (ptrdiff_t k = count - 2; k >= 0; --k) {
            value = Quaternion::Slerp(value, groups[k].mValue, shares.Next(groups[k].mContribution));
        }
        value.Normalize();
        out.mValue = value;
        return shares.Result(largest);
    }
};

template <>
struct MixerTraits<bool> : MixerTraitsDetail::DiscreteTraits<bool> {};
template <>
struct MixerTraits<String> : MixerTraitsDetail::DiscreteTraits<String> {};
template <>
struct MixerTraits<Symbol> : MixerTraitsDetail::DiscreteTraits<Symbol> {};
template <int N>
struct MixerTraits<SoundEventName<N>> : MixerTraitsDetail::DiscreteTraits<SoundEventName<N>> {};
template <>
struct MixerTraits<ScriptEnum> : MixerTraitsDetail::DiscreteTraits<ScriptEnum> {};
template <>
struct MixerTraits<AnimOrChore> : MixerTraitsDetail::DiscreteTraits<AnimOrChore> {};

// Phoneme keys: the lowest group the walk reached wins outright.
template <>
struct MixerTraits<PhonemeKey> : MixerTraitsDetail::DiscreteTraits<PhonemeKey> {
    static float ResolveGroups(ComputedValue<PhonemeKey>& out, const ComputedValue<PhonemeKey>* groups,
                               ptrdiff_t count, float largest, bool sumContributions) {
        float running = 0.0f;
        for (ptrdiff_t k = 0; k < count; ++k) {
            running += groups[k].mContribution;
        }
        out.mValue = groups[count - 1].mValue;
        return sumContributions ? running : largest;
    }
};

// Resource handles: the last kept record of a group, and the highest-priority group that kept a
// record wins with any contribution, however small (no share test). Mixing copies handle
// references only; nothing is loaded.
template <class R>
struct MixerTraits<Handle<R>> : MixerTraitsDetail::DiscreteTraits<Handle<R>> {
    static float ResolveGroups(ComputedValue<Handle<R>>& out, const ComputedValue<Handle<R>>* groups,
                               ptrdiff_t count, float largest, bool sumContributions) {
        float running = 0.0f;
        for (ptrdiff_t k = 0; k < count; ++k) {
            running += groups[k].mContribution;
        }
        out.mValue = groups[0].mValue;
        return sumContributions ? running : largest;
    }
};

// Locations: a group takes the names of its last kept record and, with several records, the
// contribution-weighted blend of their placements; groups blend in world space by share.
template <>
struct MixerTraits<LocationInfo> : MixerTraitsDetail::DiscreteTraits<LocationInfo> {
    static void CombineGroup(const ComputedValue<LocationInfo>* records, ptrdiff_t count, float,
                             ComputedValue<LocationInfo>& group) {
        LocationInfo value = records[0].mValue;
        float running = records[0].mContribution;
        for (ptrdiff_t r = 1; r < count; ++r) {
            running += records[r].mContribution;
            const float t = records[r].mContribution / std::max(running, MixerTraitsDetail::kMinDivisor);
            LocationInfo blended;
            LocationInfoBlend::Interpolate(records[r].mValue, value, 1.0f - t, blended);
            value = blended;
        }
        group.mValue = value;
    }
    static float ResolveGroups(ComputedValue<LocationInfo>& out, const ComputedValue<LocationInfo>* groups,
                               ptrdiff_t count, float largest, bool sumContributions) {
        LocationInfo value = groups[count - 1].mValue;
        MixerTraitsDetail::Shares shares(largest, groups[count - 1].mContribution, sumContributions);
        for (ptrdiff_t k = count - 2; k >= 0; --k) {
            const float t = shares.Next(groups[k].mContribution);
            LocationInfo blended;
            LocationInfoBlend::Interpolate(value, groups[k].mValue, t, blended);
            value = blended;
        }
        out.mValue = value;
        return shares.Result(largest);
    }
};

// Vertex samples: records are shared, so a group whose one member passes at full weight keeps that
// member's record, and every record is made the mixer's own (copied) before it is changed. The
// output's value is a copy of the lowest group's vertices with the higher groups lerped over it;
// additive parts add up in a record of the mixer's own. A member without vertices adds nothing.
template <typename Data>
struct MixerTraits<K4VertexBufferSample<Data, K4HeapAllocator>> {
    using Sample = K4VertexBufferSample<Data, K4HeapAllocator>;
    static constexpr bool kAccumulatesAdditive = true;
    static constexpr float kWhole = 0.999999f;

    static Sample Neutral() { return Sample(); }
    static void Accumulate(Sample& sum, const Sample& part, float passThrough) {
        if (part.Get() == nullptr) {
            return;
        }
        if (sum.Get() == nullptr && passThrough > kWhole) {
            sum = part;
        } else if (K4VertexSampleDataBase* own = sum.GetWritableData()) {
            own->AddScaled(*part.Get(), passThrough);
        }
    }
    static void CombineGroup(const ComputedValue<Sample>* records, ptrdiff_t count, float sum,
                             ComputedValue<Sample>& group) {
        const float s = std::max(sum, MixerTraitsDetail::kMinDivisor);
        Sample result;
        for (ptrdiff_t r = 0; r < count; ++r) {
            const K4VertexSampleDataBase* member = records[r].mValue.Get();
            if (member == nullptr) {
                continue;
            }
            const float weight = records[r].mContribution / s;
            if (result.Get() == nullptr && weight > kWhole) {
                result = records[r].mValue;
            } else if (K4VertexSampleDataBase* own = result.GetWritableData()) {
                own->AddScaled(*member, weight);
            }
        }
        group.mValue = std::move(result);
    }
    static float ResolveGroups(ComputedValue<Sample>& out, const ComputedValue<Sample>* groups,
                               ptrdiff_t count, float largest, bool sumContributions) {
        Sample value = groups[count - 1].mValue;
        K4VertexSampleDataBase* own = value.GetWritableData();
        MixerTraitsDetail::Shares shares(largest, groups[count - 1].mContribution, sumContributions);
        for (ptrdiff_t k = count - 2; k >= 0; --k) {
            const float t = shares.Next(groups[k].mContribution);
            if (own != nullptr && groups[k].mValue.Get() != nullptr) {
                own->Lerp(*groups[k].mValue.Get(), t);
            }
        }
        if constexpr (std::is_same_v<Data, K4NormalSampleData>) {
            if (own != nullptr) {
                own->Normalize();
            }
        }
        out.mValue = std::move(value);
        return shares.Result(largest);
    }
};

// Transforms have a pass of their own; the traits give only the neutral additive part.
template <>
struct MixerTraits<Transform> {
    static constexpr bool kAccumulatesAdditive = true;
    static Transform Neutral() { return Transform(); }
};
