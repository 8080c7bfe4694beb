// DCArray<T>: the engine's reflected dynamic array, a contiguous growable run of elements of one
// type that derives from ContainerInterface, so scripts and the generic reflection code can
// count, read, insert, remove and replace its elements without knowing T.
//
// The work is done once, in the non-template DCArrayBase (DCArray.cpp): growth, shifting,
// truncation, assignment and every ContainerInterface operation reach the element type only
// through its ContainerElementOps table (ContainerElementPolicy.h). DCArray<T> adds typed
// access and its own description, nothing else.
//
// Invariants: 0 <= mSize <= mCapacity; mpStorage is null exactly when mCapacity is 0; slots
// 0 .. mSize-1 hold constructed elements, slots from mSize on hold none. Every operation keeps
// them, whatever its arguments: out-of-range indexes change nothing (but a removal past the end,
// which takes the last element), and a capacity change that
// cannot get storage leaves the array as it was and reports false.
//
// Growth: an insertion into a full array adds max(4, mCapacity) slots (0, 4, 8, 16, ...);
// elements move to new storage by relocation (move-construct, then destroy the old one), and
// insertion and removal shift elements by move assignment, so an element that owns something
// (a nested container's callback ring, a counted pointer) keeps it. Storage is one block from
// the engine heap aligned for T (category -1).
//
// Moving an array (construction or assignment) takes the source's storage, elements and
// callback ring; the source is left empty, without storage. Copying copies the elements only.
//
// Invalidation: any growth (insertion into a full array, AdjustCapacity, assignment from a
// larger array) moves every element; insertion and removal move the elements after the index.
// Pointers from GetElement / operator[] are valid until the next such change.
//
// Threads: none of its own; an array is used by one thread at a time.
#pragma once

#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/ContainerInterface.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class DCArrayBase : public ContainerInterface {
public:
    DCArrayBase(const DCArrayBase&) = delete;
    DCArrayBase& operator=(const DCArrayBase&) = delete;

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    const ContainerElementOps& GetElementOps() const { return *mpOps; }
    // The first slot; null when no storage is held.
    void* GetStorage() const { return mpStorage; }
    // The element at index; null when index is not in 0 .. mSize-1.
    void* GetElementAt(int32_t index) const;

    // Changes the capacity by delta (not to it). Kept = min(mSize, new capacity) elements are
    // relocated into the new storage in order, the rest destroyed. Delta 0 changes nothing and
    // succeeds; a new capacity of 0 frees the storage. False, with the array unchanged, when the
    // new capacity would be negative or above INT32_MAX or the storage cannot be had.
    bool AdjustCapacity(int32_t delta);
    // Makes room for count more elements than mSize in one allocation (capacity grows by the
    // shortfall only). False, unchanged, when storage cannot be had or count is negative.
    bool Reserve(int32_t count);
    // Makes room for one more element: a full array grows by max(minimumGrowth, mCapacity)
    // slots (to at most INT32_MAX) instead of the usual max(4, mCapacity), for arrays whose
    // owners grow them in larger steps. True when a slot is free afterwards; false, unchanged,
    // when storage cannot be had.
    bool GrowWhenFull(int32_t minimumGrowth);
    // Destroys the elements first .. mSize-1 in ascending order and sets mSize to first;
    // nothing when first >= mSize. A negative first counts as 0. Storage stays.
    void Truncate(int32_t first);
    // Appends the element type's default value (growing a full array by max(4, mCapacity)) and
    // returns it; null, with nothing changed, when storage cannot be had.
    void* AppendDefault();
    // Destroys the last element; nothing for an empty array.
    void PopBack();
    // Destroys every element and frees the storage (capacity 0).
    void Release();

    // Byte offsets of mSize and mCapacity in every DCArray (for its reflected members).
    static int64_t GetSizeOffset();
    static int64_t GetCapacityOffset();

    // --- ContainerInterface. ---
    MetaClassDescription* GetContainerDataClassDescription() override;
    int32_t GetNumberOfElements() override { return mSize; }
    String GetElementName(int32_t index) override;
    void* GetElement(int32_t index) override { return GetElementAt(index); }
    // Count elements: grows the capacity by count (when count > 0), default-constructs the
    // elements that come into use and destroys those beyond count. False (unchanged) for a
    // negative count or when storage cannot be had.
    bool Resize(int32_t count) override;
    // Truncate(0): the storage and the capacity stay; nobody is notified.
    void ClearElements() override;
    // Moves the later elements one place down and destroys the last. An index at or past the
    // last element removes the last; a negative one, or an empty array, changes nothing.
    bool RemoveElement(int32_t index) override;
    // Index in 0 .. mSize (mSize appends). A value that lives in this array is safe to insert.
    bool AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    // Index in 0 .. mSize-1; assigning an element to itself changes nothing.
    bool SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    // The invariants above (and that the storage block holds the capacity), then the ring.
    void Validate() const override;

