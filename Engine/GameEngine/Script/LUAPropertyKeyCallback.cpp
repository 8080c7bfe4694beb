/*
 * Runs a script function when a property-set key changes and keeps the bound callbacks on a doubly
 * linked list, separate from the base class's list of live delegates. Attach links a callback and
 * marks its set; DetachAll walks the list and clears the back pointers to one set without deleting
 * anything. Unlink is the common exit, used by rebinding, detaching and destruction, so the head,
 * tail and count change together.
 */
#include "GameEngine/Script/LUAPropertyKeyCallback.h"

#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Script/ScriptManagerLocal.h"

#include "lauxlib.h"
#include "lua.h"

namespace {

// The callbacks bound to a set; new ones at the head.
LUAPropertyKeyCallback* gpFirstAttached = nullptr;
LUAPropertyKeyCallback* gpLastAttached = nullptr;
int32_t gAttachedCount = 0;

void DetachFromSet(PropertySet* set) {
    LUAPropertyKeyCallback::DetachAll(Ptr<PropertySet>(set));
}

} // namespace

LUAPropertyKeyCallback::LUAPropertyKeyCallback() = default;

// Unlinking comes first: otherwise the neighbours, or the head and tail, would keep pointers to
// freed memory. The base destructor runs afterwards.
LUAPropertyKeyCallback::~LUAPropertyKeyCallback() {
    Unlink();
    mpPropertySet = nullptr;
}

bool LUAPropertyKeyCallback::Equals(const FunctionBase* other) const {
    const auto* callback = dynamic_cast<const LUAPropertyKeyCallback*>(other);
    if (callback == nullptr || callback->mKey != mKey || callback->mpPropertySet != mpPropertySet) {
        return false;
    }
    return LUAFunction::Equals(other);
}

void LUAPropertyKeyCallback::CallTyped(void*, const MetaClassDescription*) {
    lua_State* state = gScriptState.mpState;
    // Three stack slots are needed: the function, the key and the value.
    if (mRegistryRef == LUA_REFNIL || state == nullptr || !lua_checkstack(state, 3)) {
        return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, mRegistryRef);
    // The absolute index still names the function after the two arguments are pushed above it.
    const int function = lua_gettop(state);
    ScriptManager::PushSymbol(state, mKey);
    ScriptManager::PushPropertyValue(state, mpPropertySet.Get(), mKey);
    ScriptManager::CallFunctionAt(state, function);
}

// The removal must stay the last step, because the ring may delete this object during it.
void LUAPropertyKeyCallback::ReleaseReference() {
    DropReference();
    if (PropertySet* set = mpPropertySet.Get()) {
        // The ring deletes the first callback equal to this one, normally this one itself.
        set->RemoveKeyCallback(mKey, *this);
    }
}

void LUAPropertyKeyCallback::Attach(LUAPropertyKeyCallback* callback, Ptr<PropertySet> set) {
    if (callback == nullptr) {
        return;
    }
    PropertySet::SetScriptCallbackDetacher(&DetachFromSet);
    // A callback that is already bound leaves its old position first, so attaching it again
    // neither links it twice nor counts it twice.
    callback->Unlink();
    callback->mpPropertySet = std::move(set);
    if (PropertySet* bound = callback->mpPropertySet.Get()) {
        bound->SetPropertyFlags(PropertySet::ePropFlag_ScriptCallbacks);
    }
    callback->mpPrevAttached = nullptr;
    callback->mpNextAttached = gpFirstAttached;
    if (gpFirstAttached != nullptr) {
        gpFirstAttached->mpPrevAttached = callback;
    } else {
        // In an empty list the new callback is the tail as well as the head.
        gpLastAttached = callback;
    }
    gpFirstAttached = callback;
    ++gAttachedCount;
}

void LUAPropertyKeyCallback::DetachAll(Ptr<PropertySet> set) {
    if (PropertySet* target = set.Get()) {
        target->ClearPropertyFlags(PropertySet::ePropFlag_ScriptCallbacks);
    }
    for (LUAPropertyKeyCallback* callback = gpFirstAttached; callback != nullptr;) {
        // The successor is read beforehand because Unlink nulls the links.
        LUAPropertyKeyCallback* const next = callback->mpNextAttached;
        if (callback->mpPropertySet == set) {
            // The callback stays in the set's ring, which deletes it.
            callback->mpPropertySet = nullptr;
            callback->Unlink();
        }
        callback = next;
    }
    set = nullptr;
}

// Being head or tail is tested before the links, since a sole element has two null links, just
// like a callback outside the list. With A, B, C linked, removing B takes the middle branch and
// joins A to C.
bool LUAPropertyKeyCallback::Unlink() {
    if (gpFirstAttached == this || gpLastAttached == this) {
        if (gpFirstAttached == this) {
            gpFirstAttached = mpNextAttached;
            if (gpFirstAttached != nullptr) {
                gpFirstAttached->mpPrevAttached = nullptr;
            }
        }
        if (gpLastAttached == this) {
            gpLastAttached = mpPrevAttached;
            if (gpLastAttached != nullptr) {
                gpLastAttached->mpNextAttached = nullptr;
            }
        }
    } else if (mpPrevAttached != nullptr && mpNextAttached != nullptr) {
        mpPrevAttached->mpNextAttached = mpNextAttached;
        mpNextAttached->mpPrevAttached = mpPrevAttached;
    } else {
        return false; // not in the list
    }
    mpPrevAttached = nullptr;
    mpNextAttached = nullptr;
    --gAttachedCount;
    return true;
}

int32_t LUAPropertyKeyCallback::GetAttachedCount() {
    return gAttachedCount;
}
