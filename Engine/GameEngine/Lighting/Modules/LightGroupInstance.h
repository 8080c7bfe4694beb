// LightGroupInstance: the record through which one drawable takes its older-model lights from
// one light group: up to four lights in weighted slots, the further point-type lights and the
// directional lights as entries folded into spherical-harmonic lighting, and the group's chosen
// local-ambient, shadow and lightmap-specular lights. Per-light hold time and cached flag carry
// over from one selection to the next for lights that stay.
//
// Invariants: slots 0..n-1 hold lights and the others are cleared; a light is in at most one of
// the slots and the two arrays; mpGroup lists this instance in its instances while set.
// Lifetime: lives in its drawable; the destructor detaches from the group.
// Threads: main thread only.
#pragma once

#include "Containers/Templates/PlacedRecordElementPolicy.h"
#include "Core/Math/Transform.h"
#include "GameEngine/Lighting/LightList.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <vector>

class LightInstance;
namespace LightGroupConstants {
struct DrawLighting;
}

class LightGroupInstance : public LightListLink<LightGroupInstance> {
public:
    static constexpr int32_t kSlotCount = 4;
    // Hold time of a light newly placed, and the least a changed light keeps.
    static constexpr float kNewHoldTime = 2.0f;
    static constexpr float kChangedHoldTime = 5.0f;

    struct Slot {
        LightInstance* mpLight = nullptr;
        float mWeight = 0.0f;
        float mHoldTime = 0.0f;
        bool mbCached = false;
    };
    struct SHLightEntry {
        LightInstance* mpLight = nullptr;
        float mHoldTime = 0.0f;
        bool mbCached = false;
    };

    LightGroupInstance() = default;
    virtual ~LightGroupInstance();
    LightGroupInstance(const LightGroupInstance&) = delete;
    LightGroupInstance& operator=(const LightGroupInstance&) = delete;

    void AttachToGroup(LightGroup* group);
    void Detach();
    // As Detach but stays attached.
    void ClearSelection();
    // The group is going: forget it and clear the selection without unlinking.
    void ResetForGroupDestruction();
    // Rebuilds the selection for the drawable placed by world, its sphere scaled by radiusScale.
    void Update(LightGroup* group, const Transform& world, float radiusScale);
    // Marks the selection dirty and refreshes the hold time of the light's entry (every entry
    // without a light), dropping its cached flag.
    void OnLightChanged(int32_t level, LightInstance* light);
    bool TakeSHEntry(LightInstance* light, SHLightEntry& out);
    bool TakeSHDirectionalEntry(LightInstance* light, SHLightEntry& out);
    // Writes the draw's "BufferLights" block (LightGroupConstants::kWords floats) from the
    // selection; flags gets bit 0 when a slot light has a rim.
    void FillLightConstants(float* block, uint32_t& flags, const LightGroupConstants::DrawLighting& draw);

    LightGroup* GetGroup() const { return mpGroup; }
    int32_t GetSlotCount() const;

    Slot mSlots[kSlotCount];
    std::vector<SHLightEntry> mSHLights;
    std::vector<SHLightEntry> mSHDirectionalLights;
    LightInstance* mpLocalAmbientLight = nullptr;
    LightInstance* mpShadowLight = nullptr;
    LightInstance* mpLightmapSpecularLight = nullptr;
    // The drawable part's sphere in object space: centre and radius.
    Vector3 mSphereCenter;
    float mSphereRadius = 0.0f;
    bool mbCacheInvalid = false;
    bool mbSelectionDirty = true;
    bool mbToonSort = false;

private:
    void ClearChosen();
    void Touch(float& holdTime, bool& cached);

    LightGroup* mpGroup = nullptr;
    // Update's working records (their contents mean nothing between calls).
    GatheredLights mGathered;
    std::vector<SHLightEntry> mSHLightsNext;
    std::vector<SHLightEntry> mSHDirectionalLightsNext;
};

// Reflection describes both by their object functions alone (no members, no meta-operations).
// An entry is a plain value, all zero when made. An instance is deleted and destroyed through
// its virtual destructor; since it belongs to one drawable and one group, a copy made through
// its description, and every copy or shift inside an array of instances, is a new instance:
// detached, with nothing selected.
ENGINE_TYPE_NAME(LightGroupInstance);
ENGINE_TYPE_NAME_AS(LightGroupInstance::SHLightEntry, "LightGroupInstance::SHLightEntry");

template <>
struct ContainerElementPolicy<LightGroupInstance> : PlacedRecordElementPolicy<LightGroupInstance> {};

template <>
struct MetaClassFiller<LightGroupInstance> {
    static void Fill(MetaClassBuilder<LightGroupInstance>& meta);
};
template <>
struct MetaClassFiller<LightGroupInstance::SHLightEntry> {
    static void Fill(MetaClassBuilder<LightGroupInstance::SHLightEntry>& meta) {
        meta.DefaultObjectFunctions();
    }
};
