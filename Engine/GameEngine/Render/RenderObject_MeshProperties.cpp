// The agent attachment of RenderObject_Mesh and the callbacks of the agent property keys it
// follows: each key sets its fields and marks what the frame must redo.
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceAddress.h"

namespace {

bool SameColor(const Color& a, const Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

} // namespace

void RenderObject_Mesh::AttachToAgent(Agent* agent) {
    const int32_t lightingVersion = RenderConfig::GetLightingVersion();
    mpAgent = agent;
    if (agent == nullptr) {
        return;
    }
    mName = agent->mNameSymbol;
    // The tile's agent's visibility gates the object from the start (a later move onto the
    // same tile would change nothing).
    SetEnvironmentTile(FindEnvironmentTile(agent->mpNode.Get()));
    mQualityLevel = RenderConfig::GetQualityLevel();
    mLightingVersion = lightingVersion;
    if (Node* node = agent->mpNode.Get()) {
        mWorldTransform = node->GetWorldTransform();
        mWorldMatrix.SetRotationTranslation(mWorldTransform.mRot, mWorldTransform.mTrans);
        const Transform inverse = mWorldTransform.Inverse();
        mInverseWorldMatrix.SetRotationTranslation(inverse.mRot, inverse.mTrans);
        node->AddListener(this);
    }
    if (PropertySet* props = agent->GetAgentProps()) {
        RegisterPropertyCallbacks(*props, lightingVersion);
        props->CallAllCallbacks(this);
        props->CallAllCallbacks(static_cast<RenderObjectInterface*>(this));
    }
    // Skinned meshes come before the meshes added at the back.
    if (GetSkeletonInstance() != nullptr) {
        if (Scene* scene = GetScene()) {
            scene->RemoveRenderObject(this);
            scene->AddRenderObject(this, eInsert_BeforeMarker);
        }
    }
}

void RenderObject_Mesh::RegisterPropertyCallbacks(PropertySet& props, int32_t lightingVersion) {
    using namespace MeshRenderKeys;
    RenderObjectInterface* base = this;
    RenderObject_Mesh* self = this;
    auto add = [&props](const Symbol& key, std::unique_ptr<FunctionBase> callback) {
        props.AddKeyCallback(key, std::move(callback));
    };
    add(kVisible, MakeMethodDelegate(base, &RenderObjectInterface::SetVisibleFlag));
    add(kMesh, MakeMethodDelegate(self, &RenderObject_Mesh::OnMesh));
    add(kMeshList, MakeMethodDelegate(self, &RenderObject_Mesh::OnMeshList));
    add(kCameraFacing, MakeMethodDelegate(self, &RenderObject_Mesh::OnCameraFacing));
    add(kCameraFacingType, MakeMethodDelegate(self, &RenderObject_Mesh::OnCameraFacingType));
    add(kGlobalScale, MakeMethodDelegate(self, &RenderObject_Mesh::OnGlobalScale));
    add(kAxisScale, MakeMethodDelegate(self, &RenderObject_Mesh::OnAxisScale));
    add(kRenderLayer, MakeMethodDelegate(base, &RenderObjectInterface::SetRenderLayer));
    add(kDepthTest, MakeMethodDelegate(self, &RenderObject_Mesh::OnDepthTest));
    add(kDepthWrite, MakeMethodDelegate(self, &RenderObject_Mesh::OnDepthWrite));
    add(kDepthWriteAlpha, MakeMethodDelegate(self, &RenderObject_Mesh::OnDepthWriteAlpha));
    add(k3DAlpha, MakeMethodDelegate(self, &RenderObject_Mesh::On3DAlpha));
    add(kTextureOverrides, MakeMethodDelegate(self, &RenderObject_Mesh::OnTextureOverrides));
    add(kConstantAlpha, MakeMethodDelegate(self, &RenderObject_Mesh::OnConstantAlpha));
    add(kAlphaFactor, MakeMethodDelegate(self, &RenderObject_Mesh::OnAlphaFactor));
    add(kColorWrite, MakeMethodDelegate(self, &RenderObject_Mesh::OnColorWrite));
    add(kForceAsAlpha, MakeMethodDelegate(self, &RenderObject_Mesh::OnForceAsAlpha));
    add(kDepthTestFunction, MakeMethodDelegate(self, &RenderObject_Mesh::OnDepthTestFunction));
    add(kCull, MakeMethodDelegate(self, &RenderObject_Mesh::OnCull));
    add(kMotionBlur, MakeMethodDelegate(self, &RenderObject_Mesh::OnMotionBlur));
    add(kToonOutline, MakeMethodDelegate(self, &RenderObject_Mesh::OnToonOutline));
    add(kToonOutlineColor, MakeMethodDelegate(self, &RenderObject_Mesh::OnToonOutlineColor));
    add(kToonOutlineColorOn, MakeMethodDelegate(self, &RenderObject_Mesh::OnToonOutlineColorOn));
    add(kLineFalloff, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineFalloff));
    add(kLineFalloff, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineAlphaFalloff));
    add(kLineBias, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineBias));
    add(kLineBias, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineAlphaBias));
    add(kLineFalloffOverride, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineFalloffOverride));
    add(kLineFalloffOverride, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineAlphaFalloffOverride));
    add(kScreenSpaceLines, MakeMethodDelegate(self, &RenderObject_Mesh::OnScreenSpaceLines));
    add(kFXColor, MakeMethodDelegate(self, &RenderObject_Mesh::OnFXColor));
    add(kEmissionColor, MakeMethodDelegate(self, &RenderObject_Mesh::OnEmissionColor));
    add(kEmissionIntensity, MakeMethodDelegate(self, &RenderObject_Mesh::OnEmissionIntensity));
    add(kLineOptionC, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineOptionC));
    add(kLineOptionA, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineOptionA));
    add(kLineOptionB, MakeMethodDelegate(self, &RenderObject_Mesh::OnLineOptionB));
    add(kStaticMesh, MakeMethodDelegate(self, &RenderObject_Mesh::OnStaticMesh));
    add(kCategoryFlag400000, MakeMethodDelegate(self, &RenderObject_Mesh::OnCategoryFlag400000));
    add(kCategoryFlag800000, MakeMethodDelegate(self, &RenderObject_Mesh::OnCategoryFlag800000));
    add(kStencilWrite, MakeMethodDelegate(self, &RenderObject_Mesh::OnStencilWrite));
    add(kStencilTest, MakeMethodDelegate(self, &RenderObject_Mesh::OnStencilTest));
    add(kLightGroupReset, MakeMethodDelegate(self, &RenderObject_Mesh::OnLightGroupReset));
    add(kShaderParam0, MakeMethodDelegate(self, &RenderObject_Mesh::OnShaderParam0));
    add(kShaderParam1, MakeMethodDelegate(self, &RenderObject_Mesh::OnShaderParam1));
    add(kShaderParam2, MakeMethodDelegate(self, &RenderObject_Mesh::OnShaderParam2));
    add(kShaderSwitch1, MakeMethodDelegate(self, &RenderObject_Mesh::OnShaderSwitch1));
    add(kShaderSwitch0, MakeMethodDelegate(self, &RenderObject_Mesh::OnShaderSwitch0));
    add(kLightProbes, MakeMethodDelegate(self, &RenderObject_Mesh::OnLightProbes));
    add(kEnvironmentReflections, MakeMethodDelegate(self, &RenderObject_Mesh::OnEnvironmentReflections));
    add(kLightProbeNode, MakeMethodDelegate(self, &RenderObject_Mesh::OnLightProbeNode));
    add(kSceneLightScale, MakeMethodDelegate(self, &RenderObject_Mesh::OnSceneLightScale));
    add(kReflectionScale, MakeMethodDelegate(self, &RenderObject_Mesh::OnReflectionScale));
    add(kDepthRange, MakeMethodDelegate(self, &RenderObject_Mesh::OnDepthRange));
    add(kLODScale, MakeMethodDelegate(self, &RenderObject_Mesh::OnLODScale));
    add(kLODBias, MakeMethodDelegate(self, &RenderObject_Mesh::OnLODBias));
    add(kMaterialValue, MakeMethodDelegate(self, &RenderObject_Mesh::OnMaterialValue));
    add(kObjectColor, MakeMethodDelegate(self, &RenderObject_Mesh::OnObjectColor));
    add(kDrawLines, MakeMethodDelegate(self, &RenderObject_Mesh::OnDrawLines));
    add(kOcclusion, MakeMethodDelegate(self, &RenderObject_Mesh::OnOcclusion));
    add(kShadowLowestLOD, MakeMethodDelegate(self, &RenderObject_Mesh::OnShadowLowestLOD));
    add(kAlphaList, MakeMethodDelegate(self, &RenderObject_Mesh::OnAlphaList));
    add(kViewCameraAgent, MakeMethodDelegate(self, &RenderObject_Mesh::OnViewCameraAgent));
    add(kFogOverride, MakeMethodDelegate(self, &RenderObject_Mesh::OnFogOverride));
    add(kFogEnabled, MakeMethodDelegate(self, &RenderObject_Mesh::OnFogEnabled));
    add(kFogColor, MakeMethodDelegate(self, &RenderObject_Mesh::OnFogColor));
    add(kFogNear, MakeMethodDelegate(self, &RenderObject_Mesh::OnFogNear));
    add(kFogFar, MakeMethodDelegate(self, &RenderObject_Mesh::OnFogFar));
    if (lightingVersion == 0) {
        add(kLegacyShading, MakeMethodDelegate(self, &RenderObject_Mesh::OnLegacyShading));
        add(kLightGroups, MakeMethodDelegate(self, &RenderObject_Mesh::OnLightGroups));
        add(kShadowCastGroup, MakeMethodDelegate(self, &RenderObject_Mesh::OnShadowCastGroup));
        add(kShadowReceiveGroup, MakeMethodDelegate(self, &RenderObject_Mesh::OnShadowReceiveGroup));
        add(kCastShadow, MakeMethodDelegate(self, &RenderObject_Mesh::OnCastShadow));
        add(kReceiveShadows, MakeMethodDelegate(self, &RenderObject_Mesh::OnReceiveShadows));
        add(kReceiveShadowIntensity, MakeMethodDelegate(self, &RenderObject_Mesh::OnReceiveShadowIntensity));
        add(kDecalShadows, MakeMethodDelegate(self, &RenderObject_Mesh::OnDecalShadows));
        add(kDoubleSidedShadows, MakeMethodDelegate(self, &RenderObject_Mesh::OnDoubleSidedShadows));
    } else {
        add(kLightEnvGroup, MakeMethodDelegate(self, &RenderObject_Mesh::OnLightEnvGroup));
        add(kLightEnvGroupSet, MakeMethodDelegate(self, &RenderObject_Mesh::OnLightEnvGroupSet));
        add(kEnvLightShadows, MakeMethodDelegate(self, &RenderObject_Mesh::OnEnvLightShadows));
        add(kLightmapData, MakeLightmapDataCallback());
        add(kEnlightenData, MakeMethodDelegate(self, &RenderObject_Mesh::OnEnlightenData));
        add(kShadowForceVisible, MakeMethodDelegate(base, &RenderObjectInterface::SetShadowForceVisibleFlag));
        add(kEnlightenForceVisible,
            MakeMethodDelegate(base, &RenderObjectInterface::SetEnlightenForceVisibleFlag));
        add(kEnlightenSystem, MakeMethodDelegate(self, &RenderObject_Mesh::OnEnlightenSystem));
    }
}

