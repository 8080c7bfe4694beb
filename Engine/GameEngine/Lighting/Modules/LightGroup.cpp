/*
 * Ranks a group's lights for one drawable and tells the attached instances and the scene's
 * registry when something changes. Lights, meshes and instances are held by plain pointers in
 * lists. A change to the lights sets a stale bit that the next GetTypeFlags resolves, while
 * instances are told at once and select again later through GatherLights. GatherLights changes
 * nothing in the group: it adds to the caller's GatheredLights, which must arrive empty.
 */
#include "GameEngine/Lighting/Modules/LightGroup.h"

#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/EnvLightDesc.h"

#include <algorithm>
#include <cmath>

// A strict order, as std::upper_bound needs: entries with the same key flag and score rank before
// neither one another, which RemoveLastRank reads as a tie. A key light scoring 0.1 ranks before a
// non-key light scoring 50.
bool LightCandidateSet::RanksBefore(const LightCandidate& a, const LightCandidate& b) {
    if (a.mbKey != b.mbKey) {
        return a.mbKey;
    }
    return a.mScore > b.mScore;
}

void LightCandidateSet::Insert(const LightCandidate& candidate) {
    // After every entry that ranks before or equal to it.
    auto at = std::upper_bound(mEntries.begin(), mEntries.end(), candidate, RanksBefore);
    mEntries.insert(at, candidate);
}

void LightCandidateSet::RemoveLastRank() {
    if (mEntries.empty()) {
        return;
    }
    // Copied, because the first pop destroys the entry the loop keeps comparing with. In a sorted
    // set, a back that does not rank before the copy is its equal: scores 5, 2, 2 leave just the
    // 5.
    const LightCandidate last = mEntries.back();
    while (!mEntries.empty() && !RanksBefore(mEntries.back(), last)) {
        mEntries.pop_back();
    }
}

LightGroup::LightGroup(SceneLightRegistry* registry, Symbol name) : mpRegistry(registry), mName(name) {}

LightGroup::~LightGroup() {
    // The loop ends because each pass unlinks the first instance. ResetForGroupDestruction clears
    // the instance's pointer to this group without touching the list, so the unlinking is done
    // here.
    while (LightGroupInstance* instance = mInstances.mpFirst) {
        instance->ResetForGroupDestruction();
        mInstances.Remove(instance);
    }
}

void LightGroup::MarkSceneChanged() {
    if (mpRegistry != nullptr) {
        mpRegistry->MarkChanged();
    }
}

void LightGroup::AddLight(LightInstance* light) {
    mLights.push_back(light);
    mTypeFlags |= eTypeStale;
    MarkSceneChanged();
    for (LightGroupInstance* i = mInstances.mpFirst; i != nullptr; i = i->mpListNext) {
        i->OnLightChanged(0, light);
    }
}

void LightGroup::RemoveLight(LightInstance* light) {
    auto end = std::remove(mLights.begin(), mLights.end(), light);
    // A light that is not listed changes nothing, and neither registry nor instances hear of it.
    // std::remove takes out every listing of the light, so one call undoes repeated AddLight
    // calls.
    if (end == mLights.end()) {
        return;
    }
    mLights.erase(end, mLights.end());
    mTypeFlags |= eTypeStale;
    MarkSceneChanged();
    for (LightGroupInstance* i = mInstances.mpFirst; i != nullptr; i = i->mpListNext) {
        i->OnLightChanged(0, light);
    }
}

void LightGroup::RemoveAllLights() {
    mLights.clear();
    mTypeFlags |= eTypeStale;
    MarkSceneChanged();
    InvalidateInstances();
}

bool LightGroup::HasLight(const LightInstance* light) const {
    return std::find(mLights.begin(), mLights.end(), light) != mLights.end();
}

void LightGroup::OnLightChanged(int32_t level, LightInstance* light) {
    // Lower levels leave the light kinds as they are, so the summary stays valid; instances still
    // need the call because ranking depends on more than the kind.
    if (level >= LightInstance::kChangeKind) {
        mTypeFlags |= eTypeStale;
        MarkSceneChanged();
    }
    for (LightGroupInstance* i = mInstances.mpFirst; i != nullptr; i = i->mpListNext) {
        i->OnLightChanged(level, light);
    }
}

