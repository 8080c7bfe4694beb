/*
 * Manages a running dialog element's state set and its request for a background chore. The state
 * is found by the instance's name in the dialog manager's runtime set, so instances with equal
 * names work on the same set: GetState makes it on first use and the destructor trims or drops it.
 * The chore is requested from the owning dialog instance, which is looked up by id each time and
 * may be gone by then.
 */
#include "GameEngine/LegacyDialog/DialogBaseInstance.h"

#include "GameEngine/LegacyDialog/DialogBranch.h"
#include "GameEngine/LegacyDialog/DialogDialog.h"
#include "GameEngine/LegacyDialog/DialogInstance.h"
#include "GameEngine/LegacyDialog/DialogItem.h"
#include "GameEngine/LegacyDialog/DialogManager.h"
#include "Meta/PropertySets/PropertySet.h"

// Without a name the element's unique id is used in decimal, so an element with id 1207 keeps its
// state under "1207".
template <typename T>
DialogBaseInstance<T>::DialogBaseInstance(T* element, const String& name, int32_t dialogInstanceID,
                                          int32_t priority)
    : mpElement(element), mName(name), mDialogInstanceID(dialogInstanceID), mPriority(priority) {
    if (mName.empty() && element != nullptr) {
        mName = String::Format("%u", element->mUID);
    }
}

template <typename T>
DialogBaseInstance<T>::~DialogBaseInstance() {
    mpElement = nullptr;
    // Checked through HasState and not GetState, which would make a set just to throw it away. The
    // rest needs only the name, so the element can be let go first.
    if (!HasState()) {
        return;
    }
    DialogManager& manager = DialogManager::Get();
    PropertySet* runtime = manager.GetRuntimeStateSet();
    PropertySet* state =
        runtime != nullptr ? runtime->GetKeyValue<PropertySet>(Symbol(mName), false) : nullptr;
    if (state == nullptr) {
        return;
    }
    if (state->GetNumKeys(false) > 0) {
        // Only what differs from the kind's defaults is kept; a set that ends up empty goes at
        // the next update (another instance of the element may still be using it now).
        state->RemoveRedundantKeys();
        manager.AddStateKeyToPrune(mName);
    } else {
        // A set without keys of its own holds nothing to remember and goes at once.
        runtime->RemoveKey(Symbol(mName));
    }
}

template <typename T>
bool DialogBaseInstance<T>::HasState() const {
    PropertySet* runtime = DialogManager::Get().GetRuntimeStateSet();
    return runtime != nullptr && runtime->ExistKey(Symbol(mName), false);
}

template <typename T>
PropertySet* DialogBaseInstance<T>::GetState() {
    PropertySet* runtime = DialogManager::Get().GetRuntimeStateSet();
    if (runtime == nullptr) {
        return nullptr;
    }
    const Symbol key(mName);
    if (auto* state = runtime->GetKeyValue<PropertySet>(key, false)) {
        return state;
    }
    auto* state = static_cast<PropertySet*>(runtime->CreateKey(key, GetMetaClassDescription<PropertySet>()));
    // The defaults become the parent only when the set is new; later calls leave through the early
    // return above.
    if (state != nullptr && mpElement) {
        Handle<PropertySet> defaults = mpElement->GetDefaultPropsHandle();
        if (!defaults.IsEmpty()) {
            state->AddParent(defaults, false, true, false, false);
        }
    }
    return runtime->GetKeyValue<PropertySet>(key, false);
}

template <typename T>
Handle<Chore> DialogBaseInstance<T>::OwnBackgroundChore() const {
    return mpElement ? mpElement->GetBackgroundChore(false) : Handle<Chore>();
}

template <typename T>
bool DialogBaseInstance<T>::StartBackgroundChore() {
    if (mbBGChoreActive) {
        return false;
    }
    Handle<Chore> chore = OwnBackgroundChore();
    if (chore.IsEmpty() || chore.GetObjectName() == nullptr) {
        return false;
    }
    DialogManager& manager = DialogManager::Get();
    DialogInstance* owner = manager.FindDialogInstance(mDialogInstanceID);
    // Active and pushed are separate. If two instances of one owner name the same chore without
    // the version-2 behaviour, the first pushes it, while the second only becomes active and has
    // nothing to pop later.
    if (owner != nullptr && (manager.HasBehavior(DialogManager::kBehavior_BGChoreVersion2) ||
                             !owner->HasBackgroundChore(*chore.GetObjectName()))) {
        owner->PushBackgroundChore(chore, mPriority);
        mbBGChorePushed = true;
    }
    mbBGChoreActive = true;
    return true;
}

// Depends on the pushed flag, not the active one, so an instance does not pop another's request.
// The flag is cleared even when the owner no longer exists, which makes a second call harmless.
template <typename T>
void DialogBaseInstance<T>::StopBackgroundChore() {
    if (!mbBGChorePushed) {
        return;
    }
    Handle<Chore> chore = OwnBackgroundChore();
    DialogInstance* owner = DialogManager::Get().FindDialogInstance(mDialogInstanceID);
    if (owner != nullptr && !chore.IsEmpty() && chore.GetObjectName() != nullptr) {
        owner->PopBackgroundChore(*chore.GetObjectName());
    }
    mbBGChorePushed = false;
}

// The template's bodies are in this source file, so each element type in use has to be
// instantiated here; another type would fail to link without its own line.
template class DialogBaseInstance<DialogItem>;
template class DialogBaseInstance<DialogBranch>;
template class DialogBaseInstance<DialogDialog>;
