// The reflected descriptions of the arrays and their meta-operations.
//
//   DCArray<T>: container flag 0x100; members "Baseclass_ContainerInterface" (flag 0x10, offset
//     0), mSize and mCapacity (int32); operations 74, 75, 15, 9, 10, 23, 54. Everything but the
//     object functions is the same for every T, so the description content and the operations
//     are compiled once (ArrayDescriptions.cpp): an operation reaches the elements through the
//     array's element table. DCArray<T>::DescribeMeta calls DescribeDCArrayClass.
//   DArray<T>: members mSize and mCapacity (int32), no base member; operations 74, 75, 15.
//   SArray<T,N>: N elements in place, no members; operations 74 and 75.
// Header users that build a description holding a DArray or SArray include this header, which
// declares their fillers.
//
// Element operations are those of ContainerElementPolicy<T>::GetDescription() (every Ptr<T> is
// the shared Ptr<PtrBase>, never serialized); the bodies are ContainerMetaOperations.h and the
// stream form ContainerSerialize.h. Result rules per id:
//   74: DCArray and SArray stop at the first element result other than MetaOpResult_Succeed and
//       return it; DArray visits every element (MetaOpResult_Error when one failed). Reading
//       appends after the elements held; a failed reserve is MetaOpResult_Failed, the array
//       unchanged.
//   75: every element; MetaOpResult_Error when one failed.
//   15: DCArray adds 1 to the running checksum per element on top of what the element folds
//       in; DArray adds nothing. MetaOpResult_Error when an element did not succeed.
//   9:  DCArray only: unequal counts are unequal, then elements pairwise.
//   54: DCArray only: every element's preload, results ignored.
//
// Threads: descriptions are built under the reflection build lock (any thread may ask); the
// operations touch only the arrays, streams and records they are given.
#pragma once

#include "Containers/Descriptions/ContainerSerialize.h"
#include "Containers/Templates/ContainerElementPolicy.h"
#include "Containers/Templates/DArray.h"
#include "Containers/Templates/SArray.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class MetaStream;

// --- DCArray<T>: one set of operations for every element type. ---
namespace DCArrayMeta {

int32_t MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
int32_t MetaObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);
int32_t MetaEquivalence(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* userData);
int32_t MetaRequestPreload(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData);

} // namespace DCArrayMeta

// --- DArray<T>: thin per-type operations over the shared bodies. ---
namespace DArrayMeta {

// The byte offsets of mSize and mCapacity in every DArray.
int64_t SizeOffset();
int64_t CapacityOffset();

template <typename T>
ContainerElementWalk Walk(void* object) {
    DArray<T>& array = *static_cast<DArray<T>*>(object);
    return ContainerElementWalk::Contiguous(ContainerElementPolicy<T>::GetDescription(), array.Data(),
                                            array.GetSize(), sizeof(T));
}

template <typename T>
bool Reserve(void* array, int32_t count) {
    return static_cast<DArray<T>*>(array)->AdjustCapacity(count);
}

template <typename T>
void* AppendDefault(void* array) {
    return static_cast<DArray<T>*>(array)->AppendDefault();
}

template <typename T>
int32_t MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    static constexpr ContainerStreamForm kForm{nullptr, ContainerFailureRule::eVisitEveryElement};
    const ContainerAppendTarget target{object, &Reserve<T>, &AppendDefault<T>};
    return ContainerSerialize::Serialize(Walk<T>(object), target, kForm, *static_cast<MetaStream*>(userData));
}

template <typename T>
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::SecondPass(Walk<T>(object), userData);
}

template <typename T>
int32_t MetaObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::ObjectState(Walk<T>(object), userData, ContainerObjectStateRule::eAllSucceed);
}

// Static member records, one pair per instantiation.
template <typename T>
constinit MetaMemberDescription gSizeMember{};
template <typename T>
constinit MetaMemberDescription gCapacityMember{};

} // namespace DArrayMeta

template <typename T>
struct MetaClassFiller<DArray<T>> {
    static void Fill(MetaClassBuilder<DArray<T>>& meta) {
        meta.DefaultObjectFunctions()
            .template MemberAt<int32_t>(DArrayMeta::gSizeMember<T>, "mSize", DArrayMeta::SizeOffset())
            .template MemberAt<int32_t>(DArrayMeta::gCapacityMember<T>, "mCapacity",
                                        DArrayMeta::CapacityOffset())
            .template Operation<MetaOperation_Serialize, &DArrayMeta::MetaSerialize<T>>()
            .template Operation<MetaOperation_SerializeSecondPass, &DArrayMeta::MetaSerializeSecondPass<T>>()
            .template Operation<MetaOperation_ObjectState, &DArrayMeta::MetaObjectState<T>>();
    }
};

// --- SArray<T,N>: thin per-type operations over the shared bodies. ---
namespace SArrayMeta {

template <typename T, int N>
ContainerElementWalk Walk(void* object) {
    SArray<T, N>& array = *static_cast<SArray<T, N>*>(object);
    return ContainerElementWalk::Contiguous(ContainerElementPolicy<T>::GetDescription(), array.Data(), N,
                                            sizeof(T));
}

template <typename T, int N>
int32_t MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerSerialize::SerializeFixed(Walk<T, N>(object), *static_cast<MetaStream*>(userData));
}

template <typename T, int N>
int32_t MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    return ContainerMeta::SecondPass(Walk<T, N>(object), userData);
}

} // namespace SArrayMeta

template <typename T, int N>
struct MetaClassFiller<SArray<T, N>> {
    static void Fill(MetaClassBuilder<SArray<T, N>>& meta) {
        meta.DefaultObjectFunctions()
            .template Operation<MetaOperation_Serialize, &SArrayMeta::MetaSerialize<T, N>>()
            .template Operation<MetaOperation_SerializeSecondPass,
                                &SArrayMeta::MetaSerializeSecondPass<T, N>>();
    }
};