void RenderObject_Mesh::OnMesh(const Handle<D3DMesh>& mesh) {
    if (!mhMesh.Equals(mesh)) {
        mhMesh = mesh;
        mbPreparedToDraw = false;
        RebuildAttachedInstances();
    }
}

void RenderObject_Mesh::RebuildAttachedInstances() {
    // A mesh shown by an agent gets its instances at once, so that its materials, textures and
    // bounds follow the new meshes before the next frame.
    if (mpAgent) {
        EnsureMeshInstances(false);
    }
}

void RenderObject_Mesh::OnMeshList(const DCArray<Handle<D3DMesh>>& meshes) {
    bool same = meshes.GetSize() == mhMeshList.GetSize();
    for (int32_t i = 0; same && i < meshes.GetSize(); ++i) {
        same = meshes[i].Equals(mhMeshList[i]);
    }
    if (!same) {
        mhMeshList = meshes;
        mbPreparedToDraw = false;
        RebuildAttachedInstances();
    }
}

void RenderObject_Mesh::OnGlobalScale(float scale) {
    if (scale != mObjectScale) {
        mObjectScale = scale;
        RefreshEffectiveScale();
        SetDirtyFlags(kRenderStateDirty, eChange_Structure);
    }
}

void RenderObject_Mesh::OnAxisScale(const Vector3& scale) {
    const Vector3 d = scale - mAxisScale;
    if (d.x * d.x + d.y * d.y + d.z * d.z >= 1e-8f) {
        mAxisScale = scale;
        RefreshEffectiveScale();
        SetDirtyFlags(kRenderStateDirty, eChange_Structure);
    }
}

