// The music system in the sound frame: a scene's music starts under its own named controller
// (fading in over the interface's fade time) on a channel that asks for its start report; the
// music agent's float keys become event parameters, the interfaces' keys do not; looping and
// the real-delta flag follow the interface, except that a stale entry keeps the real delta; an
// inaudible scene pauses its music, or with drift detaches it playing on; a scene that takes
// the same music over continues the detached channel without restart or fade, whether the old
// scene turned inaudible or closed in the same frame, and music drifted frames earlier goes on
// from where it is, never back to its controller's time; other music replaces detached music,
// which fades out; stop-with-scene fades the music out with its scene, and paused music that
// should fade out stops at once; a channel that failed to start lets go of its music, and its
// scene asks for that music again only when the event banks changed or it asks for other music;
// music whose length is unknown plays on past its first frames; a steady frame allocates nothing. Then, over
// the audio thread stepped over the offline render, music is heard, drifts across a scene switch on the same
// channel, and ends with every record erased.
#include "SoundSceneSystemTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Sound/Channels/SoundChannel.h"

namespace sound_music_test {

using namespace sound_scene_test;

// The flag serves below both as a mask and as an expected result: mFlags & kNoTimeSync is either
// 0u or kNoTimeSync, so a case table can hold the wanted value directly.
constexpr uint32_t kNoTimeSync = PlaybackController::eFlag_NoTimeSync;

// The tests change scenes and interfaces, run a frame, then check two sides of it: the messages
// the frame sent out, and the entries, records and controllers it left behind. A takeover shows on
// both sides, as no start message and as an unchanged channel id.
class SoundMusicSystemTest : public SceneSoundFixture {
protected:
    // The scene's music interface on, playing guid.
    static void PlayMusic(Scene* scene, const char* guid, float fadeTime = 0.0f, bool loop = false) {
        // Only interface fields are written here; the music starts in the next Frame(). A second
        // call also resets fade time and loop to the defaults unless they are passed again.
        // mbStopWithScene is left alone, so tests that need it set it themselves.
        SoundMusicInterface* music = MusicOf(scene);
        music->mEvent = EventName(guid);
        music->mFadeTime = fadeTime;
        music->mbLoop = loop;
        music->mbActive = true;
    }
    // The lookup goes by scene name and gives null once the scene no longer holds any music. The
    // tests rely on that null to show that music was detached, dropped or taken over.
    const SoundMusicSystem::Entry* EntryOf(Scene* scene) const {
        return mpMain->GetMusicSystem().FindEntry(NameOf(scene));
    }
    // Detached music is an entry that has lost its scene name but not its place in the list. The
    // first such entry is returned, which is enough as long as a test has at most one, and null
    // means that none is left.
    const SoundMusicSystem::Entry* Detached() const {
        for (const SoundMusicSystem::Entry& entry : mpMain->GetMusicSystem().GetEntries()) {
            if (entry.mScene.IsEmpty()) {
                return &entry;
            }
        }
        return nullptr;
    }
};

// One frame must produce the whole set: entry, channel record, controller and a single start
// message, all tied together by the channel id. The two cases take fade and loop from none to
// both, so the flags that depend on them are checked set and clear.
TEST_F(SoundMusicSystemTest, MusicStartsUnderItsOwnControllerFadingInOverTheFadeTime) {
    struct Case {
        const char* mName;
        float mFadeTime;
        bool mLoop;
    };
    const Case cases[] = {{"no fade, once", 0.0f, false}, {"a fade of 2 s, looping", 2.0f, true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        // The running index gives the scenes the names m0.scene and m1.scene. Entries and
        // controllers are both named after the scene, so a shared name could mix up the two cases.
        const std::string name = "m" + std::to_string(index++) + ".scene";
        Scene* scene = OpenSoundScene(name, 0);
        PlayMusic(scene, kThemeGuid, c.mFadeTime, c.mLoop);
        const std::vector<Message> out = Frame();
        const std::vector<Message> starts = OfType(out, SoundMessages::kStartEventChannel);
        ASSERT_EQ(starts.size(), 1u);
        const auto start = starts[0].As<SoundMessages::StartEventChannel>();
        const SoundMusicSystem::Entry* entry = EntryOf(scene);
        ASSERT_NE(entry, nullptr);
        // The message names its channel by owner id, and that id has to be the one the entry
        // keeps, because later reports and stops find the music through it.
        EXPECT_EQ(start.mOwnerId, entry->mChannel);
        EXPECT_EQ(start.mEvent, Symbol(kThemeGuid));
        EXPECT_EQ(start.mParams.mbNotifyStart, 1) << "music channels report their start";
        EXPECT_EQ(start.mParams.mbLooping != 0, c.mLoop);
        EXPECT_EQ(Record(entry->mChannel)->GetPlayback()->mRequest.mBus, Symbol("/Music"));

        PlaybackController* controller = entry->mpController.Get();
        ASSERT_NE(controller, nullptr);
        Symbol expectedName(name.c_str());
        // For the first case the name is "m0.scene - Music". It is derived from the scene, which
        // keeps the music's controller apart from those of other scenes.
        EXPECT_EQ(controller->mName, expectedName.Concat(" - Music"));
        EXPECT_EQ(Record(entry->mChannel)->GetPlayback()->mRequest.mpController.Get(), controller);
        EXPECT_FLOAT_EQ(controller->mLength, kEventSeconds);
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Drift, 0u);
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_MixerActive, 0u);
        // A fade time of 0 must leave the flag clear, not begin a fade of no length; with 2.0 the
        // flag is set in the same frame that starts the channel.
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlag_FadingIn) != 0, c.mFadeTime > 0.0f);
        EXPECT_EQ((controller->mFlags & PlaybackController::eFlag_Looping) != 0, c.mLoop);
        EXPECT_EQ((controller->mFlags & kNoTimeSync) != 0, c.mLoop)
            << "a looping music runs on the real delta";
        EXPECT_FLOAT_EQ(entry->mFadeTime, c.mFadeTime);
        EXPECT_EQ(SoundSystem::GetChannelForController(controller), entry->mChannel)
            << "controller-based calls reach the music channel";
        // The scene of this case must be gone before the next one opens, or its music would add to
        // the messages counted there.
        Scene::CloseAll();
    }
}

