// What the footstep module tests share: a scene with one walking agent whose property set
// inherits a footstep module file, two foot nodes under its root, a ground material the test
// chooses, the frame clock stepped by hand, and the sound system up (headless) so that the
// steps' play requests can be read from its scheduler and the notices they post (preloads and
// their withdrawals) decoded from its command queue.
#pragma once

#include "../SoundChannelTestSupport.h"
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "Core/Thread/Thread.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/FootstepGround.h"
#include "GameEngine/Sound/Footsteps/Footsteps2.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "PlatformClock.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace footstep_test {

// The material the test's ground answers.
inline int32_t& GroundMaterial() {
    static int32_t material = FootstepGround::kDefaultMaterial;
    return material;
}

inline int32_t TestGround(Scene*, const Vector3&) {
    return GroundMaterial();
}

// The test's forward-walk gate.
inline bool& GateOpen() {
    static bool open = true;
    return open;
}

inline bool TestGate(Agent*) {
    return GateOpen();
}

inline float TestEventLength(const Symbol&) {
    return 1.0f;
}

// One play request a step made.
struct Played {
    Symbol mName; // the resource name of what plays
    SoundPlayRequest mRequest;
    Ptr<PlaybackController> mpController;
};

class FootstepFixture : public camera_test::CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        Thread::InitializeRegistry();
        PlatformSetClock(&mClock);
        RegisterSoundEventTypes();
        RegisterSoundPlayTypes();
        RegisterFootstepTypes();
        SoundEventResource::SetLengthSource(&TestEventLength);
        GameEngine::SetTimeScale(1.0f);
        GroundMaterial() = FootstepGround::kDefaultMaterial;
        GateOpen() = true;
        FootstepGround::SetGroundMaterialSource(&TestGround);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_FootSteps,
                                            &FootStepsModule::AttachToAgent);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Footsteps2,
                                            &Footsteps2Module::AttachToAgent);
        SoundSystem::Initialize();
        ASSERT_TRUE(SoundSystem::Get()->IsAudioAvailable());
        Frame();
    }
    void TearDown() override {
        Scene::CloseAll();
        mSounds.clear();
        SoundSystem::Shutdown();
        FootstepGround::SetGroundMaterialSource(nullptr);
        FootstepGround::SetForwardWalkGate(nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_FootSteps, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Footsteps2, nullptr);
        SoundEventResource::SetLengthSource(nullptr);
        PlaybackController::KillAll();
        PlatformSetClock(nullptr);
        CameraSceneFixture::TearDown();
    }

    // The module file of slot with its defaults, made in memory the first time.
    static Handle<PropertySet> FootstepModuleFile(int32_t slot) {
        const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(slot);
        if (!handle.IsLoaded()) {
            auto* set = new PropertySet;
            if (slot == AgentModuleRegistry::eSlot_FootSteps) {
                FootStepsModule::BuildDefaults(*set);
            } else {
                Footsteps2Module::BuildDefaults(*set);
            }
            HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)), set,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }

    // A scene "walk.scene" with the agent "walker" inheriting the slot's module file, standing at
    // (10, 0, -3) turned a quarter about y (on the ground, so that heights are exact floats), with the feet
    // "foot_l" and "foot_r" on the ground.
    Agent* Walker(int32_t slot) {
        mpScene = OpenScene("walk.scene", {"walker"}, FootstepModuleFile(slot));
        mpAgent = AgentOf(mpScene, "walker");
        EXPECT_NE(mpAgent, nullptr);
        mpAgent->mpNode->SetWorldTransform(Transform(kTurn, Vector3(10.0f, 0.0f, -3.0f)), true);
        for (const char* name : {"foot_l", "foot_r"}) {
            Ptr<Node> foot(new Node());
            foot->mName = Symbol(name);
            foot->SetAgent(mpAgent); // as the agent's skeleton joints are
            foot->AttachTo(mpAgent->mpNode.Get(), false);
            mFeet.push_back(foot);
        }
        SetFoot(0, 0.0f);
        SetFoot(1, 0.0f);
        return mpAgent;
    }
    // Places foot at height above the agent, in the agent's space (off to its side, so the turn
    // matters for where the foot is in the world but not for its height).
    void SetFoot(size_t foot, float height) {
        const Vector3 side(foot == 0 ? -0.2f : 0.2f, height, 0.1f);
        const Vector3 world = mpAgent->GetWorldPosition() + Vector3::RotateByQuaternion(side, kTurn);
        mFeet[foot]->SetWorldPosition(world, true);
    }
    PropertySet& Props() { return *mpAgent->GetAgentProps(); }
    // Sets a key of the agent and runs the key callbacks it made pending, as the frame does.
    template <class T>
    void SetKey(const Symbol& key, const T& value) {
        Props().SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }

    // A sound file in the cache whose length is known, held in the test's location; made the
    // first time its name is asked for.
    Handle<SoundData> Sound(const std::string& name) {
        if (const auto made = mSounds.find(name); made != mSounds.end()) {
            return made->second;
        }
        auto* data = new SoundData();
        data->mName = Symbol(name.c_str());
        data->mLength = 0.5f;
        data->mpLocation = Ptr<ResourceConcreteLocation>(&mLocation);
        return mSounds[name] = Handle<SoundData>(CacheLoaded(name, data));
    }

    // The command queue's messages posted since the last call, decoded. The audio thread is held
    // still while the test takes them in its place (it never sees them).
    std::vector<sound_channel_test::Message> TakeCommands() {
        SoundSystemInternal::AudioThread& audio = SoundSystem::Get()->GetAudioThread();
        SoundAudioThreadHold hold(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        EXPECT_TRUE(hold.IsHeld());
        SoundMessageQueue& commands = audio.GetCommandQueue();
        std::vector<sound_channel_test::Message> messages;
        auto take = [&commands, &messages] {
            if (const SoundMessageBuffer* buffer = commands.Take()) {
                const uint8_t* cursor = nullptr;
                uint64_t type = 0;
                uint64_t size = 0;
                while (buffer->NextMessage(cursor, type, size)) {
                    messages.push_back({type, std::vector<uint8_t>(cursor, cursor + size)});
                }
            }
        };
        take(); // published before and not taken yet
        EXPECT_TRUE(commands.Flush());
        take();
        return messages;
    }
    // The sound names of the preload notices among messages, in order, each checked to name the
    // test's location.
    static std::vector<Symbol> Preloads(const std::vector<sound_channel_test::Message>& messages) {
        std::vector<Symbol> names;
        for (const sound_channel_test::Message& m : messages) {
            if (m.mType == SoundMessages::kNotifyPreloadAt) {
                const auto notice = m.As<SoundMessages::NotifyPreloadAt>();
                EXPECT_EQ(notice.mLocation, Symbol(kLocationName));
                EXPECT_EQ(notice.mEnd, -1.0f) << "no end: kept until withdrawn";
                names.push_back(notice.mName);
            }
        }
        return names;
    }
    // The sound names of the withdrawals among messages, in order.
    static std::vector<Symbol> Withdrawals(const std::vector<sound_channel_test::Message>& messages) {
        std::vector<Symbol> names;
        for (const sound_channel_test::Message& m : messages) {
            if (m.mType == SoundMessages::kCancelPreload) {
                const auto withdrawal = m.As<SoundMessages::SoundAt>();
                EXPECT_EQ(withdrawal.mLocation, Symbol(kLocationName));
                names.push_back(withdrawal.mName);
            }
        }
        return names;
    }
    // A sound nothing can load.
    static Handle<SoundData> Missing(const std::string& name) { return Handle<SoundData>(name.c_str()); }

    // The frame clock moves on by a 30th of a second.
    void Frame() {
        mClock.AdvanceMs(33);
        GameEngine::AdvanceFrameTime();
    }
    // What was asked to play since the last call, in order.
    std::vector<Played> TakePlayed() {
        std::vector<Played> played;
        SoundSystemInternal::MainThread& main = SoundSystem::Get()->GetMainThread();
        for (const auto& [id, entry] : main.GetScheduler().GetEntries()) {
            if (id <= mLastId || !entry->mpPlayback) {
                continue;
            }
            mLastId = id;
            Played one;
            one.mRequest = entry->mpPlayback->mRequest;
            one.mpController = one.mRequest.mpController;
            const SoundSource& source = one.mRequest.mSource;
            if (const Symbol* name = source.GetHandle().GetObjectName()) {
                one.mName = *name;
            }
            played.push_back(one);
        }
        return played;
    }
    static std::vector<Symbol> Names(const std::vector<Played>& played) {
        std::vector<Symbol> names;
        for (const Played& one : played) {
            names.push_back(one.mName);
        }
        return names;
    }

    static inline const Quaternion kTurn{0.0f, 0.70710678f, 0.0f, 0.70710678f};
    static constexpr const char* kLocationName = "<FootstepTest>/";

    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    std::vector<Ptr<Node>> mFeet;
    int32_t mLastId = -1;
    // Where the test's sounds are (never opened: the notices only name it).
    sound_test::MemoryLocation mLocation{kLocationName};
    std::map<std::string, Handle<SoundData>> mSounds;
};

} // namespace footstep_test
