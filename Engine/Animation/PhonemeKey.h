// PhonemeKey: one mouth shape of lip sync: the phoneme's name and how long it fades in, holds
// and fades out, and the contribution it reaches. Keyed over time by lip-sync channels, where a
// segment holds its first key and a curve gives the default key.
//
// The default key names the neutral phoneme (Symbol hash 0x5CA5959F3BC916C7), times 0,
// contribution 1.0. Description: members mPhoneme, mFadeInTime, mHoldTime, mFadeOutTime,
// mTargetContribution, in that order (also the stored form). Two keys are equal when all five
// fields are. A key has no text output; its text input is the phoneme word followed by up to four
// numbers (fade-in, hold, fade-out, target; missing ones are 0, 0, 0 and 1).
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

    PhonemeKey() = default;
    PhonemeKey(const Symbol& phoneme, float fadeIn, float hold, float fadeOut, float target)
        : mPhoneme(phoneme), mFadeInTime(fadeIn), mHoldTime(hold), mFadeOutTime(fadeOut),
          mTargetContribution(target) {}

    bool operator==(const PhonemeKey& other) const {
        return mPhoneme == other.mPhoneme && mFadeInTime == other.mFadeInTime &&
               mHoldTime == other.mHoldTime && mFadeOutTime == other.mFadeOutTime &&
               mTargetContribution == other.mTargetContribution;
    }
    bool operator!=(const PhonemeKey& other) const { return !(*this == other); }

    // Reads the text form (word, then up to four numbers). False, and the key unchanged, when the
    // text holds no word (empty or blank).
    bool SetFromText(const char* text);

    static int32_t MetaToString(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
    static int32_t MetaFromString(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaEquivalence(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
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
