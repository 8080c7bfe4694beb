// Batch submission of the mesh object (one batch of a level becomes the draws of every pass
// of every view that shows it) and the preparation of the effects its meshes list.
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Math/Float4.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/MeshFrameText.h"
#include "GameEngine/Render/MeshLineInstances.h"
#include "GameEngine/Render/RenderTextureView.h"
#include "GameEngine/Render/ViewCameraSetup.h"
#include "GameEngine/Scene/Agent.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/KeptParameterSet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/Scene/GBufferFlagsCache.h"
#include "Render/Materials/BlendMode.h"
#include "Render/Mesh/MeshServices.h"
#include "Render/Mesh/SortKeys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

// Draw flags.
constexpr uint32_t kBatchDrawFlagDecalStencil = 0x4;
constexpr uint32_t kBatchDrawFlagAlphaTest = 0x40000;
constexpr uint32_t kBatchDrawFlagMultisampled = 0x80000;
constexpr uint32_t kBatchDrawFlagScreenSpaceMask = 0x1C0000;
constexpr uint32_t kBatchDrawFlagOpaqueCategory = 0x100000;

// Material instance state bits the batch needs to draw at all.
constexpr uint32_t kBatchMaterialReady =
    K4MaterialInstance::eState_Visible | K4MaterialInstance::eState_AllTexturesAvailable;

// The light data's flag of a static object.
constexpr uint32_t kBatchLightDataStatic = 0x4000;

// The light word's bit of a key-light shadow over the object's tile and group.
constexpr uint32_t kBatchLightWordKeyShadow = 0x2000;

// Whether the key light of the tile and group casts a shadow this frame (its shadow target is
// set); false for an index the frame does not hold (-1 among them).
bool BatchKeyShadowActive(const LightFrameContext& lights, int32_t tileIndex, int32_t group) {
    if (tileIndex < 0 || static_cast<uint32_t>(tileIndex) >= lights.mTileCount || lights.mpTiles == nullptr ||
        group < 0 || group >= LightFrame::kGroupSlotCount) {
        return false;
    }
    const int32_t key = lights.mpTiles[tileIndex].mGroups[group].mKeyLightIndex;
    return key >= 0 && static_cast<uint32_t>(key) < lights.mKeyLightCount &&
           lights.mpKeyLightEntries != nullptr &&
           lights.mpKeyLightEntries[key].mShadowTarget != LightFrame::kNone;
}

bool BatchHasPass(uint32_t bits, int32_t pass) {
    return (bits & (1u << pass)) != 0;
}

void SetDrawField(RenderDraw& draw, eRenderStateField field, uint32_t value) {
    RenderStateFields::SetField(draw.mRenderState, field, value);
}

// Zero exactly when two masks hold the same ids: compared as wide words without a branch.
inline uint64_t BatchMaskDifference(const EffectParameterMask& a, const EffectParameterMask& b) {
    static_assert(sizeof(EffectParameterMask) == 20, "five words");
    uint64_t a0, a1, b0, b1;
    uint32_t a2, b2;
    std::memcpy(&a0, &a, 8);
    std::memcpy(&a1, reinterpret_cast<const char*>(&a) + 8, 8);
    std::memcpy(&a2, reinterpret_cast<const char*>(&a) + 16, 4);
    std::memcpy(&b0, &b, 8);
    std::memcpy(&b1, reinterpret_cast<const char*>(&b) + 8, 8);
    std::memcpy(&b2, reinterpret_cast<const char*>(&b) + 16, 4);
    return (a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2);
}

// A batch's culling sphere: centre (object space) and radius, both scaled by the object's
// largest scale, and the centre placed in the world, worked out at the first view that tests
// it and kept for the views placing the object with the same matrix (every view of an object).
struct BatchCullSphere {
    Vector3 mCenter;
    float mRadius = 0.0f;
    bool mbPlaced = false;
    const Matrix4* mpPlacedBy = nullptr;
    Vector3 mPlacedCenter;
};

// c (a row vector) placed by m: the rows of m weighted by c's components, plus its fourth row,
// four lanes at once (each lane is the scalar expression's operations in its order).
inline __attribute__((always_inline)) Vector3 BatchPlacePoint(const Vector3& c, const Matrix4& m) {
    const Float4 placed = Float4::Splat(c.x) * Float4::Load(&m.mData[0]) +
                          Float4::Splat(c.y) * Float4::Load(&m.mData[4]) +
                          Float4::Splat(c.z) * Float4::Load(&m.mData[8]) + Float4::Load(&m.mData[12]);
    float out[4];
    placed.Store(out);
    return Vector3(out[0], out[1], out[2]);
}

// Whether the point at signed distance plane . p + w lies below limit.
inline bool BatchBelowPlane(const Vector4& plane, const Vector3& p, float limit) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w < limit;
}

// Whether any of six planes, given component by component (four rows of eight lanes, x, y, z
// and w, lanes 6 and 7 unused), has p below limit: four planes at a time in four lanes (each
// lane the scalar expression's operations in its order, so the answers are BatchBelowPlane's).
inline __attribute__((always_inline)) bool BatchBelowAnyOfSixLanes(const float* lanes, const Vector3& p,
                                                                   float limit) {
#if ENGINE_FLOAT4_SSE2
    const __m128 px = _mm_set1_ps(p.x);
    const __m128 py = _mm_set1_ps(p.y);
    const __m128 pz = _mm_set1_ps(p.z);
    const __m128 below = _mm_set1_ps(limit);
    auto distances = [&](const float* x) {
        return _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(x), px), _mm_mul_ps(_mm_load_ps(x + 8), py)),
                       _mm_mul_ps(_mm_load_ps(x + 16), pz)),
            _mm_load_ps(x + 24));
    };
    // The second group's two unused lanes do not count.
    return (_mm_movemask_ps(_mm_cmplt_ps(distances(lanes), below)) |
            (_mm_movemask_ps(_mm_cmplt_ps(distances(lanes + 4), below)) & 0x3)) != 0;
#else
    for (int32_t i = 0; i < 6; ++i) {
        if (lanes[i] * p.x + lanes[8 + i] * p.y + lanes[16 + i] * p.z + lanes[24 + i] < limit) {
            return true;
        }
    }
    return false;
#endif
}

// The sphere lies entirely on the negative side of one of the view's planes: the world plane's
// signed distance of the placed centre (the object-space plane's distance of the centre) is
// below -radius. Called for every batch in every view: kept inline, with the six planes of a
// camera tested without a loop.
inline __attribute__((always_inline)) bool BatchOutsidePlanes(const MeshDrawView& view,
                                                              BatchCullSphere& sphere) {
    const Vector4* planes = view.mpPlanes;
    const int32_t count = planes != nullptr ? std::clamp(view.mPlaneCount, 0, 6) : 0;
    if (count == 0) {
        return false;
    }
    if (!sphere.mbPlaced || sphere.mpPlacedBy != view.mpPlacing) {
        sphere.mPlacedCenter =
            view.mpPlacing != nullptr ? BatchPlacePoint(sphere.mCenter, *view.mpPlacing) : sphere.mCenter;
        sphere.mpPlacedBy = view.mpPlacing;
        sphere.mbPlaced = true;
    }
    const Vector3 center = sphere.mPlacedCenter;
    const float limit = -sphere.mRadius;
    // A camera's six planes come with their lanes; other plane lists are tested one by one.
    if (count == 6 && view.mpPlaneLanes != nullptr) {
        return BatchBelowAnyOfSixLanes(view.mpPlaneLanes, center, limit);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (BatchBelowPlane(planes[i], center, limit)) {
            return true;
        }
    }
    return false;
}

