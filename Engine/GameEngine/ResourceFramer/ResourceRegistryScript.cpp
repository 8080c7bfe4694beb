/*
 * Holds a Lua program as one string constant and hands it out. In that program, description
 * scripts build a table filled with defaults, change its fields and register it under its name in
 * _resourceRegistry; AssembleResources then walks the registry and calls the engine's resource
 * functions for what it finds. For a set it creates the logical location first, then the resource
 * sets, and then maps directories and archives into the game data set. The names to enable are
 * gathered in one table and applied by a single ResourceSetReconfigure after the loop.
 */
#include "GameEngine/ResourceFramer/ResourceRegistryScript.h"

namespace {

// Messages go to print (which does nothing in the engine) or to the engine's Print, as a
// description author's tools would show them; the engine functions a build may lack
// (IsToolBuildRaw, Print, DirectoryGetSubdirectories) are looked up when used,
// so their absence reads as "no folder walk" and "no output".
constexpr const char kResourceRegistryScript[] = R"lua(
_resourceRegistry = {}

local function EngineFunction(name)
    local value = rawget(_G, name)
    if type(value) == "function" then
        return value
    end
    return nil
end

local function Report(text)
    local output = EngineFunction("Print")
    if output ~= nil then
        output(text)
    end
end

local function IsToolBuildRawNow()
    local test = EngineFunction("IsToolBuildRaw")
    return test ~= nil and test() == true
end

function AssembleResourcesStart()
end

function AssembleResourcesEnd()
end

function CreateResourceLocationConfiguration(name)
    if name == nil or name == "" then
        print("cannot create set descriptions, missing name")
    end
    local set = {}
    set.name = name
    set.setName = name
    set.descriptionFilenameOverride = nil
    set.logicalName = "<" .. name .. ">"
    set.logicalDestination = nil
    set.priority = 0
    set.localDir = _currentDirectory
    set.enableMode = "bootable"
    set.version = "trunk"
    set.descriptionPriority = 0
    set.gameDataName = name .. " Game Data"
    set.gameDataPriority = 0
    set.gameDataEnableMode = "constant"
    set.localDirIncludeBase = true
    set.localDirRecurse = true
    set.localDirIncludeOnly = nil
    set.localDirExclude = { "_dev/" }
    set.gameDataArchives = {}
    return set
end

function CreateDevConfigFromBaseConfig(baseSet)
    local set = CreateSetDescription(baseSet.name .. " Dev")
    set.setName = "Dev"
    set.logicalDestination = nil
    set.priority = -9999
    set.enableMode = "localization"
    set.gameDataName = "Dev"
    set.gameDataEnableMode = "localization"
    set.logicalName = baseSet.logicalName
    set.localDir = baseSet.localDir
    set.localDirIncludeBase = false
    set.localDirIncludeOnly = { "_dev/" }
    set.localDirExclude = nil
    set.localDirRecurse = true
    set.includeOnlyRecurses = true
    return set
end

function RegisterResourceLocationConfiguration(set)
    if set == nil or set.name == nil or set.name == "" then
        return
    end
    set._currentDirectory = _currentDirectory
    if not rawget(_G, "_registerCollections") then
        return
    end
    local existing = _resourceRegistry[set.name]
    local newPriority = set.descriptionPriority or 0
    if existing == nil or (existing.descriptionPriority or 0) < newPriority then
        _resourceRegistry[set.name] = set
    else
        Report("Cannot register location configuration " .. tostring(set.name) .. " from " ..
            tostring(_currentDirectory) .. tostring(_currentFile) .. " at priority " .. tostring(newPriority))
        Report("The existing resource location configuration from " .. tostring(existing.localDir) ..
            " is registered at higher priority " .. tostring(existing.descriptionPriority))
    end
end

function UnRegisterResourceLocationConfiguration(name)
    if name ~= nil and name ~= "" then
        _resourceRegistry[name] = nil
    end
end

function UnRegisterResourceDescription(name)
    return UnRegisterResourceLocationConfiguration(name)
end

function CreateSetDescription(name)
    return CreateResourceLocationConfiguration(name)
end

function CreateDevSetDescriptionFromBaseSet(name)
    return CreateDevConfigFromBaseConfig(name)
end

function RegisterSetDescription(name)
    return RegisterResourceLocationConfiguration(name)
end

function RegisterDescriptionWithResourceAssembler(set)
    print("Using legacy description file '" .. tostring(_currentDirectory) .. tostring(_currentFile) ..
        "'. Please remove and update _Project directory")
end

-- A directory matches an entry when its path ends with "/" followed by the entry, letters
-- compared without regard to case.
local function MatchesEntry(path, entry)
    local suffix = string.lower("/" .. tostring(entry))
    local lowered = string.lower(path)
    return #lowered >= #suffix and string.sub(lowered, -#suffix) == suffix
end

local function MatchesAny(path, entries)
    if type(entries) ~= "table" then
        return false
    end
    for _, entry in pairs(entries) do
        if MatchesEntry(path, entry) then
            return true
        end
    end
    return false
end

-- path with the first occurrence of from replaced by to (plain text, no patterns).
local function ReplaceFirst(path, from, to)
    if from == nil or from == "" then
        return path
    end
    local first, last = string.find(path, from, 1, true)
    if first == nil then
        return path
    end
    return string.sub(path, 1, first - 1) .. to .. string.sub(path, last + 1)
end

local function MapDirectory(set, path)
    local logicalBase = set.logicalName .. "/"
    local logicalPath = ReplaceFirst(path, set.localDir, logicalBase)
    local excluded = false
    if set.localDirIncludeOnly ~= nil and not MatchesAny(path, set.localDirIncludeOnly) then
        excluded = true
    end
    if MatchesAny(path, set.localDirExclude) then
        excluded = true
    end
    if logicalPath == logicalBase and not set.localDirIncludeBase then
        excluded = true
    end
    if not excluded then
        if ResourceCreateConcreteDirectoryLocation(logicalPath, path) then
            ResourceSetMapLocation(set.gameDataName, set.logicalName, logicalPath)
        else
            print("Attempting to create concrete location " .. logicalPath .. " from directory " .. path ..
                " but it already has been defined.  Ignoring this assignment. Please fix!")
        end
    end
    if set.localDirRecurse and IsToolBuildRawNow() then
        local listing = EngineFunction("DirectoryGetSubdirectories")
        if listing ~= nil then
            for _, subdirectory in pairs(listing(path) or {}) do
                MapDirectory(set, subdirectory)
            end
        end
    end
end

local function ArchiveCacheMode(resource)
    local lowered = string.lower(resource)
    if string.find(lowered, "_mem", 1, true) then
        return "mem"
    elseif string.find(lowered, "_sync", 1, true) then
        return "hddsync"
    elseif not string.find(lowered, "_disc", 1, true) then
        return "hdd"
    end
    return "none"
end

local function MainSetFlags(mode)
    if mode == "constant" then
        return false, false, false
    elseif mode == "bootable" then
        return true, true, false
    elseif mode == "localization" then
        return true, false, true
    end
    return nil
end

local function GameDataSetFlags(mode)
    if mode == "bootable" then
        return true, true, false
    elseif mode == "localization" then
        return true, false, true
    end
    return false, false, false
end

function AssembleResources()
    AssembleResourcesStart()
    local toEnable = {}
    for _, set in pairs(_resourceRegistry) do
        ResourceCreateLogicalLocation(set.logicalName)

