// The device layer's movie: played from the game's resource locations (a folder location
// holding the movie writer's file), its status through the player's notifications, frames
// published into alternating textures on the engine clock, the counted pause, and a movie
// that fails to open; and a movie of another size on the same player, which gets textures of
// its own size.
#include "Render/Device/Movie/HLSPlayer_MediaEngine.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/Thread.h"
#include "GFXDevice_Null.h"
#include "MovieWriter.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class HLSPlayerMediaEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        mFolder = std::filesystem::temp_directory_path() / ("engine_hls_player_" + std::to_string(getpid()));
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        ASSERT_EQ(MovieWriter::WriteFfv1Movie((mFolder / "movie.mkv").string()), "");
        mLocation = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<HLSPlayerTest>/"), String(mFolder.string().c_str()), false);
        ASSERT_TRUE(mLocation);
        ResourceCreateMasterLocation()->AddChild(Symbol("HLSPlayerTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(mLocation.Get()));
        HLSPlayer_MediaEngine::SetEngineClock(true);
        // As the engine program installs it at start-up.
        HLSPlayer_MediaEngine::SetPlayerFactory(&MoviePlayer::Create);
    }
    void TearDown() override {
        HLSPlayer_MediaEngine::SetPlayerFactory(nullptr);
        HLSPlayer_MediaEngine::SetEngineClock(false);
        if (mLocation) {
            ResourceGetMasterLocation()->RemoveChild(Symbol("HLSPlayerTest"),
                                                     Ptr<ResourceLogicalLocation>(mLocation.Get()));
        }
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    // Updates (without moving the clock) until the status is status; false after 5 s. Counts
    // the frames that came due meanwhile into ready.
    static bool UpdateUntilStatus(HLSPlayer_MediaEngine& player, int32_t status, int32_t* ready = nullptr) {
        for (int i = 0; i < 1000; ++i) {
            player.Update(0.0);
            if (ready != nullptr && player.IsFrameReady()) {
                ++*ready;
            }
            if (player.GetStatus() == status) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::filesystem::path mFolder;
    Ptr<ResourceConcreteLocation> mLocation;
};

TEST_F(HLSPlayerMediaEngineTest, PlaysFromTheResourceLocationsIntoAlternatingTextures) {
    HLSPlayer_MediaEngine player;
    EXPECT_EQ(player.GetStatus(), 0);
    player.Open("movie.mkv");
    // The first frame may come due (at time 0) while playback starts.
    int32_t published = 0;
    ASSERT_TRUE(UpdateUntilStatus(player, 4, &published)) << player.GetStatus() << " " << player.GetFailure();
    EXPECT_EQ(player.GetWidth(), 320);
    EXPECT_EQ(player.GetHeight(), 180);
    EXPECT_NEAR(player.GetDuration(), 1.0, 0.05);

    LinearHeap heap(LinearHeap::kDefaultPageSize);
    int32_t lastIndex = -1;
    for (int frame = 0; frame < 30; ++frame) {
        {
            // The frame context reads its records from the heap as it goes: it ends before the
            // heap is reset.
            GFXFrameContext context(heap, static_cast<uint32_t>(frame + 1), 0);
            // A millisecond ahead of each frame: the file keeps frame times in milliseconds.
            const bool show = player.Update(frame == 0 ? 0.001 : 1.0 / 24.0);
            K4Texture* texture = player.PublishFrame(context);
            if (player.IsFrameReady()) {
                ++published;
                // Each new frame goes into the texture the last frame did not show.
                EXPECT_NE(player.GetCurrentTextureIndex(), lastIndex);
                lastIndex = player.GetCurrentTextureIndex();
            }
            EXPECT_EQ(show, texture != nullptr);
        }
        heap.Reset();
    }
    EXPECT_EQ(published, 24);
    EXPECT_EQ(player.GetStatus(), 6);
    // The last frame stays shown.
    EXPECT_TRUE(player.IsPublished());
    player.Close();
    EXPECT_EQ(player.GetStatus(), 0);
    EXPECT_FALSE(player.IsPublished());
    EXPECT_EQ(player.GetCurrentTime(), 0.0);
}

// Two holders pause the movie (its paused key and the application's suspension): it plays
// again only after both let go, and a release without a hold changes nothing.
TEST_F(HLSPlayerMediaEngineTest, PlaysAgainOnlyWhenEveryPauseIsReleased) {
    HLSPlayer_MediaEngine player;
    player.Open("movie.mkv");
    ASSERT_TRUE(UpdateUntilStatus(player, 4));
    player.AddPause();
    EXPECT_EQ(player.GetStatus(), 5);
    player.AddPause();
    player.ReleasePause();
    EXPECT_EQ(player.GetStatus(), 5);
    EXPECT_EQ(player.GetPauseCount(), 1);
    player.ReleasePause();
    EXPECT_EQ(player.GetStatus(), 4);
    player.ReleasePause();
    EXPECT_EQ(player.GetPauseCount(), 0);
    EXPECT_EQ(player.GetStatus(), 4);
}

// A movie paused before it was ready does not start when it becomes ready.
TEST_F(HLSPlayerMediaEngineTest, AMoviePausedBeforeItIsReadyWaitsForTheRelease) {
    HLSPlayer_MediaEngine player;
    player.AddPause();
    player.Open("movie.mkv");
    // The decoder's thread opens the movie; the bound (10 s) only guards against a hang.
    for (int i = 0; i < 2000 && player.GetWidth() == 0; ++i) {
        player.Update(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(player.GetWidth(), 320);
    player.Update(0.0);
    EXPECT_EQ(player.GetStatus(), 2);
    player.ReleasePause();
    EXPECT_EQ(player.GetStatus(), 4);
}

TEST_F(HLSPlayerMediaEngineTest, AMissingMovieShowsTheErrorStatusAndDrawsNothing) {
    HLSPlayer_MediaEngine player;
    player.Open("nothing.mkv");
    ASSERT_TRUE(UpdateUntilStatus(player, 1));
    EXPECT_EQ(player.GetFailure(), "nothing.mkv: no such file");
    EXPECT_FALSE(player.Update(1.0));
    LinearHeap heap(LinearHeap::kDefaultPageSize);
    GFXFrameContext context(heap, 1, 0);
    EXPECT_EQ(player.PublishFrame(context), nullptr);
    EXPECT_EQ(player.GetCurrentTime(), 0.0);
    EXPECT_EQ(player.GetDuration(), 0.0);
}

} // namespace

namespace {

// A program that installs no movie player (every test program but this one) plays no movies:
// the open fails at once, says why, and a later open with a player installed plays again.
TEST_F(HLSPlayerMediaEngineTest, WithoutAnInstalledPlayerEveryOpenFailsAtOnce) {
    HLSPlayer_MediaEngine::SetPlayerFactory(nullptr);
    HLSPlayer_MediaEngine player;
    player.Open("movie.mkv");
    EXPECT_FALSE(player.HasEngine());
    EXPECT_EQ(player.GetStatus(), 1);
    EXPECT_EQ(player.GetFailure(), "movie.mkv: this program plays no movies");
    EXPECT_FALSE(player.Update(1.0));
    player.Close();
    EXPECT_EQ(player.GetStatus(), 0);
    EXPECT_EQ(player.GetFailure(), "");

    HLSPlayer_MediaEngine::SetPlayerFactory(&MoviePlayer::Create);
    player.Open("movie.mkv");
    EXPECT_TRUE(UpdateUntilStatus(player, 4)) << player.GetStatus() << " " << player.GetFailure();
}

} // namespace

namespace {

// A player of flat pictures whose size its address gives ("<width>x<height>"): opened, sized and
// ready at once, a new frame due at every tick.
class SizedTestPlayer final : public MoviePlayer {
public:
    SizedTestPlayer(NotifyFunction notify, void* user) : mNotify(notify), mpUser(user) {}
    void SetSource(const char* address) override {
        if (std::sscanf(address, "%dx%d", &mWidth, &mHeight) != 2) {
            mWidth = mHeight = 0;
        }
        mPixels.assign(static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4, 0x80);
        mNotify(mpUser, kOpening);
        mNotify(mpUser, kSizeKnown);
        mNotify(mpUser, kReadyToPlay);
    }
    void Play() override { mNotify(mpUser, kPlaying); }
    void Pause() override {}
    void Shutdown() override {}
    void SetVolume(double) override {}
    double GetVolume() const override { return 1.0; }
    void SetCurrentTime(double) override {}
    double GetCurrentTime() const override { return 0.0; }
    double GetDuration() const override { return 1.0; }
    bool GetNativeVideoSize(int32_t* width, int32_t* height) const override {
        *width = mWidth;
        *height = mHeight;
        return mWidth > 0;
    }
    std::string GetFailure() const override { return std::string(); }
    void SetClock(Clock) override {}
    void AdvanceClock(double) override {}
    bool OnVideoStreamTick(double* presentationTime) override {
        *presentationTime = 0.0;
        return true;
    }
    bool TransferVideoFrame(FrameSink sink, void* user) override {
        MovieVideoFrame frame;
        frame.mpPixels = mPixels.data();
        frame.mWidth = mWidth;
        frame.mHeight = mHeight;
        frame.mStride = mWidth * 4;
        sink(user, frame);
        return true;
    }
    bool HasAudio() const override { return false; }
    int32_t ReadAudio(float*, int32_t) override { return 0; }

private:
    NotifyFunction mNotify;
    void* mpUser;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<uint8_t> mPixels;
};

std::unique_ptr<MoviePlayer> MakeSizedTestPlayer(MovieFileSystem*, MoviePlayer::NotifyFunction notify,
                                                 void* user) {
    return std::make_unique<SizedTestPlayer>(notify, user);
}

// One frame of the player on the null device: updated, published and executed. The texture
// shown, with its device texture made by the frame's upload.
K4Texture* ShowOneFrame(HLSPlayer_MediaEngine& player, GFXDevice_Null& device, uint32_t frame) {
    LinearHeap heap(LinearHeap::kDefaultPageSize);
    K4Texture* texture = nullptr;
    {
        GFXFrameContext context(heap, frame, 0);
        player.Update(1.0 / 60.0);
        texture = player.PublishFrame(context);
        int32_t shortfall[2] = {};
        GFXRenderStatistics statistics;
        EXPECT_EQ(context.Execute(device, shortfall, statistics, true, frame, 0), 0);
    }
    heap.Reset();
    return texture;
}

// A movie of another size opened on the same player shows through textures of its own size:
// the ones made for the first are let go (to the deferred deletion), not written in part.
TEST(HLSPlayerMediaEngineSizeTest, AMovieOfAnotherSizeGetsTexturesOfItsSize) {
    Thread::InitializeRegistry();
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    HLSPlayer_MediaEngine::SetPlayerFactory(&MakeSizedTestPlayer);
    {
        HLSPlayer_MediaEngine player;
        player.Open("64x32");
        uint32_t frame = 1;
        for (int i = 0; i < 2; ++i) {
            K4Texture* shown = ShowOneFrame(player, device, frame++);
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(shown->HasGPUResource());
            EXPECT_EQ(shown->mWidth, 64u);
            EXPECT_EQ(shown->mHeight, 32u);
        }
        player.Open("48x16");
        for (int i = 0; i < 2; ++i) {
            K4Texture* shown = ShowOneFrame(player, device, frame++);
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(shown->HasGPUResource());
            EXPECT_EQ(shown->mWidth, 48u) << "frame " << i;
            EXPECT_EQ(shown->mHeight, 16u) << "frame " << i;
        }
    }
    HLSPlayer_MediaEngine::SetPlayerFactory(nullptr);
    GFXPlatformShutdown();
}

} // namespace
