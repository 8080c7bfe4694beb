#include "GameEngine/Sound/Playback/PlaybackScheduler.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Scene/Scene.h"
#include "PlatformClock.h"

namespace SoundSystemInternal {

const Symbol MainThread::PlaybackScheduler::kSoundVolumeName("Sound Volume");
const Symbol MainThread::PlaybackScheduler::kChoreVolumeName("Volume - Chore");
const Symbol MainThread::PlaybackScheduler::kChoreLanguageVolumeName("Volume - Chore Language");
const Symbol MainThread::PlaybackScheduler::kChoreEffectsVolumeName("Volume - Chore Sfx");
const Symbol MainThread::PlaybackScheduler::kStopTriggerTimeName("Stop Trigger Time");
const Symbol MainThread::PlaybackScheduler::kVoiceTimingName("Voice Timing");

namespace {

using Scheduler = MainThread::PlaybackScheduler;

// A range opens once the time is this far past its start.
constexpr float kRangeStartMargin = 0.001f;
// Below this scene time scale ranges are left as they are.
constexpr float kStalledTimeScale = 0.01f;

const Symbol kTimeValueName("time");
const Symbol kContributionValueName("contribution");
const Symbol kStopTriggerName("Stop Trigger");

// The chore-volume names of an event parameter's driver: the parameter's name with these.
constexpr const char* kDriverVolumeSuffixes[3] = {" - Chore", " - Chore Language", " - Chore Sfx"};

bool IsEventSource(uint32_t kind) {
    return kind == SoundSource::eSoundSource_EventData || kind == SoundSource::eSoundSource_SnapshotData ||
           kind == SoundSource::eSoundSource_EventName;
}

// Control values of an event line that drive no event parameter.
bool IsSpecialValueName(const Symbol& name) {
    return name == kTimeValueName || name == kContributionValueName || name == kStopTriggerName ||
           name == Scheduler::kSoundVolumeName || name == Scheduler::kStopTriggerTimeName ||
           name == Scheduler::kVoiceTimingName ||
           name == Symbol(ChannelPlayback::kTrackNames[ChannelPlayback::eTrack_VolumeScale]);
}

// Walking up from controller, the first controller playing a chore: that chore's instance and
// the controller; null when none.
ChoreInst* FindPlayingChore(PlaybackController* controller, PlaybackController*& owner) {
    for (PlaybackController* c = controller; c != nullptr; c = c->mpParent.Get()) {
        if (ChoreInst* inst = c->GetObjData<ChoreInst>(Symbol(), false)) {
            owner = c;
            return inst;
        }
    }
    return nullptr;
}

// The chore's own agent's animation (the chore agent flagged kFlag_OwnAgent); null when none.
Animation* OwnAgentAnimation(ChoreInst& inst) {
    for (ChoreAgentInst* agentInst : inst.GetAgentInsts()) {
        ChoreAgent* role = agentInst != nullptr ? agentInst->GetChoreAgent() : nullptr;
        if (role != nullptr && (role->mFlags.mFlags & ChoreAgent::kFlag_OwnAgent) != 0) {
            return &agentInst->GetAnimation();
        }
    }
    return nullptr;
}

// Adds the float values of the playing chore's own agent named names (those present) to out as
// contributors evaluated at the chore controller's time.
void AddChoreVolumes(PlaybackController* controller, const Symbol* names, int32_t count,
                     std::vector<ChannelPlayback::Contributor>& out) {
    PlaybackController* owner = nullptr;
    ChoreInst* inst = FindPlayingChore(controller, owner);
    Animation* animation = inst != nullptr ? OwnAgentAnimation(*inst) : nullptr;
    if (animation == nullptr) {
        return;
    }
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    for (int32_t i = 0; i < count; ++i) {
        if (AnimationValueInterfaceBase* value = animation->FindValue(names[i], floatType, 0, 0)) {
            out.push_back({value, Ptr<PlaybackController>(owner)});
        }
    }
}

} // namespace

// --- Entry ---

Scheduler::Entry::~Entry() {
    if (PlaybackController* controller = mpCallbackController.Get()) {
        controller->mEndCallbacks.RemoveCallback(*MakeMethodDelegate(this, &Entry::OnControllerFinished));
        controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(this, &Entry::OnControllerFinished));
    }
    if (Ptr<PlaybackController> held = mpHeldController) {
        mpHeldController = nullptr;
        held->Kill();
    }
}

void Scheduler::Entry::OnControllerFinished(PlaybackController*) {
    mpScheduler->Finish(*this);
}

