/*
 * Plays a movie by decoding it on a thread of its own, releasing frames by the movie's clock and
 * sound from a ring. SetSource closes the previous movie and starts DecodeThread, which opens the
 * new one and then keeps filling free slots. OnVideoStreamTick holds the frame due at ClockLocked,
 * TransferVideoFrame passes it to a sink, and ReadAudio drains the ring. All waiters share mWake
 * and test their own condition, so it is woken with notify_all. mGeneration marks the position a
 * frame was decoded for, so that work begun before a seek or close can be told apart.
 */
#include "MoviePlayer_FFmpeg.h"

#include <algorithm>

namespace {

// How long a tick on the virtual clock waits for the decoder to bring the frame due.
constexpr std::chrono::seconds kMovieVirtualWait{1};

} // namespace

std::unique_ptr<MoviePlayer> MoviePlayer::Create(MovieFileSystem* files, NotifyFunction notify, void* user) {
    return std::make_unique<MoviePlayer_FFmpeg>(files, notify, user);
}

// files and user are kept as raw pointers and not owned. The decoding thread opens the movie
// through files, so files must stay alive until Shutdown has joined that thread.
MoviePlayer_FFmpeg::MoviePlayer_FFmpeg(MovieFileSystem* files, NotifyFunction notify, void* user)
    : mpFiles(files), mNotify(notify), mpNotifyUser(user), mClockBase(SteadyClock::now()) {}

MoviePlayer_FFmpeg::~MoviePlayer_FFmpeg() {
    Shutdown();
}

// Runs the callback on the calling thread, which is the decoding thread for kSizeKnown,
// kReadyToPlay and kFailed. Callers release mMutex first: the mutex is not recursive, so a
// callback that asked the player for its size or time would otherwise block on itself.
void MoviePlayer_FFmpeg::Notify(int32_t notification) {
    if (mNotify != nullptr) {
        mNotify(mpNotifyUser, notification);
    }
}

void MoviePlayer_FFmpeg::SetSource(const char* address) {
    // The old thread must be joined before mThread is assigned again, because assigning over a
    // joinable std::thread ends the program.
    Shutdown();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mClockTime = 0.0;
        mClockBase = SteadyClock::now();
        mbPlaying = false;
        mbOpenSettled = false;
        mFailure.clear();
    }
    Notify(kOpening);
    // The address is copied into a string that the thread owns, so the caller's buffer may go away
    // once this returns. Null is passed on as an empty string.
    mThread =
        std::thread(&MoviePlayer_FFmpeg::DecodeThread, this, std::string(address != nullptr ? address : ""));
    // On the virtual clock a run repeats itself: the movie is opened (its size and readiness
    // posted) before the frame that set the source goes on, however long the opening takes, up
    // to the wait a frame allows.
    std::unique_lock<std::mutex> lock(mMutex);
    if (mClock == Clock::kVirtual) {
        mWake.wait_until(lock, SteadyClock::now() + kMovieVirtualWait, [this] { return mbOpenSettled; });
    }
}

// Called after the opening's notifications, so a SetSource that sees the flag returns with them
// already posted. The flag changes under mMutex, otherwise the wake could fall between the
// waiter's test and its sleep and be missed.
void MoviePlayer_FFmpeg::SettleOpen() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mbOpenSettled = true;
    }
    mWake.notify_all();
}

