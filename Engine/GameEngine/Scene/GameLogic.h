// GameLogic: the global game-logic property set that rules and dialogs read and write. It is
// normally the in-memory set "runtime_game_logic.prop", whose only parent is a file named by
// the engine preferences; scripts may point it at an agent's property set instead.
//
// Threads: main thread. Lifetime: from Initialize (engine start-up) to Shutdown; the runtime
// set is held (never reclaimed by the cache) for that whole time, also while the handle points
// at an agent's set.
#pragma once

#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"

class Agent;

class GameLogic {
public:
    // The preference (a String) that names the game-logic set's parent file.
    static const Symbol kParentPreferenceKey;

    // Binds the handle to "runtime_game_logic.prop" (made empty when absent) and gives it the
    // parent the preferences name; stores the empty text there first when the key is missing
    // (a value of another type is left as it is and names no parent).
    static void Initialize();
    static void Shutdown();
    // Makes parent the set's only parent, dropping its keys, unless it already inherits it.
    static void SetParent(const Handle<PropertySet>& parent);
    // Points the game-logic handle at the agent's property set; null changes nothing.
    static void SetAgent(Agent* agent);
    // Drops every parent and key of the set.
    static void Clear();
};

// The game-logic handle itself (rules, dialogs and the script functions read and write the set
// through it); its address is stable for the engine's life.
Handle<PropertySet>* GetGameLogicProps();
