// The main thread's sound frame on queues the test stands in for the audio thread with: an idle
// frame posts FrameStart alone and allocates nothing; a frame whose previous buffer the audio
// thread still holds sends only FrameStart and the bank requests and loses no change; the bus
// volumes by mode and the voice mute; the listener's glide over a teleport and its snaps; and
// the per-frame settling of the event-bank sets.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"
#include "SoundChannelTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundEventBankMap.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/SoundBankWaveMap.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace sound_frame_test {

using sound_channel_test::Message;
using sound_channel_test::Types;
using SoundSystemInternal::MainThread;

// The messages of the buffer the frame published, as the audio thread would take them; empty
// when nothing was published.
std::vector<Message> TakePublished(SoundMessageQueue& queue) {
    // Takes one buffer, so a second call returns nothing until another is published. The payload
    // bytes are copied out, because the buffer belongs to the queue and the messages are read
    // after later frames have run. The cursor starts null and is moved to each payload in turn by
    // NextMessage.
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

// Keeps the order of sending, which lets the tests compare the results by index.
std::vector<Message> OfType(const std::vector<Message>& messages, uint64_t type) {
    std::vector<Message> out;
    for (const Message& m : messages) {
        if (m.mType == type) {
            out.push_back(m);
        }
    }
    return out;
}

// Plays the audio thread's side by calling the handler directly, with the main thread as its
// untyped first argument and the report as raw bytes. No queue is involved, so the effect is there
// when the call returns.
void Report(MainThread& main, const void* payload, uint64_t size,
            void (*handler)(void*, const uint8_t*, uint64_t)) {
    handler(&main, static_cast<const uint8_t*>(payload), size);
}

// The audio thread's start-up report and its five well-known buses.
void StartUp(MainThread& main, bool eventSystem) {
    // May be called again on a running main thread: the bus volume test does so to change between
    // low-level and event-system mode.
    SoundMessages::StartupReport startup;
    startup.mbEventSystemMode = eventSystem ? 1 : 0;
    Report(main, &startup, sizeof(startup), &MainThread::OnStartupReport);
    // The index reported with each name is the one the volume and mute messages carry later, and
    // the tests compare it with the kBus constants. This order therefore has to match those
    // constants.
    const char* names[] = {"master", "music", "voice", "ambient", "sfx"};
    for (int32_t i = 0; i < 5; ++i) {
        SoundMessages::BusInfo info;
        std::strncpy(info.mName, names[i], sizeof(info.mName) - 1);
        info.mIndex = i;
        Report(main, &info, sizeof(info), &MainThread::OnBusInfo);
    }
}

// Holds a main thread with its own command and request queues and no audio thread behind them. A
// test runs a frame and then takes the published buffer itself, or leaves it to act as an audio
// thread that is behind. Scenes, preference switches, engine settings and the clock are global, so
// SetUp and TearDown put them into a known state at both ends.
class SoundFrameTest : public camera_test::CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        PlatformSetClock(&mClock);
        RegisterSoundSystemTypes();
        Scene::GetAudioEngineSettings() = Scene::AudioEngineSettings();
        // A copy: the tests write volume factors and the voice mute through the global reference,
        // and TearDown puts this copy back.
        mSavedSwitches = PreferenceSwitches::Get();
        mSceneClass = PropertySetCache::GetOrCreateCached(Symbol("frame_scene_class.prop"));
        mSceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                           false);
        // Registered before OpenScene makes the "ears" agent, which gets its listener interface
        // through this function when it is created.
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_SoundListenerInterface,
                                            &SoundListenerInterfaceModule::AttachToAgent);
        mContext.mpCommands = &mCommands;
        mContext.mpRequests = &mRequests;
    }
    void TearDown() override {
        // The scenes go first, while the scene class, the clock and the base fixture they were
        // opened with are still there.
        Scene::CloseAll();
        Scene::GetAudioEngineSettings() = Scene::AudioEngineSettings();
        PreferenceSwitches::Get() = mSavedSwitches;
        mSceneClass.Clear();
        // The platform would otherwise keep a pointer to mClock, a member that is destroyed with
        // the fixture.
        PlatformSetClock(nullptr);
        CameraSceneFixture::TearDown();
    }

    // A visible scene "frame.scene" (scene agent of mSceneClass, an active camera "cam") whose
    // listener is "hero", with a listener interface "ears" whose teleport distance is teleport.
    Scene* OpenScene(float teleport) {
        // Set on the class before the scene agent is made from it. The voice level starts at 1.0
        // so that a later 0.5 is a change to be sent.
        mSceneClass.GetObject()->SetKeyValue(Symbol("Scene Audio: Listener"), String("hero"));
        mSceneClass.GetObject()->SetKeyValue(Symbol("Scene Audio: Voice"), 1.0f);
        Scene* scene = MakeScene("frame.scene");
        scene->AddAgent(String("frame.scene"), mSceneClass);
        scene->AddAgent(String("cam"), CameraModule());
        scene->AddAgent(String("hero"), Handle<PropertySet>());
        // The scene is only asked for here and is added by ProcessRequests; UpdatePending then
        // completes its agents. The camera can be looked up and activated only after both.
        Scene::RequestAdd(AddressOf("frame.scene"), String(), 1000, false, false, false);
        ProcessRequests();
        Agent::UpdatePending();
        scene->ActivateCamera(CameraOf(scene, "cam"));

        const Handle<PropertySet>& module =
            AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_SoundListenerInterface);
        // When no such set is loaded, the defaults are built in code and cached under the slot's
        // file name. The slot's handle, held by reference, then finds them, and "ears" can take
        // the set as its parent below.
        if (!module.IsLoaded()) {
            auto* set = new PropertySet;
            SoundListenerInterfaceModule::BuildDefaults(*set);
            HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(
                                                   AgentModuleRegistry::eSlot_SoundListenerInterface)),
                                               set, GetMetaClassDescription<PropertySet>());
        }
        Handle<PropertySet> ears = PropertySetCache::GetOrCreateCached(Symbol("frame_ears.prop"));
        ears.GetObject()->AddParent(module, false, true, false, false);
        ears.GetObject()->SetKeyValue(SoundListenerInterface::kTeleportDistanceKey, teleport);
        scene->AddAgent(String("ears"), ears);
        // The scene is already open when "ears" is added, so its agent has to be created
        // explicitly and completed by another UpdatePending.
        scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("ears")), false);
        Agent::UpdatePending();
        mContext.mpScene = scene;
        return scene;
    }

    // Replaces only the position and keeps the rotation. Nothing is sent until the next frame
    // reads the listener.
    static void MoveTo(Agent* agent, float x, float y, float z) {
        Transform world = agent->GetWorldTransform();
        world.mTrans = Vector3{x, y, z};
        agent->mpNode->SetWorldTransform(world, true);
    }

    // One frame, and what it published.
    std::vector<Message> Frame() {
        // The buffer is taken at once, so the queue is drained for the next frame. Tests that need
        // a held buffer, or that measure allocation, call RunFrame themselves.
        mMain.RunFrame(mContext);
        return TakePublished(mCommands);
    }

    // Time moves only through AdvanceMs, so frames run without it have no time between them.
    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    PreferenceSwitches mSavedSwitches;
    Handle<PropertySet> mSceneClass;
    MainThread mMain;
    SoundMessageQueue mCommands{4096, false, SoundMessageQueue::Overflow::kGrow};
    SoundMessageQueue mRequests{4096, false, SoundMessageQueue::Overflow::kGrow};
    MainThread::FrameContext mContext;
};

