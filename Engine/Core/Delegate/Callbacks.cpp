// Callbacks: ring management, walks that survive callbacks changing their ring, and the side
// index of large rings.
#include "Core/Delegate/Callbacks.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Hash/HashMix.h"
#include "Core/Memory/StdAllocator.h"

#include <new>

// The side index of a large ring: two open-addressing tables of pointer pairs with linear
// probing, in one block after this header. The node table maps each delegate to its predecessor
// in the ring; the object table holds one pair (object, delegate) per delegate whose GetObject()
// is not null (an object with several delegates has several pairs). A slot with a null key is
// free. Both tables have mCapacity slots, a power of two at least MinCapacity(count) (at most
// two thirds full: short probes, and tables small enough to stay in cache for long rings), so
// every probe ends at a free slot. Owned by its ring; main thread, like the ring.
struct CallbacksIndex {
    struct Slot {
        const void* mpKey;
        FunctionBase* mpValue;
    };

    FunctionBase* mpLast;
    uint32_t mCount;
    uint32_t mCapacity;
    uint32_t mShift;

    Slot* Nodes() { return reinterpret_cast<Slot*>(this + 1); }
    Slot* Objects() { return Nodes() + mCapacity; }

    uint32_t Home(const void* key) const {
        return static_cast<uint32_t>(FibonacciHome(reinterpret_cast<uintptr_t>(key), mShift));
    }
    uint32_t Mask() const { return mCapacity - 1; }

    // The first slot holding key on its probe path; null when absent.
    Slot* Find(Slot* table, const void* key) {
        for (uint32_t at = Home(key);; at = (at + 1) & Mask()) {
            if (table[at].mpKey == key) {
                return &table[at];
            }
            if (table[at].mpKey == nullptr) {
                return nullptr;
            }
        }
    }
    // The slot of the pair (key, value); null when absent.
    Slot* FindPair(Slot* table, const void* key, const FunctionBase* value) {
        for (uint32_t at = Home(key);; at = (at + 1) & Mask()) {
            if (table[at].mpKey == nullptr) {
                return nullptr;
            }
            if (table[at].mpKey == key && table[at].mpValue == value) {
                return &table[at];
            }
        }
    }
    // The table must have a free slot.
    void Insert(Slot* table, const void* key, FunctionBase* value) {
        uint32_t at = Home(key);
        while (table[at].mpKey != nullptr) {
            at = (at + 1) & Mask();
        }
        table[at] = Slot{key, value};
    }
    // Frees slot and moves later members of its cluster back so that no probe meets a gap
    // before its key.
    void Erase(Slot* table, Slot* slot) {
        uint32_t hole = static_cast<uint32_t>(slot - table);
        for (uint32_t at = (hole + 1) & Mask(); table[at].mpKey != nullptr; at = (at + 1) & Mask()) {
            const uint32_t home = Home(table[at].mpKey);
            // The entry may fill the hole when the hole lies between its home and its slot.
            if (((at - home) & Mask()) >= ((at - hole) & Mask())) {
                table[hole] = table[at];
                hole = at;
            }
        }
        table[hole] = Slot{nullptr, nullptr};
    }

    void Add(FunctionBase* delegate, FunctionBase* predecessor) {
        Insert(Nodes(), delegate, predecessor);
        if (const void* object = delegate->GetObject()) {
            Insert(Objects(), object, delegate);
        }
        ++mCount;
    }

    FunctionBase* PredecessorOf(FunctionBase* delegate) {
        Slot* slot = Find(Nodes(), delegate);
        return slot != nullptr ? slot->mpValue : nullptr;
    }

    // Some delegate bound to object; null when none.
    FunctionBase* AnyOf(const void* object) {
        Slot* slot = Find(Objects(), object);
        return slot != nullptr ? slot->mpValue : nullptr;
    }
    // The number of delegates bound to object; *any is one of them (left as it was when none).
    uint32_t CountOf(const void* object, FunctionBase** any) {
        uint32_t count = 0;
        Slot* table = Objects();
        for (uint32_t at = Home(object); table[at].mpKey != nullptr; at = (at + 1) & Mask()) {
            if (table[at].mpKey == object) {
                *any = table[at].mpValue;
                ++count;
            }
        }
        return count;
    }

    static uint64_t MinCapacity(uint64_t count) { return count + count / 2 + 2; }
    static uint64_t BlockSize(uint32_t capacity) {
        return sizeof(CallbacksIndex) + 2ull * capacity * sizeof(Slot);
    }

