/*
 * Holds one process-wide pointer to a hook pair; a scope reads it once on construction, and its
 * destructor works only from what the constructor stored.
 */
#include "Meta/PropertySets/PropertySetSerializeScope.h"

#include <atomic>

namespace {

std::atomic<const PropertySetSerializeHooks*> gSerializeScopeHooks{nullptr};

} // namespace

void PropertySetSerializeScope::SetHooks(const PropertySetSerializeHooks* hooks) {
    // Release pairs with the acquire in GetHooks, so a thread that sees the pointer also sees the
    // fields filled in before this store.
    gSerializeScopeHooks.store(hooks, std::memory_order_release);
}

const PropertySetSerializeHooks* PropertySetSerializeScope::GetHooks() {
    return gSerializeScopeHooks.load(std::memory_order_acquire);
}

PropertySetSerializeScope::PropertySetSerializeScope() {
    const PropertySetSerializeHooks* hooks = GetHooks();
    // With either function null neither runs, and mpLeave stays null.
    if (hooks != nullptr && hooks->mpEnter != nullptr && hooks->mpLeave != nullptr) {
        mpToken = hooks->mpEnter();
        mpLeave = hooks->mpLeave;
    }
}

PropertySetSerializeScope::~PropertySetSerializeScope() {
    // Tests mpLeave, not the token, because mpEnter may return null.
    if (mpLeave != nullptr) {
        mpLeave(mpToken);
    }
}
