// The animation manager on a stepped clock: an agent plays a looping animation and a fading one
// whose float, colour, rotation and symbol keys drive its run-time and transient properties;
// the values at chosen frames equal hand-worked ones, two runs agree, and what the finished
// controllers leave behind is as it should be.
#include "GameEngine/Animation/Mixing/AnimationManager.h"

#include "Animation/KeyframedValue.h"
#include "Animation/LocationInfoBlend.h"
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace animation_manager_test {

using scene_test::SceneFixture;

constexpr float kFrame = 1.0f / 32.0f; // exact in binary: times are exact sums
constexpr uint32_t kPropertyKind = 5u << 24;

template <class T>
KeyframedValue<T>* Keys(const char* name, std::initializer_list<std::pair<float, T>> keys, uint32_t flags = 0,
                        int32_t mode = eTangentKnot) {
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = kPropertyKind | AnimationValueInterfaceBase::eValueFlag_MixMode1 | flags;
    for (const auto& [time, key] : keys) {
        typename KeyframedValue<T>::Sample sample;
        sample.mTime = time;
        sample.mValue = key;
        sample.mTangentMode = mode;
        sample.mbInterpolateToNextKey = true;
        value->mSamples.Push(sample);
    }
    KeyframedValueCore::ComputeReciprocals(reinterpret_cast<uint8_t*>(value->mSamples.Data()),
                                           value->mSamples.GetSize(),
                                           sizeof(typename KeyframedValue<T>::Sample));
    return value;
}

struct Sample {
    float mBrightness;
    Color mTint;
    Quaternion mFacing;
    Symbol mMood;
    bool mbHasGlow;
    float mGlow;
    bool operator==(const Sample&) const = default;
};

class AnimationManagerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterAnimationTypes();
    }
    void TearDown() override {
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }

    // One run of the scenario; the samples at frames 0, 30, 60, 90 and after the end.
    std::vector<Sample> Run(const std::string& sceneName) {
        Scene* scene = MakeScene(sceneName);
        scene->AddAgent(String(sceneName.c_str()), Handle<PropertySet>());
        AddEntry(scene, "crate");
        Scene::RequestAdd(AddressOf(sceneName), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        EXPECT_TRUE(scene->IsActive());
        Agent* crate = scene->FindAgentInfo(Symbol("crate"))->mpAgent;
        PropertySet* runtime = crate->GetRuntimeProps();
        runtime->SetKeyValue<float>(Symbol("Brightness"), 0.0f);
        runtime->SetKeyValue<Color>(Symbol("Tint"), Color(0.0f, 0.0f, 0.0f, 1.0f));
        runtime->SetKeyValue<Quaternion>(Symbol("Facing"), Quaternion::Identity);
        runtime->SetKeyValue<Symbol>(Symbol("Mood"), Symbol("calm"));
        runtime->SetKeyValue<float>(Symbol("Glow"), 0.0f);

        // A: looping, length 3, priority 0: brightness 2t, the mood stepped (angry from 1.5 s),
        // a constant facing.
        Animation walk;
        walk.mLength = 3.0f;
        walk.AddValue(Keys<float>("Brightness", {{0.0f, 0.0f}, {3.0f, 6.0f}}));
        walk.AddValue(
            Keys<Symbol>("Mood", {{0.0f, Symbol("calm")}, {1.5f, Symbol("angry")}}, 0, eTangentStepped));
        walk.AddValue(Keys<Quaternion>("Facing", {{0.0f, Quaternion(0.0f, 0.6f, 0.0f, 0.8f)}}));
        walk.AddValue(Keys<float>("Missing", {{0.0f, 1.0f}})); // no such key: dropped
        // B: priority 10, brightness 10, a tint, and a transient glow; fades out from frame 40.
        Animation flash;
        flash.mLength = 10.0f;
        flash.AddValue(Keys<float>("Brightness", {{0.0f, 10.0f}}));
        flash.AddValue(Keys<Color>("Tint", {{0.0f, Color(1.0f, 0.5f, 0.25f, 1.0f)}}));
        flash.AddValue(Keys<float>("Glow", {{0.0f, 1.0f}}, AnimationValueInterfaceBase::eValueFlag_MixMode2));

        AnimationManager* manager = AnimationManager::Get(crate, true);
        EXPECT_NE(manager, nullptr);
        Ptr<PlaybackController> a(new PlaybackController());
        a->mLength = walk.mLength;
        a->mFlags |= PlaybackController::eFlag_Looping;
        Ptr<PlaybackController> b(new PlaybackController());
        b->mLength = flash.mLength;
        b->SetPriority(10);
        manager->AddAnimation(a, &walk, 0xF, HandleBase());
        manager->AddAnimation(b, &flash, 0xF, HandleBase());
        EXPECT_EQ(manager->GetPropertyValueCount(false), 4); // Brightness, Mood, Facing, Tint
        EXPECT_EQ(manager->GetPropertyValueCount(true), 1);  // Glow
        a->Play();
        b->Play();

        std::vector<Sample> samples;
        auto sample = [&]() {
            Sample s{};
            s.mBrightness = *runtime->GetKeyValue<float>(Symbol("Brightness"));
            s.mTint = *runtime->GetKeyValue<Color>(Symbol("Tint"));
            s.mFacing = *runtime->GetKeyValue<Quaternion>(Symbol("Facing"));
            s.mMood = *runtime->GetKeyValue<Symbol>(Symbol("Mood"));
            const float* glow = crate->GetTransientProps().GetKeyValue<float>(Symbol("Glow"), false);
            s.mbHasGlow = glow != nullptr;
            s.mGlow = glow != nullptr ? *glow : -1.0f;
            samples.push_back(s);
        };
        for (int32_t frame = 0; frame < 120; ++frame) {
            if (frame == 40) {
                b->FadeOut(1.0f, 0);
            }
            PlaybackController::UpdateAll(kFrame, kFrame);
            AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
            if (frame % 30 == 0) {
                sample();
            }
        }
        EXPECT_EQ(manager->GetControllerCount(), 1); // B finished and was let go
        a->Kill();
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
        sample();
        EXPECT_EQ(manager->GetControllerCount(), 0);
        EXPECT_EQ(manager->GetPropertyValueCount(false), 0);
        return samples;
    }
};

