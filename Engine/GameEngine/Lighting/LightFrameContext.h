// LightFrameContext: the per-view, per-frame light record through which the lighting and shadow
// steps of one frame talk to each other, with its tables: the views that light objects, the
// per-group blocks, the tiles and their per-group blocks, the directional key lights, the shadow
// casters, the probe volumes, the lightmap pages and the visible point and spot lights.
//
// Index conventions: a tile index names an entry of mTiles, entry 0 being no tile; readers compare
// tile indices unsigned, so an index at or beyond the tile count (-1 included, which every
// moveable light carries) means every tile for a light and the group's own parameters for an
// object. Lists of visible lights are chains of 32-bit indices into mVisibleLights ending in -1.
// Per-group arrays have 20 entries indexed by the group value: 0 to 7 light groups, 16 to 19
// ambient groups, 8 to 15 never used by a light.
//
// Invariants: every table entry is in its initial state (below) until a step fills it; counts
// never exceed capacities; nothing in the record owns anything, so it and its tables are plain
// data that the frame heap drops at the end of the frame without destructors.
// Lifetime: carved from the frame heap once per scene view and frame, dropped with it.
// Threads: written on the main thread only; clustering jobs read their own copies, never this.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Symbol.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/EnvLightDesc.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"

#include <cfloat>
#include <cstdint>
#include <new>
#include <type_traits>

class Camera;
class CascadeShadowCache;
class CinematicLightRig;
class EnvironmentLight;
class EnvironmentTile;
class K4GFXBuffer;
class K4OcclusionView;
class K4Texture;
class LinearHeap;
class RenderScene;
class RenderSceneView;
class StaticShadowCache;
struct K4OcclusionNode;
struct RenderObjectEntry;
struct ShadowBatchBlock;
struct ShadowCasterListEntry;
struct ShadowCullRequest;
struct ShadowViewList;

namespace LightFrame {

constexpr int32_t kGroupSlotCount = 20;
constexpr int32_t kLightGroupCount = 8;
constexpr int32_t kMobilityCount = 3;
constexpr int32_t kShadowLayerSlots = 8;
constexpr int32_t kKeyLightCapacity = 8;
constexpr int32_t kRigCapacity = 32;
// Bytes of a rig's entry in the cinematic light data: the key and rim lights' shadow-trace
// records of 16 bytes each.
constexpr uint32_t kRigRecordBytes = 32;
constexpr int32_t kMaskWords = 16;
// Lights a 512-bit mask can hold: 256 spot and 256 point bits interleaved by word.
constexpr uint32_t kMaskLightCapacity = 256;
constexpr int32_t kNone = -1;

// The lighting modes, which index every per-mode table (baked scene and light data, the light
// data blocks "BufferLightEnvData_High", "_Medium" and "_Low").
enum LightingMode : int32_t {
    eLightingMode_High = 0,
    eLightingMode_Medium = 1,
    eLightingMode_Low = 2,
    eLightingMode_Lowest = 3,
};

// The lighting mode of a render quality level: High for High, Medium for Mid, Lowest for
// Lowest, Low for any other value (Low+, Low and -1 without a configuration).
int32_t LightingModeForQuality(int32_t quality) noexcept;
// The effect cache's quality: the level for 0 to 4, 3 for any other value.
int32_t ShaderQualityForQuality(int32_t quality) noexcept;
// Usable shadow layers: 8 at levels 0 and 1, else 4 (compared unsigned, so -1 gives 4).
uint32_t ShadowLayerCountForQuality(int32_t quality) noexcept;

// Enters visible light index into a 512-bit light mask: a spot light sets bit (index mod 32)
// of word 2 x (index / 32), a point light the same bit of the next word. Indices past the mask's
// 256 lights are left out.
void SetLightMaskBit(uint32_t (&mask)[kMaskWords], uint32_t index, bool pointLight) noexcept;

} // namespace LightFrame

