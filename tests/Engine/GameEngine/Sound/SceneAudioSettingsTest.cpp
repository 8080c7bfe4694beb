// The scene's audio settings and the two interface modules that feed them: the scene agent's
// keys (engine-wide volumes and reverb preset, negative values ignored, keys absent at opening
// never followed), where the scene hears from (camera override, the scene's own listener, the
// listener interface, the active camera's agent) and its player origin, the reverb definition
// (the camera's override only when it loads) and the reverb snapshot (the camera's, else the
// reverb interface's); the modules' key callbacks, their defaults and key tests, and the scene's
// interface agents set on attachment and cleared when the object goes.
#include "Engine/GameEngine/Camera/CameraTestSupport.h"

#include "Core/Thread/Thread.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundListenerInterface.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "GameEngine/Sound/SoundReverbSelector.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Sound/SoundBankWaveMap.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundReverb.h"
#include "Sound/SoundReverbDefinition.h"

#include <gtest/gtest.h>

#include <set>

namespace scene_audio_settings_test {

// Opens scenes with agents built from property sets held in memory, changes their keys, and reads
// back what the scene, the reverb selector and the sound system made of them. A test first puts
// keys on mSceneClass, then calls OpenAudioScene, because for most scene keys presence at opening
// decides whether later changes are followed. Later changes go through SetKey on a live agent,
// which also runs the waiting callbacks. Interface agents join an open scene by way of
// InterfaceClass and AddAgent. The engine-wide settings are static and outlive a scene, so the
// fixture resets them before and after each test.
class SceneAudioSettingsTest : public camera_test::CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        RegisterSoundSystemTypes();
        // One static object serves all scenes, so a volume left by another test would otherwise
        // show up here, for instance where an untouched voice volume is expected to read 1.0.
        Scene::GetAudioEngineSettings() = Scene::AudioEngineSettings();
        mSceneClass = PropertySetCache::GetOrCreateCached(Symbol("audio_scene_class.prop"));
        // The class inherits the scene slot's module file, as InterfaceClass does for the
        // interface slots. Tests put their own keys on the class itself, not on that parent.
        mSceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                           false);
        // An agent whose properties inherit a slot's module file gets its module object through
        // the function registered here, so both registrations must come before any interface agent
        // is created.
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_SoundListenerInterface,
                                            &SoundListenerInterfaceModule::AttachToAgent);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_SoundReverbInterface,
                                            &SoundReverbInterfaceModule::AttachToAgent);
    }
    void TearDown() override {
        // Scenes close before the settings are reset, so the reset is the last write. The class
        // handle is then cleared before the base fixture tears down, so this fixture no longer
        // holds the set by that time.
        Scene::CloseAll();
        Scene::GetAudioEngineSettings() = Scene::AudioEngineSettings();
        mSceneClass.Clear();
        CameraSceneFixture::TearDown();
    }

    // The module file of an interface slot with the module's own defaults.
    static Handle<PropertySet> InterfaceModule(int32_t slot) {
        // The reference is returned without being assigned again: the handle finds the new set
        // through the cache entry stored under the slot's file name. A later call for the same
        // slot sees it loaded and reuses it.
        const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(slot);
        if (!handle.IsLoaded()) {
            auto* set = new PropertySet;
            // Any slot other than the listener's gets the reverb defaults, so pass only the two
            // interface slots.
            if (slot == AgentModuleRegistry::eSlot_SoundListenerInterface) {
                SoundListenerInterfaceModule::BuildDefaults(*set);
            } else {
                SoundReverbInterfaceModule::BuildDefaults(*set);
            }
            // The cache takes over the raw pointer; nothing here deletes it.
            HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)), set,
                                               GetMetaClassDescription<PropertySet>());
        }
        return handle;
    }

    // A scene "audio.scene" with its scene agent (class mSceneClass), a camera agent "cam" made
    // active, and one plain agent per name of others.
    Scene* OpenAudioScene(const std::vector<std::string>& others = {}) {
        Scene* scene = MakeScene("audio.scene");
        // The agent bearing the scene's own name is the one GetSceneAgent returns, so this name
        // must match the scene's.
        scene->AddAgent(String("audio.scene"), mSceneClass);
        scene->AddAgent(String("cam"), CameraModule());
        for (const std::string& name : others) {
            scene->AddAgent(String(name.c_str()), Handle<PropertySet>());
        }
        // All agents are listed before the scene is requested, and nothing opens until
        // ProcessRequests runs. The camera is activated last because it is looked up on its agent,
        // which has to exist first.
        Scene::RequestAdd(AddressOf("audio.scene"), String(), 1000, false, false, false);
        ProcessRequests();
        Agent::UpdatePending();
        scene->ActivateCamera(CameraOf(scene, "cam"));
        return scene;
    }
    // Adds an agent named name with class props to an open scene.
    static Agent* AddAgent(Scene* scene, const char* name, const Handle<PropertySet>& props) {
        scene->AddAgent(String(name), props);
        // Adding an entry to a scene that is already open does not by itself give an agent, so it
        // is created here from the entry just added, which FindAgentInfo looks up by name.
        Agent* agent = scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol(name)), false);
        Agent::UpdatePending();
        return agent;
    }
    // A class set over an interface module with keys set.
    template <typename... KeyValues>
    static Handle<PropertySet> InterfaceClass(const char* name, int32_t slot) {
        Handle<PropertySet> set = PropertySetCache::GetOrCreateCached(Symbol(name));
        // Inheriting the module file is what earns an agent the module's object. Keys a caller
        // sets on the returned set before AddAgent are already there when the module attaches.
        set.GetObject()->AddParent(InterfaceModule(slot), false, true, false, false);
        return set;
    }
    static void SetKey(Agent* agent, const Symbol& key, auto value) {
        // The write goes to the agent's own properties, not to its class, so other agents of that
        // class are untouched. Change callbacks wait for ProcessPendingCallbacks; without that
        // call, a check right after would still see the old state.
        agent->GetAgentProps()->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }

    // Shared by all scene agents in these tests, including the one in second.scene, so a key set
    // here before opening reaches each scene that uses it.
    Handle<PropertySet> mSceneClass;
};

