// ParticleBucket's draws: the programs of its look, its render state, each view's draw record
// and vertex memory reserved while the frame is prepared, and the draws issued once the frame's
// particle jobs are done.
#include "GameEngine/Particles/Buckets/ParticleBucket.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Render/Materials/OwnedMaterialStorage.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Lighting/Shadows/HelperConstants.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Mesh/SortKeys.h"
#include "Render/Overlay/ParticleSprite.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The effect types of the bucket's three scene passes.
constexpr uint32_t kParticleEffectTypes[ParticleBucket::kEffectSlotCount] = {
    eEffectType_Particle, eEffectType_ParticleGlow, eEffectType_ParticleForceLinearDepth};

// The material pass of the main scene pass; the glow and linear-depth passes follow it.
constexpr int32_t kParticleFirstMaterialPass = 12;

// The device capability of the linear-depth pass's draws.
constexpr int32_t kParticleCapLinearDepth = 17;

// Index modes of the dynamic draw data: none (strips) and the shared quad indices.
constexpr int32_t kParticleNoIndices = 0;
constexpr int32_t kParticleQuadIndices = 1;

// The particle constants: the sprite sheet's columns and rows, the two effect vectors, the
// effect scalar and whether the corners are placed (1) or spread by the programs (0).
struct ParticleConstantWords {
    uint32_t mWords[8];
};

} // namespace

uint32_t ParticleBucket::ComputeEffectFeatures(const ParticleBucketDesc& desc, bool material,
                                               bool propertiesTexture3) {
    uint32_t features = 0;
    if (!material) {
        if (desc.mbEffectOptionA) {
            features |= 0x800u;
        }
        if (desc.mbShadowCaster || desc.mbAlphaSeparate) {
            features |= 0x80u;
        }
    }
    const int32_t geometry = desc.mGeometryType;
    if (geometry == eParticleGeometry_Streak || geometry == eParticleGeometry_StripFacing) {
        features |= 0x600u;
    } else if (desc.mbFormatFlagB) {
        features |= propertiesTexture3 ? 0x3000u : 0x1000u;
    } else if (desc.mbFormatFlagA) {
        features |= 0x200u;
    }
    if (IsParticleStripGeometry(geometry)) {
        features |= 0x4000u;
    }
    return features;
}

void ParticleBucket::ComputeRenderState(const ParticleBucketDesc& desc, int32_t blendMode,
                                        int32_t drawCategory, uint32_t out[3]) {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        out[w] = defaults.mData[w];
    }
    RenderStateFields::SetBlendMode(out, blendMode);
    RenderStateFields::SetField(out, eRenderState_CullMode, 0);
    const uint32_t depthTest = desc.mbDepthTest ? 1u : 0u;
    if (drawCategory == eDrawCategory_Opaque) {
        RenderStateFields::SetField(out, eRenderState_DepthWrite, 1);
        RenderStateFields::SetField(out, eRenderState_DepthTest, depthTest);
        RenderStateFields::SetField(out, eRenderState_ColorWriteMask, 15);
    } else if (drawCategory == eDrawCategory_BlendedSeparateAlpha) {
        RenderStateFields::SetField(out, eRenderState_DepthWrite, 0);
        RenderStateFields::SetField(out, eRenderState_DepthTest, 0);
        RenderStateFields::SetField(out, eRenderState_ColorWriteMask, 15);
        RenderStateFields::SetField(out, eRenderState_SeparateAlphaBlend, 1);
        RenderStateFields::SetField(out, eRenderState_SrcBlendAlpha, 0);
        RenderStateFields::SetField(out, eRenderState_DestBlendAlpha, 5);
    } else {
        RenderStateFields::SetField(out, eRenderState_DepthWrite, 0);
        RenderStateFields::SetField(out, eRenderState_ColorWriteMask, 7);
        RenderStateFields::SetField(out, eRenderState_DepthTest, depthTest);
    }
    if (desc.mRenderMaskTest != eRenderMaskTest_None) {
        RenderStateFields::SetField(out, eRenderState_StencilEnable, 1);
        RenderStateFields::SetField(out, eRenderState_StencilFunc, 2);
        RenderStateFields::SetField(out, eRenderState_StencilReadMask, 128);
        RenderStateFields::SetField(out, eRenderState_StencilRef,
                                    desc.mRenderMaskTest == eRenderMaskTest_Set ? 128u : 0u);
        RenderStateFields::SetField(out, eRenderState_StencilWriteMask, 0);
        RenderStateFields::SetField(out, eRenderState_StencilPassOp, 0);
        RenderStateFields::SetField(out, eRenderState_StencilFailOp, 0);
    }
}