TEST_F(AnimationManagerTest, TwoAnimationsMixIntoTheAgentsPropertiesFrameByFrame) {
    const std::vector<Sample> samples = Run("stepped.scene");
    ASSERT_EQ(samples.size(), 5u);
    const Color tint(1.0f, 0.5f, 0.25f, 1.0f);
    const Quaternion facing(0.0f, 0.6f, 0.0f, 0.8f);
    // Frame 0: the start frame (no advance); B's full group ends the walk.
    EXPECT_FLOAT_EQ(samples[0].mBrightness, 10.0f);
    EXPECT_EQ(samples[0].mMood, Symbol("calm"));
    EXPECT_EQ(samples[0].mTint, tint);
    EXPECT_TRUE(samples[0].mbHasGlow);
    EXPECT_FLOAT_EQ(samples[0].mGlow, 1.0f);
    // Frame 30: A at 30/32 s (still calm), B still full.
    EXPECT_FLOAT_EQ(samples[1].mBrightness, 10.0f);
    EXPECT_EQ(samples[1].mMood, Symbol("calm"));
    EXPECT_NEAR(samples[1].mFacing.y, facing.y, 1e-6f);
    // Frame 60: B has faded 21 steps of 1/32 (the first on frame 40): 11/32. A at 60/32 s:
    // 3.75. 3.75 + (10 - 3.75) x 11/32.
    EXPECT_FLOAT_EQ(samples[2].mBrightness, 3.75f + 6.25f * (11.0f / 32.0f));
    EXPECT_EQ(samples[2].mTint, tint); // one group: its value, whatever its weight
    EXPECT_FLOAT_EQ(samples[2].mGlow, 1.0f);
    EXPECT_EQ(samples[2].mMood, Symbol("angry")); // A at 60/32 s
    // Frame 90: B ended on frame 72; A alone at 90/32 s.
    EXPECT_FLOAT_EQ(samples[3].mBrightness, 2.0f * (90.0f / 32.0f));
    EXPECT_EQ(samples[3].mTint, tint);  // the run-time key keeps B's last value
    EXPECT_FALSE(samples[3].mbHasGlow); // the transient key went with B
    // After A ends: its last value (frame 119, wrapped once: 119/32 - 3) stays.
    EXPECT_FLOAT_EQ(samples[4].mBrightness, 2.0f * (119.0f / 32.0f - 3.0f));
    EXPECT_EQ(samples[4].mMood, Symbol("calm")); // 0.71875 s: before the step

    // The same run again gives the same values.
    EXPECT_EQ(Run("again.scene"), samples);
}

