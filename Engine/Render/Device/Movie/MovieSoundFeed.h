// MovieSoundFeed: what a movie's sound stream reads: the movie's player while one is attached,
// silence otherwise. The sound layer's stream pulls it on its own thread through Fill and may
// outlive the movie, so the feed is counted: the movie holds one reference, and a stream holds
// another from its start until its release callback (Release) runs.
//
// Invariant: mpPlayer, when set, is a player that stays alive until Attach(null) returns; a
// Fill in progress finishes before that.
//
// Threads: Attach on the movie's thread (the main thread); Fill on the sound layer's stream
// thread; references from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class MoviePlayer;

class MovieSoundFeed {
public:
    // A new feed with one reference (the caller's) and no player.
    static MovieSoundFeed* Create();
    void AddReference();
    // Gives back a reference (the stream's release callback); the last one frees the feed.
    static void Release(void* feed);
    // The stream's fill callback: bytes of interleaved float stereo from the player, silence
    // without one.
    static void Fill(void* feed, void* buffer, uint32_t bytes);

    // Reads go to player from now on (null: silence); returns once no read uses the old one.
    void Attach(MoviePlayer* player);
    int32_t GetReferenceCount() const { return mReferences.load(std::memory_order_acquire); }

private:
    MovieSoundFeed() = default;

    std::mutex mMutex;
    MoviePlayer* mpPlayer = nullptr;
    std::atomic<int32_t> mReferences{1};
};
