// The store platforms through whole runs of the engine over the desktop platform object with
// fake store libraries: Steam starts with the platform object, a restart keeps it (no second
// start), GOG Galaxy and Rail start at the frame after the boot script's
// StartExternalPlatforms (GOG Galaxy already during start-up when the language query finds no
// language Steam reports that the engine knows), every platform is serviced while the engine
// runs, and the end of the run without a restart shuts all of them down and frees every library.
#include "LifecycleTestSupport.h"

#include "GameEngine/PlatformServices/ExternalPlatform_Gog.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Rail.h"
#include "GameEngine/PlatformServices/ExternalPlatform_Steam.h"
#include "GameEngine/PlatformServices/StorePlatforms.h"
#include "Platform_PC.h"
#include "Support/FakeStoreClients.h"

#include <algorithm>

namespace lifecycle_test {

namespace {

fake_store::FakeStoreLibraries* gpRunStores = nullptr;
int32_t gStoreFramesThisStart = 0;
// Whether Steam was running in the frames of the first and the second start.
bool gbSteamRanInStart[2] = {false, false};
int32_t gStoreStart = 0;

// The desktop platform object with the test platform's folders.
class StorePlatformPC final : public Platform_PC {
public:
    explicit StorePlatformPC(const PlatformServices& services) : Platform_PC(services, Options()) {}
    Ptr<ResourceConcreteLocation> CreateUserLocation(const Symbol& name, const String&) override {
        return ResourceConcreteLocation_Directory::CreateForPath(name, String(UserFolder().string().c_str()),
                                                                 true);
    }
    Ptr<ResourceConcreteLocation> CreateTempLocation(const Symbol& name, const String&) override {
        const fs::path temp = UserFolder() / "Temp";
        return ResourceConcreteLocation_Directory::CreateForPath(name, String(temp.string().c_str()), true);
    }
    String GetUserFolderPath(const String&) override { return String((UserFolder().string() + "/").c_str()); }
};

CVPlatform* MakeStorePlatform() {
    PlatformServices services;
    services.mpStoreLibraries = gpRunStores;
    return new StorePlatformPC(services);
}

// Ends the second start after four frames; notes whether Steam ran during each start.
void LimitStoreRunFrames(void*) {
    if (GameEngine::IsRestartRequested()) {
        gStoreFramesThisStart = 0;
        gStoreStart = 1;
        return;
    }
    gbSteamRanInStart[gStoreStart] = ExternalPlatform_Steam::IsInitialised();
    if (++gStoreFramesThisStart == 3 && gStoreStart == 1) {
        GameWindow::GetGlobal()->Quit();
    }
}

const char* kStoreBoot = R"(
GameSetName("Store Run")
StartExternalPlatforms()
if GetResetCode() == 1 then
    ResetEngine()
end
)";

} // namespace

class StorePlatformsRunTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        mStores.mbSteamPresent = mStores.mbGogPresent = mStores.mbRailPresent = true;
        gpRunStores = &mStores;
        gStoreFramesThisStart = 0;
        gStoreStart = 0;
        CVPlatform::SetFactory(&MakeStorePlatform);
        PlatformApplication::AddIdleHandler(&LimitStoreRunFrames, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&LimitStoreRunFrames, nullptr);
        LifecycleFixture::TearDown();
        StorePlatforms::Shutdown();
        ExternalPlatform_Steam::ForgetStartAttempt();
        ExternalPlatform_Gog::ForgetStartAttempt();
        ExternalPlatform_Rail::ForgetStartAttempt();
        StorePlatforms::SetLibraries(nullptr);
        gpRunStores = nullptr;
    }

    fake_store::FakeStoreLibraries mStores;
};

// Whether a frame serviced Steam between the loads of GOG Galaxy's and Rail's libraries (they
// load in the same frame unless GOG Galaxy was started earlier).
bool SteamServicedBetweenGogAndRailLoads(const std::vector<std::string>& log) {
    const auto gog = std::find(log.begin(), log.end(), "load gog");
    const auto rail = std::find(log.begin(), log.end(), "load rail");
    EXPECT_TRUE(gog < rail);
    return gog < rail && std::find(gog, rail, "steam.RunCallbacks") != rail;
}

TEST_F(StorePlatformsRunTest, PlatformsStartOnceSurviveTheRestartAndGoAtTheEnd) {
    WriteScript("_boot.lua", kStoreBoot);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_EQ(gStoreStart, 1) << "the boot script restarted the engine once";
    EXPECT_TRUE(gbSteamRanInStart[1]);

    // One start of Steam over both engine starts, serviced in the frames, freed at the end.
    EXPECT_EQ(mStores.mSteam.Count("Init"), 1);
    EXPECT_GT(mStores.mSteam.Count("RunCallbacks"), 1);
    EXPECT_EQ(mStores.mSteam.miLoads, 1);
    EXPECT_EQ(mStores.mSteam.miFrees, 1);
    EXPECT_FALSE(ExternalPlatform_Steam::IsInitialised());
    // GOG Galaxy and Rail were tried once each; without "platform.prop" GOG Galaxy freed its
    // library at once and Rail kept its own, off, until the end.
    EXPECT_EQ(mStores.miLoadRequests, 3);
    EXPECT_TRUE(ExternalPlatform_Gog::IsLibraryFound());
    EXPECT_EQ(mStores.mGog.miFrees, 1);
    EXPECT_EQ(mStores.mRail.miLoads, 1);
    EXPECT_EQ(mStores.mRail.miFrees, 1);
    EXPECT_EQ(mStores.mRail.Count("RailInitialize"), 0);
    // Start-up took the language from Steam, so GOG Galaxy waited for the boot script.
    EXPECT_GE(mStores.mSteam.Count("GetCurrentGameLanguage"), 1);
    EXPECT_FALSE(SteamServicedBetweenGogAndRailLoads(mStores.mLog));
}

TEST_F(StorePlatformsRunTest, ALanguageSteamDoesNotKnowStartsGogDuringStartUp) {
    mStores.mSteam.mGameLanguage = "koreana";
    WriteScript("_boot.lua", kStoreBoot);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_TRUE(SteamServicedBetweenGogAndRailLoads(mStores.mLog));
    // Still one attempt per platform in the process.
    EXPECT_EQ(mStores.miLoadRequests, 3);
    EXPECT_EQ(mStores.mGog.miLoads, 1);
}

} // namespace lifecycle_test
