// The apply half of DeferredShadowFrame (DeferredShadowFrame.h): the apply passes, the stencil
// marks of each light's light sets and the apply draws over the grid cells.
#include "GameEngine/Lighting/Shadows/DeferredShadowFrame.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Lighting/Shadows/LightViewConstants.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Lighting/Shadows/ShadowGeometry.h"
#include "Render/Lighting/Shadows/ShadowGrid.h"

#include <algorithm>
#include <cstring>

// What every apply draw of a frame shares.
struct DeferredShadowApplyContext {
    // May be null. The draws are then still added, but with no program set.
    K4EffectCache* mpCache = nullptr;
    // Program of the draws that touch only the stencil: the light marks and the clears that follow
    // a cascade.
    K4EffectCacheProgram* mpNullProgram = nullptr;
    // Camera view space to world.
    Matrix4 mInverseView;
    // The depth buffers and the G-buffer.
    EffectParameterSet mViewParameters;
    // Program variant of every apply draw, chosen once per frame from the scene's sharp shadow
    // setting.
    uint32_t mVariant = 0;
    uint32_t mFrameNumber = 0;
    // True when list 0 is applied to the separate occlusion target. ApplyEntry then keeps the full
    // intensity of shadowed lights instead of halving it.
    bool mbOcclusionTarget = false;
};

namespace {

// Vertices of the cell quads: position (3 floats) and texture coordinate (2 floats).
constexpr int32_t kDeferredShadowCellLayout = 9;
// Quads index the render utility's shared quad index buffer.
constexpr int32_t kDeferredShadowQuadIndices = 1;
constexpr int32_t kDeferredShadowTriangleList = 4;
// The six stencil bits the light sets are coded in.
constexpr uint32_t kDeferredShadowLightSetBits = 0x3F;

// The pointer belongs to the agent's name, so it must be used while the agent lives. A null light
// or a light without an agent gives an empty name, never null.
const char* EntryLightName(LightInstance* light) {
    Agent* agent = light != nullptr ? light->GetAgent() : nullptr;
    return agent != nullptr ? agent->mName.c_str() : "";
}

// Room for quads quads from the frame's dynamic draw data, drawn by draw as an indexed triangle
// list; null (draw untouched) when it cannot be had.
void* AcquireDeferredShadowQuads(RenderFrame& frame, GFXFrameContext& context, int32_t quads,
                                 RenderDraw& draw, uint32_t& stride) {
    // Four vertices and two triangles a quad: 3 quads take 12 vertices, indexed 0 to 11, and draw
    // 6 triangles.
    const uint32_t vertices = 4u * static_cast<uint32_t>(quads);
    DynamicDrawResult result;
    // The shared index buffer covers kQuadCount quads and no more, so a larger request is refused
    // as a whole and not cut short. The capacity test guards the writers, which fill every vertex
    // without checking again.
    if (quads <= 0 || quads > static_cast<int32_t>(RenderUtilityResources::kQuadCount) ||
        !frame.GetUtilityDrawList().AcquireForLayout(context, result, kDeferredShadowCellLayout, vertices,
                                                     kDeferredShadowQuadIndices) ||
        result.mpVertices == nullptr || result.mVertexCapacity < vertices) {
        return nullptr;
    }
    // The draw is changed only from here on, after every check has passed, so a caller can drop it
    // or use it otherwise after a null.
    draw.mpVertexState = result.mpVertexState;
    draw.SetVertexRange(0, vertices - 1);
    draw.SetPrimitives(kDeferredShadowTriangleList, 0, 2u * static_cast<uint32_t>(quads), 1);
    stride = result.mVertexStride;
    return result.mpVertices;
}

// One quad over the whole screen at projected depth z, as the cell quads are laid out.
void WriteDeferredShadowScreenQuad(void* vertices, uint32_t stride, float z) {
    // Texture v runs against y: the bottom edge at y = -1 has v = 1 and the top edge at y = 1 has
    // v = 0.
    const float quad[4][5] = {
        {-1.0f, -1.0f, z, 0.0f, 1.0f},
        {-1.0f, 1.0f, z, 0.0f, 0.0f},
        {1.0f, 1.0f, z, 1.0f, 0.0f},
        {1.0f, -1.0f, z, 1.0f, 1.0f},
    };
    auto* out = static_cast<unsigned char*>(vertices);
    for (const auto& vertex : quad) {
        // Copies the 20 bytes of position and texture coordinate, then steps by the buffer's own
        // stride, which may be larger than what is written.
        std::memcpy(out, vertex, sizeof vertex);
        out += stride;
    }
}

// Base of the apply and mark draws. They belong to no scene object, so the visibility index is the
// one that no visibility set can switch off.
RenderDraw DeferredShadowDraw(const uint32_t state[3], uint64_t sortKey, K4EffectCacheProgram* program) {
    RenderDraw draw;
    for (int32_t w = 0; w < 3; ++w) {
        draw.mRenderState[w] = state[w];
    }
    draw.mSortKey = sortKey;
    draw.mpProgram = program;
    draw.mVisibilityIndex = RenderDraw::kAlwaysVisible;
    return draw;
}

// Lights that project a texture and have no shadow map of their own. ApplyEntry gives them a
// texture transform and leaves their intensity whole.
bool IsProjectedShadowLight(const LightInstance& light) {
    return light.mLightType == eLightType_GoboShadows || light.mLightType == eLightType_GoboColor;
}

} // namespace

