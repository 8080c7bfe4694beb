// PhonemeKey: one mouth shape of lip sync: the phoneme's name and how long it fades in, holds
// and fades out, and the contribution it reaches. Keyed over time by lip-sync channels, where a
// segment holds its first key and a curve gives the default key.
//
// The default key names the neutral phoneme (Symbol hash 0x5CA5959F3BC916C7), times 0,
// contribution 1.0. Description: members mPhoneme, mFadeInTime, mHoldTime, mFadeOutTime,
// mTargetContribution, in that order (also the stored form).
//
// Threads: a plain value.
#pragma once

#include "Animation/AnimatedValueTraits.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

struct PhonemeKey {
    static constexpr uint64_t kNeutralPhoneme = 0x5CA5959F3BC916C7ull;

    Symbol mPhoneme{kNeutralPhoneme};
    float mFadeInTime = 0.0f;
    float mHoldTime = 0.0f;
    float mFadeOutTime = 0.0f;
    float mTargetContribution = 1.0f;

    static void DescribeMeta(MetaClassBuilder<PhonemeKey>& meta);
};

ENGINE_TYPE_NAME(PhonemeKey);

// A straight segment holds its first key; a curve, and every rate, is the default key. Never
// scaled.
template <>
struct AnimatedValueTraits<PhonemeKey>
    : AnimatedValueTraitsBase<PhonemeKey, AnimatedValueTraits<PhonemeKey>> {
    static void Interpolate(const PhonemeKey& a, const PhonemeKey&, float, PhonemeKey& out) { out = a; }
    static void Curve(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, float,
                      PhonemeKey& out) {
        out = PhonemeKey();
    }
    static void KnotRate(const PhonemeKey&, const PhonemeKey&, float, float, PhonemeKey& out) {
        out = PhonemeKey();
    }
    static void CurveRate(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, float,
                          PhonemeKey& out) {
        out = PhonemeKey();
    }
};
