#include "GameEngine/Render/MeshLineInstances.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Render/MeshFrameText.h"
#include "GameEngine/Render/MeshInstanceRecords.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/VertexFormats.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Mesh/MeshServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// The inputs whose offsets words 6 to 12 hold.
struct OffsetInput {
    int32_t mSemantic;
    int32_t mIndex;
};
constexpr OffsetInput kOffsetInputs[MeshLineInstances::kOffsetInputCount] = {
    {eGFXPlatformAttribute_Normal, 0},   {eGFXPlatformAttribute_Tangent, 0},
    {eGFXPlatformAttribute_Normal, 1},   {eGFXPlatformAttribute_TexCoord, 0},
    {eGFXPlatformAttribute_TexCoord, 1}, {eGFXPlatformAttribute_Color, 0},
    {eGFXPlatformAttribute_Color, 1},
};

float Blend(float scene, float own, float override) {
    return scene + (own - scene) * override;
}

} // namespace

float MeshLineInstances::ScreenFactor(Camera* mainCamera) {
    if (mainCamera == nullptr) {
        return 1.0f;
    }
    float horizontal = 0.0f;
    float vertical = 0.0f;
    mainCamera->GetFieldOfViewRadians(horizontal, vertical);
    return 1.1546773f / std::max(2.0f * std::tan(horizontal * 0.5f), 0.000001f);
}

float MeshLineInstances::Reach(const RenderObject_Mesh& mesh, const MeshLineSettings& scene,
                               Camera* mainCamera) {
    const float screen = ScreenFactor(mainCamera);
    const float falloff =
        Blend(scene.mFalloff, mesh.mNPRLineFalloff, mesh.mNPRLineFalloffBiasOverride) * screen;
    const float alphaFalloff =
        Blend(scene.mAlphaFalloff, mesh.mNPRLineAlphaFalloff, mesh.mNPRLineAlphaFalloffBiasOverride) * screen;
    return std::max(falloff, alphaFalloff);
}

bool MeshLineInstances::ViewGetsLines(int32_t viewKind, float distance, float boundingRadius, float reach) {
    if (viewKind != eRenderViewKind_Main && viewKind != eRenderViewKind_RenderTexture &&
        viewKind != eRenderViewKind_Viewport) {
        return false;
    }
    return distance - boundingRadius <= reach;
}

bool MeshLineInstances::BatchVertexCount(const RenderObject_MeshMaterialInstance& material,
                                         uint32_t primitives, uint32_t& count) {
    const int32_t perPrimitive = LineGenerationVertexCount(material);
    const uint64_t total = static_cast<uint64_t>(perPrimitive) * primitives;
    if (total > std::numeric_limits<uint32_t>::max()) {
        count = 0;
        return false;
    }
    count = static_cast<uint32_t>(total);
    return true;
}

MeshLineSources MeshLineInstances::ChooseSources(const K4GFXVertexState& state,
                                                 K4GFXBuffer* skinnedPositions) {
    MeshLineSources sources;
    sources.mpPositions = skinnedPositions != nullptr
                              ? skinnedPositions
                              : state.FindInputBuffer(eGFXPlatformAttribute_Position, 0);
    const OffsetInput seconds[] = {{eGFXPlatformAttribute_TexCoord, 0},
                                   {eGFXPlatformAttribute_TexCoord, 1},
                                   {eGFXPlatformAttribute_Color, 0},
                                   {eGFXPlatformAttribute_Color, 1}};
    for (const OffsetInput& input : seconds) {
        if ((sources.mpSecond = state.FindInputBuffer(input.mSemantic, input.mIndex)) != nullptr) {
            break;
        }
    }
    return sources;
}

