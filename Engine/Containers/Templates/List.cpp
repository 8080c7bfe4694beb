// ListBase: linking, walking, node allocation, copies and the ContainerInterface operations of
// every List<T>, compiled once.
#include "Containers/Templates/List.h"

#include <new>
#include <stdexcept>
#include <utility>

// The state of one ContainerInterface iterator on a list: the node it is on, and its links in
// the list's chain of live cells (mpList null once the list is gone).
struct ListIteratorCell {
    ListNodeBase* mpNode = nullptr;
    ListBase* mpList = nullptr;
    ListIteratorCell* mpNextCell = nullptr;
    ListIteratorCell* mpPrevCell = nullptr;

    static ListIteratorCell* Create(ListBase& list) {
        void* block = StdAllocator<ListIteratorCell>::TryAllocate(1);
        if (block == nullptr) {
            return nullptr;
        }
        ListIteratorCell* cell = ::new (block) ListIteratorCell;
        cell->mpNode = list.GetFirstNode();
        cell->mpList = &list;
        cell->mpNextCell = list.mpIterators;
        if (list.mpIterators != nullptr) {
            list.mpIterators->mpPrevCell = cell;
        }
        list.mpIterators = cell;
        return cell;
    }

    // The iterator record's release function.
    static void Free(void* state) {
        ListIteratorCell* cell = static_cast<ListIteratorCell*>(state);
        if (cell->mpList != nullptr) {
            if (cell->mpPrevCell != nullptr) {
                cell->mpPrevCell->mpNextCell = cell->mpNextCell;
            } else {
                cell->mpList->mpIterators = cell->mpNextCell;
            }
            if (cell->mpNextCell != nullptr) {
                cell->mpNextCell->mpPrevCell = cell->mpPrevCell;
            }
        }
        cell->~ListIteratorCell();
        StdAllocator<ListIteratorCell>().deallocate(cell, 1);
    }
};

namespace {

ListIteratorCell* CellOf(const ContainerInterface::Iterator& iterator) {
    return iterator.mpFreeState == &ListIteratorCell::Free ? static_cast<ListIteratorCell*>(iterator.mpState)
                                                           : nullptr;
}

} // namespace

ListBase::ListBase(const ListNodeType& type) noexcept : mpType(&type) {
    EnsureHead();
}

ListBase::~ListBase() {
    ReleaseNodes();
    MoveIteratorsTo(nullptr);
    if (mpHead != nullptr) {
        FreeNode(mpHead);
        mpHead = nullptr;
    }
}

bool ListBase::EnsureHead() noexcept {
    if (mpHead != nullptr) {
        return true;
    }
    void* block = mpType->mpAllocateNode();
    if (block == nullptr) {
        return false;
    }
    mpHead = ::new (block) ListNodeBase;
    mpHead->mpNext = mpHead;
    mpHead->mpPrev = mpHead;
    return true;
}

ListNodeBase* ListBase::NodeAt(int32_t index) const {
    if (static_cast<int64_t>(index) >= static_cast<int64_t>(mCount) || mCount == 0) {
        return nullptr;
    }
    ListNodeBase* node = mpHead->mpNext;
    for (int32_t step = 0; step < index; ++step) {
        node = node->mpNext;
    }
    return node;
}

ListNodeBase* ListBase::AllocateNode(bool throwing) {
    if (mCount >= mpType->mMaxCount) {
        if (throwing) {
            throw std::length_error("list too long");
        }
        return nullptr;
    }
    void* block = EnsureHead() ? mpType->mpAllocateNode() : nullptr;
    if (block == nullptr) {
        if (throwing) {
            throw std::bad_alloc();
        }
        return nullptr;
    }
    return ::new (block) ListNodeBase;
}

void ListBase::LinkBefore(ListNodeBase* node, ListNodeBase* position) noexcept {
    if (position == nullptr) {
        position = mpHead;
    }
    node->mpNext = position;
    node->mpPrev = position->mpPrev;
    position->mpPrev->mpNext = node;
    position->mpPrev = node;
    ++mCount;
}

