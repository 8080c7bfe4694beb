/*
 * Builds the reflection data through which generic engine code handles property sets. The
 * DescribeMeta functions and the key map's filler each chain calls on a builder, attaching
 * members, flags and operation handlers to one type. RegisterPropertySetTypes then requests the
 * description of each type in its list, which is what gets these functions run. They hold no state
 * of their own; the handlers they name are members of PropertySet, apart from the shared default
 * for opening a resource.
 */
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaFlags.h"

// Three words make 24 bytes only with 8-byte pointers; a stored element count or a stateful
// comparator in the map would also stop the build here.
static_assert(sizeof(PropertySet::KeyMap) == 24,
              "the key map is three words: root with colour, leftmost, rightmost");

void PropertySet::DescribeMeta(MetaClassBuilder<PropertySet>& meta) {
    meta.Extension("prop")
        .DefaultObjectFunctions()
        .Member<&PropertySet::mPropVersion>("mPropVersion")
        .MemberAs<Flags, &PropertySet::mPropertyFlags>("mPropertyFlags")
        .Member<&PropertySet::mKeyMap>("mKeyMap", MetaMemberFlag_NotSerialized)
        .Operation<MetaOperation_Serialize, &PropertySet::MetaOp_Serialize>()
        .Operation<MetaOperation_SerializeSecondPass, &PropertySet::MetaOp_SerializeSecondPass>()
        .Operation<MetaOperation_AddToCache, &PropertySet::MetaOp_AddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &PropertySet::MetaOp_RemoveFromCache>()
        .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
        .Operation<MetaOperation_Save, &PropertySet::MetaOp_Save>()
        .Operation<MetaOperation_ReadFromLocation, &PropertySet::MetaOp_ReadFromLocation>()
        .Operation<MetaOperation_DeleteResource, &PropertySet::MetaOp_DeleteResource>()
        .Operation<MetaOperation_VisitResourceHandles, &PropertySet::MetaOp_VisitResourceHandles>()
        .Operation<MetaOperation_Equivalence, &PropertySet::MetaOp_Equivalence>();
}

void MetaClassFiller<PropertySet::KeyMap>::Fill(MetaClassBuilder<PropertySet::KeyMap>& meta) {
    // The set lists its key map as a member, so an object-state walk over the set's members
    // arrives at this handler.
    meta.Flags(MetaFlag_NotSerialized)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_ObjectState, &PropertySet::MetaOp_KeyMapObjectState>();
}

void PropertySet::KeyInfo::DescribeMeta(MetaClassBuilder<KeyInfo>& meta) {
    // The name and value carry no serialization flag, while mFlags is excluded from serialization.
    meta.DefaultObjectFunctions()
        .Member<&KeyInfo::mKeyName>("mKeyName")
        .MemberAs<Flags, &KeyInfo::mFlags>("mFlags", MetaMemberFlag_NotSerialized)
        .Member<&KeyInfo::mValue>("mValue")
        .Operation<MetaOperation_ObjectState, &PropertySet::MetaOp_KeyInfoObjectState>();
}

void PropertySet::ParentInfo::DescribeMeta(MetaClassBuilder<ParentInfo>& meta) {
    // No members are listed, so a walk over described members finds nothing in a parent entry.
    meta.DefaultObjectFunctions();
}

namespace PropertySetDescriptions {

void RegisterPropertySetTypes() {
    // The results are dropped because the request itself builds and registers the type.
    GetMetaClassDescription<PropertySet>();
    GetMetaClassDescription<PropertySet::KeyInfo>();
    GetMetaClassDescription<PropertySet::ParentInfo>();
    GetMetaClassDescription<PropertySet::KeyMap>();
    GetMetaClassDescription<Handle<PropertySet>>();
    GetMetaClassDescription<List<PropertySet::ParentInfo>>();
    GetMetaClassDescription<List<Handle<PropertySet>>>();
    GetMetaClassDescription<Deque<int>>();
    GetMetaClassDescription<Deque<PropertySet*>>();
    GetMetaClassDescription<DCArray<String>>();
    // Each container instantiation is a separate type: registering the Symbol-keyed map does not
    // cover the int-keyed or String-keyed one.
    GetMetaClassDescription<Map<Symbol, PropertySet>>();
    GetMetaClassDescription<Map<int, PropertySet>>();
    GetMetaClassDescription<Map<String, PropertySet>>();
    GetMetaClassDescription<Map<String, int>>();
    GetMetaClassDescription<List<PropertySet>>();
    GetMetaClassDescription<DCArray<PropertySet>>();
}

} // namespace PropertySetDescriptions
