// The per-object records a RenderObject_Mesh keeps for the meshes it draws: one texture
// instance per distinct texture use of its meshes, one material instance per distinct material
// resource (both shared by all its meshes), and one mesh instance per distinct loaded mesh,
// which maps its mesh's texture and material lists onto the two shared tables.
//
// Invariant: every index in a mesh instance's mTextureMap and mMaterialMap names an entry of
// its render object's tables (they are rebuilt together, and emptied together).
//
// Lifetime: owned by their RenderObject_Mesh; material instances are held by pointer because
// their key callbacks are bound to their address. Frames in flight keep pointing into the
// parameter storage of levels and materials after the records let go of it (a destroyed
// agent, a rebuild): that storage is never freed directly but handed to the graphics
// resources' retired data (K4GFXResource::Retire) with the newest frame that drew from it,
// and freed by the render thread's sweep once that frame has executed. Threads: main thread.
#pragma once

#include "Animation/AnimationValueInterfaceBase.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Vector4.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Memory/SmallVector.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "Meta/Handles/Handle.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/Binding/ParameterGroupCopy.h"
#include "Render/Effects/Binding/SharedParameterBlocks.h"
#include "Render/Effects/K4EffectCacheProgramSlot.h"
#include "Render/Frame/KeptParameterSet.h"
#include "Render/Mesh/D3DMesh.h"
#include "Render/Mesh/K4MeshCPUSkinningJob.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class D3DMesh;
struct K4EffectCacheEffect;
class K4Texture;
class RenderObject_Mesh;

// The render object's dirty bit that its object constants must be written again (it moved).
constexpr uint32_t kMeshDirtyObjectConstants = 0x1;
// The render object's dirty bit that its lighting changed (its light groups are filled again).
constexpr uint32_t kMeshDirtyLighting = 0x8;
// The render object's dirty bit that its light-probe sample is located again whatever it moved.
constexpr uint32_t kMeshDirtyProbeSample = 0x80;

// Effect parameter types through which a batch binds its two texture slots.
constexpr int32_t kMeshBatchFirstTextureParam = 113;
constexpr int32_t kMeshBatchSecondTextureParam = 62;

// The layout of the vertices NPR line generation writes for a level: "POSITION" 0 as four
// 16-bit floats and "TEXCOORD" 7 as four 32-bit floats when the level's mesh instance draws
// lines, else no attributes and size 0.
struct MeshLineVertexDescription {
    static constexpr int32_t kMaxAttributes = 2;
    K4GFXVertexState::AttributeDesc mAttributes[kMaxAttributes];
    int32_t mAttributeCount = 0;
    uint32_t mVertexSize = 0;
    // The hash of the attribute triples the dynamic line buffers are keyed by; set with them.
    uint32_t mLayoutHash = 0;
};

// One distinct texture use: a texture with one texture type, over the bounds and the largest
// texel density of the mesh textures merged into it.
struct RenderObject_MeshTextureInstance {
    RenderObject_Mesh* mpRenderObject = nullptr;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    int32_t mTextureType = -1;
    Handle<K4Texture> mhTexture;
    K4Texture* mpObservedTexture = nullptr;
    float mMaxObjAreaPerUVArea = 0.0f;

    // The texture (loaded on demand; its cache record stamped as used), observed from then on
    // so that its going away marks the owner's texture bindings dirty; null when there is none.
    // The table holding the instance is complete before the first call and is only emptied
    // (unregistering first), so the registered address stays valid.
    K4Texture* GetTexture();
    // The observed texture goes away: forget it and mark the owner's bindings dirty (0x4).
    void OnTextureChanged(K4Texture& texture);
    // Takes texture (nothing when it names the same resource): the observed texture is let go
    // and the owner marked dirty (0x1C).
    void SetTexture(const Handle<K4Texture>& texture);
};

