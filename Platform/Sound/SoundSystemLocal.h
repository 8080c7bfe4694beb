// SoundSystemLocal: the working state behind SoundCore::System: sounds and the file thread
// that opens them, the channel table, the group tree, effects, the listener and the reverb,
// and the block mixer. The event system drives it through a block hook and delayed starts.
//
// Invariants: a channel slot is active exactly while its handle's generation matches; a sound
// that channels play outlives them (its release stops them first); every object here lives in
// the sound pool.
//
// Threads: every public call takes mLock; the mixer takes it once per block. The file thread
// opens files without it and publishes each finished open under it. Callbacks are collected
// under the lock and run by update after it is let go, so a callback may call the system. The
// output's pull function only copies from the block ring (no lock, no allocation, no file).
#pragma once

#include "AudioOutput.h"
#include "SoundCore.h"
#include "SoundDecoder.h"
#include "SoundFilters.h"
#include "SoundMemory.h"
#include "SoundReverb.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

template <typename T>
using SoundVector = std::vector<T, SoundMemory::Allocator<T>>;

// Erases the one occurrence of item, searched from the back, where the newest entries are:
// groups made together are released together, newest first, in constant time each.
template <typename T>
bool SoundEraseOne(SoundVector<T>& list, const T& item) {
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i] == item) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

class SoundSystemLocal;
class DspLocal;

class SoundLocal final : public SoundCore::Sound {
public:
    SoundSystemLocal* mpSystem = nullptr;
    uint32_t mMode = 0;
    SoundCore::OpenState mState = SoundCore::OpenState::Loading;
    SoundCore::Result mOpenResult = SoundCore::Result::Ok;
    char* mpName = nullptr;     // pool copy, freed after the open
    uint8_t* mpBytes = nullptr; // the file's bytes, one block of the size the hook gave
    uint64_t mByteCount = 0;
    SoundFormatInfo mInfo;
    void* mpUserData = nullptr;
    // Streams keep no bytes: each channel reads ahead through its own feed.
    bool mbStream = false;
    bool mbUserStream = false;
    SoundCore::UserStreamInfo mUserStream;
    Sound::OpenCallback mOpenCallback = nullptr;
    void* mpOpenUser = nullptr;
    // Feeds in the system's list that read this sound, and whether the sound was released
    // while some were (both under the file lock). A released sound stays allocated until the
    // filler drops its last feed: the filler reads the sound with no lock held.
    uint32_t mFeedCount = 0;
    bool mbReleased = false;
};

class GroupLocal final : public SoundCore::ChannelGroup {
public:
    SoundSystemLocal* mpSystem = nullptr;
    GroupLocal* mpParent = nullptr;
    SoundVector<GroupLocal*> mChildren;
    float mVolume = 1.0f;
    bool mbPaused = false;
    bool mbMute = false;
    // The group's effect chain, run over the mix of everything below the group; while it has
    // effects the group mixes into mpSubmix (one block of stereo, made with the first effect).
    DspLocal* mEffects[8] = {};
    int32_t mEffectCount = 0;
    float* mpSubmix = nullptr;
};

class DspLocal final : public SoundCore::Dsp {
public:
    SoundSystemLocal* mpSystem = nullptr;
    SoundEffect mEffect;
    uint32_t mChannelHandle = 0;   // the channel it is attached to, 0 when none
    GroupLocal* mpGroup = nullptr; // or the group it is attached to
};

// The read-ahead of one streaming channel: the file thread (or render's thread) decodes the
// file through the hooks, or asks a user stream's callback, into a ring the mixer takes from.
// Threads: one filler at a time (the system's feed-service lock); the ring's counters and the
// position request are the only state the mixer shares with it (written is the filler's,
// taken the mixer's). The channel sets mbStop when it ends; the filler then frees the feed.
struct SoundStreamFeed {
    static constexpr uint32_t kRingFrames = 16384; // a power of two
    SoundLocal* mpSound = nullptr;
    uint32_t mChannelHandle = 0;
    uint32_t mChannels = 0;
    float* mpRing = nullptr; // kRingFrames * mChannels
    std::atomic<uint64_t> mWritten{0};
    std::atomic<uint64_t> mTaken{0};
    std::atomic<bool> mbEnded{false};
    std::atomic<bool> mbStop{false};
    // A new position: the channel asks (request frame, then the count), the filler serves it
    // and marks where the frames from there begin in the ring.
    std::atomic<uint64_t> mSeekFrame{0};
    std::atomic<uint32_t> mSeekAsked{0};
    std::atomic<uint32_t> mSeekServed{0};
    std::atomic<uint64_t> mSeekMark{0};
    SoundCore::FileHooks mHooks; // the hooks the file was opened with
    // Held by the filler around each call into a user stream's callbacks, which it makes only
    // while mbStop is clear; releasing the sound sets mbStop and then takes this once, so no
    // callback runs after the release returns. Callbacks must not call into the system.
    std::mutex mCallbackLock;
    // The filling side's state.
    bool mbOpened = false;
    void* mpFile = nullptr;
    SoundByteSource* mpSource = nullptr;
    SoundDecoder* mpDecoder = nullptr;
    uint64_t mSourceFrame = 0; // next frame of the file (or the user buffer) to decode
    float* mpChunk = nullptr;  // one chunk of decoded frames
    uint8_t* mpUserBytes = nullptr;
};

