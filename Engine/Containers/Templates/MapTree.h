// MapTree: the ordered tree behind every Map and Set (and behind the bare trees other records
// hold): a red-black tree with a head node, written once over MapTreeNodeBase. Linking,
// rebalancing, unlinking, successor walks, index walks, copying and erasing are compiled here;
// the element type is reached only through a MapTreeOps table (size, copy, destroy, key order)
// and the typed search templates at the end of this header, which compile the comparison
// inline for the hot lookups.
//
// Node layout: links to the left child, the parent and the right child, a colour byte, an
// is-nil byte, then the element (MapTreeNode<Element>). A Set's element is its key; a Map's
// element is a pair {const key, value}.
//
// The head node is a node block of the same size and pool whose element is never constructed:
// black, is-nil set; its parent link is the root, its left link the smallest element node, its
// right link the largest (all three the head itself when the tree is empty). Child links of
// leaves point at the head.
//
// Invariants (checked by CheckInvariants): the red-black rules (the root is black, a red node
// has black children, every path from a node down to the head has the same number of black
// nodes); each child's parent link names its parent; keys strictly ascend in order under the
// tree's key order (no two equivalent keys); mCount is the number of element nodes; the head's
// left and right links are the extreme nodes. A MapTree always owns its head: from
// construction to destruction, through copy and move assignment.
//
// Memory: every node, head included, is one block from the size-class pool for the node size
// (StdAllocator with a count of 1, the pool found once per node type). A tree of n elements
// holds n + 1 blocks. A block that cannot be had raises std::bad_alloc; the tree is then as it
// was.
//
// Errors: inserting when the count equals (2^64 - 1) / node size raises std::length_error
// "map/set too long" before anything is allocated. An exception from an element copy leaves
// nothing half-built linked and every block taken goes back to its pool.
//
// Invalidation: insertion invalidates nothing; erasing invalidates only the erased node.
// Clear, copy assignment and move assignment invalidate every node.
//
// Threads: none of its own; one thread uses a tree at a time. The pools lock themselves, so
// trees owned by different threads may allocate and free at the same time.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

// The links of a tree node; the element follows in MapTreeNode<Element>.
struct MapTreeNodeBase {
    MapTreeNodeBase* mpLeft;
    MapTreeNodeBase* mpParent;
    MapTreeNodeBase* mpRight;
    uint8_t mColor;  // kMapTreeRed or kMapTreeBlack
    uint8_t mbIsNil; // 1 in the head only
};

inline constexpr uint8_t kMapTreeRed = 0;
inline constexpr uint8_t kMapTreeBlack = 1;

// A node holding an Element; the storage is constructed only in element nodes. Standard
// layout whatever Element is, so the links sit at the node's address.
template <typename Element>
struct MapTreeNode {
    MapTreeNodeBase mLinks;
    alignas(Element) unsigned char mElement[sizeof(Element)];
};

// The offset of the element in a node of Element.
template <typename Element>
inline constexpr std::size_t kMapTreeElementOffset = offsetof(MapTreeNode<Element>, mElement);

// What the compiled tree needs of one element type. One constant table per element type
// (MapTreeOpsFor<Element, Less>), shared by every tree of that type.
struct MapTreeOps {
    uint64_t mNodeSize;
    uint64_t mElementOffset;
    // One node block from the pool for the node size; null when none can be had.
    MapTreeNodeBase* (*mpAllocateNode)();
    // Returns a block of mpAllocateNode to its pool.
    void (*mpFreeNode)(MapTreeNodeBase* node);
    // Copy-constructs the element at destination from the element at source. When it throws,
    // nothing was constructed at destination.
    void (*mpCopyElement)(void* destination, const void* source);
    // Destroys the element at element.
    void (*mpDestroyElement)(void* element);
    // The key of the element at element.
    const void* (*mpKeyOf)(const void* element);
    // The tree's key order on two keys.
    bool (*mpKeyLess)(const void* left, const void* right);
};

