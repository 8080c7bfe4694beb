// Helpers of the script-function tests: a script state on the virtual clock, frames of a
// chosen rate, and calls into the state that report their results as one text.
//
// Call runs Lua text in a protected call on the main Lua state (outside any script thread) and
// describes what it returned: "number:3 | string:a | nil: | table:" (tables, functions and
// userdata by type only), or "ERROR:<message>" when the text raised an error.
#pragma once

#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptManager.h"

#include "lauxlib.h"
#include "lua.h"

#include <string>

namespace script_api_test {

inline std::string DescribeValues(lua_State* state, int first, int last) {
    std::string text;
    for (int index = first; index <= last; ++index) {
        if (!text.empty()) {
            text += " | ";
        }
        const int type = lua_type(state, index);
        text += lua_typename(state, type);
        text += ":";
        if (type == LUA_TNUMBER || type == LUA_TSTRING) {
            lua_pushvalue(state, index);
            text += lua_tostring(state, -1);
            lua_pop(state, 1);
        } else if (type == LUA_TBOOLEAN) {
            text += lua_toboolean(state, index) != 0 ? "true" : "false";
        }
    }
    return text;
}

// Runs code in a protected call on state; its results as text (see the top), "COMPILE:<message>"
// when it does not compile, "ERROR:<message>" when it raised an error. The stack is left as
// it was.
inline std::string CallText(lua_State* state, const std::string& code) {
    const int top = lua_gettop(state);
    if (luaL_loadstring(state, code.c_str()) != LUA_OK) {
        std::string message = std::string("COMPILE:") + lua_tostring(state, -1);
        lua_settop(state, top);
        return message;
    }
    if (lua_pcall(state, 0, LUA_MULTRET, 0) != LUA_OK) {
        std::string message =
            std::string("ERROR:") + (lua_isstring(state, -1) ? lua_tostring(state, -1) : "?");
        lua_settop(state, top);
        return message;
    }
    std::string text = DescribeValues(state, top + 1, lua_gettop(state));
    lua_settop(state, top);
    return text;
}

class ScriptApiFixture : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        GameEngine::SetTimeScale(1.0f);
        FrameClock::Start();
        Frame(10.0f);
        ScriptManager::Initialize(false, false);
        mpState = ScriptManager::GetState();
        ASSERT_NE(mpState, nullptr);
    }

    void TearDown() override {
        ScriptManager::Shutdown();
        mpState = nullptr;
        // Later tests of the program expect the engine's default time scale and no pending
        // restart (a restart request stops the store platforms from starting).
        GameEngine::SetTimeScale(1.0f);
        GameEngine::SetRestartRequested(false);
        ScriptFixture::TearDown();
    }

    // One frame at the given rate: the clock moves, the frame time follows, the threads run.
    void Frame(float framesPerSecond = 10.0f) {
        mClock.AdvanceTicks(static_cast<uint64_t>(VirtualClock_Headless::kTicksPerSecond / framesPerSecond));
        GameEngine::AdvanceFrameTime();
        if (mpState != nullptr) {
            ScriptManager::UpdateThreads(mpState);
        }
    }

    std::string Call(const std::string& code) { return CallText(mpState, code); }
    // A global table that looks like an engine object's (a full userdata under __ScriptObject)
    // but whose userdata the engine never issued.
    void DefineForgedObject(const char* global) {
        lua_newtable(mpState);
        lua_newuserdata(mpState, 8);
        lua_setfield(mpState, -2, "__ScriptObject");
        lua_setglobal(mpState, global);
    }
    // Runs text as a script thread (the way game scripts run).
    void Run(const std::string& code) { script_test::RunText(code); }

    lua_State* mpState = nullptr;
};

} // namespace script_api_test
