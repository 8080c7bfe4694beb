// SoundSystemInternal::MainThread::PlaybackScheduler: ties playback controllers to channels. Each
// scheduled playback follows its controller every frame: in single-channel mode it opens one
// channel for the controller's whole life; in range mode it opens a channel while the time lies
// inside one of its ranges and stops it when the time leaves the range (before its start, or
// past its end with the cut flag) or the controller pauses. When the controller finishes, or the
// playback is stopped from outside, every channel stops and the playback lets go of its request.
//
// Ids: scheduled playbacks take their ids from the main thread's counter shared with the channel
// records, so one id never names both.
//
// Invariants: an entry's mpPlayback is null exactly when its finish steps ran; while it is set
// and the request has a controller, the entry's finish callback hangs on that controller (and
// mpCallbackController holds it). An entry leaves the map only once its playback is gone and
// none of its recorded channels is still in the channel map.
//
// Lifetime: owned by the main thread; entries live in it by id (their addresses stay valid until
// erased). Destroying an entry kills the controller it holds.
// Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/SoundMainThread.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class PlaybackController;

namespace SoundSystemInternal {

class MainThread::PlaybackScheduler {
public:
    // Names of chore values the scheduler reads, known only by their hashes elsewhere.
    // The chore line's own volume curve (the contribution value when present).
    static const Symbol kSoundVolumeName;
    // The chore agent's volumes: all sounds, language lines, effects.
    static const Symbol kChoreVolumeName;
    static const Symbol kChoreLanguageVolumeName;
    static const Symbol kChoreEffectsVolumeName;
    // Control values of an event line that are not event parameters: the time a stop trigger
    // fires at, the second volume factor, the voice timing.
    static const Symbol kStopTriggerTimeName;
    static const Symbol kVoiceTimingName;

    // One scheduled playback.
    class Entry {
    public:
        Entry() = default;
        // Takes its finish callback back from the controller and kills a held controller.
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // A range's channel and whether its start never reached the audio thread (the main
        // thread dropped it at the end of its frame). A recorded channel that vanished that way
        // is opened again while its range is live; one that ended on the audio thread is not.
        struct OpenChannel {
            int32_t mChannelId = -1;
            bool mbUnreached = false;
        };

        int32_t mId = -1;
        Ptr<ChannelPlayback> mpPlayback;
        bool mbSingleChannel = false;
        bool mbCutAtRangeEnd = false;
        std::vector<SoundPlayRequest::TimeRange> mRanges;
        // Range index (0 in single-channel mode) to channel.
        std::map<int32_t, OpenChannel> mOpenChannels;
        // Set when the playback was stopped from outside; killed with the entry.
        Ptr<PlaybackController> mpHeldController;
        // The controller whose end callbacks hold OnControllerFinished.
        Ptr<PlaybackController> mpCallbackController;
        PlaybackScheduler* mpScheduler = nullptr;

        // The controller's end: the finish steps.
        void OnControllerFinished(PlaybackController* controller);
    };
    using EntryMap = std::map<int32_t, std::unique_ptr<Entry>>;

    explicit PlaybackScheduler(MainThread& main) : mMain(main) {}
    PlaybackScheduler(const PlaybackScheduler&) = delete;
    PlaybackScheduler& operator=(const PlaybackScheduler&) = delete;

    // Schedules a copy of request with the single-channel flag set and no ranges; the new id.
    int32_t Schedule(const SoundPlayRequest& request);
    // Schedules a copy of request as it is (its ranges and flags); the new entry.
    Entry* ScheduleAsGiven(const SoundPlayRequest& request);
    // The entry of a playback id, or null.
    Entry* Find(int32_t id) const;
    // Stops the scheduled playback id (its controller is held until the entry goes); false when
    // no playback has that id.
    bool Stop(int32_t id);
    // The frame's step: every entry follows its controller, then the finished ones go.
    void RefreshAll();
    // The main thread drops the record of channel id, whose start never reached the audio thread.
    void OnChannelUnreached(int32_t id);
    const EntryMap& GetEntries() const { return mEntries; }

private:
    void Refresh(Entry& entry);
    // The finish steps: every open channel lets go of the playback and stops; the ranges go;
    // the channels are forgotten unless a controller is held; the playback is released.
    void Finish(Entry& entry);
    void OpenRangeChannel(Entry& entry, int32_t range);
    void DropFinished();
    // The chore volumes, the contribution value and the event-parameter drivers a chore line
    // brings.
    void BindChoreValues(Entry& entry);

    MainThread& mMain;
    EntryMap mEntries;
};

} // namespace SoundSystemInternal
