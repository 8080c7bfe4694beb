/*
 * Starts sounds under playback controllers and serves the calls that later address them by id. A
 * play request is filled from a source and a target, handed to the scheduler, and the id that
 * comes back is hung on the controller as object data, so that losing the controller also stops
 * the sound. The setters by id write into the playback that the scheduler shares with its
 * channels, and therefore do nothing once that playback has finished. The SoundSystem methods
 * mostly forward to the main thread object; reading the raw time also puts a question to the audio
 * thread.
 */
#include "GameEngine/Sound/Playback/SoundPlay.h"

#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/Playback/ChoreSoundPlay.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/Handles/Handle.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"

#include <cstdio>
#include <vector>

namespace {

using ChannelHolder = SoundSystem::Implementation::ChannelHolder;

// The length a new controller takes for source; a sound file whose length is not known yet asks
// the audio thread for it (the report sets the controller's length later). A sound file that
// cannot be loaded, like a missing event, gives 0.
float PlayLength(const SoundSource& source, SoundSystemInternal::AudioThread* audio, bool& waitsForLength) {
    waitsForLength = false;
    switch (source.GetKind()) {
    case SoundSource::eSoundSource_Data: {
        SoundData* data = source.IsData() ? static_cast<SoundData*>(source.GetHandle().GetObject()) : nullptr;
        if (data == nullptr) {
            // Nothing to play and no length will ever be reported: like an event that is not
            // there, the controller ends at its first update instead of running for the
            // placeholder length (a script waiting on it would wait that long).
            return 0.0f;
        }
        // A cached length of 0 or less counts as not known. A cached 2.5 returns 2.5 and posts
        // nothing; a cached 0 takes the placeholder of 1000 and sets waitsForLength, which Play
        // copies into the request.
        if (data->GetCachedLength() > 0.0f) {
            return data->GetCachedLength();
        }
        if (audio != nullptr) {
            SoundMessages::SoundLengthQuestion question;
            question.mName = data->GetName();
            question.mLocation = data->GetLocation() ? data->GetLocation()->GetName() : Symbol();
            question.mbStream = data->IsLong() ? 1 : 0;
            audio->GetCommandQueue().Post(SoundMessages::kRequestSoundLength, &question, sizeof(question));
        }
        waitsForLength = true;
        return kUnknownSoundPlayLength;
    }
    case SoundSource::eSoundSource_EventData: {
        auto* event =
            source.IsEventData() ? static_cast<SoundEventData*>(source.GetHandle().GetObject()) : nullptr;
        return event != nullptr ? event->GetLength(false) : 0.0f;
    }
    // Play lets through only kinds from eSoundSource_Data to eSoundSource_SnapshotData, so from
    // there this is the snapshot case.
    default:
        return kSnapshotPlayLength;
    }
}

// The first and last key times of the line's voice-timing curve and its first block; false when
// the line plays no language resource, has no block, or the curve has 3 keys or fewer.
bool VoiceTiming(ChoreResource* line, float& firstKey, float& lastKey, const ChoreResource::Block*& block) {
    // An empty block list has to be turned away here, because the first block's address is handed
    // out at the end.
    if (line == nullptr || line->mBlocks.GetSize() == 0) {
        return false;
    }
    MetaClassDescription* type = line->mhObject.GetTypeDescription();
    if (type != GetMetaClassDescription<LanguageResource>() &&
        type != GetMetaClassDescription<LanguageRes>()) {
        return false;
    }
    AnimationValueInterfaceBase* timing = line->mControlAnimation.FindValue(
        SoundSystemInternal::MainThread::PlaybackScheduler::kVoiceTimingName,
        GetMetaClassDescription<float>(), 0, 0);
    if (timing == nullptr) {
        return false;
    }
    // Without buffers the call only yields the number of keys, which sizes the vector for the
    // second call.
    const int32_t count = timing->GetKeyData(nullptr, nullptr, nullptr);
    if (count <= 3) {
        return false;
    }
    std::vector<float> times(static_cast<size_t>(count));
    // A different count on the second call would mean the vector doesn't match the curve, so its
    // first and last entries are not used.
    if (timing->GetKeyData(times.data(), nullptr, nullptr) != count) {
        return false;
    }
    // The outputs are written only on success. The block pointer leads into the line's own
    // storage, so it is good only as long as the line and its block list stay unchanged.
    firstKey = times.front();
    lastKey = times.back();
    block = &line->mBlocks[0];
    return true;
}

} // namespace

// --- PlaybackControllerPlayTarget ---

PlaybackControllerPlayTarget::~PlaybackControllerPlayTarget() {
    // Explicit resets keep the release order independent of the order in which the members are
    // declared.
    mpController = nullptr;
    mpScene = nullptr;
    mpAgent = nullptr;
}

// --- The channel holder ---

ChannelHolder::~ChannelHolder() {
    // The controller (or whatever held the link) is gone: so is its sound.
    if (SoundSystem* system = SoundSystem::Get()) {
        // This can be reached from the scheduler itself: dropping an entry kills its held
        // controller, whose holder then lands here. The entry has already left the map by then, so
        // the stop finds no playback under that id.
        system->StopChannelWithCoda(mChannelId);
    }
}

