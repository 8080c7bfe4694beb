// The script functions over resource locations, names, addresses and archives.
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptSleepHandler.h"
#include "GameEngine/Script/ScriptThread.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/ScriptApi/ScriptPathPolicy.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Resources/Locations/ResourceAddressString.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLocation_CVArchive.h"
#include "Resources/Streams/DiskCache.h"
#include "Resources/System/ResourceSystem.h"

#include "lua.h"

#include <vector>

namespace {

// The archive cache mode a Symbol names: "mem", "hddsync", "hddasync"; anything else none.
int32_t ToCacheMode(const Symbol& mode) {
    // The comparison is between Symbols, so the letter case of the script's word does not matter.
    // A word that matches none of the three is no error: it comes back as kCacheNone, and each
    // caller decides what that means.
    if (mode == Symbol("mem")) {
        return ResourceLocation_CVArchive::kCacheMemory;
    }
    if (mode == Symbol("hddsync")) {
        return ResourceLocation_CVArchive::kCacheDiskSync;
    }
    if (mode == Symbol("hddasync")) {
        return ResourceLocation_CVArchive::kCacheDiskAsync;
    }
    return ResourceLocation_CVArchive::kCacheNone;
}

// The archive location registered under exactly name, or null.
ResourceLocation_CVArchive* FindArchive(const String& name, Ptr<ResourceConcreteLocation>& holder) {
    // The holder keeps the location referenced while the caller works with the returned raw
    // pointer, so it must live at least as long as that pointer. When the name belongs to a
    // location of another kind, the cast gives null although the holder is set; callers test the
    // returned pointer, not the holder.
    holder = ResourceConcreteLocation::FindByName(Symbol(name.c_str()));
    return dynamic_cast<ResourceLocation_CVArchive*>(holder.Get());
}

// Entries 1..n of a new table: the names in their set's order.
void PushNameTable(lua_State* state, const ResourceNameSet& names) {
    // The size only reserves array slots. An empty set still leaves an empty table on the stack,
    // so scripts can loop over the result without a nil test.
    lua_createtable(state, static_cast<int>(names.size()), 0);
    int index = 1;
    for (const String& name : names) {
        lua_pushlstring(state, name.data(), name.length());
        // lua_rawseti pops the string it stores, which brings the table back to the top for the
        // next round. After the loop the table is the top value, so callers return 1 whatever
        // arguments still lie below it.
        lua_rawseti(state, -2, index++);
    }
}

// Entries 1..n of a new table: the Symbols in ascending hash order.
int PushSymbolTable(const ScriptArguments& args, const ResourceSymbolSet& symbols) {
    // The Symbols are reduced to their 64-bit hashes because PushKeyTable takes a plain contiguous
    // array of them. Its result is passed on as the script function's own result count.
    std::vector<uint64_t, StdAllocator<uint64_t>> hashes;
    hashes.reserve(symbols.size());
    for (const Symbol& symbol : symbols) {
        hashes.push_back(symbol.GetCRC());
    }
    return args.PushKeyTable(hashes.data(), hashes.size());
}

// The name pattern argument at index: null (every name) when absent or not text.
const String* ToPattern(const ScriptArguments& args, int index, String& storage) {
    if (!args.Has(index)) {
        return nullptr;
    }
    // The text is kept in the caller's String because the returned pointer refers to it. The
    // caller must therefore declare that String outside the call that uses the pattern.
    storage = args.Text(index);
    return &storage;
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceCreateLogicalLocation, "s") {
    const Symbol name(args.Text(1).c_str());
    // A second call with the same name finds the first location and changes nothing, so scripts
    // may repeat the call.
    if (ResourceLogicalLocation::FindByName(name) == nullptr) {
        // The location registers itself; the location framework destroys it at shut-down.
        new ResourceLogicalLocation(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceExistsLogicalLocation, "k") {
    lua_State* const state = args.State();
    lua_pushboolean(state, ResourceLogicalLocation::FindByName(args.Key(1)) != nullptr ? 1 : 0);
    return 1;
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceCreateConcreteDirectoryLocation, "ss") {
    lua_State* const state = args.State();
    const Symbol name(args.Text(1).c_str());
    String path;
    // This stays false when the name is already taken, when the policy refuses the path and when
    // no location could be made; the script sees the same answer for all three.
    bool created = false;
    // Only a folder the scripts may reach: with links followed, inside the allowed folders.
    if (!ResourceConcreteLocation::FindByName(name) && ScriptPathPolicy::Resolve(args.Text(2), path)) {
        // The location is made from the path that Resolve filled in, not from the script's own
        // text, so the folder opened is the one that was checked.
        created = static_cast<bool>(ResourceConcreteLocation_Directory::CreateForPath(name, path, false));
    }
    lua_pushboolean(state, created ? 1 : 0);
    return 1;
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceCreateConcreteArchiveLocation, "kskk") {
    lua_State* const state = args.State();
    const Symbol archiveName = args.Key(1);
    // The name's text (empty for a Symbol value), by which ResourceAchiveFind lists it.
    const String archiveNameText = args.Text(1);
    const String resource = args.Text(2);
    const Symbol holdingName = args.Key(3);
    // An absent fourth argument and an unknown word both mean no caching.
    const int32_t mode = args.Has(4) ? ToCacheMode(args.Key(4)) : ResourceLocation_CVArchive::kCacheNone;
    // All arguments must have been copied out by now, since this empties the stack. Every return
    // below gives 0 results, so a script is not told whether the archive was made.
    lua_settop(state, 0);

    Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::FindByName(archiveName);
    auto* existingArchive = dynamic_cast<ResourceLocation_CVArchive*>(existing.Get());
    if (existing && existingArchive == nullptr) {
        // A location of another kind keeps the name.
        return 0;
    }
    Ptr<ResourceConcreteLocation> holding = ResourceConcreteLocation::FindByName(holdingName);
    if (!holding || resource.length() == 0) {
        return 0;
    }
    // The stream is opened before anything is changed: if the resource cannot be opened, an
    // archive already registered under the name keeps its present contents.
    Ptr<DataStream> stream =
        holding->OpenResource(Symbol(resource.c_str()), ResourceConcreteLocation::kOpenRead, 0);
    if (!stream) {
        return 0;
    }
    if (existingArchive != nullptr) {
        // The registered location object stays and only its archive is exchanged, so references to
        // it remain valid. The mode argument plays no part on this path; it matters only for a new
        // archive.
        existingArchive->ReplaceArchive(stream);
        return 0;
    }
    // Disk modes are applied later through ResourceArchiveSetCacheMode.
    const int32_t createMode = mode == ResourceLocation_CVArchive::kCacheMemory
                                   ? ResourceLocation_CVArchive::kCacheMemory
                                   : ResourceLocation_CVArchive::kCacheNone;
    ResourceLocation_CVArchive::Create(archiveName, stream, createMode, holding->GetAddress(),
                                       archiveNameText);
    return 0;
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceAchiveFind, "s") {
    lua_State* const state = args.State();
    ResourceNameSet names;
    String storage;
    // CollectNames takes a pattern text and not a pointer, so an absent pattern is turned into "*"
    // here, where the other listing functions pass the null on.
    const String* pattern = ToPattern(args, 1, storage);
    // The archive locations' own names, which the other archive functions find them by.
    ResourceLocation_CVArchive::CollectNames(names, pattern != nullptr ? *pattern : String("*"));
    PushNameTable(state, names);
    return 1;
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceArchiveIsActive, "s") {
    lua_State* const state = args.State();
    Ptr<ResourceConcreteLocation> holder;
    ResourceLocation_CVArchive* archive = FindArchive(args.Text(1), holder);
    // An unknown name, a location that is no archive and an archive that is not mounted all answer
    // false.
    lua_pushboolean(state, archive != nullptr && archive->IsMounted() ? 1 : 0);
    return 1;
}

// Keeps a script thread waiting until its archive has finished caching.
class CacheWaitHandler final : public ScriptSleepHandler {
public:
    // The handler shares ownership of the location, so it can still be asked about its caching
    // after the script function that started the wait has ended.
    explicit CacheWaitHandler(const Ptr<ResourceConcreteLocation>& archive) : mpArchive(archive) {}

    // A missing location counts as finished; otherwise the thread would wait for something that
    // can never report its end.
    void Poll(lua_State*, int32_t) override {
        if (!mpArchive || !mpArchive->IsCaching()) {
            SetDone();
        }
    }
    // Cancelling ends only the wait. The archive is not told, so its caching is not stopped from
    // here.
    void Cancel() override { SetDone(); }

private:
    Ptr<ResourceConcreteLocation> mpArchive;
};

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceArchiveWaitForCaching, "s") {
    lua_State* const state = args.State();
    Ptr<ResourceConcreteLocation> holder;
    ResourceLocation_CVArchive* archive = FindArchive(args.Text(1), holder);
    ScriptThread* thread = ScriptManager::GetCurrentScriptThread(state);
    // With no archive there is nothing to wait for, and with no script thread there is nothing to
    // suspend, so the call returns at once.
    if (archive == nullptr || thread == nullptr) {
        return 0;
    }
    lua_settop(state, 0);
    // The handler must be in place before the yield, because it is what ends the wait. An archive
    // that is not caching still makes the thread yield; the first Poll then marks the handler
    // done.
    thread->SetHandler(new CacheWaitHandler(holder));
    return lua_yield(state, 0);
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceArchiveSetCacheMode, "sk") {
    const int32_t mode = ToCacheMode(args.Key(2));
    // An unknown word leaves the archive in its present mode, which also means that a script
    // cannot switch caching off through this function.
    if (mode == ResourceLocation_CVArchive::kCacheNone) {
        return 0;
    }
    Ptr<ResourceConcreteLocation> holder;
    ResourceLocation_CVArchive* archive = FindArchive(args.Text(1), holder);
    if (archive == nullptr) {
        return 0;
    }
    // The mode is set before the disk cache is updated, so that the update comes after the change.
    // Without a disk cache the mode is still set.
    archive->SetCacheMode(mode);
    if (DiskCache* cache = DiskCache::Get()) {
        cache->Update();
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourceLocationsAndArchives, ResourceLocationInjectIntoResourceSystem, "s") {
    lua_State* const state = args.State();
    String path;
    Ptr<ResourceDirectory> directory;
    // Only a folder the scripts may reach: with links followed, inside the allowed folders.
    if (ScriptPathPolicy::Resolve(args.Text(1), path)) {
        directory = ResourceDirectory::FindOrCreate(path, true);
    }
    // A path the policy refused and a directory that could not be had both end here, before the
    // framer is touched.
    if (!directory) {
        lua_pushboolean(state, 0);
        return 1;
    }
    // The directory is added first so that the run that follows can include it. The answer is true
    // even when there is no framer, so it tells only that the directory object was obtained.
    if (ResourceFramer* framer = ResourceFramer::Get()) {
        framer->AddDirectory(directory);
        framer->Run();
    }
    lua_pushboolean(state, 1);
    return 1;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceResolveAddressToConcreteLocationID, "s") {
    lua_State* const state = args.State();
    const String text = args.Text(1);
    ResourceAddress address;
    address.InitFromTextWithMode(text.c_str(), eResourceScheme_File);
    // A logical address is first resolved to a concrete one, because the lookup below finds
    // concrete locations by their root address.
    if (!address.IsConcrete()) {
        address = ResourceAddress::Resolve(address);
    }
    Ptr<ResourceConcreteLocation> location;
    const ResourceAddress* root = ResourceAddress::GetRootLocation(address);
    // The root may be null or empty when the text leads to no location; both cases end in nil,
    // with no second attempt by name.
    if (root != nullptr && root->IsNonEmpty()) {
        location = ResourceConcreteLocation::FindByAddress(*root);
    }
    if (!location) {
        lua_pushnil(state);
        return 1;
    }
    ScriptManager::PushSymbol(state, location->GetName());
    return 1;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceAddressGetResourceName, "s") {
    lua_State* const state = args.State();
    const ResourceAddressString address(args.Text(1));
    const String name = address.GetResourceName();
    // An empty name becomes nil because Lua treats "" as true, so a script can test the result
    // directly.
    if (name.length() == 0) {
        lua_pushnil(state);
    } else {
        lua_pushlstring(state, name.data(), name.length());
    }
    return 1;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetName, "O") {
    const HandleBase handle = args.AnyResource(1);
    args.Clear();
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    // A handle can carry no info, the cache's shared null info, or info whose object is absent or
    // not loaded. All of these give nil, and the info is not used for a location until they are
    // ruled out.
    if (info == nullptr || info == HandleObjectCache::GetNullInfo() || handle.GetObject() == nullptr ||
        !handle.IsLoaded()) {
        return args.PushNil();
    }
    Ptr<ResourceConcreteLocation> location = info->GetLocation();
    if (!location) {
        return args.PushNil();
    }
    // The info supplies the name as a Symbol, so the location holding the resource is asked for
    // the readable text; an empty answer becomes nil.
    const String name = location->GetResourceName(info->GetObjectName());
    return name.empty() ? args.PushNil() : args.PushText(name);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetNames, "s") {
    lua_State* const state = args.State();
    ResourceNameSet names;
    String storage;
    const String* pattern = ToPattern(args, 1, storage);
    ResourceCollectNames(names, pattern);
    PushNameTable(state, names);
    return 1;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetSymbols, "s") {
    ResourceSymbolSet symbols;
    String storage;
    const String* pattern = ToPattern(args, 1, storage);
    ResourceSystem::CollectSymbols(symbols, pattern);
    return PushSymbolTable(args, symbols);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceLocationGetNames, "ks") {
    lua_State* const state = args.State();
    ResourceNameSet names;
    String storage;
    const String* pattern = ToPattern(args, 2, storage);
    // An unknown location is not reported: the set stays empty and the script receives an empty
    // table, just as when no name matches.
    if (ResourceLogicalLocation* location = ResourceLogicalLocation::FindByName(args.Key(1))) {
        location->GetResourceNames(names, pattern);
    }
    PushNameTable(state, names);
    return 1;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceLocationGetSymbols, "ks") {
    ResourceSymbolSet symbols;
    String storage;
    const String* pattern = ToPattern(args, 2, storage);
    if (ResourceLogicalLocation* location = ResourceLogicalLocation::FindByName(args.Key(1))) {
        location->GetResourceSymbols(symbols, pattern);
    }
    return PushSymbolTable(args, symbols);
}

// The engine's debug output prints nothing, so listing which sets reach each resource has
// no effect a script could see.
int NoEffect(lua_State*) {
    // Zero results differ from a nil: used as the last argument of another call, this adds no
    // argument, while ReturnNil adds one.
    return 0;
}

int ReturnNil(lua_State* state) {
    lua_pushnil(state);
    return 1;
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetLoadingCall, "") {
    lua_State* const state = args.State();
    lua_pushstring(state, "");
    return 1;
}

int ReturnArguments(lua_State* state) {
    // The arguments are still on the stack, so returning their count hands them all back in order:
    // a call with (a, b) has a top of 2 and returns a, b.
    return lua_gettop(state);
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourcePrintLocations, "") {
    return NoEffect(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceSetLoadingCall, "") {
    return NoEffect(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceResolveURLToConcrete, "") {
    return ReturnNil(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetURLAsLocal, "") {
    return ReturnNil(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetLocationAsLocal, "") {
    return ReturnNil(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceGetURL, "") {
    return ReturnNil(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceSaveManifest, "") {
    return NoEffect(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceLoadManifest, "") {
    return NoEffect(args.State());
}

ENGINE_SCRIPT_API(ResourcesLoadingSavingPreloading, ResourceOpenUser, "") {
    return ReturnArguments(args.State());
}

} // namespace
