// GogAchievementManager over the fake GOG Galaxy library on the stepped clock: the sign-in at
// installation and its retries by failure reason (the delay doubling from the failure event),
// the statistics request on success, unlocks and their stores, ids in GOG form in every call
// and notice, notices of unknown achievements taken after the listener returned, presence as
// "status", resets, the user id, and GOG Galaxy's exceptions, which count as failed calls.
#include "StorePlatformsTestSupport.h"
#include "Support/InvariantChecks.h"

namespace store_test {
namespace {

class GogAchievementManagerTest : public StorePlatformsFixture {
protected:
    void Make() {
        mpManager = std::make_unique<GogAchievementManager>(mLibrary);
        mpManager->Install();
    }
    // A frame step: stores, sign-in when due, then the queued listener calls.
    void Step() {
        mpManager->Update();
        mpManager->Validate();
    }
    void TearDown() override {
        if (mpManager) {
            mpManager->Validate();
        }
        StorePlatformsFixture::TearDown();
    }
    // Installed, signed in and with the statistics retrieved.
    void MakeReady() {
        Make();
        Step();
        mGog.PostAuthSuccess();
        Step();
        mGog.PostRetrieved();
        Step();
        ASSERT_TRUE(mpManager->IsSignedIn());
        ASSERT_TRUE(mpManager->IsRetrieved());
    }
    bool Achieved(const char* key) const {
        auto found = mpManager->GetAchievements().find(String(key));
        return found != mpManager->GetAchievements().end() && found->second.mbAchieved;
    }

    std::vector<std::string> mLog;
    fake_store::FakeGog mGog{mLog};
    fake_store::FakeGogLibrary mLibrary{mGog};
    std::unique_ptr<GogAchievementManager> mpManager;
};

TEST_F(GogAchievementManagerTest, SignInAtInstallationThenStatisticsThenUnlocks) {
    Make();
    EXPECT_EQ(mGog.Calls(),
              (std::vector<std::string>{"Register 12", "Register 13", "Register 14", "Register 7"}));
    Step();
    EXPECT_EQ(mGog.Count("SignInGalaxy false"), 1);
    EXPECT_TRUE(mpManager->IsSignInInFlight());
    Step(); // in flight: no second sign-in
    EXPECT_EQ(mGog.Count("SignInGalaxy false"), 1);

    mGog.PostAuthSuccess();
    Step();
    EXPECT_TRUE(mpManager->IsSignedIn());
    EXPECT_FALSE(mpManager->IsRetryArmed());
    EXPECT_FLOAT_EQ(mpManager->GetRetryDelay(), 1.0f);
    EXPECT_EQ(mGog.Count("RequestUserStatsAndAchievements " + std::to_string(mGog.mUserId)), 1);
    EXPECT_FALSE(mpManager->UnlockAchievement(String("Won")));
    EXPECT_EQ(mGog.Count("SetAchievement Won"), 0);

    mGog.PostRetrieved();
    Step();
    EXPECT_TRUE(mpManager->UnlockAchievement(String("Won")));
    EXPECT_TRUE(mpManager->IsStorePending());
    Step();
    EXPECT_FALSE(mpManager->IsStorePending());
    EXPECT_EQ(mGog.Count("StoreStatsAndAchievements"), 1);
    Step();
    EXPECT_EQ(mGog.Count("StoreStatsAndAchievements"), 1);
    EXPECT_EQ(mpManager->GetUserID(), mGog.mUserId);

    mpManager->ShutdownListeners();
    const std::vector<std::string> calls = mGog.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"Unregister 12", "Unregister 13", "Unregister 14", "Unregister 7"}));
}

TEST_F(GogAchievementManagerTest, RetriedFailuresWaitTwoFourAndEightSecondsFromTheFailure) {
    Make();
    for (const double delay : {2.0, 4.0, 8.0}) {
        SCOPED_TRACE(delay);
        Step();
        const int32_t signIns = mGog.Count("SignInGalaxy false");
        AdvanceSeconds(0.5);
        mGog.PostAuthFailure(3);
        Step(); // the failure arrives; the wait starts now
        EXPECT_FLOAT_EQ(mpManager->GetRetryDelay(), static_cast<float>(delay));
        AdvanceSeconds(delay - 0.01);
        Step();
        EXPECT_EQ(mGog.Count("SignInGalaxy false"), signIns);
        AdvanceSeconds(0.01);
    }
    Step();
    EXPECT_EQ(mGog.Count("SignInGalaxy false"), 4);
}

