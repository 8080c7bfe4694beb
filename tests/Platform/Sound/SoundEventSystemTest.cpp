// Banks read from descriptions (and refused whole when malformed), lookups by path and GUID, a
// chain of as many buses as a bank holds, and event instances rendered offline: snapshots on
// bus levels, sustain regions left by cue or "Stop Trigger", programmer instruments,
// parameter-gated instruments.
#include "SoundBankReader.h"
#include "SoundEvents.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sound_event_system_test {

using namespace sound_test;
using SoundCore::Result;
using SoundEvents::PlaybackState;

// The bank that SetUp loads for each test, so the numbers asserted below come from here. It is a
// raw string literal in JSON, and its instruments name files that SetUp registers in memory:
// tone.wav is 1 s of 1000 Hz and low.wav is 1 s of 250 Hz. Changing a path, GUID, range or sustain
// time here changes what several tests expect.
constexpr const char* kMasterBank = R"({
  "format": "engine-sound-bank", "version": 1,
  "buses": [
    {"id": "{00000001-0000-0000-0000-000000000000}", "path": "bus:/"},
    {"id": "{00000002-0000-0000-0000-000000000000}", "path": "bus:/Music", "parent": "bus:/"},
    {"id": "{00000003-0000-0000-0000-000000000000}", "path": "bus:/Voice", "parent": "bus:/", "volume_db": 0}
  ],
  "events": [
    {"id": "{0000000a-0000-0000-0000-00000000000a}", "path": "event:/Music/Theme", "bus": "bus:/Music",
     "user_properties": {"IgnorePlayerOrigin": true, "Count": 3, "Gain": 0.5, "Tag": "loud"},
     "parameters": [{"name": "Stop Trigger", "min": 0, "max": 1}, {"name": "Near", "kind": "distance", "min": 0, "max": 50}],
     "instruments": [{"file": "tone.wav", "start": 0.0}]},
    {"id": "{0000000b-0000-0000-0000-00000000000b}", "path": "event:/Held", "bus": "bus:/Music",
     "parameters": [{"name": "Stop Trigger", "min": 0, "max": 1}],
     "instruments": [{"file": "tone.wav", "start": 0.0}], "sustain": {"start": 0.25, "end": 0.5}},
    {"id": "{0000000c-0000-0000-0000-00000000000c}", "path": "event:/Langs/Line", "bus": "bus:/Voice",
     "parameters": [{"name": "UserLanguageInt", "min": 0, "max": 10}],
     "instruments": [{"file": "tone.wav", "start": 0.0, "parameter": "UserLanguageInt", "min": 1, "max": 1},
                     {"file": "low.wav", "start": 0.0, "parameter": "UserLanguageInt", "min": 2, "max": 2}]},
    {"id": "{0000000d-0000-0000-0000-00000000000d}", "path": "event:/Dialog", "bus": "bus:/Voice",
     "programmer": {"name": "Line", "start": 0.0}}
  ],
  "snapshots": [
    {"id": "{000000f0-0000-0000-0000-0000000000f0}", "path": "snapshot:/Quiet",
     "buses": [{"bus": "bus:/Music", "volume_db": -6}]}
  ],
  "audio_table": {"line_001": "tone.wav"}
})";

