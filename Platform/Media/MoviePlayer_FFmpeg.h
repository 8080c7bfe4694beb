// MoviePlayer_FFmpeg: the movie player over MovieDecoder. The decoding thread opens the
// movie, then keeps the ring of three frame slots filled ahead of the clock; the main thread
// picks the newest frame due and holds it; the render thread copies the held frame out and
// frees its slot.
//
// Invariant: a slot is in exactly one state. A kDecoding slot belongs to the decoding thread,
// a kTransferring slot to the render thread; every other change of state happens under
// mMutex. At most one slot is kHeld or kTransferring.
//
// Threads: as MoviePlayer says; mMutex guards everything below it, the decoder belongs to the
// decoding thread while it runs.
#pragma once

#include "MovieDecoder.h"
#include "MoviePlayer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MoviePlayer_FFmpeg final : public MoviePlayer {
public:
    MoviePlayer_FFmpeg(MovieFileSystem* files, NotifyFunction notify, void* user);
    ~MoviePlayer_FFmpeg() override;

    void SetSource(const char* address) override;
    void Play() override;
    void Pause() override;
    void Shutdown() override;
    void SetVolume(double volume) override;
    double GetVolume() const override;
    void SetCurrentTime(double seconds) override;
    double GetCurrentTime() const override;
    double GetDuration() const override;
    bool GetNativeVideoSize(int32_t* width, int32_t* height) const override;
    std::string GetFailure() const override;
    void SetClock(Clock clock) override;
    void AdvanceClock(double seconds) override;
    bool OnVideoStreamTick(double* presentationTime) override;
    bool TransferVideoFrame(FrameSink sink, void* user) override;
    bool HasAudio() const override;
    int32_t ReadAudio(float* samples, int32_t frames) override;

    // Floats the sound ring holds: two seconds of sound.
    static constexpr size_t kAudioRingFloats = size_t{2} * kAudioRate * kAudioChannels;

private:
    enum class SlotState : int32_t { kFree, kDecoding, kReady, kHeld, kTransferring };
    struct Slot {
        SlotState mState = SlotState::kFree;
        double mTime = 0.0;
        std::vector<uint8_t> mPixels;
    };
    using SteadyClock = std::chrono::steady_clock;

    void Notify(int32_t notification);
    void DecodeThread(std::string address);
    // Marks the opening done (opened or failed) and wakes a SetSource waiting for it.
    void SettleOpen();
    // The movie clock now (under mMutex).
    double ClockLocked() const;
    // Frees every ready slot older than the newest one due at time; that one is returned (null
    // when none is due).
    Slot* KeepNewestDueLocked(double time);
    bool AnyReadyAfterLocked(double time) const;
    // Appends samples to the sound ring, dropping the oldest when it is full (under mMutex).
    void PushAudioLocked(const std::vector<float>& samples);

    MovieFileSystem* mpFiles;
    NotifyFunction mNotify;
    void* mpNotifyUser;
    std::thread mThread;
    // Set by Shutdown before it joins, so that a decoder blocked in an open or read gives up.
    std::atomic<bool> mAbort{false};

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::array<Slot, 3> mSlots;
    // Bumped by every seek and close: a frame decoded under an older generation is dropped.
    uint64_t mGeneration = 0;
    bool mbStop = false;
    bool mbOpen = false;
    // The decoding thread has opened the source (or failed to) and posted what it found.
    bool mbOpenSettled = false;
    bool mbEnded = false;
    bool mbEndPosted = false;
    bool mbStarving = false;
    bool mbPlaying = false;
    bool mbSeekPending = false;
    double mSeekTarget = 0.0;
    Clock mClock = Clock::kReal;
    // The movie time at mClockBase (real clock) or now (virtual clock).
    double mClockTime = 0.0;
    SteadyClock::time_point mClockBase;
    double mVolume = 1.0;
    double mDuration = 0.0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::string mFailure;
    // The sound decoded and not yet read: a ring of kAudioRingFloats, made when a movie with
    // sound opens; mAudioStart is the first float waiting, mAudioCount how many wait.
    bool mbHasAudio = false;
    std::vector<float> mAudioRing;
    size_t mAudioStart = 0;
    size_t mAudioCount = 0;
};
