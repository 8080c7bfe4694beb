#include "GameEngine/Lighting/ObjectLightSelection.h"

#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"

ObjectLightSelection::~ObjectLightSelection() {
    if (mpLightManager != nullptr) {
        Detach(mpLightManager);
    }
}

void ObjectLightSelection::Attach(LightManager* manager, RenderObjectInterface* owner, int32_t group) {
    // A selection is in one list at a time: attaching again first leaves the old one.
    if (mpLightManager != nullptr) {
        Detach(mpLightManager);
    }
    mDirty |= kDirtyBlock;
    mpOwner = owner;
    mGroup = group;
    mpLightManager = manager;
    manager->AddObjectSelection(this);
}

void ObjectLightSelection::Detach(LightManager* manager) {
    ClearSlots();
    mSlotCount = 0;
    mpOwner = nullptr;
    if (mGroup != kGroupNone) {
        manager->RemoveObjectSelection(this);
        mGroup = kGroupNone;
    }
    mpLightManager = nullptr;
}

void ObjectLightSelection::Invalidate() {
    ClearSlots();
    mDirty |= kDirtyBlock;
    mSlotCount = 0;
}

void ObjectLightSelection::DropLight(const EnvironmentLight* light) {
    switch (light->mDesc.mType) {
    case eLightEnvType_Point:
    case eLightEnvType_Spot:
        for (uint32_t i = 0; i < mSlotCount && i < static_cast<uint32_t>(kSlotCount); ++i) {
            if (mSlots[i].mpLight == light) {
                Invalidate();
                return;
            }
        }
        return;
    case eLightEnvType_DirectionalKey:
    case eLightEnvType_Ambient:
    case eLightEnvType_DirectionalAmbient:
        Invalidate();
        return;
    default:
        return;
    }
}

void ObjectLightSelection::ClearSlots() {
    for (Slot& slot : mSlots) {
        slot = Slot{};
    }
}