// Gives each entry of a list the pass its draws will go to. It runs between Build, which makes the
// entries, and Apply, which fills the passes; an entry left without a pass is skipped by Apply.
void DeferredShadowFrame::CreateApplyPasses(RenderTargetRegistry& registry, int32_t list,
                                            bool occlusionTarget) {
    // mpView is set by Build only when some light made an entry, so a frame with no deferred
    // shadows adds no passes here.
    if (mpView == nullptr || (list != 0 && list != 1)) {
        return;
    }
    RenderPassDescription description;
    if (list == 0 && occlusionTarget) {
        description.mTargets.SetColor(0, eRenderTargetID_DeferredShadows, 0, 0);
        description.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
        // Made once, before the loop adds the apply passes to the same view. The clear flag goes
        // on a copy of the description, so the apply passes do not clear what earlier lights have
        // written.
        if (mpClearPass == nullptr) {
            RenderPassDescription clear = description;
            clear.mbClearColor = true;
            mpClearPass = mpView->AddPass(clear, &registry);
            if (mpClearPass != nullptr) {
                mpClearPass->SetName("Clear occlusion");
            }
        }
    } else {
        description.mTargets.SetColor(0, eRenderTargetID_BackBufferHDR, 0, 0);
        description.mTargets.SetDepth(eRenderTargetID_DepthBuffer, 0, 0);
    }
    const DeferredShadowLightList& entries = GetList(list);
    for (DeferredShadowLight* entry = entries.mpFirst; entry != nullptr; entry = entry->mpNext) {
        if (entry->mpShadowView != nullptr) {
            // The shadow map is drawn before the pass that reads it: as a child right before the
            // apply pass, or ahead of every view of the frame.
            if (occlusionTarget) {
                mpView->PushSubView(true, true, true, *entry->mpShadowView);
            } else {
                mpFrame->PrependExistingView(*entry->mpShadowView);
            }
        }
        if (list == 1) {
            // Entries of list 1 share the view's existing alpha pass instead of getting one each;
            // their sort keys place them among the draws already in it.
            entry->mpApplyPass = mpView->GetPass(eRenderPass_Main_Alpha);
            continue;
        }
        // One pass per entry, added in list order. The cascades of a light depend on this order,
        // because a farther one removes stencil marks before a nearer one reads them.
        entry->mpApplyPass = mpView->AddPass(description, &registry);
        if (entry->mpApplyPass != nullptr) {
            entry->mpApplyPass->SetName("Apply Deferred Light %s", EntryLightName(entry->mpLight));
        }
    }
}

