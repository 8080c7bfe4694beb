#include "GameEngine/Lighting/SceneLightRegistry.h"

#include "GameEngine/Lighting/LightGroupMasks.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"

#include <algorithm>

SceneLightRegistry::~SceneLightRegistry() {
    DestroyLightGroups();
    // Lights outliving the registry must not reach back into it.
    while (LightInstance* light = mLights.mpFirst) {
        mLights.Remove(light);
    }
}

LightGroup* SceneLightRegistry::GetLightGroup(Symbol name, bool create) {
    for (LightGroup* group = mGroups.mpFirst; group != nullptr; group = group->mpListNext) {
        if (group->GetName() == name) {
            return group;
        }
    }
    return create ? CreateLightGroup(name) : nullptr;
}

LightGroup* SceneLightRegistry::CreateLightGroup(Symbol name) {
    auto* group = new LightGroup(this, name);
    mGroups.Append(group);
    mbChanged = true;
    return group;
}

void SceneLightRegistry::RemoveLightGroup(Symbol name) {
    if (LightGroup* group = GetLightGroup(name, false)) {
        mGroups.Remove(group);
        delete group;
        mbChanged = true;
    }
}

void SceneLightRegistry::DestroyLightGroups() {
    while (LightGroup* group = mGroups.mpFirst) {
        mGroups.Remove(group);
        delete group;
    }
    mLightSets.clear();
    mbChanged = true;
}

void SceneLightRegistry::AddLight(LightInstance* light) {
    mbChanged = true;
    mLights.Append(light);
}

void SceneLightRegistry::RemoveLight(LightInstance* light) {
    mbChanged = true;
    mLights.Remove(light);
    for (const Symbol& name : light->mGroups) {
        GetLightGroup(name, true)->RemoveLight(light);
    }
    for (auto& set : mLightSets) {
        set.erase(std::remove(set.begin(), set.end(), light), set.end());
    }
}

bool SceneLightRegistry::UpdateLightGroupMasks() {
    if (mbChanged) {
        mLightSets.clear();
        std::vector<const LightInstance*> lights;
        for (LightGroup* group = mGroups.mpFirst; group != nullptr; group = group->mpListNext) {
            group->mSetIndex = -1;
            if (!group->HasEnabledLight()) {
                continue;
            }
            lights.assign(group->GetLights().begin(), group->GetLights().end());
            std::sort(lights.begin(), lights.end());
            lights.erase(std::unique(lights.begin(), lights.end()), lights.end());
            auto found = std::find(mLightSets.begin(), mLightSets.end(), lights);
            if (found == mLightSets.end()) {
                mLightSets.push_back(lights);
                found = mLightSets.end() - 1;
            }
            group->mSetIndex = static_cast<int32_t>(found - mLightSets.begin());
        }
        mDedicatedBits = LightGroupMasks::DedicatedBits(static_cast<int32_t>(mLightSets.size()));
        for (LightGroup* group = mGroups.mpFirst; group != nullptr; group = group->mpListNext) {
            group->mMask = LightGroupMasks::MaskFor(group->mSetIndex, mDedicatedBits);
        }
        mbChanged = false;
    }
    return !mLightSets.empty();
}