// A bool field that marks mask dirty when it changes.
#define MESH_FLAG_ON_CHANGE(Method, field, mask)                                                             \
    void RenderObject_Mesh::Method(bool on) {                                                                \
        if (field != on) {                                                                                   \
            field = on;                                                                                      \
            SetDirtyFlags(mask, 2);                                                                          \
        }                                                                                                    \
    }
// A float field that marks mask dirty when it changes.
#define MESH_FLOAT_ON_CHANGE(Method, field, mask)                                                            \
    void RenderObject_Mesh::Method(float value) {                                                            \
        if (field != value) {                                                                                \
            field = value;                                                                                   \
            SetDirtyFlags(mask, 2);                                                                          \
        }                                                                                                    \
    }

MESH_FLAG_ON_CHANGE(OnDepthTest, mbZTest, 0x10)
MESH_FLAG_ON_CHANGE(OnDepthWrite, mbZWrite, 0x10)
MESH_FLAG_ON_CHANGE(OnColorWrite, mbColorWrite, 0x10)
MESH_FLAG_ON_CHANGE(OnToonOutline, mbRenderToonOutline, 0x10)
MESH_FLAG_ON_CHANGE(OnLineOptionA, mbLineOptionA, 0x10)
MESH_FLAG_ON_CHANGE(OnLineOptionB, mbLineOptionB, 0x10)
MESH_FLAG_ON_CHANGE(OnLineOptionC, mbLineOptionC, 0x10)
MESH_FLAG_ON_CHANGE(OnShaderSwitch0, mbShaderSwitch0, 0x1)
MESH_FLAG_ON_CHANGE(OnShaderSwitch1, mbShaderSwitch1, 0x1)
MESH_FLAG_ON_CHANGE(OnLightProbes, mbUseLightProbes, 0x88)
MESH_FLAG_ON_CHANGE(OnEnvironmentReflections, mbEnvironmentReflections, 0x20)
MESH_FLAG_ON_CHANGE(OnDrawLines, mbDrawLines, 0x10)
// Inputs of the batches' draw settings (alpha, depth writes, the main pass), kept with their
// render state.
MESH_FLAG_ON_CHANGE(OnDepthWriteAlpha, mbZWriteAlpha, 0x10)
MESH_FLAG_ON_CHANGE(On3DAlpha, mbZ3DAlpha, 0x10)
MESH_FLAG_ON_CHANGE(OnForceAsAlpha, mbForceAsAlpha, 0x10)
MESH_FLAG_ON_CHANGE(OnScreenSpaceLines, mSSLineEnable, 0x10)
MESH_FLAG_ON_CHANGE(OnAlphaList, mbAlphaListSwitch, 0x10)
MESH_FLAG_ON_CHANGE(OnFogOverride, mbFogOverride, 0x1)
MESH_FLAG_ON_CHANGE(OnFogEnabled, mbFogEnabled, 0x1)
MESH_FLAG_ON_CHANGE(OnDecalShadows, mbRecieveShadowsDecal, 0x18)
MESH_FLAG_ON_CHANGE(OnDoubleSidedShadows, mbRecieveShadowsDoublesided, 0x1)
MESH_FLOAT_ON_CHANGE(OnShaderParam0, mShaderParam0, 0x1)
MESH_FLOAT_ON_CHANGE(OnShaderParam1, mShaderParam1, 0x1)
MESH_FLOAT_ON_CHANGE(OnShaderParam2, mShaderParam2, 0x1)
MESH_FLOAT_ON_CHANGE(OnSceneLightScale, mSceneLightScale, 0x8)
MESH_FLOAT_ON_CHANGE(OnReflectionScale, mEnvironmentReflectionScale, 0x1)
MESH_FLOAT_ON_CHANGE(OnFogNear, mFogNear, 0x1)
MESH_FLOAT_ON_CHANGE(OnFogFar, mFogFar, 0x1)
MESH_FLOAT_ON_CHANGE(OnLegacyShading, mLegacyShaderParam, 0x1)
MESH_FLOAT_ON_CHANGE(OnReceiveShadowIntensity, mRecShadowsIntensity, 0x1)

