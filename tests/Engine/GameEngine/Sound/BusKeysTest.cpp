// The main thread's bus records and keys, over a running sound system in low-level mode (no
// master banks: the five built-in buses): the records the audio thread reported, the keys an
// agent gets (a value already there is taken at once; no filter keys for buses without
// filters), a key change reaching the audio thread's bus at the next frame, the reset after a
// scene switch that keeps every volume but the voice bus's, and the scenes' category levels.
#include "GameEngine/Sound/BusKeys.h"

#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"

#include "Core/Thread/Thread.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Sound/Buses.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"

#include <gtest/gtest.h>

namespace bus_keys_test {

using scene_script_test::SceneScriptFixture;
using SoundSystemInternal::AudioThread;
using SoundSystemInternal::MainThread;

// Starts a whole sound system on top of the scene fixture and looks at both ends of it: the main
// thread's records directly, the audio thread's buses only while that thread is held. A typical
// test writes a property key, lets the pending callbacks carry the value into the record, then
// steps frames until the audio thread has it. The system is global, so it is started in SetUp and
// shut down in TearDown around every test.
class BusKeysTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        Thread::InitializeRegistry();
        SoundSystem::Initialize();
        // These checks are fatal because the helpers below dereference Get() without testing it; a
        // fatal failure in SetUp makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(SoundSystem::IsCreated());
        ASSERT_TRUE(SoundSystem::Get()->IsAudioAvailable());
        ASSERT_FALSE(SoundSystem::Get()->IsEventSystemMode());
    }
    void TearDown() override {
        // Scenes and their agents go while the sound system still exists, and the base fixture
        // comes down last, the reverse of SetUp.
        Scene::CloseAll();
        SoundSystem::Shutdown();
        SceneScriptFixture::TearDown();
    }

    static MainThread& Main() { return SoundSystem::Get()->GetMainThread(); }
    static MainThread::Bus* Record(const char* name) { return Main().FindBus(Symbol(name)); }
    // The record is dereferenced unchecked, so the bus name must be one that the running system
    // has.
    static Symbol Key(const char* bus, const char* setting) { return Record(bus)->KeyFor(setting); }

    // The audio thread's bus volume (the factor it was given), read while the thread is held.
    static float AudioVolume(const char* name) {
        AudioThread& audio = SoundSystem::Get()->GetAudioThread();
        // The hold lasts until the function returns, so both the lookup and the volume read happen
        // before the audio thread goes on.
        SoundAudioThreadHold hold(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        EXPECT_TRUE(hold.IsHeld());
        AudioThread::Bus* bus = audio.FindBus(Symbol(name));
        // -1 is none of the volumes the tests expect, so a missing bus fails the caller's
        // comparison instead of passing as silence.
        return bus != nullptr ? bus->GetVolume() : -1.0f;
    }
    // Two sound frames: the first sends, the second follows once the audio thread took it.
    static void SoundFrames() {
        SoundSystem::Update();
        // Without this wait the second Update could run before the audio thread took the first
        // one's messages, and a test's later read would depend on timing.
        SoundSystem::Get()->WaitForAudioThread();
        SoundSystem::Update();
        SoundSystem::Get()->WaitForAudioThread();
    }
};

TEST_F(BusKeysTest, TheAudioThreadsBusesBecomeRecordsAndSlots) {
    EXPECT_EQ(SoundSystem::Get()->GetBusCount(), 5u);
    const char* names[] = {"master", "music", "voice", "ambient", "sfx"};
    // The order of the names is part of the check: a bus's position here must equal both its slot
    // and its mIndex, so music is slot 1 and sfx slot 4.
    for (int32_t index = 0; index < 5; ++index) {
        MainThread::Bus* record = Record(names[index]);
        ASSERT_NE(record, nullptr) << names[index];
        EXPECT_EQ(Main().GetBusSlot(index), record);
        EXPECT_EQ(record->mIndex, index);
        EXPECT_EQ(record->mKey, Symbol(names[index]));
        // The built-in tree has two levels: master has an empty parent and the other four hang
        // directly below it.
        EXPECT_EQ(record->mParent, index == 0 ? Symbol() : Symbol("master"));
        EXPECT_EQ(record->mVolume, 1.0f);
    }
    EXPECT_EQ(Key("music", MainThread::Bus::kVolumeSetting), Symbol("Audio Bus: music Volume"));
    EXPECT_EQ(Key("sfx", MainThread::Bus::kReverbSetting), Symbol("Audio Bus: sfx Reverb Wet Level"));
}

