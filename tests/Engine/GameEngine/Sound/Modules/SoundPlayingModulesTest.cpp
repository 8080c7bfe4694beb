// The playing sound modules on agents of a scene built in process, through their module files
// and the registry's set-ups: defaults and attachment; key changes queue by level (equal values,
// the same handle, the same snapshot GUID, a NaN, the idle and 3D flags change nothing); a
// one-shot 3D sound overlaps when streamed changes while it plays; a volume change reaches the
// running playbacks without a restart; a new sound replaces a looping one in one update; the
// emitter plays its event before its sound and sends the float keys of "audioMix.prop" as event
// parameters; the snapshot module plays its snapshot, looping. Then, over the audio thread
// stepped over the offline render, an emitter's event is heard and its record erased after
// play is cleared.
#include "Engine/GameEngine/Sound/SoundSceneSystemTestSupport.h"

#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/Modules/SoundPlayingModules.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundAgentModules.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <cmath>
#include <limits>
#include <string>

namespace sound_playing_module_test {

using namespace sound_scene_test;
using Base = SoundGenericPlaybackModuleBase;

// Tests here follow one path: ClassProps builds a set that inherits a module file, OpenModuleScene
// makes agents from such sets, Set changes a key and lets the module instance hear of it, and
// Frame() runs the update that acts on it. The outcome is read from the instance (level,
// playbacks), from the messages Frame() returns and from the request behind Scheduled(). A level
// can be read between Set and Frame(); a playback appears after Frame().
class SoundPlayingModulesTest : public SceneSoundFixture {
protected:
    // The module types are registered before a property set is filled from their defaults, and the
    // slot files are cached before a test body can ask Slot() for one of them as a parent.
    void SetUp() override {
        SceneSoundFixture::SetUp();
        RegisterSoundAgentModules();
        QueueMain();
        // The module files, as the modules' defaults builders make them.
        auto* params = new PropertySet;
        Sound3dModule::BuildParamsDefaults(*params);
        HandleObjectCache::SetCachedObject(Symbol(Sound3dInstance::kParamsFileName), params,
                                           GetMetaClassDescription<PropertySet>());
        auto* sound3d = new PropertySet;
        Sound3dModule::BuildDefaults(*sound3d);
        // The parent is named through a handle made from its file name, so the set cached under
        // that name just above is the one that supplies the distances. Without the link an agent
        // would find no minimum distance here, as this file has none of its own.
        sound3d->AddParent(Handle<PropertySet>(Sound3dInstance::kParamsFileName), false, false, false, false);
        Cache(AgentModuleRegistry::eSlot_Sound3d, sound3d);
        auto* snapshot = new PropertySet;
        SoundSnapshotModule::BuildDefaults(*snapshot);
        Cache(AgentModuleRegistry::eSlot_SoundSnapshot, snapshot);
        auto* emitter = new PropertySet;
        SoundEventEmitterModule::BuildDefaults(*emitter);
        Cache(AgentModuleRegistry::eSlot_SoundEventEmitter, emitter);
    }

