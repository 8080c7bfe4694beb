// The class descriptions of the Map and Set instantiations. Every Map<K,V,Less> and
// Set<T,Less> has one description, built on first demand by GetMetaClassDescription<T> (and
// returned by its GetObjectMetaClassDescription):
//   - its normalised type name ("Map<Symbol,int,less<Symbol>>") and the Symbol of it;
//   - the container flag 0x100 and the object size;
//   - its object functions: New (null when no memory can be had), Delete (null ignored; the
//     virtual destructor, then the memory), Construct, CopyConstruct (the copy starts without
//     modified callbacks and without a script object), Destroy (the virtual destructor only);
//   - exactly one member, "Baseclass_ContainerInterface" (offset 0, member flag 0x10), through
//     which IsDerivedFrom and CastToBaseClass see the container as a ContainerInterface;
//   - its meta-operations, a Map and a Set alike 74, 75, 15, 9. A Set's object state (15)
//     folds each element's own checksum, so it never depends on where an element lies in
//     memory (a long String element holds a heap pointer).
// Everything but the object functions is the same for every key and value type: the
// operations reach the elements through the MapBase / SetBase tables, so the description
// content is compiled once (MapDescriptions.cpp).
//
// Threads: descriptions are built under the reflection build lock; any thread may ask.
#pragma once

#include "Containers/Templates/ContainerInterface.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <new>

// Fill a Map / Set description (flags, member, operations) and store objectFunctions, which
// must outlive the description (a static table).
void DescribeMapClass(MetaClassDescription& description, const MetaObjectFunctions& objectFunctions);
void DescribeSetClass(MetaClassDescription& description, const MetaObjectFunctions& objectFunctions);
// A Set description whose operations are 74, 75 and 9 only, in that order: its object state is
// the default walk of its members (the set of dependent resources).
void DescribeSetClassWithoutObjectState(MetaClassDescription& description,
                                        const MetaObjectFunctions& objectFunctions);

// The object functions of a Map or Set type C.
template <typename C>
struct MapObjectFunctions {
    // Construction takes a head node, which may be refused: New then gives null.
    static void* New() {
        try {
            return new (std::nothrow) C();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    static constexpr MetaObjectFunctions kTable = [] {
        MetaObjectFunctions table = MetaObjectFunctionsFor<C>::kTable;
        table.mpNew = &New;
        table.mpDelete = &VirtualObjectFunctions<C>::VirtualObjectDelete;
        table.mpDestroy = &VirtualObjectFunctions<C>::VirtualObjectDestroy;
        table.mpCastToConcreteObject = nullptr;
        return table;
    }();
};
