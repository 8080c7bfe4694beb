// The description of UID::Owner: no class flags, one member "miUniqueID" (int32, member flag
// 0x20), the default object functions with the cast to the object's own class (an owner
// reports its class through its virtual GetObjectMetaClassDescription).
//
// UID::Owner lives in the foundation library, which cannot reach descriptions: registering
// the description here also installs the getter through which every owner whose class keeps
// UID::Owner's answer reports this description.
//
// Threads: RegisterUIDOwnerDescription runs at start-up; the getter may be called from any
// thread.
#pragma once

#include "Core/UID.h"
#include "Meta/Reflection/MetaClassBuilder.h"

ENGINE_TYPE_NAME(UID::Owner);

template <>
struct MetaClassFiller<UID::Owner> {
    static void Fill(MetaClassBuilder<UID::Owner>& meta);
};

// Builds UID::Owner's description and installs it as the answer of
// UID::Owner::GetObjectMetaClassDescription.
void RegisterUIDOwnerDescription();
