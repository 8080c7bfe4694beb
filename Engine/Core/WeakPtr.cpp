// Weak pointer slots: acquiring, releasing and the object's end.
#include "Core/WeakPtr.h"

#include <new>

WeakPointerSlot* WeakPointerSlot::Acquire(WeakPointerID* object) {
    if (object == nullptr) {
        return nullptr;
    }
    WeakPointerSlot* slot = object->mpWeakPointerSlot;
    if (slot != nullptr) {
        // A slot whose count fell to 0 while its object lived is taken up again here, so an object
        // never has two slots.
        ++slot->mWeakCount;
        return slot;
    }
    void* storage = Alloc(sizeof(WeakPointerSlot));
    slot = storage != nullptr ? ::new (storage) WeakPointerSlot(object, 1) : nullptr;
    object->mpWeakPointerSlot = slot;
    return slot;
}

WeakPointerID::~WeakPointerID() {
    WeakPointerSlot* slot = mpWeakPointerSlot;
    if (slot == nullptr) {
        return;
    }
    mpWeakPointerSlot = nullptr;
    // With a count of 0 no later Release can reach the slot, so it is freed now. With 2 holders
    // left it is only marked dead, and the second Release frees it.
    if (slot->mWeakCount <= 0) {
        WeakPointerSlot::Free(slot);
    } else {
        slot->mpObject = nullptr;
    }
}

WeakPtrBase::WeakPtrBase(const WeakPtrBase& other) : mpSlot(other.mpSlot) {
    if (mpSlot != nullptr) {
        // A copy of a pointer to a dead object counts too, since it still reads the slot.
        ++mpSlot->mWeakCount;
    }
}

WeakPtrBase& WeakPtrBase::operator=(const WeakPtrBase& other) {
    // Raise before releasing, so that assigning a pointer to itself keeps the slot alive.
    WeakPointerSlot* slot = other.mpSlot;
    if (slot != nullptr) {
        ++slot->mWeakCount;
    }
    Release();
    mpSlot = slot;
    return *this;
}

WeakPtrBase& WeakPtrBase::operator=(WeakPtrBase&& other) noexcept {
    // A move to itself would otherwise release the slot and leave this pointer empty.
    if (this != &other) {
        Release();
        mpSlot = other.mpSlot;
        other.mpSlot = nullptr;
    }
    return *this;
}

void WeakPtrBase::Assign(WeakPointerID* object) {
    // A null object or an exhausted pool gives a null slot; the old hold is dropped all the same
    // and the pointer ends empty.
    WeakPointerSlot* slot = WeakPointerSlot::Acquire(object);
    Release();
    mpSlot = slot;
}

void WeakPtrBase::Release() {
    WeakPointerSlot* slot = mpSlot;
    if (slot == nullptr) {
        return;
    }
    mpSlot = nullptr;
    // Both conditions are needed: a living object still points at its slot when the count reaches
    // 0, and freeing it then would leave that pointer dangling.
    if (--slot->mWeakCount <= 0 && slot->mpObject == nullptr) {
        WeakPointerSlot::Free(slot);
    }
}

void WeakPointerID::ValidateWeakPointerSlot() const {
    ENGINE_VALIDATE_CHECK(mpWeakPointerSlot == nullptr ||
                              (mpWeakPointerSlot->mpObject == this && mpWeakPointerSlot->mWeakCount >= 0),
                          "an object's slot is attached to the object");
}

void WeakPtrBase::Validate() const {
    if (mpSlot == nullptr) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mpSlot->mWeakCount >= 1, "a held slot counts every weak pointer that holds it");
    ENGINE_VALIDATE_CHECK(mpSlot->mpObject == nullptr || mpSlot->mpObject->GetWeakPointerSlot() == mpSlot,
                          "a slot is attached to its living object");
}
