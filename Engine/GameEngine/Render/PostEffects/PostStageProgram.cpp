/*
 * Supplies the building blocks of post stages that set up their own passes: a program lookup, two
 * kinds of pass and a full-screen draw. A stage first gets its program, then adds a pass to the
 * view and puts the draw into that pass. The program lookup and the pass functions can return
 * null, which a stage has to check before it goes on.
 */
#include "GameEngine/Render/PostEffects/PostStageProgram.h"

#include "GameEngine/Render/FrameBuild/FramePostEffects.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderUtility.h"

namespace {

// The material blend mode that adds the source onto the target (one, one).
constexpr int32_t kBlendModeAdd = 5;

} // namespace

K4EffectCacheProgram* PostStageProgram(RenderSceneView& view, int32_t effectType, const char* name,
                                       uint64_t features) {
    RenderScene* scene = view.GetRenderScene();
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    if (context == nullptr || cache == nullptr) {
        return nullptr;
    }
    // The cache takes the feature bits as two 32-bit words, low word first: feature bit 33 becomes
    // bit 1 of key[1].
    const uint32_t key[2] = {static_cast<uint32_t>(features), static_cast<uint32_t>(features >> 32)};
    K4EffectCacheProgram* program =
        cache->GetProgramForFeatures(context, static_cast<uint32_t>(scene->GetFrame().GetFrameNumber()),
                                     static_cast<uint32_t>(effectType), key, 0, PostEffectQuality(), name);
    // A program without passes could draw nothing, so it is reported as null and callers have a
    // single case to test.
    return program != nullptr && program->mPassCount > 0 ? program : nullptr;
}

namespace {

// The pass of description added to view, named name, or name with index formatted in when index
// is not negative.
RenderPass* AddNamedPass(RenderSceneView& view, RenderTargetRegistry& registry,
                         const RenderPassDescription& description, const char* name, int32_t index) {
    RenderPass* pass = view.AddPass(description, &registry);
    if (pass == nullptr) {
        return nullptr;
    }
    // With an index the name is itself the format string and needs one integer conversion. Without
    // one it is passed as an argument, so a percent sign in it stays plain text.
    if (index >= 0) {
        pass->SetName(name, index);
    } else {
        pass->SetName("%s", name);
    }
    return pass;
}

} // namespace

RenderPass* AddPostStagePass(RenderSceneView& view, RenderTargetRegistry& registry, int32_t target,
                             int32_t depth, const char* name, int32_t index) {
    RenderPassDescription description;
    // Additive draws build on the colour already in the target, so binding it must not clear it.
    description.mbClearOnTargetChange = false;
    description.mTargets.SetColor(0, target, 0, 0);
    if (depth >= 0) {
        description.mTargets.SetDepth(depth, 0, 0);
    }
    return AddNamedPass(view, registry, description, name, index);
}

RenderPass* AddPostSizedPass(RenderSceneView& view, RenderTargetRegistry& registry, int32_t width,
                             int32_t height, int32_t target, const char* name, int32_t index) {
    RenderPassDescription description;
    description.mPassId = eRenderPass_None;
    description.mPassClass = 2;
    description.mWidth = width;
    description.mHeight = height;
    // Without a target there is nothing to bind or clear, and the pass is described by its width
    // and height alone.
    if (target >= 0) {
        description.mTargets.SetColor(0, target, 0, 0);
        description.mbClearColor = true;
    }
    return AddNamedPass(view, registry, description, name, index);
}

void PostStageRenderState(uint32_t state[3], bool additive) {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    // AddPostStageDraw passes an uninitialised array, so all three words are filled before the
    // blend mode is set within them.
    for (int32_t w = 0; w < 3; ++w) {
        state[w] = defaults.mData[w];
    }
    if (additive) {
        RenderStateFields::SetBlendMode(state, kBlendModeAdd);
    }
}

RenderDraw* AddPostStageDraw(RenderPass& pass, K4EffectCacheProgram* program,
                             const EffectParameterSet& parameters, bool additive) {
    uint32_t state[3];
    PostStageRenderState(state, additive);
    return RenderUtility::AddFullScreenDraw(pass, program, parameters, state, 2);
}
