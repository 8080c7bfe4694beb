// The scene sound interfaces and the voice speaker on agents of scenes built in process, with
// the sound system running over its audio thread: the ambience and music interfaces tell the
// sound system their scene's request when their keys change (ambience before sound, the sound
// when the ambience does not load, kind 0 when turned off, nothing while off; the music's sound
// only without an event); the four interfaces name their agent in the scene, the last attached
// wins and destroying either clears the name; the preload lists are kept; each module's key
// test. The voice speaker's banks {A, B} become {B, C}: A is unloaded for the agent, C loaded,
// B untouched, and destroying the speaker unloads the rest. Then a speaker's bank brings its
// wave map, and a voice request (speaker, line id) plays for the line's length in the wave map,
// its channel record erased at the end. Last, the sound modules' default files as the registry's
// export writes them, read back.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "Core/Thread/Thread.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/Modules/SoundPlayingModules.h"
#include "GameEngine/Sound/Modules/SoundSceneInterfaces.h"
#include "GameEngine/Sound/Modules/VoiceSpeaker.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "GameEngine/Sound/SoundAmbienceInterface.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundMusicInterface.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundBankWaveMap.h"
#include "Sound/SoundWaveMaps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

namespace sound_scene_interface_test {

using SoundSystemInternal::AudioThread;

constexpr const char* kLocation = "<SoundSceneInterfaces>/";
constexpr const char* kThemeGuid = "{3f1c0a52-0000-4000-8000-0000000004a1}";
constexpr const char* kVoiceGuid = "{3f1c0a52-0000-4000-8000-0000000004d1}";
// The dialog line of the test's voice bank, and its length in the bank's wave map.
constexpr int32_t kLineId = 1234;
constexpr float kLineSeconds = 0.3f;

// Runs the sound system on banks held in memory. Key changes reach the interfaces within Set, so
// most tests read the resulting request or bank at once; the voice test alone has to step
// controllers and sound system over time.
class SoundSceneInterfacesTest : public camera_test::CameraSceneFixture {
protected:
    // Order carries this set-up: types are registered before objects of them are made, the banks
    // are in place and reachable through the master location before the sound system starts, and
    // the module files come last, before a test body opens a scene.
    void SetUp() override {
        CameraSceneFixture::SetUp();
        Thread::InitializeRegistry();
        RegisterSoundSystemTypes();
        RegisterSoundEventTypes();
        RegisterSoundAgentModules();
        mLocation.Add("tone.wav", sound_test::MakeWav(24000));
        // The two events share one tone. They differ by GUID, which is how the music test and the
        // voice test name them.
        const std::string events =
            sound_test::EventJson(kThemeGuid, "event:/Theme", "{\"file\": \"tone.wav\"}") + ", " +
            sound_test::EventJson(kVoiceGuid, "event:/Voice", "{\"file\": \"tone.wav\"}");
        mLocation.Add(AudioThread::kMasterBankName, sound_test::Bank(sound_test::FiveBuses(), events));
        mLocation.Add(AudioThread::kMasterStringsBankName, sound_test::Bank("", ""));
        for (const char* bank : {"A.bank", "B.bank", "C.bank", "Voice.bank"}) {
            mLocation.Add(bank, sound_test::Bank("", ""));
            auto* waveMap = new SoundBankWaveMap();
            waveMap->mWaveMap[Symbol((std::to_string(kLineId) + ".wav").c_str())].fLengthSeconds =
                kLineSeconds;
            // The name derived from the bank is what links the two, so a map under another name
            // would not be found when its bank is loaded. The handles are kept in the fixture
            // until TearDown.
            mWaveMaps.emplace_back(
                HandleObjectCache::AddNamedObject(waveMap, GetMetaClassDescription<SoundBankWaveMap>(), true,
                                                  SoundBankWaveMap::NameForBank(Symbol(bank))));
        }
        // The pointer handed over refers to a member of the fixture, not to an object of its own
        // on the heap, so TearDown has to take it out again before the fixture is destroyed.
        ResourceCreateMasterLocation()->AddChild(Symbol("SoundSceneInterfaces"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        SoundSystem::Initialize();
        ASSERT_NE(SoundSystem::Get(), nullptr);
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a system that is not in event mode. TearDown still runs.
        ASSERT_TRUE(SoundSystem::Get()->IsEventSystemMode());

        Module(AgentModuleRegistry::eSlot_SoundAmbienceInterface,
               &SoundAmbienceInterfaceModule::BuildDefaults);
        Module(AgentModuleRegistry::eSlot_SoundMusicInterface, &SoundMusicInterfaceModule::BuildDefaults);
        // This module has no defaults to build, so its file is an empty set. Agents still need it:
        // inheriting the file is what gives them the interface.
        Module(AgentModuleRegistry::eSlot_SoundSfxInterface, nullptr);
        Module(AgentModuleRegistry::eSlot_SoundEventPreloadInterface,
               &SoundEventPreloadInterfaceModule::BuildDefaults);
        Module(AgentModuleRegistry::eSlot_VoiceSpeaker, &VoiceSpeakerModule::BuildDefaults);
    }
    void TearDown() override {
        // The modules go while the sound system they unload from exists.
        Scene::CloseAll();
        SoundSystem::Shutdown();
        PlaybackController::DeleteUnreferenced();
        // The sound system is already shut down here, so nothing of it reads from the location
        // while it is removed. The wave map handles are let go after that.
        ResourceGetMasterLocation()->RemoveChild(Symbol("SoundSceneInterfaces"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        mWaveMaps.clear();
        CameraSceneFixture::TearDown();
    }

    // The module file of slot in memory, with the module's defaults.
    static void Module(int32_t slot, void (*build)(PropertySet&)) {
        auto* set = new PropertySet;
        // A null builder leaves the set without keys but still caches it under the slot's file
        // name.
        if (build != nullptr) {
            build(*set);
        }
        HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)), set,
                                           GetMetaClassDescription<PropertySet>());
    }
    // Class properties named name that inherit the module file of slot.
    static Handle<PropertySet> Inheriting(const std::string& name, int32_t slot) {
        // Gives back an existing set when the name was used before, along with the parents it has.
        // Tests that open several scenes therefore build the name from the scene's.
        Handle<PropertySet> props = PropertySetCache::GetOrCreateCached(Symbol(name.c_str()));
        props.GetObject()->AddParent(AgentModuleRegistry::GetSlot(slot), false, true, false, false);
        return props;
    }
    Scene* Open(const std::string& name,
                const std::vector<std::pair<std::string, Handle<PropertySet>>>& agents) {
        Scene* scene = MakeScene(name);
        for (const auto& agent : agents) {
            scene->AddAgent(String(agent.first.c_str()), agent.second);
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ProcessRequests();
        // After this the interfaces are attached and have sent their first requests, so a test can
        // look at the scene's request without a further step.
        Agent::UpdatePending();
        return scene;
    }
    template <class V>
    static void Set(Scene* scene, const char* agent, const Symbol& key, const V& value) {
        AgentOf(scene, agent)->GetAgentProps()->SetKeyValue(key, value);
        // Runs the interface's setters before returning. That is why the tests can compare
        // requests directly after a change, with no sound update in between.
        PropertySet::ProcessPendingCallbacks();
    }
    static SoundSystemInternal::MainThread& Main() { return SoundSystem::Get()->GetMainThread(); }
    // The scene's waiting ambience (music) request; null when it has none.
    static const SoundSource* AmbienceRequest(Scene* scene) {
        // Requests are matched by scene name, since the system's list can hold those of several
        // scenes. The result points into that list, so it must be fetched again after a change and
        // not kept across one.
        for (const auto& request : Main().GetAmbienceSystem().GetRequests()) {
            if (request.mScene == Symbol(scene->GetName())) {
                return &request.mSource;
            }
        }
        return nullptr;
    }
    static const SoundSource* MusicRequest(Scene* scene) {
        for (const auto& request : Main().GetMusicSystem().GetRequests()) {
            if (request.mScene == Symbol(scene->GetName())) {
                return &request.mSource;
            }
        }
        return nullptr;
    }
    Handle<SoundData> Tone(const std::string& name) {
        auto* data = new SoundData();
        data->mName = Symbol(name.c_str());
        data->mLength = 2.0f;
        return Handle<SoundData>(CacheLoaded(name, data));
    }
    // The definition is empty. The interface's choice depends on whether the handle loads, not on
    // what the definition holds.
    Handle<SoundAmbienceDefinition> Ambience(const std::string& name) {
        return Handle<SoundAmbienceDefinition>(CacheLoaded(name, new SoundAmbienceDefinition()));
    }
    // The result is a set, so the order of the names is lost: {C, B} equals {B, C}, which one of
    // the speaker steps relies on.
    static VoiceSpeaker::BankSet Banks(std::initializer_list<const char*> names) {
        VoiceSpeaker::BankSet banks;
        for (const char* name : names) {
            banks.insert(FileName<SoundEventBankDummy>(Symbol(name)));
        }
        return banks;
    }

    sound_test::MemoryLocation mLocation{kLocation};
    std::vector<Handle<SoundBankWaveMap>> mWaveMaps;
};

// The same walk is made twice, once with an ambience that loads and once with one that does not:
// attach, change keys while off, turn on, swap the ambience while on, turn off.
TEST_F(SoundSceneInterfacesTest, TheAmbienceInterfaceAsksForItsScenesAmbienceAsItsKeysChange) {
    const Handle<SoundAmbienceDefinition> loads = Ambience("wind.ambience");
    // A handle with a name but nothing behind it. This is a different case from the empty handle
    // set further down, and both must lead to the sound.
    const Handle<SoundAmbienceDefinition> missing("missing.ambience");
    const Handle<SoundData> sound = Tone("rain.wav");
    struct Case {
        const char* mName;
        bool mLoadableAmbience;
        uint32_t mKind; // of the request after active is set
    };
    const Case cases[] = {{"ambience and sound: the ambience", true, SoundSource::eSoundSource_Ambience},
                          {"ambience does not load: the sound", false, SoundSource::eSoundSource_Data}};
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Each round has its own scene and property set, so a request from the first round cannot
        // be mistaken for one of the second.
        const std::string name = "ambience" + std::to_string(index++);
        Scene* scene =
            Open(name + ".scene",
                 {{"amb", Inheriting(name + ".prop", AgentModuleRegistry::eSlot_SoundAmbienceInterface)}});
        // Attaching runs the setters once: active false asks for nothing (kind 0).
        const SoundSource* request = AmbienceRequest(scene);
        // Null and kind 0 mean different things here: null is no request at all, kind 0 is a
        // request for silence. The interface must have sent the second.
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), SoundSource::eSoundSource_None);
        // Changes while off send nothing.
        Set(scene, "amb", SoundAmbienceInterface::kAmbienceKey, c.mLoadableAmbience ? loads : missing);
        Set(scene, "amb", SoundAmbienceInterface::kSoundKey, sound);
        Set(scene, "amb", SoundAmbienceInterface::kVolumeKey, 0.5f);
        request = AmbienceRequest(scene);
        // Three keys have changed by now, and the request is still the one for silence. The values
        // are not lost, though: turning the interface on uses them, and the volume of 0.5 is found
        // on the object.
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), SoundSource::eSoundSource_None);

        Set(scene, "amb", SoundAmbienceInterface::kActiveKey, true);
        request = AmbienceRequest(scene);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), c.mKind);
        SoundAmbienceInterface* object =
            AgentOf(scene, "amb")->mpNode->GetObjData<SoundAmbienceInterface>(Symbol(), false);
        ASSERT_NE(object, nullptr);
        EXPECT_FLOAT_EQ(object->mVolume, 0.5f);

        // While on, a definition taken away gives way to the loadable sound, and one that loads
        // is asked for at once.
        Set(scene, "amb", SoundAmbienceInterface::kAmbienceKey, Handle<SoundAmbienceDefinition>());
        request = AmbienceRequest(scene);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), SoundSource::eSoundSource_Data) << "no definition: the sound";
        Set(scene, "amb", SoundAmbienceInterface::kAmbienceKey, loads);
        request = AmbienceRequest(scene);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), SoundSource::eSoundSource_Ambience);

        Set(scene, "amb", SoundAmbienceInterface::kActiveKey, false);
        request = AmbienceRequest(scene);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), SoundSource::eSoundSource_None) << "turned off: kind 0";
    }
}

