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
constexpr uint32_t kSpriteAttributeBytes = 16;
// Point sprites expanded by a geometry shader; else a triangle list of six vertices a sprite.
constexpr int32_t kPrimitivePoints = 1;
constexpr int32_t kPrimitiveTriangles = 4;
constexpr float kAberrationEpsilon = 1e-6f;

bool BokehAberrated(const Camera& camera) {
    return camera.GetBokehAberrationOffsetsX().Length() > kAberrationEpsilon ||
           camera.GetBokehAberrationOffsetsY().Length() > kAberrationEpsilon;
}

} // namespace

bool RenderBokeh(RenderSceneView& view, RenderTargetRegistry& registry, Camera& camera) {
    if (!RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Bokeh) ||
        RenderConfig::GetQualityLevel() != 0 || RenderPreferences::GetBokehQuality() == 0) {
        return false;
    }
    const bool expand = RenderConfig::HasBokehCapability();
    const uint64_t computeFeatures =
        BokehStage::kFeatureDepthTest | (expand ? BokehStage::kFeatureGeometryShader : 0);
    const uint64_t rasterFeatures =
        computeFeatures | (BokehAberrated(camera) ? BokehStage::kFeatureAberration : 0);
    RenderTargetDescription target;
    if (!registry.DescribeRenderTarget(target, eRenderTargetID_Bokeh)) {
        return false;
    }
    // What refuses the stage (the switches, the target's size, the programs, the frame and its
    // argument buffer) is known before its sub-view opens, so that a refused stage leaves no empty
    // sub-view behind; only a frame heap or sprite buffer running out fails after it.
    if (target.mWidth <= 1 || target.mHeight <= 1) {
        return false;
    }
    K4EffectCacheProgram* sprites =
        PostStageProgram(view, eEffectType_CS_BokehSprites, "ComputeBokehSprites", computeFeatures);
    K4EffectCacheProgram* clear =
        PostStageProgram(view, eEffectType_CS_ClearIndirectDraw, "ComputeBokehLayer");
    K4EffectCacheProgram* raster =
        PostStageProgram(view, eEffectType_FX_BokehRaster, "RasterizeBokehSprite", rasterFeatures);
    K4EffectCache* cache = K4EffectCache::Get();
    K4EffectCache::PassInfo info;
    if (sprites == nullptr || clear == nullptr || raster == nullptr || cache == nullptr ||
        !cache->GetPassInfo(sprites, 0, info)) {
        return false;
    }
    RenderScene* scene = view.GetRenderScene();
    GFXFrameContext* context = scene != nullptr ? scene->GetFrame().GetFrameContext() : nullptr;
    GFXBufferCache* buffers = GFXBufferCache::Get();
    if (context == nullptr || buffers == nullptr) {
        return false;
    }
    GFXBufferCache::BufferKey argumentKey;
    argumentKey.mFormat = kArgumentWordFormat;
    argumentKey.mRequestFlags = kArgumentRequestFlags;
    argumentKey.mUsage = kArgumentUsage;
    argumentKey.mCount = kArgumentWords;
    GFXBufferCache::BufferResult arguments;
    if (!buffers->AcquireBuffer(context->GetCacheList(), context, arguments, argumentKey) ||
        arguments.mpBuffer == nullptr) {
        return false;
    }
    RenderSceneView* sub = view.PushCopySubView(true, true, false);
    if (sub == nullptr) {
        return false;
    }
    sub->SetName("ComputeBokehSprites");
    const int64_t capacity = PostColorSettings::BokehSpriteCapacity(camera.mMaxBokehBufferVertexAmount,
                                                                    target.mWidth, target.mHeight);
    if (capacity == 0) {
        return true;
    }
    const uint32_t verticesPerSprite = expand ? 1 : 6;
    // At most one sprite a pixel of a target whose sides fit 16 bits: the count fits 32 bits.
    const auto vertexCount = static_cast<uint32_t>(capacity * verticesPerSprite);
    K4GFXVertexState::AttributeDesc attributes[2] = {
        {kSpriteAttributeFormat, eGFXPlatformAttribute_Position, 0},
        {kSpriteAttributeFormat, eGFXPlatformAttribute_TexCoord, 0},
    };
    DynamicDrawRequest request;
    request.mpAttributes = attributes;
    request.mAttributeCount = expand ? 1 : 2;
    request.mLayoutHash = MeshServices::HashUInt32Triples(reinterpret_cast<const uint32_t*>(attributes),
                                                          static_cast<uint32_t>(request.mAttributeCount));
    request.mVertexCount = vertexCount;
    request.mbGPUWritten = 1;
    DynamicDrawResult spriteBuffer;
    if (!scene->GetFrame().GetUtilityDrawList().Acquire(*context, spriteBuffer, request) ||
        spriteBuffer.mpVertexBuffer == nullptr || spriteBuffer.mpVertexState == nullptr) {
        return false;
    }

    PostEffectParams params;
    FillScenePostEffectParams(params, nullptr, &camera, target.mWidth, target.mHeight);
    params.mBokehDomainSizeX = static_cast<float>(target.mWidth);
    params.mBokehDomainSizeY = static_cast<float>(target.mHeight);
    params.mDofUnitScale = camera.GetFarClip();
    params.mBokehBrightnessDeltaThreshold = camera.mBokehBrightnessDeltaThreshold;
    params.mBokehBrightnessThreshold = camera.mBokehBrightnessThreshold;
    params.mBokehBlurThreshold = camera.mBokehBlurThreshold;
    params.mBokehMinSize = camera.mBokehMinSize;
    params.mBokehMaxSize = camera.mBokehMaxSize;
    params.mBokehFalloff = camera.mBokehFalloff;
    params.mBokehAberrationOffsetsX = camera.GetBokehAberrationOffsetsX();
    params.mBokehAberrationOffsetsY = camera.GetBokehAberrationOffsetsY();
    params.mMaxBokehVertices = static_cast<int32_t>(vertexCount);
    camera.GetDepthOfFieldParameters(params.mDofFar, params.mDofNear, params.mDofFarRamp, params.mDofNearRamp,
                                     params.mDofFarMax, params.mDofNearMax, params.mDofDebug,
                                     params.mDofCoverageBoost);
    EffectParameterSet constants;
    if (!AddPostConstantsGroup(constants, *context, params, target.mHeight)) {
        return false;
    }

    // The sprite count starts at 0: one group clears the argument words.
    RenderPass* layer = AddPostSizedPass(*sub, registry, 1, 1, -1, "ComputeBokehLayer", -1);
    if (layer == nullptr) {
        return false;
    }
    {
        EffectParameterSet parameters;
        EffectParameterGroup* group =
            parameters.AddGroup(sub->GetHeap(), eEffectParameter_sBufferIndirectArgs);
        RenderDispatch* dispatch = group != nullptr ? layer->AddNewDispatch(parameters) : nullptr;
        if (dispatch == nullptr) {
            return false;
        }
        group->SetBuffer(eEffectParameter_sBufferIndirectArgs, arguments.mpBuffer, 0);
        dispatch->mpProgram = clear;
    }

    RenderPass* compute =
        AddPostSizedPass(*sub, registry, target.mWidth, target.mHeight, -1, "ComputeBokehSprite Pass", -1);
    if (compute == nullptr) {
        return false;
    }
    {
        EffectParameterSet parameters;
        if (!parameters.Append(sub->GetHeap(), constants)) {
            return false;
        }
        EffectParameterMask mask;
        for (int32_t id : {eEffectParameter_sBufferIndirectArgs, eEffectParameter_sBufferVertexOut,
                           eEffectParameter_BufferMesh, eEffectParameter_Sampler_sPostInput0,
                           eEffectParameter_Sampler_sPostInput1, eEffectParameter_Sampler_sLinearDepthMap}) {
            mask.Set(id);
        }
        void* blocks[kEffectParameterConstantBufferCount] = {};
        EffectParameterGroup* group = parameters.AddGroupForMask(*context, blocks, mask);
        auto* mesh = static_cast<uint32_t*>(blocks[eEffectParameter_BufferMesh]);
        if (group == nullptr || mesh == nullptr) {
            return false;
        }
        // The sprite buffer's capacity in vertices and the bytes of one vertex.
        const uint32_t words[5] = {vertexCount, 0, 0, 0, kSpriteAttributeBytes * request.mAttributeCount};
        std::memcpy(mesh, words, sizeof words);
        group->SetBuffer(eEffectParameter_sBufferIndirectArgs, arguments.mpBuffer, 0);
        group->SetBuffer(eEffectParameter_sBufferVertexOut, spriteBuffer.mpVertexBuffer, 0);
        group->SetRenderTexture(eEffectParameter_Sampler_sPostInput0, 0, eRenderTargetID_NewDepthOfFieldHalf,
                                false);
        group->SetRenderTexture(eEffectParameter_Sampler_sPostInput1, 0, eRenderTargetID_BackBufferHDR,
                                false);
        group->SetRenderTexture(eEffectParameter_Sampler_sLinearDepthMap, 0, eRenderTargetID_LinearDepth,
                                false);
        for (int32_t input : {eRenderTargetID_NewDepthOfFieldHalf, eRenderTargetID_BackBufferHDR,
                              eRenderTargetID_LinearDepth}) {
            if (!compute->AddInput(registry, input)) {
                return false;
            }
        }
        RenderDispatch* dispatch = compute->AddNewDispatch(parameters);
        if (dispatch == nullptr) {
            return false;
        }
        dispatch->mpProgram = sprites;
        dispatch->mWorkSize[0] = static_cast<uint32_t>(target.mWidth);
        dispatch->mWorkSize[1] = static_cast<uint32_t>(target.mHeight);
        dispatch->mWorkSize[2] = 1;
    }

    RenderPass* draw = AddPostSizedPass(*sub, registry, target.mWidth, target.mHeight, eRenderTargetID_Bokeh,
                                        "RasterizeBokehSprite Pass", -1);
    if (draw == nullptr) {
        return false;
    }
    EffectParameterSet parameters;
    if (!parameters.Append(sub->GetHeap(), constants)) {
        return false;
    }
    EffectParameterMask mask;
    for (int32_t id : {eEffectParameter_Sampler_sBokehPattern, eEffectParameter_Sampler_NewDepthOfFieldHalf,
                       eEffectParameter_Sampler_sLinearDepthMap}) {
        mask.Set(id);
    }
    EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(sub->GetHeap(), mask);
    if (group == nullptr) {
        return false;
    }
    // Without a pattern of the camera's a sprite is a plain square.
    K4Texture* pattern = camera.mhBokehPattern.GetObject();
    if (pattern != nullptr) {
        context->RequestTextureResidency(pattern, 2, 0.0f);
    } else {
        pattern = RenderUtility::GetWhiteTexture(static_cast<uint32_t>(scene->GetFrame().GetFrameNumber()));
    }
    group->SetTexture(eEffectParameter_Sampler_sBokehPattern, pattern, 0);
    group->SetRenderTexture(eEffectParameter_Sampler_NewDepthOfFieldHalf, 0,
                            eRenderTargetID_NewDepthOfFieldHalf, false);
    group->SetRenderTexture(eEffectParameter_Sampler_sLinearDepthMap, 0, eRenderTargetID_LinearDepth, false);
    for (int32_t input : {eRenderTargetID_NewDepthOfFieldHalf, eRenderTargetID_LinearDepth}) {
        if (!draw->AddInput(registry, input)) {
            return false;
        }
    }
    RenderDraw* sprite = draw->AddNewDraw(parameters);
    if (sprite == nullptr) {
        return false;
    }
    // Overlapping sprites add up; a sprite has no back to cull.
    PostStageRenderState(sprite->mRenderState, true);
    RenderStateFields::SetField(sprite->mRenderState, eRenderState_CullMode, 0);
    sprite->mpProgram = raster;
    sprite->mpVertexState = spriteBuffer.mpVertexState;
    sprite->SetIndirect(expand ? kPrimitivePoints : kPrimitiveTriangles, arguments.mpBuffer, 0);
    return true;
}
