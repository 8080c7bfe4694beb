/*
 * Builds the views and passes of a frame on that frame's heap and links them for later execution.
 * The view constructor settles the camera, program flags, visibility bits and base parameters;
 * CreatePass reads those to size a pass, find its camera block and layer its parameters, and
 * AttachPass then enters the pass in the view's table and child list. The view's draw and dispatch
 * methods look a pass up in that table and forward to it, so they reach a pass only after it has
 * been attached. Children, callbacks and inputs are appended through a tail pointer and keep their
 * order of addition. A record that finds no heap memory is not linked, and its caller gets null or
 * false.
 */
#include "GameEngine/Render/Graph/RenderSceneView.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/ViewCameraSetup.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderHeapFormat.h"
#include "Render/Frame/RenderTargetRegistry.h"

#include <new>
#include <type_traits>

namespace {

// Records are placed on the frame heap without destructor records: the heap's reset ends them.
static_assert(std::is_trivially_destructible_v<RenderDraw>);
static_assert(std::is_trivially_destructible_v<RenderDispatch>);
static_assert(std::is_trivially_destructible_v<RenderPass>);
static_assert(std::is_trivially_destructible_v<RenderSceneView>);
static_assert(std::is_trivially_destructible_v<RenderSubViewLink>);

// The constructor runs only when the heap gave memory. Without arguments T() applies the member
// initialisers, which is why list nodes start with a null mpNext that the Add methods never set
// themselves.
template <class T, class... Args>
T* PlaceOnFrameHeap(LinearHeap& heap, Args&&... args) {
    void* memory = heap.Alloc(sizeof(T), alignof(T));
    return memory != nullptr ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

// The draw every default draw starts from: the global default render state, always visible.
RenderDraw DefaultDraw() {
    RenderDraw draw;
    draw.mVisibilityIndex = RenderDraw::kAlwaysVisible;
    draw.mHighestIndex = 0xFFFF;
    return draw;
}

} // namespace

// --- Callback and input lists ---

bool RenderCallbackList::Add(LinearHeap& heap, RenderCallback callback, void* userData, bool keep) {
    Node* node = PlaceOnFrameHeap<Node>(heap);
    if (node == nullptr) {
        return false;
    }
    node->mpCallback = callback;
    node->mpUserData = userData;
    node->mbKeep = keep;
    (mpLast != nullptr ? mpLast->mpNext : mpFirst) = node;
    mpLast = node;
    ++mCount;
    return true;
}

// Unlinks while walking: previous trails behind as the last kept node, or null while none has been
// kept. With A (not kept), B (kept) and C (not kept), removing A moves mpFirst to B, and removing
// C ends the list at B, so the count goes from 3 to 1.
void RenderCallbackList::Run(RenderSceneView* view, int32_t argument) {
    Node* previous = nullptr;
    Node* node = mpFirst;
    while (node != nullptr) {
        // A null callback is passed over here but still removed below unless its node is kept.
        if (node->mpCallback != nullptr) {
            node->mpCallback(view, argument, node->mpUserData);
        }
        // Read after the call: a callback may have appended behind this node.
        Node* next = node->mpNext;
        if (!node->mbKeep) {
            (previous != nullptr ? previous->mpNext : mpFirst) = next;
            // If the callback appended something, mpLast is already the newer node and must stay.
            // Removing the only node leaves both mpFirst and mpLast null, the state in which Add
            // starts a fresh list.
            if (mpLast == node) {
                mpLast = previous;
            }
            --mCount;
        } else {
            previous = node;
        }
        node = next;
    }
}

// There is no search for an id already present: the same id added twice makes two nodes, matching
// the two uses that AddInput then counts.
bool RenderInputList::Add(LinearHeap& heap, int32_t id) {
    Node* node = PlaceOnFrameHeap<Node>(heap);
    if (node == nullptr) {
        return false;
    }
    node->mId = id;
    (mpLast != nullptr ? mpLast->mpNext : mpFirst) = node;
    mpLast = node;
    ++mCount;
    return true;
}

// --- Passes ---

RenderPass::RenderPass(RenderSceneView& view, const RenderPassDescription& description)
    : mpView(&view), mDescription(description), mParameters(description.mParameters) {
    // mClass belongs to the base struct, so it is set in the body and not in the initialiser list.
    // The parameters initialised above are provisional, as CreatePass replaces them with the
    // layered set.
    mClass = ePass;
}

RenderDraw* RenderPass::AddDraw(const RenderDraw& draw) {
    return AddDraw(draw, draw.mRenderState, draw.mParameters, draw.mpProgram, draw.mSortKey);
}

RenderDraw* RenderPass::AddDraw(const RenderDraw& draw, const uint32_t renderState[3],
                                const EffectParameterSet& parameters, K4EffectCacheProgram* program,
                                uint64_t sortKey) {
    // The copy carries over every field of draw; the four given values and the shared parameter
    // pointer are then overwritten, and only the finished record is pushed.
    RenderDraw* copy = PlaceOnFrameHeap<RenderDraw>(mpView->GetHeap(), draw);
    if (copy == nullptr) {
        return nullptr;
    }
    // The record is fresh memory: none of the given values can lie in it.
    copy->mRenderState[0] = renderState[0];
    copy->mRenderState[1] = renderState[1];
    copy->mRenderState[2] = renderState[2];
    copy->mParameters = parameters;
    copy->mpProgram = program;
    copy->mSortKey = sortKey;
    // This is the address of the pass's set and not a copy, so draws added earlier also see a
    // later change to it. The pass must therefore stay where it was placed.
    copy->mpSharedParameters = &mParameters;
    mDrawList.PushDraw(copy, mpView->GetHeap());
    return copy;
}

RenderDraw* RenderPass::AddNewDraw(const EffectParameterSet& parameters) {
    RenderDraw draw = DefaultDraw();
    draw.mParameters = parameters;
    return AddDraw(draw);
}

RenderDraw* RenderPass::AddDefaultDraw() {
    return AddDraw(DefaultDraw());
}

RenderDispatch* RenderPass::AddDispatch(const RenderDispatch& dispatch) {
    RenderDispatch* copy = PlaceOnFrameHeap<RenderDispatch>(mpView->GetHeap(), dispatch);
    if (copy != nullptr) {
        // Overwrites whatever pointer the source held, so a dispatch taken from another pass
        // refers to this pass's parameters.
        copy->mpSharedParameters = &mParameters;
        mDrawList.PushDispatch(copy, mpView->GetHeap());
    }
    return copy;
}

RenderDispatch* RenderPass::AddNewDispatch(const EffectParameterSet& parameters) {
    RenderDispatch dispatch;
    dispatch.mParameters = parameters;
    return AddDispatch(dispatch);
}

RenderDispatch* RenderPass::AddDefaultDispatch() {
    return AddDispatch(RenderDispatch());
}

bool RenderPass::AddInput(RenderTargetRegistry& registry, int32_t id) {
    // The node comes first and the count second: if the heap is full, no use is raised that no
    // listed input would account for.
    if (!mInputs.Add(mpView->GetHeap(), id)) {
        return false;
    }
    registry.AddRenderTargetUse(id);
    return true;
}

bool RenderPass::AddInputSet(RenderTargetRegistry& registry, const RenderPassTargets& set) {
    bool added = true;
    for (const RenderPassTargets::Entry& entry : set.mColor) {
        // AddInput stands left of the && so that it still runs after an earlier failure. With ids
        // 3, -1 and 7 and no memory for 3, the -1 is skipped as an empty slot, 7 is still tried,
        // and the result is false.
        added = (entry.mId < 0 || AddInput(registry, entry.mId)) && added;
    }
    return (set.mDepth.mId < 0 || AddInput(registry, set.mDepth.mId)) && added;
}

bool RenderPass::AddPreCallback(RenderCallback callback, void* userData, bool keep) {
    return mPreCallbacks.Add(mpView->GetHeap(), callback, userData, keep);
}

bool RenderPass::AddPostCallback(RenderCallback callback, void* userData, bool keep) {
    return mPostCallbacks.Add(mpView->GetHeap(), callback, userData, keep);
}

void RenderPass::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* name = RenderHeapFormatV(mpView->GetHeap(), format, args);
    va_end(args);
    // When formatting yields nothing, the name set before, or the initial one, is kept, so mpName
    // does not become null here.
    if (name != nullptr) {
        mpName = name;
    }
}

