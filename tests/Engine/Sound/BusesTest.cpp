// The audio thread's buses, run in the test thread over the offline render: the trees built
// without and with a bus configuration and in event-system mode (with the bus reports the main
// thread gets), the bus messages by mode and index, the filter and reverb settings, names
// taken twice (refused with their subtree), fades on the stepped clock, and what the render
// hears of the bus volume and the master mute.
#include "Sound/Buses.h"

#include "SoundTestLocation.h"

#include "Core/Thread/Thread.h"
#include "PlatformClock.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/SoundHooks.h"
#include "Sound/SoundMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace buses_test {

using SoundSystemInternal::AudioThread;
using namespace sound_test;
using SoundBusSystem::BusDescription;
using SoundBusSystem::BusHolder;

// The in-memory location of the fixture is registered under this name, so the same string serves
// as the bank location in Begin and as the prefix of the sound names the tests create.
constexpr const char* kLocation = "<BusesTest>/";

// The reports of one buffer: bus infos in order, and the start-up report.
struct Reports {
    std::vector<SoundMessages::BusInfo> mBuses;
    // Tells whether mStartup was filled at all; without it mStartup holds just its defaults.
    bool mbStartup = false;
    // Starts true and is cleared by a bus info that comes after the start-up report, so it says
    // something only when mbStartup is true as well.
    bool mbStartupAfterBuses = true;
    SoundMessages::StartupReport mStartup;
};

// Takes one buffer from the queue and sorts its messages by type and size; anything else in the
// buffer is passed over. With nothing waiting the result is empty, with mbStartup false, which is
// why the tests assert mbStartup before they trust the rest.
Reports TakeReports(SoundMessageQueue& queue) {
    Reports reports;
    const SoundMessageBuffer* buffer = queue.Take();
    if (buffer == nullptr) {
        return reports;
    }
    const uint8_t* cursor = nullptr;
    uint64_t type = 0;
    uint64_t size = 0;
    while (buffer->NextMessage(cursor, type, size)) {
        if (type == SoundMessages::kBusInfo && size == sizeof(SoundMessages::BusInfo)) {
            SoundMessages::BusInfo info;
            // Copied out of the buffer rather than read through a cast pointer, so the payload's
            // alignment does not matter.
            std::memcpy(&info, cursor, sizeof(info));
            reports.mBuses.push_back(info);
            // Once false the flag stays false: a single bus info behind the start-up report is
            // enough to spoil the order, whatever follows.
            reports.mbStartupAfterBuses = reports.mbStartupAfterBuses && !reports.mbStartup;
        } else if (type == SoundMessages::kStartupReport && size == sizeof(SoundMessages::StartupReport)) {
            std::memcpy(&reports.mStartup, cursor, sizeof(reports.mStartup));
            reports.mbStartup = true;
        }
    }
    return reports;
}

// The cast is unchecked and holds only while the buses are low-level ones; in event-system mode
// the map holds EventSystemBus objects. A name that is not found stays null through the cast.
AudioThread::LowLevelBus* LowLevel(AudioThread& audio, const char* name) {
    return static_cast<AudioThread::LowLevelBus*>(audio.FindBus(Symbol(name)));
}

float GroupVolume(SoundCore::ChannelGroup* group) {
    // A value no test expects: a missing group, or a getVolume that writes nothing, then fails the
    // comparison instead of passing as silence or full volume.
    float volume = -1.0f;
    if (group != nullptr) {
        group->getVolume(&volume);
    }
    return volume;
}

float Cutoff(SoundCore::Dsp* dsp) {
    // Negative for the same reason as in GroupVolume; 0 would not do, because the filter test
    // expects a cutoff of 0 in one of its steps.
    float value = -1.0f;
    if (dsp != nullptr) {
        dsp->getParameterFloat(SoundCore::kFilterCutoff, &value);
    }
    return value;
}

// Builds a description with the given children and leaves its other settings at their defaults.
// Children are copied in, so a nested call such as Child({{"dialog", Child({{"chatter",
// Child()}})}}) gives an independent tree that can still be changed through its children map.
BusDescription Child(std::map<std::string, BusDescription> children = {}) {
    BusDescription description;
    for (auto& [name, child] : children) {
        description.children[String(name.c_str())] = child;
    }
    return description;
}

class BusesTest : public testing::Test {
protected:
    // Done once for the suite, before a test constructs an AudioThread.
    static void SetUpTestSuite() { Thread::InitializeRegistry(); }
    void SetUp() override {
        mLocation.Add("tone.wav", MakeWav(48000));
        // The strings bank is in place for all tests; the master bank is added by Begin when
        // event-system mode is wanted, so its presence and the location passed to Begin go
        // together.
        mLocation.Add(AudioThread::kMasterStringsBankName, Bank("", ""));
    }

    // Starts the audio thread's work: event-system mode when banks is not empty.
    void Begin(AudioThread& audio, const std::string& buses = "", bool banks = false) {
        // buses is used only together with banks: a caller may pass FiveBuses() with banks false
        // and still gets the low-level buses.
        if (banks) {
            mLocation.Add(AudioThread::kMasterBankName, Bank(buses, ""));
        }
        const Symbol location = banks ? Symbol(kLocation) : Symbol();
        // A failed ASSERT leaves this helper but not the test that called it, so tests that depend
        // on the mode check IsEventSystemMode themselves.
        ASSERT_TRUE(audio.Begin(location, location));
    }

    // Posts one message and runs the tick that handles it, so a caller can check the effect on the
    // next line. The order matters: the message has to be flushed to be visible to the tick, and
    // the wake event is set first so that Tick does not wait for it.
    void Command(AudioThread& audio, uint64_t type, const void* payload, uint64_t size) {
        audio.GetCommandQueue().Post(type, payload, size);
        ASSERT_TRUE(audio.GetCommandQueue().Flush());
        audio.GetWakeEvent()->Set();
        audio.Tick();
    }
    void SetBusVolume(AudioThread& audio, int32_t index, float volume) {
        SoundMessages::SetBusVolume message;
        message.mIndex = index;
        message.mVolume = volume;
        Command(audio, SoundMessages::kSetBusVolume, &message, sizeof(message));
    }
    void SetBusMute(AudioThread& audio, int32_t index, bool mute) {
        SoundMessages::SetBusMute message;
        message.mIndex = index;
        message.mbMute = mute ? 1 : 0;
        Command(audio, SoundMessages::kSetBusMute, &message, sizeof(message));
    }
    void SetBusProperty(AudioThread& audio, const char* bus, int32_t property, float value) {
        SoundMessages::SetBusProperty message;
        message.mBus = Symbol(bus);
        message.mProperty = property;
        message.mValue = value;
        Command(audio, SoundMessages::kSetBusProperty, &message, sizeof(message));
    }