// Sets the music's keys while it is off, then walks through changes of active, event and sound,
// checking after each which source the scene asks for.
TEST_F(SoundSceneInterfacesTest, TheMusicInterfacePlaysItsSoundOnlyWithoutAnEvent) {
    Scene* scene = Open("music.scene",
                        {{"mus", Inheriting("mus.prop", AgentModuleRegistry::eSlot_SoundMusicInterface)}});
    SoundMusicInterface* music =
        AgentOf(scene, "mus")->mpNode->GetObjData<SoundMusicInterface>(Symbol(), false);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(scene->GetMusicInterfaceAgent(), Symbol("mus"));

    const Handle<SoundData> sound = Tone("theme.wav");
    Set(scene, "mus", SoundMusicInterface::kSoundKey, sound);
    Set(scene, "mus", SoundMusicInterface::kFadeTimeKey, 2.0f);
    Set(scene, "mus", SoundMusicInterface::kLoopKey, true);
    Set(scene, "mus", SoundMusicInterface::kStopWithSceneKey, true);
    ASSERT_NE(MusicRequest(scene), nullptr);
    // The request exists since attachment. Changing four keys while off stores their values,
    // checked below, but does not alter it.
    EXPECT_EQ(MusicRequest(scene)->GetKind(), SoundSource::eSoundSource_None) << "off: nothing but kind 0";
    EXPECT_FLOAT_EQ(music->mFadeTime, 2.0f);
    EXPECT_TRUE(music->mbLoop);
    EXPECT_TRUE(music->mbStopWithScene);

    // The steps build on each other: each starts from the state the one before left, so they
    // cannot be reordered without new expected kinds.
    struct Step {
        const char* mName;
        std::function<void()> mChange;
        uint32_t mKind;
    };
    // The expected kinds run sound, event, event, sound, event, none. The third step is the
    // telling one: a sound setter that asked without looking at the event would turn the request
    // into a sound. The sound it stores is the one left to play when the event is cleared in the
    // fourth.
    const Step steps[] = {
        {"on, no event, a loadable sound", [&] { Set(scene, "mus", SoundMusicInterface::kActiveKey, true); },
         SoundSource::eSoundSource_Data},
        {"an event named",
         [&] { Set(scene, "mus", SoundMusicInterface::kEventKey, SoundEventName<0>(Symbol(kThemeGuid))); },
         SoundSource::eSoundSource_EventName},
        {"another sound while an event is named: no new request",
         [&] { Set(scene, "mus", SoundMusicInterface::kSoundKey, Tone("other.wav")); },
         SoundSource::eSoundSource_EventName},
        {"the event cleared while on: the loadable sound",
         [&] { Set(scene, "mus", SoundMusicInterface::kEventKey, SoundEventName<0>()); },
         SoundSource::eSoundSource_Data},
        {"an event named again",
         [&] { Set(scene, "mus", SoundMusicInterface::kEventKey, SoundEventName<0>(Symbol(kThemeGuid))); },
         SoundSource::eSoundSource_EventName},
        {"off", [&] { Set(scene, "mus", SoundMusicInterface::kActiveKey, false); },
         SoundSource::eSoundSource_None},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mName);
        step.mChange();
        const SoundSource* request = MusicRequest(scene);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetKind(), step.mKind);
        if (step.mKind == SoundSource::eSoundSource_EventName) {
            // The GUID shows which event is asked for, and kind 0 that the template argument of
            // SoundEventName<0> survives being stored in a source that can hold other kinds of
            // name.
            EXPECT_EQ(request->GetEventName().mEventGuid, Symbol(kThemeGuid));
            EXPECT_EQ(request->GetEventNameKind(), 0);
        }
    }
}

