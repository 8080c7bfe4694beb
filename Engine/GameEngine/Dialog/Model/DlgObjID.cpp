/*
 * Registers the identified dialog classes with reflection and carries the id renewal operation
 * through an object's members. RenewIDs is the entry point: it runs the operation a class
 * registers, or else walks the members with RenewIDsOfMembers. DlgObjIDOwner registers an
 * operation that does both steps, while DlgNodeLink registers one that does nothing, which ends
 * the walk there.
 */
#include "GameEngine/Dialog/Model/DlgObjID.h"

#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

MetaClassDescription* DlgObjIDOwner::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgObjIDOwner>();
}

int32_t DlgObjIDOwner::MetaRenewIDs(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData) {
    if (object == nullptr) {
        return MetaOpResult_Error;
    }
    // Goes through SetDlgObjID rather than the field so that the renewal is counted in
    // DlgGraphEdits and walk tables built earlier become stale.
    static_cast<DlgObjIDOwner*>(object)->SetDlgObjID(DlgObjID::Generate());
    return DlgMeta::RenewIDsOfMembers(object, description, member, userData);
}

void DlgObjIDOwner::DescribeMeta(MetaClassBuilder<DlgObjIDOwner>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_RenewDlgObjIDs, &DlgObjIDOwner::MetaRenewIDs>()
        .Member<&DlgObjIDOwner::mDlgObjID>("mDlgObjID");
}

MetaClassDescription* DlgNodeLink::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgNodeLink>();
}

void DlgNodeLink::DescribeMeta(MetaClassBuilder<DlgNodeLink>& meta) {
    // Without this entry a renewal would reach the DlgObjIDOwner base and overwrite the id of the
    // linked object, cutting the link.
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_RenewDlgObjIDs, &Meta::SucceedWithoutEffect>()
        .Base<DlgObjIDOwner>()
        .Member<&DlgNodeLink::mRequiredCCType>("mRequiredCCType");
}

DlgChainHead::DlgChainHead(bool newID) {
    // Writes the field directly, so constructing a head does not add to the edit count.
    if (newID) {
        mDlgObjID = DlgObjID::Generate();
    }
}

MetaClassDescription* DlgChainHead::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<DlgChainHead>();
}

void DlgChainHead::DescribeMeta(MetaClassBuilder<DlgChainHead>& meta) {
    meta.DefaultObjectFunctions().Base<DlgObjIDOwner>().Member<&DlgChainHead::mLink>("mLink");
}

namespace DlgMeta {

int32_t RenewIDs(void* object, MetaClassDescription* description) {
    if (object == nullptr || description == nullptr) {
        return MetaOpResult_Error;
    }
    if (MetaOperation own =
            MetaClassDescription::GetOperationSpecialization(description, MetaOperation_RenewDlgObjIDs)) {
        return own(object, description, nullptr, nullptr);
    }
    return RenewIDsOfMembers(object, description, nullptr, nullptr);
}

int32_t RenewIDsOfMembers(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData) {
    // Passes itself as the fallback, so members without their own operation are walked in turn.
    return Meta::PerformOperationOnMembers(object, description, member, MetaOperation_RenewDlgObjIDs,
                                           &RenewIDsOfMembers, userData);
}

} // namespace DlgMeta
