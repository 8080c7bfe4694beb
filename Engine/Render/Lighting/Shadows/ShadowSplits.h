// ShadowSplits: the depth range a directional key light's shadows cover and how it is cut into
// cascades, and where the light's cameras stand. The range starts from the view camera's clips,
// narrowed by the scene's minimum and maximum shadow distances; the cascades blend a uniform and
// a logarithmic split of it, each far boundary but the last a half percent past the next near
// one, so neighbouring cascades overlap. The rules are CascadeShadows' (CascadeShadowMath.h), the
// one form of each that every cascaded shadow follows; these are their forms over this record.
//
// Invariant: every range answered has near below far (by at least 0.01) when the camera's own
// range does; splits are written for exactly the cascade count asked for.
//
// Threads: pure functions; any thread.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector3.h"

#include <cstdint>

struct ShadowDepthRange {
    float mNear = 0.0f;
    float mFar = 0.0f;
};

// The shadows' depth range from the camera's near and far clips: a minimum distance above 0
// replaces the near clip (at least the near clip, at most far - 0.01), then a maximum distance
// above 0 replaces the far clip (at least the new near + 0.01, at most the far clip).
ShadowDepthRange ComputeShadowDepthRange(float cameraNear, float cameraFar, float minDistance,
                                         float maxDistance) noexcept;

struct ShadowCascadeSplits {
    static constexpr uint32_t kMaxCascades = 4;
    // The far boundary of every cascade but the last is this factor past the next near one.
    static constexpr float kOverlap = 1.005f;

    float mNear[kMaxCascades] = {};
    float mFar[kMaxCascades] = {};
    uint32_t mCount = 0;
};

// The cascades of [near, far] for count cascades (clamped to 1 to 4): cascade 0 starts at near,
// the last ends at far, and boundary i lies at lambda x near x (far / near)^(i / count) +
// (1 - lambda) x (near + (far - near) x i / count), the logarithmic and the uniform split mixed
// by lambda, which is not clamped (values above 1 reach past the logarithmic split).
ShadowCascadeSplits ComputeCascadeSplits(uint32_t count, float lambda, float near, float far) noexcept;

// Where a directional light's cameras stand for the box: its centre moved back against the
// unit light direction by 0.7 of its diagonal.
Vector3 ShadowLightEye(const BoundingBox& box, const Vector3& direction) noexcept;