TEST_F(BusKeysTest, CreatingKeysTakesValuesAlreadyThereAndSendsChangesAtTheNextFrame) {
    OpenScene("room.scene", {"audio_buses"});
    Agent* agent = Agent::FindGlobal(Symbol("audio_buses"));
    ASSERT_NE(agent, nullptr);
    PropertySet* runtime = agent->GetRuntimeProps();
    // Set before CreateBusKeys runs, so that sfx has a value to take over while music and voice
    // get new keys from their records' 1.0.
    runtime->SetKeyValue(Key("sfx", MainThread::Bus::kVolumeSetting), 0.5f, true);
    SoundSystem::Get()->CreateBusKeys(agent);
    EXPECT_EQ(Record("sfx")->mVolume, 0.5f) << "the value already there is taken at once";
    EXPECT_EQ(*runtime->GetKeyValue<float>(Key("sfx", MainThread::Bus::kVolumeSetting)), 0.5f);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Key("music", MainThread::Bus::kVolumeSetting)), 1.0f);
    EXPECT_EQ(*runtime->GetKeyValue<float>(Key("voice", MainThread::Bus::kReverbSetting)), 1.0f);
    EXPECT_FALSE(runtime->ExistKey(Key("sfx", MainThread::Bus::kLowPassSetting), true))
        << "no low-pass key for a bus without a low-pass filter";
    EXPECT_FALSE(runtime->ExistKey(Key("sfx", MainThread::Bus::kHighPassSetting), true));
    SoundFrames();
    EXPECT_FLOAT_EQ(AudioVolume("sfx"), 0.5f);
    // A script setting the key reaches the record through its callback and the bus next frame.
    agent->GetAgentProps()->SetKeyValue(Key("music", MainThread::Bus::kVolumeSetting), 0.25f, true);
    // The key's change callback is pending until this call; afterwards the record holds 0.25 and
    // only the volume bit is set in its change mask.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(Record("music")->mVolume, 0.25f);
    EXPECT_EQ(Record("music")->mChangeMask, MainThread::Bus::kVolumeChanged);
    SoundFrames();
    // Sending the change clears the mask, so a later frame does not send the same volume again.
    EXPECT_EQ(Record("music")->mChangeMask, 0u);
    EXPECT_FLOAT_EQ(AudioVolume("music"), 0.25f);
    // A value within the tolerance changes nothing.
    Record("music")->SetVolume(0.2500005f);
    // As floats the two values do differ, by about 0.0000005, so an exact comparison in SetVolume
    // would have set the volume bit here.
    EXPECT_EQ(Record("music")->mChangeMask, 0u);
}

