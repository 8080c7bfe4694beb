// Calling scripts' global functions: as threads and as nested calls, references of global
// functions, protected calls, the weak-value store, the value helpers, and errors that never
// reach the engine.
#include "GameEngine/Script/ScriptManager.h"

#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/LuaReference.h"
#include "GameEngine/Script/ScriptThread.h"
#include "ScriptCallsTestSupport.h"

namespace script_calls_test {

using script_test::RunText;
using script_test::Value;

TEST_F(ScriptCallsTest, GlobalFunctionCallsLeaveTheStackAsTheyFoundIt) {
    RunText("calls = 0 "
            "function EnginePostUpdate() calls = calls + 1; return 1, 2, 3 end "
            "function Failing() local t = nil; return t.x end "
            "function Waiting() coroutine.yield(); waited = true end "
            "notAFunction = 5");
    ASSERT_EQ(lua_gettop(mpState), 0);
    // Each call returns three values that nobody takes. If the call left them behind, the stack
    // would hold 300 values after the loop, so the check on the top would show even a leak of one
    // value per call.
    for (int frame = 0; frame < 100; ++frame) {
        ScriptManager::CallGlobalFunctionDirect(String("EnginePostUpdate"));
    }
    EXPECT_EQ(lua_gettop(mpState), 0);
    EXPECT_EQ(Value("return calls"), "100");

    // Failing stops inside its body, notAFunction holds a number and NotDefined was never
    // assigned. The direct and the threaded call take different ways, so both are tried with each
    // name and the top is checked after the pair.
    for (const char* name : {"Failing", "notAFunction", "NotDefined", ""}) {
        SCOPED_TRACE(name);
        ScriptManager::CallGlobalFunctionDirect(String(name));
        ScriptManager::CallGlobalFunction(String(name));
        EXPECT_EQ(lua_gettop(mpState), 0);
    }
    // The index is written even when the function answers false: from an empty stack it becomes 1
    // instead of the -1 it started with. What the failed push leaves on the stack is cleared by
    // the settop below.
    int index = -1;
    EXPECT_FALSE(ScriptManager::PushGlobalFunction(String("notAFunction"), index));
    EXPECT_EQ(index, 1);
    lua_settop(mpState, 0);

    // A called function that waits continues at a later update.
    ScriptManager::CallGlobalFunction(String("Waiting"));
    // The call runs the body at once up to the yield, so the assignment behind it has not happened
    // yet. The next Update resumes the thread there.
    EXPECT_EQ(Value("return waited"), "nil");
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return waited"), "true");
    EXPECT_EQ(lua_gettop(mpState), 0);
}

// Each round calls the function in six ways: delegate, reference, registry reference, thread,
// direct and from the stack. The counter goes up before the failure, so two functions give 2 * 6 =
// 12 calls whatever becomes of them later.
TEST_F(ScriptCallsTest, ErrorsInCalledFunctionsEndOnlyTheirOwnThread) {
    RunText("calls = 0 "
            "function FailsAtOnce(x) calls = calls + 1; local t = nil; return t.x end "
            "function FailsLater(x) calls = calls + 1; coroutine.yield(); resumed = (resumed or 0) + 1; "
            "  local t = nil; return t.x end");
    float number = 1.0f;
    for (const char* name : {"FailsAtOnce", "FailsLater"}) {
        SCOPED_TRACE(name);
        LUAFunction delegate{String(name)};
        delegate.CallTyped(&number, GetMetaClassDescription<float>());
        lua_getglobal(mpState, name);
        const LuaReference reference = LuaReference::Create(mpState, -1);
        lua_pop(mpState, 1);
        EXPECT_TRUE(reference.Call(mpState, &number, GetMetaClassDescription<float>()));
        const int32_t ref = ScriptManager::GetGlobalFunctionRef(String(name));
        ScriptManager::CallRegistryFunction(ref, String("text"));
        // The reference is released while the thread it started may still be waiting. FailsLater
        // resumes all the same, because a suspended thread holds its function itself and needs no
        // registry slot.
        ScriptManager::ReleaseRegistryRef(ref);
        ScriptManager::CallGlobalFunction(String(name));
        ScriptManager::CallGlobalFunctionDirect(String(name));
        lua_getglobal(mpState, name);
        lua_pushnumber(mpState, number);
        // The function lies below its single argument, hence -2. The call takes both off the
        // stack, which the top of 0 below relies on.
        ScriptManager::CallFunctionAt(mpState, -2);
        EXPECT_EQ(lua_gettop(mpState), 0);
    }
    EXPECT_EQ(Value("return calls"), "12");
    // The five threads that waited fail when they are resumed; the direct call could not wait.
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 5);
    ScriptManager::Update(0.0f);
    EXPECT_EQ(Value("return resumed"), "5");
    EXPECT_EQ(ScriptManager::CountRunningThreads(), 0);
    // The first Update already brings the running threads to 0. The count of thread objects is a
    // separate number and is checked after one more Update.
    ScriptManager::Update(0.0f);
    EXPECT_EQ(ScriptThread::GetCount(), 0);
    EXPECT_EQ(lua_gettop(mpState), 0);
}