// Music can come from a sound file in mhSound instead of an event. It then starts through the
// low-level message, but must still get an entry and a controller that leads back to the channel.
TEST_F(SoundMusicSystemTest, AMusicSoundFileIsStreamedAndItsControllerHoldsTheChannel) {
    QueueMain();
    SoundData* tune = new SoundData();
    tune->mName = Symbol("tune.wav");
    tune->mLength = 12.0f;
    // The sound is not long to begin with, so IsLong() being true after the frame shows that
    // playing it as music is what changed it.
    ASSERT_FALSE(tune->IsLong());
    Scene* scene = OpenSoundScene("f.scene", 0);
    MusicOf(scene)->mhSound = Handle<SoundData>(CacheLoaded("tune.wav", tune));
    MusicOf(scene)->mbActive = true;
    const std::vector<Message> low = OfType(Frame(), SoundMessages::kStartLowLevelChannel);
    ASSERT_EQ(low.size(), 1u);
    const SoundMusicSystem::Entry* entry = EntryOf(scene);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(tune->IsLong());
    EXPECT_EQ(low[0].As<SoundMessages::StartLowLevelChannel>().mbStream, 1);
    // The controller's length comes from the sound's own mLength of 12 seconds, where event music
    // takes the length of its event.
    EXPECT_FLOAT_EQ(entry->mpController->mLength, 12.0f);
    EXPECT_EQ(SoundSystem::GetChannelForController(entry->mpController.Get()), entry->mChannel);
}

// The agent gets keys that differ in type, in origin and in owner. Only Intensity and Danger may
// go out: both are floats, one set on the agent and one inherited, and neither belongs to an
// interface.
TEST_F(SoundMusicSystemTest, TheMusicAgentsFloatKeysBecomeEventParametersTheInterfacesKeysDoNot) {
    QueueMain();
    Scene* scene = OpenSoundScene("m.scene", 0);
    Agent* agent = AgentOf(scene, "music");
    PropertySet* props = agent->GetAgentProps();
    ASSERT_NE(props, nullptr);
    Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("music_parent.prop"));
    parent.GetObject()->SetKeyValue(Symbol("Danger"), 0.25f);
    // This float sits on the parent beside Danger, so an interface key has to be filtered out when
    // it is inherited too, not just when the agent holds it directly.
    parent.GetObject()->SetKeyValue(SoundMusicInterface::kFadeTimeKey, 3.0f);
    props->AddParent(parent, false, true, false, false);
    props->SetKeyValue(Symbol("Intensity"), 0.75f);
    // A string has no float value to send, so this key must be dropped for its type alone.
    props->SetKeyValue(Symbol("Mood"), String("calm"));
    // This key and the reverb level are floats, so type cannot exclude them; they must be
    // recognised by name. The reverb key shows that the exclusion reaches beyond the music
    // interface's own keys.
    props->SetKeyValue(SoundMusicInterface::kVolumeKey, 0.5f);
    props->SetKeyValue(SoundReverbInterface::kLevelKey, 0.5f);
    PlayMusic(scene, kThemeGuid);

    const std::vector<Message> out = Frame();
    std::vector<Symbol> names;
    for (const Message& m : OfType(out, SoundMessages::kSetChannelParameter)) {
        const auto parameter = m.As<SoundMessages::SetChannelParameter>();
        names.push_back(parameter.mName);
        if (parameter.mName == Symbol("Intensity")) {
            EXPECT_FLOAT_EQ(parameter.mValue, 0.75f);
        }
    }
    // The order in which parameters are sent is not part of the rule, so both lists are sorted
    // with the same comparison. Comparing whole vectors still catches a parameter that was sent
    // twice.
    std::sort(names.begin(), names.end(), Symbol::CompareCRC());
    std::vector<Symbol> expected{Symbol("Intensity"), Symbol("Danger")};
    std::sort(expected.begin(), expected.end(), Symbol::CompareCRC());
    EXPECT_EQ(names, expected) << "floats only, inherited ones too, no interface key";

    // A changed value goes out on its own; the unchanged ones do not.
    props->SetKeyValue(Symbol("Intensity"), 1.0f);
    // The first frame sent two parameters. Danger is still 0.25, so this one may send only
    // Intensity, at its new value of 1.
    const std::vector<Message> parameters = OfType(Frame(), SoundMessages::kSetChannelParameter);
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].As<SoundMessages::SetChannelParameter>().mName, Symbol("Intensity"));
    EXPECT_FLOAT_EQ(parameters[0].As<SoundMessages::SetChannelParameter>().mValue, 1.0f);
}