    // Made anew for each test, so sounds and banks added by one test are not seen by the next.
    // Within a test they stay until removed, which the loops over several audio threads have to do
    // themselves.
    MemoryLocation mLocation{kLocation};
    // Shared by all audio threads of one test. Several tests never take their reports, so the
    // queue is set to grow instead of running full. As a fixture member it outlives the
    // AudioThread objects, which are locals of the test bodies and hold a pointer to it.
    SoundMessageQueue mReports{81920, false, SoundMessageQueue::Overflow::kGrow};
};

TEST_F(BusesTest, WithoutAConfigurationTheFiveBuiltInBusesHangUnderMaster) {
    AudioThread audio(&mReports);
    Begin(audio);
    const Reports reports = TakeReports(mReports);
    ASSERT_TRUE(reports.mbStartup);
    EXPECT_TRUE(reports.mbStartupAfterBuses) << "every bus is reported ahead of the start-up report";
    EXPECT_EQ(reports.mStartup.mbBusesFromResource, 0);
    ASSERT_EQ(reports.mBuses.size(), 5u);
    // The indexes run 0 master, 1 music, 2 voice, 3 ambient, 4 sfx. This is the numbering the
    // volume and mute messages use, and it is not the order in which the buses are built.
    const struct {
        const char* mpName;
        int32_t mIndex;
        const char* mpParent;
    } expected[] = {{"master", 0, ""},
                    {"music", 1, "master"},
                    {"voice", 2, "master"},
                    {"ambient", 3, "master"},
                    {"sfx", 4, "master"}};
    for (const auto& bus : expected) {
        SCOPED_TRACE(bus.mpName);
        AudioThread::Bus* built = audio.GetWellKnownBus(bus.mIndex);
        ASSERT_NE(built, nullptr);
        EXPECT_STREQ(built->mName.c_str(), bus.mpName);
        EXPECT_EQ(built->mIndex, bus.mIndex);
        EXPECT_EQ(audio.FindBus(Symbol(bus.mpName)), built);
        AudioThread::LowLevelBus* lowLevel = static_cast<AudioThread::LowLevelBus*>(built);
        EXPECT_NE(lowLevel->mpUserGroup, nullptr) << "a well-known bus has a user group";
        // Channels enter a well-known bus through its user group, while the configured gain and
        // the fades sit on mpGroup, so the two can change without overwriting each other.
        EXPECT_EQ(lowLevel->GetChannelGroup(), lowLevel->mpUserGroup);
        bool reported = false;
        for (const SoundMessages::BusInfo& info : reports.mBuses) {
            if (std::strcmp(info.mName, bus.mpName) == 0) {
                reported = true;
                EXPECT_EQ(info.mKey, Symbol(bus.mpName));
                // A bus without a parent reports a default Symbol; the empty string in the table
                // stands for that case.
                EXPECT_EQ(info.mParent, bus.mpParent[0] != '\0' ? Symbol(bus.mpParent) : Symbol());
                EXPECT_EQ(info.mIndex, bus.mIndex);
            }
        }
        EXPECT_TRUE(reported);
    }
    AudioThread::LowLevelBus* master = LowLevel(audio, "master");
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(master->mChildren.size(), 4u);
    // By index the same four would be 1, 4, 3, 2: the child list follows creation and must not be
    // read as an index order.
    const char* order[] = {"music", "sfx", "ambient", "voice"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(master->mChildren[i]->mName.c_str(), order[i]) << "children in creation order";
    }
    EXPECT_FALSE(audio.IsBusesFromResource());
    audio.End();
    EXPECT_TRUE(audio.GetBuses().empty());
}

TEST_F(BusesTest, AConfigurationBuildsItsTreeAndFillsInTheWellKnownBuses) {
    auto configuration = std::make_shared<BusHolder>();
    configuration->masterBus = Child({{"music", Child()}, {"dialog", Child({{"chatter", Child()}})}});
    // operator[] finds the entry made on the line above, so the gain is added to the dialog that
    // already holds chatter.
    configuration->masterBus.children[String("dialog")].fVolumedB = -6.0f;
    AudioThread audio(&mReports);
    // Has to come before Begin, which builds the buses and reports them.
    audio.SetBusConfiguration(configuration);
    Begin(audio);
    const Reports reports = TakeReports(mReports);
    ASSERT_TRUE(reports.mbStartup);
    EXPECT_EQ(reports.mStartup.mbBusesFromResource, 1);
    EXPECT_TRUE(audio.IsBusesFromResource());
    // master, music, dialog, chatter, then sfx, voice and ambient filled in.
    EXPECT_EQ(audio.GetBuses().size(), 7u);
    EXPECT_EQ(reports.mBuses.size(), 7u);
    // An index of -1 marks a bus that is not addressed by number. Voice and ambient keep their
    // index and user group although the configuration does not name them; sfx is filled in without
    // either.
    const struct {
        const char* mpName;
        int32_t mIndex;
        bool mbUserGroup;
        const char* mpParent;
    } cases[] = {
        {"master", 0, true, nullptr},     {"music", 1, true, "master"}, {"dialog", -1, false, "master"},
        {"chatter", -1, false, "dialog"}, {"sfx", -1, false, "master"}, {"voice", 2, true, "master"},
        {"ambient", 3, true, "master"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        AudioThread::LowLevelBus* bus = LowLevel(audio, c.mpName);
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->mIndex, c.mIndex) << "music is index 1 wherever it is built; a filled-in sfx is not";
        EXPECT_EQ(bus->mpUserGroup != nullptr, c.mbUserGroup);
        EXPECT_EQ(bus->mpParent, c.mpParent != nullptr ? LowLevel(audio, c.mpParent) : nullptr);
    }
    // The well-known lookup finds sfx although its mIndex is -1, so a bus's own mIndex cannot be
    // used to tell whether GetWellKnownBus returns it.
    EXPECT_EQ(audio.GetWellKnownBus(SoundMessages::kBusSfx), audio.FindBus(Symbol("sfx")));
    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.501. It is kept in mBaseGain and, with no fade
    // running and no other volume given, is also what the group plays at.
    EXPECT_NEAR(LowLevel(audio, "dialog")->mBaseGain, std::pow(10.0f, -0.3f), 1e-6f);
    EXPECT_NEAR(GroupVolume(LowLevel(audio, "dialog")->mpGroup), std::pow(10.0f, -0.3f), 1e-6f);
    audio.End();
}

