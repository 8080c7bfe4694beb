// RenderObjectInterface: the base of every drawable object a Scene owns (meshes, text, decals,
// post materials, movies, particle buckets). It gives each one a place in its scene's render-
// object list, an object id, a category word with the render flags the frame builder filters on,
// a render layer, a dirty mask, the scene counts it is counted in, and the virtual per-frame
// operations the frame builder drives. RenderObjectBase_PerView is the variant whose per-frame
// work runs once for every view that shows it.
//
// Invariants: an object with a scene is in that scene's list from construction to destruction
// (the scene keeps the links), and the scene counts it raised (mSceneCountFlags) are lowered
// again by its destructor. Object ids run from 1 and never give out 0. A flag of the category
// word counts only where mEnvironmentMask keeps it too; mEnvironmentMask is 0xFFFFFFFF
// whenever the object is on no environment tile.
//
// Threads: main thread; the id counter is a plain global.
#pragma once

#include "Core/Math/Vector3.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

class EnvironmentTile;
class GFXFrameContext;
class K4MaterialInstance;
class PropertySet;
struct LightFrameContext;
class LinearHeap;
class Node;
class RenderFrame;
class RenderJobContext;
class RenderJobList;
class RenderPass;
class RenderScene;
class RenderObject_Decal;
class RenderObject_Mesh;
class RenderObject_PostMaterial;
struct RenderObjectRecord;
class RenderSceneView;
class RenderTargetRegistry;
class Scene;
struct Matrix4;

// What culling answered for an object (or one of its parts) in one view: whether it is
// visible, the fraction it shows while it fades (1: not fading) and its projected size. Results
// live on the frame heap (or are fixed answers of the culling layer) for one frame.
struct RenderOcclusionResult {
    bool mbVisible = true;
    float mFade = 1.0f;
    float mProjectedSize = 0.0f;
};

// A culling query of an object in one view: a box (its eight world corners) with its bounding
// sphere, a sphere alone (the corners unused) or a mesh's occlusion triangles. A max distance below 0 sets no
// limit; weight 0 lets the object hide nothing behind it; fade planes 1 fades it at the near plane.
struct RenderOcclusionQuery {
    enum Kind : int32_t {
        eKind_Box = 0,
        eKind_Sphere = 1,
        // The mesh's occlusion triangles placed by the object's matrix (mpOcclusionMesh).
        eKind_Mesh = 2,
        // The axis-aligned world box from mBoxMin to mBoxMax (the corners are not read): the
        // answer of the box of those eight corners.
        eKind_AxisBox = 3,
    };
    Kind mKind = eKind_Box;
    Symbol mName;
    Vector3 mCenter;
    float mRadius = 0.0f;
    Vector3 mCorners[8];
    Vector3 mBoxMin;
    Vector3 mBoxMax;
    float mMaxDistance = -1.0f;
    float mWeight = 1.0f;
    int32_t mFadePlanes = 0;
    // Occlusion data of the mesh (triangles) for a mesh query; null for box and sphere queries.
    const void* mpOcclusionMesh = nullptr;
    // A mesh query's object-to-world matrix, which places the occlusion data; it lives until
    // the query is made.
    const Matrix4* mpObjectMatrix = nullptr;

    // The corners of a box query, or of an axis-aligned box query's box (bit 0 of the index
    // picks the greater x, bit 1 y, bit 2 z).
    void GetBoxCorners(Vector3 out[8]) const {
        for (int32_t k = 0; k < 8; ++k) {
            out[k] = mKind != eKind_AxisBox
                         ? mCorners[k]
                         : Vector3((k & 1) != 0 ? mBoxMax.x : mBoxMin.x, (k & 2) != 0 ? mBoxMax.y : mBoxMin.y,
                                   (k & 4) != 0 ? mBoxMax.z : mBoxMin.z);
        }
    }
};

// The seam the culling layer fills: without hooks no view has an occlusion view, so every view
// gives an object the fixed "always visible" answer. Threads: set at start-up or by tests,
// never while a frame is built (its view assignment and culling queries must see the same
// hooks); read on the main thread while a frame is built.
struct RenderCullingHooks {
    // The result of query in view, or null when the view is not culled.
    const RenderOcclusionResult* (*mpAddQuery)(RenderSceneView& view,
                                               const RenderOcclusionQuery& query) = nullptr;
    // Whether result is worth refining with per-part queries.
    bool (*mpIsQueryNode)(RenderSceneView& view, const RenderOcclusionResult& result) = nullptr;
};
void RenderSetCullingHooks(const RenderCullingHooks& hooks);
const RenderCullingHooks& RenderGetCullingHooks();
// Whether culling hooks are installed (a query hook or a query-node test).
bool RenderHasCullingHooks();
// The always-visible answer a view gives an object it does not cull: visible, fade 1 and
// projected size 1.
const RenderOcclusionResult& RenderAlwaysVisibleResult();