TEST_F(SceneAudioSettingsTest, SceneKeysSetTheEngineWideValuesAndIgnoreNegatives) {
    // These keys are on the class before the scene opens, which is what makes later changes to
    // them count. Voice and Ambient are left out, and the last two cases below depend on that.
    PropertySet& props = *mSceneClass.GetObject();
    props.SetKeyValue(Symbol("Scene Audio: Master"), 0.8f);
    props.SetKeyValue(Symbol("Scene Audio: Music"), 0.5f);
    props.SetKeyValue(Symbol("Scene Audio: SFX"), 0.25f);
    props.SetKeyValue(Symbol("Scene Audio Reverb"), SoundReverbPreset{9});
    Scene* scene = OpenAudioScene();
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    // Held by reference, so the checks further down read the live values after each change.
    const Scene::AudioEngineSettings& settings = Scene::GetAudioEngineSettings();
    EXPECT_EQ(settings.mMasterVolume, 0.8f);
    EXPECT_EQ(settings.mMusicVolume, 0.5f);
    EXPECT_EQ(settings.mSfxVolume, 0.25f);
    EXPECT_EQ(settings.mVoiceVolume, 1.0f);
    EXPECT_EQ(settings.mReverbPreset, 9);

    struct Case {
        const char* mpKey;
        float mValue;
        // A pointer to member lets each row name the field it checks, so one loop serves all the
        // volumes.
        float Scene::AudioEngineSettings::*mpField;
        float mExpected;
    };
    // The rows run in order and build on each other. Music stays at 0.5 after -1, then accepts 0,
    // so only values below zero are refused. Master goes from 0.8 to 0.3, and -0.5 then leaves
    // 0.3, not the opening value. Reordering the rows changes what they should expect.
    const Case cases[] = {
        {"Scene Audio: Music", -1.0f, &Scene::AudioEngineSettings::mMusicVolume, 0.5f},
        {"Scene Audio: Music", 0.0f, &Scene::AudioEngineSettings::mMusicVolume, 0.0f},
        {"Scene Audio: Master", 0.3f, &Scene::AudioEngineSettings::mMasterVolume, 0.3f},
        {"Scene Audio: Master", -0.5f, &Scene::AudioEngineSettings::mMasterVolume, 0.3f},
        // Absent when the scene opened: never followed.
        {"Scene Audio: Voice", 0.1f, &Scene::AudioEngineSettings::mVoiceVolume, 1.0f},
        {"Scene Audio: Ambient", 0.1f, &Scene::AudioEngineSettings::mAmbientVolume, 1.0f},
    };
    for (const Case& c : cases) {
        SetKey(sceneAgent, Symbol(c.mpKey), c.mValue);
        EXPECT_EQ(settings.*c.mpField, c.mExpected) << c.mpKey << " := " << c.mValue;
    }
    SetKey(sceneAgent, Symbol("Scene Audio Reverb"), SoundReverbPreset{-1});
    EXPECT_EQ(settings.mReverbPreset, 9) << "a negative preset is ignored";
    // Zero is a valid preset, so the limit lies between -1 and 0, as it does for the volumes.
    SetKey(sceneAgent, Symbol("Scene Audio Reverb"), SoundReverbPreset{0});
    EXPECT_EQ(settings.mReverbPreset, 0);
}

