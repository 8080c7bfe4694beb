/*
 * Passes movie sound to a stream thread. Fill and Attach share one mutex, held for the whole
 * player read, so Attach returns only when no read is using the old player.
 */
#include "Render/Device/Movie/MovieSoundFeed.h"

#include "MoviePlayer.h"

#include <cstring>

MovieSoundFeed* MovieSoundFeed::Create() {
    return new MovieSoundFeed();
}

void MovieSoundFeed::AddReference() {
    mReferences.fetch_add(1, std::memory_order_relaxed);
}

void MovieSoundFeed::Release(void* feed) {
    auto* self = static_cast<MovieSoundFeed*>(feed);
    if (self != nullptr && self->mReferences.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete self;
    }
}

void MovieSoundFeed::Fill(void* feed, void* buffer, uint32_t bytes) {
    auto* self = static_cast<MovieSoundFeed*>(feed);
    if (buffer == nullptr) {
        return;
    }
    constexpr uint32_t kFrameBytes = sizeof(float) * MoviePlayer::kAudioChannels;
    // Only whole frames are read and the rest is zeroed: with two channels a frame is 8 bytes, so
    // 20 bytes give 2 frames and 4 bytes of silence.
    const uint32_t frames = bytes / kFrameBytes;
    uint32_t written = 0;
    if (self != nullptr && frames > 0) {
        std::lock_guard<std::mutex> lock(self->mMutex);
        if (self->mpPlayer != nullptr) {
            self->mpPlayer->ReadAudio(static_cast<float*>(buffer), static_cast<int32_t>(frames));
            written = frames * kFrameBytes;
        }
    }
    std::memset(static_cast<uint8_t*>(buffer) + written, 0, bytes - written);
}

void MovieSoundFeed::Attach(MoviePlayer* player) {
    std::lock_guard<std::mutex> lock(mMutex);
    mpPlayer = player;
}
