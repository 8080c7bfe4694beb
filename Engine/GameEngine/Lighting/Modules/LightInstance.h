// LightInstance: a light of the older light model. The light mirrors its agent's light keys in
// typed members, keeps a final colour worked out from them, and tells the light groups it names
// whenever a change may alter which drawables it lights: level 3 for a change of kind or on/off
// state, 2 for range, ranking or placement, 1 for the rest.
//
// Invariants: mFinalColor always follows mColor, mColorDark, mDimmer, mIntensity and
// mColorCorrection as UpdateFinalColor computes it after any change sent at a level above 0; the
// light is in every existing group named in mGroups, and in its scene's light list while it has
// a scene.
// Lifetime: made by the light module for an agent whose properties inherit "module_light.prop"
// and owned by the agent's root node as object data; the destructor takes the light out of its
// scene and its groups and drops its key callbacks. Lights made without a scene (tests of the
// ranking) belong to no group. A scene whose light registry goes first makes its lights forget it.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Math/Color.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Symbol.h"
#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Lighting/Modules/LightValueChange.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Materials/BlendMode.h"

#include <cstdint>
#include <vector>

class Agent;
class PropertySet;
class ResourceConcreteLocation;
class Scene;
class String;

// The text form of a light kind, compared without regard to case; false leaves value unchanged.
bool LightTypeFromString(const char* text, int32_t& value);

class LightInstance : public NodeListener, public LightListLink<LightInstance> {
    ENGINE_POOLED_CLASS(LightInstance, eObjectPoolClass_LightInstance)

public:
    // Change levels a light sends to its groups.
    static constexpr int32_t kChangeColor = 1;
    static constexpr int32_t kChangeRanking = 2;
    static constexpr int32_t kChangeKind = 3;

    // Joins scene's light list (when there is a scene); agent may be null. The light follows no
    // keys: its members keep their defaults until set.
    LightInstance(Scene* scene, Agent* agent);
    // The light of a module agent: follows the agent's light keys (taking every current value,
    // which joins the groups they name), joins the agent's scene and listens to its node.
    explicit LightInstance(Agent* agent);
    ~LightInstance() override;
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;

    // Recomputes the final colour above level 0, then passes the level to each existing group
    // named in mGroups.
    void NotifyChanged(int32_t level);
    void UpdateFinalColor();
    // Checks the invariants in validating builds: in every existing group mGroups names, and in
    // the scene's light list while it has a scene. (The final colour is not checked: it follows
    // the lighting version of the moment it was worked out.)
    void Validate();
    // The agent node's world transform (refreshed when marked dirty); the stored one without agent.
    const Transform& GetWorldTransform();
    // Directional kinds sit 1000 units behind their node along their direction; kinds outside
    // 0..10 at the origin.
    Vector3 GetPosition();
    Vector3 GetDirection();
    bool IsShadowType() const { return IsShadowType(mLightType); }
    static bool IsShadowType(int32_t type) {
        return type == eLightType_DirectionalShadows || type == eLightType_PointShadows ||
               type == eLightType_GoboShadows || type == eLightType_GoboColor ||
               type == eLightType_DirectionalSceneShadows;
    }
    bool IsActiveShadowLight() const { return IsShadowType() && mbTurnedOn; }
    Symbol GetAgentName() const { return mAgentName; }
    // The owning agent; null for a light made without one.
    Agent* GetAgent() const { return mpAgent; }
    // The owning agent's name at construction; lights made without agent name themselves.
    Symbol mAgentName;
    void MarkSceneLightsChanged();
    // Leaves every group of the current set, joins each group of the new one (made when missing,
    // at the end of its list) and keeps a copy of the set.
    void SetGroups(const std::vector<Symbol>& groups);
    // The agent's node moved: the transform is read again and the groups hear level 2.
    void OnNodeInvalidated();
    void NodeInvalidate(Node*) override { OnNodeInvalidated(); }
    // The registry of the scene goes before the light: the light no longer reaches it.
    void ForgetScene() { mpScene = nullptr; }