// --- Views ---

RenderSceneView::RenderSceneView(LinearHeap& heap, const RenderSceneViewDescription& description,
                                 RenderScene* scene)
    : mpHeap(&heap), mpRenderScene(scene), mDescription(description) {
    if (mDescription.mpCamera == nullptr) {
        // A camera of the view's own, destroyed when the frame heap is reset.
        mDescription.mpCamera = heap.NewObject<Camera>();
    }
    // Limits the count to the four elements of mClipPlanes, because CreatePass copies that many:
    // -1 becomes 0 and 6 becomes 4.
    mDescription.mClipPlaneCount =
        mDescription.mClipPlaneCount < 0
            ? 0
            : (mDescription.mClipPlaneCount > 4 ? 4 : mDescription.mClipPlaneCount);
    // The matrix and depth direction are read once, so a camera changed afterwards does not alter
    // them. Without a camera the matrix keeps its initial value and depth counts as not inverted.
    if (Camera* camera = mDescription.mpCamera) {
        mViewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
        mbInvertedDepth = camera->IsReverseDepth();
    }
    // The scene and the description can each add flags, and neither can clear one the other has
    // set.
    mProgramFlags = (scene != nullptr ? scene->GetProgramFlags() : 0u) | description.mProgramFlags;
    if (description.mViewKind == eRenderViewKind_ShadowMap ||
        description.mViewKind == eRenderViewKind_CascadeShadowMap) {
        mProgramFlags |= eRenderViewFlag_ShadowCascade;
    }
    // Clip planes are applied by the shaders of this engine's devices, through the camera
    // constants: no device clips natively, so the camera clip-plane flag stays off.
    if (description.mVisibilityBitCount > 0) {
        // Rounds up to whole words: 32 bits need one word, 33 bits need (33 + 31) / 32 = 2.
        const uint32_t words = (static_cast<uint32_t>(description.mVisibilityBitCount) + 31u) / 32u;
        auto* bits = static_cast<uint32_t*>(heap.Alloc(words * sizeof(uint32_t), alignof(uint32_t)));
        // Pointer and bit count are set together or not at all, so after a failed allocation the
        // view reports an empty set and SetVisibilityBit does nothing.
        if (bits != nullptr) {
            for (uint32_t i = 0; i < words; ++i) {
                bits[i] = 0;
            }
            mpVisibilityWords = bits;
            mVisibilityBitCount = static_cast<uint32_t>(description.mVisibilityBitCount);
        }
    }
    if (scene != nullptr) {
        mParameters = scene->GetParameters();
    }
    if (!description.mParameters.IsEmpty()) {
        // The scene's parameters come first and the description's are appended after them. With
        // nothing to append to, the description's set is simply assigned.
        if (mParameters.IsEmpty()) {
            mParameters = description.mParameters;
        } else {
            mParameters.Append(heap, description.mParameters);
        }
    }
}