// --- Scheduling ---

int32_t Scheduler::Schedule(const SoundPlayRequest& request) {
    SoundPlayRequest copy = request;
    copy.mbSingleChannel = true;
    copy.mTimeRanges.clear();
    return ScheduleAsGiven(copy)->mId;
}

Scheduler::Entry* Scheduler::ScheduleAsGiven(const SoundPlayRequest& request) {
    auto owned = std::make_unique<Entry>();
    Entry& entry = *owned;
    entry.mId = mMain.TakeNextId();
    entry.mpScheduler = this;
    entry.mpPlayback = Ptr<ChannelPlayback>(new ChannelPlayback());
    SoundPlayRequest& copy = entry.mpPlayback->mRequest;
    copy = request;
    entry.mbSingleChannel = request.mbSingleChannel;
    entry.mbCutAtRangeEnd = request.mbCutAtRangeEnd;
    entry.mRanges = request.mTimeRanges;
    mEntries[entry.mId] = std::move(owned);

    if (!copy.mpSecondController) {
        copy.mpSecondController = copy.mpController;
    }
    // The end ring runs when the controller reaches its end or is killed; the done ring when it is
    // finished any way, among them by its parent's end (a chore line's controller under its
    // chore's). The first of the two finishes the playback, the second finds nothing to do.
    if (PlaybackController* controller = copy.mpController.Get()) {
        const bool end =
            controller->mEndCallbacks.AddCallback(MakeMethodDelegate(&entry, &Entry::OnControllerFinished));
        const bool done =
            controller->mDoneCallbacks.AddCallback(MakeMethodDelegate(&entry, &Entry::OnControllerFinished));
        if (end || done) {
            entry.mpCallbackController = copy.mpController;
        }
    }
    BindChoreValues(entry);
    Refresh(entry);
    return &entry;
}

void Scheduler::BindChoreValues(Entry& entry) {
    ChannelPlayback& playback = *entry.mpPlayback;
    SoundPlayRequest& request = playback.mRequest;
    playback.BindTracks();
    ChoreResource* line = request.mpChoreResource;
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    if (line != nullptr) {
        Animation& control = line->mControlAnimation;
        playback.mpContributionSource = control.FindValue(kSoundVolumeName, floatType, 0, 0);
        if (playback.mpContributionSource == nullptr) {
            playback.mpContributionSource = control.FindValue(kContributionValueName, floatType, 0, 0);
        }
    }

    const Symbol choreVolumes[2] = {kChoreVolumeName,
                                    request.mbLanguage ? kChoreLanguageVolumeName : kChoreEffectsVolumeName};
    AddChoreVolumes(request.mpController.Get(), choreVolumes, 2,
                    playback.mTracks[ChannelPlayback::eTrack_Volume].mContributors);

    if (line == nullptr || !IsEventSource(request.mSource.GetKind())) {
        return;
    }
    // Every other float curve of the line drives the event parameter of its name, scaled by the
    // chore's volumes for that parameter.
    for (const Ptr<AnimationValueInterfaceBase>& slot : line->mControlAnimation.mValues) {
        AnimationValueInterfaceBase* value = slot.Get();
        if (value == nullptr || value->GetValueClassDescription() != floatType ||
            IsSpecialValueName(value->mName)) {
            continue;
        }
        ChannelPlayback::Track driver;
        driver.mName = value->mName;
        driver.mpMainSource = value;
        Symbol names[3];
        for (int32_t i = 0; i < 3; ++i) {
            names[i] = value->mName;
            names[i].Concat(kDriverVolumeSuffixes[i]);
        }
        AddChoreVolumes(request.mpController.Get(), names, 3, driver.mContributors);
        playback.mExtraTracks.push_back(std::move(driver));
    }
}

Scheduler::Entry* Scheduler::Find(int32_t id) const {
    auto it = mEntries.find(id);
    return it != mEntries.end() ? it->second.get() : nullptr;
}

bool Scheduler::Stop(int32_t id) {
    Entry* entry = Find(id);
    if (entry == nullptr) {
        return false;
    }
    if (entry->mpPlayback) {
        entry->mpHeldController = entry->mpPlayback->mRequest.mpController;
        Finish(*entry);
    }
    return true;
}

