// ShadowTrace: the screen-space shadow trace of quality levels 0 and 1 (LightManager::
// TraceShadows, defined in ShadowTrace.cpp): one full-screen pass "Ray Traced Shadows" marches
// from each pixel nearer than the trace limit towards the key light through the depth buffer
// into "ShadowTraceOutput", computing horizon-based ambient occlusion in the same pass when the
// scene asks; the shadow filter then cleans that output into the deferred shadow target.
//
// The ambient-occlusion constants are worked out here from the scene's settings and the view
// camera; every member the pass does not use reaches the shaders as -1.
//
// Threads: the main thread while the frame is built.
#pragma once

#include <cstdint>

struct SceneRenderSettings;
struct ShadowTraceConstants;

struct ShadowTraceSettings {
    // The output's size in texels.
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    // The view camera's vertical field of view (radians) and clips.
    float mVerticalFieldOfView = 0.0f;
    float mNear = 0.0f;
    float mFar = 0.0f;
    // The render preference that scales the intensity.
    float mIntensityScale = 1.0f;
};

// The "BufferHBAO" record for the scene's settings: -1 everywhere but the members the pass
// reads. Every reciprocal is 0 where its divisor is 0 (a radius or a hemisphere bias of 1 that
// would divide by zero, an output or a field of view without extent).
void FillShadowTraceConstants(ShadowTraceConstants& out, const SceneRenderSettings& scene,
                              const ShadowTraceSettings& view);

// The trace program's effect: ShadowTrace without ambient occlusion; with it, by the HBAO
// quality preference, ShadowTrace_HBAOLow (0, 1), _HBAOMid (2, 3), _HBAOHigh (4), or ShadowTrace
// for any other value; each raised by 4 to its multisampled twin with multisampling.
int32_t ShadowTraceEffect(bool ambientOcclusion, int32_t hbaoQuality, bool multisampled);
