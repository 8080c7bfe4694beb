/*
 * Passes a controller's changes on to the entry's mixer, as a request to rebuild its lists on the
 * next read, and does nothing more when the entry has no mixer.
 */
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"

#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"

namespace {

constexpr float kEntrySilentContribution = 0.00001f;

// The threshold itself counts as the upper side: an additive mix going from 1.0 to 0.9 crosses
// 1.0, one going from 0.9 to 0.5 does not.
bool Crosses(float a, float b, float threshold) {
    return (a >= threshold) != (b >= threshold);
}

} // namespace

void AnimationMixerValueInfo::OnContributionChanged(float oldValue, float newValue) {
    if (mpMixer != nullptr && Crosses(oldValue, newValue, kEntrySilentContribution)) {
        mpMixer->MarkDirty();
    }
}

void AnimationMixerValueInfo::OnPriorityChanged(int32_t, int32_t) {
    if (mpMixer != nullptr) {
        mpMixer->MarkDirty();
    }
}

void AnimationMixerValueInfo::OnAdditiveMixChanged(float oldValue, float newValue) {
    if (mpMixer != nullptr && Crosses(oldValue, newValue, 1.0f)) {
        mpMixer->MarkDirty();
    }
}

void AnimationMixerValueInfo::SetTransitionMap(const HandleBase& handle) {
    if (handle.GetHandleObjectInfo() == mhTransitionMap.GetHandleObjectInfo()) {
        return;
    }
    mhTransitionMap = handle;
    mhTransitionMap.EnsureLoaded();
    if (mpMixer != nullptr) {
        mpMixer->MarkDirty();
    }
}
