/*
 * Turns changed module values into started, stopped and refreshed playbacks, at most once per pass
 * over the update queues. The key setters end in RaiseLevel, which links an instance on its kind's
 * queue; UpdateQueued walks the queues and Update acts on the level reached, then unlinks the
 * instance. Update hangs OnPlaybackDone on each controller it starts, and that callback or StopAll
 * takes the playback out of the array again. Queue and instance list are linked through members of
 * the instances themselves, so the destructor has to leave both.
 */
#include "GameEngine/Sound/SoundGenericPlaybackModule.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cmath>

// The links live in the instances, so queuing allocates nothing. mpFront and mpBack are both null
// exactly when mCount is 0.
struct SoundGenericPlaybackModuleBase::Queue {
    SoundGenericPlaybackModuleBase* mpFront = nullptr;
    SoundGenericPlaybackModuleBase* mpBack = nullptr;
    int32_t mCount = 0;
};

// The kind is used directly as the array index, so the enum values must stay 0 to
// kSoundPlaybackModuleKindCount - 1; a new kind needs the count raised with it.
SoundGenericPlaybackModuleBase::Queue& SoundGenericPlaybackModuleBase::QueueOf(SoundPlaybackModuleKind kind) {
    // One queue per module kind, for the process (main thread only).
    static Queue queues[kSoundPlaybackModuleKindCount];
    return queues[static_cast<int32_t>(kind)];
}

// No back pointer is kept, since instances join only at the front; the previous links let one
// leave from anywhere.
struct SoundGenericPlaybackModuleBase::InstanceList {
    SoundGenericPlaybackModuleBase* mpFirst = nullptr;
    int32_t mCount = 0;
};

SoundGenericPlaybackModuleBase::InstanceList&
SoundGenericPlaybackModuleBase::InstancesOf(SoundPlaybackModuleKind kind) {
    // One list per module kind, for the process (main thread only).
    static InstanceList lists[kSoundPlaybackModuleKindCount];
    return lists[static_cast<int32_t>(kind)];
}

int32_t SoundGenericPlaybackModuleBase::GetInstanceCount(SoundPlaybackModuleKind kind) {
    return InstancesOf(kind).mCount;
}

SoundGenericPlaybackModuleBase*
SoundGenericPlaybackModuleBase::GetFirstInstance(SoundPlaybackModuleKind kind) {
    return InstancesOf(kind).mpFirst;
}

// Only stores the agent: no callback is moved and no level is raised here.
void SoundGenericPlaybackModuleBase::BindAgent(Agent* agent) {
    mpAgent = agent;
}

SoundGenericPlaybackModuleBase::SoundGenericPlaybackModuleBase(SoundPlaybackModuleKind kind, Agent* agent,
                                                               bool loop)
    : mbLoop(loop), mKind(kind), mpAgent(agent) {
    InstanceList& instances = InstancesOf(mKind);
    mpInstanceNext = instances.mpFirst;
    if (mpInstanceNext != nullptr) {
        mpInstanceNext->mpInstancePrev = this;
    }
    instances.mpFirst = this;
    ++instances.mCount;
    // mLevel is still eLevel_None at this point, so this both queues the new instance and makes
    // its first update a full start.
    RaiseLevel(eLevel_SourceChanged);
}

const Symbol SoundGenericPlaybackModuleBase::kAudioMixSetName(
    ModulePropertyNames::GetText(ModulePropertyName::AudioMix));

// The property callbacks go first, so that no key change can queue the instance again while it is
// being taken apart. mpAgent is needed for that removal and is therefore cleared only at the end.
SoundGenericPlaybackModuleBase::~SoundGenericPlaybackModuleBase() {
    AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent.Get(), this);
    StopAll();
    Unqueue();
    mLevel = eLevel_None;
    InstanceList& instances = InstancesOf(mKind);
    if (mpInstancePrev != nullptr) {
        mpInstancePrev->mpInstanceNext = mpInstanceNext;
    } else {
        instances.mpFirst = mpInstanceNext;
    }
    if (mpInstanceNext != nullptr) {
        mpInstanceNext->mpInstancePrev = mpInstancePrev;
    }
    mpInstancePrev = nullptr;
    mpInstanceNext = nullptr;
    --instances.mCount;
    mpAgent = nullptr;
}

