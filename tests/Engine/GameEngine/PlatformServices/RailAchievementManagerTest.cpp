// RailAchievementManager over the fake Rail library: construction (objects, requests, event
// registration) and its refusals, achievements and statistics becoming ready by their events,
// unlocks and writes that owe stores retried until Rail takes them, resets, the confirmed
// states after a store report (only records this client unlocked or reset take their client
// state), and unregistration.
#include "Support/FakeStoreClients.h"
#include "Support/InvariantChecks.h"

#include "GameEngine/PlatformServices/RailAchievementManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each test gets its own fake Rail, and the member order matters. The manager is declared last, so
// it is destroyed first, while the library and the fake that its destructor calls to unregister
// events still exist.
class RailAchievementManagerTest : public ::testing::Test {
protected:
    void Make() { mpManager = std::make_unique<RailAchievementManager>(mLibrary); }
    void TearDown() override {
        if (mpManager) {
            mpManager->Validate();
        }
    }
    // Posting only queues an event; RailFireEvents delivers it. Doing both here means the
    // manager's handler has run by the time Fire returns, so a test can check the result on its
    // next line.
    void Fire(int32_t eventId) {
        mRail.PostEvent(eventId);
        mRail.RailFireEvents();
    }
    // Achievements and statistics become ready separately, each by its own event, so both have to
    // be fired before a test may use both halves of the manager.
    void MakeReady() {
        Make();
        Fire(rail::kRailEventAchievementPlayerAchievementReceived);
        Fire(rail::kRailEventStatsPlayerStatsReceived);
    }
    // The result of find is dereferenced without a check, so the id must already have a record,
    // made by RegisterAchievement or by an unlock after the achievements arrived.
    const RailAchievementManager::Achievement& Record(const char* id) const {
        return mpManager->GetAchievements().find(String(id))->second;
    }

    std::vector<std::string> mLog;
    fake_store::FakeRail mRail{mLog};
    fake_store::FakeRailLibrary mLibrary{mRail};
    std::unique_ptr<RailAchievementManager> mpManager;
};

