// ParticleDrawParams: the values of an emitter's shared block that the particle vertex code
// reads, under the names that code uses. The emitter stores most of them as numbered
// parameters set by its keys; this table is the one place that says which is which:
//
//   drawing value           block field                  key (default)
//   alpha scale             mSimParam1                   27 Simulation Parameter 1 (1)
//   colour intensity        mSimParam2                   28 Simulation Parameter 2 (1)
//   camera-dot fade         mSimParam3                   29 Simulation Parameter 3 (0)
//   camera-dot fade width   mSimParam4                   30 Simulation Parameter 4 (1)
//   position w              mSimParam5                   31 Simulation Parameter 5 (0)
//   rotation factor         mSimSwitch                   175 Simulation Switch (1 or 0)
//   rotation offset         mSimAngle                    174 Simulation Angle (degrees in)
//   near cull / opaque      mRampA end / start           156 / 155, fade scale mRampA.mInvWidth
//   far opaque / cull       mRampB start / end           157 / 158, fade scale mRampB.mInvWidth
//   colour / alpha variance mNoiseAmountA / B            176 / 177 (at most 1)
//   emitter colour          mColor                       33 Color
//   lit vertex factor       mSimParam12                  141 (clamped to 0..1)
//   size scale              mSimParam21 x mGeometryScale 170, and its property connection
//   strip jitter            mGeometryTurbulence x scale  179, and its property connection
//   pull strength           mSimParam10 x mTargetRenderLerp  65, and its property connection
//   orient by rotation      mbOrientByRotation           7
//   emitter-space rotation  mbSimFlagB                   19 Simulation Flag B
//   strip attach            mbSimFlagA                   66 Simulation Flag A
//   strip texture scale     mSimParam8                   63 Simulation Parameter 8 (-1)
//   strip texture scroll    mSimParam9                   64 Simulation Parameter 9 (0)
//   pull by age             mSpawnRateScale              164 (1; 0 when not above 0)
//   emitter time            mClock                       advanced by the emitter
//   visible                 mbDrawFlag                   1 "Runtime: Visible"
//   position / colour seed  mSeedA / mSeedB              drawn at attachment, reseeded
//   emitter transform       mTransform, mWorld, mWorldInverse
//   offset point            mCameraTransform.mTrans      the viewing camera, every frame
//
// The offset distance has no key: it keeps its default 0, so particles are never moved
// toward the offset point. Nor has the strips' animation speed: it keeps its default 0, so the
// strips' animation time stays 0.
//
// Threads: pure reads of a block; the emitter writes blocks only between the frame's jobs.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"

namespace ParticleDrawParams {

inline float AlphaScale(const ParticleSharedParams& p) {
    return p.mSimParam1;
}
inline float ColorIntensity(const ParticleSharedParams& p) {
    return p.mSimParam2;
}
inline float CameraDotFade(const ParticleSharedParams& p) {
    return p.mSimParam3;
}
inline float CameraDotFadeWidth(const ParticleSharedParams& p) {
    return p.mSimParam4;
}
inline float PositionW(const ParticleSharedParams& p) {
    return p.mSimParam5;
}
inline float RotationFactor(const ParticleSharedParams& p) {
    return p.mSimSwitch;
}
inline float RotationOffset(const ParticleSharedParams& p) {
    return p.mSimAngle;
}
inline float NearCullDistance(const ParticleSharedParams& p) {
    return p.mRampA.mEnd;
}
inline float NearFadeScale(const ParticleSharedParams& p) {
    return p.mRampA.mInvWidth;
}
inline float FarCullDistance(const ParticleSharedParams& p) {
    return p.mRampB.mEnd;
}
inline float FarFadeScale(const ParticleSharedParams& p) {
    return p.mRampB.mInvWidth;
}
inline float ColorVariance(const ParticleSharedParams& p) {
    return p.mNoiseAmountA;
}
inline float AlphaVariance(const ParticleSharedParams& p) {
    return p.mNoiseAmountB;
}
inline const Color& EmitterColor(const ParticleSharedParams& p) {
    return p.mColor;
}
inline float LitVertexFactor(const ParticleSharedParams& p) {
    return p.mSimParam12;
}
inline float SizeScale(const ParticleSharedParams& p) {
    return p.mSimParam21 * p.mGeometryScale;
}
inline float StripJitter(const ParticleSharedParams& p) {
    return p.mGeometryTurbulence * p.mGeometryTurbulenceScale;
}
inline float PullStrength(const ParticleSharedParams& p) {
    return p.mSimParam10 * p.mTargetRenderLerp;
}
inline bool EmitterSpaceRotation(const ParticleSharedParams& p) {
    return p.mbSimFlagB;
}
inline bool StripAttach(const ParticleSharedParams& p) {
    return p.mbSimFlagA;
}
inline const Vector3& OffsetPoint(const ParticleSharedParams& p) {
    return p.mCameraTransform.mTrans;
}
inline float StripTextureScale(const ParticleSharedParams& p) {
    return p.mSimParam8;
}
inline float StripTextureScroll(const ParticleSharedParams& p) {
    return p.mSimParam9;
}
inline float PullByAge(const ParticleSharedParams& p) {
    return p.mSpawnRateScale;
}
inline float EmitterTime(const ParticleSharedParams& p) {
    return p.mClock;
}
constexpr float kOffsetDistance = 0.0f;
constexpr float kStripAnimationSpeed = 0.0f;

} // namespace ParticleDrawParams
