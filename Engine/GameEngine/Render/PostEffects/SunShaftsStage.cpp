/*
 * Checks settings, programs and target sizes first, then records a chain of full-screen passes
 * into a sub-view. The sun's settings travel in PostEffectParams fields named for other effects,
 * and they are written to one constant group before the first pass is added. A small helper class
 * holds what the passes share and turns each step into a pass, its bindings and a draw. The
 * downsamples have to fill the smallest target before the blurs swap it with its partner, and the
 * composite then reads whichever of the two holds the final blur.
 */
#include "GameEngine/Render/PostEffects/SunShaftsStage.h"

#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "GameEngine/Render/PostEffects/ScenePostParams.h"
#include "GameEngine/Render/ViewCameraSetup.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Post/PostEffectConstants.h"
#include "Render/Frame/Post/SunShaftTargets.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

namespace {

// Serves as both the mask entry and the binding index in each pass, so the two uses have to stay
// the same number.
constexpr int32_t kPostInput0 = 139;
constexpr int32_t kLinearDepthMap = 80;
// The targets' format (the HDR colour's) and placement.
constexpr int32_t kTargetFormat = 3;
constexpr int32_t kTargetPlacement = 1;

// The sun: the named agent's world position when the scene has it, else the scene's position.
Vector3 SunPosition(Scene* scene, const SceneRenderSettings& settings) {
    // An empty agent name, a name the scene does not know and an entry without an agent all fall
    // through to the fixed position.
    if (scene != nullptr && !settings.mSunShaftsPositionAgent.IsEmpty()) {
        Scene::AgentInfo* info = scene->FindAgentInfo(settings.mSunShaftsPositionAgent);
        if (info != nullptr && info->mpAgent != nullptr) {
            return info->mpAgent->GetWorldPosition();
        }
    }
    return settings.mSunShaftsPosition;
}

// Keeps references to the sub-view, registry and constants, so it must not outlive them. The
// context and camera may be null, in which case the camera block is left out.
class SunShaftPasses {
public:
    SunShaftPasses(RenderSceneView& sub, RenderTargetRegistry& registry, const EffectParameterSet& constants,
                   GFXFrameContext* context, Camera* camera)
        : mSub(sub), mRegistry(registry), mConstants(constants), mpContext(context), mpCamera(camera) {}

    // One full-screen pass of program's pass index into target, reading input.
    bool Add(const char* name, int32_t index, K4EffectCacheProgram* program, uint8_t passIndex,
             int32_t target, int32_t input) {
        RenderPass* pass = AddPostStagePass(mSub, mRegistry, target, -1, name, index);
        if (pass == nullptr) {
            return false;
        }
        // Both numbers are needed to single out the first threshold pass. The later downsamples
        // also use pass 0 but have an index above 0, and the first blur has index 0 but uses pass
        // 1.
        const bool readsDepth = passIndex == 0 && index == 0;
        if (!pass->AddInput(mRegistry, input) ||
            (readsDepth && !pass->AddInput(mRegistry, eRenderTargetID_LinearDepth))) {
            return false;
        }
        // Each pass has its own set that starts with the shared constants, so the camera block and
        // textures added below do not pile up from pass to pass.
        EffectParameterSet parameters;
        if (!parameters.Append(mSub.GetHeap(), mConstants)) {
            return false;
        }
        // The passes find the sun through the view's camera (a full-screen draw's own camera
        // block looks at the screen).
        if (mpContext != nullptr && mpCamera != nullptr &&
            !WriteViewCameraConstantsForPass(*mpContext, parameters, *pass, *mpCamera)) {
            return false;
        }
        EffectParameterMask mask;
        mask.Set(kPostInput0);
        mask.Set(kLinearDepthMap);
        EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(mSub.GetHeap(), mask);
        if (group == nullptr) {
            return false;
        }
        group->SetRenderTexture(kPostInput0, 0, input, false);
        group->SetRenderTexture(kLinearDepthMap, 0, eRenderTargetID_LinearDepth, false);
        // The composite adds the shafts onto the HDR colour it draws into.
        RenderDraw* draw =
            AddPostStageDraw(*pass, program, parameters, target == eRenderTargetID_BackBufferHDR);
        if (draw == nullptr) {
            return false;
        }
        // Selects the technique step inside the program: for FX_SunShafts 0 is the threshold, 1
        // the blur and 2 the composite, while FX_Copy is drawn with 0.
        draw->mPass = passIndex;
        return true;
    }

private:
    RenderSceneView& mSub;
    RenderTargetRegistry& mRegistry;
    const EffectParameterSet& mConstants;
    GFXFrameContext* mpContext;
    Camera* mpCamera;
};

} // namespace

