// The ambience system in the sound frame: a scene's ambience starts one looping, system-driven
// channel on "/Ambience" whose start message carries a copy of the definition's contexts; two
// scenes with one definition play two channels; the same source again changes nothing, another
// source replaces the channel and an empty one stops it; an empty source of a scene without an
// entry makes none; a scene's interface is asked when the scene never asked; the ambience of a
// scene that is not the current one is paused (not stopped) while only the current scene is
// audible, and so is one whose scene stands still; a closed scene's ambience stops and its entry
// goes at once, its record once the audio thread reports the channel's end; a start the queue
// drops frees its copy of the contexts. Then, over the audio thread stepped over the offline
// render, an ambience is heard, pauses and ends with its record erased.
#include "SoundSceneSystemTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Localization/SoundData.h"
#include "Sound/Channels/SoundChannel.h"

namespace sound_ambience_test {

using namespace sound_scene_test;

class SoundAmbienceSystemTest : public SceneSoundFixture {};

TEST_F(SoundAmbienceSystemTest, TwoScenesWithOneDefinitionPlayTwoLoopingChannelsOnTheAmbienceBus) {
    MainThread& main = QueueMain();
    Scene* a = OpenSoundScene("a.scene", 0);
    Scene* b = OpenSoundScene("b.scene", 10);
    const Handle<SoundAmbienceDefinition> forest = Definition("forest.ambience", {kWindGuid, kBirdsGuid});
    // The requests arrive in the reverse of the expected order: b, opened with 10, asks before a,
    // opened with 0, yet a must be the first entry. The order of the calls therefore must not
    // decide the order of the entries.
    main.GetAmbienceSystem().SetAmbienceForScene(NameOf(b), SourceOf(forest));
    main.GetAmbienceSystem().SetAmbienceForScene(NameOf(a), SourceOf(forest));

    const std::vector<Message> out = Frame();
    const std::vector<Message> starts = OfType(out, SoundMessages::kStartAmbienceChannel);
    ASSERT_EQ(starts.size(), 2u);
    const std::vector<SoundAmbienceSystem::Entry>& entries = main.GetAmbienceSystem().GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mScene, NameOf(a)) << "entries in scene priority order";
    EXPECT_EQ(entries[1].mScene, NameOf(b));
    EXPECT_NE(entries[0].mChannel, entries[1].mChannel);
    for (const Message& message : starts) {
        const auto start = message.As<SoundMessages::StartAmbienceChannel>();
        // The order of the two start messages is left open; each one only has to belong to one of
        // the two entries.
        EXPECT_TRUE(start.mOwnerId == entries[0].mChannel || start.mOwnerId == entries[1].mChannel);
        EXPECT_EQ(start.mParams.mBus, Symbol("/Ambience"));
        EXPECT_EQ(start.mParams.mbLooping, 1);
        EXPECT_EQ(start.mParams.mbNotifyStart, 0);
        EXPECT_FLOAT_EQ(start.mParams.mVolume, 1.0f);
        EXPECT_EQ(start.mDefinition, Symbol("forest.ambience"));
        ASSERT_NE(start.mpContexts, nullptr);
        const SoundAmbienceContextList* contexts = start.mpContexts;
        ASSERT_EQ(contexts->mContexts.GetSize(), 2);
        EXPECT_EQ(contexts->mContexts[1].mEventname.mEventGuid, Symbol(kBirdsGuid));
        // Equal contents are not enough: the addresses must differ too. A message pointing into
        // the definition's own array would depend on the definition staying loaded and unchanged
        // until the message is handled.
        EXPECT_NE(static_cast<const void*>(&contexts->mContexts[0]),
                  static_cast<const void*>(&forest.GetObject()->mEvents[0]));
    }
    for (const auto& entry : entries) {
        const ChannelRecord* record = Record(entry.mChannel);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetPlayback()->mRequest.mbDirect) << "no controller drives an ambience";
        EXPECT_FALSE(entry.mpController);
    }
}

