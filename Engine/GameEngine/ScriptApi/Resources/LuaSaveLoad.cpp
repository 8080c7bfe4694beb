// The script functions of saving and loading: saving the running game into a bundle in the user
// location, loading one back and starting a new game (both carried out by the save manager at
// the start of the next frame), the runtime property sets every save carries, the brackets of a
// save that drive the save indicator, and reaching into any bundle to create, find, list and
// remove its members. A further group answers fixed values: the console save indicators,
// banners and storage quotas do not exist on this platform.
//
// Nothing here keeps state of its own: every save, load and request goes through the
// SaveLoadManager, members through the bundle and the handle cache. A bundle argument is a name
// ("bundle" added when it has none), a Symbol value or a resource object; a bundle that cannot
// be found or loaded counts as empty (nil, false or an empty table).
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/PathParts.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/System/ResourceBundle.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/SaveLoadManager.h"

#include "lua.h"

#include <algorithm>
#include <vector>

namespace {

// The user location that saves go into.
constexpr const char* kUserLocationName = "<User>/";
// The least number of frames rendering pauses for after a load request.
constexpr int32_t kLoadRenderDelayFrames = 3;

Handle<ResourceBundle> BundleArgument(const ScriptArguments& args, int index) {
    return Handle<ResourceBundle>(args.Resource(index, GetMetaClassDescription<ResourceBundle>()));
}

// The bundle object, loaded on demand; null when it cannot be.
ResourceBundle* LoadedBundle(const Handle<ResourceBundle>& handle) {
    return handle.IsEmpty() ? nullptr : handle.GetObject();
}

// The file name a save goes to: the text after the name's last '/' or '\' with the extension
// "bundle" (so "a/b/c.xyz" saves to "c.bundle", and the empty name to ".bundle"). Folders in the
// name never reach the user location; a '!' is an ordinary character of a save's name here, not
// an archive member's separator ("Done!" saves to "Done!.bundle").
String SaveFileName(const String& name) {
    const char* const text = name.c_str();
    size_t start = name.length();
    while (start > 0 && text[start - 1] != '/' && text[start - 1] != '\\') {
        --start;
    }
    return PathParts::WithExtension(String(text + start, name.length() - start), String("bundle"));
}

// Whether the manager runs script as a new game's start script: its extension is "lua" in lower
// case. Any other name would stop the running game and start nothing.
bool IsStartScript(const String& script) {
    return script.Extension() == String("lua");
}

// --- Saving and loading ---

ENGINE_SCRIPT_API(SaveAndLoad, SaveGame, "s") {
    const String fileName = SaveFileName(args.Text(1));
    args.Clear();
    const Ptr<ResourceConcreteLocation> user =
        ResourceConcreteLocation::FindByName(Symbol(kUserLocationName));
    if (!user) {
        return args.PushNil();
    }
    const bool saved = SaveLoadManager::Save(user->GetAddress().MakeChildString(fileName));
    return saved ? args.PushText(fileName) : args.PushNil();
}

ENGINE_SCRIPT_API(SaveAndLoad, IsSaving, "") {
    args.Clear();
    return args.PushBool(ResourceBundle::GetWritesInProgress() != 0);
}

ENGINE_SCRIPT_API(SaveAndLoad, SaveGameToBundle, "O") {
    HandleLock<ResourceBundle> bundle(BundleArgument(args, 1));
    args.Clear();
    const bool filled = LoadedBundle(bundle) != nullptr && SaveLoadManager::SaveToBundle(bundle);
    return args.PushBool(filled);
}

ENGINE_SCRIPT_API(SaveAndLoad, SaveGameIncremental, "sb") {
    args.Clear();
    return args.PushText(String());
}

ENGINE_SCRIPT_API(SaveAndLoad, LoadGame, "O") {
    const Handle<ResourceBundle> bundle = BundleArgument(args, 1);
    args.Clear();
    if (!bundle.IsEmpty()) {
        GameEngine::SetRenderSkipFrames(std::max(GameEngine::GetRenderSkipFrames(), kLoadRenderDelayFrames));
        SaveLoadManager::RequestLoad(bundle);
    }
    return 0;
}

ENGINE_SCRIPT_API(SaveAndLoad, NewGame, "s") {
    const String script = args.Text(1);
    args.Clear();
    // A start script the manager would not run is no request: the running game goes on rather
    // than being stopped with nothing to start.
    if (!IsStartScript(script)) {
        return 0;
    }
    // Every enabled set of the dynamic kind, in name order, the write-back cache among them:
    // only a save leaves that one out of what it records.
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::CollectAll(sets);
    List<Symbol> keep;
    for (const auto& [name, set] : sets) {
        if (set && (set->GetFlags() & ResourcePatchSet::eDynamic) != 0 && set->IsEnabled()) {
            keep.PushBack(name);
        }
    }
    SaveLoadManager::RequestNewGame(script, keep);
    return 0;
}

ENGINE_SCRIPT_API(SaveAndLoad, ResetGame, "st") {
    lua_State* const state = args.State();
    const String script = args.Text(1);
    List<Symbol> sets;
    // The values (not the keys) of the table, in its traversal order.
    if (args.Has(2) && args.Room(3)) {
        lua_pushnil(state);
        while (lua_next(state, 2) != 0) {
            sets.PushBack(ScriptManager::ToSymbol(state, -1));
            lua_pop(state, 1);
        }
    }
    args.Clear();
    if (IsStartScript(script)) {
        SaveLoadManager::RequestNewGame(script, sets);
    }
    return 0;
}

// --- Runtime property sets and the save brackets ---

ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadGetRuntimeProperties, "s") {
    lua_State* const state = args.State();
    const String name = args.Text(1);
    args.Clear();
    Handle<PropertySet> set = SaveLoadManager::GetRuntimeProperties(Symbol(name.c_str()));
    if (set.IsEmpty() || set.GetObject() == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushReflectedValue(state, &set, GetMetaClassDescription<Handle<PropertySet>>());
    return 1;
}

ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadClearRuntimeProperties, "") {
    args.Clear();
    SaveLoadManager::ClearRuntimeProperties(false);
    return 0;
}

ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadPreSave, "") {
    args.Clear();
    SaveLoadManager::BeginOperation(true);
    return 0;
}

ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadPostSave, "") {
    args.Clear();
    SaveLoadManager::EndOperation();
    return 0;
}

