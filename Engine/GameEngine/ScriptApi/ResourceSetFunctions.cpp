// The script functions over resource sets and the registration of resource location
// configurations.
#include "GameEngine/ScriptApi/ResourceScriptFunctions.h"

#include "Containers/Templates/Map.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Script/ScriptBinding.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Resources/System/ResourcePatchSet.h"
#include "Resources/System/ResourceSystem.h"

#include "lua.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ResourceScriptFunctions {

// lua_tonumberx also accepts numeric strings, so "12" gives 12. The fraction is cut toward zero:
// 3.9 gives 3 and -3.9 gives -3, while 1e10 ends at 2147483647.
int32_t ToInt32(lua_State* state, int index, int32_t fallback) {
    int isNumber = 0;
    const lua_Number number = lua_tonumberx(state, index, &isNumber);
    if (isNumber == 0) {
        return fallback;
    }
    // NaN needs its own test because both range comparisons below are false for it, and it would
    // reach the cast.
    if (std::isnan(number)) {
        return 0;
    }
    // Both limits are tested before the cast, since converting a floating-point number outside the
    // int32 range is undefined behaviour in C++.
    if (number <= -2147483648.0) {
        return INT32_MIN;
    }
    if (number >= 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(number);
}

String ToText(lua_State* state, int index) {
    const int type = lua_type(state, index);
    // Only these two types have a text here. Booleans, nil and tables end as the empty String, and
    // no metamethod is called.
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return String();
    }
    // A copy converts, so that a number key or value being walked keeps its type.
    lua_pushvalue(state, index);
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    // The result is built before the pop, because Lua keeps the characters valid only while the
    // converted value is still referenced.
    String result = text != nullptr ? String(text, length) : String();
    lua_pop(state, 1);
    return result;
}

// Duplicate hashes stay as separate entries. A count of 0 leaves an empty table on the stack, not
// nil.
void PushSymbolTable(lua_State* state, uint64_t* hashes, size_t count) {
    std::sort(hashes, hashes + count);
    lua_createtable(state, static_cast<int>(count), 0);
    for (size_t index = 0; index < count; ++index) {
        ScriptManager::PushSymbol(state, Symbol(hashes[index]));
        // lua_rawseti pops the symbol just pushed, so the table is back on top for the next turn.
        // Lua sequences start at 1, hence index + 1.
        lua_rawseti(state, -2, static_cast<lua_Integer>(index + 1));
    }
}

// The body is empty, but it must stay in the same unit as the registrations at the end: it is the
// reference to this unit that brings them into the program.
void LinkResourceSetFunctions() {}

} // namespace ResourceScriptFunctions

