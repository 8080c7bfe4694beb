// Input mappers calling real script functions and handler tables through the script manager's
// input hooks: the event table the scripts receive, and the hand-over of the handler set.
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Input/InputCodes.h"
#include "Input/InputHooks.h"
#include "Input/InputMapper.h"
#include "lua.h"

#include <gtest/gtest.h>

namespace script_input_events_test {

class NamedAgent : public InputAgent {
public:
    String GetInputAgentName() const override { return String("door"); }
};

class ScriptInputEventsTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ScriptManager::Initialize(false, false);
        ASSERT_NE(ScriptManager::GetState(), nullptr);
        ScriptManager::InstallEngineHooks();
        InputMapper::SetInputEnabled(true);
    }
    void TearDown() override {
        InputMapper::Shutdown();
        InputMapper::SetInputEnabled(false);
        InputMapper::Update();
        SetInputScriptHooks({});
        ScriptFixture::TearDown();
    }
    static std::string Global(const char* name) {
        const DCArray<String> result =
            ScriptManager::ExecuteString(String((std::string("return ") + name).c_str()));
        return result.GetSize() == 1 ? result[0].c_str() : "?";
    }
    static void Send(int32_t code, int32_t type, InputAgent* agent) {
        InputMapper::QueueEvent(code, type, 0.5f, 0.25f, agent, 3);
        InputMapper::Update();
    }
};

TEST_F(ScriptInputEventsTest, GlobalFunctionGetsTheEventTable) {
    ScriptManager::ExecuteString(
        String("function OnKeydoor(e) gSeen = table.concat({e.code, e.type, e.x, e.y, "
               "e.controller, e.agentName}, ',') end"));
    NamedAgent agent;
    InputMapper mapper;
    mapper.AddEvent(65, eInputEvent_Either, "OnKey<AGENT>", -1);
    mapper.SetActive(true);
    InputMapper::Update();
    Send(65, eInputEvent_Released, &agent);
    EXPECT_EQ(Global("gSeen"), "65,1,0.5,0.25,3,door");
}

TEST_F(ScriptInputEventsTest, HandlerTablesGetThemselvesAndTheEvent) {
    ScriptManager::ExecuteString(
        String("gCalls = '' "
               "First = { OnKey = function(self, e) gCalls = gCalls .. 'first' .. e.code "
               "end } "
               "Second = { OnKey = function(self, e) gCalls = gCalls .. "
               "(self == Second and 'second' or 'wrong') end }"));
    InputMapper mapper;
    mapper.AddEvent(66, eInputEvent_Pressed, "OnKey", -1);
    const int32_t first = ScriptManager::GetGlobalFunctionRef(String("First"));
    const int32_t second = ScriptManager::GetGlobalFunctionRef(String("Second"));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    mapper.AddHandler(first);
    mapper.AddHandler(second);
    InputMapper::Update();
    Send(66, eInputEvent_Pressed, nullptr);
    EXPECT_EQ(Global("gCalls"), "first66second");
    // A script error in one handler does not stop the other.
    ScriptManager::ExecuteString(String("First.OnKey = function() error('boom') end gCalls = ''"));
    Send(66, eInputEvent_Pressed, nullptr);
    EXPECT_EQ(Global("gCalls"), "second");
    mapper.RemoveHandler(first);
    mapper.RemoveHandler(second);
    ScriptManager::ReleaseRegistryRef(first);
    ScriptManager::ReleaseRegistryRef(second);
}

// Handler methods are read through the table's metamethods, protected: an inherited method is
// called, and a strict "__index" that fails on the missing one stops nothing (the game's
// `error` is quiet, so the failure is a run-time error of Lua's own).
TEST_F(ScriptInputEventsTest, HandlerMethodsAreReadThroughProtectedMetamethods) {
    ScriptManager::ExecuteString(
        String("gCalls = '' "
               "local Base = { OnKey = function(self, e) gCalls = gCalls .. 'inherited' .. e.code end } "
               "Derived = setmetatable({}, { __index = Base }) "
               "Strict = setmetatable({}, { __index = function(t, k) return {} + 1 end })"));
    InputMapper mapper;
    mapper.AddEvent(67, eInputEvent_Pressed, "OnKey", -1);
    const int32_t strict = ScriptManager::GetGlobalFunctionRef(String("Strict"));
    const int32_t derived = ScriptManager::GetGlobalFunctionRef(String("Derived"));
    ASSERT_NE(strict, 0);
    ASSERT_NE(derived, 0);
    mapper.AddHandler(strict);
    mapper.AddHandler(derived);
    InputMapper::Update();
    lua_State* state = ScriptManager::GetState();
    const int top = lua_gettop(state);
    Send(67, eInputEvent_Pressed, nullptr);
    EXPECT_EQ(Global("gCalls"), "inherited67");
    EXPECT_EQ(lua_gettop(state), top);
    mapper.RemoveHandler(strict);
    mapper.RemoveHandler(derived);
    ScriptManager::ReleaseRegistryRef(strict);
    ScriptManager::ReleaseRegistryRef(derived);
}

// A state torn down under an active mapper leaves it without references into that state: the
// next state's function of the same name is looked up afresh.
TEST_F(ScriptInputEventsTest, NewScriptStateFindsFunctionsAfresh) {
    ScriptManager::ExecuteString(String("function OnKey() gWhich = 'old' end"));
    InputMapper mapper;
    mapper.AddEvent(67, eInputEvent_Pressed, "OnKey", -1);
    mapper.SetActive(true);
    InputMapper::Update();
    Send(67, eInputEvent_Pressed, nullptr);
    EXPECT_EQ(Global("gWhich"), "old");
    ScriptManager::Shutdown();
    EXPECT_FALSE(mapper.IsActive());
    ScriptManager::Initialize(false, false);
    ScriptManager::ExecuteString(String("gOther = 1 gOther2 = 2 function OnKey() gWhich = 'new' end"));
    mapper.SetActive(true);
    InputMapper::Update();
    Send(67, eInputEvent_Pressed, nullptr);
    EXPECT_EQ(Global("gWhich"), "new");
}

} // namespace script_input_events_test