    static constexpr uint32_t kMinCapacity = 64;

    // An empty index with room for count delegates; null when it cannot be allocated.
    static CallbacksIndex* Create(uint32_t count) {
        uint32_t capacity = kMinCapacity;
        while (capacity < MinCapacity(count)) {
            if (capacity >= (1u << 30)) {
                return nullptr;
            }
            capacity <<= 1;
        }
        return Allocate(capacity);
    }
    // An empty index of capacity slots per table (a power of two, kMinCapacity or more); null
    // when it cannot be allocated.
    static CallbacksIndex* Allocate(uint32_t capacity) {
        uint32_t shift = 64;
        for (uint32_t bits = capacity; bits > 1; bits >>= 1) {
            --shift;
        }
        void* block = StdAllocatorBase::AllocateArray(1, BlockSize(capacity), alignof(CallbacksIndex));
        if (block == nullptr) {
            return nullptr;
        }
        auto* index = new (block) CallbacksIndex{nullptr, 0, capacity, shift};
        Slot* slots = index->Nodes();
        for (uint64_t i = 0; i < 2ull * capacity; ++i) {
            slots[i] = Slot{nullptr, nullptr};
        }
        return index;
    }
    static void Destroy(CallbacksIndex* index) {
        if (index != nullptr) {
            StdAllocatorBase::DeallocateArray(index, alignof(CallbacksIndex));
        }
    }
    // source's entries in a new index of capacity slots per table (room for them all);
    // source is freed. Null when it cannot be allocated (source is left as it was).
    static CallbacksIndex* Rehash(CallbacksIndex* source, uint32_t capacity) {
        CallbacksIndex* copy = Allocate(capacity);
        if (copy == nullptr) {
            return nullptr;
        }
        copy->mpLast = source->mpLast;
        copy->mCount = source->mCount;
        for (uint32_t i = 0; i < source->mCapacity; ++i) {
            const Slot& node = source->Nodes()[i];
            if (node.mpKey != nullptr) {
                copy->Insert(copy->Nodes(), node.mpKey, node.mpValue);
            }
            const Slot& object = source->Objects()[i];
            if (object.mpKey != nullptr) {
                copy->Insert(copy->Objects(), object.mpKey, object.mpValue);
            }
        }
        Destroy(source);
        return copy;
    }
    // A copy of source with room for one more delegate than it holds: the same object when it
    // has that room, else one of twice the capacity (source is freed); null when none can be
    // allocated (source is left as it was).
    static CallbacksIndex* Reserve(CallbacksIndex* source) {
        if (MinCapacity(source->mCount + 1) <= source->mCapacity) {
            return source;
        }
        if (source->mCapacity >= (1u << 30)) {
            return nullptr;
        }
        return Rehash(source, source->mCapacity * 2);
    }
    // source, or a copy of half its capacity once it holds less than a quarter of what its
    // capacity is for (source is freed). Halving only that far under keeps a ring that grows
    // and shrinks by a few delegates from rehashing back and forth, and each halving is paid
    // for by the removals since the last. A copy that cannot be allocated leaves source.
    static CallbacksIndex* Trim(CallbacksIndex* source) {
        if (source->mCapacity <= kMinCapacity || MinCapacity(source->mCount) * 4 > source->mCapacity) {
            return source;
        }
        CallbacksIndex* halved = Rehash(source, source->mCapacity / 2);
        return halved != nullptr ? halved : source;
    }
};

// The state of one Call in progress: mpNext is the delegate the walk calls next, null when
// it has reached its end; mbAdded, a delegate was added to the ring since the walk began. The
// records of one thread form a stack, innermost first; nested Calls (of any ring) push and pop
// in order.
struct CallbacksWalk {
    const Callbacks* mpRing;
    FunctionBase* mpNext;
    CallbacksWalk* mpOuter;
    bool mbAdded;
};