// One render view of the scene item that has a "Main_Opaque" pass.
struct LightViewEntry {
    Matrix4 mViewMatrix;
    Matrix4 mProjectionMatrix;
    Matrix4 mViewProjectionMatrix;
    float mFrustumPlanes[6][4] = {};
    uint32_t mFrustumPlaneCount = 6;
    Vector3 mFrustumCorners[8];
    float mNear = 0.0f;
    float mFar = 0.0f;
    RenderSceneView* mpView = nullptr;
    // The view's occlusion view that lights are tested against; null for a view that culls
    // nothing, where no light counts as seen when the visible lights are ranked.
    K4OcclusionView* mpCullView = nullptr;
    Vector3 mCameraPosition;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    EffectParameterSet mParameters;
    EffectParameterSet mGroupParameters[LightFrame::kLightGroupCount];
    // The view's light grid words of the frame, once the clusters are built (null before, without
    // lights and when the GPU fills the grid). A job may still be filling them: the frame's
    // draws read them after its waits.
    uint32_t* mpLightGrid = nullptr;
    // The buffer the view's draws read the grid from (null without a device context).
    K4GFXBuffer* mpLightGridBuffer = nullptr;
};

// The lighting of one light group for the frame.
struct LightGroupBlock {
    EnvironmentLightGroup* mpLightGroup = nullptr;
    Environment* mpEnvironment = nullptr;
    EnvironmentLightGroupBlock mSettings;
    EnvironmentFogBlock mFog;
    // Visible lights of the group by mobility, chained through VisibleLight::mGroupLinks.
    int32_t mVisibleLists[LightFrame::kMobilityCount] = {LightFrame::kNone, LightFrame::kNone,
                                                         LightFrame::kNone};
    uint32_t mVisibleCounts[LightFrame::kMobilityCount] = {};
    uint32_t mVisibleTotal = 0;
    // Coefficient 0 flat, 1 to 3 the linear spherical-harmonic terms.
    Color mAmbientDiffuse[4] = {Color(0.0f, 0.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f, 0.0f),
                                Color(0.0f, 0.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f, 0.0f)};
    Color mAmbientSpecular[4] = {Color(0.0f, 0.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f, 0.0f),
                                 Color(0.0f, 0.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f, 0.0f)};
    EffectParameterSet mParameters;
};

// One light group within one tile.
struct LightTileGroupBlock {
    int32_t mKeyLightIndex = LightFrame::kNone;
    // Handed to the objects of this tile and group.
    uint32_t mFlags = 0;
    EffectParameterSet mAllLightsParameters;
    EffectParameterSet mNonStaticParameters;
    uint32_t mAllLightsCount = 0;
    uint32_t mNonStaticCount = 0;
    uint32_t mAllLightsMask[LightFrame::kMaskWords] = {};
    uint32_t mNonStaticMask[LightFrame::kMaskWords] = {};
};

struct LightTileEntry {
    EnvironmentTile* mpTile = nullptr;
    Symbol mAgentName;
    Transform mWorldTransform;
    LightTileGroupBlock mGroups[LightFrame::kGroupSlotCount];
};

// A directional key light in use this frame.
struct KeyLightEntry {
    EnvironmentLight* mpLight = nullptr;
    EnvLightDesc mDesc;
    // The light's baked flag word of the frame's lighting mode.
    uint32_t mInternalFlags = 0;
    // Only while shadows are enabled.
    CascadeShadowCache* mpCascadeCache = nullptr;
    K4GFXBuffer* mpCascadeDistances = nullptr;
    K4GFXBuffer* mpCascades = nullptr;
    int32_t mShadowTarget = LightFrame::kNone;
    Vector3 mDirection;
    // Bit i: cascade i rendered this frame.
    uint32_t mRenderedCascades = 0;
    int32_t mTileIndex = LightFrame::kNone;
};

