// The outputs under the mixer: the null output pulls exactly the frames a stepped clock
// advanced; SDL's disk driver writes exactly the offline render of the same play; SDL's dummy
// driver opens, reopens through setDriver(0) and closes.
#include "AudioOutput_Null.h"
#include "AudioOutput_SDL.h"
#include "SoundTestSupport.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace sound_output_test {

using namespace sound_test;
using SoundCore::Result;

VirtualClock_Headless* gOutputTestClock = nullptr;
AudioOutput_Null* gOutputTestNull = nullptr;

std::unique_ptr<AudioOutput> MakeTestNullOutput() {
    auto output = std::make_unique<AudioOutput_Null>(gOutputTestClock);
    gOutputTestNull = output.get();
    return output;
}
std::unique_ptr<AudioOutput> MakeTestSdlOutput() {
    return std::make_unique<AudioOutput_SDL>();
}

// Waits up to two seconds for done().
template <typename Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class SoundOutput : public testing::Test {
protected:
    void TearDown() override {
        if (mpSystem != nullptr) {
            mpSystem->release();
        }
        AudioOutput::SetFactory(nullptr);
    }
    // A system on the installed output playing a 1 kHz tone, set up before the device starts.
    void StartTonePlay(uint32_t flags) {
        ASSERT_EQ(SoundCore::System::create(&mpSystem), Result::Ok);
        const SoundCore::FileHooks hooks = mFiles.Hooks();
        mpSystem->setFileSystem(&hooks);
        ASSERT_EQ(mpSystem->init(32, flags, 1024), Result::Ok);
        mFiles.Add("tone", MakeWavFloat(48000, 1, Sine(1000.0, 48000, 48000)));
        SoundCore::Sound* sound = nullptr;
        ASSERT_EQ(mpSystem->createSound("tone", SoundCore::kModeLoopOff, &sound), Result::Ok);
        SoundCore::Channel channel;
        ASSERT_EQ(mpSystem->playSound(sound, nullptr, false, &channel), Result::Ok);
        channel.setVolume(0.5f);
        channel.setPan(0.25f);
    }
    MemoryFiles mFiles;
    SoundCore::System* mpSystem = nullptr;
};

TEST_F(SoundOutput, NullOutputPullsExactlyTheFramesTheClockAdvanced) {
    VirtualClock_Headless clock(1000);
    gOutputTestClock = &clock;
    AudioOutput::SetFactory(&MakeTestNullOutput);
    StartTonePlay(0);
    ASSERT_NE(gOutputTestNull, nullptr);
    mpSystem->update(); // starts the device
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(gOutputTestNull->GetPulledFrames(), 0u);
    const struct {
        uint64_t mTicks;
        uint64_t mTotalFrames;
    } steps[] = {{100000, 4800}, {12345, 5392}, {1, 5392}, {16667, 6192}};
    for (const auto& step : steps) {
        clock.AdvanceTicks(step.mTicks);
        EXPECT_TRUE(WaitFor([&] { return gOutputTestNull->GetPulledFrames() >= step.mTotalFrames; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(gOutputTestNull->GetPulledFrames(), step.mTotalFrames) << step.mTicks;
    }
    int32_t drivers = 0;
    mpSystem->getNumDrivers(&drivers);
    EXPECT_EQ(drivers, 1);
    // The output's thread reads the clock: end it while the clock lives.
    mpSystem->release();
    mpSystem = nullptr;
}

TEST_F(SoundOutput, SdlDiskDriverWritesTheOfflineRender) {
    const std::string path = testing::TempDir() + "sound_disk_" + std::to_string(getpid()) + ".raw";
    std::filesystem::remove(path);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    AudioOutput::SetFactory(&MakeTestSdlOutput);
    StartTonePlay(0);
    mpSystem->update();
    // While the device is opened but not started SDL writes silence: whole blocks of it may
    // come first.
    constexpr uint32_t kFrames = 8 * 1024;
    constexpr uint32_t kSilentBlocksAllowed = 24;
    EXPECT_TRUE(WaitFor([&] {
        std::error_code error;
        return std::filesystem::file_size(path, error) >= (kFrames + kSilentBlocksAllowed * 1024) * 8 &&
               !error;
    }));
    mpSystem->release();
    mpSystem = nullptr;
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream file(path, std::ios::binary);
    std::vector<float> block(1024 * 2);
    uint32_t silentBlocks = 0;
    for (;;) {
        file.read(reinterpret_cast<char*>(block.data()), 1024 * 8);
        ASSERT_EQ(file.gcount(), std::streamsize(1024 * 8));
        if (!AllZero(block)) {
            break;
        }
        ++silentBlocks;
    }
    EXPECT_LE(silentBlocks, kSilentBlocksAllowed);
    std::vector<float> written(kFrames * 2);
    std::copy(block.begin(), block.end(), written.begin());
    file.read(reinterpret_cast<char*>(written.data() + 2048), (kFrames - 1024) * 8);
    ASSERT_EQ(file.gcount(), std::streamsize((kFrames - 1024) * 8));
    std::filesystem::remove(path);

    AudioOutput::SetFactory(nullptr);
    StartTonePlay(SoundCore::System::kInitNoOutput);
    std::vector<float> offline(kFrames * 2);
    ASSERT_EQ(mpSystem->render(offline.data(), kFrames), Result::Ok);
    EXPECT_EQ(written, offline);
}

TEST_F(SoundOutput, SdlDummyDriverOpensReopensAndCloses) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioOutput::SetFactory(&MakeTestSdlOutput);
    StartTonePlay(0);
    EXPECT_EQ(mpSystem->update(), Result::Ok);
    int32_t drivers = 0;
    mpSystem->getNumDrivers(&drivers);
    EXPECT_GE(drivers, 1);
    EXPECT_EQ(mpSystem->setDriver(0), Result::Ok);
    EXPECT_EQ(mpSystem->update(), Result::Ok);
    mpSystem->release();
    mpSystem = nullptr;
    unsetenv("SDL_AUDIODRIVER");
}

// An output that can be told its device went away.
class LosableOutput final : public AudioOutput {
public:
    static inline int sOpened = 0;
    static inline std::atomic<bool> sLost{false};
    bool Open(int32_t driver, uint32_t, uint32_t, uint32_t, PullFunction, void*) override {
        ++sOpened;
        sLost.store(false);
        return driver == 0;
    }
    void Start() override {}
    void Close() override {}
    bool IsLost() const override { return sLost.load(); }
    int32_t GetDriverCount() const override { return 1; }
};

std::unique_ptr<AudioOutput> MakeLosableOutput() {
    return std::make_unique<LosableOutput>();
}

TEST_F(SoundOutput, LostDeviceIsReportedOnceAndSetDriverReopensTheDefault) {
    LosableOutput::sOpened = 0;
    AudioOutput::SetFactory(&MakeLosableOutput);
    StartTonePlay(0);
    static int lost;
    lost = 0;
    mpSystem->setCallback(
        [](SoundCore::System*, SoundCore::SystemCallbackType type, void*) {
            lost += type == SoundCore::kSystemDeviceLost;
            return Result::Ok;
        },
        SoundCore::kSystemDeviceLost, nullptr);
    mpSystem->update();
    EXPECT_EQ(lost, 0);
    LosableOutput::sLost.store(true);
    mpSystem->update();
    mpSystem->update();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(mpSystem->setDriver(0), Result::Ok);
    EXPECT_EQ(LosableOutput::sOpened, 2);
    mpSystem->update();
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(mpSystem->setDriver(3), Result::OutputFailed);
}

} // namespace sound_output_test