namespace {

using ResourceScriptFunctions::ToInt32;
using ResourceScriptFunctions::ToText;

// Gives an empty Ptr when no set has the name, so callers test the result before using it. While a
// caller holds the Ptr, it holds a reference to the set.
Ptr<ResourcePatchSet> FindSet(lua_State* state, int index) {
    return ResourcePatchSet::Find(ScriptManager::ToSymbol(state, index));
}

// An optional boolean: fallback when the argument is absent or nil.
bool ToOptionalBoolean(lua_State* state, int index, bool fallback) {
    // An explicit false overrides a true fallback. Lua truth applies to the rest, so 0 and an
    // empty string count as true.
    return lua_isnoneornil(state, index) ? fallback : lua_toboolean(state, index) != 0;
}

// Every value of the table at index, as text, into names; nothing for a non-table.
void ReadTextSet(lua_State* state, int index, ResourceNameSet& names) {
    if (lua_type(state, index) != LUA_TTABLE) {
        return;
    }
    // The index is made absolute because the pushes below shift relative ones: a caller's -1 would
    // name the nil key instead of the table.
    const int table = lua_absindex(state, index);
    lua_pushnil(state);
    while (lua_next(state, table) != 0) {
        // Keys are ignored, so a list and a keyed table read alike. A value that is neither string
        // nor number goes in as the empty String.
        names.insert(ToText(state, -1));
        // Only the value is popped; lua_next needs the key left on top to find the next entry.
        lua_pop(state, 1);
    }
}

// The configuration fields by key: which field a key fills and how its value is read.
enum class FieldKind { eText, eInteger, eBoolean, eTextSet };
// One row of the key table. Exactly one of the four member pointers is set, the one that mKind
// names, and the reader follows only that one. The builder functions below keep the two in step,
// so rows are made through them.
struct ConfigurationField {
    const char* mpKey;
    FieldKind mKind;
    String ResourceFramer::ResourceLocationConfiguration::*mpText;
    int32_t ResourceFramer::ResourceLocationConfiguration::*mpInteger;
    bool ResourceFramer::ResourceLocationConfiguration::*mpBoolean;
    ResourceNameSet ResourceFramer::ResourceLocationConfiguration::*mpSet;
};

using Configuration = ResourceFramer::ResourceLocationConfiguration;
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

// Rows are found by comparing keys, so their order carries no meaning, but each key must appear
// once because the search ends at the first match. The comparison is exact, including case.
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
// The check counts rows, not members of the configuration. Adding or removing a row means changing
// the number with it.
static_assert(sizeof(kConfigurationFields) / sizeof(kConfigurationFields[0]) == 18,
              "one entry per configuration field");

// Copies the known keys of the table in argument 1 into a configuration and hands it to the
// framer. Keys that are absent leave their field as the configuration's constructor set it, and
// unknown keys are skipped silently. For example, { name = "a", priority = "7" } fills name with
// the text a and priority with 7. An argument that is not a table fills nothing, and the untouched
// configuration is still handed over.
int RegisterResourceDescriptionWithEngine(lua_State* state) {
    Configuration configuration;
    if (lua_type(state, 1) == LUA_TTABLE) {
        lua_pushnil(state);
        while (lua_next(state, 1) != 0) {
            // The type is checked before lua_tostring because that call turns a number key into a
            // string in place, which would confuse the following lua_next.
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
                        // A value that is not numeric stores 0, not the field's default.
                        configuration.*field.mpInteger = ToInt32(state, -1, 0);
                        break;
                    case FieldKind::eBoolean:
                        // Lua truth again: the number 0 stores true, and only false stores false,
                        // as a table never holds nil values.
                        configuration.*field.mpBoolean = lua_toboolean(state, -1) != 0;
                        break;
                    case FieldKind::eTextSet:
                        ReadTextSet(state, -1, configuration.*field.mpSet);
                        break;
                    }
                    // Leaves the search over the rows; the breaks above leave only the switch.
                    break;
                }
            }
            lua_pop(state, 1);
        }
    }
    // The configuration holds its own values by now, so nothing on the Lua stack is needed any
    // more.
    lua_settop(state, 0);
    // Without a framer the configuration is dropped and the script gets no sign of it.
    if (ResourceFramer* framer = ResourceFramer::Get()) {
        framer->AddConfiguration(configuration);
    }
    return 0;
}

// Arguments: name, priority, dynamic, bootable, sticky, directory. With only a name and 5, the set
// gets priority 5, the eDynamic flag alone and an empty directory, since dynamic defaults to true
// and the other two to false.
int ResourceSetCreate(lua_State* state) {
    const Symbol name = ScriptManager::ToSymbol(state, 1);
    // An empty name or one already taken creates nothing, and the existing set keeps its priority,
    // directory and flags.
    if (name.IsEmpty() || ResourcePatchSet::Find(name)) {
        return 0;
    }
    auto* set = new ResourcePatchSet();
    set->SetName(name);
    set->SetDirectory(ToText(state, 6));
    set->SetPriority(ToInt32(state, 2, 0));
    uint32_t flags = 0;
    if (ToOptionalBoolean(state, 3, true)) {
        flags |= ResourcePatchSet::eDynamic;
    }
    if (ToOptionalBoolean(state, 4, false)) {
        flags |= ResourcePatchSet::eBootable;
    }
    if (ToOptionalBoolean(state, 5, false)) {
        flags |= ResourcePatchSet::eSticky;
    }
    set->SetFlags(flags);
    return 0;
}

int ResourceSetChangePriority(lua_State* state) {
    if (Ptr<ResourcePatchSet> set = FindSet(state, 1)) {
        // A priority that is missing or not numeric becomes 0 here, whereas ResourceSetEnable
        // keeps the current one.
        set->SetPriority(ToInt32(state, 2, 0));
    }
    return 0;
}

int ResourceSetMapLocation(lua_State* state) {
    if (Ptr<ResourcePatchSet> set = FindSet(state, 1)) {
        // The arguments change places: the script gives the set, then two symbols, and AddMapping
        // receives the third argument before the second.
        set->AddMapping(ScriptManager::ToSymbol(state, 3), ScriptManager::ToSymbol(state, 2));
    }
    return 0;
}

