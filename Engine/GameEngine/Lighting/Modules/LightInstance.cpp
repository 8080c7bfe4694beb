#include "GameEngine/Lighting/Modules/LightInstance.h"

#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightValueChange.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Frame/RenderConfig.h"

#include <strings.h>

namespace {

// Accepted texts in the order they are tried; the shadow kinds 3 and 4 read differently from
// their value names.
constexpr struct {
    const char* mpText;
    int32_t mValue;
} kLightTypeTexts[] = {
    {"Directional", 0},
    {"Point Light", 1},
    {"Local Ambient Light", 2},
    {"Directional casting shadows", 3},
    {"Directional scene shadows", 9},
    {"Point casting shadows", 4},
    {"Gobo shadows", 5},
    {"Gobo color", 6},
    {"Point Light Simple", 7},
    {"Local Ambient Falloff", 8},
    {"Lightmap Specular", 10},
};

} // namespace

bool LightTypeFromString(const char* text, int32_t& value) {
    if (text == nullptr) {
        return false;
    }
    for (const auto& entry : kLightTypeTexts) {
        if (strcasecmp(text, entry.mpText) == 0) {
            value = entry.mValue;
            return true;
        }
    }
    return false;
}

LightInstance::LightInstance(Scene* scene, Agent* agent) : mpScene(scene), mpAgent(agent) {
    if (agent != nullptr) {
        mAgentName = agent->mNameSymbol;
    }
    UpdateFinalColor();
    SetGroups({Symbol("default")});
    if (mpScene != nullptr) {
        mpScene->GetLightRegistry().AddLight(this);
    }
}

LightInstance::~LightInstance() {
    if (mpScene != nullptr) {
        mpScene->GetLightRegistry().RemoveLight(this);
    }
}

void LightInstance::UpdateFinalColor() {
    Color c = mColor;
    Color d = mColorDark;
    if (RenderConfig::HasLightingVersion()) {
        c.GammaToLinear();
        d.GammaToLinear();
    }
    mFinalColor =
        Color(((c.r - d.r) * mDimmer + d.r) * mIntensity, ((c.g - d.g) * mDimmer + d.g) * mIntensity,
              ((c.b - d.b) * mDimmer + d.b) * mIntensity, mColorCorrection);
}

void LightInstance::NotifyChanged(int32_t level) {
    if (level > 0) {
        UpdateFinalColor();
    }
    if (mpScene == nullptr) {
        return;
    }
    for (const Symbol& name : mGroups) {
        if (LightGroup* group = mpScene->GetLightRegistry().GetLightGroup(name, false)) {
            group->OnLightChanged(level, this);
        }
    }
}

const Transform& LightInstance::GetWorldTransform() {
    if (mbWorldTransformDirty && mpAgent != nullptr && mpAgent->mpNode) {
        mWorldTransform = mpAgent->GetWorldTransform();
        mbWorldTransformDirty = false;
    }
    return mWorldTransform;
}

Vector3 LightInstance::GetDirection() {
    return Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), GetWorldTransform().mRot);
}

Vector3 LightInstance::GetPosition() {
    if (mLightType < 0 || mLightType > 10) {
        return Vector3();
    }
    const Vector3 origin = GetWorldTransform().mTrans;
    if (mLightType == eLightType_Directional || mLightType == eLightType_DirectionalShadows ||
        mLightType == eLightType_DirectionalSceneShadows) {
        return origin - GetDirection() * 1000.0f;
    }
    return origin;
}

void LightInstance::MarkSceneLightsChanged() {
    if (mpScene != nullptr) {
        mpScene->GetLightRegistry().MarkChanged();
    }
}

void LightInstance::SetGroups(const std::vector<Symbol>& groups) {
    if (mpScene != nullptr) {
        SceneLightRegistry& registry = mpScene->GetLightRegistry();
        for (const Symbol& name : mGroups) {
            if (LightGroup* group = registry.GetLightGroup(name, false)) {
                group->RemoveLight(this);
            }
        }
        for (const Symbol& name : groups) {
            registry.GetLightGroup(name, true)->AddLight(this);
        }
    }
    if (&groups != &mGroups) {
        mGroups = groups;
    }
    MarkSceneLightsChanged();
}

void LightInstance::OnNodeInvalidated() {
    mbWorldTransformDirty = true;
    NotifyChanged(kChangeRanking);
}

void LightInstance::SetLightType(int32_t value) {
    MarkSceneLightsChanged();
    if (mLightType != value) {
        mLightType = value;
        NotifyChanged(kChangeKind);
    }
}

void LightInstance::SetTurnedOn(bool value) {
    MarkSceneLightsChanged();
    if (mbTurnedOn != value) {
        mbTurnedOn = value;
        NotifyChanged(kChangeKind);
    }
}

void LightInstance::SetKeyLight(bool value) {
    if (mbKeyLight != value) {
        mbKeyLight = value;
        NotifyChanged(kChangeRanking);
    }
}

void LightInstance::Store(float& member, float value, int32_t level) {
    if (LightValueDiffers(member, value)) {
        member = value;
        NotifyChanged(level);
    }
}

void LightInstance::StoreColor(Color& member, const Color& value, int32_t level) {
    if (LightColorDiffers(member, value)) {
        member = value;
        NotifyChanged(level);
    }
}
