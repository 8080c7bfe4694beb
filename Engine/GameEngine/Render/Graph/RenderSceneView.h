// RenderSceneView and RenderPass: the views and passes of a frame's render graph. A view has a
// camera, a viewport block, a parameter set, a table of passes by pass id and an ordered list
// of children, each a pass or a link to a sub-view; a pass names its targets by render-target
// id, says what it clears, and holds the draw and dispatch lists its records are linked into.
// Render objects record their draws into the passes of the views that show them (AddDraw,
// AddNewDispatch); the frame runs the views and their children in order on the render thread
// (RenderFrame::Execute).
//
// Invariants: a pass-table entry is a pass of this view whose pass id is its index (the last
// one attached with that id); bit i of the pass-id mask is set exactly when entry i is. Every
// pass attached to a view is one of its children, in attachment order; a child link is a pass
// (class 0) or a sub-view link (class 1), both starting with the same list link. Every record
// added through a view or pass lives on the view's heap and points at its pass's own
// parameter set. Unless a pass draws to the device back buffer, attaching it raised the use
// count of each of its targets once in the registry it was attached with; executing it (or
// skipping it, or a disabled view) lowers them once in the frame's table. A pass attached
// without a registry counted nothing and lowers nothing.
//
// Lifetime: views, passes, names, links and records live on one frame's heap and die with it
// (nothing is freed one by one; a default camera is the one object with a destructor record).
// Threads: built on the thread building the frame (the main thread), executed by the render
// thread afterwards; callbacks run on the render thread.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector4.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"

#include <cstdarg>
#include <cstdint>

class Camera;
class K4OcclusionView;
class LinearHeap;
struct MainPassesDescription;
class RenderCameraBlock;
class RenderScene;
class RenderSceneView;
class RenderTargetRegistry;
class Scene;

// Pass ids.
enum RenderPassId : int32_t {
    eRenderPass_Clear = 0,
    eRenderPass_GBuffer = 1,
    eRenderPass_GBuffer_Simple = 2,
    eRenderPass_DeferredDecal_GBuffer = 4,
    eRenderPass_Main_Compute = 5,
    eRenderPass_Main_Opaque = 6,
    eRenderPass_Main_Alpha_Antialiased = 7,
    eRenderPass_DeferredDecal_Emissive = 8,
    eRenderPass_Main_Alpha_PreResolve = 9,
    eRenderPass_Main_Alpha = 10,
    eRenderPass_Main_AfterPostEffects = 11,
    eRenderPass_Main_AfterAntialiasing = 12,
    eRenderPass_Main_AfterSSLines = 13,
    eRenderPass_Downsampled = 14,
    eRenderPass_ShadowMap = 15,
    eRenderPass_ForceLinearDepth = 16,
    eRenderPass_Glow = 17,
    eRenderPass_Main_Lines = 18,
    eRenderPass_LinesCS_GBuffer = 19,
    // The size of a view's pass table; a pass with this id (or above) has no table entry.
    eRenderPass_None = 21,
};

// Program flags the graph itself adds to a view.
enum RenderViewProgramFlags : uint32_t {
    eRenderViewFlag_CameraClipPlanes = 0x4000,
    eRenderViewFlag_ShadowCascade = 0x8000,
};

// A callback run before or after a view or a pass: (view, argument, user data); the argument
// is the render thread's frame number.
using RenderCallback = void (*)(RenderSceneView* view, int32_t argument, void* userData);

// A list of callbacks on the frame heap, run in the order added.
class RenderCallbackList {
public:
    // Appends; false when the heap has no memory (nothing added).
    bool Add(LinearHeap& heap, RenderCallback callback, void* userData, bool keep);
    // Calls every callback in order with (view, argument, its user data) and removes each one
    // added with keep false. A callback may add to the list; what it adds runs in the same
    // call.
    void Run(RenderSceneView* view, int32_t argument);
    int32_t GetCount() const { return mCount; }

private:
    struct Node {
        Node* mpNext = nullptr;
        RenderCallback mpCallback = nullptr;
        void* mpUserData = nullptr;
        bool mbKeep = false;
    };
    Node* mpFirst = nullptr;
    Node* mpLast = nullptr;
    int32_t mCount = 0;
};