TEST_F(BusesTest, ANameTakenTwiceIsRefusedWithItsSubtreeBeforeItIsAttached) {
    auto configuration = std::make_shared<BusHolder>();
    // "alpha" (built first, in name order) holds "beta"; master's own "beta" with its "gamma",
    // and a child named after its ancestor "master", are refused.
    configuration->masterBus = Child({{"alpha", Child({{"beta", Child()}})},
                                      {"beta", Child({{"gamma", Child()}})},
                                      {"echo", Child({{"master", Child({{"delta", Child()}})}})}});
    AudioThread audio(&mReports);
    audio.SetBusConfiguration(configuration);
    Begin(audio);
    // No accepted bus has the name gamma or delta, so finding either would mean that a refused
    // parent had still handed its children on.
    EXPECT_EQ(audio.FindBus(Symbol("gamma")), nullptr);
    EXPECT_EQ(audio.FindBus(Symbol("delta")), nullptr);
    AudioThread::LowLevelBus* master = LowLevel(audio, "master");
    AudioThread::LowLevelBus* alpha = LowLevel(audio, "alpha");
    AudioThread::LowLevelBus* beta = LowLevel(audio, "beta");
    AudioThread::LowLevelBus* echo = LowLevel(audio, "echo");
    ASSERT_NE(master, nullptr);
    ASSERT_NE(beta, nullptr);
    // Guards the root: if the nested "master" had been accepted in place of the first, it would
    // have echo as its parent.
    EXPECT_EQ(master->mpParent, nullptr);
    EXPECT_EQ(beta->mpParent, alpha);
    ASSERT_EQ(alpha->mChildren.size(), 1u);
    EXPECT_EQ(alpha->mChildren[0], beta);
    EXPECT_TRUE(echo->mChildren.empty());
    // Every child list points at buses of the map: nothing refers to a released bus.
    for (const auto& [key, held] : audio.GetBuses()) {
        for (AudioThread::LowLevelBus* child :
             static_cast<AudioThread::LowLevelBus*>(held.Get())->mChildren) {
            // The child is looked up by its name and compared by address, so a list entry that is
            // a second object under a taken name fails too.
            EXPECT_EQ(audio.FindBus(Symbol(child->mName.c_str())), child);
        }
    }
    std::vector<std::string> masterChildren;
    for (AudioThread::LowLevelBus* child : master->mChildren) {
        masterChildren.push_back(child->mName.c_str());
    }
    // The configured children come first, in name order, then the missing well-known buses as sfx,
    // voice, ambient after music. The refused beta leaves no gap in the list.
    EXPECT_EQ(masterChildren,
              (std::vector<std::string>{"alpha", "echo", "music", "sfx", "voice", "ambient"}));
    audio.End();
}

TEST_F(BusesTest, InEventSystemModeTheBanksBusesAreTheBusesAndSfxFallsBackToMaster) {
    // Master, music and one bus that is not well known. Voice, ambient and sfx are absent, so the
    // second round shows which lookups have a fallback.
    const std::string withoutSfx =
        BusJson("{3f1c0a52-0000-4000-8000-000000000001}", "bus:/", nullptr) + ", " +
        BusJson("{3f1c0a52-0000-4000-8000-000000000002}", "bus:/Music", "bus:/") + ", " +
        BusJson("{3f1c0a52-0000-4000-8000-000000000009}", "bus:/Other", "bus:/");
    for (const bool five : {true, false}) {
        SCOPED_TRACE(five);
        AudioThread audio(&mReports);
        Begin(audio, five ? FiveBuses() : withoutSfx, true);
        ASSERT_TRUE(audio.IsEventSystemMode());
        const Reports reports = TakeReports(mReports);
        EXPECT_EQ(reports.mBuses.size(), five ? 5u : 3u);
        EXPECT_EQ(audio.GetBuses().size(), five ? 5u : 3u);
        for (const SoundMessages::BusInfo& info : reports.mBuses) {
            // The key is the only way to match such a report to its bus, which the next line does.
            EXPECT_STREQ(info.mName, "") << "event-system buses have no name";
            EXPECT_NE(audio.FindBus(info.mKey), nullptr);
        }
        AudioThread::Bus* master = audio.GetWellKnownBus(SoundMessages::kBusMaster);
        ASSERT_NE(master, nullptr);
        EXPECT_NE(master->GetChannelGroup(), nullptr);
        // Both sides are booleans: with five buses sfx is a bus of its own, with three the lookup
        // gives master.
        EXPECT_EQ(audio.GetWellKnownBus(SoundMessages::kBusSfx) == master, !five);
        // Voice has no fallback, so callers of GetWellKnownBus must be ready for null in
        // event-system mode.
        EXPECT_EQ(audio.GetWellKnownBus(SoundMessages::kBusVoice) != nullptr, five);
        // A channel that names a bus path plays there; one naming none plays on sfx.
        EXPECT_EQ(audio.FindBusChannelGroup(Symbol("/Music"), Symbol()),
                  audio.GetWellKnownBus(SoundMessages::kBusMusic)->GetChannelGroup());
        // In the round without sfx this ends in master's group, because the expected side goes
        // through the same fallback.
        EXPECT_EQ(audio.FindBusChannelGroup(Symbol(), Symbol("tone.wav")),
                  audio.GetWellKnownBus(SoundMessages::kBusSfx)->GetChannelGroup());
        audio.End();
        // The next round adds a bank with the same name but other buses.
        mLocation.Remove(AudioThread::kMasterBankName);
    }
}