// A shadow-casting render object of the view.
struct ShadowCasterEntry {
    uint64_t mStaticKey = 0;
    uint64_t mDynamicKey = 0;
    uint32_t mObjectIndex = 0xFFFFFFFFu;
    int32_t mTileIndex = 0;
    uint32_t mLightGroupMask = 0;
    uint32_t mShadowFlags = 0;
    Vector3 mShadowCorners[8];
    BoundingBox mBounds;
    Sphere mSphere;
    float mShadowDistanceScale = 0.0f;
    float mShadowImportance = 0.0f;
};

// A light probe that has a shadow volume.
struct ProbeVolumeEntry {
    Matrix4 mWorldMatrix;
    Matrix4 mWorldToVolume;
    Matrix4 mWorldToTexture;
    Vector3 mShadowTextureScale;
    Vector3 mShadowTextureBias;
    Vector3 mBoxMin;
    Vector3 mBoxMax;
    // Product of the shadow volume's three resolutions; the table is sorted by it, largest first.
    float mResolutionProduct = 0.0f;
    int32_t mTileIndex = LightFrame::kNone;
};

struct LightmapPageBinding {
    K4Texture* mpTexture = nullptr;
    EffectParameterSet mParameters;
};

// The casters of one light's shadow map in four groups: dynamic and static casters not yet in the
// cache, then dynamic and static casters already in it (entries: Lighting/Shadows/ShadowCasters.h).
struct ShadowCasterLists {
    enum List : int32_t { eDynamicNew = 0, eStaticNew = 1, eDynamicCached = 2, eStaticCached = 3 };

    ShadowCasterListEntry* mpEntries[4] = {};
    uint32_t mCounts[4] = {};

    // 2 when the lists differ from what cache holds (new casters of either kind, or cached
    // counts other than its key counts; always with no cache), else its dynamic casters'
    // changes-every-frame bit (0 or 1).
    uint32_t GetChangeState(const StaticShadowCache* cache) const;
};

// A point or spot light collected for the frame.
struct VisibleLight {
    EnvironmentLight* mpLight = nullptr;
    Camera* mpShadowCameras = nullptr;
    // One visibility node per LightViewEntry (null for views without a cull view), from the
    // frame heap; null for a culled light and when the heap had no room.
    const K4OcclusionNode** mppViewNodes = nullptr;
    // The cull views of the light's shadow faces (one for a spot light, four for a point light).
    K4OcclusionView* mpShadowFaceViews[4] = {};
    StaticShadowCache* mpStaticCache = nullptr;
    ShadowCasterLists mCasters;
    uint32_t mShadowRenderReason = 0;
    EnvLightDesc mDesc;
    uint32_t mInternalFlags = 0;
    int32_t mTileIndex = LightFrame::kNone;
    // Bit i: visible in LightViewEntry i.
    uint32_t mViewMask = 0;
    uint32_t mSortKey = 0;
    Matrix4 mShadowMatrices[4];
    float mNearDepth = 0.0f;
    float mFarDepth = 0.0f;
    float mCoverage = 0.0f;
    float mImportance = 1.0f;
    int32_t mShadowLayer = LightFrame::kNone;
    int32_t mGoboIndex = LightFrame::kNone;
    int32_t mNextShadowMap = LightFrame::kNone;
    int32_t mNextShadowCaster = LightFrame::kNone;
    int32_t mNextInShadowLayer = LightFrame::kNone;
    int32_t mNextInUpdateBucket = LightFrame::kNone;
    int32_t mGroupLinks[LightFrame::kLightGroupCount] = {
        LightFrame::kNone, LightFrame::kNone, LightFrame::kNone, LightFrame::kNone,
        LightFrame::kNone, LightFrame::kNone, LightFrame::kNone, LightFrame::kNone};
};

// The probe shadow volumes around an object, in shader order: per slot the volume's texture scale
// and bias (w 0), then three rows per slot (columns 0 to 2 of its world-to-texture matrix), then
// the count of filled slots. An empty slot has zero scale and bias and rows (0, 0, 0, -1).
struct ProbeVolumeSelection {
    static constexpr int32_t kSlots = 3;
    float mScale[kSlots][4] = {};
    float mBias[kSlots][4] = {};
    float mRows[3 * kSlots][4] = {};
    uint32_t mCount = 0;
};

