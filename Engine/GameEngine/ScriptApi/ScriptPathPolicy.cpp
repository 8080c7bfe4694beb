// The folders a script may name by path, and the check of a script's path against them.
#include "GameEngine/ScriptApi/ScriptPathPolicy.h"

#include "CVPlatform.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The game folder: the working directory when a script path is first checked, which is during
// the resource assembly at start-up, after the program has entered the game folder. Taken once
// per process, so that a script that later changes the working directory (or an engine restart
// after it did) does not move the game folder with it.
const fs::path& GameFolder() {
    static const fs::path folder = [] {
        std::error_code error;
        fs::path current = fs::current_path(error);
        return error ? fs::path() : current;
    }();
    return folder;
}

// Set by SetAllowedFolders; none means the defaults.
std::optional<std::vector<fs::path>> gOverride;

// The link-free absolute form of folder (or of any path) with no trailing separator; empty when
// it cannot be had.
fs::path CanonicalFolder(const fs::path& folder) {
    if (folder.empty()) {
        return fs::path();
    }
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(folder, error);
    if (error) {
        return fs::path();
    }
    canonical = canonical.lexically_normal();
    if (!canonical.has_filename() && canonical.has_relative_path()) {
        canonical = canonical.parent_path();
    }
    return canonical;
}

// The defaults, made once per platform object (the user folder asks the platform, which may
// touch the disk).
struct DefaultFolderCache {
    const CVPlatform* mpPlatform = nullptr;
    bool mbMade = false;
    std::vector<fs::path> mFolders;
};
DefaultFolderCache gDefaults;

std::vector<fs::path> MakeDefaultFolders() {
    std::vector<fs::path> folders;
    folders.push_back(GameFolder());
    // The platform's user folder is "<documents>/<maker>/<game>/": its parent is the maker's.
    if (CVPlatform* platform = CVPlatform::Get()) {
        const String user = platform->GetUserFolderPath(String());
        if (!user.empty()) {
            fs::path userFolder = CanonicalFolder(fs::path(std::string(user.c_str(), user.length())));
            if (!userFolder.empty() && userFolder.has_parent_path()) {
                folders.push_back(userFolder.parent_path());
            }
        }
    }
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    if (!error) {
        folders.push_back(temporary);
    }
    return folders;
}

const std::vector<fs::path>& DefaultFolders() {
    if (!gDefaults.mbMade || gDefaults.mpPlatform != CVPlatform::Get()) {
        gDefaults.mFolders = MakeDefaultFolders();
        gDefaults.mpPlatform = CVPlatform::Get();
        gDefaults.mbMade = true;
    }
    return gDefaults.mFolders;
}

// Whether path (absolute, normal) is folder or lies below it.
bool IsInside(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) {
        return false;
    }
    const fs::path relative = path.lexically_relative(folder);
    if (relative.empty()) {
        return false;
    }
    const fs::path first = *relative.begin();
    return first != "..";
}

} // namespace

bool ScriptPathPolicy::Resolve(const String& path, String& resolved) {
    std::string text(path.c_str(), path.length());
    if (text.empty() || text.find('\0') != std::string::npos) {
        return false;
    }
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    // No ".." anywhere, even where it would stay inside.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('/', start), text.size());
        if (text.compare(start, end - start, "..") == 0) {
            return false;
        }
        start = end + 1;
    }
    const bool endsWithSeparator = text.back() == '/';
    fs::path candidate(text);
    if (candidate.is_relative()) {
        if (GameFolder().empty()) {
            return false;
        }
        candidate = GameFolder() / candidate;
    }
    const fs::path canonical = CanonicalFolder(candidate);
    if (canonical.empty()) {
        return false;
    }
    // The existing part is link-free now; a link left in the rest dangles.
    std::error_code error;
    fs::path prefix;
    for (const fs::path& part : canonical) {
        prefix /= part;
        if (fs::is_symlink(fs::symlink_status(prefix, error))) {
            return false;
        }
    }
    const std::vector<fs::path>& folders = gOverride ? *gOverride : DefaultFolders();
    bool inside = false;
    for (const fs::path& folder : folders) {
        if (IsInside(canonical, CanonicalFolder(folder))) {
            inside = true;
            break;
        }
    }
    if (!inside) {
        return false;
    }
    std::string out = canonical.generic_string();
    if ((endsWithSeparator || fs::is_directory(canonical, error)) && (out.empty() || out.back() != '/')) {
        out += '/';
    }
    resolved = String(out.c_str(), out.size());
    return true;
}

bool ScriptPathPolicy::Exists(const String& path) {
    const std::string text(path.c_str(), path.length());
    const size_t lastSeparator = text.find_last_of("/\\");
    const std::string last = lastSeparator == std::string::npos ? text : text.substr(lastSeparator + 1);
    std::error_code error;
    String resolved;
    if (last.find_first_of("*?") == std::string::npos) {
        return Resolve(path, resolved) &&
               fs::exists(fs::path(std::string(resolved.c_str(), resolved.length())), error);
    }
    // A pattern in the last component: the folder must be allowed, and one of its entries must
    // match.
    const std::string folderText =
        lastSeparator == std::string::npos ? std::string(".") : text.substr(0, lastSeparator + 1);
    if (!Resolve(String(folderText.c_str(), folderText.size()), resolved)) {
        return false;
    }
    const fs::path folder(std::string(resolved.c_str(), resolved.length()));
    const String pattern(last.c_str(), last.length());
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (pattern.MatchesWildcard(name.c_str())) {
            return true;
        }
    }
    return false;
}

void ScriptPathPolicy::SetAllowedFolders(const std::vector<String>& folders) {
    std::vector<fs::path> paths;
    for (const String& folder : folders) {
        paths.emplace_back(std::string(folder.c_str(), folder.length()));
    }
    gOverride = std::move(paths);
}

void ScriptPathPolicy::UseDefaultFolders() {
    gOverride.reset();
    gDefaults.mbMade = false;
}