// Gives each test its own event system over in-memory files, with no audio device. A test gets an
// instance from Start, starts it, pulls samples through Render and measures them, so sound time
// moves by the frames asked for and not by the clock.
class SoundEventSystem : public testing::Test {
protected:
    // The order matters: the file hooks go in before initialize, and the bank's text is registered
    // before loadBankFile asks for it. With kInitNoOutput the samples come from the explicit
    // render calls. A failed ASSERT here makes gtest skip the test body, though TearDown still
    // runs.
    void SetUp() override {
        ASSERT_EQ(SoundEvents::System::create(&mpSystem), Result::Ok);
        mpSystem->getCoreSystem(&mpCore);
        const SoundCore::FileHooks hooks = mFiles.Hooks();
        mpCore->setFileSystem(&hooks);
        ASSERT_EQ(mpSystem->initialize(256, 0, SoundCore::System::kInitNoOutput, 1024), Result::Ok);
        mFiles.Add("tone.wav", MakeWavFloat(48000, 1, Sine(1000.0, 48000, 48000)));
        mFiles.Add("low.wav", MakeWavFloat(48000, 1, Sine(250.0, 48000, 48000)));
        AddText("Master Bank.bank", kMasterBank);
        ASSERT_EQ(mpSystem->loadBankFile("Master Bank.bank", 0, &mpBank), Result::Ok);
    }
    void TearDown() override { mpSystem->release(); }
    // Stores the characters without a terminating zero, so a reader has to go by the file's size.
    // The malformed-bank test adds the same name again and again and relies on the newest text
    // being the one read.
    void AddText(const std::string& name, const std::string& text) {
        mFiles.Add(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Returns a created instance that is not yet playing, despite the name. Callers set parameters
    // or a callback first where these must be in place at time zero, and then call start()
    // themselves.
    SoundEvents::EventInstance* Start(const char* path) {
        SoundEvents::EventDescription* description = nullptr;
        EXPECT_EQ(mpSystem->getEvent(path, &description), Result::Ok) << path;
        SoundEvents::EventInstance* instance = nullptr;
        EXPECT_EQ(description->createInstance(&instance), Result::Ok);
        return instance;
    }
    // Returns interleaved stereo, two floats per frame, so frame n of channel 0 sits at index 2 *
    // n. update() runs once, before the samples are made, however long the request is. Something
    // that happens during a render may therefore show in the playback state only after another
    // Render, which is why some tests end with a short extra one.
    std::vector<float> Render(uint32_t frames) {
        std::vector<float> out(frames * 2);
        mpSystem->update();
        EXPECT_EQ(mpCore->render(out.data(), frames), Result::Ok);
        return out;
    }
    // Outlives the event system's use of it: TearDown releases the system before the fixture's
    // members are destroyed.
    MemoryFiles mFiles;
    SoundEvents::System* mpSystem = nullptr;
    SoundCore::System* mpCore = nullptr;
    SoundEvents::Bank* mpBank = nullptr;
};

TEST_F(SoundEventSystem, BankDescribesEventsBusesAndTheAudioTable) {
    int32_t count = 0;
    mpBank->getEventCount(&count);
    // Four events and one snapshot: a snapshot counts as an event here.
    EXPECT_EQ(count, 5);
    mpBank->getBusCount(&count);
    EXPECT_EQ(count, 3);
    SoundEvents::Guid id;
    // Upper-case hex digits are accepted although the bank spells them in lower case; FormatGuid
    // below gives lower case back.
    ASSERT_TRUE(SoundEvents::ParseGuid("{0000000A-0000-0000-0000-00000000000A}", &id));
    SoundEvents::EventDescription* theme = nullptr;
    ASSERT_EQ(mpSystem->getEventByID(&id, &theme), Result::Ok);
    int32_t retrieved = 0;
    // The first call, with no buffer, only asks for the size. That size has to include the
    // terminating zero, since the second call fills a vector of exactly this length and the result
    // is read as a C string: the 18 characters of the path need 19.
    ASSERT_EQ(mpSystem->lookupPath(&id, nullptr, 0, &retrieved), Result::Ok);
    std::vector<char> path(static_cast<size_t>(retrieved));
    ASSERT_EQ(mpSystem->lookupPath(&id, path.data(), retrieved, &retrieved), Result::Ok);
    EXPECT_STREQ(path.data(), "event:/Music/Theme");
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminating zero.
    char text[39];
    SoundEvents::FormatGuid(id, text);
    EXPECT_STREQ(text, "{0000000a-0000-0000-0000-00000000000a}");

    // The form of the JSON value picks the type: true is Boolean, 3 is Integer and 0.5 is Float.
    // mType tells which value field to read. The one object is reused for every query.
    SoundEvents::UserProperty property;
    ASSERT_EQ(theme->getUserProperty("IgnorePlayerOrigin", &property), Result::Ok);
    EXPECT_EQ(property.mType, SoundEvents::UserPropertyType::Boolean);
    EXPECT_TRUE(property.mBoolValue);
    ASSERT_EQ(theme->getUserProperty("Count", &property), Result::Ok);
    EXPECT_EQ(property.mType, SoundEvents::UserPropertyType::Integer);
    EXPECT_EQ(property.mIntValue, 3);
    ASSERT_EQ(theme->getUserProperty("Gain", &property), Result::Ok);
    EXPECT_EQ(property.mType, SoundEvents::UserPropertyType::Float);
    EXPECT_FLOAT_EQ(property.mFloatValue, 0.5f);
    ASSERT_EQ(theme->getUserProperty("Tag", &property), Result::Ok);
    EXPECT_STREQ(property.mStringValue, "loud");
    EXPECT_EQ(theme->getUserProperty("Missing", &property), Result::NotFound);

    SoundEvents::ParameterDescription parameter;
    ASSERT_EQ(theme->getParameter("Near", &parameter), Result::Ok);
    EXPECT_EQ(parameter.mType, SoundEvents::ParameterType::Distance);
    EXPECT_EQ(parameter.mMaximum, 50.0f);
    int32_t length = 0;
    ASSERT_EQ(theme->getLength(&length), Result::Ok);
    // In milliseconds: 48000 frames at 48000 Hz, starting at 0.0.
    EXPECT_EQ(length, 1000);
    // The four expected answers alternate between true and false, so a call that left the flag
    // untouched would fail its check. Theme has a "Stop Trigger" parameter but no sustain region,
    // and hasCue is false for it: the region makes the cue, not the parameter.
    bool flag = false;
    theme->isOneshot(&flag);
    EXPECT_TRUE(flag);
    theme->hasCue(&flag);
    EXPECT_FALSE(flag);
    SoundEvents::EventDescription* held = nullptr;
    mpSystem->getEvent("event:/Held", &held);
    held->hasCue(&flag);
    EXPECT_TRUE(flag);
    held->isOneshot(&flag);
    EXPECT_FALSE(flag);

    SoundEvents::Bus* music = nullptr;
    ASSERT_TRUE(SoundEvents::ParseGuid("{00000002-0000-0000-0000-000000000000}", &id));
    ASSERT_EQ(mpSystem->getBusByID(&id, &music), Result::Ok);
    ASSERT_EQ(music->getPath(text, sizeof(text), nullptr), Result::Ok);
    EXPECT_STREQ(text, "bus:/Music");
    SoundEvents::SoundInfo info;
    // The key of the audio table is looked up and the file it maps to comes back as the name.
    ASSERT_EQ(mpSystem->getSoundInfo("line_001", &info), Result::Ok);
    EXPECT_STREQ(info.mName, "tone.wav");
    EXPECT_EQ(mpSystem->getSoundInfo("line_002", &info), Result::NotFound);
}

TEST_F(SoundEventSystem, MalformedBanksFailWholeAsBadFiles) {
    // Ends in a comma, so a case that uses it has to supply at least one more member and the
    // closing brace.
    const std::string head = R"({"format": "engine-sound-bank", "version": 1, )";
    const std::string longText(2000, 'x');
    // Each text is meant to have a single fault, so that no other rule can cause the refusal. The
    // duplicate GUID is shared by a bus and an event, which shows that GUIDs are unique across
    // kinds within a bank. The bad GUID has 7 digits in its first group instead of 8, 1e999 is
    // beyond the range of a double, and the 100 nested brackets are balanced so that only their
    // depth is wrong.
    const struct {
        const char* mName;
        std::string mText;
    } cases[] = {
        {"bad JSON", head + R"("events": [)"},
        {"not an object", "[1, 2]"},
        {"wrong tag", R"({"format": "other", "version": 1})"},
        {"wrong version", R"({"format": "engine-sound-bank", "version": 2})"},
        {"duplicate GUID",
         head +
             R"("buses": [{"id": "{00000009-0000-0000-0000-000000000000}", "path": "bus:/X", "parent": "bus:/"}],
                   "events": [{"id": "{00000009-0000-0000-0000-000000000000}", "path": "event:/A"}]})"},
        {"unprefixed event path",
         head + R"("events": [{"id": "{00000019-0000-0000-0000-000000000000}", "path": "/A"}]})"},
        {"unprefixed bus path",
         head +
             R"("buses": [{"id": "{00000019-0000-0000-0000-000000000000}", "path": "Music", "parent": "bus:/"}]})"},
        {"missing parent bus",
         head +
             R"("buses": [{"id": "{00000019-0000-0000-0000-000000000000}", "path": "bus:/A", "parent": "bus:/Nowhere"}]})"},
        {"non-finite number",
         head +
             R"("events": [{"id": "{00000019-0000-0000-0000-000000000000}", "path": "event:/A", "min_distance": 1e999}]})"},
        {"oversized field",
         head + R"("events": [{"id": "{00000019-0000-0000-0000-000000000000}", "path": "event:/)" + longText +
             R"("}]})"},
        {"bad GUID",
         head + R"("events": [{"id": "{0000001-0000-0000-0000-000000000000}", "path": "event:/A"}]})"},
        {"nested too deeply", head + R"("x": )" + std::string(100, '[') + std::string(100, ']') + "}"},
        {"empty sustain",
         head +
             R"("events": [{"id": "{00000019-0000-0000-0000-000000000000}", "path": "event:/A", "sustain": {"start": 1, "end": 1}}]})"},
    };
    for (const auto& c : cases) {
        AddText("bad.bank", c.mText);
        // A non-null marker that is never dereferenced: the null check below then proves that the
        // failed load wrote the output.
        SoundEvents::Bank* bank = reinterpret_cast<SoundEvents::Bank*>(1);
        EXPECT_EQ(mpSystem->loadBankFile("bad.bank", 0, &bank), Result::BadFile) << c.mName;
        EXPECT_EQ(bank, nullptr) << c.mName;
        // Cleared for each case, so a non-zero first character must come from this call.
        char reason[160] = {};
        ASSERT_EQ(mpSystem->getLastBankLoadError(reason, sizeof(reason)), Result::Ok);
        EXPECT_NE(reason[0], 0) << c.mName << ": the refusal says why";
        int32_t count = 0;
        mpSystem->getBankCount(&count);
        // The one bank is the master bank from SetUp.
        EXPECT_EQ(count, 1) << c.mName;
        // Most of the cases with an event name it event:/A, so finding it would mean that part of
        // a refused bank had stayed behind.
        SoundEvents::EventDescription* event = nullptr;
        EXPECT_EQ(mpSystem->getEvent("event:/A", &event), Result::NotFound) << c.mName;
    }
    // A file that cannot be found has its own result and reason, apart from a file that was read
    // and refused.
    SoundEvents::Bank* bank = nullptr;
    EXPECT_EQ(mpSystem->loadBankFile("missing.bank", 0, &bank), Result::FileNotFound);
    char reason[160] = {};
    mpSystem->getLastBankLoadError(reason, sizeof(reason));
    EXPECT_STREQ(reason, "the file was not found");
    // Buses, events and snapshots are all optional. The buffer still holds the reason of the
    // missing file, so the empty string below shows that the call overwrote it.
    AddText("good.bank", R"({"format": "engine-sound-bank", "version": 1})");
    ASSERT_EQ(mpSystem->loadBankFile("good.bank", 0, &bank), Result::Ok);
    mpSystem->getLastBankLoadError(reason, sizeof(reason));
    EXPECT_STREQ(reason, "") << "a success leaves no reason behind";
}

