// The platform-service script functions from scripts: global data (and the names refused before
// they reach the store), statistics as numbers and as parsed text, the achievement event, web
// pages through the desktop platform's opener (web addresses only), and the fixed answers.
#include "DataStreamFile.h"
#include "Engine/GameEngine/Script/ScriptBindingVocabulary.h"
#include "Engine/GameEngine/ScriptApi/RecordingPlatform.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/EventLog/EventLog.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"
#include "GameEngine/Script/ScriptBinding.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/MetaStream.h"
#include "PlatformUrlOpener_Headless.h"
#include "Platform_PC.h"
#include "Render/Device/GPUIdentification.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace lua_platform_test {

using recording_platform::RecordingPlatform;

// Runs small Lua snippets against a platform object and compares the returned values as text,
// usually from tables of code and expected answer. A RecordingPlatform installed before each test
// notes the calls that reach it, so a test can also prove that a refused call never got that far.
// Logged events are captured by an EventRecorder, which lives between creating and destroying the
// event registry. The web page test replaces the recording platform with the desktop one, and the
// last test compares the registered script names with the vocabulary.
struct Case {
    const char* mCode;
    const char* mExpected;
};

// Keeps the values of every closed event by key.
class EventRecorder : public EventLog {
public:
    // Copies the values out while the event is being closed, so tests can read them afterwards.
    // Only the first value of each key group is kept, a group without a value is skipped, and if a
    // key came twice the later group would win.
    int32_t OnEndEvent(EventLoggerEvent& event) override {
        std::map<uint64_t, EventValue> values;
        for (const EventKeyGroup* group = event.GetFirstGroup(); group != nullptr; group = group->mpNext) {
            if (group->mpFirstValue != nullptr) {
                values[group->mKey.GetCRC()] = *group->mpFirstValue;
            }
        }
        mEvents.push_back(values);
        return 1;
    }
    // One map per closed event, in closing order. Reading a missing key with [] inserts a default
    // value, so check the size before indexing the vector.
    std::vector<std::map<uint64_t, EventValue>> mEvents;
};

class LuaPlatformTest : public script_api_test::ScriptApiFixture {
protected:
    void SetUp() override {
        ScriptApiFixture::SetUp();
        mpPlatform = RecordingPlatform::Install();
    }
    // The disconnect-message flag is static and outlives the platform object. One test sets it to
    // true, so it is put back here to keep tests independent of their order.
    void TearDown() override {
        CVPlatform::Destroy();
        CVPlatform::SetShowNetworkDisconnectMessage(false);
        ScriptApiFixture::TearDown();
    }
    // Runs the rows in order on the same Lua state and platform, so a row may read what an earlier
    // one wrote. The snippet is printed on failure because the line number would be the same for
    // every row.
    void Expect(const Case* cases, size_t count) {
        for (size_t index = 0; index < count; ++index) {
            EXPECT_EQ(Call(cases[index].mCode), cases[index].mExpected) << cases[index].mCode;
        }
    }

    // Belongs to CVPlatform. Tests that destroy the platform themselves set this to null before
    // they end.
    RecordingPlatform* mpPlatform = nullptr;
};

TEST_F(LuaPlatformTest, TheGPUQualityFollowsTheAdaptersClass) {
    // The answer does not rise steadily with the trailing numbers: 55 gives 3 while 57 gives 2, so
    // ranges could not replace a mapping by class.
    const std::pair<const char*, const char*> cases[] = {
        {"NVIDIA GeForce GTX 970M", "number:4"},  // 59
        {"Intel(R) HD Graphics 630", "number:3"}, // 58
        {"Intel(R) HD Graphics 520", "number:2"}, // 57
        {"Apple A10", "number:3"},                // 55
        {"Adreno 530", "number:2"},               // 46
        {"Adreno 420", "number:1"},               // 39
        {"Mali-400", "number:0"},                 // 6
    };
    for (const auto& c : cases) {
        // The classification is static state. It is cleared before each name so no earlier result
        // carries over, and once more after the loop because another test expects the answers
        // given before any adapter is known.
        GPUIdentification::Reset();
        GPUIdentification::ClassifyGPUByName(c.first);
        EXPECT_EQ(Call("return PlatformGetGPUQuality()"), c.second) << c.first;
    }
    GPUIdentification::Reset();
}

