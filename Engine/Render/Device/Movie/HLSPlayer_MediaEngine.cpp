/*
 * Runs one movie from the main thread. Open makes a player through the installed factory,
 * OnNotification leaves the player's events in atomics, and Update turns them into a picture size,
 * a start of playback and a stall check. In each built frame Update comes first and decides
 * whether a picture is due; PublishFrame then copies it into the texture not on show and switches
 * to that one once the player has handed the picture over. Open and the destructor both go through
 * Close, so one engine at most is alive.
 */
#include "Render/Device/Movie/HLSPlayer_MediaEngine.h"

#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4RenderResource.h"
#include "Render/Device/Movie/MovieResourceFiles.h"
#include "Render/Device/Movie/MovieSoundFeed.h"
#include "Render/Device/SurfaceFormat.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace {

std::atomic<bool> sMovieEngineClock{false};
// Set once at start-up, before any movie opens.
std::atomic<HLSPlayer_MediaEngine::PlayerFactory> sPlayerFactory{nullptr};

// A steady clock never jumps when the system time is set, so the difference of two readings is a
// true stall length.
int64_t MovieStallNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where a lent frame is copied: the upload's rows in the frame's memory.
struct MovieUploadTarget {
    const GFXTextureUploadDesc* mpDesc;
    int32_t mWidth;
    int32_t mHeight;
};

// Runs inside TransferVideoFrame, called by PublishFrame. The upload was reserved for exactly the
// target's size, so the size test keeps the row copies within it.
void CopyMovieFrame(void* user, const MovieVideoFrame& frame) {
    const auto* target = static_cast<const MovieUploadTarget*>(user);
    if (frame.mWidth != target->mWidth || frame.mHeight != target->mHeight) {
        return;
    }
    // Four bytes a pixel, as in RGBA8. Source and destination rows may both be padded, so each row
    // is placed by its own pitch: at width 1280 a row copies 5120 bytes, and with a pitch of 5376
    // row 2 starts at byte 10752.
    const size_t rowBytes = static_cast<size_t>(frame.mWidth) * 4;
    for (int32_t row = 0; row < frame.mHeight; ++row) {
        std::memcpy(target->mpDesc->mpData + static_cast<size_t>(row) * target->mpDesc->mRowPitch,
                    frame.mpPixels + static_cast<size_t>(row) * static_cast<size_t>(frame.mStride), rowBytes);
    }
}

} // namespace

HLSPlayer_MediaEngine::HLSPlayer_MediaEngine()
    : mpFiles(std::make_unique<MovieResourceFiles>()),
      mpSoundFeed(MovieSoundFeed::Create()), mpTextures{MakeK4RenderResource<K4Texture>(),
                                                        MakeK4RenderResource<K4Texture>()} {
    mStallStartNs.store(MovieStallNowNs());
}

HLSPlayer_MediaEngine::~HLSPlayer_MediaEngine() {
    // Close detaches the engine from the feed, so it must run while the player still holds its
    // reference.
    Close();
    MovieSoundFeed::Release(mpSoundFeed);
}

void HLSPlayer_MediaEngine::SetEngineClock(bool on) {
    sMovieEngineClock.store(on);
}

bool HLSPlayer_MediaEngine::UsesEngineClock() {
    return sMovieEngineClock.load();
}

void HLSPlayer_MediaEngine::SetPlayerFactory(PlayerFactory factory) {
    sPlayerFactory.store(factory);
}

HLSPlayer_MediaEngine::PlayerFactory HLSPlayer_MediaEngine::GetPlayerFactory() {
    return sPlayerFactory.load();
}