TEST_F(SoundEventSystem, SameGuidInTwoBanksAnswersWithTheLastLoaded) {
    // Reuses the GUID of the master bank's Theme under another path. Within one bank this would be
    // refused; across banks it is allowed, and the path tells which bank answered.
    AddText("Other.bank", R"({"format": "engine-sound-bank", "version": 1,
        "events": [{"id": "{0000000a-0000-0000-0000-00000000000a}", "path": "event:/Other/Theme",
                    "instruments": [{"file": "low.wav"}]}]})");
    SoundEvents::Bank* other = nullptr;
    ASSERT_EQ(mpSystem->loadBankFile("Other.bank", 0, &other), Result::Ok);
    SoundEvents::Guid id;
    SoundEvents::ParseGuid("{0000000a-0000-0000-0000-00000000000a}", &id);
    char path[64];
    ASSERT_EQ(mpSystem->lookupPath(&id, path, sizeof(path), nullptr), Result::Ok);
    EXPECT_STREQ(path, "event:/Other/Theme");
    SoundEvents::EventDescription* event = nullptr;
    // Fetched while Other.bank is the one that answers, so this handle belongs to that bank and
    // goes stale with its unload.
    mpSystem->getEventByID(&id, &event);
    ASSERT_EQ(other->unload(), Result::Ok);
    EXPECT_FALSE(event->isValid());
    EXPECT_EQ(event->getPath(path, sizeof(path), nullptr), Result::InvalidHandle);
    // With the later bank gone, the same GUID resolves to the master bank's event again: loading
    // hid that entry and did not replace it.
    ASSERT_EQ(mpSystem->lookupPath(&id, path, sizeof(path), nullptr), Result::Ok);
    EXPECT_STREQ(path, "event:/Music/Theme");
}