    // Writes "module_light.prop" with the 46 keys' defaults.
    static bool CreateLightModuleDefaults(const Ptr<ResourceConcreteLocation>& location);
    // The module set-up: an agent whose property set inherits moduleFile gets a light, owned by
    // its root node.
    static void CreateLightObjData(Agent* agent, const Handle<PropertySet>& moduleFile);
    static void DescribeMeta(MetaClassBuilder<LightInstance>& meta);

    // Key setters. Those with a level store and notify only when the value differs (a NaN
    // compares as no difference); the others store as their keys say.
    void SetColor(const Color& value) { StoreColor(mColor, value, kChangeColor); }
    void SetColorDark(const Color& value) { StoreColor(mColorDark, value, kChangeColor); }
    void SetIntensity(float value) { Store(mIntensity, value, kChangeColor); }
    void SetDiffuseIntensity(float value) { Store(mDiffuseIntensity, value, kChangeColor); }
    void SetSpecularIntensity(float value) { Store(mSpecularIntensity, value, kChangeColor); }
    void SetMaxDistance(float value) { Store(mMaxDistance, value, kChangeRanking); }
    void SetMinDistance(float value) { Store(mMinDistance, value, kChangeRanking); }
    void SetDimmer(float value) { Store(mDimmer, value, kChangeColor); }
    void SetColorCorrection(float value) { Store(mColorCorrection, value, kChangeColor); }
    void SetToonPriority(float value) { Store(mToonPriority, value, kChangeRanking); }
    void SetWrapAround(float value) {
        Store(mWrapAround, value < -0.999999f ? -0.999999f : value, kChangeColor);
    }
    void SetShadowCascades(int32_t value) { mShadowCascades = value < 1 ? 1 : (value > 10 ? 10 : value); }
    void SetToonOpacity(float value) { Store(mToonOpacity, value, kChangeColor); }
    void SetDynamicOnLightMap(bool value);
    void SetStatic(bool value);
    void SetLightType(int32_t value);
    void SetTurnedOn(bool value);
    void SetKeyLight(bool value);

    Transform mWorldTransform;
    int32_t mLightType = eLightType_Point;
    float mIntensity = 1.0f;
    float mDimmer = 1.0f;
    float mToonPriority = 1.0f;
    float mToonOpacity = 1.0f;
    float mColorCorrection = 0.0f;
    float mDiffuseIntensity = 1.0f;
    float mSpecularIntensity = 1.0f;
    float mRimIntensity = 0.0f;
    float mAmbientOcclusion = 0.0f;
    bool mbTurnedOn = true;
    bool mbKeyLight = false;
    bool mbWorldTransformDirty = true;
    bool mbStatic = false;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mColorDark{0.0f, 0.0f, 0.0f, 1.0f};
    Color mFinalColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mMaxDistance = 2.0f;
    float mMinDistance = 0.01f;
    float mWrapAround = 0.0f;
    float mRimWrapAround = 0.0f;
    float mRimOcclusion = 0.0f;
    int32_t mShadowCascades = 1;
    std::vector<Symbol> mGroups;
    int32_t mRenderLayer = 0;
    float mSpotInnerRadius = 0.2f;
    float mSpotOuterRadius = 0.9f;
    float mSpotAlpha = 1.0f;
    Handle<K4Texture> mhSpotTexture;
    int32_t mSpotAlphaMode = 1;
    Vector2 mSpotTextureTranslate{0.0f, 0.0f};
    Vector2 mSpotTextureScale{1.0f, 1.0f};
    Vector2 mSpotTextureShear{0.0f, 0.0f};
    Vector2 mSpotTextureShearOrigin{1.0f, 1.0f};
    float mSpotTextureRotate = 0.0f;
    Vector2 mSpotTextureRotateOrigin{1.0f, 1.0f};
    bool mbDynamicOnLightMap = false;
    Color mCellBandColors[4] = {{0.1f, 0.1f, 0.1f, 1.0f},
                                {0.3f, 0.3f, 0.3f, 1.0f},
                                {0.6f, 0.6f, 0.6f, 1.0f},
                                {1.0f, 1.0f, 1.0f, 1.0f}};
    float mNPRSpecularIntensity = 1.0f;
    int32_t mCellBlendMode = 0;
    float mCellBlendWeight = 1.0f;
    float mShadowMaxDistance = 100.0f;
    float mShadowDistanceFalloff = 0.05f;
    float mShadowBias = 0.2f;
    float mLightBlendMask = 0.0f;

private:
    void Store(float& member, float value, int32_t level);
    void StoreColor(Color& member, const Color& value, int32_t level);
    // Registers the 46 key callbacks on props, owned by this light.
    void WatchKeys(PropertySet& props);