// The state identities a key sorts by: the ids of the program and of the vertex state (0 for
// none), so that the order is the same from run to run.
uint32_t BatchStateId(const K4EffectCacheProgram* program) {
    return program != nullptr ? program->mId : 0;
}
uint32_t BatchStateId(const K4GFXVertexState* state) {
    return state != nullptr ? state->GetId() : 0;
}

// Parameter id of a line-generating dispatch's own block: its number in the view, 0 and its
// line vertex count.
constexpr int32_t kBatchLineDispatchParam = 24;
// Bytes of one five-word draw-argument record of the generated lines.
constexpr uint32_t kBatchLineArgumentBytes = 20;
// Generated lines are drawn as a triangle strip.
constexpr int32_t kBatchLinePrimitive = 5;

// Whether view reads target already.
bool BatchViewReads(const RenderSceneView& view, int32_t target) {
    bool found = false;
    view.GetInputs().ForEach([&](int32_t id) { found = found || id == target; });
    return found;
}

// A set that links no frame's records: empty, or exactly the kept set (its group, no older
// records).
bool BatchSetIsKept(const EffectParameterSet& set, const KeptParameterSet& kept) {
    return set.mpOlder == nullptr && (set.mpGroup == nullptr || set.mpGroup == kept.Get().mpGroup);
}

// The parameters every draw of a batch starts from: the object's set, then the
// level's, the material's group and the batch's group, newest winning. When the object's and
// the level's sets are kept ones, the chain is kept on the batch and remade only when one of the
// four inputs (newest group and mask) changed; otherwise, or when it cannot be kept, it is made
// on heap for this frame into scratch, made then (a steady frame of kept sets does not clear it
// for every batch). The light data's records never change once made: the chain shares them
// rather than copying them. Returns the kept set or scratch.
const EffectParameterSet&
BatchTemplateParameters(std::optional<EffectParameterSet>& scratch, LinearHeap& heap, uint32_t frame,
                        const EffectParameterSet& object, const EffectParameterSet& level,
                        const KeptParameterSet& keptObject, const KeptParameterSet& keptLevel,
                        const K4MaterialInstance& material, RenderObject_MeshTriangleSetInstance& batch) {
    EffectParameterGroup* const materialGroup = material.GetParameterGroup();
    const EffectParameterMask& materialMask = material.GetParameterMask();
    auto build = [&](CVAllocator& allocator, EffectParameterSet& set) {
        set = object;
        const bool levelAdded = set.Append(allocator, level);
        const bool materialAdded =
            materialGroup == nullptr || set.AppendGroup(allocator, materialGroup, materialMask);
        const bool batchAdded = batch.mpParameters == nullptr ||
                                set.AppendGroup(allocator, batch.mpParameters, batch.mParameterTypes);
        return levelAdded && materialAdded && batchAdded;
    };
    KeptParameterSet& kept = batch.mKeptParameters;
    if (BatchSetIsKept(object, keptObject) && BatchSetIsKept(level, keptLevel)) {
        // Checked every frame for every batch: compared without branches, the masks as wide
        // words.
        auto groupDifference = [](const EffectParameterGroup* a, const EffectParameterGroup* b) {
            return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b));
        };
        const uint64_t difference = groupDifference(batch.mpKeptInputGroups[0], object.mpGroup) |
                                    groupDifference(batch.mpKeptInputGroups[1], level.mpGroup) |
                                    groupDifference(batch.mpKeptInputGroups[2], materialGroup) |
                                    groupDifference(batch.mpKeptInputGroups[3], batch.mpParameters) |
                                    BatchMaskDifference(batch.mKeptInputMasks[0], object.mMask) |
                                    BatchMaskDifference(batch.mKeptInputMasks[1], level.mMask) |
                                    BatchMaskDifference(batch.mKeptInputMasks[2], materialMask) |
                                    BatchMaskDifference(batch.mKeptInputMasks[3], batch.mParameterTypes);
        const bool same = kept.IsBuilt() && difference == 0;
        // Three records at most: one per group pushed onto a non-empty set.
        if (same || kept.Rebuild(3 * sizeof(EffectParameterSet), build)) {
            if (!same) {
                batch.mpKeptInputGroups[0] = object.mpGroup;
                batch.mpKeptInputGroups[1] = level.mpGroup;
                batch.mpKeptInputGroups[2] = materialGroup;
                batch.mpKeptInputGroups[3] = batch.mpParameters;
                batch.mKeptInputMasks[0] = object.mMask;
                batch.mKeptInputMasks[1] = level.mMask;
                batch.mKeptInputMasks[2] = materialMask;
                batch.mKeptInputMasks[3] = batch.mParameterTypes;
            }
            kept.MarkRecorded(frame);
            return kept.Get();
        }
    } else if (kept.IsBuilt()) {
        kept.Release();
    }
    EffectParameterSet& built = scratch.emplace();
    build(heap, built);
    return built;
}

// A draw as constructed, copied into each batch's template: a copy of a prepared record costs a
// few wide moves where constructing it afresh zeroes it with a string store, slow to start.
const RenderDraw kBatchDrawDefaults;

// Gives a draw just added to pass passId of view a camera block of camera, the object's own
// camera when it is seen through another than the view's, so the draw projects as that camera
// sees it. Nothing when the view has no such pass.
void BatchWriteCameraConstants(GFXFrameContext& context, RenderDraw& draw, const RenderSceneView& view,
                               int32_t passId, Camera& camera) {
    if (const RenderPass* pass = view.GetPass(passId)) {
        WriteViewCameraConstantsForPass(context, draw.mParameters, *pass, camera);
    }
}

} // namespace