void MeshLineInstances::BuildConstants(const K4GFXVertexState& state, const MeshLineSources& sources,
                                       const MeshLineBatchInputs& inputs,
                                       uint32_t words[kConstantWordCount]) {
    std::fill(words, words + kConstantWordCount, kUnwrittenWord);
    words[0] = sources.mpPositions->mCount;
    words[2] = inputs.mComputeNormalCount;
    words[3] = sources.mpPositions->mStride;
    words[4] = inputs.mFirstLineVertex;
    words[5] = sources.mpSecond->mStride;
    for (int32_t i = 0; i < kOffsetInputCount; ++i) {
        const int32_t slot = state.FindAttributeSlot(kOffsetInputs[i].mSemantic, kOffsetInputs[i].mIndex);
        if (slot >= 0) {
            words[6 + i] = static_cast<uint32_t>(state.mAttributes[slot].mBufferOffset);
        }
    }
    std::copy(inputs.mLineParams, inputs.mLineParams + 7, words + 13);
}

// --- The scene's line settings ---

namespace {

float MeshLineSceneFloat(PropertySet* props, const char* key) {
    const float* value = props != nullptr ? props->GetKeyValue<float>(Symbol(key), true) : nullptr;
    return value != nullptr ? *value : MeshLineSettings::kDefaultFalloff;
}

} // namespace

void MeshLineInstances::FillSceneLines(RenderObjectFrameParams& frame, Scene* scene) {
    Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    frame.mbSceneDrawsNPRLines = RenderSceneDrawsNPRLines(scene);
    frame.mSceneNPRLinesFalloff = MeshLineSceneFloat(props, "NPR Lines Falloff");
    frame.mSceneNPRLinesAlphaFalloff = MeshLineSceneFloat(props, "NPR Lines Alpha Falloff");
}

uint32_t MeshLineInstances::BatchLineFeatures(uint32_t materialState, uint32_t materialFlags) {
    if ((materialFlags & 0x200) == 0) {
        return 0;
    }
    uint32_t features = 0;
    features |= (materialState & K4MaterialInstance::eState_LineCreases) != 0 ? 0x2000000u : 0u;
    features |= (materialState & K4MaterialInstance::eState_LineBoundaries) != 0 ? 0x4000000u : 0u;
    features |= (materialState & K4MaterialInstance::eState_LineJagged) != 0 ? 0x8000000u : 0u;
    features |= (materialState & K4MaterialInstance::eState_LineSmooth) != 0 ? 0x10000000u : 0u;
    return features;
}

// --- The mesh object's line data of one frame ---

// DrawMeshLineInstance's work once its inputs passed: which batches generate lines, then per
// view that gets lines its argument words, each batch's line buffer and generation parameters,
// and the dispatch that clears the words. Lives on the stack of one call.
struct RenderObject_Mesh::LineInstanceFrame {
    const RenderObject_Mesh& mObject;
    const RenderObjectFrameParams& mFrame;
    MeshInstance& mMeshInstance;
    K4GFXVertexState& mVertexState;
    MeshLODInstance& mLODInstance;
    const K4MeshLOD& mLOD;
    GFXFrameContext& mContext;
    GFXBufferCache& mBufferCache;
    const MeshLineSources& mSources;
    const MeshLineVertexDescription& mLayout;
    // The batches lines are made for, and the argument words they take.
    const int32_t n;
    const uint64_t mArgumentWords;
    LinearHeap& mHeap;
    K4EffectCacheProgram* mpClearProgram = nullptr;
    bool mbClearReady = false;
    // The batches that generate lines (a line material with an effect generating them); only
    // they take a line buffer.
    bool* mpBatchLines = nullptr;
    bool mbAnyBatchLines = false;
    const char* mpAgentName = nullptr;

