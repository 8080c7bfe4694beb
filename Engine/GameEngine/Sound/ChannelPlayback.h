// SoundPlayRequest and ChannelPlayback: what a playing sound was asked to do and the values
// that drive it each frame. A playback is shared by the channel record that mirrors it to the
// audio thread and by the scheduler, ambience or music entry that started it; it ties the
// record to its request's controllers and to the value tracks that scale its volume and set
// its parameters.
//
// Invariant: mTracks always holds the ten named tracks in kTrackNames' order; a track's sources
// are borrowed from animations its controllers play, so ReleaseControllers unbinds every track
// whenever the controllers are dropped.
//
// Lifetime: counted (atomic); deleted when the last Ptr goes.
// Threads: main thread only (the count changes atomically all the same).
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Sound/SoundSource.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>
#include <map>
#include <vector>

class AnimationValueInterfaceBase;
class ChoreResource;
class PlaybackController;
class PropertySet;

// The full request a playback copies.
struct SoundPlayRequest {
    // The float key of mhProperties that offsets the sound's volume, in decibels.
    static const Symbol kVolumeDecibelsKey;
    // Set<Symbol> keys of a chore line's resource properties: event parameters read from the
    // global agent "logic_game" and from the playing agent, by name.
    static const Symbol kGameParametersKey;
    static const Symbol kAgentParametersKey;

    SoundSource mSource;
    // The request's property set (its decibel offset and its flags).
    Handle<PropertySet> mhProperties;
    // The agent the sound plays on (position, parameters) and speaks for (dialog lines).
    WeakPtr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;
    // The controller the tracks are evaluated against (the chore's).
    Ptr<PlaybackController> mpSecondController;
    // The chore line the sound plays from, or null, and a lock on the chore that owns it (empty
    // for a chore outside the handle cache, which its chore instance keeps while the controllers
    // play). The playback lets go of both with its controllers.
    ChoreResource* mpChoreResource = nullptr;
    HandleLock<Chore> mhChoreLock;
    // The speaker's key when no speaker agent is given; the voice file's resource name.
    Symbol mDialogKey;
    Symbol mVoiceResource;
    // The bus path low-level sounds route into.
    Symbol mBus;
    int32_t mVoiceLineId = 0;
    float mPosition[3] = {0.0f, 0.0f, 0.0f};
    bool mbPositionSet = false;
    float mVolume = 1.0f;
    // No controller logic: the record only takes the volume and the bus.
    bool mbDirect = false;
    // A time to apply once (seconds), -1 for none.
    float mForcedTime = -1.0f;
    // A SoundData whose length the audio thread is still finding: the controller takes it
    // when a length report arrives.
    bool mbWaitsForLength = false;
    // Low-level sounds: the pitch factor (scripts set it), whether the sound is placed in the
    // world, and its 3D distances (-1: taken from the sound's properties).
    float mPitch = 1.0f;
    bool mbPositional = false;
    float mMinDistance = -1.0f;
    float mMaxDistance = -1.0f;
    // A language line rather than an effect: the chore's language volume scales it.
    bool mbLanguage = false;

    // A stretch of the (second) controller's time in which a channel plays, in seconds.
    struct TimeRange {
        float mStart = 0.0f;
        float mEnd = 0.0f;
    };
    // The ranges a scheduled playback opens channels in; ignored in single-channel mode, where
    // one channel plays for the controller's whole life.
    std::vector<TimeRange> mTimeRanges;
    bool mbSingleChannel = false;
    // A range's channel stops as soon as the time passes the range's end (instead of playing to
    // its own end).
    bool mbCutAtRangeEnd = false;
};

class ChannelPlayback {
public:
    // A named value track: the chore's curve of that name (evaluated against the second
    // controller) and contributors that multiply it, each at its owner's time.
    struct Contributor {
        AnimationValueInterfaceBase* mpSource = nullptr;
        Ptr<PlaybackController> mpOwner;
    };
    struct Track {
        Symbol mName;
        AnimationValueInterfaceBase* mpMainSource = nullptr;
        std::vector<Contributor> mContributors;
    };

    // The tracks, in order; the first is the request's volume curve, the second a volume
    // factor applied with it, the others feed the low-level channel settings.
    enum TrackIndex : int32_t {
        eTrack_Volume,
        eTrack_VolumeScale,
        eTrack_Pitch,
        eTrack_ReverbWetLevel,
        eTrack_Pan,
        eTrack_PanDirection,
        eTrack_PanExtent,
        eTrack_PanLFE,
        eTrack_LowPassCutoff,
        eTrack_HighPassCutoff,
        eTrack_Count,
    };
    static const char* const kTrackNames[eTrack_Count];

    ChannelPlayback();
    ~ChannelPlayback();
    ChannelPlayback(const ChannelPlayback&) = delete;
    ChannelPlayback& operator=(const ChannelPlayback&) = delete;

    // Drops both controllers and the chore line, and unbinds every track.
    void ReleaseControllers();
    // Removes source from every track (as main source and as contributor).
    void RemoveValueSource(AnimationValueInterfaceBase* source);
    // Binds the named tracks to the chore line's curves of the same names (when the request
    // has a chore line).
    void BindTracks();

    // base, replaced by the track's main source at the controller's time (when both exist and
    // the source is not disabled), times every contributor at its owner's time.
    // Inline for the common unbound track: a frame asks every record for several.
    static float TrackValue(const Track& track, PlaybackController* controller, float base) {
        if (track.mpMainSource == nullptr && track.mContributors.empty()) {
            return base;
        }
        return BoundTrackValue(track, controller, base);
    }
    static float BoundTrackValue(const Track& track, PlaybackController* controller, float base);

    SoundPlayRequest mRequest;
    // Evaluated at the start of a blend in to tell a flat contribution curve (see Refresh).
    AnimationValueInterfaceBase* mpContributionSource = nullptr;
    Track mTracks[eTrack_Count];
    // One per event parameter the chore animates.
    std::vector<Track> mExtraTracks;
    // Event parameter values read from properties.
    std::map<Symbol, float> mParameterValues;

    AtomicRefCount mRefCount;
};

template <>
struct PtrTraits<ChannelPlayback> : PtrHookCountedDeleting<ChannelPlayback, &ChannelPlayback::mRefCount> {};

// Evaluates a float value source at time: the sum of its value and its additive part.
float EvaluateSoundValueSource(AnimationValueInterfaceBase* source, PlaybackController* controller,
                               float time);