void RenderObject_Mesh::RefreshBatchDrawSettings(TriangleSetInstance& T, const MaterialInstance& material,
                                                 const K4MeshBatch& batch, bool outline) const {
    const K4MaterialInstance& M = material.mInstance;
    const uint32_t materialState = M.GetStateFlags();
    const int32_t blend = M.GetEffectiveBlendMode();
    const int32_t maskWrite = mRenderMaskWrite;
    const int32_t maskTest = mRenderMaskTest;
    const bool mirrored = mEffectiveScale.x * mEffectiveScale.y * mEffectiveScale.z < 0.0f;

    // Alpha, lines and depth writes.
    const bool alpha =
        !((blend == BlendMode::eBlendMode_Normal || blend == BlendMode::eBlendMode_AlphaTest) &&
          !mbConstantAlpha && !mbForceAsAlpha && (material.mAlphaFlags & 0x1) == 0);
    const bool alphaDepthWrite = GetAlphaDepthWrite();
    const bool lineAny = mbLineOptionA || mbLineOptionB;
    uint32_t settings = 0;
    auto set = [&](uint32_t bit, bool on) { settings |= on ? bit : 0u; };
    set(TriangleSetInstance::eSetting_Alpha, alpha);
    set(TriangleSetInstance::eSetting_AlphaWithDepth, mbZ3DAlpha && alpha && alphaDepthWrite);
    set(TriangleSetInstance::eSetting_LineAny, lineAny);
    set(TriangleSetInstance::eSetting_ScreenSpaceCandidate,
        mbZWrite && !alpha && !lineAny && mSSLineEnable && !mbRecieveShadowsDecal);
    set(TriangleSetInstance::eSetting_DepthWrite, alpha ? alphaDepthWrite : mbZWrite);
    set(TriangleSetInstance::eSetting_OpaqueDepth, !alpha && mbZWrite);
    set(TriangleSetInstance::eSetting_AlphaLinearDepth, mbLineOptionC && alpha);

    // The main pass.
    int32_t mainPass;
    if (mbLineOptionB) {
        mainPass = eRenderPass_Main_AfterAntialiasing;
    } else if (lineAny) {
        mainPass = eRenderPass_Main_AfterPostEffects;
    } else if (alpha) {
        mainPass = mbAlphaListSwitch ? eRenderPass_Main_Alpha_Antialiased : eRenderPass_Main_Alpha;
        set(TriangleSetInstance::eSetting_MainPassByLayer, !mbAlphaListSwitch);
    } else {
        mainPass = mSSLineEnable ? eRenderPass_Main_Opaque : eRenderPass_Main_AfterSSLines;
    }
    T.mDrawSettings = static_cast<uint16_t>(settings);
    T.mMainPass = static_cast<int8_t>(mainPass);
    T.mSortCategory = static_cast<int8_t>(alpha ? 3 : BlendModeSortCategory(blend, material.mbSortFlag));
    T.mBlendMode = blend;

    // Render state.
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        T.mRenderState[w] = defaults.mData[w];
    }
    uint32_t* state = T.mRenderState;
    RenderStateFields::SetField(state, eRenderState_DepthTest, mbZTest ? 1u : 0u);
    RenderStateFields::SetField(state, eRenderState_DepthFunc,
                                static_cast<uint32_t>(mZFunc.mZTestType - 1) & 0x7u);
    const bool twoSided = (materialState & K4MaterialInstance::eState_DoubleSided) != 0 ||
                          (batch.mBatchUsage.mFlags & 0x4) != 0;
    RenderStateFields::SetField(state, eRenderState_CullMode,
                                twoSided && !outline ? 0u : (mirrored ? 2u : 1u));
    RenderStateFields::SetBlendMode(state, blend);
    const bool fullColor = blend == -1 || blend == 0 || blend == 5 || blend == 6 || blend == 7;
    RenderStateFields::SetField(state, eRenderState_ColorWriteMask, fullColor ? 15u : 7u);
    if (maskTest == eRenderMask_None || maskWrite != eRenderMask_None) {
        RenderStateFields::SetField(state, eRenderState_StencilEnable, 0);
        RenderStateFields::SetField(state, eRenderState_StencilFunc, 7);
    } else {
        RenderStateFields::SetField(state, eRenderState_StencilEnable, 1);
        RenderStateFields::SetField(state, eRenderState_StencilFunc, 2);
        RenderStateFields::SetField(state, eRenderState_StencilReadMask, 128);
        RenderStateFields::SetField(state, eRenderState_StencilRef, maskTest == eRenderMask_Set ? 128u : 0u);
    }
    T.mDrawFlags = 0;
    if (BlendModeUsesAlphaTest(blend)) {
        T.mDrawFlags = kBatchDrawFlagAlphaTest;
        if (RenderConfig::IsMultisampledAntiAliasingType(RenderConfig::GetAntiAliasingType())) {
            T.mDrawFlags |= kBatchDrawFlagMultisampled;
        }
    }
    T.mDirtyFlags &= ~TriangleSetInstance::kDirtyRenderState;
}

// The work of SubmitMeshBatch for one batch, phase by phase: first what every view of the batch
// shares (its material, light group and options, the views that cannot show it, its draw
// settings and flags, texture bindings, the template draw and parameters), then, view by view,
// the view's template and the draws of each pass. Lives on the stack of one SubmitMeshBatch
// call; every reference is the caller's and outlives it.
struct RenderObject_Mesh::BatchSubmission {
    using DrawState = std::array<uint32_t, 3>;

    // What one view of the batch shares among its draws: the view's template (the batch's draw
    // with the view's render state and parameters), its flags, sort category and passes, and the
    // batch's generated lines in the view.
    struct View {
        MeshDrawView& mDrawView;
        RenderSceneView& mView;
        float mDistance;
        uint32_t mBits;
        int32_t mKind;
        bool mbScreenSpacePath = false;
        bool mbDepthWrite = false;
        bool mbOpaqueDepth = false;
        bool mbMain = false;
        uint32_t mFlags = 0;
        int32_t mCategory = 0;
        DrawState mState = {};
        EffectParameterSet mParameters{};
        Camera* mpOwnCamera = nullptr;
        int32_t mLineIndex = -1;
        K4GFXVertexState* mpLineState = nullptr;
        uint32_t mLineFeatures = 0;
    };

    RenderObject_Mesh& mObject;
    const BatchListDraw& mList;
    const int32_t mBatchIndex;
    const K4MeshBatch& mBatch;
    TriangleSetInstance& T;
    const RenderObjectFrameParams& mFrame;
    const int32_t mListIndex;
    K4GFXVertexState* const mpVertexState;
    const uint32_t mPassMask;
    MeshInstance& mMeshInstance;
    MeshDrawView* const mpViews;
    const int32_t mViewCount;
    const MeshLightData& mLightData;
    const int32_t mOrder;

    // The batch's mesh and material (FindMaterial).
    D3DMesh* mpMesh = nullptr;
    MaterialInstance* mpMaterial = nullptr;
    K4MaterialInstance* mpM = nullptr;
    uint32_t mMaterialState = 0;
    // Light group and options (ChooseLightGroupAndOptions).
    int32_t mGroup = 0;
    bool mbHasGroup = false;
    uint32_t mLightMask = 0;
    bool mbOutline = false;
    bool mbCastsShadow = false;
    BatchCullSphere mCullSphere;
    bool mbCullsBatch = false;
    // The first view that shows the batch, and the frame's heap (FindFirstView).
    int32_t mFirstViewIndex = 0;
    LinearHeap* mpHeap = nullptr;
    // Draw settings (ReadDrawSettings).
    int32_t mMaskWrite = 0;
    int32_t mMaskTest = 0;
    uint32_t mSettings = 0;
    int32_t mBlend = 0;
    bool mbAlpha = false;
    bool mbAlphaWithDepth = false;
    bool mbLineAny = false;
    bool mbForceLinearDepth = false;
    // Flags, stencil and lights (WorkOutFlagsAndLights).
    uint32_t mBaseFlags = 0;
    int32_t mDecalStencil = 0;
    uint32_t mGBufferFlags = 0;
    const LightFrameContext* mpLightFrame = nullptr;
    const EffectParameterSet* mpGroupLights = nullptr;
    // The template (MakeTemplate): the caller's draw, made only for a batch that gets this far.
    RenderDraw* mpBase = nullptr;
    uint32_t mFrameNumber = 0;
    std::optional<EffectParameterSet> mBuiltParameters;
    const EffectParameterSet* mpBatchParameters = nullptr;
    const EffectParameterSet* mpOlderLights = nullptr;
    K4EffectCache* mpCache = nullptr;
    const char* mpProgramName = "Mesh";
    int32_t mLayer = 0;
    GFXFrameContext* mpContext = nullptr;
    // The marker of the batch's line-generating dispatches, printed once for all its views.
    const char* mpLineMarker = nullptr;
    int32_t mMainPass = 0;

    BatchSubmission(RenderObject_Mesh& object, const BatchListDraw& list, int32_t batchIndex,
                    const K4MeshBatch& batch, TriangleSetInstance& batchInstance)
        : mObject(object), mList(list), mBatchIndex(batchIndex), mBatch(batch), T(batchInstance),
          mFrame(*list.mpFrame), mListIndex(list.mListIndex), mpVertexState(list.mpVertexState),
          mPassMask(list.mPassMask), mMeshInstance(*list.mpMeshInstance), mpViews(list.mpViews),
          mViewCount(list.mViewCount), mLightData(*list.mpLightData), mOrder(batchIndex + 2) {}