// Sources are brought in from the weakest to the strongest, and the weaker ones stay set, so a
// later step shows the new source winning over what is already there.
TEST_F(SceneAudioSettingsTest, TheListenerFollowsTheFirstSourceThatNamesALiveAgent) {
    // Default-constructed names make both keys present at opening, so later changes are followed,
    // while naming no agent yet.
    mSceneClass.GetObject()->SetKeyValue(Symbol("Scene Audio: Listener"), String());
    mSceneClass.GetObject()->SetKeyValue(Symbol("Scene Audio: Player Origin"), String());
    Scene* scene = OpenAudioScene({"hero", "sidekick", "far"});
    Agent* cam = AgentOf(scene, "cam");
    Agent* hero = AgentOf(scene, "hero");
    Agent* sidekick = AgentOf(scene, "sidekick");
    Agent* sceneAgent = scene->GetSceneAgent();
    // Nothing named: the active camera's agent, and no player origin.
    EXPECT_EQ(scene->GetAudioListenerAgent(), cam);
    EXPECT_EQ(scene->GetAudioPlayerOriginAgent(), nullptr);

    // The listener interface names "far" for both.
    Handle<PropertySet> ears =
        InterfaceClass("ears_class.prop", AgentModuleRegistry::eSlot_SoundListenerInterface);
    Agent* earsAgent = AddAgent(scene, "ears", ears);
    ASSERT_NE(earsAgent, nullptr);
    // The scene keeps the interface agent by name, as a Symbol, not as a pointer. Attachment of
    // the module sets it.
    EXPECT_EQ(scene->GetListenerInterfaceAgent(), Symbol("ears"));
    SetKey(earsAgent, SoundListenerInterface::kListenerAgentKey, String("far"));
    SetKey(earsAgent, SoundListenerInterface::kPlayerOriginAgentKey, String("far"));
    EXPECT_EQ(scene->GetAudioListenerAgent(), AgentOf(scene, "far"));
    EXPECT_EQ(scene->GetAudioPlayerOriginAgent(), AgentOf(scene, "far"));
    // The scene's own setting still names nobody, so the search passes it and the dead interface
    // name and ends at the active camera's agent.
    SetKey(earsAgent, SoundListenerInterface::kListenerAgentKey, String("nobody"));
    EXPECT_EQ(scene->GetAudioListenerAgent(), cam) << "a name of no agent falls through";

    // The scene's own setting wins over the interface; renaming looks the agent up again.
    SetKey(sceneAgent, Symbol("Scene Audio: Listener"), String("hero"));
    // The player origin is the stronger proof here: the interface still names the live agent "far"
    // for it, while its listener name is already the dead "nobody".
    SetKey(sceneAgent, Symbol("Scene Audio: Player Origin"), String("hero"));
    EXPECT_EQ(scene->GetAudioListenerAgent(), hero);
    EXPECT_EQ(scene->GetAudioPlayerOriginAgent(), hero);
    SetKey(sceneAgent, Symbol("Scene Audio: Listener"), String("sidekick"));
    EXPECT_EQ(scene->GetAudioListenerAgent(), sidekick);

    // The camera's override wins over everything.
    SetKey(cam, Symbol("Audio Listener Override"), String("hero"));
    // The two overrides cross the scene's settings, which hold "sidekick" for the listener and
    // "hero" for the origin. Each expected agent can therefore come only from the camera.
    SetKey(cam, Symbol("Audio Player Origin Override"), String("sidekick"));
    EXPECT_EQ(scene->GetAudioListenerAgent(), hero);
    EXPECT_EQ(scene->GetAudioPlayerOriginAgent(), sidekick);
}

