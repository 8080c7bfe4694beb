// The script functions over property sets: reading and writing keys, creating and removing
// them, listing and counting them, where a key is defined and where its value comes from; the
// parents ("globals") of a set, copying keys between sets, and script functions attached to
// keys.
//
// A set argument is a resource name ("prop" added when it has none), a Symbol value or a
// resource object, loaded on demand; a key argument is read as a Symbol. A missing set or key
// gives nil, false or nothing, never an error.
#include "GameEngine/Script/LUAPropertyKeyCallback.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include "lua.h"

#include <memory>
#include <vector>

namespace {

// The mPropertyFlags bit of a set changed since it was loaded (its state belongs in a save).
constexpr uint32_t kModified = 0x100;

// Pushes the resource object of a set that loads; nil otherwise.
int PushLoadedSet(const ScriptArguments& args, const Handle<PropertySet>& handle) {
    if (handle.IsEmpty() || handle.GetObject() == nullptr) {
        return args.PushNil();
    }
    ScriptManager::PushHandleObjectInfo(args.State(), handle);
    return 1;
}

Handle<PropertySet> OwnPropertySetHandle(PropertySet& set) {
    Handle<PropertySet> handle;
    set.GetHandle(handle);
    return handle;
}

int PushKeys(const ScriptArguments& args, PropertySet* set, bool withParents) {
    if (set == nullptr) {
        return args.PushNil();
    }
    Set<Symbol> keys;
    set->GetKeys(keys, withParents);
    std::vector<uint64_t, StdAllocator<uint64_t>> hashes;
    hashes.reserve(keys.size());
    for (const Symbol& key : keys) {
        hashes.push_back(key.GetCRC());
    }
    return args.PushKeyTable(hashes.data(), hashes.size());
}

// --- Keys and values ---

ENGINE_SCRIPT_API(PropertySets, PropertyGet, "Ok") {
    PropertySet* set = args.Set(1);
    const Symbol key = args.Key(2);
    args.Clear();
    ScriptManager::PushPropertyValue(args.State(), set, key);
    return 1;
}

ENGINE_SCRIPT_API(PropertySets, PropertySet, "Oka") {
    if (PropertySet* set = args.Set(1)) {
        ScriptManager::SetPropertyValue(args.State(), set, args.Key(2), 3);
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyCreate, "Okka") {
    PropertySet* set = args.Set(1);
    const Symbol key = args.Key(2);
    Symbol typeName = args.Key(3);
    if (typeName == Symbol("int")) {
        typeName = Symbol("int32");
    }
    MetaClassDescription* valueClass = MetaClassDescription::FindByTypeSymbol(typeName);
    if (set != nullptr && valueClass != nullptr && !key.IsEmpty()) {
        // The key is made in the last set of the key-creation chain (an agent's runtime
        // properties); a key that set already holds keeps its class and value.
        if (!set->GetLastKeyTarget()->ExistKey(key, false)) {
            set->CreateKey(key, valueClass);
        }
        // A given value is written as PropertySet writes it: a nil changes nothing but marks
        // the set modified.
        if (args.Count() >= 4) {
            ScriptManager::SetPropertyValue(args.State(), set, key, 4);
        }
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyExists, "Okb") {
    PropertySet* set = args.Set(1);
    const bool exists = set != nullptr && set->ExistKey(args.Key(2), args.BoolIfGiven(3, true));
    args.Clear();
    return args.PushBool(exists);
}

ENGINE_SCRIPT_API(PropertySets, PropertyRemove, "Ok") {
    if (PropertySet* set = args.Set(1)) {
        set->RemoveKey(args.Key(2));
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyClearKeys, "O") {
    if (PropertySet* set = args.Set(1)) {
        set->ClearKeys(true);
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyGetKeys, "Ob") {
    PropertySet* set = args.Set(1);
    const bool withParents = args.BoolIfGiven(2, true);
    args.Clear();
    return PushKeys(args, set, withParents);
}

ENGINE_SCRIPT_API(PropertySets, PropertyKeys, "O") {
    PropertySet* set = args.Set(1);
    args.Clear();
    return PushKeys(args, set, true);
}

ENGINE_SCRIPT_API(PropertySets, PropertyNumKeys, "Ob") {
    PropertySet* set = args.Set(1);
    const bool withParents = args.BoolIfGiven(2, false);
    args.Clear();
    return set != nullptr ? args.PushNumber(set->GetNumKeys(withParents)) : args.PushNil();
}

ENGINE_SCRIPT_API(PropertySets, PropertyGetKeyType, "Ok") {
    PropertySet* set = args.Set(1);
    MetaClassDescription* valueClass =
        set != nullptr ? set->GetKeyMetaClassDescription(args.Key(2)) : nullptr;
    args.Clear();
    if (valueClass == nullptr) {
        return args.PushNil();
    }
    return args.PushKey(Symbol(MetaClassDescription::GetTypeNameString(valueClass)));
}

ENGINE_SCRIPT_API(PropertySets, PropertyIsContainer, "Ok") {
    PropertySet* set = args.Set(1);
    MetaClassDescription* valueClass =
        set != nullptr ? set->GetKeyMetaClassDescription(args.Key(2)) : nullptr;
    args.Clear();
    return args.PushBool(valueClass != nullptr && (valueClass->GetFlags() & MetaFlag_ContainerType) != 0);
}

ENGINE_SCRIPT_API(PropertySets, PropertyIsLocal, "Ok") {
    PropertySet* set = args.Set(1);
    bool local = false;
    if (set != nullptr) {
        const Handle<PropertySet> valueSet = set->FindKeyOwner(args.Key(2), true);
        local = !valueSet.IsEmpty() && valueSet.Equals(OwnPropertySetHandle(*set));
    }
    args.Clear();
    return args.PushBool(local);
}

ENGINE_SCRIPT_API(PropertySets, PropertyMakeLocal, "Ok") {
    PropertySet* set = args.Set(1);
    const Symbol key = args.Key(2);
    args.Clear();
    if (set == nullptr) {
        return args.PushBool(false);
    }
    const Handle<PropertySet> valueSet = set->FindKeyOwner(key, true);
    if (valueSet.IsEmpty() || valueSet.GetObject() == nullptr ||
        valueSet.Equals(OwnPropertySetHandle(*set))) {
        return args.PushBool(false);
    }
    if (set->MakeKeyLocal(key) == nullptr) {
        return args.PushBool(false);
    }
    if ((set->GetPropertyFlags() & PropertySet::ePropFlag_NotSavedInSaveGames) == 0) {
        set->SetPropertyFlags(kModified);
    }
    return args.PushBool(true);
}

ENGINE_SCRIPT_API(PropertySets, PropertyGetKeyPropertySet, "Ok") {
    PropertySet* set = args.Set(1);
    const Handle<PropertySet> defining =
        set != nullptr ? set->GetKeyOrigin(args.Key(2)) : Handle<PropertySet>();
    args.Clear();
    return PushLoadedSet(args, defining);
}

ENGINE_SCRIPT_API(PropertySets, PropertyGetValuePropertySet, "Ok") {
    PropertySet* set = args.Set(1);
    const Handle<PropertySet> valueSet =
        set != nullptr ? set->FindKeyOwner(args.Key(2), true) : Handle<PropertySet>();
    args.Clear();
    return PushLoadedSet(args, valueSet);
}

ENGINE_SCRIPT_API(PropertySets, PropertySetIsRuntime, "O") {
    PropertySet* set = args.Set(1);
    args.Clear();
    if (set == nullptr || (set->GetPropertyFlags() & PropertySet::ePropFlag_Runtime) == 0) {
        return args.PushNil();
    }
    return PushLoadedSet(args, OwnPropertySetHandle(*set));
}

ENGINE_SCRIPT_API(PropertySets, PropertyDontSaveInSaveGames, "O") {
    if (PropertySet* set = args.Set(1)) {
        set->ClearPropertyFlags(kModified);
        set->SetPropertyFlags(PropertySet::ePropFlag_NotSavedInSaveGames);
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertySetModified, "O") {
    if (PropertySet* set = args.Set(1)) {
        set->NotifyChange(PropertySet::eNotify_KeyChanged, set, nullptr);
    }
    args.Clear();
    return 0;
}

// --- Parents ---

ENGINE_SCRIPT_API(PropertySets, PropertyAddGlobal, "OO") {
    PropertySet* set = args.Set(1);
    const Handle<PropertySet> parent = args.SetHandle(2);
    args.Clear();
    PropertySet* parentSet = parent.IsEmpty() ? nullptr : parent.GetObject();
    if (set == nullptr || parentSet == nullptr || parentSet == set) {
        return 0;
    }
    // Already an ancestor, or a set that inherits from this one: the relation stays acyclic.
    if (set->IsMyParent(parent, true) || parentSet->IsMyParent(OwnPropertySetHandle(*set), true)) {
        return 0;
    }
    set->AddParent(parent, true, true, false, false);
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyMoveGlobalToFront, "OO") {
    PropertySet* set = args.Set(1);
    const Handle<PropertySet> parent = args.SetHandle(2);
    args.Clear();
    if (set != nullptr && !parent.IsEmpty()) {
        set->MoveParentToFront(parent);
    }
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyHasGlobal, "OOb") {
    PropertySet* set = args.Set(1);
    const Handle<PropertySet> parent = args.SetHandle(2);
    const bool recursive = args.BoolIfGiven(3, true);
    args.Clear();
    return args.PushBool(set != nullptr && !parent.IsEmpty() && set->IsMyParent(parent, recursive));
}

ENGINE_SCRIPT_API(PropertySets, PropertyGetGlobals, "O") {
    PropertySet* set = args.Set(1);
    args.Clear();
    if (set == nullptr) {
        return 0;
    }
    // Ordered by the parents' name hash.
    Set<Handle<PropertySet>> parents;
    set->GetParents(parents, false);
    lua_State* const state = args.State();
    lua_createtable(state, static_cast<int>(parents.size()), 0);
    lua_Integer index = 0;
    for (const Handle<PropertySet>& parent : parents) {
        if (!args.Room(2) || ScriptManager::PushHandleScriptObject(state, parent) == 0) {
            continue;
        }
        lua_rawseti(state, -2, ++index);
    }
    return 1;
}

ENGINE_SCRIPT_API(PropertySets, PropertyRemoveGlobal, "OOn") {
    PropertySet* set = args.Set(1);
    const Handle<PropertySet> parent = args.SetHandle(2);
    // 1 keeps the set's own keys; anything else also drops its overrides of the parent's keys.
    const int32_t mode = args.Int(3, 2);
    args.Clear();
    if (set != nullptr && !parent.IsEmpty() && set->IsMyParent(parent, false)) {
        set->RemoveParent(parent, mode == 1 ? 0 : 1, false);
    }
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyClearGlobals, "O") {
    if (PropertySet* set = args.Set(1)) {
        set->ClearParents(0);
    }
    args.Clear();
    return 0;
}

void Import(const ScriptArguments& args, bool withParents) {
    PropertySet* destination = args.Set(1);
    PropertySet* source = args.Set(2);
    const Handle<PropertySet> filter = args.SetHandle(3);
    args.Clear();
    if (destination == nullptr || source == nullptr) {
        return;
    }
    destination->ImportKeyValues(*source, withParents, withParents, filter, true, false);
}

ENGINE_SCRIPT_API(PropertySets, PropertyImportKeyValues, "OOO") {
    Import(args, true);
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyImportLocalKeyValues, "OOO") {
    Import(args, false);
    return 0;
}

// --- Key callbacks ---

// A callback of the function the argument at index names: a non-empty name (a string, or a
// number's text) refers to the value its global holds now, anything else to the argument's own
// value. With anyTextNames (the query) every text is a name, and the empty one names no function.
std::unique_ptr<LUAPropertyKeyCallback> MakeCallback(const ScriptArguments& args, int index, PropertySet& set,
                                                     const Symbol& key, bool anyTextNames = false) {
    std::unique_ptr<LUAPropertyKeyCallback> callback(new LUAPropertyKeyCallback());
    if (callback == nullptr) {
        return callback;
    }
    const String name = args.Text(index);
    const int type = index <= args.Count() ? lua_type(args.State(), index) : LUA_TNONE;
    const bool text = type == LUA_TSTRING || type == LUA_TNUMBER;
    if (name.length() != 0) {
        callback->SetFromGlobalName(name);
    } else if (anyTextNames && text) {
        // The empty name: a callback without a function.
    } else if (args.Has(index)) {
        callback->SetFromStack(args.State(), index);
    }
    callback->mKey = key;
    callback->mpValueDescription = set.GetKeyMetaClassDescription(key);
    callback->mpPropertySet = Ptr<PropertySet>(&set);
    return callback;
}

void AddCallback(const ScriptArguments& args, PropertySet& set, const Symbol& key) {
    std::unique_ptr<LUAPropertyKeyCallback> callback = MakeCallback(args, 3, set, key);
    if (callback == nullptr || set.HasKeyCallback(key, callback.get())) {
        return;
    }
    LUAPropertyKeyCallback::Attach(callback.get(), Ptr<PropertySet>(&set));
    set.AddKeyCallback(key, std::move(callback));
}

void RemoveCallback(const ScriptArguments& args, PropertySet& set, const Symbol& key) {
    std::unique_ptr<LUAPropertyKeyCallback> probe = MakeCallback(args, 3, set, key);
    if (probe != nullptr) {
        set.RemoveKeyCallback(key, *probe);
    }
}

ENGINE_SCRIPT_API(PropertySets, PropertyAddKeyCallback, "Oka") {
    if (PropertySet* set = args.Set(1)) {
        AddCallback(args, *set, args.Key(2));
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyHasKeyCallback, "Oka") {
    PropertySet* set = args.Set(1);
    bool has = false;
    if (set != nullptr) {
        const Symbol key = args.Key(2);
        if (!args.Has(3)) {
            has = set->HasKeyCallback(key);
        } else {
            std::unique_ptr<LUAPropertyKeyCallback> probe = MakeCallback(args, 3, *set, key, true);
            has = probe != nullptr && set->HasKeyCallback(key, probe.get());
        }
    }
    args.Clear();
    return args.PushBool(has);
}

ENGINE_SCRIPT_API(PropertySets, PropertyRemoveKeyCallback, "Oka") {
    if (PropertySet* set = args.Set(1)) {
        RemoveCallback(args, *set, args.Key(2));
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyClearKeyCallbacks, "") {
    args.Clear();
    return 0;
}

// The keys of the key-source set (argument 2, else the set itself), in ascending hash order.
std::vector<Symbol> MultiKeys(const ScriptArguments& args, PropertySet& set) {
    PropertySet* source = args.Set(2);
    if (source == nullptr) {
        source = &set;
    }
    Set<Symbol> keys;
    source->GetKeys(keys, args.BoolIfGiven(4, true));
    std::vector<uint64_t> hashes;
    for (const Symbol& key : keys) {
        hashes.push_back(key.GetCRC());
    }
    std::sort(hashes.begin(), hashes.end());
    std::vector<Symbol> ordered;
    for (uint64_t hash : hashes) {
        ordered.emplace_back(hash);
    }
    return ordered;
}

ENGINE_SCRIPT_API(PropertySets, PropertyAddMultiKeyCallback, "OOab") {
    if (PropertySet* set = args.Set(1)) {
        for (const Symbol& key : MultiKeys(args, *set)) {
            AddCallback(args, *set, key);
        }
    }
    args.Clear();
    return 0;
}

ENGINE_SCRIPT_API(PropertySets, PropertyRemoveMultiKeyCallback, "OOab") {
    if (PropertySet* set = args.Set(1)) {
        for (const Symbol& key : MultiKeys(args, *set)) {
            RemoveCallback(args, *set, key);
        }
    }
    args.Clear();
    return 0;
}

} // namespace
