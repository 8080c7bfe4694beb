// Steam::AchievementManager over the fake Steam library: the one statistics request, the three
// callbacks and their filters (game id, result codes, progress), stored notices of unknown
// achievements taken in the next update, unlocks that answer true and owe a store retried every
// frame, statistics, resets, presence limits, the user id and the callbacks' unregistration.
#include "Support/FakeStoreClients.h"
#include "Support/InvariantChecks.h"

#include "GameEngine/PlatformServices/SteamAchievementManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The manager refers to the fakes, so it is declared after them and destroyed before them; its
// destructor still unregisters three callbacks with the fake library. Tests that run several cases
// reset it by hand before making the next one.
class SteamAchievementManagerTest : public ::testing::Test {
protected:
    void Make() { mpManager = std::make_unique<Steam::AchievementManager>(mLibrary); }
    void TearDown() override {
        if (mpManager) {
            mpManager->Validate();
        }
    }
    // Delivers the user's statistics (result 1 for this game) and runs the callbacks.
    void Receive() {
        Steam::UserStatsReceived_t received;
        received.mGameId = mSteam.GameId();
        received.miResult = Steam::kResultOK;
        mSteam.Post(received);
        mSteam.RunCallbacks();
    }
    // A missing record and a locked one both give false. Where the difference matters, a test has
    // to look at the record map itself.
    bool Achieved(const char* id) const {
        auto found = mpManager->GetAchievements().find(String(id));
        return found != mpManager->GetAchievements().end() && found->second.mbAchieved;
    }

    std::vector<std::string> mLog;
    fake_store::FakeSteam mSteam{mLog};
    fake_store::FakeSteamLibrary mLibrary{mSteam};
    std::unique_ptr<Steam::AchievementManager> mpManager;
};

TEST_F(SteamAchievementManagerTest, StatisticsAreRequestedOnceAndOnlyForALoggedOnUser) {
    struct Case {
        const char* mName;
        bool mbLoggedOn;
        const char* mMissing;
        int32_t miRequests;
    };
    // The request needs both a user who is logged on and the statistics interface. Without either,
    // the constructor skips it, but the three callbacks are registered all the same.
    const Case cases[] = {
        {"logged on", true, "", 1},
        {"logged off", false, "", 0},
        {"no user statistics", true, "SteamUserStats", 0},
        {"no user", true, "SteamUser", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        std::vector<std::string> log;
        fake_store::FakeSteam steam(log);
        fake_store::FakeSteamLibrary library(steam);
        steam.mbLoggedOn = c.mbLoggedOn;
        if (*c.mMissing != '\0') {
            steam.mMissing.insert(c.mMissing);
        }
        {
            Steam::AchievementManager manager(library);
            EXPECT_EQ(manager.GetGameId(), 0x234567u); // the app id's low 24 bits
            EXPECT_EQ(steam.Count("RequestCurrentStats"), c.miRequests);
            const std::vector<std::string> calls = steam.Calls();
            EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
                      (std::vector<std::string>{"RegisterCallback 1101", "RegisterCallback 1102",
                                                "RegisterCallback 1103"}));
            // Update does not make up for a request that was skipped in the constructor, and does
            // not repeat one that was sent; the count stays as it was.
            manager.Update();
            manager.Validate();
            EXPECT_EQ(steam.Count("RequestCurrentStats"), c.miRequests);
        }
        // Destruction unregisters in the reverse order.
        const std::vector<std::string> calls = steam.Calls();
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (std::vector<std::string>{"UnregisterCallback 1103", "UnregisterCallback 1102",
                                            "UnregisterCallback 1101"}));
        EXPECT_TRUE(steam.mCallbacks.empty());
    }
}

TEST_F(SteamAchievementManagerTest, NothingActsBeforeTheStatisticsArrive) {
    Make();
    mSteam.mIntStats["s"] = 4;
    // Construction has already logged its registrations and perhaps a request. Clearing the log
    // here lets the later check for an empty log prove that none of the calls in between reached
    // Steam.
    mLog.clear();
    EXPECT_FALSE(mpManager->UnlockAchievement(String("a")));
    EXPECT_FALSE(mpManager->SetStatInt(String("s"), 1));
    EXPECT_FALSE(mpManager->SetStatFloat(String("s"), 1.0f));
    // Steam holds 4 for this statistic and the variable starts at 9, so the check after the call
    // shows that a refused read leaves the output untouched.
    int32_t value = 9;
    EXPECT_FALSE(mpManager->GetStatInt(String("s"), value));
    EXPECT_EQ(value, 9);
    float real = 0.0f;
    EXPECT_FALSE(mpManager->GetStatFloat(String("s"), real));
    mpManager->ResetStats(true);
    mpManager->ShowAchievementsOverlay();
    mpManager->RegisterAchievement(String("a")); // kept, but not read yet
    mpManager->Update();
    mpManager->Validate();
    std::vector<CVPlatform::AchievementState> table;
    // One record exists by now, yet the table stays empty, because its state has not been read
    // from Steam.
    mpManager->PushAchievementTable(table);
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(mLog.empty());
    EXPECT_FALSE(mpManager->IsStorePending());
    EXPECT_EQ(mpManager->GetAchievements().size(), 1u);
}