TEST_F(SceneAudioSettingsTest, InterfaceModulesTakeTheirKeysAndClearTheSceneWhenTheyGo) {
    Scene* scene = OpenAudioScene();
    Handle<PropertySet> ears =
        InterfaceClass("ears_class.prop", AgentModuleRegistry::eSlot_SoundListenerInterface);
    // Set on the class before the agent exists, so the 2.5 read below shows that the module takes
    // existing values at attachment, not just later changes. The snapshot key on the room class
    // works the same way.
    ears.GetObject()->SetKeyValue(SoundListenerInterface::kTeleportDistanceKey, 2.5f);
    Handle<PropertySet> room =
        InterfaceClass("room_class.prop", AgentModuleRegistry::eSlot_SoundReverbInterface);
    SoundEventName<1> hall(Symbol("{00000000-0000-0000-0000-0000000000aa}"));
    hall.mEventDisplayName = Symbol("snapshot:/Hall");
    room.GetObject()->SetKeyValue(SoundReverbInterface::kSnapshotKey, hall);

    Agent* earsAgent = AddAgent(scene, "ears", ears);
    Agent* roomAgent = AddAgent(scene, "room", room);
    Agent* plain = AddAgent(scene, "plain", Handle<PropertySet>());
    // With false as the last argument, a missing object comes back as null, which the plain
    // agent's check relies on.
    SoundListenerInterface* listener = earsAgent->mpNode->GetObjData<SoundListenerInterface>(Symbol(), false);
    SoundReverbInterface* reverb = roomAgent->mpNode->GetObjData<SoundReverbInterface>(Symbol(), false);
    ASSERT_NE(listener, nullptr);
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(plain->mpNode->GetObjData<SoundListenerInterface>(Symbol(), false), nullptr)
        << "an agent not inheriting the module gets no object";
    EXPECT_EQ(listener->GetTeleportDistance(), 2.5f);
    EXPECT_EQ(listener->GetListenerAgentName(), String());
    // No key was set for the level, so 1.0 is the module's default, inherited from the set
    // BuildDefaults filled.
    EXPECT_EQ(reverb->GetLevel(), 1.0f);
    EXPECT_EQ(reverb->GetSnapshot().mEventGuid, hall.mEventGuid);
    EXPECT_EQ(reverb->GetSnapshot().GetKind(), 1);
    // From here the value arrives through the key callback: the same object moves from 1.0 to 0.25
    // without being attached again.
    SetKey(roomAgent, SoundReverbInterface::kLevelKey, 0.25f);
    EXPECT_EQ(reverb->GetLevel(), 0.25f);
    EXPECT_EQ(scene->GetReverbInterfaceAgent(), Symbol("room"));

    // The reverb snapshot: the interface's, unless the camera names one.
    EXPECT_EQ(scene->GetReverbValues().mEventGuid, hall.mEventGuid);
    EXPECT_EQ(scene->GetReverbValues().mEventDisplayName, hall.mEventDisplayName);
    SoundEventName<1> cave(Symbol("{00000000-0000-0000-0000-0000000000bb}"));
    SetKey(AgentOf(scene, "cam"), Symbol("Audio Reverb Event Snapshot Override"), cave);
    EXPECT_EQ(scene->GetReverbValues().mEventGuid, cave.mEventGuid);

    // Keys and tests.
    for (const Symbol& key :
         {SoundListenerInterface::kListenerAgentKey, SoundListenerInterface::kPlayerOriginAgentKey,
          SoundListenerInterface::kTeleportDistanceKey}) {
        // Each listener key is claimed by its own module and refused by the other, so the two key
        // tests do not overlap on these keys.
        EXPECT_TRUE(SoundListenerInterfaceModule::IsModuleKey(key));
        EXPECT_FALSE(SoundReverbInterfaceModule::IsModuleKey(key));
    }
    // These keys are given as raw 64-bit symbol values, so the check pins the numbers themselves,
    // independent of the named constants.
    EXPECT_TRUE(SoundReverbInterfaceModule::IsModuleKey(Symbol(uint64_t{0x86BF20710611148Bull})));
    EXPECT_TRUE(SoundReverbInterfaceModule::IsModuleKey(Symbol(uint64_t{0x30D9EAC9DE332413ull})));
    // The scene's own listener key serves a similar purpose but belongs to the scene, so the
    // module must not claim it.
    EXPECT_FALSE(SoundListenerInterfaceModule::IsModuleKey(Symbol("Scene Audio: Listener")));

    // Going away clears the scene's names and the callbacks.
    earsAgent->mpNode->DeleteAllObjData();
    roomAgent->mpNode->DeleteAllObjData();
    EXPECT_EQ(scene->GetListenerInterfaceAgent(), Symbol());
    EXPECT_EQ(scene->GetReverbInterfaceAgent(), Symbol());
    // The agent still has its properties, so the write itself works; a callback still registered
    // would run on the deleted interface object.
    SetKey(roomAgent, SoundReverbInterface::kLevelKey, 0.75f); // no callback left to run
    // The camera still names the cave snapshot, so it has to be reset as well. With the interface
    // gone too, neither source is left and the GUID comes back empty.
    SetKey(AgentOf(scene, "cam"), Symbol("Audio Reverb Event Snapshot Override"), SoundEventName<1>());
    EXPECT_TRUE(scene->GetReverbValues().mEventGuid.IsEmpty());
}

