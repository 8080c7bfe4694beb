// MainPassesDescription: what the main pass set of a view is made from
// (RenderSceneView::AddMainPasses). Every view that does not take the scene's full deferred
// pipeline gets this set: a compute pass, optionally a G-buffer pass with its resolve view and
// the light-assignment view, then the opaque, alpha and after-effects passes 6 to 13.
//
// Invariant: a target id is a render-target id of the frame's registry or -1 (none); the set's
// depth target is also the G-buffer pass's depth target.
//
// Lifetime: a plain value, read while the passes are made. Threads: the thread building the
// frame.
#pragma once

#include "Core/Math/Color.h"
#include "Render/Device/RenderTargets.h"

#include <cstdint>

class GBufferFlagsCache;

struct MainPassesDescription {
    // Indexes of mTargetIds.
    enum TargetIndex : int32_t {
        eGBuffer0 = 0,
        eLinearDepth,
        eVelocity,
        eGBuffer0Quarter,
        eLinearDepthQuarter,
        eVelocityQuarter,
        eLightBuffer0,
        eLightBuffer1,
        eLightBuffer0Quarter,
        eLightBuffer1Quarter,
        eDepthQuarter,
        eTargetIdCount,
    };

    // The targets every pass draws into.
    RenderPassTargets mTargets;
    int32_t mTargetIds[eTargetIdCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The first pass's clear values and what it clears.
    Color mClearColor{0.0f, 0.0f, 0.0f, 0.0f};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    bool mbSpare = false;
    bool mbClearOnTargetChange = false;
    bool mbToDeviceBackBuffer = true;
    bool mbWithLightAssignment = true;
    bool mbWithGBuffer = false;
    // Bound to the G-buffer resolve's first buffer input; null: none.
    GBufferFlagsCache* mpGBufferFlagsCache = nullptr;
};

// The child-link flags (push, pop, unbind) of a light-assignment view at a quality level and
// lighting mode, with or without compute passes.
struct LightAssignmentLinkFlags {
    bool mbPush = false;
    bool mbPop = false;
    bool mbUnbind = false;
};
LightAssignmentLinkFlags RenderGetLightAssignmentLinkFlags(int32_t qualityLevel, int32_t lightingMode,
                                                           bool computePasses);