protected:
    friend struct InvariantTestAccess<DCArrayBase>;

    explicit DCArrayBase(const ContainerElementOps& ops) noexcept : mpOps(&ops) {}
    // Destroys the elements and frees the storage; ContainerInterface then empties the ring.
    ~DCArrayBase() override;

    // The move: takes the source's storage, elements and callback ring; the source is left
    // empty with no storage.
    DCArrayBase(const ContainerElementOps& ops, DCArrayBase&& source) noexcept;
    // The copy: the source's size and capacity (an empty array when the storage cannot be had).
    void CopyConstructFrom(const DCArrayBase& source);
    // Move assignment: takes the source's storage, elements and ring (this array's delegates are
    // deleted), then destroys this array's old elements and frees their storage; the source is
    // left empty with no storage. The source may live inside one of the old elements. A move
    // into itself changes nothing. The script flag stays.
    void MoveAssignFrom(DCArrayBase& source) noexcept;
    // Assignment: the elements are replaced by copies of the source's; the storage is kept when
    // it holds the source's capacity, else replaced by storage of the source's capacity, which
    // is taken before anything is destroyed. False, with the array unchanged, when it cannot be
    // had. Self-assignment changes nothing. The ContainerInterface part keeps its ring and flag.
    bool AssignFrom(const DCArrayBase& source);
    // The unconstructed slot at mSize, after growing a full array; null (unchanged) when
    // storage cannot be had. The caller constructs the element there, then adds 1 to mSize.
    void* AppendSlot();

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    void* mpStorage = nullptr;

private:
    // New storage for capacity slots (null when it cannot be had); capacity > 0.
    void* AllocateStorage(int32_t capacity) const;
    static void FreeStorage(void* storage);
    char* SlotAt(int32_t index) const {
        return static_cast<char*>(mpStorage) + static_cast<std::size_t>(index) * mpOps->mSize;
    }
    // Grows a full array by max(4, mCapacity); false (unchanged) when that cannot be done.
    bool GrowForInsert() { return GrowWhenFull(4); }
    // The index of the live element that value points at, or -1 when it is not one of ours.
    int32_t IndexOfElement(const void* value) const;

    const ContainerElementOps* mpOps;
};

// Fills the description of a DCArray instantiation (flags, members, operations) and stores
// objectFunctions; the same for every element type. Defined with the reflected array types
// (ArrayDescriptions.cpp).
void DescribeDCArrayClass(MetaClassDescription& description, const MetaObjectFunctions& objectFunctions);

template <typename T>
class DCArray : public DCArrayBase {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    DCArray() noexcept : DCArrayBase(kContainerElementOps<T>) {}
    DCArray(const DCArray& source) : DCArrayBase(kContainerElementOps<T>) { CopyConstructFrom(source); }
    DCArray(DCArray&& source) noexcept : DCArrayBase(kContainerElementOps<T>, std::move(source)) {}
    DCArray& operator=(const DCArray& source) {
        AssignFrom(source);
        return *this;
    }
    DCArray& operator=(DCArray&& source) noexcept {
        MoveAssignFrom(source);
        return *this;
    }
    ~DCArray() override = default;

    T& operator[](int32_t index) { return Data()[index]; }
    const T& operator[](int32_t index) const { return Data()[index]; }
    // The element at index, or null when out of range.
    T* At(int32_t index) const { return static_cast<T*>(GetElementAt(index)); }

    T* Data() const { return static_cast<T*>(mpStorage); }
    T* begin() const { return Data(); }
    T* end() const { return Data() + mSize; }

    // Appends a copy / the moved value; returns the new element, or null (nothing changed)
    // when storage cannot be had. A value that lives in this array is safe to push.
    T* Push(const T& value) {
        if (mSize == mCapacity && Data() != nullptr && &value >= Data() && &value < Data() + mSize) {
            T copy(value);
            return Push(std::move(copy));
        }
        return Emplace(value);
    }
    T* Push(T&& value) {
        if (mSize == mCapacity && Data() != nullptr && &value >= Data() && &value < Data() + mSize) {
            T moved(std::move(value));
            return Push(std::move(moved));
        }
        return Emplace(std::move(value));
    }
    T* AppendDefault() { return static_cast<T*>(DCArrayBase::AppendDefault()); }

    MetaClassDescription* GetObjectMetaClassDescription() override {
        return GetMetaClassDescription<DCArray>();
    }
    void* GetMetaObjectPointer() override { return this; }

    // The description filler: everything but the object functions is the same for every T.
    static void DescribeMeta(MetaClassBuilder<DCArray>& meta) {
        static constexpr MetaObjectFunctions kObjectFunctions = [] {
            MetaObjectFunctions table = MetaObjectFunctionsFor<DCArray>::kTable;
            table.mpDelete = &VirtualObjectFunctions<DCArray>::VirtualObjectDelete;
            table.mpDestroy = &VirtualObjectFunctions<DCArray>::VirtualObjectDestroy;
            table.mpCastToConcreteObject = nullptr;
            return table;
        }();
        DescribeDCArrayClass(meta.GetDescription(), kObjectFunctions);
    }

private:
    template <typename Value>
    T* Emplace(Value&& value) {
        // The common case stays inline: room left, no growth.
        void* slot = mSize < mCapacity ? static_cast<void*>(Data() + mSize) : AppendSlot();
        if (slot == nullptr) {
            return nullptr;
        }
        T* element = ::new (slot) T(std::forward<Value>(value));
        ++mSize;
        return element;
    }
};

ENGINE_TEMPLATE_TYPE_NAME(DCArray);