TEST_F(SoundFrameTest, AnIdleFramePostsOnlyFrameStartAndAllocatesNothing) {
    StartUp(mMain, false);
    Scene* scene = OpenScene(0.0f);
    MoveTo(AgentOf(scene, "hero"), 1.0f, 2.0f, 3.0f);
    // Carries the starting values, the listener's place among them. They have to be out of the way
    // before a frame can count as idle.
    const std::vector<Message> first = Frame();
    EXPECT_EQ(OfType(first, SoundMessages::kSetListener).size(), 1u) << "the listener's first place";
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(Types(Frame()), std::vector<uint64_t>{SoundMessages::kFrameStart}) << "frame " << frame;
    }
    EngineHeap::BeginPeakMeasure();
    for (int frame = 0; frame < 20; ++frame) {
        // The vectors returned by Frame would allocate, so the frame is run by hand. Take has to
        // stay in the loop: with the buffer still held, the messages of 20 frames would pile up in
        // the next one.
        mClock.AdvanceMs(16);
        mMain.RunFrame(mContext);
        mCommands.Take();
    }
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0) << "a steady idle frame allocates nothing";
}

TEST_F(SoundFrameTest, AFrameWhoseBufferIsStillHeldSendsOnlyFrameStartAndBanksAndLosesNothing) {
    StartUp(mMain, false);
    mMain.RunFrame(mContext); // published, not taken
    ASSERT_FALSE(mCommands.IsDrained());

    // All these changes are made while the first buffer is held. The volume and the mute have to
    // wait for a drained command queue; the bank sets go through the request queue, which is free.
    PreferenceSwitches::Get().mSoundVolumeFactors[SoundMessages::kBusMusic][0] = 0.5f;
    PreferenceSwitches::Get().mbVoiceMute = true;
    mMain.mPendingLoadBanks[Symbol("Script")].insert(Symbol("Nowhere.bank"));
    mMain.mPendingUnloadBanks[Symbol("Script")].insert(Symbol("Gone.bank"));
    mMain.RunFrame(mContext);
    EXPECT_TRUE(mMain.mbBankRequestsSettled) << "bank requests settle in every frame";
    // One message from two requests: no location holds "Nowhere.bank", so its load is dropped,
    // while the unload of "Gone.bank" goes out although its location is unknown too.
    const std::vector<Message> banks = TakePublished(mRequests);
    EXPECT_EQ(Types(banks), std::vector<uint64_t>{SoundMessages::kUnloadBank});
    EXPECT_EQ(Types(TakePublished(mCommands)),
              (std::vector<uint64_t>{SoundMessages::kFrameStart, SoundMessages::kSetReverb}))
        << "the held buffer is the first frame's alone (with the reverb preset's first values)";

    // Once taken, the next frame carries the waiting FrameStart and every change.
    const std::vector<Message> next = Frame();
    // The first FrameStart was written in the held frame and waited in the unpublished buffer; the
    // second is this frame's own. Volume and mute appear once, because a frame compares the
    // current settings with what was last sent and the held frame did not count them as sent.
    EXPECT_EQ(Types(next), (std::vector<uint64_t>{SoundMessages::kFrameStart, SoundMessages::kFrameStart,
                                                  SoundMessages::kSetBusVolume, SoundMessages::kSetBusMute}));
    EXPECT_EQ(next[2].As<SoundMessages::SetBusVolume>().mIndex, SoundMessages::kBusMusic);
    EXPECT_FLOAT_EQ(next[2].As<SoundMessages::SetBusVolume>().mVolume, 0.5f);
    EXPECT_EQ(next[3].As<SoundMessages::SetBusMute>().mIndex, SoundMessages::kBusVoice);
    EXPECT_EQ(next[3].As<SoundMessages::SetBusMute>().mbMute, 1);
    EXPECT_EQ(Types(Frame()), std::vector<uint64_t>{SoundMessages::kFrameStart});
}