void ChannelHolder::DescribeMeta(MetaClassBuilder<ChannelHolder>& meta) {
    meta.DefaultObjectFunctions().Member<&ChannelHolder::mChannelId>("mChannelId");
}

void RegisterSoundPlayTypes() {
    GetMetaClassDescription<ChannelHolder>();
    ChoreSoundPlay::Install();
}

int32_t SoundSystem::GetChannelForController(const PlaybackController* controller) {
    if (controller == nullptr) {
        return -1;
    }
    // Holders are appended: the last one is the latest attached.
    MetaClassDescription* type = GetMetaClassDescription<ChannelHolder>();
    // The walk doesn't end at the first match: with holders for 7 and then 12 the result is 12.
    // Without a holder it stays -1.
    int32_t id = -1;
    for (const ObjOwner::ObjData* entry = controller->GetFirstObjData(); entry != nullptr;
         entry = entry->mpNext) {
        // Object data of other types hangs in the same list, so the type is compared before the
        // cast.
        if (entry->mpType == type && entry->mpObject != nullptr) {
            id = static_cast<const ChannelHolder*>(entry->mpObject)->mChannelId;
        }
    }
    return id;
}

void SoundSystem::AttachChannel(PlaybackController* controller, int32_t id) {
    if (controller == nullptr) {
        return;
    }
    auto* holder = new ChannelHolder(id);
    char name[32];
    // Two live holders can't share an address, so several sounds under one controller get
    // different names.
    std::snprintf(name, sizeof(name), "anon%p", static_cast<void*>(holder));
    if (!controller->AddObjData(GetMetaClassDescription<ChannelHolder>(), Symbol(name), holder)) {
        // Not linked: the holder must not stop the sound it was made for.
        holder->mChannelId = -1;
        delete holder;
    }
}

// --- The main thread's part ---

namespace SoundSystemInternal {

SoundPlayResult MainThread::Play(const SoundSource& source, const PlaybackControllerPlayTarget& target) {
    SoundPlayResult result;
    const uint32_t kind = source.GetKind();
    // Refused before anything is touched: a controller given by the caller stays as it was, and
    // the result is {null, -1}.
    if (mbAudioUnavailable || kind < SoundSource::eSoundSource_Data ||
        kind > SoundSource::eSoundSource_SnapshotData) {
        return result;
    }
    Ptr<PlaybackController> controller = target.mpController;
    bool waitsForLength = false;
    // Only a controller made here takes its length and name from the source. A given one keeps its
    // own, and no length is asked for.
    if (!controller) {
        controller = Ptr<PlaybackController>(new PlaybackController());
        controller->SetLength(PlayLength(source, mpAudioThread, waitsForLength));
        if (const Symbol* name = source.GetHandle().GetObjectName()) {
            controller->mName = *name;
        }
    }
    // A contribution of 1 or more leaves the controller's; a NaN is taken as it is.
    if (!(target.mContribution >= 1.0f)) {
        // The test is negated because every comparison with NaN is false; a plain "below 1" would
        // skip it.
        controller->SetContribution(target.mContribution);
    }
    controller->mFlags |= target.mControllerFlags;
    if (target.mbLooping) {
        controller->mFlags |= PlaybackController::eFlag_Looping;
    }
    if (target.mpScene) {
        controller->SetScene(target.mpScene.Get());
    }

    SoundPlayRequest request;
    request.mSource = source;
    request.mpAgent = target.mpAgent.Get();
    request.mpController = controller;
    request.mBus = target.mBus;
    request.mPosition[0] = target.mPosition[0];
    request.mPosition[1] = target.mPosition[1];
    request.mPosition[2] = target.mPosition[2];
    request.mbPositionSet = target.mbPositionGiven;
    request.mbPositional = target.mbPositional;
    request.mbWaitsForLength = waitsForLength;

    // Scheduling comes first because it yields the id to attach. It also registers the finish
    // callbacks on the controller.
    result.mChannelId = mpScheduler->Schedule(request);
    SoundSystem::AttachChannel(controller.Get(), result.mChannelId);
    // Starting comes last, when the callbacks and the holder are in place, so that even a
    // controller of length 0 ends its playback properly.
    if (target.mbStartNow) {
        if (target.mFadeInSeconds > 0.0f) {
            controller->FadeIn(target.mFadeInSeconds, 0);
        } else {
            controller->Play();
        }
    }
    result.mpController = controller;
    return result;
}

int32_t MainThread::SchedulePlayRequest(const SoundPlayRequest& request) {
    if (mbAudioUnavailable) {
        return -1;
    }
    // Unlike Play, which forces single-channel mode, this keeps the request's ranges and flags.
    PlaybackScheduler::Entry* entry = mpScheduler->ScheduleAsGiven(request);
    // A direct request gets no holder, so GetChannelForController doesn't report its id; the
    // scheduler's callbacks still end it with its controller.
    if (!request.mbDirect) {
        SoundSystem::AttachChannel(request.mpController.Get(), entry->mId);
    }
    return entry->mId;
}

void MainThread::StopChannelWithCoda(int32_t id) {
    if (!mpScheduler) {
        return; // shutting down
    }
    // True also for a playback that has finished but whose entry remains. A stopped playback's
    // controller is held and killed only when the entry goes, after its channels have left the
    // channel map.
    if (mpScheduler->Stop(id)) {
        return;
    }
    // Playbacks and channel records draw ids from one counter, so an id unknown to the scheduler
    // can only name a channel record.
    if (ChannelRecord* record = FindChannel(id)) {
        record->Stop();
    }
}

bool MainThread::ChannelExists(int32_t id) const {
    // A finished playback still counts until RefreshAll drops its entry, which after a stop can
    // take several frames.
    return (mpScheduler && mpScheduler->Find(id) != nullptr) || FindChannel(id) != nullptr;
}

ChannelPlayback* MainThread::FindScheduledPlayback(int32_t id) const {
    PlaybackScheduler::Entry* entry = mpScheduler ? mpScheduler->Find(id) : nullptr;
    // Null for an unknown id, for a bare channel record's id and for a finished playback, so the
    // setters need no other check.
    return entry != nullptr ? entry->mpPlayback.Get() : nullptr;
}

} // namespace SoundSystemInternal

