/*
 * Runs an ambience as a set of independent timers, one for each event context. Start makes an
 * element per context; Tick counts the elements down and, when one runs out, draws whether its
 * event plays or falls silent and for how long. The sounds are separate channels of the audio
 * thread, kept here by id and looked up again at each use, so one that has gone is simply not
 * found. Stopping, volume and pause must therefore be passed on by hand. Elements point into the
 * context list's array, so that array must not change while they exist.
 */
#include "Sound/Channels/AmbienceChannel.h"

#include "Sound/Channels/EventChannel.h"
#include "Sound/SoundGuidMaps.h"
#include "Sound/SoundMessages.h"

namespace SoundSystemInternal {

namespace {

// 2^32 is exact in single precision. Draws close to the top round up to it, so draw / kTwoTo32 can
// reach 1.0 itself.
constexpr float kTwoTo32 = 4294967296.0f;

// A child in a state not named here is not re-used: Tick makes a new one in its place.
bool IsLive(int32_t state) {
    return state == AudioThread::Channel::kCreated || state == AudioThread::Channel::kPreparing ||
           state == AudioThread::Channel::kLoading || state == AudioThread::Channel::kPlaying ||
           state == AudioThread::Channel::kSuspended;
}

} // namespace

AudioThread::AmbienceChannel::AmbienceChannel(AudioThread* audio, int32_t id, const ChannelParams& params,
                                              const Ptr<SoundAmbienceContextList>& contexts,
                                              const Symbol& definition)
    : Channel(audio, id, kKindAmbience, params, definition), mpContexts(contexts) {
    // Set whatever the caller passed. Children get the flag too, because Tick copies mParams into
    // their start message.
    mParams.mbLooping = 1;
}

AudioThread::AmbienceChannel::~AmbienceChannel() {
    // The audio thread's maps own the children, so without this they would play on after the
    // ambience is gone.
    if (!mpAudio->IsShuttingDown()) {
        StopChildren(false);
    }
}

void AudioThread::AmbienceChannel::StopChild(Channel* child, bool immediate) {
    child->RequestStop();
    if (immediate) {
        child->Stop(true);
    }
}

// Elements without a child, or whose child has gone, give null here and are passed over. The ids
// stay in the elements, so IsPlaying can still wait for children that are fading out.
void AudioThread::AmbienceChannel::StopChildren(bool immediate) {
    for (const Element& element : mElements) {
        if (Channel* child = mpAudio->FindChannelById(element.mChildId)) {
            StopChild(child, immediate);
        }
    }
}

void AudioThread::AmbienceChannel::Stop(bool immediate) {
    StopChildren(immediate);
}

// The clone gets its own copy of the contexts and a fresh id. Elements are not copied: their
// pointers lead into this channel's list, and the clone's Start builds new ones.
Ptr<AudioThread::Channel> AudioThread::AmbienceChannel::Clone() {
    Ptr<SoundAmbienceContextList> copy(new SoundAmbienceContextList());
    if (mpContexts) {
        copy->mContexts = mpContexts->mContexts;
    }
    return Ptr<Channel>(new AmbienceChannel(mpAudio, mpAudio->AllocateChannelId(), mParams, copy, mResource));
}

// Can be called again without harm: a context is recognised by its address, and one that already
// has an element keeps its countdown and child. A new element's countdown is 0, so its first draw
// comes with the next unpaused tick.
bool AudioThread::AmbienceChannel::Start(float) {
    if (!mpContexts) {
        return true;
    }
    const int32_t count = mpContexts->mContexts.GetSize();
    for (int32_t i = 0; i < count; ++i) {
        const SoundAmbienceEventContext* context = &mpContexts->mContexts[i];
        bool present = false;
        for (const Element& element : mElements) {
            present = present || element.mpContext == context;
        }
        if (!present) {
            Element element;
            element.mpContext = context;
            mElements.push_back(element);
        }
    }
    return true;
}

void AudioThread::AmbienceChannel::Release() {
    if (!mpAudio->IsShuttingDown()) {
        StopChildren(false);
    }
}

AudioThread::Channel* AudioThread::AmbienceChannel::FindChild(const Element& element) const {
    Channel* child = element.mChildId >= 0 ? mpAudio->FindChannelById(element.mChildId) : nullptr;
    return child != nullptr && child->GetKind() == kKindEvent && IsLive(child->GetState()) ? child : nullptr;
}

// With 2 to 6 and a draw of 2^31 the fraction is 0.5 and the result 4. Equal bounds give that
// value but still use up one draw.
float AudioThread::AmbienceChannel::RandomIn(float minimum, float maximum) {
    const uint32_t r = mpAudio->GetRandom().Next();
    return minimum + (static_cast<float>(r) / kTwoTo32) * (maximum - minimum);
}

void AudioThread::AmbienceChannel::Tick(float dt) {
    // Countdowns stand still during a pause, so no element comes due at the moment of resuming.
    if (IsPaused()) {
        return;
    }
    for (Element& element : mElements) {
        // Time past zero is not carried over: a countdown of 0.01 less a dt of 0.03 leaves -0.02,
        // which the next interval then replaces. An element thus decides at most once a tick.
        element.mCountdown -= dt;
        if (element.mCountdown > 0.0f) {
            continue;
        }
        const SoundAmbienceEventContext& context = *element.mpContext;
        Channel* child = nullptr;
        if (element.mChildId >= 0) {
            if (Channel* found = mpAudio->FindChannelById(element.mChildId)) {
                if (found->GetKind() != kKindEvent) {
                    StopChild(found, false);
                } else if (IsLive(found->GetState())) {
                    child = found;
                }
            }
        }
        // With a play chance of 25, a draw of 2^30 gives exactly 25 and plays, while 2^31 gives 50
        // and is silent.
        const uint32_t draw = mpAudio->GetRandom().Next();
        // Single precision: the largest draw gives exactly 100, which still plays at 100.
        if (static_cast<float>(draw) * (100.0f / kTwoTo32) > context.mPlayChance) {
            if (child != nullptr) {
                StopChild(child, false);
            }
            // Forgetting the id makes the next play start a new child instead of re-fading the one
            // now stopping.
            element.mChildId = -1;
            element.mCountdown = RandomIn(context.mSilentTimeRange.min, context.mSilentTimeRange.max);
            continue;
        }
        element.mVolumedB = RandomIn(context.mVolumeRangedB.min, context.mVolumeRangedB.max);
        if (child != nullptr) {
            // A child still live is not restarted: it glides from its present level to the new
            // one, and its fade id is handed back in so that the same fade is re-used.
            const float fade = RandomIn(context.mVolumeFadeTimeRange.min, context.mVolumeFadeTimeRange.max);
            element.mFadeId = child->SetFade(element.mFadeId, element.mVolumedB, fade);
        } else if (!mbStopRequested) {
            // Reached only while no stop is requested; otherwise new children would keep a stopped
            // ambience playing.
            SoundMessages::StartEventChannel message;
            message.mParams = mParams;
            // A child has no owner to report to, and starts its event from the beginning.
            message.mParams.mOwnerId = -1;
            message.mParams.mbNotifyStart = 0;
            message.mParams.mTime = 0.0f;
            message.mOwnerId = -1;
            message.mEvent = context.mEventname.mEventGuid;
            message.mEventType = SoundMessages::StartEventChannel::kEvent;
            element.mChildId = mpAudio->CreateEventChannel(message);
            // A child made during the audio thread's channel walk is still in the pending map,
            // which this lookup searches as well.
            child = mpAudio->FindChannelById(element.mChildId);
            if (child != nullptr) {
                // A fade of zero length puts the new child at its drawn level at once.
                element.mFadeId = child->SetFade(-1, element.mVolumedB, 0.0f);
            }
        }
        // Runs for new and re-faded children alike, so each play varies the parameters. The kind
        // test is what permits the cast below.
        if (child != nullptr && child->GetKind() == kKindEvent) {
            SoundEvents::EventDescription* description = static_cast<EventChannel*>(child)->GetDescription();
            int32_t count = 0;
            if (description != nullptr && description->getParameterCount(&count) == SoundCore::Result::Ok) {
                for (int32_t i = 0; i < count; ++i) {
                    SoundEvents::ParameterDescription parameter;
                    if (description->getParameterByIndex(i, &parameter) != SoundCore::Result::Ok ||
                        parameter.mName == nullptr ||
                        parameter.mType != SoundEvents::ParameterType::GameControlled ||
                        SoundGuidMaps::IsReservedParameterName(Symbol(parameter.mName))) {
                        continue;
                    }
                    // Each parameter has its own draw: a range of 0 to 10 with 2^30 gives 2.5.
                    const uint32_t r = mpAudio->GetRandom().Next();
                    child->SetParameter(Symbol(parameter.mName),
                                        parameter.mMinimum + (parameter.mMaximum - parameter.mMinimum) *
                                                                 static_cast<float>(r) / kTwoTo32);
                }
            }
        }
        element.mCountdown = RandomIn(context.mPlayTimeRange.min, context.mPlayTimeRange.max);
    }
}

void AudioThread::AmbienceChannel::ApplyVolume(float volume) {
    for (const Element& element : mElements) {
        if (Channel* child = mpAudio->FindChannelById(element.mChildId)) {
            child->SetVolume(volume);
        }
    }
}

void AudioThread::AmbienceChannel::ApplyPaused(bool paused) {
    for (const Element& element : mElements) {
        if (Channel* child = mpAudio->FindChannelById(element.mChildId)) {
            child->SetPaused(paused);
        }
    }
}

// A stopped ambience still counts as playing while one of its children does, which keeps it from
// ending before their fade-outs.
bool AudioThread::AmbienceChannel::IsPlaying() {
    if (IsLive(mState)) {
        return true;
    }
    for (const Element& element : mElements) {
        Channel* child = mpAudio->FindChannelById(element.mChildId);
        if (child != nullptr && child->IsPlayingNow()) {
            return true;
        }
    }
    return false;
}

} // namespace SoundSystemInternal