// Four views that show an object in a frame, and the older chunk before them. A slot's view
// pointer carries two flag bits in its low bits, masked off when read; the object's culling
// result of the view and the results of its parts (one per part when they were asked, null
// entries allowed; the span says how many, and a part past it has no result) are filled by the
// object's culling queries. A chunk starts a cache line and the link comes first, so that the
// common list of one view (link and first slot) is one line to write and read.
struct alignas(64) RenderObjectViewChunk {
    static constexpr int32_t kSlotCount = 4;
    RenderObjectViewChunk* mpOlder = nullptr;
    struct Slot {
        uintptr_t mViewAndFlags = 0;
        const RenderOcclusionResult* mpObjectResult = nullptr;
        std::span<const RenderOcclusionResult* const> mInstanceResults;
        RenderSceneView* GetView() const {
            return reinterpret_cast<RenderSceneView*>(mViewAndFlags & ~uintptr_t{3});
        }
    };
    Slot mSlots[kSlotCount];
};

// The views of an object in a frame: the newest chunk and how many of its slots are used (1..4);
// every older chunk is full. No chunk: no view shows the object.
struct RenderObjectViewList {
    RenderObjectViewChunk* mpNewest = nullptr;
    int32_t mNewestCount = 0;

    // How many slots of chunk, a chunk of this list, hold views: the newest chunk's count, kept
    // within 0..4 whatever the field says, and four in every older chunk. Every walk, count and
    // append of a list goes by this, so that a count always equals the slots a walk visits.
    int32_t UsedSlots(const RenderObjectViewChunk* chunk) const {
        if (chunk != mpNewest) {
            return RenderObjectViewChunk::kSlotCount;
        }
        return mNewestCount < 0                                   ? 0
               : mNewestCount > RenderObjectViewChunk::kSlotCount ? RenderObjectViewChunk::kSlotCount
                                                                  : mNewestCount;
    }
};

// Calls fn with every used slot of list (RenderObjectViewChunk::Slot&): the newest chunk's,
// then each older chunk's, in slot order.
template <class Fn>
void RenderObjectViewListForEach(const RenderObjectViewList& list, Fn&& fn) {
    for (RenderObjectViewChunk* chunk = list.mpNewest; chunk != nullptr; chunk = chunk->mpOlder) {
        const int32_t used = list.UsedSlots(chunk);
        for (int32_t i = 0; i < used; ++i) {
            fn(chunk->mSlots[i]);
        }
    }
}

class RenderObjectInterface;

// Starts fetching the cache lines of the Size bytes at address (Size > 0), address starting a
// line (a record aligned to one): one instruction per line once unrolled. Only a hint: nothing
// is read, and an address the processor cannot fetch is passed over. The lines are stepped
// through as numbers, so an address kept only as a hint (0, or a record gone since) forms no
// pointer. Always inlined and written as a plain loop: a function made of nothing but
// prefetches counts as having no effect to the optimiser, which may then drop its call.
template <size_t Size>
[[gnu::always_inline]] inline void RenderPrefetchAlignedBytes(uintptr_t address) {
    static_assert(Size > 0);
#pragma GCC unroll 32
    for (size_t offset = 0; offset < Size; offset += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(address + offset));
    }
}
template <size_t Size>
[[gnu::always_inline]] inline void RenderPrefetchAlignedBytes(const void* data) {
    RenderPrefetchAlignedBytes<Size>(reinterpret_cast<uintptr_t>(data));
}

// The same for data anywhere: the last byte's line too, when data does not start a line.
template <size_t Size>
[[gnu::always_inline]] inline void RenderPrefetchBytes(uintptr_t address) {
    RenderPrefetchAlignedBytes<Size>(address);
    __builtin_prefetch(reinterpret_cast<const void*>(address + Size - 1));
}
template <size_t Size>
[[gnu::always_inline]] inline void RenderPrefetchBytes(const void* data) {
    RenderPrefetchBytes<Size>(reinterpret_cast<uintptr_t>(data));
}