class MapTree {
public:
    // Where a key is, or where it would be linked: the descent of unique insertion.
    struct Position {
        // The node with an equivalent key, or null when the key is absent.
        MapTreeNodeBase* mpFound = nullptr;
        // For an absent key: the node to link under and the side.
        MapTreeNodeBase* mpParent = nullptr;
        bool mbLeft = true;
    };

    // An empty tree: one head block from the pool (std::bad_alloc when none can be had).
    explicit MapTree(const MapTreeOps& ops);
    // A new head and a copy of source's tree with its shape and colours (no rebalancing).
    MapTree(const MapTree& source);
    // Takes source's nodes; source is left empty with a new head (std::bad_alloc, source
    // unchanged, when none can be had).
    MapTree(MapTree&& source);
    // Nothing when source is this tree; otherwise erases every node, then copies source's
    // tree. If an element copy throws, the tree is left empty and the exception continues.
    MapTree& operator=(const MapTree& source);
    // Nothing when source is this tree; otherwise erases every node and exchanges heads and
    // counts: this tree owns source's nodes and source is left empty with this tree's head.
    MapTree& operator=(MapTree&& source) noexcept;
    // Erases every node, then returns the head to its pool.
    ~MapTree();

    const MapTreeOps& GetOps() const { return *mpOps; }
    uint64_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    MapTreeNodeBase* GetHead() const { return mpHead; }
    MapTreeNodeBase* GetRoot() const { return mpHead->mpParent; }
    // The smallest element node; the head when empty.
    MapTreeNodeBase* GetFirst() const { return mpHead->mpLeft; }
    // The largest element node; the head when empty.
    MapTreeNodeBase* GetLast() const { return mpHead->mpRight; }
    // The largest count this tree can reach: (2^64 - 1) / node size.
    uint64_t GetMaxCount() const { return ~uint64_t{0} / mpOps->mNodeSize; }

    void* ElementOf(const MapTreeNodeBase* node) const {
        return const_cast<char*>(reinterpret_cast<const char*>(node)) + mpOps->mElementOffset;
    }
    template <typename Element>
    static Element& ElementAs(const MapTreeNodeBase* node) {
        return *std::launder(reinterpret_cast<Element*>(
            const_cast<char*>(reinterpret_cast<const char*>(node)) + kMapTreeElementOffset<Element>));
    }

    // In-order successor; the head after the largest node. From the head: the smallest node.
    static MapTreeNodeBase* Next(const MapTreeNodeBase* node) {
        if (node->mbIsNil != 0) {
            return node->mpLeft;
        }
        if (node->mpRight->mbIsNil == 0) {
            MapTreeNodeBase* next = node->mpRight;
            while (next->mpLeft->mbIsNil == 0) {
                next = next->mpLeft;
            }
            return next;
        }
        MapTreeNodeBase* parent = node->mpParent;
        while (parent->mbIsNil == 0 && node == parent->mpRight) {
            node = parent;
            parent = parent->mpParent;
        }
        return parent;
    }
    // In-order predecessor; from the head: the largest node (the head when empty). The
    // predecessor of the smallest node is the head.
    static MapTreeNodeBase* Prev(const MapTreeNodeBase* node) {
        if (node->mbIsNil != 0) {
            return node->mpRight;
        }
        if (node->mpLeft->mbIsNil == 0) {
            MapTreeNodeBase* prev = node->mpLeft;
            while (prev->mpRight->mbIsNil == 0) {
                prev = prev->mpRight;
            }
            return prev;
        }
        MapTreeNodeBase* parent = node->mpParent;
        while (parent->mbIsNil == 0 && node == parent->mpLeft) {
            node = parent;
            parent = parent->mpParent;
        }
        return parent;
    }

    // The node at an index in key order: index <= 0 is the smallest node; the head when the
    // index is at or past the count, or the tree is empty. Walks from the nearer end.
    MapTreeNodeBase* NodeAt(int64_t index) const;

    // The unique-insertion descent with the type-erased key order (key at the address given).
    Position Locate(const void* key) const;
    // The node with a key equivalent to key, or the head.
    MapTreeNodeBase* Find(const void* key) const;