TEST_F(BusKeysTest, TheResetAfterASceneSwitchKeepsEveryVolumeButTheVoiceBuses) {
    OpenScene("room.scene", {"audio_buses"});
    Agent* agent = Agent::FindGlobal(Symbol("audio_buses"));
    ASSERT_NE(agent, nullptr);
    SoundSystem::Get()->CreateBusKeys(agent);
    PropertySet* props = agent->GetAgentProps();
    props->SetKeyValue(Key("voice", MainThread::Bus::kVolumeSetting), 0.3f, true);
    props->SetKeyValue(Key("music", MainThread::Bus::kVolumeSetting), 0.4f, true);
    props->SetKeyValue(Key("sfx", MainThread::Bus::kReverbSetting), 0.2f, true);
    PropertySet::ProcessPendingCallbacks();
    // Proves that the callbacks really moved the voice bus away from 1.0; otherwise the 1.0
    // expected after the reset would show nothing.
    ASSERT_EQ(Record("voice")->mVolume, 0.3f);
    SoundSystem::ResetBusKeysIfCreated();
    // Runs whatever callbacks the reset left pending, so that the cases compare the settled state
    // of both record and key.
    PropertySet::ProcessPendingCallbacks();
    PropertySet* runtime = agent->GetRuntimeProps();
    // Each row checks the record and the agent's key together, since a reset of just one would
    // leave them disagreeing. Voice volume goes from 0.3 back to 1.0, music volume stays 0.4, the
    // sfx reverb goes from 0.2 to 1.0, and the master reverb was never changed.
    const struct {
        const char* mpBus;
        const char* mpSetting;
        float mRecord;
        float mKey;
    } cases[] = {
        {"voice", MainThread::Bus::kVolumeSetting, 1.0f, 1.0f},
        {"music", MainThread::Bus::kVolumeSetting, 0.4f, 0.4f},
        {"sfx", MainThread::Bus::kReverbSetting, 1.0f, 1.0f},
        {"master", MainThread::Bus::kReverbSetting, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mpBus) + " " + c.mpSetting);
        MainThread::Bus* record = Record(c.mpBus);
        // Any setting other than the volume is read from the reverb field, so a row for a filter
        // setting would need a further branch.
        EXPECT_EQ(std::string(c.mpSetting) == MainThread::Bus::kVolumeSetting ? record->mVolume
                                                                              : record->mReverbWetLevel,
                  c.mRecord);
        EXPECT_EQ(*runtime->GetKeyValue<float>(Key(c.mpBus, c.mpSetting)), c.mKey);
    }
    EXPECT_FALSE(runtime->ExistKey(Key("sfx", MainThread::Bus::kLowPassSetting), true))
        << "the reset creates no filter key";
    // Without the agent the reset does nothing.
    Scene::CloseAll();
    // 0.7 is neither the music key's last value, 0.4, nor the default 1.0, so a reset that wrote
    // either one would show.
    Record("music")->SetVolume(0.7f);
    SoundSystem::Get()->ResetBusKeys();
    EXPECT_EQ(Record("music")->mVolume, 0.7f);
}

TEST_F(BusKeysTest, SceneCategoryLevelsKeepTheirLastValueWithoutAScene) {
    using Category = SoundSystem::SceneAudioCategory;
    EXPECT_EQ(SoundSystem::GetSceneAudioVolume(Category::kVoice), 1.0f) << "1.0 before any scene";
    Scene* scene = OpenScene("hall.scene", {});
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    sceneAgent->GetAgentProps()->SetKeyValue(Symbol("Scene Audio: Voice"), 0.25f, true);
    sceneAgent->GetAgentProps()->SetKeyValue(Symbol("Scene Audio: Music"), String("loud"), true);
    // No callbacks are processed and no frame runs between the write and this read, so the level
    // has to be current at the moment it is asked for.
    EXPECT_EQ(SoundSystem::GetSceneAudioVolume(Category::kVoice), 0.25f);
    EXPECT_EQ(SoundSystem::GetSceneAudioVolume(Category::kMusic), 1.0f)
        << "a value that is no number is not read";
    EXPECT_EQ(SoundSystem::GetSceneAudioVolume(Category::kSfx), 1.0f);
    Scene::CloseAll();
    EXPECT_EQ(SoundSystem::GetSceneAudioVolume(Category::kVoice), 0.25f) << "kept without a scene";
}

} // namespace bus_keys_test

