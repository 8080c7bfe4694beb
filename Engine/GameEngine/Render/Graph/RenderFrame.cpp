/*
 * Builds one frame's graph of render scenes, views, passes and camera blocks, all allocated from
 * the frame's linear heap and chained through pointers inside the nodes. A scene added for a game
 * scene writes its scene constants at once, while camera blocks are shared between equal requests
 * and get their real values only in Finish. Views enter the frame's doubly linked top list through
 * LinkView, which also chains camera views per scene. RenderFrame::Finish must therefore come
 * after the scenes, views and blocks are in place: it fills the camera constants, then builds the
 * target table. Reset unhooks the lists without freeing nodes.
 */
#include "GameEngine/Render/Graph/RenderFrame.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Symbol.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Render/ViewCameraSetup.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderHeapFormat.h"
#include "Render/Lighting/Shadows/SceneConstants.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace {

// Scenes and camera blocks are placed in heap memory and dropped with it, with no destructor run,
// so a member that needs destruction must not be added to either type.
static_assert(std::is_trivially_destructible_v<RenderScene>);
static_assert(std::is_trivially_destructible_v<RenderCameraBlock>);

bool IsCameraViewKind(int32_t kind) {
    return kind == eRenderViewKind_Main || kind == eRenderViewKind_RenderTexture ||
           kind == eRenderViewKind_Viewport || kind == eRenderViewKind_Camera;
}

// Compares the squared distance with 1e-6, which means 0.001 apart at most. Offsets differing by
// 0.0005 on both axes give 5e-7 and count as equal; 0.001 on both gives 2e-6 and does not.
bool JitterClose(const Vector2& a, const Vector2& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy <= 1e-6f;
}

bool SameVector(const Vector4& a, const Vector4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

// --- Camera blocks ---

bool RenderCameraBlock::Matches(const RenderCameraBlock& other) const {
    // Sizes, viewport and camera are compared exactly; only the jitters below have a tolerance. A
    // field added to the block that affects its constants has to be compared here too, or two
    // different cameras would share one block.
    if (mKind != other.mKind || mWidth != other.mWidth || mHeight != other.mHeight ||
        mSampleCount != other.mSampleCount || mViewport.mX != other.mViewport.mX ||
        mViewport.mY != other.mViewport.mY || mViewport.mWidth != other.mViewport.mWidth ||
        mViewport.mHeight != other.mViewport.mHeight || mClipPlaneCount != other.mClipPlaneCount ||
        mFlag != other.mFlag || mViewport.mMinDepth != other.mViewport.mMinDepth ||
        mViewport.mMaxDepth != other.mViewport.mMaxDepth || mpCamera != other.mpCamera) {
        return false;
    }
    // Only the planes in use count, four at most, so leftover values in the unused entries do not
    // keep two blocks apart.
    for (int32_t i = 0; i < mClipPlaneCount && i < 4; ++i) {
        if (!SameVector(mClipPlanes[i], other.mClipPlanes[i])) {
            return false;
        }
    }
    return JitterClose(mJitter, other.mJitter) && JitterClose(mPreviousJitter, other.mPreviousJitter);
}

// --- Render scenes ---

RenderScene::RenderScene(RenderFrame& frame, const RenderSceneDescription& description)
    : mpFrame(&frame), mDescription(description), mProgramFlags(frame.GetBaseProgramFlags()),
      mParameters(frame.GetFrameParameters()) {}

LinearHeap& RenderScene::GetHeap() const {
    return mpFrame->GetHeap();
}

// The text is formatted into the frame's heap and lives as long as that memory. When formatting
// yields nothing, the scene keeps its former name.
void RenderScene::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* name = RenderHeapFormatV(GetHeap(), format, args);
    va_end(args);
    if (name != nullptr) {
        mpName = name;
    }
}