// Both causes must have the same effect: the controller pauses, the entry stays with its scene and
// no stop is sent. Music that had been stopped could not resume on the same channel.
TEST_F(SoundMusicSystemTest, AnInaudibleOrStillScenePausesItsMusicAndResumesIt) {
    struct Case {
        const char* mName;
        bool mHide; // hidden: another scene is the current one
        float mTimeScale;
    };
    const Case cases[] = {{"inaudible", true, 1.0f}, {"standing still", false, 0.0f}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        const std::string suffix = std::to_string(index++) + ".scene";
        Scene* scene = OpenSoundScene("a" + suffix, 0);
        // The second scene is there to become the current one when the first is hidden. It has no
        // music of its own, so the messages checked below concern the first scene alone.
        OpenSoundScene("b" + suffix, 10);
        PlayMusic(scene, kThemeGuid);
        Frame();
        PlaybackController* controller = EntryOf(scene)->mpController.Get();
        // The switch is what makes a scene that is not current inaudible. It goes on after the
        // first frame, when the music has already started, so the test is about pausing running
        // music.
        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = true;
        scene->SetHidden(c.mHide);
        scene->SetTimeScale(c.mTimeScale);
        const std::vector<Message> out = Frame();
        EXPECT_TRUE(controller->IsPaused());
        EXPECT_TRUE(OfType(out, SoundMessages::kStopChannel).empty());
        ASSERT_NE(EntryOf(scene), nullptr) << "paused, not detached: no drift";

        // Both causes are undone whichever case is running; for the one that was never applied
        // this sets the value it already has.
        scene->SetHidden(false);
        scene->SetTimeScale(1.0f);
        Frame();
        EXPECT_FALSE(controller->IsPaused());
        Scene::CloseAll();
    }
}

// Letting go and taking over meet in one frame here. The old scene's music has to be detached and
// then matched with the new scene's request before that frame ends, or a stop, a restart or a fade
// would show up in the messages and flags.
TEST_F(SoundMusicSystemTest, TheNextSceneTakesTheSameMusicOverWithoutRestartOrFade) {
    struct Case {
        const char* mName;
        bool mCloseOld; // the old scene closes (stop with scene off); else it hides, with drift
    };
    const Case cases[] = {{"drift while the old scene turns inaudible", false},
                          {"the old scene closes", true}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        const std::string suffix = std::to_string(index++) + ".scene";
        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = true;
        Scene* a = OpenSoundScene("a" + suffix, 0);
        PlayMusic(a, kThemeGuid, 2.0f);
        Frame();
        // Channel and controller are copied now because EntryOf(a) is null after the switch, and
        // the checks compare the new scene's entry with them.
        const int32_t channel = EntryOf(a)->mChannel;
        const Ptr<PlaybackController> controller = EntryOf(a)->mpController;
        // Drift has to be requested before the frame in which the scene turns inaudible. Without
        // it that frame would only pause the music and leave it with the old scene, where the next
        // one could not take it over.
        mpMain->GetMusicSystem().StartMusicDriftForSceneChange(NameOf(a));
        EXPECT_TRUE(EntryOf(a)->mbDrift);

        // One frame: the new scene on top asks for the same music, the old one lets go.
        Scene* b = OpenSoundScene("b" + suffix, 10);
        PlayMusic(b, kThemeGuid, 2.0f);
        if (c.mCloseOld) {
            CloseSoundScene(a);
        } else {
            a->SetHidden(true);
        }
        const std::vector<Message> out = Frame();
        EXPECT_TRUE(OfType(out, SoundMessages::kStartEventChannel).empty()) << "no restart";
        EXPECT_TRUE(OfType(out, SoundMessages::kStopChannel).empty());
        const SoundMusicSystem::Entry* entry = EntryOf(b);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mChannel, channel) << "the same channel plays on";
        EXPECT_EQ(entry->mpController, controller);
        EXPECT_FALSE(entry->mbDrift);
        EXPECT_FALSE(entry->mbStale) << "attached again";
        // The priority now follows the new scene, opened at 10; the old scene had 0, and detached
        // music has -1.
        EXPECT_EQ(entry->mPriority, 10);
        EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_FadingOut, 0u);
        // Drift was requested in both cases, so the request alone does not decide this flag. It is
        // set when the old scene hides and its music drifts off, and stays clear when the old
        // scene closes.
        EXPECT_EQ(controller->mFlags & kNoTimeSync, c.mCloseOld ? 0u : kNoTimeSync)
            << "drift put the controller on the real delta; taken over, it stays there";
        EXPECT_EQ(EntryOf(a), nullptr);
        EXPECT_EQ(Detached(), nullptr) << "the emptied detached entry goes";

        // Later music of the next scene change stops it as any attached music would.
        PlayMusic(b, kChaseGuid, 2.0f);
        // The change is also requested directly, with the same event the interface now names. The
        // fade of 2 seconds then has to appear on the old controller, which shows that music taken
        // over is owned like music the scene started itself.
        mpMain->GetMusicSystem().SetMusicForScene(NameOf(b), EventSource(kChaseGuid));
        Frame();
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_FadingOut, 0u);
        Scene::CloseAll();
    }
}