struct LightFrameContext {
    struct ShadowLayer {
        int32_t mFirstLight = LightFrame::kNone;
        uint32_t mGroupMask = 0;
    };

    int32_t mQuality = 0;
    int32_t mLightingMode = 0;
    int32_t mShaderQuality = 0;
    // The frame's shadow atlas as the frame builder describes it (ShadowAtlas::GetDescription).
    ShadowAtlasDesc mShadowAtlasDesc;
    BoundingBox mCasterBounds;
    K4Texture* mpStaticShadowVolume = nullptr;
    int32_t mShadowAtlasTarget = LightFrame::kNone;
    RenderScene* mpView = nullptr;
    RenderSceneView* mpShadowView = nullptr;
    RenderSceneView* mpDeferredShadowPass = nullptr;
    RenderSceneView* mpDeferredModulatedShadowPass = nullptr;
    // The GPU shadow-caster culling the frame builder dispatches once the objects recorded their
    // draws, newest first, and the blocks of cull records behind them (ShadowBatchAllocator).
    ShadowCullRequest* mpShadowCullRequests = nullptr;
    ShadowBatchBlock* mpShadowBatchBlocks = nullptr;
    // The scene view's render objects as the frame builder gathered them, whose view lists the
    // shadow views that draw a caster join (growing on mpObjectHeap); a ShadowCasterEntry's object
    // index names one. Set by BuildFrame while shadows are drawn, else none.
    RenderObjectEntry* mpObjects = nullptr;
    uint32_t mObjectCount = 0;
    LinearHeap* mpObjectHeap = nullptr;
    LightViewEntry* mpViews = nullptr;
    ShadowCasterEntry* mpShadowCasters = nullptr;
    // The per-object shadow view lists of the view's objects, indexed by a caster's object index
    // (mShadowViewListCount of them; null when none were made, the objects' frame entries alone
    // then listing the shadow views they draw into: LightManager::AssignShadowCaster).
    ShadowViewList* mpShadowViewLists = nullptr;
    ProbeVolumeEntry* mpProbeVolumes = nullptr;
    LightmapPageBinding* mpLightmapPages = nullptr;
    LightGroupBlock mGroups[LightFrame::kGroupSlotCount];
    ShadowLayer mShadowLayers[LightFrame::kShadowLayerSlots];
    LightTileEntry* mpTiles = nullptr;
    KeyLightEntry* mpKeyLightEntries = nullptr;
    VisibleLight* mpVisibleLights = nullptr;
    CinematicLightRig* mRigs[LightFrame::kRigCapacity] = {};
    uint8_t* mpCinematicLightData = nullptr;
    // The frame's copies of the per-light table and of the light-environment buffer, as written
    // by the finishing step (null until then, and without lights or a table).
    uint32_t* mpLightDataWords = nullptr;
    uint32_t* mpLightEnvWords = nullptr;
    int32_t* mpStationaryIndexMap = nullptr;
    uint32_t mStationaryCount = 0;
    Vector3 mLightBoundsMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 mLightBoundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    Vector3 mLightBoundsScale;
    Vector3 mLightBoundsOffset;
    int32_t mShadowUpdateBudget = LightFrame::kNone;
    int32_t mShadowMapList = LightFrame::kNone;
    int32_t mShadowCasterLightList = LightFrame::kNone;
    uint32_t mShadowCasterLightCount = 0;
    int32_t mKeyShadowGroup = LightFrame::kNone;
    int32_t mKeyShadowTile = LightFrame::kNone;
    EffectParameterSet mParameters;
    uint32_t mViewCount = 0;
    uint32_t mShadowCasterCount = 0;
    uint32_t mShadowViewListCount = 0;
    uint32_t mProbeVolumeCount = 0;
    uint32_t mLightmapPageCount = 0;
    uint32_t mTileCapacity = 0;
    uint32_t mTileCount = 0;
    uint32_t mKeyLightCount = 0;
    uint32_t mVisibleCapacity = 0;
    uint32_t mVisibleCount = 0;
    uint32_t mRigCount = 1;
    uint32_t mShadowedLightCount = 0;
    uint32_t mCulledLightCount = 0;
    uint32_t mShadowLayerCount = 0;
    uint32_t mShadowViewCount = 0;
    uint32_t mReserved = 0;
    uint32_t mShadowCost = 0;
    // The view's depth range reduced on the device this frame (quality 0), and the staging copy
    // made two frames ago to read back (null on a camera cut); null without a reduction.
    K4GFXBuffer* mpDepthRange = nullptr;
    K4GFXBuffer* mpDepthRangeReadback = nullptr;
    // First-use flags of the deferred shadow target and the deferred modulated shadow target:
    // the first pass that writes a target while its flag is set clears it and resets the flag.
    uint8_t mShadowPassFlags[2] = {1, 1};

