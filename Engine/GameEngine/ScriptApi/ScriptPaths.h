// ScriptPaths: the check every file-system path a script names must pass before the engine asks
// the operating system about it. A path is allowed only when it has no ".." component and, once
// resolved with every symbolic link followed, lies inside one of the allowed folders: the game
// folder (the working directory, against which relative paths resolve), the maker's folder that
// holds the user folder, or the system's temporary folder. Anything else is refused, so scripts
// (and the data that drives them) cannot probe the rest of the machine.
//
// Threads: main thread (the user folder comes from the platform object).
#pragma once

#include "Core/String.h"

#include <filesystem>

namespace ScriptPaths {

// Resolves path (UTF-8) to an absolute path with links followed; false when it is refused.
bool ResolveAllowed(const String& path, std::filesystem::path& resolved);

// Whether a file or folder matches path; wildcards ('*', '?', letter case ignored) may stand in
// the last component. False for a refused path.
bool ExistsAllowed(const String& path);

} // namespace ScriptPaths
