#include "GameEngine/Lighting/Modules/LightInstance.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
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

// The light module's keys.
const Symbol kKeyColor("Light Color");
const Symbol kKeyColorDark("Light Color Dark");
const Symbol kKeyIntensity("Light Intensity");
const Symbol kKeyIntensityDiffuse("Light Intensity Diffuse");
const Symbol kKeyIntensitySpecular("Light Intensity Specular");
const Symbol kKeyMaxDistance("Light Max Distance");
const Symbol kKeyMinDistance("Light Min Distance");
const Symbol kKeyShadowMaxDistance("Light Shadow Max Distance");
const Symbol kKeyShadowDistanceFalloff("Light Shadow Distance Falloff");
const Symbol kKeyShadowCascades("Light Shadow Cascades");
const Symbol kKeyShadowBias("Light Shadow Bias");
const Symbol kKeyDimmer("Light Dimmer");
const Symbol kKeyColorCorrection("Light Color Correction");
const Symbol kKeyToonPriority("Light Toon Priority");
const Symbol kKeyToonOpacity("Light Toon Opacity");
const Symbol kKeyType("Light Type");
const Symbol kKeyKeyLight("Light Key Light");
const Symbol kKeyGroups("Light Groups");
const Symbol kKeyDynamicOnLightMap("Dynamic on LightMap");
const Symbol kKeyTurnedOn("Light Turned On");
const Symbol kKeyWrapAround("Light Wrap Around");
const Symbol kKeySpotInnerRadius("Light Spot Inner Radius");
const Symbol kKeySpotOuterRadius("Light Spot Outer Radius");
const Symbol kKeySpotTexture("Light Spot Texture");
const Symbol kKeySpotAlphaMode("Light Spot Alpha Mode");
const Symbol kKeySpotAlpha("Light Spot Alpha");
const Symbol kKeyRenderLayer("Light Render Layer");
const Symbol kKeySpotTextureTranslate("Light Spot Texture Translate");
const Symbol kKeySpotTextureScale("Light Spot Texture Scale");
const Symbol kKeySpotTextureShear("Light Spot Texture Shear");
const Symbol kKeySpotTextureShearOrigin("Light Spot Texture Shear Origin");
const Symbol kKeySpotTextureRotate("Light Spot Texture Rotate");
const Symbol kKeySpotTextureRotateOrigin("Light Spot Texture Rotate Origin");
const Symbol kKeyAmbientOcclusion("Light Ambient Occlusion");
const Symbol kKeyRimIntensity("Light Rim Intensity");
const Symbol kKeyRimWrapAround("Light Rim Wrap Around");
const Symbol kKeyRimOcclusion("Light Rim Occlusion");
const Symbol kKeyCellBlendMode("Cell Blend Mode");
const Symbol kKeyCellBlendWeight("Cell Blend Weight");
const Symbol kKeyCell0Color("Cell 0 Color");
const Symbol kKeyCell1Color("Cell 1 Color");
const Symbol kKeyCell2Color("Cell 2 Color");
const Symbol kKeyCell3Color("Cell 3 Color");
const Symbol kKeyNPRSpecularIntensity("NPR Specular Intensity");
const Symbol kKeyStatic("Light Static");
const Symbol kKeyLightBlendMask("Cell Light Blend Mask");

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

LightInstance::LightInstance(Agent* agent) : mpScene(agent->mpScene.Get()), mpAgent(agent) {
    mAgentName = agent->mNameSymbol;
    UpdateFinalColor();
    if (PropertySet* props = AgentModuleRegistry::AgentPropsOf(agent)) {
        WatchKeys(*props);
        props->CallAllCallbacks(this);
    }
    if (mpScene != nullptr) {
        mpScene->GetLightRegistry().AddLight(this);
    }
    if (agent->mpNode) {
        agent->mpNode->AddListener(this);
    }
}

LightInstance::~LightInstance() {
    if (mpScene != nullptr) {
        mpScene->GetLightRegistry().RemoveLight(this);
    }
    if (mpAgent != nullptr) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    }
}