// The device release in event-system mode lets go of the banks' buses (and of every bank);
// the reacquire loads the master banks and the owners' banks again and the same buses follow
// them, with the user volume they had.
TEST_F(BusesTest, TheDeviceReleaseUnlocksTheBanksBusesAndTheReacquireFindsThemAgain) {
    mLocation.Add("scene.bank", Bank("", ""));
    AudioThread audio(&mReports);
    Begin(audio, FiveBuses(), true);
    ASSERT_TRUE(audio.IsEventSystemMode());
    const SoundLoaderKey bank{Symbol("scene.bank"), Symbol(kLocation), false};
    // The reference belongs to an owner, here "scene". It is not given up across the device
    // release, and it is what lets the reacquire load the bank again without being asked.
    audio.GetLoader().AddBankReference(bank, Symbol("scene"));
    // Adding the reference does not stand for the load: the bank is checked only after this
    // refresh.
    audio.GetLoader().RefreshBanks();
    ASSERT_TRUE(audio.GetLoader().IsBankLoaded(bank));
    // A first value, replaced by 0.5 while the device is released. The last check can then tell a
    // restored old volume from the latest one.
    SetBusVolume(audio, SoundMessages::kBusMusic, 0.25f);
    // Kept across the release and compared by address afterwards: in event-system mode the Bus
    // objects live on and only their studio handles come and go, so pointers to them stay valid.
    AudioThread::Bus* music = audio.GetWellKnownBus(SoundMessages::kBusMusic);
    ASSERT_NE(music->GetChannelGroup(), nullptr);

    ASSERT_TRUE(audio.ReleaseAudioDevice());
    EXPECT_EQ(audio.GetStudioSystem(), nullptr);
    EXPECT_EQ(audio.GetBuses().size(), 5u) << "event-system buses stay, without their handles";
    for (const auto& [key, bus] : audio.GetBuses()) {
        // The handle belongs to the studio system that has just been released; keeping it would
        // leave a dangling pointer for the next message.
        EXPECT_EQ(static_cast<AudioThread::EventSystemBus*>(bus.Get())->mpStudioBus, nullptr);
        EXPECT_EQ(bus->GetChannelGroup(), nullptr);
    }
    EXPECT_FALSE(audio.GetLoader().IsBankLoaded(bank));
    EXPECT_TRUE(InstallMemoryPool()) << "the layer's pool was given back";
    // Taken out again at once, so that the reacquire finds the place free for the layer's own
    // pool.
    RemoveMemoryPool();
    SetBusVolume(audio, SoundMessages::kBusMusic, 0.5f); // a message meanwhile finds no handle

    ASSERT_TRUE(audio.ReacquireAudioDevice());
    EXPECT_TRUE(audio.IsEventSystemMode());
    EXPECT_FALSE(audio.IsDeviceReleased());
    EXPECT_TRUE(audio.GetLoader().IsBankLoaded(bank)) << "the owners' banks are loaded again";
    EXPECT_EQ(audio.GetWellKnownBus(SoundMessages::kBusMusic), music);
    ASSERT_NE(music->GetChannelGroup(), nullptr);
    float volume = 0.0f;
    // Read from the new studio handle rather than from mUserVolume, so it shows that the stored
    // value was really sent to the device.
    ASSERT_EQ(static_cast<AudioThread::EventSystemBus*>(music)->mpStudioBus->getVolume(&volume),
              SoundCore::Result::Ok);
    EXPECT_FLOAT_EQ(volume, 0.5f) << "the user volume is applied again";
    audio.End();

    // A thread that ends while released leaves nothing behind either.
    AudioThread released(&mReports);
    Begin(released);
    ASSERT_TRUE(released.ReleaseAudioDevice());
    // Unlike the event-system buses above, so a pointer to a low-level bus must not be kept across
    // a device release.
    EXPECT_TRUE(released.GetBuses().empty()) << "low-level buses are destroyed";
    released.End();
    // End also clears the released state, so the object does not go on counting as released.
    EXPECT_FALSE(released.IsDeviceReleased());
    EXPECT_TRUE(InstallMemoryPool());
    RemoveMemoryPool();
}

TEST_F(BusesTest, BusVolumeAndMuteMessagesReachTheBusesTheModeAllows) {
    struct Case {
        const char* mpMode;
        int32_t mIndex;
        bool mbVolumeTaken;
    };
    // Which user volumes are taken depends on mode and index. The built-in tree takes all five;
    // with a configuration or with banks, master and music take theirs, while ambient and sfx stay
    // at 1. The mute is not restricted this way, which is checked for all cases below.
    const Case cases[] = {
        {"built-in", 0, true},       {"built-in", 1, true},       {"built-in", 2, true},
        {"built-in", 3, true},       {"built-in", 4, true},       {"configuration", 0, true},
        {"configuration", 1, true},  {"configuration", 2, false}, {"configuration", 3, false},
        {"configuration", 4, false}, {"event system", 0, true},   {"event system", 1, true},
        {"event system", 3, false},  {"event system", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mpMode) + " " + std::to_string(c.mIndex));
        AudioThread audio(&mReports);
        const std::string mode = c.mpMode;
        if (mode == "configuration") {
            auto configuration = std::make_shared<BusHolder>();
            // Here sfx is named by the configuration instead of being filled in, and still takes
            // no user volume.
            configuration->masterBus = Child({{"sfx", Child()}});
            audio.SetBusConfiguration(configuration);
        }
        Begin(audio, FiveBuses(), mode == "event system");
        AudioThread::Bus* bus = audio.GetWellKnownBus(c.mIndex);
        ASSERT_NE(bus, nullptr);
        // The user volume lives in a different place in each mode: in mUserVolume for event-system
        // buses, on the user group for low-level ones.
        auto userVolume = [&] {
            if (mode == "event system") {
                return static_cast<AudioThread::EventSystemBus*>(bus)->mUserVolume;
            }
            AudioThread::LowLevelBus* lowLevel = static_cast<AudioThread::LowLevelBus*>(bus);
            // A bus without a user group reads as 1, the same as a group nobody has changed, so
            // both ways of refusing a volume meet the same expectation.
            return lowLevel->mpUserGroup != nullptr ? GroupVolume(lowLevel->mpUserGroup) : 1.0f;
        };
        SetBusVolume(audio, c.mIndex, 0.25f);
        EXPECT_EQ(userVolume(), c.mbVolumeTaken ? 0.25f : 1.0f);
        SetBusMute(audio, c.mIndex, true);
        // mbMute is the flag the message sets, IsMuted the state that results from it; they are
        // checked separately because a bus can also be muted by the master mute.
        EXPECT_TRUE(bus->mbMute) << "the mute reaches every well-known bus";
        EXPECT_TRUE(bus->IsMuted());
        SetBusMute(audio, c.mIndex, false);
        EXPECT_FALSE(bus->IsMuted());
        audio.End();
        // Runs for all modes, also where Begin added no master bank, so that no case starts with
        // the bank of an earlier one.
        mLocation.Remove(AudioThread::kMasterBankName);
    }
    // Indexes outside the five do nothing.
    AudioThread audio(&mReports);
    Begin(audio);
    // One past the last index, 4.
    SetBusVolume(audio, 5, 0.5f);
    // -1 is also the mIndex of buses that are not well known, so it must not be taken as the
    // number of a bus.
    SetBusMute(audio, -1, true);
    for (int32_t i = 0; i < SoundMessages::kBusIndexCount; ++i) {
        EXPECT_FALSE(audio.GetWellKnownBus(i)->mbMute);
    }
    audio.End();
}

