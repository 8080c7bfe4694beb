// The phoneme key's description, its text form and its equality.
#include "Animation/PhonemeKey.h"

#include "Core/String.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstdio>

// Converts a phoneme key from text, compares two keys and registers these handlers with the
// reflection. Text from the reflection reaches SetFromText through MetaFromString, and the key is
// assigned only after the scan has found a word, so failed input leaves it as it was. The handlers
// report through result codes, while the outcome of a comparison goes into the caller's record.
bool PhonemeKey::SetFromText(const char* text) {
    if (text == nullptr) {
        return false;
    }
    // Room for the 255 characters the scan may store and the terminating zero; the two numbers
    // must change together.
    char word[256] = {};
    float fadeIn = 0.0f;
    float hold = 0.0f;
    float fadeOut = 0.0f;
    float target = 1.0f;
    // The word is bounded by the field width; the numbers that do not scan keep their defaults.
    const int scanned = std::sscanf(text, "%255s %f %f %f %f", word, &fadeIn, &hold, &fadeOut, &target);
    // Blank text makes sscanf return EOF, which is negative, so the test is for less than 1 and
    // not for 0. Scanning stops at the first number that fails: "ah 0.1 x 0.3" gives 2, with a
    // fade-in of 0.1 and the other three at their defaults, the 0.3 never being read.
    if (scanned < 1) {
        return false;
    }
    *this = PhonemeKey(Symbol(word), fadeIn, hold, fadeOut, target);
    return true;
}

int32_t PhonemeKey::MetaToString(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    // Reports an error without touching the output, since a key has no text form to write.
    return MetaOpResult_Error;
}

int32_t PhonemeKey::MetaFromString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                   void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (object == nullptr || text == nullptr) {
        return MetaOpResult_Error;
    }
    return static_cast<PhonemeKey*>(object)->SetFromText(text->c_str()) ? MetaOpResult_Succeed
                                                                        : MetaOpResult_Error;
}

int32_t PhonemeKey::MetaEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    // The leading :: is needed because inside the class the plain name means this member function,
    // which hides the record type.
    auto* record = static_cast<::MetaEquivalence*>(userData);
    if (record == nullptr) {
        return MetaOpResult_Error;
    }
    // Nothing to compare with counts as unequal, yet the operation itself has succeeded.
    if (record->mpOther == nullptr) {
        record->mbEqual = false;
        return MetaOpResult_Succeed;
    }
    const auto& left = *static_cast<const PhonemeKey*>(object);
    const auto& right = *static_cast<const PhonemeKey*>(record->mpOther);
    // A number differs only when it orders before or after the other, so times that are not
    // numbers (read from the text "nan") never make two keys of one phoneme differ.
    const auto differs = [](float a, float b) { return a < b || b < a; };
    // This differs from operator==, which compares the numbers with == and so finds a key with a
    // NaN time unequal even to its own copy.
    record->mbEqual = left.mPhoneme == right.mPhoneme && !differs(left.mFadeInTime, right.mFadeInTime) &&
                      !differs(left.mHoldTime, right.mHoldTime) &&
                      !differs(left.mFadeOutTime, right.mFadeOutTime) &&
                      !differs(left.mTargetContribution, right.mTargetContribution);
    return MetaOpResult_Succeed;
}

int32_t PhonemeKey::MetaSerialize(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData) {
    // Any result of the default serializer other than success is reported as an error, so callers
    // see just two outcomes.
    return Meta::DefaultSerialize(object, description, member, userData) == MetaOpResult_Succeed
               ? MetaOpResult_Succeed
               : MetaOpResult_Error;
}

void PhonemeKey::DescribeMeta(MetaClassBuilder<PhonemeKey>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ToString, &PhonemeKey::MetaToString>()
        .Operation<MetaOperation_Serialize, &PhonemeKey::MetaSerialize>()
        .Operation<MetaOperation_FromString, &PhonemeKey::MetaFromString>()
        .Operation<MetaOperation_Equivalence, &PhonemeKey::MetaEquivalence>()
        .Member<&PhonemeKey::mPhoneme>("mPhoneme")
        .Member<&PhonemeKey::mFadeInTime>("mFadeInTime")
        .Member<&PhonemeKey::mHoldTime>("mHoldTime")
        .Member<&PhonemeKey::mFadeOutTime>("mFadeOutTime")
        .Member<&PhonemeKey::mTargetContribution>("mTargetContribution");
}