// One distinct material of the object: the material layer's instance with what the mesh side
// keeps beside it (bounds of the geometry it draws, its light group and material flags).
//
// The fields drawing reads every frame come first, with the front of mInstance right after
// them, so that they share its first cache lines (the record is aligned to one).
struct alignas(64) RenderObject_MeshMaterialInstance {
    int32_t mLightGroupInstanceIndex = -1;
    // 0x200: the material draws NPR lines.
    uint32_t mMaterialFlags = 0;
    // Bit 0: the material's batches count as alpha whatever the blend mode.
    uint32_t mAlphaFlags = 0;
    // The draw flags the material's draws may carry.
    uint32_t mDrawFlagMask = 0xFFFFFFFFu;
    // The sort category of blend modes outside 1 to 14 (0 or 1).
    bool mbSortFlag = false;
    K4MaterialInstance mInstance;
    Handle<PropertySet> mhMaterial;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    Symbol mLightGroupName;
};

// One light group the object's materials use: its name, the bounds of the geometry it lights in
// this object, a dirty mask merged into the batches it lights, and what its materials need.
// While the scene's older-model light group of that name has a light that is on, mpLights holds
// the object's selection of its lights and mpLightBuffer the draw's "BufferLights" block, which
// the lit batches of the group bind (mpFrameLights, valid in the frame mFrameLightsFrame: the
// kept set mLightsParameters, or one on that frame's heap when no storage could be kept);
// otherwise the buffer holds a cleared block (no slot enabled). The block is selected and
// written again only when a light of the group changed (the selection is dirty), the object
// moved (mFilledWorld) or its lighting or bounds were marked; mBlock says what it holds.
// Lifetime: the buffer is stamped with the last frame that drew with it before it is let go.
// Layout: what every frame reads of a group whose block stands comes first, within the first
// kFrameBytes (the draw set-up fetches those ahead); the bounds, name and matrix are read only
// when the block is written or the group looked up again.
struct RenderObject_MeshLightGroupInstance {
    enum class Block : uint8_t { eNone, eCleared, eLit };
    static constexpr size_t kFrameBytes = 128;

    const EffectParameterSet* mpFrameLights = nullptr;
    uint32_t mFrameLightsFrame = 0;
    Block mBlock = Block::eNone;
    // The scene's group of mName as last looked up, while the scene and the registries' groups
    // version are those noted (0: never looked up).
    LightGroup* mpFoundGroup = nullptr;
    const void* mpFoundScene = nullptr;
    uint64_t mFoundVersion = 0;
    std::unique_ptr<LightGroupInstance> mpLights;
    Ptr<K4EffectParameterBuffer> mpLightBuffer;
    KeptParameterSet mLightsParameters;
    Symbol mName;
    // The scene's group of mName, made when the entry was (its lit-mesh list holds the object
    // while the entry lasts); reads null once the group is gone.
    WeakPtr<LightGroup> mpGroup;
    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    uint32_t mDirtyMask = 0;
    Matrix4 mFilledWorld;
    // The group's batches that carry a light texture (their first texture slot is set) are lit by
    // baked light maps: they bind the lightmapped block instead, written beside the other one
    // (only lights marked dynamic on light maps count; the ambient is the object's own emission,
    // no probe), bound in mLightMapParameters (mpFrameLightMapLights, valid in the frame
    // mFrameLightsFrame). Only groups with such batches keep it.
    bool mbLightTextureBatches = false;
    const EffectParameterSet* mpFrameLightMapLights = nullptr;
    Ptr<K4EffectParameterBuffer> mpLightMapBuffer;
    KeptParameterSet mLightMapParameters;
};
static_assert(offsetof(RenderObject_MeshLightGroupInstance, mLightsParameters) + sizeof(KeptParameterSet) <=
                  RenderObject_MeshLightGroupInstance::kFrameBytes,
              "what a steady frame reads of a light group fits the bytes fetched ahead");

