// The start-up registration of the container types.
#include "Containers/ContainerTypeRegistration.h"

#include "Containers/ArrayDescriptions.h"
#include "Containers/DCArray.h"
#include "Containers/KeyOrdering.h"
#include "Containers/MapDescriptions.h"
#include "Containers/RegisteredArrays.h"
#include "Containers/RegisteredLists.h"
#include "Containers/RegisteredMaps.h"
#include "Core/BitSet.h"
#include "Core/Math/Transform.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/BitSetDescriptions.h"
#include "Meta/MetaFillers.h"
#include "Meta/SoundEventName.h"

// Registers arrays, lists, maps and then sets. Only the description returned by the set
// registration reaches the caller; the other three calls are made for their effect alone.
MetaClassDescription* RegisterContainerTypes() {
    RegisteredArrays::RegisterArrayTypes();
    RegisteredLists::RegisterListTypes();
    RegisteredMaps::RegisterMapTypes();
    return RegisteredMaps::RegisterSetTypes();
}

// Asking for a description is what gets it built, so the results are dropped.
void RegisterMemberContainerTypes() {
    GetMetaClassDescription<DCArray<unsigned short>>();
    GetMetaClassDescription<DCArray<float>>();
    GetMetaClassDescription<DCArray<Transform>>();
    GetMetaClassDescription<Map<String, DCArray<String>>>();
    GetMetaClassDescription<Map<Symbol, bool>>();
    GetMetaClassDescription<Set<unsigned int>>();
    // The comparer is part of the type, so this set has a description separate from that of a
    // Set<String> with another ordering.
    GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>();
    GetMetaClassDescription<SoundEventName<0>>();
    GetMetaClassDescription<BitSetBase<2>>();
}
