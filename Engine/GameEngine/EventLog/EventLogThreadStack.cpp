#include "GameEngine/EventLog/EventLogThreadStack.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/EventLog/EventLoggerEvent.h"

#include <atomic>
#include <new>

namespace {

// Raised each time a thread's stack is destroyed: a thread's remembered stack is trusted only
// while the count it saw when it looked the stack up still holds.
std::atomic<uint64_t> gStackGeneration{1};

// The calling thread's stack as last found through its registry context, the slot it was
// found in and the generation it was found under. Every event call of a thread reads these
// instead of asking the thread registry for the context again.
struct CachedStack {
    EventLogThreadStack* mpStack = nullptr;
    uint64_t* mpSlot = nullptr;
    uint64_t mGeneration = 0;
};
constinit thread_local CachedStack tCachedStack;

// Frees a thread's stack and its heap when the thread leaves the registry. The registry may
// run this on another thread (at its shut-down), so every thread's remembered stack is
// dropped through the generation.
void DestroyThreadStack(uint64_t value) {
    delete reinterpret_cast<EventLogThreadStack*>(static_cast<uintptr_t>(value));
    gStackGeneration.fetch_add(1, std::memory_order_release);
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

// The remembered stack when it is still the one in the thread's slot: no stack was destroyed
// since it was found, and the slot was not emptied without its destructor either.
EventLogThreadStack* FindCached() {
    const CachedStack& cached = tCachedStack;
    if (cached.mpStack != nullptr && cached.mGeneration == gStackGeneration.load(std::memory_order_acquire) &&
        *cached.mpSlot == reinterpret_cast<uintptr_t>(cached.mpStack)) {
        return cached.mpStack;
    }
    return nullptr;
}

EventLogThreadStack* Remember(uint64_t* slot, uint64_t generation) {
    auto* stack = reinterpret_cast<EventLogThreadStack*>(static_cast<uintptr_t>(*slot));
    if (stack != nullptr) {
        tCachedStack = CachedStack{stack, slot, generation};
    }
    return stack;
}

} // namespace

EventLogThreadStack* EventLogThreadStack::Find() {
    if (EventLogThreadStack* stack = FindCached()) {
        return stack;
    }
    // Read before the look-up: a stack destroyed meanwhile makes the next call look again.
    const uint64_t generation = gStackGeneration.load(std::memory_order_acquire);
    uint64_t* slot = FindSlot();
    return slot != nullptr ? Remember(slot, generation) : nullptr;
}

EventLogThreadStack* EventLogThreadStack::FindOrCreate() {
    if (EventLogThreadStack* stack = FindCached()) {
        return stack;
    }
    const uint64_t generation = gStackGeneration.load(std::memory_order_acquire);
    uint64_t* slot = FindSlot();
    if (slot == nullptr) {
        return nullptr;
    }
    if (*slot == 0) {
        *slot = reinterpret_cast<uintptr_t>(new (std::nothrow) EventLogThreadStack());
    }
    return Remember(slot, generation);
}

void EventLogThreadStack::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mDepth >= 0 && mGuard >= 0, "the depth and the guard are not negative");
    ENGINE_VALIDATE_CHECK((mDepth == 0) == (mpBottom == nullptr) && (mDepth == 0) == (mpTop == nullptr),
                          "the bottom and top events are null exactly at depth 0");
    // Bounded by the depth, so that a loop in the links ends the walk.
    int32_t count = 0;
    const EventLoggerEvent* last = nullptr;
    for (const EventLoggerEvent* event = mpBottom; event != nullptr && count <= mDepth;
         event = event->mpNext) {
        ENGINE_VALIDATE_CHECK(event->mpPrev == last, "each open event links back to the one below");
        last = event;
        ++count;
    }
    ENGINE_VALIDATE_CHECK(count == mDepth && last == mpTop, "the depth counts the events from bottom to top");
    mHeap.Validate();
}