void LightGroup::InvalidateInstances() {
    for (LightGroupInstance* i = mInstances.mpFirst; i != nullptr; i = i->mpListNext) {
        i->OnLightChanged(0, nullptr);
    }
}

void LightGroup::AddInstance(LightGroupInstance* instance) {
    mInstances.Append(instance);
}

bool LightGroup::RemoveInstance(LightGroupInstance* instance) {
    const uint32_t before = mInstances.mCount;
    mInstances.Remove(instance);
    return mInstances.mCount != before;
}

void LightGroup::AddMesh(int32_t role, RenderObject_Mesh* mesh) {
    if (role < 0 || role >= kMeshRoleCount || mesh == nullptr) {
        return;
    }
    std::vector<RenderObject_Mesh*>& meshes = mMeshes[role];
    // Adding a mesh twice keeps one entry but still marks the scene changed.
    if (std::find(meshes.begin(), meshes.end(), mesh) == meshes.end()) {
        meshes.push_back(mesh);
    }
    MarkSceneChanged();
}

void LightGroup::RemoveMesh(int32_t role, RenderObject_Mesh* mesh) {
    if (role < 0 || role >= kMeshRoleCount) {
        return;
    }
    std::vector<RenderObject_Mesh*>& meshes = mMeshes[role];
    meshes.erase(std::remove(meshes.begin(), meshes.end(), mesh), meshes.end());
    MarkSceneChanged();
}

bool LightGroup::HasMesh(int32_t role, const RenderObject_Mesh* mesh) const {
    if (role < 0 || role >= kMeshRoleCount) {
        return false;
    }
    const std::vector<RenderObject_Mesh*>& meshes = mMeshes[role];
    return std::find(meshes.begin(), meshes.end(), mesh) != meshes.end();
}

const std::vector<RenderObject_Mesh*>& LightGroup::GetMeshes(int32_t role) const {
    static const std::vector<RenderObject_Mesh*> kNone;
    return role >= 0 && role < kMeshRoleCount ? mMeshes[role] : kNone;
}

uint32_t LightGroup::GetTypeFlags() {
    if ((mTypeFlags & eTypeStale) != 0) {
        // Zeroing also drops the stale bit, so the result is kept until the next change. A point
        // light and a turned-on shadow light give 0x2 | 0x10 | 0x20 = 0x32.
        mTypeFlags = 0;
        for (const LightInstance* light : mLights) {
            switch (light->mLightType) {
            case eLightType_Point:
            case eLightType_PointSimple:
            case eLightType_LocalAmbientFalloff:
            case eLightType_LightmapSpecular:
                mTypeFlags |= eTypePoint;
                break;
            case eLightType_Directional:
                mTypeFlags |= eTypeDirectional;
                break;
            case eLightType_LocalAmbient:
                mTypeFlags |= eTypeLocalAmbient;
                break;
            case eLightType_DirectionalShadows:
            case eLightType_PointShadows:
            case eLightType_GoboShadows:
            case eLightType_GoboColor:
            case eLightType_DirectionalSceneShadows:
                mTypeFlags |= eTypeShadow | (light->mbTurnedOn ? eTypeActiveShadow : 0u);
                break;
            default:
                break;
            }
        }
    }
    return mTypeFlags;
}

namespace {

bool IsLit(const LightInstance& light) {
    // Alpha counts too: a light with black RGB and a non-zero alpha is still gathered.
    const Color& c = light.mFinalColor;
    return light.mbTurnedOn && (c.r != 0.0f || c.g != 0.0f || c.b != 0.0f || c.a != 0.0f);
}

} // namespace

bool LightGroup::HasEnabledLight() const {
    return std::any_of(mLights.begin(), mLights.end(), [](const LightInstance* l) { return IsLit(*l); });
}