// What a user stream's callbacks saw.
struct UserStreamData {
    // A plain counter is enough: the releases tested here run on the test's own thread.
    int32_t mReleases = 0;
    static void Fill(void*, void*, uint32_t) {}
    static void Release(void* user) { ++static_cast<UserStreamData*>(user)->mReleases; }
    // Both data pointers are set to this object, so it has to stay at its address until the stream
    // is released. Fill does nothing, as no audio is ever drawn from the stream.
    SoundMessages::StartStreamChannel Start() {
        SoundMessages::StartStreamChannel start;
        start.mpFill = &Fill;
        start.mpFillData = this;
        start.mpRelease = &Release;
        start.mpReleaseData = this;
        start.mDecodeBufferSize = 1024;
        return start;
    }
};

// A user stream starts with the next frame under its id and stops with the frame after its
// close, its data then the audio thread's to release; one that never went out releases its
// data itself, exactly once, whether closed first, refused without audio or left to the end.
TEST_F(SoundFrameTest, UserStreamsStartAndStopWithFramesAndReleaseTheirDataOnce) {
    StartUp(mMain, false);
    UserStreamData played;
    const int32_t id = mMain.OpenUserStream(played.Start());
    ASSERT_GE(id, 0);
    const std::vector<Message> first = Frame();
    const std::vector<Message> starts = OfType(first, SoundMessages::kStartStreamChannel);
    ASSERT_EQ(starts.size(), 1u);
    const auto start = starts[0].As<SoundMessages::StartStreamChannel>();
    // The id is found in two places of the message, the start itself and its channel parameters,
    // and both have to name the stream, since the later stop refers to it by that id.
    EXPECT_EQ(start.mOwnerId, id);
    EXPECT_EQ(start.mParams.mOwnerId, id);
    EXPECT_EQ(start.mpFillData, &played);
    EXPECT_EQ(start.mDecodeBufferSize, 1024);
    EXPECT_EQ(mMain.GetChannelsStarted(), 1u) << "counted with the channels started";
    EXPECT_TRUE(OfType(Frame(), SoundMessages::kStartStreamChannel).empty()) << "started once";
    // The start has been sent, so closing turns into a stop message in the next frame. The main
    // thread forgets the stream at that point without calling Release, for the data went over with
    // the start message.
    mMain.CloseUserStream(id);
    const std::vector<Message> stops = OfType(Frame(), SoundMessages::kStopChannel);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].As<SoundMessages::ChannelOwner>().mOwnerId, id);
    EXPECT_EQ(mMain.GetUserStreamCount(), 0u);
    EXPECT_EQ(played.mReleases, 0) << "the audio thread's channel releases it";

    // Opened and closed between two frames. Neither a start nor a stop may go out, and because no
    // audio thread ever learns of the stream, this side runs its release.
    UserStreamData closedAtOnce;
    const int32_t other = mMain.OpenUserStream(closedAtOnce.Start());
    EXPECT_NE(other, id);
    mMain.CloseUserStream(other);
    const std::vector<Message> none = Frame();
    EXPECT_TRUE(OfType(none, SoundMessages::kStartStreamChannel).empty());
    EXPECT_TRUE(OfType(none, SoundMessages::kStopChannel).empty());
    EXPECT_EQ(closedAtOnce.mReleases, 1);

    // Declared outside the block, because the destructor of "main" calls Release on one of them
    // and the counters are read afterwards.
    UserStreamData leftOpen;
    UserStreamData refused;
    {
        MainThread main;
        StartUp(main, false);
        EXPECT_GE(main.OpenUserStream(leftOpen.Start()), 0);
        MainThread silent;
        silent.SetStartupFailed();
        // Without audio the open fails with -1 and has already released the data, so the caller
        // must not release it again.
        EXPECT_EQ(silent.OpenUserStream(refused.Start()), -1);
        EXPECT_EQ(refused.mReleases, 1) << "refused: released at once";
    }
    EXPECT_EQ(leftOpen.mReleases, 1) << "never sent: released when the main thread's half goes";
    EXPECT_EQ(refused.mReleases, 1);
    // A refused open hands out -1, and a caller may pass it on to the close; the call has to
    // return without finding a stream.
    mMain.CloseUserStream(-1);
}