    // 1. The mesh (looked up and marked used by the caller) and the batch's material, which must
    // be mapped, laid out and ready. False: the batch draws nothing.
    bool FindMaterial() {
        mpMesh = mList.mpMesh;
        if (mpMesh == nullptr || mpViews == nullptr || mViewCount <= 0) {
            return false;
        }
        if (mBatch.mMaterialIndex < 0 ||
            static_cast<size_t>(mBatch.mMaterialIndex) >= mMeshInstance.mMaterialMap.size()) {
            return false;
        }
        const int32_t materialSlot = mMeshInstance.mMaterialMap[static_cast<size_t>(mBatch.mMaterialIndex)];
        if (materialSlot < 0 || static_cast<size_t>(materialSlot) >= mObject.mMaterialInstances.size()) {
            return false;
        }
        mpMaterial = mObject.mMaterialInstances[static_cast<size_t>(materialSlot)].get();
        mpM = &mpMaterial->mInstance;
        mMaterialState = mpM->GetStateFlags();
        return (mMaterialState & K4MaterialInstance::eState_SetUp) != 0 &&
               (mMaterialState & kBatchMaterialReady) == kBatchMaterialReady;
    }

    // 2. Light-environment group and light mask; 3. options and the culling sphere.
    void ChooseLightGroupAndOptions() {
        mGroup = MeshLightEnvGroupIndex(mpM->GetLightEnvGroup(), mObject.mLightEnvGroup);
        mbHasGroup = mGroup != kMeshLightEnvNoGroup;
        mLightMask = mObject.mLightEnvGroupSet | (mbHasGroup ? 1u << mGroup : 0u);
        mbOutline = mListIndex == 0 && mObject.mbRenderToonOutline &&
                    T.mEffects[TriangleSetInstance::eEffect_Outline];
        mbCastsShadow = (mMaterialState & K4MaterialInstance::eState_ShadowCast) != 0 &&
                        T.mEffects[TriangleSetInstance::eEffect_ShadowMap] != nullptr;
        const bool noBatchCull = (mpMesh->mMeshData.mFlags.mFlags & 0x1) != 0;
        mCullSphere.mCenter = mBatch.mBoundingSphere.mCenter * mObject.mEffectiveScaleMax;
        mCullSphere.mRadius = mBatch.mBoundingSphere.mRadius * mObject.mEffectiveScaleMax;
        mbCullsBatch = !noBatchCull && mObject.mbCulling;
    }

    // Whether view cannot show the batch: it has none of the batch's passes, none of its light
    // groups, or (when the batch is culled) its planes leave the batch's sphere outside. Asked of
    // every view of every batch: inline at both of its callers.
    __attribute__((always_inline)) bool IsExcluded(const MeshDrawView& view) {
        if (view.mpView == nullptr || (view.mPassTypeBits & mPassMask) == 0) {
            return true;
        }
        if (view.mViewWord != 0 && (view.mViewWord & mLightMask) == 0) {
            return true;
        }
        return mbCullsBatch && BatchOutsidePlanes(view, mCullSphere);
    }

    // 4. The first view that can show the batch; false when none can.
    bool FindFirstView() {
        while (mFirstViewIndex < mViewCount && IsExcluded(mpViews[mFirstViewIndex])) {
            ++mFirstViewIndex;
        }
        if (mFirstViewIndex == mViewCount) {
            return false;
        }
        // Every view of a frame records on the frame's heap.
        mpHeap = &mpViews[mFirstViewIndex].mpView->GetHeap();
        return true;
    }

    // 5. Render state and the batch's own draw flags and settings: alpha, lines, depth writes
    // and the main pass. Every input marks the render state dirty when it changes.
    void ReadDrawSettings() {
        mMaskWrite = mObject.mRenderMaskWrite;
        mMaskTest = mObject.mRenderMaskTest;
        if ((T.mDirtyFlags & TriangleSetInstance::kDirtyRenderState) != 0) {
            mObject.RefreshBatchDrawSettings(T, *mpMaterial, mBatch, mbOutline);
        }
        mSettings = T.mDrawSettings;
        mBlend = T.mBlendMode;
        mbAlpha = (mSettings & TriangleSetInstance::eSetting_Alpha) != 0;
        mbAlphaWithDepth = (mSettings & TriangleSetInstance::eSetting_AlphaWithDepth) != 0;
        mbLineAny = (mSettings & TriangleSetInstance::eSetting_LineAny) != 0;
        mbForceLinearDepth = (mSettings & TriangleSetInstance::eSetting_AlphaLinearDepth) != 0 &&
                             T.mEffects[TriangleSetInstance::eEffect_LinearDepth] != nullptr;
    }

    // 6. Base draw flags and the decal stencil value: the light data's stencil value, or, when
    // the object names no shadow-receive group, the value of the batch's own light group (0
    // when that group has gone).
    // 7. The light word the G-buffer resolve reads back for the batch's pixels: the object's
    // tile and static flags, its group (8 for none and for the groups past the first eight),
    // and 0x2000 when a key-light shadow reaches the object's tile and group. The batch's
    // G-buffer draws write its index in the frame's flags cache; 0 without a cache. Then the
    // light environment of the batch's group, for a material with a light model: the block of
    // the object's tile and group (all lights for a moving object, the non-static ones for a
    // static object, whose static lights are baked), whose flag word joins the base flags and
    // picks the lit variant of the effect. The unlit model has no lit variants.
    void WorkOutFlagsAndLights() {
        if (mLightData.mLightingVersion == 0 && mpMaterial->mLightGroupInstanceIndex >= 0 &&
            (mMaterialState & K4MaterialInstance::eState_ShadowReceive) != 0 && !mbLineAny &&
            (mObject.mbRecieveShadowsDecal || mObject.mbReceiveShadowsNew)) {
            mDecalStencil = mLightData.mStencilValue;
            if (mDecalStencil < 0) {
                const size_t entry = static_cast<size_t>(mpMaterial->mLightGroupInstanceIndex);
                const LightGroup* lights = entry < mObject.mLightGroupInstances.size()
                                               ? mObject.mLightGroupInstances[entry].mpGroup.Get()
                                               : nullptr;
                mDecalStencil = lights != nullptr ? lights->mMask : 0;
            }
        }

        auto* flagsCache = static_cast<GBufferFlagsCache*>(mFrame.mpGBufferFlagsCache);
        uint32_t lightWord = mLightData.mFlags | static_cast<uint32_t>(mbHasGroup ? std::min(mGroup, 8) : 8);
        if (mbHasGroup && mGroup < 8 && flagsCache != nullptr && mLightData.mpLightFrame != nullptr &&
            BatchKeyShadowActive(*mLightData.mpLightFrame, mLightData.mLightEnvIndex, mGroup)) {
            lightWord |= kBatchLightWordKeyShadow;
        }
        mGBufferFlags = flagsCache != nullptr ? flagsCache->GetIndex(lightWord) : 0u;
        mpLightFrame =
            mListIndex == 0 && mbHasGroup && mpM->GetLightModel() > 0 ? mLightData.mpLightFrame : nullptr;
        if (mpLightFrame != nullptr) {
            const bool staticObject = (mLightData.mFlags & kBatchLightDataStatic) != 0;
            mpGroupLights = mpLightFrame->GetTileGroupParameters(mBaseFlags, mLightData.mLightEnvIndex,
                                                                 mGroup, !staticObject);
            // Without a per-light table the object's own selection of the group says how many
            // lights its block holds and whether a key light reaches it.
            if (mObject.mQualityLevel > 1 && mGroup < kMeshLightEnvSelectionGroups &&
                mObject.mLightEnvGroupSlots[mGroup] >= 0 &&
                static_cast<size_t>(mObject.mLightEnvGroupSlots[mGroup]) <
                    mObject.mLightEnvGroupInstances.size()) {
                mBaseFlags |=
                    mObject.mLightEnvGroupInstances[static_cast<size_t>(mObject.mLightEnvGroupSlots[mGroup])]
                        ->mFlags;
            }
        }
    }

