// Map<K,V,Less>: the engine's ordered map with unique keys, the one every reflected,
// serialized or scripted map is. The elements are pairs {const K, V} in ascending key order
// under Less (KeyOrdering.h), kept in a MapTree whose nodes come from the size-class pools;
// the ContainerInterface part lets scripts and reflection reach them by index in key order,
// by key, and through iterators.
//
// The work is done once, in the non-template MapBase (Map.cpp) over MapTree: every
// ContainerInterface slot reaches the key and value types only through a MapElementOps table
// (their ContainerElementPolicy tables and two small functions). Map<K,V,Less> adds the typed
// interface of the standard ordered map (find, insert, subscript, erase, iteration, and for
// String keys the lookup FindStringKey) with the comparison compiled inline, and its own
// description.
//
// Layout: MapTree is the first base and ContainerInterface the second, so the
// ContainerInterface part (with the virtual table) lies first in memory while the tree is
// built first and destroyed last: destruction releases the script object and the modified
// callbacks before any element goes.
//
// Copies and moves: a copy constructor copies the tree and starts without modified callbacks or
// script object; copy assignment replaces the tree and keeps the target's own callbacks. A move
// (construction or assignment) takes the source's tree and its callbacks with it (a
// move-assigned target's own are deleted), so a map relocated inside an array keeps them; the
// script flag stays with each object. None of them calls a callback. A move leaves the source
// empty and usable.
//
// ContainerInterface behaviour: the index of an entry is its position in key order (0 the
// smallest; index walks go from the nearer end). GetElementName gives the key's text (the key
// type's operation 23; empty where it has none), GetElement / GetKey a pointer into the entry
// or null out of range; a negative index designates the first entry for reads and SetElement,
// nothing for RemoveElement. SetElement with a key finds or inserts the key and assigns the
// value (the value type's default when the value pointer is null); without a key it assigns to
// the entry at the index, or does nothing past the end. AddElement is SetElement followed by one
// call of the modified callbacks: adding to a map is storing by key, and it notifies (so the
// notifying add calls them twice). The other slots call no callback; the notifying members of
// ContainerInterface call them once. Resize is refused (false).
//
// Errors: insertion at the count limit raises std::length_error "map/set too long"; a node
// that cannot be had raises std::bad_alloc. Either leaves the map as it was.
//
// Threads: none of its own; one thread uses a map at a time.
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
#include <tuple>
#include <type_traits>
#include <utility>

// What MapBase needs of a key and value type beyond the tree's table.
struct MapElementOps {
    const ContainerElementOps* mpKeyOps;
    const ContainerElementOps* mpValueOps;
    // The value of the element at element.
    void* (*mpValueOf)(void* element);
    // Constructs at element a copy of the key at key with a value-initialised value. When it
    // throws, nothing was constructed.
    void (*mpConstructWithKey)(void* element, const void* key);
    // False for maps whose element names are always empty (their keys have no text).
    bool mbNamesElements;
};

// Whether a Map<K,V> names its elements by their keys' text. The owner of a map whose keys
// have no meaningful text (addresses mapped to script objects) specialises it to false: its
// element names are then always empty, and no key text is asked for.
template <typename K, typename V>
inline constexpr bool kMapNamesElements = true;

class MapBase : public MapTree, public ContainerInterface {
public:
    const MapElementOps& GetElementOps() const { return *mpElementOps; }

    // The key and value of an element node.
    const void* KeyOf(const MapTreeNodeBase* node) const { return mpOps->mpKeyOf(ElementOf(node)); }
    void* ValueOf(const MapTreeNodeBase* node) const { return mpElementOps->mpValueOf(ElementOf(node)); }

    // The value of the entry whose key is equivalent to *key, after inserting a copy of the key
    // with a value-initialised value when there is none. key points to a K. Errors as insertion.
    void* FindOrInsert(const void* key);

    // --- ContainerInterface. ---
    MetaClassDescription* GetContainerDataClassDescription() override;
    int32_t GetNumberOfElements() override;
    String GetElementName(int32_t index) override;
    void* GetElement(int32_t index) override;
    // The state is a heap cell holding the current node (the head at the end).
    Iterator& CreateIterator(Iterator& out) override;
    void ResetIterator(Iterator& iterator) override;
    bool IteratorIsAtEnd(const Iterator& iterator) override;
    bool IteratorNext(Iterator& iterator) override;
    String GetIteratorElementName(const Iterator& iterator) override;
    void* GetIteratorElement(const Iterator& iterator) override;
    void* GetIteratorKey(const Iterator& iterator) override;
    bool IsKeyed() override { return true; }
    void* GetKey(int32_t index) override;
    MetaClassDescription* GetContainerKeyClassDescription() override;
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
    MapBase(const MapTreeOps& treeOps, const MapElementOps& elementOps)
        : MapTree(treeOps), mpElementOps(&elementOps) {}
    MapBase(const MapBase& source)
        : MapTree(source), ContainerInterface(), mpElementOps(source.mpElementOps) {}
    MapBase& operator=(const MapBase& source) {
        MapTree::operator=(source);
        return *this;
    }
    // The move takes the source's tree and callback ring (the source keeps its script flag).
    MapBase(MapBase&& source)
        : MapTree(std::move(source)), ContainerInterface(std::move(source)),
          mpElementOps(source.mpElementOps) {}
    // The target's delegates are deleted and the source's ring taken; the target keeps its
    // script flag.
    MapBase& operator=(MapBase&& source) noexcept {
        MapTree::operator=(std::move(source));
        ContainerInterface::operator=(std::move(source));
        return *this;
    }
    ~MapBase() override = default;

private:
    // The text of the key of an element node (empty when the map names no elements).
    String KeyText(const MapTreeNodeBase* node) const;
    // The node an iterator record stands at (the head when it holds no state).
    MapTreeNodeBase* IteratorNode(const Iterator& iterator) const;