TEST_F(LuaPlatformTest, GlobalDataIsWrittenAsTextAndReadBack) {
    // The rows build on each other. The number 5 is stored as text and comes back as a string, and
    // the short names pgds and pgdg reach the same store as the long ones.
    const Case cases[] = {
        {"return pgds('Game', 'Count', 5)", "boolean:true"},
        {"return PlatformGlobalData_Get('Game', 'Count')", "string:5"},
        {"return PlatformGlobalData_Set('Game', 'Name', 'Ada')", "boolean:true"},
        {"return pgdg('Game', 'Name')", "string:Ada"},
        // A value that is no string or number writes nothing.
        {"return PlatformGlobalData_Set('Game', 'Flag', true)", "boolean:false"},
        {"return PlatformGlobalData_Set('Game', 'Flag')", "boolean:false"},
        // Never written: the empty text, not nil.
        {"return PlatformGlobalData_Get('Game', 'Flag')", "string:"},
        {"return PlatformGlobalData_Get()", "string:"},
    };
    Expect(cases, std::size(cases));
    // The two Set calls without a usable value are absent from the log, so they were refused
    // before the store. A Get without names does reach it, with both names empty.
    EXPECT_EQ(mpPlatform->Calls(), "set Game|Count=5; get Game|Count; set Game|Name=Ada; get Game|Name; "
                                   "get Game|Flag; get |");
    // With a failing store the same kind of Set that succeeded above answers false, so the script
    // sees the store's own result.
    mpPlatform->mbStoreWorks = false;
    EXPECT_EQ(Call("return pgds('Game', 'Count', 6)"), "boolean:false");
}

TEST_F(LuaPlatformTest, NamesThatCouldLeaveTheirPlaceNeverReachTheStore) {
    // These are pieces of Lua source, quotes included, which lets string.rep build the
    // 256-character name. Escapes are read twice, by C++ and then by Lua: four backslashes here
    // become one in the name, and the zero escape puts a zero byte inside it.
    const char* const names[] = {
        "'a/b'", "'a\\\\b'", "'..'", "'x..y'", "'a\\0b'", "'line\\n'", "'.'", "'c:'", "string.rep('x', 256)"};
    for (const char* name : names) {
        // Each name is tried once in the first position and once in the second, beside a harmless
        // partner, so a check missing on either position would show.
        for (const bool asSubkey : {true, false}) {
            const std::string pair =
                asSubkey ? std::string(name) + ", 'Value'" : std::string("'Game', ") + name;
            EXPECT_EQ(Call("return PlatformGlobalData_Set(" + pair + ", 'x')"), "boolean:false") << pair;
            EXPECT_EQ(Call("return PlatformGlobalData_Get(" + pair + ")"), "string:") << pair;
        }
    }
    // Gets are recorded even when they find nothing, so an empty log proves that the names were
    // refused before the store and were not merely unknown to it.
    EXPECT_EQ(mpPlatform->Calls(), "");
    // Single names with dots, blanks and non-ASCII letters are fine.
    EXPECT_EQ(Call("return pgds('My Game.1', 'Zoë', 'x')"), "boolean:true");
}