namespace {

// Makes the value of a fresh node: a copy of *value, or the default when value is null. The
// source may be an element of the same list; it stays alive throughout.
void ConstructListValue(const ContainerElementOps& ops, void* slot, const void* value) {
    if (value != nullptr) {
        ops.mpCopyConstruct(slot, value, 1);
    } else {
        ops.mpConstructDefault(slot, 1);
    }
}

} // namespace

ListNodeBase* ListBase::InsertBefore(ListNodeBase* position, const void* value) {
    ListNodeBase* node = AllocateNode(true);
    try {
        ConstructListValue(*mpType->mpElementOps, ValueOf(node), value);
    } catch (...) {
        FreeNode(node);
        throw;
    }
    LinkBefore(node, position);
    return node;
}

ListNodeBase* ListBase::TryInsertBefore(ListNodeBase* position, const void* value) {
    ListNodeBase* node = AllocateNode(false);
    if (node == nullptr) {
        return nullptr;
    }
    try {
        ConstructListValue(*mpType->mpElementOps, ValueOf(node), value);
    } catch (...) {
        FreeNode(node);
        throw;
    }
    LinkBefore(node, position);
    return node;
}

ListNodeBase* ListBase::Erase(ListNodeBase* node) noexcept {
    if (node == nullptr || node == mpHead) {
        return node; // the head is never unlinked
    }
    ListNodeBase* next = node->mpNext;
    node->mpPrev->mpNext = next;
    next->mpPrev = node->mpPrev;
    --mCount;
    for (ListIteratorCell* cell = mpIterators; cell != nullptr; cell = cell->mpNextCell) {
        if (cell->mpNode == node) {
            cell->mpNode = next;
        }
    }
    // Unlinked first: an element whose destruction reaches this list sees it consistent.
    mpType->mpElementOps->mpDestroy(ValueOf(node), 1);
    FreeNode(node);
    return next;
}

void ListBase::ReleaseNodes() noexcept {
    if (mpHead == nullptr || mCount == 0) {
        return;
    }
    MoveIteratorsTo(mpHead);
    // The chain is cut loose first, so that the list is empty while the elements go.
    ListNodeBase* node = mpHead->mpNext;
    mpHead->mpNext = mpHead;
    mpHead->mpPrev = mpHead;
    mCount = 0;
    const ContainerElementOps& ops = *mpType->mpElementOps;
    while (node != mpHead) {
        ListNodeBase* next = node->mpNext;
        ops.mpDestroy(ValueOf(node), 1);
        FreeNode(node);
        node = next;
    }
}

void ListBase::EraseAll() noexcept {
    ReleaseNodes();
}

void* ListBase::AppendDefault() {
    ListNodeBase* node = TryInsertBefore(nullptr, nullptr);
    return node != nullptr ? ValueOf(node) : nullptr;
}

void ListBase::MoveIteratorsTo(ListNodeBase* node) noexcept {
    for (ListIteratorCell* cell = mpIterators; cell != nullptr;) {
        ListIteratorCell* next = cell->mpNextCell;
        cell->mpNode = node;
        if (node == nullptr) {
            // Detached: the record frees its cell later without touching the list.
            cell->mpList = nullptr;
            cell->mpNextCell = nullptr;
            cell->mpPrevCell = nullptr;
        }
        cell = next;
    }
    if (node == nullptr) {
        mpIterators = nullptr;
    }
}

void ListBase::TakeIterators(ListBase& source) noexcept {
    ListIteratorCell* cell = source.mpIterators;
    if (cell == nullptr) {
        return;
    }
    ListIteratorCell* last = cell;
    for (;; cell = cell->mpNextCell) {
        cell->mpList = this;
        last = cell;
        if (cell->mpNextCell == nullptr) {
            break;
        }
    }
    last->mpNextCell = mpIterators;
    if (mpIterators != nullptr) {
        mpIterators->mpPrevCell = last;
    }
    mpIterators = source.mpIterators;
    source.mpIterators = nullptr;
}