    // 8. Texture bindings, written to a fresh copy of the group once a frame has recorded it.
    // False when no copy could be made: drawing with the old bindings could name a texture that
    // went away.
    bool BindTextures() {
        if ((T.mDirtyFlags & TriangleSetInstance::kDirtyTextureBindings) == 0) {
            return true;
        }
        if (!T.PrepareParametersForWrite()) {
            return false;
        }
        if (T.mpParameters != nullptr) {
            const int32_t ids[2] = {kMeshBatchFirstTextureParam, kMeshBatchSecondTextureParam};
            for (int32_t i = 0; i < 2; ++i) {
                const int32_t index = mBatch.mTextureIndices.mIndex[i];
                if (index < 0 || static_cast<size_t>(index) >= mMeshInstance.mTextureMap.size()) {
                    continue;
                }
                const int32_t slot = mMeshInstance.mTextureMap[static_cast<size_t>(index)];
                if (slot < 0 || static_cast<size_t>(slot) >= mObject.mTextureInstances.size()) {
                    continue;
                }
                // A texture that went away leaves nothing bound (the effect's default), never
                // the old pointer.
                K4Texture* texture = mObject.mTextureInstances[static_cast<size_t>(slot)].GetTexture();
                if (texture != nullptr) {
                    T.mpParameters->SetTexture(ids[i], texture, 0);
                } else {
                    T.mpParameters->ClearBinding(ids[i]);
                }
                T.mpBoundTextures[i] =
                    T.mpParameters->GetKind(ids[i]) == eEffectBinding_Texture ? texture : nullptr;
            }
        }
        T.mDirtyFlags &= ~TriangleSetInstance::kDirtyTextureBindings;
        return true;
    }

    // 9. The batch's own draw flags join the base flags. 10. The template every draw of the
    // batch starts from: its range and vertex state (every draw takes its render state and
    // parameters from the view's template, not from it), its parameters, and the older-model
    // lights of the batch's light group, which the lit programs shade beside the light
    // environment (a cleared block when the group has none); a batch with a light texture takes
    // the group's lightmapped block. This frame's draws link the batch's group and read its
    // textures when they execute: marked so.
    void MakeTemplate(RenderDraw& base) {
        mBaseFlags |= T.mDrawFlags;
        mpBase = &base;
        mBatch.FillDrawRange(base);
        base.mpVertexState = mpVertexState;
        mFrameNumber = static_cast<uint32_t>(mFrame.mFrameNumber);
        mpBatchParameters = &BatchTemplateParameters(
            mBuiltParameters, *mpHeap, mFrameNumber, mLightData.mParameters, *mList.mpLODParameters,
            mObject.mKeptObjectParameters, mList.mpLODInstance->mKeptParameters, *mpM, T);
        if (mListIndex == 0 && mpM->GetLightModel() > 0 && T.mLightGroupInstanceIndex >= 0 &&
            static_cast<size_t>(T.mLightGroupInstanceIndex) < mObject.mLightGroupInstances.size()) {
            const LightGroupInstance& lights =
                mObject.mLightGroupInstances[static_cast<size_t>(T.mLightGroupInstanceIndex)];
            if (lights.mFrameLightsFrame == mFrameNumber) {
                mpOlderLights = mBatch.mTextureIndices.mIndex[0] >= 0 ? lights.mpFrameLightMapLights
                                                                      : lights.mpFrameLights;
            }
        }

        mpCache = K4EffectCache::Get();
        T.mParameterCopy.MarkRecorded(mFrameNumber);
        mpM->MarkParameterGroupRecorded(mFrameNumber);
        for (K4Texture* texture : T.mpBoundTextures) {
            if (texture != nullptr && texture->GetLastUsedFrame() < mFrameNumber) {
                K4RenderResource::SetLastUsedFrame(texture, mFrameNumber);
            }
        }
        mLayer = mObject.mRenderLayer;
        mpContext = mFrame.mpRenderFrame != nullptr ? mFrame.mpRenderFrame->GetFrameContext() : nullptr;
        mMainPass = (mSettings & TriangleSetInstance::eSetting_MainPassByLayer) != 0 &&
                            mLayer < mFrame.mLowestCountedLayer
                        ? static_cast<int32_t>(eRenderPass_Main_Alpha_PreResolve)
                        : T.mMainPass;
    }

    // The views before the first one were found excluded, and the first one shows the batch.
    void SubmitViews() {
        for (int32_t viewIndex = mFirstViewIndex; viewIndex < mViewCount; ++viewIndex) {
            MeshDrawView& drawView = mpViews[viewIndex];
            if (viewIndex != mFirstViewIndex && IsExcluded(drawView)) {
                continue;
            }
            View view{drawView, *drawView.mpView, drawView.mDistance, drawView.mPassTypeBits & mPassMask,
                      drawView.mpView->GetKind()};
            MakeViewTemplate(view);
            AddLineDispatch(view);
            AddDepthAndGBufferDraws(view);
            AddStencilMarks(view);
            AddMainDraws(view);
            AddShadowDraw(view);
            AddLinearDepthGlowAndOutline(view);
        }
    }