class SoundSystemLocal final : public SoundCore::System {
public:
    using Result = SoundCore::Result;
    // Runs under the lock before each block is mixed (the event system's timelines).
    using BlockHook = void (*)(void* user, uint32_t frames);

    SoundSystemLocal();
    ~SoundSystemLocal();

    static SoundSystemLocal* From(System* system) { return static_cast<SoundSystemLocal*>(system); }
    static const SoundSystemLocal* From(const System* system) {
        return static_cast<const SoundSystemLocal*>(system);
    }

    Result Init(int32_t maxChannels, uint32_t flags, uint32_t blockFrames);
    Result Release();
    Result Update();
    Result Render(float* out, uint32_t frames);

    Result CreateSound(const char* name, uint32_t mode, SoundCore::Sound** sound,
                       SoundCore::Sound::OpenCallback cb, void* user);
    Result CreateUserStream(const SoundCore::UserStreamInfo& info, uint32_t mode, SoundCore::Sound** sound);
    Result ReleaseSound(SoundLocal* sound);
    // Plays sound into group, starting delayFrames into the next block (events' sample-exact
    // starts); paused or not.
    Result PlaySoundDelayed(SoundLocal* sound, GroupLocal* group, bool paused, uint32_t delayFrames,
                            SoundCore::Channel* channel);
    // Ends the channel now (its end callback follows in update).
    Result StopChannel(uint32_t handle);
    Result CreateGroup(GroupLocal** group);
    Result ReleaseGroup(GroupLocal* group);
    Result CreateDsp(SoundCore::DspType type, SoundCore::Dsp** dsp);
    Result ReleaseDsp(DspLocal* dsp);
    // A group's effect chain (ChannelGroup::addDsp, removeDsp).
    Result AddGroupDsp(GroupLocal* group, int32_t index, DspLocal* dsp);
    Result RemoveGroupDsp(GroupLocal* group, DspLocal* dsp);

    // Channel access under the lock: fn(slot) for a live handle, else InvalidHandle.
    struct ChannelSlot;
    template <typename Fn>
    Result WithChannel(uint32_t handle, Fn fn);
    template <typename Fn>
    Result WithChannelConst(uint32_t handle, Fn fn) const {
        return const_cast<SoundSystemLocal*>(this)->WithChannel(handle, fn);
    }

    std::recursive_mutex& Lock() const { return mLock; }
    void SetBlockHook(BlockHook hook, void* user) {
        mBlockHook = hook;
        mpBlockHookUser = user;
    }
    GroupLocal* Master() { return mpMaster; }
    SoundCore::Channel MakeChannel(uint32_t handle) {
        SoundCore::Channel channel;
        if (handle != 0) {
            SetChannelFields(channel, this, handle);
        }
        return channel;
    }
    static void SetChannelFields(SoundCore::Channel& channel, System* system, uint32_t handle);
    static uint32_t ChannelHandle(const SoundCore::Channel& channel);
    const SoundCore::FileHooks& Hooks() const { return mHooks; }
    const SoundCore::Vector3& ListenerPosition() const { return mListenerPosition; }
    uint64_t MixedFrames() const { return mMixedFrames; }
    uint32_t BlockFrames() const { return mBlockFrames; }