TEST_F(SoundAmbienceSystemTest, RequestsKeepReplaceStopOrCreateNothing) {
    struct Case {
        const char* mName;
        int mSecond; // 0 the same source again, 1 another definition, 2 an empty source
        // Both counts are for the single frame after the second request; the start of the first
        // ambience is checked and taken out before that.
        size_t mStops;
        size_t mStarts;
        bool mEntryHasChannel;
    };
    const Case cases[] = {
        {"the same source again changes nothing", 0, 0, 0, true},
        {"another definition replaces the channel", 1, 1, 1, true},
        {"an empty source stops the channel", 2, 1, 0, false},
    };
    const Handle<SoundAmbienceDefinition> forest = Definition("forest.ambience", {kWindGuid});
    const Handle<SoundAmbienceDefinition> cave = Definition("cave.ambience", {kBirdsGuid});
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        MainThread& main = QueueMain();
        // The running index gives each case a scene name of its own: s0.scene, s1.scene, s2.scene.
        Scene* scene = OpenSoundScene("s" + std::to_string(index++) + ".scene", 0);
        main.GetAmbienceSystem().SetAmbienceForScene(NameOf(scene), SourceOf(forest));
        ASSERT_EQ(OfType(Frame(), SoundMessages::kStartAmbienceChannel).size(), 1u);
        // The id is copied now because the second request can change the entry: a replacement puts
        // another id there and a stop leaves a negative one. The stop message must still name this
        // first channel.
        const int32_t first = main.GetAmbienceSystem().GetEntries()[0].mChannel;
        // The messages of this extra frame are thrown away, so the next frame holds only what the
        // second request causes. The first case depends on that when it expects a single message.
        Frame();

        const SoundSource second = c.mSecond == 0   ? SourceOf(forest)
                                   : c.mSecond == 1 ? SourceOf(cave)
                                                    : SoundSource();
        main.GetAmbienceSystem().SetAmbienceForScene(NameOf(scene), second);
        const std::vector<Message> out = Frame();
        const std::vector<int32_t> stops = Owners(out, SoundMessages::kStopChannel);
        EXPECT_EQ(stops.size(), c.mStops);
        if (!stops.empty()) {
            EXPECT_EQ(stops[0], first);
        }
        EXPECT_EQ(OfType(out, SoundMessages::kStartAmbienceChannel).size(), c.mStarts);
        ASSERT_EQ(main.GetAmbienceSystem().GetEntries().size(), 1u) << "the scene is open: its entry stays";
        const SoundAmbienceSystem::Entry& entry = main.GetAmbienceSystem().GetEntries()[0];
        // A negative id marks an entry without a channel. In the third case the entry outlives its
        // channel in this way, because the scene is still open.
        EXPECT_EQ(entry.mChannel >= 0, c.mEntryHasChannel);
        if (c.mSecond == 0) {
            EXPECT_EQ(entry.mChannel, first);
            EXPECT_EQ(out.size(), 1u) << "FrameStart alone";
        }
        CloseSoundScene(scene);
        Frame();
    }
}

