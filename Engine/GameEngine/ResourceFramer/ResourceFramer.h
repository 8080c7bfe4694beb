// ResourceFramer: turns the game's folders into the resource search tree. Folders wait in a
// pending list (the platform hands over the game folder and every folder below it at
// start-up; scripts may inject more); a run scans each of them for resource description
// scripts ("_res*" files), makes every folder that holds one a concrete location of its own
// ("<GameDataMountPointN>/"), runs the resource registry script and then every description
// script ending in ".lua" in name order, calls the registry's AssembleResources (which makes
// the logical, directory and archive locations and the resource sets), retries the sets that
// could not be resolved before, and mounts the master location. MountResourceDescriptions runs
// the start-up scan of the game folders again, for content placed there after start-up.
//
// Invariants: at most one framer exists; the pending list holds each directory at most once,
// in the order the directories arrived, and a run empties it. The mount-point counter only
// grows during the framer's life, so every mount-point name is used once per framer. The
// mounted list holds each directory that got a mount point, once.
//
// Lifetime: Create at start-up (after the disk cache), Destroy at shut-down (before the
// locations are destroyed); a restart makes a new framer, whose counter starts at 0 again.
// While the framer exists it is the platform's game-directory sink.
//
// Threads: main thread only (the runs execute Lua).
#pragma once

#include "Core/Memory/StdAllocator.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "ResourceDirectory.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <cstdint>
#include <vector>

class ResourceFramer {
public:
    // One configuration table a description script registered, as the registry handed it to
    // RegisterResourceDescriptionWithEngine. A new record has empty texts and sets, zero
    // numbers and false flags. Kept for the framer's life; nothing reads it back but tests
    // and diagnostics.
    struct ResourceLocationConfiguration {
        String name;
        String setName;
        String descriptionFilenameOverride;
        String logicalName;
        String logicalDestination;
        int32_t priority = 0;
        String localDir;
        String enableMode;
        String version;
        int32_t descriptionPriority = 0;
        String gameDataName;
        int32_t gameDataPriority = 0;
        String gameDataEnableMode;
        bool localDirIncludeBase = false;
        bool localDirRecurse = false;
        ResourceNameSet localDirIncludeOnly;
        ResourceNameSet localDirExclude;
        ResourceNameSet gameDataArchives;

        // Described without members, so that an array of records can be named and made.
        static void DescribeMeta(MetaClassBuilder<ResourceLocationConfiguration>& meta) {
            meta.DefaultObjectFunctions();
        }
    };
    using ConfigurationList =
        std::vector<ResourceLocationConfiguration, StdAllocator<ResourceLocationConfiguration>>;
    using DirectoryList = std::vector<Ptr<ResourceDirectory>, StdAllocator<Ptr<ResourceDirectory>>>;

    // The text that names description scripts.
    static constexpr const char* kDescriptionPattern = "_res*";
    // The prefix of the mount-point locations; the name is prefix + counter + ">/".
    static constexpr const char* kMountPointPrefix = "<GameDataMountPoint";

    // Makes the framer when there is none and installs it as the platform's game-directory
    // sink.
    static void Create();
    // Drops the configurations and the pending directories, removes the sink and the default
    // location, and destroys the framer. Harmless without one.
    static void Destroy();
    // Registers the array of configuration records (start-up, with the engine's types).
    static void RegisterTypes();
    // The framer, or null.
    static ResourceFramer* Get();

    // Appends directory to the pending list unless it is there already (null is ignored).
    void AddDirectory(const Ptr<ResourceDirectory>& directory);
    const DirectoryList& GetPendingDirectories() const { return mPending; }

    void AddConfiguration(const ResourceLocationConfiguration& configuration);
    const ConfigurationList& GetConfigurations() const { return mConfigurations; }
    int32_t GetMountPointCount() const { return miMountPointCount; }

    // Scans the pending directories and assembles what their description scripts register
    // (see the file comment). Uses the engine's Lua state, or one made for the run (and shut
    // down after it) when none exists. Always true: script errors are the scripts' own.
    bool Run();
    // The game-data scan again, after start-up: the platform hands over the game folder and
    // every folder below it once more, each listing is read again from disk (so files added
    // to a mounted folder are found through its locations), and a run scans the folders that
    // have no mount point yet. A folder mounted before keeps its one location and its
    // description scripts are not run again, so the sets and locations they made stay as
    // they are. True, as Run.
    bool MountResourceDescriptions();

    // The folder of path (up to and including its last '/' or '\', '\' turned into '/', its
    // letter case kept) and its file name; the folder is empty when there is no separator.
    static void SplitDescriptionPath(const String& path, String& folder, String& fileName);
    // True when fileName's extension (the text after its last '.') is exactly "lua".
    static bool IsDescriptionScript(const String& fileName);

    // Where a run hands the shader packages it finds (every "*.k4fxpack" reachable name with
    // the location that supplies it). The effect cache installs it; null: packages are not
    // collected.
    using ShaderPackageLoader = void (*)(const ResourceLocationMap& packages);
    static void SetShaderPackageLoader(ShaderPackageLoader loader);
    static ShaderPackageLoader GetShaderPackageLoader();

private:
    ResourceFramer() = default;

    DirectoryList mPending;
    DirectoryList mMounted;
    ConfigurationList mConfigurations;
    int32_t miMountPointCount = 0;
};
ENGINE_TYPE_NAME(ResourceFramer::ResourceLocationConfiguration);