TEST_F(SoundSceneInterfacesTest, InterfacesNameTheirAgentInTheSceneTheLastAttachedWinsAndDestroyingClears) {
    using Getter = const Symbol& (Scene::*)() const;
    // A pointer to the scene's getter lets one loop cover the four interfaces, which differ only
    // in slot and getter.
    struct Case {
        const char* mName;
        int32_t mSlot;
        Getter mGetter;
    };
    const Case cases[] = {
        {"ambience", AgentModuleRegistry::eSlot_SoundAmbienceInterface, &Scene::GetAmbienceInterfaceAgent},
        {"music", AgentModuleRegistry::eSlot_SoundMusicInterface, &Scene::GetMusicInterfaceAgent},
        {"sfx", AgentModuleRegistry::eSlot_SoundSfxInterface, &Scene::GetSfxInterfaceAgent},
        {"preload", AgentModuleRegistry::eSlot_SoundEventPreloadInterface,
         &Scene::GetEventPreloadInterfaceAgent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string base = std::string("names_") + c.mName;
        // Two agents inherit the same module and compete for one name in the scene. The third has
        // no module and must not turn up as the name.
        Scene* scene = Open(base + ".scene", {{"first", Inheriting(base + "1.prop", c.mSlot)},
                                              {"second", Inheriting(base + "2.prop", c.mSlot)},
                                              {"none", Handle<PropertySet>()}});
        const Symbol named = (scene->*c.mGetter)();
        // Which of the two is attached last depends on the order of the agents' set-up, which the
        // test does not fix, so either name is accepted and the rest works from the one found.
        ASSERT_TRUE(named == Symbol("first") || named == Symbol("second"));
        // The other agent's object goes: the scene's name is cleared all the same.
        const char* other = named == Symbol("first") ? "second" : "first";
        // The destroyed object belongs to the agent that is not named, while the named one still
        // has its interface. An empty name therefore does not mean that no agent of the scene has
        // the module.
        AgentOf(scene, other)->mpNode->DeleteAllObjData();
        EXPECT_TRUE((scene->*c.mGetter)().IsEmpty());
    }
}

TEST_F(SoundSceneInterfacesTest, ThePreloadListsAreKeptAndEachModuleKnowsItsOwnKeys) {
    Scene* scene =
        Open("preload.scene",
             {{"pre", Inheriting("pre.prop", AgentModuleRegistry::eSlot_SoundEventPreloadInterface)}});
    auto* preload = AgentOf(scene, "pre")->mpNode->GetObjData<SoundEventPreloadInterface>(Symbol(), false);
    ASSERT_NE(preload, nullptr);
    DCArray<String> first;
    first.Push(String("event:/Theme"));
    first.Push(String("event:/Voice"));
    Set(scene, "pre", SoundEventPreloadInterface::kFirstListKey, first);
    // The first list arrives whole and in order, and the second stays empty: the two keys do not
    // write into each other.
    ASSERT_EQ(preload->GetFirstList().GetSize(), 2);
    EXPECT_EQ(preload->GetFirstList()[1], String("event:/Voice"));
    EXPECT_EQ(preload->GetSecondList().GetSize(), 0);

    struct Case {
        Symbol mKey;
        bool mAmbience, mMusic, mPreload;
    };
    // The rows cover keys of each module and one foreign name. The ambience's active key is
    // unknown to the other two, so it is not a name shared between modules.
    const Case cases[] = {
        {SoundAmbienceInterface::kAmbienceKey, true, false, false},
        {SoundAmbienceInterface::kSoundKey, false, false, false}, // the ambience's sound is no module key
        {SoundAmbienceInterface::kActiveKey, true, false, false},
        {SoundMusicInterface::kSoundKey, false, true, false},
        {SoundMusicInterface::kStopWithSceneKey, false, true, false},
        {SoundEventPreloadInterface::kSecondListKey, false, false, true},
        {Symbol("Intensity"), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mKey.GetCRC());
        // The tests are static and need no instance, so they can be asked about a key before a
        // module is attached.
        EXPECT_EQ(SoundAmbienceInterface::IsModuleKey(c.mKey), c.mAmbience);
        EXPECT_EQ(SoundMusicInterface::IsModuleKey(c.mKey), c.mMusic);
        EXPECT_EQ(SoundEventPreloadInterface::IsModuleKey(c.mKey), c.mPreload);
    }
}

// Steps one speaker through several bank sets and looks after each at what the wave maps hold
// under its name, while a second speaker keeps one of the same banks.
TEST_F(SoundSceneInterfacesTest, AVoiceSpeakersBanksFollowItsSetAndGoWithIt) {
    Scene* scene =
        Open("speakers.scene", {{"alice", Inheriting("alice.prop", AgentModuleRegistry::eSlot_VoiceSpeaker)},
                                {"bob", Inheriting("bob.prop", AgentModuleRegistry::eSlot_VoiceSpeaker)}});
    VoiceSpeaker* alice = AgentOf(scene, "alice")->mpNode->GetObjData<VoiceSpeaker>(Symbol(), false);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->mpAgent, AgentOf(scene, "alice"));
    const SoundWaveMaps& maps = SoundSystem::Get()->GetWaveMaps();
    // Wave maps are held per owner and bank, the owner being the agent's name. The same bank under
    // "alice" and under "bob" is two entries, and dropping one must leave the other.
    const Symbol owner("alice");
    auto held = [&maps, &owner](const char* bank) { return maps.Has(owner, Symbol(bank)); };

    // Bob holds B as well: it stays shared throughout.
    Set(scene, "bob", VoiceSpeaker::kBanksKey, Banks({"B.bank"}));
    struct Step {
        const char* mName;
        VoiceSpeaker::BankSet mBanks;
        bool mA, mB, mC;
    };
    // Each set replaces the one before, and the difference decides what happens. From {A, B} to
    // {B, C}, A goes, C comes and B stays. The third step has the same members in another order
    // and changes nothing.
    const Step steps[] = {
        {"{A, B}", Banks({"A.bank", "B.bank"}), true, true, false},
        {"{B, C}", Banks({"B.bank", "C.bank"}), false, true, true},
        {"{B, C} again", Banks({"C.bank", "B.bank"}), false, true, true},
        {"a bank without a location is skipped", Banks({"B.bank", "C.bank", "Nowhere.bank"}), false, true,
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mName);
        Set(scene, "alice", VoiceSpeaker::kBanksKey, step.mBanks);
        EXPECT_EQ(held("A.bank"), step.mA);
        EXPECT_EQ(held("B.bank"), step.mB);
        EXPECT_EQ(held("C.bank"), step.mC);
        // The set is kept as it was given, including names that cannot be loaded: in the last step
        // the speaker lists three banks but holds wave maps for two. The size therefore does not
        // tell how many are loaded.
        EXPECT_EQ(alice->GetBanks().size(), step.mBanks.size());
        EXPECT_TRUE(maps.Has(Symbol("bob"), Symbol("B.bank")));
    }

    // Voice events: kept as given; the voice path reads them from the agent's properties.
    SoundEventName<2> voice{Symbol(kVoiceGuid)};
    Set(scene, "alice", VoiceSpeaker::kVoiceEventKey, voice);
    EXPECT_EQ(alice->GetVoiceEvent().mEventGuid, Symbol(kVoiceGuid));
    // The dialog event is looked up from the agent, with no first argument given. Bob has the
    // module as well but no voice event of his own, so he gets an empty name.
    EXPECT_EQ(SoundEventData::GetVoiceLineDialogEvent(nullptr, AgentOf(scene, "alice")), Symbol(kVoiceGuid));
    EXPECT_TRUE(SoundEventData::GetVoiceLineDialogEvent(nullptr, AgentOf(scene, "bob")).IsEmpty());

    // A copy holds no bank: destroying it unloads nothing.
    {
        // The copy carries the same list of names, but its destructor must not act on them. If it
        // did, C would be gone for Alice at the check after this block, although she still uses
        // it.
        VoiceSpeaker copy(*alice);
        EXPECT_EQ(copy.GetBanks().size(), alice->GetBanks().size());
    }
    EXPECT_TRUE(held("C.bank"));

    // Destroying the speaker unloads every bank it held; Bob's stay.
    AgentOf(scene, "alice")->mpNode->DeleteAllObjData();
    // B is the bank both speakers named. Alice's entry goes with her speaker and Bob's remains, so
    // unloading is tied to the owner and not to the bank alone.
    EXPECT_FALSE(held("B.bank"));
    EXPECT_FALSE(held("C.bank"));
    EXPECT_TRUE(maps.Has(Symbol("bob"), Symbol("B.bank")));
}

