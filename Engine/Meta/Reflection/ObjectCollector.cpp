// ObjectCollector: the walk over members, base parts and container elements.
#include "Meta/Reflection/ObjectCollector.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Meta/Reflection/MetaClassDescription.h"

// Walks a reflected object graph and gathers the addresses of the objects that match one target
// class. Collect enters through Visit, which picks the class's own collecting operation or the
// default walk; the default walk calls Visit again for each element or typed member, so the two
// recurse into each other. The collector itself travels along as the untyped user data, and
// matches are appended to its list in walk order. A second Collect on the same collector adds to
// the earlier matches.
ObjectCollector::ObjectCollector(MetaClassDescription* targetClass, int32_t flags)
    : mpTargetDescription(targetClass), mFlags(flags) {}

void ObjectCollector::Collect(void* object, MetaClassDescription* objectClass) {
    Visit(object, objectClass, this);
}

int32_t ObjectCollector::Visit(void* object, MetaClassDescription* objectClass, void* collector) {
    if (object == nullptr || objectClass == nullptr || collector == nullptr) {
        return MetaOpResult_Succeed;
    }
    // A container skips this lookup even when its class has an operation of its own, because the
    // default walk is what tests the container against the target and visits elements of plain
    // classes.
    if ((objectClass->GetFlags() & MetaFlag_ContainerType) == 0) {
        if (const MetaOperation own =
                MetaClassDescription::GetOperationSpecialization(objectClass, MetaOperation_CollectTyped)) {
            return own(object, objectClass, nullptr, collector);
        }
    }
    return MetaCollectObjectsOfType(object, objectClass, nullptr, collector);
}

int32_t ObjectCollector::MetaCollectObjectsOfType(void* object, MetaClassDescription* objectClass,
                                                  MetaMemberDescription*, void* userData) {
    auto* collector = static_cast<ObjectCollector*>(userData);
    // Repeated from Visit because a class's own operation may call this function directly.
    if (object == nullptr || objectClass == nullptr || collector == nullptr) {
        return MetaOpResult_Succeed;
    }
    MetaClassDescription* target = collector->mpTargetDescription;
    // An exact match ends the branch: a target object nested inside another target object is not
    // collected.
    if (objectClass == target) {
        collector->mFound.push_back(object);
        return MetaOpResult_Succeed;
    }
    // A null target matches nothing, so the walk then runs to its end with an empty result.
    if ((collector->mFlags & eFlag_AcceptDerived) != 0 && target != nullptr &&
        MetaClassDescription::IsDerivedFrom(objectClass, target)) {
        // The base part may lie inside the object: with the target base at offset 16, an object at
        // 0x1000 is collected as 0x1010. If the cast gives null nothing is collected, and the
        // branch still ends here.
        if (void* part = MetaClassDescription::CastToBaseClass(objectClass, object, target)) {
            collector->mFound.push_back(part);
        }
        return MetaOpResult_Succeed;
    }
    // Containers: every element with the element class (the containers' own collecting
    // operation asks each element's operation, which plain classes do not have).
    if ((objectClass->GetFlags() & MetaFlag_ContainerType) != 0) {
        // The interface may not sit at the start of the container, so the address is adjusted by
        // the cast rather than reinterpreted.
        auto* container = static_cast<ContainerInterface*>(MetaClassDescription::CastToBaseClass(
            objectClass, object, GetMetaClassDescription<ContainerInterface>()));
        if (container == nullptr) {
            return MetaOpResult_Succeed;
        }
        MetaClassDescription* elementClass = container->GetContainerDataClassDescription();
        const int32_t count = container->GetNumberOfElements();
        for (int32_t i = 0; i < count; ++i) {
            // A null element or a missing element class is passed over by Visit's own test, so
            // neither stops the loop.
            Visit(container->GetElement(i), elementClass, collector);
        }
        return MetaOpResult_Succeed;
    }
    for (MetaMemberDescription* member = objectClass->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        if (member->mpMemberType != nullptr) {
            // The member's address is the object's address plus its offset, so objects held by
            // value, base parts included, are reached in place.
            Visit(static_cast<uint8_t*>(object) + member->mOffset, member->mpMemberType, collector);
        }
    }
    return MetaOpResult_Succeed;
}

// Leaves both arguments unused, so holding a pointer through this hook does not keep the object
// alive.
void UncountedPtrAdjustRefCount(void*, int32_t) {}