// One batch of a level as the object draws it: its parameter types, render state, effect
// feature key, the effect of each of the twelve render pass kinds, its light group instance and
// dirty bits (511 when made; drawing clears what it refreshes).
//
// Lifetime: recorded draws link mpParameters without copying it and are read on the render
// thread later, so once a frame has recorded the group it is never rewritten in place: a new
// binding goes to a fresh copy (mParameterCopy) and the previous copy is retired until the
// frame that last recorded it has executed. The textures it binds are stamped with each frame
// that records it, so that the resource cache cannot delete them under a queued frame.
struct alignas(64) RenderObject_MeshTriangleSetInstance {
    static constexpr int32_t kPassKindCount = 12;
    // Indexes of mEffects.
    enum EffectKind : int32_t {
        eEffect_Main = 0,
        eEffect_PreZ = 1,
        eEffect_GBuffer = 2,
        eEffect_GBufferOutline = 4,
        eEffect_Glow = 5,
        eEffect_ShadowMap = 6,
        eEffect_Outline = 7,
        eEffect_LinearDepth = 8,
        eEffect_LinesGenerate = 9,
        eEffect_LinesRasterize = 10,
        eEffect_LinesLinearDepth = 11,
    };
    // mDirtyFlags bits drawing refreshes.
    static constexpr uint32_t kDirtyTextureBindings = 0x4;
    static constexpr uint32_t kDirtyRenderState = 0x10;
    static constexpr uint32_t kInitialDirty = 0x1FF;
    // What drawing reads every frame comes first, on the record's first four cache lines (the
    // record is aligned to one), then the effects and the program slots (a steady frame reads
    // the main effect's slot, on the sixth line); the rest is read when the batch is set up.
    uint32_t mDrawFlags = 0;
    uint32_t mDirtyFlags = kInitialDirty;
    // What the batch's draws derive from the object's settings and the material's blend mode
    // and state, worked out with mRenderState (under kDirtyRenderState, which every setter of
    // those inputs marks) rather than at every draw.
    enum DrawSettingBit : uint16_t {
        eSetting_Alpha = 0x1,
        eSetting_AlphaWithDepth = 0x4,
        // Either line option: the main pass after the post effects (or after antialiasing).
        eSetting_LineAny = 0x8,
        // The screen-space line path, where the view has a G-buffer pass.
        eSetting_ScreenSpaceCandidate = 0x10,
        // Depth writes outside the screen-space path.
        eSetting_DepthWrite = 0x20,
        // Opaque with depth writes (outside the screen-space path).
        eSetting_OpaqueDepth = 0x40,
        // The alpha main pass is the pre-resolve one for a layer below the frame's lowest
        // counted layer (mMainPass is the pass otherwise).
        eSetting_MainPassByLayer = 0x80,
        // Line option C on an alpha batch (linear depth where the effect exists).
        eSetting_AlphaLinearDepth = 0x100,
    };
    uint16_t mDrawSettings = 0;
    int8_t mMainPass = 0;
    // The sort category of draws not flagged opaque.
    int8_t mSortCategory = 0;
    int32_t mBlendMode = 0;
    uint32_t mRenderState[3] = {};
    EffectParameterMask mParameterTypes;
    // In the level's storage until the first rewrite after a frame recorded it, then in
    // mParameterCopy. Main thread.
    EffectParameterGroup* mpParameters = nullptr;
    // The newest frame whose draws link mpParameters, and the batch's copy of it.
    ParameterGroupCopy mParameterCopy;
    // The textures mpParameters binds for the batch's two texture parameters (null: none).
    K4Texture* mpBoundTextures[2] = {};
    // Before mpParameters is written: once a frame recorded it, moves it to a fresh copy and
    // retires the previous copy with that frame. False, nothing changed, when no storage could
    // be had (the caller then leaves the group as it is).
    bool PrepareParametersForWrite() { return mParameterCopy.PrepareForWrite(mpParameters); }
    // The parameters every draw of the batch starts from (the object's, the level's, the
    // material's and the batch's groups), kept across frames, and what they were built from:
    // the newest group and the mask of each of those four inputs. Rebuilt (the old records
    // retired) when any of them differs.
    KeptParameterSet mKeptParameters;
    const EffectParameterGroup* mpKeptInputGroups[4] = {};
    EffectParameterMask mKeptInputMasks[4];
    // The effect of each pass kind; null where the batch has none.
    K4EffectCacheEffect* mEffects[kPassKindCount] = {};
    // The program each pass kind's effect gave the batch's last draw of it, kept for the next.
    K4EffectCacheProgramSlot mProgramSlots[kPassKindCount];
    uint32_t mFeatureKey[2] = {};
    int32_t mLightGroupInstanceIndex = -1;
};