TEST_F(AnimationManagerTest, AKeyOfTheWrongTypeIsSkippedAndTheAgentsEndEndsItsControllers) {
    Scene* scene = MakeScene("quiet.scene");
    scene->AddAgent(String("quiet.scene"), Handle<PropertySet>());
    AddEntry(scene, "crate");
    Scene::RequestAdd(AddressOf("quiet.scene"), String(), 1000, false, false, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    Agent::UpdatePending();
    Agent* crate = scene->FindAgentInfo(Symbol("crate"))->mpAgent;
    PropertySet* runtime = crate->GetRuntimeProps();
    runtime->SetKeyValue<int32_t>(Symbol("Count"), 3); // a float value cannot drive it
    runtime->SetKeyValue<float>(Symbol("Level"), 0.0f);
    Animation animation;
    animation.mLength = 1.0f;
    animation.AddValue(Keys<float>("Count", {{0.0f, 7.0f}}));
    animation.AddValue(Keys<float>("Level", {{0.0f, 5.0f}}));
    AnimationManager* manager = AnimationManager::Get(crate, true);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 1.0f;
    manager->AddAnimation(controller, &animation, 0xF, HandleBase());
    controller->Play();
    AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    EXPECT_EQ(*runtime->GetKeyValue<int32_t>(Symbol("Count")), 3);
    EXPECT_FLOAT_EQ(*runtime->GetKeyValue<float>(Symbol("Level")), 5.0f);
    // The agent goes with its scene: its manager ends the controllers it bound.
    Scene::CloseAll();
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
}

TEST_F(AnimationManagerTest, AHundredAgentsPlayingAndDyingLeaveNoControllersOrEntries) {
    Scene* scene = MakeScene("crowd.scene");
    scene->AddAgent(String("crowd.scene"), Handle<PropertySet>());
    for (int i = 0; i < 100; ++i) {
        AddEntry(scene, "extra" + std::to_string(i));
    }
    Scene::RequestAdd(AddressOf("crowd.scene"), String(), 1000, false, false, false);
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    Agent::UpdatePending();
    PlaybackController::DeleteUnreferenced();
    const int32_t controllers = PlaybackController::GetCount();
    ObjectPool& entries = AnimationMixerValueInfo::GetObjectPool();
    ObjectPool& mixers = AnimationMixer<float>::GetObjectPool();
    const uint64_t entryBytes = entries.GetUsedBytes();
    const uint64_t mixerBytes = mixers.GetUsedBytes();

    Animation animation;
    animation.mLength = 2.0f;
    animation.AddValue(Keys<float>("Level", {{0.0f, 0.0f}, {2.0f, 1.0f}}));
    for (int i = 0; i < 100; ++i) {
        Agent* agent = scene->FindAgentInfo(Symbol(("extra" + std::to_string(i)).c_str()))->mpAgent;
        ASSERT_NE(agent, nullptr);
        agent->GetRuntimeProps()->SetKeyValue<float>(Symbol("Level"), 0.0f);
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = 2.0f;
        controller->mFlags |= PlaybackController::eFlag_Looping;
        AnimationManager::Get(agent, true)->AddAnimation(controller, &animation, 0xF, HandleBase());
        controller->Play();
    }
    for (int frame = 0; frame < 10; ++frame) {
        PlaybackController::UpdateAll(kFrame, kFrame);
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    }
    EXPECT_GT(entries.GetUsedBytes(), entryBytes);
    // A steady frame (every agent's key written anew) takes nothing from the engine heap.
    const int64_t heap = EngineHeap::GetBytesInUse();
    for (int frame = 0; frame < 10; ++frame) {
        PlaybackController::UpdateAll(kFrame, kFrame);
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heap);
    Scene::CloseAll(); // every agent dies; their managers end their controllers
    PlaybackController::UpdateAll(kFrame, kFrame);
    EXPECT_EQ(PlaybackController::GetCount(), controllers);
    EXPECT_EQ(entries.GetUsedBytes(), entryBytes);
    EXPECT_EQ(mixers.GetUsedBytes(), mixerBytes);
}

TEST_F(AnimationManagerTest, ATransientLocationValueRebasesTheRunTimeLocationOnTheNode) {
    Scene* scene = MakeScene("placed.scene");
    scene->AddAgent(String("placed.scene"), Handle<PropertySet>());
    Agent* crate = OpenWithAgent(scene, "placed.scene", "crate");
    ASSERT_NE(crate, nullptr);
    PropertySet* runtime = crate->GetRuntimeProps();
    LocationInfo written;
    written.mInitialLocalTransform.mTrans = Vector3(1.0f, 2.0f, 3.0f);
    runtime->SetKeyValue(Scene::kKeyStartLocation, written);
    // The agent moves on without its location key (as a mover moves it).
    const Transform moved(Quaternion(0.0f, 0.6f, 0.0f, 0.8f), Vector3(5.0f, 0.0f, -2.0f));
    crate->mpNode->SetWorldTransform(moved, true);

    // A run-time location value leaves the key alone ...
    Animation plain;
    plain.mLength = 1.0f;
    LocationInfo keyed;
    auto* runtimeValue = Keys<LocationInfo>("", {{0.0f, keyed}});
    runtimeValue->mName = Scene::kKeyStartLocation;
    plain.AddValue(runtimeValue);
    AnimationManager* manager = AnimationManager::Get(crate, true);
    Ptr<PlaybackController> first(new PlaybackController());
    first->mLength = 1.0f;
    manager->AddAnimation(first, &plain, AnimationManager::eConsumer_Properties, HandleBase());
    EXPECT_EQ(manager->GetPropertyValueCount(false), 1);
    EXPECT_EQ(
        runtime->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true)->mInitialLocalTransform.mTrans,
        written.mInitialLocalTransform.mTrans);

    // ... a transient one first puts the node's placement into it.
    Animation over;
    over.mLength = 1.0f;
    auto* transientValue =
        Keys<LocationInfo>("", {{0.0f, keyed}}, AnimationValueInterfaceBase::eValueFlag_MixMode2);
    transientValue->mName = Scene::kKeyStartLocation;
    over.AddValue(transientValue);
    Ptr<PlaybackController> second(new PlaybackController());
    second->mLength = 1.0f;
    manager->AddAnimation(second, &over, AnimationManager::eConsumer_Properties, HandleBase());
    EXPECT_EQ(manager->GetPropertyValueCount(true), 1);
    const LocationInfo* rebased = runtime->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true);
    ASSERT_NE(rebased, nullptr);
    EXPECT_EQ(rebased->mInitialLocalTransform.mTrans, moved.mTrans);
    EXPECT_FLOAT_EQ(rebased->mInitialLocalTransform.mRot.y, 0.6f);
    EXPECT_TRUE(rebased->mAttachmentAgent.empty());
    // The mixers let go of the animations' values before the animations go.
    first->Kill();
    second->Kill();
}

