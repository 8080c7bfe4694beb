// The agent and scene rows of the script-value layer: agent arguments by name and by script
// object, scene arguments by name, by resource record and by an agent's object, and the
// agent tables (the agent metatable, or an eager "mProps" field without it), and agents in the
// input event tables.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptObject.h"
#include "Input/InputHooks.h"

#include "lua.h"

namespace script_agent_rows_test {

using scene_test::SceneFixture;

// Each test starts with a running script manager and one agent, hero, whose Health property is 5.
// The agent is created straight from its entry, so these tests don't go through the scene request
// queue.
class ScriptAgentRowsTest : public SceneFixture {
protected:
    // The base set-up comes first because it creates the handle table and cache that MakeScene
    // places the scene in. The Lua state can be fetched only once Initialize has run.
    void SetUp() override {
        SceneFixture::SetUp();
        mPreferences.GetHandle(mPreferencesHandle);
        GameEngine::SetPreferences(mPreferencesHandle);
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        mpScene = MakeScene("rows.scene");
        Scene::AgentInfo* entry = AddEntry(mpScene, "hero");
        entry->mAgentSceneProps.SetKeyValue(Symbol("Health"), 5);
        mpAgent = mpScene->CreateAgentForEntry(entry, false);
    }
    // The engine must drop its handle to mPreferences here, as that property set is a member and
    // dies with the fixture. The base TearDown calls Shutdown again, so a repeated shutdown has to
    // be harmless.
    void TearDown() override {
        ScriptManager::Shutdown();
        GameEngine::SetPreferences(Handle<PropertySet>());
        SceneFixture::TearDown();
    }
    // Pushes the agent's script object table.
    void PushAgent() {
        // Leaves one value on the Lua stack, which the caller takes off with lua_setglobal or
        // lua_settop.
        ScriptManager::GetScriptObject(mpAgent, GetMetaClassDescription<Agent>())->Push(mpState, false);
    }
    std::string Run(const char* text) {
        DCArray<String> results = ScriptManager::ExecuteString(String(text));
        return results.GetSize() > 0 ? std::string(results[0].c_str()) : std::string("<none>");
    }