// One level of detail of a mesh instance: its bounds, its batch instances parallel to the
// level's two batch lists (list 1: the shadow batches), its vertex state and bones, and one
// storage block holding the parameter groups of the level and of all its batch instances.
//
// Invariant: mpParameterSet points into mParameterStorage, every batch instance's mpParameters
// into it or into the batch instance's own copy (or they are null); the level is set up in place
// and never copied afterwards.
struct alignas(64) RenderObject_MeshLODInstance {
    // What drawing reads every frame the level draws comes first, on the record's first two
    // cache lines (the record is aligned to one).
    // A copy of mpParameterSet as frames link it, kept across frames: remade when the level's
    // group changes (acquiring a constant slot rebinds it in place), the old copy retired.
    KeptParameterSet mKeptParameters;
    // The level's own parameters (the types of mParameterLayout) inside mParameterStorage.
    EffectParameterGroup* mpParameterSet = nullptr;
    // While mbKeptParametersCurrent: the one resource the group binds when that is a constant
    // range (the level's constant block), stamped each frame without reading the group; null
    // when the group binds anything else (then the group marks its own resources).
    K4EffectParameterBuffer* mpKeptConstantBuffer = nullptr;
    int32_t mVertexStateInstanceIndex = 0;
    // Bit 1 (value 2): the level's constant block must be written again.
    uint32_t mDirtyFlags = 0;
    // mKeptParameters was found equal to mpParameterSet (or made from it) and the group has
    // not been written since: set by drawing, cleared by every write of the group (its layout,
    // a constant slot bound), so steady frames neither compare nor read the group's words.
    bool mbKeptParametersCurrent = false;
    std::vector<RenderObject_MeshTriangleSetInstance> mBatchInstances[2];

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    BinaryBuffer mParameterStorage;
    // Filled by the material layout; read when the level's lines are generated.
    MeshLineVertexDescription mLineVertexDescription;
    std::vector<Symbol> mBones;
    EffectParameterMask mParameterLayout;
    float mLightmapParams[2] = {};
    // The level's use of a shared constant block (its current constants); released when the
    // constants change and when the level goes.
    SharedParameterSlot mConstantSlot;
    bool mbHasLightmap = false;
    // Where the level finds its light map (set by the light-map data): the texture scale (x y)
    // and offset (z w), and the light-map page (a page past the scene's pages means none).
    Vector4 mLightmapScaleOffset;
    uint32_t mLightmapIndex = 0;
};

// The vertex states one vertex state of a mesh is drawn with by one instance (all null when
// made): slot 0 the unskinned copy (not for a processor-skinned mesh), slots 0-3 the two compute
// ring pairs, slots 4-13 the five processor ring pairs. A pair is {first, second}: the second
// reads the current skinned positions as "TEXCOORD" 6 and 7, the first reads the previous ring
// slot's positions as "TEXCOORD" 6.
struct RenderObject_MeshVertexStateInstance {
    static constexpr int32_t kSlotCount = 14;
    static constexpr int32_t kComputeFirstSlot = 0;
    static constexpr int32_t kCPUFirstSlot = 4;
    MeshVertexStateRef mStates[kSlotCount];
};