// The tests up to the plan come before the sub-view is pushed, so a view that fails one of them is
// left as it was.
bool RenderSunShafts(RenderSceneView& view, RenderTargetRegistry& registry, Scene* scene) {
    const SceneRenderSettings& settings = ScenePostSettings(scene);
    if (!settings.mbSunShaftsEnabled) {
        return false;
    }
    K4EffectCacheProgram* shafts = PostStageProgram(view, eEffectType_FX_SunShafts, "Sun Shafts");
    K4EffectCacheProgram* copy = PostStageProgram(view, eEffectType_FX_Copy, "Copy");
    RenderTargetDescription hdr;
    if (shafts == nullptr || copy == nullptr ||
        !registry.DescribeRenderTarget(hdr, eRenderTargetID_BackBufferHDR)) {
        return false;
    }
    const int32_t iterations = settings.mSunShaftsIterationCount;
    SunShaftTargets plan;
    // The code below relies on a successful plan having at least one downsample and at most
    // kMaxDownsamples: the target array has that size, and the smallest target is taken at the
    // count minus 1.
    if (!plan.Plan(hdr.mWidth, hdr.mHeight, settings.mSunShaftsResolution, iterations)) {
        return false;
    }
    RenderSceneView* sub = view.PushCopySubView(true, true, false);
    GFXFrameContext* context = view.GetRenderScene()->GetFrame().GetFrameContext();
    if (sub == nullptr) {
        return false;
    }
    sub->SetName("Sun Shafts");

    PostEffectParams params;
    // Null for scene and camera leaves the defaults in place, so the scene's own bloom and blur
    // settings do not mix with the values set below.
    FillScenePostEffectParams(params, nullptr, nullptr, hdr.mWidth, hdr.mHeight);
    params.mSSLineColor = settings.mSunShaftsColor;
    // The intensity is spread over the blur passes; a count below 1 divides by 1.
    params.mBloomIntensity =
        settings.mSunShaftsIntensity / static_cast<float>(iterations > 1 ? iterations : 1);
    params.mBloomThreshold = settings.mSunShaftsThreshold;
    params.mRadialBlurInRadius = settings.mSunShaftsRadius;
    params.mRadialBlurScale = settings.mSunShaftsBlurRadius;
    params.mRadialBlurIntensity = static_cast<float>(settings.mSunShaftsSampleCount);
    // This field carries the sun's world position, not an offset. It is the last value set, since
    // the group made next is written from params as they stand.
    params.mBokehAberrationOffsetsX = SunPosition(scene, settings);
    EffectParameterSet constants;
    if (!AddPostConstantsGroup(constants, *context, params, hdr.mHeight)) {
        return false;
    }

    // The camera is the main view's, because the sun has to be projected as the scene was.
    SunShaftPasses passes(*sub, registry, constants, context, view.GetCamera());
    int32_t targets[SunShaftTargets::kMaxDownsamples] = {};
    // Each step reads the target made just before it. With three downsamples the chain is HDR
    // colour to target 0 with the threshold, then 0 to 1 and 1 to 2 with the plain copy.
    for (int32_t j = 0; j < plan.mDownsampleCount; ++j) {
        targets[j] = registry.AllocateRenderTarget2D(plan.mWidths[j], plan.mHeights[j], kTargetFormat,
                                                     kTargetPlacement);
        if (targets[j] < 0) {
            return false;
        }
        registry.NameRenderTarget(targets[j], "Sun Shafts Target%d", j);
        const int32_t input = j == 0 ? eRenderTargetID_BackBufferHDR : targets[j - 1];
        if (!passes.Add("Sun Shafts Threshold %d", j, j == 0 ? shafts : copy, 0, targets[j], input)) {
            return false;
        }
    }
    const int32_t last = targets[plan.mDownsampleCount - 1];
    // The blurs need a second target because a pass cannot read the one it is drawing into.
    const int32_t partner = registry.AllocateRenderTarget2D(plan.mPartnerWidth, plan.mPartnerHeight,
                                                            kTargetFormat, kTargetPlacement);
    if (partner < 0) {
        return false;
    }
    registry.NameRenderTarget(partner, "Sun Shafts Blur Partner");
    // Where BlurReadsPartner is false the pass reads last and writes partner, and where it is true
    // the two change places, so each blur smears the result of the one before.
    for (int32_t j = 0; j < plan.mBlurPasses; ++j) {
        const bool readsPartner = SunShaftTargets::BlurReadsPartner(j);
        if (!passes.Add("Sun Shafts Blur %d", j, shafts, 1, readsPartner ? last : partner,
                        readsPartner ? partner : last)) {
            return false;
        }
    }
    // Has to come after every blur, and it is the only pass that writes the HDR colour, which the
    // first threshold pass has read by then. The plan tells which of the two targets was written
    // last.
    return passes.Add("Sun Shafts Composite", -1, shafts, 2, eRenderTargetID_BackBufferHDR,
                      plan.CompositeReadsPartner() ? partner : last);
}
