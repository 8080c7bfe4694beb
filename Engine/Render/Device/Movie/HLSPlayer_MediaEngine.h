// HLSPlayer_MediaEngine: the device layer's side of one playing movie. It owns a platform
// MoviePlayer (the "engine") reading from the game's resource locations, turns the player's
// notifications into the status scripts read, starts playback when the player is ready,
// watches for a stalled stream, and each frame hands the newest due video frame to one of two
// textures through the frame context, so that the texture bound in a frame is the one that
// frame writes.
//
// Status: 0 none, 1 error (a failed open, or a stall longer than the stall time-out), 2
// preparing, 3 buffering, 4 playing, 5 paused, 6 finished.
//
// The movie's sound is read through a MovieSoundFeed the player keeps attached to its engine;
// whoever plays it (the game's sound layer) takes a reference of the feed.
//
// Pausing is counted: every holder (the movie's own paused key, the application being
// suspended) adds one pause and releases it; the movie plays only while none is held.
//
// The platform's movie player comes from a factory the program installs at start-up
// (SetPlayerFactory); a program that installs none plays no movies: every open fails at once
// with status 1 and a reason, and nothing links the decoding libraries it does not use.
//
// Lifetime: the two textures are render resources of the player's, let go through the deferred
// deletion (K4RenderResourcePtr) when the player goes or the movie's size changes, so that the
// frames still in flight that upload into them, bind them or mark them used keep them until
// those frames have retired, however soon the player's owner is destroyed.
//
// Threads: main thread, but for the notifications, which come from the player's decoding
// thread and only set the atomic fields below.
#pragma once

#include "MoviePlayer.h"
#include "Render/Device/K4RenderResourcePtr.h"
#include "Render/Device/K4Texture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class GFXFrameContext;
class MovieResourceFiles;
class MovieSoundFeed;

class HLSPlayer_MediaEngine {
public:
    HLSPlayer_MediaEngine();
    ~HLSPlayer_MediaEngine();
    HLSPlayer_MediaEngine(const HLSPlayer_MediaEngine&) = delete;
    HLSPlayer_MediaEngine& operator=(const HLSPlayer_MediaEngine&) = delete;

    // Closes, then starts opening address (a resource name).
    void Open(const char* address);
    // Shuts the engine down and clears the status, the requests, the published frame and the
    // stall timer.
    void Close();
    bool HasEngine() const { return mpEngine != nullptr; }

    // Pause holders. AddPause pauses the engine when it is the first; ReleasePause plays it
    // again when it was the last (a release without a pause held does nothing).
    void AddPause();
    void ReleasePause();
    int32_t GetPauseCount() const { return mPauseCount; }

    void SetVolume(double volume);
    void SetCurrentTime(double seconds);
    // 0 without an engine.
    double GetCurrentTime() const;
    double GetDuration() const;
    int32_t GetStatus() const { return mStatus.load(std::memory_order_acquire); }
    // Why the movie failed, naming its file; empty when it did not.
    std::string GetFailure() const;

    void SetStallTimeout(float seconds) { mStallTimeout = seconds; }
    float GetStallTimeout() const { return mStallTimeout; }

    // Where players come from: MoviePlayer::Create in a program that plays movies; null (the
    // default) plays none. Set at start-up, before any movie opens.
    using PlayerFactory = std::unique_ptr<MoviePlayer> (*)(MovieFileSystem* files,
                                                           MoviePlayer::NotifyFunction notify, void* user);
    static void SetPlayerFactory(PlayerFactory factory);
    static PlayerFactory GetPlayerFactory();

    // Movie time from engine time (true: the movie clock moves by Update's delta and waits
    // for the frame due) or from the wall clock (false, the default: it never waits). Applies
    // to players opened afterwards.
    static void SetEngineClock(bool on);
    static bool UsesEngineClock();

    // Once per built frame, before PublishFrame: moves the movie clock by deltaSeconds (engine
    // clock only), makes the textures when the size became known, starts playback when asked,
    // and asks the engine whether a new frame is due. True when there is a frame to show.
    bool Update(double deltaSeconds);
    // Records the upload of the due frame into the other texture and answers the texture to
    // bind this frame (marked used in it); null while no frame was ever published.
    K4Texture* PublishFrame(GFXFrameContext& context);

    // Whether the open movie has sound to play (false until it is open).
    bool HasAudio() const;
    // The feed of the movie's sound: the engine's sound while one is open, silence otherwise.
    // The player holds it for its life; a stream playing it takes a reference of its own.
    MovieSoundFeed* GetSoundFeed() const { return mpSoundFeed; }

    bool IsFrameReady() const { return mbFrameReady; }
    bool IsPublished() const { return mbPublished; }
    int32_t GetCurrentTextureIndex() const { return mCurrentTexture; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }

private:
    static void OnNotification(void* user, int32_t notification);

    std::unique_ptr<MovieResourceFiles> mpFiles;
    // Declared before the engine: a stream's reads reach the engine only through the feed,
    // which lets go of it before the engine goes.
    MovieSoundFeed* mpSoundFeed = nullptr;
    std::unique_ptr<MoviePlayer> mpEngine;
    // Why the last open made no player (no factory installed); empty otherwise.
    std::string mNoPlayerFailure;
    // Made with the player; replaced (the old ones queued for deletion) when a movie of another
    // size opens. Never null.
    K4RenderResourcePtr<K4Texture> mpTextures[2];
    // The size the textures were made for (0 before the first upload).
    int32_t mTextureWidth = 0;
    int32_t mTextureHeight = 0;
    int32_t mCurrentTexture = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mPauseCount = 0;
    float mStallTimeout = 5.0f;
    bool mbPublished = false;
    bool mbFrameReady = false;
    // Set by the notifications (decoding thread), read and cleared by Update.
    std::atomic<int32_t> mStatus{0};
    std::atomic<bool> mbSizeChanged{false};
    std::atomic<bool> mbPlayRequested{false};
    std::atomic<bool> mbStallRunning{false};
    std::atomic<int64_t> mStallStartNs{0};
};