// Returns the first block that matches the wanted one, or appends a new one. As jitters match
// within a tolerance, the block returned can differ slightly from the request and keeps the values
// it was made with. Null means that the heap gave no memory.
RenderCameraBlock* RenderScene::FindCameraBlock(const RenderCameraBlock& wanted) {
    for (RenderCameraBlock* block = mpFirstBlock; block != nullptr; block = block->mpNext) {
        if (block->Matches(wanted)) {
            return block;
        }
    }
    void* memory = GetHeap().Alloc(sizeof(RenderCameraBlock), alignof(RenderCameraBlock));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = new (memory) RenderCameraBlock(wanted);
    // The copy also took over the request's link and pointers, which do not belong to the new
    // block, so they are cleared before it joins the list.
    block->mpNext = nullptr;
    block->mpParameterGroup = nullptr;
    block->mpConstants = nullptr;
    // Without a frame context the block is still listed and can be found, but has no constants;
    // Finish skips it.
    if (GFXFrameContext* context = mpFrame->GetFrameContext()) {
        EffectParameterMask mask;
        mask.Set(eEffectParameter_BufferCamera);
        EffectParameterSet holder;
        void* pointers[kEffectParameterConstantBufferCount] = {};
        block->mpParameterGroup = holder.AddGroupForMask(*context, pointers, mask);
        block->mpConstants = static_cast<BufferCamera*>(pointers[eEffectParameter_BufferCamera]);
        if (block->mpConstants != nullptr) {
            // Default values stand in until Finish writes the real ones from the camera.
            FillCameraConstantsDefaults(*block->mpConstants);
        } else {
            // A group without constants behind it is not kept, so users of the block never see a
            // group whose values were not written.
            block->mpParameterGroup = nullptr;
        }
    }
    (mpLastBlock != nullptr ? mpLastBlock->mpNext : mpFirstBlock) = block;
    // The statement above hooks the block behind the last one, or makes it the first of an empty
    // list; the tail moves only after that.
    mpLastBlock = block;
    ++mCameraBlockCount;
    return block;
}

// Each step of the chain from scene to agent to properties to key may be missing, and any gap
// counts as switched off.
bool RenderScene::ArePostEffectsEnabled() const {
    Scene* scene = mDescription.mpScene;
    Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    const bool* value =
        props != nullptr ? props->GetKeyValue<bool>(Symbol("After Effects Enabled"), true) : nullptr;
    return value != nullptr && *value;
}

void RenderScene::Finish() {
    // The scene's switch for its post effects, read once for every block.
    const bool postEffects = ArePostEffectsEnabled();
    // Runs after the blocks have been collected, so the constants reflect the camera as it stands
    // at the end of the frame's building, not when the block was requested.
    for (RenderCameraBlock* block = mpFirstBlock; block != nullptr; block = block->mpNext) {
        if (block->mpConstants == nullptr) {
            continue;
        }
        ViewCameraDesc desc;
        SetViewCameraFromBlock(desc, *block, block->mpCamera, postEffects);
        FillCameraConstants(*block->mpConstants, desc);
    }
}

// Gives the scene its own constant buffer on top of the frame's parameters. The values are those
// of the moment of the call; later changes to the scene's settings do not reach the buffer by
// themselves.
void RenderScene::WriteSceneBlock() {
    GFXFrameContext* context = mpFrame->GetFrameContext();
    Scene* scene = mDescription.mpScene;
    if (context == nullptr || scene == nullptr) {
        return;
    }
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferScene);
    void* pointers[kEffectParameterConstantBufferCount] = {};
    // The group goes into a copy that replaces mParameters only at the end. An early return thus
    // leaves the scene with the frame's parameters, not with a half-made set.
    EffectParameterSet withBlock = mParameters;
    if (withBlock.AddGroupForMask(*context, pointers, mask) == nullptr ||
        pointers[eEffectParameter_BufferScene] == nullptr) {
        return;
    }
    SceneConstantSource source;
    FillSceneConstantSource(source, *scene, mDescription);
    mpSceneConstants = static_cast<uint32_t*>(pointers[eEffectParameter_BufferScene]);
    WriteSceneConstants(mpSceneConstants, source);
    mParameters = withBlock;
}