// The render-target ids a view or pass reads (besides its targets), on the frame heap.
class RenderInputList {
public:
    bool Add(LinearHeap& heap, int32_t id);
    int32_t GetCount() const { return mCount; }
    // Calls fn(id) for every input, oldest first.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (const Node* node = mpFirst; node != nullptr; node = node->mpNext) {
            fn(node->mId);
        }
    }

private:
    struct Node {
        Node* mpNext = nullptr;
        int32_t mId = -1;
    };
    Node* mpFirst = nullptr;
    Node* mpLast = nullptr;
    int32_t mCount = 0;
};

// What a view is for (RenderSceneViewDescription::mViewKind). Kinds 0 and 5 to 7 are a scene's
// camera views, which may get a light-assignment view; kinds 1 to 4 are shadow views, which
// alone do not make an object count as seen in a main view.
enum RenderViewKind : int32_t {
    // The scene's main view.
    eRenderViewKind_Main = 0,
    // A light's shadow view drawn through its own camera (a light face, a dynamic-caster or
    // cascade view), and the views under one that convert its map.
    eRenderViewKind_LightShadow = 1,
    // A point or spot light's shadow-map view; drawn, like a cascade view, with the cascade
    // programs.
    eRenderViewKind_ShadowMap = 2,
    // A key light's cascade shadow-map view ("Cascade ShadowMap ...").
    eRenderViewKind_CascadeShadowMap = 4,
    // The frame's debug view and render-texture views.
    eRenderViewKind_RenderTexture = 5,
    // A viewport's view.
    eRenderViewKind_Viewport = 6,
    // A further camera view kind; the engine makes none.
    eRenderViewKind_Camera = 7,
    // Light-assignment and global compute views.
    eRenderViewKind_Compute = 8,
};

struct RenderSceneViewDescription {
    // Null: the view gets a default camera of its own on the frame heap.
    Camera* mpCamera = nullptr;
    K4OcclusionView* mpCullingData = nullptr;
    // The view's rectangle on the target, in fractions of it (the whole target by default),
    // and its depth range.
    Vector2 mViewportScale{1.0f, 1.0f};
    Vector2 mViewportOffset{0.0f, 0.0f};
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
    // Pixels by which the viewport of every pass of the view is inset on each side.
    int32_t mBorder = 0;
    // A RenderViewKind.
    int32_t mViewKind = eRenderViewKind_Main;
    EffectParameterSet mParameters;
    // ORed into the view's program flags.
    uint32_t mProgramFlags = 0;
    Vector4 mClipPlanes[4];
    int32_t mClipPlaneCount = 0;
    // This and the last frame's sub-pixel camera offsets, for passes of a temporal
    // anti-aliasing type.
    Vector2 mJitter{0.0f, 0.0f};
    Vector2 mPreviousJitter{0.0f, 0.0f};
    // Carried unchanged for the view's creator; the graph does not read them. Shadow views
    // carry the light groups they draw and their instances per draw (one per cascade), which mesh
    // draws read.
    int32_t mOpaque[2] = {0, 1};
    int32_t mVisibilityBitCount = 0;
    // Copied by mesh draws into their render state.
    uint8_t mMeshRenderState = 1;
    // A disabled view is not drawn; its targets are still given back.
    bool mbEnabled = true;
    // Left, top, right margin, bottom margin in fractions of the pass size; all 0: the whole
    // pass.
    float mSubRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct RenderPassDescription {
    // The pass's rectangle in fractions of its size and depth range, used with mbOwnViewport.
    Vector2 mViewportScale{1.0f, 1.0f};
    Vector2 mViewportOffset{0.0f, 0.0f};
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
    // Pass ids (bits) that must all have work (A), or of which one must (B), for the pass to
    // run; 0 and 0 run it whenever it has work.
    uint32_t mPassMaskAll = 0;
    uint32_t mPassMaskAny = 0;
    int32_t mPassId = eRenderPass_None;
    // 0 G-buffer passes, 1 scene and main passes, 2 passes without an id.
    int32_t mPassClass = 2;
    RenderPassTargets mTargets;
    Color mClearColor{0.0f, 0.0f, 0.0f, 0.0f};
    float mClearDepth = 1.0f;
    int32_t mClearStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    uint32_t mMarker = 0;
    EffectParameterSet mParameters;
    // 6 to 9: temporal types, which take the view's jitter.
    int32_t mAntiAliasingType = 0;
    // 0: from the targets (or the device for the back buffer).
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    float mDepthBoundsMin = 0.0f;
    float mDepthBoundsMax = 1.0f;
    bool mbToBackBuffer = false;
    bool mbBeginMarker = false;
    // A binding that changed is cleared by the targets' flags' rules even without the pass's.
    bool mbClearOnTargetChange = true;
    // Clear with the values above rather than the targets' own.
    bool mbUseOwnClearValues = false;
    // With a scale above 0, the clears reach only this rectangle of the pass's size (fractions):
    // a slot of a target other slots share keeps the others.
    Vector2 mClearRegionScale{0.0f, 0.0f};
    Vector2 mClearRegionOffset{0.0f, 0.0f};
    // The viewport from the block above rather than the view's.
    bool mbOwnViewport = false;
    // An inactive pass never runs; its targets are still given back.
    bool mbActive = true;
    int32_t mMode = -1;
    // The hi-stencil option of the shadow passes (on, and its mode: 1 marking, 2 testing); carried
    // for the device, which tests the stencil as the draws' states say either way.
    bool mbHiStencil = false;
    int32_t mHiStencilMode = 0;

    static bool IsTemporalAntiAliasing(int32_t type) {
        return RenderConfig::IsTemporalAntiAliasingType(type);
    }
};

// A child of a view: a pass or a link to a sub-view.
struct RenderViewChild {
    enum Class : uint8_t { ePass = 0, eSubView = 1 };
    RenderViewChild* mpNext = nullptr;
    Class mClass = ePass;
};

// The link to a sub-view with its binding flags.
struct RenderSubViewLink : RenderViewChild {
    RenderSceneView* mpView = nullptr;
    // The sub-view opens a binding level when it first binds targets (push), closes it at
    // its end (pop), and unbinds the colour targets before the push (unbind).
    bool mbPush = false;
    bool mbPop = false;
    bool mbUnbind = false;
};

class RenderPass : public RenderViewChild {
public:
    RenderPass(RenderSceneView& view, const RenderPassDescription& description);