TEST_F(SoundMusicSystemTest, MusicTakenOverFramesAfterItsDriftGoesOnFromWhereItIs) {
    // Detached by drift, the music runs on the real delta and its controller's time stays at 0;
    // whoever takes it over later must not send the channel back to that time.
    struct Case {
        const char* mName;
        bool mNextScene; // the next scene takes it over; else its own scene, still asking for it
    };
    const Case cases[] = {{"the next scene, frames later", true}, {"its own scene, shown again", false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        const std::string suffix = std::to_string(index++) + ".scene";
        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = true;
        Scene* a = OpenSoundScene("a" + suffix, 0);
        PlayMusic(a, kThemeGuid);
        for (int frame = 0; frame < 8; ++frame) {
            // Eight frames of 250 ms make 2 seconds of playing. The position therefore lies
            // clearly above 1 second, and a jump back to the controller's time of 0 could not pass
            // unnoticed.
            mClock.AdvanceMs(250);
            Frame();
        }
        const int32_t channel = EntryOf(a)->mChannel;
        const float played = Record(channel)->mParams.mTime;
        ASSERT_GT(played, 1.0f);

        mpMain->GetMusicSystem().StartMusicDriftForSceneChange(NameOf(a));
        Scene* b = OpenSoundScene("b" + suffix, 10);
        a->SetHidden(true);
        // In the second case the hidden scene keeps its interface active and so goes on asking for
        // the music. In the first it stops asking, which leaves the next scene as the only taker.
        MusicOf(a)->mbActive = !c.mNextScene;
        // Messages are gathered from the drift up to the last frame after the takeover, since a
        // wrong time could be sent in any of them.
        std::vector<Message> sent;
        for (int frame = 0; frame < 8; ++frame) {
            mClock.AdvanceMs(250);
            for (Message& m : Frame()) {
                sent.push_back(std::move(m));
            }
        }
        if (c.mNextScene) {
            PlayMusic(b, kThemeGuid);
        } else {
            a->SetHidden(false);
            b->SetHidden(true);
        }
        // Several frames follow the takeover because a correction of the time need not come in the
        // very frame that attaches the music.
        for (int frame = 0; frame < 4; ++frame) {
            mClock.AdvanceMs(250);
            for (Message& m : Frame()) {
                sent.push_back(std::move(m));
            }
        }
        const SoundMusicSystem::Entry* entry = EntryOf(c.mNextScene ? b : a);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mChannel, channel) << "taken over";
        for (const Message& m : OfType(sent, SoundMessages::kSetChannelProperty)) {
            const auto property = m.As<SoundMessages::SetChannelProperty>();
            // Only time changes for this channel matter. Sending none is fine, and so is one that
            // lies ahead of the position reached before the drift; one at or before that position
            // means the music was sent back.
            if (property.mOwnerId == channel && property.mCode == SoundMessages::SetChannelProperty::kTime) {
                EXPECT_GT(property.mValue, played) << "the music went back";
            }
        }
        Scene::CloseAll();
    }
}

