/*
 * Resolves the user's folders from environment variables and the text of "user-dirs.dirs", and
 * does the directory work on top of them with POSIX calls. The documents lookup builds on the
 * configuration lookup, since the settings file lies in that folder, and both start from
 * GetAbsoluteVariable, which filters out unusable values. Paths found this way lose their trailing
 * slashes, so callers can append "/name". Output paths are assigned only on success.
 */
#include "PlatformFolders_Linux.h"

#include "TextFile_Linux.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "user-dirs.dirs" is a short settings file; anything larger is not one.
constexpr uint64_t kUserDirsMaxBytes = 64 * 1024;
// getcwd's buffer grows up to this size.
constexpr size_t kWorkingDirectoryMaxBytes = 64 * 1024;

void DropTrailingSlashes(std::string& path) {
    // The size check preserves the root: "//" becomes "/", never an empty path.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
}

// Moves cursor past blanks and tabs.
void SkipBlanks(const std::string& line, size_t& cursor) {
    while (cursor < line.size() && (line[cursor] == ' ' || line[cursor] == '\t')) {
        ++cursor;
    }
}

// Reads one XDG_DOCUMENTS_DIR line; false when the line is another setting or malformed.
bool ParseDocumentsLine(const std::string& line, const std::string& home, std::string& path) {
    static constexpr char kName[] = "XDG_DOCUMENTS_DIR";
    size_t cursor = 0;
    SkipBlanks(line, cursor);
    // SkipBlanks stops at line.size() at the latest, a position compare still accepts, so a blank
    // or short line is merely unequal and nothing throws.
    if (line.compare(cursor, sizeof(kName) - 1, kName) != 0) {
        return false;
    }
    cursor += sizeof(kName) - 1;
    SkipBlanks(line, cursor);
    if (cursor >= line.size() || line[cursor] != '=') {
        return false;
    }
    ++cursor;
    SkipBlanks(line, cursor);
    if (cursor >= line.size() || line[cursor] != '"') {
        return false;
    }
    ++cursor;
    std::string result;
    static constexpr char kHome[] = "$HOME";
    if (line.compare(cursor, sizeof(kHome) - 1, kHome) == 0) {
        if (home.empty()) {
            return false;
        }
        cursor += sizeof(kHome) - 1;
        if (cursor < line.size() && line[cursor] == '/') {
            ++cursor;
        } else if (cursor >= line.size() || line[cursor] != '"') {
            return false; // "$HOMEx" names no folder of home
        }
        // The slash after "$HOME" was skipped above if present and is added here for both forms.
        // With home "/home/a", "$HOME/Docs" gives "/home/a/Docs", and "$HOME" alone gives
        // "/home/a/", whose slash is dropped at the end.
        result = home + "/";
    } else if (cursor >= line.size() || line[cursor] != '/') {
        return false; // only home-relative and absolute paths are valid
    }
    bool closed = false;
    while (cursor < line.size()) {
        char c = line[cursor++];
        if (c == '"') {
            closed = true;
            break;
        }
        // An escaped character is taken literally, so \" puts a quote into the path instead of
        // closing the value.
        if (c == '\\' && cursor < line.size()) {
            c = line[cursor++];
        }
        result += c;
    }
    if (!closed) {
        return false;
    }
    DropTrailingSlashes(result);
    path = std::move(result);
    return true;
}

} // namespace

bool PlatformFolders_Linux::GetAbsoluteVariable(const char* name, std::string& path) const {
    std::string value;
    if (!mEnvironment.GetVariable(name, value) || value.empty() || value[0] != '/') {
        return false;
    }
    DropTrailingSlashes(value);
    path = std::move(value);
    return true;
}

bool PlatformFolders_Linux::GetConfigFolder(std::string& path) {
    if (GetAbsoluteVariable("XDG_CONFIG_HOME", path)) {
        return true;
    }
    std::string home;
    if (!GetAbsoluteVariable("HOME", home)) {
        return false;
    }
    // A home of "/" is replaced by nothing, to give "/.config" rather than "//.config".
    path = (home == "/" ? std::string() : home) + "/.config";
    return true;
}

bool PlatformFolders_Linux::ParseUserDirs(const std::string& text, const std::string& home,
                                          std::string& path) {
    bool found = false;
    size_t start = 0;
    // Since start moves to end + 1, it passes text.size() after the last line and ends the loop.
    // For "a\n" the starts are 0 and 2; the second yields an empty line, which the parser rejects.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string parsed;
        if (ParseDocumentsLine(text.substr(start, end - start), home, parsed)) {
            // A later valid line overwrites an earlier one; a malformed line leaves the earlier
            // result in place.
            path = std::move(parsed);
            found = true;
        }
        start = end + 1;
    }
    return found;
}

bool PlatformFolders_Linux::GetDocumentsFolder(std::string& path) {
    if (GetAbsoluteVariable("XDG_DOCUMENTS_DIR", path)) {
        return true;
    }
    std::string home;
    // A missing HOME does not end the search yet: XDG_CONFIG_HOME may still lead to the settings
    // file, where an absolute entry needs no home. The empty home passed then makes "$HOME"
    // entries invalid.
    const bool hasHome = GetAbsoluteVariable("HOME", home);
    std::string config;
    std::string text;
    if (GetConfigFolder(config) && ReadTextFile_Linux(config + "/user-dirs.dirs", kUserDirsMaxBytes, text) &&
        ParseUserDirs(text, hasHome ? home : std::string(), path)) {
        return true;
    }
    if (!hasHome) {
        return false;
    }
    path = (home == "/" ? std::string() : home) + "/Documents";
    return true;
}

bool PlatformFolders_Linux::GetWorkingDirectory(std::string& path) {
    if (!mWorkingDirectory.empty()) {
        path = mWorkingDirectory;
        DropTrailingSlashes(path);
        return true;
    }
    std::string buffer(4096, '\0');
    // ERANGE means the buffer was too small, so it doubles from 4096 up to 65536 bytes; any other
    // error, or ERANGE at the full size, gives up.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() >= kWorkingDirectoryMaxBytes) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    // Cuts the string at the terminator getcwd wrote; otherwise the unused zero bytes would remain
    // part of the path.
    buffer.resize(buffer.find('\0'));
    DropTrailingSlashes(buffer);
    path = std::move(buffer);
    return true;
}

bool PlatformFolders_Linux::MakeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    struct stat status;
    // errno is tested before stat can overwrite it. EEXIST is also reported for a plain file,
    // hence the type check; stat follows links, so a link to a directory is accepted.
    return errno == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool PlatformFolders_Linux::ListSubfolders(const std::string& path, std::vector<std::string>& names) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(folder)) {
        // Hidden names, "." and ".." included, are left out.
        if (entry->d_name[0] == '.') {
            continue;
        }
        // A symbolic link has its own type, DT_LNK, so links to folders are not listed. File
        // systems that do not report types give DT_UNKNOWN and need the lookup below.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            // The link itself is examined, never what it points at.
            struct stat status;
            isFolder = fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(status.st_mode);
        }
        if (isFolder) {
            // Names are appended in readdir's order, unsorted, after whatever the caller's vector
            // already holds.
            names.emplace_back(entry->d_name);
        }
    }
    closedir(folder);
    return true;
}