    // A copy of draw on the frame heap, pointing at this pass's parameters and linked in front
    // of its draws; null when the heap has no memory.
    RenderDraw* AddDraw(const RenderDraw& draw);
    // The same record made from draw with the four values the draws of one template differ in
    // given here instead, written straight into the heap record: what AddDraw does for a copy
    // of draw changed first, without that copy.
    RenderDraw* AddDraw(const RenderDraw& draw, const uint32_t renderState[3],
                        const EffectParameterSet& parameters, K4EffectCacheProgram* program,
                        uint64_t sortKey);
    // A default draw (the default render state, always visible) with parameters.
    RenderDraw* AddNewDraw(const EffectParameterSet& parameters);
    RenderDraw* AddDefaultDraw();
    RenderDispatch* AddDispatch(const RenderDispatch& dispatch);
    // A default dispatch (no program, one group each way, always visible) with parameters.
    RenderDispatch* AddNewDispatch(const EffectParameterSet& parameters);
    RenderDispatch* AddDefaultDispatch();
    // The pass reads id (or each target of set): its use count is raised in registry.
    bool AddInput(RenderTargetRegistry& registry, int32_t id);
    bool AddInputSet(RenderTargetRegistry& registry, const RenderPassTargets& set);
    bool AddPreCallback(RenderCallback callback, void* userData, bool keep);
    bool AddPostCallback(RenderCallback callback, void* userData, bool keep);
    // printf rules into 1024 bytes (longer text cut at 1023 characters, a failed format
    // empty), stored on the frame heap.
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));

    RenderSceneView& GetView() const { return *mpView; }
    const char* GetName() const { return mpName; }
    int32_t GetPassId() const { return mDescription.mPassId; }
    const RenderPassDescription& GetDescription() const { return mDescription; }
    const EffectParameterSet& GetParameters() const { return mParameters; }
    const RenderDrawList& GetDrawList() const { return mDrawList; }
    RenderCameraBlock* GetCameraBlock() const { return mpCameraBlock; }
    const RenderInputList& GetInputs() const { return mInputs; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    int32_t GetSampleLevel() const { return mSampleLevel; }
    const ViewportRecord& GetViewport() const { return mViewport; }
    bool HasWork() const { return mDrawList.mDrawCount > 0 || mDrawList.mDispatchCount > 0; }
    bool HasClear() const {
        return mDescription.mbClearColor || mDescription.mbClearDepth || mDescription.mbClearStencil;
    }
    // An inactive pass never runs; its targets are still given back.
    void SetActive(bool active) { mDescription.mbActive = active; }

private:
    friend class RenderSceneView;
    friend class RenderScene;
    friend class RenderGraphExecutor;

    RenderSceneView* mpView;
    RenderPass* mpNextInScene = nullptr;
    RenderPassDescription mDescription;
    const char* mpName = "Pass";
    EffectParameterSet mParameters;
    RenderDrawList mDrawList;
    RenderCameraBlock* mpCameraBlock = nullptr;
    RenderInputList mInputs;
    RenderCallbackList mPreCallbacks;
    RenderCallbackList mPostCallbacks;
    int32_t mSampleLevel = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    ViewportRecord mViewport;
    // Attaching raised its targets' use counts (a registry was given and the pass does not
    // draw to the back buffer); only then does running it lower them.
    bool mbTargetsCounted = false;
};