    // Public call bodies (under the lock).
    Result SetFileSystem(const SoundCore::FileHooks* hooks);
    Result SetCallback(Callback callback, uint32_t mask, void* user);
    Result GetNumDrivers(int32_t* count) const;
    Result SetDriver(int32_t driver);
    Result SetSuspended(bool suspended);
    Result GetChannelsPlaying(int32_t* count) const;
    Result GetChannel(int32_t index, SoundCore::Channel* channel) const;
    Result SetReverb(const SoundCore::ReverbProperties& properties);
    Result GetReverb(SoundCore::ReverbProperties* properties) const;
    Result SetListener(const SoundCore::Vector3* position, const SoundCore::Vector3* velocity,
                       const SoundCore::Vector3* forward, const SoundCore::Vector3* up);

    struct ChannelSlot {
        uint16_t mGeneration = 1;
        bool mbActive = false;
        SoundLocal* mpSound = nullptr;
        SoundDecoder* mpDecoder = nullptr;
        SoundMemorySource mSource{nullptr, 0};
        GroupLocal* mpGroup = nullptr;
        float mVolume = 1.0f;
        float mPitch = 1.0f;
        float mPan = 0.0f;
        bool mbPaused = false;
        bool mbMute = false;
        uint32_t mMode = 0;
        int32_t mLoopCount = -1;
        uint64_t mLoopStart = 0;
        uint64_t mLoopEnd = 0; // inclusive
        // Decoding and resampling: the source frames around the read point (stereo-folded),
        // where the next decoded frame comes from, and the fraction between A and B.
        float* mpDecodeBuffer = nullptr; // kDecodeFrames * the file's channels
        uint32_t mDecodeCount = 0;
        uint32_t mDecodeIndex = 0;
        uint64_t mNextFrame = 0; // source frame index of the next frame NextFrame returns
        uint64_t mFrameA = 0;    // source frame index of A
        uint64_t mFrameB = 0;
        float mA[2] = {};
        float mB[2] = {};
        bool mbHaveA = false;
        bool mbHaveB = false;
        bool mbSyncDue = false; // A changed: its sync points fire when it is heard
        double mFraction = 0.0;
        uint32_t mStartDelay = 0;
        bool mbStarted = false; // the first block ran: gains ramp from here on
        float mGain[2] = {};
        float mReverbGain = 0.0f;
        float mReverbSend = 1.0f;
        SoundCore::Vector3 mPosition;
        SoundCore::Vector3 mVelocity;
        float mMinDistance = 1.0f;
        float mMaxDistance = 10000.0f;
        SoundStreamFeed* mpFeed = nullptr; // streams only
        uint32_t mFeedSeek = 0;            // the last position this channel asked of its feed
        bool mbFeedSeekApplied = true;
        DspLocal* mEffects[8] = {};
        int32_t mEffectCount = 0;
        SoundCore::Channel::Callback mCallback = nullptr;
        void* mpCallbackUser = nullptr;
        void* mpUserData = nullptr;
    };
    static constexpr uint32_t kDecodeFrames = 1024;

private:
    friend class SoundCore::Channel;
    struct PendingCallback {
        enum Kind : uint8_t { kChannel, kOpen, kSystem } mKind = kChannel;
        uint32_t mHandle = 0;
        SoundCore::Channel::Callback mChannelCallback = nullptr;
        void* mpUser = nullptr;
        int32_t mType = 0;
        int32_t mData = 0;
        SoundLocal* mpSound = nullptr;
    };

    void OpenOnThisThread(SoundLocal* sound);
    // Fills every feed's ring as far as it goes: the file thread while an output pulls the mix,
    // else render before each block (so that renders do not depend on the file thread). A
    // system without an output device renders like one made with kInitNoOutput: its streams are
    // read in render's thread, never on the file thread's clock.
    void ServiceFeeds();
    void ServiceFeed(SoundStreamFeed* feed);
    void FreeFeed(SoundStreamFeed* feed);
    // Frees a listed feed already taken out of mFeeds, and its sound when the sound was released
    // and this was its last feed. Under the file lock, with no filler using the feed.
    void DropFeed(SoundStreamFeed* feed);
    // Frees the sound's blocks and the sound.
    static void FreeSound(SoundLocal* sound);
    void FileThreadMain();
    void MixBlock(float* out, uint32_t frames);
    void MixChannel(ChannelSlot& slot, uint32_t index, float* out, float* send, uint32_t frames);
    // Resamples a 1- or 2-channel source without sync points into frames [delay, frames) of
    // sink (SoundSystemLocal.cpp) at step source frames per output frame; returns the first
    // frame not produced and sets *ended when the source ran out.
    template <typename Sink>
    uint32_t ResampleChannel(ChannelSlot& slot, uint32_t index, Sink& sink, uint32_t delay, uint32_t frames,
                             double step, bool* ended);
    bool NextSourceFrame(ChannelSlot& slot, uint32_t index, float* frame, uint64_t* frameIndex);
    void EndChannel(ChannelSlot& slot, uint32_t index, bool callback);
    // Queues the sync-point callbacks of the source frame now being played.
    void FireSyncPoints(ChannelSlot& slot, uint32_t index, uint64_t frameIndex);
    void GroupGain(const GroupLocal* group, float* gain, bool* paused) const;
    // Where what plays in group is mixed: the submix of the nearest group (itself or above)
    // with effects, else out.
    static float* MixTarget(GroupLocal* group, float* out);
    // Runs the effects of every group with effects below and at group, deepest first, each
    // adding its processed submix into its own target.
    void FinishSubmixes(GroupLocal* group, float* out, uint32_t frames, int32_t depth);
    void Push(const PendingCallback& callback);
    static void PullFromRing(void* user, float* out, uint32_t frames);
    void MixThreadMain();
    void StopOutput();
    Result StartOutput(int32_t driver);

