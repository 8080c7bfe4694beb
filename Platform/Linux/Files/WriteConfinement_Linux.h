// WriteConfinement_Linux: keeps the writes of the folder objects inside the folders the engine
// works on. A folder of game data may hold symbolic links; reading through one is allowed (an
// installation may link its data in from elsewhere), but a write, copy, rename, delete or
// attribute change whose file is a link that leads out of every root would change a file the
// engine was never given. Such a file is resolved link by link (a dangling last link names the
// file a create would make) and the operation is allowed only when the file it finally names
// lies inside a root.
//
// The roots are the folders of the live ResourceDirectory_Linux objects (the game folder and
// its subfolders, the user folder, the temporary and cache folders, and any folder the
// scripts were allowed to mount), each taken with its own links resolved at the time of the
// check. A file that is not a link lies in its own folder, which is a root.
//
// Invariant: Allows answers true for a link only when every link on its way has been followed
// (at most kMaxLinks of them) and the final path lies inside a root.
//
// Threads: any thread; the root list has its own lock, never held while the caller's folder
// lock is taken.
#pragma once

#include <string>

class WriteConfinement_Linux {
public:
    // The most links followed from one file before it is refused (the system's own limit).
    static constexpr int kMaxLinks = 40;

    // Adds a root (a folder path); a folder may be added more than once and counts until it
    // has been removed as often.
    static void AddRoot(const std::string& folder);
    static void RemoveRoot(const std::string& folder);

    // Whether a write to the file at path (inside a root's folder) may go ahead: true when
    // path is no symbolic link or when the file its links lead to lies inside a root.
    static bool Allows(const std::string& path);

    // The file path's links followed: the final path, with every folder on it resolved and the
    // last component (which need not exist) kept as its name. False for a link that cannot be
    // read, a loop, too many links or a folder that does not exist. Exposed for tests.
    static bool ResolveLinks(const std::string& path, std::string& resolved);
};