void ListBase::CopyConstructFrom(const ListBase& source) {
    if (source.mCount == 0) {
        return;
    }
    try {
        for (ListNodeBase* node = source.mpHead->mpNext; node != source.mpHead; node = node->mpNext) {
            InsertBefore(nullptr, source.ValueOf(node));
        }
    } catch (...) {
        ReleaseNodes();
        throw;
    }
}

ListBase::ListBase(const ListNodeType& type, ListBase&& source) noexcept
    : ContainerInterface(std::move(source)), mpType(&type) {
    mpHead = source.mpHead;
    mCount = source.mCount;
    source.mpHead = nullptr;
    source.mCount = 0;
    TakeIterators(source);
}

void ListBase::AssignFrom(const ListBase& source) {
    if (this == &source) {
        return;
    }
    if (!EnsureHead()) {
        throw std::bad_alloc();
    }
    // The copies are made on a chain of their own first: a failure leaves this list as it was,
    // and a source reached through this list's elements is still whole while it is copied.
    ListNodeBase chain;
    chain.mpNext = &chain;
    chain.mpPrev = &chain;
    uint64_t built = 0;
    const ContainerElementOps& ops = *mpType->mpElementOps;
    try {
        for (ListNodeBase* node = source.GetFirstNode(); node != nullptr && node != source.mpHead;
             node = node->mpNext) {
            void* block = mpType->mpAllocateNode();
            if (block == nullptr) {
                throw std::bad_alloc();
            }
            ListNodeBase* copy = ::new (block) ListNodeBase;
            try {
                ops.mpCopyConstruct(ValueOf(copy), source.ValueOf(node), 1);
            } catch (...) {
                FreeNode(copy);
                throw;
            }
            copy->mpNext = &chain;
            copy->mpPrev = chain.mpPrev;
            chain.mpPrev->mpNext = copy;
            chain.mpPrev = copy;
            ++built;
        }
    } catch (...) {
        for (ListNodeBase* node = chain.mpNext; node != &chain;) {
            ListNodeBase* next = node->mpNext;
            ops.mpDestroy(ValueOf(node), 1);
            FreeNode(node);
            node = next;
        }
        throw;
    }
    ReleaseNodes();
    if (built != 0) {
        mpHead->mpNext = chain.mpNext;
        mpHead->mpPrev = chain.mpPrev;
        chain.mpNext->mpPrev = mpHead;
        chain.mpPrev->mpNext = mpHead;
        mCount = built;
    }
}

void ListBase::MoveAssignFrom(ListBase& source) noexcept {
    if (this == &source) {
        return;
    }
    // Everything is taken from the source before an old element is destroyed: the source may
    // be part of one.
    ListNodeBase* const oldHead = mpHead;
    // This list's iterators are at its end, which is the source's head from now on.
    for (ListIteratorCell* cell = mpIterators; cell != nullptr; cell = cell->mpNextCell) {
        cell->mpNode = source.mpHead;
    }
    mpHead = source.mpHead;
    mCount = source.mCount;
    source.mpHead = nullptr;
    source.mCount = 0;
    TakeIterators(source);
    ContainerInterface::operator=(std::move(source));
    if (oldHead == nullptr) {
        return;
    }
    const ContainerElementOps& ops = *mpType->mpElementOps;
    for (ListNodeBase* node = oldHead->mpNext; node != oldHead;) {
        ListNodeBase* next = node->mpNext;
        ops.mpDestroy(ValueOf(node), 1);
        FreeNode(node);
        node = next;
    }
    FreeNode(oldHead);
}

// --- ContainerInterface. ---

MetaClassDescription* ListBase::GetContainerDataClassDescription() {
    return mpType->mpElementOps->mpGetDescription();
}

String ListBase::GetElementName(int32_t index) {
    return String(index);
}

void* ListBase::GetElement(int32_t index) {
    ListNodeBase* node = NodeAt(index);
    return node != nullptr ? ValueOf(node) : nullptr;
}

ContainerInterface::Iterator& ListBase::CreateIterator(Iterator& out) {
    out.Release();
    // Without a cell the record holds no state and reads as being at its end.
    if (ListIteratorCell* cell = ListIteratorCell::Create(*this)) {
        out.mpState = cell;
        out.mpFreeState = &ListIteratorCell::Free;
    }
    return out;
}