TEST_F(SoundMusicSystemTest, AStillOpenSceneLeavesItsDriftedMusicAloneUntilItIsAudibleAgain) {
    // The old scene keeps asking for the same music through its interface. While it stays open
    // and inaudible it does not take the drifted music back (which would pause it), so a next
    // scene asking frames later still finds it playing; shown again with no taker, the old scene
    // takes it back on the same channel.
    struct Case {
        const char* mName;
        bool mNextSceneAsks;
    };
    const Case cases[] = {{"the next scene asks frames later", true}, {"nobody asks; shown again", false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        // The suffix makes names such as a_held0.scene, so both scenes of a case share an index
        // and no two cases share a scene.
        const std::string suffix = "_held" + std::to_string(index++) + ".scene";
        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = true;
        Scene* a = OpenSoundScene("a" + suffix, 0);
        PlayMusic(a, kThemeGuid);
        Frame();
        const int32_t channel = EntryOf(a)->mChannel;
        const Ptr<PlaybackController> controller = EntryOf(a)->mpController;
        mpMain->GetMusicSystem().StartMusicDriftForSceneChange(NameOf(a));
        Scene* b = OpenSoundScene("b" + suffix, 10);
        a->SetHidden(true);
        // Collecting begins after the frame that started the music, so that first start message is
        // not counted and the list must hold no start at all.
        std::vector<Message> sent;
        for (int frame = 0; frame < 5; ++frame) {
            for (Message& m : Frame()) {
                sent.push_back(std::move(m));
            }
            // This is checked in each of the five frames, because the old scene's interface is
            // still active and asks anew every time. Taking the music back once would pause it, as
            // its scene is inaudible.
            EXPECT_EQ(EntryOf(a), nullptr) << "frame " << frame << ": not taken back";
            ASSERT_NE(Detached(), nullptr);
            EXPECT_EQ(Detached()->mChannel, channel);
            EXPECT_FALSE(controller->IsPaused()) << "the drifted music plays on";
        }
        if (c.mNextSceneAsks) {
            PlayMusic(b, kThemeGuid);
        } else {
            a->SetHidden(false);
            b->SetHidden(true);
        }
        for (Message& m : Frame()) {
            sent.push_back(std::move(m));
        }
        const SoundMusicSystem::Entry* entry = EntryOf(c.mNextSceneAsks ? b : a);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mChannel, channel) << "taken over on the same channel";
        EXPECT_EQ(entry->mpController, controller);
        EXPECT_FALSE(controller->IsPaused());
        EXPECT_EQ(Detached(), nullptr);
        EXPECT_TRUE(OfType(sent, SoundMessages::kStartEventChannel).empty()) << "no restart";
        EXPECT_TRUE(OfType(sent, SoundMessages::kStopChannel).empty());
        Scene::CloseAll();
    }
}

// A fade advances with its controller, and a paused controller stands still. Music that is paused
// when it should fade out must therefore stop directly, whether its scene's closing or other music
// calls for the end.
TEST_F(SoundMusicSystemTest, PausedMusicThatFadesOutStillEnds) {
    struct Case {
        const char* mName;
        bool mStopWithScene; // closed with its scene; else detached, then replaced by other music
    };
    const Case cases[] = {{"stop with scene", true}, {"detached, then replaced", false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        const std::string suffix = std::to_string(index++) + ".scene";
        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = true;
        Scene* a = OpenSoundScene("a" + suffix, 0);
        PlayMusic(a, kThemeGuid, 1.0f);
        MusicOf(a)->mbStopWithScene = c.mStopWithScene;
        Frame();
        Frame();
        const int32_t id = EntryOf(a)->mChannel;
        const Ptr<PlaybackController> controller = EntryOf(a)->mpController;
        // Another scene on top: a's music pauses (no drift).
        Scene* b = OpenSoundScene("b" + suffix, 10);
        // No drift was requested, so hiding the scene pauses its music and leaves it attached.
        // That paused state is what both cases need.
        a->SetHidden(true);
        Frame();
        ASSERT_TRUE(controller->IsPaused());

        CloseSoundScene(a);
        Frame();
        // Closing a scene without stop-with-scene only detaches its music. It takes other music,
        // here from the scene on top, to make the detached music end.
        if (!c.mStopWithScene) {
            PlayMusic(b, kChaseGuid, 1.0f);
            Frame();
        }
        // The loop leaves as soon as the record is stopped. The limit of 12 frames turns a fade
        // that never ends into a failed check instead of an endless loop.
        for (int frame = 0; frame < 12 && Record(id) != nullptr && !Record(id)->IsStopped(); ++frame) {
            Frame();
        }
        ASSERT_NE(Record(id), nullptr);
        EXPECT_TRUE(Record(id)->IsStopped()) << "a paused fade never runs: the channel would stay";
        Scene::CloseAll();
    }
}

// Closing a scene without stop-with-scene leaves its music playing with no owner, and only a
// request for different music ends it. The two cases show the two ways it ends: a stop message at
// once, or a fade out on its controller.
TEST_F(SoundMusicSystemTest, DetachedMusicPlaysOnUntilOtherMusicReplacesItWithAFadeOut) {
    struct Case {
        const char* mName;
        float mFadeTime;
    };
    const Case cases[] = {{"no fade: stopped", 0.0f}, {"fade of 1.5 s", 1.5f}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        const std::string suffix = std::to_string(index++) + ".scene";
        Scene* a = OpenSoundScene("a" + suffix, 0);
        PlayMusic(a, kThemeGuid, c.mFadeTime);
        Frame();
        const int32_t theme = EntryOf(a)->mChannel;
        const Ptr<PlaybackController> controller = EntryOf(a)->mpController;

        CloseSoundScene(a);
        // Several frames are run because music without a scene must not be cleaned up a little
        // later either.
        for (int frame = 0; frame < 3; ++frame) {
            const std::vector<Message> out = Frame();
            EXPECT_TRUE(OfType(out, SoundMessages::kStopChannel).empty()) << "plays on";
        }
        const SoundMusicSystem::Entry* detached = Detached();
        ASSERT_NE(detached, nullptr);
        EXPECT_TRUE(detached->mbStale);
        // A value of -1 lies below the 0 and 10 that scenes are opened with in these tests, so
        // detached music ranks behind music that has a scene.
        EXPECT_EQ(detached->mPriority, -1);
        EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_FadingOut, 0u);

        Scene* b = OpenSoundScene("b" + suffix, 0);
        PlayMusic(b, kChaseGuid, c.mFadeTime);
        const std::vector<Message> out = Frame();
        const std::vector<Message> starts = OfType(out, SoundMessages::kStartEventChannel);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].As<SoundMessages::StartEventChannel>().mEvent, Symbol(kChaseGuid));
        // The new music fades in over the same time in which the old fades out, so with 1.5
        // seconds the two overlap; with 0 neither flag is set.
        EXPECT_EQ((EntryOf(b)->mpController->mFlags & PlaybackController::eFlag_FadingIn) != 0,
                  c.mFadeTime > 0.0f);
        if (c.mFadeTime > 0.0f) {
            EXPECT_NE(controller->mFlags & PlaybackController::eFlag_FadingOut, 0u);
            EXPECT_TRUE(OfType(out, SoundMessages::kStopChannel).empty())
                << "the channel ends with its controller";
        } else {
            // The comparison is with a list of exactly one owner, so stopping the new music as
            // well, or the old one twice, would fail.
            EXPECT_EQ(Owners(out, SoundMessages::kStopChannel), std::vector<int32_t>{theme});
        }
        // The entry goes even in the fade case, where the old channel is still sounding. From then
        // on the controller alone carries that music to its end.
        EXPECT_EQ(Detached(), nullptr) << "no channel of its own and no scene: gone";
        Scene::CloseAll();
    }
}

