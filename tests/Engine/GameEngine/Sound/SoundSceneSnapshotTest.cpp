// A scene's sounds end to end, in process: the scene's snapshot (with the event system the
// snapshot the scene names plays as a direct playback with its reverb interface's level as its
// volume; the same name keeps it, another name replaces it, no name or no scene stops it), and
// a scene's ambience and music heard together for 120 frames against the audio thread stepped
// over the offline render (the ambience on its bus, the music on its event's: silencing the music
// bus leaves the ambience alone), until every record is erased.
#include "SoundSceneSystemTestSupport.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/SoundReverbInterface.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Sound/Channels/SoundChannel.h"

#include <algorithm>

namespace sound_scene_snapshot_test {

using namespace sound_scene_test;

const char* const kCaveGuid = "{3f1c0a52-0000-4000-8000-000000000306}";

SoundEventName<1> SnapshotName(const char* guid) {
    return SoundEventName<1>(Symbol(guid));
}

// Scenes with a "room" agent that carries the reverb interface.
template <class Fixture>
class RoomScenes : public Fixture {
protected:
    // An open scene whose "room" agent names snapshot at level (and whose "ambience" and
    // "music" agents carry their interfaces, off).
    Scene* OpenRoomScene(const std::string& name, const char* snapshot, float level) {
        Scene* scene = this->MakeScene(name);
        for (const char* agent : {"ambience", "music", "room"}) {
            scene->AddAgent(String(agent), Handle<PropertySet>());
        }
        Scene::RequestAdd(this->AddressOf(name), String(), 1000, false, false, false);
        this->ProcessRequests();
        Agent::UpdatePending();
        scene->SetAmbienceInterfaceAgent(Symbol("ambience"));
        scene->SetMusicInterfaceAgent(Symbol("music"));
        this->template Attach<SoundAmbienceInterface>(this->AgentOf(scene, "ambience"));
        this->template Attach<SoundMusicInterface>(this->AgentOf(scene, "music"));
        Agent* room = this->AgentOf(scene, "room");
        EXPECT_NE(room, nullptr);
        if (room == nullptr || !room->mpNode) {
            return scene;
        }
        auto* reverb = new SoundReverbInterface();
        EXPECT_TRUE(
            room->mpNode->AddObjData(GetMetaClassDescription<SoundReverbInterface>(), Symbol(), reverb));
        reverb->OnSnapshot(SnapshotName(snapshot));
        scene->SetReverbInterfaceAgent(Symbol("room"));
        SetLevel(scene, level);
        return scene;
    }
    void SetLevel(Scene* scene, float level) {
        PropertySet* props = this->AgentOf(scene, "room")->GetAgentProps();
        ASSERT_NE(props, nullptr);
        props->SetKeyValue<float>(SoundReverbInterface::kLevelKey, level);
    }
    SoundReverbInterface* ReverbOf(Scene* scene) {
        return this->AgentOf(scene, "room")
            ->mpNode->template GetObjData<SoundReverbInterface>(Symbol(), false);
    }
    // The channel record of the scene snapshot's playback, or null.
    const ChannelRecord* SnapshotRecord() {
        const int32_t id = this->mpMain->GetSceneSnapshotId();
        const MainThread::PlaybackScheduler::Entry* entry =
            id >= 0 ? this->mpMain->GetScheduler().Find(id) : nullptr;
        if (entry == nullptr || entry->mOpenChannels.empty()) {
            return nullptr;
        }
        return this->mpMain->FindChannel(entry->mOpenChannels.begin()->second.mChannelId);
    }
};

class SceneSnapshotTest : public RoomScenes<SceneSoundFixture> {};

TEST_F(SceneSnapshotTest, TheScenesSnapshotPlaysAtItsLevelUntilTheSceneNamesAnotherOrNone) {
    QueueMain();
    Scene* scene = OpenRoomScene("room.scene", kHallGuid, 0.4f);

    // Started as a snapshot event at the level.
    std::vector<Message> messages = Frame();
    std::vector<Message> starts = OfType(messages, SoundMessages::kStartEventChannel);
    ASSERT_EQ(starts.size(), 1u);
    const auto start = starts[0].As<SoundMessages::StartEventChannel>();
    EXPECT_EQ(start.mEvent, Symbol(kHallGuid));
    EXPECT_EQ(start.mEventType, SoundMessages::StartEventChannel::kSnapshot);
    EXPECT_FLOAT_EQ(start.mParams.mVolume, 0.4f);
    const int32_t first = mpMain->GetSceneSnapshotId();
    ASSERT_GE(first, 0);
    const ChannelRecord* record = SnapshotRecord();
    ASSERT_NE(record, nullptr);
    const int32_t channel = record->GetId();

    // Frames go by: no controller, yet it plays on; the same name keeps it.
    for (int frame = 0; frame < 5; ++frame) {
        messages = Frame();
        EXPECT_TRUE(OfType(messages, SoundMessages::kStartEventChannel).empty());
        EXPECT_TRUE(OfType(messages, SoundMessages::kStopChannel).empty());
    }
    EXPECT_EQ(mpMain->GetSceneSnapshotId(), first);
    ASSERT_NE(SnapshotRecord(), nullptr);
    EXPECT_FALSE(SnapshotRecord()->IsStopped());

    // A new level is the new volume: the frame takes it after the channels' refresh, so it goes
    // out with the next.
    SetLevel(scene, 0.8f);
    messages = Frame();
    EXPECT_TRUE(OfType(messages, SoundMessages::kSetChannelProperty).empty());
    messages = Frame();
    bool volumeSent = false;
    for (const Message& m : OfType(messages, SoundMessages::kSetChannelProperty)) {
        const auto property = m.As<SoundMessages::SetChannelProperty>();
        if (property.mOwnerId == channel && property.mCode == SoundMessages::SetChannelProperty::kVolume) {
            EXPECT_FLOAT_EQ(property.mValue, 0.8f);
            volumeSent = true;
        }
    }
    EXPECT_TRUE(volumeSent);

    // Another name replaces it; no name stops it.
    ReverbOf(scene)->OnSnapshot(SnapshotName(kCaveGuid));
    messages = Frame();
    EXPECT_EQ(Owners(messages, SoundMessages::kStopChannel), std::vector<int32_t>{channel});
    starts = OfType(messages, SoundMessages::kStartEventChannel);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].As<SoundMessages::StartEventChannel>().mEvent, Symbol(kCaveGuid));
    EXPECT_FLOAT_EQ(starts[0].As<SoundMessages::StartEventChannel>().mParams.mVolume, 0.8f);
    EXPECT_NE(mpMain->GetSceneSnapshotId(), first);
    const int32_t cave = SnapshotRecord()->GetId();

    ReverbOf(scene)->OnSnapshot(SoundEventName<1>());
    messages = Frame();
    EXPECT_EQ(Owners(messages, SoundMessages::kStopChannel), std::vector<int32_t>{cave});
    EXPECT_EQ(mpMain->GetSceneSnapshotId(), -1);
    Finished(channel);
    Finished(cave);
    Frame();
    EXPECT_TRUE(mpMain->GetChannels().empty());
    EXPECT_TRUE(mpMain->GetScheduler().GetEntries().empty()) << "the playbacks went with their channels";
}

