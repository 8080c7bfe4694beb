// SceneLightRegistry: a scene's older-model lights and its named light groups, and the six-bit
// masks that condense group membership for drawables: groups holding the same lights share a
// light set, the first sets get a bit each and the rest share an index field above them
// (LightGroupMasks).
//
// Invariants: groups keep creation order; the group found for a name is the first of that name
// in the list (CreateLightGroup may add more of one name); the masks and set
// indexes the groups carry are those of the last rebuild, which runs when the changed flag is set
// (a new registry starts with it set).
// Lifetime: owned by its scene; destroying it destroys the groups (resetting their instances).
// Lights unregister themselves when they go.
// Threads: main thread only.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Lighting/LightList.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class LightGroup;
class LightInstance;

class SceneLightRegistry {
public:
    SceneLightRegistry() { ++sGroupsVersion; }
    ~SceneLightRegistry();
    SceneLightRegistry(const SceneLightRegistry&) = delete;
    SceneLightRegistry& operator=(const SceneLightRegistry&) = delete;

    // The first group of that name; with create, a new group at the end when there is none
    // (null when the "LightGroup" pool cannot grow).
    LightGroup* GetLightGroup(Symbol name, bool create);
    // Always a new group at the end, without a search: a name already taken then has a second
    // group, found only once the first is removed.
    LightGroup* CreateLightGroup(Symbol name);
    // Destroys the first group of that name; nothing when there is none.
    void RemoveLightGroup(Symbol name);
    void DestroyLightGroups();
    uint32_t GetGroupCount() const { return mGroups.mCount; }
    // A number that changes whenever any registry is made or destroyed or any registry adds or
    // removes a group: a group found by name (or found missing) in a scene stays so while the
    // number holds, so callers asking every frame may keep the answer.
    static uint64_t GetGroupsVersion() { return sGroupsVersion; }

    void AddLight(LightInstance* light);
    // Unlinks the light, takes it out of every group it names (made when missing) and out of the
    // light sets.
    void RemoveLight(LightInstance* light);
    uint32_t GetLightCount() const { return mLights.mCount; }
    // The lights in the order they registered.
    const LightList<LightInstance>& GetLights() const { return mLights; }
    // Every light of the list hears the change level (LightInstance::NotifyChanged).
    void NotifyAllLights(int32_t level);

    void MarkChanged() { mbChanged = true; }
    bool IsChanged() const { return mbChanged; }
    // Rebuilds the sets and masks when marked changed; true when there is a light set.
    bool UpdateLightGroupMasks();
    int32_t GetDedicatedBits() const { return mDedicatedBits; }
    size_t GetLightSetCount() const { return mLightSets.size(); }
    // Whether light set index (of the last rebuild) holds light; false for an index out of range.
    bool LightSetHolds(size_t index, const LightInstance* light) const;

private:
    LightList<LightInstance> mLights;
    LightList<LightGroup> mGroups;
    // The first group of each name in mGroups, so that a light's names cost a lookup each.
    struct SymbolHash {
        size_t operator()(const Symbol& name) const noexcept { return static_cast<size_t>(name.GetCRC()); }
    };
    std::unordered_map<Symbol, LightGroup*, SymbolHash> mGroupsByName;
    // One sorted set of lights per distinct membership of the last rebuild.
    std::vector<std::vector<const LightInstance*>> mLightSets;
    int32_t mDedicatedBits = 6;
    bool mbChanged = true;

    static inline uint64_t sGroupsVersion = 1;
};