TEST_F(GogAchievementManagerTest, FailureReasonsDecideTheRetry) {
    struct Case {
        int32_t miReason;
        bool mbSignedInBefore; // the failure follows a success (which disarms the retry)
        bool mbArmedAfter;
        float mDelayAfter;
    };
    const Case cases[] = {
        {0, false, true, 2.0f},  {3, false, true, 2.0f},  {1, false, false, 0.0f},
        {2, false, false, 0.0f}, {4, false, false, 0.0f}, {5, false, false, 0.0f},
        {6, false, true, 0.0f},  {6, true, false, 1.0f},  {3, true, true, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.miReason) + (c.mbSignedInBefore ? " after success" : ""));
        mpManager.reset();
        Make();
        Step();
        if (c.mbSignedInBefore) {
            mGog.PostAuthSuccess();
            Step();
        }
        mGog.PostAuthFailure(c.miReason);
        Step();
        EXPECT_EQ(mpManager->IsRetryArmed(), c.mbArmedAfter);
        EXPECT_FLOAT_EQ(mpManager->GetRetryDelay(), c.mDelayAfter);
        EXPECT_FALSE(mpManager->IsSignedIn());
        EXPECT_FALSE(mpManager->IsSignInInFlight());
    }
}

TEST_F(GogAchievementManagerTest, AFinalFailureWaitsForALostAuthentication) {
    Make();
    Step();
    mGog.PostAuthFailure(2);
    Step();
    AdvanceSeconds(1000.0);
    Step();
    EXPECT_EQ(mGog.Count("SignInGalaxy false"), 1);
    mGog.PostAuthLost();
    Step(); // the loss arrives at the end of this step
    EXPECT_EQ(mGog.Count("SignInGalaxy false"), 1);
    Step();
    EXPECT_EQ(mGog.Count("SignInGalaxy false"), 2);

    // A loss while signed in signs in again at once; what was retrieved stays.
    mGog.PostAuthSuccess();
    Step();
    mGog.PostRetrieved();
    Step();
    mGog.PostAuthLost();
    Step();
    EXPECT_FALSE(mpManager->IsSignedIn());
    EXPECT_TRUE(mpManager->IsRetrieved());
    Step();
    EXPECT_EQ(mGog.Count("SignInGalaxy false"), 3);
}

TEST_F(GogAchievementManagerTest, IdsGoOutInGogFormAndComeBackInScriptForm) {
    MakeReady();
    mGog.mAchievements = {{"chapter_1", true}};
    mpManager->RegisterAchievement(String("chapter.1"));
    mpManager->RegisterAchievement(String("under_score"));
    EXPECT_EQ(mGog.Count("GetAchievement chapter_1"), 1);
    EXPECT_TRUE(Achieved("chapter.1"));
    EXPECT_TRUE(mpManager->UnlockAchievement(String("the.end")));
    EXPECT_EQ(mGog.Count("SetAchievement the_end"), 1);

    // A notice in GOG form finds the record kept under the dotted id; an unknown one is added.
    mpManager->RegisterAchievement(String("the.end"));
    mGog.PostUnlocked("the_end");
    mGog.PostUnlocked("new_one");
    Step();
    EXPECT_TRUE(Achieved("the.end"));
    EXPECT_TRUE(Achieved("new_one"));
    EXPECT_EQ(mpManager->GetAchievements().size(), 4u);

    std::vector<CVPlatform::AchievementState> table;
    mpManager->PushAchievementTable(table);
    std::string text;
    for (const auto& row : table) {
        text += std::string(row.mName.c_str()) + "=" + row.mId.c_str() + " ";
    }
    EXPECT_EQ(text, "chapter.1=chapter.1 new_one=new.one the.end=the.end under_score=under.score ");
}

// A notice for a record the manager knows marks it inside the listener; one for an unknown
// achievement needs GOG Galaxy to read the new record, which waits until ProcessData returned.
TEST_F(GogAchievementManagerTest, AnUnlockNoticeForAnUnknownAchievementIsTakenAfterTheListener) {
    MakeReady();
    mGog.mAchievements = {{"secret", false}};
    mpManager->RegisterAchievement(String("known"));
    mGog.mCallsInsideDelivery.clear();
    mGog.PostUnlocked("known");
    mGog.PostUnlocked("secret");
    mGog.PostUnlocked("secret"); // twice in one pump: one record
    Step();
    EXPECT_EQ(mGog.mCallsInsideDelivery, std::vector<std::string>{}) << "no call from inside the listener";
    EXPECT_TRUE(Achieved("known"));
    EXPECT_TRUE(Achieved("secret")) << "the notice wins over the state read back";
    EXPECT_EQ(mGog.Count("GetAchievement secret"), 1);
    EXPECT_EQ(mpManager->GetAchievements().size(), 2u);
}