// The buffers compute skinning reads and writes for a mesh instance: sources from slot 0,
// outputs from slot 8. Holds one reference on each.
class RenderObject_MeshComputeSkinningBuffers {
public:
    static constexpr uint32_t kSlotCount = 13;
    static constexpr uint32_t kFirstOutputSlot = 8;

    RenderObject_MeshComputeSkinningBuffers() = default;
    RenderObject_MeshComputeSkinningBuffers(const RenderObject_MeshComputeSkinningBuffers&) = delete;
    RenderObject_MeshComputeSkinningBuffers&
    operator=(const RenderObject_MeshComputeSkinningBuffers&) = delete;

    K4GFXBuffer* Get(uint32_t slot) const { return slot < kSlotCount ? mBuffers[slot].Get() : nullptr; }
    // Holds buffer in slot (releasing what it held); false for a slot past the table.
    bool Set(uint32_t slot, K4GFXBuffer* buffer);
    void Clear();

private:
    Ptr<K4GFXBuffer> mBuffers[kSlotCount];
};

// One vertex animation of a mesh instance: the two animated values it owns (either may be
// null). Destroying it deletes the first value, then the second.
struct RenderObject_MeshVertexAnimationInstance {
    static constexpr int32_t kValueCount = 2;
    RenderObject_MeshVertexAnimationInstance() = default;
    RenderObject_MeshVertexAnimationInstance(RenderObject_MeshVertexAnimationInstance&&) = default;
    RenderObject_MeshVertexAnimationInstance& operator=(RenderObject_MeshVertexAnimationInstance&&) = default;
    ~RenderObject_MeshVertexAnimationInstance() {
        mpValues[0].reset();
        mpValues[1].reset();
    }
    std::unique_ptr<AnimationValueInterfaceBase> mpValues[kValueCount];
};

// One mesh drawn by the object.
struct alignas(64) RenderObject_MeshInstance {
    // What drawing reads every frame comes first, on the record's first two cache lines (the
    // record is aligned to one): the lists a steady frame reads keep their usual few elements
    // inside the record, so that they need no lines of their own.
    Handle<D3DMesh> mhD3DMesh;
    std::vector<RenderObject_MeshLODInstance> mLODs;
    // The newest frame whose draws point into the levels' parameter storage (0: none); the
    // storage is retired with it when the instance is released.
    uint32_t mLastDrawnFrame = 0;
    // OR of the material flags of the instances in mMaterialMap; 0x200: NPR lines.
    uint32_t mRenderFlags = 0;
    // For each entry of the mesh's material list, the index of its instance.
    SmallVector<int32_t, 4> mMaterialMap;
    int32_t mLastLODIndex = -1;
    // The skinning ring counter: raised once per frame drawn with processor or compute
    // skinning, reduced modulo the ring size before it picks a slot.
    uint32_t mSkinningFrame = 0;
    bool mbVisible = true;
    // This frame's line data exists (cleared at the start of every draw of the instance).
    bool mbLinesGenerated = false;
    // Vertex states of the instance, one per vertex state of the mesh (built on first draw);
    // last of the front, so that the first one's unskinned slot (the one most meshes draw
    // with) still lies on the second line.
    SmallVector<RenderObject_MeshVertexStateInstance, 1> mVertexStateInstances;

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    // The name of mpOcclusionNameMesh as a symbol, which the instance's culling queries carry:
    // hashed when the loaded mesh changes rather than every frame.
    const D3DMesh* mpOcclusionNameMesh = nullptr;
    Symbol mOcclusionName;
    RenderObject_Mesh* mpRenderObject = nullptr;
    // For each entry of the mesh's texture list, the index of its instance.
    std::vector<int32_t> mTextureMap;
    // Emptied when the instance is released.
    std::vector<RenderObject_MeshVertexAnimationInstance> mVertexAnimationInstances;
    // The agent's scene-properties set and the mesh's own property set (a parent of the first)
    // while the instance is set up.
    HandleLock<PropertySet> mhSceneProperties;
    HandleLock<PropertySet> mhMeshProperties;
    // The mesh whose destroy callbacks hold the object's delegate while the instance is set up
    // (the delegate clears it before the mesh goes).
    D3DMesh* mpRegisteredMesh = nullptr;
    // The agent's set holding the instance's key callbacks.
    Handle<PropertySet> mhAgentProperties;
    // Working bounds: the mesh's bounds, then those its bones give in the current pose.
    BoundingBox mCurrentBoundingBox;
    Sphere mCurrentBoundingSphere;
    // For each bone entry of the mesh, the index of the skeleton joint of that name (negative
    // when the skeleton has none), built for mhBoneMapSkeleton.
    std::vector<int32_t> mBoneIndexMap;
    Handle<Skeleton> mhBoneMapSkeleton;
    // The processor-skinning outputs the vertex states read, and the compute-skinning buffers
    // and counts.
    MeshCPUSkinningOutput mCPUSkinningOutput;
    RenderObject_MeshComputeSkinningBuffers mComputeSkinningBuffers;
    uint32_t mComputeInputCount = 0;
    uint32_t mComputeOutputCount = 0;
    uint32_t mComputeNormalCount = 0;
    // The 3x4 bone matrices compute skinning reads (made on first use, kept with the instance).
    Ptr<K4GFXBuffer> mBoneBuffer;
    // The parameters of line generation, passed through to it.
    uint32_t mLineParams[7] = {};
    uint32_t mPassMask = 0;
    bool mbDeformable = false;
    bool mbInitialized = false;