    PropertySet mPreferences;
    // Declared after mPreferences so that it is destroyed before the set it refers to.
    Handle<PropertySet> mPreferencesHandle;
    lua_State* mpState = nullptr;
    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
};

TEST_F(ScriptAgentRowsTest, AgentArgumentsByNameAndByScriptObject) {
    // Stack slots 1 to 5 hold a name in other case, a symbol, the agent's table, an unknown name
    // and a boolean. The first three resolve to hero, the last two to null.
    lua_pushstring(mpState, "HERO");
    ScriptManager::PushSymbol(mpState, Symbol("hero"));
    PushAgent();
    lua_pushstring(mpState, "nobody");
    lua_pushboolean(mpState, 1);
    EXPECT_EQ(ScriptManager::GetAgentArgument(mpState, 1), mpAgent);
    EXPECT_EQ(ScriptManager::GetAgentArgument(mpState, 2), mpAgent);
    EXPECT_EQ(ScriptManager::GetAgentArgument(mpState, 3), mpAgent);
    EXPECT_EQ(ScriptManager::GetAgentArgument(mpState, 4), nullptr);
    EXPECT_EQ(ScriptManager::GetAgentArgument(mpState, 5), nullptr);
    EXPECT_EQ(ScriptManager::GetAgentFromScriptObject(mpState, 3), mpAgent);
    // Stricter than GetAgentArgument: a name in slot 1 is not looked up, only a script object
    // counts.
    EXPECT_EQ(ScriptManager::GetAgentFromScriptObject(mpState, 1), nullptr);
    lua_settop(mpState, 0);
}

TEST_F(ScriptAgentRowsTest, SceneArgumentsByNameRecordAndAgent) {
    lua_pushstring(mpState, "rows.scene");
    // The front of mScenes is the record of rows.scene, the first object this fixture places in
    // the cache.
    ScriptManager::PushHandleScriptObject(mpState, mScenes.front());
    PushAgent();
    lua_pushnumber(mpState, 3);
    EXPECT_EQ(ScriptManager::ToScene(mpState, 2), mpScene);
    EXPECT_EQ(ScriptManager::ToScene(mpState, 3), mpScene);
    // The agent's table leads ToScene to the agent's scene, but the by-name lookup finds no record
    // for it.
    EXPECT_EQ(ScriptManager::ToSceneHandleByName(mpState, 3).GetHandleObjectInfo(), nullptr);
    EXPECT_TRUE(ScriptManager::ToSceneHandleByName(mpState, 4).IsEmpty());
    // A property set's record is no scene.
    ScriptManager::PushHandleScriptObject(mpState, mpAgent->GetAgentPropsHandle());
    // Slot 5, because the four values pushed above are still on the stack.
    EXPECT_EQ(ScriptManager::ToScene(mpState, 5), nullptr);
    lua_settop(mpState, 0);
}

TEST_F(ScriptAgentRowsTest, AgentTablesReachTheAgentProperties) {
    for (bool metatable : {false, true}) {
        SCOPED_TRACE(metatable ? "agent metatable" : "eager mProps");
        mPreferences.SetKeyValue(Symbol(ScriptManager::kAgentMetatablePreferenceKey), metatable);
        // An agent keeps one script object, so without this the second pass would push the table
        // built under the first setting.
        if (ScriptObject* old = ScriptManager::FindScriptObject(mpAgent)) {
            ScriptManager::DestroyScriptObject(old);
        }
        PushAgent();
        lua_setglobal(mpState, "hero");
        EXPECT_EQ(Run("return tostring(hero.mProps ~= nil)"), "true");
        // rawget skips metamethods, so the field must be in the table itself. With the metatable
        // it gets there through the read just before, so the order of these two checks matters.
        EXPECT_EQ(Run("return tostring(rawget(hero, 'mProps') ~= nil)"), "true");
        if (metatable) {
            EXPECT_EQ(Run("return tostring(hero.Health)"), "5");
            // Health is an existing property, so the write reaches the property set; note is not
            // one, so it stays in the table.
            Run("hero.Health = 9; hero.note = 'own'");
            EXPECT_EQ(*mpAgent->GetAgentProps()->GetKeyValue<int32_t>(Symbol("Health")), 9);
            EXPECT_EQ(Run("return rawget(hero, 'note')"), "own");
            EXPECT_EQ(Run("return tostring(hero)"), "\"Agent: hero\"");
        } else {
            // No metatable: only the table's own fields.
            EXPECT_EQ(Run("return tostring(hero.Health)"), "nil");
            EXPECT_EQ(Run("return tostring(getmetatable(hero))"), "nil");
        }
    }
}

// The agent metatable caches "mProps" in the table itself, also when the agent has a property of
// that name, which the cache must not overwrite.
TEST_F(ScriptAgentRowsTest, ThePropsCacheIsRawAlsoOverAPropertyOfItsName) {
    mPreferences.SetKeyValue(Symbol(ScriptManager::kAgentMetatablePreferenceKey), true);
    mpAgent->GetAgentProps()->SetKeyValue(Symbol("mProps"), 7);
    PushAgent();
    lua_setglobal(mpState, "hero");
    // Reading mProps yields the properties table, not the 7. Were the cache stored by a plain
    // assignment, it would go to the property, as the write to Health does in the test above.
    EXPECT_EQ(Run("return type(hero.mProps)"), "table");
    EXPECT_EQ(Run("return tostring(rawget(hero, 'mProps') ~= nil)"), "true");
    EXPECT_EQ(*mpAgent->GetAgentProps()->GetKeyValue<int32_t>(Symbol("mProps")), 7);
}

// An input agent that is not an Agent, so the hooks have only its name to hand to a script.
class PlainInputAgent : public InputAgent {
public:
    String GetInputAgentName() const override { return String("door"); }
};

// Input events about a scene agent carry its table (the same one every time) and its name; an
// input agent that is no scene agent, or none, gives no table.
TEST_F(ScriptAgentRowsTest, InputEventsCarryTheAgentsTable) {
    ScriptManager::InstallEngineHooks();
    const InputScriptHooks& hooks = GetInputScriptHooks();
    ASSERT_NE(hooks.callFunction, nullptr);
    // Every callback appends its argument to gSeen, so the index there is the order of the hook
    // calls below: 1 to 3 for hero, 4 and 5 for door, 6 for no agent.
    Run("gSeen = {} "
        "function OnEvent(e) gSeen[#gSeen + 1] = e end "
        "Handler = { OnKey = function(self, e) gSeen[#gSeen + 1] = e end } "
        "function OnRoll(a) gSeen[#gSeen + 1] = a end");
    const int32_t function = ScriptManager::GetGlobalFunctionRef(String("OnEvent"));
    // Handler is a table, not a function, yet the same call must give a non-zero reference to it.
    const int32_t handler = ScriptManager::GetGlobalFunctionRef(String("Handler"));
    ASSERT_NE(function, 0);
    ASSERT_NE(handler, 0);
    PlainInputAgent door;
    InputEventArgs event;
    event.code = 65;
    event.agent = mpAgent;
    hooks.callFunction(function, event);
    hooks.callHandler(handler, String("OnKey"), event);
    hooks.callGlobalWithAgent(String("OnRoll"), mpAgent);
    // The event is reused with only its agent changed, so its code stays 65.
    event.agent = &door;
    hooks.callFunction(function, event);
    hooks.callGlobalWithAgent(String("OnRoll"), &door);
    event.agent = nullptr;
    hooks.callHandler(handler, String("OnKey"), event);

    // Fetched after the events, so the equality below shows that they carried the agent's own
    // table and not a copy.
    PushAgent();
    lua_setglobal(mpState, "hero");
    EXPECT_EQ(Run("return #gSeen"), "6");
    EXPECT_EQ(Run("return tostring(gSeen[1].agent == hero and gSeen[2].agent == hero and "
                  "gSeen[3] == hero)"),
              "true");
    EXPECT_EQ(Run("return gSeen[1].agentName .. ',' .. gSeen[2].code .. ',' .. gSeen[3].mProps.Health"),
              "hero,65,5");
    // With no table to give, the event's agent is nil, while OnRoll receives the name itself as
    // its argument.
    EXPECT_EQ(Run("return tostring(gSeen[4].agent) .. ',' .. gSeen[4].agentName .. ',' .. gSeen[5]"),
              "nil,door,door");
    // agentName must be an empty string here, since concatenating nil would raise a Lua error.
    EXPECT_EQ(Run("return tostring(gSeen[6].agent) .. ',[' .. gSeen[6].agentName .. ']'"), "nil,[]");
    ScriptManager::ReleaseRegistryRef(function);
    ScriptManager::ReleaseRegistryRef(handler);
    // The hooks are global and would otherwise still lead into the script manager after TearDown
    // has shut it down.
    SetInputScriptHooks({});
}

} // namespace script_agent_rows_test