    // Per view: 1. screen-space line path, depth writes; 2. draw flags; 3. the main pass; 4. the
    // view's template: the batch's with the view's render state and parameters. Most draws differ
    // from it in their render state only, and are written from the batch's template and these
    // straight into their pass's record; a draw that changes more is made whole (ViewDraw).
    // 5. Sort category. 6. A material showing a render texture samples this frame's texture of
    // its view in the scene's main view (the newest group of its slot wins over the material's
    // texture), and the view reads that target; a view not added this frame has no texture (-1).
    // 7. Local transforms of a mesh skinned by them. Then the object's own camera, when it is
    // seen through another than the view's: the agent's view camera in a view made without a
    // camera of its own (a view given none gets a default one, so the agent's only counts where
    // there is none at all). Its constants are written into every draw of the view; null when
    // there is none or no frame context to write them from.
    void MakeViewTemplate(View& v) {
        MeshDrawView& drawView = v.mDrawView;
        RenderSceneView& view = v.mView;
        LinearHeap& heap = *mpHeap;
        v.mbScreenSpacePath = (mSettings & TriangleSetInstance::eSetting_ScreenSpaceCandidate) != 0 &&
                              BatchHasPass(v.mBits, eRenderPass_GBuffer);
        v.mbDepthWrite = !v.mbScreenSpacePath && (mSettings & TriangleSetInstance::eSetting_DepthWrite) != 0;
        v.mbOpaqueDepth =
            !v.mbScreenSpacePath && (mSettings & TriangleSetInstance::eSetting_OpaqueDepth) != 0;

        uint32_t D = mBaseFlags | drawView.mDrawFlags;
        if (mDecalStencil > 0 && v.mKind == 0 &&
            (v.mbScreenSpacePath || v.mbOpaqueDepth || mObject.mbRecieveShadowsDecal)) {
            D |= kBatchDrawFlagDecalStencil;
        }
        v.mbMain = BatchHasPass(v.mBits, mMainPass);

        v.mState = {T.mRenderState[0], T.mRenderState[1], T.mRenderState[2]};
        RenderStateFields::SetField(v.mState.data(), eRenderState_DepthClip, view.GetMeshRenderState());
        RenderStateFields::SetField(v.mState.data(), eRenderState_InvertDepth,
                                    view.IsInvertedDepth() ? 1u : 0u);
        v.mParameters = *mpBatchParameters;
        EffectParameterSet& viewParameters = v.mParameters;
        if (mpGroupLights != nullptr && !mpGroupLights->IsEmpty()) {
            // The group's own blocks (its ambient) under those of its tile.
            const EffectParameterSet& groupBlocks = mpLightFrame->mGroups[mGroup].mParameters;
            if (&groupBlocks != mpGroupLights && !groupBlocks.IsEmpty()) {
                viewParameters.Append(heap, groupBlocks);
            }
            viewParameters.Append(heap, *mpGroupLights);
            // The object's own ambient of the group, with its probes, over the group's.
            if (mLightData.mpProbeAmbient != nullptr && mGroup < LightFrame::kGroupSlotCount &&
                !mLightData.mpProbeAmbient[mGroup].IsEmpty()) {
                viewParameters.Append(heap, mLightData.mpProbeAmbient[mGroup]);
            }
            // A light group's view of the frame's light grid and depth bins.
            if (mGroup < LightFrame::kLightGroupCount) {
                if (const LightViewEntry* lightView = mpLightFrame->FindView(&view)) {
                    if (!lightView->mParameters.IsEmpty()) {
                        viewParameters.Append(heap, lightView->mParameters);
                    }
                }
            }
        }
        if (mpOlderLights != nullptr) {
            viewParameters.Append(heap, *mpOlderLights);
        }
        if (drawView.mbOwnParameters) {
            viewParameters.Append(heap, drawView.mViewParameters);
        }
        D &= drawView.mLightWord & mpMaterial->mDrawFlagMask;
        v.mFlags = D;

        v.mCategory = (D & kBatchDrawFlagOpaqueCategory) != 0 ? 2 : T.mSortCategory;

        if (v.mKind == 0 && mpM->HasRenderTexture()) {
            const int32_t target = *mpM->GetRenderTexture()->UseTarget();
            if (target != -1) {
                const int32_t parameter =
                    K4MaterialInstance::kParamFirstMaterialTexture + mpM->GetRenderTextureSlot();
                if (EffectParameterGroup* group = viewParameters.AddGroup(heap, parameter)) {
                    group->SetRenderTexture(parameter, 0, target, false);
                }
                if (mFrame.mpRegistry != nullptr && !BatchViewReads(view, target)) {
                    view.AddInput(*mFrame.mpRegistry, target);
                }
            }
        }

        if (mList.mSkinningMode == 2) {
            viewParameters.Append(heap, drawView.mLocalTransformParameters);
        }
        v.mpOwnCamera = mpContext != nullptr && view.GetCamera() == nullptr && mObject.mpAgent
                            ? mObject.mpAgent->GetViewCamera()
                            : nullptr;
    }

    // The view's template as a whole draw.
    RenderDraw ViewDraw(const View& v) const {
        RenderDraw draw = *mpBase;
        std::copy(v.mState.begin(), v.mState.end(), draw.mRenderState);
        draw.mParameters = v.mParameters;
        return draw;
    }

    // 8. Keys, made only for the draws that take them.
    uint64_t BackKey(const View& v) const {
        return MakeSortKeyBackToFront(v.mCategory, mLayer, mOrder, v.mDistance);
    }
    uint64_t FrontKey(const View& v) const { return MakeSortKeyFrontToBack(v.mCategory, v.mDistance); }
    // A key by state: the draw's program and the batch's vertex state.
    auto StateKey(int32_t group, int32_t keyLayer, float distance) const {
        K4GFXVertexState* const vertexState = mpVertexState;
        return [=](const K4EffectCacheProgram* program) {
            return MakeSortKeyByState(group, keyLayer, distance, BatchStateId(program),
                                      BatchStateId(vertexState));
        };
    }

    // Adds to pass a draw of effect kind for flags, nothing without the effect. from is a whole
    // draw, or the render state of a draw otherwise the view's template; key is a fixed key or
    // makes one from the draw's program (looked up once per draw). Returns the added record, or
    // null.
    template <class From, class Key>
    RenderDraw* Emit(View& v, int32_t pass, const From& from, int32_t effectKind, uint32_t flags,
                     const Key& key) {
        K4EffectCacheEffect* effect = T.mEffects[effectKind];
        if (effect == nullptr) {
            return nullptr;
        }
        K4EffectCacheProgram* program = mpCache != nullptr
                                            ? mpCache->GetProgram(nullptr, mFrameNumber, effect, flags,
                                                                  mpProgramName, T.mProgramSlots[effectKind])
                                            : nullptr;
        uint64_t sortKey;
        if constexpr (std::is_invocable_v<Key, const K4EffectCacheProgram*>) {
            sortKey = key(program);
        } else {
            sortKey = key;
        }
        RenderDraw* added;
        if constexpr (std::is_same_v<From, RenderDraw>) {
            added = v.mView.AddDraw(pass, from, from.mRenderState, from.mParameters, program, sortKey);
        } else {
            added = v.mView.AddDraw(pass, *mpBase, from.data(), v.mParameters, program, sortKey);
        }
        if (added != nullptr && v.mpOwnCamera != nullptr) {
            BatchWriteCameraConstants(*mpContext, *added, v.mView, pass, *v.mpOwnCamera);
        }
        return added;
    }

    // 9. Line generation of the batch in this view: the dispatch writing its lines and their
    // draw arguments (record mLineIndex of the view's argument words). mLineIndex stays -1 when
    // the view generates none for the batch. The dispatch is recorded only where a draw of its
    // lines follows (the screen-space path's linear depth, the main draw): a dispatch without
    // one would only take an argument record. Most views have no line data: that is asked
    // first.
    void AddLineDispatch(View& v) {
        MeshDrawView& drawView = v.mDrawView;
        const bool drawsLines =
            drawView.mpLineArgs != nullptr &&
            (v.mbScreenSpacePath || (v.mbMain && (v.mbDepthWrite || mObject.mbColorWrite))) &&
            GFXPlatformHasCap(RenderConfig::kComputeCap);
        K4EffectCacheEffect* lineEffect = T.mEffects[TriangleSetInstance::eEffect_LinesGenerate];
        // The material's line features are worked out only for a view that may generate lines.
        uint32_t addedLineFeatures = 0;
        uint32_t lineVertices = 0;
        if (!(drawsLines && BatchHasPass(v.mBits, eRenderPass_Main_Lines) && mMeshInstance.mbLinesGenerated &&
              lineEffect != nullptr &&
              (addedLineFeatures =
                   MeshLineInstances::BatchLineFeatures(mMaterialState, mpMaterial->mMaterialFlags)) != 0 &&
              mBatchIndex >= 0 && mBatchIndex < drawView.mLineBatchCount &&
              drawView.mpLineVertexStates[mBatchIndex] != nullptr && mpContext != nullptr &&
              MeshLineInstances::BatchVertexCount(*mpMaterial, mBatch.mNumPrimitives, lineVertices))) {
            return;
        }
        LinearHeap& heap = *mpHeap;
        v.mLineFeatures = v.mFlags | addedLineFeatures;
        const int32_t number = drawView.mLineDispatchCount;
        EffectParameterSet parameters = v.mParameters;
        parameters.Append(heap, drawView.mpLineParameters[mBatchIndex]);
        EffectParameterMask mask;
        mask.Set(kBatchLineDispatchParam);
        void* writePointers[kEffectParameterConstantBufferCount] = {};
        auto* words = parameters.AddGroupForMask(*mpContext, writePointers, mask) != nullptr
                          ? static_cast<uint32_t*>(writePointers[kBatchLineDispatchParam])
                          : nullptr;
        RenderDispatch* dispatch = words != nullptr ? v.mView.AddNewDispatch(parameters) : nullptr;
        if (dispatch == nullptr) {
            return;
        }
        words[0] = static_cast<uint32_t>(number);
        words[1] = 0;
        words[2] = lineVertices;
        if (mpLineMarker == nullptr) {
            mpLineMarker = MeshHeapText(heap, "%s LineGenerate[%s]", MeshAgentName(mObject.mpAgent),
                                        mpMesh->mName.c_str());
        }
        dispatch->mpMarker = mpLineMarker;
        dispatch->mWorkSize[0] = mBatch.mNumPrimitives;
        dispatch->mSortKey = static_cast<uint64_t>(number) + 1;
        dispatch->mpProgram =
            mpCache != nullptr
                ? mpCache->GetProgram(nullptr, mFrameNumber, lineEffect, v.mLineFeatures, mpProgramName,
                                      T.mProgramSlots[TriangleSetInstance::eEffect_LinesGenerate])
                : nullptr;
        drawView.mLineDispatchCount = number + 1;
        v.mLineIndex = number;
        v.mpLineState = drawView.mpLineVertexStates[mBatchIndex];
    }