TEST_F(SceneSnapshotTest, NoSceneStopsTheSnapshotAndWithoutTheEventSystemNoneIsPlayed) {
    QueueMain();
    Scene* scene = OpenRoomScene("room.scene", kHallGuid, 1.0f);
    Frame();
    const ChannelRecord* record = SnapshotRecord();
    ASSERT_NE(record, nullptr);
    const int32_t channel = record->GetId();
    CloseSoundScene(scene);
    const std::vector<Message> messages = Frame();
    EXPECT_EQ(Owners(messages, SoundMessages::kStopChannel), std::vector<int32_t>{channel});
    EXPECT_EQ(mpMain->GetSceneSnapshotId(), -1);

    // Low-level mode: the scene's reverb definition, never a snapshot.
    mpMain = std::make_unique<MainThread>();
    SoundMessages::StartupReport startup;
    MainThread::OnStartupReport(mpMain.get(), reinterpret_cast<const uint8_t*>(&startup), sizeof(startup));
    OpenRoomScene("other.scene", kHallGuid, 1.0f);
    EXPECT_TRUE(OfType(Frame(), SoundMessages::kStartEventChannel).empty());
    EXPECT_EQ(mpMain->GetSceneSnapshotId(), -1);
}

class SceneSoundEndToEndTest : public RoomScenes<SceneSoundRoundTripFixture> {};

