// List<T>: the engine's reflected doubly linked list, an ordered sequence that grows and shrinks
// at any position without moving the other elements. It is an ordinary typed list for engine
// code and a ContainerInterface, so scripts, serialization and the generic reflection code
// reach every element by index without knowing T.
//
// The work is done once, in the non-template ListBase (List.cpp): linking, walking, node
// allocation, copying, the "list too long" limit and every ContainerInterface operation reach
// the element type only through its ListNodeType record (the node layout and the element's
// ContainerElementOps). List<T> adds typed access and its description, nothing else.
//
// Layout: a ring of nodes {next, prev, value} through a head node (the sentinel, whose value is
// never constructed): head.next is the first element and head.prev the last; in an empty list
// both point at the head. Every node, the head included, is one block of the size-class pool
// for the node size (StdAllocator), so lists whose nodes have the same size share a pool.
//
// Invariants: mCount is the number of nodes between the head and itself, and never exceeds
// the type's limit, UINT64_MAX / node size (0x0AAAAAAAAAAAAAAA for word-sized elements); an
// insertion at the limit raises std::length_error("list too long") before anything is
// allocated. The head is null only in a list that could not get one at construction or whose
// nodes were moved away; such a list is empty and takes a head on its first insertion.
//
// Index operations through ContainerInterface walk from the first node: a negative index
// addresses the first element, an index at or past the count the end. Get, set and remove act
// only on an element (at the end they give null or change nothing, and the head is never
// unlinked); add inserts before whatever the walk reached, so an index at or past the count
// appends and a negative one prepends. Setting an element assigns the
// new value in place, so the node stays. The iterator operations hold a node; removing the
// node an iterator is on moves the iterator to the next node, and destroying or assigning the
// list moves every iterator to the end, so an iterator never refers to a freed node.
//
// Invalidation of typed iterators: as for std::list, erasing an element invalidates only
// iterators to it; assignment invalidates all.
//
// Moving a list (construction or assignment) takes the source's nodes and callback ring;
// copying copies the elements only.
//
// Threads: none of its own; a list is used by one thread at a time. Node pools are thread-safe.
#pragma once

#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/ContainerInterface.h"
#include "Core/Memory/StdAllocator.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

// The links at the start of every node (and the whole of the head's used part).
struct ListNodeBase {
    ListNodeBase* mpNext = nullptr;
    ListNodeBase* mpPrev = nullptr;
};

// What the compiled list code knows of one element type: the node layout and the element's
// operations. One constant record per element type.
struct ListNodeType {
    const ContainerElementOps* mpElementOps;
    uint32_t mValueOffset; // bytes from the node's start to its value
    uint32_t mNodeSize;
    uint64_t mMaxCount; // UINT64_MAX / mNodeSize
    // One node block from the pool for the node size; null when none can be had.
    void* (*mpAllocateNode)();
    void (*mpFreeNode)(void* node);
};

struct ListIteratorCell;

class ListBase : public ContainerInterface {
public:
    ListBase(const ListBase&) = delete;
    ListBase& operator=(const ListBase&) = delete;

    uint64_t GetSize() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    // The largest element count of this list's element type.
    uint64_t GetMaxSize() const { return mpType->mMaxCount; }
    const ListNodeType& GetNodeType() const { return *mpType; }
    // The sentinel; null only in a headless (empty) list.
    ListNodeBase* GetHead() const { return mpHead; }
    // The first node; the head (or null when headless) for an empty list.
    ListNodeBase* GetFirstNode() const { return mpHead != nullptr ? mpHead->mpNext : nullptr; }
    void* ValueOf(ListNodeBase* node) const { return reinterpret_cast<char*>(node) + mpType->mValueOffset; }
    // The node of the element at index (the first for a negative index); null when index is at
    // or past the count.
    ListNodeBase* NodeAt(int32_t index) const;

    // Inserts a copy of *value (null: the element type's default) before position (the head
    // appends); returns the new node. Raises std::length_error("list too long") at the limit
    // and std::bad_alloc when no node can be had; the list is then unchanged, as it is when the
    // element's copy raises.
    ListNodeBase* InsertBefore(ListNodeBase* position, const void* value);
    // As InsertBefore, but null (nothing changed) instead of the two errors.
    ListNodeBase* TryInsertBefore(ListNodeBase* position, const void* value);
    // Unlinks node (an element, never the head), releases its element, frees it and returns
    // the node that followed it. Iterators on node move to that follower.
    ListNodeBase* Erase(ListNodeBase* node) noexcept;
    // Releases every element; the head stays. Iterators move to the end.
    void EraseAll() noexcept;
    // Appends a default element and returns its value; null (nothing changed) at the limit or
    // without a node.
    void* AppendDefault();