ENGINE_SCRIPT_API(SaveAndLoad, SetSaveFinishedCallback, "s") {
    const String callback = args.Text(1);
    args.Clear();
    SaveLoadManager::SetSaveFinishedCallback(callback);
    return 0;
}

// --- Fixed answers ---

int PushSaveFalse(const ScriptArguments& args) {
    args.Clear();
    return args.PushBool(false);
}

int NoSaveResult(const ScriptArguments& args) {
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(SaveAndLoad, SetupSaveIndicatorFlipBook, "") {
    return PushSaveFalse(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, SetupSaveIndicatorSpinner, "") {
    return PushSaveFalse(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, SetSaveIndicatorColors, "") {
    return PushSaveFalse(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, SetupSaveIndicatorDisplay, "") {
    return PushSaveFalse(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadCreateBanner, "") {
    return PushSaveFalse(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadHasAvailableSpace, "") {
    args.Clear();
    return args.PushBool(true);
}
ENGINE_SCRIPT_API(SaveAndLoad, GetSaveGameImage, "") {
    args.Clear();
    return args.PushNil();
}
ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadGetSystemWriteOpUnderwayMessage, "") {
    args.Clear();
    return args.PushText(String());
}
ENGINE_SCRIPT_API(SaveAndLoad, DbgListSaveData, "") {
    return NoSaveResult(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, CacheSaveGameImage, "") {
    return NoSaveResult(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadSetSaveDisplayName, "") {
    return NoSaveResult(args);
}
ENGINE_SCRIPT_API(SaveAndLoad, SaveLoadRemoveUserFiles, "") {
    return NoSaveResult(args);
}

// --- Bundle members ---

ENGINE_SCRIPT_API(Bundles, BundleCreateResource, "Os") {
    lua_State* const state = args.State();
    const Handle<ResourceBundle> handle = BundleArgument(args, 1);
    const String name = args.Text(2);
    args.Clear();
    const String extension = PathParts::ExtensionPart(name);
    MetaClassDescription* memberClass =
        extension.length() != 0 ? MetaClassDescription::FindByExtension(extension.c_str()) : nullptr;
    ResourceBundle* bundle = LoadedBundle(handle);
    if (bundle == nullptr || memberClass == nullptr) {
        return args.PushNil();
    }
    const HandleBase member = bundle->CreateResource(name, memberClass);
    if (member.IsEmpty()) {
        return args.PushNil();
    }
    ScriptManager::PushHandle(state, member);
    return 1;
}

ENGINE_SCRIPT_API(Bundles, BundleRemoveResource, "Ok") {
    const Handle<ResourceBundle> handle = BundleArgument(args, 1);
    const Symbol name = args.Key(2);
    args.Clear();
    ResourceBundle* bundle = LoadedBundle(handle);
    if (bundle == nullptr || bundle->FindMember(name) == nullptr) {
        return args.PushBool(false);
    }
    Set<Symbol> names;
    names.insert(name);
    return args.PushBool(bundle->RemoveResources(names) > 0);
}

ENGINE_SCRIPT_API(Bundles, BundleGetResource, "Ok") {
    lua_State* const state = args.State();
    const Handle<ResourceBundle> handle = BundleArgument(args, 1);
    const Symbol name = args.Key(2);
    args.Clear();
    ResourceBundle* bundle = LoadedBundle(handle);
    const HandleBase member =
        bundle != nullptr && bundle->FindMember(name) != nullptr ? bundle->GetResource(name) : HandleBase();
    if (member.IsEmpty() || member.GetObject() == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushHandle(state, member);
    return 1;
}

ENGINE_SCRIPT_API(Bundles, BundleGetResources, "Oa") {
    lua_State* const state = args.State();
    const Handle<ResourceBundle> handle = BundleArgument(args, 1);
    // The kind: a file extension, else a type name; asked for but not found, it matches nothing.
    const bool filtered = args.Count() >= 2;
    MetaClassDescription* kind = nullptr;
    if (filtered) {
        const int type = lua_type(state, 2);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            kind = MetaClassDescription::FindByExtension(args.Text(2).c_str());
        }
        if (kind == nullptr) {
            const Symbol typeName = args.Key(2);
            kind = typeName.IsEmpty() ? nullptr : MetaClassDescription::FindByTypeSymbol(typeName);
        }
    }
    args.Clear();
    Set<Symbol> names;
    ResourceBundle* bundle = LoadedBundle(handle);
    if (bundle != nullptr && (!filtered || kind != nullptr)) {
        bundle->CollectResourceNames(names, kind);
    }
    std::vector<uint64_t, StdAllocator<uint64_t>> hashes;
    hashes.reserve(names.size());
    for (const Symbol& name : names) {
        hashes.push_back(name.GetCRC());
    }
    return args.PushKeyTable(hashes.data(), hashes.size());
}

} // namespace
