// The threaded player: notifications from opening to the end, the frame due at the virtual
// clock copied out in its colour, seeking, pausing, the movie's sound, a movie that fails to
// open, and a decoder held back by its reads (starving, the stall and the resume).
#include "MoviePlayer.h"
#include "MovieTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using movietest::FolderFiles;
using movietest::MovieColourDistance;
using movietest::WrittenMovies;

struct PlayerNotifications {
    std::mutex mMutex;
    std::vector<int32_t> mSeen;
    static void Post(void* user, int32_t notification) {
        auto* self = static_cast<PlayerNotifications*>(user);
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->mSeen.push_back(notification);
    }
    std::vector<int32_t> Seen() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSeen;
    }
    bool WaitFor(int32_t notification) {
        for (int i = 0; i < 1000; ++i) {
            for (int32_t seen : Seen()) {
                if (seen == notification) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// What a transfer copied: the first pixel and the frame's size and time.
struct CopiedMovieFrame {
    uint8_t mPixel[4] = {};
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    double mTime = -1.0;
    static void Sink(void* user, const MovieVideoFrame& frame) {
        auto* self = static_cast<CopiedMovieFrame*>(user);
        const uint8_t* centre =
            frame.mpPixels + (static_cast<size_t>(frame.mHeight / 2) * frame.mStride) + frame.mWidth / 2 * 4;
        std::copy(centre, centre + 4, self->mPixel);
        self->mWidth = frame.mWidth;
        self->mHeight = frame.mHeight;
        self->mTime = frame.mTime;
    }
};

class MoviePlayerVirtualClock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mMovies.Failure(), "");
        mpPlayer = MoviePlayer::Create(&mFiles, &PlayerNotifications::Post, &mNotifications);
        mpPlayer->SetClock(MoviePlayer::Clock::kVirtual);
    }
    // The frame a tick answers now (its index), copied out; -1 when none is due.
    int32_t TickAndCopy(CopiedMovieFrame* copy) {
        double time = 0.0;
        if (!mpPlayer->OnVideoStreamTick(&time)) {
            return -1;
        }
        EXPECT_TRUE(mpPlayer->TransferVideoFrame(&CopiedMovieFrame::Sink, copy));
        return static_cast<int32_t>(std::lround(time * MovieWriter::kFramesPerSecond));
    }

    WrittenMovies mMovies;
    FolderFiles mFiles{mMovies.Folder()};
    PlayerNotifications mNotifications;
    std::unique_ptr<MoviePlayer> mpPlayer;
};