    // Files the set under the registry's own name for the slot. Slot() asks the registry for the
    // same slot, so a set cached under another name would not be the one the agents inherit. The
    // fixture does not delete the set after this call.
    static void Cache(int32_t slot, PropertySet* set) {
        HandleObjectCache::SetCachedObject(Symbol(AgentModuleRegistry::GetSlotFileName(slot)), set,
                                           GetMetaClassDescription<PropertySet>());
    }
    // An agent's class properties: a set that inherits the module file of slot (and others).
    Handle<PropertySet> ClassProps(const std::string& name,
                                   std::initializer_list<Handle<PropertySet>> parents) {
        // A name that is already cached gives back the existing set with the parents it has, so
        // two agents that need different modules must use different names. The tests number
        // theirs: lamp.prop, lamp2.prop, lamp3.prop.
        Handle<PropertySet> props = PropertySetCache::GetOrCreateCached(Symbol(name.c_str()));
        for (const Handle<PropertySet>& parent : parents) {
            props.GetObject()->AddParent(parent, false, true, false, false);
        }
        return props;
    }
    // Opens a scene with one agent per {name, class properties}; the registry's set-ups run.
    Scene* OpenModuleScene(const std::string& scene,
                           const std::vector<std::pair<std::string, Handle<PropertySet>>>& agents) {
        // When this returns the instances are attached, but no sound update has run: they still
        // wait in their queues at level 3. A test that wants to measure a later change has to call
        // Frame() first.
        Scene* opened = MakeScene(scene);
        for (const auto& agent : agents) {
            opened->AddAgent(String(agent.first.c_str()), agent.second);
        }
        // The order matters: the scene must have its agents before the request to add it is
        // processed, and the agents' pending work runs last, after which the tests look their
        // modules up directly.
        Scene::RequestAdd(AddressOf(scene), String(), 1000, false, false, false);
        ProcessRequests();
        Agent::UpdatePending();
        return opened;
    }
    // Null has two causes: the scene has no such agent or node, or the node carries no object of
    // type T. The look-up must not create a missing object, or the check on "rock" could not tell
    // an agent without a module file from one with it.
    template <class T>
    static T* ModuleOf(Scene* scene, const char* agent) {
        Agent* found = AgentOf(scene, agent);
        return found != nullptr && found->mpNode ? found->mpNode->GetObjData<T>(Symbol(), false) : nullptr;
    }
    // The callbacks run before this returns, so the module's level already reflects the change,
    // while playbacks wait for the next Frame(). Several calls before one Frame() are therefore
    // handled by a single update. The agent must exist, as the result of AgentOf is used
    // unchecked.
    template <class V>
    static void Set(Scene* scene, const char* agent, const Symbol& key, const V& value) {
        AgentOf(scene, agent)->GetAgentProps()->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }
    // A sound file of two seconds whose length is known.
    Handle<SoundData> Tone(const std::string& name) {
        // The data has a name and a length but no samples, which is enough here because these
        // tests look at requests and messages and not at what is heard.
        auto* data = new SoundData();
        data->mName = Symbol(name.c_str());
        data->mLength = 2.0f;
        return Handle<SoundData>(CacheLoaded(name, data));
    }
    static Handle<PropertySet> Slot(int32_t slot) { return AgentModuleRegistry::GetSlot(slot); }
    // A module's playback record carries a channel id, and the request made for it is found on the
    // main thread's side through that id. The result can be null, so callers assert it before
    // reading the request.
    ChannelPlayback* Scheduled(const Base::Playback& playback) const {
        return mpMain->FindScheduledPlayback(playback.mChannelId);
    }
};

// Checks three moments in a row: straight after attachment, after one update with play clear, and
// after the scene is closed with an instance still queued. "rock" is the control without a module
// file.
TEST_F(SoundPlayingModulesTest, ModuleFilesHoldTheirDefaultsAndAgentsThatInheritThemGetAnInstance) {
    Scene* scene = OpenModuleScene(
        "defaults.scene",
        {{"lamp", ClassProps("lamp.prop", {Slot(AgentModuleRegistry::eSlot_Sound3d)})},
         {"mood", ClassProps("mood.prop", {Slot(AgentModuleRegistry::eSlot_SoundSnapshot)})},
         {"radio", ClassProps("radio.prop", {Slot(AgentModuleRegistry::eSlot_SoundEventEmitter)})},
         {"rock", Handle<PropertySet>()}});
    Sound3dInstance* lamp = ModuleOf<Sound3dInstance>(scene, "lamp");
    SoundSnapshotInstance* mood = ModuleOf<SoundSnapshotInstance>(scene, "mood");
    SoundEventEmitterInstance* radio = ModuleOf<SoundEventEmitterInstance>(scene, "radio");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(mood, nullptr);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(ModuleOf<Sound3dInstance>(scene, "rock"), nullptr) << "no module file, no instance";
    EXPECT_EQ(ModuleOf<SoundEventEmitterInstance>(scene, "lamp"), nullptr);

    struct Case {
        const char* mAgent;
        Base* mModule;
        SoundPlaybackModuleKind mKind;
        bool mLoop;
    };
    // The three instances go through one base pointer so the same checks cover them. The snapshot
    // module is the odd one out, as it loops by default and the other two do not.
    const Case cases[] = {
        {"lamp", lamp, SoundPlaybackModuleKind::k3dSound, false},
        {"mood", mood, SoundPlaybackModuleKind::kSnapshot, true},
        {"radio", radio, SoundPlaybackModuleKind::kEventEmitter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mAgent);
        EXPECT_EQ(c.mModule->GetKind(), c.mKind);
        EXPECT_EQ(c.mModule->GetAgent(), AgentOf(scene, c.mAgent));
        EXPECT_EQ(c.mModule->GetLevel(), Base::eLevel_SourceChanged) << "a new instance starts queued at 3";
        EXPECT_FLOAT_EQ(c.mModule->mVolume, 1.0f);
        EXPECT_EQ(c.mModule->mbLoop, c.mLoop);
        EXPECT_FALSE(c.mModule->mbPlay);
    }
    // The lamp's 5 and 30 arrive over two steps of inheritance, from the parameter set through the
    // 3D file to the agent's class set. The emitter has its own, shorter maximum of 10.
    EXPECT_EQ(lamp->mMinDistance, 5.0f);
    EXPECT_EQ(lamp->mMaxDistance, 30.0f);
    EXPECT_EQ(lamp->mPitch, 1.0f);
    EXPECT_EQ(radio->mMinDistance, 5.0f);
    EXPECT_EQ(radio->mMaxDistance, 10.0f);
    // The 3D module's file takes its distances from its parameter set.
    PropertySet* lampFile = Slot(AgentModuleRegistry::eSlot_Sound3d).GetObject();
    // With false the look-up stays in the set itself and finds nothing; with true it goes on to
    // the parents and reaches the 30 in the parameter set.
    EXPECT_EQ(lampFile->GetKeyValue<float>(Sound3dInstance::kMinDistanceKey, false), nullptr);
    ASSERT_NE(lampFile->GetKeyValue<float>(Sound3dInstance::kMaxDistanceKey, true), nullptr);
    EXPECT_EQ(*lampFile->GetKeyValue<float>(Sound3dInstance::kMaxDistanceKey, true), 30.0f);

    // Nothing plays: play is clear; every instance leaves its queue.
    const std::vector<Message> messages = Frame();
    for (int32_t kind = 0; kind < kSoundPlaybackModuleKindCount; ++kind) {
        EXPECT_EQ(Base::GetQueuedCount(static_cast<SoundPlaybackModuleKind>(kind)), 0);
    }
    EXPECT_TRUE(lamp->GetPlaybacks().empty());
    EXPECT_TRUE(OfType(messages, SoundMessages::kStartLowLevelChannel).empty());

    // Destroying the agent's module object leaves its queue and its callbacks.
    Set(scene, "radio", SoundEventEmitterInstance::kVolumeKey, 0.5f);
    // The change leaves the emitter queued, and no Frame() follows before the scene closes. The
    // count can then drop to 0 only if destruction takes the instance out of its queue; otherwise
    // the next update would reach an object that is gone.
    EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 1);
    CloseSoundScene(scene);
    EXPECT_EQ(Base::GetQueuedCount(SoundPlaybackModuleKind::kEventEmitter), 0);
}

