/*
 * Connects a playing sound to the animation curves that drive it and reads their values. The
 * constructor names the tracks, BindTracks looks up curves under those names and BoundTrackValue
 * evaluates them, while RemoveValueSource and ReleaseControllers cut the connections again. Tracks
 * hold raw source pointers, so a source has to be taken out here before it goes away.
 */
#include "GameEngine/Sound/ChannelPlayback.h"

#include "Animation/AnimationValueInterfaceBase.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "Meta/Reflection/ComputedValue.h"

#include <algorithm>

const Symbol SoundPlayRequest::kVolumeDecibelsKey("Sound Volume dB");
const Symbol SoundPlayRequest::kGameParametersKey("Sound Game Parameters");
const Symbol SoundPlayRequest::kAgentParametersKey("Sound Agent Parameters");

const char* const ChannelPlayback::kTrackNames[eTrack_Count] = {
    "volume",        "Volume Scale", "pitch",   "Reverb Wet Level", "pan",
    "Pan Direction", "Pan Extent",   "Pan LFE", "Low Pass Cutoff",  "High Pass Cutoff",
};

float EvaluateSoundValueSource(AnimationValueInterfaceBase* source, PlaybackController* controller,
                               float time) {
    ComputedValue<float> value;
    const float contribution = 1.0f;
    source->ComputeValue(&value, controller, time, &contribution);
    return value.mValue + value.mAdditiveValue;
}

ChannelPlayback::ChannelPlayback() {
    for (int32_t i = 0; i < eTrack_Count; ++i) {
        mTracks[i].mName = Symbol(kTrackNames[i]);
    }
}

ChannelPlayback::~ChannelPlayback() = default;

void ChannelPlayback::ReleaseControllers() {
    mRequest.mpController = nullptr;
    mRequest.mpSecondController = nullptr;
    // The raw line pointer is cleared before the lock on its owning chore is let go, so it does
    // not outlive that lock.
    mRequest.mpChoreResource = nullptr;
    mRequest.mhChoreLock.Release();
    mpContributionSource = nullptr;
    auto unbind = [](Track& track) {
        track.mpMainSource = nullptr;
        track.mContributors.clear();
    };
    for (Track& track : mTracks) {
        unbind(track);
    }
    for (Track& track : mExtraTracks) {
        unbind(track);
    }
}

void ChannelPlayback::RemoveValueSource(AnimationValueInterfaceBase* source) {
    auto remove = [source](Track& track) {
        if (track.mpMainSource == source) {
            track.mpMainSource = nullptr;
        }
        track.mContributors.erase(
            std::remove_if(track.mContributors.begin(), track.mContributors.end(),
                           [source](const Contributor& c) { return c.mpSource == source; }),
            track.mContributors.end());
    };
    for (Track& track : mTracks) {
        remove(track);
    }
    for (Track& track : mExtraTracks) {
        remove(track);
    }
}

void ChannelPlayback::BindTracks() {
    ChoreResource* resource = mRequest.mpChoreResource;
    if (resource == nullptr) {
        return;
    }
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    // Starts one past eTrack_Volume, so this lookup leaves the volume track's main source as it
    // is.
    for (int32_t i = eTrack_Volume + 1; i < eTrack_Count; ++i) {
        mTracks[i].mpMainSource = resource->mControlAnimation.FindValue(mTracks[i].mName, floatType, 0, 0);
    }
}

float ChannelPlayback::BoundTrackValue(const Track& track, PlaybackController* controller, float base) {
    // With base 1.0, a curve at 0.5 and one contributor at 0.8 the result is 0.4; with the curve
    // disabled it is 0.8. A base of 0 stays 0 whatever finite factors follow, unless the curve
    // replaces it.
    float value = base;
    if (track.mpMainSource != nullptr && controller != nullptr &&
        (track.mpMainSource->mFlags & AnimationValueInterfaceBase::eValueFlag_Disabled) == 0) {
        value = EvaluateSoundValueSource(track.mpMainSource, controller, controller->mCurrentTime);
    }
    for (const Contributor& contributor : track.mContributors) {
        if (contributor.mpSource != nullptr) {
            // A contributor without an owner still counts: it is evaluated at time 0 with a null
            // controller.
            PlaybackController* owner = contributor.mpOwner.Get();
            value *= EvaluateSoundValueSource(contributor.mpSource, owner,
                                              owner != nullptr ? owner->mCurrentTime : 0.0f);
        }
    }
    return value;
}
