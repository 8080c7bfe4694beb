#include "GameEngine/Render/Graph/RenderGraphMips.h"

#include "GameEngine/Render/Debug/RenderUtilityGraphDraw.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Frame/MipGeneration.h"
#include "Render/Frame/RenderUtility.h"

namespace {

GFXFrameContext* ViewFrameContext(RenderSceneView& view) {
    RenderScene* scene = view.GetRenderScene();
    return scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
}

} // namespace

bool RenderGraphAddMipPasses(RenderSceneView& view, RenderTargetRegistry& registry,
                             const MipGenerationRecord& record) {
    for (const MipPassRecord* mip = record.mpFirst; mip != nullptr; mip = mip->mpNext) {
        RenderSceneView* into = &view;
        if (mip->mChildView >= 0) {
            // The view's own description, opening and closing a binding level of its own.
            into = view.PushCopySubView(true, true, false);
            if (into == nullptr) {
                return false;
            }
            into->SetName("%s", mip->mpChildViewName);
        }
        RenderPassDescription description;
        description.mPassId = mip->mPassId;
        description.mPassClass = mip->mPassClass;
        description.mbClearOnTargetChange = mip->mbClearOnTargetChange;
        description.mTargets.SetColor(0, mip->mTarget.mId, mip->mTarget.mMip, mip->mTarget.mSlice);
        RenderPass* pass = into->AddPass(description, &registry);
        if (pass == nullptr) {
            return false;
        }
        pass->SetName("%s", mip->mpName);
        for (int32_t i = 0; i < mip->mInputCount; ++i) {
            if (!pass->AddInput(registry, mip->mInputs[i])) {
                return false;
            }
        }
        if (pass->AddDraw(mip->mDraw) == nullptr) {
            return false;
        }
    }
    return true;
}

void RenderGraphInstallUtilityHooks() {
    RenderUtilityGraphHooks hooks;
    hooks.mpGetViewContext = &ViewFrameContext;
    hooks.mpAddMipPasses = &RenderGraphAddMipPasses;
    RenderDebugDrawFillHooks(hooks);
    RenderUtility::SetGraphHooks(hooks);
}