TEST_F(ScriptCallsTest, RegistryReferencesOfGlobalFunctions) {
    RunText("function Join(a, b) joined = tostring(a) .. '+' .. tostring(b) end  someTable = {}");
    EXPECT_TRUE(ScriptManager::IsFunctionDefined(String("Join")));
    EXPECT_FALSE(ScriptManager::IsFunctionDefined(String("someTable")));
    EXPECT_FALSE(ScriptManager::IsFunctionDefined(String()));
    EXPECT_EQ(ScriptManager::GetGlobalFunctionRef(String("Missing")), 0);
    // The type of the global is not checked here: a table gets a positive reference like a
    // function does, and the undefined name gave 0. A caller that needs a function has to ask
    // IsFunctionDefined first.
    const int32_t tableRef = ScriptManager::GetGlobalFunctionRef(String("someTable"));
    EXPECT_GT(tableRef, 0);
    ScriptManager::ReleaseRegistryRef(tableRef);

    const int32_t ref = ScriptManager::GetGlobalFunctionRef(String("Join"));
    ASSERT_GT(ref, 0);
    ScriptManager::CallRegistryFunction(ref, String("a"), String("b"));
    EXPECT_EQ(Value("return joined"), "a+b");
    // Arguments that are not passed arrive in the script as nil, so Join can be called with two,
    // one or no values through the same reference.
    ScriptManager::CallRegistryFunction(ref, String("only"));
    EXPECT_EQ(Value("return joined"), "only+nil");
    ScriptManager::CallRegistryFunction(ref);
    EXPECT_EQ(Value("return joined"), "nil+nil");
    ScriptManager::ReleaseRegistryRef(ref);
    // A released reference calls nil, quietly.
    ScriptManager::CallRegistryFunction(ref, String("x"));
    EXPECT_EQ(lua_gettop(mpState), 0);

    // Slots 1 to 3 hold the function's name, the function itself and nil. A string is looked up as
    // the name of a global, a function is referenced directly and nil gives 0.
    lua_pushstring(mpState, "Join");
    lua_getglobal(mpState, "Join");
    lua_pushnil(mpState);
    const int32_t byName = ScriptManager::GetFunctionRefFromStack(mpState, 1);
    const int32_t byValue = ScriptManager::GetFunctionRefFromStack(mpState, 2);
    EXPECT_EQ(ScriptManager::GetFunctionRefFromStack(mpState, 3), 0);
    lua_settop(mpState, 0);
    // Two separate references must lead to the same function object, so raw equality is compared
    // and not the reference numbers.
    lua_rawgeti(mpState, LUA_REGISTRYINDEX, byName);
    lua_rawgeti(mpState, LUA_REGISTRYINDEX, byValue);
    EXPECT_TRUE(lua_rawequal(mpState, -1, -2));
    lua_settop(mpState, 0);
}

TEST_F(ScriptCallsTest, ProtectedCallsKeepResultsAndDropErrors) {
    RunText("function Three() return 1, 2, 3 end function Broken() error2() end");
    lua_getglobal(mpState, "Three");
    // CallProtectedAt gets just the function's index and counts what lies above it as arguments,
    // here the 9 that Three ignores. The three results replace function and argument, so the top
    // is 3.
    lua_pushinteger(mpState, 9);
    EXPECT_TRUE(ScriptManager::CallProtectedAt(mpState, 1));
    EXPECT_EQ(lua_gettop(mpState), 3);
    lua_settop(mpState, 0);
    // error2 is not defined, so Broken fails by calling nil. The error value is dropped with the
    // function, and false is the caller's sole sign of the failure.
    lua_getglobal(mpState, "Broken");
    EXPECT_FALSE(ScriptManager::CallProtected(mpState, 0, 0));
    EXPECT_EQ(lua_gettop(mpState), 0);
}