class RenderSceneView {
public:
    // heap: the frame heap every pass and record of the view comes from. scene: the render
    // scene the view draws (null for a view outside one). A description without a camera
    // gets a default camera on heap, destroyed when the heap is reset.
    RenderSceneView(LinearHeap& heap, const RenderSceneViewDescription& description,
                    RenderScene* scene = nullptr);

    // A new pass of the view (CreatePass, then AttachPass); null when the heap has no memory.
    // registry: where the pass's targets are described and counted (null: neither).
    RenderPass* AddPass(const RenderPassDescription& description, RenderTargetRegistry* registry = nullptr);
    // The same with the camera, parameters and render scene of source.
    RenderPass* AddPassFor(RenderSceneView& source, const RenderPassDescription& description,
                           RenderTargetRegistry* registry = nullptr);
    // A pass made for this view and not yet attached: named "Pass", sized (the description's
    // size when either side is above 0, else the device's for the back buffer, else its
    // targets'), its viewport set, its camera block found and its parameters the view's plus
    // the description's. Null when the heap has no memory.
    RenderPass* CreatePass(const RenderPassDescription& description, RenderTargetRegistry* registry);
    // Enters pass in the pass table under its id (below eRenderPass_None), raises its targets'
    // use counts (unless it draws to the back buffer) and appends it to the children.
    void AttachPass(RenderPass& pass, RenderTargetRegistry* registry);
    // Appends a link to child with the binding flags; false when the heap has no memory.
    bool PushSubView(bool push, bool pop, bool unbind, RenderSceneView& child);
    // A new view in the same render scene, linked as a sub-view; null when the heap ran out.
    RenderSceneView* PushNewSubView(bool push, bool pop, bool unbind,
                                    const RenderSceneViewDescription& description);
    // The same from this view's own description.
    RenderSceneView* PushCopySubView(bool push, bool pop, bool unbind);

    // The main pass set (MainPasses.cpp): passes 5 to 13 in id order, with the G-buffer pass,
    // its resolve view and the light-assignment view after the first when the description asks
    // for them. width, height: the passes' size unless they draw to the device back buffer.
    // False when the heap ran out (what was made stays).
    bool AddMainPasses(RenderTargetRegistry& registry, const MainPassesDescription& description,
                       int32_t width, int32_t height);
    // The same at the device's viewport size.
    bool AddMainPassesFullViewport(RenderTargetRegistry& registry, const MainPassesDescription& description);
    // The view's light-assignment view, made and pushed as the next child on the first call;
    // null for views of a kind other than 0, 5, 6 and 7, or when the heap ran out.
    RenderSceneView* EnsureLightAssignmentView(RenderTargetRegistry& registry, int32_t width, int32_t height);
    RenderSceneView* GetLightAssignmentView() const { return mpLightAssignmentView; }