    // A draw of the batch's generated lines from its template: a triangle strip of the line
    // vertices, its arguments the view's record of the batch, gated by visibility bit 0.
    static void MakeLineDraw(const View& v, RenderDraw& draw) {
        draw.mpVertexState = v.mpLineState;
        draw.mBaseVertex = 0;
        draw.mLowestIndex = 0;
        draw.mHighestIndex = 0xFFFF;
        draw.SetIndirect(kBatchLinePrimitive, v.mDrawView.mpLineArgs,
                         static_cast<uint32_t>(v.mLineIndex) * kBatchLineArgumentBytes);
        draw.mVisibilityIndex = 0;
    }

    // 10. Depth pre-pass of alpha that writes depth; or 11. the G-buffer draw of the
    // screen-space line path, with its lines' linear depth and its outline.
    void AddDepthAndGBufferDraws(View& v) {
        if (v.mbMain && mbAlphaWithDepth) {
            DrawState draw = v.mState;
            RenderStateFields::SetField(draw.data(), eRenderState_DepthWrite, 1);
            Emit(v, mMainPass, draw, TriangleSetInstance::eEffect_PreZ, v.mFlags,
                 MakeSortKeyBackToFront(v.mCategory, mLayer, 0, v.mDistance));
            return;
        }
        if (!v.mbScreenSpacePath) {
            return;
        }
        uint32_t reference = static_cast<uint32_t>(mDecalStencil) | mGBufferFlags;
        uint32_t writeMask;
        if (mMaskWrite == eRenderMask_None) {
            writeMask = 127;
            reference |= mMaskTest == eRenderMask_Set ? 0x80u : 0u;
        } else {
            writeMask = 255;
            reference |= mMaskWrite == eRenderMask_Set ? 0x80u : 0u;
        }
        DrawState draw = v.mState;
        RenderStateFields::SetField(draw.data(), eRenderState_StencilEnable, 1);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilPassOp, 2);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilRef, reference & 0xFF);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilWriteMask, writeMask);
        RenderStateFields::SetField(draw.data(), eRenderState_DepthWrite, 1);
        const uint8_t marks = mMaskWrite != eRenderMask_None ? 1 : 0;
        K4GFXVertexState* const vertexState = mpVertexState;
        auto flaggedKey = [&](const K4EffectCacheProgram* program) {
            return MakeSortKeyByStateFlagged(v.mCategory, mLayer, marks, v.mDistance, BatchStateId(program),
                                             BatchStateId(vertexState));
        };
        Emit(v, eRenderPass_GBuffer, draw, TriangleSetInstance::eEffect_GBuffer, v.mFlags, flaggedKey);
        if (v.mLineIndex >= 0) {
            RenderDraw line = ViewDraw(v);
            SetDrawField(line, eRenderState_DepthFunc, 3);
            SetDrawField(line, eRenderState_CullMode, 0);
            SetDrawField(line, eRenderState_DepthTest, 1);
            MakeLineDraw(v, line);
            Emit(v, eRenderPass_ForceLinearDepth, line, TriangleSetInstance::eEffect_LinesLinearDepth,
                 v.mLineFeatures, FrontKey(v));
        }
        if (mbOutline && T.mEffects[TriangleSetInstance::eEffect_GBufferOutline] != nullptr) {
            Emit(v, eRenderPass_GBuffer, draw, TriangleSetInstance::eEffect_GBufferOutline, v.mFlags,
                 flaggedKey);
        }
    }

    // 12. Stencil marks.
    void AddStencilMarks(View& v) {
        if (v.mbScreenSpacePath || mMaskWrite == eRenderMask_None ||
            !(BatchHasPass(v.mBits, eRenderPass_GBuffer) ||
              BatchHasPass(v.mBits, eRenderPass_GBuffer_Simple))) {
            return;
        }
        DrawState draw = v.mState;
        RenderStateFields::SetField(draw.data(), eRenderState_DepthWrite, 0);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilEnable, 1);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilFunc, 7);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilPassOp, 2);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilRef,
                                    mMaskWrite == eRenderMask_Set ? 128u : 0u);
        RenderStateFields::SetField(draw.data(), eRenderState_StencilWriteMask, 128);
        const int32_t markPass =
            BatchHasPass(v.mBits, eRenderPass_GBuffer) ? eRenderPass_GBuffer : eRenderPass_GBuffer_Simple;
        Emit(v, markPass, draw, TriangleSetInstance::eEffect_PreZ, v.mFlags, FrontKey(v));
        if (BatchHasPass(v.mBits, eRenderPass_LinesCS_GBuffer)) {
            Emit(v, eRenderPass_LinesCS_GBuffer, draw, TriangleSetInstance::eEffect_PreZ, v.mFlags,
                 FrontKey(v));
        }
    }

    // 13. The main draw: depth writes, or colour without them; with the batch's generated lines.
    void AddMainDraws(View& v) {
        if (!(v.mbMain && (v.mbDepthWrite || mObject.mbColorWrite))) {
            return;
        }
        const int32_t quality = mObject.mQualityLevel;
        const bool stencilled = v.mbDepthWrite && !(quality == 0 || quality == 1 || quality == 2);
        DrawState draw = v.mState;
        uint32_t flags = v.mFlags;
        if (!mbAlpha && stencilled) {
            uint32_t reference = static_cast<uint32_t>(mDecalStencil);
            uint32_t function = 7;
            if (!(mMaskTest == eRenderMask_None || mMaskWrite != eRenderMask_None)) {
                function = 2;
                reference |= mMaskTest == eRenderMask_Set ? 0x80u : 0u;
            }
            RenderStateFields::SetField(draw.data(), eRenderState_StencilFunc, function);
            RenderStateFields::SetField(draw.data(), eRenderState_StencilEnable, 1);
            RenderStateFields::SetField(draw.data(), eRenderState_StencilPassOp, 2);
            RenderStateFields::SetField(draw.data(), eRenderState_StencilRef, reference & 0xFF);
            RenderStateFields::SetField(draw.data(), eRenderState_StencilWriteMask, 127);
        }
        RenderStateFields::SetField(draw.data(), eRenderState_DepthWrite, v.mbDepthWrite ? 1u : 0u);
        if (v.mbScreenSpacePath) {
            flags &= ~kBatchDrawFlagScreenSpaceMask;
            RenderStateFields::SetField(draw.data(), eRenderState_DepthFunc, 2);
        }
        if (!mObject.mbColorWrite) {
            RenderStateFields::SetField(draw.data(), eRenderState_ColorWriteMask, 0);
        }
        if (mbAlpha) {
            Emit(v, mMainPass, draw, TriangleSetInstance::eEffect_Main, flags, BackKey(v));
        } else {
            const float d = v.mbDepthWrite
                                ? mObject.mEffectiveScaleMax * mBatch.mBoundingSphere.mRadius + v.mDistance
                                : 1000.0f;
            Emit(v, mMainPass, draw, TriangleSetInstance::eEffect_Main, flags,
                 StateKey(v.mCategory, mLayer, d));
        }
        if (v.mLineIndex >= 0) {
            RenderDraw line = ViewDraw(v);
            SetDrawField(line, eRenderState_CullMode, 0);
            SetDrawField(line, eRenderState_DepthWrite, 0);
            MakeLineDraw(v, line);
            Emit(v, eRenderPass_Main_Lines, line, TriangleSetInstance::eEffect_LinesRasterize,
                 v.mLineFeatures, FrontKey(v));
        }
    }

    // 14. Shadow.
    void AddShadowDraw(View& v) {
        if (!(BatchHasPass(v.mBits, eRenderPass_ShadowMap) && mbCastsShadow)) {
            return;
        }
        MeshDrawView& drawView = v.mDrawView;
        RenderDraw draw = ViewDraw(v);
        // Gated by the object's bit in a view that keeps one per object of the frame (the key
        // light's cascade view under depth-feedback culling); any other view draws it.
        draw.mVisibilityIndex = static_cast<uint32_t>(mFrame.mEntryIndex);
        uint32_t flags = v.mFlags;
        SetDrawField(draw, eRenderState_FrontFaceCW, 0);
        if (BlendModeUsesAlphaTest(mBlend) && (v.mKind == 3 || v.mKind == 4)) {
            const bool useShadowAlphaTest = RenderPreferenceValues::UseShadowAlphaTest();
            SetDrawField(draw, eRenderState_AlphaToCoverage, useShadowAlphaTest ? 0u : 1u);
            flags = useShadowAlphaTest ? (flags | kBatchDrawFlagMultisampled)
                                       : (flags & ~kBatchDrawFlagMultisampled);
        }
        if (v.mKind == 2 || v.mKind == 4) {
            draw.mParameters.Append(*mpHeap, drawView.mShadowCullParameters);
            if (drawView.mpShadowCullArgs != nullptr) {
                const uint32_t offset =
                    (static_cast<uint32_t>(mBatchIndex) * 5u + drawView.mShadowCullBaseIndex) * 4u;
                draw.SetIndirect(draw.mPrimitiveType, drawView.mpShadowCullArgs, offset);
            } else {
                draw.mInstanceCount = drawView.mShadowInstanceCount;
            }
        }
        Emit(v, eRenderPass_ShadowMap, draw, TriangleSetInstance::eEffect_ShadowMap, flags, FrontKey(v));
    }

    // 15. Linear depth, glow and the toon outline.
    void AddLinearDepthGlowAndOutline(View& v) {
        if (BatchHasPass(v.mBits, eRenderPass_ForceLinearDepth) && mbForceLinearDepth) {
            Emit(v, eRenderPass_ForceLinearDepth, v.mState, TriangleSetInstance::eEffect_LinearDepth,
                 v.mFlags, FrontKey(v));
        }
        if (BatchHasPass(v.mBits, eRenderPass_Glow) &&
            T.mEffects[TriangleSetInstance::eEffect_Glow] != nullptr) {
            DrawState draw = v.mState;
            if (v.mbScreenSpacePath) {
                RenderStateFields::SetField(draw.data(), eRenderState_DepthFunc, 2);
            }
            Emit(v, eRenderPass_Glow, draw, TriangleSetInstance::eEffect_Glow, v.mFlags, FrontKey(v));
        }
        if (mObject.mbColorWrite && v.mbMain && mbOutline) {
            DrawState draw = v.mState;
            if (mbAlpha) {
                RenderStateFields::SetField(draw.data(), eRenderState_DepthWrite, 0);
                Emit(v, mMainPass, draw, TriangleSetInstance::eEffect_Outline, v.mFlags,
                     MakeSortKeyBackToFront(v.mCategory, mLayer, 1, v.mDistance));
            } else {
                RenderStateFields::SetField(draw.data(), eRenderState_DepthWrite, mObject.mbZWrite ? 1u : 0u);
                Emit(v, mMainPass, draw, TriangleSetInstance::eEffect_Outline, v.mFlags,
                     StateKey(0, -32768, v.mDistance));
            }
        }
    }
};

