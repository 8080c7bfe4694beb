#include "GameEngine/Render/FrameBuild/FramePostEffects.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/ScenePasses.h"
#include "GameEngine/Render/ViewCameraSetup.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/FrameRenderTargetTable.h"
#include "Render/Frame/Post/PostEffectChain.h"
#include "Render/Frame/Post/PostEffectTable.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"

#include <cstring>

int32_t PostEffectQuality() {
    const int32_t level = RenderConfig::GetQualityLevel();
    return level == 0 || level == 1 || level == 2 || level == 4 ? level : 3;
}

namespace {

// The texture moves one pass asks for once it has drawn; on the frame heap.
struct TargetMoves {
    int32_t mTo[8];
    int32_t mFrom[8];
    int32_t mCount = 0;
};

// Render thread, after the pass drew and before its uses are given back.
void MoveTargets(RenderSceneView* view, int32_t /*frameNumber*/, void* userData) {
    RenderScene* scene = view != nullptr ? view->GetRenderScene() : nullptr;
    const TargetMoves* moves = static_cast<const TargetMoves*>(userData);
    if (scene == nullptr || moves == nullptr) {
        return;
    }
    FrameRenderTargetTable& table = scene->GetFrame().GetRenderTargetTable();
    for (int32_t i = 0; i < moves->mCount; ++i) {
        table.MoveRenderTarget(moves->mTo[i], moves->mFrom[i]);
    }
}

// Turns the chain's passes into passes of one view.
class GraphSink final : public PostEffectSink {
public:
    GraphSink(RenderSceneView& view, RenderTargetRegistry& registry, int32_t requestedRow)
        : mView(view), mRegistry(registry), mRequestedRow(requestedRow) {
        RenderScene* scene = view.GetRenderScene();
        mpContext = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
        mFrameNumber = scene != nullptr ? static_cast<uint32_t>(scene->GetFrame().GetFrameNumber()) : 0;
    }

    bool GetProgram(int32_t row, const PostEffectRequest& request, PostEffectProgramInfo& out) override {
        const PostEffectDescription* d = PostEffectTable::Get(row);
        if (d == nullptr) {
            return false;
        }
        out.mpName = RenderGetPostEffectName(row);
        K4EffectCacheProgram* program =
            Lookup(static_cast<uint32_t>(d->mEffectId), request.mFeatures, request.mMaterialKey, out.mpName);
        if (program != nullptr && program->mPassCount > 0) {
            std::memcpy(out.mUsed.mWords, program->mMask, sizeof(out.mUsed.mWords));
            out.mPassCount = program->mPassCount;
            out.mbCompute = program->IsCompute();
            out.mpProgram = program;
            return true;
        }
        // No program to draw with: one pass that records the row's targets and reads.
        for (int32_t i = 0; i < d->mInputCount; ++i) {
            out.mUsed.Set(kPostInput0 + i);
        }
        out.mPassCount = 1;
        return true;
    }

    bool AddPass(const PostEffectPass& plan) override {
        const PostEffectDescription& d = *plan.mpRow;
        RenderPassDescription description;
        description.mbClearOnTargetChange = false;
        if (plan.mbToBackBuffer) {
            description.mbToBackBuffer = true;
        } else {
            description.mTargets = plan.mTargets;
        }
        if (plan.mPass == 0) {
            description.mbClearColor = d.mbClearColor;
            description.mbClearDepth = d.mbClearDepth;
            description.mbClearStencil = d.mbClearStencil;
            description.mClearColor = d.mClearColor;
            description.mClearDepth = d.mClearDepth;
            description.mClearStencil = d.mClearStencil;
        }
        RenderPass* pass = mView.AddPass(description, plan.mbToBackBuffer ? nullptr : &mRegistry);
        if (pass == nullptr) {
            return false;
        }
        mpLastPass = plan.mRow == mRequestedRow ? pass : mpLastPass;
        pass->SetName("%s", plan.mpProgram->mpName);
        for (int32_t b = 0; b < plan.mBindingCount; ++b) {
            if (!plan.mBindings[b].mbWritable &&
                !pass->AddInput(mRegistry, plan.mBindings[b].mRenderTargetId)) {
                return false;
            }
        }
        auto* program = static_cast<K4EffectCacheProgram*>(const_cast<void*>(plan.mpProgram->mpProgram));
        // A pass that draws nothing leaves its outputs as they were: handing them its undrawn
        // temporaries would blank what earlier passes wrote.
        if (program != nullptr && !plan.mpProgram->mbCompute && !AddMoves(*pass, plan)) {
            return false;
        }
        if (program == nullptr || plan.mpProgram->mbCompute) {
            // Nothing to draw with (compute rows have no dispatch here yet): the pass stays as
            // the frame's record of the effect.
            return true;
        }
        EffectParameterSet parameters;
        // The caller's parameters reach every pass of the request, its producers' included.
        const auto* supplied = static_cast<const EffectParameterSet*>(plan.mpRequest->mpUserData);
        if (supplied != nullptr && !supplied->IsEmpty() && !parameters.Append(mView.GetHeap(), *supplied)) {
            return false;
        }
        // The G-buffer resolves turn depth into view distance with the view's camera, and the
        // down-sample view distance back into depth (the full-screen draw's own camera block
        // looks at the screen).
        Camera* camera = mView.GetDescription().mpCamera;
        if (ReadsViewCamera(plan.mRow) && mpContext != nullptr && camera != nullptr &&
            !WriteViewCameraConstantsForPass(*mpContext, parameters, *pass, *camera)) {
            return false;
        }
        if (plan.mBindingCount > 0) {
            EffectParameterMask mask;
            for (int32_t b = 0; b < plan.mBindingCount; ++b) {
                mask.Set(plan.mBindings[b].mParameter);
            }
            EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(mView.GetHeap(), mask);
            if (group == nullptr) {
                return false;
            }
            for (int32_t b = 0; b < plan.mBindingCount; ++b) {
                const PostEffectBinding& binding = plan.mBindings[b];
                // The flags select the level and slice; 0 is the whole of a one-level target.
                group->SetRenderTexture(binding.mParameter, binding.mFlags, binding.mRenderTargetId, false);
            }
        }
        return RenderUtility::AddFullScreenDraw(*pass, program, parameters, d.mRenderState, 2) != nullptr;
    }