    // The pass with id, or null.
    RenderPass* GetPass(int32_t passId) const;
    // The render scene's scene, or null.
    Scene* GetScene() const;
    // A copy of draw added to the pass with passId; null when the view has no such pass.
    RenderDraw* AddDraw(int32_t passId, const RenderDraw& draw);
    RenderDraw* AddDraw(int32_t passId, const RenderDraw& draw, const uint32_t renderState[3],
                        const EffectParameterSet& parameters, K4EffectCacheProgram* program,
                        uint64_t sortKey);
    RenderDraw* AddNewDraw(int32_t passId, const EffectParameterSet& parameters);
    RenderDraw* AddDefaultDraw(int32_t passId);
    // Dispatches on the view's compute pass (id 5); null without one.
    RenderDispatch* AddDispatch(const RenderDispatch& dispatch);
    RenderDispatch* AddNewDispatch(const EffectParameterSet& parameters);
    RenderDispatch* AddDefaultDispatch();
    // View-level reads, given back when the view ends.
    bool AddInput(RenderTargetRegistry& registry, int32_t id);
    bool AddInputSet(RenderTargetRegistry& registry, const RenderPassTargets& set);
    bool AddPreCallback(RenderCallback callback, void* userData, bool keep);
    bool AddPostCallback(RenderCallback callback, void* userData, bool keep);
    // Sets bit index of the visibility set (ignored beyond the bit count).
    void SetVisibilityBit(uint32_t index);
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetNameV(const char* format, va_list args);

    // The next view of the frame's top-level list and of the render scene's camera views.
    const RenderSceneView* GetNextView() const { return mpNextTop; }
    const RenderSceneView* GetNextCameraView() const { return mpNextCamera; }
    LinearHeap& GetHeap() const { return *mpHeap; }
    RenderScene* GetRenderScene() const { return mpRenderScene; }
    const char* GetName() const { return mpName; }
    const RenderSceneViewDescription& GetDescription() const { return mDescription; }
    int32_t GetKind() const { return mDescription.mViewKind; }
    Camera* GetCamera() const { return mDescription.mpCamera; }
    // Bit i: the view has pass i.
    uint32_t GetPassMask() const { return mPassMask; }
    uint32_t GetProgramFlags() const { return mProgramFlags; }
    const Matrix4& GetViewProjection() const { return mViewProjection; }
    // The view's parameters: the render scene's followed by the description's.
    const EffectParameterSet& GetParameters() const { return mParameters; }
    uint8_t GetMeshRenderState() const { return mDescription.mMeshRenderState; }
    // A disabled view is not drawn; its targets are still given back.
    void SetEnabled(bool enabled) { mDescription.mbEnabled = enabled; }
    bool IsEnabled() const { return mDescription.mbEnabled; }
    RenderVisibilitySet GetVisibilitySet() const { return {mpVisibilityWords, mVisibilityBitCount}; }
    const RenderViewChild* GetFirstChild() const { return mpFirstChild; }
    int32_t GetChildCount() const { return mChildCount; }
    const RenderInputList& GetInputs() const { return mInputs; }
    // Depth runs from far to near in this view; mesh draws copy it into their render state and
    // depth clears take 1 - value.
    bool IsInvertedDepth() const { return mbInvertedDepth; }
    void SetInvertedDepth(bool inverted) { mbInvertedDepth = inverted; }

private:
    friend class RenderFrame;
    friend class RenderGraphExecutor;

    void AppendChild(RenderViewChild* child);

    // Links in the frame's top-level list and the render scene's camera-view list.
    RenderSceneView* mpNextTop = nullptr;
    RenderSceneView* mpPrevTop = nullptr;
    RenderSceneView* mpNextCamera = nullptr;
    LinearHeap* mpHeap;
    RenderScene* mpRenderScene;
    const char* mpName = "View";
    RenderSceneViewDescription mDescription;
    Matrix4 mViewProjection;
    uint32_t mProgramFlags = 0;
    RenderViewChild* mpFirstChild = nullptr;
    RenderViewChild* mpLastChild = nullptr;
    int32_t mChildCount = 0;
    uint32_t mPassMask = 0;
    RenderPass* mPasses[eRenderPass_None] = {};
    RenderSceneView* mpLightAssignmentView = nullptr;
    uint32_t* mpVisibilityWords = nullptr;
    uint32_t mVisibilityBitCount = 0;
    RenderInputList mInputs;
    RenderCallbackList mPreCallbacks;
    RenderCallbackList mPostCallbacks;
    EffectParameterSet mParameters;
    // mParameters under the camera block's constants, made by the first pass that used
    // mpCombinedCameraBlock and shared by every later pass with the same block: passes of one
    // view mostly share a camera block, and the chain is never rebuilt for each. Both belong
    // to the frame heap; the view's own set does not change after construction.
    const RenderCameraBlock* mpCombinedCameraBlock = nullptr;
    EffectParameterSet mCameraParameters;
    bool mbInvertedDepth = false;
};
