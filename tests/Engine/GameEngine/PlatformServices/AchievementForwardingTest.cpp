// The platform object's achievement and statistic operations over the three managers: which
// managers each reaches and in which order, whose answer comes back, the achievement table
// (empty before the data, every id ever registered or reported after it, ids in each store's
// script form), and the answers with no platform running, also as scripts see them.
#include "StorePlatformsTestSupport.h"

#include "Platform_PC.h"
#include "Support/DescriptionInspection.h"

#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Script/ScriptManager.h"

#include <algorithm>

namespace store_test {
namespace {

using AchievementForwardingTest = StorePlatformsFixture;

// The log entries of the given calls, in order.
std::vector<std::string> Only(const std::vector<std::string>& log, const std::vector<std::string>& calls) {
    // A call counts as a prefix: "gog.SetStat" keeps both "gog.SetStatInt Deaths 3" and
    // "gog.SetStatFloat Time 1.500000". Entries matching no prefix are dropped, so a comparison
    // says nothing about calls that are not listed.
    std::vector<std::string> kept;
    for (const std::string& entry : log) {
        for (const std::string& call : calls) {
            if (entry.rfind(call, 0) == 0) {
                kept.push_back(entry);
                // One match is enough; without the break an entry that fits two prefixes would be
                // kept twice and upset the exact comparisons.
                break;
            }
        }
    }
    return kept;
}

// Each row becomes name=id:yes or name=id:no followed by a space, so expected texts end in a space
// too. Rows keep the table's order, which makes the comparison check order as well as content.
std::string Describe(const std::vector<CVPlatform::AchievementState>& table) {
    std::string text;
    for (const CVPlatform::AchievementState& row : table) {
        text += std::string(row.mName.c_str()) + "=" + row.mId.c_str() + (row.mbAchieved ? ":yes " : ":no ");
    }
    return text;
}

TEST_F(AchievementForwardingTest, WritesReachTheirManagersInOrderAndAnswerTheLastOnesAnswer) {
    StartPlatforms(true, true, true);
    mStores.mLog.clear();
    EXPECT_TRUE(StorePlatforms::UnlockAchievement(String("Won")));
    // "rail.SetValue" is among the prefixes below, so an integer statistic that reached Rail would
    // show up as an extra entry and fail the comparison.
    EXPECT_TRUE(StorePlatforms::SetStatInt(String("Deaths"), 3));
    EXPECT_TRUE(StorePlatforms::SetStatFloat(String("Time"), 1.5f));
    // The flag is passed on to Steam and appears in its entry; Rail's entry carries no argument.
    StorePlatforms::ResetStats(false);
    EXPECT_EQ(Only(mStores.mLog,
                   {"steam.SetAchievement", "gog.SetAchievement", "rail.MakeAchievement", "steam.SetStat",
                    "gog.SetStat", "rail.SetValue", "steam.ResetAllStats", "rail.ResetAllStats"}),
              (std::vector<std::string>{
                  "steam.SetAchievement Won", "gog.SetAchievement Won", "rail.MakeAchievement Won",
                  "steam.SetStat Deaths int 3", "gog.SetStatInt Deaths 3",
                  "steam.SetStat Time float 1.500000", "gog.SetStatFloat Time 1.500000",
                  "rail.SetValue Time double 1.500000", "steam.ResetAllStats false", "rail.ResetAllStats"}));

    // Rail's refusal is the answer of the writes it takes, whatever the others said; an integer
    // statistic never reaches Rail and answers what GOG Galaxy said.
    mStores.mRail.mRefused = {"MakeAchievement", "SetValue"};
    EXPECT_FALSE(StorePlatforms::UnlockAchievement(String("Lost")));
    EXPECT_FALSE(StorePlatforms::SetStatFloat(String("Time"), 2.0f));
    // Rail still refuses SetValue at this point, so a true answer shows that its refusal plays no
    // part in integer writes.
    EXPECT_TRUE(StorePlatforms::SetStatInt(String("Deaths"), 4));
    EXPECT_EQ(mStores.mSteam.mIntStats["Deaths"], 4);
    EXPECT_EQ(mStores.mGog.mIntStats["Deaths"], 4);
    mStores.mGog.mRefused = {"SetStatInt"};
    // A false answer does not undo earlier writes: Steam comes before GOG Galaxy and has already
    // stored 5 when GOG Galaxy refuses.
    EXPECT_FALSE(StorePlatforms::SetStatInt(String("Deaths"), 5));
    EXPECT_EQ(mStores.mSteam.mIntStats["Deaths"], 5);
}

// Priority is Steam, then GOG Galaxy, then Rail. Each store holds a different value for the same
// statistic, so the number that comes back names the store that answered: with GOG Galaxy and Rail
// running it is 2, not 3.
TEST_F(AchievementForwardingTest, ReadsAskOnlyTheFirstRunningPlatform) {
    struct Case {
        const char* mName;
        bool mbSteam, mbGog, mbRail;
        int32_t miExpected;
    };
    const Case cases[] = {
        {"all", true, true, true, 1},
        {"GOG and Rail", false, true, true, 2},
        {"Rail", false, false, true, 3},
        {"GOG", false, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Every round starts from a reset layer, because platforms left running from the round
        // before would answer first. The libraries are set and the values seeded before the
        // platforms start.
        ResetLayer();
        FreshCache();
        mStores.mLog.clear();
        StorePlatforms::SetLibraries(&mStores);
        mStores.mSteam.mIntStats["Level"] = 1;
        mStores.mGog.mIntStats["Level"] = 2;
        mStores.mRail.mIntStats["Level"] = 3;
        mStores.mRail.mDoubleStats["Speed"] = 2.25;
        StartPlatforms(c.mbSteam, c.mbGog, c.mbRail);
        // No store holds 0, so an output that was never written cannot pass for an answer.
        int32_t level = 0;
        EXPECT_TRUE(StorePlatforms::GetStatInt(String("Level"), level));
        EXPECT_EQ(level, c.miExpected);
        const std::vector<std::string> reads =
            Only(mStores.mLog, {"steam.GetStat", "gog.GetStat", "rail.GetValue"});
        // The value alone would not reveal a second store that was asked and then ignored; the
        // count of reads does.
        EXPECT_EQ(reads.size(), 1u);
    }
    // Rail reads its double and narrows it.
    float speed = 0.0f;
    // The reset leaves the fake stores' contents alone: the 2.25 seeded in the loop is still there
    // for this read. It is exact in both double and float, so narrowing loses nothing.
    ResetLayer();
    FreshCache();
    StorePlatforms::SetLibraries(&mStores);
    StartPlatforms(false, false, true);
    EXPECT_TRUE(StorePlatforms::GetStatFloat(String("Speed"), speed));
    EXPECT_FLOAT_EQ(speed, 2.25f);
}

TEST_F(AchievementForwardingTest, PresenceGoesToSteamAsGivenToGogAsStatusAndNowhereOnRail) {
    StartPlatforms(true, true, true);
    mStores.mLog.clear();
    StorePlatforms::SetRichPresence(String("GameState"), String("Chapter 2"));
    EXPECT_EQ(mStores.mSteam.mPresence["GameState"], "Chapter 2");
    // The whole map is compared, so this also shows that the key "GameState" is not passed to GOG
    // Galaxy: the text goes under "status" alone.
    EXPECT_EQ(mStores.mGog.mPresence, (std::map<std::string, std::string>{{"status", "Chapter 2"}}));
    EXPECT_TRUE(mStores.mRail.Calls().empty());
    StorePlatforms::ShowAchievementsOverlay();
    EXPECT_EQ(mStores.mSteam.Count("ActivateGameOverlay Achievements"), 1);
}

TEST_F(AchievementForwardingTest, TheListIsEmptyBeforeTheDataAndHoldsEveryIdAfterIt) {
    // The last argument holds back the achievement data, so the first query runs with the
    // platforms started but their data not there yet.
    StartPlatforms(true, true, true, false);
    // The stale row shows that the call replaces the caller's table instead of adding to it.
    std::vector<CVPlatform::AchievementState> table = {{String("stale"), true, String()}};
    // True here means that a platform is running, not that there are rows. With none running the
    // same call answers false.
    ASSERT_TRUE(StorePlatforms::GetAchievements({String("a.b"), String("c")}, table));
    EXPECT_TRUE(table.empty());
    // Registered everywhere anyway, in list order.
    EXPECT_EQ(ExternalPlatform_Steam::GetManager()->GetAchievements().size(), 2u);
    EXPECT_EQ(ExternalPlatform_Gog::GetManager()->GetAchievements().size(), 2u);
    EXPECT_EQ(ExternalPlatform_Rail::GetManager()->GetAchievements().size(), 2u);

    // The data arrives; Steam answers for all, with a reported id beside the registered ones.
    mStores.mSteam.mAchievements = {{"a.b", true}, {"c", false}, {"x", true}};
    Steam::UserStatsReceived_t received;
    received.mGameId = mStores.mSteam.GameId();
    received.miResult = Steam::kResultOK;
    mStores.mSteam.Post(received);
    // "x" is never passed to GetAchievements; it enters the table through this stored notice
    // alone.
    mStores.mSteam.Post(mStores.mSteam.Stored("x"));
    // Posted results are taken in by the frame, so the query has to come after it.
    Frame();
    // Only "c" is asked for, yet "a.b" is listed too, since the earlier call registered it.
    // Registering "c" a second time adds no second row.
    ASSERT_TRUE(StorePlatforms::GetAchievements({String("c")}, table));
    EXPECT_EQ(Describe(table), "a.b=a.b:yes c=c:no x=x:yes ");
}

// Script ids use dots where GOG Galaxy's use underscores: "chapter.1" finds the store's
// "chapter_1" and is listed as "chapter.1" again. The way back turns every underscore into a dot,
// so "under_score" keeps its name but gets the id "under.score".
TEST_F(AchievementForwardingTest, GogListsIdsInScriptForm) {
    StartPlatforms(false, true, false);
    mStores.mGog.mAchievements = {{"chapter_1", true}};
    std::vector<CVPlatform::AchievementState> table;
    ASSERT_TRUE(StorePlatforms::GetAchievements({String("chapter.1"), String("under_score")}, table));
    EXPECT_EQ(Describe(table), "chapter.1=chapter.1:yes under_score=under.score:no ");
}

TEST_F(AchievementForwardingTest, UserIdsComeFromSteamElseGog) {
    StartPlatforms(true, true, false);
    EXPECT_EQ(StorePlatforms::GetUserID(), String("76561198000000001"));
    mStores.mSteam.mbLoggedOn = false;
    // A running Steam without a logged-on user still answers, with "0". GOG Galaxy is running too
    // but is not asked, so the choice depends on what runs and not on who is logged on.
    EXPECT_EQ(StorePlatforms::GetUserID(), String("0"));
    ResetLayer();
    StorePlatforms::SetLibraries(&mStores);
    StartPlatforms(false, true, false);
    EXPECT_EQ(StorePlatforms::GetUserID(), String(std::to_string(mStores.mGog.mUserId).c_str()));
    ResetLayer();
    EXPECT_EQ(StorePlatforms::GetUserID(), String());
}

TEST_F(AchievementForwardingTest, NothingRunningAnswersAsNoneRunning) {
    StartPlatforms(false, false, false);
    std::vector<CVPlatform::AchievementState> table;
    EXPECT_FALSE(StorePlatforms::GetAchievements({String("a")}, table));
    float value = 0.0f;
    EXPECT_FALSE(StorePlatforms::GetStatFloat(String("a"), value));
    EXPECT_FALSE(StorePlatforms::UnlockAchievement(String("a")));
    EXPECT_FALSE(StorePlatforms::SetStatFloat(String("a"), 1.0f));
    StorePlatforms::ResetStats(true);
    StorePlatforms::SetRichPresence(String("k"), String("v"));
    StorePlatforms::ShowAchievementsOverlay();
    // The log is not cleared after the start, so this compares everything: one load attempt per
    // store, in this order, and no call from any of the operations above.
    EXPECT_EQ(mStores.mLog, (std::vector<std::string>{"load steam", "load gog", "load rail"}));
}

// ----- As scripts see it -----

class AchievementScriptTest : public StorePlatformsFixture {
protected:
    // Any existing platform object is destroyed and the libraries are cleared, so that a test's
    // own Create builds the object through the factory. The factory reads spStores when it runs,
    // which is why setting the pointer last is early enough.
    void SetUp() override {
        StorePlatformsFixture::SetUp();
        ScriptManager::Initialize(false, false);
        CVPlatform::Destroy();
        StorePlatforms::SetLibraries(nullptr);
        CVPlatform::SetFactory([]() -> CVPlatform* {
            PlatformServices services;
            services.mpStoreLibraries = spStores;
            return new Platform_PC(services, Platform_PC::Options());
        });
        spStores = &mStores;
    }
    // The platform object goes first, while the script manager and the fake stores still exist.
    // The factory is removed as well, because spStores keeps pointing into this fixture after it
    // ends.
    void TearDown() override {
        CVPlatform::Destroy();
        CVPlatform::SetFactory(nullptr);
        ScriptManager::Shutdown();
        StorePlatformsFixture::TearDown();
    }
    // Runs a Lua chunk and returns its results as text, each as type:value, joined by " | ". A nil
    // reads "nil:", which keeps it distinct from false or a string.
    std::string Call(const char* chunk) {
        return script_api_test::CallText(ScriptManager::GetState(), chunk);
    }

    // Static because the factory lambda captures nothing and has no fixture to reach. It does not
    // own the stores; each SetUp points it at the current fixture's.
    static fake_store::FakeStoreLibraries* spStores;
};

fake_store::FakeStoreLibraries* AchievementScriptTest::spStores = nullptr;

TEST_F(AchievementScriptTest, ScriptsGetNoneRunningAnswersThenTheStoresAnswers) {
    CVPlatform::Create();
    // With nothing running, the tables and the statistic come back as nil, while the user id is
    // still a string and IsRunningSteam a plain false.
    EXPECT_EQ(Call("return GetAchievements(), PlatformGetAchievements({'a'}), PlatformGetUserID(), "
                   "IsRunningSteam(), PlatformGetStat('s', 'int')"),
              "nil: | nil: | string: | boolean:false | nil:");
    CVPlatform::Destroy();
    ResetLayer();

    // Steam present: the platform object starts it; the scripts reach it.
    StorePlatforms::SetLibraries(nullptr);
    // Presence and achievements are set before Create, because creating the platform object is
    // what starts Steam here.
    mStores.mbSteamPresent = true;
    mStores.mSteam.mAchievements = {{"Won", true}};
    CVPlatform::Create();
    Steam::UserStatsReceived_t received;
    received.mGameId = mStores.mSteam.GameId();
    received.miResult = Steam::kResultOK;
    mStores.mSteam.Post(received);
    Frame();
    // "Lost" is unknown to the store but registered by this call, so it gets a row with false.
    // GetAchievements() takes no ids and reads the same table, hence it finds "Won".
    EXPECT_EQ(Call("local t = PlatformGetAchievements({'Won', 'Lost'}) "
                   "return t.Won.id, t.Won.achieved, t.Lost.achieved, GetAchievements().Won.achieved"),
              "string:Won | boolean:true | boolean:false | boolean:true");
    // The first function supplies the key "GameState" itself; the second passes on the key given
    // by the script.
    Call("SetRichPresenceGameState('Chapter 3') PlatformSetUserContext('Mood', 'tense')");
    EXPECT_EQ(mStores.mSteam.mPresence,
              (std::map<std::string, std::string>{{"GameState", "Chapter 3"}, {"Mood", "tense"}}));
    EXPECT_EQ(Call("return PlatformGetUserID()"), "string:76561198000000001");
    EXPECT_EQ(Call("return IsRunningSteam(), IsRunningGog(), IsRunningRail()"),
              "boolean:true | boolean:false | boolean:false");
}

// IsRunningGog reports a started client: a library found whose start then failed is not running.
TEST_F(AchievementScriptTest, IsRunningGogIsFalseWhenItsStartFailed) {
    mStores.mbGogPresent = mStores.mbRailPresent = true;
    CVPlatform::Create();
    Call("StartExternalPlatforms()");
    // Checked before the frame and again after it, so that neither the pending nor the failed
    // start is reported as running.
    EXPECT_EQ(Call("return IsRunningGog(), IsRunningRail()"), "boolean:false | boolean:false");
    Frame(); // no platform.prop: GOG Galaxy and Rail stay off
    // Found and started are separate states: the library stays found after the failed start, and
    // the script answer follows IsStarted.
    EXPECT_TRUE(ExternalPlatform_Gog::IsLibraryFound());
    EXPECT_FALSE(ExternalPlatform_Gog::IsStarted());
    EXPECT_EQ(Call("return IsRunningGog(), IsRunningRail()"), "boolean:false | boolean:false");

    // Started with a client id: running.
    CVPlatform::Destroy();
    ResetLayer();
    FreshCache();
    StorePlatforms::SetLibraries(&mStores);
    StartPlatforms(false, true, false);
    ASSERT_TRUE(ExternalPlatform_Gog::IsStarted());
    EXPECT_EQ(Call("return IsRunningGog()"), "boolean:true");
}

} // namespace
} // namespace store_test

namespace store_test {
namespace {

// The record classes are described by size and object functions (Rail's with its three
// members), and each record map as a container whose elements are the records.
TEST(AchievementDescriptionsTest, RecordsAndTheirMaps) {
    // One row pairs a map's description with that of its record. An empty member list is an
    // expectation too: that record must describe no members.
    struct Shape {
        MetaClassDescription* mpMap;
        MetaClassDescription* mpRecord;
        uint32_t mRecordSize;
        std::vector<std::string> mRecordMembers;
    };
    const Shape shapes[] = {
        {GetMetaClassDescription<Steam::AchievementManager::AchievementMap>(),
         GetMetaClassDescription<Steam::Achievement>(),
         sizeof(Steam::Achievement),
         {}},
        {GetMetaClassDescription<GogAchievementManager::AchievementMap>(),
         GetMetaClassDescription<GogAchievement>(),
         sizeof(GogAchievement),
         {}},
        {GetMetaClassDescription<RailAchievementManager::AchievementMap>(),
         GetMetaClassDescription<RailAchievementManager::Achievement>(),
         sizeof(RailAchievementManager::Achievement),
         {"mAchievementID", "mbAchieved", "mbAchievedClient"}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.mpRecord->mpTypeName);
        // The expected size is the compiler's sizeof, so a new field in a record needs no change
        // here.
        EXPECT_EQ(shape.mpRecord->mClassSize, shape.mRecordSize);
        EXPECT_EQ(test::MemberNames(shape.mpRecord), shape.mRecordMembers);
        EXPECT_NE(shape.mpMap->GetFlags() & MetaFlag_ContainerType, 0u);
        EXPECT_EQ(test::MemberNames(shape.mpMap), std::vector<std::string>{"Baseclass_ContainerInterface"});
        // The list is compared in order, so adding, removing or reordering an installed operation
        // fails the test.
        EXPECT_EQ(test::InstallationOrder(shape.mpMap), (std::vector<int32_t>{74, 75, 15, 9}));
    }
    // A map of records reports the record class as its element class, and copies copy ids and
    // flags.
    RailAchievementManager::AchievementMap map;
    // The record is filled with an id and three flags, while its description lists just two flags,
    // so one field is not visible through the description.
    map[String("a")] = RailAchievementManager::Achievement{String("a"), true, true, true};
    EXPECT_EQ(map.GetContainerDataClassDescription(),
              GetMetaClassDescription<RailAchievementManager::Achievement>());
    // The copy is const, so it is read with find; operator[] could insert a missing record and
    // does not compile on a const map.
    const RailAchievementManager::AchievementMap copy = map;
    EXPECT_EQ(copy.find(String("a"))->second.mAchievementID, String("a"));
    EXPECT_TRUE(copy.find(String("a"))->second.mbAchievedClient);
}

} // namespace
} // namespace store_test