TEST_F(SoundPlayingModulesTest, KeysQueueByLevelAndEqualValuesNaNAndTheInertFlagsChangeNothing) {
    Scene* scene = OpenModuleScene(
        "levels.scene",
        {{"lamp", ClassProps("lamp2.prop", {Slot(AgentModuleRegistry::eSlot_Sound3d)})},
         {"mood", ClassProps("mood2.prop", {Slot(AgentModuleRegistry::eSlot_SoundSnapshot)})},
         {"radio", ClassProps("radio2.prop", {Slot(AgentModuleRegistry::eSlot_SoundEventEmitter)})}});
    // New instances wait at level 3. This update empties the queues, so the levels seen later come
    // from the keys a case sets.
    Frame();
    const Handle<SoundData> tone = Tone("levels.wav");
    // Gives the lamp a sound and the mood a snapshot in advance. The cases "same handle" and "same
    // GUID" need a stored value to be equal to.
    Set(scene, "lamp", Sound3dInstance::kSoundKey, tone);
    SoundEventName<1> snapshot{Symbol(kThemeGuid)};
    snapshot.mEventDisplayName = Symbol("snapshot:/Theme");
    Set(scene, "mood", SoundSnapshotInstance::kSnapshotKey, snapshot);
    Frame();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Carries the GUID already stored and differs in the display name alone, so it shows that the
    // GUID decides whether a snapshot counts as changed.
    SoundEventName<1> sameGuid{Symbol(kThemeGuid)};
    sameGuid.mEventDisplayName = Symbol("another display name");
    // mLevel is the level expected after the change: 0 for no effect, 1 for refreshing what runs,
    // 2 for playing again, 3 for a new source.
    struct Case {
        const char* mName;
        const char* mAgent;
        std::function<void(Scene*)> mChange;
        int32_t mLevel;
    };
    // The cases share one scene and run in order, so a value set by one is still there for the
    // next. "3D volume equal" relies on the default of 1.0, and "3D streamed" reaches 2 because
    // the key was false until then; setting it to true a second time would give 0.
    const Case cases[] = {
        {"3D volume equal", "lamp", [](Scene* s) { Set(s, "lamp", Sound3dInstance::kVolumeKey, 1.0f); }, 0},
        {"3D volume NaN", "lamp", [nan](Scene* s) { Set(s, "lamp", Sound3dInstance::kVolumeKey, nan); }, 0},
        {"3D same handle", "lamp", [&tone](Scene* s) { Set(s, "lamp", Sound3dInstance::kSoundKey, tone); },
         0},
        {"3D flag", "lamp", [](Scene* s) { Set(s, "lamp", Sound3dInstance::k3dFlagKey, true); }, 0},
        {"3D pitch", "lamp", [](Scene* s) { Set(s, "lamp", Sound3dInstance::kPitchKey, 1.5f); }, 1},
        {"3D minimum distance", "lamp",
         [](Scene* s) { Set(s, "lamp", Sound3dInstance::kMinDistanceKey, 2.0f); }, 1},
        {"3D streamed", "lamp", [](Scene* s) { Set(s, "lamp", Sound3dInstance::kStreamedKey, true); }, 2},
        {"3D loop", "lamp", [](Scene* s) { Set(s, "lamp", Sound3dInstance::kLoopKey, true); }, 2},
        {"3D new sound", "lamp",
         [this](Scene* s) { Set(s, "lamp", Sound3dInstance::kSoundKey, Tone("levels2.wav")); }, 3},
        {"snapshot same GUID", "mood",
         [&sameGuid](Scene* s) { Set(s, "mood", SoundSnapshotInstance::kSnapshotKey, sameGuid); }, 0},
        {"snapshot volume", "mood", [](Scene* s) { Set(s, "mood", SoundSnapshotInstance::kVolumeKey, 0.5f); },
         1},
        {"snapshot play", "mood", [](Scene* s) { Set(s, "mood", SoundSnapshotInstance::kPlayKey, true); }, 2},
        {"emitter idle flag", "radio",
         [](Scene* s) { Set(s, "radio", SoundEventEmitterInstance::kIdleFlagKey, true); }, 0},
        {"emitter maximum distance", "radio",
         [](Scene* s) { Set(s, "radio", SoundEventEmitterInstance::kMaxDistanceKey, 12.0f); }, 1},
        {"emitter 3D sound data", "radio",
         [](Scene* s) { Set(s, "radio", SoundEventEmitterInstance::k3dSoundDataKey, true); }, 2},
        {"emitter event", "radio",
         [](Scene* s) { Set(s, "radio", SoundEventEmitterInstance::kEventKey, EventName(kChaseGuid)); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Agent* agent = AgentOf(scene, c.mAgent);
        // The table knows an agent by name and not its module class, so the three classes are
        // tried in turn. Each agent of this scene inherits one module file, which leaves one
        // look-up that can succeed.
        Base* module = agent->mpNode->GetObjData<Sound3dInstance>(Symbol(), false);
        if (module == nullptr) {
            module = agent->mpNode->GetObjData<SoundSnapshotInstance>(Symbol(), false);
        }
        if (module == nullptr) {
            module = agent->mpNode->GetObjData<SoundEventEmitterInstance>(Symbol(), false);
        }
        ASSERT_NE(module, nullptr);
        // A level left over from the previous case would hide a lower one, since a module queued
        // at 3 would not show a change worth 1. The Frame() at the end of the loop provides the
        // empty start.
        ASSERT_EQ(module->GetLevel(), Base::eLevel_None);
        c.mChange(scene);
        EXPECT_EQ(module->GetLevel(), c.mLevel);
        // An ignored change must not queue the module at all; one that counts puts it in its
        // kind's queue once.
        EXPECT_EQ(Base::GetQueuedCount(module->GetKind()), c.mLevel == 0 ? 0 : 1);
        Frame();
    }
    Sound3dInstance* lamp = ModuleOf<Sound3dInstance>(scene, "lamp");
    // A NaN compares unequal to everything, itself included, so a plain inequality test would take
    // it for a change. The level 0 of the NaN case and this check show that it is caught before it
    // is stored.
    EXPECT_FALSE(std::isnan(lamp->mVolume)) << "a NaN is never stored";
    EXPECT_TRUE(lamp->mb3d) << "the 3D flag is held";
    // The level alone would not reveal a silent copy. The old display name proves that the whole
    // new value was dropped, not just left unqueued.
    EXPECT_EQ(ModuleOf<SoundSnapshotInstance>(scene, "mood")->mSnapshot.mEventDisplayName,
              Symbol("snapshot:/Theme"))
        << "an equal GUID copies nothing";
}

// Follows one lamp through the levels: start, play again as a one-shot, refresh, play again as a
// loop, new source, stop. The number of playbacks goes 1, 2, 2, 1, 1, 0.
TEST_F(SoundPlayingModulesTest, A3dSoundOverlapsOnRestartRefreshesWithoutRestartAndIsReplacedWhenLooping) {
    Scene* scene = OpenModuleScene(
        "lamp.scene", {{"lamp", ClassProps("lamp3.prop", {Slot(AgentModuleRegistry::eSlot_Sound3d)})}});
    Sound3dInstance* lamp = ModuleOf<Sound3dInstance>(scene, "lamp");
    ASSERT_NE(lamp, nullptr);
    const Handle<SoundData> first = Tone("first.wav");
    Set(scene, "lamp", Sound3dInstance::kSoundKey, first);
    Set(scene, "lamp", Sound3dInstance::kPlayKey, true);
    Set(scene, "lamp", Sound3dInstance::kPitchKey, 1.25f);
    Set(scene, "lamp", Sound3dInstance::kMaxDistanceKey, 40.0f);
    // Four keys changed before this update, yet one channel starts, and its request already holds
    // the pitch of 1.25 and the maximum distance of 40. The minimum stays at the file's 5.
    std::vector<Message> messages = Frame();
    ASSERT_EQ(lamp->GetPlaybacks().size(), 1u);
    EXPECT_EQ(OfType(messages, SoundMessages::kStartLowLevelChannel).size(), 1u);
    // Taken by value because later updates add to and remove from the module's list. The copy
    // keeps the first controller and channel id at hand for comparison.
    const Base::Playback one = lamp->GetPlaybacks()[0];
    ChannelPlayback* scheduled = Scheduled(one);
    ASSERT_NE(scheduled, nullptr);
    EXPECT_TRUE(scheduled->mRequest.mbPositional) << "a 3D sound is placed at its agent";
    EXPECT_EQ(scheduled->mRequest.mpAgent.Get(), AgentOf(scene, "lamp"));
    EXPECT_FLOAT_EQ(scheduled->mRequest.mPitch, 1.25f);
    EXPECT_FLOAT_EQ(scheduled->mRequest.mMinDistance, 5.0f);
    EXPECT_FLOAT_EQ(scheduled->mRequest.mMaxDistance, 40.0f);
    EXPECT_NE(one.mpController->mFlags & PlaybackController::eFlag_NoTimeSync, 0u);
    EXPECT_FALSE(first.GetObject()->IsLong());

    // Streamed while it plays: a second copy starts, the first plays on, streamed.
    Set(scene, "lamp", Sound3dInstance::kStreamedKey, true);
    // Playing again does not stop a one-shot: the list grows from 1 to 2, with the older playback
    // first, and this update sends one start message, for the new copy alone.
    messages = Frame();
    ASSERT_EQ(lamp->GetPlaybacks().size(), 2u);
    EXPECT_EQ(OfType(messages, SoundMessages::kStartLowLevelChannel).size(), 1u);
    EXPECT_EQ(lamp->GetPlaybacks()[0].mpController, one.mpController);
    EXPECT_EQ(one.mpController->mFlags & PlaybackController::eFlag_EndReached, 0u);
    // IsLong was false before the key changed. The streamed setting ends up on the sound data,
    // which both copies refer to through the same handle.
    EXPECT_TRUE(first.GetObject()->IsLong());

    // Volume alone: every playback's contribution, nothing started or stopped.
    Set(scene, "lamp", Sound3dInstance::kVolumeKey, 0.5f);
    messages = Frame();
    EXPECT_TRUE(OfType(messages, SoundMessages::kStartLowLevelChannel).empty());
    ASSERT_EQ(lamp->GetPlaybacks().size(), 2u);
    // Both overlapping copies go from the default volume to 0.5, so a refresh must walk the whole
    // list and not just the newest entry.
    for (const Base::Playback& playback : lamp->GetPlaybacks()) {
        EXPECT_FLOAT_EQ(playback.mpController->mContribution, 0.5f);
        EXPECT_EQ(playback.mpController->mFlags & PlaybackController::eFlag_EndReached, 0u);
    }

    // Looping, then a new sound: the running ones stop and the new one starts in one update.
    Set(scene, "lamp", Sound3dInstance::kLoopKey, true);
    Frame();
    // Here the same level has the opposite effect from the streamed change: two running one-shots
    // give way to one looping playback, because a loop would otherwise never end by itself and
    // copies would pile up.
    ASSERT_EQ(lamp->GetPlaybacks().size(), 1u) << "a looping sound restarts";
    // The pointer keeps the controller alive after the module drops it, so its end flag can still
    // be read once the new sound has replaced it.
    const Ptr<PlaybackController> looping = lamp->GetPlaybacks()[0].mpController;
    EXPECT_NE(looping->mFlags & PlaybackController::eFlag_Looping, 0u);
    const Handle<SoundData> second = Tone("second.wav");
    Set(scene, "lamp", Sound3dInstance::kSoundKey, second);
    messages = Frame();
    ASSERT_EQ(lamp->GetPlaybacks().size(), 1u);
    // The old loop has to be ended and the new sound started within the same Frame(). A single
    // start message and a list of one entry show there is neither a gap nor an overlap.
    EXPECT_NE(looping->mFlags & PlaybackController::eFlag_EndReached, 0u);
    EXPECT_NE(lamp->GetPlaybacks()[0].mpController, looping);
    ChannelPlayback* replaced = Scheduled(lamp->GetPlaybacks()[0]);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->mRequest.mSource, SourceOf(second));
    EXPECT_EQ(OfType(messages, SoundMessages::kStartLowLevelChannel).size(), 1u);

    // Play cleared: everything stops.
    Set(scene, "lamp", Sound3dInstance::kPlayKey, false);
    Frame();
    EXPECT_TRUE(lamp->GetPlaybacks().empty());
}

TEST_F(SoundPlayingModulesTest, TheEmitterPlaysItsEventBeforeItsSoundAndSendsTheMixSetsFloatKeys) {
    // "audioMix.prop" with two float keys and a text, inherited through the agent's class set.
    Handle<PropertySet> mix = PropertySetCache::GetOrCreateCached(Base::kAudioMixSetName);
    mix.GetObject()->SetKeyValue(Symbol("Wetness"), 0.25f);
    mix.GetObject()->SetKeyValue(Symbol("Depth"), 0.5f);
    mix.GetObject()->SetKeyValue(Symbol("Style"), String("dry"));
    Scene* scene = OpenModuleScene(
        "radio.scene",
        {{"radio", ClassProps("radio3.prop", {Slot(AgentModuleRegistry::eSlot_SoundEventEmitter), mix})},
         {"plain", ClassProps("plain3.prop", {Slot(AgentModuleRegistry::eSlot_SoundEventEmitter)})}});
    SoundEventEmitterInstance* radio = ModuleOf<SoundEventEmitterInstance>(scene, "radio");
    SoundEventEmitterInstance* plain = ModuleOf<SoundEventEmitterInstance>(scene, "plain");
    ASSERT_NE(radio, nullptr);
    ASSERT_NE(plain, nullptr);
    // Both float keys are collected and the text is left out. The emitter's own float keys, such
    // as its volume, do not appear either: what counts is membership in the mix set.
    EXPECT_EQ(radio->GetParameterKeys(), (std::set<Symbol>{Symbol("Wetness"), Symbol("Depth")}));
    EXPECT_TRUE(plain->GetParameterKeys().empty());

    struct Case {
        const char* mName;
        const char* mEvent; // null: no event
        bool mSound;
        bool m3dSoundData;
        uint32_t mKind; // of the playing source; 0: nothing plays
        bool mPositional;
    };
    // The first row decides between event and sound: with both present the event plays, and the 3D
    // sound data flag does not make its request positional. The flag matters in the next two rows,
    // where the sound plays alone.
    const Case cases[] = {
        {"event and sound", kThemeGuid, true, true, SoundSource::eSoundSource_EventData, false},
        {"sound only, 3D data", nullptr, true, true, SoundSource::eSoundSource_Data, true},
        {"sound only, flat", nullptr, true, false, SoundSource::eSoundSource_Data, false},
        {"neither", nullptr, false, false, SoundSource::eSoundSource_None, false},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Play is cleared and an update run before the next source is set. One-shots overlap, so
        // without this the playback of the previous case could still be in the list and the count
        // of 1 would fail.
        Set(scene, "plain", SoundEventEmitterInstance::kPlayKey, false);
        Frame();
        Set(scene, "plain", SoundEventEmitterInstance::kEventKey,
            c.mEvent != nullptr ? EventName(c.mEvent) : SoundEventName<0>());
        // The counter moves on only in rows that have a sound, giving emitted0.wav to
        // emitted2.wav. A fresh name makes the sound a new source each time.
        Set(scene, "plain", SoundEventEmitterInstance::kSoundKey,
            c.mSound ? Tone("emitted" + std::to_string(index++) + ".wav") : Handle<SoundData>());
        Set(scene, "plain", SoundEventEmitterInstance::k3dSoundDataKey, c.m3dSoundData);
        Set(scene, "plain", SoundEventEmitterInstance::kPlayKey, true);
        Frame();
        if (c.mKind == SoundSource::eSoundSource_None) {
            EXPECT_TRUE(plain->GetPlaybacks().empty());
            // Setting play did queue the module, but an update that finds neither event nor sound
            // still takes it out of the queue, so it does not come round again on every frame.
            EXPECT_EQ(plain->GetLevel(), Base::eLevel_None);
            continue;
        }
        ASSERT_EQ(plain->GetPlaybacks().size(), 1u);
        ChannelPlayback* scheduled = Scheduled(plain->GetPlaybacks()[0]);
        ASSERT_NE(scheduled, nullptr);
        EXPECT_EQ(scheduled->mRequest.mSource.GetKind(), c.mKind);
        EXPECT_EQ(scheduled->mRequest.mbPositional, c.mPositional);
        EXPECT_FLOAT_EQ(scheduled->mRequest.mMaxDistance, 10.0f);
        EXPECT_TRUE(scheduled->mParameterValues.empty()) << "no mix set, no parameters";
    }

    // The mix set's float keys, with the values the agent sees, at every refresh.
    AgentOf(scene, "radio")->GetAgentProps()->SetKeyValue(Symbol("Wetness"), 0.75f);
    Set(scene, "radio", SoundEventEmitterInstance::kEventKey, EventName(kChaseGuid));
    Set(scene, "radio", SoundEventEmitterInstance::kPlayKey, true);
    Frame();
    ASSERT_EQ(radio->GetPlaybacks().size(), 1u);
    ChannelPlayback* scheduled = Scheduled(radio->GetPlaybacks()[0]);
    ASSERT_NE(scheduled, nullptr);
    EXPECT_FLOAT_EQ(scheduled->mParameterValues[Symbol("Wetness")], 0.75f) << "the agent's own value";
    EXPECT_FLOAT_EQ(scheduled->mParameterValues[Symbol("Depth")], 0.5f) << "the inherited value";
    EXPECT_EQ(scheduled->mParameterValues.count(Symbol("Style")), 0u) << "not a float";
    Set(scene, "radio", Symbol("Depth"), 0.125f);
    // A parameter change is worth a refresh, not a new start.
    EXPECT_EQ(radio->GetLevel(), Base::eLevel_Refresh);
    Frame();
    // The pointer from before the update is still the running playback, so the new value was
    // written into it in place.
    EXPECT_FLOAT_EQ(scheduled->mParameterValues[Symbol("Depth")], 0.125f);
    // A parameter set to a NaN queues nothing, and a later refresh keeps the last value sent.
    Set(scene, "radio", Symbol("Depth"), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(radio->GetLevel(), Base::eLevel_None);
    // The agent's Depth is still NaN at this point. The volume change forces a refresh that goes
    // through the parameters again, so the NaN has to be skipped there too, leaving 0.125 as the
    // last value sent.
    Set(scene, "radio", SoundEventEmitterInstance::kVolumeKey, 0.5f);
    Frame();
    EXPECT_FLOAT_EQ(scheduled->mParameterValues[Symbol("Depth")], 0.125f);
}

TEST_F(SoundPlayingModulesTest, TheSnapshotModulePlaysItsSnapshotLoopingUntilPlayIsCleared) {
    Scene* scene = OpenModuleScene(
        "mood.scene", {{"mood", ClassProps("mood4.prop", {Slot(AgentModuleRegistry::eSlot_SoundSnapshot)})}});
    SoundSnapshotInstance* mood = ModuleOf<SoundSnapshotInstance>(scene, "mood");
    ASSERT_NE(mood, nullptr);
    // Play is set before there is a snapshot. The key stays true, so naming a snapshot later is
    // enough to start it, without touching play again.
    Set(scene, "mood", SoundSnapshotInstance::kPlayKey, true);
    Frame();
    EXPECT_TRUE(mood->GetPlaybacks().empty()) << "an empty snapshot name starts nothing";
    Set(scene, "mood", SoundSnapshotInstance::kSnapshotKey, SoundEventName<1>(Symbol(kWindGuid)));
    Set(scene, "mood", SoundSnapshotInstance::kVolumeKey, 0.5f);
    Frame();
    ASSERT_EQ(mood->GetPlaybacks().size(), 1u);
    ChannelPlayback* scheduled = Scheduled(mood->GetPlaybacks()[0]);
    ASSERT_NE(scheduled, nullptr);
    EXPECT_EQ(scheduled->mRequest.mSource.GetKind(), SoundSource::eSoundSource_SnapshotData);
    // Held by pointer so that the end flag can be checked after the module has emptied its list.
    const Ptr<PlaybackController> controller = mood->GetPlaybacks()[0].mpController;
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Looping, 0u) << "snapshots loop by default";
    EXPECT_FLOAT_EQ(controller->mContribution, 0.5f);
    Set(scene, "mood", SoundSnapshotInstance::kPlayKey, false);
    Frame();
    EXPECT_TRUE(mood->GetPlaybacks().empty());
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_EndReached, 0u);
}