// Stores flags and calls nothing on the engine: Play and the size query wait for the next Update
// on the main thread.
void HLSPlayer_MediaEngine::OnNotification(void* user, int32_t notification) {
    auto* self = static_cast<HLSPlayer_MediaEngine*>(user);
    switch (notification) {
    case MoviePlayer::kOpening:
        self->mStatus.store(2, std::memory_order_release);
        break;
    case MoviePlayer::kSizeKnown:
        self->mbSizeChanged.store(true, std::memory_order_release);
        break;
    case MoviePlayer::kResumed:
        self->mbStallRunning.store(false, std::memory_order_release);
        break;
    case MoviePlayer::kStarving:
        self->mStatus.store(3, std::memory_order_release);
        break;
    case MoviePlayer::kReadyToPlay:
        self->mbPlayRequested.store(true, std::memory_order_release);
        break;
    case MoviePlayer::kPlaying:
        self->mStatus.store(4, std::memory_order_release);
        break;
    case MoviePlayer::kPaused:
        self->mStatus.store(5, std::memory_order_release);
        break;
    case MoviePlayer::kEnded:
        self->mStatus.store(6, std::memory_order_release);
        break;
    case MoviePlayer::kStallStarted:
        // The start time goes in before the flag. Update reads them in the opposite order, so a
        // flag seen as true comes with this start time or a newer one; the other way round, it
        // could measure from an old start and report a time-out at once.
        self->mStallStartNs.store(MovieStallNowNs(), std::memory_order_release);
        self->mbStallRunning.store(true, std::memory_order_release);
        break;
    case MoviePlayer::kFailed:
        self->mStatus.store(1, std::memory_order_release);
        break;
    default:
        break;
    }
}

void HLSPlayer_MediaEngine::Open(const char* address) {
    Close();
    PlayerFactory factory = sPlayerFactory.load();
    if (factory != nullptr) {
        // The player keeps plain pointers to the files and to this object. Both outlast it, since
        // Close and the member order destroy the engine before mpFiles.
        mpEngine = factory(mpFiles.get(), &HLSPlayer_MediaEngine::OnNotification, this);
    }
    // Covers a factory that gave no player as well as no factory at all.
    if (!mpEngine) {
        mNoPlayerFailure = std::string(address != nullptr ? address : "") + ": this program plays no movies";
        mStatus.store(1, std::memory_order_release);
        return;
    }
    // The clock is chosen before the source is set, and once for each player.
    mpEngine->SetClock(UsesEngineClock() ? MoviePlayer::Clock::kVirtual : MoviePlayer::Clock::kReal);
    mpEngine->SetSource(address != nullptr ? address : "");
    mpSoundFeed->Attach(mpEngine.get());
}

void HLSPlayer_MediaEngine::Close() {
    if (mpEngine) {
        // No stream reads the engine once this returns.
        mpSoundFeed->Attach(nullptr);
        // Joins the decoding thread: no notification arrives after this.
        mpEngine->Shutdown();
        mpEngine.reset();
    }
    // Cleared only after the shutdown, so no late notification can write over the reset values.
    // The pause count stays, because its holders still have to release it, and a movie opened
    // meanwhile does not start. The texture size stays too, so a next movie of the same size uses
    // the same textures.
    mNoPlayerFailure.clear();
    mStatus.store(0);
    mbPlayRequested.store(false);
    mbSizeChanged.store(false);
    mbStallRunning.store(false);
    mStallStartNs.store(MovieStallNowNs());
    mbPublished = false;
    mbFrameReady = false;
    mCurrentTexture = 0;
}

void HLSPlayer_MediaEngine::AddPause() {
    // The count moves even without an engine. With two holders it goes 0, 1, 2 and only the first
    // step pauses; on the way back only the step from 1 to 0 plays.
    if (mPauseCount++ == 0 && mpEngine) {
        mpEngine->Pause();
    }
}

void HLSPlayer_MediaEngine::ReleasePause() {
    // A count below zero would make the next AddPause miss the step from 0 and leave the movie
    // running.
    if (mPauseCount == 0) {
        return;
    }
    if (--mPauseCount == 0 && mpEngine) {
        mpEngine->Play();
    }
}

void HLSPlayer_MediaEngine::SetVolume(double volume) {
    if (mpEngine) {
        mpEngine->SetVolume(volume);
    }
}

void HLSPlayer_MediaEngine::SetCurrentTime(double seconds) {
    if (mpEngine) {
        mpEngine->SetCurrentTime(seconds);
    }
}

double HLSPlayer_MediaEngine::GetCurrentTime() const {
    return mpEngine ? mpEngine->GetCurrentTime() : 0.0;
}

double HLSPlayer_MediaEngine::GetDuration() const {
    return mpEngine ? mpEngine->GetDuration() : 0.0;
}

bool HLSPlayer_MediaEngine::HasAudio() const {
    return mpEngine && mpEngine->HasAudio();
}

std::string HLSPlayer_MediaEngine::GetFailure() const {
    return mpEngine ? mpEngine->GetFailure() : mNoPlayerFailure;
}

