/*
 * Changes the slot's location with single atomic steps, counting the new location before
 * publishing it so that the slot never shows one it holds no reference to.
 */
#include "Meta/Handles/HandleLocationSlot.h"

void HandleLocationSlot::Set(ResourceConcreteLocation* location) noexcept {
    if (location != nullptr) {
        ResourceConcreteLocationPtrAdjustRefCount(location, 1);
    }
    // The exchange hands each old pointer to exactly one writer, so its reference is dropped once.
    ResourceConcreteLocation* old = mpLocation.exchange(location, std::memory_order_acq_rel);
    if (old != nullptr) {
        ResourceConcreteLocationPtrAdjustRefCount(old, -1);
    }
}

bool HandleLocationSlot::SetIfEmpty(ResourceConcreteLocation* location) noexcept {
    if (location == nullptr) {
        return false;
    }
    ResourceConcreteLocationPtrAdjustRefCount(location, 1);
    ResourceConcreteLocation* expected = nullptr;
    if (mpLocation.compare_exchange_strong(expected, location, std::memory_order_acq_rel)) {
        return true;
    }
    // Another writer filled the slot first, so the reference taken above is returned.
    ResourceConcreteLocationPtrAdjustRefCount(location, -1);
    return false;
}
