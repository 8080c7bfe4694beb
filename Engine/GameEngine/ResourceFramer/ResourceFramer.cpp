/*
 * Mounts the game folders that hold resource description scripts and runs those scripts to
 * assemble the resource tree. The platform's sink feeds folders through AddDirectory into the
 * pending list, which Run takes over and empties; MountResourceDescriptions refills the list,
 * drops what is mounted already and ends in Run. The order inside Run matters, since each stage
 * uses what the one before it made.
 */
#include "GameEngine/ResourceFramer/ResourceFramer.h"

#include "Containers/Templates/DCArray.h"
#include "GameEngine/ResourceFramer/ResourceRegistryScript.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/ResourceSystem.h"

#include "CVPlatform.h"
#include "lua.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

ResourceFramer* gpFramer = nullptr;
// Held outside the framer, so it can be set before Create and outlasts Destroy.
ResourceFramer::ShaderPackageLoader gpShaderPackageLoader = nullptr;

// The platform's game-directory sink while a framer exists.
void AddGameDirectory(const Ptr<ResourceDirectory>& directory) {
    // The sink receives nothing but the directory, so it finds the framer through the global;
    // without a framer the folder is dropped.
    if (gpFramer != nullptr) {
        gpFramer->AddDirectory(directory);
    }
}