#undef MESH_FLAG_ON_CHANGE
#undef MESH_FLOAT_ON_CHANGE

void RenderObject_Mesh::OnTextureOverrides(const Map<String, String>& overrides) {
    // Entries no longer in the map stay: an override ends only with an empty value.
    for (const auto& [name, value] : overrides) {
        const Symbol key(name);
        if (!value.empty()) {
            ResourceAddress address;
            address.InitFromText(value.c_str());
            Handle<K4Texture> texture;
            texture.SetObjectFromAddress(address, GetMetaClassDescription<K4Texture>());
            SetTextureOverride(texture, key);
        } else {
            ClearTextureOverride(key);
        }
    }
}

void RenderObject_Mesh::OnConstantAlpha(float alpha) {
    // A value just below zero is zero; any other negative value turns constant alpha off.
    if (alpha < 0.0f) {
        alpha = alpha >= -0.000001f ? 0.0f : -1.0f;
    }
    if (alpha != mAlphaStreamValue) {
        mAlphaStreamValue = alpha;
        mbConstantAlpha = alpha >= 0.0f;
        UpdateMaterialFade();
    }
}

void RenderObject_Mesh::OnAlphaFactor(float factor) {
    if (factor != mAlphaMultiply) {
        mAlphaMultiply = factor;
        UpdateMaterialFade();
    }
}

