/*
 * Carries out a map's lookups, insertions and indexed access once for all key and value types,
 * touching keys and values only through the function tables the typed map passes in. Calls by
 * index first turn the position into a tree node; calls by iterator read the node from a heap cell
 * held in the caller's record. In both cases the tree's head node stands for "no entry", so
 * results are compared with it before a key or value is touched.
 */
#include "Containers/Templates/Map.h"

#include "Meta/Reflection/MetaOperations.h"

#include <climits>

void* MapBase::FindOrInsert(const void* key) {
    const Position position = Locate(key);
    if (position.mpFound != nullptr) {
        return ValueOf(position.mpFound);
    }
    // The node is filled before it is linked. If copying the key throws, the tree has not changed
    // and only the unlinked node has to go back. The position found above stays valid because
    // nothing alters the tree in between.
    MapTreeNodeBase* node = TakeNode();
    try {
        mpElementOps->mpConstructWithKey(ElementOf(node), key);
    } catch (...) {
        ReturnNode(node);
        throw;
    }
    LinkNode(node, position.mpParent, position.mbLeft);
    return ValueOf(node);
}

MetaClassDescription* MapBase::GetContainerDataClassDescription() {
    return mpElementOps->mpValueOps->mpGetDescription();
}

int32_t MapBase::GetNumberOfElements() {
    // The count is 64-bit but the interface returns a signed 32-bit number, so 3,000,000,000
    // entries are reported as 2,147,483,647 rather than as a negative count.
    return GetCount() > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(GetCount());
}

String MapBase::KeyText(const MapTreeNodeBase* node) const {
    String text;
    if (!mpElementOps->mbNamesElements) {
        return text;
    }
    MetaClassDescription* keyDescription = mpElementOps->mpKeyOps->mpGetDescription();
    if (keyDescription == nullptr) {
        return text;
    }
    // The key type's own text form, else the default (which writes nothing). The result code
    // does not matter: a key without a text form is named by the empty String.
    if (MetaOperation toString = Meta::GetOperation(keyDescription, MetaOperation_ToString)) {
        toString(const_cast<void*>(KeyOf(node)), keyDescription, nullptr, &text);
    }
    return text;
}

String MapBase::GetElementName(int32_t index) {
    MapTreeNodeBase* node = NodeAt(index);
    return node == GetHead() ? String() : KeyText(node);
}

void* MapBase::GetElement(int32_t index) {
    MapTreeNodeBase* node = NodeAt(index);
    return node == GetHead() ? nullptr : ValueOf(node);
}

void* MapBase::GetKey(int32_t index) {
    MapTreeNodeBase* node = NodeAt(index);
    return node == GetHead() ? nullptr : const_cast<void*>(KeyOf(node));
}

MetaClassDescription* MapBase::GetContainerKeyClassDescription() {
    return mpElementOps->mpKeyOps->mpGetDescription();
}

namespace {

// Frees the cell alone, never the node it points to, which belongs to the tree. Its address also
// serves as the mark by which IteratorNode recognises a cell made here.
void FreeNodeCell(void* state) {
    delete static_cast<MapTreeNodeBase**>(state);
}

} // namespace

MapTreeNodeBase* MapBase::IteratorNode(const Iterator& iterator) const {
    // A record this map did not fill (no state, or another container's state) stands at the end.
    if (iterator.mpState == nullptr || iterator.mpFreeState != &FreeNodeCell) {
        return GetHead();
    }
    return *static_cast<MapTreeNodeBase**>(iterator.mpState);
}

ContainerInterface::Iterator& MapBase::CreateIterator(Iterator& out) {
    // Frees the state of an earlier walk before the pointer to it is overwritten, so a record can
    // be reused.
    out.Release();
    out.mpState = new MapTreeNodeBase*(GetFirst());
    out.mpFreeState = &FreeNodeCell;
    return out;
}

void MapBase::ResetIterator(Iterator& iterator) {
    CreateIterator(iterator);
}

bool MapBase::IteratorIsAtEnd(const Iterator& iterator) {
    return IteratorNode(iterator) == GetHead();
}

// Returns whether the iterator stands on an entry after the step. With keys 10 and 20, a new
// iterator is on 10; the first call moves to 20 and returns true, the second reaches the head and
// returns false, and later calls stay there.
bool MapBase::IteratorNext(Iterator& iterator) {
    MapTreeNodeBase* node = IteratorNode(iterator);
    if (node == GetHead()) {
        return false;
    }
    node = MapTree::Next(node);
    *static_cast<MapTreeNodeBase**>(iterator.mpState) = node;
    return node != GetHead();
}

String MapBase::GetIteratorElementName(const Iterator& iterator) {
    MapTreeNodeBase* node = IteratorNode(iterator);
    return node == GetHead() ? String() : KeyText(node);
}

void* MapBase::GetIteratorElement(const Iterator& iterator) {
    MapTreeNodeBase* node = IteratorNode(iterator);
    return node == GetHead() ? nullptr : ValueOf(node);
}

void* MapBase::GetIteratorKey(const Iterator& iterator) {
    MapTreeNodeBase* node = IteratorNode(iterator);
    return node == GetHead() ? nullptr : const_cast<void*>(KeyOf(node));
}

bool MapBase::RemoveElement(int32_t index) {
    // NodeAt takes a negative index as the first entry, so without this test removing -1 would
    // erase the smallest key.
    if (index < 0) {
        return false;
    }
    MapTreeNodeBase* node = NodeAt(index);
    if (node == GetHead()) {
        return false;
    }
    Erase(node);
    return true;
}

bool MapBase::AddElement(int32_t index, const void* key, const void* value,
                         MetaClassDescription* valueDescription) {
    // Adding to a map is storing by key, and it tells the ring itself.
    const bool stored = SetElement(index, key, value, valueDescription);
    // Runs even when nothing was stored, as with a null key and an index past the end.
    NotifyModified();
    return stored;
}

bool MapBase::SetElement(int32_t index, const void* key, const void* value, MetaClassDescription*) {
    void* target;
    // A key takes precedence and the index is then ignored: with keys 10 and 20, setting key 15 at
    // index 0 adds an entry that lands at index 1.
    if (key != nullptr) {
        target = FindOrInsert(key);
    } else {
        MapTreeNodeBase* node = NodeAt(index);
        if (node == GetHead()) {
            return false;
        }
        target = ValueOf(node);
    }
    const ContainerElementOps& valueOps = *mpElementOps->mpValueOps;
    if (value != nullptr) {
        valueOps.mpAssign(target, value);
    } else {
        valueOps.mpAssignDefault(target);
    }
    return true;
}