    // --- Insertion in three steps: take a node, construct the element in it, link it. ---
    // A fresh node block. Raises std::length_error "map/set too long" at the count limit and
    // std::bad_alloc when no block can be had; the tree is unchanged either way.
    MapTreeNodeBase* TakeNode() const;
    // Gives back a node taken with TakeNode whose element was not (or no longer is) built.
    void ReturnNode(MapTreeNodeBase* node) const { mpOps->mpFreeNode(node); }
    // Links node (its element built) as a red leaf under parent on the given side (the place
    // Locate named), rebalances and counts it.
    void LinkNode(MapTreeNodeBase* node, MapTreeNodeBase* parent, bool left);
    // Inserts a copy of the element at element unless an equivalent key is present; returns
    // the node holding that key and whether it was inserted. Errors as TakeNode and the copy.
    std::pair<MapTreeNodeBase*, bool> InsertCopy(const void* element);

    // --- Erasing. ---
    // Unlinks node (an element node of this tree), rebalances, destroys its element and
    // returns it to its pool.
    void Erase(MapTreeNodeBase* node);
    // Erases [first, last) and returns last; a range from the smallest node to the head is
    // Clear.
    MapTreeNodeBase* EraseRange(MapTreeNodeBase* first, MapTreeNodeBase* last);
    // Erases every node and resets the head to the empty state.
    void Clear();

    // Walks the whole tree and checks every invariant of the header; false at the first broken
    // one. Linear; for tests and validation builds.
    bool CheckInvariants() const;
    // Validating builds: CheckInvariants as a check.
    void Validate() const {
        ENGINE_VALIDATE_CHECK(!kEngineValidate || CheckInvariants(),
                              "the tree keeps its invariants (CheckInvariants)");
    }

protected:
    const MapTreeOps* mpOps;
    MapTreeNodeBase* mpHead;
    uint64_t mCount = 0;

private:
    static MapTreeNodeBase* AllocateHead(const MapTreeOps& ops);
    void ResetHead();
    // Erases the subtree under node (not the head), elements and blocks; no relinking.
    void EraseSubtree(MapTreeNodeBase* node);
    // Copies source's tree into this empty tree; on an exception erases what was built, leaves
    // the tree empty and rethrows.
    void CopyTreeFrom(const MapTree& source);
    MapTreeNodeBase* CopySubtree(const MapTreeNodeBase* source, const MapTreeNodeBase* sourceHead,
                                 MapTreeNodeBase* parent);
    void RotateLeft(MapTreeNodeBase* node);
    void RotateRight(MapTreeNodeBase* node);
};

// --- Typed search: the same descent as MapTree::Locate with Less and the key type inline. ---
// KeyOf(element) gives the key of an element.
template <typename Element, typename KeyOf, typename Less, typename Key>
MapTree::Position MapTreeLocate(const MapTree& tree, const Key& key) {
    const Less less{};
    MapTreeNodeBase* head = tree.GetHead();
    MapTreeNodeBase* candidate = head;
    MapTreeNodeBase* parent = head;
    bool left = true;
    for (MapTreeNodeBase* node = head->mpParent; node->mbIsNil == 0;) {
        parent = node;
        if (less(KeyOf::Get(MapTree::ElementAs<Element>(node)), key)) {
            left = false;
            node = node->mpRight;
        } else {
            left = true;
            candidate = node;
            node = node->mpLeft;
        }
    }
    MapTree::Position position;
    if (candidate != head && !less(key, KeyOf::Get(MapTree::ElementAs<Element>(candidate)))) {
        position.mpFound = candidate;
    } else {
        position.mpParent = parent;
        position.mbLeft = left;
    }
    return position;
}

// The first node whose key does not order before key; the head when none.
template <typename Element, typename KeyOf, typename Less, typename Key>
MapTreeNodeBase* MapTreeLowerBound(const MapTree& tree, const Key& key) {
    const Less less{};
    MapTreeNodeBase* candidate = tree.GetHead();
    for (MapTreeNodeBase* node = candidate->mpParent; node->mbIsNil == 0;) {
        if (less(KeyOf::Get(MapTree::ElementAs<Element>(node)), key)) {
            node = node->mpRight;
        } else {
            candidate = node;
            node = node->mpLeft;
        }
    }
    return candidate;
}

