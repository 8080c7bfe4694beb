/*
 * Keeps a scene's lighting objects in intrusive lists and turns them into the light tables of a
 * frame's LightFrameContext. Registration sorts lights by type and mobility; the collecting
 * methods walk those lists and write into the record, while ChooseGroupEnvironments and
 * SumAmbientLights fill its per-group blocks. RankVisibleLights has to finish before
 * FileVisibleLights, because chains and masks store positions in the ranked table, and
 * SetTileGroupFlags and PackLightGroupMasks read what that filing leaves behind. The lists hold
 * raw pointers, so an object must leave the manager before it dies; the destructor makes the
 * remaining ones leave.
 */
#include "GameEngine/Lighting/LightManager.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Lighting/LightFrameContext.h"

#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightVolume.h"
#include "Render/Lighting/RenderWarningLog.h"

#include <algorithm>
#include <cmath>

namespace {

// Tells every object of the list to leave the manager; the next link is taken before the call,
// which unlinks the object.
template <typename T>
void DetachAll(const LightList<T>& list) {
    T* object = list.mpFirst;
    while (object != nullptr) {
        T* next = object->mpListNext;
        object->Detach();
        object = next;
    }
}

// Walks from the front, so of several objects whose agents share a name the one registered first
// is returned. An object without an agent is passed over, and null means no match.
template <typename T>
T* FindByAgentName(const LightList<T>& list, const Symbol& agentName) {
    for (T* object = list.mpFirst; object != nullptr; object = object->mpListNext) {
        if (object->mpAgent != nullptr && object->mpAgent->mNameSymbol == agentName) {
            return object;
        }
    }
    return nullptr;
}

// The most point and spot lights one frame draws: what the per-light buffer and the 512-bit
// light masks hold.
constexpr uint32_t kVisibleLightLimit = 256;
// Views a light's view mask can name.
constexpr uint32_t kMaxLightViews = 32;

float Clamp01(float value) {
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// A constant block's size in the light-environment buffer: whole 64-word units.
uint64_t BlockWords(int32_t parameter) {
    // A negative size counts as zero; otherwise the size is rounded up, so 64 stays 64 and 65
    // becomes 128. The buffer offsets further down are sums of these sizes, which keeps the blocks
    // on 64-word boundaries.
    const int32_t size = EffectParameterGetDesc(parameter).mSize;
    return (static_cast<uint64_t>(size > 0 ? size : 0) + 63) / 64 * 64;
}

// The tile of the light's agent: the nearest tile above the light's own node.
EnvironmentTile* LightTile(const EnvironmentLight& light) {
    Agent* agent = light.mpAgent;
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    return node != nullptr ? FindEnvironmentTile(node->GetParent()) : nullptr;
}

// A key light's unit direction: its rotation applied to +Z (a length of 1 taken for a rotation
// that leaves almost nothing).
Vector3 KeyLightDirection(const EnvLightDesc& desc) {
    const Vector3 d = Vector3::RotateByQuaternion({0.0f, 0.0f, 1.0f}, desc.mWorldTransform.mRot);
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
    return Vector3(d.x / length, d.y / length, d.z / length);
}

bool IsGroupIndex(int32_t group) {
    return group >= 0 && group < LightManager::kGroupCount;
}

// The tests' answer in place of the render configuration's: -1 none, else 0 or 1.
int32_t gShadowsEnabledForTest = -1;

} // namespace

// The test override is asked first and, when set, hides the render configuration. It is a
// file-wide variable, so it applies to every manager at once and lasts until
// ClearShadowsEnabledForTest.
bool LightManager::AreShadowsEnabled() {
    if (gShadowsEnabledForTest >= 0) {
        return gShadowsEnabledForTest != 0;
    }
    return RenderConfig::AreShadowsEnabled();
}

void LightManager::SetShadowsEnabledForTest(bool enabled) {
    gShadowsEnabledForTest = enabled ? 1 : 0;
}

void LightManager::ClearShadowsEnabledForTest() {
    gShadowsEnabledForTest = -1;
}

// A manager may be built without a scene: at the first missing link of scene, scene agent,
// properties or baked data the constructor returns and mSceneData keeps its initial values. The
// stationary light count copied here later sizes the index map in CollectLocalLights.
LightManager::LightManager(Scene* scene) : mpScene(scene) {
    Agent* sceneAgent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    if (sceneAgent == nullptr) {
        return;
    }
    PropertySet* props = sceneAgent->GetAgentProps();
    if (props == nullptr) {
        return;
    }
    const auto* baked =
        props->GetKeyValue<K4LightSceneInternalData>(EngineNames::kLightEnvInternalData, true);
    if (baked == nullptr) {
        return;
    }
    for (int32_t i = 0; i < K4LightSceneInternalData::kQualityCount; ++i) {
        mSceneData.mEntryForQuality[i].mLightmapPages = baked->mEntryForQuality[i].mLightmapPages;
        mSceneData.mEntryForQuality[i].mhStaticShadowVolumeTexture =
            baked->mEntryForQuality[i].mhStaticShadowVolumeTexture;
    }
    mSceneData.mStationaryLightCount = baked->mStationaryLightCount;
    mSceneData.mBakeVersion = baked->mBakeVersion;
}

// Registered objects leave while the lists still exist, since Detach unlinks them from there.
// Selections need their own loop because their Detach takes the manager as an argument; as in
// DetachAll, the next link is read beforehand, because unlinking sets it to null.
LightManager::~LightManager() {
    for (int32_t group = 0; group < kGroupCount; ++group) {
        ObjectLightSelection* selection = mSelections[group].mpFirst;
        while (selection != nullptr) {
            ObjectLightSelection* next = selection->mpListNext;
            selection->Detach(this);
            selection = next;
        }
    }
    DetachAll(mLightProbes);
    DetachAll(mEnvironmentTiles);
    DetachAll(mEnvironmentLightGroups);
    DetachAll(mEnvironments);
    for (const LightList<EnvironmentLight>& lights : mLocalLights) {
        DetachAll(lights);
    }
    DetachAll(mKeyLights);
    DetachAll(mAmbientLights);
    DetachAll(mCinematicLights);
    DetachAll(mCinematicLightRigs);
    mpCinematicLightBuffer = nullptr;
    mpLightEnvBuffer = nullptr;
    mpLightDataBuffer = nullptr;
}

// Tells whether point, spot or key lights are registered, not whether one is lit this frame;
// quality, views and coverage are weighed later, during collection.
bool LightManager::HasDirectLights() const {
    return mLocalLightCount != 0 || !mKeyLights.IsEmpty();
}

// Chooses the list from the light's present type and mobility, and both adding and removing go
// through here. Those fields must therefore stay as they are while the light is registered, or
// removal looks in the wrong list. Mobility matters for point and spot lights alone; a mobility
// out of range or an unlisted type gives null.
LightList<EnvironmentLight>* LightManager::ListFor(const EnvironmentLight* light) {
    switch (light->mDesc.mType) {
    case eLightEnvType_Point:
    case eLightEnvType_Spot: {
        const int32_t mobility = light->mDesc.mMobility;
        return mobility >= 0 && mobility < kMobilityCount ? &mLocalLights[mobility] : nullptr;
    }
    case eLightEnvType_DirectionalKey:
        return &mKeyLights;
    case eLightEnvType_Ambient:
    case eLightEnvType_DirectionalAmbient:
        return &mAmbientLights;
    default:
        return nullptr;
    }
}

void LightManager::AddLightProbe(LightProbe* probe) {
    mLightProbes.Append(probe);
}

void LightManager::RemoveLightProbe(LightProbe* probe) {
    mLightProbes.Remove(probe);
}

void LightManager::AddEnvironmentTile(EnvironmentTile* tile) {
    mEnvironmentTiles.Append(tile);
}

void LightManager::RemoveEnvironmentTile(EnvironmentTile* tile) {
    mEnvironmentTiles.Remove(tile);
}

void LightManager::AddEnvironment(Environment* environment) {
    mEnvironments.Append(environment);
}

void LightManager::RemoveEnvironment(Environment* environment) {
    mEnvironments.Remove(environment);
}

void LightManager::AddEnvironmentLightGroup(EnvironmentLightGroup* group) {
    mEnvironmentLightGroups.Append(group);
}

void LightManager::RemoveEnvironmentLightGroup(EnvironmentLightGroup* group) {
    mEnvironmentLightGroups.Remove(group);
}

void LightManager::AddCinematicLight(CinematicLight* light) {
    mCinematicLights.Append(light);
}

void LightManager::RemoveCinematicLight(CinematicLight* light) {
    mCinematicLights.Remove(light);
}

void LightManager::AddCinematicLightRig(CinematicLightRig* rig) {
    mCinematicLightRigs.Append(rig);
}

void LightManager::RemoveCinematicLightRig(CinematicLightRig* rig) {
    mCinematicLightRigs.Remove(rig);
}

// A light that fits no list is not stored, yet the selections of its groups are still told about
// it. Point and spot lights are also counted across the mobility lists, so that HasDirectLights
// and the table size in CollectLocalLights need no walk.
void LightManager::AddEnvironmentLight(EnvironmentLight* light) {
    if (LightList<EnvironmentLight>* list = ListFor(light)) {
        list->Append(light);
        if (light->mDesc.mType == eLightEnvType_Point || light->mDesc.mType == eLightEnvType_Spot) {
            ++mLocalLightCount;
        }
    }
    InvalidateSelections(light);
}

void LightManager::RemoveEnvironmentLight(EnvironmentLight* light) {
    LightList<EnvironmentLight>* list = ListFor(light);
    if (list == nullptr) {
        return;
    }
    // Remove does nothing for a light outside the list, so the total follows the list's own count.
    // Without the comparison, removing the same light twice would lower mLocalLightCount twice,
    // and with it the table CollectLocalLights allocates.
    const uint32_t before = list->mCount;
    list->Remove(light);
    if (list->mCount != before &&
        (light->mDesc.mType == eLightEnvType_Point || light->mDesc.mType == eLightEnvType_Spot)) {
        --mLocalLightCount;
    }
}

// A selection whose group index is out of range is ignored here and again on removal. The index
// picks the list both times, so it must not change while the selection is registered.
void LightManager::AddObjectSelection(ObjectLightSelection* selection) {
    if (IsGroupIndex(selection->mGroup)) {
        mSelections[selection->mGroup].Append(selection);
    }
}

void LightManager::RemoveObjectSelection(ObjectLightSelection* selection) {
    if (IsGroupIndex(selection->mGroup)) {
        mSelections[selection->mGroup].Remove(selection);
    }
}

// An index out of range gets a shared empty list, so a caller can walk the result without testing
// the index first.
const LightList<ObjectLightSelection>& LightManager::GetObjectSelectionList(int32_t group) const {
    static const LightList<ObjectLightSelection> kEmpty;
    return IsGroupIndex(group) ? mSelections[group] : kEmpty;
}

CinematicLight* LightManager::FindCinematicLight(const Symbol& agentName) const {
    return FindByAgentName(mCinematicLights, agentName);
}

CinematicLightRig* LightManager::FindCinematicLightRig(const Symbol& agentName) const {
    return FindByAgentName(mCinematicLightRigs, agentName);
}

// Passes the light to the selections of the groups its mask names: a mask of 5 visits groups 0 and
// 2. The mask is read as it stands now, so groups the light has already left are not reached.
void LightManager::InvalidateSelections(const EnvironmentLight* light) {
    const uint32_t groups = light->mDesc.mGroups;
    for (int32_t group = 0; group < kGroupCount; ++group) {
        if ((groups & (1u << group)) == 0) {
            continue;
        }
        // The next link is read after the call, so DropLight must leave the selection in its list;
        // unlinking nulls the link and would end the walk early.
        for (ObjectLightSelection* selection = mSelections[group].mpFirst; selection != nullptr;
             selection = selection->mpListNext) {
            selection->DropLight(light);
        }
    }
}

// Checks more than the links: a registered light must sit in the list ListFor would choose now and
// must name this manager, so a type or mobility changed after registration shows up here. Builds
// that do not validate return at once.
void LightManager::Validate() const {
    if constexpr (!kEngineValidate) {
        return;
    }
    uint32_t localCount = 0;
    for (int32_t mobility = 0; mobility < kMobilityCount; ++mobility) {
        const LightList<EnvironmentLight>& list = mLocalLights[mobility];
        list.Validate();
        localCount += list.mCount;
        for (const EnvironmentLight* light = list.mpFirst; light != nullptr; light = light->mpListNext) {
            ENGINE_VALIDATE_CHECK(light->mDesc.mType == eLightEnvType_Point ||
                                      light->mDesc.mType == eLightEnvType_Spot,
                                  "a light of the local lists is neither a point nor a spot light");
            ENGINE_VALIDATE_CHECK(light->mDesc.mMobility == mobility,
                                  "a local light is in another mobility's list");
            ENGINE_VALIDATE_CHECK(light->mpLightManager == this, "a registered light names another manager");
        }
    }
    ENGINE_VALIDATE_CHECK(localCount == mLocalLightCount, "the local light count disagrees with the lists");
    mKeyLights.Validate();
    for (const EnvironmentLight* light = mKeyLights.mpFirst; light != nullptr; light = light->mpListNext) {
        ENGINE_VALIDATE_CHECK(light->mDesc.mType == eLightEnvType_DirectionalKey,
                              "a light of the key list is not a directional key light");
        ENGINE_VALIDATE_CHECK(light->mpLightManager == this, "a registered light names another manager");
    }
    mAmbientLights.Validate();
    for (const EnvironmentLight* light = mAmbientLights.mpFirst; light != nullptr;
         light = light->mpListNext) {
        ENGINE_VALIDATE_CHECK(light->mDesc.mType == eLightEnvType_Ambient ||
                                  light->mDesc.mType == eLightEnvType_DirectionalAmbient,
                              "a light of the ambient list is not an ambient light");
        ENGINE_VALIDATE_CHECK(light->mpLightManager == this, "a registered light names another manager");
    }
    for (int32_t group = 0; group < kGroupCount; ++group) {
        mSelections[group].Validate();
        for (const ObjectLightSelection* selection = mSelections[group].mpFirst; selection != nullptr;
             selection = selection->mpListNext) {
            ENGINE_VALIDATE_CHECK(selection->mGroup == group, "a selection is in another group's list");
        }
    }
    mLightProbes.Validate();
    mEnvironmentTiles.Validate();
    mEnvironments.Validate();
    mEnvironmentLightGroups.Validate();
    mCinematicLights.Validate();
    mCinematicLightRigs.Validate();
    ENGINE_VALIDATE_CHECK(mFrameStatsIndex < kFrameStatsCount, "the statistics index is outside its ring");
    ENGINE_VALIDATE_CHECK(mLightBufferMode >= LightFrame::eLightingMode_High &&
                              mLightBufferMode <= kNoLightBufferMode,
                          "the light data buffer's mode is no lighting mode");
}

void LightManager::InvalidateAllSelections() {
    for (LightList<ObjectLightSelection>& list : mSelections) {
        for (ObjectLightSelection* selection = list.mpFirst; selection != nullptr;
             selection = selection->mpListNext) {
            selection->Invalidate();
        }
    }
}

// Fills each group slot with the highest-priority light group and environment among the enabled
// ones that name it. The comparison is strictly greater, so between equal priorities the one
// registered first stays: 3, 5, 5 in list order gives the second. The winner's values are copied
// beside its pointer, and the copied priority is what the next candidate must beat. A winner left
// in the record from before would compete too, so the slots should arrive empty.
void LightManager::ChooseGroupEnvironments(LightFrameContext& record) const {
    for (const EnvironmentLightGroup* group = mEnvironmentLightGroups.mpFirst; group != nullptr;
         group = group->mpListNext) {
        if ((group->mBlock.mFlags & EnvironmentLightGroupBlock::kFlagEnabled) == 0) {
            continue;
        }
        for (int32_t slot = 0; slot < LightFrame::kGroupSlotCount; ++slot) {
            LightGroupBlock& block = record.mGroups[slot];
            if ((group->mBlock.mGroups & (1u << slot)) != 0 &&
                (block.mpLightGroup == nullptr || group->mBlock.mPriority > block.mSettings.mPriority)) {
                block.mpLightGroup = const_cast<EnvironmentLightGroup*>(group);
                block.mSettings = group->mBlock;
            }
        }
    }
    // The environment's switch for the lighting mode; none at any other mode.
    uint32_t activeFlag = 0;
    switch (record.mLightingMode) {
    case LightFrame::eLightingMode_High:
        activeFlag = EnvironmentFogBlock::kFlagEnabledOnHigh;
        break;
    case LightFrame::eLightingMode_Medium:
        activeFlag = EnvironmentFogBlock::kFlagEnabledOnMedium;
        break;
    case LightFrame::eLightingMode_Low:
    case LightFrame::eLightingMode_Lowest:
        activeFlag = EnvironmentFogBlock::kFlagEnabledOnLow;
        break;
    default:
        // This return comes after the light groups were chosen, so the slots keep those and gain
        // no environment.
        return;
    }
    for (const Environment* environment = mEnvironments.mpFirst; environment != nullptr;
         environment = environment->mpListNext) {
        const EnvironmentFogBlock& values = environment->mBlock;
        if ((values.mFlags & EnvironmentFogBlock::kFlagEnabled) == 0 || (values.mFlags & activeFlag) == 0) {
            continue;
        }
        for (int32_t slot = 0; slot < LightFrame::kGroupSlotCount; ++slot) {
            LightGroupBlock& block = record.mGroups[slot];
            if ((values.mGroups & (1u << slot)) != 0 &&
                (block.mpEnvironment == nullptr || values.mPriority > block.mFog.mPriority)) {
                block.mpEnvironment = const_cast<Environment*>(environment);
                block.mFog = values;
            }
        }
    }
}

// The index moves before the write, so it names the newest entry. Masking wraps correctly only
// while kFrameStatsCount is a power of two: with 4 entries, 3 + 1 masked by 3 gives 0, and the
// oldest entry is overwritten.
void LightManager::RecordFrameStats(const LightFrameStats& stats) {
    mFrameStatsIndex = (mFrameStatsIndex + 1) & (kFrameStatsCount - 1);
    mFrameStats[mFrameStatsIndex] = stats;
}

// Prepares the frame's table of local lights and tests the mobility lists into it. The stationary
// index map comes before the early return, so it is set up even when no point or spot light is
// registered. A failed allocation leaves a null table with a count or capacity of zero.
void LightManager::CollectLocalLights(LightFrameContext& record, CVAllocator& heap, bool usesLightmaps,
                                      int32_t mainView) const {
    record.mStationaryCount = mSceneData.mStationaryLightCount;
    if (record.mStationaryCount != 0) {
        record.mpStationaryIndexMap = static_cast<int32_t*>(
            heap.Alloc(static_cast<uint64_t>(record.mStationaryCount) * sizeof(int32_t), 16));
        if (record.mpStationaryIndexMap == nullptr) {
            record.mStationaryCount = 0;
        } else {
            std::fill_n(record.mpStationaryIndexMap, record.mStationaryCount, LightFrame::kNone);
        }
    }
    if (mLocalLightCount == 0) {
        return;
    }
    // A tested light takes one entry whether visible or not, so the table is as large as the lists
    // walked below. With lightmaps the static list is skipped, and its count comes off here: 12
    // lights with 5 static ones need 7 entries. The two conditions have to agree.
    uint32_t capacity = mLocalLightCount;
    if (usesLightmaps) {
        capacity -= mLocalLights[eLightEnvMobility_Static].mCount;
    }
    record.mpVisibleLights = LightFrameContext::NewTable<VisibleLight>(heap, capacity);
    record.mVisibleCapacity = record.mpVisibleLights != nullptr ? capacity : 0;
    record.mVisibleCount = 0;
    if (record.mpVisibleLights == nullptr) {
        return;
    }
    // The nodes of the light being tested, one per view; views without an occlusion view keep
    // null.
    const uint32_t viewCount = record.mpViews != nullptr ? std::min(record.mViewCount, kMaxLightViews) : 0;
    const K4OcclusionNode** nodes = nullptr;
    if (viewCount != 0) {
        nodes = static_cast<const K4OcclusionNode**>(heap.Alloc(viewCount * sizeof(K4OcclusionNode*), 16));
    }
    if (!usesLightmaps) {
        TestLocalLights(record, heap, nodes, mLocalLights[eLightEnvMobility_Static], usesLightmaps, mainView);
    }
    TestLocalLights(record, heap, nodes, mLocalLights[eLightEnvMobility_Stationary], usesLightmaps, mainView);
    TestLocalLights(record, heap, nodes, mLocalLights[eLightEnvMobility_Moveable], usesLightmaps, mainView);
}

namespace {

// The light's volume against a view's occlusion view: its sphere for a point light, its cone for a
// spot light. The size test is left to the light's coverage threshold. A spot opening past a half
// turn is not a cone a bounding sphere of its own could hold, so it is tested as its whole sphere.
const K4OcclusionNode* CullLight(K4OcclusionView& view, const EnvLightDesc& desc) {
    constexpr float kHalfTurn = kPi;
    K4OcclusionQuery query;
    query.mWeight = 0.0f;
    query.mSphere = Sphere(desc.mWorldTransform.mTrans, desc.mRadius);
    // The outer angle is the full opening in radians, so 3.0 is tested as a cone and 3.5 as a
    // sphere. A negative angle is raised to 0 before the cone is set.
    if (desc.mType == eLightEnvType_Spot && desc.mSpotAngleOuter <= kHalfTurn) {
        Matrix4 cone;
        cone.SetRotationTranslation(desc.mWorldTransform.mRot, desc.mWorldTransform.mTrans);
        query.SetCone(cone, desc.mRadius, std::max(desc.mSpotAngleOuter, 0.0f));
        return K4OcclusionFrame::AddConeQuery(view, query);
    }
    return K4OcclusionFrame::AddSphereQuery(view, query);
}

} // namespace

// Tests one mobility list against the frame's views and files its lights in the shared table,
// visible ones from the front and culled ones from the back. With 10 entries, 6 visible and 4
// culled lights take 0 to 5 and 9 down to 6. Calls for further lists continue the same two counts,
// so these must not be reset in between.
void LightManager::TestLocalLights(LightFrameContext& record, CVAllocator& heap,
                                   const K4OcclusionNode** nodes, const LightList<EnvironmentLight>& list,
                                   bool usesLightmaps, int32_t mainView) const {
    const float lightThreshold = RenderConfig::GetLightVisibilityThreshold(record.mQuality);
    const uint32_t viewCount =
        nodes != nullptr && record.mpViews != nullptr ? std::min(record.mViewCount, kMaxLightViews) : 0;
    // Clearing once is enough: a dynamic light rewrites the entry of each view that has an
    // occlusion view, the other entries are not written, and a light that is not dynamic never
    // reaches the copy below.
    std::fill_n(nodes, viewCount, nullptr);
    for (EnvironmentLight* light = list.mpFirst; light != nullptr; light = light->mpListNext) {
        // Every light takes an entry, so the two ends of the table meet only when it is full.
        if (record.mVisibleCount + record.mCulledLightCount >= record.mVisibleCapacity) {
            return;
        }
        const EnvLightDesc& desc = light->mDesc;
        const bool modulated = EnvLightDesc::UsesModulatedShadow(desc, false);
        const bool dynamic =
            EnvLightDesc::IsDynamicAtQuality(desc, record.mLightingMode, modulated, !usesLightmaps);
        uint32_t viewMask = 0;
        float coverage = 0.0f;
        float nearDepth = 0.0f;
        float farDepth = 0.0f;
        if (dynamic) {
            for (uint32_t i = 0; i < record.mViewCount && record.mpViews != nullptr && i < kMaxLightViews;
                 ++i) {
                const LightViewEntry& view = record.mpViews[i];
                // Outside the view the corners' projection would be clamped onto the screen: a
                // light behind the camera would seem to cover all of it. A view that culls nothing
                // still takes the frustum's word for whether the light reaches it.
                if (view.mpCullView != nullptr) {
                    const K4OcclusionNode* node = CullLight(*view.mpCullView, desc);
                    // The node is stored before the visibility test, so the slot cannot still hold
                    // the previous light's node when the array is copied.
                    if (i < viewCount) {
                        nodes[i] = node;
                    }
                    if (!K4OcclusionFrame::IsVisible(node)) {
                        continue;
                    }
                } else if (!LightVolume::LightReachesPlanes(view.mFrustumPlanes,
                                                            std::min(view.mFrustumPlaneCount, 6u), desc)) {
                    continue;
                }
                Vector3 corners[8];
                int32_t cornerCount = 0;
                if (desc.mType == eLightEnvType_Point) {
                    cornerCount = LightVolume::GetPointLightCorners(corners, desc, view.mViewMatrix);
                } else if (desc.mType == eLightEnvType_Spot) {
                    cornerCount = LightVolume::GetSpotLightCorners(corners, desc, view.mViewMatrix);
                }
                // The depth range comes from the main view alone. View-space z is negative in
                // front of the camera, so the sign is flipped: corners at -2 and -7 give 2 and 7.
                // A light that does not reach the main view keeps 0 for both.
                if (static_cast<int32_t>(i) == mainView && cornerCount > 0) {
                    nearDepth = -corners[0].z;
                    farDepth = -corners[0].z;
                    for (int32_t c = 1; c < cornerCount; ++c) {
                        nearDepth = std::min(nearDepth, -corners[c].z);
                        farDepth = std::max(farDepth, -corners[c].z);
                    }
                }
                Vector3 min;
                Vector3 max;
                LightVolume::ProjectCornersToScreen(min, max, corners, cornerCount, view.mProjectionMatrix,
                                                    view.mNear);
                // Clamping cuts away what lies off screen, leaving the share of the screen the
                // projected box covers. A box from -0.5 to 0.5 in x and from -1 to 0 in y gives
                // 0.5 * 0.5 = 0.25. The y axis is flipped, so min.y yields the larger term and
                // comes first.
                const float viewCoverage =
                    std::fabs((Clamp01(0.5f - 0.5f * min.y) - Clamp01(0.5f - 0.5f * max.y)) *
                              (Clamp01((max.x + 1.0f) * 0.5f) - Clamp01((min.x + 1.0f) * 0.5f)));
                viewMask |= 1u << i;
                // The largest coverage over the views counts, so a light that is tiny in one view
                // but large in another is judged by the latter.
                coverage = std::max(coverage, viewCoverage);
            }
        }
        const float importance =
            LightVolume::GetThresholdFade(coverage, lightThreshold * desc.mVisibleThresholdScale);
        if (viewMask != 0 && importance > 1e-6f) {
            VisibleLight& entry = record.mpVisibleLights[record.mVisibleCount++];
            entry.mpLight = light;
            entry.mDesc = desc;
            entry.mViewMask = viewMask;
            entry.mNearDepth = nearDepth;
            entry.mFarDepth = farDepth;
            entry.mCoverage = coverage;
            entry.mImportance = importance;
            entry.mSortKey = LightVolume::GetLightSortKey(desc);
            // Null unless shadows are drawn and the light casts them.
            entry.mpStaticCache = light->GetStaticShadowCache();
            // The scratch array is overwritten by the next light, so the entry needs a copy of its
            // own for RankVisibleLights to read.
            if (viewCount != 0) {
                auto** copy = static_cast<const K4OcclusionNode**>(
                    heap.Alloc(viewCount * sizeof(K4OcclusionNode*), 16));
                if (copy != nullptr) {
                    std::copy_n(nodes, viewCount, copy);
                    entry.mppViewNodes = copy;
                }
            }
            if (desc.mMobility != eLightEnvMobility_Moveable) {
                entry.mTileIndex = record.FindOrAddTile(LightTile(*light));
            }
        } else {
            VisibleLight& entry =
                record.mpVisibleLights[record.mVisibleCapacity - 1 - record.mCulledLightCount];
            entry.mpLight = light;
            entry.mDesc = desc;
            entry.mpStaticCache = light->GetStaticShadowCache();
            ++record.mCulledLightCount;
        }
    }
}

// Hands out key lights to pairs of tile and group. The first light in list order to name a free
// pair takes it and later ones pass over it, so a light gets a table entry only once it wins a
// pair. The tile count is read afresh for each light, so a moveable light covers the tiles in use
// by then.
void LightManager::CollectKeyLights(LightFrameContext& record, CVAllocator& heap,
                                    const LightFrameInputs* shadows) const {
    record.mpKeyLightEntries =
        LightFrameContext::NewTable<KeyLightEntry>(heap, LightFrame::kKeyLightCapacity);
    record.mKeyLightCount = 0;
    if (record.mpKeyLightEntries == nullptr || record.mpTiles == nullptr) {
        return;
    }
    // The null test also guards the dereference of shadows further down, which is reached only
    // when castShadow, and therefore this flag, is true.
    const bool shadowsEnabled = shadows != nullptr && AreShadowsEnabled();
    // Key-light shadows take shadow layer 3 of the deferred shadow mask.
    constexpr int32_t kKeyShadowLayer = 3;
    uint32_t& keyShadowGroups = record.mShadowLayers[kKeyShadowLayer].mGroupMask;
    for (EnvironmentLight* light = mKeyLights.mpFirst; light != nullptr; light = light->mpListNext) {
        const EnvLightDesc& desc = light->mDesc;
        const bool moveable = desc.mMobility == eLightEnvMobility_Moveable;
        const bool stationary = desc.mMobility == eLightEnvMobility_Stationary;
        const int32_t tile = moveable ? LightFrame::kNone : record.FindOrAddTile(LightTile(*light));
        const uint32_t first = moveable ? 0 : static_cast<uint32_t>(tile);
        const uint32_t end = moveable ? record.mTileCount : first + 1;
        const bool castShadow = shadowsEnabled && desc.mShadowType != eLightEnvShadowType_None;
        const bool modulated = EnvLightDesc::UsesModulatedShadow(desc, false);
        if (!EnvLightDesc::IsDynamicAtQuality(desc, record.mLightingMode, modulated, true)) {
            // A stationary caster that is not lit dynamically still marks its groups in the shadow
            // layer, although it gets no key-light entry.
            if (castShadow && stationary) {
                keyShadowGroups |= desc.mGroups;
            }
            continue;
        }
        int32_t entryIndex = LightFrame::kNone;
        int32_t firstTile = LightFrame::kNone;
        int32_t firstGroup = LightFrame::kNone;
        for (uint32_t t = first; t < end; ++t) {
            for (int32_t g = 0; g < kGroupCount; ++g) {
                LightTileGroupBlock& block = record.mpTiles[t].mGroups[g];
                if ((desc.mGroups & (1u << g)) == 0 || block.mKeyLightIndex != LightFrame::kNone) {
                    continue;
                }
                // The entry is made at the first free pair and shared by the pairs after it. A
                // light naming groups 0 and 2 in a tile where group 0 is taken gets its entry at
                // group 2, and that pair is remembered for its shadow.
                if (entryIndex == LightFrame::kNone) {
                    // With several tiles in use more than eight lights could qualify; the table
                    // holds eight and later lights stay unlit rather than overrun it.
                    if (record.mKeyLightCount >= static_cast<uint32_t>(LightFrame::kKeyLightCapacity)) {
                        break;
                    }
                    entryIndex = static_cast<int32_t>(record.mKeyLightCount++);
                    KeyLightEntry& entry = record.mpKeyLightEntries[entryIndex];
                    entry.mpLight = light;
                    entry.mDesc = desc;
                    entry.mTileIndex = tile;
                    entry.mDirection = KeyLightDirection(desc);
                    entry.mpCascadeCache = shadowsEnabled ? light->GetCascadeShadowCache() : nullptr;
                    firstTile = static_cast<int32_t>(t);
                    firstGroup = g;
                }
                block.mKeyLightIndex = entryIndex;
            }
        }
        if (!castShadow) {
            continue;
        }
        if (entryIndex != LightFrame::kNone) {
            record.mKeyShadowTile = firstTile;
            record.mKeyShadowGroup = firstGroup;
            // Mid and LowPlus build no cascades here, High takes one path and the remaining
            // qualities the other. The light's groups are marked in the shadow layer in each case.
            if (record.mQuality == eRenderQuality_High) {
                BuildKeyLightCascades(record, *shadows, entryIndex);
            } else if (record.mQuality != eRenderQuality_Mid && record.mQuality != eRenderQuality_LowPlus) {
                BuildKeyLightCascadesCpu(record, *shadows, entryIndex);
            }
            keyShadowGroups |= desc.mGroups;
        } else if (stationary) {
            keyShadowGroups |= desc.mGroups;
        }
    }
}

// Adds to the coefficients the record already holds, so a second call on the same record would
// count the lights twice. Colours are made linear before they are scaled and summed, because
// adding encoded channels would not add up as light does.
void LightManager::SumAmbientLights(LightFrameContext& record, const Color& sceneAmbient,
                                    bool ambientSpecular) const {
    const Color ambient(Color::ChannelToLinear(sceneAmbient.r), Color::ChannelToLinear(sceneAmbient.g),
                        Color::ChannelToLinear(sceneAmbient.b), 0.0f);
    for (LightGroupBlock& block : record.mGroups) {
        // The scene's ambient colour goes into the flat diffuse term of every block, whether or
        // not ambient lights exist. It leaves alpha alone and adds nothing to specular.
        Color& flat = block.mAmbientDiffuse[0];
        flat = Color(flat.r + ambient.r, flat.g + ambient.g, flat.b + ambient.b, flat.a);
    }
    for (EnvironmentLight* light = mAmbientLights.mpFirst; light != nullptr; light = light->mpListNext) {
        const EnvLightDesc& desc = light->mDesc;
        if (!EnvLightDesc::IsDynamicAtQuality(desc, record.mLightingMode, false, true)) {
            continue;
        }
        // The fourth channel is the colour-correct override weighted by intensity, so stronger
        // lights contribute more to the sum: intensity 2 with an override of 0.5 gives 1.0 before
        // the diffuse or specular weight.
        const float colour[4] = {Color::ChannelToLinear(desc.mColor.r) * desc.mIntensity,
                                 Color::ChannelToLinear(desc.mColor.g) * desc.mIntensity,
                                 Color::ChannelToLinear(desc.mColor.b) * desc.mIntensity,
                                 desc.mIntensity * desc.mColorCorrectOverride};
        const float diffuseWeight = desc.mIntensityDiffuse;
        const float specularWeight = ambientSpecular ? desc.mIntensitySpecular : 0.0f;
        // Four coefficient colours: the flat term alone, or the linear harmonics of a direction.
        float terms[9][4] = {};
        // A flat light fills the first row and leaves the others zero, so the loop over four
        // coefficients below adds nothing for rows 1 to 3. Rows past the fourth are not read here.
        if (desc.mType == eLightEnvType_Ambient) {
            std::copy(colour, colour + 4, terms[0]);
        } else {
            Vector3 direction = Vector3::RotateByQuaternion({0.0f, 0.0f, 1.0f}, desc.mWorldTransform.mRot);
            // The harmonics take the direction opposite to the light's +Z axis, back towards where
            // its light comes from.
            direction = Vector3(-direction.x, -direction.y, -direction.z);
            const float lengthSquared =
                direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
            const float length = lengthSquared < 1e-20f ? 1.0f : std::sqrt(lengthSquared);
            direction = Vector3(direction.x / length, direction.y / length, direction.z / length);
            SH9::AddDirectionalLightColor(terms, direction, colour, desc.mWrap);
        }
        for (int32_t slot = 0; slot < LightFrame::kGroupSlotCount; ++slot) {
            if ((desc.mGroups & (1u << slot)) == 0) {
                continue;
            }
            LightGroupBlock& block = record.mGroups[slot];
            for (int32_t k = 0; k < 4; ++k) {
                Color& diffuse = block.mAmbientDiffuse[k];
                Color& specular = block.mAmbientSpecular[k];
                diffuse =
                    Color(diffuse.r + terms[k][0] * diffuseWeight, diffuse.g + terms[k][1] * diffuseWeight,
                          diffuse.b + terms[k][2] * diffuseWeight, diffuse.a + terms[k][3] * diffuseWeight);
                specular = Color(
                    specular.r + terms[k][0] * specularWeight, specular.g + terms[k][1] * specularWeight,
                    specular.b + terms[k][2] * specularWeight, specular.a + terms[k][3] * specularWeight);
            }
        }
    }
}

// A group holds one group-wide light block, one ambient block and one light block per tile. With
// 128 words for a light block, 64 for ambient and 2 tiles, that is 64 + 3 * 128 = 448 words.
// LightEnvBlockOffset repeats the formula, so both must change together. The sum is done in 64
// bits so that EnsureLightEnvBuffer can compare the size before narrowing it.
uint64_t LightManager::LightEnvBufferWords(uint32_t tileCount) {
    const uint64_t env = BlockWords(eEffectParameter_BufferLightEnv);
    const uint64_t ambient = BlockWords(eEffectParameter_BufferLightAmbient);
    return LightFrame::kGroupSlotCount * (ambient + (uint64_t{tileCount} + 1) * env);
}

// Within a group the group-wide light block comes first, then ambient, then the tiles; a negative
// tile asks for the group-wide one. With the sizes above, group 1 starts at 448 and its tile 1 at
// 448 + 128 + 64 + 128 = 768. The tile count must be the one the buffer was sized with, and group
// and tile are not range-checked.
uint64_t LightManager::LightEnvBlockOffset(uint32_t tileCount, int32_t group, int32_t tile) {
    const uint64_t env = BlockWords(eEffectParameter_BufferLightEnv);
    const uint64_t ambient = BlockWords(eEffectParameter_BufferLightAmbient);
    const uint64_t groupStart = static_cast<uint64_t>(group) * (ambient + (uint64_t{tileCount} + 1) * env);
    return tile < 0 ? groupStart : groupStart + env + ambient + static_cast<uint64_t>(tile) * env;
}

uint64_t LightManager::LightAmbientBlockOffset(uint32_t tileCount, int32_t group) {
    return LightEnvBlockOffset(tileCount, group, -1) + BlockWords(eEffectParameter_BufferLightEnv);
}

// Keeps one buffer and replaces it whenever the word count differs, up or down. A size beyond a
// signed 32-bit count cannot be passed to SetSizeAndUsage, so the old buffer is let go and null
// returned, which a caller must expect. A replacement does not take over the old contents, so the
// blocks have to be written again.
K4EffectParameterBuffer* LightManager::EnsureLightEnvBuffer(uint32_t tileCount) {
    const uint64_t words = LightEnvBufferWords(tileCount);
    if (words > static_cast<uint64_t>(INT32_MAX)) {
        mpLightEnvBuffer = nullptr;
        return nullptr;
    }
    if (mpLightEnvBuffer != nullptr && static_cast<uint64_t>(mpLightEnvBuffer->GetSizeWords()) == words) {
        return mpLightEnvBuffer.Get();
    }
    Ptr<K4EffectParameterBuffer> buffer = new K4EffectParameterBuffer();
    buffer->SetMemoryCategory(K4EffectParameterBuffer::kCategoryUniform);
    buffer->SetSizeAndUsage(static_cast<int32_t>(words), K4EffectParameterBuffer::eUsage_Rewritten);
    mpLightEnvBuffer = buffer;
    return mpLightEnvBuffer.Get();
}

// Has to run after CollectKeyLights and FileVisibleLights, whose key-light indices and visible
// totals it reads. Flags are assigned, not merged, and become 0 at qualities other than High and
// Mid. The visible total belongs to the group for the whole frame, so 8 appears in each tile of
// that group, while 0x20 depends on the tile's own key light; both give 0x28.
void LightManager::SetTileGroupFlags(LightFrameContext& record) {
    const bool clustered = record.mQuality == eRenderQuality_High || record.mQuality == eRenderQuality_Mid;
    for (uint32_t t = 0; t < record.mTileCount && record.mpTiles != nullptr; ++t) {
        for (int32_t g = 0; g < LightFrame::kGroupSlotCount; ++g) {
            LightTileGroupBlock& block = record.mpTiles[t].mGroups[g];
            uint32_t flags = clustered && record.mGroups[g].mVisibleTotal != 0 ? 8u : 0u;
            if (clustered && block.mKeyLightIndex != LightFrame::kNone) {
                flags |= 0x20u;
            }
            block.mFlags = flags;
        }
    }
}

// Lays the masks out in elements of 32 words, 8 elements per tile, the all-lights mask ahead of
// the non-static one. Tile 2, group 3 starts at word (3 + 16) * 32 = 608, so the caller must
// provide 256 words per tile.
void LightManager::PackLightGroupMasks(const LightFrameContext& record, uint32_t* out) {
    for (uint32_t t = 0; t < record.mTileCount && record.mpTiles != nullptr; ++t) {
        for (int32_t g = 0; g < kGroupCount; ++g) {
            const LightTileGroupBlock& block = record.mpTiles[t].mGroups[g];
            uint32_t* element = out + (static_cast<uint64_t>(g) + 8u * t) * 32u;
            std::copy(block.mAllLightsMask, block.mAllLightsMask + LightFrame::kMaskWords, element);
            std::copy(block.mNonStaticMask, block.mNonStaticMask + LightFrame::kMaskWords,
                      element + LightFrame::kMaskWords);
        }
    }
}

// Cuts the front of the table down to the lights the frame draws and fixes their order. Visibility
// is tested first, so that hidden lights do not use up the limit. Entries move at each step, so no
// index into the table may be stored before this returns.
void LightManager::RankVisibleLights(LightFrameContext& record) const {
    VisibleLight* lights = record.mpVisibleLights;
    if (lights == nullptr || record.mVisibleCount == 0) {
        return;
    }
    // A light stays when some view of its mask saw it; one hidden in all of them trades places
    // with the last visible light, which is tested in turn. A view that culls nothing has no
    // node and sees nothing here.
    for (uint32_t m = 0; m < record.mVisibleCount;) {
        const VisibleLight& light = lights[m];
        bool seen = false;
        for (uint32_t i = 0; i < kMaxLightViews && !seen && light.mppViewNodes != nullptr; ++i) {
            seen = (light.mViewMask & (1u << i)) != 0 && i < record.mViewCount &&
                   K4OcclusionFrame::IsVisible(light.mppViewNodes[i]);
        }
        if (seen) {
            ++m;
        } else {
            std::swap(lights[m], lights[--record.mVisibleCount]);
        }
    }
    std::sort(lights, lights + record.mVisibleCount,
              [](const VisibleLight& a, const VisibleLight& b) { return a.mSortKey > b.mSortKey; });
    // A quality outside the range from High to Lowest gets a limit of 0, which drops the remaining
    // lights.
    const uint32_t limit = record.mQuality >= eRenderQuality_High && record.mQuality <= eRenderQuality_Lowest
                               ? kVisibleLightLimit
                               : 0;
    // The sort above put the highest keys first, so cutting the tail drops the lowest: of 300
    // lights with a limit of 256, the last 44 go.
    if (record.mVisibleCount > limit) {
        const char* sceneName = mpScene != nullptr ? mpScene->GetName().c_str() : "";
        RenderWarningLog::Printf(1, Symbol("EnvLightOverflow").GetCRC(),
                                 "Scene '%s' has %d lights visible; only %d may be displayed per frame",
                                 sceneName, static_cast<int>(record.mVisibleCount), static_cast<int>(limit));
        record.mCulledLightCount += record.mVisibleCount - limit;
        record.mVisibleCount = limit;
    }
    // Depth order has to wait for the cut; sorted by depth first, the limit would drop the
    // farthest lights instead of those with the lowest keys.
    std::sort(lights, lights + record.mVisibleCount,
              [](const VisibleLight& a, const VisibleLight& b) { return a.mNearDepth < b.mNearDepth; });
}

// Files the ranked lights under their groups, as a chain per mobility and as bits in the tile
// masks, and gathers the bounds of their positions. Chains and masks hold the index m, so the
// table must not be reordered afterwards. Counts and chains are added to, so the blocks must be
// fresh for the frame.
void LightManager::FileVisibleLights(LightFrameContext& record) const {
    Vector3 boundsMin(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 boundsMax(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (uint32_t m = 0; m < record.mVisibleCount; ++m) {
        VisibleLight& light = record.mpVisibleLights[m];
        const EnvLightDesc& desc = light.mDesc;
        const Vector3& position = desc.mWorldTransform.mTrans;
        boundsMin = Vector3(std::min(boundsMin.x, position.x), std::min(boundsMin.y, position.y),
                            std::min(boundsMin.z, position.z));
        boundsMax = Vector3(std::max(boundsMax.x, position.x), std::max(boundsMax.y, position.y),
                            std::max(boundsMax.z, position.z));
        const int32_t mobility = desc.mMobility;
        if (mobility < 0 || mobility >= kMobilityCount) {
            continue;
        }
        const bool point = desc.mType == eLightEnvType_Point;
        for (int32_t g = 0; g < kGroupCount; ++g) {
            if ((desc.mGroups & (1u << g)) == 0) {
                continue;
            }
            LightGroupBlock& block = record.mGroups[g];
            // The light becomes the new head and links to the former one. For lights 0, 2 and 5 of
            // one group and mobility the chain reads 5, 2, 0, so a walk runs from the largest near
            // depth to the smallest.
            light.mGroupLinks[g] = block.mVisibleLists[mobility];
            block.mVisibleLists[mobility] = static_cast<int32_t>(m);
            ++block.mVisibleCounts[mobility];
            ++block.mVisibleTotal;
            if (record.mpTiles == nullptr) {
                continue;
            }
            // A light without a tile entry this frame reaches every tile in use.
            const bool ownTile = static_cast<uint32_t>(light.mTileIndex) < record.mTileCount;
            // The unsigned cast above turns a negative tile index into a huge one, so a single
            // comparison rejects it along with an index past the end.
            const uint32_t first = ownTile ? static_cast<uint32_t>(light.mTileIndex) : 0;
            const uint32_t end = ownTile ? first + 1 : record.mTileCount;
            for (uint32_t t = first; t < end; ++t) {
                LightTileGroupBlock& tileBlock = record.mpTiles[t].mGroups[g];
                LightFrame::SetLightMaskBit(tileBlock.mAllLightsMask, m, point);
                ++tileBlock.mAllLightsCount;
                if (mobility != eLightEnvMobility_Static) {
                    LightFrame::SetLightMaskBit(tileBlock.mNonStaticMask, m, point);
                    ++tileBlock.mNonStaticCount;
                }
            }
        }
    }
    // Without lights the bounds are still inverted at plus and minus FLT_MAX, so a tiny box at the
    // origin replaces them.
    if (record.mVisibleCount == 0) {
        boundsMin = Vector3(0.0f, 0.0f, 0.0f);
        boundsMax = Vector3(1e-6f, 1e-6f, 1e-6f);
    } else {
        boundsMax =
            Vector3(std::max(boundsMax.x, boundsMin.x + 1e-6f), std::max(boundsMax.y, boundsMin.y + 1e-6f),
                    std::max(boundsMax.z, boundsMin.z + 1e-6f));
    }
    record.mLightBoundsMin = boundsMin;
    record.mLightBoundsMax = boundsMax;
    // Scale and offset map a position to 0 to 1 across the bounds as position * scale + offset:
    // bounds from 2 to 6 give 0.25 and -0.5, so 5 becomes 0.75.
    record.mLightBoundsScale = Vector3(1.0f / (boundsMax.x - boundsMin.x), 1.0f / (boundsMax.y - boundsMin.y),
                                       1.0f / (boundsMax.z - boundsMin.z));
    record.mLightBoundsOffset =
        Vector3(-boundsMin.x * record.mLightBoundsScale.x, -boundsMin.y * record.mLightBoundsScale.y,
                -boundsMin.z * record.mLightBoundsScale.z);
}
