// Building the script state: the replaced and renamed standard functions, the engine's
// math.random, the project, boot and preference scripts, the agent set-up callbacks, and
// shut-downs.
#include "GameEngine/Script/ScriptManager.h"

#include "Core/Math/RandomXorShift.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Script/ScriptHeap.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <memory>

namespace script_manager_test {

using script_test::RunText;
using script_test::Value;

class ScriptManagerTest : public script_test::ScriptFixture {};

TEST_F(ScriptManagerTest, SetUpRunsTheProjectScriptOnAStateOnTheScriptHeap) {
    WriteSource("_project.lua", "projectRan = (projectRan or 0) + 1");
    ScriptManager::Initialize(false, true);
    ScriptManager::RunProjectScript();
    ASSERT_TRUE(ScriptManager::IsInitialized());
    EXPECT_EQ(Value("return projectRan"), "1");
    void* allocatorData = nullptr;
    EXPECT_EQ(lua_getallocf(ScriptManager::GetState(), &allocatorData), &ScriptLuaAlloc);
    EXPECT_EQ(Value("return loaded"), "false");
    EXPECT_EQ(Value("return sceneOpenedFromTool"), "false");
    EXPECT_EQ(lua_gettop(ScriptManager::GetState()), 0);
}

TEST_F(ScriptManagerTest, ReplacedFunctionsAndTheLua51NamesBehaveAsTheEngineNeeds) {
    ScriptManager::Initialize(false, false);
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // print and error return nothing; the script goes on after error.
        {"return select('#', print('a', 1, {}))", "0"},
        {"local after = false; error('stop'); after = true; return after", "true"},
        {"local function f() error('inside'); return 'continued' end return f()", "continued"},
        {"return select('#', pcall(error, 'x'))", "1"},
        {"return pcall(error, 'x')", "true"},
        // assert and runtime errors still raise.
        {"return (pcall(assert, false))", "false"},
        {"return (pcall(function() local t = nil; return t.x end))", "false"},
        {"return debug.traceback('message', 2)", ""},
        // The 5.1 names are the 5.2 functions themselves.
        {"return unpack == table.unpack", "true"},
        {"return loadstring == load", "true"},
        {"return string.gfind == string.gmatch", "true"},
        {"return math.mod == math.fmod", "true"},
        // The support chunk.
        {"return math.log10(1000)", "3"},
        {"return type(cvSetErrorOnGlobalCreation), type(cvAgttemptToWriteReadOnlyTable)", "function"},
        // One searcher: the engine's.
        {"return #package.searchers, type(package.searchers[1])", "1"},
        {"return package.searchers[2] == nil", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Value(c.text), c.expected);
    }
    EXPECT_EQ(RunText("return #package.searchers, type(package.searchers[1])"),
              (std::vector<std::string>{"1", "function"}));
}

// load and loadstring compile text only, whatever mode a script asks for: data that holds a
// compiled chunk (string.dump's output, say, read back from a save) never runs.
TEST_F(ScriptManagerTest, LoadAndLoadstringCompileTextOnly) {
    ScriptManager::Initialize(false, false);
    RunText("compiled = string.dump(function() return 'ran' end)");
    ASSERT_EQ(Value("return compiled:byte(1)"), "27");
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // Compiled chunks: nil and the interpreter's message, never a function.
        {"return type(load(compiled))", "nil"},
        {"return type(loadstring(compiled))", "nil"},
        {"return type(load(compiled, 'c', 'b'))", "nil"},
        {"return type(load(compiled, 'c', 'bt'))", "nil"},
        {"return type(load(compiled, 'c', 'bt', {}))", "nil"},
        {"local done = false return type(load(function() if done then return nil end done = true "
         "return compiled end))",
         "nil"},
        {"return select(2, load(compiled)):find('binary chunk') ~= nil", "true"},
        // Text compiles as before: chunk name, mode and environment are passed on.
        {"return load('return 1 + 1')()", "2"},
        {"return loadstring('return ...')('a')", "a"},
        {"return load('return x', 'named', 't', {x = 5})()", "5"},
        {"return load('return x', nil, nil, {x = 7})()", "7"},
        {"x = 3 return load('return x')()", "3"},
        {"return select(2, load('error(', '=named')):find('named') ~= nil", "true"},
        {"local parts = {'return ', '4'} local i = 0 return load(function() i = i + 1 return parts[i] end)()",
         "4"},
        // A mode that allows binary chunks only allows nothing.
        {"return type(load('return 1', 'c', 'b'))", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Value(c.text), c.expected);
    }
    EXPECT_EQ(Value("return loadstring == load"), "true");
}

