// Shared fixture of the input tests: a clean input state with the default platform table,
// script hooks that record every lookup, call and release, and named test agents.
#pragma once

#include "Input/Cursor.h"
#include "Input/InputAgent.h"
#include "Input/InputHooks.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace input_test {

class TestAgent : public InputAgent {
public:
    explicit TestAgent(const char* name) : mName(name) {}
    String GetInputAgentName() const override { return mName; }

private:
    String mName;
};

// One script call seen by the hooks.
struct ScriptCall {
    std::string function; // the global's name, or the handler field's name
    int32_t handler = 0;  // the handler table reference; 0 for a global function call
    InputEventArgs args;
};

// The script state the hooks stand for: globals by name with their registry references.
struct FakeScript {
    std::map<std::string, int32_t> globals;
    std::vector<std::string> lookups;
    std::vector<ScriptCall> calls;
    std::vector<int32_t> released;
    // Calls of global functions with an agent (cursor rollover callbacks): name and agent.
    std::vector<std::pair<std::string, InputAgent*>> agentCalls;
    int32_t nextRef = 100;
    // Runs after each recorded call, for tests whose handlers act on the input state.
    std::function<void(const ScriptCall&)> onCall;

    std::string NameOf(int32_t reference) const {
        for (const auto& [name, ref] : globals) {
            if (ref == reference) {
                return name;
            }
        }
        return "?";
    }
    void Define(const std::string& name) { globals[name] = nextRef++; }
};

inline FakeScript* gFakeScript = nullptr;

inline InputScriptHooks FakeScriptHooks() {
    InputScriptHooks hooks;
    hooks.refGlobal = [](const String& name) -> int32_t {
        gFakeScript->lookups.emplace_back(name.c_str());
        const auto found = gFakeScript->globals.find(name.c_str());
        return found != gFakeScript->globals.end() ? found->second : 0;
    };
    hooks.releaseRef = [](int32_t reference) { gFakeScript->released.push_back(reference); };
    hooks.callGlobalWithAgent = [](const String& name, InputAgent* agent) {
        gFakeScript->agentCalls.emplace_back(name.c_str(), agent);
    };
    hooks.callFunction = [](int32_t reference, const InputEventArgs& args) {
        gFakeScript->calls.push_back({gFakeScript->NameOf(reference), 0, args});
        if (gFakeScript->onCall) {
            gFakeScript->onCall(gFakeScript->calls.back());
        }
    };
    hooks.callHandler = [](int32_t handler, const String& function, const InputEventArgs& args) {
        gFakeScript->calls.push_back({function.c_str(), handler, args});
        if (gFakeScript->onCall) {
            gFakeScript->onCall(gFakeScript->calls.back());
        }
    };
    return hooks;
}

// The game window the update asks: pointing devices (device i drives cursor
// deviceCursors[i]), a viewport inside a 400 x 200 back buffer, and an optional agent under the
// cursor. Device 0 starts at (100, 150): a fraction of (0.25, 0.75).
struct FakeWindow {
    bool exists = true;
    std::vector<InputPoint> devices{{100, 150}};
    std::vector<int32_t> deviceCursors{0};
    InputPoint viewportOffset{0, 0};
    InputPoint backBuffer{400, 200};
    std::vector<std::pair<int32_t, InputPoint>> moves; // device pointer moves asked for
    InputAgent* under = nullptr;
};

inline FakeWindow* gFakeWindow = nullptr;

inline InputWindowHooks FakeWindowHooks() {
    InputWindowHooks hooks;
    hooks.hasGameWindow = [] { return gFakeWindow->exists; };
    hooks.cursorDeviceCount = [] { return static_cast<int32_t>(gFakeWindow->devices.size()); };
    hooks.cursorDeviceCursorIndex = [](int32_t device) {
        return gFakeWindow->deviceCursors[static_cast<std::size_t>(device)];
    };
    hooks.cursorDevicePosition = [](int32_t device) {
        return gFakeWindow->devices[static_cast<std::size_t>(device)];
    };
    hooks.setCursorDevicePosition = [](int32_t cursor, InputPoint position) {
        gFakeWindow->moves.emplace_back(cursor, position);
    };
    hooks.viewportOffset = [] { return gFakeWindow->viewportOffset; };
    hooks.backBufferSize = [] { return gFakeWindow->backBuffer; };
    hooks.agentUnderCursor = [] { return gFakeWindow->under; };
    return hooks;
}

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        gFakeScript = &mScript;
        gFakeWindow = &mWindow;
        SetInputScriptHooks(FakeScriptHooks());
        SetInputWindowHooks(FakeWindowHooks());
        ResetInputState();
        PlatformInputMapper::Initialize();
        Cursor::Initialize();
        InputMapper::SetInputEnabled(true);
    }
    void TearDown() override {
        // Whatever the test did, the mappers, cursors and platform map keep their invariants.
        InputMapper::ValidateLists();
        Cursor::ValidateAll();
        if (const PlatformInputMapper* platform = PlatformInputMapper::Get()) {
            platform->Validate();
        }
        ResetInputState();
        PlatformInputMapper::Shutdown();
        Cursor::DestroyAll();
        SetInputScriptHooks({});
        SetInputWindowHooks({});
        gFakeScript = nullptr;
        gFakeWindow = nullptr;
    }
    static void ResetInputState() {
        InputMapper::SetInputEnabled(false);
        InputMapper::Update(); // empties the queue
        InputMapper::Shutdown();
    }
    // The functions called, in order.
    std::vector<std::string> CalledFunctions() const {
        std::vector<std::string> names;
        for (const ScriptCall& call : mScript.calls) {
            names.push_back(call.function);
        }
        return names;
    }

    FakeScript mScript;
    FakeWindow mWindow;
};

} // namespace input_test
