// LightProbeSampling: how a drawn object takes its lighting from baked light probes. The object
// keeps a LightProbeSample and the point it last sampled at; each frame it brings its sample
// point into the probe data's frame (an environment tile's placement, or the identity for the
// scene's own probes), relocates the sample when it moved far enough or was asked to, blends the
// four surrounding probes of one SH set and adds the result to the ambient of every light group
// it draws with.
//
// The ambient of a group (ProbeAmbientBlock) is the first four spherical-harmonic coefficients
// (flat, then the linear terms in y, z and x) of the diffuse and of the specular light, each
// coefficient a colour (r, g, b, a); the probes add to the colour channels and leave a alone.
// Threads: pure functions over the caller's records; the probe data is only read.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Render/Lighting/LightProbeData.h"

#include <cstdint>

struct ProbeAmbientBlock {
    float mDiffuse[4][4] = {};
    float mSpecular[4][4] = {};
};

namespace LightProbeSampling {

// A sample point that moved by more than this (squared distance) is located again.
constexpr float kMoveThresholdSquared = 0.001f;
// The SH set objects blend: the first, present in every version of the probe files.
constexpr int32_t kObjectSHSet = 0;

// A fresh sample: unlocated, rows (0, 0, 0, 1).
void ResetSample(LightProbeSample& sample);

// world, a point in the world, in the frame of probe data placed at placement.
Vector3 ToProbeSpace(const Transform& placement, const Vector3& world);

// Locates sample at probePoint (in the probe data's frame) when force is set or the point lies
// more than kMoveThresholdSquared from lastPoint, which then becomes probePoint. True when the
// point was located again (whether or not the probes found changed).
bool Relocate(const LightProbeData& data, const Vector3& probePoint, bool force, LightProbeSample& sample,
              Vector3& lastPoint);

// Blends SH set kObjectSHSet at the sample into its rows; true when they changed.
bool Blend(const LightProbeData& data, LightProbeSample& sample);

// Adds the sample's rows to the diffuse and the specular coefficients of each present block of
// blocks[0 .. count).
void AddToAmbient(const LightProbeSample& sample, ProbeAmbientBlock* const* blocks, int32_t count);

} // namespace LightProbeSampling