TEST_F(ScriptManagerTest, MathRandomFollowsTheEngineGeneratorAndItsRules) {
    ScriptManager::Initialize(false, false);
    struct ErrorCase {
        const char* call;
        const char* message;
    };
    for (const ErrorCase& c :
         {ErrorCase{"math.random(0)", "bad argument #1 to 'random' (interval is empty)"},
          ErrorCase{"math.random(-3)", "bad argument #1 to 'random' (interval is empty)"},
          ErrorCase{"math.random(5, 4)", "bad argument #2 to 'random' (interval is empty)"},
          ErrorCase{"math.random(1, 2, 3)", "wrong number of arguments"},
          ErrorCase{"math.random('x')", "bad argument #1 to 'random' (number expected, got string)"},
          ErrorCase{"math.randomseed()",
                    "bad argument #1 to 'randomseed' (number expected, got no value)"}}) {
        SCOPED_TRACE(c.call);
        const std::string text = std::string("local ok, message = pcall(function() return ") + c.call +
                                 " end) return tostring(ok) .. ': ' .. tostring(message)";
        const std::string result = Value(text);
        EXPECT_EQ(result.substr(0, 7), "false: ");
        EXPECT_NE(result.find(c.message), std::string::npos) << result;
    }

    // Seed 0 restores the published start words; the script draws the same values as a fresh
    // generator, in the same single-precision and 64-bit forms.
    ASSERT_EQ(RunText("math.randomseed(0)").size(), 0u);
    RandomXorShift reference;
    const uint32_t first = reference.Next();
    const uint32_t second = reference.Next();
    const uint32_t third = reference.Next();
    const std::vector<std::string> draws =
        RunText("return math.random(), math.random(10), math.random(-5, 5)");
    char expected[32];
    std::snprintf(expected, sizeof(expected), "%.7g", static_cast<float>(first) * (1.0f / 4294967296.0f));
    EXPECT_EQ(draws, (std::vector<std::string>{expected, std::to_string(second % 10 + 1),
                                               std::to_string(static_cast<int64_t>(third % 11) - 5)}));
    EXPECT_EQ(GetGlobalRandom(), reference);

    // A non-zero seed s starts from (s, s^2, s^3, s^4); equal seeds repeat the sequence.
    const std::string sequence =
        "local t = {} for i = 1, 8 do t[i] = math.random(1000) end return table.concat(t, ',')";
    RunText("math.randomseed(12345)");
    const std::string once = Value(sequence);
    RunText("math.randomseed(12345)");
    EXPECT_EQ(Value(sequence), once);
    RandomXorShift seeded;
    seeded.Seed(12345, 0, 0, 0);
    RunText("math.randomseed(12345)");
    EXPECT_EQ(Value("return math.random(1000)"), std::to_string(seeded.Next() % 1000 + 1));

    // The generator is the engine's: a rebuilt state draws on from where the last one stopped.
    RunText("math.randomseed(777)");
    RandomXorShift continued;
    continued.Seed(777, 0, 0, 0);
    const std::string firstDraw = std::to_string(continued.Next() % 1000 + 1);
    const std::string secondDraw = std::to_string(continued.Next() % 1000 + 1);
    EXPECT_EQ(Value("return math.random(1000)"), firstDraw);
    ScriptManager::Initialize(false, false);
    EXPECT_EQ(Value("return math.random(1000)"), secondDraw);

    // Ranges are computed in 64 bits; 1 is the only value of random(1).
    EXPECT_EQ(Value("for i = 1, 50 do if math.random(1) ~= 1 then return 'no' end end return 'yes'"), "yes");
    EXPECT_EQ(Value("local v = math.random(-2^40, 2^40) return v >= -2^40 and v <= 2^40"), "true");
    EXPECT_EQ(Value("return math.random(2^62, 2^62)"), Value("return 2^62"));
    // Numbers without an integer value convert without surprises: not-a-number is 0, infinities
    // clamp to the 64-bit range, and a seed without a value is 0 (the published start words).
    EXPECT_EQ(Value("return (pcall(math.random, 0/0))"), "false");
    EXPECT_EQ(Value("local v = math.random(1/0) return v >= 1"), "true");
    RunText("math.randomseed(1/0)");
    EXPECT_EQ(GetGlobalRandom(), RandomXorShift());
}

