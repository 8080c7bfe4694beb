/*
 * Creates a view's passes and copies draws and dispatches into them, taking all the memory from
 * one LinearHeap. The view finds a pass by id in its table; the pass then copies the record,
 * points it at its own parameters and links it into its draw list. A missing pass or a full heap
 * gives null and leaves table and lists as they were.
 */
#include "GameEngine/Render/RenderSceneView.h"

#include "Core/Memory/LinearHeap.h"

#include <new>
#include <type_traits>

namespace {

// Records are placed on the frame heap without destructor records: the heap's reset ends them.
static_assert(std::is_trivially_destructible_v<RenderDraw>);
static_assert(std::is_trivially_destructible_v<RenderDispatch>);
static_assert(std::is_trivially_destructible_v<RenderPass>);

template <class T>
T* PlaceOnHeap(LinearHeap& heap, const T& value) {
    void* memory = heap.Alloc(sizeof(T), alignof(T));
    return memory != nullptr ? new (memory) T(value) : nullptr;
}

} // namespace

RenderPass::RenderPass(RenderSceneView& view, const RenderPassDescription& description)
    : mpView(&view), mPassId(description.mPassId), mParameters(description.mParameters) {}

RenderDraw* RenderPass::AddDraw(const RenderDraw& draw) {
    RenderDraw* copy = PlaceOnHeap(mpView->GetHeap(), draw);
    if (copy != nullptr) {
        // Replaces whatever the caller's draw had here with the address of this pass's member, so
        // the pass must stay where it is for as long as its records are read.
        copy->mpSharedParameters = &mParameters;
        mDrawList.PushDraw(copy);
    }
    return copy;
}

RenderDispatch* RenderPass::AddDispatch(const RenderDispatch& dispatch) {
    RenderDispatch* copy = PlaceOnHeap(mpView->GetHeap(), dispatch);
    if (copy != nullptr) {
        copy->mpSharedParameters = &mParameters;
        mDrawList.PushDispatch(copy);
    }
    return copy;
}

RenderDispatch* RenderPass::AddNewDispatch(const EffectParameterSet& parameters) {
    RenderDispatch dispatch;
    dispatch.mParameters = parameters;
    return AddDispatch(dispatch);
}

RenderSceneView::RenderSceneView(LinearHeap& heap, const RenderSceneViewDescription& description)
    : mpHeap(&heap), mDescription(description) {}

RenderPass* RenderSceneView::AddPass(const RenderPassDescription& description) {
    void* memory = mpHeap->Alloc(sizeof(RenderPass), alignof(RenderPass));
    if (memory == nullptr) {
        return nullptr;
    }
    RenderPass* pass = new (memory) RenderPass(*this, description);
    // A pass with an id outside the table is still returned and can take draws through its
    // pointer, but GetPass will not find it. The table has 21 entries, so the shift below stays
    // within the 32-bit mask.
    if (description.mPassId >= 0 && description.mPassId < eRenderPass_None) {
        // A pass replaced here keeps its heap memory and its records; it just can no longer be
        // reached by id.
        mPasses[description.mPassId] = pass;
        mPassMask |= 1u << description.mPassId;
    }
    return pass;
}

RenderPass* RenderSceneView::GetPass(int32_t passId) const {
    return passId >= 0 && passId < eRenderPass_None ? mPasses[passId] : nullptr;
}

RenderDraw* RenderSceneView::AddDraw(int32_t passId, const RenderDraw& draw) {
    RenderPass* pass = GetPass(passId);
    return pass != nullptr ? pass->AddDraw(draw) : nullptr;
}

RenderDispatch* RenderSceneView::AddNewDispatch(const EffectParameterSet& parameters) {
    RenderPass* pass = GetPass(eRenderPass_Main_Compute);
    return pass != nullptr ? pass->AddNewDispatch(parameters) : nullptr;
}
