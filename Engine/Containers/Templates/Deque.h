// Deque<T>: the engine's reflected double-ended queue. Engine code pushes and pops at both ends
// and reads by position; reflection reaches it through ContainerInterface as an append-only
// sequence: elements are read by index, appended at the back and removed by index, never
// replaced.
//
// The work is done once, in the non-template DequeBase (Deque.cpp), which reaches the element
// type only through its ContainerElementOps table. Storage is one ring buffer from the engine
// heap: mCount elements from slot mFront on, wrapping at mCapacity. Index 0 is the front.
//
// Invariants: 0 <= mCount <= mCapacity <= kMaxCount; mpStorage is null exactly when mCapacity
// is 0; mFront < mCapacity when mCapacity > 0; exactly the mCount slots from mFront (wrapping)
// hold constructed elements. Growth doubles the capacity (at least 8 slots) and relocates the
// elements by move into the new buffer in queue order; a growth that cannot get storage leaves
// the deque as it was. Growth past kMaxCount elements raises std::length_error("deque<T> too
// long") in the typed interface and fails quietly (false / null) through ContainerInterface
// and serialization.
//
// Index operations through ContainerInterface are checked: get and remove act only on an index
// in 0 .. count-1; add accepts 0 .. count and always appends at the back; set never changes
// anything. Iteration is the base's index iterator.
//
// Invalidation: growth moves every element; erasing moves the elements on the shorter side of
// the erased one. Growth relocates by move construction and erasing shifts by move assignment,
// so an element that owns something (a nested container's callback ring) keeps it.
//
// Moving a deque (construction or assignment) takes the source's storage, elements and
// callback ring; copying copies the elements only.
//
// Threads: none of its own; a deque is used by one thread at a time.
#pragma once

#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/ContainerInterface.h"

#include <cstdint>
#include <new>
#include <utility>

class DequeBase : public ContainerInterface {
public:
    // The largest element count (indexes stay within int32).
    static constexpr uint32_t kMaxCount = 0x7FFFFFFF;

    DequeBase(const DequeBase&) = delete;
    DequeBase& operator=(const DequeBase&) = delete;

    int32_t GetSize() const { return static_cast<int32_t>(mCount); }
    bool IsEmpty() const { return mCount == 0; }
    int32_t GetCapacity() const { return static_cast<int32_t>(mCapacity); }
    const ContainerElementOps& GetElementOps() const { return *mpOps; }
    // The element at index; null when index is not in 0 .. count-1.
    void* GetElementAt(int32_t index) const;

    // Appends a copy of *value (null: the default) at the back and returns it; a value that is
    // an element of this deque is safe. Null (nothing changed) when no storage can be had or
    // the deque is full.
    void* TryPushBack(const void* value);
    void* TryPushFront(const void* value);
    // Erases the element at index; the later elements keep their order. False when out of range.
    bool Erase(int32_t index);
    void PopFront();
    void PopBack();
    // Destroys every element; the storage stays.
    void EraseAll();
    // Appends a default element and returns it; null when it cannot be made.
    void* AppendDefault() { return TryPushBack(nullptr); }

    // --- ContainerInterface. ---
    MetaClassDescription* GetContainerDataClassDescription() override;
    int32_t GetNumberOfElements() override { return static_cast<int32_t>(mCount); }
    String GetElementName(int32_t index) override;
    // Through the interface every index of 0 or below reads the front (null when empty), as
    // reflection's walk of a deque has always read it.
    void* GetElement(int32_t index) override { return GetElementAt(index < 0 ? 0 : index); }
    bool RemoveElement(int32_t index) override { return Erase(index); }
    // Appends at the back whatever the index: a deque adds only there.
    bool AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    // A deque's elements are not replaced through the interface: false, nothing changes.
    bool SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    // The invariants above (and that the storage block holds the capacity), then the ring.
    void Validate() const override;

protected:
    explicit DequeBase(const ContainerElementOps& ops) noexcept : mpOps(&ops) {}
    // Destroys the elements and frees the storage; ContainerInterface then empties the ring.
    ~DequeBase() override;

