#include "ResourceDirectory_Linux.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "DataStreamFile.h"
#include "FileWriteFailure_Linux.h"
#include "Resources/Streams/DataStream.h"
#include "WriteConfinement_Linux.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a directory stream on every path out of a scope.
class DirectoryReader {
public:
    explicit DirectoryReader(const char* path) : mpDir(opendir(path)) {}
    ~DirectoryReader() {
        if (mpDir != nullptr) {
            closedir(mpDir);
        }
    }
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    bool IsOpen() const { return mpDir != nullptr; }
    dirent* Next() { return readdir(mpDir); }
    // Whether the entry is a folder, following symbolic links; false when it cannot be told.
    bool IsFolder(const dirent* entry) const {
        if (entry->d_type == DT_DIR) {
            return true;
        }
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
            return false;
        }
        struct stat status;
        return fstatat(dirfd(mpDir), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
    }
    // Whether the entry is a file that can be opened (not a folder, not a dangling link).
    bool IsFile(const dirent* entry) const {
        if (entry->d_type == DT_REG) {
            return true;
        }
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
            return false;
        }
        struct stat status;
        return fstatat(dirfd(mpDir), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
    }

private:
    DIR* mpDir;
};

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : mDescriptor(descriptor) {}
    ~Descriptor() {
        if (mDescriptor >= 0) {
            close(mDescriptor);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return mDescriptor; }
    // Closes now; false when the close reported an error (the last writes may be lost).
    bool Close() {
        const int descriptor = mDescriptor;
        mDescriptor = -1;
        return descriptor < 0 || close(descriptor) == 0;
    }

private:
    int mDescriptor;
};

// fsync of the file or folder at path; a read-only descriptor is enough, since the flush
// covers everything written to the file through any descriptor. A failure says why.
bool SyncPath(const char* path, int flags) {
    Descriptor descriptor(open(path, O_RDONLY | O_CLOEXEC | flags));
    if (descriptor.Get() < 0) {
        RecordFileWriteFailure(errno);
        return false;
    }
    int result;
    do {
        result = fsync(descriptor.Get());
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        RecordFileWriteFailure(errno);
    }
    return result == 0;
}

bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool WriteAll(int descriptor, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Copies the bytes and permission bits of from into a new file beside to, then moves it over
// to, so that a failed copy never leaves to half-written.
bool CopyAcross(const char* from, const char* to) {
    Descriptor source(open(from, O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (source.Get() < 0 || fstat(source.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    std::string scratch = std::string(to) + ".moveXXXXXX";
    Descriptor target(mkstemp(scratch.data()));
    if (target.Get() < 0) {
        return false;
    }
    bool copied = fchmod(target.Get(), status.st_mode & 07777) == 0;
    char buffer[64 * 1024];
    while (copied) {
        const ssize_t got = read(source.Get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = WriteAll(target.Get(), buffer, static_cast<size_t>(got));
    }
    // The copy reaches the medium before it replaces to.
    copied = copied && fsync(target.Get()) == 0;
    copied = target.Close() && copied;
    if (!copied || rename(scratch.c_str(), to) != 0) {
        unlink(scratch.c_str());
        return false;
    }
    return unlink(from) == 0;
}

} // namespace

Ptr<ResourceDirectory> ResourceDirectory::CreatePlatform(const String& path, bool create) {
    String normalised = ResourceDirectory_Linux::NormalisePath(path, create);
    if (normalised.empty()) {
        return nullptr;
    }
    return Ptr<ResourceDirectory>(new ResourceDirectory_Linux(normalised));
}

String ResourceDirectory_Linux::NormalisePath(const String& path, bool create) {
    std::string text(path.c_str(), path.length());
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (text.empty()) {
        text = "./";
    }
    std::string result = text[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string component = text.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        std::string spelt = component;
        struct stat status;
        if (component != "." && component != ".." && lstat((result + component).c_str(), &status) != 0) {
            DirectoryReader reader(result.empty() ? "." : result.c_str());
            if (reader.IsOpen()) {
                while (const dirent* entry = reader.Next()) {
                    if (strcasecmp(entry->d_name, component.c_str()) == 0) {
                        spelt = entry->d_name;
                        break;
                    }
                }
            }
        }
        result += spelt;
        result += '/';
        // Room must remain for a file name after the folder.
        if (result.size() >= kMaxPathLength) {
            return String();
        }
        if (create) {
            mkdir(result.c_str(), 0777); // an existing folder is fine; failures show later
        }
    }
    return String(result.c_str(), result.size());
}

bool ResourceDirectory_Linux::MoveFile(const char* from, const char* to) {
    if (rename(from, to) == 0) {
        return true;
    }
    const int error = errno;
    if (error == EXDEV && CopyAcross(from, to)) {
        return true;
    }
    RecordFileWriteFailure(error == EXDEV ? errno : error);
    return false;
}

ResourceDirectory_Linux::ResourceDirectory_Linux(const String& path) : ResourceDirectory(path) {
    WriteConfinement_Linux::AddRoot(std::string(GetPath().c_str(), GetPath().length()));
    CriticalSectionScope scope(&mLock);
    ScanFolder();
}

ResourceDirectory_Linux::~ResourceDirectory_Linux() {
    WriteConfinement_Linux::RemoveRoot(std::string(GetPath().c_str(), GetPath().length()));
}

bool ResourceDirectory_Linux::MayChange(const String& path) {
    if (WriteConfinement_Linux::Allows(std::string(path.c_str(), path.length()))) {
        return true;
    }
    RecordWriteFailure(kWriteFailureLinkInPlace);
    return false;
}

bool ResourceDirectory_Linux::ScanFolder() {
    mNames.clear();
    DirectoryReader reader(GetPath().c_str());
    if (!reader.IsOpen()) {
        return false;
    }
    while (const dirent* entry = reader.Next()) {
        if (IsDotName(entry->d_name) || !reader.IsFile(entry)) {
            continue;
        }
        String name(entry->d_name);
        // Two names that differ only in letter case share one entry; the later listed wins.
        mNames[Symbol(name)] = std::move(name);
    }
    return true;
}

void ResourceDirectory_Linux::ResetSelection() {
    mSelectedName = Symbol();
    mbSelected = false;
    mSelectedPath = String();
}

String ResourceDirectory_Linux::PathOf(const String& fileName) const {
    if (GetPath().length() + fileName.length() > kMaxPathLength) {
        return String();
    }
    return GetPath() + fileName;
}

String ResourceDirectory_Linux::ListedSpelling(const String& fileName) const {
    auto found = mNames.find(Symbol(fileName));
    return found == mNames.end() ? fileName : found->second;
}

bool ResourceDirectory_Linux::Select(const Symbol& name) {
    if (name == mSelectedName) {
        return mbSelected;
    }
    ResetSelection();
    mSelectedName = name;
    auto found = mNames.find(name);
    if (found == mNames.end()) {
        return false;
    }
    mSelectedPath = PathOf(found->second);
    mbSelected = !mSelectedPath.empty();
    return mbSelected;
}

void ResourceDirectory_Linux::Refresh() {
    CriticalSectionScope scope(&mLock);
    ResetSelection();
    ScanFolder();
}

bool ResourceDirectory_Linux::CollectNames(ResourceNameSet& names, const String* pattern) {
    CriticalSectionScope scope(&mLock);
    for (const auto& [name, text] : mNames) {
        if (pattern == nullptr || pattern->MatchesWildcard(text)) {
            names.insert(text);
        }
    }
    return true;
}

bool ResourceDirectory_Linux::CollectSubfolders(ResourceNameSet& folders, const String* pattern) {
    CriticalSectionScope scope(&mLock);
    DirectoryReader reader(GetPath().c_str());
    if (!reader.IsOpen()) {
        return false;
    }
    while (const dirent* entry = reader.Next()) {
        // Names starting with '.' are hidden (and include "." and "..").
        if (entry->d_name[0] == '.' || !reader.IsFolder(entry)) {
            continue;
        }
        if (pattern != nullptr && !pattern->MatchesWildcard(entry->d_name)) {
            continue;
        }
        // The path is the machine's: lower-cased it would name nothing on this file system.
        folders.insert(GetPath() + entry->d_name + "/");
    }
    return true;
}

bool ResourceDirectory_Linux::Exists(const Symbol& name) {
    CriticalSectionScope scope(&mLock);
    return Select(name);
}

int32_t ResourceDirectory_Linux::GetAttributes(const Symbol& name) {
    CriticalSectionScope scope(&mLock);
    struct stat status;
    if (!Select(name) || stat(mSelectedPath.c_str(), &status) != 0) {
        return 0;
    }
    return (status.st_mode & S_IWUSR) != 0 ? kAttributeReadWrite : kAttributeReadOnly;
}

bool ResourceDirectory_Linux::SetWritable(const Symbol& name, int32_t flags) {
    CriticalSectionScope scope(&mLock);
    struct stat status;
    if (!Select(name) || !MayChange(mSelectedPath) || stat(mSelectedPath.c_str(), &status) != 0) {
        return false;
    }
    const mode_t current = status.st_mode & 07777;
    const mode_t wanted = (flags & kFlagWrite) != 0 ? static_cast<mode_t>(current | S_IWUSR)
                                                    : static_cast<mode_t>(current & ~0222u);
    if (wanted != current && chmod(mSelectedPath.c_str(), wanted) != 0) {
        RecordFileWriteFailure(errno);
        return false;
    }
    return true;
}

bool ResourceDirectory_Linux::GetInfo(const Symbol& name, ResourceInfoRecord& info) {
    CriticalSectionScope scope(&mLock);
    struct statx status;
    if (!Select(name) || statx(AT_FDCWD, mSelectedPath.c_str(), 0,
                               STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_CTIME, &status) != 0) {
        return false;
    }
    info.mSize = status.stx_size;
    // File systems that keep no creation time give the time of the last status change.
    const statx_timestamp& created =
        (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime;
    info.mCreated.FromTime(created.tv_sec);
    info.mModified.FromTime(status.stx_mtime.tv_sec);
    return true;
}

String ResourceDirectory_Linux::GetNameOfSymbol(const Symbol& name) {
    CriticalSectionScope scope(&mLock);
    if (!Select(name)) {
        return String();
    }
    return mNames.find(name)->second;
}

bool ResourceDirectory_Linux::Delete(const Symbol& name) {
    CriticalSectionScope scope(&mLock);
    if (!Select(name) || !MayChange(mSelectedPath)) {
        return false;
    }
    if (unlink(mSelectedPath.c_str()) != 0) {
        RecordFileWriteFailure(errno);
        return false;
    }
    ResetSelection();
    mNames.erase(name);
    return true;
}

bool ResourceDirectory_Linux::Rename(const Symbol& name, const String& newName) {
    CriticalSectionScope scope(&mLock);
    if (!IsValidFileName(newName) || !Select(name)) {
        return false;
    }
    const Symbol newSymbol(newName);
    // A change of letter case only keeps the new spelling; otherwise a listed file of the new
    // name is replaced under its own spelling.
    const String target = newSymbol == name ? newName : ListedSpelling(newName);
    const String targetPath = PathOf(target);
    if (targetPath.empty()) {
        RecordWriteFailure(kWriteFailurePathTooLong);
        return false;
    }
    if (!MayChange(mSelectedPath) || !MayChange(targetPath) ||
        !MoveFile(mSelectedPath.c_str(), targetPath.c_str())) {
        return false;
    }
    mNames.erase(name);
    mNames[newSymbol] = target;
    mSelectedName = newSymbol;
    mbSelected = true;
    mSelectedPath = targetPath;
    return true;
}

bool ResourceDirectory_Linux::Flush(const Symbol& name) {
    CriticalSectionScope scope(&mLock);
    return Select(name) && SyncPath(mSelectedPath.c_str(), 0);
}

bool ResourceDirectory_Linux::FlushFolder() {
    CriticalSectionScope scope(&mLock);
    return SyncPath(GetPath().c_str(), O_DIRECTORY);
}

Ptr<DataStream> ResourceDirectory_Linux::Create(const String& fileName, int32_t flags) {
    if ((flags & kFlagWrite) == 0 || !IsValidFileName(fileName)) {
        return nullptr;
    }
    CriticalSectionScope scope(&mLock);
    const Symbol name(fileName);
    const String spelt = ListedSpelling(fileName);
    const String path = PathOf(spelt);
    if (path.empty()) {
        RecordWriteFailure(kWriteFailurePathTooLong);
        return nullptr;
    }
    const int32_t access = flags & (kFlagRead | kFlagWrite);
    Ptr<DataStream> stream;
    if ((flags & kFlagFresh) != 0) {
        // Removing a link removes the link alone, so no confinement check is needed; the new
        // file is created only where nothing has the name.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            RecordFileWriteFailure(errno);
            return nullptr;
        }
        if (mNames.erase(name) != 0) {
            ResetSelection();
        }
        stream = DataStreamFile::Open(path, access, DataStreamFile::kCreateNew);
    } else if (MayChange(path)) {
        stream = DataStreamFile::Open(path, access, DataStreamFile::kCreateAlways);
    }
    // A file that could not be made is not listed: the listing only names files that exist.
    if (!stream) {
        return nullptr;
    }
    mNames[name] = spelt;
    mSelectedName = name;
    mbSelected = true;
    mSelectedPath = path;
    return stream;
}

Ptr<DataStream> ResourceDirectory_Linux::Open(const Symbol& name, int32_t flags, int32_t mode) {
    if (flags == 0) {
        return nullptr;
    }
    CriticalSectionScope scope(&mLock);
    // The lookup runs again, so a path selected before a change on disk is not reused.
    ResetSelection();
    if (!Select(name)) {
        return nullptr;
    }
    // Reads follow links wherever they lead; writes only inside the roots.
    if (((flags & kFlagWrite) != 0 || mode == 1) && !MayChange(mSelectedPath)) {
        return nullptr;
    }
    return DataStreamFile::Open(mSelectedPath, flags,
                                mode == 1 ? DataStreamFile::kCreateAlways : DataStreamFile::kOpenExisting);
}
