/*
 * Adds three passes to one sub-view to draw bokeh sprites whose number is known only on the GPU.
 * BokehStageBuild carries the state between steps, and RenderBokeh calls them in a fixed order,
 * because later steps use what earlier ones stored without testing it again. Prepare finds the
 * target, programs, context and argument buffer, AcquireSprites sets the vertex counts, and
 * MakeConstants records them for the sprite and raster passes. The passes share the argument
 * buffer: the first clears it, the second writes the count, and the third draws from it.
 */
#include "GameEngine/Render/PostEffects/BokehStage.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/PostEffects/PostStageProgram.h"
#include "GameEngine/Render/PostEffects/ScenePostParams.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Effects/VertexFormats.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/Post/PostColorSettings.h"
#include "Render/Frame/Post/PostEffectConstants.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Mesh/MeshServices.h"

#include <cstring>

namespace {

// The indirect-arguments words: five 32-bit words, GPU-only, made or marked used this frame.
constexpr uint32_t kArgumentWords = 20;
constexpr uint32_t kArgumentWordFormat = 8;
constexpr uint32_t kArgumentRequestFlags = 2;
constexpr uint32_t kArgumentUsage = eGFXBufferUsage_UnorderedAccess | eGFXBufferUsage_IndirectArgs;
// A sprite's vertex: a four-float attribute, and a second one when the sprites are expanded
// into triangles.
constexpr int32_t kSpriteAttributeFormat = 4;
// Four floats of 4 bytes each. A vertex is 16 bytes with one attribute and 32 with two.
constexpr uint32_t kSpriteAttributeBytes = 16;
// Point sprites expanded by a geometry shader; else a triangle list of six vertices a sprite.
constexpr int32_t kPrimitivePoints = 1;
constexpr int32_t kPrimitiveTriangles = 4;
// Offsets no longer than this count as none, so rounding residue does not select the aberration
// variant of the raster program.
constexpr float kAberrationEpsilon = 1e-6f;

// One axis is enough, and lengths are compared, so the sign of an offset does not matter. An X
// offset of zero with a Y offset of length 0.01 answers true.
bool BokehAberrated(const Camera& camera) {
    return camera.GetBokehAberrationOffsetsX().Length() > kAberrationEpsilon ||
           camera.GetBokehAberrationOffsetsY().Length() > kAberrationEpsilon;
}

// The stage's build, phase by phase, on the stack of one RenderBokeh call: what refuses it is
// found before its sub-view opens, so that a refused stage leaves no empty sub-view behind;
// only a frame heap or sprite buffer running out fails after it.
class BokehStageBuild {
public:
    // Holds references only, so the view, registry and camera must outlive the build.
    BokehStageBuild(RenderSceneView& view, RenderTargetRegistry& registry, Camera& camera)
        : mView(view), mRegistry(registry), mCamera(camera) {}