    // --- ContainerInterface. ---
    MetaClassDescription* GetContainerDataClassDescription() override;
    // The count's low 32 bits.
    int32_t GetNumberOfElements() override { return static_cast<int32_t>(static_cast<uint32_t>(mCount)); }
    String GetElementName(int32_t index) override;
    void* GetElement(int32_t index) override;
    // Node iterators: the state is a cell holding the current node (the first node, or the
    // head of an empty list), known to the list so that removals can move it.
    Iterator& CreateIterator(Iterator& out) override;
    void ResetIterator(Iterator& iterator) override;
    bool IteratorIsAtEnd(const Iterator& iterator) override;
    bool IteratorNext(Iterator& iterator) override;
    // The position of the current node counted from the first ("%d"); the count at the end.
    String GetIteratorElementName(const Iterator& iterator) override;
    void* GetIteratorElement(const Iterator& iterator) override;
    void* GetIteratorKey(const Iterator& iterator) override;
    bool RemoveElement(int32_t index) override;
    bool AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    bool SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    // Walks the nodes: the links agree both ways, the count is the number of nodes and within
    // the limit, a headless list is empty, and every live iterator is on a node of this list
    // (or its head); then the ring.
    void Validate() const override;

protected:
    // Takes the head from the pool (headless when none can be had).
    explicit ListBase(const ListNodeType& type) noexcept;
    // Releases every element, frees every node and the head, and detaches the iterators;
    // ContainerInterface then empties the ring.
    ~ListBase() override;

    // Copies the source's elements in order into this (empty, new) list. When a node or an
    // element copy fails, the nodes made so far are released and the error passes on.
    void CopyConstructFrom(const ListBase& source);
    // The move: takes the source's nodes, head, iterators and callback ring; the source is
    // left headless and empty.
    ListBase(const ListNodeType& type, ListBase&& source) noexcept;
    // Replaces the elements by copies of the source's: the copies are made first, so a failure
    // leaves the list as it was. Self-assignment changes nothing. The ring and script flag stay.
    void AssignFrom(const ListBase& source);
    // Releases this list's elements and takes the source's, and the source's callback ring
    // (this list's delegates are deleted; the script flag stays). Self: nothing.
    void MoveAssignFrom(ListBase& source) noexcept;

    // A fresh node for an insertion: at the limit std::length_error, without storage
    // std::bad_alloc (throwing), or null (not throwing). Makes sure the list has a head first.
    ListNodeBase* AllocateNode(bool throwing);
    void FreeNode(ListNodeBase* node) const noexcept { mpType->mpFreeNode(node); }
    // Links an allocated node whose value is constructed before position (null: the head).
    void LinkBefore(ListNodeBase* node, ListNodeBase* position) noexcept;

private:
    friend struct ListIteratorCell;
    friend class ListTestAccess;

    bool EnsureHead() noexcept;
    // Frees every node but the head (elements released); count 0; iterators to the head.
    void ReleaseNodes() noexcept;
    // Moves the iterators of the list onto node (null: detaches them from the list).
    void MoveIteratorsTo(ListNodeBase* node) noexcept;
    void TakeIterators(ListBase& source) noexcept;

    const ListNodeType* mpType;
    ListNodeBase* mpHead = nullptr;
    uint64_t mCount = 0;
    // The live iterator cells on this list, so that removals can move them.
    ListIteratorCell* mpIterators = nullptr;
};

namespace ListDetail {

constexpr uint64_t RoundUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Raw node storage of one size and alignment; element types with equal nodes share it, its
// allocation functions and its pool.
template <std::size_t Size, std::size_t Alignment>
struct NodeBlock {
    alignas(Alignment) unsigned char mBytes[Size];

    static void* Allocate() { return StdAllocator<NodeBlock>::TryAllocate(1); }
    static void Free(void* node) { StdAllocator<NodeBlock>().deallocate(static_cast<NodeBlock*>(node), 1); }
};

template <typename T>
struct NodeLayout {
    static constexpr uint64_t kAlignment = alignof(T) > alignof(ListNodeBase) ? alignof(T)
                                                                              : alignof(ListNodeBase);
    static constexpr uint64_t kValueOffset = RoundUp(sizeof(ListNodeBase), alignof(T));
    static constexpr uint64_t kNodeSize = RoundUp(kValueOffset + sizeof(T), kAlignment);
    using Block = NodeBlock<kNodeSize, kAlignment>;
};

} // namespace ListDetail

template <typename T>
inline constexpr ListNodeType kListNodeType = {
    &kContainerElementOps<T>,
    static_cast<uint32_t>(ListDetail::NodeLayout<T>::kValueOffset),
    static_cast<uint32_t>(ListDetail::NodeLayout<T>::kNodeSize),
    UINT64_MAX / ListDetail::NodeLayout<T>::kNodeSize,
    &ListDetail::NodeLayout<T>::Block::Allocate,
    &ListDetail::NodeLayout<T>::Block::Free,
};

template <typename T>
class List : public ListBase {
public:
    using value_type = T;

