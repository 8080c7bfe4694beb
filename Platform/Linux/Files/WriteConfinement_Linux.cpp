#include "WriteConfinement_Linux.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The root folders as their directories gave them, one entry per AddRoot. Made on first use and
// kept for the life of the process (directories may go away during static destruction).
struct RootList {
    std::mutex mLock;
    std::multiset<std::string> mFolders;
};

RootList& Roots() {
    static RootList* roots = new RootList();
    return *roots;
}

bool IsLink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The path with every link on it resolved; false when some part does not exist.
bool Canonical(const std::string& path, std::string& out) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return false;
    }
    out = real.get();
    return true;
}

// The folder part of path, up to and including its last '/'; "./" when it has none.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Whether path (resolved) is folder (resolved) or lies below it.
bool IsInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + '/';
    return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void WriteConfinement_Linux::AddRoot(const std::string& folder) {
    RootList& roots = Roots();
    const std::lock_guard<std::mutex> scope(roots.mLock);
    roots.mFolders.insert(folder);
}

void WriteConfinement_Linux::RemoveRoot(const std::string& folder) {
    RootList& roots = Roots();
    const std::lock_guard<std::mutex> scope(roots.mLock);
    const auto found = roots.mFolders.find(folder);
    if (found != roots.mFolders.end()) {
        roots.mFolders.erase(found);
    }
}

bool WriteConfinement_Linux::ResolveLinks(const std::string& path, std::string& resolved) {
    std::string current = path;
    std::vector<char> target(PATH_MAX);
    for (int followed = 0;; ++followed) {
        if (!IsLink(current)) {
            const size_t slash = current.find_last_of('/');
            const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
            if (name.empty() || name == "." || name == "..") {
                return Canonical(current, resolved);
            }
            std::string real;
            if (!Canonical(FolderOf(current), real)) {
                return false;
            }
            resolved = real.back() == '/' ? real + name : real + '/' + name;
            return true;
        }
        if (followed == kMaxLinks) {
            return false;
        }
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            return false;
        }
        const std::string next(target.data(), static_cast<size_t>(length));
        current = next.front() == '/' ? next : FolderOf(current) + next;
    }
}

bool WriteConfinement_Linux::Allows(const std::string& path) {
    if (!IsLink(path)) {
        return true;
    }
    std::string resolved;
    if (!ResolveLinks(path, resolved)) {
        return false;
    }
    std::set<std::string> folders;
    {
        RootList& roots = Roots();
        const std::lock_guard<std::mutex> scope(roots.mLock);
        folders.insert(roots.mFolders.begin(), roots.mFolders.end());
    }
    // The roots are resolved now, not when added: a folder's own links may have changed.
    for (const std::string& folder : folders) {
        std::string real;
        if (Canonical(folder, real) && IsInside(resolved, real)) {
            return true;
        }
    }
    return false;
}