void ParticleBucket::SelectEffects(bool material) {
    std::fill(std::begin(mpEffects), std::end(mpEffects), nullptr);
    K4EffectCache* cache = K4EffectCache::Get();
    mEffectsQuality = cache != nullptr ? K4EffectCacheTables::GetCurrentQuality() : -2;
    if (cache == nullptr) {
        return;
    }
    const ParticleProperties* properties =
        mDesc.mhProperties.IsEmpty() ? nullptr : mDesc.mhProperties.GetObject();
    const bool texture3 = properties != nullptr && properties->GetTexture(3) != nullptr;
    const uint32_t staticKey[2] = {ComputeEffectFeatures(mDesc, material, texture3), 0};
    if (!material) {
        // The main and the linear-depth passes; the glow pass takes a material's program only.
        for (const int32_t slot : {0, 2}) {
            mpEffects[slot] = cache->GetEffect(kParticleEffectTypes[slot], staticKey, 0, -1);
        }
        return;
    }
    K4MaterialInstance* instance = SetUpOwnedMaterialInstance(mpMaterialInstance, this, Handle<PropertySet>(),
                                                              mDesc.mhMaterial, eMaterialDomain_Particle);
    if (instance == nullptr) {
        mEffectsQuality = -2;
        return;
    }
    GiveOwnedMaterialStorage(*instance, mMaterialStorage, mpMaterialBuffer, mLastDrawnFrame);
    // The material's values reach the instance through its key callbacks: called once here,
    // later changes arrive by themselves.
    instance->CallAllCallbacks();
    // The material's lit passes read the bucket's own light selection.
    if (EffectParameterGroup* group = instance->GetParameterGroupForWrite()) {
        ObjectLightSelection::BindDefault(*group);
        if (mpLightSelection) {
            mpLightSelection->Bind(*group);
        }
    }
    // Each of the material's particle passes fills its slot (a later one of a slot wins).
    for (const K4MaterialPassData& pass : instance->GetCompiledData()->mPasses) {
        const int32_t slot = pass.mPassType - kParticleFirstMaterialPass;
        if (slot >= 0 && slot < kEffectSlotCount) {
            mpEffects[slot] = cache->GetEffect(kParticleEffectTypes[slot], staticKey, pass.mMaterialCrc, -1);
        }
    }
}

void ParticleBucket::TouchTextures(GFXFrameContext* context, bool material) const {
    // The properties' baked textures, then the texture the material shows first.
    const ParticleProperties* properties =
        mDesc.mhProperties.IsEmpty() ? nullptr : mDesc.mhProperties.GetObject();
    for (int32_t i = 0; properties != nullptr && i < ParticleProperties::kTextureSlots; ++i) {
        if (K4Texture* texture = properties->GetTexture(i); texture != nullptr && !texture->IsEmpty()) {
            texture->TouchForFrame(context);
        }
    }
    K4MaterialInstance* instance = material ? mpMaterialInstance.get() : nullptr;
    const int32_t slot = instance != nullptr ? instance->GetMainTextureSlot() : -1;
    if (slot >= 0 && slot < K4MaterialInstance::kTextureSlotCount) {
        if (K4Texture* texture = instance->ResolveTexture(slot); texture != nullptr && !texture->IsEmpty()) {
            texture->TouchForFrame(context);
        }
    }
}