    RenderPass* GetLastPass() const { return mpLastPass; }

private:
    static constexpr int32_t kPostInput0 = 139;

    static bool ReadsViewCamera(int32_t row) {
        return row == ePostEffect_GBufferResolve || row == ePostEffect_MSAAGBufferResolve ||
               row == ePostEffect_GBufferDownSample;
    }

    // materialKey selects a post material's variant of the effect (0: the effect's own).
    K4EffectCacheProgram* Lookup(uint32_t effectType, uint64_t features, uint64_t materialKey,
                                 const char* name) const {
        K4EffectCache* cache = K4EffectCache::Get();
        if (mpContext == nullptr || cache == nullptr ||
            effectType == static_cast<uint32_t>(PostEffectDescription::kNoEffect)) {
            return nullptr;
        }
        // Bits 0 to 53 are the static key, 54 and up the dynamic key.
        const uint32_t staticKey[2] = {static_cast<uint32_t>(features),
                                       static_cast<uint32_t>(features >> 32) & 0x3FFFFFu};
        const uint32_t dynamicKey = static_cast<uint32_t>(features >> 54);
        return cache->GetProgram(mpContext, mFrameNumber,
                                 cache->GetEffect(effectType, staticKey, materialKey, PostEffectQuality()),
                                 dynamicKey, name);
    }

    bool AddMoves(RenderPass& pass, const PostEffectPass& plan) {
        if (plan.mbToBackBuffer) {
            return true;
        }
        TargetMoves moves;
        for (int32_t k = 0; k < 8; ++k) {
            if (plan.mReplace[k] >= 0 && plan.mTargets.mColor[k].mId >= 0) {
                moves.mTo[moves.mCount] = plan.mReplace[k];
                moves.mFrom[moves.mCount] = plan.mTargets.mColor[k].mId;
                ++moves.mCount;
            }
        }
        if (moves.mCount == 0) {
            return true;
        }
        TargetMoves* kept = mView.GetHeap().NewObject<TargetMoves>(moves);
        return kept != nullptr && pass.AddPostCallback(&MoveTargets, kept, false);
    }

    RenderSceneView& mView;
    RenderTargetRegistry& mRegistry;
    GFXFrameContext* mpContext = nullptr;
    uint32_t mFrameNumber = 0;
    int32_t mRequestedRow;
    RenderPass* mpLastPass = nullptr;
};

} // namespace

RenderPass* RenderFramePostEffectRow(RenderSceneView& view, RenderTargetRegistry& registry, int32_t row,
                                     const PostEffectRequest& request, const EffectParameterSet* params) {
    PostEffectRequest planned = request;
    planned.mpUserData = params;
    GraphSink sink(view, registry, row);
    if (!RenderPostEffectRow(sink, registry, row, planned)) {
        return nullptr;
    }
    return sink.GetLastPass();
}

RenderPass* RenderFrameAddPostEffect(RenderSceneView& view, RenderTargetRegistry& registry,
                                     const RenderPostEffectRequest& request) {
    const int32_t row = request.mEffect;
    if (row < 0 || row >= PostEffectTable::kRowCount) {
        return RenderRecordPostEffectPass(view, row);
    }
    PostEffectRequest planned;
    planned.mFeatures = request.mFeatures;
    planned.mbMarkFirstPass = request.mbMarkFirstPass;
    planned.mbUseExplicitTargets = request.mbUseExplicitTargets;
    planned.mTargets = request.mTargets;
    for (int32_t i = 0; i < 4; ++i) {
        planned.mInputOverride[i] = request.mInputs[i];
    }
    // The final passes reach the window unless the request names its targets.
    const bool finalPass = row == ePostEffect_FinalResolve || row == ePostEffect_FinalCopy;
    planned.mbToBackBuffer = request.mbToBackBuffer || (finalPass && !request.mbUseExplicitTargets);
    return RenderFramePostEffectRow(view, registry, row, planned, nullptr);
}
