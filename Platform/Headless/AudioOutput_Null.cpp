/*
 * Turns elapsed clock time into a frame count and has a thread call the pull function until that
 * many frames are delivered. Open stores the format and the callback, Start fixes the time origin
 * and launches the thread, and Close stops and joins it. The thread reads the format without a
 * lock, so it may change only while no thread runs.
 */
#include "AudioOutput_Null.h"

#include <chrono>

AudioOutput_Null::AudioOutput_Null(PlatformClock* clock, bool keepPulled)
    : mpClock(clock), mbKeep(keepPulled) {}

AudioOutput_Null::~AudioOutput_Null() {
    Close();
}

bool AudioOutput_Null::Open(int32_t driver, uint32_t sampleRate, uint32_t channels, uint32_t blockFrames,
                            PullFunction pull, void* user) {
    if (driver != 0 || pull == nullptr || sampleRate == 0 || channels == 0 || blockFrames == 0 ||
        mpClock == nullptr) {
        return false;
    }
    // Joins a running thread before the fields it reads change.
    Close();
    mPull = pull;
    mpUser = user;
    mRate = sampleRate;
    mChannels = channels;
    mBlockFrames = blockFrames;
    mPulledFrames.store(0);
    return true;
}

void AudioOutput_Null::Start() {
    if (mPull == nullptr || mThread.joinable()) {
        return;
    }
    // Set before the thread exists, so Run measures from a settled origin.
    mStartCounter = mpClock->GetCounter();
    mbStop.store(false);
    mThread = std::thread(&AudioOutput_Null::Run, this);
    mbStarted.store(true, std::memory_order_release);
}

void AudioOutput_Null::Close() {
    if (mThread.joinable()) {
        mbStop.store(true);
        mThread.join();
    }
    mbStarted.store(false, std::memory_order_release);
}

std::vector<float> AudioOutput_Null::TakeKept() {
    std::lock_guard<std::mutex> lock(mKeptLock);
    std::vector<float> kept;
    kept.swap(mKept);
    return kept;
}

void AudioOutput_Null::Run() {
    std::vector<float> block(static_cast<size_t>(mBlockFrames) * mChannels);
    const uint64_t frequency = mpClock->GetCounterFrequency();
    while (!mbStop.load()) {
        // At 48000 Hz and 1000000 ticks a second, 1500000 ticks make 48000 + 500000 * 48000 /
        // 1000000 = 72000 frames due.
        const uint64_t elapsed = mpClock->GetCounter() - mStartCounter;
        // Frames due by now, without overflow for any realistic run.
        const uint64_t due = elapsed / frequency * mRate + (elapsed % frequency) * mRate / frequency;
        uint64_t pulled = mPulledFrames.load();
        while (pulled < due && !mbStop.load()) {
            // The last block may be short, so the total lands on due: 2500 frames in blocks of
            // 1024 go as 1024, 1024 and 452.
            const uint32_t n =
                static_cast<uint32_t>(due - pulled < mBlockFrames ? due - pulled : mBlockFrames);
            mPull(mpUser, block.data(), n);
            if (mbKeep) {
                std::lock_guard<std::mutex> lock(mKeptLock);
                mKept.insert(mKept.end(), block.begin(),
                             block.begin() + static_cast<ptrdiff_t>(n) * mChannels);
            }
            pulled += n;
            mPulledFrames.store(pulled, std::memory_order_release);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