namespace {

// Raises a colour channel to the power 2.2 when lighting works in linear space: 0.5 becomes about
// 0.218, while 0 and 1 stay the same. Alpha values are not passed through it.
float LinearChannel(float value, bool linear) {
    return linear ? std::pow(value, 2.2f) : value;
}

} // namespace

void FillSceneConstantSource(SceneConstantSource& out, Scene& scene,
                             const RenderSceneDescription& description) {
    const SceneRenderSettings& settings = scene.GetRenderSettings();
    const bool linear = RenderConfig::HasLightingVersion();
    // Resetting first matters because fog, colour plane and camera position are written only under
    // a condition; when that fails, they keep the defaults of SceneConstantSource and nothing from
    // an earlier use of the object.
    out = SceneConstantSource();
    if (settings.mbFogEnabled) {
        const Color& fog = settings.mFogColor;
        // The two fog opacities multiply, so 0.5 and 0.5 give 0.25.
        out.mFogColor = Color(LinearChannel(fog.r, linear), LinearChannel(fog.g, linear),
                              LinearChannel(fog.b, linear), fog.a * settings.mFogAlpha);
        out.mFogStart = settings.mFogNearPlane;
        out.mFogEnd = settings.mFogFarPlane;
    }
    if (scene.IsColorEnabled()) {
        const Color tint = scene.GetColorTint();
        out.mColorPlaneColor = Color(LinearChannel(tint.r, linear), LinearChannel(tint.g, linear),
                                     LinearChannel(tint.b, linear), scene.GetColorOpacity());
    }
    const Color& shadow = scene.GetShadowColor();
    out.mShadowColor[0] = LinearChannel(shadow.r, linear);
    out.mShadowColor[1] = LinearChannel(shadow.g, linear);
    out.mShadowColor[2] = LinearChannel(shadow.b, linear);
    if (Camera* camera = scene.GetActiveCamera()) {
        const Matrix4& world = camera->GetWorldMatrix();
        // The translation sits in the fourth row of the world matrix.
        out.mCameraPosition = Vector3(world(3, 0), world(3, 1), world(3, 2));
    }
    out.mMomentBiasX = settings.mLightEnvShadowMomentBias;
    out.mMomentBiasY = settings.mLightEnvShadowDepthBias;
    out.mMomentBiasZFactor = settings.mLightEnvShadowPositionOffsetBias;
    out.mLightBleedReduction = settings.mLightEnvShadowLightBleedReduction;
    out.mShadowTraceDistance = settings.mLightShadowTraceMaxDistance;
    // Clamping at zero comes before the cast, as a negative number such as -1 would turn into
    // 4294967295 when made unsigned.
    out.mShadowAtlasResolution = static_cast<uint32_t>(std::max(description.mShadowMapSize, 0));
    // The shadow mode's number is used directly as the cascade count.
    out.mCascadeCount = static_cast<uint32_t>(std::max(description.mShadowMode, 0));
    out.mbHDR = description.mbDeferred;
    out.mNPRLineFalloff = settings.mNPRLinesFalloff;
    out.mNPRLineBias = settings.mNPRLinesBias;
    out.mNPRLineAlphaFalloff = settings.mNPRLinesAlphaFalloff;
    out.mNPRLineAlphaBias = settings.mNPRLinesAlphaBias;
    out.mLevelWhite = RenderPreferences::GetLevelWhite();
    out.mLevelBlack = RenderPreferences::GetLevelBlack();
    out.mLevelIntensity = RenderPreferences::GetIntensity();
    out.mGraphicBlackAlpha = settings.mGraphicBlackAlpha;
    out.mGraphicBlackThreshold = settings.mGraphicBlackThreshold;
    out.mGraphicBlackSoftness = settings.mGraphicBlackSoftness;
    out.mGraphicBlackNear = settings.mGraphicBlackNear;
    out.mGraphicBlackFar = settings.mGraphicBlackFar;
    out.mWindDirection = settings.mWindDirection;
    out.mWindSpeed = settings.mWindSpeed;
    out.mWindIdleStrength = settings.mWindIdleStrength;
    out.mWindIdleSpatialFrequency = settings.mWindIdleSpatialFrequency;
    out.mWindGustSpeed = settings.mWindGustSpeed;
    out.mWindGustStrength = settings.mWindGustStrength;
    out.mWindGustSpatialFrequency = settings.mWindGustSpatialFrequency;
    out.mWindGustIdleStrengthMultiplier = settings.mWindGustIdleStrengthMultiplier;
    out.mWindGustSeparationExponent = settings.mWindGustSeparationExponent;
    // The history is dropped on a cut and after a frame too slow for it to match.
    out.mTAAWeight =
        description.mbCameraCut || GameEngine::GetRawFrameTime() >= RenderPreferences::GetTAAMaxFrameTime()
            ? 1.0f
            : settings.mTAAWeight;
    out.mNoiseScale = settings.mNoiseScale;
    out.mSceneTime = scene.GetTime();
    out.mPreviousSceneTime = scene.GetPreviousTime();
    out.mPaperWhiteNits = settings.mPaperWhiteNits;
    out.mColorLUTIntensity = settings.mColorLookupIntensity;
}

