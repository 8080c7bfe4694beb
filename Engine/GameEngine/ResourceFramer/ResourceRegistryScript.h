// The resource registry script: the engine's own Lua text that gives the game's resource
// description scripts their vocabulary (configuration tables with defaults, registration by
// description priority) and turns the registered configurations into logical locations,
// resource sets, directory locations and archive locations through the resource script
// functions (AssembleResources). The framer executes it before the description scripts of
// every run, which resets the registry, so each run assembles only what that run registers.
//
// The text reads the globals _currentDirectory, _currentFile and _registerCollections, which
// the framer sets before each description script runs.
#pragma once

// The script's text (zero-terminated, constant for the process).
const char* GetResourceRegistryScript();