TEST_F(MoviePlayerVirtualClock, PlaysEachFrameInItsColourAtItsTimeAndEnds) {
    mpPlayer->SetSource("movie.mkv");
    ASSERT_TRUE(mNotifications.WaitFor(MoviePlayer::kReadyToPlay));
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(mpPlayer->GetNativeVideoSize(&width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 180);
    EXPECT_NEAR(mpPlayer->GetDuration(), 1.0, 0.05);
    mpPlayer->Play();
    // Engine frames of 1/30 s: each answers the newest movie frame due, or none when that
    // frame was answered already.
    int32_t last = -1;
    for (int step = 0; step < 30; ++step) {
        CopiedMovieFrame copy;
        const int32_t k = TickAndCopy(&copy);
        // The newest frame whose stored time (Matroska keeps milliseconds) is due.
        int32_t due = 0;
        while (due + 1 < 24 && std::round((due + 1) * 1000.0 / 24.0) / 1000.0 <= mpPlayer->GetCurrentTime()) {
            ++due;
        }
        if (k >= 0) {
            EXPECT_EQ(k, due) << step;
            uint8_t colour[3];
            MovieWriter::FrameColour(k, colour);
            EXPECT_EQ(MovieColourDistance(copy.mPixel, colour), 0) << step;
            EXPECT_EQ(copy.mWidth, 320);
            last = k;
        } else {
            EXPECT_EQ(last, due) << step;
        }
        EXPECT_FALSE(mpPlayer->TransferVideoFrame(&CopiedMovieFrame::Sink, &copy));
        mpPlayer->AdvanceClock(1.0 / 30.0);
    }
    EXPECT_EQ(last, 23);
    CopiedMovieFrame copy;
    EXPECT_EQ(TickAndCopy(&copy), -1);
    const std::vector<int32_t> seen = mNotifications.Seen();
    const std::vector<int32_t> expected = {MoviePlayer::kOpening, MoviePlayer::kSizeKnown,
                                           MoviePlayer::kReadyToPlay, MoviePlayer::kPlaying,
                                           MoviePlayer::kEnded};
    EXPECT_EQ(seen, expected);
}

TEST_F(MoviePlayerVirtualClock, SeekingAndPausingMoveTheClockAsAsked) {
    mpPlayer->SetSource("movie.mkv");
    ASSERT_TRUE(mNotifications.WaitFor(MoviePlayer::kReadyToPlay));
    mpPlayer->Play();
    CopiedMovieFrame copy;
    EXPECT_EQ(TickAndCopy(&copy), 0);
    mpPlayer->SetCurrentTime(0.5);
    EXPECT_DOUBLE_EQ(mpPlayer->GetCurrentTime(), 0.5);
    EXPECT_EQ(TickAndCopy(&copy), 12);
    uint8_t colour[3];
    MovieWriter::FrameColour(12, colour);
    EXPECT_EQ(MovieColourDistance(copy.mPixel, colour), 0);
    mpPlayer->Pause();
    mpPlayer->AdvanceClock(0.25);
    EXPECT_DOUBLE_EQ(mpPlayer->GetCurrentTime(), 0.5);
    EXPECT_EQ(TickAndCopy(&copy), -1);
    mpPlayer->Play();
    mpPlayer->AdvanceClock(0.25);
    EXPECT_EQ(TickAndCopy(&copy), 18);
    // Past the end the time is the movie's length.
    mpPlayer->SetCurrentTime(100.0);
    EXPECT_NEAR(mpPlayer->GetCurrentTime(), mpPlayer->GetDuration(), 1e-9);
    const std::vector<int32_t> seen = mNotifications.Seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), MoviePlayer::kPaused), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), MoviePlayer::kPlaying), 2);
}

TEST_F(MoviePlayerVirtualClock, PlaylistPlaysAcrossItsSegments) {
    mpPlayer->SetSource("media/list.m3u8");
    ASSERT_TRUE(mNotifications.WaitFor(MoviePlayer::kReadyToPlay)) << mpPlayer->GetFailure();
    mpPlayer->Play();
    mpPlayer->AdvanceClock(20.0 / 24.0 + 1e-6);
    CopiedMovieFrame copy;
    EXPECT_EQ(TickAndCopy(&copy), 20);
    uint8_t colour[3];
    MovieWriter::FrameColour(20, colour);
    EXPECT_LE(MovieColourDistance(copy.mPixel, colour), 3);
}