// Only allocates and constructs the view; it is in no list until LinkView takes it. Null means
// that the heap gave no memory.
RenderSceneView* RenderScene::CreateView(const RenderSceneViewDescription& description) {
    LinearHeap& heap = GetHeap();
    void* memory = heap.Alloc(sizeof(RenderSceneView), alignof(RenderSceneView));
    return memory != nullptr ? new (memory) RenderSceneView(heap, description, this) : nullptr;
}

// Keeps the scene's passes in the order they were added. A pass may be added only once: clearing
// its link would cut off the passes behind it, and adding the last one again would link it to
// itself.
void RenderScene::AddPass(RenderPass& pass) {
    pass.mpNextInScene = nullptr;
    (mpLastPass != nullptr ? mpLastPass->mpNextInScene : mpFirstPass) = &pass;
    mpLastPass = &pass;
    ++mPassCount;
}

// --- Frames ---

RenderFrame::RenderFrame(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context)
    : RenderFrameBase(heap, frameNumber, context) {}

// The nodes are the heap's, and the heap is being reset; only the counted targets of a frame
// dropped without executing are let go here (an executed frame let go of them already).
RenderFrame::~RenderFrame() {
    mTargetTable.LowerCounters();
}

void RenderFrame::Begin() {
    // The views' results are stamped with the game time of the frame.
    mpCullingFrame = K4OcclusionFrame::Create(GetHeap(), GameEngine::GetTotalGameTime());
}

RenderFrameBase* RenderFrame::Create(LinearHeap& heap, int32_t frameNumber, GFXFrameContext* context) {
    return heap.NewObject<RenderFrame>(heap, frameNumber, context);
}

// Scenes stay in the order of their creation, which is also the order in which Finish visits them.
// The scene starts with the frame's parameters and no scene constants.
RenderScene* RenderFrame::AppendScene(const RenderSceneDescription& description) {
    void* memory = GetHeap().Alloc(sizeof(RenderScene), alignof(RenderScene));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* scene = new (memory) RenderScene(*this, description);
    (mpLastScene != nullptr ? mpLastScene->mpNext : mpFirstScene) = scene;
    mpLastScene = scene;
    ++mSceneCount;
    return scene;
}

RenderScene* RenderFrame::AddSceneRenderScene(const RenderSceneDescription& description) {
    RenderScene* scene = AppendScene(description);
    if (scene != nullptr) {
        // The scene is returned even if its constants could not be made; it then goes on with the
        // frame's parameters alone.
        scene->WriteSceneBlock();
    }
    return scene;
}

RenderScene* RenderFrame::AddEmptyRenderScene() {
    // No scene block is written here, so the scene's parameters remain those of the frame.
    return AppendScene(RenderSceneDescription());
}