int ResourceSetExists(lua_State* state) {
    // An absent or nil name answers false without a lookup.
    const bool exists = !lua_isnoneornil(state, 1) && FindSet(state, 1);
    lua_pushboolean(state, exists ? 1 : 0);
    return 1;
}

int ResourceSetEnabled(lua_State* state) {
    Ptr<ResourcePatchSet> set = FindSet(state, 1);
    lua_pushboolean(state, set && set->IsEnabled() ? 1 : 0);
    return 1;
}

// A flag of the named set as a boolean, or no value when no set has the name.
int PushSetFlag(lua_State* state, uint32_t flag) {
    Ptr<ResourcePatchSet> set = FindSet(state, 1);
    if (!set) {
        return 0;
    }
    lua_pushboolean(state, (set->GetFlags() & flag) != 0 ? 1 : 0);
    return 1;
}

int ResourceSetIsBootable(lua_State* state) {
    return PushSetFlag(state, ResourcePatchSet::eBootable);
}
int ResourceSetIsDynamic(lua_State* state) {
    return PushSetFlag(state, ResourcePatchSet::eDynamic);
}
int ResourceSetIsSticky(lua_State* state) {
    return PushSetFlag(state, ResourcePatchSet::eSticky);
}

int ResourceSetEnable(lua_State* state) {
    Ptr<ResourcePatchSet> set = FindSet(state, 1);
    // A set that is already enabled returns here, so a priority passed along with the call is not
    // applied to it.
    if (!set || set->IsEnabled()) {
        return 0;
    }
    if (!lua_isnoneornil(state, 2)) {
        // The priority is set before Enable, so the set is enabled under its new one. Text that is
        // not a number keeps the old value: at priority 10, "abc" leaves 10 and "20" gives 20.
        set->SetPriority(ToInt32(state, 2, set->GetPriority()));
    }
    set->Enable(true, true);
    return 0;
}

// Three answers: nil for an unknown set, otherwise true or false as Disable reports. Nil and false
// both fail a plain Lua test, so a script that must tell them apart compares with nil.
int ResourceSetDisable(lua_State* state) {
    Ptr<ResourcePatchSet> set = FindSet(state, 1);
    if (!set) {
        lua_pushnil(state);
        return 1;
    }
    const bool force = ToOptionalBoolean(state, 2, false);
    lua_pushboolean(state, set->Disable(force) ? 1 : 0);
    return 1;
}

int ResourceSetDestroy(lua_State* state) {
    const String name = ToText(state, 1);
    Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(Symbol(name.c_str()));
    if (!set) {
        lua_pushboolean(state, 0);
        return 1;
    }
    // The plain pointer carries the set past the release of the reference. It must not be used
    // after Reconfigure.
    ResourcePatchSet* target = set.Get();
    // Reconfigure deletes the set: the reference goes first.
    set = Ptr<ResourcePatchSet>();
    // The mark has to be in place before Reconfigure runs, as the set may be gone afterwards.
    target->MarkForDestroy();
    ResourcePatchSet::SetList toDisable;
    toDisable.insert(target);
    ResourcePatchSet::Reconfigure(toDisable, ResourcePatchSet::SetList());
    lua_pushboolean(state, 1);
    return 1;
}

// The table maps set names to what should happen: false disables, true enables, and a number
// enables with that priority. Sets already in the wanted state are left out, as are unknown names.
// All changes are gathered first and applied in one Reconfigure call.
int ResourceSetReconfigure(lua_State* state) {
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
                // The two lists stay disjoint: when two keys lead to the same set, the first one
                // met decides, and lua_next promises no order.
                if (toDisable.count(target) == 0 && !target->IsEnabled()) {
                    // A plain true keeps the current priority. Zero is true in Lua, so a value of
                    // 0 enables the set with priority 0 rather than disabling it.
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
        ResourcePatchSet::Reconfigure(toDisable, toEnable);
    }
    return 0;
}

int ResourceSetResourceExists(lua_State* state) {
    Ptr<ResourcePatchSet> set = FindSet(state, 1);
    // An unknown set leaves this at true; only a set that was found is asked for the resource's
    // address.
    bool exists = true;
    if (set) {
        exists = set->GetResourceAddress(ScriptManager::ToSymbol(state, 2)).IsNonEmpty();
    }
    lua_pushboolean(state, exists ? 1 : 0);
    return 1;
}