// The node with a key equivalent to key; the head when none.
template <typename Element, typename KeyOf, typename Less, typename Key>
MapTreeNodeBase* MapTreeFind(const MapTree& tree, const Key& key) {
    MapTreeNodeBase* candidate = MapTreeLowerBound<Element, KeyOf, Less>(tree, key);
    if (candidate != tree.GetHead() && Less{}(key, KeyOf::Get(MapTree::ElementAs<Element>(candidate)))) {
        return tree.GetHead();
    }
    return candidate;
}

// A bidirectional iterator over the element nodes of a tree, in key order; the head is the
// end. Const iterators give const elements.
template <typename Element, bool kConst>
class MapTreeIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<kConst, const Element&, Element&>;
    using pointer = std::conditional_t<kConst, const Element*, Element*>;

    MapTreeIterator() = default;
    explicit MapTreeIterator(MapTreeNodeBase* node) : mpNode(node) {}
    // A mutable iterator converts to a const one.
    template <bool kOtherConst, typename = std::enable_if_t<kConst && !kOtherConst>>
    MapTreeIterator(const MapTreeIterator<Element, kOtherConst>& other) : mpNode(other.GetNode()) {}

    MapTreeNodeBase* GetNode() const { return mpNode; }
    reference operator*() const { return MapTree::ElementAs<Element>(mpNode); }
    pointer operator->() const { return &MapTree::ElementAs<Element>(mpNode); }
    MapTreeIterator& operator++() {
        mpNode = MapTree::Next(mpNode);
        return *this;
    }
    MapTreeIterator operator++(int) {
        MapTreeIterator before = *this;
        mpNode = MapTree::Next(mpNode);
        return before;
    }
    MapTreeIterator& operator--() {
        mpNode = MapTree::Prev(mpNode);
        return *this;
    }
    MapTreeIterator operator--(int) {
        MapTreeIterator before = *this;
        mpNode = MapTree::Prev(mpNode);
        return before;
    }
    template <bool kOtherConst>
    bool operator==(const MapTreeIterator<Element, kOtherConst>& other) const {
        return mpNode == other.GetNode();
    }

private:
    MapTreeNodeBase* mpNode = nullptr;
};

// The element of a Set is its key; the key of a Map element is its first member.
struct MapTreeSetKey {
    template <typename Element>
    static const Element& Get(const Element& element) {
        return element;
    }
};
struct MapTreeMapKey {
    template <typename Element>
    static const auto& Get(const Element& element) {
        return element.first;
    }
};

// The table of an element type, allocating nodes through Allocator (StdAllocator<Node>).
template <typename Element, typename KeyOf, typename Less, typename Allocator>
struct MapTreeOpsFor {
    using Node = MapTreeNode<Element>;
    using Key = std::remove_cvref_t<decltype(KeyOf::Get(std::declval<const Element&>()))>;

    // Null when memory is exhausted: the tree reports the failure itself.
    static MapTreeNodeBase* AllocateNode() {
        return reinterpret_cast<MapTreeNodeBase*>(Allocator::TryAllocate(1));
    }
    static void FreeNode(MapTreeNodeBase* node) {
        Allocator allocator;
        allocator.deallocate(reinterpret_cast<Node*>(node), 1);
    }
    static void CopyElement(void* destination, const void* source) {
        ::new (destination) Element(*static_cast<const Element*>(source));
    }
    static void DestroyElement(void* element) { static_cast<Element*>(element)->~Element(); }
    static const void* KeyOfElement(const void* element) {
        return &KeyOf::Get(*static_cast<const Element*>(element));
    }
    static bool KeyLess(const void* left, const void* right) {
        return Less{}(*static_cast<const Key*>(left), *static_cast<const Key*>(right));
    }

    static constexpr MapTreeOps kOps = {
        sizeof(Node),  kMapTreeElementOffset<Element>,
        &AllocateNode, &FreeNode,
        &CopyElement,  &DestroyElement,
        &KeyOfElement, &KeyLess,
    };
};