    // The switches, the target's size, the programs, the frame and its argument buffer.
    bool Prepare() {
        if (!RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Bokeh) ||
            RenderConfig::GetQualityLevel() != 0 || RenderPreferences::GetBokehQuality() == 0) {
            return false;
        }
        // Read once and kept, because the program features, the vertices per sprite, the attribute
        // count and the primitive type all have to agree on it.
        mbExpand = RenderConfig::HasBokehCapability();
        // The geometry shader bit goes to the compute and the raster program alike, since one
        // writes the vertices that the other reads. The aberration bit is added for the raster
        // program alone.
        const uint64_t computeFeatures =
            BokehStage::kFeatureDepthTest | (mbExpand ? BokehStage::kFeatureGeometryShader : 0);
        const uint64_t rasterFeatures =
            computeFeatures | (BokehAberrated(mCamera) ? BokehStage::kFeatureAberration : 0);
        if (!mRegistry.DescribeRenderTarget(mTarget, eRenderTargetID_Bokeh)) {
            return false;
        }
        if (mTarget.mWidth <= 1 || mTarget.mHeight <= 1) {
            return false;
        }
        mpSprites =
            PostStageProgram(mView, eEffectType_CS_BokehSprites, "ComputeBokehSprites", computeFeatures);
        mpClear = PostStageProgram(mView, eEffectType_CS_ClearIndirectDraw, "ComputeBokehLayer");
        mpRaster =
            PostStageProgram(mView, eEffectType_FX_BokehRaster, "RasterizeBokehSprite", rasterFeatures);
        K4EffectCache* cache = K4EffectCache::Get();
        K4EffectCache::PassInfo info;
        // The pass info serves only as a test that the sprite program has a first pass; its
        // contents are not used.
        if (mpSprites == nullptr || mpClear == nullptr || mpRaster == nullptr || cache == nullptr ||
            !cache->GetPassInfo(mpSprites, 0, info)) {
            return false;
        }
        mpScene = mView.GetRenderScene();
        // The context is null when there is no scene, so the test below also proves mpScene, which
        // AcquireSprites and AddRasterPass dereference without a check.
        mpContext = mpScene != nullptr ? mpScene->GetFrame().GetFrameContext() : nullptr;
        GFXBufferCache* buffers = GFXBufferCache::Get();
        if (mpContext == nullptr || buffers == nullptr) {
            return false;
        }
        GFXBufferCache::BufferKey argumentKey;
        argumentKey.mFormat = kArgumentWordFormat;
        argumentKey.mRequestFlags = kArgumentRequestFlags;
        argumentKey.mUsage = kArgumentUsage;
        argumentKey.mCount = kArgumentWords;
        // The buffer pointer is tested along with the answer, so the passes can bind
        // mArguments.mpBuffer unchecked.
        return buffers->AcquireBuffer(mpContext->GetCacheList(), mpContext, mArguments, argumentKey) &&
               mArguments.mpBuffer != nullptr;
    }

    // The stage's sub-view; false when it cannot be had.
    bool OpenSubView() {
        mpSub = mView.PushCopySubView(true, true, false);
        if (mpSub == nullptr) {
            return false;
        }
        mpSub->SetName("ComputeBokehSprites");
        return true;
    }

    // The sprites' capacity in the camera's bound for the target; 0: the stage draws none.
    int64_t SpriteCapacity() const {
        return PostColorSettings::BokehSpriteCapacity(mCamera.mMaxBokehBufferVertexAmount, mTarget.mWidth,
                                                      mTarget.mHeight);
    }

    // The GPU-written sprite buffer of capacity sprites.
    bool AcquireSprites(int64_t capacity) {
        // For a capacity of 1000 sprites this leads to 1000 vertices of 16 bytes when points are
        // expanded, and to 6000 vertices of 32 bytes when they are not.
        const uint32_t verticesPerSprite = mbExpand ? 1 : 6;
        // At most one sprite a pixel of a target whose sides fit 16 bits: the count fits 32 bits.
        mVertexCount = static_cast<uint32_t>(capacity * verticesPerSprite);
        // Both attributes are always described, but the request's attribute count decides how many
        // are used.
        K4GFXVertexState::AttributeDesc attributes[2] = {
            {kSpriteAttributeFormat, eGFXPlatformAttribute_Position, 0},
            {kSpriteAttributeFormat, eGFXPlatformAttribute_TexCoord, 0},
        };
        DynamicDrawRequest request;
        request.mpAttributes = attributes;
        request.mAttributeCount = mbExpand ? 1 : 2;
        // The hash reads each attribute as three 32-bit words and covers only those in use, so the
        // one-attribute and two-attribute layouts are hashed from different data. AttributeDesc
        // must keep that shape for the cast to hold.
        request.mLayoutHash = MeshServices::HashUInt32Triples(reinterpret_cast<const uint32_t*>(attributes),
                                                              static_cast<uint32_t>(request.mAttributeCount));
        request.mVertexCount = mVertexCount;
        // No vertices are supplied from the CPU; the compute pass binds this buffer as its output
        // and fills it.
        request.mbGPUWritten = 1;
        // Kept for AddSpritePass, which derives the size of a vertex from it.
        mAttributeCount = static_cast<uint32_t>(request.mAttributeCount);
        return mpScene->GetFrame().GetUtilityDrawList().Acquire(*mpContext, mSpriteBuffer, request) &&
               mSpriteBuffer.mpVertexBuffer != nullptr && mSpriteBuffer.mpVertexState != nullptr;
    }

