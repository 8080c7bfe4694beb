// The confinement of script-named paths to the game, maker's and temporary folders.
#include "GameEngine/ScriptApi/ScriptPaths.h"

#include "CVPlatform.h"

#include <string>
#include <system_error>
#include <vector>

namespace ScriptPaths {

namespace {

namespace fs = std::filesystem;

// The allowed folders, resolved; a folder that cannot be found is left out.
std::vector<fs::path> AllowedRoots() {
    std::vector<fs::path> roots;
    std::error_code error;
    const auto add = [&roots](const fs::path& folder) {
        std::error_code resolveError;
        fs::path resolved = fs::weakly_canonical(folder, resolveError);
        if (!resolveError && !resolved.empty()) {
            roots.push_back(resolved);
        }
    };
    const fs::path working = fs::current_path(error);
    if (!error) {
        add(working);
    }
    const fs::path temporary = fs::temp_directory_path(error);
    if (!error) {
        add(temporary);
    }
    if (CVPlatform* platform = CVPlatform::Get()) {
        // The user folder is "<documents>/<maker>/<game>/": the maker's folder is its parent.
        const String user = platform->GetUserFolderPath(String());
        if (user.length() != 0) {
            const fs::path userFolder = fs::path(std::string(user.c_str(), user.length())).lexically_normal();
            const fs::path trimmed = userFolder.has_filename() ? userFolder : userFolder.parent_path();
            if (trimmed.has_parent_path()) {
                add(trimmed.parent_path());
            }
        }
    }
    return roots;
}

bool IsInside(const fs::path& path, const fs::path& root) {
    auto rootPart = root.begin();
    auto pathPart = path.begin();
    for (; rootPart != root.end(); ++rootPart, ++pathPart) {
        if (rootPart->empty()) {
            continue; // the empty last element of a root ending in a separator
        }
        if (pathPart == path.end() || *pathPart != *rootPart) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ResolveAllowed(const String& path, fs::path& resolved) {
    const std::string text(path.c_str(), path.length());
    if (text.empty() || text.find('\0') != std::string::npos) {
        return false;
    }
    // Both separators count, so that a Windows-style "..\\" is refused as well.
    std::string forward = text;
    for (char& c : forward) {
        if (c == '\\') {
            c = '/';
        }
    }
    const fs::path given(forward);
    for (const fs::path& part : given) {
        if (part == "..") {
            return false;
        }
    }
    std::error_code error;
    const fs::path absolute = given.is_absolute() ? given : fs::current_path(error) / given;
    if (error) {
        return false;
    }
    resolved = fs::weakly_canonical(absolute, error);
    if (error) {
        return false;
    }
    for (const fs::path& root : AllowedRoots()) {
        if (IsInside(resolved, root)) {
            return true;
        }
    }
    return false;
}

bool ExistsAllowed(const String& path) {
    const std::string text(path.c_str(), path.length());
    const size_t lastSeparator = text.find_last_of("/\\");
    const std::string last = lastSeparator == std::string::npos ? text : text.substr(lastSeparator + 1);
    std::error_code error;
    if (last.find_first_of("*?") == std::string::npos) {
        fs::path resolved;
        return ResolveAllowed(path, resolved) && fs::exists(resolved, error);
    }
    // A pattern in the last component: the folder must be allowed, and one of its entries
    // must match.
    const std::string folderText =
        lastSeparator == std::string::npos ? std::string(".") : text.substr(0, lastSeparator + 1);
    fs::path folder;
    if (last.find_first_of("/\\") != std::string::npos ||
        !ResolveAllowed(String(folderText.c_str()), folder)) {
        return false;
    }
    const String pattern(last.c_str(), last.length());
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (pattern.MatchesWildcard(name.c_str())) {
            return true;
        }
    }
    return false;
}

} // namespace ScriptPaths