// Puts a view at either end of the top list and, if it is a camera view with a render scene, at
// the same end of that scene's camera list, so both lists agree on the order. Prepending A and
// then B gives B, A. False means that the view was already linked, and nothing has changed.
bool RenderFrame::LinkView(RenderSceneView& view, bool front) {
    // A view alone in the list has no neighbours, so its two links cannot tell that it is linked;
    // the comparison with the first view covers that case.
    if (view.mpPrevTop != nullptr || view.mpNextTop != nullptr || mpFirstView == &view) {
        return false;
    }
    if (front) {
        view.mpNextTop = mpFirstView;
        (mpFirstView != nullptr ? mpFirstView->mpPrevTop : mpLastView) = &view;
        mpFirstView = &view;
    } else {
        view.mpPrevTop = mpLastView;
        (mpLastView != nullptr ? mpLastView->mpNextTop : mpFirstView) = &view;
        mpLastView = &view;
    }
    ++mViewCount;
    RenderScene* scene = view.mpRenderScene;
    if (scene != nullptr && IsCameraViewKind(view.GetKind())) {
        if (front) {
            view.mpNextCamera = scene->mpFirstCameraView;
            scene->mpFirstCameraView = &view;
            // The camera list is chained forward only; its tail has to be set when the first view
            // goes in at the front, or a later append would overwrite the head.
            if (scene->mpLastCameraView == nullptr) {
                scene->mpLastCameraView = &view;
            }
        } else {
            view.mpNextCamera = nullptr;
            (scene->mpLastCameraView != nullptr ? scene->mpLastCameraView->mpNextCamera
                                                : scene->mpFirstCameraView) = &view;
            scene->mpLastCameraView = &view;
        }
        ++scene->mCameraViewCount;
    }
    return true;
}

RenderSceneView* RenderFrame::AppendView(RenderScene& scene, const RenderSceneViewDescription& description) {
    RenderSceneView* view = scene.CreateView(description);
    if (view != nullptr) {
        LinkView(*view, false);
    }
    return view;
}

RenderSceneView* RenderFrame::PrependView(RenderScene& scene, const RenderSceneViewDescription& description) {
    RenderSceneView* view = scene.CreateView(description);
    if (view != nullptr) {
        LinkView(*view, true);
    }
    return view;
}

// Takes a view that was created without being linked; false if it is in the list already.
bool RenderFrame::AppendExistingView(RenderSceneView& view) {
    return LinkView(view, false);
}

bool RenderFrame::PrependExistingView(RenderSceneView& view) {
    return LinkView(view, true);
}

bool RenderFrame::Finish(const RenderTargetRegistry& registry, const Color& backgroundColor,
                         float hdrColorScale) {
    // Camera constants are filled for every scene first, and they stay filled even if building the
    // target table then fails. The result of that build alone decides whether the frame counts as
    // finished.
    for (RenderScene* scene = mpFirstScene; scene != nullptr; scene = scene->mpNext) {
        scene->Finish();
    }
    mbFinished = mTargetTable.Build(GetHeap(), registry, backgroundColor, hdrColorScale);
    return mbFinished;
}

void RenderFrame::Reset() {
    for (RenderScene* scene = mpFirstScene; scene != nullptr;) {
        // The successor is read before the link is cleared, since the walk could not go on
        // otherwise.
        RenderScene* next = scene->mpNext;
        scene->mpNext = nullptr;
        scene->mpFirstBlock = scene->mpLastBlock = nullptr;
        scene->mpFirstPass = scene->mpLastPass = nullptr;
        scene->mpFirstCameraView = scene->mpLastCameraView = nullptr;
        scene->mCameraBlockCount = scene->mPassCount = scene->mCameraViewCount = 0;
        scene = next;
    }
    // Clearing both neighbour links and the first-view pointer is what lets LinkView accept these
    // views again. Only views in the top list are visited.
    for (RenderSceneView* view = mpFirstView; view != nullptr;) {
        RenderSceneView* next = view->mpNextTop;
        view->mpNextTop = view->mpPrevTop = view->mpNextCamera = nullptr;
        view = next;
    }
    mpFirstScene = mpLastScene = nullptr;
    mpFirstView = mpLastView = nullptr;
    mSceneCount = mViewCount = 0;
    mbFinished = false;
}