TEST_F(SteamAchievementManagerTest, CallbackFilters) {
    struct Case {
        const char* mName;
        int32_t miCallback; // 1101 received, 1102 stored, 1103 achievement stored
        bool mbOtherGame;
        int32_t miResult;
        uint32_t mCurrent, mMax;
        bool mbReceivedAfter;
        bool mbRecordAchievedAfter;
    };
    // Steam holds Won as achieved, so the record turns true in any row that reads from Steam. A
    // plain achievement notice marks the record without making the statistics count as received.
    // With a progress of 3 of 10, or a maximum of 10 alone, the notice is no unlock and is
    // ignored.
    const Case cases[] = {
        {"received", 1101, false, 1, 0, 0, true, true},
        {"received, other game", 1101, true, 1, 0, 0, false, false},
        {"received, failed", 1101, false, 2, 0, 0, false, false},
        {"stored, code 8 reads again", 1102, false, 8, 0, 0, true, true},
        {"stored, success ignored", 1102, false, 1, 0, 0, false, false},
        {"achievement stored", 1103, false, 0, 0, 0, false, true},
        {"achievement progress", 1103, false, 0, 3, 10, false, false},
        {"achievement progress maximum only", 1103, false, 0, 0, 10, false, false},
        {"achievement of another game", 1103, true, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The fake is shared by all rows, so the previous manager must go first and unregister its
        // callbacks. The new one starts with nothing received, which the expected columns rely on.
        mpManager.reset();
        mSteam.mAchievements = {{"Won", true}};
        Make();
        mpManager->RegisterAchievement(String("Won"));
        // One more than the real id is enough to make it another game's. For an achievement notice
        // this value replaces the id that the fake filled in.
        const uint64_t game = mSteam.GameId() + (c.mbOtherGame ? 1 : 0);
        if (c.miCallback == 1101) {
            Steam::UserStatsReceived_t result;
            result.mGameId = game;
            result.miResult = c.miResult;
            mSteam.Post(result);
        } else if (c.miCallback == 1102) {
            Steam::UserStatsStored_t result;
            result.mGameId = game;
            result.miResult = c.miResult;
            mSteam.Post(result);
        } else {
            Steam::UserAchievementStored_t result = mSteam.Stored("Won", c.mCurrent, c.mMax);
            result.mGameId = game;
            mSteam.Post(result);
        }
        mSteam.RunCallbacks();
        EXPECT_EQ(mpManager->IsReceived(), c.mbReceivedAfter);
        EXPECT_EQ(Achieved("Won"), c.mbRecordAchievedAfter);
    }
}

// A notice for an achievement without a record adds it in the next Update, where reading its
// state from Steam is not a call from inside Steam's callback; a known record is marked at once.
TEST_F(SteamAchievementManagerTest, AStoredNoticeAddsARecordEvenForAFullLengthName) {
    Make();
    Receive();
    // Steam is told that Secret is locked, so the state read back contradicts the notice. The
    // record can end up achieved only if the update applies the notice after reading.
    mSteam.mAchievements = {{"Secret", false}};
    mpManager->RegisterAchievement(String("Known"));
    mSteam.mCallsInsideDelivery.clear();
    mSteam.Post(mSteam.Stored("Known"));
    mSteam.Post(mSteam.Stored("Secret"));
    Steam::UserAchievementStored_t full = mSteam.Stored("");
    // The whole array is filled, leaving no terminating zero. The manager has to stop at the
    // array's end by itself, and the record is then expected under a name of exactly 128
    // characters.
    std::fill(std::begin(full.mAchievementName), std::end(full.mAchievementName), 'n');
    mSteam.Post(full);
    mSteam.RunCallbacks();
    EXPECT_EQ(mSteam.mCallsInsideDelivery, std::vector<std::string>{}) << "no call from inside the callback";
    EXPECT_TRUE(Achieved("Known"));
    EXPECT_FALSE(Achieved("Secret")) << "not before the update";
    mpManager->Update();
    mpManager->Validate();
    EXPECT_EQ(mSteam.Count("GetAchievement Secret"), 1);
    EXPECT_TRUE(Achieved("Secret")) << "the notice wins over the state read back";
    EXPECT_TRUE(Achieved(std::string(128, 'n').c_str()));
    EXPECT_EQ(mpManager->GetAchievements().find(String("Secret"))->second.mId, String("Secret"));
}

TEST_F(SteamAchievementManagerTest, UnlocksAnswerTrueAndTheStoreIsRetriedUntilTaken) {
    Make();
    Receive();
    // Even with SetAchievement refused the unlock answers true and owes a store. The return value
    // therefore says that the request was accepted here, not that Steam took it.
    mSteam.mRefused.insert("SetAchievement");
    EXPECT_TRUE(mpManager->UnlockAchievement(String("Won")));
    EXPECT_FALSE(Achieved("Won")); // only Steam's notice sets it
    EXPECT_TRUE(mpManager->IsStorePending());
    // Two refusals are queued, so the first two updates leave the store owing and the third
    // settles it. The fourth update sends nothing, which keeps the count at three.
    mSteam.Answer("StoreStats", false);
    mSteam.Answer("StoreStats", false);
    mpManager->Update();
    mpManager->Validate();
    mpManager->Update();
    mpManager->Validate();
    EXPECT_TRUE(mpManager->IsStorePending());
    mpManager->Update();
    mpManager->Validate();
    EXPECT_FALSE(mpManager->IsStorePending());
    mpManager->Update();
    mpManager->Validate();
    EXPECT_EQ(mSteam.Count("StoreStats"), 3);

    // Statistic writes answer Steam and owe no store.
    EXPECT_TRUE(mpManager->SetStatInt(String("Deaths"), 2));
    // The refusal starts only after the write of Deaths, so that value is kept and reads back as
    // 2, while the write of Time reports Steam's refusal to the caller.
    mSteam.mRefused.insert("SetStat");
    EXPECT_FALSE(mpManager->SetStatFloat(String("Time"), 2.0f));
    EXPECT_FALSE(mpManager->IsStorePending());
    int32_t deaths = 0;
    EXPECT_TRUE(mpManager->GetStatInt(String("Deaths"), deaths));
    EXPECT_EQ(deaths, 2);
}

TEST_F(SteamAchievementManagerTest, ResetsClearRecordsOnlyWithAchievementsAndWhenSteamTakesThem) {
    struct Case {
        bool mbAchievementsToo;
        bool mbAccepted;
        bool mbAchievedAfter;
    };
    // The record is cleared only in the last row. In the first, Steam accepts the reset but
    // achievements were not asked for; in the second they were, but Steam refuses, and clearing
    // the record would make it disagree with Steam.
    const Case cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mbAchievementsToo) + std::to_string(c.mbAccepted));
        mpManager.reset();
        mSteam.mAchievements = {{"Won", true}};
        // Refusals live in the shared fake and would carry over from the row before, making the
        // last row's reset fail too.
        mSteam.mRefused.clear();
        if (!c.mbAccepted) {
            mSteam.mRefused.insert("ResetAllStats");
        }
        Make();
        Receive();
        mpManager->RegisterAchievement(String("Won"));
        // The record must be achieved before the reset; otherwise a false afterwards would prove
        // nothing.
        ASSERT_TRUE(Achieved("Won"));
        mpManager->ResetStats(c.mbAchievementsToo);
        EXPECT_EQ(Achieved("Won"), c.mbAchievedAfter);
    }
}

