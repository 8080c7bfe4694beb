/*
 * Implements the set's untyped operations, building, destroying and comparing elements only
 * through two operation tables, so the same code serves every element type. Indexes are positions
 * in the tree's ascending order, so inserting or removing an element shifts the index of those
 * after it.
 */
#include "Containers/Templates/Set.h"

#include <climits>

std::pair<MapTreeNodeBase*, bool> SetBase::InsertElement(const void* element) {
    if (element != nullptr) {
        return InsertCopy(element);
    }
    // The default element is built in a fresh node and looked up from there; it is dropped
    // when an equivalent one is present.
    MapTreeNodeBase* node = TakeNode();
    void* built = ElementOf(node);
    try {
        mpElementOps->mpConstructDefault(built, 1);
    } catch (...) {
        // No element was built, so the node goes back without a destroy call.
        ReturnNode(node);
        throw;
    }
    const Position position = Locate(mpOps->mpKeyOf(built));
    if (position.mpFound != nullptr) {
        mpElementOps->mpDestroy(built, 1);
        ReturnNode(node);
        return {position.mpFound, false};
    }
    LinkNode(node, position.mpParent, position.mbLeft);
    return {node, true};
}

MetaClassDescription* SetBase::GetContainerDataClassDescription() {
    return mpElementOps->mpGetDescription();
}

int32_t SetBase::GetNumberOfElements() {
    // The tree counts in 64 bits; a count beyond INT32_MAX is reported as INT32_MAX rather than
    // wrapping to a negative number.
    return GetCount() > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(GetCount());
}

String SetBase::GetElementName(int32_t index) {
    return String(index);
}

void* SetBase::GetElement(int32_t index) {
    MapTreeNodeBase* node = NodeAt(index);
    return node == GetHead() ? nullptr : ElementOf(node);
}

bool SetBase::RemoveElement(int32_t index) {
    // NodeAt takes a negative index as the first element, which would then be erased.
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

bool SetBase::AddElement(int32_t, const void*, const void* value, MetaClassDescription*) {
    return InsertElement(value).second;
}

bool SetBase::SetElement(int32_t, const void*, const void*, MetaClassDescription*) {
    return false;
}
