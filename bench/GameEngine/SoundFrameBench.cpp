// The main thread's sound frame over 100 playing low-level sounds whose settings do not change:
// the scheduler follows 100 controllers, each record refreshes volume, time, pitch, pan, reverb,
// filters, bus and looping, and nothing is sent but FrameStart. Beside it the floor of that work:
// reading the same 100 controllers' times and comparing 30 floats per record against what was
// sent last. The counter "HeapBytes" is the change of the engine heap's bytes in use over the run
// (0: a steady frame keeps no allocation).
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Resources/Locations/ResourceAddress.h"
#include "SharedHandleCache.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSounds = 100;
constexpr int32_t kFloatsPerRecord = 30;

// kSounds started controllers in the mix, each at its own time.
std::vector<Ptr<PlaybackController>> MakeControllers() {
    std::vector<Ptr<PlaybackController>> controllers;
    for (int32_t i = 0; i < kSounds; ++i) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = 100.0f;
        controller->mFlags |= PlaybackController::eFlag_Started | PlaybackController::eFlag_MixerActive;
        controller->mCurrentTime = 1.0f + 0.01f * static_cast<float>(i);
        controllers.push_back(controller);
    }
    return controllers;
}

void SoundFrameReference(benchmark::State& state) {
    std::vector<Ptr<PlaybackController>> controllers = MakeControllers();
    std::vector<float> sent(static_cast<size_t>(kSounds * kFloatsPerRecord), 1.0f);
    std::vector<float> current(sent.size(), 1.0f);
    for (auto _ : state) {
        uint32_t changed = 0;
        for (int32_t i = 0; i < kSounds; ++i) {
            const float time = controllers[static_cast<size_t>(i)]->mCurrentTime;
            const float* now = &current[static_cast<size_t>(i * kFloatsPerRecord)];
            float* last = &sent[static_cast<size_t>(i * kFloatsPerRecord)];
            changed += std::fabs(last[0] - time) > 0.000001f ? 1u : 0u;
            for (int32_t k = 1; k < kFloatsPerRecord; ++k) {
                if (std::fabs(last[k] - now[k]) > 0.000001f) {
                    last[k] = now[k];
                    ++changed;
                }
            }
        }
        benchmark::DoNotOptimize(changed);
        benchmark::ClobberMemory();
    }
    for (Ptr<PlaybackController>& controller : controllers) {
        controller->Kill();
    }
    controllers.clear();
    PlaybackController::DeleteUnreferenced();
}

// The played sound's record in the handle cache, shared by the benchmark's runs.
struct BenchTone {
    HandleBase mHandle;

    BenchTone() {
        auto* data = new SoundData();
        data->mName = Symbol("bench_tone.wav");
        data->mLength = 10.0f;
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol("bench_tone.wav"), eResourceScheme_CVCache);
        mHandle = HandleObjectCache::AddCachedObject(address, data, GetMetaClassDescription<SoundData>());
        if (HandleObjectInfo* info = mHandle.GetHandleObjectInfo()) {
            info->SetFlags(HandleObjectInfo::eLoaded);
            info->SetNonPurgable(true);
        }
    }
};

void SoundFrame(benchmark::State& state) {
    bench::EnsureHandleCache();
    const HandleBase& sound = bench::Shared<BenchTone>().mHandle;

    std::vector<Ptr<PlaybackController>> controllers = MakeControllers();
    SoundMessageQueue commands(81920, false, SoundMessageQueue::Overflow::kGrow);
    SoundMessageQueue requests(4096, false, SoundMessageQueue::Overflow::kGrow);
    {
        SoundSystemInternal::MainThread main;
        SoundMessages::StartupReport startup;
        SoundSystemInternal::MainThread::OnStartupReport(&main, reinterpret_cast<const uint8_t*>(&startup),
                                                         sizeof(startup));
        SoundSystemInternal::MainThread::FrameContext context;
        context.mpCommands = &commands;
        context.mpRequests = &requests;
        for (const Ptr<PlaybackController>& controller : controllers) {
            SoundPlayRequest request;
            request.mSource.SetHandle(sound);
            request.mpController = controller;
            main.GetScheduler().Schedule(request);
        }
        // The starts go out in the first frames; then every frame is steady.
        for (int frame = 0; frame < 3; ++frame) {
            main.RunFrame(context);
            commands.Take();
        }
        const int64_t before = EngineHeap::GetBytesInUse();
        for (auto _ : state) {
            main.RunFrame(context);
            benchmark::DoNotOptimize(commands.Take());
        }
        state.counters["HeapBytes"] = static_cast<double>(EngineHeap::GetBytesInUse() - before);
        for (Ptr<PlaybackController>& controller : controllers) {
            controller->Kill();
        }
    }
    controllers.clear();
    PlaybackController::DeleteUnreferenced();
}

// The reference and the frame alternate, round by round (other work on the machine moves single
// rounds a lot).
constexpr int kSoundFrameRounds = 5;

const bool kSoundFrameRegistered = [] {
    for (int round = 0; round < kSoundFrameRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("SoundFrame/Reference" + suffix).c_str(), SoundFrameReference);
        benchmark::RegisterBenchmark(("SoundFrame/MainThreadRunFrame" + suffix).c_str(), SoundFrame);
    }
    return true;
}();

} // namespace
