// The engine-identity and debug script functions: the fixed answers of this build, the script
// checksum over the concatenated texts, the functions that hand back their own arguments, and
// the executable's size.
#include "Core/Memory/EngineHeap.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/ScriptApi/EngineScriptSettings.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace lua_engine_identity_test {

using script_api_test::ScriptApiFixture;

// Runs Lua snippets through the fixture's Call and compares the text it gives back, in which a
// result reads type:value and several are joined by " | ". Where that text is too coarse, as for
// large float values, a test compares inside the script or reads the Lua stack itself. Several
// tests change process-wide state, such as settings, the executable path, the preferences handle
// or the build-version list, and put it back at their end so that later tests start clean.
class LuaEngineIdentityTest : public ScriptApiFixture {};

TEST_F(LuaEngineIdentityTest, FixedAnswers) {
    struct Case {
        const char* mCall;
        const char* mExpected;
    };
    // An empty expected text means the call gives no result at all, while "string:" is one result
    // that is an empty string. GameMode(1, 2) gives "number:1 | number:2" because its arguments
    // come back as its results.
    const Case cases[] = {
        {"IsEnginePC(1)", "boolean:true"},
        {"IsShipping()", "boolean:true"},
        {"IsEngineLinux()", "boolean:false"},
        {"IsEngineWin10()", "boolean:false"},
        {"IsEngineNX()", "boolean:false"},
        {"IsToolBuild()", "boolean:false"},
        {"IsToolBuildRaw()", "boolean:false"},
        {"IsRunningFromMaya()", "boolean:false"},
        {"IsEditorMode()", "boolean:false"},
        {"ToolComm_Connect('host')", "boolean:false"},
        {"GameComm_Send('x')", "boolean:false"},
        {"IsRunningSteam()", "boolean:false"},
        {"IsRunningGog()", "boolean:false"},
        {"IsRunningRail()", "boolean:false"},
        {"IsSafeMode()", "boolean:false"},
        {"GetDateTimeWii()", "string:"},
        {"RegionGetGeo()", "number:-1"},
        {"RegionGetLocale()", "number:-1"},
        {"Print('x')", ""},
        {"CriticalError('x')", ""},
        {"DKMSendTracking('event')", ""},
        {"DKMSendTracking('event', '1.0', true)", ""},
        {"GameMode(1, 2)", "number:1 | number:2"},
        {"EditorMode('a')", "string:a"},
        {"SetSystemInterruptionDelayTimeToDefault(true)", "boolean:true"},
        {"ResetSourceSafe()", ""},
        {"SetSourceSafeNoToAll(1, 2)", "number:1 | number:2"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(std::string("return ") + test.mCall), test.mExpected) << test.mCall;
    }
    // The flag belongs to the process, not to the fixture, so it is reset once it has been
    // checked.
    Call("SystemInterruptionEnable(false)");
    EXPECT_FALSE(EngineScriptSettings::Get().mbSystemInterruptionEnabled);
    EngineScriptSettings::ResetForTests();
}

// The engine heap's budget in MiB, as a script number; the budget is at least 1 GiB.
TEST_F(LuaEngineIdentityTest, HeapSizeIsTheBudgetInMegabytes) {
    // The budget is in bytes, and 1048576 is 1024 * 1024, so a budget of 1 GiB gives 1024.
    const float megabytes = static_cast<float>(EngineHeap::GetBudget()) / 1048576.0f;
    ASSERT_GE(megabytes, 1024.0f);
    char text[32];
    // Nine significant digits are enough to bring a float back unchanged from its text. The script
    // can therefore compare with == and does not depend on how Call prints a large number.
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(megabytes));
    EXPECT_EQ(Call(std::string("return GetHeapSizeMB() == ") + text), "boolean:true") << text;
}

