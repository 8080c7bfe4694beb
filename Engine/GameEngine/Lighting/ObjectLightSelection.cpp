/*
 * Picks up to four point and spot lights for one render object and reports when its light block
 * has to be written again. Attach puts the selection in a manager's list and makes its buffer
 * once; Update then gathers the lights touching the object, sorts them and compares the best with
 * the slots kept from earlier updates. Invalidate and DropLight empty those slots so that the next
 * Update rewrites the block. Update fills the caller's block and leaves mpParameterBuffer alone,
 * while Bind hands that buffer to a draw.
 */
#include "GameEngine/Lighting/ObjectLightSelection.h"

#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Lighting/LightShaderData.h"
#include "Render/Lighting/LightVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A light under consideration during one Update. mIndex points into the frame's visible lights, so
// it means nothing once that frame's record is gone.
struct Candidate {
    uint32_t mIndex;
    uint32_t mPoint;
    uint32_t mSortKey;
};

// Visible lights are capped at the light masks' room, so this many candidates always fit.
constexpr uint32_t kMaxCandidates = LightFrame::kMaskLightCapacity;

} // namespace

ObjectLightSelection::~ObjectLightSelection() {
    if (mpLightManager != nullptr) {
        Detach(mpLightManager);
    }
}

void ObjectLightSelection::Attach(LightManager* manager, RenderObjectInterface* owner, int32_t group) {
    // A selection is in one list at a time: attaching again first leaves the old one.
    if (mpLightManager != nullptr) {
        Detach(mpLightManager);
    }
    if (mpParameterBuffer == nullptr) {
        Ptr<K4EffectParameterBuffer> buffer = new K4EffectParameterBuffer();
        buffer->SetMemoryCategory(K4EffectParameterBuffer::kCategoryUniform);
        buffer->SetSizeForParameter(eEffectParameter_BufferLightEnvData_Low,
                                    K4EffectParameterBuffer::eUsage_Rewritten);
        mpParameterBuffer = buffer;
    }
    // Needed even when no light is found: zero chosen lights equal the empty slot count, so
    // without this bit the block would not be written.
    mDirty |= kDirtyBlock;
    mpOwner = owner;
    mGroup = group;
    // Group, owner and manager are set before joining the list, so the manager is handed a
    // complete selection.
    mpLightManager = manager;
    manager->AddObjectSelection(this);
}

void ObjectLightSelection::Detach(LightManager* manager) {
    ClearSlots();
    mSlotCount = 0;
    mpOwner = nullptr;
    // Skipped when the selection is in no list, so a repeated detach removes nothing twice. mGroup
    // keeps its value through the removal, as the manager lists selections by group.
    if (mGroup != kGroupNone) {
        manager->RemoveObjectSelection(this);
        mGroup = kGroupNone;
    }
    mpLightManager = nullptr;
}

void ObjectLightSelection::Invalidate() {
    ClearSlots();
    // Say two lights were chosen and the next update finds none: mSlotCount is already 0, so the
    // counts match and this bit alone forces the write that clears them.
    mDirty |= kDirtyBlock;
    mSlotCount = 0;
}

void ObjectLightSelection::DropLight(const EnvironmentLight* light) {
    switch (light->mDesc.mType) {
    case eLightEnvType_Point:
    case eLightEnvType_Spot:
        // An unchosen light can be ignored here, because Update gathers candidates afresh and sees
        // a different slot if that light now ranks among the four.
        for (uint32_t i = 0; i < mSlotCount && i < static_cast<uint32_t>(kSlotCount); ++i) {
            if (mSlots[i].mpLight == light) {
                Invalidate();
                return;
            }
        }
        return;
    case eLightEnvType_DirectionalKey:
    case eLightEnvType_Ambient:
    case eLightEnvType_DirectionalAmbient:
        Invalidate();
        return;
    default:
        return;
    }
}

void ObjectLightSelection::Bind(EffectParameterGroup& group) {
    group.SetConstantBuffer(eEffectParameter_BufferLightEnvData_Low, mpParameterBuffer.Get(), 0);
}

void ObjectLightSelection::BindDefault(EffectParameterGroup& group) {
    group.ClearBinding(eEffectParameter_BufferLightEnvData_Low);
}

void ObjectLightSelection::ClearSlots() {
    for (Slot& slot : mSlots) {
        slot = Slot{};
    }
}