// Binding a speaker again gives back the banks it held for the agent it was bound to.
TEST_F(SoundSceneInterfacesTest, ABoundSpeakerBoundAgainGivesBackItsBanks) {
    Scene* scene =
        Open("rebind.scene", {{"alice", Inheriting("alice3.prop", AgentModuleRegistry::eSlot_VoiceSpeaker)}});
    VoiceSpeaker* alice = AgentOf(scene, "alice")->mpNode->GetObjData<VoiceSpeaker>(Symbol(), false);
    ASSERT_NE(alice, nullptr);
    Set(scene, "alice", VoiceSpeaker::kBanksKey, Banks({"A.bank"}));
    const SoundWaveMaps& maps = SoundSystem::Get()->GetWaveMaps();
    ASSERT_TRUE(maps.Has(Symbol("alice"), Symbol("A.bank")));

    // The banks are filed under the old agent's name, so they have to be given back before the
    // speaker lets go of that agent; afterwards the name would no longer be at hand.
    alice->SetAgent(nullptr);
    EXPECT_FALSE(maps.Has(Symbol("alice"), Symbol("A.bank")));
    // The list is emptied along with the unloading, so the speaker's destruction later finds no
    // bank to give back a second time.
    EXPECT_TRUE(alice->GetBanks().empty());
}

