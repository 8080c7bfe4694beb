// ObjectCollector: collects the address of every object of one class inside a reflected object
// graph (members, base parts and container elements, recursively). The walk does not descend
// below an object it collected. With eFlag_AcceptDerived, an object of a derived class counts
// too and the address of its target base part is collected.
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

    // The visitor, with the signature of a meta-operation (user data: the collector); 1.
    static int32_t MetaCollectObjectsOfType(void* object, MetaClassDescription* objectClass,
                                            MetaMemberDescription* member, void* collector);

private:
    std::vector<void*> mFound;
    MetaClassDescription* mpTargetDescription;
    int32_t mFlags;
};

// The reference hook of Ptr<T> for classes without a reference count: does nothing.
void UncountedPtrAdjustRefCount(void* object, int32_t delta);