TEST_F(LuaPlatformTest, StatisticsFromNumbersAndText) {
    // With 'int', text is parsed with its base prefix: '0x10' gives 16, '010' gives 8 and 'abc'
    // gives 0. Numbers lose their fraction towards zero, so -2.9 gives -2, and 1e20 is held at the
    // largest 32-bit value. The type name is matched exactly: 'Int' and a missing type both set a
    // float.
    const Case cases[] = {
        {"PlatformSetStat('s', '0x10', 'int')", ""},
        {"PlatformSetStat('s', '010', 'int')", ""},
        {"PlatformSetStat('s', 'abc', 'int')", ""},
        {"PlatformSetStat('s', -2.9, 'int')", ""},
        {"PlatformSetStat('s', 1e20, 'int')", ""},
        {"PlatformSetStat('s', '0x10')", ""},
        {"PlatformSetStat('s', '2.5', 'Int')", ""},
        {"PlatformSetStat('s', 0.25)", ""},
        // No value to set: the arguments come back and nothing is set.
        {"return PlatformSetStat('s', true)", "string:s | boolean:true"},
    };
    Expect(cases, std::size(cases));
    // Nine rows leave eight entries, since the boolean value sets nothing.
    EXPECT_EQ(mpPlatform->Calls(),
              "int s=16; int s=8; int s=0; int s=-2; int s=2147483647; float s=16.000000; "
              "float s=2.500000; float s=0.250000");

    // The same name holds different values in the two maps, so the answer shows which one was
    // read. A name found in neither gives nil, not zero.
    mpPlatform->mIntStats["Kills"] = 7;
    mpPlatform->mFloatStats["Kills"] = 1.5f;
    const Case reads[] = {
        {"return PlatformGetStat('Kills', 'int')", "number:7"},
        {"return PlatformGetStat('Kills', 'Int')", "number:1.5"},
        {"return PlatformGetStat('Kills')", "number:1.5"},
        {"return PlatformGetStat('Deaths', 'int')", "nil:"},
        {"return PlatformGetStat('Deaths')", "nil:"},
    };
    Expect(reads, std::size(reads));
}

TEST_F(LuaPlatformTest, AnAchievementIsLoggedEvenWhenNoStoreUnlocksIt) {
    // The registry comes first. The recorder is handed to nothing: being an EventLog created while
    // the registry exists is enough for it to receive events.
    EventLog::CreateRegistry();
    auto* recorder = new EventRecorder();
    Call("PlatformUnlockAchievement('Finished')");
    // A platform that withholds achievements records that in the event and unlocks nothing.
    mpPlatform->mbAchievementsSuppressed = true;
    Call("PlatformUnlockAchievement('Withheld')");
    // Both calls have run by now, but only the first reached the unlock. The withheld one shows up
    // in its event alone.
    EXPECT_EQ(mpPlatform->Calls(), "unlock Finished");
    // With no platform at all the function must still log, which makes the third event.
    CVPlatform::Destroy();
    Call("PlatformUnlockAchievement('Again')");
    ASSERT_EQ(recorder->mEvents.size(), 3u);
    EXPECT_EQ(recorder->mEvents[1][Symbol("Achievement").GetCRC()].GetSymbol(), Symbol("Withheld"));
    // This key tells the two cases apart: 1 for the withheld achievement, 0 for the one that was
    // unlocked.
    EXPECT_EQ(recorder->mEvents[1][0x718B72A7380CC988ull].GetInt(), 1);
    std::map<uint64_t, EventValue>& event = recorder->mEvents[0];
    EXPECT_EQ(event[Symbol("Achievement").GetCRC()].GetSymbol(), Symbol("Finished"));
    // Only the type is compared, as the test has no fixed value to expect here.
    EXPECT_EQ(event[Symbol("Time").GetCRC()].mType, eEventValue_Real);
    EXPECT_EQ(event[0x718B72A7380CC988ull].GetInt(), 0);
    EXPECT_EQ(event[0x1E32EF593A270D86ull].mType, eEventValue_Real);
    EXPECT_EQ(event[Symbol("Achievement").GetCRC()].mLevel, 10);
    EXPECT_EQ(recorder->mEvents[2][Symbol("Achievement").GetCRC()].GetSymbol(), Symbol("Again"));
    // Taken down in reverse order of creation: the recorder goes while the registry still exists.
    delete recorder;
    EventLog::DestroyRegistry();
    mpPlatform = nullptr;
}

