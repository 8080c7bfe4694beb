/*
 * Keeps a scene light's derived colour, group membership and cached placement in step with the
 * values written to it. Most writes pass through a setter that compares, stores and then calls
 * NotifyChanged, which refreshes the colour and forwards a change level to the groups the light
 * names. Placement works the other way round: a node move only sets a dirty flag, and the
 * transform is read on the next request. The scene pointer gates all registry work, so a light
 * without a scene still stores values and computes its colour.
 */
#include "GameEngine/Lighting/Modules/LightInstance.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightingKeys.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertyKeyTable.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Render/Frame/RenderConfig.h"

#include <cstring>

bool LightTypeFromString(const char* text, int32_t& value) {
    if (text == nullptr) {
        return false;
    }
    const int32_t found = EnumDescriptions::FindLightTypeText(text, std::strlen(text));
    if (found < 0) {
        return false;
    }
    value = found;
    return true;
}

// SetGroups finds no earlier names to leave here, so it only joins the default group. With no
// scene the name is stored but nothing is joined.
LightInstance::LightInstance(Scene* scene, Agent* agent) : mpScene(scene), mpAgent(agent) {
    if (agent != nullptr) {
        mAgentName = agent->mNameSymbol;
    }
    UpdateFinalColor();
    SetGroups({LightingKeys::LightKeys::kDefaultGroup});
    if (mpScene != nullptr) {
        mpScene->GetLightRegistry().AddLight(this);
    }
}

// The agent must not be null, since the initialisers already read through it. The scene pointer is
// set there too, because the key callbacks run in the body and need it to join groups.
LightInstance::LightInstance(Agent* agent) : mpScene(agent->mpScene.Get()), mpAgent(agent) {
    mAgentName = agent->mNameSymbol;
    // Setters notify only on a difference, so keys that all equal the member defaults would never
    // trigger this. The colour would then stay at its black initial value instead of white.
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
    // The property set's callbacks refer to this light, so they must go before it does, or a later
    // key change would call into a destroyed object.
    if (mpAgent != nullptr) {
        AgentModuleRegistry::RemoveAgentPropsCallbacks(mpAgent, this);
    }
}

bool LightInstance::CreateLightModuleDefaults(const Ptr<ResourceConcreteLocation>& location) {
    using namespace LightingKeys::LightKeys;
    PropertySet set;
    // The same key list drives WatchKeys, so a key added to it gets both a default and a callback.
    LIGHTING_LIGHT_KEYS(PROPERTY_KEY_DEFAULT)
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleLight), set);
}

void LightInstance::CreateLightObjData(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // The node is required because it becomes the light's owner.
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
    using namespace LightingKeys::LightKeys;
    using L = LightInstance;
    LIGHTING_LIGHT_KEYS(PROPERTY_KEY_BIND)
}

void LightInstance::OnGroups(const Set<Symbol>& value) {
    SetGroups(std::vector<Symbol>(value.begin(), value.end()));
}

// The mode is an integer, so it is compared here rather than through Store, which takes floats.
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
    // Conversion works on copies, so the stored colours stay as they were set and repeated calls
    // do not convert twice.
    Color c = mColor;
    Color d = mColorDark;
    if (RenderConfig::HasLightingVersion()) {
        c.GammaToLinear();
        d.GammaToLinear();
    }
    // The dimmer blends from the dark colour at 0 to the main colour at 1, then intensity scales
    // the result. With colour 1, dark 0.2, dimmer 0.5 and intensity 2, a channel becomes ((1 -
    // 0.2) * 0.5 + 0.2) * 2 = 1.2; nothing clamps it. The fourth component carries the colour
    // correction, not an alpha.
    mFinalColor =
        Color(((c.r - d.r) * mDimmer + d.r) * mIntensity, ((c.g - d.g) * mDimmer + d.g) * mIntensity,
              ((c.b - d.b) * mDimmer + d.b) * mIntensity, mColorCorrection);
}

void LightInstance::Validate() {
    if constexpr (!kEngineValidate) {
        return;
    }
    if (mpScene == nullptr) {
        return;
    }
    SceneLightRegistry& registry = mpScene->GetLightRegistry();
    ENGINE_VALIDATE_CHECK(registry.GetLights().Contains(this),
                          "a light with a scene is not in its light list");
    for (const Symbol& name : mGroups) {
        // Passing false looks the group up without creating it, so the check does not alter the
        // registry.
        const LightGroup* group = registry.GetLightGroup(name, false);
        ENGINE_VALIDATE_CHECK(group == nullptr || group->HasLight(this),
                              "a light is not in a group it names");
    }
}

void LightInstance::NotifyChanged(int32_t level) {
    // This runs before the groups are told, so they can read the new colour, and before the scene
    // test, so lights without a scene get it too.
    if (level >= kChangeColor) {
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
    // Without an agent or node the flag stays set, so a node that appears later is still picked
    // up.
    if (mbWorldTransformDirty && mpAgent != nullptr && mpAgent->mpNode) {
        mWorldTransform = mpAgent->GetWorldTransform();
        mbWorldTransformDirty = false;
    }
    return mWorldTransform;
}

Vector3 LightInstance::GetDirection() {
    // A light points along its node's local +Z axis.
    return Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), GetWorldTransform().mRot);
}

Vector3 LightInstance::GetPosition() {
    if (mLightType < eLightType_Directional || mLightType > eLightType_LightmapSpecular) {
        return Vector3();
    }
    const Vector3 origin = GetWorldTransform().mTrans;
    if (mLightType == eLightType_Directional || mLightType == eLightType_DirectionalShadows ||
        mLightType == eLightType_DirectionalSceneShadows) {
        // For example, an unrotated node at (0, 5, 0) gives (0, 5, -1000).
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
        // Leaving comes first and uses the old names, so mGroups must not be replaced until both
        // loops are done. A group in both sets is left and joined again, which moves the light to
        // the end of its list.
        for (const Symbol& name : mGroups) {
            if (LightGroup* group = registry.GetLightGroup(name, false)) {
                group->RemoveLight(this);
            }
        }
        for (const Symbol& name : groups) {
            registry.GetLightGroup(name, true)->AddLight(this);
        }
    }
    // A caller may pass mGroups itself to rejoin the current groups; the names are then already in
    // place.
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
    // The scene is marked even when the type is unchanged; only the groups' notification depends
    // on a difference. SetTurnedOn does the same.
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
        // The member is written before notifying, because NotifyChanged computes the final colour
        // from the stored values.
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