void Scheduler::Finish(Entry& entry) {
    if (!entry.mpPlayback) {
        return;
    }
    if (PlaybackController* controller = entry.mpCallbackController.Get()) {
        controller->mEndCallbacks.RemoveCallback(*MakeMethodDelegate(&entry, &Entry::OnControllerFinished));
        controller->mDoneCallbacks.RemoveCallback(*MakeMethodDelegate(&entry, &Entry::OnControllerFinished));
        entry.mpCallbackController = nullptr;
    }
    for (const auto& open : entry.mOpenChannels) {
        if (ChannelRecord* record = mMain.FindChannel(open.second.mChannelId)) {
            if (record->GetPlayback() == entry.mpPlayback) {
                record->ReleasePlayback();
            }
            record->Stop();
        }
    }
    entry.mRanges.clear();
    if (!entry.mpHeldController) {
        entry.mOpenChannels.clear();
    }
    entry.mpPlayback = nullptr;
}

// --- The frame ---

void Scheduler::OpenRangeChannel(Entry& entry, int32_t range) {
    ChannelRecord* record = mMain.OpenChannel(entry.mpPlayback);
    Entry::OpenChannel& open = entry.mOpenChannels[range];
    open.mChannelId = record->GetId();
    open.mbUnreached = false;
}

void Scheduler::OnChannelUnreached(int32_t id) {
    // Only failed starts come here, so a walk over every entry is cheap enough.
    for (const auto& entry : mEntries) {
        for (auto& open : entry.second->mOpenChannels) {
            if (open.second.mChannelId == id) {
                open.second.mbUnreached = true;
                return;
            }
        }
    }
}

void Scheduler::Refresh(Entry& entry) {
    ChannelPlayback* playback = entry.mpPlayback.Get();
    if (playback == nullptr) {
        return;
    }
    PlaybackController* controller = playback->mRequest.mpController.Get();
    if (controller != nullptr && (controller->mFlags & PlaybackController::eFlag_MixerActive) == 0) {
        return;
    }
    if (entry.mbSingleChannel) {
        if (entry.mOpenChannels.empty()) {
            OpenRangeChannel(entry, 0);
        }
        return;
    }
    PlaybackController* second = playback->mRequest.mpSecondController.Get();
    if (second == nullptr) {
        return;
    }
    if (Scene* scene = second->GetScene()) {
        if (!scene->IsActive() || scene->GetTimeScale() <= kStalledTimeScale) {
            return;
        }
    }
    const bool paused = controller != nullptr && controller->IsPaused();
    const float t = second->mCurrentTime;
    const float c = second->mEffectiveContribution;
    for (int32_t i = 0; i < static_cast<int32_t>(entry.mRanges.size()); ++i) {
        const SoundPlayRequest::TimeRange& range = entry.mRanges[static_cast<size_t>(i)];
        // A paused controller plays no range: its channels stop and open again on resuming.
        const bool live = t >= range.mStart + kRangeStartMargin && t < range.mEnd && c > 0.0f && !paused;
        auto it = entry.mOpenChannels.find(i);
        if (live) {
            // A channel that ended on the audio thread keeps its range closed until the time
            // leaves it; one whose start never got there is tried again.
            if (it == entry.mOpenChannels.end() || it->second.mbUnreached) {
                OpenRangeChannel(entry, i);
            }
            continue;
        }
        if (it == entry.mOpenChannels.end()) {
            continue;
        }
        ChannelRecord* record = mMain.FindChannel(it->second.mChannelId);
        if (record == nullptr) {
            entry.mOpenChannels.erase(it);
        } else if (t < range.mStart || paused || (entry.mbCutAtRangeEnd && t > range.mEnd)) {
            record->Stop();
            entry.mOpenChannels.erase(it);
        }
        // Otherwise the channel plays on to its own end.
    }
}

void Scheduler::RefreshAll() {
    for (const auto& entry : mEntries) {
        Refresh(*entry.second);
    }
    DropFinished();
}

void Scheduler::DropFinished() {
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        Entry& entry = *it->second;
        bool done = !entry.mpPlayback;
        for (auto open = entry.mOpenChannels.begin(); done && open != entry.mOpenChannels.end(); ++open) {
            done = mMain.FindChannel(open->second.mChannelId) == nullptr;
        }
        if (done) {
            // Taken out of the map first: killing a held controller may reach the scheduler.
            std::unique_ptr<Entry> gone = std::move(it->second);
            it = mEntries.erase(it);
            gone.reset();
        } else {
            ++it;
        }
    }
}

} // namespace SoundSystemInternal

void SoundSystemInternal::MainThread::UpdateScheduler() {
    // The channel refresh that follows reads it once per record.
    mFrameCounter = PlatformQueryPerformanceCounter();
    mpScheduler->RefreshAll();
}
