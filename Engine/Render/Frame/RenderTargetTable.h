// RenderTargetTable: the descriptions of the frame's fixed render targets, ids 0 to 69 (the
// back buffers, depth buffers, G-buffer, deferred lighting and shadow targets and the
// intermediates of the post effects): name, format code, clear values, size relative to the
// viewport, multisampling and mip levels. Passes name targets by id; the frame's render-target
// registry copies these descriptions, and the post-effect table asks which targets are external.
// Ids from 70 on are the temporaries of one frame and are not described here.
//
// Invariants: ids 63 and 64 describe nothing (every field 0). Between rebuilds the table is
// read-only; before the first build every entry is empty.
//
// Lifetime: a static table for the whole run, rebuilt in place with the render configuration's
// frame tables (creation, a level, HDR format or feature change, a preference that shapes it).
// Threads: built on the main thread between frames; read by frame building and the registry.
#pragma once

#include "Core/Math/Color.h"

#include <cstdint>

enum RenderTargetID : int32_t {
    eRenderTargetID_BackBuffer = 0,
    eRenderTargetID_BackBufferUnscaled = 1,
    eRenderTargetID_BackBufferHDR = 2,
    eRenderTargetID_BackBufferHDR_LinearDepth = 3,
    eRenderTargetID_BackBufferHDR_TAAOutput = 4,
    eRenderTargetID_BackBufferHDRResolved = 5,
    eRenderTargetID_DepthBuffer = 6,
    eRenderTargetID_DepthBufferUnscaled = 7,
    eRenderTargetID_BackBufferHDR_MSAA = 8,
    eRenderTargetID_DepthBuffer_MSAA = 9,
    eRenderTargetID_GBuffer0_MSAA = 10,
    eRenderTargetID_GBuffer1_MSAA = 11,
    eRenderTargetID_Velocity_MSAA = 12,
    eRenderTargetID_GlowIntensity_MSAA = 13,
    eRenderTargetID_GBuffer0 = 14,
    eRenderTargetID_GBuffer0Quarter = 15,
    eRenderTargetID_GBuffer1 = 16,
    eRenderTargetID_DeferredDecalBuffer0 = 17,
    eRenderTargetID_DeferredDecalBuffer1 = 18,
    eRenderTargetID_Velocity = 19,
    eRenderTargetID_VelocityQuarter = 20,
    eRenderTargetID_GlowIntensity = 21,
    eRenderTargetID_GlowIntensityResolved = 22,
    eRenderTargetID_LinearDepth = 23,
    eRenderTargetID_LinearDepthMax = 24,
    eRenderTargetID_AlphaMeshLinearDepth = 25,
    eRenderTargetID_DeferredLight0 = 26,
    eRenderTargetID_DeferredLight1 = 27,
    eRenderTargetID_DeferredLightQuarter0 = 28,
    eRenderTargetID_DeferredLightQuarter1 = 29,
    eRenderTargetID_DeferredShadows = 30,
    eRenderTargetID_DeferredModulatedShadows = 31,
    eRenderTargetID_DeferredShadowsQuarter = 32,
    eRenderTargetID_DeferredModulatedShadowsQuarter = 33,
    eRenderTargetID_DebugOverlayColor = 34,
    eRenderTargetID_DebugOverlayColorQuarter = 35,
    eRenderTargetID_BackBufferQuarter = 36,
    eRenderTargetID_DepthBufferQuarter = 37,
    eRenderTargetID_LinearDepthQuarter = 38,
    eRenderTargetID_OutlineSrc = 39,
    eRenderTargetID_OutlineSrcQuarter = 40,
    eRenderTargetID_Outline = 41,
    eRenderTargetID_OutlineBlur1x = 42,
    eRenderTargetID_OutlineBlur2x = 43,
    eRenderTargetID_OutlineBlur3x = 44,
    eRenderTargetID_BrushOffset = 45,
    eRenderTargetID_GlowBlur1x = 46,
    eRenderTargetID_GlowBlur2x = 47,
    eRenderTargetID_GlowBlur3x = 48,
    eRenderTargetID_GlowBlur4x = 49,
    eRenderTargetID_NewGlowBuffer = 50,
    eRenderTargetID_NewGlowBlur1x = 51,
    eRenderTargetID_NewGlowBlur2x = 52,
    eRenderTargetID_NewGlowBlur3x = 53,
    eRenderTargetID_DepthOfField = 54,
    eRenderTargetID_DofBlur1x = 55,
    eRenderTargetID_DofBlur2x = 56,
    eRenderTargetID_DofBlur3x = 57,
    eRenderTargetID_NewDepthOfFieldHalf = 58,
    eRenderTargetID_NewDofNearH = 59,
    eRenderTargetID_NewDofNearV = 60,
    eRenderTargetID_NewDofFarH1x = 61,
    eRenderTargetID_NewDofFarV1x = 62,
    // 63 and 64 are not used.
    eRenderTargetID_Bokeh = 65,
    eRenderTargetID_RadialBlur = 66,
    eRenderTargetID_SMAA_Edges = 67,
    eRenderTargetID_SMAA_Blend = 68,
    eRenderTargetID_SSLines = 69,
    // The first id of a frame's temporary targets.
    eRenderTargetID_FixedCount = 70,
};

// The description of one fixed target.
struct RenderTargetTableEntry {
    // The id's name ("eRenderTargetID_BackBuffer" ...); null for the unused ids.
    const char* mpName = nullptr;
    // A render-target format code of the device layer (eRenderTargetUsage values).
    int32_t mFormat = 0;
    // 1: no post-effect row produces this target, so an input naming it keeps no source row.
    int32_t mExternal = 0;
    Color mClearColor;
    float mClearDepth = 0.0f;
    int32_t mClearStencil = 0;
    // The size relative to the viewport; 0 leaves the target unsized.
    float mWidthFactor = 0.0f;
    float mHeightFactor = 0.0f;
    // 0 one sample, 1 two, 2 four, 3 eight.
    int32_t mMultisampleLevel = 0;
    // Copied unchanged into the frame's target description.
    int32_t mSampleCountField = 0;
    int32_t mExtraValue = 0;
    int32_t mMipLevels = 0;
    // The size follows the render scale.
    uint8_t mbScaled = 0;
};

class RenderTargetTable {
public:
    RenderTargetTable() = delete;

    // Rewrites ids 0-62 and 65-69 for the level from the render configuration (HDR surface
    // format, effective anti-aliasing type, lighting mode) and the render preferences (depth of
    // field and bokeh qualities). Called by the configuration's frame-table rebuild.
    static void Build(int32_t level);
    // The entry of a fixed id; an empty entry for any id outside 0-69.
    static const RenderTargetTableEntry& Get(int32_t id);
    // The size of a target for a viewport: the viewport times the entry's factors and, when
    // the entry is scaled, the render scale, truncated toward zero; then halved (integer
    // division) once per mip level, a result below 2 becoming 1. A size that is not a finite
    // value in the int range (a negative or runaway scale) is 0: the target stays unsized.
    static void ComputeSize(const RenderTargetTableEntry& entry, int32_t viewportWidth,
                            int32_t viewportHeight, float renderScale, int32_t mipLevel, int32_t& width,
                            int32_t& height);
    // 8 (the multisampled scene colour) for the multisampled types 3 to 8, else 2.
    static int32_t GetSceneColorTarget(int32_t antiAliasingType);
    // The format code of an HDR surface format (1 -> 3, 2 -> 6, 3 -> 10, 4 -> 7, else 10).
    static int32_t HDRFormatCode(int32_t hdrSurfaceFormat);
};
