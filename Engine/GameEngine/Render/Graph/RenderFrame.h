// RenderFrame and RenderScene: the root of one frame's render graph and the render scenes in
// it. The frame, built in its slot's heap by the render thread's frame factory, holds the
// ordered list of top-level views (each with its passes and sub-views, RenderSceneView.h) and
// the list of render scenes; a render scene holds what one drawn scene shares among its views:
// its flags, its parameter set, the camera parameter blocks of its passes and every pass made
// in it. The main thread records into the graph, finishes it (the frame's render-target table
// is built from the registry), and the render thread executes it: every top-level view in
// order, each view's children in order, binding each pass's targets when they change,
// clearing, running its draw list and giving targets back after their last reader.
//
// Invariants: a view is in the top-level list at most once; a view of kind 0, 5, 6 or 7 in
// the top-level list is also in its render scene's camera-view list, at the same end. A camera
// block is never appended twice for equal parameters (RenderScene::FindCameraBlock).
//
// Lifetime: everything lives on the frame slot's heap and is never freed one by one; Reset
// only unlinks. Threads: built and finished on the main thread, executed once on the render
// thread after the frame was handed over (RenderThread::SubmitFrame); nothing is locked.
#pragma once

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector4.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/FrameRenderTargetTable.h"

#include <cstdarg>
#include <cstdint>

class Camera;
class EffectParameterGroup;
class K4OcclusionFrame;
class RenderFrame;
class Scene;
struct BufferCamera;

// One camera setup of a render scene's passes: the view kind and camera, the jitters, the
// clip planes, the pass size and sample count and its viewport. The constants written from it
// (when the scene is finished) go into its parameter group.
class RenderCameraBlock {
public:
    RenderCameraBlock* mpNext = nullptr;
    int32_t mKind = 0;
    Camera* mpCamera = nullptr;
    Vector2 mJitter{0.0f, 0.0f};
    Vector2 mPreviousJitter{0.0f, 0.0f};
    Vector4 mClipPlanes[4];
    int32_t mClipPlaneCount = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mSampleCount = 1;
    ViewportRecord mViewport;
    uint8_t mFlag = 0;
    // The group holding the block's camera constants (BufferCamera), made with the block on a
    // frame that has a device frame context; every pass of the block shares it, and the scene's
    // Finish writes it. Null without a frame context or when memory ran out.
    EffectParameterGroup* mpParameterGroup = nullptr;
    // Where Finish writes the constants this frame; null with the group.
    BufferCamera* mpConstants = nullptr;

    // Whether a block made from these values would be this one: every field equal, and both
    // jitters within a squared distance of 1e-6.
    bool Matches(const RenderCameraBlock& other) const;
};

// What a scene's render scene is made from.
struct RenderSceneDescription {
    Scene* mpScene = nullptr;
    int32_t mQualityLevel = 0;
    int32_t mShadowMapSize = 0;
    int32_t mShadowMode = 0;
    bool mbDeferred = false;
    bool mbReflection = false;
    bool mbCameraCut = false;
};

class RenderScene {
public:
    RenderScene(RenderFrame& frame, const RenderSceneDescription& description);

    // printf rules into 1024 bytes (cut at 1023 characters, a failed format empty), stored on
    // the frame heap. "Scene" until named.
    void SetName(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The block equal to the given one (see RenderCameraBlock::Matches), else a copy of it
    // appended to the list, with its camera-constant group when the frame has a device frame
    // context (the constants start as the defaults); null when the heap ran out.
    RenderCameraBlock* FindCameraBlock(const RenderCameraBlock& wanted);
    // Main thread, once the frame is recorded: writes every camera block's constants from its
    // camera (the view and projection, mirrored when the block's flag byte is set, position,
    // planes, fields of view, exposure, inverted depth), its jitters, clip planes, pass size,
    // sample count and viewport; the post-effects flag when the scene's "After Effects Enabled"
    // is on and the block's kind is 0 (SetViewCameraFromBlock). A block without a camera keeps
    // the default camera (identity matrices).
    void Finish();
    // Whether the scene's "After Effects Enabled" is on (false without a scene or the key).
    bool ArePostEffectsEnabled() const;
    // The scene's constant block ("BufferScene", SceneConstants::kWords words) written for this
    // frame when the render scene was made, bound for every view of it; null for the scene-less
    // render scene, without a device frame context or when the frame's memory ran out (its draws
    // then read the default block). A draw that overrides scene values copies it.
    const uint32_t* GetSceneConstants() const { return mpSceneConstants; }
    // A new view of this render scene, linked nowhere yet; null when the heap ran out.
    RenderSceneView* CreateView(const RenderSceneViewDescription& description);

    RenderFrame& GetFrame() const { return *mpFrame; }
    LinearHeap& GetHeap() const;
    const char* GetName() const { return mpName; }
    Scene* GetScene() const { return mDescription.mpScene; }
    const RenderSceneDescription& GetDescription() const { return mDescription; }
    uint32_t GetProgramFlags() const { return mProgramFlags; }
    void AddProgramFlags(uint32_t flags) { mProgramFlags |= flags; }
    EffectParameterSet& GetParameters() { return mParameters; }
    const EffectParameterSet& GetParameters() const { return mParameters; }
    int32_t GetCameraBlockCount() const { return mCameraBlockCount; }
    const RenderCameraBlock* GetFirstCameraBlock() const { return mpFirstBlock; }
    int32_t GetPassCount() const { return mPassCount; }
    int32_t GetCameraViewCount() const { return mCameraViewCount; }
    const RenderSceneView* GetFirstCameraView() const { return mpFirstCameraView; }

private:
    friend class RenderFrame;
    friend class RenderSceneView;

    void AddPass(RenderPass& pass);
    // Fills the scene's constant source from its settings, its active camera, the render
    // preferences and the description, writes the block into a group of its own and adds that
    // group to the scene's parameters.
    void WriteSceneBlock();

    RenderScene* mpNext = nullptr;
    RenderFrame* mpFrame;
    const char* mpName = "Scene";
    RenderSceneDescription mDescription;
    uint32_t mProgramFlags = 0;
    EffectParameterSet mParameters;
    RenderCameraBlock* mpFirstBlock = nullptr;
    RenderCameraBlock* mpLastBlock = nullptr;
    int32_t mCameraBlockCount = 0;
    RenderSceneView* mpFirstCameraView = nullptr;
    RenderSceneView* mpLastCameraView = nullptr;
    int32_t mCameraViewCount = 0;
    RenderPass* mpFirstPass = nullptr;
    RenderPass* mpLastPass = nullptr;
    int32_t mPassCount = 0;
    uint32_t* mpSceneConstants = nullptr;
};

struct SceneConstantSource;
// The scene constants of scene for a render scene made from description: fog (when on), the
// colour overlay (when on), the shadow colour and shadow settings, the active camera's position,
// the levels of the render preferences, graphic black, wind, the temporal weight (1 on a camera
// cut or after a frame slower than the preferences' limit), noise, the scene's times, paper white
// and the colour-lookup intensity. With a lighting version the fog, shadow and overlay colours
// are made linear (their red, green and blue raised to the power 2.2).
void FillSceneConstantSource(SceneConstantSource& out, Scene& scene,
                             const RenderSceneDescription& description);

class RenderFrame : public RenderFrameBase {
public:
    RenderFrame(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context);
    ~RenderFrame() override;