// Turns the entries into draws. It needs the passes from CreateApplyPasses and waits for the grid
// jobs, whose cell results it reads for the first time in ApplyEntry.
void DeferredShadowFrame::Apply(RenderTargetRegistry&, bool occlusionTarget) {
    if (mpView == nullptr) {
        return;
    }
    DeferredShadowApplyContext apply;
    apply.mpCache = K4EffectCache::Get();
    apply.mFrameNumber = static_cast<uint32_t>(mpFrame->GetFrameNumber());
    apply.mbOcclusionTarget = occlusionTarget;
    if (apply.mpCache != nullptr) {
        apply.mpNullProgram = apply.mpCache->GetDefaultProgram(mpContext, apply.mFrameNumber,
                                                               eEffectType_FX_Null, "RenderShadow");
    }
    apply.mInverseView = mpCamera->GetViewMatrix().Inverse();
    EffectParameterMask mask;
    mask.Set(eEffectParameter_Sampler_sDepthBufferMap);
    mask.Set(eEffectParameter_Sampler_sLinearDepthMap);
    mask.Set(eEffectParameter_Sampler_sGBuffer0Map);
    mask.Set(eEffectParameter_Sampler_sGBuffer1Map);
    // Built once and copied into each draw's parameters. These bindings are the same for every
    // light, so only the constants and the light's own textures are added per entry.
    if (EffectParameterGroup* group = apply.mViewParameters.AddGroupForMaskNoConstants(*mpHeap, mask)) {
        group->SetRenderTexture(eEffectParameter_Sampler_sDepthBufferMap, 0, eRenderTargetID_DepthBuffer,
                                false);
        group->SetRenderTexture(eEffectParameter_Sampler_sLinearDepthMap, 0, eRenderTargetID_LinearDepth,
                                false);
        group->SetRenderTexture(eEffectParameter_Sampler_sGBuffer0Map, 0, eRenderTargetID_GBuffer0, false);
        group->SetRenderTexture(eEffectParameter_Sampler_sGBuffer1Map, 0, eRenderTargetID_GBuffer1, false);
    }
    apply.mVariant = mpScene->GetRenderSettings().mbSharpShadowsEnabled ? kSharpShadowsVariant : 0;

    // Every result is complete once the frame's jobs are.
    mJobCounter.Wait();
    // Must come before the entries are worked on, since MarkLightStencil reads the scene's light
    // sets.
    mpScene->UpdateLightGroupMasks();

    // Carries the last marked light from one entry to the next, across both lists. Build appends
    // all entries of a light in a row, so its marks are drawn once and serve all of them.
    LightInstance* previous = nullptr;
    for (int32_t list = 0; list < 2; ++list) {
        for (DeferredShadowLight* entry = GetList(list).mpFirst; entry != nullptr; entry = entry->mpNext) {
            ApplyEntry(*entry, apply, previous);
        }
    }
    if (occlusionTarget && mpClearPass != nullptr) {
        mpClearPass->SetActive(mDrawCounts[0] == 0);
    }
}