void LightGroup::GatherLights(const Vector3& position, float radius, const LightInstance* currentFirst,
                              GatheredLights& out) const {
    const bool limited = RenderConfig::IsLightCountLimited();
    // These distances mean something once a light has been chosen, so the pointers in out must
    // come in null: a leftover pointer would be compared with 0 and never be replaced.
    float nearestAmbient = 0.0f;
    float nearestSpecular = 0.0f;
    const int32_t count = static_cast<int32_t>(mLights.size());
    for (int32_t i = 0; i < count; ++i) {
        LightInstance* light = mLights[static_cast<size_t>(i)];
        if (!IsLit(*light)) {
            continue;
        }
        const float luminance = Luminance(light->mColor) * light->mIntensity * light->mDimmer;
        const int32_t type = light->mLightType;
        if (type == eLightType_Point || type == eLightType_PointSimple ||
            type == eLightType_LocalAmbientFalloff) {
            const float d = (position - light->GetPosition()).Length();
            // Drops lights whose range misses the drawable's sphere: with a maximum of 10 and a
            // radius of 3, a light at 12 stays (9) and one at 14 goes (11).
            if (d - radius > light->mMaxDistance) {
                continue;
            }
            if (type != eLightType_Point) {
                out.mSimple.Insert({light, luminance, light->mbKeyLight});
                continue;
            }
            LightCandidate candidate{light, 0.0f, false};
            if (!limited) {
                // Falloff is taken at the near and far side of a sphere of half the radius. With
                // distances 2 to 10, d = 6 and radius 4, f1 is 0.75 and f2 is 0.25, so the score's
                // last factors give (0.0625 + 0.5625) * 0.5 = 0.3125. The 0.01 floor keeps the
                // division finite when both distances are equal.
                const float span = std::max(light->mMaxDistance - light->mMinDistance, 0.01f);
                const float f1 =
                    std::max(1.0f - std::max(d - 0.5f * radius - light->mMinDistance, 0.0f) / span, 0.0f);
                const float f2 =
                    std::max(1.0f - std::max(d + 0.5f * radius - light->mMinDistance, 0.0f) / span, 0.0f);
                const float wrapped =
                    light->mWrapAround >= 0.0f ? luminance + light->mWrapAround : luminance * 0.01f;
                candidate.mScore =
                    ((light->mSpecularIntensity + 1.0f) * 0.5f + wrapped) * (f2 * f2 + f1 * f1) * 0.5f;
                // Favours the light already in slot 0, so that two close scores do not keep
                // swapping places. The key flag still outranks this bonus.
                if (light == currentFirst) {
                    candidate.mScore *= 10.0f;
                }
                candidate.mbKey = light->mbKeyLight;
            } else if (d <= light->mMinDistance) {
                // Limited mode ranks by range and list order and leaves the key flag false. Inside
                // the minimum distance earlier lights win: of 5 lights, index 0 scores 5 and index
                // 4 scores 1. Between the two distances the score is negative and falls with d.
                candidate.mScore = static_cast<float>(count - i);
            } else if (d <= light->mMaxDistance) {
                candidate.mScore = light->mMinDistance - d;
            } else {
                candidate.mScore = -light->mMaxDistance;
            }
            out.mPoint.Insert(candidate);
        } else if (type == eLightType_Directional) {
            out.mDirectional.Insert({light, luminance, light->mbKeyLight});
        } else if (type == eLightType_LocalAmbient || type == eLightType_LightmapSpecular) {
            const Vector3 offset = position - light->GetPosition();
            const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
            LightInstance*& chosen =
                type == eLightType_LocalAmbient ? out.mpLocalAmbient : out.mpLightmapSpecular;
            float& nearest = type == eLightType_LocalAmbient ? nearestAmbient : nearestSpecular;
            // The strict comparison keeps the earlier light on equal distances. No range test
            // applies to these two kinds.
            if (chosen == nullptr || squared < nearest) {
                chosen = light;
                nearest = squared;
            }
        } else if (type == eLightType_DirectionalShadows || type == eLightType_PointShadows ||
                   type == eLightType_DirectionalSceneShadows) {
            // The last lit shadow light in list order wins.
            out.mpShadow = light;
        }
    }
    if (limited) {
        // Ties go together, so fewer than three may remain: scores 4, 1, -2, -2 leave two.
        while (out.mPoint.Size() > 3) {
            out.mPoint.RemoveLastRank();
        }
        out.mDirectional.Truncate(1);
        out.mSimple.Clear();
    }
}
