// RenderPreferenceValues: the user's render preferences as the render library reads them. The
// game side owns the preferences themselves and pushes each value here when it changes; until
// it does, every read gives the preference's default.
//
// Threads: pushed by the main thread, read by the threads building and presenting a frame;
// each value is an atomic of its own.
#pragma once

#include <cstdint>

class RenderPreferenceValues {
public:
    // Every mesh batch carries its batch effect feature [true].
    static bool UseMeshBatchFeature();
    static void SetMeshBatchFeature(bool on);
    // Alpha-tested mesh batches in the shadow pass of views of kinds 3 and 4 test alpha with
    // the draw flag instead of the render state [false].
    static bool UseShadowAlphaTest();
    static void SetShadowAlphaTest(bool on);
    // The anti-aliasing type asked for [7, temporal with 4x multisampling].
    static int32_t GetAntiAliasingType();
    static void SetAntiAliasingType(int32_t type);
    // Presents wait for the vertical blank [true].
    static bool IsVerticalSyncEnabled();
    static void SetVerticalSync(bool on);
    // The depth-of-field quality: 0 off, 1 low, 2 medium, 3 high [2]; it shapes the
    // depth-of-field targets.
    static int32_t GetDOFQuality();
    static void SetDOFQuality(int32_t quality);
    // The bokeh quality: 0 off, 1 low, 2 medium, 3 high [3]; it sizes the bokeh target.
    static int32_t GetBokehQuality();
    static void SetBokehQuality(int32_t quality);
    // The ambient-occlusion resolution in effect: 0 full, 1 half, 2 quarter [0: full, as
    // deinterleaving is on by default]; it scales the ambient-occlusion buffer size.
    static int32_t GetHBAOResolution();
    static void SetHBAOResolution(int32_t resolution);
    // Back to every default (tests, shut-down).
    static void Reset();
};