// The most buses a bank holds, each the parent of the next: every group hangs under its
// parent's at any depth, the look-ups by path and GUID find the deepest, and the bank goes
// whole. (Loading and unloading cost what a flat bank of as many buses costs: the
// SoundBusBank benchmark.)
TEST_F(SoundEventSystem, AChainOfTheMostBusesABankHoldsLoadsNestedAndUnloads) {
    constexpr int kBuses = static_cast<int>(SoundBankReader::kMaxObjects);
    // Writes the index as the first 8 hex digits, so 10 gives
    // {0000000a-0000-4000-8000-00000000c4a1}. The fixed remainder keeps these GUIDs apart from
    // those of the master bank.
    auto id = [](int i) {
        char text[48];
        std::snprintf(text, sizeof(text), "{%08x-0000-4000-8000-00000000c4a1}", i);
        return std::string(text);
    };
    std::string text = R"({"format": "engine-sound-bank", "version": 1, "buses": [)";
    // Parents come before their children. Bus 0 hangs under "bus:/", which the master bank
    // defines, so the chain also crosses from one bank into another; bus 1 has the path bus:/c1
    // and the parent bus:/c0.
    for (int i = 0; i < kBuses; ++i) {
        text += (i != 0 ? ",{\"id\":\"" : "{\"id\":\"") + id(i) + "\",\"path\":\"bus:/c" + std::to_string(i) +
                "\",\"parent\":\"" + (i != 0 ? "bus:/c" + std::to_string(i - 1) : std::string("bus:/")) +
                "\"}";
    }
    AddText("Chain.bank", text + "]}");
    SoundEvents::Bank* chain = nullptr;
    ASSERT_EQ(mpSystem->loadBankFile("Chain.bank", 0, &chain), Result::Ok);
    int32_t count = 0;
    chain->getBusCount(&count);
    EXPECT_EQ(count, kBuses);
    // Starts at 1 because the parent is looked up as depth - 1, which has to name a bus of the
    // chain.
    for (const int depth : {1, kBuses / 2, kBuses - 1}) {
        SCOPED_TRACE(depth);
        SoundEvents::Bus* bus = nullptr;
        SoundEvents::Bus* parent = nullptr;
        ASSERT_EQ(mpSystem->getBus(("bus:/c" + std::to_string(depth)).c_str(), &bus), Result::Ok);
        ASSERT_EQ(mpSystem->getBus(("bus:/c" + std::to_string(depth - 1)).c_str(), &parent), Result::Ok);
        SoundEvents::Guid guid;
        ASSERT_TRUE(SoundEvents::ParseGuid(id(depth).c_str(), &guid));
        SoundEvents::Bus* byId = nullptr;
        ASSERT_EQ(mpSystem->getBusByID(&guid, &byId), Result::Ok);
        EXPECT_EQ(byId, bus);
        // Compares the mixer's own groups, so the nesting is proved where the sound flows and not
        // just in the bank's records.
        SoundCore::ChannelGroup* group = nullptr;
        SoundCore::ChannelGroup* parentGroup = nullptr;
        SoundCore::ChannelGroup* above = nullptr;
        bus->getChannelGroup(&group);
        parent->getChannelGroup(&parentGroup);
        ASSERT_EQ(group->getParent(&above), Result::Ok);
        EXPECT_EQ(above, parentGroup);
    }
    ASSERT_EQ(chain->unload(), Result::Ok);
    mpSystem->getBankCount(&count);
    EXPECT_EQ(count, 1);
    SoundEvents::Bus* gone = nullptr;
    EXPECT_EQ(mpSystem->getBus("bus:/c1", &gone), Result::NotFound);
    ASSERT_EQ(mpSystem->getBus("bus:/Music", &gone), Result::Ok) << "the master bank's buses stay";
}