// Looping puts the controller on the real delta, so turning it off would normally take that away
// again. Drifted music needs the real delta for itself, and for a stale entry the flag has to
// survive the change.
TEST_F(SoundMusicSystemTest, LoopingOffKeepsTheRealDeltaOnlyWhileTheEntryIsStale) {
    struct Case {
        const char* mName;
        bool mDrift; // drift while the scene turns inaudible: stale in the same frame
        uint32_t mNoTimeSync;
    };
    const Case cases[] = {{"attached", false, 0u}, {"stale", true, kNoTimeSync}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        QueueMain();
        const std::string suffix = std::to_string(index++) + ".scene";
        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = true;
        Scene* a = OpenSoundScene("a" + suffix, 0);
        OpenSoundScene("b" + suffix, 10);
        PlayMusic(a, kThemeGuid, 0.0f, true);
        Frame();
        const Ptr<PlaybackController> controller = EntryOf(a)->mpController;
        // The flag must be set at this point, or finding it clear in the attached case would prove
        // nothing.
        ASSERT_NE(controller->mFlags & kNoTimeSync, 0u);
        if (c.mDrift) {
            mpMain->GetMusicSystem().StartMusicDriftForSceneChange(NameOf(a));
            a->SetHidden(true);
        }
        // Looping goes off after the drift request and the hiding but before the next frame, so
        // one frame has to handle all of them. The looping flag is cleared in both cases; only the
        // real-delta flag differs.
        MusicOf(a)->mbLoop = false;
        Frame();
        EXPECT_EQ(controller->mFlags & PlaybackController::eFlag_Looping, 0u);
        EXPECT_EQ(controller->mFlags & kNoTimeSync, c.mNoTimeSync);
        Scene::CloseAll();
    }
}

// Unlike detached music, this music leaves no entry behind. The list is empty right after the
// closing frame, while the channel sounds on until its controller has finished the fade.
TEST_F(SoundMusicSystemTest, StopWithSceneFadesTheMusicOutWithItsScene) {
    QueueMain();
    Scene* a = OpenSoundScene("a.scene", 0);
    PlayMusic(a, kThemeGuid, 1.0f);
    MusicOf(a)->mbStopWithScene = true;
    Frame();
    Frame(); // the fade in is under way
    // Controller and channel id are taken before closing, because afterwards there is no entry
    // left to find them through.
    const Ptr<PlaybackController> controller = EntryOf(a)->mpController;
    const int32_t id = EntryOf(a)->mChannel;
    CloseSoundScene(a);
    Frame();
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_FadingOut, 0u);
    EXPECT_TRUE(mpMain->GetMusicSystem().GetEntries().empty());
    // The channel ends with its controller.
    for (int frame = 0; frame < 8 && !Record(id)->IsStopped(); ++frame) {
        Frame();
    }
    EXPECT_TRUE(Record(id)->IsStopped());
}