bool LightInstance::CreateLightModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue(kKeyColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    defaults.SetKeyValue(kKeyColorDark, Color(0.0f, 0.0f, 0.0f, 1.0f));
    defaults.SetKeyValue(kKeyIntensity, 1.0f);
    defaults.SetKeyValue(kKeyIntensityDiffuse, 1.0f);
    defaults.SetKeyValue(kKeyIntensitySpecular, 1.0f);
    defaults.SetKeyValue(kKeyMaxDistance, 2.0f);
    defaults.SetKeyValue(kKeyMinDistance, 0.01f);
    defaults.SetKeyValue(kKeyShadowMaxDistance, 100.0f);
    defaults.SetKeyValue(kKeyShadowDistanceFalloff, 0.05f);
    defaults.SetKeyValue(kKeyShadowCascades, int32_t{1});
    defaults.SetKeyValue(kKeyShadowBias, 0.2f);
    defaults.SetKeyValue(kKeyDimmer, 1.0f);
    defaults.SetKeyValue(kKeyColorCorrection, 0.0f);
    defaults.SetKeyValue(kKeyToonPriority, 1.0f);
    defaults.SetKeyValue(kKeyToonOpacity, 1.0f);
    LightType type;
    type.mLightType = eLightType_Point;
    defaults.SetKeyValue(kKeyType, type);
    defaults.SetKeyValue(kKeyKeyLight, false);
    Set<Symbol> groups;
    groups.insert(Symbol("default"));
    defaults.SetKeyValue(kKeyGroups, groups);
    defaults.SetKeyValue(kKeyDynamicOnLightMap, false);
    defaults.SetKeyValue(kKeyTurnedOn, true);
    defaults.SetKeyValue(kKeyWrapAround, 0.0f);
    defaults.SetKeyValue(kKeySpotInnerRadius, 0.2f);
    defaults.SetKeyValue(kKeySpotOuterRadius, 0.9f);
    defaults.SetKeyValue(kKeySpotTexture, Handle<K4Texture>());
    BlendMode alphaMode;
    alphaMode.mVal = 1;
    defaults.SetKeyValue(kKeySpotAlphaMode, alphaMode);
    defaults.SetKeyValue(kKeySpotAlpha, 1.0f);
    defaults.SetKeyValue(kKeyRenderLayer, int32_t{0});
    defaults.SetKeyValue(kKeySpotTextureTranslate, Vector2(0.0f, 0.0f));
    defaults.SetKeyValue(kKeySpotTextureScale, Vector2(1.0f, 1.0f));
    defaults.SetKeyValue(kKeySpotTextureShear, Vector2(0.0f, 0.0f));
    defaults.SetKeyValue(kKeySpotTextureShearOrigin, Vector2(1.0f, 1.0f));
    defaults.SetKeyValue(kKeySpotTextureRotate, 0.0f);
    defaults.SetKeyValue(kKeySpotTextureRotateOrigin, Vector2(1.0f, 1.0f));
    defaults.SetKeyValue(kKeyAmbientOcclusion, 0.0f);
    defaults.SetKeyValue(kKeyRimIntensity, 0.0f);
    defaults.SetKeyValue(kKeyRimWrapAround, 0.0f);
    defaults.SetKeyValue(kKeyRimOcclusion, 0.0f);
    defaults.SetKeyValue(kKeyCellBlendMode, EnumLightCellBlendMode());
    defaults.SetKeyValue(kKeyCellBlendWeight, 1.0f);
    defaults.SetKeyValue(kKeyCell0Color, Color(0.1f, 0.1f, 0.1f, 1.0f));
    defaults.SetKeyValue(kKeyCell1Color, Color(0.3f, 0.3f, 0.3f, 1.0f));
    defaults.SetKeyValue(kKeyCell2Color, Color(0.6f, 0.6f, 0.6f, 1.0f));
    defaults.SetKeyValue(kKeyCell3Color, Color(1.0f, 1.0f, 1.0f, 1.0f));
    defaults.SetKeyValue(kKeyNPRSpecularIntensity, 1.0f);
    defaults.SetKeyValue(kKeyStatic, false);
    defaults.SetKeyValue(kKeyLightBlendMask, 0.0f);
    return PropertySetCache::SaveToResourceLocation(location, String("module_light.prop"), defaults);
}

void LightInstance::CreateLightObjData(Agent* agent, const Handle<PropertySet>& moduleFile) {
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode) {
        return;
    }
    auto* light = new LightInstance(agent);
    if (light == nullptr) {
        return;
    }
    // From here the node owns the light and deletes it through its description.
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<LightInstance>(), Symbol(), light)) {
        delete light;
    }
}

void LightInstance::DescribeMeta(MetaClassBuilder<LightInstance>& meta) {
    // Lights are made only by the module: no New, Construct or copy.
    meta.DefaultObjectFunctions();
}

