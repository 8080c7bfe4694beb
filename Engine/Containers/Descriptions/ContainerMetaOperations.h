// The element-independent bodies of the container meta-operations: second pass (75), object
// state (15), equivalence (9) and resource preload (54), shared by DCArray, DArray, SArray, List
// and Deque. Each container type's installed operation is a thin per-type function that fills a
// ContainerElementWalk (where its elements are and which type they are) and calls a body here,
// so the walking, the element-operation lookup and the result rules are compiled once.
//
// Element operations are looked up once per call, never per element: the element type's own
// function for the id, else the reflection core's default (Meta::DefaultSerializeSecondPass,
// Meta::DefaultObjectStateChecksum, Meta::DefaultEquivalence; for 54 ContainerMeta::ReturnSkipped).
// Every element call passes the element's address, the element description, a null member and
// the caller's user data (equivalence: a fresh record per element).
//
// Threads: the bodies take no lock; the caller owns the containers and records for the call.
// The first call for an element type may build its description (any thread).
#pragma once

#include "Meta/Reflection/MetaOperation.h"

#include <cstdint>

class MetaClassDescription;

// Where a container's elements are, for one walk. Either contiguous (mpNext null: mCount
// elements from mpFirst, mStride bytes apart) or linked (mpNext set: called with a cursor that
// starts null; it returns the next element, the first when the cursor is null, moves the cursor
// and returns null after the last). The walk never outlives the call it was made for; the
// container must not change while it is walked.
struct ContainerElementWalk {
    using NextFunction = void* (*)(const void* container, void*& cursor);

    MetaClassDescription* mpElementDescription = nullptr;
    // Elements the container holds (never negative).
    int64_t mCount = 0;
    // Contiguous form.
    void* mpFirst = nullptr;
    uint64_t mStride = 0;
    // Linked form.
    const void* mpContainer = nullptr;
    NextFunction mpNext = nullptr;

    // A contiguous walk over count elements of description starting at first.
    static ContainerElementWalk Contiguous(MetaClassDescription* description, void* first, int64_t count,
                                           uint64_t stride) {
        ContainerElementWalk walk;
        walk.mpElementDescription = description;
        walk.mCount = count > 0 ? count : 0;
        walk.mpFirst = first;
        walk.mStride = stride;
        return walk;
    }
    // A linked walk over a container that names its elements through next.
    static ContainerElementWalk Linked(MetaClassDescription* description, const void* container,
                                       int64_t count, NextFunction next) {
        ContainerElementWalk walk;
        walk.mpElementDescription = description;
        walk.mCount = count > 0 ? count : 0;
        walk.mpContainer = container;
        walk.mpNext = next;
        return walk;
    }
};

// Steps through a walk's elements: Next() gives each element in order, then null.
class ContainerElementCursor {
public:
    explicit ContainerElementCursor(const ContainerElementWalk& walk) : mWalk(walk) {}

    void* Next() {
        if (mWalk.mpNext != nullptr) {
            return mWalk.mpNext(mWalk.mpContainer, mpCursor);
        }
        if (mIndex >= mWalk.mCount) {
            return nullptr;
        }
        return static_cast<char*>(mWalk.mpFirst) + static_cast<uint64_t>(mIndex++) * mWalk.mStride;
    }

private:
    const ContainerElementWalk& mWalk;
    void* mpCursor = nullptr;
    int64_t mIndex = 0;
};

// How an object-state walk combines its elements.
enum class ContainerObjectStateRule : int32_t {
    // DCArray: 1 is added to the running checksum after each element, whatever it returned; the
    // result is MetaOpResult_Succeed when every element returned it, else MetaOpResult_Error.
    eTallyEachElement,
    // DArray: as above without the tally.
    eAllSucceed,
    // List: MetaOpResult_Error only when an element returned MetaOpResult_Error (2 and 3 count
    // as success); nothing of the list's own is added.
    eNoneFailed,
};

namespace ContainerMeta {

// The operation a container runs on its elements for id: the element type's own, else the
// default named above. Never null for 9, 15, 54, 74 and 75.
MetaOperation ElementOperation(const MetaClassDescription* elementDescription, int32_t id);

// The preload default of element types that install none: does nothing, returns
// MetaOpResult_Skipped.
int32_t ReturnSkipped(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);

// MetaOperation_SerializeSecondPass: every element's operation 75 with stream (the MetaStream),
// none skipped after a failure; MetaOpResult_Succeed when all returned it (and for an empty
// container), else MetaOpResult_Error.
int32_t SecondPass(const ContainerElementWalk& walk, void* stream);

// MetaOperation_ObjectState: every element's operation 15 with record (a MetaObjectStateChecksum
// first), combined by rule.
int32_t ObjectState(const ContainerElementWalk& walk, void* record, ContainerObjectStateRule rule);

// MetaOperation_Equivalence: record.mbEqual is false when the counts differ (no element is
// compared), else the elements are compared pairwise in order, each with a fresh record, and the
// first unequal pair answers false; two empty containers are equal. Always MetaOpResult_Succeed.
// other walks the record's other container (same element type).
int32_t Equivalence(const ContainerElementWalk& walk, const ContainerElementWalk& other,
                    MetaEquivalence& record);

// MetaOperation_VisitResourceHandles (preload): every element's operation 54 with userData (a
// float pointer), results ignored; MetaOpResult_Succeed.
int32_t RequestPreload(const ContainerElementWalk& walk, void* userData);

} // namespace ContainerMeta