// Plays one line the way a dialog would: the length comes from the wave map, the event from the
// speaker, and a controller of that length decides when the line is over.
TEST_F(SoundSceneInterfacesTest, AVoiceRequestPlaysItsLineForTheWaveMapsLengthAndItsRecordIsErased) {
    Scene* scene =
        Open("voice.scene", {{"alice", Inheriting("alice2.prop", AgentModuleRegistry::eSlot_VoiceSpeaker)}});
    Agent* alice = AgentOf(scene, "alice");
    Set(scene, "alice", VoiceSpeaker::kVoiceEventKey, SoundEventName<2>(Symbol(kVoiceGuid)));
    Set(scene, "alice", VoiceSpeaker::kBanksKey, Banks({"Voice.bank"}));
    SoundSystem& sound = *SoundSystem::Get();
    // Asked by line id alone: 1234 leads to the entry "1234.wav". The speaker's bank set is what
    // makes the map available, so this also checks that the Set above has loaded it.
    const float length = sound.GetWaveLength(kLineId);
    EXPECT_FLOAT_EQ(length, kLineSeconds) << "the speaker's bank brought its wave map";

    // The voice request: the speaker's voice event with the line, under a controller as long as
    // the line.
    SoundPlayRequest request;
    SoundEventName<2> event{SoundEventData::GetVoiceLineDialogEvent(nullptr, alice)};
    request.mSource.SetEventName(event);
    request.mpAgent = alice;
    request.mVoiceLineId = kLineId;
    request.mbLanguage = true;
    request.mbSingleChannel = true;
    Ptr<PlaybackController> controller(new PlaybackController());
    // The request does not carry a length itself. The controller does, so it must be set before
    // playing starts; the end of the line follows from it and not from the tone in the bank.
    controller->SetLength(length);
    request.mpController = controller;
    controller->Play();
    const int32_t id = sound.SchedulePlayRequest(request);
    // A negative id would mean the request was not taken, and the loop below would wait for a
    // channel that cannot open.
    ASSERT_GE(id, 0);

    // The channel list is empty before the line opens as well as after it ends. Remembering that
    // it was filled once keeps a line that was not played from passing as one that finished.
    bool opened = false;
    float played = 0.0f;
    // A limit in real time keeps a lost message from hanging the test. Running into it does not
    // fail by itself; the checks after the loop do that.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // Controllers advance by a fixed 0.02 seconds of game time however long a turn really
        // takes, so the played time does not depend on the machine's speed.
        constexpr float kStep = 0.02f;
        PlaybackController::UpdateAll(kStep, kStep);
        // The step that finishes the line is not counted. A length of 0.3 takes 15 steps of 0.02;
        // if the flag rises on the 15th, 14 are counted and played is 0.28, which the tolerance of
        // 0.05 allows for.
        if (!(controller->mFlags & PlaybackController::eFlag_Done)) {
            played += kStep;
        }
        // Comes after the controllers so that the sound system sees the state of this same step,
        // including the end of the line.
        SoundSystem::Update();
        opened = opened || !Main().GetChannels().empty();
        // The three conditions can come true at different times: the controller is done first,
        // while the channel's record and the id go once the audio side has answered.
        if ((controller->mFlags & PlaybackController::eFlag_Done) != 0 && Main().GetChannels().empty() &&
            !sound.ChannelExists(id)) {
            break;
        }
        // Gives the audio thread time to work through its messages. Without a pause the loop would
        // mostly spin ahead of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(opened) << "the line's channel record was opened";
    EXPECT_NEAR(played, kLineSeconds, 0.05f) << "it played for the wave map's length";
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
    EXPECT_TRUE(Main().GetChannels().empty()) << "the channel's record is erased at the end";
    EXPECT_FALSE(sound.ChannelExists(id));
}