// Adds nothing to its base and does not share the set-up of the fixture above, so the test has to
// register the module types and cache the emitter's file itself.
class SoundPlayingModulesRoundTripTest : public SceneSoundRoundTripFixture {};

TEST_F(SoundPlayingModulesRoundTripTest, AnEmittersEventIsHeardAndItsRecordErasedOnceItStops) {
    RegisterSoundAgentModules();
    auto* emitterFile = new PropertySet;
    SoundEventEmitterModule::BuildDefaults(*emitterFile);
    HandleObjectCache::SetCachedObject(
        Symbol(AgentModuleRegistry::GetSlotFileName(AgentModuleRegistry::eSlot_SoundEventEmitter)),
        emitterFile, GetMetaClassDescription<PropertySet>());
    Handle<PropertySet> props = PropertySetCache::GetOrCreateCached(Symbol("heard.prop"));
    props.GetObject()->AddParent(AgentModuleRegistry::GetSlot(AgentModuleRegistry::eSlot_SoundEventEmitter),
                                 false, true, false, false);
    Scene* scene = MakeScene("heard.scene");
    scene->AddAgent(String("radio"), props);
    Scene::RequestAdd(AddressOf("heard.scene"), String(), 1000, false, false, false);
    ProcessRequests();
    Agent::UpdatePending();
    Agent* radio = AgentOf(scene, "radio");
    auto* module = radio->mpNode->GetObjData<SoundEventEmitterInstance>(Symbol(), false);
    ASSERT_NE(module, nullptr);
    radio->GetAgentProps()->SetKeyValue(SoundEventEmitterInstance::kEventKey, EventName(kThemeGuid));
    // Looping keeps the event running while the test polls. A one-shot could end by itself, and
    // its record would then vanish without play being cleared.
    radio->GetAgentProps()->SetKeyValue(SoundEventEmitterInstance::kLoopKey, true);
    radio->GetAgentProps()->SetKeyValue(SoundEventEmitterInstance::kPlayKey, true);
    PropertySet::ProcessPendingCallbacks();

    float peak = 0.0f;
    // Sound takes a while to pass through the audio thread, so the test polls. The highest level
    // seen so far is kept, and one round trip above 0.05 is enough.
    ASSERT_TRUE(RoundTripUntil([&] {
        peak = std::max(peak, RoundTrip());
        return peak > 0.05f;
    })) << "the event is heard";
    ASSERT_EQ(module->GetPlaybacks().size(), 1u);
    EXPECT_FALSE(mpMain->GetChannels().empty());

    radio->GetAgentProps()->SetKeyValue(SoundEventEmitterInstance::kPlayKey, false);
    PropertySet::ProcessPendingCallbacks();
    // The channel's record is held on the main thread's side, apart from the module's list, and
    // goes after some further round trips; hence polling here too, with the module's own list
    // checked afterwards.
    EXPECT_TRUE(RoundTripUntil([&] { return mpMain->GetChannels().empty(); })) << "every record erased";
    EXPECT_TRUE(module->GetPlaybacks().empty());
}

} // namespace sound_playing_module_test
