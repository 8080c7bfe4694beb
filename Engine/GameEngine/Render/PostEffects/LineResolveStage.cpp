/*
 * Records the two full-screen passes that filter the line buffer and lay it over the scene colour.
 * RenderLineResolve derives a filter level from the buffer's height, uses it to choose a pair of
 * effects, and allocates the temporary that links the passes: the first writes it and the second
 * reads it. Both go through AddLineResolvePass, which declares the target and the input before it
 * looks at the program. Nothing is kept between frames.
 */
#include "GameEngine/Render/PostEffects/LineResolveStage.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"

namespace {

// This number is used twice below, in the mask that makes the group and in the call that binds the
// texture, and both must name the same parameter.
constexpr int32_t kLineResolveInput = 139;
constexpr int32_t kLineResolveLinesPerLevel = 540;
constexpr int32_t kLineResolveMaxLevel = 4;
// The filtered lines' format code and placement.
constexpr int32_t kLineResolveFormat = 1;
constexpr int32_t kLineResolvePlacement = 1;
// Full-screen passes: id 21 (no scene pass), class 2.
constexpr int32_t kLineResolvePassId = eRenderPass_None;
constexpr int32_t kLineResolvePassClass = 2;

// One full-screen pass into target reading input; the draw only with a program.
bool AddLineResolvePass(RenderSceneView& view, RenderTargetRegistry& registry, int32_t index, int32_t target,
                        int32_t input, K4EffectCacheProgram* program) {
    RenderPassDescription description;
    description.mPassId = kLineResolvePassId;
    description.mPassClass = kLineResolvePassClass;
    // The second pass draws onto the finished scene colour, so the target's contents must survive
    // the start of the pass.
    description.mbClearOnTargetChange = false;
    description.mTargets.SetColor(0, target, 0, 0);
    RenderPass* pass = view.AddPass(description, &registry);
    if (pass == nullptr) {
        return false;
    }
    pass->SetName("SSLineResolve Pass%d", index);
    // AddInput declares the read to the pass, while SetRenderTexture further down binds the same
    // target for the program. The declaration comes first so that it is also made when there is no
    // program.
    if (!pass->AddInput(registry, input)) {
        return false;
    }
    if (program == nullptr) {
        return true;
    }
    EffectParameterSet parameters;
    EffectParameterMask mask;
    mask.Set(kLineResolveInput);
    EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(view.GetHeap(), mask);
    if (group == nullptr) {
        return false;
    }
    group->SetRenderTexture(kLineResolveInput, 0, input, false);
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    uint32_t state[3];
    for (int32_t w = 0; w < 3; ++w) {
        state[w] = defaults.mData[w];
    }
    return RenderUtility::AddFullScreenDraw(*pass, program, parameters, state, 2) != nullptr;
}

} // namespace

// A zero or negative height falls into the first case and gives level 1, so the result can always
// be used to choose an effect pair.
int32_t RenderLineResolveFilterLevel(int32_t height) {
    if (height <= kLineResolveLinesPerLevel) {
        return 1;
    }
    // Beyond four steps the level stays 4, so the division cannot overflow into the clamp.
    if (height > kLineResolveLinesPerLevel * kLineResolveMaxLevel) {
        return kLineResolveMaxLevel;
    }
    // Adding 539 before the division rounds up: 1080 gives 1619 / 540 = 2, 1081 gives 1620 / 540 =
    // 3, and 2160, the largest height to get here, gives 2699 / 540 = 4.
    return (height + kLineResolveLinesPerLevel - 1) / kLineResolveLinesPerLevel;
}

bool RenderLineResolve(RenderSceneView& view, RenderTargetRegistry& registry, int32_t antiAliasingType) {
    RenderTargetDescription lines;
    if (!registry.DescribeRenderTarget(lines, eRenderTargetID_SSLines)) {
        return false;
    }
    const int32_t k = RenderLineResolveFilterLevel(lines.mHeight);
    // Each level owns two neighbouring effects, so level 1 starts at offset 0 and level 3 at
    // offset 4, with the second pass one further. This relies on the effect types staying in level
    // and pass order.
    const int32_t firstEffect = eEffectType_SSLinesResolve_1x_Pass0 + 2 * (k - 1);
    const int32_t filtered = registry.AllocateRenderTarget2D(lines.mWidth, lines.mHeight, kLineResolveFormat,
                                                             kLineResolvePlacement);
    if (filtered < 0) {
        return false;
    }
    registry.NameRenderTarget(filtered, "SSLineResolve_Pass%d", 0);
    const int32_t scene = RenderConfig::IsMultisampledAntiAliasingType(antiAliasingType)
                              ? eRenderTargetID_BackBufferHDR_MSAA
                              : eRenderTargetID_BackBufferHDR;
    // The filter pass must come before the composite that reads its target. If it fails, the
    // composite is neither recorded nor its program looked up.
    return AddLineResolvePass(view, registry, 0, filtered, eRenderTargetID_SSLines,
                              PostStageProgram(view, firstEffect, "SSLineResolve")) &&
           AddLineResolvePass(view, registry, 1, scene, filtered,
                              PostStageProgram(view, firstEffect + 1, "SSLineResolve"));
}
