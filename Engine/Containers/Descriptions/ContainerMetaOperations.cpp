// Element-independent container operation bodies.
#include "Containers/Descriptions/ContainerMetaOperations.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"

namespace ContainerMeta {

// Picks the function to run on each element: the element type's own operation wins, and otherwise
// a default chosen by id. The walks below look it up once, before their loop, because all elements
// share one description.
MetaOperation ElementOperation(const MetaClassDescription* elementDescription, int32_t id) {
    const MetaOperation own = MetaClassDescription::GetOperationSpecialization(elementDescription, id);
    if (own != nullptr) {
        return own;
    }
    switch (id) {
    case MetaOperation_Serialize:
        return &Meta::DefaultSerialize;
    case MetaOperation_SerializeSecondPass:
        return &Meta::DefaultSerializeSecondPass;
    case MetaOperation_ObjectState:
        return &Meta::DefaultObjectStateChecksum;
    case MetaOperation_Equivalence:
        return &Meta::DefaultEquivalence;
    case MetaOperation_VisitResourceHandles:
        return &ReturnSkipped;
    default:
        return Meta::GetDefaultOperation(id);
    }
}

int32_t ReturnSkipped(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Skipped;
}

// A failure does not end the walk: if the second of three elements fails, the third still gets its
// second pass and the result is MetaOpResult_Error. Anything but MetaOpResult_Succeed counts as a
// failure, a skipped element included.
int32_t SecondPass(const ContainerElementWalk& walk, void* stream) {
    if (walk.mCount == 0) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* element = walk.mpElementDescription;
    const MetaOperation function = ElementOperation(element, MetaOperation_SerializeSecondPass);
    bool ok = true;
    ContainerElementCursor cursor(walk);
    while (void* object = cursor.Next()) {
        if (function(object, element, nullptr, stream) != MetaOpResult_Succeed) {
            ok = false;
        }
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t ObjectState(const ContainerElementWalk& walk, void* record, ContainerObjectStateRule rule) {
    if (walk.mCount == 0) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* element = walk.mpElementDescription;
    const MetaOperation function = ElementOperation(element, MetaOperation_ObjectState);
    // The record is handed on to the elements and also tallied here, so it must be a
    // MetaObjectStateChecksum.
    auto* checksum = static_cast<MetaObjectStateChecksum*>(record);
    bool ok = true;
    ContainerElementCursor cursor(walk);
    while (void* object = cursor.Next()) {
        const int32_t result = function(object, element, nullptr, record);
        // Under this rule only MetaOpResult_Error spoils the outcome, so a skipped element passes;
        // under the other rules it does not.
        if (rule == ContainerObjectStateRule::eNoneFailed) {
            ok = ok && result != MetaOpResult_Error;
        } else {
            ok = ok && result == MetaOpResult_Succeed;
        }
        // Added after the element has folded in its own state, and also when that element failed.
        // Three elements add 3 in total; an empty container returned earlier and leaves the
        // checksum as it was.
        if (rule == ContainerObjectStateRule::eTallyEachElement) {
            *checksum += 1; // the running value counts the elements on top of their state
        }
    }
    return ok ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t Equivalence(const ContainerElementWalk& walk, const ContainerElementWalk& other,
                    MetaEquivalence& record) {
    // The returned result only says that the comparison ran; the answer is in mbEqual, here and
    // below.
    if (walk.mCount != other.mCount) {
        record.mbEqual = false;
        return MetaOpResult_Succeed;
    }
    // The first walk's description serves both sides, so the two containers must hold the same
    // element type.
    MetaClassDescription* element = walk.mpElementDescription;
    const MetaOperation function = ElementOperation(element, MetaOperation_Equivalence);
    ContainerElementCursor mine(walk);
    ContainerElementCursor theirs(other);
    for (;;) {
        void* object = mine.Next();
        void* otherObject = theirs.Next();
        // Two empty containers arrive here on the first round with both pointers null and compare
        // equal.
        if (object == nullptr || otherObject == nullptr) {
            // Both walks end together when the counts are right; a walk that ends early is a
            // container that does not hold what it claims, which is not equal to anything.
            record.mbEqual = object == otherObject;
            return MetaOpResult_Succeed;
        }
        // Starts as unequal, so an element operation that fails without writing its record makes
        // the containers unequal; its result code is not looked at.
        MetaEquivalence elementRecord{false, otherObject};
        function(object, element, nullptr, &elementRecord);
        if (!elementRecord.mbEqual) {
            record.mbEqual = false;
            return MetaOpResult_Succeed;
        }
    }
}

int32_t RequestPreload(const ContainerElementWalk& walk, void* userData) {
    if (walk.mCount == 0) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* element = walk.mpElementDescription;
    const MetaOperation function = ElementOperation(element, MetaOperation_VisitResourceHandles);
    ContainerElementCursor cursor(walk);
    while (void* object = cursor.Next()) {
        // The result is ignored, so one element that skips or fails does not keep the later ones
        // from being visited.
        function(object, element, nullptr, userData);
    }
    return MetaOpResult_Succeed;
}

} // namespace ContainerMeta