TEST_F(LuaEngineIdentityTest, ChecksumRunsOverTheConcatenation) {
    const std::string abc = Call("return gic('abc')");
    EXPECT_EQ(Call("return gic('a', 'b', 'c', '')"), abc);
    // A nil between texts adds nothing and does not end the argument list: 'c' after it still
    // counts.
    EXPECT_EQ(Call("return gic('', 'ab', nil, 'c')"), abc);
    EXPECT_EQ(Call("return gic('a', {}, 'bc')"), abc) << "a value of no text kind counts as empty";
    // The CRC-32 of "abc" (0x352441C2), and the check value of "123456789" (0xCBF43926), read
    // as signed 32-bit numbers (script numbers are floats).
    struct Case {
        const char* mCall;
        uint32_t mCrc;
    };
    // The second checksum has its top bit set, so as a signed number it is negative: 0xCBF43926
    // becomes -873187034. 0x352441C2 stays positive, 891568578.
    const Case cases[] = {{"gic('abc')", 0x352441C2u}, {"gic('1234', '5678', '9')", 0xCBF43926u}};
    for (const Case& test : cases) {
        // Emptying the stack first keeps the results of an earlier turn from piling up; index -1
        // is then this call's result.
        lua_settop(mpState, 0);
        ASSERT_EQ(luaL_dostring(mpState, (std::string("return ") + test.mCall).c_str()), LUA_OK);
        // Both sides are rounded to float. At this size floats lie 64 apart, so 891568578 is
        // compared as 891568576; an exact integer comparison would fail.
        EXPECT_EQ(lua_tonumber(mpState, -1), static_cast<float>(static_cast<int32_t>(test.mCrc)))
            << test.mCall;
    }
    lua_settop(mpState, 0);
}

TEST_F(LuaEngineIdentityTest, ToolModeGetGivesTheExecutablesSize) {
    // The std::string keeps its own copy of the path, which is needed because the stored path is
    // replaced twice before it is restored.
    const std::string saved = GameEngine::GetExecutablePath();
    const std::filesystem::path path = mFolder / "program.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script asks for the size. The 1234 bytes written are the number expected below.
    std::ofstream(path, std::ios::binary) << std::string(1234, 'x');
    GameEngine::SetExecutablePath(path.string().c_str());
    EXPECT_EQ(Call("return ToolModeGet(), GetExecutable() == '" + path.string() + "'"),
              "number:1234 | boolean:true");
    // A path with no file behind it gives the number 0, not nil and not an error.
    GameEngine::SetExecutablePath((mFolder / "missing.bin").string().c_str());
    EXPECT_EQ(Call("return ToolModeGet()"), "number:0");
    GameEngine::SetExecutablePath(saved.c_str());
}

TEST_F(LuaEngineIdentityTest, ThePreferencesAreTheirResourcesObject) {
    EXPECT_EQ(Call("return GetPreferences()"), "nil:");
    // select('#') counts results, which shows that the nil above is one real result and not an
    // empty return.
    EXPECT_EQ(Call("return select('#', GetPreferences())"), "number:1");
    PropertySet preferences;
    Handle<PropertySet> handle;
    preferences.GetHandle(handle);
    // The engine now holds a handle to a set that is local to this test. The empty handle at the
    // end must replace it before the set goes out of scope.
    GameEngine::SetPreferences(handle);
    EXPECT_EQ(
        Call("local p = GetPreferences() return type(p), IsScriptObject(p), select('#', GetPreferences())"),
        "string:table | boolean:true | number:1");
    GameEngine::SetPreferences(Handle<PropertySet>());
}

// The build-version list through the script functions: a number is taken as its text, the
// unspecified episode is replaced everywhere, and the list's own refusals hold.
TEST_F(LuaEngineIdentityTest, BuildVersionLinesFromScripts) {
    // The list outlives a single test, so it is emptied first; the counts and indices below assume
    // it starts with no lines.
    GameEngine::ResetProcessStateForTests();
    Call("GameEngine_AddBuildVersionInfo('a episode_number not specified, b episode_number not specified')");
    // Adding 101 also rewrites the line already held: both of its placeholders become "101*",
    // giving "a 101*, b 101*". The number's own line stays plain "101".
    Call("GameEngine_AddBuildVersionInfo(101)");
    EXPECT_EQ(Call("return #GameEngine_GetBuildVersionInfo()"), "number:2");
    // An empty text, no argument and a table are all refused, so the count is still 2 at the end.
    Call("GameEngine_AddBuildVersionInfo('') GameEngine_AddBuildVersionInfo() "
         "GameEngine_AddBuildVersionInfo({})");
    // Already held as the number's text.
    Call("GameEngine_AddBuildVersionInfo('101')");
    EXPECT_EQ(Call("local t = GameEngine_GetBuildVersionInfo() return #t, t[1], t[2]"),
              "number:2 | string:a 101*, b 101* | string:101");
    GameEngine::ResetProcessStateForTests();
}

} // namespace lua_engine_identity_test