void RenderObject_Mesh::UpdateMaterialFade() {
    // A blended constant alpha moves the materials' batches to the alpha passes.
    const bool blended = IsBlendedConstantAlpha();
    for (std::unique_ptr<MaterialInstance>& entry : mMaterialInstances) {
        entry->mInstance.SetSubstituteBlend(blended);
    }
    SetDirtyFlags(0x11, 2);
}

void RenderObject_Mesh::OnDepthTestFunction(const ZTestFunction& function) {
    if (function.mZTestType != mZFunc.mZTestType) {
        mZFunc = function;
        SetDirtyFlags(kRenderStateDirty, eChange_Structure);
    }
}

void RenderObject_Mesh::OnEmissionColor(const Color& color) {
    if (color.r != mConstantEmission.r || color.g != mConstantEmission.g || color.b != mConstantEmission.b) {
        mConstantEmission.r = color.r;
        mConstantEmission.g = color.g;
        mConstantEmission.b = color.b;
        SetDirtyFlags(0x8, 2);
    }
}

void RenderObject_Mesh::OnEmissionIntensity(float intensity) {
    if (intensity != mConstantEmission.a) {
        mConstantEmission.a = intensity;
        SetDirtyFlags(0x8, 2);
    }
}

void RenderObject_Mesh::OnStaticMesh(bool on) {
    SetBlocking(on);
    SetRenderCategoryFlags(eRenderFlag_Static, on);
}

void RenderObject_Mesh::OnStencilWrite(const EnumRenderMaskWrite& mark) {
    if (mark.mVal != mRenderMaskWrite) {
        mRenderMaskWrite = mark.mVal;
        SetDirtyFlags(kRenderStateDirty, eChange_Structure);
    }
}

void RenderObject_Mesh::OnStencilTest(const EnumRenderMaskTest& mark) {
    if (mark.mVal != mRenderMaskTest) {
        mRenderMaskTest = mark.mVal;
        SetDirtyFlags(kRenderStateDirty, eChange_Structure);
    }
}

void RenderObject_Mesh::OnLightGroupReset(bool on) {
    // No light-group instance caches lights yet, so a reset has nothing to drop.
    if (on != mbResetLightGroups) {
        mbResetLightGroups = on;
        SetDirtyFlags(0x8, 2);
    }
}