    mutable std::recursive_mutex mLock;
    bool mbInitialised = false;
    uint32_t mFlags = 0;
    uint32_t mBlockFrames = 1024;
    int32_t mMaxChannels = 0;
    SoundCore::FileHooks mHooks;
    Callback mSystemCallback = nullptr;
    uint32_t mSystemCallbackMask = 0;
    void* mpSystemCallbackUser = nullptr;
    bool mbSuspended = false;
    bool mbDeviceLostReported = false;
    GroupLocal* mpMaster = nullptr;
    SoundVector<GroupLocal*> mGroups;
    SoundVector<SoundLocal*> mSounds;
    SoundVector<DspLocal*> mDsps;
    int32_t mGroupsWithEffects = 0;    // groups whose chain is not empty
    ChannelSlot* mpChannels = nullptr; // mMaxChannels slots
    SoundVector<PendingCallback> mPending;
    SoundVector<PendingCallback> mRunning; // update's copy, run without the lock
    float* mpScratch = nullptr;            // one block of stereo
    float* mpSend = nullptr;               // one block of the reverb send
    float* mpBlock = nullptr;              // one block mixed for the ring
    SoundReverb mReverb;
    SoundCore::Vector3 mListenerPosition;
    SoundCore::Vector3 mListenerForward{0.0f, 0.0f, -1.0f};
    SoundCore::Vector3 mListenerUp{0.0f, 1.0f, 0.0f};
    uint64_t mMixedFrames = 0;
    BlockHook mBlockHook = nullptr;
    void* mpBlockHookUser = nullptr;

    // The file thread and its queue (under mFileLock).
    std::mutex mFileLock;
    std::condition_variable mFileWake;
    std::deque<SoundLocal*, SoundMemory::Allocator<SoundLocal*>> mFileQueue;
    bool mbFileThreadStop = false;
    SoundVector<SoundStreamFeed*> mFeeds; // under mFileLock
    std::mutex mFeedServiceLock;          // held by the one thread filling feeds
    std::thread mFileThread;

    // The output: a ring of mixed frames between the mix thread and the output's pull.
    std::unique_ptr<AudioOutput> mpOutput;
    float* mpRing = nullptr;
    uint32_t mRingFrames = 0;
    std::atomic<uint64_t> mRingWritten{0}; // frames the mix thread has put in
    std::atomic<uint64_t> mRingRead{0};    // frames the output has taken
    std::atomic<bool> mbMixThreadStop{false};
    std::thread mMixThread;
    // An output device is open and pulls the mix (then the file thread reads the streams
    // ahead); clear while render pulls it. Set and cleared with the output, read by the file
    // thread and render without the lock.
    std::atomic<bool> mbOutputPulls{false};
};

template <typename Fn>
SoundCore::Result SoundSystemLocal::WithChannel(uint32_t handle, Fn fn) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const uint32_t index = handle & 0xFFFF;
    if (mpChannels == nullptr || handle == 0 || index >= static_cast<uint32_t>(mMaxChannels)) {
        return SoundCore::Result::InvalidHandle;
    }
    ChannelSlot& slot = mpChannels[index];
    if (!slot.mbActive || slot.mGeneration != (handle >> 16)) {
        return SoundCore::Result::InvalidHandle;
    }
    return fn(slot);
}