    // The mesh when it is loaded (nothing is loaded here; its record is stamped as used), else
    // null. Inline: every drawn instance asks every frame.
    D3DMesh* GetLoadedMesh() const {
        HandleObjectInfo* info = mhD3DMesh.GetHandleObjectInfo();
        return info != nullptr && info->HasFlags(HandleObjectInfo::eLoaded)
                   ? static_cast<D3DMesh*>(info->GetObject())
                   : nullptr;
    }
    // GetLoadedMesh for a caller whose frame has marked the record used already (the object's
    // frame set-up marks every visible instance's mesh before it draws them): the same answer,
    // without stamping the record a second time with the same frame.
    D3DMesh* GetLoadedMeshMarked() const {
        HandleObjectInfo* info = mhD3DMesh.GetHandleObjectInfo();
        if (info == nullptr || !info->HasFlags(HandleObjectInfo::eLoaded)) {
            return nullptr;
        }
        void* object = info->GetObjectPointer();
        return static_cast<D3DMesh*>(object != nullptr ? object : info->GetObject());
    }
    void SetVisible(bool visible) { mbVisible = visible; }
    // The symbol of mesh's name (empty for no mesh), kept for the last mesh asked about.
    Symbol OcclusionName(const D3DMesh* mesh) {
        if (mesh != mpOcclusionNameMesh) {
            mpOcclusionNameMesh = mesh;
            mOcclusionName = mesh != nullptr ? Symbol(mesh->mName) : Symbol();
        }
        return mOcclusionName;
    }
};

// The light-environment group index rule: -1 stands for the object's default group; -2
// (kMeshLightEnvNoGroup) means none and is answered as it is; any other value is clamped to
// 0..19. The groups below kMeshLightEnvSelectionGroups get light selections of their own.
constexpr int32_t kMeshLightEnvNoGroup = -2;
constexpr int32_t kMeshLightEnvSelectionGroups = 8;
int32_t MeshLightEnvGroupIndex(int32_t index, int32_t objectDefault);

// The vertices NPR line generation makes per primitive for a material: 18, except for a line
// material (material flags 0x200) generating smooth lines (flag 0x800): 36 when it also
// generates creases, boundaries or jagged lines (0x200, 0x400, 0x1000), else 12.
int32_t LineGenerationVertexCount(const RenderObject_MeshMaterialInstance& material);