void RenderObject_Mesh::OnLightProbeNode(const Symbol& name) {
    if (name != mLightProbeNodeName) {
        mLightProbeNodeName = name;
        // Found again on the next sample.
        mpLightProbeNode = nullptr;
    }
}

void RenderObject_Mesh::OnDepthRange(bool on) {
    // The set is the scene's: joining twice keeps one entry, leaving when out does nothing.
    if (Scene* scene = GetScene()) {
        scene->SetMeshRegistered(this, on);
    }
}

void RenderObject_Mesh::OnMaterialValue(float value) {
    if (value != mShaderValue) {
        mShaderValuePrevious = mShaderValue;
        mShaderValue = value;
        mMotionUpdateFrames = 2;
        NotifyMaterialInstances(0x4000);
    }
}

void RenderObject_Mesh::OnObjectColor(const Color& color) {
    if (!SameColor(color, mObjectColor)) {
        mObjectColor = color;
        SetDirtyFlags(0x1, 2);
    }
}

void RenderObject_Mesh::OnShadowLowestLOD(bool on) {
    if (on != mbShadowUsesLowestLOD) {
        mbShadowUsesLowestLOD = on;
        NoteChange(2);
    }
}

void RenderObject_Mesh::OnViewCameraAgent(const String& name) {
    if (!mpAgent) {
        return;
    }
    Camera* camera = nullptr;
    Scene* scene = mpAgent->mpScene.Get();
    if (!name.empty() && scene != nullptr) {
        if (Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(name))) {
            if (info->mpAgent != nullptr && info->mpAgent->mpNode) {
                camera = info->mpAgent->mpNode->GetObjData<Camera>(Symbol(), false);
            }
        }
    }
    mpAgent->SetViewCamera(camera);
}

void RenderObject_Mesh::OnFogColor(const Color& color) {
    if (!SameColor(color, mFogColor)) {
        mFogColor = color;
        SetDirtyFlags(0x1, 2);
    }
}

void RenderObject_Mesh::OnLightGroups(const Map<Symbol, Symbol>& groups) {
    bool same = groups.size() == mLightGroups.size();
    auto b = mLightGroups.begin();
    for (auto a = groups.begin(); same && a != groups.end(); ++a, ++b) {
        same = a->first == b->first && a->second == b->second;
    }
    if (!same) {
        mLightGroups = groups;
        mbPreparedToDraw = false;
    }
}

void RenderObject_Mesh::OnShadowCastGroup(const Symbol& name) {
    if (name != mShadowCastLightGroupName) {
        mShadowCastLightGroupName = name;
        mbPreparedToDraw = false;
    }
}

void RenderObject_Mesh::OnShadowReceiveGroup(const Symbol& name) {
    if (name != mShadowReceiveLightGroupName) {
        mShadowReceiveLightGroupName = name;
        mbPreparedToDraw = false;
    }
}

void RenderObject_Mesh::OnReceiveShadows(bool on) {
    if (on != mbReceiveShadowsNew) {
        mbReceiveShadowsNew = on;
        SetDirtyFlags(0x8, 2);
        // The scene's lights gather their receivers again.
        if (Scene* scene = GetScene()) {
            scene->MarkShadowReceiversChanged();
        }
    }
}

void RenderObject_Mesh::OnLightEnvGroup(const EnumK4LightEnvGroup& group) {
    if (group.mVal != mLightEnvGroup) {
        mLightEnvGroup = group.mVal;
        mbPreparedToDraw = false;
        ComputeLightEnvGroupsUsed();
    }
}

void RenderObject_Mesh::OnLightEnvGroupSet(const FlagsK4LightEnvGroupSet& groups) {
    if (groups.mFlags.mFlags != mLightEnvGroupSet) {
        mLightEnvGroupSet = groups.mFlags.mFlags;
        ComputeLightEnvGroupsUsed();
    }
}

void RenderObject_Mesh::OnEnlightenData(const MeshSceneEnlightenData& data) {
    mEnlightenData = data;
    SetDirtyFlags(0x1, 2);
    SetDirtyFlags(0x20, 2);
    SetDirtyFlags(0x2, 2);
}

void RenderObject_Mesh::OnEnlightenSystem(const Symbol& name) {
    // No global-illumination system exists to leave yet.
    if (name != mEnlightenSystemName) {
        mEnlightenSystemName = name;
    }
}