// A freed event's address can be taken by an object of another kind; a call through the stale
// handle then reaches that address and must answer as for any freed object, not read the other
// object as an event. Here a bus's address stands for it.
TEST_F(SoundEventSystem, AStaleHandleWhoseAddressAnotherKindTookAnswersInvalidHandle) {
    SoundEvents::Bus* bus = nullptr;
    ASSERT_EQ(mpSystem->getBus("bus:/Music", &bus), Result::Ok);
    // Only the address matters in these casts. The calls below have to find out what kind of
    // object lives there before they read any field of it.
    const auto* asEvent = reinterpret_cast<const SoundEvents::EventDescription*>(bus);
    const auto* asInstance = reinterpret_cast<const SoundEvents::EventInstance*>(bus);
    const auto* asBank = reinterpret_cast<const SoundEvents::Bank*>(bus);
    EXPECT_FALSE(asEvent->isValid());
    EXPECT_FALSE(asInstance->isValid());
    EXPECT_FALSE(asBank->isValid());
    int32_t length = 0;
    EXPECT_EQ(asEvent->getLength(&length), Result::InvalidHandle);
    // Preset to a valid state, so the result code is what tells the caller that nothing was read.
    SoundEvents::PlaybackState state = PlaybackState::Playing;
    EXPECT_EQ(asInstance->getPlaybackState(&state), Result::InvalidHandle);
    // Asking through the wrong kinds must leave the real bus usable.
    EXPECT_TRUE(bus->isValid());
}

