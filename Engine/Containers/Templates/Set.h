// Set<T,Less>: the engine's ordered set with unique elements, the one every reflected,
// serialized or scripted set is. The elements are kept in ascending order under Less
// (KeyOrdering.h) in a MapTree whose nodes come from the size-class pools, and are never
// changed in place; the ContainerInterface part lets scripts and reflection reach them by index
// in that order.
//
// The work is done once, in the non-template SetBase (Set.cpp) over MapTree: every
// ContainerInterface slot reaches T only through its ContainerElementPolicy table. Set<T,Less>
// adds the typed interface of the standard ordered set with the comparison compiled inline,
// and its own description.
//
// Layout, copies and errors are those of Map (Map.h): the tree is the first base and the
// ContainerInterface part the second; a copy starts without modified callbacks or script
// object; assignment keeps the target's own; "map/set too long" at the count limit and
// std::bad_alloc when no node can be had, the set unchanged.
//
// ContainerInterface behaviour: unkeyed. GetElementName is the index as "%d" for any index;
// GetElement gives the element at the index (a negative index: the first), null past the end;
// iteration is the base's index iterator. AddElement inserts a copy of the value, or the
// default element when the value pointer is null, unless an equivalent element is present
// (index, key and description are ignored); SetElement never changes a set; RemoveElement
// erases the element at the index (nothing for a negative or past-the-end index). None of
// them calls the modified callbacks. Resize is refused (false).
//
// Threads: none of its own; one thread uses a set at a time.
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/ContainerInterface.h"
#include "Containers/Templates/KeyOrdering.h"
#include "Containers/Templates/MapTree.h"
#include "Core/Memory/StdAllocator.h"

#include <cstdint>
#include <functional>
#include <new>
#include <utility>

class SetBase : public MapTree, public ContainerInterface {
public:
    const ContainerElementOps& GetElementOps() const { return *mpElementOps; }

    // Inserts a copy of the element at element (a T), or the default element when element is
    // null, unless an equivalent one is present; returns its node and whether it was inserted.
    // Errors as insertion.
    std::pair<MapTreeNodeBase*, bool> InsertElement(const void* element);

    // --- ContainerInterface. ---
    MetaClassDescription* GetContainerDataClassDescription() override;
    int32_t GetNumberOfElements() override;
    String GetElementName(int32_t index) override;
    void* GetElement(int32_t index) override;
    bool RemoveElement(int32_t index) override;
    bool AddElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    bool SetElement(int32_t index, const void* key, const void* value,
                    MetaClassDescription* valueDescription) override;
    void* GetMetaObjectPointer() override { return this; }
    // The tree's invariants, then the ring.
    void Validate() const override {
        MapTree::Validate();
        ContainerInterface::Validate();
    }

protected:
    SetBase(const MapTreeOps& treeOps, const ContainerElementOps& elementOps)
        : MapTree(treeOps), mpElementOps(&elementOps) {}
    SetBase(const SetBase& source)
        : MapTree(source), ContainerInterface(), mpElementOps(source.mpElementOps) {}
    SetBase& operator=(const SetBase& source) {
        MapTree::operator=(source);
        return *this;
    }
    // The move takes the source's tree and callback ring (the source keeps its script flag).
    SetBase(SetBase&& source)
        : MapTree(std::move(source)), ContainerInterface(std::move(source)),
          mpElementOps(source.mpElementOps) {}
    // The target's delegates are deleted and the source's ring taken; the target keeps its
    // script flag.
    SetBase& operator=(SetBase&& source) noexcept {
        MapTree::operator=(std::move(source));
        ContainerInterface::operator=(std::move(source));
        return *this;
    }
    ~SetBase() override = default;

private:
    const ContainerElementOps* mpElementOps;
};

template <typename T, typename Less = std::less<T>>
class Set : public SetBase {
public:
    using key_type = T;
    using value_type = T;
    using key_compare = Less;
    using size_type = uint64_t;
    // Elements are keys: every iterator gives const elements.
    using iterator = MapTreeIterator<T, true>;
    using const_iterator = MapTreeIterator<T, true>;
    using Node = MapTreeNode<T>;
    using TreeOps = MapTreeOpsFor<T, MapTreeSetKey, Less, StdAllocator<Node>>;

    Set() : SetBase(TreeOps::kOps, kContainerElementOps<T>) {}
    Set(const Set& source) = default;
    Set(Set&& source) = default;
    Set& operator=(const Set& source) = default;
    Set& operator=(Set&& source) noexcept = default;
    ~Set() override = default;

    iterator begin() const { return iterator(GetFirst()); }
    iterator end() const { return iterator(GetHead()); }
    size_type size() const { return GetCount(); }
    bool empty() const { return IsEmpty(); }

    iterator find(const T& key) const { return iterator(MapTreeFind<T, MapTreeSetKey, Less>(*this, key)); }
    iterator lower_bound(const T& key) const {
        return iterator(MapTreeLowerBound<T, MapTreeSetKey, Less>(*this, key));
    }
    bool contains(const T& key) const { return find(key) != end(); }
    size_type count(const T& key) const { return contains(key) ? 1 : 0; }

    // Unique insertion: an equivalent element already present stays, and the result names it.
    std::pair<iterator, bool> insert(const T& element) {
        const MapTree::Position position = MapTreeLocate<T, MapTreeSetKey, Less>(*this, element);
        if (position.mpFound != nullptr) {
            return {iterator(position.mpFound), false};
        }
        MapTreeNodeBase* node = TakeNode();
        try {
            ::new (ElementOf(node)) T(element);
        } catch (...) {
            ReturnNode(node);
            throw;
        }
        LinkNode(node, position.mpParent, position.mbLeft);
        return {iterator(node), true};
    }

    iterator erase(const_iterator position) {
        MapTreeNodeBase* next = MapTree::Next(position.GetNode());
        Erase(position.GetNode());
        return iterator(next);
    }
    iterator erase(const_iterator first, const_iterator last) {
        return iterator(EraseRange(first.GetNode(), last.GetNode()));
    }
    size_type erase(const T& key) {
        MapTreeNodeBase* node = MapTreeFind<T, MapTreeSetKey, Less>(*this, key);
        if (node == GetHead()) {
            return 0;
        }
        Erase(node);
        return 1;
    }
    void clear() { Clear(); }

    MetaClassDescription* GetObjectMetaClassDescription() override { return GetMetaClassDescription<Set>(); }

    static void DescribeMeta(MetaClassBuilder<Set>& meta) {
        DescribeSetClass(meta.GetDescription(), MapObjectFunctions<Set>::kTable);
    }
};

ENGINE_TEMPLATE_TYPE_NAME(Set);

// Reset by copying a fresh set over it, so it keeps its own modified callbacks.
template <typename T, typename Less>
struct ContainerResetsByCopy<Set<T, Less>> : std::true_type {};