TEST_F(GogAchievementManagerTest, PresenceResetsAndStatistics) {
    MakeReady();
    mpManager->SetRichPresence(String("GameState"), String("Act 1"));
    EXPECT_EQ(mGog.mPresence, (std::map<std::string, std::string>{{"status", "Act 1"}}));

    mGog.mAchievements = {{"Won", true}};
    mpManager->RegisterAchievement(String("Won"));
    mpManager->ResetStats(false);
    EXPECT_EQ(mGog.Count("ResetStatsAndAchievements"), 0);
    EXPECT_TRUE(Achieved("Won"));
    mpManager->ResetStats(true);
    EXPECT_EQ(mGog.Count("ResetStatsAndAchievements"), 1);
    EXPECT_FALSE(Achieved("Won"));

    EXPECT_TRUE(mpManager->SetStatInt(String("Deaths"), 3));
    int32_t deaths = 0;
    EXPECT_TRUE(mpManager->GetStatInt(String("Deaths"), deaths));
    EXPECT_EQ(deaths, 3);
    mGog.mRefused.insert("SetStatFloat");
    EXPECT_FALSE(mpManager->SetStatFloat(String("Time"), 1.0f));
    mGog.mThrowing.insert("GetStatFloat");
    float time = 5.0f;
    EXPECT_FALSE(mpManager->GetStatFloat(String("Time"), time));
    EXPECT_FLOAT_EQ(time, 5.0f);
}

TEST_F(GogAchievementManagerTest, FailedStoresAndExceptions) {
    MakeReady();
    // A store call that reports an error or throws stays owed and is sent every frame.
    ASSERT_TRUE(mpManager->UnlockAchievement(String("Won")));
    mGog.Answer("StoreStatsAndAchievements", false);
    Step();
    EXPECT_TRUE(mpManager->IsStorePending());
    mGog.mThrowing.insert("StoreStatsAndAchievements");
    Step();
    EXPECT_TRUE(mpManager->IsStorePending());
    mGog.mThrowing.clear();
    Step();
    EXPECT_FALSE(mpManager->IsStorePending());
    EXPECT_EQ(mGog.Count("StoreStatsAndAchievements"), 3);

    // A store GOG Galaxy reports as failed later reads the records again and sends nothing.
    mGog.mAchievements["Won"] = true;
    mpManager->RegisterAchievement(String("Won"));
    mGog.mAchievements["Won"] = false;
    mGog.PostStoreFailed();
    Step();
    EXPECT_FALSE(Achieved("Won"));
    EXPECT_FALSE(mpManager->IsStorePending());

    // A refresh that throws keeps the record; an unlock that throws answers false.
    mGog.mAchievements["Won"] = true;
    mGog.mThrowing = {"GetAchievement", "SetAchievement", "ProcessData"};
    mGog.PostRetrieved();
    Step(); // ProcessData throws: dropped, nothing delivered
    EXPECT_FALSE(Achieved("Won"));
    EXPECT_FALSE(mpManager->UnlockAchievement(String("Won")));
    mGog.mThrowing = {"GetAchievement"};
    Step();
    EXPECT_FALSE(Achieved("Won"));
}

// The user id is a GOG Galaxy call of its own: when it throws, the call made for the user fails
// as a whole instead of going out for the id 0.
TEST_F(GogAchievementManagerTest, AThrowingUserIdFailsTheCallMadeForTheUser) {
    MakeReady();
    mGog.mIntStats["Deaths"] = 3;
    mGog.mFloatStats["Time"] = 2.5f;
    mGog.mAchievements["Won"] = true;
    mGog.mThrowing = {"GetGalaxyID"};

    int32_t deaths = -1;
    EXPECT_FALSE(mpManager->GetStatInt(String("Deaths"), deaths));
    EXPECT_EQ(deaths, -1);
    float time = -1.0f;
    EXPECT_FALSE(mpManager->GetStatFloat(String("Time"), time));
    EXPECT_FLOAT_EQ(time, -1.0f);
    mpManager->RegisterAchievement(String("Won"));
    EXPECT_FALSE(Achieved("Won")) << "a refresh that throws leaves the record";
    EXPECT_EQ(mpManager->GetUserID(), 0u);

    // A new sign-in asks for no one's statistics.
    mGog.PostAuthLost();
    Step();
    Step();
    mGog.PostAuthSuccess();
    Step();
    EXPECT_TRUE(mpManager->IsSignedIn());
    EXPECT_EQ(mGog.Count("RequestUserStatsAndAchievements 0"), 0);
    EXPECT_EQ(mGog.Count("RequestUserStatsAndAchievements " + std::to_string(mGog.mUserId)), 1)
        << "only the first sign-in's";

    mGog.mThrowing.clear();
    EXPECT_TRUE(mpManager->GetStatInt(String("Deaths"), deaths));
    EXPECT_EQ(deaths, 3);
}