TEST_F(SoundEventSystem, SnapshotAtHalfIntensityAppliesHalfItsDecibels) {
    SoundEvents::EventInstance* theme = Start("event:/Music/Theme");
    theme->start();
    // The RMS of a full-scale sine is 1/√2, or 0.7071. Measuring starts at frame 4800 so that gain
    // changes at the start of a render have settled. The four renders of this test take 38400
    // frames, less than the tone's 48000, so the tone does not run out midway.
    const double alone = Rms(Render(9600), 0, 4800, 9600);
    EXPECT_NEAR(alone, 0.7071, 0.001);
    SoundEvents::EventInstance* quiet = Start("snapshot:/Quiet");
    quiet->start();
    // Intensity runs to 100 and scales the decibels, not the linear gain: 50 of 100 turns -6 dB
    // into -3 dB.
    quiet->setParameterValue("Intensity", 50.0f);
    const auto out = Render(9600);
    EXPECT_NEAR(Db(Rms(out, 0, 4800, 9600) / alone), -3.0, 0.05);
    quiet->setParameterValue("Intensity", 100.0f);
    EXPECT_NEAR(Db(Rms(Render(9600), 0, 4800, 9600) / alone), -6.0, 0.05);
    // Stopping the snapshot has to give the bus its former level back, so the last ratio is 0 dB.
    quiet->stop(SoundEvents::StopMode::Immediate);
    EXPECT_NEAR(Db(Rms(Render(9600), 0, 4800, 9600) / alone), 0.0, 0.05);
}

TEST_F(SoundEventSystem, SustainHoldsUntilCueOrStopTriggerThenTheTailPlays) {
    // Both ways out of the region must give the same tail, so the same checks run for each on a
    // fresh instance.
    for (bool byTrigger : {false, true}) {
        SoundEvents::EventInstance* held = Start("event:/Held");
        ASSERT_EQ(held->start(), Result::Ok);
        // The tone is 1 s; sustaining keeps it going far past that.
        const auto holding = Render(48000 * 3);
        EXPECT_NEAR(Rms(holding, 0, 48000 * 2, 48000 * 3), 0.7071, 0.01) << byTrigger;
        PlaybackState state;
        held->getPlaybackState(&state);
        EXPECT_EQ(state, PlaybackState::Sustaining);
        if (byTrigger) {
            // 1 is the top of the range that the bank gives this parameter.
            ASSERT_EQ(held->setParameterValue("Stop Trigger", 1.0f), Result::Ok);
        } else {
            ASSERT_EQ(held->triggerCue(), Result::Ok);
        }
        // The tail: at most 0.25 s inside the region, then the 0.5 s after it.
        const auto tail = Render(48000);
        // However far into the region the release comes, at least the 0.5 s after it is still to
        // play, so the first 24000 frames must sound.
        EXPECT_NEAR(Rms(tail, 0, 0, 24000), 0.7071, 0.01) << byTrigger;
        // The longest tail is 0.75 s, or 36000 frames; the check for silence starts 2000 frames
        // later. The factor 2 turns frames into indices of the interleaved samples.
        EXPECT_TRUE(AllZero(std::vector<float>(tail.begin() + 2 * 38000, tail.end()))) << byTrigger;
        Render(1024);
        held->getPlaybackState(&state);
        EXPECT_EQ(state, PlaybackState::Stopped) << byTrigger;
        held->release();
    }
}

