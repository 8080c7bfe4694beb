// What the ambience and music system tests share: open scenes built in process, each with an
// "ambience" and a "music" agent that carry the interface objects the systems read, and the main
// thread's half run either against queues the test decodes or against the audio thread stepped
// over the offline render with the stepped virtual clock.
#pragma once

#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"
#include "SoundChannelTestSupport.h"

#include "Core/Thread/Thread.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "PlatformClock.h"
#include "Sound/AudioThread.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sound_scene_test {

using sound_channel_test::Message;
using SoundSystemInternal::MainThread;

// Events of the test bank: two ambience sounds and two musics.
constexpr const char* kWindGuid = "{3f1c0a52-0000-4000-8000-000000000301}";
constexpr const char* kBirdsGuid = "{3f1c0a52-0000-4000-8000-000000000302}";
constexpr const char* kThemeGuid = "{3f1c0a52-0000-4000-8000-000000000303}";
constexpr const char* kChaseGuid = "{3f1c0a52-0000-4000-8000-000000000304}";
// A snapshot of the test bank.
constexpr const char* kHallGuid = "{3f1c0a52-0000-4000-8000-000000000305}";
// The length the test's event-length source answers for every event.
constexpr float kEventSeconds = 30.0f;

inline float TestEventLength(const Symbol&) {
    return kEventSeconds;
}

inline SoundEventName<0> EventName(const char* guid) {
    return SoundEventName<0>(Symbol(guid));
}

inline SoundSource EventSource(const char* guid) {
    SoundSource source;
    source.SetEventName(EventName(guid));
    return source;
}

inline SoundAmbienceEventContext AmbienceContext(const char* guid) {
    SoundAmbienceEventContext context;
    context.mEventname = EventName(guid);
    context.mPlayChance = 100.0f;
    context.mSilentTimeRange = {0.0f, 0.0f};
    context.mPlayTimeRange = {5.0f, 5.0f};
    context.mVolumeRangedB = {0.0f, 0.0f};
    context.mVolumeFadeTimeRange = {0.0f, 0.0f};
    return context;
}

inline std::vector<Message> Published(SoundMessageQueue& queue) {
    std::vector<Message> messages;
    if (const SoundMessageBuffer* buffer = queue.Take()) {
        const uint8_t* cursor = nullptr;
        uint64_t type = 0;
        uint64_t size = 0;
        while (buffer->NextMessage(cursor, type, size)) {
            messages.push_back({type, std::vector<uint8_t>(cursor, cursor + size)});
        }
    }
    return messages;
}

inline std::vector<Message> OfType(const std::vector<Message>& messages, uint64_t type) {
    std::vector<Message> out;
    for (const Message& m : messages) {
        if (m.mType == type) {
            out.push_back(m);
        }
    }
    return out;
}

// The owner ids of the messages of one type that lead with an int32 owner id.
inline std::vector<int32_t> Owners(const std::vector<Message>& messages, uint64_t type) {
    std::vector<int32_t> owners;
    for (const Message& m : OfType(messages, type)) {
        int32_t owner = -1;
        std::memcpy(&owner, m.mBytes.data(), sizeof(owner));
        owners.push_back(owner);
    }
    return owners;
}