    // The post constants of the camera's bokeh and depth of field.
    bool MakeConstants() {
        PostEffectParams params;
        // The general fill comes first so that the bokeh and depth of field values assigned below
        // are the ones that stay.
        FillScenePostEffectParams(params, nullptr, &mCamera, mTarget.mWidth, mTarget.mHeight);
        params.mBokehDomainSizeX = static_cast<float>(mTarget.mWidth);
        params.mBokehDomainSizeY = static_cast<float>(mTarget.mHeight);
        params.mDofUnitScale = mCamera.GetFarClip();
        params.mBokehBrightnessDeltaThreshold = mCamera.mBokehBrightnessDeltaThreshold;
        params.mBokehBrightnessThreshold = mCamera.mBokehBrightnessThreshold;
        params.mBokehBlurThreshold = mCamera.mBokehBlurThreshold;
        params.mBokehMinSize = mCamera.mBokehMinSize;
        params.mBokehMaxSize = mCamera.mBokehMaxSize;
        params.mBokehFalloff = mCamera.mBokehFalloff;
        params.mBokehAberrationOffsetsX = mCamera.GetBokehAberrationOffsetsX();
        params.mBokehAberrationOffsetsY = mCamera.GetBokehAberrationOffsetsY();
        // This is a limit in vertices, not sprites: 1000 sprites give 6000 here without expansion.
        // It requires AcquireSprites to have run, as mVertexCount is 0 before that.
        params.mMaxBokehVertices = static_cast<int32_t>(mVertexCount);
        mCamera.GetDepthOfFieldParameters(params.mDofFar, params.mDofNear, params.mDofFarRamp,
                                          params.mDofNearRamp, params.mDofFarMax, params.mDofNearMax,
                                          params.mDofDebug, params.mDofCoverageBoost);
        // The group is stored in mConstants, and both the sprite and the raster pass append it, so
        // they work from the same values.
        return AddPostConstantsGroup(mConstants, *mpContext, params, mTarget.mHeight);
    }

    // The sprite count starts at 0: one group clears the argument words.
    bool AddClearPass() {
        // This pass writes a buffer and no render target, hence -1 where the raster pass names the
        // bokeh target.
        RenderPass* layer = AddPostSizedPass(*mpSub, mRegistry, 1, 1, -1, "ComputeBokehLayer", -1);
        if (layer == nullptr) {
            return false;
        }
        EffectParameterSet parameters;
        EffectParameterGroup* group =
            parameters.AddGroup(mpSub->GetHeap(), eEffectParameter_sBufferIndirectArgs);
        RenderDispatch* dispatch = group != nullptr ? layer->AddNewDispatch(parameters) : nullptr;
        if (dispatch == nullptr) {
            return false;
        }
        // The buffer is set after the dispatch was made, which relies on the dispatch still
        // referring to this group.
        group->SetBuffer(eEffectParameter_sBufferIndirectArgs, mArguments.mpBuffer, 0);
        dispatch->mpProgram = mpClear;
        return true;
    }