bool HLSPlayer_MediaEngine::Update(double deltaSeconds) {
    // Readiness lasts for one Update, so it is dropped before any early return.
    mbFrameReady = false;
    if (!mpEngine) {
        return mbPublished;
    }
    // The exchange reads and clears in one step, so a size change notified after it is kept for
    // the next Update.
    if (mbSizeChanged.exchange(false)) {
        int32_t width = 0;
        int32_t height = 0;
        if (mpEngine->GetNativeVideoSize(&width, &height)) {
            // The textures are made by their first upload at this size: textures of another
            // size are replaced, the old ones left to the frames that may still use them.
            if (mTextureWidth != 0 && (width != mTextureWidth || height != mTextureHeight)) {
                for (K4RenderResourcePtr<K4Texture>& texture : mpTextures) {
                    texture = MakeK4RenderResource<K4Texture>();
                }
                // Zero means nothing has been uploaded yet, so another size change before the
                // first upload keeps these new textures.
                mTextureWidth = 0;
                mTextureHeight = 0;
            }
            mWidth = width;
            mHeight = height;
            // PublishFrame answers null until a picture of the new size has been transferred, so
            // an empty texture is not bound.
            mbPublished = false;
        }
    }
    // Playback starts once the movie is ready, unless a holder keeps it paused; the last
    // release starts it then.
    if (mbPlayRequested.exchange(false) && mPauseCount == 0) {
        mpEngine->Play();
    }
    if (UsesEngineClock()) {
        // The clock moves before the tick below, so a picture that falls due within this delta is
        // found in this same Update.
        mpEngine->AdvanceClock(deltaSeconds);
    }
    double presentationTime = 0.0;
    // The engine is not asked for a picture until both sides of the size are known.
    mbFrameReady = mWidth > 0 && mHeight > 0 && mpEngine->OnVideoStreamTick(&presentationTime);
    if (mbStallRunning.load(std::memory_order_acquire)) {
        // Nanoseconds to seconds: a stall begun at 2,000,000,000 and read at 7,500,000,000 gives
        // 5.5, over the default limit of 5. The engine stays open, and a later notification can
        // replace the error status.
        const double stalled = static_cast<double>(MovieStallNowNs() - mStallStartNs.load()) * 1e-9;
        if (stalled > static_cast<double>(mStallTimeout)) {
            mStatus.store(1);
        }
    }
    return mbFrameReady || mbPublished;
}

K4Texture* HLSPlayer_MediaEngine::PublishFrame(GFXFrameContext& context) {
    if (mpEngine && mbFrameReady) {
        // Flips 0 to 1 and 1 to 0. The current index is left alone until the transfer succeeds, so
        // after a failure the last published picture is still the one shown.
        const int32_t next = mCurrentTexture ^ 1;
        K4TextureCreateParams params;
        params.mFormat = eSurface_RGBA8;
        // Video pictures are sRGB-coded: a linear-light pipeline reads them through an sRGB view,
        // so the screen shows the movie's own colours.
        params.mGamma = eSurfaceGamma_sRGB;
        params.mWidth = static_cast<uint16_t>(mWidth);
        params.mHeight = static_cast<uint16_t>(mHeight);
        params.mMipCount = 1;
        GFXTextureUploadDesc desc;
        // The frame is copied into this frame's memory here, freeing the player's slot at once;
        // the render thread uploads the copy before the frame draws.
        if (context.AllocateTextureUpload(mpTextures[next].get(), &params, 0, 0,
                                          static_cast<uint32_t>(mWidth), static_cast<uint32_t>(mHeight),
                                          eSurface_RGBA8, desc) != nullptr) {
            MovieUploadTarget target{&desc, mWidth, mHeight};
            if (mpEngine->TransferVideoFrame(&CopyMovieFrame, &target)) {
                mCurrentTexture = next;
                mbPublished = true;
                // Remembered for Update, which compares the next size with it to decide whether
                // the textures must be replaced.
                mTextureWidth = mWidth;
                mTextureHeight = mHeight;
            }
        }
    }
    if (!mbPublished) {
        return nullptr;
    }
    K4Texture* texture = mpTextures[mCurrentTexture].get();
    // A repeated picture is marked as well, since this frame binds it even when it uploads
    // nothing.
    K4RenderResource::MarkUsed(texture, &context);
    return texture;
}