    // The copy: the source's elements in order (an empty deque when no storage can be had).
    void CopyConstructFrom(const DequeBase& source);
    // The move: takes the source's storage and callback ring; the source is left empty.
    DequeBase(const ContainerElementOps& ops, DequeBase&& source) noexcept;
    // Replaces the elements by copies of the source's; the copies are made first, so a failure
    // (false) leaves the deque as it was. Self-assignment changes nothing.
    bool AssignFrom(const DequeBase& source);
    // Takes the source's storage and ring (this deque's delegates are deleted), then destroys
    // this deque's old elements; the source may live inside one of them. A move into itself
    // changes nothing; the script flag stays.
    void MoveAssignFrom(DequeBase& source) noexcept;
    // The unconstructed slot before the front / after the back, after growing a full deque;
    // null (unchanged) when that cannot be done. The caller constructs the element there and
    // then calls CommitFront / CommitBack.
    void* FrontSlot();
    void* BackSlot();
    void CommitFront() noexcept;
    void CommitBack() noexcept { ++mCount; }
    // Whether pointer lies inside this deque's storage.
    bool Holds(const void* pointer) const;
    // slot, unless it is null: then raises std::length_error("deque<T> too long") when the
    // deque is full and std::bad_alloc otherwise.
    void* Checked(void* slot) const;

private:
    friend struct InvariantTestAccess<DequeBase>;

    char* SlotAt(uint32_t position) const;
    // Takes the source's storage (this deque holds none); the source is left empty.
    void TakeStorage(DequeBase& source) noexcept;
    // Moves the elements into new, larger storage in queue order, leaving one free slot before
    // them (atFront) or after them; with construct, the new element is first made there from
    // value (null: the default), so value may be one of the old elements. mCount is not
    // changed. False (unchanged) when no storage can be had or the deque is full.
    bool Grow(bool atFront, bool construct, const void* value);

    const ContainerElementOps* mpOps;
    void* mpStorage = nullptr;
    uint32_t mCapacity = 0;
    uint32_t mFront = 0;
    uint32_t mCount = 0;
};

template <typename T>
class Deque : public DequeBase {
public:
    using value_type = T;

    Deque() noexcept : DequeBase(kContainerElementOps<T>) {}
    Deque(const Deque& source) : DequeBase(kContainerElementOps<T>) { CopyConstructFrom(source); }
    Deque(Deque&& source) noexcept : DequeBase(kContainerElementOps<T>, std::move(source)) {}
    Deque& operator=(const Deque& source) {
        AssignFrom(source);
        return *this;
    }
    Deque& operator=(Deque&& source) noexcept {
        MoveAssignFrom(source);
        return *this;
    }
    ~Deque() override = default;

    // The element at index (in 0 .. size-1).
    T& operator[](int32_t index) { return *static_cast<T*>(GetElementAt(index)); }
    const T& operator[](int32_t index) const { return *static_cast<const T*>(GetElementAt(index)); }
    // The element at index, or null when out of range.
    T* At(int32_t index) const { return static_cast<T*>(GetElementAt(index)); }
    // The first and last element; the deque must not be empty.
    T& Front() { return (*this)[0]; }
    T& Back() { return (*this)[GetSize() - 1]; }

    // Append / prepend; raise std::length_error("deque<T> too long") past the largest count and
    // std::bad_alloc without storage, changing nothing. A value that is an element of this
    // deque is safe.
    T& PushBack(const T& value) { return *static_cast<T*>(Checked(TryPushBack(&value))); }
    T& PushFront(const T& value) { return *static_cast<T*>(Checked(TryPushFront(&value))); }
    T& PushBack(T&& value) {
        if (Holds(&value)) {
            T moved(std::move(value));
            return PushBack(std::move(moved));
        }
        void* slot = Checked(BackSlot());
        T* element = ::new (slot) T(std::move(value));
        CommitBack();
        return *element;
    }
    T& PushFront(T&& value) {
        if (Holds(&value)) {
            T moved(std::move(value));
            return PushFront(std::move(moved));
        }
        void* slot = Checked(FrontSlot());
        T* element = ::new (slot) T(std::move(value));
        CommitFront();
        return *element;
    }
    // Removes every element without notifying anyone.
    void Clear() { EraseAll(); }

    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<Deque>();
    }
    void* GetMetaObjectPointer() override { return this; }

    static void DescribeMeta(MetaClassBuilder<Deque>& meta) {
        static constexpr MetaObjectFunctions kObjectFunctions = [] {
            MetaObjectFunctions table = MetaObjectFunctionsFor<Deque>::kTable;
            table.mpDelete = &VirtualObjectFunctions<Deque>::VirtualObjectDelete;
            table.mpDestroy = &VirtualObjectFunctions<Deque>::VirtualObjectDestroy;
            table.mpCastToConcreteObject = nullptr;
            return table;
        }();
        ListDescriptions::DescribeDeque(meta, kObjectFunctions);
    }
};

ENGINE_TEMPLATE_TYPE_NAME(Deque);
