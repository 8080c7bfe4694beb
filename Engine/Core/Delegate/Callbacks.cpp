// Callbacks: ring management, and walks that survive callbacks changing their ring.
#include "Core/Delegate/Callbacks.h"

namespace {

// The state of one Call in progress: mpNext is the delegate the walk calls next, null when
// it has reached its end. The records of one thread form a stack, innermost first; nested
// Calls (of any ring) push and pop in order.
struct Walk {
    const Callbacks* mpRing;
    FunctionBase* mpNext;
    Walk* mpOuter;
};

constinit thread_local Walk* tInnermostWalk = nullptr;

// Pushes a walk record for the duration of one Call.
class WalkScope {
public:
    WalkScope(const Callbacks* ring, FunctionBase* first) : mWalk{ring, first, tInnermostWalk} {
        tInnermostWalk = &mWalk;
    }
    ~WalkScope() { tInnermostWalk = mWalk.mpOuter; }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

    Walk mWalk;
};

} // namespace

Callbacks::~Callbacks() {
    Clear();
}

Callbacks::Callbacks(Callbacks&& source) noexcept {
    TakeFrom(source);
}

Callbacks& Callbacks::operator=(Callbacks&& source) noexcept {
    if (this != &source) {
        Clear();
        TakeFrom(source);
    }
    return *this;
}

void Callbacks::TakeFrom(Callbacks& source) noexcept {
    mpLast = source.mpLast;
    source.mpLast = nullptr;
    // A walk of the source (a callback relocating the container that holds the ring) goes on
    // over the same delegates, which this ring owns now.
    for (Walk* walk = tInnermostWalk; walk != nullptr; walk = walk->mpOuter) {
        if (walk->mpRing == &source) {
            walk->mpRing = this;
        }
    }
}

bool Callbacks::AddCallback(std::unique_ptr<FunctionBase> delegate) {
    if (delegate == nullptr || delegate->mpNext != nullptr) {
        // A delegate of another ring is owned there; leave it to that ring.
        if (delegate != nullptr) {
            delegate.release();
        }
        return false;
    }
    FunctionBase* added = delegate.release();
    if (mpLast == nullptr) {
        added->mpNext = added;
    } else {
        added->mpNext = mpLast->mpNext;
        mpLast->mpNext = added;
    }
    mpLast = added;
    return true;
}

void Callbacks::Remove(FunctionBase* previous, FunctionBase* current) {
    FunctionBase* successor = current->mpNext;
    const bool wasLast = current == mpLast;
    if (successor == current) {
        mpLast = nullptr;
    } else {
        previous->mpNext = successor;
        if (wasLast) {
            mpLast = previous;
        }
    }
    // A walk that was to call current next goes on with its successor; if current was the
    // last, nothing follows it in the walk.
    for (Walk* walk = tInnermostWalk; walk != nullptr; walk = walk->mpOuter) {
        if (walk->mpRing == this && walk->mpNext == current) {
            walk->mpNext = wasLast ? nullptr : successor;
        }
    }
    current->mpNext = nullptr;
    delete current;
}

bool Callbacks::RemoveCallback(const FunctionBase& probe) {
    if (mpLast == nullptr) {
        return false;
    }
    FunctionBase* previous = mpLast;
    FunctionBase* current = mpLast->mpNext;
    for (;;) {
        const bool wasLast = current == mpLast;
        if (current->Equals(&probe)) {
            Remove(previous, current);
            return true;
        }
        if (wasLast) {
            return false;
        }
        previous = current;
        current = current->mpNext;
    }
}

bool Callbacks::HasCallback(const FunctionBase& probe) const {
    if (mpLast == nullptr) {
        return false;
    }
    const FunctionBase* current = mpLast;
    do {
        if (current->Equals(&probe)) {
            return true;
        }
        current = current->mpNext;
    } while (current != mpLast);
    return false;
}

uint32_t Callbacks::RemoveCallbacksForObject(const void* object) {
    if (object == nullptr || mpLast == nullptr) {
        return 0;
    }
    uint32_t removed = 0;
    FunctionBase* previous = mpLast;
    FunctionBase* current = mpLast->mpNext;
    for (;;) {
        FunctionBase* successor = current->mpNext;
        const bool wasLast = current == mpLast;
        if (current->GetObject() == object) {
            Remove(previous, current);
            ++removed;
        } else {
            previous = current;
        }
        if (wasLast || mpLast == nullptr) {
            return removed;
        }
        current = successor;
    }
}

uint32_t Callbacks::Call(void* value, const MetaClassDescription* description) {
    if (mpLast == nullptr) {
        return 0;
    }
    WalkScope scope(this, mpLast->mpNext);
    Walk& walk = scope.mWalk;
    uint32_t count = 0;
    // The ring is read only before a call, and through the walk: once a callback clears or
    // destroys it, the walk's mpNext is null and the loop ends without touching the ring again;
    // once a callback moves it, the walk names the object that holds it now (this object may
    // be gone).
    while (FunctionBase* current = walk.mpNext) {
        walk.mpNext = current == walk.mpRing->mpLast ? nullptr : current->mpNext;
        current->CallTyped(value, description);
        ++count;
    }
    return count;
}

uint32_t Callbacks::CallForObjects(ObjectFilter accept, const void* context, void* value,
                                   const MetaClassDescription* description, uint32_t* passedOver) {
    uint32_t count = 0;
    uint32_t skipped = 0;
    if (mpLast != nullptr) {
        WalkScope scope(this, mpLast->mpNext);
        Walk& walk = scope.mWalk;
        while (FunctionBase* current = walk.mpNext) {
            walk.mpNext = current == walk.mpRing->mpLast ? nullptr : current->mpNext;
            if (accept != nullptr && accept(current->GetObject(), context)) {
                current->CallTyped(value, description);
                ++count;
            } else {
                ++skipped;
            }
        }
    }
    if (passedOver != nullptr) {
        *passedOver = skipped;
    }
    return count;
}

uint32_t Callbacks::GetNumCallbacks() const {
    if (mpLast == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    const FunctionBase* current = mpLast;
    do {
        ++count;
        current = current->mpNext;
    } while (current != mpLast);
    return count;
}

void Callbacks::Clear() {
    if (mpLast == nullptr) {
        return;
    }
    // Detach the whole chain first, so that the ring is empty and no walk refers to it
    // while the delegates are deleted.
    FunctionBase* current = mpLast->mpNext;
    mpLast->mpNext = nullptr;
    mpLast = nullptr;
    for (Walk* walk = tInnermostWalk; walk != nullptr; walk = walk->mpOuter) {
        if (walk->mpRing == this) {
            walk->mpNext = nullptr;
        }
    }
    while (current != nullptr) {
        FunctionBase* successor = current->mpNext;
        current->mpNext = nullptr;
        delete current;
        current = successor;
    }
}