bool ObjectLightSelection::Update(const LightFrameContext& record, const ObjectLightQuery& query,
                                  uint32_t (&block)[kBlockWords]) {
    // As unsigned, kGroupNone (-2) becomes 4294967294, so one comparison rejects negative and too
    // large groups before mGroups is indexed.
    if (static_cast<uint32_t>(mGroup) >= static_cast<uint32_t>(LightFrame::kLightGroupCount)) {
        return false;
    }
    const LightGroupBlock& group = record.mGroups[mGroup];
    // Bounds the writes into candidates, whatever total the group reports.
    const uint32_t room = std::min(group.mVisibleTotal, kMaxCandidates);
    Candidate candidates[kMaxCandidates];
    uint32_t candidateCount = 0;
    const int32_t tile = record.FindTileIndex(query.mpTile);

    // Stationary, then moveable lights; static lights are baked. The chains are walked at most
    // once around the table, so a damaged link cannot loop.
    for (int32_t mobility = eLightEnvMobility_Stationary; mobility <= eLightEnvMobility_Moveable;
         ++mobility) {
        int32_t index = group.mVisibleLists[mobility];
        for (uint32_t steps = 0; index >= 0 && static_cast<uint32_t>(index) < record.mVisibleCount &&
                                 steps < record.mVisibleCount && candidateCount < room;
             ++steps) {
            const VisibleLight& light = record.mpVisibleLights[index];
            const int32_t current = index;
            // Advanced before the tests below, so that each continue still moves along the chain.
            index = light.mGroupLinks[mGroup];
            const uint32_t lightTile = static_cast<uint32_t>(light.mTileIndex);
            // A light is skipped when it has a valid tile other than the object's. An index of -1
            // turns into a huge unsigned value, fails the first test and so may light objects in
            // any tile.
            if (lightTile < record.mTileCount && light.mTileIndex != tile) {
                continue;
            }
            if (query.mbLightmapped && (light.mInternalFlags & 0x2) != 0) {
                continue;
            }
            const bool point = light.mDesc.mType == eLightEnvType_Point;
            const bool touches =
                point ? LightVolume::SphereTouchesLightRange(query.mCentre, query.mRadius, light.mDesc)
                      : LightVolume::SphereTouchesSpotCone(query.mCentre, query.mRadius, light.mDesc);
            if (touches) {
                candidates[candidateCount++] = {static_cast<uint32_t>(current), point ? 1u : 0u,
                                                light.mSortKey};
            }
        }
    }

    bool hasKey = false;
    if (static_cast<uint32_t>(tile) < record.mTileCount && record.mpTiles != nullptr) {
        const int32_t key = record.mpTiles[tile].mGroups[mGroup].mKeyLightIndex;
        // A key light's forward shadows need its cascade cache, which exists only while shadows
        // are enabled; without one the key light is lit without them.
        hasKey = key >= 0 && static_cast<uint32_t>(key) < record.mKeyLightCount;
    }

    // Stability keeps equal sort keys in chain order, stationary before moveable, so ties don't
    // swap slots and cause needless rewrites.
    std::stable_sort(candidates, candidates + candidateCount,
                     [](const Candidate& a, const Candidate& b) { return a.mSortKey > b.mSortKey; });
    const bool overflow = candidateCount > static_cast<uint32_t>(kSlotCount);
    const uint32_t kept = overflow ? static_cast<uint32_t>(kSlotCount) : candidateCount;

    bool changed = (mDirty & kDirtyBlock) != 0 || kept != mSlotCount;
    for (uint32_t i = 0; i < kept; ++i) {
        const VisibleLight& light = record.mpVisibleLights[candidates[i].mIndex];
        Slot& slot = mSlots[i];
        // The stored weight stays put while the difference is small, so slow drift adds up: from
        // 0.5000, 0.5006 is ignored and 0.5012 counts as a change. The negated comparison also
        // treats NaN as changed.
        if (slot.mpLight != light.mpLight || slot.mShadowLayer != light.mShadowLayer ||
            !(std::fabs(slot.mWeight - light.mImportance) <= kWeightTolerance)) {
            slot.mpLight = light.mpLight;
            slot.mShadowLayer = light.mShadowLayer;
            slot.mWeight = light.mImportance;
            changed = true;
        }
    }
    // Done on every update, so no slot past the kept ones holds on to an old light pointer.
    for (uint32_t i = kept; i < static_cast<uint32_t>(kSlotCount); ++i) {
        mSlots[i] = Slot{};
    }

    // Rebuilt before the early return, since the key light can come or go while the slots stay the
    // same. The light bits add up: three or four lights with a key light give 0x08 + 0x80 + 0x100
    // + 0x20 = 0x1A8.
    mFlags = 0;
    if (kept >= 1) {
        mFlags |= kFlagOneLight;
    }
    if (kept >= 2) {
        mFlags |= kFlagTwoLights;
    }
    if (kept >= 3) {
        mFlags |= kFlagThreeLights;
    }
    if (hasKey) {
        mFlags |= kFlagKeyLight;
    }

    // The comparison covers light, shadow layer and weight. Other edits to a chosen light, such as
    // to its description, reach the block through DropLight or Invalidate.
    if (!changed) {
        return false;
    }
    mDirty &= ~kDirtyBlock;
    mSlotCount = kept;
    mLightCountValue = overflow ? -1.0f : static_cast<float>(kept);
    // block is a reference to an array, so sizeof gives all 96 words (384 bytes), and entries
    // without a light are left zero.
    std::memset(block, 0, sizeof(block));
    for (uint32_t i = 0; i < kept; ++i) {
        const VisibleLight& light = record.mpVisibleLights[candidates[i].mIndex];
        // Wrap on shadowed lights is allowed unless a preference turns it off.
        LightShaderData::WriteLowQualityLight(block, static_cast<int32_t>(i), light.mDesc, light.mImportance,
                                              light.mShadowLayer, true);
    }
    return true;
}