    // A bidirectional iterator over the nodes; end() is the head.
    template <typename Value>
    class BasicIterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        BasicIterator() = default;
        explicit BasicIterator(ListNodeBase* node) : mpNode(node) {}
        // A mutable iterator converts to a constant one.
        template <typename Other>
        requires(std::is_const_v<Value>&& std::is_same_v<Other, std::remove_const_t<Value>>)
            BasicIterator(const BasicIterator<Other>& other)
            : mpNode(other.GetNode()) {}

        Value& operator*() const { return *ValuePointer(); }
        Value* operator->() const { return ValuePointer(); }
        BasicIterator& operator++() {
            mpNode = mpNode->mpNext;
            return *this;
        }
        BasicIterator operator++(int) {
            BasicIterator old = *this;
            mpNode = mpNode->mpNext;
            return old;
        }
        BasicIterator& operator--() {
            mpNode = mpNode->mpPrev;
            return *this;
        }
        BasicIterator operator--(int) {
            BasicIterator old = *this;
            mpNode = mpNode->mpPrev;
            return old;
        }
        bool operator==(const BasicIterator& other) const { return mpNode == other.mpNode; }

        ListNodeBase* GetNode() const { return mpNode; }

    private:
        Value* ValuePointer() const {
            return std::launder(reinterpret_cast<Value*>(reinterpret_cast<char*>(mpNode) +
                                                         ListDetail::NodeLayout<T>::kValueOffset));
        }

        ListNodeBase* mpNode = nullptr;
    };
    using iterator = BasicIterator<T>;
    using const_iterator = BasicIterator<const T>;

    List() noexcept : ListBase(kListNodeType<T>) {}
    List(const List& source) : ListBase(kListNodeType<T>) { CopyConstructFrom(source); }
    List(List&& source) noexcept : ListBase(kListNodeType<T>, std::move(source)) {}
    List& operator=(const List& source) {
        AssignFrom(source);
        return *this;
    }
    List& operator=(List&& source) noexcept {
        MoveAssignFrom(source);
        return *this;
    }
    ~List() override = default;

    iterator begin() { return iterator(GetFirstNode()); }
    iterator end() { return iterator(GetHead()); }
    const_iterator begin() const { return const_iterator(GetFirstNode()); }
    const_iterator end() const { return const_iterator(GetHead()); }

    // The first and last element; the list must not be empty.
    T& Front() { return *begin(); }
    T& Back() { return *--end(); }

    // Inserts before position (end() appends) and returns the new element's iterator; raises
    // "list too long" at the limit and std::bad_alloc without a node, changing nothing. A value
    // that lives in this list is safe to insert.
    iterator InsertBefore(const_iterator position, const T& value) {
        return iterator(ListBase::InsertBefore(position.GetNode(), &value));
    }
    iterator InsertBefore(const_iterator position, T&& value) {
        ListNodeBase* node = AllocateNode(true);
        try {
            ::new (ValueOf(node)) T(std::move(value));
        } catch (...) {
            FreeNode(node);
            throw;
        }
        LinkBefore(node, position.GetNode());
        return iterator(node);
    }
    T& PushBack(const T& value) { return *InsertBefore(end(), value); }
    T& PushBack(T&& value) { return *InsertBefore(end(), std::move(value)); }
    T& PushFront(const T& value) { return *InsertBefore(begin(), value); }
    T& PushFront(T&& value) { return *InsertBefore(begin(), std::move(value)); }

    // Removes the element at position (not end()); returns the iterator after it.
    iterator Erase(const_iterator position) { return iterator(ListBase::Erase(position.GetNode())); }
    // Remove the first / last element; nothing for an empty list.
    void PopFront() {
        if (!IsEmpty()) {
            ListBase::Erase(GetFirstNode());
        }
    }
    void PopBack() {
        if (!IsEmpty()) {
            ListBase::Erase(GetHead()->mpPrev);
        }
    }
    // Removes every element without notifying anyone.
    void Clear() { EraseAll(); }

    MetaClassDescription* GetObjectMetaClassDescription() override { return GetMetaClassDescription<List>(); }
    void* GetMetaObjectPointer() override { return this; }

    // The description filler: the list family's members and operations, T's object functions.
    static void DescribeMeta(MetaClassBuilder<List>& meta) {
        static constexpr MetaObjectFunctions kObjectFunctions = [] {
            MetaObjectFunctions table = MetaObjectFunctionsFor<List>::kTable;
            table.mpDelete = &VirtualObjectFunctions<List>::VirtualObjectDelete;
            table.mpDestroy = &VirtualObjectFunctions<List>::VirtualObjectDestroy;
            table.mpCastToConcreteObject = nullptr;
            return table;
        }();
        ListDescriptions::DescribeList(meta, kObjectFunctions);
    }
};

ENGINE_TEMPLATE_TYPE_NAME(List);

// Reset by copying a fresh list over it, so it keeps its own modified callbacks.
template <typename T>
struct ContainerResetsByCopy<List<T>> : std::true_type {};
