// The list and deque meta-operations, compiled once for every element type.
#include "Containers/Descriptions/ListDescriptions.h"

#include "Containers/Descriptions/ContainerMetaOperations.h"
#include "Containers/Descriptions/ContainerSerialize.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/List.h"
#include "Meta/Stream/MetaStream.h"

#include <cstdint>

namespace {

// The container an operation was handed: a List<T> or Deque<T>, whose base parts start at its
// address (single, non-virtual inheritance; the description's base member says offset 0).
ListBase& ListOf(const void* object) {
    // The cast first names ContainerInterface, the part known to start at the address, and from
    // there the compiler can apply an offset to ListBase if there is one. Const is dropped so that
    // the same helper also takes the other container of an equivalence record.
    return *static_cast<ListBase*>(static_cast<ContainerInterface*>(const_cast<void*>(object)));
}

DequeBase& DequeOf(const void* object) {
    return *static_cast<DequeBase*>(static_cast<ContainerInterface*>(const_cast<void*>(object)));
}

// The cursor is the node last returned.
void* NextListElement(const void* container, void*& cursor) {
    // The pointer is the ListBase address that ListWalk stored, so it is cast straight back to
    // that type and not by way of ContainerInterface as in ListOf.
    const ListBase& list = *static_cast<const ListBase*>(container);
    // The nodes form a ring through the head, which holds no element. Coming back to the head
    // therefore ends the walk, and so does a null first node. The cursor stays on the last element
    // then, so a further call gives null again.
    ListNodeBase* node = cursor != nullptr ? static_cast<ListNodeBase*>(cursor)->mpNext : list.GetFirstNode();
    if (node == nullptr || node == list.GetHead()) {
        return nullptr;
    }
    cursor = node;
    return list.ValueOf(node);
}

// The count is taken when the walk is made, while the nodes are followed live. The walk holds the
// list's address, so the list must outlive it.
ContainerElementWalk ListWalk(const ListBase& list) {
    return ContainerElementWalk::Linked(list.GetNodeType().mpElementOps->mpGetDescription(), &list,
                                        static_cast<int64_t>(list.GetSize()), &NextListElement);
}

// Takes the ListBase address that MetaSerialize puts in its append target; another pointer to the
// same list, cast to void*, need not be the same address.
void* AppendDefaultListElement(void* container) {
    return static_cast<ListBase*>(container)->AppendDefault();
}

// The cursor is the index of the next element.
void* NextDequeElement(const void* container, void*& cursor) {
    const DequeBase& deque = *static_cast<const DequeBase*>(container);
    // The cursor carries a number and is never dereferenced. Null reads as index 0, which starts
    // the walk. With two elements the cursor goes from null to 1 to 2, and at 2 the test against
    // the size ends the walk.
    const uintptr_t index = reinterpret_cast<uintptr_t>(cursor);
    if (index >= static_cast<uintptr_t>(deque.GetSize())) {
        return nullptr;
    }
    cursor = reinterpret_cast<void*>(index + 1);
    return deque.GetElementAt(static_cast<int32_t>(index));
}

// Uses the same linked form as a list although the cursor is an index, since the step function
// alone gives the cursor its meaning.
ContainerElementWalk DequeWalk(const DequeBase& deque) {
    return ContainerElementWalk::Linked(deque.GetElementOps().mpGetDescription(), &deque, deque.GetSize(),
                                        &NextDequeElement);
}

void* AppendDefaultDequeElement(void* container) {
    return static_cast<DequeBase*>(container)->AppendDefault();
}

} // namespace

namespace ListMeta {

int32_t MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    static constexpr ContainerStreamForm kForm{"List", ContainerFailureRule::eVisitEveryElement};
    // The walk and the append target must name the same list: the walk describes what is held now,
    // the target receives what a read adds.
    ListBase& list = ListOf(object);
    const ContainerAppendTarget target{&list, nullptr, &AppendDefaultListElement};
    return ContainerSerialize::Serialize(ListWalk(list), target, kForm, *static_cast<MetaStream*>(userData));
}

int32_t MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::SecondPass(ListWalk(ListOf(object)), userData);
}

// Inside this namespace the plain name MetaEquivalence is this function, so the record type needs
// the leading colons.
int32_t MetaEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ::MetaEquivalence& record = *static_cast<::MetaEquivalence*>(userData);
    // Must come before ListOf(record.mpOther), which would form a reference from null. The result
    // is still success: the return value tells whether the comparison ran, mbEqual what it found.
    if (record.mpOther == nullptr) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    return ContainerMeta::Equivalence(ListWalk(ListOf(object)), ListWalk(ListOf(record.mpOther)), record);
}

int32_t MetaObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::ObjectState(ListWalk(ListOf(object)), userData,
                                      ContainerObjectStateRule::eNoneFailed);
}

} // namespace ListMeta

namespace DequeMeta {

int32_t MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    static constexpr ContainerStreamForm kForm{nullptr, ContainerFailureRule::eVisitEveryElement};
    DequeBase& deque = DequeOf(object);
    // The container pointer is stored as a DequeBase address because AppendDefaultDequeElement
    // casts it back to exactly that type.
    const ContainerAppendTarget target{&deque, nullptr, &AppendDefaultDequeElement};
    return ContainerSerialize::Serialize(DequeWalk(deque), target, kForm,
                                         *static_cast<MetaStream*>(userData));
}

int32_t MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::SecondPass(DequeWalk(DequeOf(object)), userData);
}

int32_t MetaEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    ::MetaEquivalence& record = *static_cast<::MetaEquivalence*>(userData);
    // With nothing to compare against, the answer is unequal and the operation itself succeeds, as
    // for lists.
    if (record.mpOther == nullptr) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    return ContainerMeta::Equivalence(DequeWalk(DequeOf(object)), DequeWalk(DequeOf(record.mpOther)), record);
}

} // namespace DequeMeta
