#include "GameEngine/Lighting/Modules/CinematicLight.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/LightModuleAttach.h"
#include "GameEngine/Lighting/Modules/LightValueChange.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <algorithm>
#include <cmath>

namespace {

// Direction changes below this squared distance are noise and leave the rigs alone.
constexpr float kDirectionTolerance = 1e-8f;

} // namespace

CinematicLight::CinematicLight() {
    mValues.mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
}

CinematicLight::~CinematicLight() {
    Detach();
}

bool CinematicLight::BuildModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::CinLightKeys;
    PropertySet set;
    LIGHTING_CIN_LIGHT_KEYS(PROPERTY_KEY_DEFAULT)
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleCinLight), set);
}

void CinematicLight::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleFile) {
    AgentModuleRegistry::AttachModuleObject<CinematicLight>(agent, moduleFile);
}

Vector3 CinematicLight::ComputeDirection() const {
    if (mpAgent == nullptr || !mpAgent->mpNode) {
        return mValues.mDirection;
    }
    Vector3 direction =
        Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), mpAgent->GetWorldTransform().mRot);
    const float lengthSquared =
        direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
    return Vector3(direction.x / length, direction.y / length, direction.z / length);
}

void CinematicLight::SetAgent(Agent* agent) {
    using namespace LightingKeys::CinLightKeys;
    using L = CinematicLight;
    AttachLightModule(*this, agent, &LightManager::AddCinematicLight, [this, agent](PropertySet& props) {
        mValues.mDirection = ComputeDirection();
        if (agent->mpNode) {
            agent->mpNode->AddListener(this);
        }
        LIGHTING_CIN_LIGHT_KEYS(PROPERTY_KEY_BIND)
    });
}

void CinematicLight::Detach() {
    for (const LightRigEntry& entry : mRigs) {
        entry.mpRig->ForgetLight(this);
    }
    mRigs.clear();
    if (mpAgent != nullptr) {
        NodeListener::Detach();
    }
    DetachLightModule(*this, &LightManager::RemoveCinematicLight);
}

void CinematicLight::AddRig(CinematicLightRig* rig) {
    for (LightRigEntry& entry : mRigs) {
        if (entry.mpRig == rig) {
            ++entry.mCount;
            return;
        }
    }
    mRigs.push_back({rig, 1});
}

void CinematicLight::RemoveRig(CinematicLightRig* rig) {
    auto found = std::find_if(mRigs.begin(), mRigs.end(),
                              [rig](const LightRigEntry& entry) { return entry.mpRig == rig; });
    if (found != mRigs.end() && --found->mCount <= 0) {
        mRigs.erase(found);
    }
}

Symbol CinematicLight::GetAgentNameSymbol() const {
    return mpAgent != nullptr ? mpAgent->mNameSymbol : Symbol();
}

void CinematicLight::NodeInvalidate(Node*) {
    const Vector3 direction = ComputeDirection();
    const Vector3 d(direction.x - mValues.mDirection.x, direction.y - mValues.mDirection.y,
                    direction.z - mValues.mDirection.z);
    if (d.x * d.x + d.y * d.y + d.z * d.z >= kDirectionTolerance) {
        mValues.mDirection = direction;
        TellRigs();
    }
}

void CinematicLight::TellRigs() {
    for (const LightRigEntry& entry : mRigs) {
        entry.mpRig->MarkDirty();
    }
}

void CinematicLight::StoreValue(float& member, float value) {
    if (LightValueDiffers(member, value)) {
        member = value;
        TellRigs();
    }
}

void CinematicLight::OnColor(const Color& value) {
    if (LightColorDiffers(mValues.mColor, value)) {
        mValues.mColor = value;
        TellRigs();
    }
}

void CinematicLight::OnNPRBandThresholds(const Vector3& value) {
    const Vector3& old = mValues.mNPRBandThresholds;
    const float dx = value.x - old.x;
    const float dy = value.y - old.y;
    const float dz = value.z - old.z;
    if (dx * dx + dy * dy + dz * dz >= kDirectionTolerance) {
        mValues.mNPRBandThresholds = value;
        TellRigs();
    }
}

void CinematicLight::OnEnabled(bool value) {
    const uint32_t flags = value ? (mValues.mFlags | 1u) : (mValues.mFlags & ~1u);
    if (flags != mValues.mFlags) {
        mValues.mFlags = flags;
        TellRigs();
    }
}

void CinematicLight::OnHBAOParticipationType(const EnumHBAOParticipationType& value) {
    if (mValues.mHBAOParticipation != value.mVal) {
        mValues.mHBAOParticipation = value.mVal;
        TellRigs();
    }
}

void CinematicLight::DescribeMeta(MetaClassBuilder<CinematicLight>& meta) {
    meta.DefaultObjectFunctions();
}
