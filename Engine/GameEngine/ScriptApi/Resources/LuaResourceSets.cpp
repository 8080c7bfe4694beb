// The script functions over resource sets and the registration of resource location
// configurations.
#include "Containers/Templates/Map.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/ResourceSystem.h"

#include "lua.h"

#include <cstring>
#include <vector>

namespace {

// Lets Lua scripts create, configure, query, enable, disable and destroy resource sets, and
// register location configurations with the resource framer. The functions hold no state of their
// own: a set is looked up by its name on each call through ResourcePatchSet::Find, so a script
// passes names and never a set object. ResourceSetCreate does not enable the set it makes; that
// takes a later ResourceSetEnable or ResourceSetReconfigure. Each function returns the number of
// Lua results it left on the stack, so an unknown name shows up as nil, false, true or no value
// depending on the function.
constexpr auto ToText = &ScriptArguments::TextAt;
constexpr auto ToInt32 = &ScriptArguments::IntAt;

Ptr<ResourcePatchSet> FindSet(const ScriptArguments& args, int index) {
    return ResourcePatchSet::Find(args.Key(index));
}

// Every value of the table at index, as text, into names; nothing for a non-table.
void ReadTextSet(lua_State* state, int index, ResourceNameSet& names) {
    if (lua_type(state, index) != LUA_TTABLE) {
        return;
    }
    // A relative index stops pointing at the table once the loop pushes a key. Called with -1 and
    // the table in slot 3, this gives 3, while -1 would mean the nil pushed next.
    const int table = lua_absindex(state, index);
    lua_pushnil(state);
    while (lua_next(state, table) != 0) {
        names.insert(ToText(state, -1));
        // Takes off the value but leaves the key, which lua_next needs to find the following
        // entry.
        lua_pop(state, 1);
    }
}

// The configuration fields by key: which field a key fills and how its value is read.
enum class FieldKind { eText, eInteger, eBoolean, eTextSet };
// Of the four member pointers just the one matching mKind is set and the others are null, so mKind
// has to be checked before one is applied to a configuration.
struct ConfigurationField {
    const char* mpKey;
    FieldKind mKind;
    String ResourceFramer::ResourceLocationConfiguration::*mpText;
    int32_t ResourceFramer::ResourceLocationConfiguration::*mpInteger;
    bool ResourceFramer::ResourceLocationConfiguration::*mpBoolean;
    ResourceNameSet ResourceFramer::ResourceLocationConfiguration::*mpSet;
};

using Configuration = ResourceFramer::ResourceLocationConfiguration;
// This and the three builders below set the kind and its pointer together, so a table entry cannot
// pair a kind with a field of another type.
constexpr ConfigurationField Text(const char* key, String Configuration::*field) {
    return {key, FieldKind::eText, field, nullptr, nullptr, nullptr};
}
constexpr ConfigurationField Integer(const char* key, int32_t Configuration::*field) {
    return {key, FieldKind::eInteger, nullptr, field, nullptr, nullptr};
}
constexpr ConfigurationField Boolean(const char* key, bool Configuration::*field) {
    return {key, FieldKind::eBoolean, nullptr, nullptr, field, nullptr};
}
constexpr ConfigurationField TextSet(const char* key, ResourceNameSet Configuration::*field) {
    return {key, FieldKind::eTextSet, nullptr, nullptr, nullptr, field};
}

// Keys are matched by exact, case-sensitive comparison, and a script key not listed here is
// skipped without an error. A new field needs an entry here and a higher count in the assertion
// below.
const ConfigurationField kConfigurationFields[] = {
    Text("name", &Configuration::name),
    Text("setName", &Configuration::setName),
    Text("descriptionFilenameOverride", &Configuration::descriptionFilenameOverride),
    Text("logicalName", &Configuration::logicalName),
    Text("logicalDestination", &Configuration::logicalDestination),
    Integer("priority", &Configuration::priority),
    Text("localDir", &Configuration::localDir),
    Text("enableMode", &Configuration::enableMode),
    Text("version", &Configuration::version),
    Integer("descriptionPriority", &Configuration::descriptionPriority),
    Text("gameDataName", &Configuration::gameDataName),
    Integer("gameDataPriority", &Configuration::gameDataPriority),
    Text("gameDataEnableMode", &Configuration::gameDataEnableMode),
    Boolean("localDirIncludeBase", &Configuration::localDirIncludeBase),
    Boolean("localDirRecurse", &Configuration::localDirRecurse),
    TextSet("localDirIncludeOnly", &Configuration::localDirIncludeOnly),
    TextSet("localDirExclude", &Configuration::localDirExclude),
    TextSet("gameDataArchives", &Configuration::gameDataArchives),
};
static_assert(sizeof(kConfigurationFields) / sizeof(kConfigurationFields[0]) == 18,
              "one entry per configuration field");

// Walks the script table once and fills one configuration from it. Fields the table leaves out
// keep the values a new Configuration has, and an argument that is not a table still registers
// such an unfilled configuration.
ENGINE_SCRIPT_API(ResourceSets, RegisterResourceDescriptionWithEngine, "t") {
    lua_State* const state = args.State();
    Configuration configuration;
    if (lua_type(state, 1) == LUA_TTABLE) {
        lua_pushnil(state);
        while (lua_next(state, 1) != 0) {
            // Checked before lua_tostring, which would turn a numeric key into a string in place
            // and so confuse the next lua_next call.
            if (lua_type(state, -2) == LUA_TSTRING) {
                const char* key = lua_tostring(state, -2);
                for (const ConfigurationField& field : kConfigurationFields) {
                    if (std::strcmp(key, field.mpKey) != 0) {
                        continue;
                    }
                    switch (field.mKind) {
                    case FieldKind::eText:
                        configuration.*field.mpText = ToText(state, -1);
                        break;
                    case FieldKind::eInteger:
                        configuration.*field.mpInteger = ToInt32(state, -1, 0);
                        break;
                    case FieldKind::eBoolean:
                        configuration.*field.mpBoolean = lua_toboolean(state, -1) != 0;
                        break;
                    case FieldKind::eTextSet:
                        ReadTextSet(state, -1, configuration.*field.mpSet);
                        break;
                    }
                    // Leaves the search over the fields once the key has matched; the breaks above
                    // leave only the switch.
                    break;
                }
            }
            lua_pop(state, 1);
        }
    }
    lua_settop(state, 0);
    if (ResourceFramer* framer = ResourceFramer::Get()) {
        framer->AddConfiguration(configuration);
    }
    return 0;
}

// The arguments are name, priority, dynamic, bootable, sticky and directory. An empty name or one
// already in use creates nothing, and the script gets no value either way. A call with just a name
// and 10 makes a set of priority 10 whose one flag is eDynamic.
ENGINE_SCRIPT_API(ResourceSets, ResourceSetCreate, "knbbbs") {
    const Symbol name = args.Key(1);
    if (name.IsEmpty() || ResourcePatchSet::Find(name)) {
        return 0;
    }
    auto* set = new ResourcePatchSet();
    set->SetName(name);
    set->SetDirectory(args.Text(6));
    set->SetPriority(args.Int(2, 0));
    // Dynamic unless the flag is given and false (a given nil is false, as every boolean reads).
    uint32_t flags = 0;
    if (args.BoolIfGiven(3, true)) {
        flags |= ResourcePatchSet::eDynamic;
    }
    if (args.Bool(4, false)) {
        flags |= ResourcePatchSet::eBootable;
    }
    if (args.Bool(5, false)) {
        flags |= ResourcePatchSet::eSticky;
    }
    set->SetFlags(flags);
    return 0;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetChangePriority, "kn") {
    if (Ptr<ResourcePatchSet> set = FindSet(args, 1)) {
        // The fallback is 0 and not the current priority, unlike in ResourceSetEnable.
        set->SetPriority(args.Int(2, 0));
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetMapLocation, "kkk") {
    if (Ptr<ResourcePatchSet> set = FindSet(args, 1)) {
        // The script gives its second and third arguments in the opposite order to the one
        // AddMapping takes.
        set->AddMapping(args.Key(3), args.Key(2));
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetExists, "k") {
    lua_State* const state = args.State();
    const bool exists = args.Has(1) && FindSet(args, 1);
    lua_pushboolean(state, exists ? 1 : 0);
    return 1;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetEnabled, "k") {
    lua_State* const state = args.State();
    Ptr<ResourcePatchSet> set = FindSet(args, 1);
    // An unknown set reads as false here, whereas the flag queries below return no value for it.
    lua_pushboolean(state, set && set->IsEnabled() ? 1 : 0);
    return 1;
}

// A flag of the named set as a boolean, or no value when no set has the name.
int PushSetFlag(const ScriptArguments& args, uint32_t flag) {
    Ptr<ResourcePatchSet> set = FindSet(args, 1);
    if (!set) {
        return 0;
    }
    return args.PushBool((set->GetFlags() & flag) != 0);
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetIsBootable, "k") {
    return PushSetFlag(args, ResourcePatchSet::eBootable);
}
ENGINE_SCRIPT_API(ResourceSets, ResourceSetIsDynamic, "k") {
    return PushSetFlag(args, ResourcePatchSet::eDynamic);
}
ENGINE_SCRIPT_API(ResourceSets, ResourceSetIsSticky, "k") {
    return PushSetFlag(args, ResourcePatchSet::eSticky);
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetEnable, "kn") {
    Ptr<ResourcePatchSet> set = FindSet(args, 1);
    // A set already enabled is left wholly alone, so a priority passed along with the call is
    // ignored; ResourceSetChangePriority changes it in that state.
    if (!set || set->IsEnabled()) {
        return 0;
    }
    // The priority is set before Enable, so the set is already at its new rank when it takes
    // effect.
    if (!!args.Has(2)) {
        set->SetPriority(args.Int(2, set->GetPriority()));
    }
    set->Enable(true, true);
    return 0;
}

// The result has three cases: nil when no set has the name, true when Disable succeeded, and false
// otherwise. With force, Disable is called even on a set that is not enabled.
ENGINE_SCRIPT_API(ResourceSets, ResourceSetDisable, "kb") {
    lua_State* const state = args.State();
    Ptr<ResourcePatchSet> set = FindSet(args, 1);
    if (!set) {
        lua_pushnil(state);
        return 1;
    }
    const bool force = args.Bool(2, false);
    // Unforced, a set whose mappings are not in effect has nothing to take out: false, and
    // nothing changes.
    const bool disabled = (force || set->IsEnabled()) && set->Disable(force);
    lua_pushboolean(state, disabled ? 1 : 0);
    return 1;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetDestroy, "s") {
    lua_State* const state = args.State();
    const String name = args.Text(1);
    Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name.c_str()));
    if (!set) {
        lua_pushboolean(state, 0);
        return 1;
    }
    // The plain pointer carries the set on after the counted reference is dropped. It must not be
    // used once Reconfigure has returned.
    ResourcePatchSet* target = set.Get();
    // Reconfigure deletes the set: the reference goes first.
    set = Ptr<ResourcePatchSet>();
    target->MarkForDestroy();
    ResourcePatchSet::SetList toDisable;
    toDisable.insert(target);
    ResourcePatchSet::Reconfigure(toDisable, ResourcePatchSet::SetList());
    lua_pushboolean(state, 1);
    return 1;
}

// Keys name sets and values give the wanted state. Any number counts as true in Lua, so a value of
// 0 enables the set at priority 0, while true enables it at the priority it has.
ENGINE_SCRIPT_API(ResourceSets, ResourceSetReconfigure, "t") {
    lua_State* const state = args.State();
    if (lua_type(state, 1) != LUA_TTABLE) {
        return 0;
    }
    ResourcePatchSet::SetList toEnable;
    ResourcePatchSet::SetList toDisable;
    lua_pushnil(state);
    while (lua_next(state, 1) != 0) {
        Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(ScriptManager::ToSymbol(state, -2));
        if (set) {
            ResourcePatchSet* target = set.Get();
            if (lua_toboolean(state, -1) != 0) {
                // Two keys may lead to the same set, for instance a text and a Symbol. The first
                // one to list it wins, so no set ends up in both lists. A set already enabled
                // keeps its priority even when the value is a number.
                if (toDisable.count(target) == 0 && !target->IsEnabled()) {
                    if (lua_type(state, -1) == LUA_TNUMBER) {
                        target->SetPriority(ToInt32(state, -1, target->GetPriority()));
                    }
                    toEnable.insert(target);
                }
            } else if (toEnable.count(target) == 0 && target->IsEnabled()) {
                toDisable.insert(target);
            }
        }
        lua_pop(state, 1);
    }
    if (!toEnable.empty() || !toDisable.empty()) {
        // Both lists go in one call, the sets to disable first, and the call is skipped when there
        // is nothing to change.
        ResourcePatchSet::Reconfigure(toDisable, toEnable);
    }
    return 0;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetResourceExists, "kk") {
    lua_State* const state = args.State();
    Ptr<ResourcePatchSet> set = FindSet(args, 1);
    // Stays true when no set has the name; a false answer means the set was found but gave no
    // address for the resource.
    bool exists = true;
    if (set) {
        exists = set->GetResourceAddress(args.Key(2)).IsNonEmpty();
    }
    lua_pushboolean(state, exists ? 1 : 0);
    return 1;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetResourceGetURL, "") {
    lua_State* const state = args.State();
    lua_pushnil(state);
    return 1;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetResourceGetLocationID, "kk") {
    lua_State* const state = args.State();
    Ptr<ResourcePatchSet> set = FindSet(args, 1);
    Ptr<ResourceConcreteLocation> location;
    if (set) {
        location = set->FindLocation(args.Key(2), false);
    }
    // Reached with a null location both when the set is unknown and when it has no location for
    // the resource, so a script sees nil in either case.
    if (!location) {
        lua_pushnil(state);
        return 1;
    }
    ScriptManager::PushSymbol(state, location->GetName());
    return 1;
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetGetAll, "sbbb") {
    const String selector = args.Text(1);
    const bool dynamicOnly = args.Bool(2);
    const bool bootableOnly = args.Bool(3);
    const bool stickyOnly = args.Bool(4);
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    // A selector with any text leaves the map empty, and the script then gets an empty table.
    if (selector.length() == 0) {
        ResourcePatchSet::CollectAll(sets);
    }
    // Ascending by name hash, whatever order the map keeps.
    std::vector<uint64_t, StdAllocator<uint64_t>> selected;
    for (const auto& entry : sets) {
        const uint32_t flags = entry.second->GetFlags();
        // The filters add up: with dynamicOnly and stickyOnly both true, a set needs both flags to
        // be listed. With none true, every collected set is.
        if ((dynamicOnly && (flags & ResourcePatchSet::eDynamic) == 0) ||
            (bootableOnly && (flags & ResourcePatchSet::eBootable) == 0) ||
            (stickyOnly && (flags & ResourcePatchSet::eSticky) == 0)) {
            continue;
        }
        selected.push_back(entry.first.GetCRC());
    }
    return args.PushKeyTable(selected.data(), selected.size());
}

ENGINE_SCRIPT_API(ResourceSets, ResourceSetDefaultLocation, "s") {
    String name = args.Text(1);
    // Done before the name is hashed, since the two slash forms would give different symbols: a\b
    // is looked up as a/b. An unknown location leaves the default as it was.
    name.ReplaceAll(String("\\"), String("/"));
    if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol(name.c_str()))) {
        ResourceSystem::SetDefaultLocation(location);
    }
    return 0;
}

// The compatibility names that do nothing and hand their arguments back.
int ReturnSetArguments(lua_State* state) {
    // The arguments are still on the stack, so returning their count makes them the results: three
    // arguments come back as three values.
    return lua_gettop(state);
}

ENGINE_SCRIPT_API(ResourceSets, ResourceInitializeLegacySubproject, "") {
    return ReturnSetArguments(args.State());
}

ENGINE_SCRIPT_API(ResourceSets, ResourceInitializeSubprojects, "") {
    return ReturnSetArguments(args.State());
}

ENGINE_SCRIPT_API(ResourceSets, ResourceInitializeWritebackCache, "") {
    return ReturnSetArguments(args.State());
}

} // namespace
