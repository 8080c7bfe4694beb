#include "GameEngine/Lighting/LightManager.h"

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
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"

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

template <typename T>
T* FindByAgentName(const LightList<T>& list, const Symbol& agentName) {
    for (T* object = list.mpFirst; object != nullptr; object = object->mpListNext) {
        if (object->mpAgent != nullptr && object->mpAgent->mNameSymbol == agentName) {
            return object;
        }
    }
    return nullptr;
}

bool IsGroupIndex(int32_t group) {
    return group >= 0 && group < LightManager::kGroupCount;
}

} // namespace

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

bool LightManager::HasDirectLights() const {
    return mLocalLightCount != 0 || !mKeyLights.IsEmpty();
}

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
    const uint32_t before = list->mCount;
    list->Remove(light);
    if (list->mCount != before &&
        (light->mDesc.mType == eLightEnvType_Point || light->mDesc.mType == eLightEnvType_Spot)) {
        --mLocalLightCount;
    }
}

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

void LightManager::InvalidateSelections(const EnvironmentLight* light) {
    const uint32_t groups = light->mDesc.mGroups;
    for (int32_t group = 0; group < kGroupCount; ++group) {
        if ((groups & (1u << group)) == 0) {
            continue;
        }
        for (ObjectLightSelection* selection = mSelections[group].mpFirst; selection != nullptr;
             selection = selection->mpListNext) {
            selection->DropLight(light);
        }
    }
}

void LightManager::InvalidateAllSelections() {
    for (LightList<ObjectLightSelection>& list : mSelections) {
        for (ObjectLightSelection* selection = list.mpFirst; selection != nullptr;
             selection = selection->mpListNext) {
            selection->Invalidate();
        }
    }
}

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
    case 0:
        activeFlag = EnvironmentFogBlock::kFlagEnabledOnHigh;
        break;
    case 1:
        activeFlag = EnvironmentFogBlock::kFlagEnabledOnMedium;
        break;
    case 2:
    case 3:
        activeFlag = EnvironmentFogBlock::kFlagEnabledOnLow;
        break;
    default:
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

void LightManager::RecordFrameStats(const LightFrameStats& stats) {
    mFrameStatsIndex = (mFrameStatsIndex + 1) & (kFrameStatsCount - 1);
    mFrameStats[mFrameStatsIndex] = stats;
}
