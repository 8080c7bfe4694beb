// The reflected descriptions of List<T> and Deque<T> and their meta-operations, compiled once
// for every element type: an operation reaches the elements through the container's node or
// element table (ListBase, DequeBase), so one function per id serves every instantiation.
//
//   List<T>:  container flag 0x100; one member "Baseclass_ContainerInterface" (flag 0x10, at the
//             start of the object); operations 74, 75, 9, 15 in that order.
//   Deque<T>: no container flag (tests on 0x100 do not take a deque for a container); the same
//             member; operations 74, 75, 9. Its object state is the reflection core's default,
//             which reaches ContainerInterface's own operation 15 through the base member.
//
// Result rules (element operations are the element type's own, else the reflection core's
// default; every Ptr<T> element is described as the shared Ptr<PtrBase>):
//   74: the container stream form (ContainerSerialize.h): an int32 count, then the elements
//       first to last, label "List" for lists and none for deques. Every element is visited;
//       MetaOpResult_Error when one failed. Reading appends after the elements held; a count
//       the stream cannot hold is refused before anything is appended.
//   75: every element's second pass; MetaOpResult_Error when one failed (1 when empty).
//   9:  unequal counts are unequal without comparing elements, then pairwise from the first;
//       always MetaOpResult_Succeed.
//   15 (lists): every element's object state with the caller's record; MetaOpResult_Error only
//       when an element returned it; the list folds in nothing of its own.
//
// Threads: descriptions are built under the reflection build lock (any thread may ask); the
// operations touch only the containers, streams and records they are given.
#pragma once

#include "Containers/Templates/ContainerInterface.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

namespace ListMeta {

int32_t MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
int32_t MetaEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);
int32_t MetaObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);

} // namespace ListMeta

namespace DequeMeta {

int32_t MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
int32_t MetaEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);

} // namespace DequeMeta

namespace ListDescriptions {

// The content of a List<T> description (everything but name and size); the member and operation
// records are the builder's static records of L.
template <typename L>
void DescribeList(MetaClassBuilder<L>& meta, const MetaObjectFunctions& objectFunctions) {
    meta.Flags(MetaFlag_ContainerType)
        .ObjectFunctions(&objectFunctions)
        .template Base<ContainerInterface>()
        .template Operation<MetaOperation_Serialize, &ListMeta::MetaSerialize>()
        .template Operation<MetaOperation_SerializeSecondPass, &ListMeta::MetaSerializeSecondPass>()
        .template Operation<MetaOperation_Equivalence, &ListMeta::MetaEquivalence>()
        .template Operation<MetaOperation_ObjectState, &ListMeta::MetaObjectState>();
}

// The content of a Deque<T> description.
template <typename D>
void DescribeDeque(MetaClassBuilder<D>& meta, const MetaObjectFunctions& objectFunctions) {
    meta.ObjectFunctions(&objectFunctions)
        .template Base<ContainerInterface>()
        .template Operation<MetaOperation_Serialize, &DequeMeta::MetaSerialize>()
        .template Operation<MetaOperation_SerializeSecondPass, &DequeMeta::MetaSerializeSecondPass>()
        .template Operation<MetaOperation_Equivalence, &DequeMeta::MetaEquivalence>();
}

} // namespace ListDescriptions
