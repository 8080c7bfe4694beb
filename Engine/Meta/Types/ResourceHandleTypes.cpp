#include "Meta/Types/ResourceHandleTypes.h"

#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include <iterator>

namespace {

// One resource class and its handle: the getters, called in this order.
struct ResourceHandleRow {
    MetaClassDescription* (*mpClassGetter)();
    MetaClassDescription* (*mpHandleGetter)();
};

template <typename T>
constexpr ResourceHandleRow Row() {
    return {&GetMetaClassDescription<T>, &GetMetaClassDescription<Handle<T>>};
}

// The resource classes in their registration order. Classes of subsystems that do not exist
// yet join this table, at their place in the order, when their descriptions do.
constexpr ResourceHandleRow kResourceHandleRows[] = {
    Row<ActorAgentMapper>(), Row<AudioData>(),         Row<LocomotionDB>(),
    Row<PropertySet>(),      Row<ResourceGroupInfo>(),
};

} // namespace

void RegisterResourceHandleTypes() {
    for (const ResourceHandleRow& row : kResourceHandleRows) {
        row.mpClassGetter();
        row.mpHandleGetter();
    }
}
