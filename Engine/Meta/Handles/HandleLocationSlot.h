// HandleLocationSlot: the concrete location a cached record was found in, shared by the main
// thread (which loads, saves and moves records between locations) and job threads (whose
// lookups of concrete addresses fill in a missing location under the bucket lock).
//
// The slot holds one counted reference to its location, published through an atomic pointer:
// readers take their own counted Ptr, writers swap the pointer and then let go of the old
// reference. A reader that loaded the old pointer just before a swap still holds a valid
// object, because a location's count never destroys it (locations are destroyed explicitly,
// after every holder has let go), so the late reference only keeps the count honest.
//
// Threads: any thread; every operation is one atomic step on the pointer plus count changes.
#pragma once

#include "Core/Ptr.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <atomic>

class HandleLocationSlot {
public:
    HandleLocationSlot() noexcept = default;
    ~HandleLocationSlot() { Set(nullptr); }
    HandleLocationSlot(const HandleLocationSlot&) = delete;
    HandleLocationSlot& operator=(const HandleLocationSlot&) = delete;

    // A counted reference to the current location (null when none).
    Ptr<ResourceConcreteLocation> Get() const noexcept {
        return Ptr<ResourceConcreteLocation>(mpLocation.load(std::memory_order_acquire));
    }
    // The current location without a reference; valid for as long as the location lives,
    // which every user of a cached record relies on anyway.
    ResourceConcreteLocation* GetRaw() const noexcept { return mpLocation.load(std::memory_order_acquire); }
    explicit operator bool() const noexcept { return GetRaw() != nullptr; }
    ResourceConcreteLocation* operator->() const noexcept { return GetRaw(); }

    // Replaces the location (null clears it).
    void Set(ResourceConcreteLocation* location) noexcept;
    HandleLocationSlot& operator=(const Ptr<ResourceConcreteLocation>& location) noexcept {
        Set(location.Get());
        return *this;
    }
    HandleLocationSlot& operator=(std::nullptr_t) noexcept {
        Set(nullptr);
        return *this;
    }
    // Stores location only while the slot is empty; true when it stored it. Two lookups that
    // resolve the same record at once thus keep the first answer.
    bool SetIfEmpty(ResourceConcreteLocation* location) noexcept;

    friend bool operator==(const HandleLocationSlot& slot,
                           const Ptr<ResourceConcreteLocation>& location) noexcept {
        return slot.GetRaw() == location.Get();
    }

private:
    std::atomic<ResourceConcreteLocation*> mpLocation{nullptr};
};
