// Platform_PC: stored values, the user folder, its temporary folder and the game folders.
#include "Platform_PC.h"

#include "Core/Text/Utf8.h"
#include "GameEngine/Application/GameEngine.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"

#include <cstring>
#include <string>

namespace {

// The folder below the documents folder that holds every game's user folder.
constexpr const char* kMakerFolder = "Pellomar Games/";
constexpr const char* kTempFolder = "Temp/";
constexpr const char* kSaveGameFolderValue = "SaveGameFolderName";
// A stored value must leave room for its terminator in 260 UTF-16 units.
constexpr uint64_t kMaxStoredUnits = 259;
// A value read must fit 1024 bytes of UTF-16 with its terminator.
constexpr uint64_t kMaxReadUnits = 511;

// The text as the system's UTF-16 boundary would pass it on: ill-formed UTF-8 becomes U+FFFD,
// the text ends at its first zero byte. units receives its length in UTF-16 units.
std::string Normalized(const char* text, uint64_t& units) {
    const uint64_t length = std::strlen(text);
    units = Utf8ToUtf16(text, length, nullptr, 0);
    std::u16string wide(units, u'\0');
    Utf8ToUtf16(text, length, wide.data(), units);
    std::string result(Utf16ToUtf8(wide.data(), units, nullptr, 0), '\0');
    Utf16ToUtf8(wide.data(), units, result.data(), result.size());
    return result;
}

std::string Normalized(const String& text) {
    uint64_t units = 0;
    return Normalized(text.c_str(), units);
}

// The part of a path after its last '/' or '\'.
String LastComponent(const String& path) {
    uint64_t start = 0;
    for (uint64_t i = 0; i < path.length(); ++i) {
        if (path[i] == '/' || path[i] == '\\') {
            start = i + 1;
        }
    }
    return String(path.c_str() + start, path.length() - start);
}

void EnsureTrailingSlash(String& path) {
    if (path.empty() || path[path.length() - 1] != '/') {
        path += '/';
    }
}

} // namespace

bool Platform_PC::RegistrySetString(const String& subkey, const String& valueName, const String& value) {
    if (mServices.mpRegistry == nullptr) {
        return false;
    }
    uint64_t units = 0;
    const std::string stored = Normalized(value.c_str(), units);
    if (units > kMaxStoredUnits) {
        return false;
    }
    return mServices.mpRegistry->SetString(Normalized(subkey), Normalized(valueName), stored);
}

bool Platform_PC::RegistrySetInt(const String& subkey, const String& valueName, int32_t value) {
    return RegistrySetString(subkey, valueName, String(value));
}

bool Platform_PC::RegistryGetString(const String& subkey, const String& valueName, String& out) {
    std::string value;
    if (mServices.mpRegistry == nullptr ||
        !mServices.mpRegistry->GetString(Normalized(subkey), Normalized(valueName), value)) {
        return false;
    }
    uint64_t units = 0;
    const std::string text = Normalized(value.c_str(), units);
    if (units > kMaxReadUnits) {
        return false;
    }
    out = String(text.c_str(), text.size());
    return true;
}

bool Platform_PC::IsSingleFolderName(const String& name) {
    if (name.empty() || name.length() > 255 || name == "." || name == "..") {
        return false;
    }
    for (uint64_t i = 0; i < name.length(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool Platform_PC::GetDocumentsFolder(String& path) {
    std::string documents;
    if (mServices.mpFolders == nullptr || !mServices.mpFolders->GetDocumentsFolder(documents)) {
        return false;
    }
    path = String(documents.c_str(), documents.size());
    path.ToForwardSlashes();
    return true;
}

String Platform_PC::GetUserFolderPath(const String&) {
    std::string documents;
    if (mServices.mpFolders == nullptr || !mServices.mpFolders->GetDocumentsFolder(documents)) {
        // Without a documents folder there is no user folder: a path made from nothing would
        // put the user's files at the root of the file system.
        mUserFolderPath = String();
        return mUserFolderPath;
    }
    String path(documents.c_str(), documents.size());
    path.ToForwardSlashes();
    EnsureTrailingSlash(path);
    path += kMakerFolder;
    mServices.mpFolders->MakeDirectory(path.c_str());

    // One program serves many games, so the folder is named after the game's folder (the
    // working directory), unless the stored settings name another.
    String folderName;
    std::string gameFolder;
    if (mServices.mpFolders->GetWorkingDirectory(gameFolder)) {
        folderName = LastComponent(String(gameFolder.c_str(), gameFolder.size()));
    }
    String stored;
    // Scripts can set the stored name: it is taken only as one folder name, so it can never
    // lead the user folder anywhere else.
    if (RegistryGetString(LastComponent(String(GameEngine::GetExecutablePath())),
                          String(kSaveGameFolderValue), stored) &&
        IsSingleFolderName(stored)) {
        folderName = stored;
    }
    path += folderName;
    EnsureTrailingSlash(path);
    mUserFolderPath = path;
    return path;
}

void Platform_PC::EnsureUserDirectory() {
    if (mpUserDirectory) {
        return;
    }
    const String path = GetUserFolderPath(String());
    if (!path.empty()) {
        mpUserDirectory = ResourceDirectory::FindOrCreate(path, true);
    }
}

Ptr<ResourceConcreteLocation> Platform_PC::CreateUserLocation(const Symbol& name, const String&) {
    EnsureUserDirectory();
    return ResourceConcreteLocation_Directory::Create(name, mpUserDirectory);
}

Ptr<ResourceConcreteLocation> Platform_PC::CreateTempLocation(const Symbol& name, const String&) {
    EnsureUserDirectory();
    if (!mpUserDirectory) {
        return nullptr;
    }
    const String path = mUserFolderPath + kTempFolder;
    mServices.mpFolders->MakeDirectory(path.c_str());
    return ResourceConcreteLocation_Directory::CreateForPath(name, path, true);
}

void Platform_PC::RegisterGameDirectories() {
    std::string workingDirectory;
    if (mServices.mpFolders == nullptr || !mServices.mpFolders->GetWorkingDirectory(workingDirectory)) {
        return;
    }
    const CVPlatform::GameDirectorySink sink = GetGameDirectorySink();
    String root(workingDirectory.c_str(), workingDirectory.size());
    EnsureTrailingSlash(root);
    if (Ptr<ResourceDirectory> directory = ResourceDirectory::FindOrCreate(root, false); directory && sink) {
        sink(directory);
    }
    // Every folder below, at any depth, in the order of their paths. Folders reached through
    // symbolic links are not entered: a link to a folder above would make the walk (and a
    // directory object for every path) go on until the paths grow too long.
    ResourceNameSet folders;
    std::vector<std::string> pending = {root.c_str()};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        std::vector<std::string> names;
        mServices.mpFolders->ListSubfolders(folder, names);
        for (const std::string& name : names) {
            const std::string below = folder + name + "/";
            folders.insert(String(below.c_str(), below.size()));
            pending.push_back(below);
        }
    }
    for (const String& folder : folders) {
        Ptr<ResourceDirectory> directory = ResourceDirectory::FindOrCreate(folder, false);
        if (directory && sink) {
            sink(directory);
        }
    }
}