// A GOG Galaxy call that reports an error afterwards has failed like one that throws: no
// statistic is read or asked for the id 0, a refresh or reset that failed leaves the records,
// and a failed sign-in still lets the frame serve the listeners.
TEST_F(GogAchievementManagerTest, ACallThatReportsAnErrorHasFailed) {
    MakeReady();
    mGog.mIntStats["Deaths"] = 3;
    mGog.mAchievements = {{"Won", true}, {"Lost", true}};
    mpManager->RegisterAchievement(String("Won"));
    ASSERT_TRUE(Achieved("Won"));

    struct Case {
        const char* mWhat;
        std::set<std::string> mRefused;
        std::set<std::string> mMissing;
    };
    const Case cases[] = {
        {"the user id reports an error", {"GetGalaxyID"}, {}},
        {"there is no user interface", {}, {"User"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mWhat);
        mGog.mRefused = test.mRefused;
        mGog.mMissing = test.mMissing;
        int32_t deaths = -1;
        EXPECT_FALSE(mpManager->GetStatInt(String("Deaths"), deaths));
        EXPECT_EQ(deaths, -1);
        float time = -1.0f;
        EXPECT_FALSE(mpManager->GetStatFloat(String("Time"), time));
        EXPECT_EQ(mpManager->GetUserID(), 0u);
        mpManager->RegisterAchievement(String("Lost"));
        EXPECT_FALSE(Achieved("Lost")) << "not read for the id 0";
        mGog.PostAuthSuccess(); // a sign-in asks for nobody's statistics
        Step();
        EXPECT_EQ(mGog.Count("RequestUserStatsAndAchievements 0"), 0);
    }
    mGog.mRefused.clear();
    mGog.mMissing.clear();

    // A refresh whose read reports an error keeps what the record held.
    mGog.mAchievements["Won"] = false;
    mGog.mRefused = {"GetAchievement"};
    mGog.PostStoreFailed();
    Step();
    EXPECT_TRUE(Achieved("Won"));

    // A reset GOG Galaxy refused leaves the records as GOG Galaxy still holds them.
    mGog.mAchievements["Won"] = true;
    mGog.mRefused = {"ResetStatsAndAchievements"};
    mpManager->ResetStats(true);
    EXPECT_EQ(mGog.Count("ResetStatsAndAchievements"), 1);
    EXPECT_TRUE(Achieved("Won"));
    mGog.mRefused.clear();

    // A sign-in that throws is tried again, and the frame still serves the listeners.
    mGog.PostAuthLost();
    Step();
    mGog.mThrowing = {"SignInGalaxy"};
    const int processed = mGog.Count("ProcessData");
    mGog.PostAuthFailure(3);
    Step();
    EXPECT_EQ(mGog.Count("ProcessData"), processed + 1);
    EXPECT_FALSE(mpManager->IsSignInInFlight());
    EXPECT_FLOAT_EQ(mpManager->GetRetryDelay(), 2.0f) << "the failure was delivered";
}

TEST_F(GogAchievementManagerTest, WithoutASignInNothingIsAskedAndTheUserIdIsZero) {
    Make();
    EXPECT_EQ(mpManager->GetUserID(), 0u);
    mpManager->RegisterAchievement(String("a"));
    mpManager->SetRichPresence(String("k"), String("v"));
    int32_t value = 0;
    EXPECT_FALSE(mpManager->GetStatInt(String("s"), value));
    std::vector<CVPlatform::AchievementState> table;
    mpManager->PushAchievementTable(table);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(mGog.Calls().size(), 4u); // the listener registrations only
}

// A record that holds its id as it came, not in GOG form, fails the check.
TEST_F(GogAchievementManagerTest, ValidateFindsARecordNotInGogForm) {
    MakeReady();
    GogAchievement& record = mpManager->RegisterAchievement(String("act.one"));
    EXPECT_EQ(record.mId, String("act_one"));
    mpManager->Validate();
    record.mId = String("act.one");
    EXPECT_CHECK_FAILS(mpManager->Validate(), "the GOG form of the id it is filed under");
    record.mId = String("act_one");
}

} // namespace
} // namespace store_test