    // The clearing program and the batches that generate lines; false without room for them.
    bool Prepare() {
        const uint32_t frameNumber = static_cast<uint32_t>(mFrame.mFrameNumber);
        K4EffectCache* effects = K4EffectCache::Get();
        mpClearProgram =
            effects != nullptr
                ? effects->GetDefaultProgram(&mContext, frameNumber, eEffectType_CS_ClearIndirectDraw, "Mesh")
                : nullptr;
        // A dispatch whose program is still being made (or failed) is skipped when the frame
        // runs: only a made clearing program clears the argument words before the batches add
        // to them.
        mbClearReady = mpClearProgram != nullptr && mpClearProgram->GetState() > eEffectProgram_Creating;
        mpBatchLines = static_cast<bool*>(mHeap.Alloc(static_cast<uint64_t>(n), alignof(bool)));
        if (mpBatchLines == nullptr) {
            return false;
        }
        for (int32_t i = 0; i < n; ++i) {
            mpBatchLines[i] = false;
            const MaterialInstance* material = BatchMaterial(i);
            if (material == nullptr) {
                continue;
            }
            mpBatchLines[i] = MeshLineInstances::BatchLineFeatures(material->mInstance.GetStateFlags(),
                                                                   material->mMaterialFlags) != 0 &&
                              mLODInstance.mBatchInstances[0][static_cast<size_t>(i)]
                                      .mEffects[TriangleSetInstance::eEffect_LinesGenerate] != nullptr;
            mbAnyBatchLines = mbAnyBatchLines || mpBatchLines[i];
        }
        mpAgentName = MeshAgentName(mObject.mpAgent);
        return true;
    }

    // The material instance batch i draws with, or null where its index or the instance's map
    // slot is out of range.
    const MaterialInstance* BatchMaterial(int32_t i) const {
        const K4MeshBatch& batch = mLOD.mBatches[0][i];
        if (batch.mMaterialIndex < 0 ||
            static_cast<size_t>(batch.mMaterialIndex) >= mMeshInstance.mMaterialMap.size()) {
            return nullptr;
        }
        const int32_t slot = mMeshInstance.mMaterialMap[static_cast<size_t>(batch.mMaterialIndex)];
        if (slot < 0 || static_cast<size_t>(slot) >= mObject.mMaterialInstances.size()) {
            return nullptr;
        }
        return mObject.mMaterialInstances[static_cast<size_t>(slot)].get();
    }

    // A view within the reach: its line data when it has the lines pass and a batch generates
    // lines.
    void AddViewLines(MeshDrawView& view) {
        // Only a view with the lines pass draws generated lines: another takes no buffers (3.4
        // still holds for it).
        const bool linesPass = (view.mPassTypeBits & (1u << eRenderPass_Main_Lines)) != 0;
        if (!linesPass || !mbAnyBatchLines) {
            mMeshInstance.mbLinesGenerated = true;
            return;
        }
        // The argument words are reused from earlier frames: a view that generates lines must
        // clear them first, so without a made clearing program, or without the compute pass
        // its dispatch goes to, it gets no line data at all.
        if (!mbClearReady || view.mpView->GetPass(eRenderPass_Main_Compute) == nullptr) {
            return;
        }
        // The indirect argument words of the view's line dispatches.
        GFXBufferCache::BufferKey key;
        key.mFormat = MeshLineInstances::kArgumentWordFormat;
        key.mRequestFlags = MeshLineInstances::kArgumentRequestFlags;
        key.mUsage = MeshLineInstances::kArgumentUsage;
        key.mCount = static_cast<uint32_t>(mArgumentWords);
        key.mStride = 0;
        GFXBufferCache::BufferResult arguments;
        if (!mBufferCache.AcquireBuffer(mContext.GetCacheList(), &mContext, arguments, key) ||
            arguments.mpBuffer == nullptr) {
            return;
        }
        // Each batch's generation parameters and vertex state, on the frame heap.
        auto* parameters = static_cast<EffectParameterSet*>(
            mHeap.Alloc(sizeof(EffectParameterSet) * static_cast<uint64_t>(n), alignof(EffectParameterSet)));
        auto* states = static_cast<K4GFXVertexState**>(
            mHeap.Alloc(sizeof(K4GFXVertexState*) * static_cast<uint64_t>(n), alignof(K4GFXVertexState*)));
        if (parameters == nullptr || states == nullptr) {
            return;
        }
        for (int32_t i = 0; i < n; ++i) {
            new (&parameters[i]) EffectParameterSet();
            states[i] = nullptr;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (mpBatchLines[i]) {
                states[i] = MakeBatchLines(i, arguments.mpBuffer, parameters[i]);
            }
        }
        if (!AddClearDispatch(view, arguments.mpBuffer)) {
            return;
        }
        view.mpLineParameters = parameters;
        view.mpLineVertexStates = states;
        view.mLineBatchCount = n;
        view.mpLineArgs = arguments.mpBuffer;
        view.mLineDispatchCount = 0;
        // The lines of this instance are generated for the frame.
        mMeshInstance.mbLinesGenerated = true;
    }