void RenderSceneView::SetNameV(const char* format, va_list args) {
    // Formatting uses up args, so the caller must not read it again; ending it is left to the
    // caller, as SetName does.
    const char* name = RenderHeapFormatV(*mpHeap, format, args);
    if (name != nullptr) {
        mpName = name;
    }
}

void RenderSceneView::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetNameV(format, args);
    va_end(args);
}

void RenderSceneView::AppendChild(RenderViewChild* child) {
    // The link is stored in the child itself, so a child can be in one list only, and only once.
    // Appending one that is already listed would cut off whatever followed it there.
    child->mpNext = nullptr;
    (mpLastChild != nullptr ? mpLastChild->mpNext : mpFirstChild) = child;
    mpLastChild = child;
    ++mChildCount;
}

RenderPass* RenderSceneView::CreatePass(const RenderPassDescription& description,
                                        RenderTargetRegistry* registry) {
    // The pass remembers this view as its owner and later takes memory for its draws, inputs and
    // callbacks from this view's heap, whichever view it is attached to.
    RenderPass* pass = PlaceOnFrameHeap<RenderPass>(*mpHeap, *this, description);
    if (pass == nullptr) {
        return nullptr;
    }
    // Size and sample level.
    if (description.mWidth > 0 || description.mHeight > 0) {
        // One side above 0 is enough to take both from the description: 512 by 0 stays 512 by 0,
        // and the viewport below is then the default one. With no size, back buffer or registry,
        // both sides stay 0.
        pass->mWidth = description.mWidth;
        pass->mHeight = description.mHeight;
    } else if (description.mbToBackBuffer) {
        RenderDevice::GetBackBufferSize(pass->mWidth, pass->mHeight);
    } else if (registry != nullptr) {
        registry->GetTargetSetSize(description.mTargets, pass->mWidth, pass->mHeight);
    }
    // The sample level is asked of the targets even when the description gave the size.
    // Back-buffer passes and passes without a registry stay at level 0.
    if (!description.mbToBackBuffer && registry != nullptr) {
        pass->mSampleLevel = registry->GetTargetSetSampleLevel(description.mTargets);
    }
    // Viewport: the pass's own block or the view's, inset by the view's border.
    ViewportRecord& viewport = pass->mViewport;
    if (pass->mWidth > 0 && pass->mHeight > 0) {
        // Scale, offset and depth range switch together between pass and view, but the border is
        // taken from the view in both cases.
        const bool own = description.mbOwnViewport;
        const Vector2 scale = own ? description.mViewportScale : mDescription.mViewportScale;
        const Vector2 offset = own ? description.mViewportOffset : mDescription.mViewportOffset;
        const float width = static_cast<float>(pass->mWidth);
        const float height = static_cast<float>(pass->mHeight);
        const int32_t border = mDescription.mBorder;
        // At 1920 by 1080 with scale 0.5, offset 0.5 and border 2, this gives 956 by 536 at (962,
        // 542). The casts cut fractions off before the border is applied.
        viewport.mWidth = static_cast<int32_t>(width * scale.x) - 2 * border;
        viewport.mHeight = static_cast<int32_t>(height * scale.y) - 2 * border;
        viewport.mX = static_cast<int32_t>(width * offset.x) + border;
        viewport.mY = static_cast<int32_t>(height * offset.y) + border;
        viewport.mMinDepth = own ? description.mMinDepth : mDescription.mMinDepth;
        viewport.mMaxDepth = own ? description.mMaxDepth : mDescription.mMaxDepth;
    } else {
        // Without a usable size the formulas above would give a negative extent of twice the
        // border.
        viewport = ViewportRecord();
    }
    // Camera block.
    if (mpRenderScene != nullptr) {
        RenderCameraBlock wanted;
        wanted.mKind = mDescription.mViewKind;
        wanted.mpCamera = mDescription.mpCamera;
        // Other anti-aliasing types leave the jitter at its default, so the view's offsets do not
        // enter their request for a camera block.
        if (RenderPassDescription::IsTemporalAntiAliasing(description.mAntiAliasingType)) {
            wanted.mJitter = mDescription.mJitter;
            wanted.mPreviousJitter = mDescription.mPreviousJitter;
        }
        wanted.mClipPlaneCount = mDescription.mClipPlaneCount;
        for (int32_t i = 0; i < mDescription.mClipPlaneCount; ++i) {
            wanted.mClipPlanes[i] = mDescription.mClipPlanes[i];
        }
        // Size, sample level and viewport are part of the request, so they must be final before
        // the block is looked up.
        wanted.mWidth = pass->mWidth;
        wanted.mHeight = pass->mHeight;
        wanted.mSampleCount = static_cast<int32_t>(ViewCameraSampleCount(pass->mSampleLevel));
        wanted.mViewport = viewport;
        pass->mpCameraBlock = mpRenderScene->FindCameraBlock(wanted);
    }
    // Parameters: the camera block's constants (oldest, so that anything the view, the pass or a
    // draw supplies for the camera wins), the view's, then the description's.
    // The camera and view part is made once per camera block of the view, not for each pass.
    pass->mParameters = mParameters;
    if (pass->mpCameraBlock != nullptr && pass->mpCameraBlock->mpParameterGroup != nullptr) {
        // Only the latest combination is remembered. Passes using blocks A, A, B, A in turn
        // combine three times, so keeping passes with the same block together saves heap memory.
        if (pass->mpCameraBlock != mpCombinedCameraBlock) {
            EffectParameterMask cameraMask;
            cameraMask.Set(eEffectParameter_BufferCamera);
            EffectParameterSet withCamera;
            // The set is built in a local and stored only when both steps succeed. On failure the
            // earlier combination stays valid for its own block.
            if (withCamera.AppendGroup(*mpHeap, pass->mpCameraBlock->mpParameterGroup, cameraMask) &&
                withCamera.Append(*mpHeap, mParameters)) {
                mCameraParameters = withCamera;
                mpCombinedCameraBlock = pass->mpCameraBlock;
            }
        }
        // Still unequal when combining failed; the pass then keeps the view's plain parameters
        // assigned above.
        if (pass->mpCameraBlock == mpCombinedCameraBlock) {
            pass->mParameters = mCameraParameters;
        }
    }
    if (!description.mParameters.IsEmpty()) {
        if (pass->mParameters.IsEmpty()) {
            pass->mParameters = description.mParameters;
        } else {
            pass->mParameters.Append(*mpHeap, description.mParameters);
        }
    }
    if (mpRenderScene != nullptr) {
        // The scene learns of the pass on creation, before it is attached. Under AddPassFor this
        // is the render scene of the source view.
        mpRenderScene->AddPass(*pass);
    }
    return pass;
}