TEST_F(LuaPlatformTest, SessionsProgressAndFixedAnswers) {
    // The text 'x' is no number, so the platform is told 0 episodes; the call is not dropped.
    Call("PlatformPlayerSessionStart() PlatformPlayerSessionPause() PlatformPlayerSessionResume() "
         "PlatformPlayerSessionEnd() PlatformReportProgress(0.5) PlatformReportEpisodesCompleted(3) "
         "PlatformReportEpisodesCompleted('x') PlatformSetUserContext('mood', 'calm') "
         "PlatformResetStatsAndAchievements(true)");
    EXPECT_EQ(mpPlatform->Calls(), "session on; paused; resumed; session off; progress 0.500000; episodes 3; "
                                   "episodes 0; context mood=calm; reset all");
    // The row for the disconnect message sets the flag before reading it, and TearDown clears it
    // again. The graphics row relies on no adapter having been classified, which is why the
    // quality test resets the classification when it ends.
    const Case cases[] = {
        {"return PlatformIsUserSignedIn(), PlatformIsUserSpaceAvailable(), PlatformIsDocked()",
         "boolean:true | boolean:true | boolean:true"},
        {"return PlatformIsAgeRestricted(), PlatformIsTitleUpdateRequired(), PlatformIsDiscBootGame(), "
         "IsChromeOS(), PlatformIsConnectedToInternet()",
         "boolean:false | boolean:false | boolean:false | boolean:false | boolean:false"},
        {"return PlatformGetUserName(), PlatformGetLaunchURL(), PlatformCanOpenURL()",
         "string: | string: | boolean:false"},
        {"return PlatformGetFreeDiskSpace(), PlatformGetBuildVersion()", "number:0 | string:1.0.0"},
        {"return PlatformGetTextureFormat(), PlatformGetIOSDeviceType(), PlatformGetStatsByRank(1)",
         "string:unknown | string:unknown | nil:"},
        {"return PlatformUpdateStats(), PlatformFlushStats(), PlatformUpdateNotification(), "
         "PlatformHasGooglePlayGames()",
         "boolean:false | boolean:false | boolean:false | boolean:false"},
        {"return select('#', PlatformShowKeyboard(1, 2)), select('#', PlatformSetExternalScreenCutoff('x', "
         "3))",
         "number:0 | number:0"},
        {"PlatformSetShowNetworkDisconnectMessage(true) return PlatformGetShowNetworkDisconnectMessage()",
         "boolean:true"},
        // Before a device exists: the medium class, no memory, no description; movies play.
        {"return PlatformGetGPUQuality(), PlatformGetGPUMemory(), PlatformGetGPUMemoryQuality(), "
         "PlatformGetGPUDescription(), PlatformGetGPUDeviceID(), PlatformSupportsHLSVideo()",
         "number:2 | number:0 | number:1 | string: | string:00000000 | boolean:true"},
    };
    Expect(cases, std::size(cases));
}

TEST_F(LuaPlatformTest, OnlyWebPagesOpenThroughTheDesktopOpener) {
    EventLog::CreateRegistry();
    auto* recorder = new EventRecorder();
    CVPlatform::Destroy();
    // A local object that the platform only points to, so the platform must be destroyed before
    // this test returns.
    PlatformUrlOpener_Headless opener;
    PlatformServices services;
    services.mpUrlOpener = &opener;
    // The factory is a lambda without captures, which can still use a static. The services are
    // assigned on each run, since a static initializer would keep the address of an opener from an
    // earlier run.
    static PlatformServices sServices;
    sServices = services;
    CVPlatform::SetFactory(
        []() -> CVPlatform* { return new Platform_PC(sServices, Platform_PC::Options()); });
    CVPlatform::Create();
    // The factory is needed for the one Create above. Clearing it keeps later tests from building
    // a platform on services whose opener is gone.
    CVPlatform::SetFactory(nullptr);

    const char* const urls[] = {"https://example.com/a?b=c",
                                "HTTP://example.com/",
                                "file:///etc/passwd",
                                "javascript:alert(1)",
                                "mailto:a@b",
                                "",
                                " https://x",
                                "ftp://x",
                                "/usr/bin/xterm"};
    for (const char* url : urls) {
        Call(std::string("PlatformOpenURL('") + url + "')");
    }
    const std::vector<std::string> expected = {"https://example.com/a?b=c", "HTTP://example.com/"};
    // The desktop's own answers.
    EXPECT_EQ(Call("return IsRunningFromPack(), PlatformIsConnectedToInternet()"),
              "boolean:false | boolean:false");
    // The accepted addresses arrive in order and with their spelling unchanged, capitals included.
    EXPECT_EQ(opener.GetOpened(), expected);
    // Every request is logged, opened or not.
    ASSERT_EQ(recorder->mEvents.size(), std::size(urls));
    // Index 2 is the file address, which did not open, yet its event carries the full text that
    // was asked for.
    EXPECT_EQ(recorder->mEvents[2][Symbol("Platform Open URL").GetCRC()].GetSymbol(),
              Symbol("file:///etc/passwd"));
    // The platform goes before the opener it points to, and the recorder before the registry.
    CVPlatform::Destroy();
    delete recorder;
    EventLog::DestroyRegistry();
    mpPlatform = nullptr;
}