TEST_F(SoundAmbienceSystemTest, AnEmptySourceForASceneWithoutAnEntryCreatesNone) {
    MainThread& main = QueueMain();
    Scene* scene = OpenSoundScene("s.scene", 0);
    main.GetAmbienceSystem().SetAmbienceForScene(NameOf(scene), SoundSource());
    // An unloaded definition plays nothing either.
    SoundSource unloaded;
    unloaded.SetHandle(Handle<SoundAmbienceDefinition>(Symbol("nowhere.ambience")));
    // This request fails on two counts: no scene of that name was opened, and the handle has no
    // definition behind it.
    main.GetAmbienceSystem().SetAmbienceForScene(Symbol("other.scene"), unloaded);
    const std::vector<Message> out = Frame();
    EXPECT_TRUE(main.GetAmbienceSystem().GetEntries().empty());
    // Requests that lead to nothing are still used up by the frame; they are not kept for a later
    // try.
    EXPECT_TRUE(main.GetAmbienceSystem().GetRequests().empty());
    EXPECT_TRUE(main.GetChannels().empty());
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(SoundAmbienceSystemTest, ASceneThatNeverAskedPlaysWhatItsInterfaceSays) {
    QueueMain();
    Scene* scene = OpenSoundScene("s.scene", 0);
    SoundAmbienceInterface* ambience = AmbienceOf(scene);
    // The definition and the volume are set while the interface is still inactive, so the frame
    // below shows that having something to play is not enough to start it.
    ambience->mhAmbience = Definition("forest.ambience", {kWindGuid});
    ambience->mVolume = 0.25f;
    EXPECT_TRUE(OfType(Frame(), SoundMessages::kStartAmbienceChannel).empty()) << "off: nothing";

    // Only this flag changes between the two frames, and SetAmbienceForScene is never called here:
    // the frame itself reads the interface and finds the ambience to start.
    ambience->mbActive = true;
    const std::vector<Message> starts = OfType(Frame(), SoundMessages::kStartAmbienceChannel);
    ASSERT_EQ(starts.size(), 1u);
    const auto start = starts[0].As<SoundMessages::StartAmbienceChannel>();
    EXPECT_FLOAT_EQ(start.mParams.mVolume, 0.25f) << "the interface's volume";

    // The volume follows the interface every frame.
    ambience->mVolume = 0.5f;
    const std::vector<Message> out = Frame();
    const std::vector<Message> properties = OfType(out, SoundMessages::kSetChannelProperty);
    // Going from 0.25 to 0.5 costs one volume message on the running channel.
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].As<SoundMessages::SetChannelProperty>().mCode,
              SoundMessages::SetChannelProperty::kVolume);
    EXPECT_FLOAT_EQ(properties[0].As<SoundMessages::SetChannelProperty>().mValue, 0.5f);

    // Without a loadable definition the interface's sound plays, on a low-level channel.
    SoundData* rain = new SoundData();
    rain->mName = Symbol("rain.wav");
    MainThread& fresh = QueueMain();
    // The first scene has to be closed before the next frame. Its interface is still active with a
    // definition, so it would get an entry in the new main thread too, and the first entry read at
    // the end must be that of t.scene.
    CloseSoundScene(scene);
    Scene* other = OpenSoundScene("t.scene", 0);
    AmbienceOf(other)->mhSound = Handle<SoundData>(CacheLoaded("rain.wav", rain));
    AmbienceOf(other)->mbActive = true;
    const std::vector<Message> low = OfType(Frame(), SoundMessages::kStartLowLevelChannel);
    ASSERT_EQ(low.size(), 1u);
    const auto lowStart = low[0].As<SoundMessages::StartLowLevelChannel>();
    EXPECT_EQ(lowStart.mResource, Symbol("rain.wav"));
    EXPECT_EQ(lowStart.mParams.mBus, Symbol("/Ambience"));
    EXPECT_EQ(lowStart.mParams.mbLooping, 1);
    EXPECT_EQ(fresh.GetAmbienceSystem().GetEntries()[0].mSource.GetKind(), SoundSource::eSoundSource_Data);
}

