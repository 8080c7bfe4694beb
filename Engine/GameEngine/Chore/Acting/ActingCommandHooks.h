// ActingCommandHooks: what the acting command parser asks of the project's agent map and of
// the style-guide override map to recognise palette-class words. Their owners install the hooks
// at start-up; until then every hook answers "none" (the empty handle), so no word is a palette
// class. The agent of an actor comes from the language code's agent-map hook
// (LocalizationHooks::AgentForActor), which the agent map's owner installs as well. Tests
// install their own.
//
// Threads: installed on the main thread before the first parse; read by parses (main thread).
#pragma once

#include "Core/String.h"
#include "Meta/Handles/Handle.h"

class StyleGuide;

namespace ActingCommandHooks {

struct Hooks {
    // The style guide, and the body style guide, of an agent in the project's agent map; the
    // empty handle when there is none.
    Handle<StyleGuide> (*mpGetStyleGuide)(const String& agent) = nullptr;
    Handle<StyleGuide> (*mpGetBodyStyleGuide)(const String& agent) = nullptr;
    // The guide the project's style-guide override map puts in place of guide, or the empty
    // handle.
    Handle<StyleGuide> (*mpFindOverride)(const Handle<StyleGuide>& guide) = nullptr;
};

// The installed hooks (a process-wide record; install by assigning members).
Hooks& Get();
// Puts every hook back to "none".
void Reset();

// The answers, empty without a hook.
Handle<StyleGuide> GetStyleGuide(const String& agent);
Handle<StyleGuide> GetBodyStyleGuide(const String& agent);
Handle<StyleGuide> FindOverride(const Handle<StyleGuide>& guide);

} // namespace ActingCommandHooks