void SoundGenericPlaybackModuleBase::UpdateQueued(SoundSystemInternal::MainThread& main) {
    if (!main.AreEventBanksReady()) {
        return;
    }
    for (int32_t kind = 0; kind < kSoundPlaybackModuleKindCount; ++kind) {
        SoundGenericPlaybackModuleBase* instance =
            QueueOf(static_cast<SoundPlaybackModuleKind>(kind)).mpFront;
        while (instance != nullptr) {
            // Update ends in Unqueue, which nulls mpQueueNext; read afterwards, the link would end
            // the walk at the first instance.
            SoundGenericPlaybackModuleBase* next = instance->mpQueueNext;
            instance->Update(main);
            instance = next;
        }
    }
}

int32_t SoundGenericPlaybackModuleBase::GetQueuedCount(SoundPlaybackModuleKind kind) {
    return QueueOf(kind).mCount;
}

SoundGenericPlaybackModuleBase* SoundGenericPlaybackModuleBase::GetQueueFront(SoundPlaybackModuleKind kind) {
    return QueueOf(kind).mpFront;
}

// An instance that is already queued keeps its place and only its level grows. Raising 1, then 3,
// then 2 before an update links it once and leaves level 3.
void SoundGenericPlaybackModuleBase::RaiseLevel(int32_t level) {
    if (level <= mLevel) {
        return;
    }
    if (mLevel == eLevel_None) {
        Queue& queue = QueueOf(mKind);
        mpQueuePrev = queue.mpBack;
        mpQueueNext = nullptr;
        if (queue.mpBack != nullptr) {
            queue.mpBack->mpQueueNext = this;
        } else {
            queue.mpFront = this;
        }
        queue.mpBack = this;
        ++queue.mCount;
    }
    mLevel = level;
}

// The level test matters: an unqueued instance has two null links, which the code below would take
// for a sole element, emptying the queue's front and back while others are still linked.
void SoundGenericPlaybackModuleBase::Unqueue() {
    if (mLevel == eLevel_None) {
        return;
    }
    Queue& queue = QueueOf(mKind);
    if (mpQueuePrev != nullptr) {
        mpQueuePrev->mpQueueNext = mpQueueNext;
    } else {
        queue.mpFront = mpQueueNext;
    }
    if (mpQueueNext != nullptr) {
        mpQueueNext->mpQueuePrev = mpQueuePrev;
    } else {
        queue.mpBack = mpQueuePrev;
    }
    mpQueuePrev = nullptr;
    mpQueueNext = nullptr;
    --queue.mCount;
    mLevel = eLevel_None;
}

bool SoundGenericPlaybackModuleBase::SetFloatKey(float& field, float value, int32_t level) {
    // NaN compares unequal to everything, so without this test it would be stored and every
    // further NaN would count as a change.
    if (std::isnan(value) || value == field) {
        return false;
    }
    field = value;
    RaiseLevel(level);
    return true;
}

bool SoundGenericPlaybackModuleBase::SetBoolKey(bool& field, bool value, int32_t level) {
    if (value == field) {
        return false;
    }
    field = value;
    RaiseLevel(level);
    return true;
}

bool SoundGenericPlaybackModuleBase::SetHandleKey(HandleBase& field, const HandleBase& value, int32_t level) {
    if (field == value) {
        return false;
    }
    field = value;
    RaiseLevel(level);
    return true;
}

// Parentage is tested before loading, so an agent that does not inherit the mix set never causes
// it to be loaded here.
void SoundGenericPlaybackModuleBase::BindParameterKeys(const Symbol& mixSet) {
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    if (props == nullptr) {
        return;
    }
    Handle<PropertySet> mix(mixSet);
    if (!props->IsMyParent(mix, true)) {
        return;
    }
    PropertySet* mixProps = mix.EnsureLoaded() ? mix.GetObject() : nullptr;
    if (mixProps == nullptr) {
        return;
    }
    MetaClassDescription* floatType = GetMetaClassDescription<float>();
    for (const PropertySet::KeyInfo& key : mixProps->GetKeyMap()) {
        // The type test comes first, so keys of other types never enter mParameterKeys. The insert
        // fails for a key already present, which keeps a repeated call from binding a second
        // callback to it.
        if (key.mValue.GetType() != floatType || !mParameterKeys.insert(key.mKeyName).second) {
            continue;
        }
        props->AddKeyCallback(key.mKeyName,
                              MakeMethodDelegate(this, &SoundGenericPlaybackModuleBase::OnParameterChanged));
    }
}

// The value itself is not stored, because PushParameters reads the agent's properties afresh.
void SoundGenericPlaybackModuleBase::OnParameterChanged(float value) {
    if (!std::isnan(value)) {
        RaiseLevel(eLevel_Refresh);
    }
}