void RenderSceneView::AttachPass(RenderPass& pass, RenderTargetRegistry* registry) {
    const int32_t id = pass.GetPassId();
    // Ids end at 20, so the shift stays within the 32-bit mask; id 10 sets 0x400. A pass with an
    // id outside the range skips the table but is still counted and appended below, and one
    // replaced in the table by a later pass remains a child.
    if (id >= 0 && id < eRenderPass_None) {
        mPasses[id] = &pass;
        mPassMask |= 1u << id;
    }
    if (registry != nullptr && !pass.mDescription.mbToBackBuffer) {
        registry->AddTargetSetUses(pass.mDescription.mTargets);
        pass.mbTargetsCounted = true;
    }
    AppendChild(&pass);
}

RenderPass* RenderSceneView::AddPass(const RenderPassDescription& description,
                                     RenderTargetRegistry* registry) {
    return AddPassFor(*this, description, registry);
}

RenderPass* RenderSceneView::AddPassFor(RenderSceneView& source, const RenderPassDescription& description,
                                        RenderTargetRegistry* registry) {
    // Camera, parameters and heap come from source, while the table entry and place among the
    // children are in this view. GetView on the result therefore returns source.
    RenderPass* pass = source.CreatePass(description, registry);
    if (pass != nullptr) {
        AttachPass(*pass, registry);
    }
    return pass;
}