// The decoder is a local of this thread and is reached from outside only through mAbort. The
// thread ends when the open fails or when Shutdown sets mbStop; either way it stays joinable until
// Shutdown joins it.
void MoviePlayer_FFmpeg::DecodeThread(std::string address) {
    MovieDecoder decoder;
    decoder.SetAbortFlag(&mAbort);
    const bool opened = decoder.Open(mpFiles, address);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!opened) {
            mFailure = decoder.GetFailure();
        } else {
            mWidth = decoder.GetWidth();
            mHeight = decoder.GetHeight();
            mDuration = decoder.GetDuration();
            // Set under the same lock as the size and duration, so a getter that finds the movie
            // open also finds its values complete.
            mbOpen = true;
            mbHasAudio = decoder.HasAudio();
            mAudioStart = 0;
            mAudioCount = 0;
            if (mbHasAudio) {
                mAudioRing.assign(kAudioRingFloats, 0.0f);
            }
        }
    }
    if (!opened) {
        Notify(kFailed);
        SettleOpen();
        return;
    }
    Notify(kSizeKnown);
    Notify(kReadyToPlay);
    SettleOpen();
    // The decoder's sound, moved to the ring after each frame; its capacity is kept.
    std::vector<float> audio;
    for (;;) {
        Slot* slot = nullptr;
        uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            const auto freeSlot = [this] {
                return std::find_if(mSlots.begin(), mSlots.end(),
                                    [](const Slot& s) { return s.mState == SlotState::kFree; });
            };
            // After the end of the movie the thread sleeps here even with slots free. A seek wakes
            // it through mbSeekPending and also clears mbEnded, so that reading goes on
            // afterwards.
            mWake.wait(lock,
                       [&] { return mbStop || mbSeekPending || (!mbEnded && freeSlot() != mSlots.end()); });
            if (mbStop) {
                return;
            }
            if (mbSeekPending) {
                // The request is cleared and its target copied before the lock is let go for the
                // seek. A second SetCurrentTime during decoder.Seek sets the flag again and is
                // served on the next round, before any frame is read.
                mbSeekPending = false;
                const double target = mSeekTarget;
                lock.unlock();
                decoder.Seek(target);
                continue;
            }
            slot = &*freeSlot();
            // Claiming the slot and noting the generation happen under one lock. ReadFrame can
            // then write the pixels without mMutex, since the other methods leave a kDecoding slot
            // alone while this thread runs.
            slot->mState = SlotState::kDecoding;
            generation = mGeneration;
        }
        double time = 0.0;
        const bool decoded = decoder.ReadFrame(slot->mPixels, &time);
        audio.clear();
        decoder.TakeAudio(audio);
        std::lock_guard<std::mutex> lock(mMutex);
        // The slot goes back to kFree unless its frame still counts. If a seek raised mGeneration
        // from 4 to 5 during ReadFrame, the frame and its sound are dropped, and an end reached at
        // the old position does not set mbEnded for the new one.
        slot->mState = SlotState::kFree;
        if (generation == mGeneration) {
            // Sound is stored even when no frame came with it, so what the decoder still gives at
            // the end of the movie is kept.
            PushAudioLocked(audio);
            if (decoded) {
                slot->mTime = time;
                slot->mState = SlotState::kReady;
            } else {
                // A read error ends the movie just as its natural end does; only the text in
                // mFailure tells them apart.
                mbEnded = true;
                if (!decoder.GetFailure().empty()) {
                    mFailure = decoder.GetFailure();
                }
            }
        }
        mWake.notify_all();
    }
}

// Can be called with nothing open, as SetSource and the destructor do. It must not be called from
// a notification posted by DecodeThread, because it would then join the thread it runs on, nor
// from a sink, whose slot it waits for.
void MoviePlayer_FFmpeg::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mbStop = true;
        ++mGeneration;
    }
    mAbort.store(true);
    mWake.notify_all();
    if (mThread.joinable()) {
        // Joined without mMutex held, since the thread needs that mutex to see mbStop and leave.
        mThread.join();
    }
    // Lowered only after the join; earlier, the old decoder could miss it, and left raised it
    // would abort the next open.
    mAbort.store(false);
    std::unique_lock<std::mutex> lock(mMutex);
    // A frame lent to the render thread is waited for; its slot is freed when the copy ends.
    mWake.wait(lock, [this] {
        return std::none_of(mSlots.begin(), mSlots.end(),
                            [](const Slot& s) { return s.mState == SlotState::kTransferring; });
    });
    for (Slot& slot : mSlots) {
        slot.mState = SlotState::kFree;
    }
    // mFailure is not reset with the rest, so GetFailure still answers after a close; SetSource
    // clears it.
    mbStop = false;
    mbOpen = false;
    mbEnded = false;
    mbEndPosted = false;
    mbStarving = false;
    mbPlaying = false;
    mbSeekPending = false;
    mDuration = 0.0;
    mWidth = 0;
    mHeight = 0;
    mbHasAudio = false;
    mAudioStart = 0;
    mAudioCount = 0;
}

void MoviePlayer_FFmpeg::Play() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mbPlaying) {
            return;
        }
        // Restarting the base leaves out the time spent paused: a movie paused at 12.0 and resumed
        // 30 seconds later goes on from 12.0, not 42.0.
        mClockBase = SteadyClock::now();
        mbPlaying = true;
    }
    Notify(kPlaying);
}

void MoviePlayer_FFmpeg::Pause() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mbPlaying) {
            return;
        }
        // Must come before mbPlaying is cleared, because ClockLocked leaves out the time since
        // mClockBase once the movie is not playing.
        mClockTime = ClockLocked();
        mbPlaying = false;
    }
    Notify(kPaused);
}

void MoviePlayer_FFmpeg::SetVolume(double volume) {
    std::lock_guard<std::mutex> lock(mMutex);
    mVolume = std::clamp(volume, 0.0, 1.0);
}

double MoviePlayer_FFmpeg::GetVolume() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVolume;
}