TEST_F(RailAchievementManagerTest, ConstructionCases) {
    struct Case {
        const char* mName;
        const char* mMissing;
        const char* mRefused;
        std::vector<std::string> mCalls;
    };
    // Registration comes after the requests and happens in every row, even when the factory cannot
    // be reached. The rows therefore spell out only the calls before it, and the helper below
    // appends these three.
    const std::vector<std::string> registration = {"RailRegisterEvent 2101", "RailRegisterEvent 2102",
                                                   "RailRegisterEvent 2001"};
    auto with = [&registration](std::vector<std::string> calls) {
        calls.insert(calls.end(), registration.begin(), registration.end());
        return calls;
    };
    // The rows show how far construction gets. A refused achievement request also stops the
    // statistics request. A missing achievement helper still lets the player statistics be
    // created, but then neither request is sent. Missing player statistics drop only the
    // statistics request.
    const Case cases[] = {
        {"all there", "", "",
         with({"RailFactory", "CreatePlayerAchievement 0", "CreatePlayerStats 0", "AsyncRequestAchievement",
               "AsyncRequestStats"})},
        {"achievement request refused", "", "AsyncRequestAchievement",
         with(
             {"RailFactory", "CreatePlayerAchievement 0", "CreatePlayerStats 0", "AsyncRequestAchievement"})},
        {"no factory entry point", "RailFactory", "", registration},
        {"no factory", "Factory", "", with({"RailFactory"})},
        {"no achievement helper", "RailAchievementHelper", "", with({"RailFactory", "CreatePlayerStats 0"})},
        {"no player statistics", "PlayerStats", "",
         with(
             {"RailFactory", "CreatePlayerAchievement 0", "CreatePlayerStats 0", "AsyncRequestAchievement"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<std::string> log;
        fake_store::FakeRail railFake(log);
        fake_store::FakeRailLibrary library(railFake);
        if (*c.mMissing != '\0') {
            railFake.mMissing.insert(c.mMissing);
        }
        if (*c.mRefused != '\0') {
            railFake.mRefused.insert(c.mRefused);
        }
        {
            // The inner block ends the manager's life before the log is read again, so the last
            // three entries after it come from the destructor. It unregisters in the order of
            // registration: 2101, 2102, 2001.
            RailAchievementManager manager(library);
            EXPECT_EQ(railFake.Calls(), c.mCalls);
            // Whatever is missing, the operations answer false or do nothing.
            railFake.PostEvent(rail::kRailEventAchievementPlayerAchievementReceived);
            railFake.PostEvent(rail::kRailEventStatsPlayerStatsReceived);
            railFake.RailFireEvents();
            manager.UnlockAchievement(String("a"));
            manager.SetStatInt(String("s"), 1);
            manager.ResetStats(true);
            manager.Update();
            manager.Validate();
        }
        const std::vector<std::string> calls = railFake.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (std::vector<std::string>{"RailUnregisterEvent 2101", "RailUnregisterEvent 2102",
                                            "RailUnregisterEvent 2001"}));
        EXPECT_TRUE(railFake.mHandlers.empty());
    }
}

TEST_F(RailAchievementManagerTest, UnlocksWaitForTheAchievementsAndOweOneStore) {
    Make();
    // Before the achievements arrive an unlock is turned down completely: no record is made, Rail
    // is not called and nothing is remembered for later. The caller has to ask again.
    EXPECT_FALSE(mpManager->UnlockAchievement(String("Won")));
    EXPECT_TRUE(mpManager->GetAchievements().empty());
    EXPECT_EQ(mRail.Count("MakeAchievement Won"), 0);

    mRail.mAchievements = {{"Old", true}};
    mpManager->RegisterAchievement(String("Old"));
    // A record may be registered early, but it stays locked although Rail already holds the
    // achievement. The received event then goes over the existing records and reads their state,
    // which turns this one true.
    EXPECT_FALSE(Record("Old").mbAchieved);
    Fire(rail::kRailEventAchievementPlayerAchievementReceived);
    EXPECT_TRUE(Record("Old").mbAchieved);

    EXPECT_TRUE(mpManager->UnlockAchievement(String("Won")));
    // An unlock changes only the client's side of the record. The confirmed flag waits for Rail's
    // store report, which this test never fires.
    EXPECT_TRUE(Record("Won").mbAchievedClient);
    EXPECT_FALSE(Record("Won").mbAchieved);
    EXPECT_TRUE(mpManager->IsAchievementStorePending());
    // One refusal is lined up for the store. The first Update is refused and stays owing, the
    // second is accepted and clears the debt, and the third sends nothing, which gives two calls
    // over three updates.
    mRail.Answer("AsyncStoreAchievement", false);
    mpManager->Update();
    mpManager->Validate();
    EXPECT_TRUE(mpManager->IsAchievementStorePending());
    mpManager->Update();
    mpManager->Validate();
    EXPECT_FALSE(mpManager->IsAchievementStorePending());
    mpManager->Update();
    mpManager->Validate();
    EXPECT_EQ(mRail.Count("AsyncStoreAchievement"), 2);

    // A refused unlock owes nothing but keeps the client state.
    mRail.mRefused.insert("MakeAchievement");
    EXPECT_FALSE(mpManager->UnlockAchievement(String("Refused")));
    EXPECT_TRUE(Record("Refused").mbAchievedClient);
    EXPECT_FALSE(mpManager->IsAchievementStorePending());
}

TEST_F(RailAchievementManagerTest, TheStoreReportConfirmsOnlyWhatThisClientChanged) {
    mRail.mAchievements = {{"Elsewhere", true}};
    MakeReady();
    mpManager->RegisterAchievement(String("Elsewhere"));
    mpManager->RegisterAchievement(String("Untouched"));
    // Three records meet the same report: Mine has client state true, while Elsewhere is achieved
    // without this client having unlocked it. Copying the client state into every record would
    // wrongly lock Elsewhere, and the check on it guards against that.
    ASSERT_TRUE(mpManager->UnlockAchievement(String("Mine")));
    Fire(rail::kRailEventAchievementPlayerAchievementStored);
    EXPECT_TRUE(Record("Mine").mbAchieved);
    EXPECT_TRUE(Record("Elsewhere").mbAchieved); // achieved by Rail's report, kept
    EXPECT_FALSE(Record("Untouched").mbAchieved);

    // A reset cancels every record; the next report confirms the cancellations.
    mpManager->ResetStats(true);
    EXPECT_EQ(mRail.Count("CancelAchievement Elsewhere"), 1);
    EXPECT_EQ(mRail.Count("CancelAchievement Mine"), 1);
    // The reset marked the records as changed by this client, so this report does apply their
    // client state, now false, to Elsewhere as well.
    Fire(rail::kRailEventAchievementPlayerAchievementStored);
    EXPECT_FALSE(Record("Mine").mbAchieved);
    EXPECT_FALSE(Record("Elsewhere").mbAchieved);
    Fire(9999); // unknown events are ignored
}

TEST_F(RailAchievementManagerTest, StatisticsWaitForTheirEventAndResetsWithoutAchievementsTouchOnlyThem) {
    Make();
    mRail.mIntStats["Deaths"] = 4;
    mRail.mDoubleStats["Time"] = 1.75;
    int32_t deaths = 0;
    EXPECT_FALSE(mpManager->GetStatInt(String("Deaths"), deaths));
    EXPECT_FALSE(mpManager->SetStatFloat(String("Time"), 2.0f));
    Fire(rail::kRailEventStatsPlayerStatsReceived);
    EXPECT_TRUE(mpManager->GetStatInt(String("Deaths"), deaths));
    EXPECT_EQ(deaths, 4);
    float time = 0.0f;
    EXPECT_TRUE(mpManager->GetStatFloat(String("Time"), time));
    EXPECT_FLOAT_EQ(time, 1.75f);
    // A failed read must leave the caller's variable alone. It is set to 11, a value different
    // from Rail's 4, so a write in spite of the failure would show.
    mRail.Answer("GetValue", false);
    deaths = 11;
    EXPECT_FALSE(mpManager->GetStatInt(String("Deaths"), deaths));
    EXPECT_EQ(deaths, 11);

    EXPECT_TRUE(mpManager->SetStatFloat(String("Time"), 2.5f));
    // The float goes to Rail as a double. Both 2.5 and 1.75 are exact in binary, so the logged
    // text and the comparison do not depend on rounding.
    EXPECT_EQ(mRail.Count("SetValue Time double 2.500000"), 1);
    EXPECT_TRUE(mpManager->IsStatisticsStorePending());
    mpManager->Update();
    mpManager->Validate();
    EXPECT_FALSE(mpManager->IsStatisticsStorePending());

    // Reset without achievements: statistics only.
    Fire(rail::kRailEventAchievementPlayerAchievementReceived);
    mpManager->UnlockAchievement(String("Won"));
    // The unlock just before leaves a store owing. A reset of statistics alone must neither cancel
    // that achievement nor drop its pending store.
    mpManager->ResetStats(false);
    EXPECT_EQ(mRail.Count("ResetAllStats"), 1);
    EXPECT_EQ(mRail.Count("CancelAchievement Won"), 0);
    EXPECT_TRUE(Record("Won").mbAchievedClient);
    EXPECT_TRUE(mpManager->IsAchievementStorePending());

    const size_t before = mRail.Calls().size();
    mpManager->SetRichPresence(String("k"), String("v"));
    EXPECT_EQ(mRail.Calls().size(), before);
}

// A record filed under another id than its own fails the check.
TEST_F(RailAchievementManagerTest, ValidateFindsARecordUnderAnotherId) {
    MakeReady();
    // The returned reference points into the manager's own map, so changing the id here leaves the
    // record filed under its old key. The id is put back at the end because TearDown validates
    // again and would fail otherwise.
    RailAchievementManager::Achievement& record = mpManager->RegisterAchievement(String("ach_one"));
    mpManager->Validate();
    record.mAchievementID = String("ach_two");
    EXPECT_CHECK_FAILS(mpManager->Validate(), "each record is filed under its own id");
    record.mAchievementID = String("ach_one");
}

} // namespace
