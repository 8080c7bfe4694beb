/*
 * Records the shadow filter as three full-screen draws that run from the input through two
 * temporaries of its size to the deferred shadow target. The input's description and the programs
 * are looked up before any pass or target is made. The three draws share one input list and one
 * helper, which declares each target to its pass and binds it under its parameter. Each pass reads
 * what the one before wrote, so the order of the calls is the order of the data.
 */
#include "GameEngine/Render/PostEffects/ShadowFilterStage.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostEffectState.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"

namespace {

// The filtered shadow's format code and placement.
constexpr int32_t kShadowFilterFormat = 25;
constexpr int32_t kShadowFilterPlacement = 1;
// The first pass with history fills all four slots; the other passes use the first two.
constexpr int32_t kShadowFilterMaxInputs = 4;

// One thing a pass reads and the sampler parameter it goes to. A target index of 0 or more wins
// and mpTexture is then ignored.
struct ShadowFilterInput {
    int32_t mParameter = -1;
    // A render target, or -1 for mpTexture.
    int32_t mTarget = -1;
    K4Texture* mpTexture = nullptr;
};

// One full-screen pass into target (depth target depth) reading inputs, drawn with program.
bool AddShadowFilterPass(RenderSceneView& view, RenderTargetRegistry& registry, const char* name,
                         int32_t index, int32_t target, int32_t depth, const ShadowFilterInput* inputs,
                         int32_t inputCount, K4EffectCacheProgram* program) {
    RenderPass* pass = AddPostStagePass(view, registry, target, depth, name, index);
    if (pass == nullptr) {
        return false;
    }
    EffectParameterMask mask;
    for (int32_t i = 0; i < inputCount; ++i) {
        // Only targets are declared to the pass, since a plain texture has no registry index to
        // declare. An input that is declared here is bound by the second loop below.
        if (inputs[i].mTarget >= 0 && !pass->AddInput(registry, inputs[i].mTarget)) {
            return false;
        }
        // The mask has to be complete before the group is made, because the group is created for
        // the parameters it names.
        mask.Set(inputs[i].mParameter);
    }
    EffectParameterSet parameters;
    EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(view.GetHeap(), mask);
    if (group == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < inputCount; ++i) {
        if (inputs[i].mTarget >= 0) {
            group->SetRenderTexture(inputs[i].mParameter, 0, inputs[i].mTarget, false);
        } else {
            group->SetTexture(inputs[i].mParameter, inputs[i].mpTexture, 0);
        }
    }
    return AddPostStageDraw(*pass, program, parameters) != nullptr;
}

} // namespace

// Works in the order check, turn the history, allocate, draw. The input is read by the first pass
// alone and the shadow target is written by the last alone, so the two may be the same target.
bool RenderShadowFilter(int32_t historyValidFrame, RenderSceneView& view, RenderTargetRegistry& registry,
                        int32_t input, bool quarter, K4Texture* (&history)[2]) {
    // All four targets switch together. The temporaries take their size from the input instead, so
    // quarter has to agree with the input's resolution for colour and depth to match.
    const int32_t depth = quarter ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer;
    const int32_t velocity = quarter ? eRenderTargetID_VelocityQuarter : eRenderTargetID_Velocity;
    const int32_t linearDepth = quarter ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth;
    const int32_t shadows =
        quarter ? eRenderTargetID_DeferredShadowsQuarter : eRenderTargetID_DeferredShadows;
    RenderTargetDescription source;
    if (!registry.DescribeRenderTarget(source, input)) {
        return false;
    }
    K4EffectCacheProgram* blur0 = PostStageProgram(view, eEffectType_FX_ShadowFilter_Blur0, "ShadowFilter");
    K4EffectCacheProgram* blur1 = PostStageProgram(view, eEffectType_FX_ShadowFilter_Blur1, "ShadowFilter");
    if (blur0 == nullptr || blur1 == nullptr) {
        return false;
    }
    RenderScene* scene = view.GetRenderScene();
    // The history is usable once frames after the caller's last reset wrote it. Entry 1 is the
    // texture the turn below hands back as the previous one; the turn comes only after every
    // program is found, so a refused filter leaves the history as it was.
    const int32_t frameNumber = scene != nullptr ? scene->GetFrame().GetFrameNumber() : 0;
    // With a last reset at frame 10, frame 10 still filters without history (10 < 10 fails) and
    // frame 11 is the first that may blend. Without a scene the frame number is 0, so a reset
    // frame of 0 or more rules blending out.
    const bool temporal = history[1] != nullptr && historyValidFrame < frameNumber;
    K4EffectCacheProgram* first = PostStageProgram(
        view, temporal ? eEffectType_FX_ShadowFilter_Pass0_TAA : eEffectType_FX_ShadowFilter_Pass0,
        "ShadowFilter");
    if (first == nullptr) {
        return false;
    }
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    // The turn is taken even when this frame does not blend, so that its result is there for the
    // next frame to read. In that case previous goes into slot 3 but is not passed on.
    K4Texture* previous = PostEffectState::TakeTurn(history, registry, context, shadows).mpPrevious;

    const int32_t filtered = registry.AllocateRenderTarget2D(source.mWidth, source.mHeight,
                                                             kShadowFilterFormat, kShadowFilterPlacement);
    if (filtered < 0) {
        return false;
    }
    registry.NameRenderTarget(filtered, "ShadowFilterOuput");
    // The order matters: the slots every pass needs come first, so a count of 2 cuts off the
    // velocity and the previous shadows, which only the blending program is given.
    ShadowFilterInput inputs[kShadowFilterMaxInputs];
    inputs[0] = {eEffectParameter_Sampler_sPostInput0, input, nullptr};
    inputs[1] = {eEffectParameter_Sampler_sLinearDepthMap, linearDepth, nullptr};
    inputs[2] = {eEffectParameter_Sampler_sPostInput1, velocity, nullptr};
    inputs[3] = {eEffectParameter_Sampler_sDeferredShadowsPrev, -1, previous};
    if (!AddShadowFilterPass(view, registry, "ShadowFilter Pass0", -1, filtered, depth, inputs,
                             temporal ? 4 : 2, first)) {
        return false;
    }

    const int32_t blurred = registry.AllocateRenderTarget2D(source.mWidth, source.mHeight,
                                                            kShadowFilterFormat, kShadowFilterPlacement);
    if (blurred < 0) {
        return false;
    }
    registry.NameRenderTarget(blurred, "ShadowFilterOuput_Blur%d", 0);
    // Only slot 0 changes between passes; the linear depth in slot 1 serves both blurs too.
    inputs[0].mTarget = filtered;
    if (!AddShadowFilterPass(view, registry, "ShadowFilter Blur%d", 0, blurred, depth, inputs, 2, blur0)) {
        return false;
    }
    // The last blur writes the frame's own shadow target instead of a temporary, which completes
    // the chain input, filtered, blurred, shadows.
    inputs[0].mTarget = blurred;
    return AddShadowFilterPass(view, registry, "ShadowFilter Blur%d", 1, shadows, depth, inputs, 2, blur1);
}