    // A record in its initial state on memory of the frame heap.
    static LightFrameContext* Init(void* memory) { return ::new (memory) LightFrameContext(); }
    // The frame builder's quality terms: the level and the lighting mode and shader quality
    // derived from it.
    void SetQuality(int32_t quality) noexcept;

    // The index of the tile's entry (1 onward); 0 for no tile, -1 for a tile without an entry
    // this frame.
    int32_t FindTileIndex(const EnvironmentTile* tile) const noexcept;
    // The index of the tile's entry, appended (tile, agent name, world transform) on first use;
    // 0 for no tile and when the table has no room.
    int32_t FindOrAddTile(EnvironmentTile* tile) noexcept;
    // The index of the rig's entry (1 onward) in mRigs, appended on first use with its 32-byte
    // record in mpCinematicLightData: the shadow-trace records of its key light, then of its rim
    // light, each the light's negated direction in view space and its trace length and slab
    // thickness as 16-bit fractions (length in the high half), or 16 zero bytes for a missing
    // light or one whose shadow intensity or trace length is not above 1e-6. 0 (the reserved
    // entry) without cinematic light data this frame, for a null rig and when the table is full.
    int32_t FindOrAddRig(CinematicLightRig* rig, const Matrix4& viewMatrix) noexcept;

    // The entry of a render view of the scene, or null for a view the record does not hold.
    const LightViewEntry* FindView(const RenderSceneView* view) const noexcept;
    // The parameter set an object of the tile and group binds: for a tile index at or beyond
    // the tile count (compared unsigned) the group's own set, flags unchanged; otherwise the
    // tile-group block's flags are ORed into flags and its set of all lights (allLights) or of
    // the non-static lights is returned. Null for a group outside the 20 group slots.
    const EffectParameterSet* GetTileGroupParameters(uint32_t& flags, int32_t tileIndex, int32_t group,
                                                     bool allLights) const noexcept;
    // Up to three probe volumes of the tile whose box the sphere reaches, largest resolution
    // first, written to out with the unused slots empty.
    void SelectProbeVolumes(ProbeVolumeSelection& out, int32_t tileIndex, const Vector3& centre,
                            float radius) const noexcept;

    // A table of count entries in their initial state, carved from heap at the alignment the
    // entry needs (16 bytes for entries holding matrices); null for no entries or when the heap
    // has no room.
    template <typename T>
    static T* NewTable(CVAllocator& heap, uint32_t count) {
        static_assert(std::is_trivially_destructible_v<T>, "frame tables are dropped without destructors");
        if (count == 0) {
            return nullptr;
        }
        const uint64_t size = static_cast<uint64_t>(count) * sizeof(T);
        void* memory = heap.Alloc(size, alignof(T) > 16 ? alignof(T) : 16);
        if (memory == nullptr) {
            return nullptr;
        }
        T* table = static_cast<T*>(memory);
        for (uint32_t i = 0; i < count; ++i) {
            ::new (&table[i]) T();
        }
        return table;
    }
};

static_assert(std::is_trivially_destructible_v<LightFrameContext>);