    // The render thread's frame factory (RenderThread::Hooks::mpCreateRenderFrame): a frame in
    // heap, wrapped so that its destructor runs when the slot is reset.
    static RenderFrameBase* Create(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context);

    // Makes the frame's culling context on its heap.
    void Begin() override;
    // The culling context the frame's occlusion views are made on; null before Begin or when
    // the heap ran out.
    K4OcclusionFrame* GetCullingFrame() const { return mpCullingFrame; }

    // A render scene for a scene, appended to the scene list; null when the heap ran out.
    RenderScene* AddSceneRenderScene(const RenderSceneDescription& description);
    // A render scene without a scene (frame parameters only), appended.
    RenderScene* AddEmptyRenderScene();

    // A new view of scene appended (or prepended) to the top-level list; null when the heap
    // ran out.
    RenderSceneView* AppendView(RenderScene& scene, const RenderSceneViewDescription& description);
    RenderSceneView* PrependView(RenderScene& scene, const RenderSceneViewDescription& description);
    // Links a view made by RenderScene::CreateView; false for one already in the list.
    bool AppendExistingView(RenderSceneView& view);
    bool PrependExistingView(RenderSceneView& view);

    // Main thread, once every view and pass is recorded: finishes every render scene (their
    // camera constants) and builds the render-target table from registry with the back
    // buffers' clear colour and the HDR colour scale. False when the heap ran out (the frame
    // then draws nothing).
    bool Finish(const RenderTargetRegistry& registry, const Color& backgroundColor, float hdrColorScale);
    // Unlinks every render scene and top-level view; the heap is rewound by its owner.
    void Reset();

    // Render thread: runs every top-level view and its children on the device. True when a
    // pass drew to the device back buffer.
    bool Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) override;

    int32_t GetTopLevelViewCount() const { return mViewCount; }
    const RenderSceneView* GetFirstView() const { return mpFirstView; }
    int32_t GetRenderSceneCount() const { return mSceneCount; }
    const RenderScene* GetFirstRenderScene() const { return mpFirstScene; }
    uint32_t GetBaseProgramFlags() const { return mBaseProgramFlags; }
    const EffectParameterSet& GetFrameParameters() const { return mFrameParameters; }
    FrameRenderTargetTable& GetRenderTargetTable() { return mTargetTable; }
    // The dynamic draw data the render utility's drawing and the meshes' generated lines took
    // for this frame; its records go
    // back to the pool when the frame is destroyed (its slot reset, after it was drawn).
    DynamicDrawList& GetUtilityDrawList() { return mUtilityDraws; }
    bool IsFinished() const { return mbFinished; }

private:
    friend class RenderGraphExecutor;

    bool LinkView(RenderSceneView& view, bool front);
    RenderScene* AppendScene(const RenderSceneDescription& description);

    uint32_t mBaseProgramFlags = 0;
    K4OcclusionFrame* mpCullingFrame = nullptr;
    FrameRenderTargetTable mTargetTable;
    DynamicDrawList mUtilityDraws;
    EffectParameterSet mFrameParameters;
    RenderSceneView* mpFirstView = nullptr;
    RenderSceneView* mpLastView = nullptr;
    int32_t mViewCount = 0;
    RenderScene* mpFirstScene = nullptr;
    RenderScene* mpLastScene = nullptr;
    int32_t mSceneCount = 0;
    bool mbFinished = false;
};