// Adds the draws of one entry: the light's stencil marks if they are not there yet, the apply
// draw, and for some cascades a draw that removes the marks. An entry with nothing to show
// switches its shadow view off instead.
void DeferredShadowFrame::ApplyEntry(DeferredShadowLight& entry, const DeferredShadowApplyContext& apply,
                                     LightInstance*& previous) {
    const RenderPass* shadowPass =
        entry.mpShadowView != nullptr ? entry.mpShadowView->GetPass(eRenderPass_ShadowMap) : nullptr;
    // A shadow map without draws holds no shadow, so applying it would be wasted. A projected
    // light has no shadow view and counts as used through its texture.
    const bool used =
        (shadowPass != nullptr && shadowPass->GetDrawList().mDrawCount > 0) || entry.mpTexture != nullptr;
    RenderPass* pass = entry.mpApplyPass;
    RenderDraw draw = DeferredShadowDraw(entry.mApplyState, entry.mSortKey, nullptr);
    bool drawable = used && pass != nullptr && mpContext != nullptr;
    if (drawable && entry.mpGridResult != nullptr) {
        // The cells are counted first because the vertex room must be known before writing. The
        // write must return the same number, otherwise the draw would cover vertices that were
        // never filled.
        const int32_t cells = entry.mpGridResult->CountCells(entry.mNearDepth, entry.mFarDepth);
        uint32_t stride = 0;
        void* vertices =
            cells > 0 ? AcquireDeferredShadowQuads(*mpFrame, *mpContext, cells, draw, stride) : nullptr;
        drawable = vertices != nullptr &&
                   entry.mpGridResult->WriteCellQuads(vertices, stride, cells, entry.mNearDepth,
                                                      entry.mFarDepth) == cells;
    } else if (drawable) {
        // Without a grid result, for instance after a failed allocation, the light is applied over
        // the whole screen: slower, but no shadow is lost.
        drawable = RenderUtility::SetFullScreenTriangle(draw, apply.mFrameNumber);
    }
    if (!drawable) {
        // Nothing is applied from the map: nothing is drawn into it either.
        if (entry.mpShadowView != nullptr) {
            entry.mpShadowView->SetEnabled(false);
        }
        return;
    }
    LightInstance& light = *entry.mpLight;
    // The marks go into the pass of the first entry that is really drawn. Later entries of the
    // light find them in the stencil buffer, even when they have passes of their own.
    if (&light != previous) {
        MarkLightStencil(*pass, light, entry.mMaxShadowDepth, entry.mSortKey, apply);
        previous = &light;
    }

    LightViewConstantsDesc desc;
    desc.mpCamera = mpCamera;
    // The inverse view comes first: the product takes a camera view-space position to world space
    // and from there into the shadow map.
    desc.mMatrices[0] = Matrix4::Multiply(apply.mInverseView, entry.mShadowMatrix);
    // Ones at elements 0 and 3 are the starting values of a texture transform that only projected
    // lights replace below.
    desc.mTextureMatrix0[0] = 1.0f;
    desc.mTextureMatrix0[3] = 1.0f;
    if (IsProjectedShadowLight(light)) {
        ProjectedTextureDesc texture;
        texture.mOffset = light.mSpotTextureTranslate;
        texture.mScale = light.mSpotTextureScale;
        texture.mShear = light.mSpotTextureShear;
        texture.mShearPivot = light.mSpotTextureShearOrigin;
        texture.mRotation = light.mSpotTextureRotate;
        texture.mRotationPivot = light.mSpotTextureRotateOrigin;
        texture.mFinalBias = Vector2(0.5f, 0.5f);
        texture.mFinalScale = Vector2(0.5f, 0.5f);
        float transform[6];
        ProjectedTextureTransform(transform, texture);
        // The six floats are split over two constants: the first four fill the first, the last two
        // go to the start of the second.
        std::copy(transform, transform + 4, desc.mTextureMatrix0);
        std::copy(transform + 4, transform + 6, desc.mTextureMatrix1);
    }
    desc.mDirection = entry.mLightDirection;
    desc.mViewport[0] = entry.mShadowMap.mUScale;
    desc.mViewport[1] = entry.mShadowMap.mVScale;
    desc.mViewport[2] = entry.mShadowMap.mUOffset;
    desc.mViewport[3] = entry.mShadowMap.mVOffset;
    desc.mLightColor[0] = light.mFinalColor.r;
    desc.mLightColor[1] = light.mFinalColor.g;
    desc.mLightColor[2] = light.mFinalColor.b;
    desc.mLightColor[3] = light.mSpotAlpha;
    // Shadowed lights drawn straight into the scene colour give half their intensity.
    desc.mIntensity =
        IsProjectedShadowLight(light) || apply.mbOcclusionTarget ? light.mIntensity : light.mIntensity * 0.5f;
    desc.mResolution = entry.mShadowMapSize;
    // 1 for the multiplying blend modes and 0 otherwise, as AddProjectedLight set it, repeated
    // over the three channels.
    desc.mGutterColor[0] = desc.mGutterColor[1] = desc.mGutterColor[2] = entry.mProjectedBlend;

    // A copy, so the group added for this light does not pile up in the set the other entries
    // start from.
    EffectParameterSet parameters = apply.mViewParameters;
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferShadow);
    // A target id of -1 means there is no shadow map. The mask, the binding and the pass input all
    // follow this one test and must stay in step.
    if (entry.mShadowMap.mTargetId != -1) {
        mask.Set(eEffectParameter_Sampler_sShadowMap);
    }
    if (entry.mpTexture != nullptr) {
        mask.Set(eEffectParameter_Sampler_sProjectedMap);
    }
    void* constants[kEffectParameterConstantBufferCount] = {};
    EffectParameterGroup* group = parameters.AddGroupForMask(*mpContext, constants, mask);
    // Without constant memory the draw would have no light data to read, so none is added and the
    // entry is not counted.
    if (group == nullptr || constants[eEffectParameter_BufferShadow] == nullptr) {
        return;
    }
    LightViewConstants::Fill(static_cast<uint32_t*>(constants[eEffectParameter_BufferShadow]), desc);
    if (entry.mShadowMap.mTargetId != -1) {
        group->SetRenderTexture(eEffectParameter_Sampler_sShadowMap, 0, entry.mShadowMap.mTargetId, false);
    }
    if (entry.mpTexture != nullptr) {
        mpContext->RequestTextureResidency(entry.mpTexture, 2, 0.0f);
        group->SetTexture(eEffectParameter_Sampler_sProjectedMap, entry.mpTexture, 0);
    }
    RenderTargetRegistry& registry = *mpRegistry;
    pass->AddInput(registry, eRenderTargetID_LinearDepth);
    pass->AddInput(registry, eRenderTargetID_GBuffer0);
    if (entry.mShadowMap.mTargetId != -1) {
        pass->AddInput(registry, entry.mShadowMap.mTargetId);
    }

    draw.mParameters = parameters;
    if (apply.mpCache != nullptr) {
        draw.mpProgram = apply.mpCache->GetProgram(mpContext, apply.mFrameNumber, entry.mpEffect,
                                                   apply.mVariant, "LightManager");
    }
    if (pass->AddDraw(draw) == nullptr) {
        return;
    }
    // Counts only draws that were really added, separately for list 0 and list 1.
    ++mDrawCounts[entry.mListIndex == 1 ? 1 : 0];
    if (entry.mbStencilPass) {
        // Where this cascade applied, its mark goes, so that the nearer cascades after it do not
        // apply there again.
        RenderDraw clear = draw;
        // Copying the apply draw keeps its geometry and its stencil test, so the clear reaches the
        // same pixels. The key one higher puts it after the apply draw, which still needs the
        // mark.
        clear.mSortKey = entry.mSortKey + 1;
        clear.mpProgram = apply.mpNullProgram;
        RenderStateFields::SetField(clear.mRenderState, eRenderState_ColorWriteMask, 0);
        RenderStateFields::SetField(clear.mRenderState, eRenderState_StencilWriteMask, kLightStencilBit);
        RenderStateFields::SetField(clear.mRenderState, eRenderState_StencilPassOp, 1);
        RenderStateFields::SetField(clear.mRenderState, eRenderState_DepthTest, 1);
        RenderStateFields::SetField(clear.mRenderState, eRenderState_DepthFunc, 3);
        pass->AddDraw(clear);
    }
}

