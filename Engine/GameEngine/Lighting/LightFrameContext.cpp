/*
 * Maps render quality to lighting settings and keeps the lookup tables that one view's lighting
 * steps share during a frame. Tiles and rigs are registered on first use by linear search, and the
 * index returned is how later steps refer to them; entry 0 is reserved in both tables, so searches
 * start at 1. With a tile index, callers fetch the parameter set an object binds and pick the
 * probe volumes near it. The tables are carved elsewhere, so methods check for a null table, and a
 * full one yields index 0 instead of growing. Nothing here locks.
 */
#include "GameEngine/Lighting/LightFrameContext.h"

#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Scene/Agent.h"

#include <algorithm>
#include <cstring>

namespace LightFrame {

int32_t LightingModeForQuality(int32_t quality) noexcept {
    switch (quality) {
    case eRenderQuality_High:
        return eLightingMode_High;
    case eRenderQuality_Mid:
        return eLightingMode_Medium;
    case eRenderQuality_Lowest:
        return eLightingMode_Lowest;
    default:
        return eLightingMode_Low;
    }
}

int32_t ShaderQualityForQuality(int32_t quality) noexcept {
    // The range test relies on the levels being consecutive, with High the smallest and Lowest the
    // largest.
    return quality >= eRenderQuality_High && quality <= eRenderQuality_Lowest ? quality : eRenderQuality_Low;
}

uint32_t ShadowLayerCountForQuality(int32_t quality) noexcept {
    return static_cast<uint32_t>(quality) <= uint32_t{eRenderQuality_Mid} ? 8u : 4u;
}

void SetLightMaskBit(uint32_t (&mask)[kMaskWords], uint32_t index, bool pointLight) noexcept {
    if (index >= kMaskLightCapacity) {
        return;
    }
    // Spot words are even and point words odd: a point light with index 37 sets bit 5 of word 2 x
    // 1 + 1 = 3, a spot light bit 5 of word 2.
    const uint32_t word = 2 * (index / 32) + (pointLight ? 1 : 0);
    mask[word] |= 1u << (index % 32);
}

} // namespace LightFrame

// The two derived values are stored, not recomputed on reading, so a quality change has to go
// through here to keep all three in step.
void LightFrameContext::SetQuality(int32_t quality) noexcept {
    mQuality = quality;
    mLightingMode = LightFrame::LightingModeForQuality(quality);
    mShaderQuality = LightFrame::ShaderQualityForQuality(quality);
}

int32_t LightFrameContext::FindTileIndex(const EnvironmentTile* tile) const noexcept {
    if (tile == nullptr) {
        return 0;
    }
    for (uint32_t i = 1; i < mTileCount && mpTiles != nullptr; ++i) {
        if (mpTiles[i].mpTile == tile) {
            return static_cast<int32_t>(i);
        }
    }
    return LightFrame::kNone;
}

const LightViewEntry* LightFrameContext::FindView(const RenderSceneView* view) const noexcept {
    for (uint32_t i = 0; i < mViewCount && mpViews != nullptr && view != nullptr; ++i) {
        if (mpViews[i].mpView == view) {
            return &mpViews[i];
        }
    }
    return nullptr;
}

int32_t LightFrameContext::FindOrAddTile(EnvironmentTile* tile) noexcept {
    // A null tile comes back as 0 and leaves at the next test, so the code below can dereference
    // tile.
    const int32_t found = FindTileIndex(tile);
    if (found != LightFrame::kNone) {
        return found;
    }
    if (mpTiles == nullptr || mTileCount >= mTileCapacity) {
        return 0;
    }
    LightTileEntry& entry = mpTiles[mTileCount];
    entry.mpTile = tile;
    if (Agent* agent = tile->GetAgent()) {
        entry.mAgentName = agent->mNameSymbol;
    }
    // Name and transform are copied once, on first use; a tile that moves later in the frame keeps
    // the transform recorded here.
    entry.mWorldTransform = tile->mWorldTransform;
    return static_cast<int32_t>(mTileCount++);
}

namespace {

// A fraction 0..1 as 16 bits. Values past 1 saturate rather than spill into the other half of
// the word.
uint32_t TraceFraction(float value) {
    // Both ends are tested before the cast because converting an out-of-range float to an integer
    // is undefined. 0.5 gives 32767; negative values and NaN give 0.
    const float scaled = value * 65535.0f;
    return scaled >= 65535.0f ? 65535u : (scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0u);
}

// The 16-byte shadow-trace record of one rig light, zero when the light casts no traced shadow.
void WriteRigLightRecord(uint8_t* out, const CinematicLight* light, const Matrix4& viewMatrix) {
    // Clearing first lets every early return below leave a valid empty record.
    std::memset(out, 0, 16);
    if (light == nullptr) {
        return;
    }
    const CinematicLightConstants::LightEntry& values = light->GetValues();
    // Written as negated comparisons so that a NaN intensity or length also counts as no shadow.
    if (!(values.mShadowIntensity > 1e-6f) || !(values.mShadowTraceLength > 1e-6f)) {
        return;
    }
    const Vector3 d = values.mDirection;
    const Vector3 direction = viewMatrix.TransformUnitDirection(Vector3(-d.x, -d.y, -d.z));
    const float xyz[3] = {direction.x, direction.y, direction.z};
    // A length of 1.0 and a thickness of 0.5 pack to 0xFFFF7FFF.
    const uint32_t trace =
        (TraceFraction(values.mShadowTraceLength) << 16) | TraceFraction(values.mShadowTraceSlabThickness);
    std::memcpy(out, xyz, sizeof(xyz));
    std::memcpy(out + 12, &trace, 4);
}

} // namespace