// The sound the player hands out: the movie's 1 kHz tone at 48 kHz in two equal channels once
// it plays, scaled by the volume, and silence before it plays and while it is paused.
TEST_F(MoviePlayerVirtualClock, SoundIsTheMoviesToneAtTheVolumeOnlyWhilePlaying) {
    mpPlayer->SetSource("movie.mkv");
    ASSERT_TRUE(mNotifications.WaitFor(MoviePlayer::kReadyToPlay));
    EXPECT_TRUE(mpPlayer->HasAudio());
    constexpr int32_t kChunk = 256;
    std::vector<float> chunk(static_cast<size_t>(kChunk) * 2, 1.0f);
    EXPECT_EQ(mpPlayer->ReadAudio(chunk.data(), kChunk), 0) << "not playing yet";
    EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](float v) { return v == 0.0f; }));

    mpPlayer->Play();
    // The sound of the frames decoded, read a chunk at a time as the clock moves on: its left
    // channel, at volume 1 and then at volume 0.5.
    const auto collect = [&](std::vector<float>& left, int32_t steps) {
        for (int32_t step = 0; step < steps; ++step) {
            CopiedMovieFrame copy;
            TickAndCopy(&copy);
            mpPlayer->AdvanceClock(1.0 / 24.0);
            for (int32_t got = kChunk; got == kChunk;) {
                got = mpPlayer->ReadAudio(chunk.data(), kChunk);
                for (int32_t i = 0; i < got; ++i) {
                    EXPECT_EQ(chunk[2 * i], chunk[2 * i + 1]) << "the mono tone in both channels";
                    left.push_back(chunk[2 * i]);
                }
            }
        }
    };
    std::vector<float> full;
    collect(full, 8);
    ASSERT_GE(full.size(), 2400u) << "less than 50 ms of sound for a third of the movie";
    int32_t crossings = 0;
    for (size_t i = 1; i < full.size(); ++i) {
        crossings += (full[i - 1] < 0.0f) != (full[i] < 0.0f) ? 1 : 0;
    }
    // Two sign changes a cycle: 1000 cycles a second at 48,000 samples a second.
    const double expected = 2.0 * MovieWriter::kToneHz * static_cast<double>(full.size()) / 48000.0;
    EXPECT_NEAR(crossings, expected, 3.0);
    const auto peak = [](const std::vector<float>& v) {
        float most = 0.0f;
        for (float x : v) {
            most = std::max(most, std::fabs(x));
        }
        return most;
    };
    // The writer's tone is 12,000 of 32,768 in one channel, shared between two.
    EXPECT_GT(peak(full), 0.2f);
    EXPECT_LT(peak(full), 0.4f);

    mpPlayer->SetVolume(0.5);
    std::vector<float> half;
    collect(half, 4);
    ASSERT_GE(half.size(), 480u);
    EXPECT_NEAR(peak(half) / peak(full), 0.5, 0.02);

    mpPlayer->Pause();
    std::fill(chunk.begin(), chunk.end(), 1.0f);
    EXPECT_EQ(mpPlayer->ReadAudio(chunk.data(), kChunk), 0) << "paused";
    EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(MoviePlayerVirtualClock, AMovieWithoutSoundReadsSilence) {
    mpPlayer->SetSource("media/list.m3u8");
    ASSERT_TRUE(mNotifications.WaitFor(MoviePlayer::kReadyToPlay)) << mpPlayer->GetFailure();
    mpPlayer->Play();
    EXPECT_FALSE(mpPlayer->HasAudio());
    std::vector<float> chunk(64, 1.0f);
    EXPECT_EQ(mpPlayer->ReadAudio(chunk.data(), 32), 0);
    EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](float v) { return v == 0.0f; }));
}

TEST_F(MoviePlayerVirtualClock, MissingOrBadMovieFailsNamingIt) {
    const struct {
        const char* mName;
        const char* mFailure;
    } cases[] = {
        {"nothing.mkv", "nothing.mkv: no such file"},
        {"media/seg0.ts.m3u8", "media/seg0.ts.m3u8: no such file"},
    };
    for (const auto& c : cases) {
        mNotifications.mSeen.clear();
        mpPlayer->SetSource(c.mName);
        ASSERT_TRUE(mNotifications.WaitFor(MoviePlayer::kFailed)) << c.mName;
        mpPlayer->Shutdown();
        EXPECT_EQ(mpPlayer->GetFailure(), c.mFailure);
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_FALSE(mpPlayer->GetNativeVideoSize(&width, &height));
        EXPECT_EQ(mpPlayer->GetDuration(), 0.0);
        double time = 0.0;
        EXPECT_FALSE(mpPlayer->OnVideoStreamTick(&time));
        const std::vector<int32_t> expected = {MoviePlayer::kOpening, MoviePlayer::kFailed};
        EXPECT_EQ(mNotifications.Seen(), expected) << c.mName;
    }
}

