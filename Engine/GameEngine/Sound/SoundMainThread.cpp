/*
 * Handles the audio thread's reports on the main thread and posts the starts, changes and stops of
 * channels to it. The report queue calls static handlers through a table, and each one that needs
 * the object gets it back from the context pointer. Channel records and user streams draw their
 * ids from one counter, so an id names one or the other, never both. Records collect change bits
 * until SendChannels posts and clears them, while user streams keep a sent and a closed flag that
 * SendUserStreams works off. The maps belong to the main thread, and reports change them only
 * while the queue is dispatched.
 */
#include "SoundMainThread.h"

#include "BusKeys.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "Meta/Handles/Handle.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"

#include <cstring>

namespace SoundSystemInternal {

namespace {

const SoundMessageHandlerEntry kReportTable[] = {
    {SoundMessages::kStartupReport, &MainThread::OnStartupReport},
    {SoundMessages::kBusInfo, &MainThread::OnBusInfo},
    {SoundMessages::kChannelStarted, &MainThread::OnChannelStarted},
    {SoundMessages::kChannelFinished, &MainThread::OnChannelFinished},
    {SoundMessages::kSoundLength, &MainThread::OnSoundLength},
};

} // namespace

MainThread::MainThread()
    : mpScheduler(std::make_unique<PlaybackScheduler>(*this)),
      mReportQueue(kReportQueueBytes, false, SoundMessageQueue::Overflow::kGrow) {
    // The count comes from the array itself, so a new row in the table is registered without a
    // second edit.
    mReportHandlers.Add(kReportTable, sizeof(kReportTable) / sizeof(kReportTable[0]));
}

bool MainThread::DispatchReports() {
    return mReportQueue.Dispatch(mReportHandlers, this);
}

// Counts as an answer, so a wait on the reply flag ends. With the event system marked absent,
// AreEventBanksReady returns true and nothing keeps waiting for banks.
void MainThread::SetStartupFailed() {
    mbStartupReplyReceived = true;
    mbAudioUnavailable = true;
    mbBusesFromResource = false;
    mbEventSystemAvailable = false;
}

void MainThread::OnChannelStarted(void* context, const uint8_t* payload, uint64_t size) {
    MainThread* self = static_cast<MainThread*>(context);
    // Counted before the size check, so a report too short to read still counts.
    ++self->mChannelReportCount;
    SoundMessages::ChannelReport report;
    if (size < sizeof(report)) {
        return;
    }
    // The payload is raw bytes with no promised alignment, so it is copied into a local struct,
    // not cast in place.
    std::memcpy(&report, payload, sizeof(report));
    // Only music channels ask for the report; one that failed lets go of its music.
    self->mMusic.OnChannelStarted(*self, report.mOwnerId, report.mbFlag != 0);
}

void MainThread::OnChannelFinished(void* context, const uint8_t* payload, uint64_t size) {
    MainThread* self = static_cast<MainThread*>(context);
    ++self->mChannelReportCount;
    SoundMessages::ChannelReport report;
    if (size < sizeof(report)) {
        return;
    }
    std::memcpy(&report, payload, sizeof(report));
    // An id without a record, such as that of a record already erased, is ignored and does not
    // count as ended.
    auto it = self->mChannels.find(report.mOwnerId);
    if (it == self->mChannels.end()) {
        return;
    }
    const ChannelPlayback* playback = it->second->mpPlayback.Get();
    PlaybackController* controller = playback != nullptr ? playback->mRequest.mpController.Get() : nullptr;
    // The flag has to be set before the erase below, because the controller is reached through the
    // record that the erase destroys.
    if (controller != nullptr && (controller->mFlags & PlaybackController::eFlag_NoTimeSync) != 0) {
        controller->mFlags |= PlaybackController::eFlag_EndReached;
    }
    self->mChannels.erase(it);
    ++self->mChannelsEnded;
}

ChannelRecord* MainThread::FindChannel(int32_t id) const {
    auto it = mChannels.find(id);
    return it != mChannels.end() ? it->second.get() : nullptr;
}

ChannelRecord* MainThread::OpenChannel(const Ptr<ChannelPlayback>& playback) {
    const int32_t id = TakeNextId();
    // The id is fresh from the counter, so this adds a new empty slot and never replaces a live
    // record.
    std::unique_ptr<ChannelRecord>& slot = mChannels[id];
    slot = std::make_unique<ChannelRecord>();
    slot->Open(id, playback, this);
    return slot.get();
}

void MainThread::SendChannels(SoundMessageQueue& commands, const SoundWaveMaps* waveMaps) {
    if (mbAudioUnavailable) {
        return;
    }
    mChangedChannels.clear();
    for (const auto& entry : mChannels) {
        if (entry.second->GetChangeBits() != 0 || !entry.second->mChangedParameters.empty()) {
            mChangedChannels.push_back(entry.second.get());
        }
    }
    SendUserStreams(commands);
    ChannelSendContext context;
    context.mpQueue = &commands;
    context.mpWaveMaps = waveMaps;
    const std::vector<ChannelRecord*> unreached = SendChannelChanges(mChangedChannels, context);
    // This pass must finish before any record is erased, since the list holds plain pointers into
    // the map. Clearing the bits also removes the new mark, so a start is counted once. With three
    // new records of which one does not arrive, the count rises by 3 here and drops by 1 below.
    for (ChannelRecord* record : mChangedChannels) {
        if ((record->GetChangeBits() & ChannelRecord::eChange_New) != 0) {
            ++mChannelsStarted;
        }
        record->ClearChanges();
    }
    // Every record that did not reach the audio thread was a new one.
    mChannelsStarted -= unreached.size();
    for (ChannelRecord* record : unreached) {
        // The scheduler hears of the loss first, while the record still exists to give its id.
        mpScheduler->OnChannelUnreached(record->GetId());
        mChannels.erase(record->GetId());
    }
}

int32_t MainThread::OpenUserStream(const SoundMessages::StartStreamChannel& start) {
    if (mbAudioUnavailable || start.mpFill == nullptr) {
        if (start.mpRelease != nullptr) {
            start.mpRelease(start.mpReleaseData);
        }
        return -1;
    }
    const int32_t id = TakeNextId();
    UserStream& stream = mUserStreams[id];
    stream.mStart = start;
    // The stream's own id replaces whatever the caller put in both owner fields; the later stop
    // message names the channel by the same id.
    stream.mStart.mOwnerId = id;
    stream.mStart.mParams.mOwnerId = id;
    return id;
}

void MainThread::CloseUserStream(int32_t id) {
    const auto it = mUserStreams.find(id);
    if (it != mUserStreams.end()) {
        // Only marked here. The entry must outlive this call, because SendUserStreams still has to
        // post the stop or run the release.
        it->second.mbClosed = true;
    }
}

void MainThread::SendUserStreams(SoundMessageQueue& commands) {
    for (auto it = mUserStreams.begin(); it != mUserStreams.end();) {
        UserStream& stream = it->second;
        if (!stream.mbSent && stream.mbClosed) {
            // Never handed over: the release is still ours.
            if (stream.mStart.mpRelease != nullptr) {
                stream.mStart.mpRelease(stream.mStart.mpReleaseData);
            }
            // The erase already yields the next entry, so the loop must skip its own increment.
            it = mUserStreams.erase(it);
            continue;
        }
        if (!stream.mbSent) {
            // A start the queue dropped is tried again next frame.
            stream.mbSent =
                commands.Post(SoundMessages::kStartStreamChannel, &stream.mStart, sizeof(stream.mStart));
            mChannelsStarted += stream.mbSent ? 1 : 0;
        } else if (stream.mbClosed) {
            SoundMessages::ChannelOwner stop;
            stop.mOwnerId = it->first;
            // The entry goes only once the stop is queued; if the post fails it stays closed and
            // the stop is tried again on the next pass.
            if (commands.Post(SoundMessages::kStopChannel, &stop, sizeof(stop))) {
                it = mUserStreams.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void MainThread::OnSoundLength(void* context, const uint8_t* payload, uint64_t size) {
    SoundMessages::SoundLengthReport report;
    if (size < sizeof(report)) {
        return;
    }
    std::memcpy(&report, payload, sizeof(report));
    // Only a SoundData already in memory takes the length; the report never loads one.
    Handle<SoundData> data(report.mName);
    if (data.IsLoaded()) {
        data.GetObject()->SetCachedLength(report.mSeconds);
    }
    // Set even when no loaded SoundData took the length; ApplyDeferredLengths then finds nothing
    // new and clears it.
    static_cast<MainThread*>(context)->mbDeferredLengthsPending = true;
}

void MainThread::OnStartupReport(void* context, const uint8_t* payload, uint64_t size) {
    MainThread* self = static_cast<MainThread*>(context);
    SoundMessages::StartupReport report;
    // Preset to failure, so a report too short to copy marks audio as unavailable instead of
    // leaving start-up without an answer.
    report.mbFailed = 1;
    if (size >= sizeof(report)) {
        std::memcpy(&report, payload, sizeof(report));
    }
    self->mbAudioUnavailable = report.mbFailed != 0;
    self->mbBusesFromResource = report.mbBusesFromResource != 0;
    self->mbEventSystemAvailable = report.mbEventSystemMode != 0;
    self->mbStartupReplyReceived = true;
}

} // namespace SoundSystemInternal
