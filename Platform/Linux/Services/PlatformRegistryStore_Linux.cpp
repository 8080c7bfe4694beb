/*
 * Both calls start from the file: GetString parses it into entries and returns the first whose
 * name matches, while SetString parses it, rebuilds the whole text with the new value and has
 * ReplaceFile swap it in. Nothing is cached between calls, so a read sees what the last completed
 * write left. AppendEscaped and ParseLine undo each other and must change together. Since the text
 * is rebuilt from the parsed entries, comments and lines without a separator do not survive a
 * write.
 */
#include "PlatformRegistryStore_Linux.h"

#include "TextFile_Linux.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxFileNameBytes = 255;
constexpr char kSuffix[] = ".reg";

struct Entry {
    std::string mName;
    std::string mValue;
};

// Folds ASCII letters alone and ignores the locale, so a subkey gets the same file name under
// every locale.
char RegistryAsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const std::string& left, const std::string& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        if (RegistryAsciiLower(left[i]) != RegistryAsciiLower(right[i])) {
            return false;
        }
    }
    return true;
}

// A name that begins with '#' gets its first character escaped, so that its line is not taken
// for a comment.
void AppendEscaped(std::string& out, const std::string& text, bool isName) {
    if (isName && !text.empty() && text[0] == '#') {
        out += '\\';
    }
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '=':
            out += "\\=";
            break;
        default:
            out += c;
        }
    }
}

// One "name=value" line; false when it holds no value.
bool ParseLine(const std::string& line, Entry& entry) {
    // This looks at the raw line, before unescaping: a name written as "\#a" begins with a
    // backslash here, so it is kept and read back as "#a".
    if (line.empty() || line[0] == '#') {
        return false;
    }
    std::string* target = &entry.mName;
    bool separated = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // A backslash takes the next character with it, so "a\=b=c" gives the name "a=b" and the
        // value "c". A lone backslash at the end of the line is kept as it stands.
        if (c == '\\' && i + 1 < line.size()) {
            c = line[++i];
            if (c == 'n') {
                c = '\n';
            } else if (c == 'r') {
                c = '\r';
            }
        } else if (c == '=' && !separated) {
            separated = true;
            target = &entry.mValue;
            continue;
        }
        *target += c;
    }
    return separated;
}

// The entries of a file. True for a file that does not exist (no entries); false when it
// exists but cannot be read or is too large.
bool ReadEntries(const std::string& path, std::vector<Entry>& entries) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        // Only a missing file counts as empty. Any other failure, such as a folder that may not be
        // searched, is reported, so that SetString does not write over values it could not see.
        return errno == ENOENT;
    }
    std::string text;
    if (!ReadTextFile_Linux(path, PlatformRegistryStore_Linux::kMaxFileBytes, text)) {
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        Entry entry;
        if (ParseLine(text.substr(start, end - start), entry)) {
            entries.push_back(std::move(entry));
        }
        start = end + 1;
    }
    return true;
}

// Makes the folder and its parents.
bool MakeFolders(const std::string& folder) {
    // The search starts at 1 to pass over the leading slash of an absolute path. For "/home/u/cfg"
    // the parts are "/home", "/home/u" and, once find returns npos, the whole path.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // mkdir also answers EEXIST when a plain file has the name, so the final path is checked to be
    // a folder.
    struct stat status;
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool WriteAll(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than asked; the loop then goes on from where it stopped.
        const ssize_t count = write(descriptor, text.data() + done, text.size() - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// Writes text to a temporary file beside path and renames it over path. On failure the
// temporary file is removed and path is unchanged.
bool ReplaceFile(const std::string& folder, const std::string& fileName, const std::string& text) {
    // The temporary file lies in the same folder because rename replaces a file in one step only
    // within one file system. mkostemp turns the six X's into an unused name and creates the file
    // for its owner alone.
    std::string temporary = folder + "/" + fileName + ".XXXXXX";
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    // The bytes must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    bool ok = WriteAll(descriptor, text) && fsync(descriptor) == 0;
    // close stands before ok in the condition so that it runs even when writing failed.
    ok = close(descriptor) == 0 && ok;
    const std::string path = folder + "/" + fileName;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor >= 0) {
        fsync(folderDescriptor);
        close(folderDescriptor);
    }
    return true;
}

} // namespace

std::string PlatformRegistryStore_Linux::FileNameOfSubkey(const std::string& subkey) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    // An escaped byte brings two digits after its '%', so no other subkey shares the file name of
    // the empty one.
    if (subkey.empty()) {
        name = "%";
    }
    for (size_t i = 0; i < subkey.size(); ++i) {
        const char c = RegistryAsciiLower(subkey[i]);
        // For example, "A/B.c" becomes "a%2Fb.c.reg", and "../x" becomes "%2E.%2Fx.reg".
        const bool safe = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                          c == ' ' || (c == '.' && i != 0);
        if (safe) {
            name += c;
        } else {
            // char may be signed; as an unsigned byte the value shifts to an index between 0 and
            // 15.
            const auto byte = static_cast<unsigned char>(c);
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 0xF];
        }
    }
    name += kSuffix;
    // An escaped byte takes three characters: 83 slashes still fit (249 + 4 = 253), 84 do not (252
    // + 4 = 256). Both callers take the empty result as a refusal.
    return name.size() <= kMaxFileNameBytes ? name : std::string();
}

bool PlatformRegistryStore_Linux::GetString(const std::string& subkey, const std::string& valueName,
                                            std::string& value) {
    const std::string fileName = FileNameOfSubkey(subkey);
    if (mFolder.empty() || fileName.empty()) {
        return false;
    }
    std::vector<Entry> entries;
    if (!ReadEntries(mFolder + "/" + fileName, entries)) {
        return false;
    }
    for (const Entry& entry : entries) {
        if (EqualNoCase(entry.mName, valueName)) {
            // value is written only on a match; otherwise the caller's string stays as it was.
            value = entry.mValue;
            return true;
        }
    }
    return false;
}

bool PlatformRegistryStore_Linux::SetString(const std::string& subkey, const std::string& valueName,
                                            const std::string& value) {
    const std::string fileName = FileNameOfSubkey(subkey);
    if (mFolder.empty() || fileName.empty() || !MakeFolders(mFolder)) {
        return false;
    }
    std::vector<Entry> entries;
    if (!ReadEntries(mFolder + "/" + fileName, entries)) {
        return false; // an unreadable file is not replaced by one that lost its values
    }
    // The first entry of the name takes the value (keeping its spelling); later ones go.
    bool stored = false;
    // With the entries Vol=1, vol=2 and x=3, setting VOL to 5 gives the lines "Vol=5" and "x=3".
    std::string text;
    for (const Entry& entry : entries) {
        if (EqualNoCase(entry.mName, valueName)) {
            if (stored) {
                continue;
            }
            stored = true;
            AppendEscaped(text, entry.mName, true);
            text += '=';
            AppendEscaped(text, value, false);
        } else {
            AppendEscaped(text, entry.mName, true);
            text += '=';
            AppendEscaped(text, entry.mValue, false);
        }
        text += '\n';
    }
    if (!stored) {
        AppendEscaped(text, valueName, true);
        text += '=';
        AppendEscaped(text, value, false);
        text += '\n';
    }
    // The size is checked after escaping, which can lengthen the text. ReadEntries refuses a
    // larger file, so writing one would make all values of the subkey unreadable.
    if (text.size() > kMaxFileBytes) {
        return false;
    }
    return ReplaceFile(mFolder, fileName, text);
}