    // Batch i's line vertices (a GPU-written buffer of the frame) and its generation parameters
    // into parameters; the vertex state of the lines, or null where either cannot be had.
    K4GFXVertexState* MakeBatchLines(int32_t i, K4GFXBuffer* arguments, EffectParameterSet& parameters) {
        const K4MeshBatch& batch = mLOD.mBatches[0][i];
        const MaterialInstance* material = BatchMaterial(i);
        uint32_t vertexCount = 0;
        if (material == nullptr ||
            !MeshLineInstances::BatchVertexCount(*material, batch.mNumPrimitives, vertexCount)) {
            return nullptr;
        }
        DynamicDrawRequest request;
        request.mpAttributes = mLayout.mAttributes;
        request.mAttributeCount = mLayout.mAttributeCount;
        request.mLayoutHash = mLayout.mLayoutHash;
        request.mBufferCategory = MeshLineInstances::kLineBufferCategory;
        request.mIndexMode = 0;
        request.mVertexCount = vertexCount;
        request.mbGPUWritten = 1;
        DynamicDrawResult lines;
        if (!mFrame.mpRenderFrame->GetUtilityDrawList().Acquire(mContext, lines, request) ||
            lines.mpVertexState == nullptr || lines.mpVertexBuffer == nullptr) {
            return nullptr;
        }
        EffectParameterMask mask;
        for (int32_t id : {MeshLineInstances::kConstantsParam, MeshLineInstances::kPositionsParam,
                           MeshLineInstances::kSecondSourceParam, MeshLineInstances::kLineVerticesParam,
                           MeshLineInstances::kIndicesParam, MeshLineInstances::kArgumentsParam}) {
            mask.Set(id);
        }
        void* writePointers[kEffectParameterConstantBufferCount] = {};
        EffectParameterGroup* group = parameters.AddGroupForMask(mContext, writePointers, mask);
        auto* words = static_cast<uint32_t*>(writePointers[MeshLineInstances::kConstantsParam]);
        if (group == nullptr || words == nullptr) {
            parameters = EffectParameterSet();
            return nullptr;
        }
        group->SetBuffer(MeshLineInstances::kPositionsParam, mSources.mpPositions, 0);
        group->SetBuffer(MeshLineInstances::kSecondSourceParam, mSources.mpSecond, 0);
        group->SetBuffer(MeshLineInstances::kLineVerticesParam, lines.mpVertexBuffer, 0);
        if (K4GFXBuffer* indices = mVertexState.GetIndexBuffer(0)) {
            group->SetBuffer(MeshLineInstances::kIndicesParam, indices, 0);
        }
        group->SetBuffer(MeshLineInstances::kArgumentsParam, arguments, 0);
        MeshLineBatchInputs inputs;
        inputs.mComputeNormalCount = mMeshInstance.mComputeNormalCount;
        // Each batch has a dynamic buffer of its own, written from its start.
        inputs.mFirstLineVertex = 0;
        std::copy(mMeshInstance.mLineParams, mMeshInstance.mLineParams + 7, inputs.mLineParams);
        MeshLineInstances::BuildConstants(mVertexState, mSources, inputs, words);
        group->MarkResourcesUsed(mContext);
        return lines.mpVertexState;
    }