TEST_F(SteamAchievementManagerTest, PresenceIsCutToSteamsLimitsAndTheUserIdNeedsALogOn) {
    Make();
    // The key is cut from 70 to 63 characters and the value from 300 to 255. The second key has
    // exactly 63 and must pass whole; its capital letter keeps it a separate entry.
    mpManager->SetRichPresence(String(std::string(70, 'k').c_str()), String(std::string(300, 'v').c_str()));
    mpManager->SetRichPresence(String(std::string(63, 'K').c_str()), String("short"));
    EXPECT_EQ(mSteam.mPresence[std::string(63, 'k')], std::string(255, 'v'));
    EXPECT_EQ(mSteam.mPresence[std::string(63, 'K')], "short");
    EXPECT_EQ(mpManager->GetUserID(), mSteam.mSteamId);
    mSteam.mbLoggedOn = false;
    EXPECT_EQ(mpManager->GetUserID(), 0u);
    // The overlay waits for the statistics to arrive, as the earlier test shows, so they are
    // delivered first. Being logged off does not stop it.
    Receive();
    mpManager->ShowAchievementsOverlay();
    EXPECT_EQ(mSteam.Count("ActivateGameOverlay Achievements"), 1);
}

// A record filed under another id than its own fails the check.
TEST_F(SteamAchievementManagerTest, ValidateFindsARecordUnderAnotherId) {
    Make();
    Receive();
    Steam::Achievement& record = mpManager->RegisterAchievement(String("ACH_ONE"));
    mpManager->Validate();
    record.mId = String("ACH_TWO");
    EXPECT_CHECK_FAILS(mpManager->Validate(), "each record is filed under its own id");
    // The fixture's TearDown validates once more, so the id has to match the record's key again
    // before the test ends.
    record.mId = String("ACH_ONE");
}

} // namespace