float* ParticleBucket::PrepareViewDraw(FrameView& out, const RenderObjectFrameParams& params,
                                       const ParticleSprite* sprite, int32_t pass, int64_t vertexCount,
                                       const FrameLighting& lighting) {
    RenderFrame* frame = params.mpRenderFrame;
    GFXFrameContext* context = frame != nullptr ? frame->GetFrameContext() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    RenderSceneView* view = out.mpView;
    if (context == nullptr || cache == nullptr || view == nullptr || view->GetPass(pass) == nullptr ||
        vertexCount <= 0 || vertexCount > kMaxViewVertices) {
        return nullptr;
    }
    const bool material = sprite == nullptr;
    K4MaterialInstance* instance = material ? mpMaterialInstance.get() : nullptr;
    // The bucket's flags: a material may fetch the linear depth; without one no key light.
    uint32_t flags = mDrawFlags0 | mDrawFlags1;
    if (instance != nullptr) {
        const uint32_t fetch = 1u << (eEffectFeature_VAR_LINEAR_DEPTH_FETCH - kEffectFirstDynamicFeature);
        if ((instance->GetAllowedFeatures() & fetch) != 0) {
            flags |= kDrawFlagLinearDepthFetch;
        }
    } else {
        flags &= ~kDrawFlagsKeyLight;
    }
    // Programs are named after the bucket's render object when it has a name.
    const uint64_t nameValue = mName.GetCRC();
    const char* name = mName.IsEmpty() ? "ParticleBucket" : UInt64ToTempString(&nameValue);
    const uint32_t frameNumber = static_cast<uint32_t>(params.mFrameNumber);
    const auto programOf = [&](K4EffectCacheEffect* effect) {
        return effect != nullptr ? cache->GetProgram(context, frameNumber, effect, flags, name) : nullptr;
    };
    K4EffectCacheProgram* program = programOf(mpEffects[0]);
    K4Texture* texture =
        sprite != nullptr && !sprite->mhTexture[0].IsEmpty() ? sprite->mhTexture[0].GetObject() : nullptr;
    if (program == nullptr || (material ? instance == nullptr : texture == nullptr)) {
        return nullptr;
    }
    EffectParameterSet parameters;
    if (instance != nullptr) {
        // The material's values, brought up to date once a frame.
        if (!mbMaterialUpdated || mLastDrawnFrame != frameNumber) {
            instance->Update(context, nullptr, 0, 0);
            instance->MarkParameterGroupRecorded(frameNumber);
            if (mpMaterialBuffer) {
                mpMaterialBuffer->SetLastUsedFrame(frameNumber);
            }
            mLastDrawnFrame = std::max(mLastDrawnFrame, frameNumber);
            mbMaterialUpdated = true;
        }
        if (instance->GetParameterGroup() != nullptr &&
            !parameters.AppendGroup(view->GetHeap(), instance->GetParameterGroup(),
                                    instance->GetParameterMask())) {
            return nullptr;
        }
    }

    // The light environment of the bucket's group, and the view's light grid.
    if (!lighting.mParameters.IsEmpty()) {
        parameters.Append(view->GetHeap(), lighting.mParameters);
    }
    AppendViewLighting(lighting, *view, parameters);

    // The object constants (the bucket's local-to-world), the particle constants and the older
    // model's light block, then the sprite sheet.
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferObject);
    mask.Set(eEffectParameter_BufferParticle);
    const bool olderLights =
        (mParameterGroupMask & (1u << eEffectParameter_BufferLights)) != 0 && mpOlderLightBlock != nullptr;
    if (olderLights) {
        mask.Set(eEffectParameter_BufferLights);
    }
    if (texture != nullptr) {
        mask.Set(eEffectParameter_Sampler_sDiffuseMap);
    }
    void* pointers[kEffectParameterConstantBufferCount] = {};
    EffectParameterGroup* group = parameters.AddGroupForMask(*context, pointers, mask);
    if (group == nullptr || pointers[eEffectParameter_BufferObject] == nullptr ||
        pointers[eEffectParameter_BufferParticle] == nullptr) {
        return nullptr;
    }
    const Matrix4 localToWorld = mDesc.mpLocalSpace ? mDesc.mpLocalSpace->mWorld : Matrix4();
    ObjectParameters object;
    ObjectConstantsFill(*static_cast<BufferObject*>(pointers[eEffectParameter_BufferObject]), localToWorld,
                        object);
    // The sheet, the first effect vector as the pivot, the second as the depth-alpha scale and
    // bias, the scalar as the alpha reference.
    ParticleSettings settings;
    settings.mTextureColumns = sprite != nullptr ? sprite->mTextureX : 0;
    settings.mTextureRows = sprite != nullptr ? sprite->mTextureY : 0;
    settings.mPivot[0] = mDesc.mEffectVector0[0];
    settings.mPivot[1] = mDesc.mEffectVector0[1];
    settings.mAlphaRef = mDesc.mEffectScalar;
    settings.mDepthAlphaScale = mDesc.mEffectVector1[0];
    settings.mDepthAlphaBias = mDesc.mEffectVector1[1];
    ParticleConstantWords constants = {};
    ParticleConstants::Fill(constants.mWords, settings);
    // The last word tells the programs that the vertex job placed the quads' corners itself.
    const float placed = mDesc.mGeometryType == 2 && !mbInstanced ? 1.0f : 0.0f;
    std::memcpy(&constants.mWords[7], &placed, 4);
    std::memcpy(pointers[eEffectParameter_BufferParticle], constants.mWords, sizeof(constants.mWords));
    if (olderLights && pointers[eEffectParameter_BufferLights] != nullptr) {
        std::memcpy(pointers[eEffectParameter_BufferLights], mpOlderLightBlock.get(),
                    LightGroupConstants::kWords * sizeof(float));
    }
    if (texture != nullptr) {
        texture->TouchForFrame(context);
        group->SetTexture(eEffectParameter_Sampler_sDiffuseMap, texture, 0);
    }

    // What the draws read besides: the properties' four textures, the scene's depth and linear
    // depth (their quarter-size forms for separate alpha) and, without a material, the light
    // selection's block.
    const ParticleProperties* properties =
        mDesc.mhProperties.IsEmpty() ? nullptr : mDesc.mhProperties.GetObject();
    EffectParameterMask inputs;
    for (int32_t i = 0; properties != nullptr && i < ParticleProperties::kTextureSlots; ++i) {
        if (properties->GetTexture(i) != nullptr) {
            inputs.Set(eEffectParameter_Sampler_sParticlePositionMap + i);
        }
    }
    inputs.Set(eEffectParameter_Sampler_sDepthBufferMap);
    inputs.Set(eEffectParameter_Sampler_sLinearDepthMap);
    const bool selection = lighting.mbBindSelection && mpLightSelection != nullptr;
    if (selection) {
        inputs.Set(eEffectParameter_BufferLightEnvData_Low);
    }
    EffectParameterGroup* bound = parameters.AddGroupForMaskNoConstants(view->GetHeap(), inputs);
    if (bound == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; properties != nullptr && i < ParticleProperties::kTextureSlots; ++i) {
        if (K4Texture* baked = properties->GetTexture(i)) {
            bound->SetTexture(eEffectParameter_Sampler_sParticlePositionMap + i, baked, 0);
        }
    }
    const bool quarter = mDesc.mbAlphaSeparate;
    bound->SetRenderTexture(eEffectParameter_Sampler_sDepthBufferMap, 0,
                            quarter ? eRenderTargetID_DepthBufferQuarter : eRenderTargetID_DepthBuffer,
                            false);
    bound->SetRenderTexture(eEffectParameter_Sampler_sLinearDepthMap, 0,
                            quarter ? eRenderTargetID_LinearDepthQuarter : eRenderTargetID_LinearDepth,
                            false);
    if (selection) {
        mpLightSelection->Bind(*bound);
    }

    // The view's vertex memory: the format's layout, four vertices a particle over the shared
    // quad indices, or the strip's vertices drawn as they lie.
    DynamicDrawRequest request;
    request.mpAttributes = mVertexAttributes;
    request.mAttributeCount = mVertexAttributeCount;
    request.mLayoutHash = mVertexLayoutKey;
    request.mIndexMode =
        IsParticleStripGeometry(mDesc.mGeometryType) ? kParticleNoIndices : kParticleQuadIndices;
    request.mVertexCount = static_cast<uint32_t>(vertexCount);
    DynamicDrawResult result;
    if (!frame->GetUtilityDrawList().Acquire(*context, result, request) || result.mpVertices == nullptr ||
        result.mVertexCapacity < request.mVertexCount) {
        return nullptr;
    }

    RenderDraw& draw = out.mDraw;
    draw.mpProgram = program;
    draw.mParameters = parameters;
    draw.mpVertexState = result.mpVertexState;
    draw.mSortKey = MakeSortKeyOrdered(3, mDesc.mRenderLayer + mDesc.mRenderLayerOffset, 0);
    std::copy(std::begin(mRenderState), std::end(mRenderState), draw.mRenderState);
    RenderStateFields::SetField(draw.mRenderState, eRenderState_InvertDepth,
                                view->IsInvertedDepth() ? 1u : 0u);
    out.mPass = pass;
    // The glow of the look where the view glows, and the linear depth of a bucket that asks for
    // it where the device and the view take it: the main draw with their programs.
    if (view->GetPass(eRenderPass_Glow) != nullptr) {
        if (K4EffectCacheProgram* glow = programOf(mpEffects[1])) {
            out.mGlowDraw = draw;
            out.mGlowDraw.mpProgram = glow;
        }
    }
    if (mDesc.mbShadowPass && GFXPlatformHasCap(kParticleCapLinearDepth) &&
        view->GetPass(eRenderPass_ForceLinearDepth) != nullptr) {
        if (K4EffectCacheProgram* depth = programOf(mpEffects[2])) {
            out.mDepthDraw = draw;
            out.mDepthDraw.mpProgram = depth;
        }
    }
    return static_cast<float*>(result.mpVertices);
}