TEST_F(ScriptCallsTest, WeakStoreIdsAreReusedAndReadNilOnceCollected) {
    lua_pushnil(mpState);
    EXPECT_EQ(ScriptManager::StoreWeak(mpState), -1);
    lua_newtable(mpState);
    // The copy stored in the global is a strong reference to the first table. The second table
    // gets none, so the collection below may take it while the first survives.
    lua_pushvalue(mpState, -1);
    lua_setglobal(mpState, "kept");
    const int32_t first = ScriptManager::StoreWeak(mpState);
    lua_newtable(mpState);
    const int32_t second = ScriptManager::StoreWeak(mpState);
    EXPECT_EQ(lua_gettop(mpState), 0);
    EXPECT_NE(first, second);

    ScriptManager::CollectGarbage(1);
    ScriptManager::PushWeak(mpState, first);
    lua_getglobal(mpState, "kept");
    EXPECT_TRUE(lua_rawequal(mpState, -1, -2));
    ScriptManager::PushWeak(mpState, second);
    EXPECT_TRUE(lua_isnil(mpState, -1));
    lua_settop(mpState, 0);

    // The released id is handed out again before a new one is made: the next store gives second,
    // the one after it second + 1. Releasing -1, the id of a stored nil, must not put -1 among the
    // ids to reuse.
    ScriptManager::ReleaseWeak(mpState, second);
    ScriptManager::ReleaseWeak(mpState, -1);
    lua_pushboolean(mpState, 1);
    EXPECT_EQ(ScriptManager::StoreWeak(mpState), second);
    lua_pushboolean(mpState, 1);
    EXPECT_EQ(ScriptManager::StoreWeak(mpState), second + 1);
}

TEST_F(ScriptCallsTest, ValueHelpers) {
    lua_pushnil(mpState);
    lua_pushinteger(mpState, 12);
    lua_pushstring(mpState, "Name");
    EXPECT_TRUE(ScriptManager::IsNil(mpState, 1));
    // Index 4 lies above the three pushed values. Lua tells such an empty slot apart from a slot
    // that holds nil, and so does the helper.
    EXPECT_FALSE(ScriptManager::IsNil(mpState, 4));
    EXPECT_TRUE(ScriptManager::IsString(mpState, 2));
    EXPECT_STREQ(ScriptManager::GetString(mpState, 3), "Name");
    // Symbols of numbers hash their text; the number stays a number.
    EXPECT_EQ(ScriptManager::ToSymbol(mpState, 2), Symbol("12"));
    // lua_tolstring would turn the number in the slot into a string in place, which upsets a
    // lua_next walk when the slot is its key. ToSymbol must leave the slot as it was.
    EXPECT_EQ(lua_type(mpState, 2), LUA_TNUMBER);
    EXPECT_EQ(ScriptManager::ToSymbol(mpState, 3), Symbol("name"));
    EXPECT_EQ(ScriptManager::ToSymbol(mpState, 1), Symbol());
    ScriptManager::PushSymbol(mpState, Symbol("Key"));
    EXPECT_TRUE(ScriptManager::IsSymbolUserdata(mpState, 4));
    EXPECT_EQ(ScriptManager::ToSymbol(mpState, 4), Symbol("key"));
    lua_settop(mpState, 0);
}

TEST_F(ScriptCallsTest, SymbolValuesCompareConcatenateAndPrint) {
    const Symbol ab("ab");
    const Symbol a("a");
    const ScriptArgument arguments[] = {ScriptArgument::Of(ab), ScriptArgument::Of(a)};
    // A symbol on the left of .. continues its hash with the text, ignoring case, so a .. 'B'
    // equals ab. With the text on the left there is no hash to continue, and the concatenation
    // fails inside the pcall; the parentheses keep just its false.
    const DCArray<String> results = ScriptManager::ExecuteString(
        String("local ab, a = ... "
               "return ab == (a .. 'B'), ab == a, tostring(a .. 'B') == tostring(ab), (pcall(function() "
               "return 'x' .. a end)), tostring(a)"),
        arguments);
    EXPECT_EQ(script_test::ToStrings(results),
              (std::vector<std::string>{"true", "false", "true", "false",
                                        "symbol: \"" + std::to_string(a.GetCRC()) + "\""}));
}

} // namespace script_calls_test