namespace bus_keys_test {

// With a "master.audiobus" in the cache the audio thread builds its tree from a copy of it.
class BusResourceTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        Thread::InitializeRegistry();
        // The raw holder is handed to the object cache below; the fixture keeps a handle to it and
        // never deletes it itself.
        auto* holder = new SoundBusSystem::BusHolder;
        SoundBusSystem::BusDescription dialog;
        // Only dialog gets a filter, which lets the test see a low-pass key being made.
        dialog.bEnableLowPass = true;
        dialog.fLowPassFrequencyCutoff = 8000.0f;
        holder->masterBus.children[String("dialog")] = dialog;
        holder->masterBus.children[String("music")] = SoundBusSystem::BusDescription();
        holder->assetMap[Symbol("door.wav")] = Symbol("dialog");
        mResource = Handle<SoundBusSystem::BusHolder>(
            HandleObjectCache::AddNamedObject(holder, GetMetaClassDescription<SoundBusSystem::BusHolder>(),
                                              true, Symbol(SoundBusSystem::BusHolder::kMasterResourceName)));
        ASSERT_TRUE(mResource.IsLoaded());
    }
    void TearDown() override {
        Scene::CloseAll();
        // The test has already shut the system down when it runs to its end, so this call must
        // also work with no system up. It comes before the handle is cleared, so the resource
        // outlives the system after an early exit too.
        SoundSystem::Shutdown();
        mResource.Clear();
        SceneScriptFixture::TearDown();
    }
    Handle<SoundBusSystem::BusHolder> mResource;
};

TEST_F(BusResourceTest, TheBusResourceIsCopiedAtStartupAndBuildsTheTree) {
    // Checked before Initialize, so that the non-null result further down can be credited to
    // start-up.
    EXPECT_EQ(SoundBusSystem::GetDefaultBusDescription(), nullptr);
    SoundSystem::Initialize();
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsAudioAvailable());
    EXPECT_NE(SoundBusSystem::GetDefaultBusDescription(), nullptr) << "made by start-up";
    EXPECT_TRUE(sound.IsBusesFromResource());
    ASSERT_NE(sound.GetBusResource(), nullptr);
    EXPECT_NE(sound.GetBusResource(), mResource.GetObject()) << "the system keeps its own copy";
    // The copy still lists just dialog and music: the buses filled in at start-up are counted by
    // GetBusCount but not written back into the resource.
    EXPECT_EQ(sound.GetBusResource()->masterBus.children.size(), 2u);
    // master, dialog, music, then sfx, voice and ambient filled in.
    EXPECT_EQ(sound.GetBusCount(), 6u);
    MainThread::Bus* dialog = sound.GetMainThread().FindBus(Symbol("dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->mbHasLowPass);
    EXPECT_EQ(dialog->mIndex, -1);
    ASSERT_NE(sound.GetMainThread().FindBus(Symbol("sfx")), nullptr);
    EXPECT_EQ(sound.GetMainThread().FindBus(Symbol("sfx"))->mIndex, -1);
    EXPECT_EQ(sound.GetMainThread().GetBusSlot(SoundMessages::kBusSfx), nullptr)
        << "a filled-in sfx bus has no well-known index, so it takes no slot";
    {
        AudioThread& audio = sound.GetAudioThread();
        // The enclosing braces end the hold here, before the main thread goes on to open a scene
        // and create keys.
        SoundAudioThreadHold hold(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        ASSERT_TRUE(hold.IsHeld());
        EXPECT_EQ(audio.FindBusChannelGroup(Symbol(), Symbol("door.wav")),
                  audio.FindBus(Symbol("dialog"))->GetChannelGroup())
            << "the resource's assignment routes the sound";
    }
    OpenScene("room.scene", {"audio_buses"});
    Agent* agent = Agent::FindGlobal(Symbol("audio_buses"));
    sound.CreateBusKeys(agent);
    const Symbol lowPass = dialog->KeyFor(MainThread::Bus::kLowPassSetting);
    ASSERT_NE(agent->GetRuntimeProps()->GetKeyValue<float>(lowPass), nullptr);
    // The key starts at 1.0 and not at the 8000 given as the cutoff, so it does not carry the
    // resource's frequency.
    EXPECT_EQ(*agent->GetRuntimeProps()->GetKeyValue<float>(lowPass), 1.0f);
    Scene::CloseAll();
    SoundSystem::Shutdown();
    EXPECT_EQ(SoundBusSystem::GetDefaultBusDescription(), nullptr) << "deleted by shut-down";
}

} // namespace bus_keys_test
