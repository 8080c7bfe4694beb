// EnvLightShadowRules: the scene-free rules by which point and spot lights get and refresh their
// shadow maps: how big a light's map should be, which lights are re-rendered this frame (ranked
// by how stale their maps are, within the frame's update budget), and which "Make EVSM" program
// turns a depth map into the exponential variance moments the lit programs sample.
//
// Render reasons (what a light's map needs this frame): 0 nothing, 1 only casters that change
// every frame, 2 its casters changed, 3 its map was (re)allocated or resized. A reason-3 light is
// forced: it is updated whatever the budget says, since its atlas rectangle holds nothing of it.
//
// EVSM moments of a depth d (0 near to 1 far) with the exponents c+ = c- = kEvsmExponent:
// (e^(c+ d), -e^(-c- d), e^(2 c+ d), e^(-2 c- d)), each clamped to +-65504, the largest half.
// With c = 5 the largest, e^10 = 22026, stays inside a half, so a 16-bit float atlas holds them.
//
// Threads: pure functions of their arguments; any thread.
#pragma once

#include "Render/Lighting/EnvLightDesc.h"

#include <cstdint>

namespace EnvLightShadowRules {

enum RenderReason : uint32_t {
    eReason_None = 0,
    eReason_EveryFrame = 1,
    eReason_CastersChanged = 2,
    eReason_Resized = 3,
};

// The priority of a reason-3 light: above any staleness a weight can give.
inline constexpr float kForcedPriority = 999999.0f;
inline constexpr float kEvsmExponent = 5.0f;
inline constexpr float kHalfMax = 65504.0f;
// The "Make EVSM" modes: the depth taken as stored, or a perspective depth made linear first.
inline constexpr int32_t kModeNonLinear = 0;
inline constexpr int32_t kModeLinear = 1;

// A light's update priority at frame: reason 3 gives kForcedPriority; otherwise with the age
// frame - min(lastUpdateFrame, frame) (a last update in the future counts as this frame),
// (age x 0.04 + 0.2) x weight for reason 1 and (age x 0.2 + 1.0) x weight for the others.
float UpdatePriority(uint32_t reason, uint32_t lastUpdateFrame, uint32_t frame, float weight);

// One light asking for an update: its visible-light index, priority and whether it is forced.
struct UpdateCandidate {
    int32_t mLight = -1;
    float mPriority = 0.0f;
    bool mbForced = false;
};

// Sorts the candidates forced first, then by priority, highest first (equal ones keep their
// order; nothing is allocated), and
// returns how many of them, from the first, are updated this frame: all when budget is negative
// (unlimited, left as it is); otherwise min(count, budget) are kept and taken from the budget,
// and the forced ones are updated even past it (max(kept, forced)).
uint32_t SelectUpdates(UpdateCandidate* candidates, uint32_t count, int32_t& budget);

// The blur of a filter radius (or softness) in texels: 2 (9 x 9) above 1.5, 1 (3 x 3) above
// 0.01, else 0 (none).
int32_t BlurKind(float filterRadius);
// The "Make EVSM" effect of a mode (kModeLinear, kModeNonLinear) and blur kind; -1 for any other
// mode or kind.
int32_t MakeEVSMEffect(int32_t mode, int32_t blurKind);

// The shadow quality (0 low, 1 medium, 2 high) a light's map is sized for at quality level 0:
// its own quality lowered by one step per whole multiple of distanceScale in distance (only
// when the scale is above 0), then held to 0..2.
int32_t DistanceShadowQuality(int32_t shadowQuality, float distance, float distanceScale);
// The area a light's map covers, in squared world units: 4 pi r^2 for a point light, pi (r tan(outer
// angle / 2))^2 for a spot light (the outer angle being the full cone, in radians); 0 for others.
float ProjectedShadowArea(const EnvLightDesc& light);
// The side in texels a map of that area wants at a shadow quality (ShadowAtlas::GetWantedSize),
// as a whole number of texels.
uint32_t WantedMapSize(int32_t shadowQuality, float area);

} // namespace EnvLightShadowRules
