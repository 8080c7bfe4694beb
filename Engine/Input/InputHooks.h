// InputHooks: what the input layer asks of the libraries above it. The script runtime and the
// game window live in the game engine library, which the input library may not include; they
// install these hooks at start-up instead. Each hook may be left null: the input layer then
// behaves as without a script state (no function is found, nothing is called) or without a
// game window (no cursor update, no rollover events).
//
// Lifetime: the hooks are plain function pointers copied into a global by the setters; they
// stay until replaced. Threads: main thread only.
#pragma once

#include "Core/Math/Vector2.h"
#include "Core/String.h"

#include <cstdint>

class InputAgent;

// A position in whole pixels.
struct InputPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend constexpr bool operator==(const InputPoint&, const InputPoint&) = default;
};

// The values of one script event table ("code", "type", "x", "y", "controller", "agent",
// "agentName"); agent is null when the event has no live agent.
struct InputEventArgs {
    int32_t code = 0;
    int32_t type = 0;
    float x = 0.0f;
    float y = 0.0f;
    int32_t controller = -1;
    InputAgent* agent = nullptr;
};

struct InputScriptHooks {
    // A registry reference to the global named name; 0 when there is no script state, the name
    // is empty or the value is nil.
    int32_t (*refGlobal)(const String& name) = nullptr;
    // Releases a registry reference (never called with 0).
    void (*releaseRef)(int32_t reference) = nullptr;
    // Calls the global function named name with the agent's script object as its one argument
    // (a protected call); nothing when there is no such function.
    void (*callGlobalWithAgent)(const String& name, InputAgent* agent) = nullptr;
    // Calls the referenced function with one new event table (a protected call).
    void (*callFunction)(int32_t reference, const InputEventArgs& event) = nullptr;
    // Reads the field named function of the referenced handler table and calls it with the
    // table and a new event table (a protected call).
    void (*callHandler)(int32_t handlerReference, const String& function,
                        const InputEventArgs& event) = nullptr;
};

struct InputWindowHooks {
    // Whether the game window exists; without it there is no rollover tracking and the cursors
    // do not follow their devices.
    bool (*hasGameWindow)() = nullptr;
    // The pointing devices that drive cursors: how many, which cursor each drives, where each
    // is (back-buffer pixels, relative to the viewport), and moving a cursor's device pointer.
    int32_t (*cursorDeviceCount)() = nullptr;
    int32_t (*cursorDeviceCursorIndex)(int32_t device) = nullptr;
    InputPoint (*cursorDevicePosition)(int32_t device) = nullptr;
    void (*setCursorDevicePosition)(int32_t cursorIndex, InputPoint position) = nullptr;
    // The viewport's offset in the back buffer, and the back buffer's size.
    InputPoint (*viewportOffset)() = nullptr;
    InputPoint (*backBufferSize)() = nullptr;
    // The agent under cursor 0, or null.
    InputAgent* (*agentUnderCursor)() = nullptr;
};

void SetInputScriptHooks(const InputScriptHooks& hooks);
const InputScriptHooks& GetInputScriptHooks();
void SetInputWindowHooks(const InputWindowHooks& hooks);
const InputWindowHooks& GetInputWindowHooks();
