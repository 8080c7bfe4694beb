// The phoneme key's description.
#include "Animation/PhonemeKey.h"

#include "Meta/Reflection/MetaFillers.h"

void PhonemeKey::DescribeMeta(MetaClassBuilder<PhonemeKey>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PhonemeKey::mPhoneme>("mPhoneme")
        .Member<&PhonemeKey::mFadeInTime>("mFadeInTime")
        .Member<&PhonemeKey::mHoldTime>("mHoldTime")
        .Member<&PhonemeKey::mFadeOutTime>("mFadeOutTime")
        .Member<&PhonemeKey::mTargetContribution>("mTargetContribution");
}