// The record is written only when the rig is added, so a later call for the same rig in the frame
// ignores its viewMatrix.
int32_t LightFrameContext::FindOrAddRig(CinematicLightRig* rig, const Matrix4& viewMatrix) noexcept {
    if (mpCinematicLightData == nullptr || rig == nullptr) {
        return 0;
    }
    const uint32_t count = std::min<uint32_t>(mRigCount, LightFrame::kRigCapacity);
    for (uint32_t i = 1; i < count; ++i) {
        if (mRigs[i] == rig) {
            return static_cast<int32_t>(i);
        }
    }
    if (count >= static_cast<uint32_t>(LightFrame::kRigCapacity)) {
        return 0;
    }
    mRigs[count] = rig;
    // Rig 3 starts at byte 96: its key light fills bytes 96 to 111 and its rim light 112 to 127.
    uint8_t* record = mpCinematicLightData + uint64_t{count} * LightFrame::kRigRecordBytes;
    WriteRigLightRecord(record, rig->GetLight(CinematicLightConstants::kRoleKey), viewMatrix);
    WriteRigLightRecord(record + 16, rig->GetLight(CinematicLightConstants::kRoleRim), viewMatrix);
    mRigCount = count + 1;
    return static_cast<int32_t>(count);
}

const EffectParameterSet* LightFrameContext::GetTileGroupParameters(uint32_t& flags, int32_t tileIndex,
                                                                    int32_t group,
                                                                    bool allLights) const noexcept {
    if (group < 0 || group >= LightFrame::kGroupSlotCount) {
        return nullptr;
    }
    // The cast turns -1 into the largest unsigned value, so one comparison catches negative and
    // too large indices.
    if (static_cast<uint32_t>(tileIndex) >= mTileCount || mpTiles == nullptr) {
        return &mGroups[group].mParameters;
    }
    const LightTileGroupBlock& block = mpTiles[tileIndex].mGroups[group];
    // ORed, not assigned, so flags the caller has already gathered survive.
    flags |= block.mFlags;
    return allLights ? &block.mAllLightsParameters : &block.mNonStaticParameters;
}

void LightFrameContext::SelectProbeVolumes(ProbeVolumeSelection& out, int32_t tileIndex,
                                           const Vector3& centre, float radius) const noexcept {
    uint32_t chosen = 0;
    // The scan stops at the third hit, so the table's order, largest resolution first, decides
    // which volumes win.
    for (uint32_t i = 0; i < mProbeVolumeCount && mpProbeVolumes != nullptr &&
                         chosen < static_cast<uint32_t>(ProbeVolumeSelection::kSlots);
         ++i) {
        const ProbeVolumeEntry& volume = mpProbeVolumes[i];
        if (volume.mTileIndex != tileIndex) {
            continue;
        }
        // The centre in the volume's own space (row vectors: p x M).
        const Matrix4& m = volume.mWorldToVolume;
        const Vector3 p = m.TransformPoint(centre);
        const float local[3] = {p.x, p.y, p.z};
        const float boxMin[3] = {volume.mBoxMin.x, volume.mBoxMin.y, volume.mBoxMin.z};
        const float boxMax[3] = {volume.mBoxMax.x, volume.mBoxMax.y, volume.mBoxMax.z};
        float distanceSquared = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            // Clamping the centre to the box gives the box's nearest point. For a box from 0 to 10
            // on each axis and a centre of (13, 5, 14) that is (10, 5, 10), a squared distance of
            // 9 + 16 = 25, so a radius of 5 just reaches it. A centre inside the box has distance
            // 0.
            const float nearest = std::clamp(local[axis], boxMin[axis], boxMax[axis]);
            distanceSquared += (local[axis] - nearest) * (local[axis] - nearest);
        }
        if (!(distanceSquared <= radius * radius)) {
            continue;
        }
        const float scale[4] = {volume.mShadowTextureScale.x, volume.mShadowTextureScale.y,
                                volume.mShadowTextureScale.z, 0.0f};
        const float bias[4] = {volume.mShadowTextureBias.x, volume.mShadowTextureBias.y,
                               volume.mShadowTextureBias.z, 0.0f};
        std::copy(scale, scale + 4, out.mScale[chosen]);
        std::copy(bias, bias + 4, out.mBias[chosen]);
        const Matrix4& t = volume.mWorldToTexture;
        for (int column = 0; column < 3; ++column) {
            // Matrix columns are stored as rows, so each texture coordinate is the dot product of
            // one row with (x, y, z, 1).
            float* row = out.mRows[3 * chosen + column];
            for (int r = 0; r < 4; ++r) {
                row[r] = t(r, column);
            }
        }
        ++chosen;
    }
    out.mCount = chosen;
    // Unused slots are written too, so a selection that is reused keeps nothing from an earlier
    // object.
    for (uint32_t slot = chosen; slot < static_cast<uint32_t>(ProbeVolumeSelection::kSlots); ++slot) {
        std::fill(out.mScale[slot], out.mScale[slot] + 4, 0.0f);
        std::fill(out.mBias[slot], out.mBias[slot] + 4, 0.0f);
        for (int column = 0; column < 3; ++column) {
            float* row = out.mRows[3 * slot + column];
            row[0] = row[1] = row[2] = 0.0f;
            // The dot product with (x, y, z, 1) is then -1 at every position, outside the 0 to 1
            // range of texture coordinates.
            row[3] = -1.0f;
        }
    }
}
