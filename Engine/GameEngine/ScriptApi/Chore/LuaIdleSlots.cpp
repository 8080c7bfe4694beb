// The script functions that fetch an idle slot's defaults (an IdleSlotDefaults value stored
// under a key of the game preferences or of their parents) and change its fields in place.
//
// What IdleGetSlotDefaults returns is a small value (class IdleSlotDefaultsRef) that names the
// preference key and the value it found there; each later use looks the key up again and acts
// only when the same value is still stored under it. A key stored again or removed since, or
// preferences that were replaced, make the object stand for nothing: the setters then change
// nothing. Changes go to the value where it lies (a parent's value is changed in the parent)
// and are not saved here. The setters also take a slot-defaults value of the script's own (what
// PropertyGet gives) and change that copy, and a resource record whose object is slot defaults.
//
// Selector words ("in", "transition", "out") and style words ("ease", "immediate", "linear")
// compare without regard to ASCII case.
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/IdleSlotDefaults.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptObject.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>
#include <unordered_set>

namespace lua_idle_slots {

// A script's reference to slot defaults: the preference key and the id of the value found.
struct IdleSlotDefaultsRef {
    Symbol mKey;
    uint64_t mValueId = 0;

    static void DescribeMeta(MetaClassBuilder<IdleSlotDefaultsRef>& meta) { meta.DefaultObjectFunctions(); }
};

} // namespace lua_idle_slots

ENGINE_TYPE_NAME_AS(lua_idle_slots::IdleSlotDefaultsRef, "IdleSlotDefaultsRef");

namespace {

using lua_idle_slots::IdleSlotDefaultsRef;

// The slot defaults under key in set: a key the set holds itself answers (its value, or none
// when the value is of another class, which hides the parents); otherwise each parent in turn
// is asked the same way, so a parent whose key holds another class passes the question on to
// the next parent. Sets already asked (a parent cycle or diamond read from files) are passed
// over.
IdleSlotDefaults* FindSlotDefaultsFrom(PropertySet* set, const Symbol& key,
                                       std::unordered_set<PropertySet*>& asked) {
    PropertySet::KeyInfo* own = nullptr;
    set->GetKeyInfo(key, &own, nullptr, PropertySet::eKeyMode_Own);
    if (own != nullptr) {
        return own->mValue.GetPtr<IdleSlotDefaults>();
    }
    for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
        PropertySet* parent = PropertySet::LoadSet(entry.mhParent);
        if (parent == nullptr || !asked.insert(parent).second) {
            continue;
        }
        if (IdleSlotDefaults* found = FindSlotDefaultsFrom(parent, key, asked)) {
            return found;
        }
    }
    return nullptr;
}

// The slot defaults under key in the game preferences or their parents; null without
// preferences or such a value.
IdleSlotDefaults* FindSlotDefaults(const Symbol& key) {
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    if (preferences == nullptr) {
        return nullptr;
    }
    std::unordered_set<PropertySet*> asked{preferences};
    return FindSlotDefaultsFrom(preferences, key, asked);
}

// The slot defaults the argument at index stands for: the preference value a reference names
// (null once that value is gone), or a slot-defaults value the script holds itself (a copy read
// through the property functions, changed in place so that it can be stored back), or the
// object of a resource record of that class; null for anything else.
IdleSlotDefaults* ToIdleSlotDefaults(const ScriptArguments& args, int index) {
    lua_State* state = args.State();
    MetaClassDescription* refClass = GetMetaClassDescription<IdleSlotDefaultsRef>();
    MetaClassDescription* valueClass = GetMetaClassDescription<IdleSlotDefaults>();
    if (index > args.Count()) {
        return nullptr;
    }
    MetaClassDescription* argClass = ScriptManager::GetValueUserdataClass(state, index);
    if (argClass == valueClass) {
        return static_cast<IdleSlotDefaults*>(
            ScriptManager::GetValueUserdataPointer(state, index, valueClass));
    }
    if (argClass != refClass) {
        ScriptObject* object = ScriptManager::ToScriptObject(state, index, true);
        auto* info =
            object != nullptr && object->GetObjectDescription() == GetMetaClassDescription<HandleObjectInfo>()
                ? static_cast<HandleObjectInfo*>(object->GetObject())
                : nullptr;
        return info != nullptr && info->GetTypeDescription() == valueClass
                   ? static_cast<IdleSlotDefaults*>(info->GetObject())
                   : nullptr;
    }
    const auto* ref = static_cast<const IdleSlotDefaultsRef*>(
        ScriptManager::GetValueUserdataPointer(state, index, refClass));
    IdleSlotDefaults* found = FindSlotDefaults(ref->mKey);
    return found != nullptr && found->GetValueId() == ref->mValueId ? found : nullptr;
}