void ListBase::ResetIterator(Iterator& iterator) {
    CreateIterator(iterator);
}

bool ListBase::IteratorIsAtEnd(const Iterator& iterator) {
    const ListIteratorCell* cell = CellOf(iterator);
    return cell == nullptr || cell->mpNode == nullptr || cell->mpNode == mpHead;
}

bool ListBase::IteratorNext(Iterator& iterator) {
    if (IteratorIsAtEnd(iterator)) {
        return false;
    }
    ListIteratorCell* cell = CellOf(iterator);
    cell->mpNode = cell->mpNode->mpNext;
    return cell->mpNode != mpHead;
}

String ListBase::GetIteratorElementName(const Iterator& iterator) {
    const ListIteratorCell* cell = CellOf(iterator);
    int32_t position = 0;
    if (mpHead != nullptr) {
        for (ListNodeBase* node = mpHead->mpNext; node != mpHead && (cell == nullptr || node != cell->mpNode);
             node = node->mpNext) {
            ++position;
        }
    }
    return String(position);
}

void* ListBase::GetIteratorElement(const Iterator& iterator) {
    if (IteratorIsAtEnd(iterator)) {
        return nullptr;
    }
    return ValueOf(CellOf(iterator)->mpNode);
}

void* ListBase::GetIteratorKey(const Iterator&) {
    return nullptr;
}

bool ListBase::RemoveElement(int32_t index) {
    ListNodeBase* node = NodeAt(index);
    if (node == nullptr) {
        return false;
    }
    Erase(node);
    return true;
}

bool ListBase::AddElement(int32_t index, const void*, const void* value, MetaClassDescription*) {
    // Before the element the walk ends on: at or past the count that is the head (appending).
    return TryInsertBefore(NodeAt(index), value) != nullptr;
}

bool ListBase::SetElement(int32_t index, const void*, const void* value, MetaClassDescription*) {
    ListNodeBase* node = NodeAt(index);
    if (node == nullptr) {
        return false;
    }
    // In place: the node stays, so iterators on it stay valid, and a value that is an element of
    // this list (even this one) is assigned safely.
    const ContainerElementOps& ops = *mpType->mpElementOps;
    if (value != nullptr) {
        ops.mpAssign(ValueOf(node), value);
    } else {
        ops.mpAssignDefault(ValueOf(node));
    }
    return true;
}

void ListBase::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    if (mpHead == nullptr) {
        ENGINE_VALIDATE_CHECK(mCount == 0, "a headless list is empty");
    } else {
        uint64_t count = 0;
        for (const ListNodeBase* node = mpHead->mpNext; node != mpHead; node = node->mpNext) {
            ENGINE_VALIDATE_CHECK(node != nullptr && node->mpPrev != nullptr && node->mpPrev->mpNext == node,
                                  "each node's links agree with its neighbours'");
            ENGINE_VALIDATE_CHECK(++count <= mCount,
                                  "the count is the number of nodes between the head and itself");
        }
        ENGINE_VALIDATE_CHECK(count == mCount && mpHead->mpPrev != nullptr &&
                                  mpHead->mpPrev->mpNext == mpHead,
                              "the count is the number of nodes between the head and itself");
    }
    ENGINE_VALIDATE_CHECK(mCount <= mpType->mMaxCount, "the count never exceeds the type's limit");
    const ListIteratorCell* previous = nullptr;
    for (const ListIteratorCell* cell = mpIterators; cell != nullptr; cell = cell->mpNextCell) {
        ENGINE_VALIDATE_CHECK(cell->mpList == this && cell->mpPrevCell == previous,
                              "a live iterator is linked in its own list's chain");
        bool onNode = cell->mpNode == mpHead;
        for (const ListNodeBase* node = mpHead != nullptr ? mpHead->mpNext : nullptr;
             !onNode && node != nullptr && node != mpHead; node = node->mpNext) {
            onNode = node == cell->mpNode;
        }
        ENGINE_VALIDATE_CHECK(onNode, "an iterator never refers to a freed node");
        previous = cell;
    }
    ContainerInterface::Validate();
}
