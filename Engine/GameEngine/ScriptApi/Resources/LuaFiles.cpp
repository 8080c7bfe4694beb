// The script functions over files: file-name and extension parts, enumerating the names a
// resource location holds, testing, deleting and copying resources through the locations that
// hold them, the read-only attribute, one test that asks the file system itself (confined to
// the allowed folders), and a few answers that are fixed on this platform.
//
// Resource names compare as Symbols, whatever their letter case. Failures show only in the
// results (nil, false); the functions that act do nothing when the resource or its location is
// not found.
//
// The enumeration keeps one search: the matching names of one location, in their set's order,
// the position reached and the pattern. FileFindFirst starts it; it ends (and is released) when
// the names run out or FileFindNext is given another pattern.
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/PathParts.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/ScriptApi/ScriptPathPolicy.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/System/ResourceSystem.h"

#include <memory>

namespace {

struct FileSearch {
    ResourceNameSet mNames;
    ResourceNameSet::const_iterator mPosition;
    String mPattern;
};

// Main thread only, like every script function.
std::unique_ptr<FileSearch> gpSearch;

// The concrete location a location text names: its address, resolved when logical, or else a
// location registered under that name (scripts write the names, such as "<User>/", and a name
// parses as a file path, which is not the address of the folder it names).
Ptr<ResourceConcreteLocation> FindLocationOfText(const String& text) {
    if (text.length() == 0) {
        return nullptr;
    }
    ResourceAddress address;
    address.InitFromTextWithMode(text.c_str(), eResourceScheme_File);
    if (!address.IsConcrete()) {
        address = ResourceAddress::Resolve(address);
    }
    const ResourceAddress* root = ResourceAddress::GetRootLocation(address);
    if (root != nullptr && root->IsNonEmpty()) {
        if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(*root)) {
            return location;
        }
    }
    return ResourceConcreteLocation::FindByName(Symbol(text.c_str()));
}

// The next name of the search, releasing it at the end.
int PushNextName(const ScriptArguments& args) {
    if (!gpSearch || gpSearch->mPosition == gpSearch->mNames.end()) {
        gpSearch.reset();
        return args.PushNil();
    }
    const String name = *gpSearch->mPosition;
    ++gpSearch->mPosition;
    return args.PushText(name);
}

// The name a resource argument stands for: a name, a Symbol value or a resource object.
Symbol ResourceName(const ScriptArguments& args, int index) {
    if (args.Object(index) == nullptr) {
        return args.Key(index);
    }
    const HandleBase handle = ScriptManager::ToResourceHandle(args.State(), index);
    const Symbol* name = handle.GetObjectName();
    return name != nullptr ? *name : Symbol();
}

void SetAccess(const Symbol& name, int32_t access) {
    if (name.IsEmpty()) {
        return;
    }
    if (Ptr<ResourceConcreteLocation> location = ResourceFindLocation(name)) {
        location->SetResourceAccess(name, access);
    }
}

// --- Names ---

ENGINE_SCRIPT_API(Files, FileGetFileName, "s") {
    const String path = args.Text(1);
    args.Clear();
    return args.PushText(PathParts::FileNamePart(path));
}

ENGINE_SCRIPT_API(Files, FileGetExtension, "s") {
    const String name = args.Text(1);
    args.Clear();
    return args.PushText(PathParts::ExtensionPart(name));
}

ENGINE_SCRIPT_API(Files, FileStripExtension, "s") {
    const String name = args.Text(1);
    args.Clear();
    return args.PushText(PathParts::WithoutExtension(name));
}

// The misspelt name scripts also call.
ENGINE_SCRIPT_API(Files, FileStripExtention, "s") {
    const String name = args.Text(1);
    args.Clear();
    return args.PushText(PathParts::WithoutExtension(name));
}

ENGINE_SCRIPT_API(Files, FileSetExtension, "ss") {
    const String name = PathParts::WithExtension(args.Text(1), args.Text(2));
    args.Clear();
    return args.PushText(name);
}

