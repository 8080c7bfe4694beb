#include "AudioOutput_Null.h"

#include <algorithm>

namespace {

// The started outputs, for CatchUpWith.
std::mutex gStartedLock;
std::vector<AudioOutput_Null*> gStarted; // under gStartedLock

} // namespace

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
    mStartCounter = mpClock->GetCounter();
    mbStop.store(false);
    mThread = std::thread(&AudioOutput_Null::Run, this);
    mbStarted.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(gStartedLock);
    gStarted.push_back(this);
}

void AudioOutput_Null::Close() {
    if (mThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mWakeLock);
            mbStop.store(true);
        }
        mWake.notify_all();
        mPulled.notify_all();
        mThread.join();
    }
    mbStarted.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(gStartedLock);
    gStarted.erase(std::remove(gStarted.begin(), gStarted.end(), this), gStarted.end());
}

uint64_t AudioOutput_Null::DueAt(uint64_t counter) const {
    const uint64_t frequency = mpClock->GetCounterFrequency();
    const uint64_t elapsed = counter - mStartCounter;
    // Frames due by then, without overflow for any realistic run.
    return elapsed / frequency * mRate + (elapsed % frequency) * mRate / frequency;
}

bool AudioOutput_Null::CatchUpWith(PlatformClock* clock, std::chrono::milliseconds limit) {
    bool caughtUp = true;
    std::lock_guard<std::mutex> started(gStartedLock);
    for (AudioOutput_Null* output : gStarted) {
        if (output->mpClock != clock) {
            continue;
        }
        const uint64_t due = output->DueAt(clock->GetCounter());
        std::unique_lock<std::mutex> lock(output->mWakeLock);
        output->mWake.notify_all();
        const bool reached = output->mPulled.wait_for(lock, limit, [output, due] {
            return output->mbStop.load() || output->mPulledFrames.load() >= due;
        });
        caughtUp = caughtUp && reached;
    }
    return caughtUp;
}

std::vector<float> AudioOutput_Null::TakeKept() {
    std::lock_guard<std::mutex> lock(mKeptLock);
    std::vector<float> kept;
    kept.swap(mKept);
    return kept;
}

void AudioOutput_Null::Run() {
    std::vector<float> block(static_cast<size_t>(mBlockFrames) * mChannels);
    while (!mbStop.load()) {
        const uint64_t due = DueAt(mpClock->GetCounter());
        uint64_t pulled = mPulledFrames.load();
        while (pulled < due && !mbStop.load()) {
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
        std::unique_lock<std::mutex> lock(mWakeLock);
        mPulled.notify_all();
        // A millisecond's rest, or less when a catch-up asks.
        mWake.wait_for(lock, std::chrono::milliseconds(1));
    }
}