// One gathered object of a frame (frame heap).
struct RenderObjectEntry {
    // Later per-object steps of this frame in which the object has nothing to do, as its own
    // earlier steps found: the frame builder passes the object over in them (it neither calls
    // nor fetches it). Gathering starts with none; a bit may be set only where the object's step
    // would change nothing, given what can change before that step runs.
    enum IdleStep : uint32_t {
        // Job phase 1 (set by phase 0).
        eIdle_JobPhase1 = 0x1,
        // The culling queries (PrepareJobs) while no culling hooks are installed (set by job
        // phase 0): the object's step would then do nothing but give each of its view slots
        // without a result the always-visible one. View assignment, which runs after phase 0,
        // gives the slots it makes for such an object that result at once.
        eIdle_PrepareJobsUnculled = 0x2,
        // Not an idle step: view assignment made a slot of the entry without a result (the
        // object had not declared eIdle_PrepareJobsUnculled, or culling hooks are installed),
        // so the object's culling queries run whatever it declared.
        eSlotWithoutResult = 0x4,
        // The culling queries (PrepareJobs) with culling hooks installed (set by the culling walk
        // over the records, RenderCullEntriesFromRecords): every slot has its answer and none is
        // worth refining.
        eIdle_PrepareJobsCulled = 0x8,
        // The draw set-up (PrepareFrame) once no view shows the object (set by job phase 0): the
        // object's set-up would then change nothing. Taken together with eCulledInEveryView.
        eIdle_DrawSetupWhenCulled = 0x10,
        // Not an idle step: the culling walk over the records answered every slot of the entry,
        // and none is visible.
        eCulledInEveryView = 0x20,
    };

    RenderObjectInterface* mpObject = nullptr;
    // The object's record in its scene's array (null for an entry made without one).
    RenderObjectRecord* mpRecord = nullptr;
    RenderObjectViewList mViews;
    uint32_t mIdleSteps = 0;
    // The object's category word ANDed with its environment mask when gathered: view
    // assignment tests these rather than the object while none of its scene's objects changed
    // flags since (Scene::GetRenderFlagChangeCount).
    uint32_t mGatheredFlags = 0;
};

// What an object's per-frame set-up is given for its scene.
struct RenderObjectFrameParams {
    RenderFrame* mpRenderFrame = nullptr;
    RenderScene* mpRenderScene = nullptr;
    RenderPass* mpGlobalComputePass = nullptr;
    RenderJobContext* mpJobContext = nullptr;
    void* mpBoneMatrixPool = nullptr;
    void* mpGBufferFlagsCache = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    LightFrameContext* mpLightEnvironment = nullptr;
    int32_t mLowestCountedLayer = 0x7FFF;
    int32_t mEntryIndex = 0;
    int32_t mFrameNumber = 0;
    bool mbReflections = false;
    // The scene's brush test, worked out once per scene and frame: render feature "brush" on and
    // the scene's "FX Brush Outline Enable" or "FX Brush DOF Enable" set.
    bool mbSceneBrush = false;
    // The scene's generated NPR lines, worked out once per scene and frame: whether its meshes
    // generate them this frame, and its line falloff and line alpha falloff.
    bool mbSceneDrawsNPRLines = false;
    float mSceneNPRLinesFalloff = 25.0f;
    float mSceneNPRLinesAlphaFalloff = 25.0f;
    // The render configuration and viewport of this frame, read once by the frame builder for
    // every object (nothing changes them while objects prepare their draws); ReadConfiguration
    // fills them.
    int32_t mQualityLevel = -1;
    int32_t mLightingVersion = 1;
    float mDecalVisibleDistance = 0.0f;
    int32_t mViewportHeight = 0;

    // Reads the render configuration and the viewport height as they stand now.
    void ReadConfiguration();
};

class RenderObjectInterface {
public:
    // Bits of mRenderCategory: the category, then the render flags.
    enum CategoryBits : uint32_t {
        eCategory_Mesh = 0x1,
        eCategory_Text = 0x2,
        eCategory_Particles = 0x4,
        eCategory_Decal = 0x8,
        eCategory_PostMaterial = 0x10,
        eCategory_Movie = 0x20,
        eRenderFlag_Visible = 0x10000,
        eRenderFlag_ShadowForceVisible = 0x20000,
        eRenderFlag_EnlightenForceVisible = 0x40000,
        eRenderFlag_Static = 0x80000,
        eRenderFlag_Deformable = 0x100000,
    };
    // Where a new object goes in its scene's list.
    enum InsertMode : int32_t {
        eInsert_Back = 0,
        eInsert_BeforeMarker = 1,
        eInsert_Front = 2,
    };
    static constexpr uint32_t kAllDirty = 0x1FF;
    static constexpr int32_t kSceneCountCount = 3;

