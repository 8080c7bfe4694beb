// The description fillers of UID::Owner and UID::Generator and the installation of its description getter.
#include "Meta/Reflection/UIDOwnerDescription.h"

#include "Meta/Reflection/MetaMemberDescription.h"

// Describes UID::Owner and UID::Generator by their single id members and connects both classes to
// those descriptions.
void MetaClassFiller<UID::Owner>::Fill(MetaClassBuilder<UID::Owner>& meta) {
    meta.DefaultObjectFunctions().Member<&UID::Owner::miUniqueID>("miUniqueID", MetaMemberFlag_DialogMember);
}

void MetaClassFiller<UID::Generator>::Fill(MetaClassBuilder<UID::Generator>& meta) {
    meta.DefaultObjectFunctions().Member<&UID::Generator::miNextUniqueID>("miNextUniqueID");
}

// For each class the description is requested first and the getter installed after it. The getter
// is passed as a function, so it is called anew for each query.
void RegisterUIDOwnerDescription() {
    GetMetaClassDescription<UID::Owner>();
    UID::Owner::SetDescriptionGetter(&GetMetaClassDescription<UID::Owner>);
    GetMetaClassDescription<UID::Generator>();
    UID::Generator::SetDescriptionGetter(&GetMetaClassDescription<UID::Generator>);
}