TEST_F(ScriptManagerTest, MathRandomWithoutArgumentsCanGiveExactlyOne) {
    ScriptManager::Initialize(false, false);
    // The top 128 outputs round to 1 in single precision. With x = 0 the next output is
    // w ^ (w >> 19), which is 0xFFFFFFFF for w = 0xFFFFE000.
    RandomXorShift& generator = GetGlobalRandom();
    generator.x = 0;
    generator.y = 1;
    generator.z = 2;
    generator.w = 0xFFFFE000u;
    EXPECT_EQ(Value("return math.random() == 1"), "true");
    generator = RandomXorShift();
}

TEST_F(ScriptManagerTest, TheBootScriptRebuildsTheStateAtTheNextUpdate) {
    WriteSource("_project.lua", "fromProject = true");
    WriteSource("first.lua", "ranFirst = true");
    WriteSource("_boot.lua",
                "bootRuns = (bootRuns or 0) + 1; bootSawLoaded = loaded; function OnSetupAgent() end");
    ScriptManager::Initialize(false, true);
    ScriptManager::RunProjectScript();
    EXPECT_EQ(Value("return fromProject"), "true");

    // Only the second name runs, once, in a new state.
    ScriptManager::SetBootScript(String("first.lua"), false);
    ScriptManager::SetBootScript(String("_boot.lua"), true);
    ScriptManager::Update(1.0f / 30.0f);
    EXPECT_EQ(Value("return fromProject"), "nil");
    EXPECT_EQ(Value("return ranFirst"), "nil");
    EXPECT_EQ(Value("return bootRuns"), "1");
    EXPECT_EQ(Value("return bootSawLoaded"), "true");
    EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "_boot.lua");
    ASSERT_EQ(ScriptManager::GetAgentSetupCallbacks().size(), 1u);
    EXPECT_NE(ScriptManager::GetAgentSetupCallbacks()[0], -1);
    ScriptManager::Update(1.0f / 30.0f);
    EXPECT_EQ(Value("return bootRuns"), "1");

    // A boot script without OnSetupAgent still takes an entry; `loaded` is false without a save.
    WriteSource("plain_boot.lua", "bootSawLoaded = loaded");
    ScriptManager::SetBootScript(String("plain_boot.lua"), false);
    ScriptManager::Update(1.0f / 30.0f);
    EXPECT_EQ(Value("return bootSawLoaded"), "false");
    ASSERT_EQ(ScriptManager::GetAgentSetupCallbacks().size(), 1u);
    EXPECT_EQ(ScriptManager::GetAgentSetupCallbacks()[0], -1);
    EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "plain_boot.lua");

    // A boot script that cannot be found leaves a fresh, empty state and the name unchanged.
    ScriptManager::SetBootScript(String("missing.lua"), false);
    ScriptManager::Update(1.0f / 30.0f);
    ASSERT_TRUE(ScriptManager::IsInitialized());
    EXPECT_EQ(Value("return bootSawLoaded"), "nil");
    EXPECT_EQ(ScriptManager::GetCurrentScriptName(), "plain_boot.lua");
}

TEST_F(ScriptManagerTest, AnUpdateWithoutAStateBuildsOne) {
    ASSERT_FALSE(ScriptManager::IsInitialized());
    ScriptManager::Update(0.0f);
    EXPECT_TRUE(ScriptManager::IsInitialized());
}

