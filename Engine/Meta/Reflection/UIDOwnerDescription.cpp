// UID::Owner's description filler and the installation of its description getter.
#include "Meta/Reflection/UIDOwnerDescription.h"

#include "Meta/Reflection/MetaMemberDescription.h"

void MetaClassFiller<UID::Owner>::Fill(MetaClassBuilder<UID::Owner>& meta) {
    meta.DefaultObjectFunctions().Member<&UID::Owner::miUniqueID>("miUniqueID", MetaMemberFlag_DialogMember);
}

void RegisterUIDOwnerDescription() {
    GetMetaClassDescription<UID::Owner>();
    UID::Owner::SetDescriptionGetter(&GetMetaClassDescription<UID::Owner>);
}