// On the real clock a tick never waits: restarted again and again while frames are lent to
// another thread, the player stays consistent and joins cleanly.
TEST(MoviePlayerRealClock, RestartsWhileFramesAreCopiedOnAnotherThread) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    FolderFiles files(movies.Folder());
    std::unique_ptr<MoviePlayer> player = MoviePlayer::Create(&files, nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> copies{0};
    std::thread render([&] {
        CopiedMovieFrame copy;
        while (!stop.load()) {
            if (player->TransferVideoFrame(&CopiedMovieFrame::Sink, &copy)) {
                copies.fetch_add(1);
                EXPECT_EQ(copy.mWidth, 320);
            }
            std::this_thread::yield();
        }
    });
    for (int run = 0; run < 5; ++run) {
        player->SetSource("movie.mkv");
        player->Play();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
        while (std::chrono::steady_clock::now() < until) {
            double time = 0.0;
            player->OnVideoStreamTick(&time);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The last start plays on until a frame has been copied: a loaded machine may not have
    // decoded one in the restarts' short runs. The bound (20 s) only guards against a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (copies.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        double time = 0.0;
        player->OnVideoStreamTick(&time);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    player->Shutdown();
    stop.store(true);
    render.join();
    EXPECT_GT(copies.load(), 0);
}

// The files of a folder read at most kChunk bytes at a time (so that the demuxer holds little
// ahead of the frames it decoded), whose reads, while the gate is shut, wait until it opens.
class GatedFiles final : public MovieFileSystem {
public:
    static constexpr int64_t kChunk = 2048;

    explicit GatedFiles(const std::filesystem::path& folder) : mFolder(folder) {}

    std::unique_ptr<MovieFile> Open(const char* name) override {
        std::unique_ptr<MovieFile> inner = mFolder.Open(name);
        return inner != nullptr ? std::make_unique<File>(std::move(inner), *this) : nullptr;
    }
    void Shut() {
        std::lock_guard<std::mutex> lock(mMutex);
        mbShut = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mbShut = false;
        }
        mChanged.notify_all();
    }
    // Reads waiting at the shut gate now.
    int32_t Waiting() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWaiting;
    }

private:
    struct File final : MovieFile {
        File(std::unique_ptr<MovieFile> inner, GatedFiles& gate) : mpInner(std::move(inner)), mGate(gate) {}
        int64_t Read(void* data, int64_t bytes) override {
            mGate.Pass();
            return mpInner->Read(data, std::min(bytes, kChunk));
        }
        bool Seek(int64_t offset) override { return mpInner->Seek(offset); }
        int64_t GetSize() const override { return mpInner->GetSize(); }
        std::unique_ptr<MovieFile> mpInner;
        GatedFiles& mGate;
    };
    void Pass() {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mWaiting;
        mChanged.wait(lock, [this] { return !mbShut; });
        --mWaiting;
    }

    FolderFiles mFolder;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mbShut = false;
    int32_t mWaiting = 0;
};

// Opens the gate when it goes: a player is never left joining a thread stuck in a read.
struct GateOpener {
    GatedFiles& mFiles;
    ~GateOpener() { mFiles.Release(); }
};

// Notifications in order, with a wait for a condition on them.
struct OrderedNotifications {
    std::mutex mMutex;
    std::condition_variable mPosted;
    std::vector<int32_t> mSeen;
    static void Post(void* user, int32_t notification) {
        auto* self = static_cast<OrderedNotifications*>(user);
        {
            std::lock_guard<std::mutex> lock(self->mMutex);
            self->mSeen.push_back(notification);
        }
        self->mPosted.notify_all();
    }
    std::vector<int32_t> Seen() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSeen;
    }
    bool WaitUntil(const std::function<bool(const std::vector<int32_t>&)>& done) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mPosted.wait_for(lock, std::chrono::seconds(30), [&] { return done(mSeen); });
    }
};

// The last of the starving and resumed notifications in seen, or -1 when there is neither.
int32_t LastStarvingOrResumed(const std::vector<int32_t>& seen) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (*it == MoviePlayer::kStarving || *it == MoviePlayer::kResumed) {
            return *it;
        }
    }
    return -1;
}