void MoviePlayer_FFmpeg::SetCurrentTime(double seconds) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mbOpen) {
            return;
        }
        // Written as a negated test so that NaN becomes 0 along with negative times.
        if (!(seconds > 0.0)) {
            seconds = 0.0;
        }
        // With a duration of 0 the target has no upper limit.
        if (mDuration > 0.0) {
            seconds = std::min(seconds, mDuration);
        }
        ++mGeneration;
        // Slots in kDecoding or kTransferring are in use by another thread and are left to it; the
        // raised generation takes care of the frame being decoded.
        for (Slot& slot : mSlots) {
            if (slot.mState == SlotState::kReady || slot.mState == SlotState::kHeld) {
                slot.mState = SlotState::kFree;
            }
        }
        mbSeekPending = true;
        mSeekTarget = seconds;
        mAudioStart = 0;
        mAudioCount = 0;
        // Clearing both flags lets decoding go on after the end and lets kEnded be posted again
        // when the movie next runs out.
        mbEnded = false;
        mbEndPosted = false;
        mClockTime = seconds;
        mClockBase = SteadyClock::now();
    }
    mWake.notify_all();
}

// On the real clock, an mClockTime of 12.0 with a base set 1.5 seconds ago gives 13.5 while
// playing and 12.0 while paused. The virtual clock moves only through AdvanceClock and seeks.
double MoviePlayer_FFmpeg::ClockLocked() const {
    if (mClock == Clock::kVirtual || !mbPlaying) {
        return mClockTime;
    }
    return mClockTime + std::chrono::duration<double>(SteadyClock::now() - mClockBase).count();
}

double MoviePlayer_FFmpeg::GetCurrentTime() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mbOpen ? ClockLocked() : 0.0;
}

double MoviePlayer_FFmpeg::GetDuration() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDuration;
}

bool MoviePlayer_FFmpeg::GetNativeVideoSize(int32_t* width, int32_t* height) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mbOpen) {
        return false;
    }
    *width = mWidth;
    *height = mHeight;
    return true;
}

std::string MoviePlayer_FFmpeg::GetFailure() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFailure;
}

void MoviePlayer_FFmpeg::SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The time is read under the old clock before mClock changes, so switching neither jumps nor
    // loses the seconds played since mClockBase.
    mClockTime = ClockLocked();
    mClockBase = SteadyClock::now();
    mClock = clock;
}

void MoviePlayer_FFmpeg::AdvanceClock(double seconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mClock == Clock::kVirtual && mbPlaying && seconds > 0.0) {
        mClockTime += seconds;
    }
}

// With ready frames at 1.00, 1.04 and 1.08 and a time of 1.05, it returns 1.04, frees 1.00 and
// leaves 1.08 for later. Freeing needs a second pass because the newest is known only after every
// slot has been seen. The returned slot is still kReady; the caller changes its state.
MoviePlayer_FFmpeg::Slot* MoviePlayer_FFmpeg::KeepNewestDueLocked(double time) {
    Slot* newest = nullptr;
    for (Slot& slot : mSlots) {
        if (slot.mState == SlotState::kReady && slot.mTime <= time &&
            (newest == nullptr || slot.mTime > newest->mTime)) {
            newest = &slot;
        }
    }
    bool freed = false;
    for (Slot& slot : mSlots) {
        if (&slot != newest && slot.mState == SlotState::kReady && slot.mTime <= time) {
            slot.mState = SlotState::kFree;
            freed = true;
        }
    }
    if (freed) {
        mWake.notify_all();
    }
    return newest;
}

bool MoviePlayer_FFmpeg::AnyReadyAfterLocked(double time) const {
    return std::any_of(mSlots.begin(), mSlots.end(),
                       [time](const Slot& s) { return s.mState == SlotState::kReady && s.mTime > time; });
}