// Each light starts by wiping what the light before it left: the first mark also clears the bit
// where its test fails. Later marks only add to it.
void DeferredShadowFrame::MarkLightStencil(RenderPass& pass, LightInstance& light, float maxShadowDepth,
                                           uint64_t sortKey, const DeferredShadowApplyContext& apply) {
    // Marks bit 128 where the light's sets' bits are.
    uint32_t base[3];
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        base[w] = defaults.mData[w];
    }
    // With colour and depth writes off and bit 128 as the write mask, the marks leave the picture,
    // the depth and the light-set bits untouched.
    RenderStateFields::SetField(base, eRenderState_ColorWriteMask, 0);
    RenderStateFields::SetField(base, eRenderState_DepthWrite, 0);
    RenderStateFields::SetField(base, eRenderState_StencilEnable, 1);
    RenderStateFields::SetField(base, eRenderState_StencilPassOp, 2);
    RenderStateFields::SetField(base, eRenderState_StencilWriteMask, kLightStencilBit);
    float depth = 0.0f;
    if (maxShadowDepth > 0.0f) {
        // Only pixels in front of the shadow distance.
        depth = maxShadowDepth;
        RenderStateFields::SetField(base, eRenderState_DepthTest, 1);
        RenderStateFields::SetField(base, eRenderState_DepthFunc, 6);
    }
    // Every mark takes a fresh screen quad from the frame's dynamic data. When there is no room,
    // that mark is dropped and the others go on.
    const auto addMark = [&](const uint32_t state[3]) {
        RenderDraw draw = DeferredShadowDraw(state, sortKey, apply.mpNullProgram);
        uint32_t stride = 0;
        void* vertices = AcquireDeferredShadowQuads(*mpFrame, *mpContext, 1, draw, stride);
        if (vertices != nullptr) {
            WriteDeferredShadowScreenQuad(vertices, stride, depth);
            pass.AddDraw(draw);
        }
    };

    SceneLightRegistry& sets = mpScene->GetLightRegistry();
    const int32_t setCount = static_cast<int32_t>(sets.GetLightSetCount());
    const int32_t dedicated = sets.GetDedicatedBits();
    uint32_t bits = 0;
    // The first sets own one stencil bit each, so a single draw can test all of them. A light in
    // sets 0 and 2 gives bits = 5.
    for (int32_t i = 0; i < std::min(dedicated, setCount); ++i) {
        if (sets.LightSetHolds(static_cast<size_t>(i), &light)) {
            bits |= 1u << i;
        }
    }
    if (bits != 0) {
        uint32_t state[3] = {base[0], base[1], base[2]};
        // The test is "not equal" under the read mask. The reference 128 has none of the masked
        // bits, so it passes wherever one of them is set: with bits = 5, a stencil value of 4
        // passes and 2 does not.
        RenderStateFields::SetField(state, eRenderState_StencilFunc, 5);
        RenderStateFields::SetField(state, eRenderState_StencilReadMask, bits);
        RenderStateFields::SetField(state, eRenderState_StencilRef, kLightStencilBit);
        RenderStateFields::SetField(state, eRenderState_StencilFailOp, 1);
        // Pixels that fail on depth lose an old mark too, so nothing beyond the shadow distance
        // keeps the bit of an earlier light.
        RenderStateFields::SetField(state, eRenderState_StencilDepthFailOp, 1);
        addMark(state);
    }
    // The sets beyond the dedicated bits share the bits above them, each by its code.
    bool clearFailing = bits == 0;
    // With 4 dedicated bits the mask is 0x3F without 0x0F, which leaves 0x30 for the codes.
    const uint32_t sharedBits = kDeferredShadowLightSetBits & ~((1u << dedicated) - 1u);
    for (int32_t i = dedicated; i < setCount; ++i) {
        if (!sets.LightSetHolds(static_cast<size_t>(i), &light)) {
            continue;
        }
        // Codes start at 1, because 0 stands for a pixel in none of these sets. With 4 dedicated
        // bits, set 4 has code 1 and reference 0x10, set 5 has code 2 and reference 0x20, each
        // with bit 128 added.
        const uint32_t code = static_cast<uint32_t>(i - dedicated + 1);
        uint32_t state[3] = {base[0], base[1], base[2]};
        RenderStateFields::SetField(state, eRenderState_StencilFunc, 2);
        RenderStateFields::SetField(state, eRenderState_StencilReadMask, sharedBits);
        RenderStateFields::SetField(state, eRenderState_StencilRef,
                                    ((code << dedicated) & kDeferredShadowLightSetBits) | kLightStencilBit);
        // A code needs a draw of its own, since one comparison cannot match two values. Only the
        // first draw may clear where it fails; a second one doing so would erase the marks of the
        // first.
        if (clearFailing) {
            RenderStateFields::SetField(state, eRenderState_StencilFailOp, 1);
            RenderStateFields::SetField(state, eRenderState_StencilDepthFailOp, 1);
            clearFailing = false;
        }
        addMark(state);
    }
}
