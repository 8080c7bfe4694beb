// AudioOutput_Null: an output without a device. Its thread pulls the mix at the pace of a
// clock: by any moment it has pulled exactly the frames that the clock's time since Start
// holds at the output rate (a stepped virtual clock in a headless run, the real one when no
// device opens). It can keep what it pulled, for tests.
//
// Threads: Open, Start and Close on the owner's thread; the pull runs on the output's own
// thread; the counters and TakeKept are safe from any thread.
#pragma once

#include "AudioOutput.h"
#include "PlatformClock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class AudioOutput_Null final : public AudioOutput {
public:
    // clock must outlive the output.
    explicit AudioOutput_Null(PlatformClock* clock, bool keepPulled = false);
    ~AudioOutput_Null() override;

    bool Open(int32_t driver, uint32_t sampleRate, uint32_t channels, uint32_t blockFrames, PullFunction pull,
              void* user) override;
    void Start() override;
    void Close() override;
    bool IsLost() const override { return false; }
    int32_t GetDriverCount() const override { return 1; }

    uint64_t GetPulledFrames() const { return mPulledFrames.load(std::memory_order_acquire); }
    // True from Start until Close: the thread pulls as the clock moves.
    bool IsStarted() const { return mbStarted.load(std::memory_order_acquire); }
    // What was pulled since the last call (only when keeping), interleaved.
    std::vector<float> TakeKept();

private:
    void Run();

    PlatformClock* mpClock;
    bool mbKeep;
    PullFunction mPull = nullptr;
    void* mpUser = nullptr;
    uint32_t mRate = 48000;
    uint32_t mChannels = 2;
    uint32_t mBlockFrames = 1024;
    uint64_t mStartCounter = 0;
    std::atomic<uint64_t> mPulledFrames{0};
    std::atomic<bool> mbStop{false};
    std::atomic<bool> mbStarted{false};
    std::thread mThread;
    std::mutex mKeptLock;
    std::vector<float> mKept; // under mKeptLock
};