TEST_F(LuaPlatformTest, TheBuildVersionComesFromThePlatformSettingsWhenTheyHoldOne) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    ASSERT_TRUE(HandleObjectCache::CreateTable());
    auto cache = std::make_unique<HandleObjectCache>();
    {
        // The block ends before the script reads the file, so the stream and the file reference
        // are released by then and the content is on disk.
        PropertySet settings;
        // The key is the one PlatformGetBuildVersion looks up in platform.prop. Without such a
        // file the answer is 1.0.0, as the fixed answers show.
        settings.SetKeyValue<String>(Symbol(0x378F0354CC53D568ull), String("2.3.4"));
        Ptr<DataStream> file = DataStreamFile::Open(
            String((mFolder / "platform.prop").string().c_str()),
            DataStreamFile::kAccessRead | DataStreamFile::kAccessWrite, DataStreamFile::kCreateAlways);
        ASSERT_TRUE(file);
        MetaStream stream;
        const bool compress = false;
        ASSERT_TRUE(stream.Attach(file, MetaStream::eMetaStream_Write, &compress));
        MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
        // The lookup returns the serialize function for the type, which is called right away with
        // the object, its type, no member and the stream.
        ASSERT_EQ(MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize)(
                      &settings, type, nullptr, &stream),
                  MetaOpResult_Succeed);
        stream.Close();
    }
    // The file was written past the location, so the directory is read again before the script
    // looks for it.
    mpLocation->GetDirectory()->Refresh();
    EXPECT_EQ(Call("return PlatformGetBuildVersion()"), "string:2.3.4");
    // The cache is deleted before its table is destroyed, the reverse of how they were made.
    cache.reset();
    HandleObjectCache::DestroyTable();
}

// The names scripts call, each in its group.
TEST_F(LuaPlatformTest, TheRegisteredNamesOfThePlatformAndNetworkGroups) {
    // Every name of the two groups is registered as the vocabulary lists it.
    const std::set<std::string> waiting;
    // Collects the expected names of one group, leaving out those in waiting. The sets are
    // compared for equality, so a name put in waiting must not be registered; with waiting empty,
    // every listed name must be.
    const auto vocabularyOf = [&waiting](ScriptBindingGroupId id) {
        std::set<std::string> names;
        for (const script_binding_vocabulary::VocabularyGroup& group :
             script_binding_vocabulary::kVocabulary) {
            if (group.mId != id) {
                continue;
            }
            for (const char* name : group.mNames) {
                if (waiting.count(name) == 0) {
                    names.insert(name);
                }
            }
        }
        return names;
    };
    const std::set<std::string> platform = vocabularyOf(eScriptGroup_PlatformServices);
    const std::set<std::string> network = vocabularyOf(eScriptGroup_NetworkServicesAndCloudStorage);
    // Walks the group's linked list of registered entries. Collecting into a set makes the order
    // of registration irrelevant.
    const auto namesOf = [](ScriptBindingGroupId id) {
        std::set<std::string> names;
        for (const ScriptBindingEntry* entry = ScriptBindings::GetGroup(id).mpFirst; entry != nullptr;
             entry = entry->mpNext) {
            names.insert(entry->mName);
        }
        return names;
    };
    // Equality works both ways: a listed name that is not registered fails, and so does a
    // registered name that is not listed.
    EXPECT_EQ(namesOf(eScriptGroup_PlatformServices), platform);
    EXPECT_EQ(namesOf(eScriptGroup_NetworkServicesAndCloudStorage), network);
}

} // namespace lua_platform_test