    // Takes the scene over (scene is empty afterwards) and joins its list with mode.
    RenderObjectInterface(Ptr<Scene>& scene, uint32_t category, int32_t insertMode);
    RenderObjectInterface(const RenderObjectInterface&) = delete;
    RenderObjectInterface& operator=(const RenderObjectInterface&) = delete;
    // Leaves its environment tile, lowers the scene counts it raised, leaves the scene's list
    // and drops the scene.
    virtual ~RenderObjectInterface();

    // What material instances ask their owner: whether material is an override the object
    // allows for instance (the base allows none), that lighting inputs changed, and a mark of
    // stale parts (bits 14 to 23) for every material instance (the base has none).
    virtual bool HasMaterialOverride(K4MaterialInstance* instance, const Handle<PropertySet>& material);
    virtual void InvalidateLighting();
    virtual void NotifyMaterialInstances(int32_t value);

    // The per-frame steps a prefetch of the object's own memory is for: the flag steps (begin,
    // culling queries, job phase 1) read a few flags, job phase 0 the bounds state as well,
    // the draw set-up fields from all over the object.
    enum FramePrefetch : int32_t {
        eFramePrefetch_Flags = 0,
        eFramePrefetch_Bounds = 1,
        eFramePrefetch_DrawSetup = 2,
    };
    // Starts fetching the object's own memory that step reads next; it reads nothing and
    // changes nothing. The frame builder calls it a few entries ahead of the object being run,
    // where the objects lie scattered over the heap. The base fetches the base part of the
    // object.
    virtual void PrefetchFrameData(FramePrefetch step) const;
    // Starts fetching what the draw set-up reads through the object's pointers. It reads only
    // the object's own lines (PrefetchFrameData of the draw set-up, called entries before, fetched
    // them) and changes nothing. The base has nothing to fetch.
    virtual void PrefetchFrameDataDeep() const;
    // The per-frame operations of the frame builder (the base does nothing).
    virtual void BeginFrame(GFXFrameContext& frame);
    virtual void PrepareJobs(LinearHeap& heap, RenderObjectEntry& entry);
    virtual void CollectJobs(RenderJobList& jobs, LinearHeap& heap, RenderObjectEntry& entry, int32_t phase);
    virtual void PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params);
    // Writes the object's record in its scene's array (RenderObjectRecord), setting
    // RenderObjectRecord::eBits_Written: its bounds and the bits of the queries the culling walk
    // may make from them, from the object's state as it stands. The culling walk calls it for a
    // record not written since the array was built, or marked to be written at every walk. The
    // base gives no queries.
    virtual void WriteFrameRecord(RenderObjectRecord& record);
    // The dynamic class and the complete object it describes.
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer();
    // Validating builds: the invariants above that the object's own state shows (an id, the
    // full environment mask off every tile); the scene's walk checks its list (Scene::Validate)
    // and calls this for each object. Object kinds with invariants of their own override it
    // and call this one.
    virtual void Validate() const;

    // The kinds of change SetDirtyFlags and NoteChange count: none; a change; a change of the
    // structure as well (kinds above it count as one).
    enum ChangeKind : int32_t {
        eChange_None = 0,
        eChange_Counted = 1,
        eChange_Structure = 2,
    };
    // ORs mask into the dirty mask and counts a change of kind (a ChangeKind). Returns the bits
    // of mask that were set before.
    uint32_t SetDirtyFlags(uint32_t mask, int32_t kind);
    // The counting half of SetDirtyFlags.
    void NoteChange(int32_t kind);
    void ClearDirtyFlags(uint32_t mask) { mRenderDirty &= ~mask; }
    void ClearAllDirtyFlags() { mRenderDirty = 0; }
    // Sets or clears mask in the category word; the new word when setting, the old one when
    // clearing.
    uint32_t SetRenderCategoryFlags(uint32_t mask, bool on);
    // Counts the object in (or out of) scene count index (0..2), once.
    void SetSceneCount(int32_t index, bool on);
    // Counted as a flag change (Scene::GetRenderFlagChangeCount): the layer is gathered with the
    // flags.
    void SetRenderLayer(int32_t layer);
    // Key callbacks that set one render flag each (bound to this part of a render object).
    void SetVisibleFlag(bool on) { SetRenderCategoryFlags(eRenderFlag_Visible, on); }
    void SetShadowForceVisibleFlag(bool on) { SetRenderCategoryFlags(eRenderFlag_ShadowForceVisible, on); }
    void SetEnlightenForceVisibleFlag(bool on) {
        SetRenderCategoryFlags(eRenderFlag_EnlightenForceVisible, on);
    }
    // Whether every bit of mask is set in both the category word and the environment mask.
    bool HasRenderFlags(uint32_t mask) const { return (mRenderCategory & mEnvironmentMask & mask) == mask; }
    // The calls that may change the category word, environment mask, layer or scene counts
    // (the setters above and below, the environment tile's, construction) are counted in the
    // object's scene (Scene::GetRenderFlagChangeCount). Writes straight to the public words are
    // not counted.

    // --- Environment tile ---
    // Moves the object onto tile (null: onto none). Nothing at all when tile is the current
    // tile; otherwise counts a structure change, leaves the current tile, and while on a tile
    // bit 16 of mEnvironmentMask follows the "Runtime: Visible" key of the tile's agent (taking
    // its current value at once), so hiding that agent hides every object on the tile.
    void SetEnvironmentTile(EnvironmentTile* tile);
    // Leaves the current tile: the tile agent's key callback of this object goes and the mask
    // keeps every flag again. Nothing without a tile.
    void DetachEnvironmentTile();
    EnvironmentTile* GetEnvironmentTile() const { return mpEnvironmentTile; }
    // The key callback of the tile agent's visibility: sets or clears bit 16 of the mask.
    void SetEnvironmentVisibleFlag(bool on);

    // --- Casts: the complete object of a class, or null ---
    // The mesh object when category eCategory_Mesh counts (category word and environment mask)
    // and the dynamic class is RenderObject_Mesh (other classes may carry the category bit).
    RenderObject_Mesh* AsMesh();
    // The decal and post-material objects, on the same terms as AsMesh with eCategory_Decal
    // and eCategory_PostMaterial.
    RenderObject_Decal* AsDecal();
    RenderObject_PostMaterial* AsPostMaterial();

    Scene* GetScene() const { return mpScene.Get(); }
    RenderObjectInterface* GetNextInScene() const { return mpNextInScene; }
    RenderObjectInterface* GetPreviousInScene() const { return mpPreviousInScene; }

    static void DescribeMeta(MetaClassBuilder<RenderObjectInterface>& meta);

