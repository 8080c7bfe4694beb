// LightGroup: a named set of older-model lights within one scene, and the instances through
// which drawables take lights from it. GatherLights ranks the group's lights for one drawable:
// point, directional and simple candidates in ranked sets, and the nearest local-ambient light,
// the nearest lightmap-specular light and the shadow light.
//
// The group also keeps the meshes that refer to it, by role: those drawing with its lights, those
// naming it as their shadow-cast group and those naming it as their shadow-receive group. The
// mesh decides membership; the group only stores it.
//
// Invariants: mLights keeps joining order (a light may be listed twice); bit 0x1 of mTypeFlags
// marks the summary of light kinds stale, and every query refreshes it first. Every instance in
// mInstances points back at this group. A mesh is at most once in each role's list.
// Lifetime: made and destroyed by its scene's light registry, in the class pool "LightGroup";
// the destructor resets every attached instance so none points at a group that went. Meshes
// hold the group through weak pointers (which read null once it is gone) and leave its lists
// before they go themselves, so the lists never hold a mesh that went.
// Threads: main thread only.
#pragma once

#include "Core/Math/Vector3.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Lighting/LightList.h"

#include <cstdint>
#include <vector>

class LightGroupInstance;
class LightInstance;
class RenderObject_Mesh;
class SceneLightRegistry;

// One ranked candidate of a gathering.
struct LightCandidate {
    LightInstance* mpLight = nullptr;
    float mScore = 0.0f;
    bool mbKey = false;
};

// Candidates in rank order: key lights first, then the higher score; equal entries keep the
// order they were added in.
class LightCandidateSet {
public:
    void Insert(const LightCandidate& candidate);
    // Removes the last entry and every entry that ranks equal to it.
    void RemoveLastRank();
    size_t Size() const { return mEntries.size(); }
    bool IsEmpty() const { return mEntries.empty(); }
    const LightCandidate& operator[](size_t index) const { return mEntries[index]; }
    void Truncate(size_t count) {
        if (mEntries.size() > count) {
            mEntries.resize(count);
        }
    }
    void Clear() { mEntries.clear(); }
    static bool RanksBefore(const LightCandidate& a, const LightCandidate& b);

private:
    std::vector<LightCandidate> mEntries;
};

// What a gathering chose besides the ranked sets.
struct GatheredLights {
    LightCandidateSet mPoint;
    LightCandidateSet mDirectional;
    LightCandidateSet mSimple;
    LightInstance* mpLocalAmbient = nullptr;
    LightInstance* mpShadow = nullptr;
    LightInstance* mpLightmapSpecular = nullptr;
};

class LightGroup : public WeakPointerID, public LightListLink<LightGroup> {
    ENGINE_POOLED_CLASS(LightGroup, eObjectPoolClass_LightGroup)

public:
    // The roles in which a mesh refers to a group.
    enum MeshRole : int32_t {
        eMeshRole_Lit = 0,
        eMeshRole_ShadowCaster = 1,
        eMeshRole_ShadowReceiver = 2,
        kMeshRoleCount = 3,
    };

    enum TypeFlag : uint32_t {
        eTypeStale = 0x1,
        eTypePoint = 0x2,
        eTypeDirectional = 0x4,
        eTypeLocalAmbient = 0x8,
        eTypeShadow = 0x10,
        eTypeActiveShadow = 0x20,
    };

    // registry may be null (a group of no scene).
    LightGroup(SceneLightRegistry* registry, Symbol name);
    ~LightGroup() override;
    LightGroup(const LightGroup&) = delete;
    LightGroup& operator=(const LightGroup&) = delete;

    Symbol GetName() const { return mName; }
    void AddLight(LightInstance* light);
    void RemoveLight(LightInstance* light);
    void RemoveAllLights();
    bool HasLight(const LightInstance* light) const;
    const std::vector<LightInstance*>& GetLights() const { return mLights; }
    // Level above 2 makes the summary stale and marks the scene's groups changed; every level
    // marks the instances for a new selection.
    void OnLightChanged(int32_t level, LightInstance* light);
    void InvalidateInstances();
    void AddInstance(LightGroupInstance* instance);
    bool RemoveInstance(LightGroupInstance* instance);
    uint32_t GetInstanceCount() const { return mInstances.mCount; }

    // Adds the mesh to the role's list (once) or takes it out; either marks the scene's groups
    // changed. A role outside 0..2 changes nothing.
    void AddMesh(int32_t role, RenderObject_Mesh* mesh);
    void RemoveMesh(int32_t role, RenderObject_Mesh* mesh);
    bool HasMesh(int32_t role, const RenderObject_Mesh* mesh) const;
    // The role's meshes in the order they joined (empty for a role outside 0..2).
    const std::vector<RenderObject_Mesh*>& GetMeshes(int32_t role) const;

    uint32_t GetTypeFlags();
    bool HasPointLights() { return (GetTypeFlags() & eTypePoint) != 0; }
    bool HasShadowLights() { return (GetTypeFlags() & eTypeShadow) != 0; }
    bool HasActiveShadowLights() { return (GetTypeFlags() & eTypeActiveShadow) != 0; }
    // Whether a light of the group is on with a final colour that is not all zero.
    bool HasEnabledLight() const;

    // Ranks the lights for a drawable at position with the given radius; currentFirst is the
    // light in its first slot (its score counts ten times when light counts are not limited).
    void GatherLights(const Vector3& position, float radius, const LightInstance* currentFirst,
                      GatheredLights& out) const;

    // Written by the scene's mask rebuild: the group's light-set index (-1: none) and mask.
    int32_t mSetIndex = -1;
    int32_t mMask = 0;

private:
    void MarkSceneChanged();

    SceneLightRegistry* mpRegistry = nullptr;
    Symbol mName;
    uint32_t mTypeFlags = 0;
    std::vector<LightInstance*> mLights;
    std::vector<RenderObject_Mesh*> mMeshes[kMeshRoleCount];
    LightList<LightGroupInstance> mInstances;
};