TEST_F(SoundFrameTest, BusVolumesFollowTheSettingsOfTheirMode) {
    Scene* scene = OpenScene(0.0f);
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    PreferenceSwitches& switches = PreferenceSwitches::Get();
    struct Step {
        const char* mpName;
        bool mbEventSystem;
        void (*mpChange)(PreferenceSwitches&, Agent*);
        std::vector<std::pair<int32_t, float>> mSent; // {kind, volume}
    };
    // The steps build on one another, as nothing is reset between them. Voice goes to 0.5, then
    // with a secondary factor of 0.5 to 0.25, then to 1 in the event system. Ambient is already at
    // 1 and is not sent. Master ends at 0.6 and not 0.06, because its secondary 0.1 is ignored
    // there, and music's 0.1 sends nothing for the same reason.
    const Step steps[] = {
        {"low level: the scene's voice level re-sends the voice bus alone",
         false,
         [](PreferenceSwitches&, Agent* a) {
             a->GetAgentProps()->SetKeyValue(Symbol("Scene Audio: Voice"), 0.5f);
         },
         {{SoundMessages::kBusVoice, 0.5f}}},
        {"low level: level x secondary x primary",
         false,
         [](PreferenceSwitches& s, Agent*) {
             s.mSoundVolumeFactors[SoundMessages::kBusVoice][1] = 0.5f;
             s.mSoundVolumeFactors[SoundMessages::kBusSfx][0] = 0.8f;
         },
         {{SoundMessages::kBusVoice, 0.25f}, {SoundMessages::kBusSfx, 0.8f}}},
        {"a change within 0.000001 sends nothing",
         false,
         [](PreferenceSwitches& s, Agent*) { s.mSoundVolumeFactors[SoundMessages::kBusSfx][0] = 0.8000005f; },
         {}},
        {"event system: voice, ambient and sfx go to 1, the voice level is not read",
         true,
         [](PreferenceSwitches&, Agent* a) {
             a->GetAgentProps()->SetKeyValue(Symbol("Scene Audio: Voice"), 0.3f);
         },
         {{SoundMessages::kBusVoice, 1.0f}, {SoundMessages::kBusSfx, 1.0f}}},
        {"event system: master and music take their primary factor only",
         true,
         [](PreferenceSwitches& s, Agent*) {
             s.mSoundVolumeFactors[SoundMessages::kBusMaster][0] = 0.6f;
             s.mSoundVolumeFactors[SoundMessages::kBusMaster][1] = 0.1f;
             s.mSoundVolumeFactors[SoundMessages::kBusMusic][1] = 0.1f;
         },
         {{SoundMessages::kBusMaster, 0.6f}}},
    };
    StartUp(mMain, false);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        // Sends whatever the setup or the previous step still owes, so that the frame measured
        // below holds only this step's changes.
        Frame();
        // The mode is changed after that frame, so the volumes the change itself brings are
        // counted in this step: voice from 0.25 and sfx from 0.8 to 1.
        if (step.mbEventSystem != mMain.IsEventSystemAvailable()) {
            StartUp(mMain, step.mbEventSystem);
        }
        step.mpChange(switches, sceneAgent);
        // The scene's voice level reaches the main thread through a key callback, which has to run
        // before the frame that is to send it.
        PropertySet::ProcessPendingCallbacks();
        const std::vector<Message> volumes = OfType(Frame(), SoundMessages::kSetBusVolume);
        // Fatal, because the loop below reads mSent at the index of each message sent.
        ASSERT_EQ(volumes.size(), step.mSent.size());
        for (size_t i = 0; i < volumes.size(); ++i) {
            EXPECT_EQ(volumes[i].As<SoundMessages::SetBusVolume>().mIndex, step.mSent[i].first);
            EXPECT_NEAR(volumes[i].As<SoundMessages::SetBusVolume>().mVolume, step.mSent[i].second, 1e-6f);
        }
    }
    // The last step left the event system on, so this covers the mute in that mode; the
    // held-buffer test covers it in low-level mode.
    switches.mbVoiceMute = true;
    EXPECT_EQ(OfType(Frame(), SoundMessages::kSetBusMute).size(), 1u);
    EXPECT_TRUE(OfType(Frame(), SoundMessages::kSetBusMute).empty()) << "sent once per change";
}

