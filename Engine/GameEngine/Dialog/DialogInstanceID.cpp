/*
 * Keeps a dialog instance id as object data on its owner; Tag and Read use the same name, so one
 * finds what the other wrote.
 */
#include "GameEngine/Dialog/DialogInstanceID.h"

#include "GameEngine/Dialog/Model/DlgConstants.h"
#include "GameEngine/Scene/ObjOwner.h"

void DialogInstanceID::DescribeMeta(MetaClassBuilder<DialogInstanceID>& meta) {
    meta.DefaultObjectFunctions().Member<&DialogInstanceID::mID>("mID");
}

namespace DialogInstanceData {

void Tag(ObjOwner& owner, int32_t id) {
    // An earlier id survives this: after Tag with 7 and then -1, Read still gives 7.
    if (id == -1) {
        return;
    }
    if (auto* record =
            owner.GetObjData<DialogInstanceID>(Symbol(DlgConstants::kDialogInstanceDataName), true)) {
        record->mID = id;
    }
}

int32_t Read(ObjOwner& owner) {
    const auto* record =
        owner.GetObjData<DialogInstanceID>(Symbol(DlgConstants::kDialogInstanceDataName), false);
    return record != nullptr ? record->mID : -1;
}

} // namespace DialogInstanceData