// Sets a string global of the engine's state through the API, so that no folder or file
// name is ever pasted into Lua source.
void SetGlobalString(lua_State* state, const char* name, const String& value) {
    lua_pushglobaltable(state);
    lua_pushstring(state, name);
    lua_pushlstring(state, value.data(), value.length());
    // With name and value pushed, the table lies at -3. The raw set bypasses metamethods and pops
    // both, and the pop below removes the table, leaving the stack as it was.
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

void SetGlobalBoolean(lua_State* state, const char* name, bool value) {
    lua_pushglobaltable(state);
    lua_pushstring(state, name);
    lua_pushboolean(state, value ? 1 : 0);
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

} // namespace

void ResourceFramer::Create() {
    if (gpFramer == nullptr) {
        gpFramer = new ResourceFramer();
        CVPlatform::SetGameDirectorySink(&AddGameDirectory);
    }
}

void ResourceFramer::RegisterTypes() {
    GetMetaClassDescription<DCArray<ResourceLocationConfiguration>>();
}

void ResourceFramer::Destroy() {
    if (gpFramer == nullptr) {
        return;
    }
    // A sink that someone else installed in the meantime is left in place.
    if (CVPlatform::GetGameDirectorySink() == &AddGameDirectory) {
        CVPlatform::SetGameDirectorySink(nullptr);
    }
    // The default location is a counted reference into the locations that shut-down destroys
    // next.
    ResourceSystem::SetDefaultLocation(Ptr<ResourceConcreteLocation>());
    delete gpFramer;
    gpFramer = nullptr;
}

ResourceFramer* ResourceFramer::Get() {
    return gpFramer;
}

void ResourceFramer::AddDirectory(const Ptr<ResourceDirectory>& directory) {
    // Run makes a mount point for every pending entry with matching names, so a duplicate would be
    // mounted twice in one run.
    if (directory && std::find(mPending.begin(), mPending.end(), directory) == mPending.end()) {
        mPending.push_back(directory);
    }
}

void ResourceFramer::AddConfiguration(const ResourceLocationConfiguration& configuration) {
    mConfigurations.push_back(configuration);
}

void ResourceFramer::SetShaderPackageLoader(ShaderPackageLoader loader) {
    gpShaderPackageLoader = loader;
}

ResourceFramer::ShaderPackageLoader ResourceFramer::GetShaderPackageLoader() {
    return gpShaderPackageLoader;
}

void ResourceFramer::SplitDescriptionPath(const String& path, String& folder, String& fileName) {
    // One past the last separator: "data/ep1/_res.lua" gives 9, so folder "data/ep1/" and file
    // name "_res.lua". A path ending in a separator has an empty file name.
    uint64_t split = 0;
    for (uint64_t index = 0; index < path.length(); ++index) {
        if (path[index] == '/' || path[index] == '\\') {
            split = index + 1;
        }
    }
    folder = String(path.data(), split);
    // The folder is a path of the machine's: its letter case is kept, since a case-sensitive
    // file system finds nothing under a lower-cased one.
    folder.ReplaceAll(String("\\"), String("/"));
    fileName = String(path.data() + split, path.length() - split);
}

bool ResourceFramer::IsDescriptionScript(const String& fileName) {
    // The full length stands for "no dot". Later dots overwrite earlier ones, so "_res.lua.bak" is
    // judged by "bak" and refused.
    uint64_t dot = fileName.length();
    for (uint64_t index = 0; index < fileName.length(); ++index) {
        if (fileName[index] == '.') {
            dot = index;
        }
    }
    if (dot == fileName.length()) {
        return false;
    }
    // The length test comes first and keeps the three character reads inside the name. For
    // "_res.lua" the dot is at 4 and 8 - 4 - 1 = 3. Case counts: "LUA" does not match.
    return fileName.length() - dot - 1 == 3 && fileName[dot + 1] == 'l' && fileName[dot + 2] == 'u' &&
           fileName[dot + 3] == 'a';
}

bool ResourceFramer::Run() {
    // File name -> full path, by file name byte order; equal names keep the order in which
    // their folders were scanned.
    std::multimap<String, String, ResourceNameLess, StdAllocator<std::pair<const String, String>>> scripts;
    const String pattern(kDescriptionPattern);
    // The list is taken first: a description script may inject folders for the next run.
    DirectoryList pending;
    pending.swap(mPending);
    for (const Ptr<ResourceDirectory>& directory : pending) {
        ResourceNameSet names;
        // A folder skipped here does not enter mMounted, so MountResourceDescriptions will scan it
        // again.
        if (!directory->CollectNames(names, &pattern) || names.empty()) {
            continue;
        }
        char mountName[64];
        // The first name is "<GameDataMountPoint0>/". Prefix, ten digits and ending take 31
        // characters, so the buffer cannot cut a name short.
        std::snprintf(mountName, sizeof(mountName), "%s%d>/", kMountPointPrefix, miMountPointCount);
        ++miMountPointCount;
        ResourceConcreteLocation_Directory::Create(Symbol(mountName), directory);
        if (std::find(mMounted.begin(), mMounted.end(), directory) == mMounted.end()) {
            mMounted.push_back(directory);
        }
        for (const String& name : names) {
            // The pattern also matches names that are not Lua files; these earn their folder a
            // mount point but are not run.
            if (IsDescriptionScript(name)) {
                String path = directory->GetPath();
                // The name is joined without a separator, so the directory's path has to end in
                // one.
                path.Append(name.data(), name.length());
                // Scripts of all folders are gathered before the first one runs, so the order goes
                // by name across folders: "_res_a.lua" of the second folder runs before
                // "_res_b.lua" of the first.
                scripts.emplace(name, path);
            }
        }
    }
    pending.clear();

    // Remembered so that the end of the run shuts down only a state made here, never the engine's
    // own.
    const bool madeState = !ScriptManager::IsInitialized();
    if (madeState) {
        ScriptManager::Initialize(false, false);
    }
    // Must precede the description scripts, which register with it, and the AssembleResources
    // call, whose function it supplies.
    ScriptManager::ExecuteString(String(GetResourceRegistryScript()));

    for (const auto& entry : scripts) {
        String path = entry.second;
        path.ReplaceAll(String("\\"), String("/"));
        String folder;
        String fileName;
        SplitDescriptionPath(path, folder, fileName);
        if (lua_State* state = ScriptManager::GetState()) {
            // These globals are set anew before each script, telling it which folder and file it
            // is; after the loop the last script's values remain.
            SetGlobalString(state, "_currentDirectory", folder);
            SetGlobalString(state, "_currentFile", fileName);
            SetGlobalBoolean(state, "_registerCollections", true);
        }
        ScriptManager::RunScriptFile(path, true);
    }

    // Taken before AssembleResources, so the retry covers the sets left over from earlier and not
    // those this run adds.
    const ResourcePatchSet::SetSnapshot unresolved = ResourcePatchSet::SnapshotUnresolved();
    // Anything but a function under that name is ignored.
    ScriptManager::CallGlobalFunction(String("AssembleResources"));
    ResourcePatchSet::RetryUnresolved(unresolved);

    if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
        master->Mount();
    }
    if (madeState) {
        ScriptManager::Shutdown();
    }

    // Collected last, when the locations made by this run are in place and can supply packages.
    if (gpShaderPackageLoader != nullptr) {
        ResourceLocationMap packages;
        const String packagePattern("*.k4fxpack");
        ResourceSystem::CollectLocations(packages, &packagePattern);
        gpShaderPackageLoader(packages);
    }
    return true;
}

bool ResourceFramer::MountResourceDescriptions() {
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->RegisterGameDirectories();
    }
    DirectoryList pending;
    // Emptied by the swap because the loop adds to mPending, which would invalidate iterators if
    // it walked that list itself.
    pending.swap(mPending);
    for (const Ptr<ResourceDirectory>& directory : pending) {
        directory->Refresh();
        // Run does not consult mMounted before it creates a location, so mounted folders have to
        // be held back here.
        if (std::find(mMounted.begin(), mMounted.end(), directory) == mMounted.end()) {
            mPending.push_back(directory);
        }
    }
    // Called even when no folder is left: the registry script, AssembleResources and the package
    // collection still run.
    return Run();
}