TEST_F(SceneAudioSettingsTest, TheCamerasReverbOverrideCountsOnlyWhenItLoads) {
    auto* sceneReverb = new SoundReverbDefinition;
    // Caching the object under a name lets a handle made from that name find it. The checks
    // compare object pointers, so it is identity, not the values inside, that tells the two
    // definitions apart.
    HandleObjectCache::SetCachedObject(Symbol("scene_room.reverb"), sceneReverb,
                                       GetMetaClassDescription<SoundReverbDefinition>());
    auto* cameraReverb = new SoundReverbDefinition;
    cameraReverb->mfDecayTime = 4.0f;
    HandleObjectCache::SetCachedObject(Symbol("camera_room.reverb"), cameraReverb,
                                       GetMetaClassDescription<SoundReverbDefinition>());
    const Handle<SoundReverbDefinition> sceneHandle{Symbol("scene_room.reverb")};
    const Handle<SoundReverbDefinition> cameraHandle{Symbol("camera_room.reverb")};
    // Nothing is cached under this name, so the handle names a definition yet has no object to
    // give.
    const Handle<SoundReverbDefinition> missing{Symbol("missing.reverb")};
    mSceneClass.GetObject()->SetKeyValue(Symbol("Scene Audio: Reverb Definition"), sceneHandle);
    // The camera follows the override key only when its set holds it at attachment.
    Handle<PropertySet> reverbCamera = PropertySetCache::GetOrCreateCached(Symbol("reverb_camera.prop"));
    reverbCamera.GetObject()->AddParent(CameraModule(), false, true, false, false);
    reverbCamera.GetObject()->SetKeyValue(Symbol("Audio Reverb Override"), Handle<SoundReverbDefinition>());
    Scene* scene = OpenAudioScene();
    Agent* director = AddAgent(scene, "director", reverbCamera);
    // OpenAudioScene made "cam" active, so the new camera has to be activated before its override
    // can count.
    scene->ActivateCamera(CameraOf(scene, "director"));

    EXPECT_EQ(scene->GetReverbDefinition().GetObject(), sceneReverb) << "no override";
    SetKey(director, Symbol("Audio Reverb Override"), missing);
    EXPECT_EQ(scene->GetReverbDefinition().GetObject(), sceneReverb) << "an override that does not load";
    SetKey(director, Symbol("Audio Reverb Override"), cameraHandle);
    EXPECT_EQ(scene->GetReverbDefinition().GetObject(), cameraReverb);
    // The director keeps its loaded override, yet the scene's definition returns: only the active
    // camera's override is consulted.
    scene->ActivateCamera(CameraOf(scene, "cam"));
    EXPECT_EQ(scene->GetReverbDefinition().GetObject(), sceneReverb) << "another camera, no override";
}

