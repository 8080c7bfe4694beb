// The start-up registration of the container types.
#include "Containers/Descriptions/ContainerTypeRegistration.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Descriptions/RegisteredArrays.h"
#include "Containers/Descriptions/RegisteredLists.h"
#include "Containers/Descriptions/RegisteredMaps.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/KeyOrdering.h"
#include "Core/BitSet.h"
#include "Core/Math/Transform.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/SoundEventName.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

// Fills the class registry at start-up by asking for type descriptions, since the first request
// for a type is what builds and registers it. One function runs the array, list, map and set
// groups in turn and passes on the set group's result, so that group has to stay last. The other
// requests, one by one, the types that described records hold as members. Neither keeps state of
// its own, and repeated calls are harmless because each getter builds its description once per
// registry run.
MetaClassDescription* RegisterContainerTypes() {
    RegisteredArrays::RegisterArrayTypes();
    RegisteredLists::RegisterListTypes();
    RegisteredMaps::RegisterMapTypes();
    return RegisteredMaps::RegisterSetTypes();
}

// The returned descriptions are dropped on purpose: the call itself does the registering. A type
// left out here is still built by its getter on first use, but a lookup by type Symbol before then
// would not find it through this function.
void RegisterMemberContainerTypes() {
    GetMetaClassDescription<DCArray<unsigned short>>();
    GetMetaClassDescription<DCArray<float>>();
    GetMetaClassDescription<DCArray<PreloadDlgObjIdAndStartNodeOffset>>();
    GetMetaClassDescription<DCArray<MeshSceneLightmapData::Entry>>();
    GetMetaClassDescription<DCArray<SoundAmbienceEventContext>>();
    GetMetaClassDescription<DCArray<K4MaterialCompiledData>>();
    GetMetaClassDescription<DCArray<K4MaterialNestedMaterial>>();
    GetMetaClassDescription<DCArray<K4MaterialParameter>>();
    GetMetaClassDescription<DCArray<K4MaterialPassData>>();
    GetMetaClassDescription<DCArray<K4MaterialPreShader>>();
    GetMetaClassDescription<DCArray<K4MaterialRuntimeProperty>>();
    GetMetaClassDescription<DCArray<K4MaterialStaticParameter>>();
    GetMetaClassDescription<DCArray<K4MaterialTexture>>();
    GetMetaClassDescription<DCArray<K4MaterialTextureParam>>();
    GetMetaClassDescription<DCArray<K4MaterialTransform2D>>();
    GetMetaClassDescription<DCArray<K4OcclusionMeshBatch>>();
    GetMetaClassDescription<DCArray<Transform>>();
    GetMetaClassDescription<
        Map<SoundFootstepsEnumMaterial, SoundEventName<0>, std::less<SoundFootstepsEnumMaterial>>>();
    // The comparator is a template argument and so part of the type: a Map<String,
    // ClipResourceFilter> with another ordering is a separate type with its own description. The
    // arguments must match the member's declaration exactly.
    GetMetaClassDescription<Map<String, ClipResourceFilter, StringCompareCaseInsensitive>>();
    GetMetaClassDescription<Map<String, DCArray<String>>>();
    GetMetaClassDescription<Map<Symbol, bool>>();
    GetMetaClassDescription<Set<unsigned int>>();
    GetMetaClassDescription<Set<Meta::DependentResource>>();
    GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>();
    // These last three are value types, not containers. SoundEventName<0> is also the value type
    // of the footstep map above, but registering a map does not build its value's description, so
    // it is requested separately.
    GetMetaClassDescription<SoundEventName<0>>();
    GetMetaClassDescription<TRange<unsigned int>>();
    GetMetaClassDescription<BitSetBase<2>>();
}
