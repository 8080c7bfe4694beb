// ScriptPathPolicy: the folders a script may name by path. Scripts are game data, so a path a
// script gives (a folder to add to the resources, a file to look for) is accepted only when it
// holds no ".." component and, with every symbolic link followed, lies inside one of the
// allowed folders: the game folder (the working directory when the first path is checked,
// during start-up), the maker's folder in the user's documents (the parent of the platform's
// user folder) and the temporary folder. Relative paths are taken from the game folder; '\'
// counts as '/'.
//
// Invariant: a path accepted here names no place outside the allowed folders through any link
// that exists when it is checked, and no component of the part that does not exist yet is a
// link (a dangling link could lead a later create elsewhere).
//
// Threads: main thread only (the allowed folders are process-wide state).
#pragma once

#include "Core/String.h"

#include <vector>

class ScriptPathPolicy {
public:
    // The absolute, link-free form of path, with '/' separators and a trailing '/' when it
    // names a folder or ended with a separator; false (resolved untouched) when the path is
    // refused.
    static bool Resolve(const String& path, String& resolved);

    // Whether a file or folder matches path; wildcards ('*', '?', letter case ignored) may stand
    // in the last component only. False for a refused path.
    static bool Exists(const String& path);

    // Replaces the allowed folders (tools and tests); an empty list allows nothing.
    static void SetAllowedFolders(const std::vector<String>& folders);
    // Back to the folders of the running game (see above).
    static void UseDefaultFolders();
};