TEST_F(SoundFrameTest, TheListenerGlidesOverATeleportAndSnapsOtherwise) {
    struct Case {
        const char* mpName;
        float mTeleport;
        float mMoveX;
        bool mbGlides;
    };
    const Case cases[] = {
        {"a jump beyond the teleport distance glides", 1.0f, 5.0f, true},
        {"a move within the teleport distance snaps", 10.0f, 5.0f, false},
        {"with no teleport distance every move snaps", 0.0f, 50.0f, false},
        {"a move of 0.01 or less is no move", 0.0f, 0.005f, false},
    };
    StartUp(mMain, false);
    Scene* scene = OpenScene(0.0f);
    Agent* hero = AgentOf(scene, "hero");
    Agent* ears = AgentOf(scene, "ears");
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(ears, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // With the distance at 0 the way back to the origin is a snap. Under the previous case's
        // distance it could start a glide that would run on into this case.
        ears->GetAgentProps()->SetKeyValue(SoundListenerInterface::kTeleportDistanceKey, 0.0f);
        MoveTo(hero, 0.0f, 0.0f, 0.0f);
        Frame();
        ASSERT_EQ(mMain.GetListenerBlendTime(), 0.0f);
        ASSERT_FLOAT_EQ(mMain.GetListener().mPosition.x, 0.0f);
        ears->GetAgentProps()->SetKeyValue(SoundListenerInterface::kTeleportDistanceKey, c.mTeleport);

        MoveTo(hero, c.mMoveX, 0.0f, 0.0f);
        const std::vector<Message> moved = OfType(Frame(), SoundMessages::kSetListener);
        // Moves of 0.01 or less are dropped, here 0.005: no message goes out and the listener
        // stays where it was.
        if (c.mMoveX <= 0.01f) {
            EXPECT_TRUE(moved.empty());
            continue;
        }
        ASSERT_EQ(moved.size(), 1u);
        const float firstX = moved[0].As<SoundMessages::SetListener>().mPosition[0];
        if (!c.mbGlides) {
            EXPECT_FLOAT_EQ(firstX, c.mMoveX);
            // A snap is finished in its one message; a second frame with the listener at rest
            // sends nothing.
            EXPECT_TRUE(OfType(Frame(), SoundMessages::kSetListener).empty());
            continue;
        }
        EXPECT_FLOAT_EQ(firstX, 0.0f) << "the glide starts where the listener was";
        // Steps of real time, each at most 0.05 s: t = 1 - 4 x the blend time left.
        const struct {
            uint32_t mAdvanceMs;
            float mFraction;
        } glide[] = {{50, 0.2f}, {200, 0.4f}, {25, 0.5f}, {50, 0.7f}, {50, 0.9f}, {50, 1.0f}};
        // The glide lasts 0.25 s. After 50 ms 0.20 s are left and t is 0.2; the 200 ms step counts
        // as 50 and leaves 0.15 s, so t is 0.4; 25 ms more give 0.5. The last step would pass the
        // end and is held at 1. For a move of 5 the x values are 1, 2, 2.5, 3.5, 4.5 and 5.
        for (const auto& step : glide) {
            mClock.AdvanceMs(step.mAdvanceMs);
            const std::vector<Message> sent = OfType(Frame(), SoundMessages::kSetListener);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_NEAR(sent[0].As<SoundMessages::SetListener>().mPosition[0], c.mMoveX * step.mFraction,
                        1e-4f);
        }
        EXPECT_EQ(mMain.GetListenerBlendTime(), 0.0f);
        mClock.AdvanceMs(50);
        EXPECT_TRUE(OfType(Frame(), SoundMessages::kSetListener).empty()) << "the glide is over";
    }
}