TEST_F(ScriptManagerTest, RunScriptFileReportsLoadAndRunFailures) {
    ScriptManager::Initialize(false, false);
    WriteSource("good.lua", "good = 1");
    WriteSource("fails.lua", "partly = 1; local t = nil; t.x = 1; never = 1");
    EXPECT_TRUE(ScriptManager::RunScriptFile(String("good.lua"), false));
    EXPECT_FALSE(ScriptManager::RunScriptFile(String("fails.lua"), false));
    EXPECT_FALSE(ScriptManager::RunScriptFile(String("nowhere.lua"), false));
    EXPECT_EQ(RunText("return good, partly, never"), (std::vector<std::string>{"1", "1", "nil"}));
    EXPECT_EQ(lua_gettop(ScriptManager::GetState()), 0);
    EXPECT_TRUE(ScriptManager::GetAgentSetupCallbacks().empty());
}

// A preference set installed as the engine's, with the handle cache its handle needs. The
// tear-down shuts the script state down, then removes the set and the cache, in that order.
class ScriptManagerPreferencesTest : public ScriptManagerTest {
protected:
    void SetUp() override {
        ScriptManagerTest::SetUp();
        PropertySetDescriptions::RegisterPropertySetTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        mpPreferences = std::make_unique<PropertySet>();
        Handle<PropertySet> handle;
        mpPreferences->GetHandle(handle);
        GameEngine::SetPreferences(handle);
    }
    void TearDown() override {
        ScriptManager::Shutdown();
        GameEngine::SetPreferences(Handle<PropertySet>());
        mpPreferences.reset();
        if (mpCache) {
            mpCache.reset();
            HandleObjectCache::DestroyTable();
        }
        ScriptManagerTest::TearDown();
    }

    PropertySet& Preferences() { return *mpPreferences; }

    std::unique_ptr<HandleObjectCache> mpCache;
    std::unique_ptr<PropertySet> mpPreferences;
};

TEST_F(ScriptManagerPreferencesTest, PreferenceScriptsRunWhenTheEnginePreferencesNameThem) {
    WriteSource("prefA.lua", "ranA = (ranA or 0) + 1; order = (order or '') .. 'A'");
    WriteSource("prefB.lua", "ranB = (ranB or 0) + 1; order = (order or '') .. 'B'");
    // Without the keys nothing runs.
    ScriptManager::Initialize(true, true);
    EXPECT_EQ(RunText("return ranA, ranB"), (std::vector<std::string>{"nil", "nil"}));

    Preferences().SetKeyValue(Symbol(ScriptManager::kPreferenceScriptAKey), String("prefA.lua"));
    Preferences().SetKeyValue(Symbol(ScriptManager::kPreferenceScriptBKey), String("prefB.lua"));
    ScriptManager::Initialize(true, true);
    EXPECT_EQ(RunText("return ranA, ranB, order"), (std::vector<std::string>{"1", "1", "AB"}));
    ScriptManager::Initialize(false, true);
    EXPECT_EQ(RunText("return ranA, ranB"), (std::vector<std::string>{"1", "nil"}));
    // Script B runs as a script file, not as a boot script.
    EXPECT_TRUE(ScriptManager::GetAgentSetupCallbacks().empty());

    // A value of another class, or a name no location holds, runs nothing.
    Preferences().SetKeyValue(Symbol(ScriptManager::kPreferenceScriptAKey), 5.0f);
    Preferences().SetKeyValue(Symbol(ScriptManager::kPreferenceScriptBKey), String("absent.lua"));
    ScriptManager::Initialize(true, true);
    EXPECT_EQ(RunText("return ranA, ranB"), (std::vector<std::string>{"nil", "nil"}));
}

bool OnlyGermanIsInstalled(const Symbol& name, bool& enabled) {
    enabled = name == Symbol("german");
    return enabled;
}

// Every state built for a boot script starts in the language the preferences name now, also
// when it changed after start-up and whether or not preference script B is named; a state
// built without script B leaves the language alone.
TEST_F(ScriptManagerPreferencesTest, AStateBuiltForABootScriptAppliesTheLanguagePreference) {
    LocalizationHooks::Reset();
    LocalizationHooks::Get().mpResourceSetExists = &OnlyGermanIsInstalled;
    Localization::Shutdown();

    Preferences().SetKeyValue(Localization::kCurrentLanguageKey, String("german"));
    ScriptManager::Initialize(false, true);
    EXPECT_TRUE(Localization::GetCurrentLanguage().IsEmpty());
    ScriptManager::Initialize(true, true);
    EXPECT_EQ(Localization::GetCurrentLanguage(), Symbol("german"));

    // The preference changed while the game ran; the frame's rebuild for the boot script
    // follows it.
    WriteSource("_boot.lua", "booted = true");
    Preferences().SetKeyValue(Localization::kCurrentLanguageKey, String("english"));
    ScriptManager::SetBootScript(String("_boot.lua"), false);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return booted"), "true");
    EXPECT_EQ(Localization::GetCurrentLanguage(), Symbol("english"));

    ScriptManager::Shutdown();
    Localization::Shutdown();
    LocalizationHooks::Reset();
}