// --- SoundSystem's operations ---

SoundPlayResult SoundSystem::Play(const SoundSource& source, const PlaybackControllerPlayTarget& target) {
    return mpMainThread->Play(source, target);
}

int32_t SoundSystem::SchedulePlayRequest(const SoundPlayRequest& request) {
    return mpMainThread->SchedulePlayRequest(request);
}

void SoundSystem::StopChannelWithCoda(int32_t id) {
    mpMainThread->StopChannelWithCoda(id);
}

bool SoundSystem::ChannelExists(int32_t id) const {
    return mpMainThread->ChannelExists(id);
}

void SoundSystem::SetChannelPitch(int32_t id, float pitch) {
    if (ChannelPlayback* playback = mpMainThread->FindScheduledPlayback(id)) {
        // The channels of a playback share this request, including those that later ranges open.
        playback->mRequest.mPitch = pitch;
    }
}

void SoundSystem::SetChannelRawTime(int32_t id, float seconds) {
    if (ChannelPlayback* playback = mpMainThread->FindScheduledPlayback(id)) {
        playback->mRequest.mForcedTime = seconds;
    }
}

float SoundSystem::GetChannelRawTime(int32_t id) {
    // Checked first because the audio thread is dereferenced below. Each failure gives 0, which a
    // caller can't tell from a sound at its very start.
    if (!IsAudioAvailable()) {
        return 0.0f;
    }
    const SoundSystemInternal::MainThread::PlaybackScheduler::Entry* entry =
        mpMainThread->GetScheduler().Find(id);
    if (entry == nullptr || entry->mOpenChannels.empty()) {
        return 0.0f;
    }
    SoundMessages::ChannelOwner question;
    // The question carries the channel's id, not the playback's. With ranges 2 and 5 open, the
    // map's order picks range 2.
    question.mOwnerId = entry->mOpenChannels.begin()->second.mChannelId;
    // An entry can still record a channel that has already ended, so the record is looked up
    // before asking.
    if (mpMainThread->FindChannel(question.mOwnerId) == nullptr) {
        return 0.0f;
    }
    float seconds = 0.0f;
    if (!SoundRequest::Ask(mpAudioThread->GetRequestQueue(), mpAudioThread->GetWakeEvent(),
                           SoundMessages::kGetChannelTime, &question, sizeof(question), &seconds)) {
        return 0.0f;
    }
    return seconds;
}

void SoundSystem::SetChannelParameter(int32_t id, const Symbol& name, float value) {
    if (ChannelPlayback* playback = mpMainThread->FindScheduledPlayback(id)) {
        playback->mParameterValues[name] = value;
    }
}

void SoundSystem::SetChannelMinMaxDistance(int32_t id, float minimum, float maximum) {
    if (ChannelPlayback* playback = mpMainThread->FindScheduledPlayback(id)) {
        playback->mRequest.mMinDistance = minimum;
        playback->mRequest.mMaxDistance = maximum;
    }
}

float SoundSystem::GetVoiceLeadIn(ChoreResource* line) {
    float firstKey = 0.0f;
    float lastKey = 0.0f;
    const ChoreResource::Block* block = nullptr;
    // A first key at 0.3 in a block starting at 0.1 gives 0.2. Only the line's first block counts,
    // and a line without usable timing gives 0.
    return VoiceTiming(line, firstKey, lastKey, block) ? firstKey - block->mStartTime : 0.0f;
}

float SoundSystem::GetVoiceLeadOut(ChoreResource* line) {
    float firstKey = 0.0f;
    float lastKey = 0.0f;
    const ChoreResource::Block* block = nullptr;
    // A block ending at 2.5 with its last key at 2.1 gives 0.4.
    return VoiceTiming(line, firstKey, lastKey, block) ? block->mEndTime - lastKey : 0.0f;
}
