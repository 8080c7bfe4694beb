// The typed key reads of property sets through the main thread, for the four key types.
#include "Meta/PropertySets/EnsureGetKeyValue.h"

#include "Core/Thread/Thread.h"
#include "Meta/PropertySets/PropertySet.h"

#include <new>

namespace {

// The set's value of key as a T, searching the parents; false when there is none of type T.
template <typename T>
bool ReadKey(PropertySet* set, const Symbol& key, T& out) {
    const T* value = set->GetKeyValue<T>(key, true);
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}

} // namespace

template <typename T>
void EnsureGetKeyValue<T>::Execute() {
    mResult.mFound = mpSet != nullptr && mpKey != nullptr && ReadKey(mpSet, *mpKey, mResult.mValue);
}

template <typename T>
bool MainThreadGetKeyValue(PropertySet* set, const Symbol& key, T& out) {
    if (set == nullptr) {
        return false;
    }
    if (IsMainThread()) {
        return ReadKey(set, key, out);
    }
    auto* action = new (std::nothrow) EnsureGetKeyValue<T>(set, &key);
    if (action == nullptr) {
        return false;
    }
    // Our own reference keeps the action, and so its result, after the completed list has let
    // it go.
    Ptr<MTQueuedAction> hold(action);
    if (MTQueuedAction::PostToMainThread(action) == MTQueuedAction::kNoId || !action->IsExecuted() ||
        !action->mResult.mFound) {
        return false;
    }
    out = action->mResult.mValue;
    return true;
}

template class EnsureGetKeyValue<bool>;
template class EnsureGetKeyValue<int>;
template class EnsureGetKeyValue<float>;
template class EnsureGetKeyValue<String>;
template bool MainThreadGetKeyValue<bool>(PropertySet*, const Symbol&, bool&);
template bool MainThreadGetKeyValue<int>(PropertySet*, const Symbol&, int&);
template bool MainThreadGetKeyValue<float>(PropertySet*, const Symbol&, float&);
template bool MainThreadGetKeyValue<String>(PropertySet*, const Symbol&, String&);