class SceneSoundFixture : public camera_test::CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        PlatformSetClock(&mClock);
        RegisterSoundEventTypes();
        GetMetaClassDescription<SoundAmbienceInterface>();
        GetMetaClassDescription<SoundMusicInterface>();
        SoundEventResource::SetLengthSource(&TestEventLength);
        GameEngine::SetTimeScale(1.0f);
        mSavedSwitches = PreferenceSwitches::Get();
        mContext.mpCommands = &mCommands;
        mContext.mpRequests = &mRequests;
    }
    void TearDown() override {
        Scene::CloseAll();
        mpMain.reset();
        PreferenceSwitches::Get() = mSavedSwitches;
        SoundEventResource::SetLengthSource(nullptr);
        PlaybackController::DeleteUnreferenced();
        PlatformSetClock(nullptr);
        CameraSceneFixture::TearDown();
    }

    // An open scene of the given render priority whose agents "ambience" and "music" carry the
    // two interfaces (off until a test turns them on).
    Scene* OpenSoundScene(const std::string& name, int32_t priority) {
        Scene* scene = MakeScene(name);
        scene->AddAgent(String("ambience"), Handle<PropertySet>());
        scene->AddAgent(String("music"), Handle<PropertySet>());
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ProcessRequests();
        Agent::UpdatePending();
        scene->SetRenderPriority(priority);
        scene->SetAmbienceInterfaceAgent(Symbol("ambience"));
        scene->SetMusicInterfaceAgent(Symbol("music"));
        Attach<SoundAmbienceInterface>(AgentOf(scene, "ambience"));
        Attach<SoundMusicInterface>(AgentOf(scene, "music"));
        return scene;
    }
    void CloseSoundScene(Scene* scene) {
        scene->Close();
        ProcessRequests();
    }
    template <class T>
    static T* Attach(Agent* agent) {
        EXPECT_NE(agent, nullptr);
        if (agent == nullptr || !agent->mpNode) {
            return nullptr;
        }
        auto* object = new T();
        object->mpAgent = agent;
        EXPECT_TRUE(agent->mpNode->AddObjData(GetMetaClassDescription<T>(), Symbol(), object));
        return object;
    }
    static SoundAmbienceInterface* AmbienceOf(Scene* scene) {
        return AgentOf(scene, "ambience")->mpNode->GetObjData<SoundAmbienceInterface>(Symbol(), false);
    }
    static SoundMusicInterface* MusicOf(Scene* scene) {
        return AgentOf(scene, "music")->mpNode->GetObjData<SoundMusicInterface>(Symbol(), false);
    }
    static Symbol NameOf(Scene* scene) { return Symbol(scene->GetName()); }

    // An ambience definition in the cache under name with one context per event.
    Handle<SoundAmbienceDefinition> Definition(const std::string& name,
                                               std::initializer_list<const char*> events) {
        auto* definition = new SoundAmbienceDefinition();
        for (const char* guid : events) {
            definition->mEvents.Push(AmbienceContext(guid));
        }
        return Handle<SoundAmbienceDefinition>(CacheLoaded(name, definition));
    }
    static SoundSource SourceOf(const HandleBase& handle) {
        SoundSource source;
        source.SetHandle(handle);
        return source;
    }

    // The main thread's half answered by queues the test reads (event-system mode).
    MainThread& QueueMain() {
        mpMain = std::make_unique<MainThread>();
        SoundMessages::StartupReport startup;
        startup.mbFailed = 0;
        startup.mbEventSystemMode = 1;
        MainThread::OnStartupReport(mpMain.get(), reinterpret_cast<const uint8_t*>(&startup),
                                    sizeof(startup));
        return *mpMain;
    }
    // One frame on the test's queues: the controllers advance (fades move on), then the sound
    // frame with the bottom visible scene; what went out.
    std::vector<Message> Frame() {
        PlaybackController::UpdateAll(kFrameSeconds, kFrameSeconds);
        mContext.mpScene = Scene::GetBottomVisibleScene();
        mpMain->RunFrame(mContext);
        std::vector<Message> messages = Published(mCommands);
        // The test stands in for the audio thread, which adopts what a start hands over.
        for (const Message& m : OfType(messages, SoundMessages::kStartAmbienceChannel)) {
            mAdoptedContexts.emplace_back(m.As<SoundMessages::StartAmbienceChannel>().mpContexts);
        }
        return messages;
    }
    // The audio thread's report that a channel finished.
    void Finished(int32_t id) {
        SoundMessages::ChannelReport report;
        report.mOwnerId = id;
        MainThread::OnChannelFinished(mpMain.get(), reinterpret_cast<const uint8_t*>(&report),
                                      sizeof(report));
    }
    const ChannelRecord* Record(int32_t id) const { return mpMain->FindChannel(id); }

    static constexpr float kFrameSeconds = 0.25f;

    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    PreferenceSwitches mSavedSwitches;
    std::unique_ptr<MainThread> mpMain;
    std::vector<Ptr<SoundAmbienceContextList>> mAdoptedContexts;
    SoundMessageQueue mCommands{4096, false, SoundMessageQueue::Overflow::kGrow};
    SoundMessageQueue mRequests{4096, false, SoundMessageQueue::Overflow::kGrow};
    MainThread::FrameContext mContext;
};