namespace {

using Walk = CallbacksWalk;

constinit thread_local Walk* tInnermostWalk = nullptr;

// Pushes a walk record for the duration of one Call.
class WalkScope {
public:
    WalkScope(const Callbacks* ring, FunctionBase* first) : mWalk{ring, first, tInnermostWalk, false} {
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

CallbacksIndex* Callbacks::GetIndex() const {
    return (mRing & kIndexTag) != 0 ? reinterpret_cast<CallbacksIndex*>(mRing & ~kIndexTag) : nullptr;
}

FunctionBase* Callbacks::Last() const {
    if ((mRing & kIndexTag) != 0) {
        return reinterpret_cast<const CallbacksIndex*>(mRing & ~kIndexTag)->mpLast;
    }
    return reinterpret_cast<FunctionBase*>(mRing & ~(kLongWalkTag | kIndexFailedTag));
}

void Callbacks::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    FunctionBase* const last = Last();
    ENGINE_VALIDATE_CHECK((last == nullptr) == IsEmpty(), "the word of a ring without delegates is 0");
    if (last == nullptr) {
        return;
    }
    CallbacksIndex* index = GetIndex();
    // A ring that does not come back to its last delegate within this many steps is broken
    // (the index holds at most 2^30 slots, a plain ring no more delegates than memory allows).
    constexpr uint64_t kMaxSteps = uint64_t{1} << 32;
    uint64_t count = 0;
    FunctionBase* previous = last;
    FunctionBase* current = last->mpNext;
    for (;;) {
        ENGINE_VALIDATE_CHECK(current != nullptr, "a delegate of a ring is linked");
        ENGINE_VALIDATE_CHECK(++count < kMaxSteps, "the ring closes at its last delegate");
        if (index != nullptr) {
            ENGINE_VALIDATE_CHECK(index->PredecessorOf(current) == previous,
                                  "the index names each delegate's predecessor");
            if (const void* object = current->GetObject()) {
                ENGINE_VALIDATE_CHECK(index->FindPair(index->Objects(), object, current) != nullptr,
                                      "the index pairs each bound delegate with its object");
            }
        }
        if (current == last) {
            break;
        }
        previous = current;
        current = current->mpNext;
    }
    if (index != nullptr) {
        ENGINE_VALIDATE_CHECK(index->mCount == count && index->mCount > kIndexUntil,
                              "the index counts the ring, which is longer than kIndexUntil");
    }
}

void Callbacks::SetLast(FunctionBase* last) {
    if ((mRing & kIndexTag) != 0) {
        reinterpret_cast<CallbacksIndex*>(mRing & ~kIndexTag)->mpLast = last;
    } else {
        // A new last delegate is a change: a failed index may be tried again.
        mRing = reinterpret_cast<uintptr_t>(last) | (last != nullptr ? mRing & kLongWalkTag : 0);
    }
}

uint32_t Callbacks::GetIndexCapacity() const {
    const CallbacksIndex* index = GetIndex();
    return index != nullptr ? index->mCapacity : 0;
}

void Callbacks::BuildIndex(uint32_t count) {
    static_assert(alignof(FunctionBase) > (kIndexTag | kLongWalkTag | kIndexFailedTag) &&
                      alignof(CallbacksIndex) > kIndexTag,
                  "the ring word keeps its tags in the low bits of the pointers it holds");
    FunctionBase* last = Last();
    if (last == nullptr || GetIndex() != nullptr) {
        return;
    }
    CallbacksIndex* index = CallbacksIndex::Create(count);
    if (index == nullptr) {
        mRing |= kIndexFailedTag;
        return;
    }
    index->mpLast = last;
    FunctionBase* previous = last;
    FunctionBase* current = last->mpNext;
    for (;;) {
        index->Add(current, previous);
        if (current == last) {
            break;
        }
        previous = current;
        current = current->mpNext;
    }
    ENGINE_CHECK((reinterpret_cast<uintptr_t>(index) & kIndexTag) == 0,
                 "an index block leaves the tag bit free");
    mRing = reinterpret_cast<uintptr_t>(index) | kIndexTag;
}

void Callbacks::DropIndex() {
    CallbacksIndex* index = GetIndex();
    if (index == nullptr) {
        return;
    }
    mRing = reinterpret_cast<uintptr_t>(index->mpLast);
    CallbacksIndex::Destroy(index);
}

void Callbacks::TakeFrom(Callbacks& source) noexcept {
    mRing = source.mRing;
    source.mRing = 0;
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
    if (CallbacksIndex* index = GetIndex()) {
        // An index that cannot grow is dropped: the ring stays right, only slower.
        CallbacksIndex* reserved = CallbacksIndex::Reserve(index);
        if (reserved == nullptr) {
            DropIndex();
        } else {
            mRing = reinterpret_cast<uintptr_t>(reserved) | kIndexTag;
        }
    }
    FunctionBase* last = Last();
    if (last == nullptr) {
        added->mpNext = added;
    } else {
        added->mpNext = last->mpNext;
        last->mpNext = added;
    }
    if (CallbacksIndex* index = GetIndex()) {
        // The index exists only for rings that are not empty: the first delegate now follows
        // the added one.
        index->Find(index->Nodes(), added->mpNext)->mpValue = added;
        index->Add(added, last);
    }
    SetLast(added);
    for (Walk* walk = tInnermostWalk; walk != nullptr; walk = walk->mpOuter) {
        if (walk->mpRing == this) {
            walk->mbAdded = true;
        }
    }
    return true;
}

void Callbacks::Remove(FunctionBase* previous, FunctionBase* current) {
    FunctionBase* successor = current->mpNext;
    const bool wasLast = current == Last();
    if (successor == current) {
        DropIndex();
        mRing = 0;
    } else {
        previous->mpNext = successor;
        if (wasLast) {
            SetLast(previous);
        }
        if (GetIndex() == nullptr) {
            mRing &= ~kIndexFailedTag;
        }
        if (CallbacksIndex* index = GetIndex()) {
            index->Find(index->Nodes(), successor)->mpValue = previous;
            index->Erase(index->Nodes(), index->Find(index->Nodes(), current));
            if (const void* object = current->GetObject()) {
                if (CallbacksIndex::Slot* pair = index->FindPair(index->Objects(), object, current)) {
                    index->Erase(index->Objects(), pair);
                }
            }
            if (--index->mCount <= kIndexUntil) {
                DropIndex();
            } else {
                mRing = reinterpret_cast<uintptr_t>(CallbacksIndex::Trim(index)) | kIndexTag;
            }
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
    FunctionBase* last = Last();
    if (last == nullptr) {
        return false;
    }
    FunctionBase* previous = last;
    FunctionBase* current = last->mpNext;
    for (;;) {
        const bool wasLast = current == last;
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
    const FunctionBase* last = Last();
    if (last == nullptr) {
        return false;
    }
    const FunctionBase* current = last;
    do {
        if (current->Equals(&probe)) {
            return true;
        }
        current = current->mpNext;
    } while (current != last);
    return false;
}

uint32_t Callbacks::RemoveCallbacksForObject(const void* object) {
    if (object == nullptr || mRing == 0) {
        return 0;
    }
    uint32_t removed = 0;
    // With the index: the object's delegates one by one, each with its predecessor. Removing
    // may drop the index; the walk below takes the rest then.
    while (CallbacksIndex* index = GetIndex()) {
        FunctionBase* current = index->AnyOf(object);
        if (current == nullptr) {
            return removed;
        }
        Remove(index->PredecessorOf(current), current);
        ++removed;
    }
    FunctionBase* last = Last();
    if (last == nullptr) {
        return removed;
    }
    uint32_t walked = 0;
    uint32_t kept = 0;
    FunctionBase* previous = last;
    FunctionBase* current = last->mpNext;
    for (;;) {
        FunctionBase* successor = current->mpNext;
        const bool wasLast = current == Last();
        ++walked;
        if (current->GetObject() == object) {
            Remove(previous, current);
            ++removed;
        } else {
            previous = current;
            ++kept;
        }
        if (wasLast || mRing == 0) {
            break;
        }
        current = successor;
    }
    // A long ring that objects leave one after another (every object that follows it closing in
    // turn) would be walked whole by each: the second removal that found delegates after a walk
    // this long indexes it, so that the rest do not walk it again. The first only marks the ring;
    // a removal that found nothing (an object that never followed it) neither marks nor indexes.
    if (removed > 0 && walked > kIndexFrom && kept > kIndexUntil) {
        if ((mRing & kLongWalkTag) != 0) {
            BuildIndex(kept);
        } else {
            mRing |= kLongWalkTag;
        }
    }
    return removed;
}

uint32_t Callbacks::Call(void* value, const MetaClassDescription* description) {
    FunctionBase* last = Last();
    if (last == nullptr) {
        return 0;
    }
    WalkScope scope(this, last->mpNext);
    Walk& walk = scope.mWalk;
    uint32_t count = 0;
    // The ring is read only before a call, and through the walk: once a callback clears or
    // destroys it, the walk's mpNext is null and the loop ends without touching the ring again;
    // once a callback moves it, the walk names the object that holds it now (this object may
    // be gone).
    while (FunctionBase* current = walk.mpNext) {
        walk.mpNext = current == walk.mpRing->Last() ? nullptr : current->mpNext;
        current->CallTyped(value, description);
        ++count;
    }
    return count;
}

uint32_t Callbacks::CallAccepted(CallbacksWalk& walk, ObjectFilter accept, const void* context, void* value,
                                 const MetaClassDescription* description, uint32_t& skipped) {
    uint32_t count = 0;
    while (FunctionBase* current = walk.mpNext) {
        walk.mpNext = current == walk.mpRing->Last() ? nullptr : current->mpNext;
        if (accept != nullptr && accept(current->GetObject(), context)) {
            current->CallTyped(value, description);
            ++count;
        } else {
            ++skipped;
        }
    }
    return count;
}

uint32_t Callbacks::CallForObjects(ObjectFilter accept, const void* context, void* value,
                                   const MetaClassDescription* description, uint32_t* passedOver) {
    uint32_t count = 0;
    uint32_t skipped = 0;
    if (FunctionBase* last = Last()) {
        WalkScope scope(this, last->mpNext);
        count = CallAccepted(scope.mWalk, accept, context, value, description, skipped);
    }
    if (passedOver != nullptr) {
        *passedOver = skipped;
    }
    return count;
}

namespace {

bool IsObject(const void* object, const void* context) {
    return object == context;
}

} // namespace

uint32_t Callbacks::CallForObject(const void* object, void* value, const MetaClassDescription* description,
                                  uint32_t* passedOver) {
    FunctionBase* last = Last();
    if (last == nullptr) {
        if (passedOver != nullptr) {
            *passedOver = 0;
        }
        return 0;
    }
    // Every object of a long ring calling its own delegates in turn would walk the ring whole
    // each time: the second such call on a ring longer than kIndexFrom indexes it (as removals
    // by object do), after a look at no more than kIndexFrom + 1 delegates. One that could not
    // be built is not tried again until the ring changes.
    if (object != nullptr && GetIndex() == nullptr && (mRing & kIndexFailedTag) == 0) {
        uint32_t length = 1;
        const FunctionBase* current = last->mpNext;
        for (; current != last && length <= kIndexFrom; current = current->mpNext) {
            ++length;
        }
        if (length > kIndexFrom) {
            if ((mRing & kLongWalkTag) != 0) {
                // The count goes on from where the look stopped.
                for (; current != last; current = current->mpNext) {
                    ++length;
                }
                BuildIndex(length);
            } else {
                mRing |= kLongWalkTag;
            }
        }
    }
    uint32_t count = 0;
    uint32_t skipped = 0;
    FunctionBase* only = nullptr;
    CallbacksIndex* index = object != nullptr ? GetIndex() : nullptr;
    const uint32_t mine = index != nullptr ? index->CountOf(object, &only) : 0;
    if (index == nullptr || mine > 1) {
        // In ring order: the walk finds the object's delegates among the rest.
        WalkScope scope(this, last->mpNext);
        count = CallAccepted(scope.mWalk, &IsObject, object, value, description, skipped);
    } else {
        // The object's one delegate, or none: the others are passed over without a visit.
        skipped = index->mCount - mine;
        if (only != nullptr) {
            // The walk stands after the delegate. Only delegates added during its call can be
            // further ones of the object; the walk goes on over the rest of the ring then, as
            // Call would.
            WalkScope scope(this, only == last ? nullptr : only->mpNext);
            only->CallTyped(value, description);
            count = 1;
            if (scope.mWalk.mbAdded) {
                uint32_t walkedPast = 0;
                count += CallAccepted(scope.mWalk, &IsObject, object, value, description, walkedPast);
            }
        }
    }
    if (passedOver != nullptr) {
        *passedOver = skipped;
    }
    return count;
}

uint32_t Callbacks::GetNumCallbacks() const {
    if (const CallbacksIndex* index = GetIndex()) {
        return index->mCount;
    }
    const FunctionBase* last = Last();
    if (last == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    const FunctionBase* current = last;
    do {
        ++count;
        current = current->mpNext;
    } while (current != last);
    return count;
}

void Callbacks::Clear() {
    FunctionBase* last = Last();
    if (last == nullptr) {
        return;
    }
    // Detach the whole chain first, so that the ring is empty and no walk refers to it
    // while the delegates are deleted.
    DropIndex();
    FunctionBase* current = last->mpNext;
    last->mpNext = nullptr;
    mRing = 0;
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
