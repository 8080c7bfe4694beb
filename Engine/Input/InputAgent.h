// InputAgent: what the input layer needs of a game-world agent that an event concerns (the
// agent under the cursor): that it can be referred to weakly and that it has a name. The scene
// layer's agents derive from it; events hold them through WeakPtr, so an event that outlives
// its agent reads null.
//
// Threads: main thread only, like the agents themselves.
#pragma once

#include "Core/String.h"
#include "Core/WeakPtr.h"
#include "Meta/Handles/Handle.h"

class PropertySet;

class InputAgent : public WeakPointerID {
public:
    ~InputAgent() override = default;
    // The agent's name, as script event tables show it and "<AGENT>" in a mapping expands to.
    virtual String GetInputAgentName() const = 0;
    // The agent's rollover data: true, with the cursor properties to show while a cursor is
    // over the agent, when it has some; false (out untouched) when it has none.
    virtual bool GetRolloverProperties(Handle<PropertySet>& out) const {
        (void)out;
        return false;
    }
};