// The same scenes against the audio thread, both halves run in the test thread: the banks hold
// the four events, each a square tone of four seconds (the theme on the music bus), and a
// snapshot.
class SceneSoundRoundTripFixture : public SceneSoundFixture {
protected:
    using AudioThread = SoundSystemInternal::AudioThread;
    static constexpr const char* kLocation = "<SceneSoundRoundTrip>/";

    void SetUp() override {
        SceneSoundFixture::SetUp();
        Thread::InitializeRegistry();
        mLocation.Add("tone.wav", sound_test::MakeWav(4 * 48000));
        const char* instruments = "{\"file\": \"tone.wav\"}";
        const std::string events =
            sound_test::EventJson(kWindGuid, "event:/Wind", instruments) + ", " +
            sound_test::EventJson(kBirdsGuid, "event:/Birds", instruments) + ", " + "{\"id\": \"" +
            kThemeGuid + "\", \"path\": \"event:/Theme\", \"bus\": \"bus:/Music\", \"instruments\": [" +
            instruments + "]}, " + sound_test::EventJson(kChaseGuid, "event:/Chase", instruments);
        const std::string snapshots = sound_test::EventJson(kHallGuid, "snapshot:/Hall");
        mLocation.Add(AudioThread::kMasterBankName,
                      sound_test::Bank(sound_test::FiveBuses(), events, snapshots));
        mLocation.Add(AudioThread::kMasterStringsBankName, sound_test::Bank("", ""));
        mpMain = std::make_unique<MainThread>();
        mpAudio = std::make_unique<AudioThread>(&mpMain->GetReportQueue());
        mpMain->Connect(mpAudio.get());
        ASSERT_TRUE(mpAudio->Begin(Symbol(kLocation), Symbol(kLocation)));
        Reports();
        ASSERT_TRUE(mpMain->IsEventSystemAvailable());
        mContext.mpCommands = &mpAudio->GetCommandQueue();
        mContext.mpRequests = &mpAudio->GetRequestQueue();
        mContext.mpWakeEvent = mpAudio->GetWakeEvent();
    }
    void TearDown() override {
        mpAudio->End();
        Scene::CloseAll();
        mpMain.reset();
        mpAudio.reset();
        SceneSoundFixture::TearDown();
    }

    void Reports() {
        mpMain->GetReportQueue().Flush();
        mpMain->DispatchReports();
    }
    // One game frame of ms: controllers advance, the sound frame goes out, the audio thread takes
    // it and renders ms of audio, the clock moves, the reports come back. The render's peak.
    float RoundTrip(uint32_t ms = 20) {
        const float seconds = static_cast<float>(ms) / 1000.0f;
        PlaybackController::UpdateAll(seconds, seconds);
        mContext.mpScene = Scene::GetBottomVisibleScene();
        mpMain->RunFrame(mContext);
        mpAudio->RunOnce();
        std::vector<float> out(ms * 48 * 2, 0.0f);
        mpAudio->GetCoreSystem()->render(out.data(), ms * 48);
        mClock.AdvanceMs(ms);
        Reports();
        float peak = 0.0f;
        for (float sample : out) {
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    }
    // Frames until done (files open on the layer's thread: real time passes too).
    bool RoundTripUntil(const std::function<bool()>& done, int limit = 300) {
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            RoundTrip();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    sound_test::MemoryLocation mLocation{kLocation};
    std::unique_ptr<AudioThread> mpAudio;
};

} // namespace sound_scene_test