    const MapElementOps* mpElementOps;
};

template <typename K, typename V, typename Less = std::less<K>>
class Map : public MapBase {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<const K, V>;
    using key_compare = Less;
    using size_type = uint64_t;
    using iterator = MapTreeIterator<value_type, false>;
    using const_iterator = MapTreeIterator<value_type, true>;
    using Node = MapTreeNode<value_type>;
    using TreeOps = MapTreeOpsFor<value_type, MapTreeMapKey, Less, StdAllocator<Node>>;

    Map() : MapBase(TreeOps::kOps, kElementOps) {}
    Map(const Map& source) = default;
    Map(Map&& source) = default;
    Map& operator=(const Map& source) = default;
    Map& operator=(Map&& source) noexcept = default;
    ~Map() override = default;

    iterator begin() { return iterator(GetFirst()); }
    iterator end() { return iterator(GetHead()); }
    const_iterator begin() const { return const_iterator(GetFirst()); }
    const_iterator end() const { return const_iterator(GetHead()); }
    size_type size() const { return GetCount(); }
    bool empty() const { return IsEmpty(); }

    iterator find(const K& key) { return iterator(MapTreeFind<value_type, MapTreeMapKey, Less>(*this, key)); }
    const_iterator find(const K& key) const {
        return const_iterator(MapTreeFind<value_type, MapTreeMapKey, Less>(*this, key));
    }
    iterator lower_bound(const K& key) {
        return iterator(MapTreeLowerBound<value_type, MapTreeMapKey, Less>(*this, key));
    }
    bool contains(const K& key) const { return find(key) != end(); }
    // The lookup of the maps keyed by String in byte order: the value stored under key, or null
    // when there is none. Never inserts. (A member template, so that maps of other keys never
    // instantiate it.)
    template <typename Key = K, typename = std::enable_if_t<std::is_same_v<Key, String> &&
                                                            std::is_same_v<Less, std::less<String>>>>
    V* FindStringKey(const String& key) {
        MapTreeNodeBase* node = MapTreeFind<value_type, MapTreeMapKey, Less>(*this, key);
        return node == GetHead() ? nullptr : &MapTree::ElementAs<value_type>(node).second;
    }
    template <typename Key = K, typename = std::enable_if_t<std::is_same_v<Key, String> &&
                                                            std::is_same_v<Less, std::less<String>>>>
    const V* FindStringKey(const String& key) const {
        MapTreeNodeBase* node = MapTreeFind<value_type, MapTreeMapKey, Less>(*this, key);
        return node == GetHead() ? nullptr : &MapTree::ElementAs<value_type>(node).second;
    }
    size_type count(const K& key) const { return contains(key) ? 1 : 0; }

    // Unique insertion: an entry with an equivalent key stays as it is, value included.
    std::pair<iterator, bool> insert(const value_type& element) {
        return Emplace(element.first, element.second);
    }
    std::pair<iterator, bool> insert(const K& key, const V& value) { return Emplace(key, value); }
    // Find-or-insert: an absent key gets a value-initialised value (never derived from the key).
    V& operator[](const K& key) { return Emplace(key).first->second; }

    iterator erase(const_iterator position) {
        MapTreeNodeBase* next = MapTree::Next(position.GetNode());
        Erase(position.GetNode());
        return iterator(next);
    }
    iterator erase(const_iterator first, const_iterator last) {
        return iterator(EraseRange(first.GetNode(), last.GetNode()));
    }
    size_type erase(const K& key) {
        MapTreeNodeBase* node = MapTreeFind<value_type, MapTreeMapKey, Less>(*this, key);
        if (node == GetHead()) {
            return 0;
        }
        Erase(node);
        return 1;
    }
    void clear() { Clear(); }

    MetaClassDescription* GetObjectMetaClassDescription() override { return GetMetaClassDescription<Map>(); }

    static void DescribeMeta(MetaClassBuilder<Map>& meta) {
        DescribeMapClass(meta.GetDescription(), MapObjectFunctions<Map>::kTable);
    }

private:
    template <typename... ValueArgs>
    std::pair<iterator, bool> Emplace(const K& key, ValueArgs&&... valueArgs) {
        const MapTree::Position position = MapTreeLocate<value_type, MapTreeMapKey, Less>(*this, key);
        if (position.mpFound != nullptr) {
            return {iterator(position.mpFound), false};
        }
        MapTreeNodeBase* node = TakeNode();
        try {
            ::new (ElementOf(node)) value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                               std::forward_as_tuple(std::forward<ValueArgs>(valueArgs)...));
        } catch (...) {
            ReturnNode(node);
            throw;
        }
        LinkNode(node, position.mpParent, position.mbLeft);
        return {iterator(node), true};
    }

    static void* ValueOfElement(void* element) { return &static_cast<value_type*>(element)->second; }
    static void ConstructWithKey(void* element, const void* key) {
        ::new (element) value_type(std::piecewise_construct,
                                   std::forward_as_tuple(*static_cast<const K*>(key)), std::tuple<>());
    }

    static constexpr MapElementOps kElementOps = {
        &kContainerElementOps<K>, &kContainerElementOps<V>, &ValueOfElement,
        &ConstructWithKey,        kMapNamesElements<K, V>,
    };
};

ENGINE_TEMPLATE_TYPE_NAME(Map);

// Reset by copying a fresh map over it, so it keeps its own modified callbacks.
template <typename K, typename V, typename Less>
struct ContainerResetsByCopy<Map<K, V, Less>> : std::true_type {};
