// The per-frame records a mesh object draws with: MeshLightData, the object's shared light
// and parameter data of one frame; MeshViewEntry, one view that shows the object in this frame
// with what the object worked out for it (culling planes, distance, flags, its own parameters
// when it needs them); and MeshDrawView, one view that shows one mesh instance,
// the entry copied with what drawing fills in during the frame (shadow-cull data,
// local-transform parameters, generated lines).
//
// Lifetime: one frame; a MeshLightData lives on the stack of the object's frame set-up (its
// parameters link the object's kept group, or records on the frame heap), view entries on the
// stack of the set-up (the thread's scratch area past a few views), draw views in an array on
// the stack of the instance's drawing (the frame heap past a few views).
//
// Threads: the thread preparing the frame.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector4.h"
#include "Render/Frame/EffectParameterSet.h"

#include <cstdint>
#include <span>

class EffectParameterGroup;
class K4GFXBuffer;
class K4GFXVertexState;
class RenderSceneView;
struct LightFrameContext;
struct RenderOcclusionResult;

struct MeshLightData {
    // The object's shared parameter groups of this frame; the light environment's blocks are
    // added per batch and view, by the group the batch's material lights with.
    EffectParameterSet mParameters;
    uint32_t mLightWord = 0x3FFFFFFF;
    int32_t mLightingVersion = 1;
    // -1, or the value of the shadow-receive light group.
    int32_t mStencilValue = -1;
    // The entry of the last main view (kind 0), -1 when none.
    int32_t mMainViewEntry = -1;
    // The object's environment tile in the frame's light environment; -1 without one.
    int32_t mLightEnvIndex = -1;
    // The frame's light record of the scene view, or null when the frame has none.
    const LightFrameContext* mpLightFrame = nullptr;
    // With probe lighting, one set per light-environment group (20, on the frame heap) binding
    // the object's own ambient block of the group, the group's ambient plus the probes' (an
    // empty set for a group the object does not use); null without probe lighting.
    const EffectParameterSet* mpProbeAmbient = nullptr;
    // 0x4000: the object is static; 0x8000: the agent has no skeleton; bits 4 to 12 the tile
    // and global-illumination indices.
    uint32_t mFlags = 0;
    bool mbMotionBlur = false;
    bool mbBrush = false;
};

struct MeshViewEntry {
    RenderSceneView* mpView = nullptr;
    // The view's culling results of the object's mesh instances (one per instance, in
    // instance order, as many as there were instances when they were asked), or empty when
    // the view refined nothing. An instance past the end has no result.
    std::span<const RenderOcclusionResult* const> mInstanceResults;
    // The view's own parameters (used when mbOwnParameters is set).
    EffectParameterSet mViewParameters;
    // Batch culling: the view camera's frustum planes in the world (a point p is inside a plane
    // when plane . p + w >= 0; the camera's own array, unchanged while the frame is set up) and
    // the matrix placing the object's points in the world (null: they are world points). A batch
    // is placed once and tested against the world planes, rather than every plane taken into
    // the object's space for every view. No planes (null, or a count of 0): nothing is culled.
    const Vector4* mpPlanes = nullptr;
    // The same planes component by component (a camera frustum's lanes: four rows of eight
    // floats, lanes 6 and 7 zero) when there are six of them, else null.
    const float* mpPlaneLanes = nullptr;
    const Matrix4* mpPlacing = nullptr;
    int32_t mPlaneCount = 0;
    // 0, or a mask of light-environment groups the view draws.
    uint32_t mViewWord = 0;
    // Bit i: the view has pass i.
    uint32_t mPassTypeBits = 0;
    // Distance of the object along the view direction.
    float mDistance = 0.0f;
    uint32_t mDrawFlags = 0;
    uint32_t mLightWord = 0x3FFFFFFF;
    bool mbOwnParameters = false;
};

struct MeshDrawView : MeshViewEntry {
    MeshDrawView() = default;
    explicit MeshDrawView(const MeshViewEntry& entry) : MeshViewEntry(entry) {}

    // Shadow culling on the GPU: the draw-argument buffer (null: none), the parameters the
    // shadow draws read it through and the word of the view's first arguments in it (five words
    // a batch).
    K4GFXBuffer* mpShadowCullArgs = nullptr;
    EffectParameterSet mShadowCullParameters;
    uint32_t mShadowCullBaseIndex = 0;
    // The instance count of shadow draws without a draw-argument buffer.
    uint32_t mShadowInstanceCount = 1;
    // The local transforms of a mesh skinned by its own transforms (empty without them).
    EffectParameterSet mLocalTransformParameters;
    // Generated lines of this frame, set when the view gets lines (mpLineArgs null: none). Per
    // main batch (mLineBatchCount of them, frame heap): the line-generation parameters and the
    // vertex state receiving the lines, null for a batch that gets no lines. The draw-argument
    // buffer holds five words per batch; mLineDispatchCount numbers the batches whose lines
    // the view generates, in submission order.
    EffectParameterSet* mpLineParameters = nullptr;
    K4GFXVertexState** mpLineVertexStates = nullptr;
    int32_t mLineBatchCount = 0;
    K4GFXBuffer* mpLineArgs = nullptr;
    int32_t mLineDispatchCount = 0;
};
