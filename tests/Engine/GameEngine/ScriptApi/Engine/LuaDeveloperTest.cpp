// The developer functions from scripts: their fixed answers (arguments returned unchanged where
// that is the answer), and the effect cache's pending count through its hook.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/ScriptApi/EffectCacheHook.h"

namespace lua_developer_test {

class LuaDeveloperTest : public script_api_test::ScriptApiFixture {};

TEST_F(LuaDeveloperTest, FixedAnswers) {
    // Lua cuts a call to one value unless it stands last in the list, so SQLDisconnect(1, 'a')
    // followed by 'end' shows only the 1. In the same way the Trace line gives three nils from
    // four calls: the first three are adjusted to one value each, and the last adds none.
    const std::pair<const char*, const char*> cases[] = {
        {"return SQLConnect()", "boolean:false"},
        {"return SQLConnect('x')", "string:x | boolean:false"},
        {"return SQLDisconnect(1, 'a'), 'end'", "number:1 | string:end"},
        {"return BreakIntoDebugger('a', 2)", "string:a | number:2"},
        {"return ValidateMemory()", ""},
        {"return EffectHasDeveloperOptions(), EffectGetPendingCount()", "boolean:false | number:0"},
        {"return Trace('text', true), SQLSetProjectName('p'), SQLSetLanguage('l'), TrackK4Object(1)",
         "nil: | nil: | nil:"},
        {"return select('#', DisableStats(1)) + select('#', DebugPrintLuaMemoryStats()) + "
         "select('#', ProfilerToggleDisplay()) + select('#', ProfilerTogglePause()) + "
         "select('#', EffectEnableDevFeatures(true)) + select('#', EffectDevSetFeature('a', 'b', true)) + "
         "select('#', EffectDevToggleFeature('a', 'b')) + select('#', EffectDevResetEffect('a')) + "
         "select('#', EffectGetDevFeatures())",
         "number:0"},
    };
    // A sum of select('#') counts is 0 only if each call returned nothing, since no count can be
    // negative.
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(Call(code), expected) << code;
    }
}

TEST_F(LuaDeveloperTest, PendingEffectsComeFromTheCache) {
    EffectCacheHook::SetPendingCountQuery([] { return int32_t{4}; });
    EXPECT_EQ(Call("return EffectGetPendingCount()"), "number:4");
    // The query outlives the test body unless it is taken out, and FixedAnswers expects a count of
    // 0; a null query brings that answer back.
    EffectCacheHook::SetPendingCountQuery(nullptr);
    EXPECT_EQ(Call("return EffectGetPendingCount()"), "number:0");
}

} // namespace lua_developer_test