TEST_F(ScriptManagerTest, TwoSetUpsShareOneHeapAndTwoShutDownsAreHarmless) {
    ScriptManager::Initialize(false, false);
    const void* block = ScriptHeap::GetBlock();
    ScriptManager::Initialize(false, false);
    EXPECT_EQ(ScriptHeap::GetBlock(), block);
    ScriptManager::Shutdown();
    ScriptManager::Shutdown();
    EXPECT_FALSE(ScriptManager::IsInitialized());
    EXPECT_TRUE(RunText("return 1").empty());
    ScriptManager::Initialize(false, false);
    EXPECT_EQ(Value("return 1 + 1"), "2");
}

// EndScripts(): what a script reaches when it calls something that ends in a shut-down (or a
// rebuild, with the argument true); answers whether the state it runs on still exists.
int EndScripts(lua_State* state) {
    const bool rebuild = lua_toboolean(state, 1) != 0;
    if (rebuild) {
        ScriptManager::Initialize(false, false);
    } else {
        ScriptManager::Shutdown();
    }
    lua_pushboolean(state, ScriptManager::IsInitialized() ? 1 : 0);
    return 1;
}

// A shut-down asked while a script runs never closes the state under it: the script runs on,
// and the next frame closes the state and builds a new one. Script threads, scripts run on the
// main stack and finalizers all count as running scripts.
TEST_F(ScriptManagerTest, AShutDownFromARunningScriptWaitsForTheNextFrame) {
    struct Case {
        const char* mName;
        void (*mRun)();
    };
    const Case cases[] = {
        {"a script thread",
         [] {
             EXPECT_EQ(RunText("local alive = EndScripts() after = true return alive"),
                       std::vector<std::string>{"true"});
         }},
        {"a rebuild from a script thread",
         [] { EXPECT_EQ(Value("local alive = EndScripts(true) after = true return alive"), "true"); }},
        {"a script file on the main stack",
         [] { EXPECT_TRUE(ScriptManager::RunScriptFile(String("ends.lua"), false)); }},
        {"a finalizer run by a collection",
         [] {
             RunText("setmetatable({}, {__gc = function() after = EndScripts() end})");
             ScriptManager::CollectGarbage(1);
         }},
    };
    WriteSource("ends.lua", "after = EndScripts()");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ScriptManager::Initialize(false, false);
        lua_register(ScriptManager::GetState(), "EndScripts", &EndScripts);
        c.mRun();
        ASSERT_TRUE(ScriptManager::IsInitialized());
        EXPECT_TRUE(ScriptManager::IsShutdownPending());
        EXPECT_EQ(Value("return after"), "true");
        EXPECT_FALSE(ScriptManager::IsScriptRunning());

        // The frame closes the old state first, then builds a fresh one.
        ScriptManager::Update(0.0f);
        ASSERT_TRUE(ScriptManager::IsInitialized());
        EXPECT_FALSE(ScriptManager::IsShutdownPending());
        EXPECT_EQ(Value("return after"), "nil");
        EXPECT_EQ(Value("return EndScripts"), "nil");
    }

    // A finalizer that asks for a shut-down while the state closes adds nothing.
    ScriptManager::Initialize(false, false);
    lua_register(ScriptManager::GetState(), "EndScripts", &EndScripts);
    RunText("keep = setmetatable({}, {__gc = function() EndScripts() end})");
    ScriptManager::Shutdown();
    EXPECT_FALSE(ScriptManager::IsInitialized());
    EXPECT_FALSE(ScriptManager::IsShutdownPending());
}

} // namespace script_manager_test