    // The compute pass that writes a sprite for each pixel of the scene that makes one, with
    // their count in the argument words.
    bool AddSpritePass() {
        // As in the clear pass there is no render target: the results go into the sprite and
        // argument buffers.
        RenderPass* compute = AddPostSizedPass(*mpSub, mRegistry, mTarget.mWidth, mTarget.mHeight, -1,
                                               "ComputeBokehSprite Pass", -1);
        if (compute == nullptr) {
            return false;
        }
        EffectParameterSet parameters;
        if (!parameters.Append(mpSub->GetHeap(), mConstants)) {
            return false;
        }
        // The mask names every slot filled below, so a new binding needs an entry here as well as
        // its Set call.
        EffectParameterMask mask;
        for (int32_t id : {eEffectParameter_sBufferIndirectArgs, eEffectParameter_sBufferVertexOut,
                           eEffectParameter_BufferMesh, eEffectParameter_Sampler_sPostInput0,
                           eEffectParameter_Sampler_sPostInput1, eEffectParameter_Sampler_sLinearDepthMap}) {
            mask.Set(id);
        }
        // All entries start as null, so a mesh pointer that is still null below means that no
        // constant memory was handed out for it.
        void* blocks[kEffectParameterConstantBufferCount] = {};
        EffectParameterGroup* group = parameters.AddGroupForMask(*mpContext, blocks, mask);
        auto* mesh = static_cast<uint32_t*>(blocks[eEffectParameter_BufferMesh]);
        if (group == nullptr || mesh == nullptr) {
            return false;
        }
        // The sprite buffer's capacity in vertices and the bytes of one vertex.
        const uint32_t words[5] = {mVertexCount, 0, 0, 0, kSpriteAttributeBytes * mAttributeCount};
        // The last word is 16 x 1 = 16 when sprites are expanded points and 16 x 2 = 32 otherwise,
        // so the stride given to the program follows the layout chosen in AcquireSprites.
        std::memcpy(mesh, words, sizeof words);
        group->SetBuffer(eEffectParameter_sBufferIndirectArgs, mArguments.mpBuffer, 0);
        group->SetBuffer(eEffectParameter_sBufferVertexOut, mSpriteBuffer.mpVertexBuffer, 0);
        group->SetRenderTexture(eEffectParameter_Sampler_sPostInput0, 0, eRenderTargetID_NewDepthOfFieldHalf,
                                false);
        group->SetRenderTexture(eEffectParameter_Sampler_sPostInput1, 0, eRenderTargetID_BackBufferHDR,
                                false);
        group->SetRenderTexture(eEffectParameter_Sampler_sLinearDepthMap, 0, eRenderTargetID_LinearDepth,
                                false);
        // These are the same three targets bound to the samplers above. The two lists have to be
        // kept in step, so that the pass declares everything it reads.
        for (int32_t input : {eRenderTargetID_NewDepthOfFieldHalf, eRenderTargetID_BackBufferHDR,
                              eRenderTargetID_LinearDepth}) {
            if (!compute->AddInput(mRegistry, input)) {
                return false;
            }
        }
        RenderDispatch* dispatch = compute->AddNewDispatch(parameters);
        if (dispatch == nullptr) {
            return false;
        }
        dispatch->mpProgram = mpSprites;
        // The work covers the bokeh target's width and height, whatever the sizes of the input
        // targets are.
        dispatch->mWorkSize[0] = static_cast<uint32_t>(mTarget.mWidth);
        dispatch->mWorkSize[1] = static_cast<uint32_t>(mTarget.mHeight);
        dispatch->mWorkSize[2] = 1;
        return true;
    }