void LightInstance::WatchKeys(PropertySet& props) {
    const auto watch = [&](const Symbol& key, std::unique_ptr<FunctionBase> callback) {
        props.AddKeyCallback(key, std::move(callback));
    };
    watch(kKeyColor, MakeMethodDelegate(this, &LightInstance::SetColor));
    watch(kKeyColorDark, MakeMethodDelegate(this, &LightInstance::SetColorDark));
    watch(kKeyKeyLight, MakeMethodDelegate(this, &LightInstance::SetKeyLight));
    watch(kKeyIntensity, MakeMethodDelegate(this, &LightInstance::SetIntensity));
    watch(kKeyIntensityDiffuse, MakeMethodDelegate(this, &LightInstance::SetDiffuseIntensity));
    watch(kKeyIntensitySpecular, MakeMethodDelegate(this, &LightInstance::SetSpecularIntensity));
    watch(kKeyMaxDistance, MakeMethodDelegate(this, &LightInstance::SetMaxDistance));
    watch(kKeyMinDistance, MakeMethodDelegate(this, &LightInstance::SetMinDistance));
    watch(kKeyShadowMaxDistance, MakeMethodDelegate(this, &LightInstance::OnShadowMaxDistance));
    watch(kKeyShadowDistanceFalloff, MakeMethodDelegate(this, &LightInstance::OnShadowDistanceFalloff));
    watch(kKeyShadowCascades, MakeMethodDelegate(this, &LightInstance::SetShadowCascades));
    watch(kKeyShadowBias, MakeMethodDelegate(this, &LightInstance::OnShadowBias));
    watch(kKeyDimmer, MakeMethodDelegate(this, &LightInstance::SetDimmer));
    watch(kKeyColorCorrection, MakeMethodDelegate(this, &LightInstance::SetColorCorrection));
    watch(kKeyToonPriority, MakeMethodDelegate(this, &LightInstance::SetToonPriority));
    watch(kKeyToonOpacity, MakeMethodDelegate(this, &LightInstance::SetToonOpacity));
    watch(kKeyType, MakeMethodDelegate(this, &LightInstance::OnLightType));
    watch(kKeyGroups, MakeMethodDelegate(this, &LightInstance::OnGroups));
    watch(kKeyTurnedOn, MakeMethodDelegate(this, &LightInstance::SetTurnedOn));
    watch(kKeyWrapAround, MakeMethodDelegate(this, &LightInstance::SetWrapAround));
    watch(kKeyDynamicOnLightMap, MakeMethodDelegate(this, &LightInstance::SetDynamicOnLightMap));
    watch(kKeySpotInnerRadius, MakeMethodDelegate(this, &LightInstance::OnSpotInnerRadius));
    watch(kKeySpotOuterRadius, MakeMethodDelegate(this, &LightInstance::OnSpotOuterRadius));
    watch(kKeyAmbientOcclusion, MakeMethodDelegate(this, &LightInstance::OnAmbientOcclusion));
    watch(kKeyRimIntensity, MakeMethodDelegate(this, &LightInstance::OnRimIntensity));
    watch(kKeyRimWrapAround, MakeMethodDelegate(this, &LightInstance::OnRimWrapAround));
    watch(kKeyRimOcclusion, MakeMethodDelegate(this, &LightInstance::OnRimOcclusion));
    watch(kKeyCell0Color, MakeMethodDelegate(this, &LightInstance::OnCellBand0));
    watch(kKeyCell1Color, MakeMethodDelegate(this, &LightInstance::OnCellBand1));
    watch(kKeyCell2Color, MakeMethodDelegate(this, &LightInstance::OnCellBand2));
    watch(kKeyCell3Color, MakeMethodDelegate(this, &LightInstance::OnCellBand3));
    watch(kKeyNPRSpecularIntensity, MakeMethodDelegate(this, &LightInstance::OnNPRSpecularIntensity));
    watch(kKeyCellBlendMode, MakeMethodDelegate(this, &LightInstance::OnCellBlendMode));
    watch(kKeyCellBlendWeight, MakeMethodDelegate(this, &LightInstance::OnCellBlendWeight));
    watch(kKeyLightBlendMask, MakeMethodDelegate(this, &LightInstance::OnLightBlendMask));
    watch(kKeySpotTexture, MakeMethodDelegate(this, &LightInstance::OnSpotTexture));
    watch(kKeySpotAlphaMode, MakeMethodDelegate(this, &LightInstance::OnSpotAlphaMode));
    watch(kKeySpotAlpha, MakeMethodDelegate(this, &LightInstance::OnSpotAlpha));
    watch(kKeyRenderLayer, MakeMethodDelegate(this, &LightInstance::OnRenderLayer));
    watch(kKeySpotTextureTranslate, MakeMethodDelegate(this, &LightInstance::OnSpotTextureTranslate));
    watch(kKeySpotTextureScale, MakeMethodDelegate(this, &LightInstance::OnSpotTextureScale));
    watch(kKeySpotTextureShear, MakeMethodDelegate(this, &LightInstance::OnSpotTextureShear));
    watch(kKeySpotTextureShearOrigin, MakeMethodDelegate(this, &LightInstance::OnSpotTextureShearOrigin));
    watch(kKeySpotTextureRotate, MakeMethodDelegate(this, &LightInstance::OnSpotTextureRotate));
    watch(kKeySpotTextureRotateOrigin, MakeMethodDelegate(this, &LightInstance::OnSpotTextureRotateOrigin));
    watch(kKeyStatic, MakeMethodDelegate(this, &LightInstance::SetStatic));
}

void LightInstance::OnGroups(const Set<Symbol>& value) {
    SetGroups(std::vector<Symbol>(value.begin(), value.end()));
}

void LightInstance::OnCellBlendMode(const EnumLightCellBlendMode& value) {
    if (mCellBlendMode != value.mVal) {
        mCellBlendMode = value.mVal;
        NotifyChanged(kChangeColor);
    }
}

void LightInstance::SetDynamicOnLightMap(bool value) {
    if (mbDynamicOnLightMap != value) {
        mbDynamicOnLightMap = value;
        NotifyChanged(kChangeColor);
    }
}

void LightInstance::SetStatic(bool value) {
    if (mbStatic != value) {
        mbStatic = value;
        NotifyChanged(kChangeRanking);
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