TEST_F(SoundEventSystem, ProgrammerInstrumentPlaysTheCallbacksSound) {
    SoundCore::Sound* line = nullptr;
    // 24000 frames are 0.5 s, and 500 Hz is in neither of the fixture's files, so the measured
    // pitch shows that the callback's sound is playing.
    mFiles.Add("line.wav", MakeWavFloat(48000, 1, Sine(500.0, 48000, 24000)));
    ASSERT_EQ(mpCore->createSound("line.wav", SoundCore::kModeLoopOff, &line), Result::Ok);
    // Static so that the lambda can reach them without a capture. They are assigned separately
    // because a static initializer would run only once, even if the test is repeated in one
    // process.
    static SoundCore::Sound* given;
    static int destroyed;
    given = line;
    destroyed = 0;
    SoundEvents::EventInstance* dialog = Start("event:/Dialog");
    dialog->setCallback(
        [](SoundEvents::CallbackType type, SoundEvents::EventInstance*, void* properties) {
            // The cast fits the two programmer-sound callbacks, and the mask passed below asks for
            // just those. Widening the mask means moving the cast behind the check of the type.
            auto* p = static_cast<SoundEvents::ProgrammerSoundProperties*>(properties);
            if (type == SoundEvents::kCallbackCreateProgrammerSound) {
                EXPECT_STREQ(p->mName, "Line");
                p->mpSound = given;
            } else if (type == SoundEvents::kCallbackDestroyProgrammerSound) {
                EXPECT_EQ(p->mpSound, given);
                ++destroyed;
            }
            return Result::Ok;
        },
        SoundEvents::kCallbackCreateProgrammerSound | SoundEvents::kCallbackDestroyProgrammerSound);
    dialog->start();
    Render(1024); // the timeline asks for the sound
    // Ends at frame 13024, well inside the 24000 frames of the sound, so the level is measured
    // without its end.
    const auto out = Render(12000);
    EXPECT_NEAR(ZeroCrossingFrequency(out, 0, 0, 12000), 500.0, 2.0);
    EXPECT_NEAR(Rms(out, 0, 0, 12000), 0.7071, 0.01);
    // Runs past the end of the sound; the short render after it brings the update that lets the
    // instance report Stopped.
    Render(24000);
    Render(1024);
    PlaybackState state;
    dialog->getPlaybackState(&state);
    EXPECT_EQ(state, PlaybackState::Stopped);
    // The sound must be handed back exactly once, after it has played out.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(SoundEventSystem, ParameterGatedInstrumentsChooseTheLanguage) {
    // Value 1 lies only in the range of tone.wav and 2 only in that of low.wav, while 0 lies in
    // neither. A frequency of 0.0 stands for expected silence.
    const struct {
        float mLanguage;
        double mFrequency;
    } cases[] = {{1.0f, 1000.0}, {2.0f, 250.0}, {0.0f, 0.0}};
    for (const auto& c : cases) {
        SoundEvents::EventInstance* line = Start("event:/Langs/Line");
        // Set before start(), because both instruments sit at time 0.0 and the value has to be
        // there when the timeline reaches them.
        ASSERT_EQ(line->setParameterValue("UserLanguageInt", c.mLanguage), Result::Ok);
        line->start();
        const auto out = Render(9600);
        if (c.mFrequency == 0.0) {
            EXPECT_TRUE(AllZero(out));
        } else {
            EXPECT_NEAR(ZeroCrossingFrequency(out, 0, 0, 9600), c.mFrequency, 2.0) << c.mLanguage;
        }
        line->stop(SoundEvents::StopMode::Immediate);
        line->release();
        // Gives the system an update after the stop and release, before the next case starts.
        Render(16);
    }
}

TEST_F(SoundEventSystem, BusVolumeAndMuteReachTheirEvents) {
    SoundEvents::Bus* music = nullptr;
    ASSERT_EQ(mpSystem->getBus("bus:/Music", &music), Result::Ok);
    SoundEvents::EventInstance* theme = Start("event:/Music/Theme");
    theme->start();
    music->setVolume(0.5f);
    // Bus volume is a linear factor, not decibels: 0.7071 * 0.5 = 0.3536. It is set after start(),
    // so it has to reach an event that is already started.
    EXPECT_NEAR(Rms(Render(9600), 0, 4800, 9600), 0.3536, 0.002);
    music->setMute(true);
    Render(1024); // one block ramps down
    // Only 15424 of the tone's 48000 frames have gone by at the end of this render, so the silence
    // comes from the mute and not from the end of the sound.
    EXPECT_TRUE(AllZero(Render(4800)));
}

} // namespace sound_event_system_test