private:
    friend class Scene;
    // Counts a change of the flags, layer or scene counts in the object's scene.
    void NoteRenderFlagChange();
    // Links of the scene's list, kept by the scene. The next link and the members that
    // gathering and view assignment test of every object each frame (name, category word,
    // environment mask, layer, scene counts) follow the class pointer, within the object's
    // first 48 bytes, so that the per-object loops of frame building touch few lines of it.
    RenderObjectInterface* mpNextInScene = nullptr;

public:
    Symbol mName;
    uint32_t mRenderCategory = 0;
    uint32_t mEnvironmentMask = 0xFFFFFFFFu;
    int32_t mRenderLayer = 0;
    uint32_t mSceneCountFlags = 0;
    uint32_t mRenderDirty = kAllDirty;
    uint32_t mObjectID = 0;
    uint32_t mStructureChangeCount = 0;
    uint32_t mChangeCount = 0;
    Ptr<Scene> mpScene;

private:
    RenderObjectInterface* mpPreviousInScene = nullptr;
    // The tile whose agent's visibility gates the object; null when none. Not owned: a tile
    // that goes takes itself off every object of its scene first.
    EnvironmentTile* mpEnvironmentTile = nullptr;
};

// A render object whose per-frame set-up runs once per view that shows it.
class RenderObjectBase_PerView : public RenderObjectInterface {
public:
    using RenderObjectInterface::RenderObjectInterface;

    // Calls PrepareView for every view of the list (the newest chunk's used slots, then every
    // slot of the older chunks), then clears the dirty mask.
    void PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) override;
    virtual void PrepareView(RenderSceneView& view, RenderObjectFrameParams& params) = 0;
};

ENGINE_TYPE_NAME(RenderObjectInterface);

// Builds the descriptions of the render objects, installs the scene's hook that marks them
// dirty and the renderable agent module (start-up, step 9).
void RegisterRenderObjectTypes();
