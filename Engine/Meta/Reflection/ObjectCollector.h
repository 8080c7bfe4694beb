// ObjectCollector: collects the address of every object of one class inside a reflected object
// graph (members, base parts and container elements, recursively). The walk does not descend
// below an object it collected. With eFlag_AcceptDerived, an object of a derived class counts
// too and the address of its target base part is collected. A class with its own collecting
// operation (id 28) is walked by that operation, which runs the default walk below on its
// reflected part and then reaches what the reflection does not describe (owned objects behind
// plain pointers).
//
// Threads: one collector per walk; the walk reads the graph without locks (the caller keeps it
// still).
#pragma once

#include <cstdint>
#include <vector>

class MetaClassDescription;
struct MetaMemberDescription;

class ObjectCollector {
public:
    enum Flags : int32_t {
        eFlag_AcceptDerived = 0x2,
    };

    explicit ObjectCollector(MetaClassDescription* targetClass, int32_t flags = 0);

    // Walks object (of objectClass) and everything reflected inside it.
    void Collect(void* object, MetaClassDescription* objectClass);

    const std::vector<void*>& GetFound() const { return mFound; }
    MetaClassDescription* GetTargetDescription() const { return mpTargetDescription; }
    int32_t GetFlags() const { return mFlags; }

    // The default of id 28 (Meta::GetDefaultOperation), with the signature of a meta-operation
    // (user data: the collector):
    // collects the object when it is of the target class, else walks its container elements or
    // reflected members through Visit; 1.
    static int32_t MetaCollectObjectsOfType(void* object, MetaClassDescription* objectClass,
                                            MetaMemberDescription* member, void* collector);
    // Id 28 on one object: the class's own function when it has one, else the default.
    // Containers always take the default, which tests the container itself against the target
    // before it walks the elements. What classes with their own function call for the objects
    // they own.
    static int32_t Visit(void* object, MetaClassDescription* objectClass, void* collector);

private:
    std::vector<void*> mFound;
    MetaClassDescription* mpTargetDescription;
    int32_t mFlags;
};

// The reference hook of Ptr<T> for classes without a reference count: does nothing.
void UncountedPtrAdjustRefCount(void* object, int32_t delta);
