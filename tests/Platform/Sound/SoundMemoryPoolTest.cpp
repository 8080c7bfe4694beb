// The sound layer's pool: what does not fit is refused as out of memory and raises the memory
// callback, and fits again once something is released; many create-play-release cycles leave
// the pool as it started and no thread behind.
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace sound_memory_pool_test {

using namespace sound_test;
using SoundCore::Result;

int ProcessThreadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            n += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return n;
}

class SoundMemoryPool : public testing::Test {
protected:
    void SetUp() override {
        mpPool = std::aligned_alloc(16, kPoolBytes);
        ASSERT_EQ(SoundCore::MemoryInitialize(mpPool, kPoolBytes), Result::Ok);
        SoundCore::MemoryGetStats(&mEmptyBytes, nullptr);
    }
    void TearDown() override {
        SoundCore::MemoryInitialize(nullptr, 0);
        std::free(mpPool);
    }
    static constexpr uint64_t kPoolBytes = 4u << 20;
    void* mpPool = nullptr;
    uint64_t mEmptyBytes = 0;
    MemoryFiles mFiles;
};

TEST_F(SoundMemoryPool, AThirdLargeSoundIsRefusedUntilOneIsReleased) {
    SoundCore::System* system = nullptr;
    ASSERT_EQ(SoundCore::System::create(&system), Result::Ok);
    const SoundCore::FileHooks hooks = mFiles.Hooks();
    system->setFileSystem(&hooks);
    ASSERT_EQ(system->init(256, SoundCore::System::kInitNoOutput, 1024), Result::Ok);
    static int memoryCallbacks;
    memoryCallbacks = 0;
    system->setCallback(
        [](SoundCore::System*, SoundCore::SystemCallbackType type, void*) {
            memoryCallbacks += type == SoundCore::kSystemMemoryAllocationFailed;
            return Result::Ok;
        },
        SoundCore::kSystemMemoryAllocationFailed | SoundCore::kSystemDeviceLost, nullptr);
    // 1.5 MiB of samples each.
    const std::vector<uint8_t> big = MakeWavFloat(48000, 1, Sine(440.0, 48000, 393216));
    for (const char* name : {"a", "b", "c"}) {
        mFiles.Add(name, big);
    }
    SoundCore::Sound* a = nullptr;
    SoundCore::Sound* b = nullptr;
    SoundCore::Sound* c = nullptr;
    ASSERT_EQ(system->createSound("a", SoundCore::kModeLoopOff, &a), Result::Ok);
    ASSERT_EQ(system->createSound("b", SoundCore::kModeLoopOff, &b), Result::Ok);
    EXPECT_EQ(system->createSound("c", SoundCore::kModeLoopOff, &c), Result::OutOfMemory);
    EXPECT_EQ(c, nullptr);
    system->update();
    EXPECT_EQ(memoryCallbacks, 1);
    uint64_t used = 0;
    SoundCore::MemoryGetStats(&used, nullptr);
    EXPECT_GT(used, 3u << 20);
    ASSERT_EQ(a->release(), Result::Ok);
    ASSERT_EQ(system->createSound("c", SoundCore::kModeLoopOff, &c), Result::Ok);
    // Non-blocking: the open finishes on the file thread and its callback runs in update.
    static int opened;
    opened = 0;
    b->release();
    SoundCore::Sound* d = nullptr;
    mFiles.Add("d", MakeWavFloat(48000, 1, Sine(440.0, 48000, 4800)));
    ASSERT_EQ(system->createSound("d", SoundCore::kModeLoopOff | SoundCore::kModeNonBlocking, &d,
                                  [](SoundCore::Sound*, Result result, void*) {
                                      opened += result == Result::Ok;
                                      return Result::Ok;
                                  }),
              Result::Ok);
    // The file thread opens it; the ceiling only guards against a hang on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (opened == 0 && std::chrono::steady_clock::now() < deadline) {
        system->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(opened, 1);
    SoundCore::OpenState state;
    d->getOpenState(&state);
    EXPECT_EQ(state, SoundCore::OpenState::Ready);
    system->release();
    SoundCore::MemoryGetStats(&used, nullptr);
    EXPECT_EQ(used, mEmptyBytes);
}

TEST_F(SoundMemoryPool, HundredCyclesLeaveThePoolAndNoThreads) {
    mFiles.Add("tone", MakeWavFloat(48000, 1, Sine(440.0, 48000, 4800)));
    const int threadsBefore = ProcessThreadCount();
    for (int cycle = 0; cycle < 100; ++cycle) {
        SoundCore::System* system = nullptr;
        ASSERT_EQ(SoundCore::System::create(&system), Result::Ok);
        const SoundCore::FileHooks hooks = mFiles.Hooks();
        system->setFileSystem(&hooks);
        ASSERT_EQ(system->init(16, SoundCore::System::kInitNoOutput, 256), Result::Ok);
        SoundCore::Sound* sound = nullptr;
        ASSERT_EQ(system->createSound("tone", SoundCore::kModeLoopOff, &sound), Result::Ok);
        SoundCore::Channel channel;
        ASSERT_EQ(system->playSound(sound, nullptr, false, &channel), Result::Ok);
        float block[512];
        system->render(block, 256);
        ASSERT_EQ(sound->release(), Result::Ok);
        system->release();
        uint64_t used = 0;
        SoundCore::MemoryGetStats(&used, nullptr);
        ASSERT_EQ(used, mEmptyBytes) << cycle;
    }
    // A joined thread has finished its work, but the kernel lists it under /proc/self/task
    // until it has wholly exited, which a busy machine can put off for a moment: a thread left
    // running stays listed, so waiting a little for the count loses nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ProcessThreadCount() != threadsBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ProcessThreadCount(), threadsBefore);
}

} // namespace sound_memory_pool_test