    // The pass that rasterises the sprites into the bokeh target, drawn as the argument words
    // say.
    bool AddRasterPass() {
        RenderPass* draw = AddPostSizedPass(*mpSub, mRegistry, mTarget.mWidth, mTarget.mHeight,
                                            eRenderTargetID_Bokeh, "RasterizeBokehSprite Pass", -1);
        if (draw == nullptr) {
            return false;
        }
        EffectParameterSet parameters;
        if (!parameters.Append(mpSub->GetHeap(), mConstants)) {
            return false;
        }
        EffectParameterMask mask;
        for (int32_t id :
             {eEffectParameter_Sampler_sBokehPattern, eEffectParameter_Sampler_NewDepthOfFieldHalf,
              eEffectParameter_Sampler_sLinearDepthMap}) {
            mask.Set(id);
        }
        // No constant block is asked for here: this pass takes its constants from mConstants,
        // appended above.
        EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(mpSub->GetHeap(), mask);
        if (group == nullptr) {
            return false;
        }
        // Without a pattern of the camera's a sprite is a plain square.
        K4Texture* pattern = mCamera.mhBokehPatternTexture.GetObject();
        // Residency is requested only for the camera's own pattern; the white fallback is bound
        // without a request.
        if (pattern != nullptr) {
            mpContext->RequestTextureResidency(pattern, 2, 0.0f);
        } else {
            pattern =
                RenderUtility::GetWhiteTexture(static_cast<uint32_t>(mpScene->GetFrame().GetFrameNumber()));
        }
        group->SetTexture(eEffectParameter_Sampler_sBokehPattern, pattern, 0);
        group->SetRenderTexture(eEffectParameter_Sampler_NewDepthOfFieldHalf, 0,
                                eRenderTargetID_NewDepthOfFieldHalf, false);
        group->SetRenderTexture(eEffectParameter_Sampler_sLinearDepthMap, 0, eRenderTargetID_LinearDepth,
                                false);
        for (int32_t input : {eRenderTargetID_NewDepthOfFieldHalf, eRenderTargetID_LinearDepth}) {
            if (!draw->AddInput(mRegistry, input)) {
                return false;
            }
        }
        RenderDraw* sprite = draw->AddNewDraw(parameters);
        if (sprite == nullptr) {
            return false;
        }
        // Overlapping sprites add up; a sprite has no back to cull.
        PostStageRenderState(sprite->mRenderState, true);
        // Set after the general post state, so that the general state cannot overwrite the cull
        // mode.
        RenderStateFields::SetField(sprite->mRenderState, eRenderState_CullMode, 0);
        sprite->mpProgram = mpRaster;
        // The vertex state comes from the same acquired buffer that the compute pass wrote, so its
        // layout matches the attribute count used there.
        sprite->mpVertexState = mSpriteBuffer.mpVertexState;
        // The draw takes its counts from the argument buffer, starting at offset 0. The primitive
        // type must follow mbExpand: one vertex read as a point, or six read as two triangles.
        sprite->SetIndirect(mbExpand ? kPrimitivePoints : kPrimitiveTriangles, mArguments.mpBuffer, 0);
        return true;
    }

private:
    RenderSceneView& mView;
    RenderTargetRegistry& mRegistry;
    Camera& mCamera;
    // Point sprites expanded by a geometry shader (else six vertices a sprite).
    bool mbExpand = false;
    // Filled by Prepare; its size sets the sprite capacity, the constants, the compute work and
    // the raster pass.
    RenderTargetDescription mTarget;
    // The three programs are null until Prepare, which succeeds only when all of them were found.
    K4EffectCacheProgram* mpSprites = nullptr;
    K4EffectCacheProgram* mpClear = nullptr;
    K4EffectCacheProgram* mpRaster = nullptr;
    RenderScene* mpScene = nullptr;
    GFXFrameContext* mpContext = nullptr;
    GFXBufferCache::BufferResult mArguments;
    // Set by OpenSubView; the pass methods use it, and its heap, without a null test.
    RenderSceneView* mpSub = nullptr;
    // Counted in vertices, so it is six times the sprite capacity when sprites are not expanded on
    // the GPU.
    uint32_t mVertexCount = 0;
    uint32_t mAttributeCount = 0;
    DynamicDrawResult mSpriteBuffer;
    EffectParameterSet mConstants;
};

} // namespace

bool RenderBokeh(RenderSceneView& view, RenderTargetRegistry& registry, Camera& camera) {
    BokehStageBuild build(view, registry, camera);
    // The order matters: a refusal in Prepare returns before a sub-view has been pushed.
    if (!build.Prepare() || !build.OpenSubView()) {
        return false;
    }
    const int64_t capacity = build.SpriteCapacity();
    // A budget of no sprites counts as success, and the sub-view opened above stays without
    // passes.
    if (capacity == 0) {
        return true;
    }
    // The chain runs strictly from left to right and stops at the first failure. Passes added
    // before a failure stay in the sub-view, although the answer is false.
    return build.AcquireSprites(capacity) && build.MakeConstants() && build.AddClearPass() &&
           build.AddSpritePass() && build.AddRasterPass();
}