    // The dispatch clearing the argument words, before every line-generating dispatch of the
    // view (their sort keys start at 1); false when it cannot be recorded.
    bool AddClearDispatch(MeshDrawView& view, K4GFXBuffer* arguments) {
        EffectParameterSet clearParameters;
        EffectParameterGroup* group = clearParameters.AddGroup(mHeap, MeshLineInstances::kArgumentsParam);
        if (group == nullptr) {
            return false;
        }
        group->SetBuffer(MeshLineInstances::kArgumentsParam, arguments, 0);
        RenderDispatch* clear = view.mpView->AddNewDispatch(clearParameters);
        if (clear == nullptr) {
            return false;
        }
        clear->mpMarker = MeshHeapText(mHeap, "%s IndirectClear", mpAgentName);
        clear->mpProgram = mpClearProgram;
        clear->mWorkSize[0] = static_cast<uint32_t>(n);
        clear->mSortKey = 0;
        return true;
    }
};

float RenderObject_Mesh::DrawMeshLineInstance(const RenderObjectFrameParams& frame, Camera* mainCamera,
                                              MeshInstance& meshInstance, int32_t viewCount,
                                              SkeletonInstance* skeleton, K4GFXVertexState* vertexState,
                                              MeshDrawView* views, MeshLODInstance& lodInstance,
                                              const K4MeshLOD& lod) {
    // The skeleton is not read: skinned positions come from the instance's compute buffers.
    (void)skeleton;
    // 1.
    MeshLineSettings sceneLines;
    sceneLines.mFalloff = frame.mSceneNPRLinesFalloff;
    sceneLines.mAlphaFalloff = frame.mSceneNPRLinesAlphaFalloff;
    const float reach = MeshLineInstances::Reach(*this, sceneLines, mainCamera);
    if (frame.mpRenderFrame == nullptr || vertexState == nullptr || views == nullptr || viewCount <= 0) {
        return reach;
    }
    GFXFrameContext* context = frame.mpRenderFrame->GetFrameContext();
    GFXBufferCache* bufferCache = GFXBufferCache::Get();
    if (context == nullptr || bufferCache == nullptr) {
        return reach;
    }
    // 2. The sources.
    const MeshLineSources sources = MeshLineInstances::ChooseSources(
        *vertexState,
        meshInstance.mComputeSkinningBuffers.Get(RenderObject_MeshComputeSkinningBuffers::kFirstOutputSlot));
    const MeshLineVertexDescription& layout = lodInstance.mLineVertexDescription;
    if (!sources.IsComplete() || layout.mAttributeCount <= 0 ||
        layout.mAttributeCount > MeshLineVertexDescription::kMaxAttributes) {
        return reach;
    }
    const int32_t batchCount = lod.mBatches[0].GetSize();
    const int32_t n = std::min(batchCount, static_cast<int32_t>(lodInstance.mBatchInstances[0].size()));
    const uint64_t argumentWords =
        uint64_t{MeshLineInstances::kArgumentWordsPerBatch} * static_cast<uint64_t>(std::max(batchCount, 0));
    if (n <= 0 || argumentWords > std::numeric_limits<uint32_t>::max()) {
        return reach;
    }
    LineInstanceFrame lines{*this,
                            frame,
                            meshInstance,
                            *vertexState,
                            lodInstance,
                            lod,
                            *context,
                            *bufferCache,
                            sources,
                            layout,
                            n,
                            argumentWords,
                            frame.mpRenderFrame->GetHeap()};
    if (!lines.Prepare()) {
        return reach;
    }
    // 3. Every view of kind 0, 5 or 6 within the reach.
    for (int32_t v = 0; v < viewCount; ++v) {
        MeshDrawView& view = views[v];
        const int32_t kind = view.mpView != nullptr ? view.mpView->GetKind() : -1;
        if (MeshLineInstances::ViewGetsLines(kind, view.mDistance, mBoundingSphere.mRadius, reach)) {
            lines.AddViewLines(view);
        }
    }
    return reach;
}