bool MoviePlayer_FFmpeg::OnVideoStreamTick(double* presentationTime) {
    int32_t posts[2] = {-1, -1};
    bool answered = false;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mbOpen) {
            return false;
        }
        const double time = ClockLocked();
        Slot* due = KeepNewestDueLocked(time);
        if (mClock == Clock::kVirtual) {
            // The frame due is known once a later frame is decoded or the movie has ended.
            const auto deadline = SteadyClock::now() + kMovieVirtualWait;
            // Each round frees overtaken frames again, or the decoder could run out of slots. At
            // time 1.10 with 1.00, 1.04 and 1.08 ready, only 1.08 is kept, and a frame at 1.12
            // decoded into a freed slot ends the wait. The deadline is fixed before the loop, so
            // repeated wakes do not lengthen it.
            while (!AnyReadyAfterLocked(time) && !mbEnded && !mbStop) {
                if (mWake.wait_until(lock, deadline) == std::cv_status::timeout) {
                    break;
                }
                due = KeepNewestDueLocked(time);
            }
            // A timeout leaves the loop without a fresh lookup although the lock was released
            // meanwhile, so due is found again before it is used.
            due = KeepNewestDueLocked(time);
        }
        const bool anyReady = std::any_of(mSlots.begin(), mSlots.end(),
                                          [](const Slot& s) { return s.mState == SlotState::kReady; });
        const bool anyDecoding = std::any_of(mSlots.begin(), mSlots.end(),
                                             [](const Slot& s) { return s.mState == SlotState::kDecoding; });
        if (due == nullptr) {
            // The end is posted only when no ready frame is left, so frames decoded ahead are
            // still shown after mbEnded is set. mbEndPosted keeps later ticks from repeating it.
            if (mbEnded && !anyReady && !anyDecoding) {
                if (!mbEndPosted) {
                    mbEndPosted = true;
                    posts[0] = kEnded;
                }
            } else if (mbPlaying && !anyReady && !mbStarving) {
                // Stays set until a frame is due again, so a stall is posted once and not on every
                // tick. A ready frame that is merely early does not count as a stall.
                mbStarving = true;
                posts[0] = kStarving;
                posts[1] = kStallStarted;
            }
        } else {
            if (mbStarving) {
                mbStarving = false;
                posts[0] = kResumed;
                posts[1] = kPlaying;
            }
            // A frame held by an earlier tick and never transferred is given up here, so
            // TransferVideoFrame finds at most one held.
            for (Slot& slot : mSlots) {
                if (slot.mState == SlotState::kHeld) {
                    slot.mState = SlotState::kFree;
                }
            }
            due->mState = SlotState::kHeld;
            *presentationTime = due->mTime;
            answered = true;
            mWake.notify_all();
        }
    }
    for (int32_t post : posts) {
        if (post >= 0) {
            Notify(post);
        }
    }
    return answered;
}

// Hands out each held frame once; a further call returns false until a tick holds another. The
// sink runs without mMutex, and kTransferring keeps the pixels from being overwritten meanwhile.
// They are valid only during the call, since the slot is free for decoding right after it.
bool MoviePlayer_FFmpeg::TransferVideoFrame(FrameSink sink, void* user) {
    Slot* held = nullptr;
    MovieVideoFrame frame;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (Slot& slot : mSlots) {
            if (slot.mState == SlotState::kHeld) {
                held = &slot;
            }
        }
        if (held == nullptr) {
            return false;
        }
        held->mState = SlotState::kTransferring;
        frame.mpPixels = held->mPixels.data();
        frame.mWidth = mWidth;
        frame.mHeight = mHeight;
        // Four bytes a pixel with no padding: a width of 1920 gives 7680.
        frame.mStride = mWidth * 4;
        frame.mTime = held->mTime;
    }
    if (sink != nullptr) {
        sink(user, frame);
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        held->mState = SlotState::kFree;
    }
    mWake.notify_all();
    return true;
}

// The ring outlives a movie, so mbHasAudio is tested as well as its size. In a ring of 8 with
// start 6 and 4 waiting, the next sample goes to (6 + 4) % 8 = 2.
void MoviePlayer_FFmpeg::PushAudioLocked(const std::vector<float>& samples) {
    const size_t ring = mAudioRing.size();
    if (!mbHasAudio || ring == 0 || samples.empty()) {
        return;
    }
    // Only the newest ring's worth can be kept.
    size_t first = samples.size() > ring ? samples.size() - ring : 0;
    for (size_t i = first; i < samples.size(); ++i) {
        if (mAudioCount == ring) {
            mAudioStart = (mAudioStart + 1) % ring;
            --mAudioCount;
        }
        mAudioRing[(mAudioStart + mAudioCount) % ring] = samples[i];
        ++mAudioCount;
    }
}

bool MoviePlayer_FFmpeg::HasAudio() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mbOpen && mbHasAudio;
}

// Fills the whole buffer and returns how many frames of it are real sound. With two channels, 512
// frames asked and 601 floats waiting, 600 are copied, 300 is returned and the other 424 floats
// are silence. While paused it returns 0 and keeps what waits in the ring.
int32_t MoviePlayer_FFmpeg::ReadAudio(float* samples, int32_t frames) {
    if (samples == nullptr || frames <= 0) {
        return 0;
    }
    const size_t wanted = static_cast<size_t>(frames) * kAudioChannels;
    size_t copied = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const size_t ring = mAudioRing.size();
        if (mbOpen && mbHasAudio && mbPlaying && ring != 0) {
            // Whole sample frames only, so the channels stay in step.
            copied = std::min(wanted, mAudioCount - mAudioCount % kAudioChannels);
            // Volume is applied on reading, so a change also affects sound decoded before it.
            const float volume = static_cast<float>(mVolume);
            for (size_t i = 0; i < copied; ++i) {
                samples[i] = mAudioRing[(mAudioStart + i) % ring] * volume;
            }
            mAudioStart = (mAudioStart + copied) % ring;
            mAudioCount -= copied;
        }
    }
    std::fill(samples + copied, samples + wanted, 0.0f);
    return static_cast<int32_t>(copied / kAudioChannels);
}
