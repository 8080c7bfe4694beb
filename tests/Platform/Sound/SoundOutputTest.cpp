// The outputs under the mixer: the null output pulls exactly the frames a stepped clock
// advanced; SDL's disk driver writes exactly the offline render of the same play; SDL's dummy
// driver opens, reopens through setDriver(0) and closes.
#include "AudioOutput_Null.h"
#include "AudioOutput_SDL.h"
#include "SoundTestSupport.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Waits for done(), which the output's own thread brings about; the ten-second ceiling only
// guards against a hang on a loaded machine.
template <typename Done>
bool WaitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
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
    // come first, more of them the busier the machine. The disk driver writes in real time, so
    // wait (up to ten seconds) for the first sounding block followed by the whole render.
    constexpr uint32_t kFrames = 8 * 1024;
    constexpr uint32_t kBlockBytes = 1024 * 8;
    constexpr uint32_t kSilentBlocksAllowed = 480; // ten seconds of output: the device never started
    const auto readFile = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto firstSoundingBlock = [&](const std::vector<char>& bytes) {
        size_t blockIndex = 0;
        for (; (blockIndex + 1) * kBlockBytes <= bytes.size(); ++blockIndex) {
            const char* block = bytes.data() + blockIndex * kBlockBytes;
            if (std::any_of(block, block + kBlockBytes, [](char c) { return c != 0; })) {
                break;
            }
        }
        return blockIndex;
    };
    std::vector<char> bytes;
    for (int i = 0; i < 2000; ++i) {
        bytes = readFile();
        const size_t first = firstSoundingBlock(bytes);
        if (first > kSilentBlocksAllowed || bytes.size() >= first * kBlockBytes + kFrames * 8) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mpSystem->release();
    mpSystem = nullptr;
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    const size_t silentBlocks = firstSoundingBlock(bytes);
    ASSERT_LE(silentBlocks, kSilentBlocksAllowed);
    ASSERT_GE(bytes.size(), silentBlocks * kBlockBytes + kFrames * 8);
    std::vector<float> written(kFrames * 2);
    std::memcpy(written.data(), bytes.data() + silentBlocks * kBlockBytes, kFrames * 8);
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