void RenderObject_Mesh::SubmitMeshBatch(const BatchListDraw& list, int32_t batchIndex,
                                        const K4MeshBatch& batch, TriangleSetInstance& batchInstance) {
    BatchSubmission submission(*this, list, batchIndex, batch, batchInstance);
    if (!submission.FindMaterial()) {
        return;
    }
    submission.ChooseLightGroupAndOptions();
    if (!submission.FindFirstView()) {
        return;
    }
    submission.ReadDrawSettings();
    submission.WorkOutFlagsAndLights();
    if (!submission.BindTextures()) {
        return;
    }
    // A copy of a prepared record costs a few wide moves where constructing it afresh zeroes it
    // with a string store, slow to start.
    RenderDraw base = kBatchDrawDefaults;
    submission.MakeTemplate(base);
    submission.SubmitViews();
}

void RenderObject_Mesh::PreloadMeshEffects(GFXFrameContext* frame) {
    K4EffectCache* cache = K4EffectCache::Get();
    if (cache == nullptr) {
        return;
    }
    const int32_t quality = EffectQualityOf(RenderConfig::GetQualityLevel());
    for (const std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        D3DMesh* mesh = instance->GetLoadedMesh();
        if (mesh == nullptr) {
            continue;
        }
        const K4MeshEffectPreload* preload = nullptr;
        for (const K4MeshEffectPreload& candidate : mesh->mMeshData.mMeshPreload) {
            if (candidate.mEffectQuality == quality) {
                preload = &candidate;
                break;
            }
        }
        if (preload == nullptr) {
            continue;
        }
        // Grows with the requests actually made, not with the count the file claims.
        std::vector<JobHandleBase> pending;
        for (const K4MeshEffectPreloadEntry& entry : preload->mEntries) {
            for (const K4MeshEffectPreloadDynamicFeatures& dynamic : entry.mDynamicEffectFeatures) {
                if (dynamic.mPriority > 0) {
                    continue;
                }
                BitSetBase<3> inputs;
                inputs.mWords[0] = dynamic.mDynamicFeatures.mWords[0];
                BitSetBase<3> features;
                MeshServices::EffectFeaturesFromMaterialInputs(features, inputs);
                uint32_t words[3];
                for (int32_t w = 0; w < 3; ++w) {
                    words[w] = entry.mStaticEffectFeatures.mWords[w] | features.mWords[w];
                }
                JobHandleBase handle;
                if (cache->PreloadProgramAtCurrentTime(entry.mEffectType, words, entry.mMaterialCRC,
                                                       &handle) &&
                    !handle.IsEmpty() && !JobScheduler::IsJobHandleComplete(handle)) {
                    pending.push_back(std::move(handle));
                }
            }
        }
        if (pending.empty()) {
            continue;
        }
        JobHandleBase group;
        if (frame != nullptr && JobHandleBase::Gather(group, pending.data(), pending.size())) {
            frame->AddJobWait(group, true);
        }
        group.Release();
        for (JobHandleBase& handle : pending) {
            handle.Release();
        }
    }
}
