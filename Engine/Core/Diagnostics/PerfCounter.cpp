/*
 * Links counters into the list through pointers inside the counters themselves, so joining and
 * leaving take constant time and allocate no list nodes. The constructor and destructor do all the
 * splicing; Find and Validate walk the same links from the newest end. The stack stores plain
 * pointers and owns none of its counters. Its one push here happens during static initialisation,
 * after the root counter is constructed.
 */
#include "Core/Diagnostics/PerfCounter.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/MemoryCategory.h"
#include "PlatformClock.h"

#include <utility>

namespace {

struct CounterList {
    PerfCounter* mFirst;
    PerfCounter* mLast;
    int32_t mCount;
};
// Constant-initialised, so a counter built by another file's static initialiser finds a valid
// empty list, whatever order the files initialise in.
constinit CounterList gList{nullptr, nullptr, 0};

// The stack of active counters: a growing array from the engine heap (8 entries at the
// first push, doubling when full). Freed by its destructor at exit.
class CounterStack {
public:
    constexpr CounterStack() = default;
    ~CounterStack() { EngineHeap::Free(mEntries); }
    CounterStack(const CounterStack&) = delete;
    CounterStack& operator=(const CounterStack&) = delete;

    // False when the array cannot grow; the stack is then unchanged.
    bool Push(PerfCounter* counter) {
        if (mDepth == mCapacity) {
            // Doubling a capacity of 2147483648 would wrap to 0 in 32 bits, so growth is refused
            // from there.
            if (mCapacity > UINT32_MAX / 2) {
                return false;
            }
            const uint32_t capacity = mCapacity == 0 ? 8 : mCapacity * 2;
            auto** entries = static_cast<PerfCounter**>(
                HeapAllocAligned(uint64_t{capacity} * sizeof(PerfCounter*),
                                 AllocRequest{eMemoryCategory_Default, alignof(PerfCounter*)}));
            if (entries == nullptr) {
                return false;
            }
            // For example, the ninth push finds depth 8 equal to capacity 8, copies 8 pointers
            // into a 16-entry array and stores the new one at index 8.
            for (uint32_t i = 0; i < mDepth; ++i) {
                entries[i] = mEntries[i];
            }
            EngineHeap::Free(mEntries);
            mEntries = entries;
            mCapacity = capacity;
        }
        mEntries[mDepth++] = counter;
        return true;
    }

    uint32_t GetDepth() const { return mDepth; }
    // Compared with the depth, not the capacity, because slots past the depth are never written.
    PerfCounter* GetEntry(uint32_t index) const { return index < mDepth ? mEntries[index] : nullptr; }

private:
    PerfCounter** mEntries = nullptr;
    uint32_t mDepth = 0;
    uint32_t mCapacity = 0;
};

// Declared in this order so that "top" is destroyed before the stack that holds it.
constinit CounterStack gStack;
PerfCounter gTopCounter("top");
// The variable exists to run the push during static initialisation.
[[maybe_unused]] const bool gTopPushed = gStack.Push(&gTopCounter);

} // namespace

void PerfCounter::Validate() {
    if (!kEngineValidate) {
        return;
    }
    int32_t count = 0;
    const PerfCounter* previous = nullptr;
    for (const PerfCounter* counter = gList.mFirst; counter != nullptr; counter = counter->mpNext) {
        // The bound on count stops the walk as soon as the list proves longer than its recorded
        // count.
        ENGINE_VALIDATE_CHECK(counter->mpPrevious == previous && count < gList.mCount,
                              "the list is linked both ways and holds its count of counters");
        previous = counter;
        ++count;
    }
    ENGINE_VALIDATE_CHECK(count == gList.mCount && gList.mLast == previous,
                          "the count and the last counter are those of the list");
    ENGINE_VALIDATE_CHECK(gStack.GetDepth() >= 1 && gStack.GetEntry(0) == &gTopCounter,
                          "the stack holds \"top\" at its bottom");
}

PerfCounter::ChildCallInfo::ChildCallInfo()
    : mStart(static_cast<int64_t>(PlatformQueryPerformanceCounter())), mTotal(0) {}

PerfCounter::PerfCounter(String name) : mName(std::move(name)) {
    // mpPrevious stays null from its initialiser, which marks this counter as the front.
    mpNext = gList.mFirst;
    if (gList.mFirst != nullptr) {
        gList.mFirst->mpPrevious = this;
    } else {
        gList.mLast = this;
    }
    gList.mFirst = this;
    ++gList.mCount;
}

PerfCounter::~PerfCounter() {
    // A null neighbour means this counter is an end, so the list's own pointer moves instead.
    // Removing the sole counter takes both else branches and leaves both ends null.
    if (mpPrevious != nullptr) {
        mpPrevious->mpNext = mpNext;
    } else {
        gList.mFirst = mpNext;
    }
    if (mpNext != nullptr) {
        mpNext->mpPrevious = mpPrevious;
    } else {
        gList.mLast = mpPrevious;
    }
    --gList.mCount;
}

PerfCounter* PerfCounter::GetFirst() {
    return gList.mFirst;
}

PerfCounter* PerfCounter::GetLast() {
    return gList.mLast;
}

int32_t PerfCounter::GetCount() {
    return gList.mCount;
}

uint32_t PerfCounter::GetStackDepth() {
    return gStack.GetDepth();
}

PerfCounter* PerfCounter::GetStackEntry(uint32_t index) {
    return gStack.GetEntry(index);
}

PerfCounter* PerfCounter::Find(const String& name) {
    for (PerfCounter* counter = gList.mFirst; counter != nullptr; counter = counter->mpNext) {
        if (counter->mName == name) {
            return counter;
        }
    }
    return nullptr;
}
