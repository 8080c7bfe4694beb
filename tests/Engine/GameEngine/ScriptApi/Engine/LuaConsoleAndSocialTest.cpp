// The console and social-network script functions: their constant answers, the forwards to the
// platform object, and the waiting calls that return at once without a store client.
#include "Engine/GameEngine/ScriptApi/ScriptApiPlatformDouble.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

#include <string>

namespace lua_console_social_test {

using script_api_test::PlatformDoubleScope;
using script_api_test::ScriptApiFixture;

// googletest builds a new fixture object for each test, so each test has its own mPlatform scope.
// The exact comparisons of recorded lists and counts below rely on nothing being left there by an
// earlier test.
class LuaConsoleAndSocialTest : public ScriptApiFixture {
protected:
    PlatformDoubleScope mPlatform;
};

TEST_F(LuaConsoleAndSocialTest, ConstantAnswers) {
    // The expected text is what Call makes of a chunk's results: type and value for each, joined
    // by " | ". No result at all gives "", while a returned nil gives "nil:", so the two are told
    // apart. FacebookGetAccessToken(1) hands its argument back first and then adds false.
    struct Case {
        const char* mCall;
        const char* mExpected;
    };
    const Case cases[] = {
        {"FacebookEnabled()", "boolean:false"},
        {"FacebookSetAppId('id')", ""},
        {"FacebookSetPermissions('p')", ""},
        {"FacebookRequestAccessToken()", "boolean:false"},
        {"FacebookGetAccessToken(1)", "number:1 | boolean:false"},
        {"SetMessagesWhileLoading(true)", ""},
        {"ShowSignInUI()", ""},
        {"IsUserOnline()", "boolean:true"},
        {"GetConnectionStatus()", "string:Connected"},
        {"GetCurrentUserXUID()", "string:"},
        {"IsSaveGameCorrupt()", "boolean:false"},
        {"IsSystemUIShowing()", "boolean:false"},
        {"GameRelaunched()", "boolean:false"},
        {"ShowSystemMessageUI()", "boolean:false"},
        {"UpdateFriendsAndWait(1, 2)", ""},
        {"UpdateStatInt64(1, '2', 'x', 3)", ""},
        {"GetStats()", "nil:"},
        {"GetStatsMeta()", "nil:"},
        {"GetProfile()", "nil:"},
        {"GetFriends()", "nil:"},
        {"IsStorageSelected()", "boolean:true"},
        {"GetPrefsLoaded()", "boolean:true"},
        {"IsUserSignedIn()", "boolean:true"},
        {"SetRichPresenceGameState('menu')", ""},
        {"ShowMarketplaceUI('offer')", ""},
        {"ShowMarketplaceUI('offer', 2)", ""},
        {"ShowMarketplaceUI()", ""},
    };
    // The "return " in front turns the call's whole result list into the chunk's own, so an extra
    // or missing result fails the comparison as well as a wrong value.
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mExpected) << test.mCall;
    }
}

TEST_F(LuaConsoleAndSocialTest, ForwardsReachThePlatform) {
    // The empty name is recorded like a real one.
    Call("WriteAchievement('FirstChapter') WriteAchievement('') ShowAchievementsUI()");
    EXPECT_EQ(mPlatform.Get().mUnlocked, (std::vector<std::string>{"FirstChapter", ""}));
    EXPECT_EQ(mPlatform.Get().mAchievementUIOpened, 1);
}

// The offer text reaches the platform with one or two arguments; with none, or with more than
// two, the platform is asked with an empty offer.
TEST_F(LuaConsoleAndSocialTest, TheMarketplaceOfferReachesThePlatform) {
    // Five calls give five entries, in call order: the third and fourth are empty, for no
    // arguments and for three, and the number 7 arrives as its text.
    Call("ShowMarketplaceUI('offer') ShowMarketplaceUI('second', 2) ShowMarketplaceUI() "
         "ShowMarketplaceUI('third', 2, 3) ShowMarketplaceUI(7)");
    EXPECT_EQ(mPlatform.Get().mMarketplaceOffers, (std::vector<std::string>{"offer", "second", "", "", "7"}));
}

TEST_F(LuaConsoleAndSocialTest, WaitingCallsReturnAtOnceWithoutAStoreClient) {
    // Reached is assigned last, so it becomes true only if the calls before it came back and
    // GetAchievements() gave nil. A call that suspended or raised an error would leave it unset.
    Run("UpdateAchievementsAndWait() StartPlayingGame() StopPlayingGame() UpdateStatsAndWait() "
        "UpdateProfileAndWait() Reached = GetAchievements() == nil");
    EXPECT_EQ(Call("return Reached"), "boolean:true");
}

} // namespace lua_console_social_test