// A failed start must undo the scene's claim at once. If the entry kept its controller and
// channel, the scene would appear to have music that never sounds.
TEST_F(SoundMusicSystemTest, AChannelThatFailedToStartLetsGoOfItsMusic) {
    QueueMain();
    Scene* a = OpenSoundScene("a.scene", 0);
    PlayMusic(a, kThemeGuid);
    Frame();
    const int32_t id = EntryOf(a)->mChannel;
    SoundMessages::ChannelReport report;
    report.mOwnerId = id;
    report.mbFlag = 1;
    // The report is handed to the handler as raw bytes with their size, the form in which the
    // handler takes a message. A flag of 1 means that the channel started, 0 that it failed.
    MainThread::OnChannelStarted(mpMain.get(), reinterpret_cast<const uint8_t*>(&report), sizeof(report));
    EXPECT_NE(EntryOf(a), nullptr) << "a start changes nothing";

    report.mbFlag = 0;
    MainThread::OnChannelStarted(mpMain.get(), reinterpret_cast<const uint8_t*>(&report), sizeof(report));
    EXPECT_EQ(EntryOf(a), nullptr) << "no longer the scene's";
    // The entry is not erased by the report itself. It stays in the list as an empty shell without
    // scene, controller or channel, and the record is marked as stopped.
    const SoundMusicSystem::Entry* entry = Detached();
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->mpController);
    EXPECT_EQ(entry->mChannel, -1);
    EXPECT_TRUE(Record(id)->IsStopped());
}

// The interface stays active and goes on naming the failed music, so without a memory of the
// failure each frame would send another start. The test goes through what clears that memory:
// changed banks, other music and a direct request.
TEST_F(SoundMusicSystemTest, AFailedMusicIsAskedForAgainOnlyWhenTheBanksOrTheMusicChange) {
    QueueMain();
    Scene* a = OpenSoundScene("a.scene", 0);
    PlayMusic(a, kThemeGuid);
    // This runs the frames as well as counting their start messages, so every call moves the test
    // forward and the order of the calls matters.
    auto starts = [this](int frames) {
        size_t count = 0;
        for (int i = 0; i < frames; ++i) {
            count += OfType(Frame(), SoundMessages::kStartEventChannel).size();
        }
        return count;
    };
    ASSERT_EQ(starts(1), 1u);
    // The id is passed by value because the failed start takes the entry away from the scene, and
    // the second step still needs to name the channel.
    auto fail = [this](int32_t id) {
        SoundMessages::ChannelReport report;
        report.mOwnerId = id;
        report.mbFlag = 0;
        MainThread::OnChannelStarted(mpMain.get(), reinterpret_cast<const uint8_t*>(&report), sizeof(report));
        Finished(id);
    };
    fail(EntryOf(a)->mChannel);
    EXPECT_EQ(starts(5), 0u) << "the scene does not ask for the music that failed every frame";
    EXPECT_EQ(EntryOf(a), nullptr);

    // A bank arrives: the music is tried once more, in the frame the bank requests settle.
    mpMain->mPendingLoadBanks[Symbol("a.scene")].insert(Symbol("Music.bank"));
    // One pending bank request settling gives exactly one new try. That try fails too, and the
    // next three frames must be quiet again.
    EXPECT_EQ(starts(1), 1u);
    fail(EntryOf(a)->mChannel);
    EXPECT_EQ(starts(3), 0u);

    // Other music is asked for at once; so is the same music by a request sent on purpose.
    PlayMusic(a, kChaseGuid);
    EXPECT_EQ(starts(1), 1u);
    fail(EntryOf(a)->mChannel);
    EXPECT_EQ(starts(2), 0u);
    // The request names the very event that has just failed, and the interface still names it as
    // well. It must get through all the same: a failure holds back only the repeated asking of the
    // interface.
    mpMain->GetMusicSystem().SetMusicForScene(NameOf(a), EventSource(kChaseGuid));
    EXPECT_EQ(starts(1), 1u);
}

TEST_F(SoundMusicSystemTest, MusicOfUnknownLengthPlaysOnPastItsFirstFrames) {
    // A length of 0 stands for an unknown one. The source is replaced before the first frame,
    // because that frame creates the controller and gives it its length.
    SoundEventResource::SetLengthSource([](const Symbol&) { return 0.0f; });
    QueueMain();
    Scene* a = OpenSoundScene("a.scene", 0);
    PlayMusic(a, kThemeGuid);
    Frame();
    const SoundMusicSystem::Entry* entry = EntryOf(a);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->mpController);
    // The 0 must not reach the controller as it is. A controller with no length would be over at
    // once and take the music's channel with it.
    EXPECT_FLOAT_EQ(entry->mpController->mLength, kUnknownSoundPlayLength);
    const int32_t id = entry->mChannel;
    for (int frame = 0; frame < 8; ++frame) {
        Frame();
    }
    EXPECT_TRUE(entry->mpController->IsPlaying());
    ASSERT_NE(Record(id), nullptr);
    EXPECT_FALSE(Record(id)->IsStopped());
}