void ParticleBucket::IssueFrameDraws() {
    const FrameJob* job = mpFrameJob;
    if (job == nullptr || job->mpViews == nullptr) {
        return;
    }
    int32_t subdivisions = 0;
    if (IsParticleStripGeometry(mDesc.mGeometryType) && mDesc.mpExclusive) {
        subdivisions = mDesc.mpExclusive->GetStripSubdivisions(mDesc.mQualityLevel);
    }
    for (int32_t i = 0; i < job->mViewCount; ++i) {
        const FrameView& frameView = job->mpViews[i];
        const int64_t drawn = frameView.mDrawnCount;
        if (frameView.mDraw.mpProgram == nullptr || frameView.mpView == nullptr || drawn <= 0) {
            continue;
        }
        const DrawCounts counts = ComputeDrawCounts(mDesc.mGeometryType, false, false, drawn, subdivisions);
        // The main draw, then the glow and linear-depth draws where the view has them, over the
        // same vertices.
        const std::pair<const RenderDraw*, int32_t> draws[] = {
            {&frameView.mDraw, frameView.mPass},
            {&frameView.mGlowDraw, eRenderPass_Glow},
            {&frameView.mDepthDraw, eRenderPass_ForceLinearDepth}};
        for (const auto& [from, pass] : draws) {
            if (from->mpProgram == nullptr) {
                continue;
            }
            if (counts.mKind == ePrimitive_TriangleStrip) {
                // A strip of n points (subdivided: its inner points too) is 2 vertices a point.
                const int64_t vertices = counts.mPrimitiveCount + 2;
                if (vertices > frameView.mVertexCapacity) {
                    continue;
                }
                RenderDraw draw = *from;
                draw.SetVertexRange(0, static_cast<uint32_t>(vertices - 1));
                draw.SetPrimitives(ePrimitive_TriangleStrip, 0, static_cast<uint32_t>(counts.mPrimitiveCount),
                                   1);
                frameView.mpView->AddDraw(pass, draw);
                continue;
            }
            if (counts.mKind != ePrimitive_TriangleList || 4 * drawn > frameView.mVertexCapacity) {
                continue;
            }
            // Runs of at most kQuadsPerDraw quads, each from its first vertex on.
            for (int64_t first = 0; first < drawn; first += kQuadsPerDraw) {
                const int64_t quads = std::min<int64_t>(kQuadsPerDraw, drawn - first);
                RenderDraw draw = *from;
                draw.mBaseVertex = static_cast<int32_t>(4 * first);
                draw.SetVertexRange(0, static_cast<uint32_t>(4 * quads - 1));
                draw.SetPrimitives(ePrimitive_TriangleList, 0, static_cast<uint32_t>(2 * quads), 1);
                frameView.mpView->AddDraw(pass, draw);
            }
        }
    }
}