    // Key callbacks whose value needs converting, or that store without telling anyone.
    void OnLightType(const LightType& value) { SetLightType(value.mLightType); }
    void OnGroups(const Set<Symbol>& value);
    void OnShadowMaxDistance(float value) {
        if (LightValueDiffers(mShadowMaxDistance, value)) {
            mShadowMaxDistance = value;
        }
    }
    void OnShadowDistanceFalloff(float value) {
        if (LightValueDiffers(mShadowDistanceFalloff, value)) {
            mShadowDistanceFalloff = value;
        }
    }
    void OnShadowBias(float value) { mShadowBias = value; }
    void OnAmbientOcclusion(float value) { Store(mAmbientOcclusion, value, kChangeColor); }
    void OnRimIntensity(float value) { Store(mRimIntensity, value, kChangeColor); }
    void OnRimWrapAround(float value) { Store(mRimWrapAround, value, kChangeColor); }
    void OnRimOcclusion(float value) { Store(mRimOcclusion, value, kChangeColor); }
    void OnSpotInnerRadius(float value) { Store(mSpotInnerRadius, value, kChangeColor); }
    void OnSpotOuterRadius(float value) { Store(mSpotOuterRadius, value, kChangeColor); }
    void OnCellBand0(const Color& value) { StoreColor(mCellBandColors[0], value, kChangeColor); }
    void OnCellBand1(const Color& value) { StoreColor(mCellBandColors[1], value, kChangeColor); }
    void OnCellBand2(const Color& value) { StoreColor(mCellBandColors[2], value, kChangeColor); }
    void OnCellBand3(const Color& value) { StoreColor(mCellBandColors[3], value, kChangeColor); }
    void OnNPRSpecularIntensity(float value) { Store(mNPRSpecularIntensity, value, kChangeColor); }
    void OnCellBlendMode(const EnumLightCellBlendMode& value);
    void OnCellBlendWeight(float value) { Store(mCellBlendWeight, value, kChangeColor); }
    void OnLightBlendMask(float value) { Store(mLightBlendMask, value, kChangeColor); }
    void OnSpotTexture(const Handle<K4Texture>& value) { mhSpotTexture = value; }
    void OnSpotAlphaMode(const BlendMode& value) { mSpotAlphaMode = value.mVal; }
    void OnSpotAlpha(float value) { mSpotAlpha = value; }
    void OnRenderLayer(int32_t value) { mRenderLayer = value; }
    void OnSpotTextureTranslate(const Vector2& value) { mSpotTextureTranslate = value; }
    void OnSpotTextureScale(const Vector2& value) { mSpotTextureScale = value; }
    void OnSpotTextureShear(const Vector2& value) { mSpotTextureShear = value; }
    void OnSpotTextureShearOrigin(const Vector2& value) { mSpotTextureShearOrigin = value; }
    void OnSpotTextureRotate(float value) { mSpotTextureRotate = value; }
    void OnSpotTextureRotateOrigin(const Vector2& value) { mSpotTextureRotateOrigin = value; }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
};

ENGINE_TYPE_NAME(LightInstance);