bool RenderSceneView::PushSubView(bool push, bool pop, bool unbind, RenderSceneView& child) {
    // The list node is a separate record, so linking leaves child itself unchanged. Only a pointer
    // is stored, and child must live as long as this view's children are walked.
    RenderSubViewLink* link = PlaceOnFrameHeap<RenderSubViewLink>(*mpHeap);
    if (link == nullptr) {
        return false;
    }
    // The inherited default is ePass, so without this line the link would be taken for a pass.
    link->mClass = RenderViewChild::eSubView;
    link->mpView = &child;
    link->mbPush = push;
    link->mbPop = pop;
    link->mbUnbind = unbind;
    AppendChild(link);
    return true;
}

RenderSceneView* RenderSceneView::PushNewSubView(bool push, bool pop, bool unbind,
                                                 const RenderSceneViewDescription& description) {
    // The first heap is where the view is placed, the second is the constructor's own argument.
    RenderSceneView* child = PlaceOnFrameHeap<RenderSceneView>(*mpHeap, *mpHeap, description, mpRenderScene);
    // If only the link fails, the child stays on the heap unlinked until the reset, and the caller
    // gets null.
    if (child == nullptr || !PushSubView(push, pop, unbind, *child)) {
        return nullptr;
    }
    return child;
}

RenderSceneView* RenderSceneView::PushCopySubView(bool push, bool pop, bool unbind) {
    // mDescription already holds the camera the constructor filled in, so the copy shares it. A
    // value set through SetInvertedDepth is not carried over, as the new view reads the direction
    // from the camera again.
    return PushNewSubView(push, pop, unbind, mDescription);
}