TEST_F(SceneAudioSettingsTest, ThePresetIsSentOnlyWhenItsValuesChange) {
    mSceneClass.GetObject()->SetKeyValue(Symbol("Scene Audio Reverb"), SoundReverbPreset{9});
    SoundReverbSelector selector;
    SoundReverbDefinition sent;
    // With no scene the choice is Off, and it still counts as a change because the selector starts
    // from a default definition. The same call again returns false, since the selector remembers
    // what it last chose.
    EXPECT_TRUE(selector.Choose(false, nullptr, &sent)) << "Off at start differs from the default";
    EXPECT_FALSE(sent.mbEnabled);
    EXPECT_FALSE(selector.Choose(false, nullptr, &sent));
    Scene* first = OpenAudioScene();
    // Off gives way to preset 9, so this is the one change counted. The next check confirms that
    // sent now holds that preset's values.
    int32_t messages = selector.Choose(false, first, &sent) ? 1 : 0;
    EXPECT_FALSE(SoundReverbValuesDiffer(sent, SoundReverbPresetValues(9)));
    // A second scene setting the same preset sends nothing more.
    Scene* second = MakeScene("second.scene");
    // Built on the same class, so it carries preset 9 too. The scene differs but the values do
    // not, and the selector compares values: the three calls add 1, 0 and 0.
    second->AddAgent(String("second.scene"), mSceneClass);
    Scene::RequestAdd(AddressOf("second.scene"), String(), 900, false, false, false);
    ProcessRequests();
    messages += selector.Choose(false, second, &sent) ? 1 : 0;
    messages += selector.Choose(false, first, &sent) ? 1 : 0;
    EXPECT_EQ(messages, 1);
}

TEST_F(SceneAudioSettingsTest, WithBusResourcesTheDefinitionIsSentWhenItChanges) {
    auto* room = new SoundReverbDefinition;
    room->mfDecayTime = 3.0f;
    HandleObjectCache::SetCachedObject(Symbol("select_room.reverb"), room,
                                       GetMetaClassDescription<SoundReverbDefinition>());
    mSceneClass.GetObject()->SetKeyValue(Symbol("Scene Audio: Reverb Definition"),
                                         Handle<SoundReverbDefinition>{Symbol("select_room.reverb")});
    Scene* scene = OpenAudioScene();
    SoundReverbSelector selector;
    // Update writes its messages into this queue, so the test can count at the end what was really
    // sent, beyond the returned flags.
    SoundMessageQueue commands(1024, false, SoundMessageQueue::Overflow::kGrow);
    EXPECT_TRUE(selector.Update(commands, true, scene));
    EXPECT_EQ(selector.GetLastSent().mfDecayTime, 3.0f);
    EXPECT_FALSE(selector.Update(commands, true, scene)) << "same definition";
    SetKey(scene->GetSceneAgent(), Symbol("Scene Audio: Reverb Definition"),
           Handle<SoundReverbDefinition>{Symbol("not_there.reverb")});
    // The scene now names a definition without an object. That gives Off, which differs from the
    // room sent before, so a second message goes out.
    EXPECT_TRUE(selector.Update(commands, true, scene));
    EXPECT_FALSE(selector.GetLastSent().mbEnabled) << "a definition that does not load gives Off";
    // Flush has to come before Take, which hands over the buffer with the messages written so far.
    ASSERT_TRUE(commands.Flush());
    const SoundMessageBuffer* buffer = commands.Take();
    ASSERT_NE(buffer, nullptr);
    // A null cursor starts at the first message; each call moves it on and fills in type and size,
    // until false ends the loop.
    const uint8_t* cursor = nullptr;
    uint64_t type = 0;
    uint64_t size = 0;
    int32_t reverbMessages = 0;
    while (buffer->NextMessage(cursor, type, size)) {
        // Type and size must both match, so a message with the wrong payload size is not counted.
        // The total of 2 stands for the two updates that returned true; the repeated one in
        // between adds nothing.
        reverbMessages +=
            type == SoundMessages::kSetReverb && size == sizeof(SoundMessages::SetReverb) ? 1 : 0;
    }
    EXPECT_EQ(reverbMessages, 2);
}

