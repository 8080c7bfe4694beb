#include "GameEngine/EventLog/EventLogThreadStack.h"

#include "Core/Thread/Thread.h"

#include <new>

namespace {

// Frees a thread's stack and its heap when the thread leaves the registry.
void DestroyThreadStack(uint64_t value) {
    delete reinterpret_cast<EventLogThreadStack*>(static_cast<uintptr_t>(value));
}

// The slot is taken while the program starts, before any second thread exists, so that every
// thread finds it fixed.
int32_t AllocateStackSlot() {
    const int32_t slot = Thread::AllocateSlotIndex();
    Thread::SetSlotDestructor(slot, &DestroyThreadStack);
    return slot;
}

const int32_t gStackSlot = AllocateStackSlot();

uint64_t* FindSlot() {
    if (gStackSlot < 0) {
        return nullptr;
    }
    ThreadContext* context = Thread::GetCurrentContext();
    return context != nullptr ? &context->mSlots[gStackSlot] : nullptr;
}

} // namespace

EventLogThreadStack* EventLogThreadStack::Find() {
    const uint64_t* slot = FindSlot();
    return slot != nullptr ? reinterpret_cast<EventLogThreadStack*>(static_cast<uintptr_t>(*slot)) : nullptr;
}

EventLogThreadStack* EventLogThreadStack::FindOrCreate() {
    uint64_t* slot = FindSlot();
    if (slot == nullptr) {
        return nullptr;
    }
    if (*slot == 0) {
        *slot = reinterpret_cast<uintptr_t>(new (std::nothrow) EventLogThreadStack());
    }
    return reinterpret_cast<EventLogThreadStack*>(static_cast<uintptr_t>(*slot));
}
