#include "GameEngine/Lighting/Modules/CinematicLight.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/LightModuleAttach.h"
#include "GameEngine/Lighting/Modules/LightValueChange.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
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
    PropertySet defaults;
    defaults.SetKeyValue(kColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    defaults.SetKeyValue(kIntensity, 1.0f);
    defaults.SetKeyValue(kDimmer, 1.0f);
    defaults.SetKeyValue(kIntensityDiffuse, 1.0f);
    defaults.SetKeyValue(kIntensitySpecular, 1.0f);
    defaults.SetKeyValue(kNPRBanding, 1.0f);
    defaults.SetKeyValue(kNPRBandThresholds, Vector3(0.1f, 0.3f, 0.6f));
    defaults.SetKeyValue(kShadowIntensity, 1.0f);
    defaults.SetKeyValue(kShadowTraceLength, 0.2f);
    defaults.SetKeyValue(kShadowTraceSlabThickness, 0.05f);
    defaults.SetKeyValue(kOpacity, 1.0f);
    defaults.SetKeyValue(kWrap, 0.0f);
    defaults.SetKeyValue(kColorCorrectionOverride, 0.0f);
    defaults.SetKeyValue(kEnabled, true);
    defaults.SetKeyValue(kHBAOParticipationType, EnumHBAOParticipationType());
    return PropertySetCache::SaveToResourceLocation(location, String("module_cin_light.prop"), defaults);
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
        props.AddKeyCallback(kColor, MakeMethodDelegate(this, &L::OnColor));
        props.AddKeyCallback(kIntensity, MakeMethodDelegate(this, &L::OnIntensity));
        props.AddKeyCallback(kDimmer, MakeMethodDelegate(this, &L::OnDimmer));
        props.AddKeyCallback(kIntensityDiffuse, MakeMethodDelegate(this, &L::OnIntensityDiffuse));
        props.AddKeyCallback(kIntensitySpecular, MakeMethodDelegate(this, &L::OnIntensitySpecular));
        props.AddKeyCallback(kNPRBanding, MakeMethodDelegate(this, &L::OnNPRBanding));
        props.AddKeyCallback(kNPRBandThresholds, MakeMethodDelegate(this, &L::OnNPRBandThresholds));
        props.AddKeyCallback(kShadowIntensity, MakeMethodDelegate(this, &L::OnShadowIntensity));
        props.AddKeyCallback(kShadowTraceLength, MakeMethodDelegate(this, &L::OnShadowTraceLength));
        props.AddKeyCallback(kShadowTraceSlabThickness,
                             MakeMethodDelegate(this, &L::OnShadowTraceSlabThickness));
        props.AddKeyCallback(kOpacity, MakeMethodDelegate(this, &L::OnOpacity));
        props.AddKeyCallback(kWrap, MakeMethodDelegate(this, &L::OnWrap));
        props.AddKeyCallback(kColorCorrectionOverride,
                             MakeMethodDelegate(this, &L::OnColorCorrectionOverride));
        props.AddKeyCallback(kEnabled, MakeMethodDelegate(this, &L::OnEnabled));
        props.AddKeyCallback(kHBAOParticipationType, MakeMethodDelegate(this, &L::OnHBAOParticipationType));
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