// Needs no running sound system, as the export writes property sets to a folder and Read loads
// them back. The registered types are what both directions depend on.
class SoundModuleDefaultsTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSoundSystemTypes();
        RegisterSoundEventTypes();
        RegisterSoundAgentModules();
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Ids are reused, so a folder left by an earlier run is removed before a new one
        // is made.
        mFolder =
            std::filesystem::temp_directory_path() / ("engine_sound_defaults_" + std::to_string(getpid()));
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override {
        std::filesystem::remove_all(mFolder);
        SceneFixture::TearDown();
    }
    // Writes into the test's own folder through a directory location. False covers both a location
    // that could not be made and an export that reports failure.
    bool Export() {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<SoundDefaults>/"), String(mFolder.string().c_str()), false);
        return location && ExportSoundAgentModuleDefaults(location);
    }
    // The set a file holds; false when there is no such file or it does not read.
    bool Read(const char* name, PropertySet& set) {
        std::ifstream file(mFolder / name, std::ios::binary);
        if (!file.good()) {
            return false;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The stream is made over the bytes read above. They are declared first and so outlive
        // both the stream and the meta stream, whichever way the function returns.
        Ptr<DataStream> stream = CreateBufferStream(Symbol(name), bytes.data(), bytes.size());
        MetaStream meta;
        if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
            return false;
        }
        // The result is kept in a variable so that the meta stream is closed on failure as well as
        // on success.
        const bool read = PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr,
                                                        &meta) == MetaOpResult_Succeed;
        meta.Close();
        return read;
    }

    std::filesystem::path mFolder;
};

