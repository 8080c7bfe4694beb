#include "GameEngine/Lighting/SceneLightRegistry.h"

#include "GameEngine/Lighting/LightGroupMasks.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

SceneLightRegistry::~SceneLightRegistry() {
    ++sGroupsVersion;
    DestroyLightGroups();
    // Lights outliving the registry must not reach back into it.
    while (LightInstance* light = mLights.mpFirst) {
        mLights.Remove(light);
        light->ForgetScene();
    }
}

LightGroup* SceneLightRegistry::GetLightGroup(Symbol name, bool create) {
    const auto found = mGroupsByName.find(name);
    if (found != mGroupsByName.end()) {
        return found->second;
    }
    return create ? CreateLightGroup(name) : nullptr;
}

LightGroup* SceneLightRegistry::CreateLightGroup(Symbol name) {
    auto* group = new LightGroup(this, name);
    if (group == nullptr) {
        return nullptr;
    }
    mGroups.Append(group);
    mGroupsByName.emplace(name, group); // an earlier group of the name stays the one found
    mbChanged = true;
    ++sGroupsVersion;
    return group;
}

void SceneLightRegistry::RemoveLightGroup(Symbol name) {
    const auto found = mGroupsByName.find(name);
    if (found == mGroupsByName.end()) {
        return;
    }
    LightGroup* group = found->second;
    // The next group of the same name, if any, is the one found from now on.
    LightGroup* next = group->mpListNext;
    while (next != nullptr && !(next->GetName() == name)) {
        next = next->mpListNext;
    }
    mGroups.Remove(group);
    delete group;
    if (next != nullptr) {
        found->second = next;
    } else {
        mGroupsByName.erase(found);
    }
    mbChanged = true;
    ++sGroupsVersion;
}

void SceneLightRegistry::DestroyLightGroups() {
    while (LightGroup* group = mGroups.mpFirst) {
        mGroups.Remove(group);
        delete group;
    }
    mGroupsByName.clear();
    mLightSets.clear();
    mbChanged = true;
    ++sGroupsVersion;
}

void SceneLightRegistry::AddLight(LightInstance* light) {
    mbChanged = true;
    mLights.Append(light);
}

void SceneLightRegistry::RemoveLight(LightInstance* light) {
    mbChanged = true;
    mLights.Remove(light);
    // Groups are looked up with creation, as a light joining its names does: a name whose group
    // was removed meanwhile gets an empty group again, which the scene keeps like any other.
    for (const Symbol& name : light->mGroups) {
        GetLightGroup(name, true)->RemoveLight(light);
    }
    for (auto& set : mLightSets) {
        set.erase(std::remove(set.begin(), set.end(), light), set.end());
    }
}

void SceneLightRegistry::NotifyAllLights(int32_t level) {
    for (LightInstance* light = mLights.mpFirst; light != nullptr; light = light->mpListNext) {
        light->NotifyChanged(level);
    }
}

bool SceneLightRegistry::UpdateLightGroupMasks() {
    if (mbChanged) {
        mLightSets.clear();
        // Sets by the hash of their sorted lights, so each group costs one lookup rather than a
        // comparison with every set before it.
        std::unordered_multimap<size_t, int32_t> setsByHash;
        std::vector<const LightInstance*> lights;
        for (LightGroup* group = mGroups.mpFirst; group != nullptr; group = group->mpListNext) {
            group->mSetIndex = -1;
            if (!group->HasEnabledLight()) {
                continue;
            }
            lights.assign(group->GetLights().begin(), group->GetLights().end());
            std::sort(lights.begin(), lights.end());
            lights.erase(std::unique(lights.begin(), lights.end()), lights.end());
            size_t hash = lights.size();
            for (const LightInstance* light : lights) {
                hash ^= std::hash<const LightInstance*>()(light) + 0x9E3779B97F4A7C15ull + (hash << 6) +
                        (hash >> 2);
            }
            int32_t index = -1;
            const auto range = setsByHash.equal_range(hash);
            for (auto it = range.first; it != range.second && index < 0; ++it) {
                if (mLightSets[static_cast<size_t>(it->second)] == lights) {
                    index = it->second;
                }
            }
            if (index < 0) {
                index = static_cast<int32_t>(mLightSets.size());
                mLightSets.push_back(lights);
                setsByHash.emplace(hash, index);
            }
            group->mSetIndex = index;
        }
        mDedicatedBits = LightGroupMasks::DedicatedBits(static_cast<int32_t>(mLightSets.size()));
        for (LightGroup* group = mGroups.mpFirst; group != nullptr; group = group->mpListNext) {
            group->mMask = LightGroupMasks::MaskFor(group->mSetIndex, mDedicatedBits);
        }
        mbChanged = false;
    }
    return !mLightSets.empty();
}

bool SceneLightRegistry::LightSetHolds(size_t index, const LightInstance* light) const {
    if (index >= mLightSets.size()) {
        return false;
    }
    const std::vector<const LightInstance*>& set = mLightSets[index];
    return std::binary_search(set.begin(), set.end(), light);
}