TEST_F(SoundAmbienceSystemTest, AnInaudibleOrStillSceneIsPausedNotStopped) {
    struct Case {
        const char* mName;
        bool mOnlyCurrent;
        bool mHideLower; // the lower scene is hidden: the upper one is the current scene
        float mTimeScale;
        bool mLowerPaused;
        bool mUpperPaused;
    };
    // The current scene is the lowest visible one. In the second row the lower scene is hidden, so
    // the upper one is current and the lower one pauses; in the third both are visible, so the
    // lower one is current and the upper one pauses. In the last row the switch is off, and the
    // upper scene pauses for its time scale of 0 alone.
    const Case cases[] = {
        {"every scene audible", false, true, 1.0f, false, false},
        {"only the current scene audible", true, true, 1.0f, true, false},
        {"the current scene is the bottom one", true, false, 1.0f, false, true},
        {"a scene at time scale 0 stands still", false, false, 0.0f, false, true},
    };
    const Handle<SoundAmbienceDefinition> forest = Definition("forest.ambience", {kWindGuid});
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        MainThread& main = QueueMain();
        const std::string suffix = std::to_string(index++) + ".scene";
        Scene* lower = OpenSoundScene("lower" + suffix, 0);
        Scene* upper = OpenSoundScene("upper" + suffix, 10);
        main.GetAmbienceSystem().SetAmbienceForScene(NameOf(lower), SourceOf(forest));
        main.GetAmbienceSystem().SetAmbienceForScene(NameOf(upper), SourceOf(forest));
        Frame();
        // Both ids are taken before the conditions change, so the checks below look at the very
        // channels that were started and not at replacements.
        const int32_t lowerId = main.GetAmbienceSystem().FindEntry(NameOf(lower))->mChannel;
        const int32_t upperId = main.GetAmbienceSystem().FindEntry(NameOf(upper))->mChannel;

        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = c.mOnlyCurrent;
        lower->SetHidden(c.mHideLower);
        upper->SetTimeScale(c.mTimeScale);
        const std::vector<Message> out = Frame();
        EXPECT_TRUE(OfType(out, SoundMessages::kStopChannel).empty()) << "paused, never stopped";
        EXPECT_EQ(Record(lowerId)->mParams.mbPaused != 0, c.mLowerPaused);
        EXPECT_EQ(Record(upperId)->mParams.mbPaused != 0, c.mUpperPaused);
        // No row pauses both scenes, so this list holds at most one id. When it stays empty, the
        // comparison demands that no pause message is sent at all.
        std::vector<int32_t> expected;
        if (c.mLowerPaused) {
            expected.push_back(lowerId);
        }
        if (c.mUpperPaused) {
            expected.push_back(upperId);
        }
        EXPECT_EQ(Owners(out, SoundMessages::kPauseChannel), expected);

        // Back to normal: the paused ones resume.
        PreferenceSwitches::Get().mbOnlyCurrentSceneAudible = false;
        upper->SetTimeScale(1.0f);
        Frame();
        EXPECT_EQ(Record(lowerId)->mParams.mbPaused, 0);
        EXPECT_EQ(Record(upperId)->mParams.mbPaused, 0);
        CloseSoundScene(lower);
        CloseSoundScene(upper);
        Frame();
    }
}

TEST_F(SoundAmbienceSystemTest, AClosedScenesAmbienceStopsAndItsEntryGoes) {
    MainThread& main = QueueMain();
    Scene* scene = OpenSoundScene("s.scene", 0);
    main.GetAmbienceSystem().SetAmbienceForScene(NameOf(scene),
                                                 SourceOf(Definition("forest.ambience", {kWindGuid})));
    Frame();
    // The id must be copied here, because the entry that holds it is gone after the frame that
    // follows the close.
    const int32_t id = main.GetAmbienceSystem().GetEntries()[0].mChannel;

    CloseSoundScene(scene);
    EXPECT_EQ(Owners(Frame(), SoundMessages::kStopChannel), std::vector<int32_t>{id});
    EXPECT_TRUE(main.GetAmbienceSystem().GetEntries().empty()) << "no channel and no scene: the entry goes";
    ASSERT_NE(Record(id), nullptr) << "the record waits for the audio thread's end report";
    EXPECT_TRUE(Record(id)->IsStopped());

    // The end report is given by hand. It must erase the record at once, without another frame,
    // and the frame after it sends only its FrameStart and no second stop.
    Finished(id);
    EXPECT_EQ(Record(id), nullptr);
    EXPECT_EQ(Frame().size(), 1u);
}