TEST_F(SceneAudioSettingsTest, TheEventBankKeyIsFollowedEvenWhenAbsentAtOpeningAndRebindsTheScenesBanks) {
    // The other tests do without a running sound system. Here it must be up before the scene opens
    // and the key changes, because the bank requests are recorded in it.
    Thread::InitializeRegistry();
    SoundSystem::Initialize();
    ASSERT_NE(SoundSystem::Get(), nullptr);
    Scene* scene = OpenAudioScene();
    const SoundSystemInternal::MainThread& main = SoundSystem::Get()->GetMainThread();
    // Bank requests are kept per owner, under the scene's name, so one scene's list can be
    // replaced without touching another's.
    const Symbol owner("audio.scene");
    // The class has no bank key, so opening asks for nothing and the owner has no entry at all.
    // Unlike the volumes, the key is still followed when it is set later.
    EXPECT_EQ(main.mPendingLoadBanks.count(owner), 0u);
    DCArray<FileName<SoundEventBankDummy>> banks;
    banks.Push(FileName<SoundEventBankDummy>(Symbol("Music.bank")));
    banks.Push(FileName<SoundEventBankDummy>(Symbol("Town.bank")));
    SetKey(scene->GetSceneAgent(), Symbol("Scene Audio Event Banks"), banks);
    ASSERT_EQ(main.mPendingLoadBanks.count(owner), 1u);
    EXPECT_EQ(main.mPendingLoadBanks.at(owner),
              (std::set<Symbol>{Symbol("Music.bank"), Symbol("Town.bank")}));
    // The change marks the requests as unsettled. Nothing in this test lets the sound system
    // process them, so they stay pending and can be inspected.
    EXPECT_FALSE(main.mbBankRequestsSettled);
    // Set again before the sound system settled the requests: the banks asked for last stand
    // alone, those of the earlier value are no longer asked for.
    const auto pendingLoads = [&main, &owner] {
        // An owner with no entry and one with an empty set both read as an empty set, so the
        // checks below do not depend on which of the two remains.
        const auto found = main.mPendingLoadBanks.find(owner);
        return found != main.mPendingLoadBanks.end() ? found->second : std::set<Symbol>();
    };
    DCArray<FileName<SoundEventBankDummy>> town;
    town.Push(FileName<SoundEventBankDummy>(Symbol("Town.bank")));
    // The new value replaces the old one and is not merged with it: Music.bank and Town.bank
    // become Town.bank alone, and the empty array after that leaves nothing.
    SetKey(scene->GetSceneAgent(), Symbol("Scene Audio Event Banks"), town);
    EXPECT_EQ(pendingLoads(), std::set<Symbol>{Symbol("Town.bank")});
    SetKey(scene->GetSceneAgent(), Symbol("Scene Audio Event Banks"),
           DCArray<FileName<SoundEventBankDummy>>());
    EXPECT_EQ(pendingLoads(), std::set<Symbol>());
    // The reference main points into the sound system, so neither it nor pendingLoads may be used
    // after this. The scene is still open and is closed later by TearDown.
    SoundSystem::Shutdown();
}

} // namespace scene_audio_settings_test