// The transition a selector word names, or null.
IdleTransitionSettings* SelectIdleTransition(IdleSlotDefaults& defaults, const String& selector) {
    if (selector.IsEqualNoCase(String("in"))) {
        return &defaults.mTransitionInDefault;
    }
    if (selector.IsEqualNoCase(String("transition"))) {
        return &defaults.mTransitionDefault;
    }
    if (selector.IsEqualNoCase(String("out"))) {
        return &defaults.mTransitionOutDefault;
    }
    return nullptr;
}

// The style a style word names; 0 for none.
int32_t IdleStyleFromWord(const String& word) {
    if (word.IsEqualNoCase(String("ease"))) {
        return eTransitionStyle_Ease;
    }
    if (word.IsEqualNoCase(String("immediate"))) {
        return eTransitionStyle_Immediate;
    }
    if (word.IsEqualNoCase(String("linear"))) {
        return eTransitionStyle_Linear;
    }
    return 0;
}

} // namespace

// IdleGetSlotDefaults(key): a reference to the IdleSlotDefaults stored under key in the game
// preferences (or their parents); nil when there is none or the key holds another class.
ENGINE_SCRIPT_API(IdleSlotDefaults, IdleGetSlotDefaults, "s") {
    const Symbol key(args.Text(1));
    args.Clear();
    const IdleSlotDefaults* found = FindSlotDefaults(key);
    if (found == nullptr) {
        return args.PushNil();
    }
    IdleSlotDefaultsRef ref;
    ref.mKey = key;
    ref.mValueId = found->GetValueId();
    ScriptManager::PushValueUserdata(args.State(), &ref, GetMetaClassDescription<IdleSlotDefaultsRef>());
    return 1;
}

// IdleSetSlotDefaultsBasePriority(defaults, priority): the settled idle's priority (a number
// is cut to an integer).
ENGINE_SCRIPT_API(IdleSlotDefaults, IdleSetSlotDefaultsBasePriority, "an") {
    IdleSlotDefaults* defaults = ToIdleSlotDefaults(args, 1);
    const int32_t priority = args.Int(2);
    args.Clear();
    if (defaults != nullptr) {
        defaults->mBasePriority = priority;
    }
    return 0;
}

// IdleSetSlotDefaultsFriendlyName(defaults, name): the slot's display name.
ENGINE_SCRIPT_API(IdleSlotDefaults, IdleSetSlotDefaultsFriendlyName, "as") {
    IdleSlotDefaults* defaults = ToIdleSlotDefaults(args, 1);
    const String name = args.Text(2);
    args.Clear();
    if (defaults != nullptr) {
        defaults->mSlotFriendlyName = Symbol(name.c_str());
    }
    return 0;
}

// IdleSetSlotDefaultsTransitionStyle(defaults, selector, style): the style of the selected
// transition; an unknown selector or style word changes nothing.
ENGINE_SCRIPT_API(IdleSlotDefaults, IdleSetSlotDefaultsTransitionStyle, "ass") {
    IdleSlotDefaults* defaults = ToIdleSlotDefaults(args, 1);
    const String selector = args.Text(2);
    const String word = args.Text(3);
    args.Clear();
    IdleTransitionSettings* transition =
        defaults != nullptr ? SelectIdleTransition(*defaults, selector) : nullptr;
    const int32_t style = IdleStyleFromWord(word);
    if (transition != nullptr && style != 0) {
        transition->mTransitionStyle = style;
    }
    return 0;
}

// IdleSetSlotDefaultsTransitionTime(defaults, selector, seconds): the time of the selected
// transition; an unknown selector changes nothing.
ENGINE_SCRIPT_API(IdleSlotDefaults, IdleSetSlotDefaultsTransitionTime, "asn") {
    IdleSlotDefaults* defaults = ToIdleSlotDefaults(args, 1);
    const String selector = args.Text(2);
    const float time = args.Float(3);
    args.Clear();
    IdleTransitionSettings* transition =
        defaults != nullptr ? SelectIdleTransition(*defaults, selector) : nullptr;
    if (transition != nullptr) {
        transition->mTransitionTime = time;
    }
    return 0;
}