TEST_F(SceneSoundEndToEndTest, AScenesAmbienceAndMusicAreHeardTogetherOnTheirBusesAndEveryRecordEnds) {
    Scene* scene = OpenSoundScene("s.scene", 0);
    AmbienceOf(scene)->mhAmbience = Definition("forest.ambience", {kWindGuid});
    AmbienceOf(scene)->mbActive = true;
    MusicOf(scene)->mEvent = EventName(kThemeGuid);
    MusicOf(scene)->mbLoop = true;
    MusicOf(scene)->mbActive = true;
    auto channelOf = [&](int32_t id) { return id >= 0 ? mpAudio->FindChannel(id) : nullptr; };
    auto ambienceId = [&] {
        const auto& entries = mpMain->GetAmbienceSystem().GetEntries();
        return entries.empty() ? -1 : entries[0].mChannel;
    };
    auto musicId = [&] {
        const SoundMusicSystem::Entry* entry = mpMain->GetMusicSystem().FindEntry(NameOf(scene));
        return entry != nullptr ? entry->mChannel : -1;
    };
    ASSERT_TRUE(RoundTripUntil([&] {
        AudioThread::Channel* ambience = channelOf(ambienceId());
        AudioThread::Channel* music = channelOf(musicId());
        return ambience != nullptr && music != nullptr && music->IsPlayingNow();
    }));
    AudioThread::Channel* ambience = channelOf(ambienceId());
    AudioThread::Channel* music = channelOf(musicId());
    EXPECT_EQ(ambience->GetKind(), AudioThread::Channel::kKindAmbience);
    EXPECT_EQ(ambience->GetParams().mBus, Symbol("/Ambience"));
    EXPECT_EQ(music->GetKind(), AudioThread::Channel::kKindEvent);

    int heardFrames = 0;
    int bothFrames = 0;
    for (int frame = 0; frame < 120; ++frame) {
        heardFrames += RoundTrip() > 0.0f ? 1 : 0;
        bothFrames += channelOf(ambienceId()) == ambience && channelOf(musicId()) == music &&
                              !ambience->IsPaused() && music->IsPlayingNow()
                          ? 1
                          : 0;
    }
    EXPECT_EQ(bothFrames, 120) << "both play on, each on its own channel, for the 120 frames";
    EXPECT_GT(heardFrames, 100) << "the mix is heard";

    // The music is on the music bus: silencing that bus leaves the ambience heard alone, lower.
    float both = 0.0f;
    for (int frame = 0; frame < 10; ++frame) {
        both = std::max(both, RoundTrip());
    }
    PreferenceSwitches::Get().mSoundVolumeFactors[1][0] = 0.0f;
    for (int frame = 0; frame < 10; ++frame) {
        RoundTrip(); // the bus fades to its new volume
    }
    float ambienceAlone = 0.0f;
    for (int frame = 0; frame < 10; ++frame) {
        ambienceAlone = std::max(ambienceAlone, RoundTrip());
    }
    EXPECT_GT(ambienceAlone, 0.0f);
    EXPECT_LT(ambienceAlone, both * 0.75f);
    PreferenceSwitches::Get().mSoundVolumeFactors[1][0] = 1.0f;

    CloseSoundScene(scene);
    ASSERT_TRUE(RoundTripUntil([&] { return mpMain->GetChannels().empty(); }));
    RoundTrip();
    EXPECT_TRUE(mpMain->GetAmbienceSystem().GetEntries().empty());
    EXPECT_EQ(mpMain->GetMusicSystem().FindEntry(NameOf(scene)), nullptr);
}

TEST_F(SceneSoundEndToEndTest, TheScenesSnapshotPlaysOnTheAudioThreadAtItsLevel) {
    Scene* scene = OpenRoomScene("room.scene", kHallGuid, 0.4f);
    auto snapshot = [&]() -> AudioThread::Channel* {
        const ChannelRecord* record = SnapshotRecord();
        return record != nullptr ? mpAudio->FindChannel(record->GetId()) : nullptr;
    };
    ASSERT_TRUE(RoundTripUntil([&] { return snapshot() != nullptr && snapshot()->IsPlayingNow(); }));
    EXPECT_EQ(snapshot()->GetKind(), AudioThread::Channel::kKindSnapshot);
    EXPECT_FLOAT_EQ(snapshot()->GetParams().mVolume, 0.4f);
    for (int frame = 0; frame < 30; ++frame) {
        RoundTrip();
    }
    ASSERT_NE(snapshot(), nullptr) << "still playing without a controller";
    SetLevel(scene, 0.8f);
    RoundTrip();
    RoundTrip();
    EXPECT_FLOAT_EQ(snapshot()->GetParams().mVolume, 0.8f);

    CloseSoundScene(scene);
    ASSERT_TRUE(RoundTripUntil([&] { return mpMain->GetChannels().empty(); }));
    RoundTrip();
    EXPECT_EQ(mpMain->GetSceneSnapshotId(), -1);
    EXPECT_TRUE(mpMain->GetScheduler().GetEntries().empty());
}

} // namespace sound_scene_snapshot_test