TEST_F(BusesTest, FilterAmountsScaleTheConfiguredCutoffs) {
    auto configuration = std::make_shared<BusHolder>();
    BusDescription filtered;
    filtered.bEnableLowPass = true;
    filtered.fLowPassFrequencyCutoff = 10000.0f;
    filtered.bEnableHighPass = true;
    filtered.fHighPassFrequencyCutoff = 200.0f;
    configuration->masterBus.children[String("filtered")] = filtered;
    AudioThread audio(&mReports);
    audio.SetBusConfiguration(configuration);
    Begin(audio);
    const Reports reports = TakeReports(mReports);
    AudioThread::LowLevelBus* bus = LowLevel(audio, "filtered");
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->HasLowPass());
    EXPECT_TRUE(bus->HasHighPass());
    EXPECT_FALSE(LowLevel(audio, "master")->HasLowPass());
    for (const SoundMessages::BusInfo& info : reports.mBuses) {
        const bool isFiltered = std::strcmp(info.mName, "filtered") == 0;
        EXPECT_EQ(info.mbHasLowPass, isFiltered ? 1 : 0) << info.mName;
        EXPECT_EQ(info.mbHasHighPass, isFiltered ? 1 : 0) << info.mName;
    }
    // The steps build on each other, and an amount for one filter leaves the other alone. The
    // low-pass cutoff is the configured one times the amount: 10000 x 0.5 = 5000. The high-pass
    // moves from 22000 down to the configured one: 22000 - (22000 - 200) x 0.5 = 11100. Amount 1
    // gives the configured cutoffs, and amount 0 closes either filter, at 0 Hz and at 22000 Hz.
    const struct {
        int32_t mProperty;
        float mAmount;
        float mLowPass;
        float mHighPass;
    } steps[] = {
        {0, 1.0f, 10000.0f, 200.0f}, // as built
        {SoundMessages::SetBusProperty::kLowPassAmount, 0.5f, 5000.0f, 200.0f},
        {SoundMessages::SetBusProperty::kHighPassAmount, 0.5f, 5000.0f, 11100.0f},
        {SoundMessages::SetBusProperty::kLowPassAmount, 0.0f, 0.0f, 11100.0f},
        {SoundMessages::SetBusProperty::kHighPassAmount, 0.0f, 0.0f, 22000.0f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mProperty);
        // Property 0 marks the first row, which sends nothing and checks the state the
        // configuration gave.
        if (step.mProperty != 0) {
            SetBusProperty(audio, "filtered", step.mProperty, step.mAmount);
        }
        EXPECT_FLOAT_EQ(Cutoff(bus->mpLowPass), step.mLowPass);
        EXPECT_FLOAT_EQ(Cutoff(bus->mpHighPass), step.mHighPass);
    }
    audio.End();
}

// What a looping 1 kHz square wave played into the named bus gives in the render: the RMS
// of a second block, after the first settled the filters.
float RenderedRms(AudioThread& audio, const char* bus, SoundCore::Sound* sound) {
    SoundCore::Channel channel;
    EXPECT_EQ(audio.GetCoreSystem()->playSound(sound, audio.FindBusChannelGroup(Symbol(bus), Symbol()), false,
                                               &channel),
              SoundCore::Result::Ok);
    // Two interleaved channels of 4096 frames.
    std::vector<float> out(4096 * 2, 0.0f);
    audio.GetCoreSystem()->render(out.data(), 4096);
    // Writes over the first block in the same buffer, so only the settled signal is measured.
    audio.GetCoreSystem()->render(out.data(), 4096);
    // Without this the looping sound would play on and add to the next measurement.
    channel.stop();
    double sum = 0.0;
    // Steps by two to take the first channel alone, hence the division by 4096 and not by the
    // buffer's size.
    for (size_t i = 0; i < out.size(); i += 2) {
        sum += double(out[i]) * out[i];
    }
    return static_cast<float>(std::sqrt(sum / 4096.0));
}