TEST_F(SoundFrameTest, DeferredLengthsReachTheControllersThatWaitForThem) {
    StartUp(mMain, false);
    struct Case {
        const char* mpName;
        float mLength; // the SoundData's cached length
        bool mbController;
        float mControllerLength;
        bool mbStillWaits;
    };
    // A length of -1 means not known yet: the controller keeps the 100 it came with and the
    // playback goes on waiting. Without a controller there is nobody to tell, so the wait ends.
    const Case cases[] = {
        {"a known length goes to the controller", 2.5f, true, 2.5f, false},
        {"an unknown length keeps waiting", -1.0f, true, 100.0f, true},
        {"without a controller the wait ends at once", 2.5f, false, 0.0f, false},
    };
    std::vector<Ptr<ChannelPlayback>> playbacks;
    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<Handle<SoundData>> sounds;
    for (const Case& c : cases) {
        char name[32];
        // The count so far makes the names distinct (frame_0.wav, frame_1.wav and so on), so each
        // case has a cache entry and a length of its own.
        std::snprintf(name, sizeof(name), "frame_%zu.wav", sounds.size());
        sounds.emplace_back(HandleObjectCache::AddNamedObject(
            new SoundData(), GetMetaClassDescription<SoundData>(), true, Symbol(name)));
        sounds.back().GetObject()->SetCachedLength(c.mLength);
        controllers.push_back(c.mbController ? sound_channel_test::PlayingController()
                                             : Ptr<PlaybackController>());
        Ptr<ChannelPlayback> playback(new ChannelPlayback());
        playback->mRequest.mSource.SetHandle(sounds.back());
        playback->mRequest.mpController = controllers.back();
        // Set by hand, as is the main thread's flag below, because the channels are opened
        // directly and not through a play request.
        playback->mRequest.mbWaitsForLength = true;
        mMain.OpenChannel(playback);
        playbacks.push_back(playback);
    }
    mMain.mbDeferredLengthsPending = true;
    Frame();
    // The flag is cleared by the pass over the channels even though the second playback is still
    // waiting. It says that a pass is due, not that somebody waits.
    EXPECT_FALSE(mMain.mbDeferredLengthsPending);
    for (size_t i = 0; i < playbacks.size(); ++i) {
        SCOPED_TRACE(cases[i].mpName);
        EXPECT_EQ(playbacks[i]->mRequest.mbWaitsForLength, cases[i].mbStillWaits);
        if (controllers[i]) {
            EXPECT_EQ(controllers[i]->mLength, cases[i].mControllerLength);
        }
    }
}