// On the real clock, with the decoder held in a read of the movie: the opening reads the whole
// small file ahead (the stream probe), so the test seeks to the middle, which drops the frames
// decoded and makes the decoder read there again, and holds that read. A tick then finds
// nothing to show and posts starving and the stall; once the read goes on, the next frame
// decoded is due at once (the clock ran on meanwhile) and the tick posts resumed and playing.
// Nothing is timed: the ticks go on until the notifications come (or a generous deadline
// passes), and the gate is opened only after the stall was posted while a read waited at it. A
// slow start may starve and resume once before; every stall is still posted in the same order.
TEST(MoviePlayerRealClock, ADecoderHeldInAReadStarvesStallsAndResumesInOrder) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    GatedFiles files(movies.Folder());
    OrderedNotifications notifications;
    std::unique_ptr<MoviePlayer> player =
        MoviePlayer::Create(&files, &OrderedNotifications::Post, &notifications);
    GateOpener opener{files};
    player->SetSource("movie.mkv");
    ASSERT_TRUE(notifications.WaitUntil([](const std::vector<int32_t>& seen) {
        return std::find(seen.begin(), seen.end(), MoviePlayer::kReadyToPlay) != seen.end();
    })) << player->GetFailure();
    player->Play();
    files.Shut();
    player->SetCurrentTime(0.5);

    // Ticks the player (copying out what it holds) until done holds or the deadline passes.
    const auto tickUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        CopiedMovieFrame copy;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            double time = 0.0;
            if (player->OnVideoStreamTick(&time)) {
                EXPECT_TRUE(player->TransferVideoFrame(&CopiedMovieFrame::Sink, &copy));
            }
            std::unique_lock<std::mutex> lock(notifications.mMutex);
            notifications.mPosted.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    };
    ASSERT_TRUE(tickUntil([&] {
        return files.Waiting() > 0 && LastStarvingOrResumed(notifications.Seen()) == MoviePlayer::kStarving;
    })) << "no stall while the decoder waits for its read";
    const size_t beforeRelease = notifications.Seen().size();
    files.Release();
    ASSERT_TRUE(tickUntil([&] {
        const std::vector<int32_t> seen = notifications.Seen();
        return LastStarvingOrResumed(seen) == MoviePlayer::kResumed &&
               std::find(seen.begin() + static_cast<std::ptrdiff_t>(beforeRelease), seen.end(),
                         MoviePlayer::kPlaying) != seen.end();
    })) << "no resume once the decoder reads again";
    player->Shutdown();

    // Opening, size, ready, playing; then each stall as starving and the stall's start, each
    // followed by resumed and playing; possibly the end after the last.
    std::vector<int32_t> seen = notifications.Seen();
    if (!seen.empty() && seen.back() == MoviePlayer::kEnded) {
        seen.pop_back();
    }
    const std::vector<int32_t> start = {MoviePlayer::kOpening, MoviePlayer::kSizeKnown,
                                        MoviePlayer::kReadyToPlay, MoviePlayer::kPlaying};
    ASSERT_GE(seen.size(), start.size() + 4);
    EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + 4), start);
    const std::vector<int32_t> stall = {MoviePlayer::kStarving, MoviePlayer::kStallStarted,
                                        MoviePlayer::kResumed, MoviePlayer::kPlaying};
    EXPECT_EQ((seen.size() - start.size()) % stall.size(), 0u) << ::testing::PrintToString(seen);
    for (size_t i = start.size(); i + stall.size() <= seen.size(); i += stall.size()) {
        EXPECT_EQ(std::vector<int32_t>(seen.begin() + static_cast<std::ptrdiff_t>(i),
                                       seen.begin() + static_cast<std::ptrdiff_t>(i + stall.size())),
                  stall)
            << ::testing::PrintToString(seen);
    }
    // The stall the gate held was posted before it opened, its resume after.
    EXPECT_EQ(notifications.Seen()[beforeRelease - 1], MoviePlayer::kStallStarted);
}

} // namespace