TEST_F(BusesTest, BusFiltersAreHeardOnTheBusAndTheBusesBelowIt) {
    auto configuration = std::make_shared<BusHolder>();
    // The child has no filter of its own, so what it loses must be lost in the parent.
    BusDescription lowPassed = Child({{"below", Child()}});
    lowPassed.bEnableLowPass = true;
    lowPassed.fLowPassFrequencyCutoff = 200.0f;
    BusDescription highPassed;
    highPassed.bEnableHighPass = true;
    highPassed.fHighPassFrequencyCutoff = 8000.0f;
    // Assignment copies the description, so the filter settings have to be complete before this
    // line.
    configuration->masterBus.children[String("lowpassed")] = lowPassed;
    configuration->masterBus.children[String("highpassed")] = highPassed;
    AudioThread audio(&mReports);
    audio.SetBusConfiguration(configuration);
    Begin(audio);
    SoundCore::Sound* sound = nullptr;
    ASSERT_EQ(audio.GetCoreSystem()->createSound(SoundName(kLocation, "tone.wav").c_str(),
                                                 SoundCore::kModeLoopNormal, &sound),
              SoundCore::Result::Ok);
    // sfx is filled in without filters and serves as the 0 dB reference for the measurements that
    // follow.
    const float plain = RenderedRms(audio, "sfx", sound);
    ASSERT_GT(plain, 0.1f);
    // The floor of 1e-9 keeps a silent render from taking the logarithm of 0.
    const auto db = [&](float rms) { return 20.0f * std::log10(std::max(rms, 1e-9f) / plain); };
    EXPECT_LT(db(RenderedRms(audio, "lowpassed", sound)), -20.0f) << "1 kHz through a 200 Hz low-pass";
    EXPECT_LT(db(RenderedRms(audio, "below", sound)), -20.0f)
        << "a child bus mixes through its parent's filter";
    EXPECT_LT(db(RenderedRms(audio, "highpassed", sound)), -10.0f) << "1 kHz through an 8 kHz high-pass";
    // An amount of 100 moves the 200 Hz cutoff to 20 kHz: the tone comes back.
    SetBusProperty(audio, "lowpassed", SoundMessages::SetBusProperty::kLowPassAmount, 100.0f);
    EXPECT_NEAR(db(RenderedRms(audio, "lowpassed", sound)), 0.0f, 1.0f)
        << "a 20 kHz low-pass lets it through";
    SetBusProperty(audio, "highpassed", SoundMessages::SetBusProperty::kHighPassAmount, 0.0f);
    EXPECT_LT(db(RenderedRms(audio, "highpassed", sound)), -15.0f)
        << "amount 0 closes the high-pass at 22 kHz";
    sound->release();
    audio.End();
}

TEST_F(BusesTest, ReverbScaleSilencesASubtreeAndComesBackToEachBusOwnScale) {
    auto configuration = std::make_shared<BusHolder>();
    BusDescription parent = Child({{"child", Child()}});
    parent.fReverbWetLeveldB = -6.0f;
    // Set on the local description before it is copied into the tree on the next line; a later
    // change here would not reach the configuration.
    parent.children[String("child")].fReverbWetLeveldB = -6.0f;
    configuration->masterBus.children[String("parent")] = parent;
    AudioThread audio(&mReports);
    audio.SetBusConfiguration(configuration);
    Begin(audio);
    AudioThread::LowLevelBus* outer = LowLevel(audio, "parent");
    AudioThread::LowLevelBus* inner = LowLevel(audio, "child");
    ASSERT_NE(inner, nullptr);
    // -6 dB on the parent and -6 dB on the child give -12 dB, a gain of about 0.251.
    EXPECT_NEAR(inner->GetReverbWetGain(), std::pow(10.0f, -12.0f / 20.0f), 1e-6f)
        << "levels add along the path";
    // The effective scale is the bus's own scale times those above it. The child keeps its own 0.5
    // while the parent is at 0, so parent 1 brings back 0.5 and parent 2 gives 2 x 0.5 = 1. An
    // unknown bus changes nothing, so the last row repeats the values before it.
    const struct {
        const char* mpBus;
        float mScale;
        float mOuter;
        float mInner;
    } steps[] = {
        {"child", 0.5f, 1.0f, 0.5f},  {"parent", 0.0f, 0.0f, 0.0f},  {"parent", 1.0f, 1.0f, 0.5f},
        {"parent", 2.0f, 2.0f, 1.0f}, {"unknown", 0.0f, 2.0f, 1.0f},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.mpBus) + " " + std::to_string(step.mScale));
        SetBusProperty(audio, step.mpBus, SoundMessages::SetBusProperty::kReverbWetScale, step.mScale);
        EXPECT_FLOAT_EQ(outer->mEffectiveReverbWetScale, step.mOuter);
        EXPECT_FLOAT_EQ(inner->mEffectiveReverbWetScale, step.mInner);
    }
    EXPECT_FALSE(audio.IsReverbScaleChanged()) << "the tick clears the change after the channels saw it";
    audio.End();
}

TEST_F(BusesTest, ALongBusNameReachesTheMainThreadCutTo31Characters) {
    const std::string name = "a_bus_name_that_runs_well_past_thirty_one";
    auto configuration = std::make_shared<BusHolder>();
    configuration->masterBus.children[String(name.c_str())] = BusDescription();
    AudioThread audio(&mReports);
    audio.SetBusConfiguration(configuration);
    Begin(audio);
    bool found = false;
    // The loop binds to a member of the returned Reports, which keeps the whole temporary alive
    // until the loop ends.
    for (const SoundMessages::BusInfo& info : TakeReports(mReports).mBuses) {
        if (info.mKey == Symbol(name.c_str())) {
            found = true;
            // The key is made from the full name, so two long names with the same first 31
            // characters still differ by key; mName is not fit for looking a bus up.
            EXPECT_EQ(std::string(info.mName), name.substr(0, 31));
            EXPECT_EQ(info.mParent, Symbol("master"));
        }
    }
    EXPECT_TRUE(found);
    audio.End();
}

// A clock that moves only when told.
class SteppedClock final : public PlatformClock {
public:
    // One tick is a microsecond, as GetCounterFrequency says, so dividing by 1000 gives
    // milliseconds that agree with the counter.
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(mTicks / 1000); }
    uint64_t GetCounter() override { return mTicks; }
    uint64_t GetCounterFrequency() override { return 1000000; }
    uint64_t mTicks = 1000000;
};