// Keeps the controller names of each ended event.
class WriteLog : public EventLog {
public:
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        std::vector<uint64_t> controllers;
        bool agent = false;
        for (const EventKeyGroup* group = event.GetFirstGroup(); group != nullptr; group = group->mpNext) {
            for (const EventValue* value = group->mpFirstValue; value != nullptr; value = value->mpNext) {
                if (group->mKey == EventLog::kControllerKey) {
                    controllers.push_back(value->GetSymbol().GetCRC());
                } else if (group->mKey == EventLog::kAgentKey) {
                    agent = value->GetSymbol() == Symbol("crate");
                }
            }
        }
        mAgentNamed.push_back(agent);
        mControllers.push_back(controllers);
        return 1;
    }
    std::vector<bool> mAgentNamed;
    std::vector<std::vector<uint64_t>> mControllers;
};

TEST_F(AnimationManagerTest, ALoggingManagerNamesTheControllersOfEachWriteUntilTheyCoverIt) {
    EventLog::CreateRegistry();
    Scene* scene = MakeScene("logged.scene");
    scene->AddAgent(String("logged.scene"), Handle<PropertySet>());
    Agent* crate = OpenWithAgent(scene, "logged.scene", "crate");
    ASSERT_NE(crate, nullptr);
    PropertySet* runtime = crate->GetRuntimeProps();
    runtime->SetKeyValue<float>(Symbol("Level"), 0.0f);
    AnimationManager* manager = AnimationManager::Get(crate, true);
    // Three controllers on one key, strongest group first: 0.6, then 1.0 (covers the rest), then
    // one never named.
    std::vector<std::unique_ptr<Animation>> animations;
    const auto play = [&](const char* name, int32_t priority, float contribution) {
        auto animation = std::make_unique<Animation>();
        animation->mLength = 1.0f;
        animation->AddValue(Keys<float>("Level", {{0.0f, 1.0f}}));
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->mLength = 1.0f;
        controller->SetPriority(priority);
        controller->SetContribution(contribution);
        manager->AddAnimation(controller, animation.get(), AnimationManager::eConsumer_Properties,
                              HandleBase());
        controller->mName = Symbol(name);
        controller->Play();
        animations.push_back(std::move(animation));
    };
    play("weak", 10, 0.6f);
    play("full", 0, 1.0f);
    play("under", -5, 1.0f);
    {
        WriteLog quiet; // a manager that does not log writes nothing
        AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
        EXPECT_TRUE(quiet.mControllers.empty());
    }
    manager->mbLogsEvents = true;
    runtime->SetKeyValue<float>(Symbol("Level"), 0.0f);
    WriteLog log;
    AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    ASSERT_EQ(log.mControllers.size(), 1u);
    EXPECT_TRUE(log.mAgentNamed[0]);
    const std::vector<uint64_t> named = {Symbol("weak").GetCRC(), Symbol("full").GetCRC()};
    EXPECT_EQ(log.mControllers[0], named);
    // An unchanged value is not written, so nothing is logged.
    AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    EXPECT_EQ(log.mControllers.size(), 1u);
    PlaybackController::KillAll();
    EventLog::DestroyRegistry();
}