void SoundGenericPlaybackModuleBase::PushParameters(SoundSystemInternal::MainThread& main,
                                                    const Playback& playback) {
    PropertySet* props = AgentModuleRegistry::AgentPropsOf(mpAgent.Get());
    ChannelPlayback* scheduled = main.FindScheduledPlayback(playback.mChannelId);
    if (props == nullptr || scheduled == nullptr) {
        return;
    }
    for (const Symbol& key : mParameterKeys) {
        const float* value = props->GetKeyValue<float>(key, true);
        if (value != nullptr && !std::isnan(*value)) {
            scheduled->mParameterValues[key] = *value;
        }
    }
}

// With mbPlay set and one playback running, level 2 leaves a one-shot with two playbacks if Play
// succeeds, but a looping instance with one, as the old one is stopped first. Level 3 leaves one
// in both cases. Level 1 skips to the refresh, and with mbPlay off levels 2 and 3 stop everything
// and start nothing.
void SoundGenericPlaybackModuleBase::Update(SoundSystemInternal::MainThread& main) {
    if (!main.AreEventBanksReady()) {
        return; // keeps its place and its level
    }
    if (mLevel >= eLevel_SourceChanged) {
        StopAll();
    }
    if (mLevel >= eLevel_Restart) {
        // One-shots overlap: a non-looping instance that still plays starts one more.
        if (mbLoop || !mbPlay) {
            StopAll();
        }
        if (mbPlay) {
            const SoundSource source = GetPlaySource();
            if (source.IsPlayable()) {
                PlaybackControllerPlayTarget target;
                target.mpAgent = mpAgent;
                target.mpScene = mpAgent ? mpAgent->mpScene : Ptr<Scene>();
                target.mContribution = mVolume;
                target.mControllerFlags = PlaybackController::eFlag_NoTimeSync;
                target.mbLooping = mbLoop;
                target.mbStartNow = true;
                // Called after the common fields are filled, so a module can override any of them.
                AdjustPlayParameters(target);
                SoundPlayResult result = main.Play(source, target);
                if (PlaybackController* controller = result.mpController.Get()) {
                    // Only a playback with a controller is recorded, since the refresh below and
                    // StopAll work through it. The new entry is refreshed in this same update.
                    controller->mDoneCallbacks.AddCallback(
                        MakeMethodDelegate(this, &SoundGenericPlaybackModuleBase::OnPlaybackDone));
                    mPlaybacks.push_back({result.mpController, result.mChannelId});
                }
            }
        }
    }
    for (size_t i = 0; i < mPlaybacks.size(); ++i) {
        // A copy rather than a reference: it holds its own Ptr to the controller and does not
        // depend on the array's storage while the module's RefreshChannel runs.
        const Playback playback = mPlaybacks[i];
        RefreshChannel(main, playback);
        PlaybackController* controller = playback.mpController.Get();
        controller->SetContribution(mVolume);
        // Rewrites the loop flag on running controllers too, so a changed mbLoop reaches them
        // without a restart.
        if (mbLoop) {
            controller->mFlags |= PlaybackController::eFlag_Looping;
        } else {
            controller->mFlags &= ~uint32_t{PlaybackController::eFlag_Looping};
        }
    }
    // Must come last, because it resets mLevel, which the steps above test.
    Unqueue();
}

// Taking the callback off matters as much as the end flag: the controller can outlive this
// instance, and its end must not call back into an object that has let it go or been destroyed.
void SoundGenericPlaybackModuleBase::StopAll() {
    for (Playback& playback : mPlaybacks) {
        if (PlaybackController* controller = playback.mpController.Get()) {
            controller->mFlags |= PlaybackController::eFlag_EndReached;
            RemoveDoneCallback(controller);
        }
    }
    mPlaybacks.clear();
}

// Builds the same object and method pair that Update registered, which is how the callback to
// remove is identified.
void SoundGenericPlaybackModuleBase::RemoveDoneCallback(PlaybackController* controller) {
    controller->mDoneCallbacks.RemoveCallback(
        *MakeMethodDelegate(this, &SoundGenericPlaybackModuleBase::OnPlaybackDone));
}

// The controller is used before the erase, which drops the array's Ptr to it. The loop returns
// straight after erasing, as the indices behind that entry have shifted.
void SoundGenericPlaybackModuleBase::OnPlaybackDone(PlaybackController* controller) {
    RemoveDoneCallback(controller);
    for (size_t i = 0; i < mPlaybacks.size(); ++i) {
        if (mPlaybacks[i].mpController.Get() == controller) {
            mPlaybacks.erase(mPlaybacks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}