// Music, a changed parameter source and an ambience are all active, so the steady path through
// each of them is measured. Nothing changes between the frames, and so none of them has a reason
// to use the heap.
TEST_F(SoundMusicSystemTest, ASteadyFrameWithMusicAndAmbienceAllocatesNothing) {
    QueueMain();
    Scene* scene = OpenSoundScene("s.scene", 0);
    AgentOf(scene, "music")->GetAgentProps()->SetKeyValue(Symbol("Intensity"), 0.5f);
    PlayMusic(scene, kThemeGuid, 0.0f, true);
    AmbienceOf(scene)->mhAmbience = Definition("forest.ambience", {kWindGuid});
    AmbienceOf(scene)->mbActive = true;
    Frame();
    ASSERT_EQ(mpMain->GetChannels().size(), 2u);
    // The first frame starts both channels and may allocate for them. This second one lets what
    // follows a start settle before the measuring begins.
    Frame();
    EngineHeap::BeginPeakMeasure();
    for (int frame = 0; frame < 20; ++frame) {
        // The steps of a frame are written out here because Frame() returns its messages in a
        // vector, which could allocate by itself and spoil the measurement.
        mClock.AdvanceMs(16);
        mContext.mpScene = Scene::GetBottomVisibleScene();
        mpMain->RunFrame(mContext);
        // The commands are taken out and dropped every time, so the queue does not fill up over
        // the 20 frames.
        mCommands.Take();
    }
    // The peak is measured and not the balance at the end, so memory that is allocated and freed
    // again within one frame also counts.
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
}

// Here the messages reach a real audio side, and its reports come back. The tests can therefore
// look at the audio channel itself as well as at the main thread's entry for it.
class SoundMusicRoundTripTest : public SceneSoundRoundTripFixture {};

TEST_F(SoundMusicRoundTripTest, MusicDriftsAcrossASceneSwitchOnTheSameChannelAndEveryRecordEnds) {
    PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = true;
    Scene* a = OpenSoundScene("a.scene", 0);
    MusicOf(a)->mEvent = EventName(kThemeGuid);
    MusicOf(a)->mbLoop = true;
    MusicOf(a)->mbActive = true;
    AmbienceOf(a)->mhAmbience = Definition("forest.ambience", {kWindGuid});
    AmbienceOf(a)->mbActive = true;
    // A start needs several round trips, so entry and channel are looked up afresh on each try,
    // and either may still be null.
    ASSERT_TRUE(RoundTripUntil([&] {
        const SoundMusicSystem::Entry* entry = mpMain->GetMusicSystem().FindEntry(NameOf(a));
        AudioThread::Channel* channel = entry != nullptr ? mpAudio->FindChannel(entry->mChannel) : nullptr;
        return channel != nullptr && channel->IsPlayingNow();
    }));
    const int32_t id = mpMain->GetMusicSystem().FindEntry(NameOf(a))->mChannel;
    AudioThread::Channel* music = mpAudio->FindChannel(id);
    float peak = 0.0f;
    for (int frame = 0; frame < 10; ++frame) {
        // RoundTrip() returns the level of what was rendered. The highest of ten is kept, since a
        // single step may happen to be silent.
        peak = std::max(peak, RoundTrip());
    }
    EXPECT_GT(peak, 0.0f) << "heard";
    const float before = music->GetPosition();

    mpMain->GetMusicSystem().StartMusicDriftForSceneChange(NameOf(a));
    Scene* b = OpenSoundScene("b.scene", 10);
    MusicOf(b)->mEvent = EventName(kThemeGuid);
    MusicOf(b)->mbLoop = true;
    // This lets the closing at the end finish the music. Without it the looping music would be
    // detached and play on, and the wait for an empty channel list could not succeed.
    MusicOf(b)->mbStopWithScene = true;
    MusicOf(b)->mbActive = true;
    MusicOf(a)->mbActive = false;
    a->SetHidden(true);
    for (int frame = 0; frame < 10; ++frame) {
        RoundTrip();
    }
    EXPECT_EQ(mpMain->GetMusicSystem().FindEntry(NameOf(b))->mChannel, id);
    // The pointer is compared as well as the id, so a new audio channel under the old id would not
    // pass as the same one.
    EXPECT_EQ(mpAudio->FindChannel(id), music) << "the same audio channel";
    EXPECT_TRUE(music->IsPlayingNow());
    EXPECT_FALSE(music->IsPaused());
    EXPECT_GT(music->GetPosition(), before) << "it went on, not from the start";
    // Only the old scene has an ambience, so the first entry is its own. No drift applies to it,
    // and it pauses with its scene while the music plays on.
    const int32_t ambience = mpMain->GetAmbienceSystem().GetEntries()[0].mChannel;
    EXPECT_TRUE(mpAudio->FindChannel(ambience)->IsPaused()) << "the old scene's ambience waits, paused";

    Scene::CloseAll();
    // The main thread's records go only after the audio side has reported the end of their
    // channels, which takes some round trips. Afterwards neither side may still know the two ids.
    ASSERT_TRUE(RoundTripUntil([&] { return mpMain->GetChannels().empty(); }));
    EXPECT_EQ(mpAudio->FindChannel(id), nullptr);
    EXPECT_EQ(mpAudio->FindChannel(ambience), nullptr);
}

} // namespace sound_music_test