// The event-bank sets against a location that holds "A.bank" and "B.bank".
class EventBankSetsTest : public testing::Test {
protected:
    void SetUp() override {
        mLocation.Add("A.bank", std::string("a"));
        mLocation.Add("B.bank", std::string("b"));
        // The master location is global and refers to this member from here on, so TearDown has to
        // remove the child before the fixture is destroyed.
        ResourceCreateMasterLocation()->AddChild(Symbol("EventBankSetsTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
    }
    void TearDown() override {
        ResourceGetMasterLocation()->RemoveChild(Symbol("EventBankSetsTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
    }
    // Settles once and takes what was published. Load and unload messages share one payload type,
    // so the caller needs the separate list of types to tell them apart.
    std::vector<SoundMessages::BankForOwner> Settle(std::vector<uint64_t>* types = nullptr) {
        mMain.SettleBankRequests(mRequests, nullptr);
        std::vector<SoundMessages::BankForOwner> out;
        for (const Message& m : TakePublished(mRequests)) {
            if (types != nullptr) {
                types->push_back(m.mType);
            }
            out.push_back(m.As<SoundMessages::BankForOwner>());
        }
        return out;
    }

    sound_test::MemoryLocation mLocation{"<EventBankSetsTest>/"};
    MainThread mMain;
    SoundMessageQueue mRequests{4096, false, SoundMessageQueue::Overflow::kGrow};
};

TEST_F(EventBankSetsTest, SettlingMergesTheFramesRequestsPerOwner) {
    const Symbol script("Script");
    const Symbol hall("hall.scene");
    const Symbol a("A.bank");
    const Symbol b("B.bank");
    const Symbol missing("Missing.bank");
    const Symbol location("<EventBankSetsTest>/");
    using Sets = MainThread::BankSets;
    // Each set maps an owner to its banks. The first three are the state before settling: what is
    // held, what is to be loaded and what is to be unloaded.
    struct Case {
        const char* mpName;
        Sets mLoaded, mLoad, mUnload;
        std::vector<uint64_t> mTypes;
        std::vector<std::array<Symbol, 3>> mSent; // bank, location, owner
        Sets mLoadedAfter;
    };
    // The last case traced: "hall" holds A and asks to load B and to unload A and B. The load and
    // the unload of B cancel out, which leaves the unload of A. That is all "hall" holds, so a
    // single message goes out with no bank and no location, which stands for everything of that
    // owner.
    const Case cases[] = {
        {"loading and unloading one bank in one frame sends nothing",
         {},
         {{script, {a}}},
         {{script, {a}}},
         {},
         {},
         {}},
        {"a load sends the bank's location",
         {},
         {{script, {a}}},
         {},
         {SoundMessages::kLoadBank},
         {{a, location, script}},
         {{script, {a}}}},
        {"a bank already held is not sent again",
         {{script, {a}}},
         {{script, {a, b}}},
         {},
         {SoundMessages::kLoadBank},
         {{b, location, script}},
         {{script, {a, b}}}},
        {"a bank no location holds is not sent but counts as held",
         {},
         {{script, {missing}}},
         {},
         {},
         {},
         {{script, {missing}}}},
        {"releasing exactly what an owner holds is one unload-all",
         {{hall, {a, b}}},
         {},
         {{hall, {a, b}}},
         {SoundMessages::kUnloadBank},
         {{Symbol(), Symbol(), hall}},
         {}},
        {"releasing part unloads bank by bank, unknown location empty",
         {{hall, {a, b, missing}}},
         {},
         {{hall, {a, missing}}},
         {SoundMessages::kUnloadBank, SoundMessages::kUnloadBank},
         {{a, location, hall}, {missing, Symbol(), hall}},
         {{hall, {b}}}},
        {"a load cancelled by an unload leaves the other side",
         {{hall, {a}}},
         {{hall, {b}}},
         {{hall, {a, b}}},
         {SoundMessages::kUnloadBank},
         {{Symbol(), Symbol(), hall}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        mMain.mCurrentBanks = c.mLoaded;
        mMain.mPendingLoadBanks = c.mLoad;
        mMain.mPendingUnloadBanks = c.mUnload;
        // Cleared so that the check at the end of the case proves this Settle has set it, and not
        // an earlier one.
        mMain.mbBankRequestsSettled = false;
        std::vector<uint64_t> types;
        const std::vector<SoundMessages::BankForOwner> sent = Settle(&types);
        EXPECT_EQ(types, c.mTypes);
        // With the counts equal, finding every expected triple below also means that nothing else
        // was sent.
        ASSERT_EQ(sent.size(), c.mSent.size());
        // Banks of one owner go out in set order; compare as sets of triples.
        for (const auto& expected : c.mSent) {
            bool found = false;
            for (const auto& s : sent) {
                found = found ||
                        (s.mBank == expected[0] && s.mLocation == expected[1] && s.mOwner == expected[2]);
            }
            EXPECT_TRUE(found) << expected[0].GetCRC();
        }
        EXPECT_EQ(mMain.mCurrentBanks, c.mLoadedAfter);
        EXPECT_TRUE(mMain.mPendingLoadBanks.empty());
        EXPECT_TRUE(mMain.mPendingUnloadBanks.empty());
        EXPECT_TRUE(mMain.mbBankRequestsSettled);
    }
}

TEST_F(EventBankSetsTest, MessagesTheAudioThreadHasNotTakenWaitForALaterFlush) {
    const Symbol script("Script");
    mMain.mPendingLoadBanks[script] = {Symbol("A.bank")};
    mMain.SettleBankRequests(mRequests, nullptr); // published; the audio thread takes nothing yet
    EXPECT_FALSE(mMain.mbBankMessagesUnpublished);
    // This request is settled while A's buffer is still held. It leaves the pending set and its
    // message is written, but it cannot be published, and the unpublished flag records that.
    mMain.mPendingLoadBanks[script] = {Symbol("B.bank")};
    mMain.SettleBankRequests(mRequests, nullptr);
    EXPECT_TRUE(mMain.mbBankMessagesUnpublished);
    mMain.SettleBankRequests(mRequests, nullptr); // nothing new, still held
    // Only A is in the buffer. B must not be added to it, since a published buffer belongs to the
    // audio thread until it is taken.
    std::vector<Message> first = TakePublished(mRequests);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].As<SoundMessages::BankForOwner>().mBank, Symbol("A.bank"));
    // Settling has to be called every frame, even with nothing pending, for this is where a
    // message left behind gets published.
    mMain.SettleBankRequests(mRequests, nullptr); // no request, but the waiting one goes out
    EXPECT_FALSE(mMain.mbBankMessagesUnpublished);
    std::vector<Message> second = TakePublished(mRequests);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].As<SoundMessages::BankForOwner>().mBank, Symbol("B.bank"));
}

// A location that lists its bank maps; the maps themselves are cached objects.
class BankMapLocation final : public ResourceConcreteLocation {
public:
    BankMapLocation() : ResourceConcreteLocation(Symbol("<BankMapLocation>/"), 1) {}
    // Erasing a name here is how a test removes a map: the location no longer lists it, while the
    // map object itself stays in the cache.
    std::set<std::string> mNames;
    // A null pattern lists every name.
    bool GetResourceSymbols(ResourceSymbolSet& out, const String* pattern) override {
        for (const std::string& name : mNames) {
            if (pattern == nullptr || pattern->MatchesWildcard(name.c_str())) {
                out.insert(Symbol(name.c_str()));
            }
        }
        return true;
    }
    // Searches all names for the one with this symbol and returns an empty string when there is
    // none, the answer HasResource relies on.
    String GetResourceName(const Symbol& symbol) override {
        for (const std::string& name : mNames) {
            if (Symbol(name.c_str()) == symbol) {
                return String(name.c_str());
            }
        }
        return String();
    }
    ResourceAddress GetAddress() override { return ResourceAddress(); }
    bool HasResource(const Symbol& name) override { return !GetResourceName(name).empty(); }
    int32_t GetResourceAccess(const Symbol&) override { return 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    // Nothing can be opened here. The maps have to be in the object cache under their names before
    // a rescan asks for them.
    Ptr<DataStream> OpenResource(const Symbol&, int32_t, int32_t) override { return nullptr; }
    bool DeleteResource(const Symbol&) override { return false; }
    Ptr<DataStream> CreateResourceStream(const String&, int32_t) override { return nullptr; }
};

class BankMapRescanTest : public EventBankSetsTest {
protected:
    void SetUp() override {
        EventBankSetsTest::SetUp();
        RegisterSoundEventTypes();
        // The table has to exist before the cache object is made, and types are registered before
        // the first map is added. TearDown undoes this in reverse, with the map handles cleared
        // while the cache they point into is still alive.
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        ResourceGetMasterLocation()->AddChild(Symbol("BankMapRescanTest"), 1,
                                              Ptr<ResourceLogicalLocation>(&mMaps));
    }
    void TearDown() override {
        ResourceGetMasterLocation()->RemoveChild(Symbol("BankMapRescanTest"),
                                                 Ptr<ResourceLogicalLocation>(&mMaps));
        mHandles.clear();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        EventBankSetsTest::TearDown();
    }
    // Puts the map into the cache and lists its name, and a rescan needs both: the name to find
    // the map, the object to read its banks. All banks go into one group.
    void AddMap(const char* name, bool global, std::vector<const char*> banks) {
        auto* map = new SoundEventBankMap();
        map->mbLoadAllBanksGlobally = global;
        DCArray<String>& list = map->mBankMap[String("group")];
        for (const char* bank : banks) {
            list.Push(String(bank));
        }
        mHandles.emplace_back(HandleObjectCache::AddNamedObject(
            map, GetMetaClassDescription<SoundEventBankMap>(), true, Symbol(name)));
        mMaps.mNames.insert(name);
    }
    using BankSet = std::set<Symbol>;
    // Uses find because the sets are const and indexing would insert the owner. An owner that is
    // missing and one without banks both give an empty set.
    static BankSet Global(const MainThread::BankSets& sets) {
        const auto it = sets.find(MainThread::kGlobalBankOwner);
        return it != sets.end() ? it->second : BankSet();
    }

    BankMapLocation mMaps;
    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<Handle<SoundEventBankMap>> mHandles;
};

TEST_F(BankMapRescanTest, GlobalMapsBringTheirBanksAndTheBanksOfRemovedMapsGo) {
    // Bank names are listed without an extension, and "A" is asked for as "A.bank". The two master
    // banks stand in the same map and must be left out.
    AddMap("world.soundeventbankmap", true, {"A", "Master Bank", "Master Bank.strings"});
    AddMap("extra.soundeventbankmap", true, {"B"});
    AddMap("off.soundeventbankmap", false, {"C"});
    mMain.mbRescanBankMaps = true;
    mMain.RescanBankMapsIfAsked();
    EXPECT_FALSE(mMain.mbRescanBankMaps);
    // All three maps are remembered by name, also the one that does not load globally.
    EXPECT_EQ(mMain.mBankMapNames.size(), 3u);
    EXPECT_EQ(Global(mMain.mPendingLoadBanks), (BankSet{Symbol("A.bank"), Symbol("B.bank")}))
        << "the master banks and a map not loading globally bring nothing";
    EXPECT_FALSE(mMain.mbBankRequestsSettled);
    std::vector<uint64_t> types;
    EXPECT_EQ(Settle(&types).size(), 2u);
    EXPECT_EQ(Global(mMain.mCurrentBanks), (BankSet{Symbol("A.bank"), Symbol("B.bank")}));

    // The same maps again: A and B are held by the global owner, so the comparison finds nothing
    // to load and nothing to unload.
    mMain.mbRescanBankMaps = true;
    mMain.RescanBankMapsIfAsked();
    EXPECT_TRUE(Global(mMain.mPendingLoadBanks).empty()) << "held banks are not asked for again";
    EXPECT_TRUE(Global(mMain.mPendingUnloadBanks).empty());

    mMaps.mNames.erase("extra.soundeventbankmap");
    // The flag is clear, so this call does not look at the location and the missing map goes
    // unnoticed until the next request.
    mMain.RescanBankMapsIfAsked();
    EXPECT_TRUE(Global(mMain.mPendingUnloadBanks).empty()) << "nothing without a request";
    mMain.mbRescanBankMaps = true;
    mMain.RescanBankMapsIfAsked();
    EXPECT_EQ(Global(mMain.mPendingUnloadBanks), BankSet{Symbol("B.bank")}) << "only the removed map's bank";
    types.clear();
    const std::vector<SoundMessages::BankForOwner> sent = Settle(&types);
    // The global owner holds A and B and gives up only B, so the message names the bank. An
    // unload-all would take A with it.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(types, std::vector<uint64_t>{SoundMessages::kUnloadBank});
    EXPECT_EQ(sent[0].mBank, Symbol("B.bank"));
    EXPECT_EQ(sent[0].mOwner, MainThread::kGlobalBankOwner);
    EXPECT_EQ(Global(mMain.mCurrentBanks), BankSet{Symbol("A.bank")});
}

} // namespace sound_frame_test