RenderPass* RenderSceneView::GetPass(int32_t passId) const {
    // An id in range whose pass was never attached gives null too, since the table starts out
    // zeroed.
    return passId >= 0 && passId < eRenderPass_None ? mPasses[passId] : nullptr;
}

Scene* RenderSceneView::GetScene() const {
    return mpRenderScene != nullptr ? mpRenderScene->GetScene() : nullptr;
}

RenderDraw* RenderSceneView::AddDraw(int32_t passId, const RenderDraw& draw) {
    // Null from this and the similar methods below can mean a missing pass or a full heap; a
    // caller that must tell them apart can ask GetPass first.
    RenderPass* pass = GetPass(passId);
    return pass != nullptr ? pass->AddDraw(draw) : nullptr;
}

RenderDraw* RenderSceneView::AddDraw(int32_t passId, const RenderDraw& draw, const uint32_t renderState[3],
                                     const EffectParameterSet& parameters, K4EffectCacheProgram* program,
                                     uint64_t sortKey) {
    RenderPass* pass = GetPass(passId);
    return pass != nullptr ? pass->AddDraw(draw, renderState, parameters, program, sortKey) : nullptr;
}

RenderDraw* RenderSceneView::AddNewDraw(int32_t passId, const EffectParameterSet& parameters) {
    RenderPass* pass = GetPass(passId);
    return pass != nullptr ? pass->AddNewDraw(parameters) : nullptr;
}

RenderDraw* RenderSceneView::AddDefaultDraw(int32_t passId) {
    RenderPass* pass = GetPass(passId);
    return pass != nullptr ? pass->AddDefaultDraw() : nullptr;
}

RenderDispatch* RenderSceneView::AddDispatch(const RenderDispatch& dispatch) {
    RenderPass* pass = GetPass(eRenderPass_Main_Compute);
    return pass != nullptr ? pass->AddDispatch(dispatch) : nullptr;
}

RenderDispatch* RenderSceneView::AddNewDispatch(const EffectParameterSet& parameters) {
    RenderPass* pass = GetPass(eRenderPass_Main_Compute);
    return pass != nullptr ? pass->AddNewDispatch(parameters) : nullptr;
}

RenderDispatch* RenderSceneView::AddDefaultDispatch() {
    RenderPass* pass = GetPass(eRenderPass_Main_Compute);
    return pass != nullptr ? pass->AddDefaultDispatch() : nullptr;
}

bool RenderSceneView::AddInput(RenderTargetRegistry& registry, int32_t id) {
    // Same order as in RenderPass::AddInput, listing before counting, but with the node on the
    // view's own list.
    if (!mInputs.Add(*mpHeap, id)) {
        return false;
    }
    registry.AddRenderTargetUse(id);
    return true;
}

bool RenderSceneView::AddInputSet(RenderTargetRegistry& registry, const RenderPassTargets& set) {
    bool added = true;
    for (const RenderPassTargets::Entry& entry : set.mColor) {
        added = (entry.mId < 0 || AddInput(registry, entry.mId)) && added;
    }
    return (set.mDepth.mId < 0 || AddInput(registry, set.mDepth.mId)) && added;
}

bool RenderSceneView::AddPreCallback(RenderCallback callback, void* userData, bool keep) {
    return mPreCallbacks.Add(*mpHeap, callback, userData, keep);
}

bool RenderSceneView::AddPostCallback(RenderCallback callback, void* userData, bool keep) {
    return mPostCallbacks.Add(*mpHeap, callback, userData, keep);
}

void RenderSceneView::SetVisibilityBit(uint32_t index) {
    // The limit is the bit count and not the words allocated: with 33 bits, index 40 would fit the
    // second word but is ignored.
    if (mpVisibilityWords != nullptr && index < mVisibilityBitCount) {
        // Index 37 lands in word 1 as bit 5, the value 0x20.
        mpVisibilityWords[index / 32] |= 1u << (index % 32);
    }
}