TEST_F(SoundAmbienceSystemTest, AStartTheQueueDropsFreesItsCopyAndNeverReachesTheAudioThread) {
    Ptr<ChannelPlayback> playback(new ChannelPlayback());
    playback->mRequest.mSource = SourceOf(Definition("forest.ambience", {kWindGuid, kBirdsGuid}));
    playback->mRequest.mbDirect = true;
    ChannelRecord record;
    // The record is opened directly with id 7 and no main thread takes part, so the results below
    // come from the send functions alone.
    record.Open(7, playback);
    // A queue that cannot grow to the start message's size drops it.
    SoundMessageQueue tiny(8, false, SoundMessageQueue::Overflow::kGrow);
    ChannelSendContext context;
    context.mpQueue = &tiny;
    EXPECT_FALSE(SendAmbienceChannelStart(record, context));
    // The returned list names the records whose start did not get through, which is how the caller
    // learns that the audio side will not know this channel.
    EXPECT_EQ(SendChannelChanges({&record}, context), std::vector<ChannelRecord*>{&record});
    // Without a loaded definition nothing is built.
    ChannelRecord unloaded;
    Ptr<ChannelPlayback> missing(new ChannelPlayback());
    missing->mRequest.mSource.SetHandle(Handle<SoundAmbienceDefinition>(Symbol("nowhere.ambience")));
    missing->mRequest.mbDirect = true;
    unloaded.Open(8, missing);
    // This queue is not the tiny one, so the refusal below comes from the missing definition and
    // not from a lack of room. The empty queue afterwards shows that nothing was posted before the
    // refusal.
    context.mpQueue = &mCommands;
    EXPECT_FALSE(SendAmbienceChannelStart(unloaded, context));
    EXPECT_TRUE(Published(mCommands).empty());
}

TEST_F(SoundAmbienceSystemTest, ASteadyFrameWithAmbienceAllocatesNothing) {
    MainThread& main = QueueMain();
    Scene* scene = OpenSoundScene("s.scene", 0);
    AmbienceOf(scene)->mhAmbience = Definition("forest.ambience", {kWindGuid});
    AmbienceOf(scene)->mbActive = true;
    Frame();
    ASSERT_EQ(main.GetChannels().size(), 1u);
    // The first frame starts the channel and this one lets the work that follows a start settle;
    // both may allocate, so the measurement begins only after them.
    Frame();
    EngineHeap::BeginPeakMeasure();
    for (int frame = 0; frame < 20; ++frame) {
        // The steps of a frame are written out because Frame() returns its messages in a vector,
        // and that would allocate inside the measured span. Taking the published buffer each time
        // keeps the queue drained over the 20 frames.
        mClock.AdvanceMs(16);
        mContext.mpScene = Scene::GetBottomVisibleScene();
        mpMain->RunFrame(mContext);
        mCommands.Take();
    }
    // The peak is compared rather than the balance, so memory taken and given back within one
    // frame would fail the test as well.
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
}

class SoundAmbienceRoundTripTest : public SceneSoundRoundTripFixture {};

TEST_F(SoundAmbienceRoundTripTest, AnAmbienceIsHeardPausesAndEndsWithItsRecordErased) {
    Scene* scene = OpenSoundScene("s.scene", 0);
    AmbienceOf(scene)->mhAmbience = Definition("forest.ambience", {kWindGuid});
    AmbienceOf(scene)->mbActive = true;
    float peak = 0.0f;
    // The lambda keeps the largest peak so far and ends the wait at the first one above zero, so
    // the number of round trips before the ambience is heard is not fixed.
    ASSERT_TRUE(RoundTripUntil([&] { return (peak = std::max(peak, RoundTrip())) > 0.0f; }));
    const int32_t id = mpMain->GetAmbienceSystem().GetEntries()[0].mChannel;
    // This pointer is used only while the ambience plays. After the scene is closed the channel
    // can go away, so the end of the test looks it up again by id.
    AudioThread::Channel* channel = mpAudio->FindChannel(id);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetKind(), AudioThread::Channel::kKindAmbience);
    EXPECT_EQ(channel->GetParams().mBus, Symbol("/Ambience"));

    scene->SetTimeScale(0.0f);
    RoundTrip();
    EXPECT_TRUE(channel->IsPaused());
    scene->SetTimeScale(1.0f);
    RoundTrip();
    EXPECT_FALSE(channel->IsPaused());

    CloseSoundScene(scene);
    // The record goes only when the end of the channel has been reported back, so an empty list
    // here means that the stop went to the audio side and its answer returned.
    ASSERT_TRUE(RoundTripUntil([&] { return mpMain->GetChannels().empty(); }));
    EXPECT_EQ(mpAudio->FindChannel(id), nullptr);
    RoundTrip();
    EXPECT_TRUE(mpMain->GetAmbienceSystem().GetEntries().empty());
}

} // namespace sound_ambience_test
