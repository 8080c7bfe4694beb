/*
 * Adds to an event channel the sound that its programmer instrument asks for. PrepareSound obtains
 * it at construction and on Resume, either by opening an audio-table entry or by asking the sound
 * loader for a voice file. Both can still be opening afterwards, so Prepare, CheckLoad and
 * IsLoading follow the progress and IsReady tells when the line can start. Once it plays, the
 * sound is found again by the marker that OnEvent put on it, which lets position queries and seeks
 * act on the audio itself.
 */
#include "Sound/Channels/EventDialogChannel.h"

#include "Sound/SoundMessages.h"
#include "Sound/SoundWaveMaps.h"

namespace SoundSystemInternal {

namespace {

using SoundCore::Result;

// Sounds of the audio table open like the loader's: on the file thread, playable in 2D.
constexpr uint32_t kTableSoundMode =
    SoundCore::kModeLoopOff | SoundCore::kMode2D | SoundCore::kModeNonBlocking;

// Depth first: sub-groups before channels, each in index order.
SoundCore::Channel FindMarked(SoundCore::ChannelGroup* group, void* marker) {
    // Used for the groups first and then, overwritten, for the channels of this same group.
    int32_t count = 0;
    if (group->getNumGroups(&count) == Result::Ok) {
        for (int32_t i = 0; i < count; ++i) {
            SoundCore::ChannelGroup* child = nullptr;
            if (group->getGroup(i, &child) == Result::Ok && child != nullptr) {
                const SoundCore::Channel found = FindMarked(child, marker);
                // An invalid handle means the child's whole subtree held no match, and the search
                // goes on with the next child.
                if (found.isValid()) {
                    return found;
                }
            }
        }
    }
    if (group->getNumChannels(&count) == Result::Ok) {
        for (int32_t i = 0; i < count; ++i) {
            SoundCore::Channel channel;
            SoundCore::Sound* sound = nullptr;
            void* data = nullptr;
            // A query that fails, or a channel without a sound, skips that channel only. The
            // comparison is by address, so a sound with other user data cannot match by its
            // contents.
            if (group->getChannel(i, &channel) == Result::Ok &&
                channel.getCurrentSound(&sound) == Result::Ok && sound != nullptr &&
                sound->getUserData(&data) == Result::Ok && data == marker) {
                return channel;
            }
        }
    }
    // A default handle is invalid, which callers test with isValid().
    return SoundCore::Channel();
}

} // namespace

AudioThread::EventDialogChannel::EventDialogChannel(AudioThread* audio, int32_t id,
                                                    const SoundMessages::StartEventChannel& message)
    : EventChannel(audio, id, message.mParams, message.mEvent) {
    // OnEvent hands out a sound only to channels of this kind.
    mKind = kKindDialog;
    mVoiceKey = SoundLoaderKey{message.mVoiceFile, message.mVoiceLocation, false};
    mWaveOwner = message.mOwnerKey;
    mWaveName = message.mWaveKey;
    mLength = message.mWaveLength;
    // The file name stays empty when the wave maps or the entry are missing; PrepareSound then
    // turns to the voice file.
    if (!mWaveName.IsEmpty() && audio->GetWaveMaps() != nullptr) {
        if (const SoundBankWaveMapEntry* entry = audio->GetWaveMaps()->FindEntry(mWaveOwner, mWaveName)) {
            mWaveFileName = entry->strFileName;
        }
    }
    // Runs last because it reads the voice key and the file name set above.
    PrepareSound();
}

AudioThread::EventDialogChannel::~EventDialogChannel() {
    // The instance goes first: it must not play the sound while it is released.
    EventChannel::Release();
    ReleaseSound();
}

// Packs the line back into a start message so that the copy runs through the same constructor. It
// looks up its wave-map entry again and obtains its own audio instead of sharing mpSound.
Ptr<AudioThread::Channel> AudioThread::EventDialogChannel::Clone() {
    SoundMessages::StartEventChannel message;
    message.mOwnerId = mParams.mOwnerId;
    message.mEvent = mResource;
    message.mParams = mParams;
    message.mEventType = SoundMessages::StartEventChannel::kDialog;
    message.mVoiceFile = mVoiceKey.mName;
    message.mVoiceLocation = mVoiceKey.mLocation;
    message.mOwnerKey = mWaveOwner;
    message.mWaveKey = mWaveName;
    message.mWaveLength = mLength;
    return Ptr<Channel>(new EventDialogChannel(mpAudio, mpAudio->AllocateChannelId(), message));
}

// Tries one source only: a table entry that cannot be opened fails the line and does not fall back
// to the voice file. Having neither source fails it too.
void AudioThread::EventDialogChannel::PrepareSound() {
    SoundEvents::System* studio = mpAudio->GetStudioSystem();
    SoundCore::System* core = mpAudio->GetCoreSystem();
    if (!mWaveFileName.empty()) {
        SoundEvents::SoundInfo info;
        mpSound = nullptr;
        if (studio == nullptr || core == nullptr ||
            studio->getSoundInfo(mWaveFileName.c_str(), &info) != Result::Ok || info.mName == nullptr) {
            mbFailed = true;
            return;
        }
        // Non-blocking, so success here means that opening has begun. Errors that turn up later
        // are found by CheckLoad through the open state.
        if (core->createSound(info.mName, info.mMode | kTableSoundMode, &mpSound) != Result::Ok ||
            mpSound == nullptr) {
            if (mpSound != nullptr) {
                mpSound->release();
            }
            mpSound = nullptr;
            mbFailed = true;
        }
        return;
    }
    if (IsFileKeyed()) {
        SoundLoader& loader = mpAudio->GetLoader();
        loader.Request(mVoiceKey, SoundLoader::kModeMemory, 0, 0.0f, -1.0f, -1);
        // Is null while the loader is still at work; Prepare fetches the pointer again.
        mpSound = loader.GetPlayable(mVoiceKey, false);
        return;
    }
    mbFailed = true;
}

void AudioThread::EventDialogChannel::ReleaseSound() {
    if (IsFileKeyed()) {
        mpAudio->GetLoader().Release(mVoiceKey, true);
    } else if (mpSound != nullptr) {
        mpSound->release();
    }
    mpSound = nullptr;
}

// Walks the groups on every call and keeps no handle, as the layer's channel exists only while the
// instrument plays.
SoundCore::Channel AudioThread::EventDialogChannel::FindSoundChannel() const {
    SoundCore::ChannelGroup* group = nullptr;
    if (mpSound == nullptr || !HasValidInstance() || mpInstance->getChannelGroup(&group) != Result::Ok ||
        group == nullptr) {
        return SoundCore::Channel();
    }
    return FindMarked(group, ProgrammerSoundMarker());
}

// Prefers the place in the audio over the event's timeline, which serves before the sound starts
// and after it ends.
float AudioThread::EventDialogChannel::GetPosition() {
    const SoundCore::Channel channel = FindSoundChannel();
    uint32_t ms = 0;
    if (channel.isValid() && channel.getPosition(&ms, SoundCore::TimeUnit::Ms) == Result::Ok) {
        return static_cast<float>(ms) * 0.001f;
    }
    return EventChannel::GetPosition();
}

void AudioThread::EventDialogChannel::Suspend() {
    // The base drops the callback guard, so from here on no callback can pick up the sound that is
    // let go next.
    EventChannel::Suspend();
    ReleaseSound();
}

void AudioThread::EventDialogChannel::Resume() {
    // The event first: a line whose audio cannot be had again stays failed.
    EventChannel::Resume();
    PrepareSound();
}

void AudioThread::EventDialogChannel::Prepare() {
    // A table sound was fetched in PrepareSound and has its length from the wave map, so nothing
    // is left to do for it.
    if (!IsFileKeyed()) {
        return;
    }
    mpSound = mpAudio->GetLoader().GetPlayable(mVoiceKey, false);
    if (mpSound != nullptr) {
        mLength = SoundLengthSeconds(mpSound);
        // The loader opens every sound looping (its channels choose); a line plays once, and the
        // programmer instrument plays the sound as it is set.
        uint32_t mode = 0;
        if (mpSound->getMode(&mode) == Result::Ok) {
            mpSound->setMode((mode & ~SoundCore::kModeLoopNormal) | SoundCore::kModeLoopOff);
        }
    }
}

// Needs the pointer as well as the finished load: a voice file that has opened still has to be
// fetched by Prepare.
bool AudioThread::EventDialogChannel::IsReady() {
    return mpSound != nullptr && !IsLoading();
}

void AudioThread::EventDialogChannel::CheckLoad() {
    if (IsFileKeyed()) {
        // A voice file the loader could not open fails the line instead of loading for ever;
        // one it ran out of memory for is asked for again.
        SoundLoader& loader = mpAudio->GetLoader();
        if (loader.IsFailed(mVoiceKey)) {
            mbFailed = true;
        } else if (loader.IsNotLoaded(mVoiceKey)) {
            loader.Request(mVoiceKey, SoundLoader::kModeMemory, 0, 0.0f, -1.0f, -1);
        }
        return;
    }
    // Starts as Error, so a line without any sound fails as well.
    SoundCore::OpenState state = SoundCore::OpenState::Error;
    if (mpSound != nullptr) {
        mpSound->getOpenState(&state);
    }
    if (state == SoundCore::OpenState::Error) {
        mbFailed = true;
    }
}

bool AudioThread::EventDialogChannel::IsLoading() {
    // A suspended line has given its audio back and counts as loading until Resume.
    if (mbSuspended) {
        return true;
    }
    if (IsFileKeyed()) {
        // The loader is asked directly, since mpSound may lag behind until the next Prepare.
        return mpAudio->GetLoader().GetPlayable(mVoiceKey, false) == nullptr;
    }
    SoundCore::OpenState state = SoundCore::OpenState::Error;
    return mpSound != nullptr && mpSound->getOpenState(&state) == Result::Ok &&
           state == SoundCore::OpenState::Loading;
}

void AudioThread::EventDialogChannel::SetPosition(float seconds) {
    // The event's timeline and the audio inside it are separate positions, so both are moved.
    // Before the instrument plays there is no layer channel and the timeline alone is set.
    EventChannel::SetPosition(seconds);
    const SoundCore::Channel channel = FindSoundChannel();
    if (channel.isValid()) {
        SoundCore::Channel copy = channel;
        copy.setPosition(static_cast<uint32_t>(seconds * 1000.0f), SoundCore::TimeUnit::Ms);
    }
}

bool AudioThread::EventDialogChannel::IsPlaying() {
    SoundEvents::PlaybackState state = SoundEvents::PlaybackState::Stopped;
    return mpInstance != nullptr && mpInstance->getPlaybackState(&state) == Result::Ok &&
           state != SoundEvents::PlaybackState::Stopped;
}

} // namespace SoundSystemInternal