// A property value naming a key the agent lacks asks the mesh to bring its properties up to date
// (its materials' sets become parents of the agent's) and binds when the key then exists.
int32_t gMeshRefreshes = 0;
void AddMaterialKey(Agent* agent) {
    ++gMeshRefreshes;
    agent->GetAgentProps()->SetKeyValue<float>(Symbol("Material Glow"), 0.0f);
}

TEST_F(AnimationManagerTest, AKeyTheAgentLacksIsLookedForAgainAfterTheMeshRefreshesItsProperties) {
    Scene* scene = MakeScene("material.scene");
    scene->AddAgent(String("material.scene"), Handle<PropertySet>());
    Agent* crate = OpenWithAgent(scene, "material.scene", "crate");
    ASSERT_NE(crate, nullptr);
    const AnimationManager::Hooks saved = AnimationManager::GetHooks();
    AnimationManager::Hooks hooks = saved;
    hooks.mpRefreshMeshProperties = &AddMaterialKey;
    AnimationManager::SetHooks(hooks);
    gMeshRefreshes = 0;

    Animation animation;
    animation.mLength = 1.0f;
    animation.AddValue(Keys<float>("Material Glow", {{0.0f, 0.5f}}));
    animation.AddValue(Keys<float>("Nowhere", {{0.0f, 1.0f}}));
    AnimationManager* manager = AnimationManager::Get(crate, true);
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 1.0f;
    manager->AddAnimation(controller, &animation, AnimationManager::eConsumer_Properties, HandleBase());
    AnimationManager::SetHooks(saved);
    EXPECT_EQ(gMeshRefreshes, 2) << "once for each key the agent lacked";
    EXPECT_EQ(manager->GetPropertyValueCount(false), 1)
        << "the key the refresh made binds; the other is dropped";
    controller->Play();
    AnimationManager::UpdateAll(AnimationManager::kFrameUpdateFlags);
    EXPECT_FLOAT_EQ(*crate->GetRuntimeProps()->GetKeyValue<float>(Symbol("Material Glow")), 0.5f);
    // The mixers let go of the animation's values before the animation goes.
    controller->Kill();
}

} // namespace animation_manager_test
