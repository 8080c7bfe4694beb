// The store platform layer over the fake libraries: each platform's start attempt and its
// failure branches (a table per platform), one attempt per process, the frame servicing (only
// with a positive delta, Steam, GOG Galaxy, Rail), the overlays tried in order before the
// system's opener, the platform object's start, restart and shut-down rules, the settings read
// from "platform.prop", and the Linux library service, which finds no library.
#include "StorePlatformsTestSupport.h"

#include "CrashHandler.h"
#include "PlatformStoreLibraries_Linux.h"
#include "PlatformUrlOpener_Headless.h"
#include "Platform_PC.h"

#include "GameEngine/Application/GameEngine.h"

#include <algorithm>

namespace store_test {
namespace {

using StorePlatformsTest = StorePlatformsFixture;

// Entries are compared whole, including the store's prefix and any arguments, so a call with a
// different address does not count as a match.
bool Logged(const std::vector<std::string>& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

TEST_F(StorePlatformsTest, TheLinuxServiceFindsNoLibrary) {
    PlatformStoreLibraries_Linux linux;
    EXPECT_EQ(linux.LoadSteam(), nullptr);
    EXPECT_EQ(linux.LoadGog(), nullptr);
    EXPECT_EQ(linux.LoadRail(), nullptr);

    // Over it every start ends at the load: all attempted, none running, nothing to forward to.
    StorePlatforms::SetLibraries(&linux);
    ExternalPlatform_Steam::Create();
    ExternalPlatform_Gog::Create();
    ExternalPlatform_Rail::Create();
    Frame();
    Frame();
    EXPECT_TRUE(ExternalPlatform_Steam::IsLoadAttempted());
    EXPECT_TRUE(ExternalPlatform_Gog::IsLoadAttempted());
    EXPECT_TRUE(ExternalPlatform_Rail::IsLoadAttempted());
    EXPECT_FALSE(ExternalPlatform_Steam::IsInitialised());
    EXPECT_FALSE(ExternalPlatform_Gog::IsLibraryFound());
    EXPECT_FALSE(ExternalPlatform_Gog::IsStarted());
    EXPECT_FALSE(ExternalPlatform_Rail::IsInitialised());
    EXPECT_FALSE(ExternalPlatform_Rail::IsLibraryLoaded());
    EXPECT_EQ(StorePlatforms::GetUserID(), String());
    // The starting value of 7 shows that a query with no store running reports failure and leaves
    // the caller's variable unchanged.
    int32_t value = 7;
    EXPECT_FALSE(StorePlatforms::GetStatInt(String("s"), value));
    EXPECT_EQ(value, 7);
    std::vector<CVPlatform::AchievementState> table;
    EXPECT_FALSE(StorePlatforms::GetAchievements({String("a")}, table));
    EXPECT_FALSE(StorePlatforms::UnlockAchievement(String("a")));
    EXPECT_FALSE(StorePlatforms::OpenURLInOverlay(String("https://example.com/")));
}

TEST_F(StorePlatformsTest, NoPlatformStartsBeforeItsObjectExistsAndEachTriesOnce) {
    // All libraries are present here, so the absence of load requests can only come from the
    // missing platform objects. Create makes the object, and a later frame does the loading.
    mStores.mbSteamPresent = mStores.mbGogPresent = mStores.mbRailPresent = true;
    Frame();
    EXPECT_EQ(mStores.miLoadRequests, 0);
    EXPECT_FALSE(ExternalPlatform_Rail::IsInitialised()); // no state object yet

    // Absent libraries: one request each, then every frame returns at once.
    mStores.mbSteamPresent = mStores.mbGogPresent = mStores.mbRailPresent = false;
    ExternalPlatform_Steam::Create();
    ExternalPlatform_Gog::Create();
    ExternalPlatform_Rail::Create();
    for (int frame = 0; frame < 5; ++frame) {
        Frame();
    }
    EXPECT_EQ(mStores.miLoadRequests, 3);
    EXPECT_EQ(mStores.mLog, (std::vector<std::string>{"load steam", "load gog", "load rail"}));

    // Shut down and created again in the same process: still no second attempt.
    StorePlatforms::Shutdown();
    // Steam's library is available this time, so a second attempt would be visible as a fourth
    // request. The record of the attempt outlives the platform object, and creating a new one does
    // not clear it.
    mStores.mbSteamPresent = true;
    ExternalPlatform_Steam::Create();
    Frame();
    EXPECT_EQ(mStores.miLoadRequests, 3);
}

TEST_F(StorePlatformsTest, SteamStartCases) {
    struct Case {
        const char* mName;
        bool mbPresent;
        bool mbInitSucceeds;
        bool mbRunning;
        int32_t miFrees; // after the start, before shut-down
    };
    // The free count is taken while the layer is still up. A refused Init gives the library back
    // at once, a running Steam keeps it until shut-down, and a library that was not found has
    // nothing to free.
    const Case cases[] = {
        {"no library", false, true, false, 0},
        {"Init refused", true, false, false, 1},
        {"started", true, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // The fakes are local to each row while the layer's state is shared. ResetLayer at the end
        // of the row must therefore run before they go away, and it also lets the next row make a
        // fresh start attempt.
        fake_store::FakeStoreLibraries stores;
        StorePlatforms::SetLibraries(&stores);
        stores.mbSteamPresent = c.mbPresent;
        if (!c.mbInitSucceeds) {
            stores.mSteam.mRefused.insert("Init");
        }
        ExternalPlatform_Steam::Create();
        // The first frame starts Steam and services it in the same call; the second only services
        // it. That is why the log has one Init but two RunCallbacks.
        Frame();
        Frame();
        EXPECT_EQ(ExternalPlatform_Steam::IsInitialised(), c.mbRunning);
        EXPECT_EQ(ExternalPlatform_Steam::GetManager() != nullptr, c.mbRunning);
        EXPECT_EQ(stores.mSteam.miFrees, c.miFrees);
        EXPECT_EQ(stores.mSteam.Count("Init"), c.mbPresent ? 1 : 0);
        if (c.mbRunning) {
            // The callbacks, then the comment, then servicing in the same call and every frame.
            EXPECT_EQ(stores.mSteam.Calls(),
                      (std::vector<std::string>{"Init", "RegisterCallback 1101", "RegisterCallback 1102",
                                                "RegisterCallback 1103", "RequestCurrentStats",
                                                "SetMiniDumpComment", "RunCallbacks", "RunCallbacks"}));
            EXPECT_EQ(stores.mSteam.mMiniDumpComment,
                      std::string("default - Autobuild - ") + CrashHandler::BuildId());
        }
        ResetLayer();
        // Shut-down frees a running library once and calls no shut-down function of Steam.
        EXPECT_EQ(stores.mSteam.miFrees, c.mbPresent ? 1 : 0);
        EXPECT_EQ(stores.mSteam.miLoads, c.mbPresent ? 1 : 0);
    }
}

TEST_F(StorePlatformsTest, CrashDumpsGoToSteamOnlyWhileItRuns) {
    CrashHandler::CrashInfo crash;
    crash.mSignal = 11;
    const uint32_t build = CrashHandler::BuildNumber(CrashHandler::BuildId());
    mStores.mbSteamPresent = true;
    ExternalPlatform_Steam::Create();
    // The Steam object exists at this point but has not been started, since that happens in a
    // frame. This first dump must not reach Steam, and neither must the third, written after the
    // layer is reset. Only the second is counted.
    CrashHandler::OnDumpWritten(".", "crash_1", crash, true);
    Frame();
    CrashHandler::OnDumpWritten(".", "crash_2", crash, true);
    ResetLayer();
    CrashHandler::OnDumpWritten(".", "crash_3", crash, true);
    EXPECT_EQ(mStores.mSteam.Count("WriteMiniDump 11 " + std::to_string(build)), 1);
}

TEST_F(StorePlatformsTest, TheMiniDumpCommentIsCutTo1023Bytes) {
    const std::string branch(2000, 'b');
    // The branch name alone is longer than the limit, so the cut falls inside it and the rest of
    // the comment is lost. A null build id, as in the call below, is accepted and adds nothing
    // after the fixed text.
    const String comment = ExternalPlatform_Steam::FormatMiniDumpComment(String(branch.c_str()), "ff");
    EXPECT_EQ(comment.length(), 1023u);
    EXPECT_EQ(ExternalPlatform_Steam::FormatMiniDumpComment(String("default"), nullptr),
              String("default - Autobuild - "));
}

TEST_F(StorePlatformsTest, GogStartCases) {
    struct Case {
        const char* mName;
        bool mbPresent;
        bool mbSettings;
        const char* mClientId;
        const char* mClientSecret;
        const char* mMissing;  // an interface the library does not give
        const char* mThrowing; // a call that throws
        bool mbFound;
        bool mbStarted;
    };
    // One of the two keys is enough to start; only when both are absent does the start end at the
    // settings. A missing statistics interface and a throwing Init also end it. The exception does
    // not get out to the frame.
    const Case cases[] = {
        {"no library", false, true, "id", "secret", "", "", false, false},
        {"no platform.prop", true, false, "", "", "", "", true, false},
        {"both keys empty", true, true, "", "", "", "", true, false},
        {"no statistics interface", true, true, "id", "secret", "Stats", "", true, false},
        {"Init throws", true, true, "id", "secret", "", "Init", true, false},
        {"client id only", true, true, "id", "", "", "", true, true},
        {"client secret only", true, true, "", "secret", "", "", true, true},
        {"started", true, true, "id", "secret", "", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        fake_store::FakeStoreLibraries stores;
        StorePlatforms::SetLibraries(&stores);
        stores.mbGogPresent = c.mbPresent;
        if (*c.mMissing != '\0') {
            stores.mGog.mMissing.insert(c.mMissing);
        }
        if (*c.mThrowing != '\0') {
            stores.mGog.mThrowing.insert(c.mThrowing);
        }
        // Settings placed for one row must not be seen by the next, or the row without
        // platform.prop would start with the keys of the row before.
        FreshCache();
        if (c.mbSettings) {
            PlaceSettings(c.mClientId, c.mClientSecret, 0);
        }
        ExternalPlatform_Gog::Create();
        Frame();
        // Found stays true after a failed start although the library has already been freed. It
        // tells that the load worked, not that the library is still held.
        EXPECT_EQ(ExternalPlatform_Gog::IsLibraryFound(), c.mbFound);
        EXPECT_EQ(ExternalPlatform_Gog::IsStarted(), c.mbStarted);
        EXPECT_EQ(ExternalPlatform_Gog::GetManager() != nullptr, c.mbStarted);
        // A failed start frees the library at once; a started one keeps it.
        EXPECT_EQ(stores.mGog.miFrees, c.mbFound && !c.mbStarted ? 1 : 0);
        if (c.mbStarted) {
            EXPECT_EQ(stores.mGog.mClientId, c.mClientId);
            EXPECT_EQ(stores.mGog.mClientSecret, c.mClientSecret);
            EXPECT_EQ(stores.mGog.mConfigFilePath, ".");
            // Listeners in order, then the first frame step signs in and pumps.
            EXPECT_EQ(stores.mGog.Calls(),
                      (std::vector<std::string>{"Init", "Register 12", "Register 13", "Register 14",
                                                "Register 7", "SignInGalaxy false", "ProcessData"}));
        }
        ResetLayer();
        // A failed start already freed the library, so shutting down must not free it again; the
        // total is one for both a failed and a successful start.
        EXPECT_EQ(stores.mGog.miFrees, c.mbFound ? 1 : 0);
        if (c.mbStarted) {
            const std::vector<std::string> calls = stores.mGog.Calls();
            // The listeners leave in the order they were registered and the library is freed last,
            // since unregistering still calls into it.
            EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
                      (std::vector<std::string>{"Unregister 12", "Unregister 13", "Unregister 14",
                                                "Unregister 7", "Free"}));
            EXPECT_TRUE(stores.mGog.mListeners.empty());
        }
    }
}

TEST_F(StorePlatformsTest, RailStartCases) {
    struct Case {
        const char* mName;
        bool mbPresent;
        bool mbSettings;
        uint64_t mGameId;
        bool mbRunning;
    };
    // A game id of zero counts as no id, so Rail is not initialized even though the settings
    // exist. The start then ends as it does without platform.prop.
    const Case cases[] = {
        {"no library", false, true, 42, false},
        {"no platform.prop", true, false, 0, false},
        {"game id zero", true, true, 0, false},
        {"started", true, true, 42, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        fake_store::FakeStoreLibraries stores;
        StorePlatforms::SetLibraries(&stores);
        stores.mbRailPresent = c.mbPresent;
        FreshCache();
        if (c.mbSettings) {
            PlaceSettings("", "", c.mGameId);
        }
        ExternalPlatform_Rail::Create();
        Frame();
        EXPECT_EQ(ExternalPlatform_Rail::IsInitialised(), c.mbRunning);
        EXPECT_EQ(ExternalPlatform_Rail::GetManager() != nullptr, c.mbRunning);
        // A start that stops at the settings keeps the library loaded, off.
        EXPECT_EQ(ExternalPlatform_Rail::IsLibraryLoaded(), c.mbPresent);
        // This differs from GOG Galaxy, whose failed start frees its library at once. Rail's stays
        // loaded in every row that found it, until the layer shuts down.
        EXPECT_EQ(stores.mRail.miFrees, 0);
        if (c.mbRunning) {
            // Everything between RailInitialize and RailFireEvents comes from constructing the
            // achievement manager. The manager exists before the first events are fired, so it
            // cannot miss any of them.
            EXPECT_EQ(stores.mRail.Calls(),
                      (std::vector<std::string>{
                          "RailInitialize", "RailFactory", "CreatePlayerAchievement 0", "CreatePlayerStats 0",
                          "AsyncRequestAchievement", "AsyncRequestStats", "RailRegisterEvent 2101",
                          "RailRegisterEvent 2102", "RailRegisterEvent 2001", "RailFireEvents"}));
        } else {
            EXPECT_EQ(stores.mRail.Count("RailInitialize"), 0);
        }
        // Remembering the log's length lets the calls of the shut-down be cut out of the full log
        // afterwards and compared on their own.
        const size_t before = stores.mRail.Calls().size();
        ResetLayer();
        EXPECT_FALSE(ExternalPlatform_Rail::IsInitialised());
        EXPECT_EQ(stores.mRail.miFrees, c.mbPresent ? 1 : 0);
        const std::vector<std::string> calls = stores.mRail.Calls();
        const std::vector<std::string> shutdown(calls.begin() + static_cast<std::ptrdiff_t>(before),
                                                calls.end());
        if (c.mbRunning) {
            // The order is strict: the manager unregisters its events while Rail is still
            // initialized, then Rail is finalized, then the library is freed. A library that was
            // loaded but not initialized gets only the Free.
            EXPECT_EQ(shutdown,
                      (std::vector<std::string>{"RailUnregisterEvent 2101", "RailUnregisterEvent 2102",
                                                "RailUnregisterEvent 2001", "RailFinalize", "Free"}));
        } else {
            EXPECT_EQ(shutdown, c.mbPresent ? std::vector<std::string>{"Free"} : std::vector<std::string>{});
        }
    }
}

TEST_F(StorePlatformsTest, FramesServiceSteamGogAndRailInOrderOnlyWithAPositiveDelta) {
    mStores.mbSteamPresent = mStores.mbGogPresent = mStores.mbRailPresent = true;
    PlaceSettings("id", "secret", 7);
    ExternalPlatform_Steam::Create();
    ExternalPlatform_Gog::Create();
    ExternalPlatform_Rail::Create();
    // Paused frames start nothing.
    Frame(0.0f);
    Frame(-1.0f);
    EXPECT_EQ(mStores.miLoadRequests, 0);
    // This frame makes the start attempts, which log far more than servicing does. The log is
    // cleared after it, so the last comparison sees exactly one servicing step per store.
    Frame();
    mStores.mLog.clear();
    // With all three stores running, a frame with a zero delta must not call any of them, so a
    // paused game delivers no store callbacks.
    Frame(0.0f);
    EXPECT_TRUE(mStores.mLog.empty());
    Frame();
    EXPECT_EQ(mStores.mLog,
              (std::vector<std::string>{"steam.RunCallbacks", "gog.ProcessData", "rail.RailFireEvents"}));
}

TEST_F(StorePlatformsTest, SettingsCountOnlyWithTheirTypes) {
    StorePlatforms::StoreSettings settings;
    EXPECT_FALSE(StorePlatforms::ReadSettings(settings));
    FreshCache();
    PropertySet& set = PlaceSettings("", "", 0);
    // Two keys are overwritten with the wrong type: the client id becomes an integer and the Rail
    // id a string. Reading still succeeds as a whole, but both fields keep their defaults; the
    // text 42 is not converted. Only the correctly typed secret comes through.
    set.SetKeyValue<int32_t>(Symbol(StorePlatforms::kGogClientIdKey), 5);
    set.SetKeyValue<String>(Symbol(StorePlatforms::kRailGameIdKey), String("42"));
    set.SetKeyValue<String>(Symbol(StorePlatforms::kGogClientSecretKey), String("s"));
    ASSERT_TRUE(StorePlatforms::ReadSettings(settings));
    EXPECT_EQ(settings.mGogClientId, String());
    EXPECT_EQ(settings.mGogClientSecret, String("s"));
    EXPECT_EQ(settings.mRailGameId, 0u);
}

// ----- Through the platform object -----

class StorePlatformObjectTest : public StorePlatformsFixture {
protected:
    void SetUp() override {
        StorePlatformsFixture::SetUp();
        StorePlatforms::SetLibraries(nullptr); // the platform object installs its service
        GameEngine::SetRestartRequested(false);
    }
    void TearDown() override {
        // The platform object goes first, while the fakes it points to still exist. If a test
        // stopped with a restart pending, this leaves the stores running, and the base fixture's
        // TearDown comes after the flag is cleared.
        mpPlatform.reset();
        GameEngine::SetRestartRequested(false);
        StorePlatformsFixture::TearDown();
    }
    void MakePlatform() {
        PlatformServices services;
        services.mpUrlOpener = &mOpener;
        services.mpStoreLibraries = &mStores;
        mpPlatform = std::make_unique<Platform_PC>(services, Platform_PC::Options());
    }

    PlatformUrlOpener_Headless mOpener;
    std::unique_ptr<Platform_PC> mpPlatform;
};

TEST_F(StorePlatformObjectTest, SteamStartsWithThePlatformObjectAndARestartKeepsIt) {
    mStores.mbSteamPresent = true;
    MakePlatform();
    // No frame has run yet, so Steam was started by the construction itself. Rail and GOG Galaxy,
    // by contrast, wait for StartExternalPlatforms and the next frame or for a language query.
    EXPECT_TRUE(ExternalPlatform_Steam::IsInitialised());
    EXPECT_EQ(mStores.mSteam.Count("Init"), 1);

    // A restart keeps the platforms; the rebuilt object makes no second Init.
    GameEngine::SetRestartRequested(true);
    mpPlatform->StartExternalPlatforms(); // pending restart: creates nothing
    // The pending restart makes the destructor leave the stores alone. Without that, Steam would
    // be freed here, and since there is one attempt per process, the rebuilt platform object could
    // not start it again.
    mpPlatform.reset();
    EXPECT_TRUE(ExternalPlatform_Steam::IsInitialised());
    EXPECT_EQ(mStores.mSteam.miFrees, 0);
    GameEngine::SetRestartRequested(false);
    MakePlatform();
    EXPECT_EQ(mStores.mSteam.Count("Init"), 1);
    EXPECT_TRUE(ExternalPlatform_Steam::IsInitialised());
    Frame();
    // The earlier StartExternalPlatforms came while a restart was pending and created nothing, so
    // this frame has no GOG object to start.
    EXPECT_FALSE(ExternalPlatform_Gog::IsLoadAttempted());

    // The end without a restart shuts the platforms down and lets go of the service.
    mpPlatform.reset();
    EXPECT_EQ(StorePlatforms::GetLibraries(), nullptr);
    EXPECT_FALSE(ExternalPlatform_Steam::IsInitialised());
    EXPECT_EQ(mStores.mSteam.miFrees, 1);
    EXPECT_TRUE(mStores.mSteam.mCallbacks.empty());
}

TEST_F(StorePlatformObjectTest, RailRunsOnlyFromTheFrameAfterStartExternalPlatforms) {
    mStores.mbRailPresent = mStores.mbGogPresent = true;
    PlaceSettings("id", "", 9);
    MakePlatform();
    // Both libraries are present and their settings are placed, yet this frame does nothing for
    // them, because their objects do not exist before StartExternalPlatforms. That call only
    // creates them; the following frame loads and starts.
    Frame();
    EXPECT_FALSE(ExternalPlatform_Rail::IsInitialised());
    EXPECT_FALSE(ExternalPlatform_Gog::IsLoadAttempted());
    mpPlatform->StartExternalPlatforms();
    EXPECT_FALSE(ExternalPlatform_Rail::IsInitialised());
    Frame();
    EXPECT_TRUE(ExternalPlatform_Rail::IsInitialised());
    EXPECT_TRUE(ExternalPlatform_Gog::IsStarted());
}

TEST_F(StorePlatformObjectTest, PagesOpenInTheFirstOverlayThatTakesThemElseThroughTheOpener) {
    const char* url = "https://example.com/page";
    struct Case {
        const char* mName;
        bool mbSteam, mbSteamOverlay, mbGog;
        int32_t miGogOverlayState;
        bool mbRail, mbRailAccepts;
        const char* mExpected; // the log entry that shows the page, or "opener"
    };
    // Steam is asked first, then GOG Galaxy, then Rail, and the system's opener last. Each row
    // disables one more step. GOG takes the page in overlay state 4 and is passed over in state 2.
    // In the Rail refusal row the navigation call fails, so the page must still reach the opener.
    const Case cases[] = {
        {"Steam overlay", true, true, true, 4, true, true,
         "steam.ActivateGameOverlayToWebPage https://example.com/page"},
        {"Steam overlay off", true, false, true, 4, true, true,
         "gog.ShowOverlayWithWebPage https://example.com/page"},
        {"GOG overlay not ready", false, false, true, 2, true, true,
         "rail.NavigateWebPage https://example.com/page new"},
        {"Rail refuses", false, false, false, 4, true, false, "opener"},
        {"none running", false, false, false, 4, false, false, "opener"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mpPlatform.reset();
        ResetLayer();
        FreshCache();
        fake_store::FakeStoreLibraries stores;
        PlatformUrlOpener_Headless opener;
        stores.mbSteamPresent = c.mbSteam;
        stores.mSteam.mbOverlayEnabled = c.mbSteamOverlay;
        stores.mbGogPresent = c.mbGog;
        stores.mGog.miOverlayState = c.miGogOverlayState;
        stores.mbRailPresent = c.mbRail;
        if (!c.mbRailAccepts) {
            stores.mRail.mRefused.insert("NavigateWebPage");
        }
        PlaceSettings("id", "secret", 3);
        PlatformServices services;
        services.mpUrlOpener = &opener;
        services.mpStoreLibraries = &stores;
        mpPlatform = std::make_unique<Platform_PC>(services, Platform_PC::Options());
        mpPlatform->StartExternalPlatforms();
        Frame();
        // Starting the stores fills the log, so it is cleared here; whatever appears from now on
        // was caused by OpenURL.
        stores.mLog.clear();
        // A file address is dropped altogether. It reaches neither an overlay nor the opener,
        // which shows that the check comes before both paths.
        mpPlatform->OpenURL(String("file:///etc/passwd"));
        EXPECT_TRUE(stores.mLog.empty()) << "only web pages reach an overlay";
        EXPECT_TRUE(opener.GetOpened().empty());
        mpPlatform->OpenURL(String(url));
        if (std::string(c.mExpected) == "opener") {
            EXPECT_EQ(opener.GetOpened(), std::vector<std::string>{url});
        } else {
            EXPECT_TRUE(opener.GetOpened().empty());
            EXPECT_TRUE(Logged(stores.mLog, c.mExpected)) << testing::PrintToString(stores.mLog);
        }
        // The platform object is a member of the fixture, but the stores and the opener belong to
        // this pass of the loop. It has to be destroyed before they are, since it holds their
        // addresses.
        mpPlatform.reset();
        ResetLayer();
    }
}

// A system whose locale names one language.
class FixedLocale final : public PlatformLocale {
public:
    explicit FixedLocale(const char* language) : mLanguage(language) {}
    // The territory is cleared and not left as it came, so the result depends on the language code
    // alone.
    void GetLanguageAndTerritory(std::string& language, std::string& territory) override {
        language = mLanguage;
        territory.clear();
    }

private:
    std::string mLanguage;
};

TEST_F(StorePlatformObjectTest, TheLanguageIsTheStoreClientsWhenKnownElseTheSystems) {
    struct Case {
        const char* mName;
        const char* mSteam; // the Steam client's game language; null: no Steam library
        const char* mGog;   // the same for GOG Galaxy
        const char* mFault; // "steam apps", "gog apps", "gog throws", "gog error", "no settings"
        const char* mSystem;
        int32_t miIndex;
        bool mbGogTried; // GOG Galaxy's start was attempted by the query
    };
    // Steam's answer comes first, then GOG Galaxy's, then the system's. With koreana from Steam
    // and french from GOG, Steam's text is not recognized, so GOG decides and the index is 1, not
    // the Korean system's 8. The two stores have separate word lists: brazilian gives 9 from
    // Steam, but from GOG it is unknown and the German system gives 3. A system language outside
    // the list, such as sv, gives 0.
    const Case cases[] = {
        {"Steam brazilian", "brazilian", "english", "", "ko", 9, false},
        {"Steam portuguese", "portuguese", nullptr, "", "de", 9, false},
        {"Steam tchinese", "tchinese", nullptr, "", "zh", 12, false},
        {"Steam schinese", "schinese", nullptr, "", "en", 7, false},
        {"Steam arabic", "arabic", nullptr, "", "en", 13, false},
        {"Steam text unknown, Korean system", "koreana", nullptr, "", "ko", 8, true},
        {"Steam polish is left to the system", "polish", nullptr, "", "pl", 11, true},
        {"Steam is case-sensitive", "English", nullptr, "", "ja", 5, true},
        {"Steam empty text", "", nullptr, "", "ru", 10, true},
        {"Steam without its apps interface", "french", nullptr, "steam apps", "it", 2, true},
        {"Steam unknown, GOG known", "koreana", "french", "", "ko", 1, true},
        {"GOG brazilian: the system decides", nullptr, "brazilian", "", "de", 3, true},
        {"GOG portuguese", nullptr, "portuguese", "", "en", 9, true},
        {"GOG traditional Chinese", nullptr, "chinese (traditional)", "", "en", 12, true},
        {"GOG simplified Chinese", nullptr, "chinese (simplified)", "", "en", 7, true},
        {"GOG Steam's name for Chinese", nullptr, "tchinese", "", "es", 4, true},
        {"GOG without its apps interface", nullptr, "french", "gog apps", "nl", 6, true},
        {"GOG throws", nullptr, "french", "gog throws", "nl", 6, true},
        {"GOG error record", nullptr, "french", "gog error", "nl", 6, true},
        {"GOG not started (no platform.prop)", nullptr, "french", "no settings", "es", 4, true},
        {"no store, Portuguese system", nullptr, nullptr, "", "pt", 9, true},
        {"no store, Chinese system", nullptr, nullptr, "", "zh", 7, true},
        {"no store, Swedish system", nullptr, nullptr, "", "sv", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        mpPlatform.reset();
        ResetLayer();
        FreshCache();
        fake_store::FakeStoreLibraries stores;
        // A null name stands for a store whose library is absent, while a text that is present but
        // not recognized still lets the store start. Both lead on to the next source.
        stores.mbSteamPresent = c.mSteam != nullptr;
        stores.mSteam.mGameLanguage = c.mSteam != nullptr ? c.mSteam : "";
        stores.mbGogPresent = c.mGog != nullptr;
        stores.mGog.mGameLanguage = c.mGog != nullptr ? c.mGog : "";
        const std::string fault = c.mFault;
        if (fault == "steam apps") {
            stores.mSteam.mMissing.insert("SteamApps");
        } else if (fault == "gog apps") {
            stores.mGog.mMissing.insert("Apps");
        } else if (fault == "gog throws") {
            stores.mGog.mThrowing.insert("GetCurrentGameLanguage");
        } else if (fault == "gog error") {
            stores.mGog.mRefused.insert("GetCurrentGameLanguage");
        }
        if (fault != "no settings") {
            PlaceSettings("id", "secret", 0);
        }
        FixedLocale locale(c.mSystem);
        PlatformServices services;
        services.mpLocale = &locale;
        services.mpStoreLibraries = &stores;
        mpPlatform = std::make_unique<Platform_PC>(services, Platform_PC::Options());

        // This query is the first to need a store's language, and it may load and start GOG Galaxy
        // on the spot. When Steam's text is recognized, as in the first row, GOG is not touched
        // even though its library is present.
        EXPECT_EQ(mpPlatform->GetLanguageIndex(), c.miIndex);
        EXPECT_EQ(ExternalPlatform_Gog::IsLoadAttempted(), c.mbGogTried);
        // GOG Galaxy, when tried, started before any script asked for the platforms, and asked
        // for the running game's language.
        const bool gogStarted = c.mGog != nullptr && fault != "no settings";
        EXPECT_EQ(ExternalPlatform_Gog::IsStarted(), c.mbGogTried && gogStarted);
        // Without the apps interface there is nothing to call, so that row is left out. In the
        // throwing and error rows the call is still made and logged, and only its answer is
        // unusable.
        if (c.mbGogTried && gogStarted && fault != "gog apps") {
            EXPECT_EQ(stores.mGog.Count("GetCurrentGameLanguage 0"), 1);
        }

        // Asked again and after StartExternalPlatforms: the same answer and no second start.
        const int32_t loads = stores.miLoadRequests;
        EXPECT_EQ(mpPlatform->GetLanguageName(), CVPlatform::GetLanguageNameOfIndex(c.miIndex));
        mpPlatform->StartExternalPlatforms();
        Frame();
        // In the first row GOG Galaxy is running by now and reports english, but the answer must
        // stay 9: a store that starts later may not change the language.
        EXPECT_EQ(mpPlatform->GetLanguageIndex(), c.miIndex);
        EXPECT_EQ(stores.miLoadRequests, loads + (c.mbGogTried ? 1 : 2)); // only Rail's, and GOG's
        EXPECT_EQ(stores.mSteam.Count("Init"), c.mSteam != nullptr ? 1 : 0);
        EXPECT_EQ(stores.mGog.Count("Init"), c.mGog != nullptr && fault != "no settings" ? 1 : 0);
        // The locale and the stores are local to this pass, so the platform object must be gone
        // before they are destroyed.
        mpPlatform.reset();
        ResetLayer();
    }
}

} // namespace
} // namespace store_test
