#include "GameEngine/Lighting/Modules/CinematicLightRig.h"

#include "Containers/Templates/DCArray.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/Vector2.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/LightModuleAttach.h"
#include "GameEngine/Lighting/Modules/LightValueChange.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"

CinematicLightRig::~CinematicLightRig() {
    Detach();
}

bool CinematicLightRig::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::CinRigKeys;
    PropertySet set;
    LIGHTING_CIN_RIG_KEYS(PROPERTY_KEY_DEFAULT)
    bool written = PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleCinLightRig), set);

    PropertySet rotation;
    {
        using namespace LightingKeys::CinRigRotationKeys;
        PropertySet& set = rotation;
        LIGHTING_CIN_RIG_ROTATION_KEYS(PROPERTY_KEY_DEFAULT)
    }
    written =
        PropertySetCache::SaveToResourceLocation(
            location, ModulePropertyNames::Get(ModulePropertyName::ModuleCinRigLightRotation), rotation) &&
        written;
    return written;
}

void CinematicLightRig::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<CinematicLightRig>(agent, moduleFile);
}

void CinematicLightRig::SetAgent(Agent* agent) {
    using namespace LightingKeys::CinRigKeys;
    using R = CinematicLightRig;
    AttachLightModule(*this, agent, &LightManager::AddCinematicLightRig,
                      [this](PropertySet& props) { LIGHTING_CIN_RIG_KEYS(PROPERTY_KEY_BIND) });
}

void CinematicLightRig::Detach() {
    for (CinematicLight*& light : mpLights) {
        if (light != nullptr) {
            light->RemoveRig(this);
            light = nullptr;
        }
    }
    DetachLightModule(*this, &LightManager::RemoveCinematicLightRig);
}

void CinematicLightRig::SetLightAgent(int32_t slot, const Symbol& name) {
    if (slot < 0 || slot >= kSlotCount || mLightAgents[slot] == name) {
        return;
    }
    if (mpLights[slot] != nullptr) {
        mpLights[slot]->RemoveRig(this);
    }
    mLightAgents[slot] = name;
    mpLights[slot] = nullptr;
    MarkDirty();
}

CinematicLight* CinematicLightRig::GetLight(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount || mpLightManager == nullptr || mLightAgents[slot].IsEmpty()) {
        return nullptr;
    }
    CinematicLight*& cached = mpLights[slot];
    if (cached != nullptr && cached->GetAgentNameSymbol() == mLightAgents[slot]) {
        return cached;
    }
    if (cached != nullptr) {
        cached->RemoveRig(this);
    }
    cached = mpLightManager->FindCinematicLight(mLightAgents[slot]);
    if (cached != nullptr) {
        cached->AddRig(this);
    }
    return cached;
}

void CinematicLightRig::ForgetLight(const CinematicLight* light) {
    for (CinematicLight*& cached : mpLights) {
        if (cached == light) {
            cached = nullptr;
        }
    }
}

Symbol CinematicLightRig::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void CinematicLightRig::ApplyRenderFlags(uint32_t& first, uint32_t& second) const {
    if (mIntensityCinLight > 1e-6f || mIntensityEnvLight != 1.0f || mEnlightenIntensity != 1.0f) {
        first |= 0x10u;
    }
    if (mIntensityEnvLight < 1e-6f) {
        second &= ~0x28u;
    }
}

void CinematicLightRig::FillDrawData(CinematicLightConstants::DrawData& data, int32_t lodLevel) {
    data.mLODLevel = lodLevel;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const CinematicLight* light = GetLight(slot);
        data.mLights[slot] = light != nullptr ? light->GetValues() : CinematicLightConstants::LightEntry{};
    }
    data.mIntensityCinLight = mIntensityCinLight;
    data.mIntensityEnvLight = mIntensityEnvLight;
    data.mEnlightenIntensity = mEnlightenIntensity;
    data.mEnlightenSaturation = mEnlightenSaturation;
    data.mFlags = mFlags;
}

void CinematicLightRig::StoreFactor(float& member, float value) {
    if (LightValueDiffers(member, value)) {
        member = value;
        MarkDirty();
    }
}

void CinematicLightRig::OnShadowEnable(bool value) {
    mFlags = value ? (mFlags | kFlagShadowEnable) : (mFlags & ~kFlagShadowEnable);
}

void CinematicLightRig::OnLODActive(const K4LightCinematicRigLOD& value) {
    const uint32_t flags = (mFlags & ~kFlagLODBits) | (value.mFlags.mFlags & kFlagLODBits);
    if (flags != mFlags) {
        mFlags = flags;
        MarkDirty();
    }
}

void CinematicLightRig::DescribeMeta(MetaClassBuilder<CinematicLightRig>& meta) {
    meta.DefaultObjectFunctions();
}