// Exports with nothing prepared, so the common preload set is written too. Key counts and parents
// are checked for the twelve files, then a few values.
TEST_F(SoundModuleDefaultsTest, EveryModuleFileHoldsItsKeysAndTheCommonPreloadSetInheritsItsModule) {
    ASSERT_TRUE(Export());
    struct Case {
        const char* mFile;
        int32_t mKeys;
        const char* mParent; // null: none
    };
    // Counts cover a file's own keys, not inherited ones: the 3D file has 6, and the 3 of its
    // parameter set are not among them. The common preload set has 0 and gets its 2 lists from its
    // parent.
    const Case cases[] = {
        {"module_sound_3d_params.prop", 3, nullptr},
        {"module_sound_3d.prop", 6, "module_sound_3d_params.prop"},
        {"module_soundsnapshot.prop", 3, nullptr},
        {"module_soundevent_emitter.prop", 10, nullptr},
        {"module_sound_ambience_interface.prop", 4, nullptr},
        {"module_sound_music_interface.prop", 7, nullptr},
        {"module_sound_sfx_interface.prop", 0, nullptr},
        {"module_sound_event_preload_interface.prop", 2, nullptr},
        {"common_sound_event_preload.prop", 0, "module_sound_event_preload_interface.prop"},
        {"module_voicespeaker.prop", 3, nullptr},
        {"module_sound_listener_interface.prop", 3, nullptr},
        {"module_sound_reverb_interface.prop", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mFile);
        PropertySet set;
        ASSERT_TRUE(Read(c.mFile, set));
        EXPECT_EQ(set.GetNumKeys(false), c.mKeys);
        if (c.mParent == nullptr) {
            EXPECT_TRUE(set.GetParentList().IsEmpty());
        } else {
            // One parent has to be asserted before the list's first entry is read in the next
            // line. The comparison uses the name in the handle, so the parent itself need not be
            // loaded.
            ASSERT_EQ(set.GetParentList().GetSize(), 1u);
            EXPECT_EQ(*set.GetParentList().begin()->mhParent.GetObjectName(), Symbol(c.mParent));
        }
    }
    // A few defaults, by their key values.
    PropertySet sound3d;
    // Read from the parameter file, since that is where the 30 is stored; the 3D file just
    // inherits it.
    ASSERT_TRUE(Read("module_sound_3d_params.prop", sound3d));
    EXPECT_EQ(*sound3d.GetKeyValue<float>(Sound3dInstance::kMaxDistanceKey), 30.0f);
    PropertySet emitter;
    ASSERT_TRUE(Read("module_soundevent_emitter.prop", emitter));
    EXPECT_EQ(*emitter.GetKeyValue<float>(SoundEventEmitterInstance::kMaxDistanceKey), 10.0f);
    ASSERT_NE(emitter.GetKeyValue<SoundEventName<0>>(SoundEventEmitterInstance::kEventKey), nullptr);
    PropertySet speaker;
    ASSERT_TRUE(Read("module_voicespeaker.prop", speaker));
    ASSERT_NE(speaker.GetKeyValue<SoundEventName<2>>(VoiceSpeaker::kVoiceEventKey), nullptr);
    // The kind is part of the stored value's type, so a voice event must come back as kind 2 and
    // not as the kind 0 the emitter uses.
    EXPECT_EQ(speaker.GetKeyValue<SoundEventName<2>>(VoiceSpeaker::kVoiceEventKey)->GetKind(), 2);
    ASSERT_NE(speaker.GetKeyValue<VoiceSpeaker::BankSet>(VoiceSpeaker::kBanksKey), nullptr);
    EXPECT_TRUE(speaker.GetKeyValue<VoiceSpeaker::BankSet>(VoiceSpeaker::kBanksKey)->empty());
}

// The counterpart of the test above: there the common set does not exist and is written, here it
// does and the export has to leave it alone.
TEST_F(SoundModuleDefaultsTest, ALoadableCommonPreloadSetIsLeftAsItIs) {
    // Putting the set in the cache is enough to make it loadable; no file of that name is in the
    // folder beforehand, so one found after the export could only come from it.
    Handle<PropertySet> common =
        PropertySetCache::GetOrCreateCached(Symbol(SoundEventPreloadInterface::kCommonFileName));
    ASSERT_TRUE(common.GetObject() != nullptr);
    ASSERT_TRUE(Export());
    EXPECT_FALSE(std::filesystem::exists(mFolder / SoundEventPreloadInterface::kCommonFileName));
    // The export skips just the common set. The module file it would inherit is still written,
    // which also shows that the export ran at all.
    EXPECT_TRUE(std::filesystem::exists(mFolder / SoundEventPreloadInterface::kModuleFileName));
}

} // namespace sound_scene_interface_test
