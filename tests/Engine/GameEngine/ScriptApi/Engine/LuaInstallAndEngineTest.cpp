// The install-information, agent set-up callback, frame, cache-flush and version script
// functions.
#include "Engine/GameEngine/ScriptApi/ScriptApiPlatformDouble.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

#include <string>
#include <vector>

namespace lua_install_engine_test {

using script_api_test::PlatformDoubleScope;
using script_api_test::ScriptApiFixture;

// Checks script functions that read platform values or engine state, by calling them from Lua and
// comparing either the returned text or the engine's own data. Install values come from a platform
// double that the test fills before the call. The callback test watches the script manager's list
// directly while scripts add and remove entries, so its steps depend on each other and must stay
// in order.
class LuaInstallAndEngineTest : public ScriptApiFixture {
protected:
    // As a fixture member the double is made anew for each test, so install values set in one test
    // do not reach the next.
    PlatformDoubleScope mPlatform;
};

TEST_F(LuaInstallAndEngineTest, InstallValuesAreReadUnderTheirNames) {
    // This is a reference into the double, so a value changed here is seen by the next script
    // call. The key is the pair of product name and value name.
    auto& values = mPlatform.Get().mValues;
    // A value that is present but empty reads as nil, just like one that is missing.
    values[{"Game", "Install Location"}] = "";
    values[{"Game", "Language"}] = "german";
    values[{"Game", "Manual"}] = "manual.pdf";
    values[{"Game", "Readme"}] = "readme.txt";
    values[{"Game", "Uninstaller"}] = "uninstall";
    EXPECT_EQ(Call("return InstallGetPath('Game'), InstallGetLanguage('Game'), InstallGetManual('Game'), "
                   "InstallGetReadme('Game'), InstallGetUninstaller('Game')"),
              "nil: | string:german | string:manual.pdf | string:readme.txt | string:uninstall");
    values[{"Game", "Install Location"}] = "/games/game";
    EXPECT_EQ(Call("return InstallGetPath('Game'), InstallGetPath('Other'), InstallGetPath()"),
              "string:/games/game | nil: | nil:");
}

TEST_F(LuaInstallAndEngineTest, AgentSetupCallbacksKeepOrderAndDuplicates) {
    // The reference follows the live list, so its size and entries change with each script call.
    // Indices are taken from the starting size, since the list may already hold entries.
    const auto& callbacks = ScriptManager::GetAgentSetupCallbacks();
    const size_t before = callbacks.size();
    Call("function SetupA() end function SetupB() end");
    // The five calls append A, -1, B, A, -1, in that order; a nil and a missing argument each
    // still take a place.
    Call("EngineAddOnAgentSetupCallback(SetupA) EngineAddOnAgentSetupCallback(nil) "
         "EngineAddOnAgentSetupCallback(SetupB) EngineAddOnAgentSetupCallback(SetupA) "
         "EngineAddOnAgentSetupCallback()");
    ASSERT_EQ(callbacks.size(), before + 5);
    EXPECT_EQ(callbacks[before + 1], -1) << "nil registers none";
    EXPECT_EQ(callbacks[before + 4], -1);
    // Copied by value, because the removal below shifts the entries: the second A moves from
    // before + 3 to before + 2.
    const int32_t secondA = callbacks[before + 3];

    // One removal takes only the first registration of a value.
    EXPECT_EQ(Call("return EngineRemoveOnAgentSetupCallback(SetupA)"), "boolean:true");
    ASSERT_EQ(callbacks.size(), before + 4);
    EXPECT_EQ(callbacks[before], -1);
    EXPECT_EQ(callbacks[before + 2], secondA);
    // Removing nil matches the first -1, now at the front, and leaves B, A, -1.
    EXPECT_EQ(Call("return EngineRemoveOnAgentSetupCallback(nil)"), "boolean:true");
    EXPECT_EQ(callbacks.size(), before + 3);
    // A function that was never registered is answered with false and the list keeps its length.
    EXPECT_EQ(Call("return EngineRemoveOnAgentSetupCallback(print)"), "boolean:false");
    // The first call removes the remaining A and the second finds none. B and the last -1 stay,
    // hence before + 2.
    EXPECT_EQ(
        Call("return EngineRemoveOnAgentSetupCallback(SetupA), EngineRemoveOnAgentSetupCallback(SetupA)"),
        "boolean:true | boolean:false");
    EXPECT_EQ(callbacks.size(), before + 2);
}

TEST_F(LuaInstallAndEngineTest, EngineQueries) {
    Frame();
    EXPECT_EQ(Call("return EngineGetFrameNumber()"),
              "number:" + std::to_string(GameEngine::GetFrameNumber()));
    EXPECT_EQ(Call("return EngineGetVersion()"), "string:v28 - 07/2018");
    EXPECT_EQ(Call("return EngineFlushCache(1, 'a')"), "number:1 | string:a");
    // Without an agent, or for an agent that has no emitter, both counters read 0.
    EXPECT_EQ(Call("return ParticleEmitterGetCount(nil), ParticleEmitterGetAndResetSpawnCounter('nobody')"),
              "number:0 | number:0");
}

} // namespace lua_install_engine_test
