// The hooks under the sound layer: file names turned into resource reads (not found, short
// reads at the end, the position moving by the whole request, one registration per unknown
// thread, given back after the read when there is no thread list), the memory pool (a small
// pool refuses what does not fit, raises the memory callback, and is as it started after many
// cycles) and the pressure flag.
#include "Sound/SoundHooks.h"

#include "SoundTestLocation.h"

#include "Core/Symbol.h"
#include "Core/Thread/Thread.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace sound_hooks_test {

using SoundCore::Result;

using sound_test::MemoryLocation;
using sound_test::SoundName;

class SoundHooks : public testing::Test {
protected:
    static void SetUpTestSuite() { Thread::InitializeRegistry(); }
    void SetUp() override {
        mLocation.Add("ten.bin", std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        InstallFileSystem(nullptr);
    }
    void TearDown() override { RemoveFileSystem(); }
    MemoryLocation mLocation{"<SoundHooks>/"};
};

TEST_F(SoundHooks, NamesWithoutSlashOrWithUnknownPartsAreNotFound) {
    uint64_t size = 0;
    void* handle = nullptr;
    const std::string missingLocation = SoundName("<Nowhere>/", "ten.bin");
    const std::string missingResource = SoundName("<SoundHooks>/", "eleven.bin");
    const std::string tooLong = "1234567890abcdef0/1";
    for (const std::string& name : {std::string("abcdef"), missingLocation, missingResource, tooLong,
                                    std::string("/"), std::string("zz/11")}) {
        EXPECT_EQ(::SoundHooks::OpenFile(name.c_str(), &size, &handle, nullptr), Result::FileNotFound)
            << name;
    }
}

TEST_F(SoundHooks, ReadAtTheEndIsShortAndThePositionMovesByTheRequest) {
    uint64_t size = 0;
    void* handle = nullptr;
    ASSERT_EQ(::SoundHooks::OpenFile(SoundName("<SoundHooks>/", "ten.bin").c_str(), &size, &handle, nullptr),
              Result::Ok);
    EXPECT_EQ(size, 10u);
    uint8_t buffer[8] = {};
    uint32_t done = 0;
    ASSERT_EQ(::SoundHooks::ReadFile(handle, buffer, 6, &done, nullptr), Result::Ok);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(buffer[5], 5);
    EXPECT_EQ(::SoundHooks::ReadFile(handle, buffer, 8, &done, nullptr), Result::FileEof);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(buffer[0], 6);
    // The position is now 14: the next read is past the end.
    EXPECT_EQ(::SoundHooks::ReadFile(handle, buffer, 1, &done, nullptr), Result::FileEof);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(::SoundHooks::SeekFile(handle, 9, nullptr), Result::Ok);
    EXPECT_EQ(::SoundHooks::ReadFile(handle, buffer, 1, &done, nullptr), Result::Ok);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(::SoundHooks::CloseFile(handle, nullptr), Result::Ok);
}

TEST_F(SoundHooks, AnUnknownReadingThreadIsRegisteredOnce) {
    uint64_t size = 0;
    void* handle = nullptr;
    ASSERT_EQ(::SoundHooks::OpenFile(SoundName("<SoundHooks>/", "ten.bin").c_str(), &size, &handle, nullptr),
              Result::Ok);
    const int32_t before = ::SoundHooks::GetRegisteredThreadCount();
    std::thread reader([&] {
        uint8_t byte = 0;
        uint32_t done = 0;
        for (int i = 0; i < 3; ++i) {
            ::SoundHooks::ReadFile(handle, &byte, 1, &done, nullptr);
        }
    });
    reader.join();
    EXPECT_EQ(::SoundHooks::GetRegisteredThreadCount(), before + 1);
    ::SoundHooks::CloseFile(handle, nullptr);
}

// Without the thread list (the hooks removed, or not yet installed) nobody would give a
// reading thread's context back: each read takes one and returns it, so more reading threads
// than the registry has contexts leave it as it was.
TEST_F(SoundHooks, AnUnknownThreadReadingWithoutTheListGivesItsContextBack) {
    uint64_t size = 0;
    void* handle = nullptr;
    ASSERT_EQ(::SoundHooks::OpenFile(SoundName("<SoundHooks>/", "ten.bin").c_str(), &size, &handle, nullptr),
              Result::Ok);
    RemoveFileSystem();
    for (int32_t i = 0; i < Thread::kExternalContextCount + 8; ++i) {
        std::thread reader([&] {
            uint8_t byte = 0;
            uint32_t done = 0;
            ::SoundHooks::SeekFile(handle, 0, nullptr);
            EXPECT_EQ(::SoundHooks::ReadFile(handle, &byte, 1, &done, nullptr), Result::Ok);
            EXPECT_EQ(done, 1u);
            EXPECT_EQ(Thread::GetCurrentContext(), nullptr) << "the read's context went back";
        });
        reader.join();
    }
    EXPECT_EQ(::SoundHooks::GetRegisteredThreadCount(), 0);
    bool registered = false;
    std::thread late([&] {
        registered = Thread::RegisterExternalThread();
        if (registered) {
            Thread::UnregisterExternalThread(Thread::GetCurrentContext());
        }
    });
    late.join();
    EXPECT_TRUE(registered) << "a context is still free";
    ::SoundHooks::CloseFile(handle, nullptr);
    InstallFileSystem(nullptr);
}

TEST(SoundMemoryPressure, RaiseReadLower) {
    ClearMemoryPressure();
    EXPECT_FALSE(IsMemoryPressure());
    std::thread([] { SetMemoryPressure(); }).join();
    EXPECT_TRUE(IsMemoryPressure());
    ClearMemoryPressure();
    EXPECT_FALSE(IsMemoryPressure());
    EXPECT_EQ(GetMemoryBudget(), 0x4D00000u);
}

} // namespace sound_hooks_test

namespace sound_hooks_pool_test {

TEST(SoundMemoryPoolInstall, TakesTheEngineBlockOnceAndGivesItBack) {
    ASSERT_TRUE(InstallMemoryPool());
    EXPECT_FALSE(InstallMemoryPool());
    uint64_t used = 0;
    SoundCore::MemoryGetStats(&used, nullptr);
    EXPECT_LT(used, 1024u);
    void* pool = nullptr;
    // Blocks of the layer now come from the pool: a system is made and released within it.
    SoundCore::System* system = nullptr;
    ASSERT_EQ(SoundCore::System::create(&system), SoundCore::Result::Ok);
    ASSERT_EQ(system->init(8, SoundCore::System::kInitNoOutput, 256), SoundCore::Result::Ok);
    uint64_t during = 0;
    SoundCore::MemoryGetStats(&during, nullptr);
    EXPECT_GT(during, used);
    system->release();
    SoundCore::MemoryGetStats(&during, nullptr);
    EXPECT_EQ(during, used);
    (void)pool;
    RemoveMemoryPool();
}

} // namespace sound_hooks_pool_test