ENGINE_SCRIPT_API(Files, FileSetExtention, "ss") {
    const String name = PathParts::WithExtension(args.Text(1), args.Text(2));
    args.Clear();
    return args.PushText(name);
}

// --- Enumeration ---

ENGINE_SCRIPT_API(Files, FileFindFirst, "ss") {
    const String pattern = args.Text(1);
    const Ptr<ResourceConcreteLocation> location = FindLocationOfText(args.Text(2));
    args.Clear();
    if (!gpSearch) {
        gpSearch = std::make_unique<FileSearch>();
    }
    gpSearch->mNames.clear();
    if (location) {
        location->GetResourceNames(gpSearch->mNames, &pattern);
    }
    gpSearch->mPosition = gpSearch->mNames.begin();
    gpSearch->mPattern = pattern;
    return PushNextName(args);
}

ENGINE_SCRIPT_API(Files, FileFindNext, "s") {
    const String pattern = args.Text(1);
    args.Clear();
    if (gpSearch && !(gpSearch->mPattern == pattern)) {
        gpSearch.reset();
    }
    return PushNextName(args);
}

// --- Resources ---

ENGINE_SCRIPT_API(Files, FileExists, "s") {
    const String name = PathParts::FileNamePart(args.Text(1));
    args.Clear();
    return args.PushBool(name.length() != 0 && ResourceSystem::Exists(Symbol(name.c_str())));
}

ENGINE_SCRIPT_API(Files, FileExistsGlobal, "s") {
    const String path = args.Text(1);
    args.Clear();
    return args.PushBool(ScriptPathPolicy::Exists(path));
}

ENGINE_SCRIPT_API(Files, FileDelete, "s") {
    const String name = args.Text(1);
    args.Clear();
    const Symbol symbol(name.c_str());
    if (name.length() != 0) {
        if (Ptr<ResourceConcreteLocation> location = ResourceFindLocation(symbol)) {
            location->DeleteResource(symbol);
        }
    }
    return 0;
}

ENGINE_SCRIPT_API(Files, FileCopy, "ss") {
    const String source = args.Text(1);
    const String destination = args.Text(2);
    args.Clear();
    if (source.length() == 0 || destination.length() == 0) {
        return 0;
    }
    const Symbol sourceName(source.c_str());
    // A copy onto itself (the same name, whatever its letter case) would empty the resource
    // before reading it: it is left as it is.
    if (sourceName == Symbol(destination.c_str())) {
        return 0;
    }
    const Ptr<ResourceConcreteLocation> location = ResourceFindLocation(sourceName);
    if (!location) {
        return 0;
    }
    // The destination is made in the same location; its name must be a plain file name there
    // (the location refuses anything else), and a location that cannot create makes nothing.
    const Ptr<DataStream> in = location->OpenResource(sourceName, ResourceConcreteLocation::kOpenRead, 0);
    if (!in) {
        return 0;
    }
    const Ptr<DataStream> out = location->CreateResource(destination, ResourceConcreteLocation::kOpenWrite);
    if (out) {
        in->CopyTo(out, 0, 0, 0);
    }
    return 0;
}

ENGINE_SCRIPT_API(Files, FileMakeWriteable, "O") {
    const Symbol name = ResourceName(args, 1);
    args.Clear();
    SetAccess(name, ResourceConcreteLocation::kAccessRead | ResourceConcreteLocation::kAccessWrite);
    return 0;
}

ENGINE_SCRIPT_API(Files, FileMakeReadOnly, "O") {
    const Symbol name = ResourceName(args, 1);
    args.Clear();
    SetAccess(name, ResourceConcreteLocation::kAccessRead);
    return 0;
}

// --- Fixed answers ---

ENGINE_SCRIPT_API(Files, FileIsLastErrorCorruptSaveFile, "") {
    args.Clear();
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(Files, FileClearLastErrorCorruptSaveFile, "") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Files, FileSetCWD, "a") {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(Files, FileGetHomeDirectory, "") {
    args.Clear();
    return args.PushText(String());
}

} // namespace