        local dynamic, bootable, sticky = MainSetFlags(set.enableMode)
        local hasMainSet = dynamic ~= nil
        if hasMainSet then
            ResourceSetCreate(set.setName, set.priority, dynamic, bootable, sticky, set._currentDirectory)
            if set.logicalDestination ~= nil and set.logicalDestination ~= "" then
                ResourceSetMapLocation(set.setName, set.logicalDestination, set.logicalName)
            end
        end

        dynamic, bootable, sticky = GameDataSetFlags(set.gameDataEnableMode)
        ResourceSetCreate(set.gameDataName, set.gameDataPriority, dynamic, bootable, sticky, set._currentDirectory)

        -- Directories first, then archives: at equal priority a loose file wins.
        if set.localDir ~= nil and set.localDir ~= "" then
            MapDirectory(set, set.localDir)
        end
        for _, name in ipairs(set.gameDataArchives or {}) do
            local location = ResourceResolveAddressToConcreteLocationID(name)
            local resource = ResourceAddressGetResourceName(name)
            if location ~= nil and resource ~= nil then
                local archiveName = location .. resource .. "/"
                ResourceCreateConcreteArchiveLocation(archiveName, resource, location, ArchiveCacheMode(resource))
                ResourceSetMapLocation(set.gameDataName, set.logicalName, archiveName)
            end
        end

        -- Every configuration is applied: the engine is never a tool build.
        toEnable[set.gameDataName] = true
        if hasMainSet and set.enableMode == "constant" then
            toEnable[set.setName] = true
        end
        RegisterResourceDescriptionWithEngine(set)
    end
    ResourceSetReconfigure(toEnable)
    AssembleResourcesEnd()
end
)lua";

} // namespace

// Registration keeps one table per name, and only while _registerCollections is set. A newcomer
// needs a strictly greater descriptionPriority: against an entry at 0, one at 1 replaces it, while
// another at 0 is turned away with a report. AssembleResources goes through the registry with
// pairs, so the sets come in no fixed order and nothing may depend on it. An unknown enableMode
// yields no main set, whereas an unknown gameDataEnableMode is treated like constant; the game
// data set is created and enabled in both cases.
const char* GetResourceRegistryScript() {
    // MapDirectory swaps the first occurrence of localDir in a path for the logical base, so with
    // localDir data/ the directory data/icons/ ends up as icons/ below the logical name. Exclude
    // entries match path endings: _dev/ hits data/_dev/ but neither data/my_dev/ nor
    // data/_dev/old/. Exclusion skips the mapping alone; subdirectories are still walked where the
    // walk is enabled. ArchiveCacheMode tests _mem, then _sync, then _disc, so a name with both
    // _mem and _disc gets mem. The raw string ends at its first closing delimiter, so the Lua text
    // must not contain that sequence.
    return kResourceRegistryScript;
}