TEST_F(BusesTest, AFadeMovesTheBusVolumeWithTheClock) {
    SteppedClock clock;
    // Installed before the audio thread exists, so that it never sees the real clock.
    PlatformSetClock(&clock);
    AudioThread audio(&mReports);
    Begin(audio);
    AudioThread::LowLevelBus* sfx = LowLevel(audio, "sfx");
    sfx->SetVolume(0.5f);
    sfx->StartFade(-20.0f, 1.0f);
    // Starts the bus's time at the clock's present value; the first tick then measures 0 elapsed
    // and the fade begins at exactly 0 dB.
    sfx->mLastTick = clock.mTicks;
    // The fade is linear in dB: of 1 second to -20 dB, 0.5 s gives -10 and another 0.25 s gives
    // -15. The next full second would overshoot and is held at -20, and a further one changes
    // nothing.
    const struct {
        uint64_t mAdvanceUs;
        float mFadeDb;
    } steps[] = {{0, 0.0f}, {500000, -10.0f}, {250000, -15.0f}, {1000000, -20.0f}, {1000000, -20.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mAdvanceUs);
        clock.mTicks += step.mAdvanceUs;
        audio.Tick(); // buses update once per tick in low-level mode
        EXPECT_NEAR(sfx->GetFadeDb(), step.mFadeDb, 1e-4f);
        EXPECT_NEAR(sfx->GetVolume(), 0.5f, 1e-5f) << "the given volume survives the fade";
        // Volume and fade multiply on the group: at -10 dB it is 0.5 x 0.316, about 0.158.
        EXPECT_NEAR(GroupVolume(sfx->mpGroup), 0.5f * std::pow(10.0f, step.mFadeDb / 20.0f), 1e-5f);
    }
    sfx->StartFade(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(sfx->mFadeDuration, 0.001f) << "a fade lasts at least a millisecond";
    audio.End();
    // The clock is a local of this test, so the global pointer to it must be gone before it is
    // destroyed, and after End, which may still use it.
    PlatformSetClock(nullptr);
}

// The definition holds cuts and a fade time but no weight: that belongs to the entry made by
// AddBusModifier and can change later without touching the definition.
Ptr<SoundBusModifierDefinition> Modifier(std::map<std::string, float> volumesdB, float fadeTime) {
    Ptr<SoundBusModifierDefinition> definition(new SoundBusModifierDefinition());
    for (const auto& [bus, db] : volumesdB) {
        definition->mVolumesdB[Symbol(bus.c_str())] = db;
    }
    definition->mFadeTime = fadeTime;
    return definition;
}

TEST_F(BusesTest, BusVolumeModifiersFadeEachBusToItsStrongestCut) {
    SteppedClock clock;
    PlatformSetClock(&clock);
    AudioThread audio(&mReports);
    Begin(audio);
    // Brings all buses to the stepped clock, so that the first tick moves no fade forward.
    for (const auto& [key, bus] : audio.GetBuses()) {
        static_cast<AudioThread::LowLevelBus*>(bus.Get())->mLastTick = clock.mTicks;
    }
    AudioThread::LowLevelBus* music = LowLevel(audio, "music");
    AudioThread::LowLevelBus* sfx = LowLevel(audio, "sfx");
    const auto tick = [&] {
        audio.GetWakeEvent()->Set(); // no wait for the wake event
        audio.Tick();
    };
    // Weak -6 dB x 1.0 and -12 dB x 0.5 on music: equal cuts, the lower id keeps the bus.
    const int32_t first = audio.AddBusModifier(Modifier({{"music", -6.0f}}, 2.0f), 1.0f);
    // -12 x 0.5 = -6 dB ties with the first entry. "nobus" matches no bus and must be passed over,
    // although its cut is the deepest.
    const int32_t second = audio.AddBusModifier(Modifier({{"music", -12.0f}, {"nobus", -40.0f}}, 0.5f), 0.5f);
    EXPECT_EQ(audio.AddBusModifier(Ptr<SoundBusModifierDefinition>(), 1.0f), -1) << "no definition, no entry";
    tick();
    EXPECT_EQ(music->mModifierId, first);
    EXPECT_FLOAT_EQ(music->mFadeTo, -6.0f);
    EXPECT_FLOAT_EQ(music->mFadeDuration, 2.0f) << "a new entry fades over its own time";
    EXPECT_EQ(sfx->mModifierId, -1) << "buses no entry names keep their level";
    clock.mTicks += 1000000;
    tick();
    // One of the first entry's two seconds has passed, so half of -6 dB is reached.
    EXPECT_NEAR(music->GetFadeDb(), -3.0f, 1e-4f);
    EXPECT_NEAR(GroupVolume(music->mpGroup), std::pow(10.0f, -3.0f / 20.0f), 1e-5f) << "the fade is heard";

    struct Step {
        const char* mpName;
        // A plain function pointer, so the lambdas in the table can capture nothing: the ids come
        // in as arguments, and third as a pointer because the first step creates the entry that
        // later steps change.
        void (*mChange)(AudioThread&, int32_t first, int32_t second, int32_t* third);
        int32_t mEntry; // 0 none, 1 first, 2 second, 3 third
        float mTo;
        float mDuration;
    };
    int32_t third = -1;
    // Cut times weight decides, step by step. The third entry wins with -20 x 1, then drops to -20
    // x 0.1 = -2 and first's -6 wins. Raising first's weight to 1.5 keeps the same winner, so the
    // running target stays -6 and is not moved to -9. With first gone second's -6 wins over -2,
    // and with none left the target is 0. The clock stands still throughout, so targets and
    // durations are checked, not levels.
    const Step steps[] = {
        {"a stronger cut comes in and takes over over its time",
         [](AudioThread& a, int32_t, int32_t, int32_t* t) {
             *t = a.AddBusModifier(Modifier({{"music", -20.0f}, {"sfx", -10.0f}}, 0.5f), 1.0f);
         },
         3, -20.0f, 0.5f},
        {"a weight change lets the weaker entry win, at once",
         [](AudioThread& a, int32_t, int32_t, int32_t* t) { a.SetBusModifierWeight(*t, 0.1f); }, 1, -6.0f,
         0.001f},
        {"a weight change that keeps the same entry starts no fade",
         [](AudioThread& a, int32_t f, int32_t, int32_t*) { a.SetBusModifierWeight(f, 1.5f); }, 1, -6.0f,
         0.001f},
        {"the entry's removal hands the bus over the removed entry's time",
         [](AudioThread& a, int32_t f, int32_t, int32_t*) { a.RemoveBusModifier(f); }, 2, -6.0f, 2.0f},
        {"the last entry's removal fades back to 0 dB over its time",
         [](AudioThread& a, int32_t, int32_t s, int32_t* t) {
             // Both entries go before the next tick, so music passes straight to no entry instead
             // of first falling to the third.
             a.RemoveBusModifier(s);
             a.RemoveBusModifier(*t);
         },
         0, 0.0f, 0.5f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        step.mChange(audio, first, second, &third);
        tick();
        // Rebuilt for each step because third has its id only after the first one.
        const int32_t ids[] = {-1, first, second, third};
        EXPECT_EQ(music->mModifierId, ids[step.mEntry]);
        EXPECT_FLOAT_EQ(music->mFadeTo, step.mTo);
        EXPECT_FLOAT_EQ(music->mFadeDuration, step.mDuration);
    }
    EXPECT_EQ(sfx->mModifierId, -1) << "the third entry went, sfx fades back too";
    EXPECT_FLOAT_EQ(sfx->mFadeTo, 0.0f);
    EXPECT_EQ(audio.GetBusModifierCount(), 0u) << "removed entries are dropped";
    // More than the 0.5 s of the last fade, so music must be fully back at 1.
    clock.mTicks += 1000000;
    tick();
    EXPECT_NEAR(GroupVolume(music->mpGroup), 1.0f, 1e-5f);
    audio.End();
    PlatformSetClock(nullptr);
}

// Renders the given number of frames and returns the highest absolute sample over both channels.
// Every call moves the playing sounds on, so calls can also be made just to let time pass.
float RenderPeak(AudioThread& audio, uint32_t frames) {
    std::vector<float> out(frames * 2, 0.0f);
    audio.GetCoreSystem()->render(out.data(), frames);
    float peak = 0.0f;
    for (float v : out) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

// A master-bank reload that finds the banks gone leaves event-system mode: the banks' buses
// give way to the engine's own low-level buses, which the low-level tick and messages expect.
TEST_F(BusesTest, AReloadWithoutTheMasterBanksBuildsTheEnginesOwnBuses) {
    AudioThread audio(&mReports);
    Begin(audio, FiveBuses(), true);
    ASSERT_TRUE(audio.IsEventSystemMode());
    // Takes away the reports of the first start, so the count of five further down covers only the
    // buses built by the reload.
    TakeReports(mReports);
    // Must come before the reload: the missing master bank is what makes it leave event-system
    // mode.
    mLocation.Remove(AudioThread::kMasterBankName);

    audio.ReloadMasterBanks();
    ASSERT_FALSE(audio.IsEventSystemMode());
    ASSERT_EQ(audio.GetBuses().size(), 5u);
    for (const auto& [key, bus] : audio.GetBuses()) {
        // A checked cast, because the point is the real type; the static_cast in LowLevel would
        // accept a leftover event-system bus without notice.
        EXPECT_NE(dynamic_cast<AudioThread::LowLevelBus*>(bus.Get()), nullptr);
        EXPECT_NE(bus->GetChannelGroup(), nullptr);
    }
    // The low-level tick reaches them as low-level buses, and the new buses are reported.
    audio.AddBusModifier(Modifier({{"music", -6.0f}}, 0.0f), 1.0f);
    audio.Tick();
    EXPECT_EQ(TakeReports(mReports).mBuses.size(), 5u);
    // The target is -6 x 1 = -6 dB, set by the tick; it shows that modifiers work on the rebuilt
    // buses.
    EXPECT_FLOAT_EQ(LowLevel(audio, "music")->mFadeTo, -6.0f);
    audio.End();
}

TEST_F(BusesTest, TheRenderHearsTheBusVolumeAndTheMasterMute) {
    AudioThread audio(&mReports);
    Begin(audio);
    SoundCore::System* core = audio.GetCoreSystem();
    SoundCore::Sound* sound = nullptr;
    ASSERT_EQ(core->createSound(SoundName(kLocation, "tone.wav").c_str(), SoundCore::kModeLoopNormal, &sound),
              SoundCore::Result::Ok);
    SoundCore::Channel channel;
    ASSERT_EQ(
        core->playSound(sound, audio.FindBusChannelGroup(Symbol(), Symbol("tone.wav")), false, &channel),
        SoundCore::Result::Ok);
    // Rendered and thrown away so that the measurement does not include the start; the same is
    // done after the volume change and after the mute.
    RenderPeak(audio, 1024);
    const float full = RenderPeak(audio, 2048);
    ASSERT_GT(full, 0.1f);
    SetBusVolume(audio, SoundMessages::kBusSfx, 0.5f);
    RenderPeak(audio, 1024);
    // Relative to the measured peak, so the test does not depend on the level of the tone; 1
    // percent is allowed.
    EXPECT_NEAR(RenderPeak(audio, 2048), full * 0.5f, full * 0.01f);
    SoundMessages::Switch mute;
    mute.mbOn = 1;
    // The master mute travels through the request queue, not the command queue, so the Command
    // helper does not serve here; the sequence of post, flush, wake and tick is the same.
    audio.GetRequestQueue().Post(SoundMessages::kSetMasterMute, &mute, sizeof(mute));
    ASSERT_TRUE(audio.GetRequestQueue().Flush());
    audio.GetWakeEvent()->Set();
    audio.Tick();
    // Held in a flag of its own, apart from mbMute, so the master mute and a bus mute can be set
    // and cleared without losing each other.
    EXPECT_TRUE(audio.GetWellKnownBus(SoundMessages::kBusMaster)->mbMasterMute);
    EXPECT_FALSE(audio.GetWellKnownBus(SoundMessages::kBusSfx)->IsMuted()) << "only the master bus takes it";
    RenderPeak(audio, 1024);
    // Exactly 0 is expected, not merely quiet: the sound still plays into sfx, which itself is not
    // muted.
    EXPECT_EQ(RenderPeak(audio, 2048), 0.0f) << "muting master silences what plays below it";
    sound->release();
    audio.End();
}

} // namespace buses_test
