// RenderSceneView and RenderPass: the views and passes of a frame's render graph. A view has a
// camera, a kind, its parameter set and a table of passes by pass id; a pass holds the draw
// and dispatch lists its draws and dispatches are linked into. Render objects record their
// draws into the passes of the views that show them (AddDraw, AddNewDispatch).
//
// So far a view has what recording draws needs: its description's kind, camera, parameters,
// mesh render-state byte and visibility bit count, its passes by id (bit i of the pass-id mask
// set when the view has pass i), and its inverted-depth byte.
//
// Invariants: a pass-table entry is a pass of this view whose pass id is its index; every
// record added through a view or pass lives on the view's heap and points at its pass's own
// parameter set.
//
// Lifetime: views, passes and records live on one frame's heap and die with it (nothing is
// freed one by one). Threads: built on the thread building the frame, read by the render thread
// afterwards.
#pragma once

#include "Core/Math/Vector2.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderDraw.h"

#include <cstdint>

class Camera;
class LinearHeap;
class RenderSceneView;

// Pass ids.
enum RenderPassId : int32_t {
    eRenderPass_GBuffer = 1,
    eRenderPass_GBuffer_Simple = 2,
    eRenderPass_Main_Compute = 5,
    eRenderPass_Main_Opaque = 6,
    eRenderPass_Main_Alpha_Antialiased = 7,
    eRenderPass_Main_Alpha_PreResolve = 9,
    eRenderPass_Main_Alpha = 10,
    eRenderPass_Main_AfterPostEffects = 11,
    eRenderPass_Main_AfterAntialiasing = 12,
    eRenderPass_Main_AfterSSLines = 13,
    eRenderPass_ShadowMap = 15,
    eRenderPass_ForceLinearDepth = 16,
    eRenderPass_Glow = 17,
    eRenderPass_Main_Lines = 18,
    eRenderPass_LinesCS_GBuffer = 19,
    // The size of a view's pass table; a pass with this id (or above) has no table entry.
    eRenderPass_None = 21,
};

struct RenderSceneViewDescription {
    Camera* mpCamera = nullptr;
    // 0 the scene's main view; 2 to 4 shadow views; 5 debug and render-texture views; 6
    // viewport views; 8 light-assignment and global compute views.
    int32_t mViewKind = 0;
    EffectParameterSet mParameters;
    uint32_t mProgramFlags = 0;
    int32_t mVisibilityBitCount = 0;
    // Copied by mesh draws into their render state.
    uint8_t mMeshRenderState = 1;
    bool mbEnabled = true;
    // The view's rectangle on the target, in fractions of it: the whole target by default.
    Vector2 mViewportScale{1.0f, 1.0f};
    Vector2 mViewportOffset{0.0f, 0.0f};
};

struct RenderPassDescription {
    int32_t mPassId = eRenderPass_None;
    EffectParameterSet mParameters;
};

class RenderPass {
public:
    RenderPass(RenderSceneView& view, const RenderPassDescription& description);

    // A copy of draw on the frame heap, pointing at this pass's parameters and linked in front
    // of its draws; null when the heap has no memory.
    RenderDraw* AddDraw(const RenderDraw& draw);
    RenderDispatch* AddDispatch(const RenderDispatch& dispatch);
    // A default dispatch (no program, one group each way, always visible) with parameters.
    RenderDispatch* AddNewDispatch(const EffectParameterSet& parameters);

    RenderSceneView& GetView() const { return *mpView; }
    int32_t GetPassId() const { return mPassId; }
    const EffectParameterSet& GetParameters() const { return mParameters; }
    const RenderDrawList& GetDrawList() const { return mDrawList; }

private:
    RenderSceneView* mpView;
    int32_t mPassId;
    EffectParameterSet mParameters;
    RenderDrawList mDrawList;
};

class RenderSceneView {
public:
    // heap: the frame heap every pass and record of the view comes from.
    RenderSceneView(LinearHeap& heap, const RenderSceneViewDescription& description);

    // A new pass of the view, entered in the pass table under its id (replacing an earlier one)
    // when the id is below eRenderPass_None; null when the heap has no memory.
    RenderPass* AddPass(const RenderPassDescription& description);
    // The pass with id, or null.
    RenderPass* GetPass(int32_t passId) const;
    // A copy of draw added to the pass with passId; null when the view has no such pass.
    RenderDraw* AddDraw(int32_t passId, const RenderDraw& draw);
    // A default dispatch with parameters on the view's compute pass (id 5); null without one.
    RenderDispatch* AddNewDispatch(const EffectParameterSet& parameters);

    LinearHeap& GetHeap() const { return *mpHeap; }
    const RenderSceneViewDescription& GetDescription() const { return mDescription; }
    int32_t GetKind() const { return mDescription.mViewKind; }
    Camera* GetCamera() const { return mDescription.mpCamera; }
    // Bit i: the view has pass i.
    uint32_t GetPassMask() const { return mPassMask; }
    const EffectParameterSet& GetParameters() const { return mDescription.mParameters; }
    uint8_t GetMeshRenderState() const { return mDescription.mMeshRenderState; }
    // Depth runs from far to near in this view; mesh draws copy it into their render state.
    bool IsInvertedDepth() const { return mbInvertedDepth; }
    void SetInvertedDepth(bool inverted) { mbInvertedDepth = inverted; }

private:
    LinearHeap* mpHeap;
    RenderSceneViewDescription mDescription;
    RenderPass* mPasses[eRenderPass_None] = {};
    uint32_t mPassMask = 0;
    bool mbInvertedDepth = false;
};