// Answers nil whatever the arguments are.
int ResourceSetResourceGetURL(lua_State* state) {
    lua_pushnil(state);
    return 1;
}

int ResourceSetResourceGetLocationID(lua_State* state) {
    Ptr<ResourcePatchSet> set = FindSet(state, 1);
    Ptr<ResourceConcreteLocation> location;
    if (set) {
        location = set->FindLocation(ScriptManager::ToSymbol(state, 2), false);
    }
    // An unknown set and a resource without a location in a known set both end here with nil.
    if (!location) {
        lua_pushnil(state);
        return 1;
    }
    ScriptManager::PushSymbol(state, location->GetName());
    return 1;
}

int ResourceSetGetAll(lua_State* state) {
    const String selector = ToText(state, 1);
    const bool dynamicOnly = lua_toboolean(state, 2) != 0;
    const bool bootableOnly = lua_toboolean(state, 3) != 0;
    const bool stickyOnly = lua_toboolean(state, 4) != 0;
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    // Sets are collected only for an empty selector. Any text or number gives an empty table,
    // while nil, a boolean or a table reads as empty text and selects all.
    if (selector.length() == 0) {
        ResourcePatchSet::CollectAll(sets);
    }
    // Ascending by name hash, whatever order the map keeps.
    std::vector<uint64_t, StdAllocator<uint64_t>> selected;
    for (const auto& entry : sets) {
        const uint32_t flags = entry.second->GetFlags();
        // The filters combine: a set must carry every flag asked for. With dynamic and sticky both
        // requested, a set holding only eDynamic is skipped. A filter left false excludes nothing.
        if ((dynamicOnly && (flags & ResourcePatchSet::eDynamic) == 0) ||
            (bootableOnly && (flags & ResourcePatchSet::eBootable) == 0) ||
            (stickyOnly && (flags & ResourcePatchSet::eSticky) == 0)) {
            continue;
        }
        selected.push_back(entry.first.GetCRC());
    }
    ResourceScriptFunctions::PushSymbolTable(state, selected.data(), selected.size());
    return 1;
}

int ResourceSetDefaultLocation(lua_State* state) {
    String name = ToText(state, 1);
    // The lookup goes by the symbol of the name, so separators are unified first and both
    // spellings of a path lead to the same location. A name that matches none leaves the default
    // as it was.
    name.ReplaceAll(String("\\"), String("/"));
    if (Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol(name.c_str()))) {
        ResourceSystem::SetDefaultLocation(location);
    }
    return 0;
}

// The compatibility names that do nothing and hand their arguments back.
int ReturnArguments(lua_State* state) {
    // The return value tells Lua how many values on top of the stack are results. Returning the
    // full height passes every argument back in order, so a call with 1 and 2 yields 1 and 2.
    return lua_gettop(state);
}

} // namespace

ENGINE_SCRIPT_FUNCTION(ResourceSets, RegisterResourceDescriptionWithEngine,
                       &RegisterResourceDescriptionWithEngine);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetCreate, &ResourceSetCreate);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetChangePriority, &ResourceSetChangePriority);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetMapLocation, &ResourceSetMapLocation);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetExists, &ResourceSetExists);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetEnabled, &ResourceSetEnabled);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetIsBootable, &ResourceSetIsBootable);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetIsDynamic, &ResourceSetIsDynamic);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetIsSticky, &ResourceSetIsSticky);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetEnable, &ResourceSetEnable);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetDisable, &ResourceSetDisable);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetDestroy, &ResourceSetDestroy);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetReconfigure, &ResourceSetReconfigure);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetResourceExists, &ResourceSetResourceExists);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetResourceGetURL, &ResourceSetResourceGetURL);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetResourceGetLocationID, &ResourceSetResourceGetLocationID);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetGetAll, &ResourceSetGetAll);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceSetDefaultLocation, &ResourceSetDefaultLocation);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceInitializeLegacySubproject, &ReturnArguments);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceInitializeSubprojects, &ReturnArguments);
ENGINE_SCRIPT_FUNCTION(ResourceSets, ResourceInitializeWritebackCache, &ReturnArguments);
