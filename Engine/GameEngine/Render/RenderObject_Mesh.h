// RenderObject_Mesh: the drawable that shows one or more D3DMesh resources at an agent's node.
// It is a NodeListener on the agent's node (it hears moves and re-parenting) and a render object
// of the agent's scene (the frame builder visits it every frame), and it owns the per-agent
// render settings of its meshes: depth and colour state, scales, alpha, shadows, fog, lines and
// texture overrides.
//
// Invariants: the object is in its scene's render-object list from construction to
// destruction (category eCategory_Mesh); mEffectiveScale is mObjectScale x mAxisScale x
// mOffsetScale per axis after every RefreshEffectiveScale, mEffectiveScaleMax its largest
// absolute component; a texture name is never both overridden and in mClearedTextureOverrides.
//
// Lifetime: blocks come from the "RenderObject_Mesh" pool (32-byte aligned, see the per-frame
// block below); the agent's node owns the object through its object data. Threads: main thread
// only; the frame's jobs read it while the main thread waits for them.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Delegate/FunctionBase.h"
#include "Core/Job/JobHandle.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Memory/SmallVector.h"
#include "GameEngine/Animation/Mixing/AnimationMixerBase.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Render/MeshDrawRecords.h"
#include "GameEngine/Render/MeshInstanceRecords.h"
#include "GameEngine/Render/MeshRenderEnums.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Scene/Node.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Render/Device/K4Texture.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Lighting/LightProbeSampling.h"
#include "Render/Mesh/D3DMesh.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

class Agent;
class Camera;
class RenderJobList;
class GFXFrameContext;
class K4GFXVertexState;
class K4EffectCache;
class AnimationValueInterfaceBase;
class K4MaterialInstance;
class LightInstance;
class LinearHeap;
class PlaybackController;
class SkeletonInstance;
struct RenderDraw;
struct SceneRenderSettings;
namespace LightGroupConstants {
struct DrawLighting;
}

class alignas(32) RenderObject_Mesh final : public NodeListener, public RenderObjectInterface {
    ENGINE_POOLED_CLASS(RenderObject_Mesh, eObjectPoolClass_RenderObject_Mesh)

public:
    // Values of mDebugRender.
    enum MeshDebugRenderType : int32_t {
        eMeshRender_Solid = 1,
        eMeshRender_Wirefame = 2,
    };
    // Values of mRenderMaskWrite and mRenderMaskTest (stencil marks).
    enum RenderMaskValue : int32_t {
        eRenderMask_None = 1,
        eRenderMask_Set = 2,
        eRenderMask_Clear = 3,
    };
    // The dirty bit that texture-override changes set.
    static constexpr uint32_t kTextureOverrideDirty = 0x100;
    // The dirty bit of a change to how the object is drawn (its scale, depth and colour writes):
    // the batches' render states are stale.
    static constexpr uint32_t kRenderStateDirty = 0x10;

    // Joins scene's render-object list at its back; scene is empty afterwards (the base keeps
    // its own reference).
    explicit RenderObject_Mesh(Ptr<Scene>& scene);
    // Drops the meshes and texture overrides, then leaves the scene and the node.
    ~RenderObject_Mesh() override;

    // The node moved: the previous-frame matrix follows for two more frames and the change
    // counter rises; with no source node the structure counter rises too. The dirty mask is
    // left alone.
    void NodeInvalidate(Node* source) override;

    // --- Agent attachment ---
    // Binds the object to agent: name, build levels, world transform, node listener, the key
    // callbacks of the agent's properties (run once at once); a skinned agent's object moves
    // before the meshes added at the back of the scene's list.
    void AttachToAgent(Agent* agent);
    // The SkeletonInstance on the agent's node (empty name), or null.
    SkeletonInstance* GetSkeletonInstance();
    // The mesh object of the agent that owns node, else of the agents owning its parents in
    // turn; null when none up to the root.
    static RenderObject_Mesh* FindForNode(Node* node);

    // --- Render-object slots (the material slots are declared with the material instances) ---
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override;

    static void DescribeMeta(MetaClassBuilder<RenderObject_Mesh>& meta);
    // The dependency request: the instances are brought up to date; with the mesh-visibility
    // option each mesh of an instance is recorded (its cache record, every quality, the
    // context's visibility); each loaded mesh then adds its own dependencies.
    void CollectDependentResources(Meta::AgentResourceContext& context);
    static int32_t MetaCollectDependentResources(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData);

    // --- Frame work: what the frame builder's per-frame slots do for a mesh ---
    void PrefetchFrameData(FramePrefetch step) const override;
    void PrefetchFrameDataDeep() const override;
    // Notes where the records this draw set-up reached lie, for the next frame's
    // PrefetchFrameDataDeep (mFramePrefetchAddresses). Run at the end of the draw set-up.
    void NoteFramePrefetchAddresses();
    // Brings the instances up to date with the meshes.
    void BeginFrame(GFXFrameContext& frame) override;
    // Asks every view that may show the object for its culling result (and, where the result
    // is worth refining, one per mesh instance). Nothing while the object does not draw, there
    // is no game window, or no view shows it.
    void PrepareJobs(LinearHeap& heap, RenderObjectEntry& entry) override;
    // Phase 0 refreshes the skinned bounds (the root only while the object was in no main view
    // last frame) and hands the bounds job to the list; phase 1 refreshes them fully when the
    // object was in no main view but some view's culling now shows it.
    void CollectJobs(RenderJobList& jobs, LinearHeap& heap, RenderObjectEntry& entry, int32_t phase) override;
    // The per-frame draw set-up: finds the views that really show the object, builds the
    // object's shared parameters and one entry per view, refreshes what the dirty mask and a
    // quality change ask for, hands every mesh instance to its drawing and clears the dirty
    // mask. An object in no view (and not forced visible for global illumination) stops right
    // after the view test.
    void PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) override;
    // The environment-light shadow views' question: false while mbEnvLightShadows is off;
    // otherwise the instances, materials and batch effects are brought up to date and the
    // answer is whether the object draws into shadow maps.
    bool WantsEnvLightShadows(GFXFrameContext& frame, bool reflections);
    // The level of mesh drawn at measure (the object's on-screen size): the level for measure x
    // mLODScale x the global mesh scale, moved by mLODBias and kept within the mesh's levels;
    // level 0 while the "lod" feature is off; -1 for a mesh without levels. The one level
    // choice of the object. Without a choice (no level or one) the configuration is not read;
    // the one level answered inline, since most meshes have one.
    int32_t SelectLOD(float measure, const K4MeshData& mesh) const {
        return mesh.mLODs.GetSize() == 1 ? 0 : SelectLODAmong(measure, mesh);
    }
    // SelectLOD for a mesh of no level or more than one.
    int32_t SelectLODAmong(float measure, const K4MeshData& mesh) const;
    // The culling weight of an agent named name: 0 for a name of at least four characters that
    // begins with "ui_" (interface parts hide nothing behind them), else weight.
    static float OcclusionWeightFor(const String& name, float weight);
    // The object's culling query in world space under objectMatrix (scale, node rotation and
    // translation, and the skeleton's "root" joint when it has one): its cull sphere and the
    // eight corners of its cull box, with the agent's name and culling weight.
    RenderOcclusionQuery MakeOcclusionQuery(const Matrix4& objectMatrix);
    // The matrix that places the object's culling bounds: the scale of mEffectiveScale, the
    // node's world rotation and translation, and before them the skeleton's "root" joint.
    Matrix4 GetOcclusionMatrix();
    // Writes the world bounds of the culling query into the object's record in its scene's
    // array, with the bits that let the culling walk make its queries there (none without
    // culling hooks, or where the own step must make them: see the definition). With a
    // skeleton the record is marked to be written again at every culling walk, when the
    // frame's bounds job is done.
    void WriteFrameRecord(RenderObjectRecord& record) override;
    // Job phase 0: writes the record when what it was written from changed since (the
    // transform, scale, bounds or culling weight, counted by mChangeCount, or the bits), and
    // hands a skinned object's to the culling walk; a steady frame leaves the record alone.
    void RefreshFrameRecord(RenderObjectRecord& record);
    // The record bits the object's state gives now (RenderObjectRecord::Bits): eBits_Written,
    // and the query bits where the culling walk may make the object's queries.
    uint8_t GetFrameRecordBits();
    // Whether the object's one part query is a sphere query of its cull sphere (the record then
    // answers it: RenderObjectRecord::eBits_OnePartIsObject).
    bool HasOnePartOfCullSphere();

    // Room for one frame's object constants, filled at most once. Making the room leaves its
    // bytes alone (an empty std::optional's are cleared, some 360 bytes per object and frame).
    class FrameObjectParametersSlot {
    public:
        FrameObjectParametersSlot() noexcept {}
        bool HasValue() const { return mbFilled; }
        // The constants; only while HasValue.
        const ObjectParameters& Get() const { return mValue; }
        void Set(const ObjectParameters& value) {
            ::new (static_cast<void*>(&mValue)) ObjectParameters(value);
            mbFilled = true;
        }

    private:
        static_assert(std::is_trivially_destructible_v<ObjectParameters>,
                      "the room never destroys its value");
        union {
            ObjectParameters mValue;
        };
        bool mbFilled = false;
    };

    // What PrepareFrame works out for one frame before it visits the views and what the views
    // give back. Lives on PrepareFrame's stack.
    struct FrameSetup {
        MeshLightData mLightData;
        // The matrix the object constants and view planes place the object with.
        Matrix4 mObjectMatrix;
        // The world centre of the cull sphere.
        Vector3 mCenter;
        // The distance within which main views mark the object for decals.
        float mDecalDistance = 0.0f;
        SkeletonInstance* mpSkeleton = nullptr;
        GFXFrameContext* mpContext = nullptr;
        // Filled by the views: the largest projected size, the main camera and the nearest
        // distance remembered.
        float mMeasure = 0.0f;
        Camera* mpMainCamera = nullptr;
        float mNearest = 0.0f;
        bool mbNearestSet = false;
        bool mbMainViewSeen = false;
        // Some entry is of a view other than the shadow views 1 to 4.
        bool mbInMainView = false;
        // The object's draw flags from its reflection choice (ObjectParameters::kReflectionFlag),
        // ORed into every entry's.
        uint32_t mReflectionFlags = 0;
        // The object constants of this frame before a view's own changes: made by
        // FrameObjectParameters when a step first reads them (a still object in steady frames
        // never does), or up front when the set-up's own work may change what they are made from.
        FrameObjectParametersSlot mObjectParameters;
    };
    // Fills entries (room for every view of views) with one entry per view that shows the
    // object, newest chunk first; views whose culling result says hidden are skipped before
    // anything is built for them. Returns the entry count.
    int32_t BuildViewEntries(const RenderObjectViewList& views, FrameSetup& setup, MeshViewEntry* entries);
    // The object constants of this frame: the parameters of the render properties, constant
    // alpha, stencil marks and, with a lighting version, colours in linear space.
    ObjectParameters MakeObjectParameters() const;
    // The reflection choice of p (ObjectParameters::SetReflection) from the scene's reflection
    // settings and the object's tile, which stands for the reflection probe: a tile with its
    // local reflection switch on and a texture gives that texture and its inverse world matrix.
    // context (null: none) marks the chosen texture used; binding receives it.
    void ChooseReflection(ObjectParameters& p, GFXFrameContext* context, K4Texture*& binding,
                          uint32_t& flags) const;
    // The texture ChooseReflection binds, marked used by context and its flag added to flags as
    // there, without the values it writes into the parameters (the draw set-up's every-frame
    // question): the same handles asked in the same order.
    K4Texture* ChooseReflectionBinding(GFXFrameContext* context, uint32_t& flags) const;
    // setup's object constants, made by MakeObjectParameters at the first call of the frame.
    const ObjectParameters& FrameObjectParameters(FrameSetup& setup) const;
    // PrepareFrame's phases after its view test, in order (RenderObject_MeshFrame.cpp).
    K4EffectParameterBuffer* BeginFrameSetup(FrameSetup& setup, const RenderObjectFrameParams& params,
                                             const Vector3& center, bool isStatic);
    void PrepareQualityAndMaterials(GFXFrameContext* context, int32_t quality, int32_t frameNumber);
    void MarkFrameResources(GFXFrameContext* context);
    void AppendFrameData(FrameSetup& setup, const RenderObjectFrameParams& params,
                         K4EffectParameterBuffer* objectBuffer, bool isStatic);
    void UpdateFrameLights(FrameSetup& setup, const RenderObjectFrameParams& params, bool isStatic);
    void DrawFrameInstances(FrameSetup& setup, RenderObjectFrameParams& params, MeshViewEntry* entries,
                            int32_t entryCount, float measure);
    // --- What the per-frame steps read of every object, kept together right after the base
    // parts: a frame visits thousands of objects several times, and each visit should touch
    // few cache lines. The draw set-up fetches the object from its render-object part to the
    // end of this block (PrefetchFrameData, which names its last member, mMaterialInstances)
    // and nothing after it: what is read only when a property, a dirty bit or the
    // configuration changes, or by few objects, lives after the block. The object is aligned
    // to 32 bytes (so are its pool's blocks): the span, from byte 32 to at most byte 576,
    // then takes nine lines wherever the object starts, where an 8-byte aligned object's
    // would take ten for most starts (RenderObject_Mesh.cpp pins the end). ---
    // First what the flag steps (begin, culling queries) read, up to mLightingVersion, then
    // job phase 0's bounds state, up to mpAgent: the light steps fetch only those spans.
    // Set by EnsureMeshInstances when it takes a new quality level (the instances take it at
    // once, so mQualityLevel no longer tells the draw set-up that the level changed); cleared
    // by the draw set-up when it has run its quality-change work.
    bool mbQualityChangePending = false;
    bool mbPreparedToDraw = false;
    bool mbDraw = true;
    bool mbCulling = true;
    bool mbInMainView = true;
    bool mbCameraFacing = false;
    bool mbMotionBlur = false;
    bool mbEnvironmentReflections = false;
    bool mbLightMapFeatures = false;
    bool mbColorWrite = true;
    bool mbZWrite = true;
    bool mbRenderToonOutline = true;
    bool mbOverrideToonOutlineColor = false;
    bool mbReceiveShadowsNew = true;
    bool mbRecieveShadowsDecal = false;
    bool mbDrawLines = true;
    // Build state.
    int32_t mQualityLevel = 5;
    int32_t mLightingVersion = -1;
    int32_t mSkinningFrame = -1;
    int32_t mSkinningFrameVisible = -1;
    // mChangeCount when the record's bounds were last written (RefreshFrameRecord).
    uint32_t mRecordChangeCount = 0;
    // The bounds job submitted this frame or an earlier one; empty when none.
    JobHandleBase mpSkinningJob;
    // The agent shown (set by AttachToAgent).
    Ptr<Agent> mpAgent;
    // The culling sphere (object space, unscaled; the other bounds are below) and the world
    // matrix (the rest of the placement is below).
    Sphere mCullSphere;
    Matrix4 mWorldMatrix;
    int32_t mMotionUpdateFrames = 1;
    // Levels of detail.
    float mLODScale = 1.0f;
    int32_t mLODBias = 0;
    // The largest absolute component of mEffectiveScale (the scales are below).
    float mEffectiveScaleMax = 1.0f;
    int32_t mRenderMaskWrite = eRenderMask_None;
    int32_t mRenderMaskTest = eRenderMask_None;
    int32_t mLightEnvGroup = 0;
    uint32_t mLightEnvGroupSet = 0;
    float mShaderValue = 0.0f;
    // The newest frame whose draws point into mMaterialParameterData (0: none); a replaced or
    // destroyed allocation is retired with it.
    uint32_t mLastDrawnFrame = 0;
    // The newest frame that prepared this object's draws (0: none). The parameter buffers are
    // not stamped each frame: a buffer the object lets go of (replaced, or with the object)
    // is stamped with this frame (or mLastDrawnFrame, when newer: draws made without a
    // preparation) first (StampParameterBuffer), so the sweep frees it only after every frame
    // that may bind it has executed.
    uint32_t mLastPreparedFrame = 0;
    void StampParameterBuffer(K4EffectParameterBuffer* buffer) const;
    // Toon outline and line values (the materials take them every frame).
    float mNPRLineFalloff = 25.0f;
    float mNPRLineBias = 0.0f;
    float mNPRLineFalloffBiasOverride = 0.0f;
    float mNPRLineAlphaFalloff = 25.0f;
    float mNPRLineAlphaBias = 0.0f;
    float mNPRLineAlphaFalloffBiasOverride = 0.0f;
    Color mToonOutlineColor{0.0f, 0.0f, 0.0f, 1.0f};
    Symbol mShadowReceiveLightGroupName;
    // The object constants (type 3), rewritten every frame; made by EnsureMeshInstances.
    Ptr<K4EffectParameterBuffer> mpObjectParameters;
    // The group binding mpObjectParameters that frames link (ObjectFrameParameters), and the
    // buffer it binds.
    KeptParameterSet mKeptObjectParameters;
    // Null while the kept set also binds a reflection texture (see mpKeptReflectionTexture).
    const K4EffectParameterBuffer* mpKeptObjectBuffer = nullptr;
    // The constant sections of all material instances (types 28 and 29 bind ranges of it);
    // replaced by each material layout.
    Ptr<K4EffectParameterBuffer> mpMaterialParameters;
    // The mesh, texture and material instances (texture and material tables shared by all
    // meshes; more below). Mesh instances are held by pointer: the visibility key callbacks are
    // bound to each instance's address. Nearly every object shows one mesh: its pointer is kept
    // inside the object, so the draw set-up reads it from the object's fetched lines.
    using MeshInstance = RenderObject_MeshInstance;
    using TextureInstance = RenderObject_MeshTextureInstance;
    using MaterialInstance = RenderObject_MeshMaterialInstance;
    SmallVector<std::unique_ptr<MeshInstance>, 1> mMeshInstanceList;
    std::vector<TextureInstance> mTextureInstances;
    // Where the records the last draw set-up reached through the object's pointers lie (the first
    // mesh instance, the level it drew, that level's first batch instance, vertex state slots
    // (inside the instance for its first vertex state), vertex state and kept constant block, the
    // first material instance, the instance's mesh handle record, the agent's node; indexes
    // eFramePrefetch*). The next frame fetches them all at once from here rather than chasing the
    // pointers one level at a time, each level waiting for the one before. Hints only, kept as
    // numbers: they are never followed, so a record freed or moved since costs a useless fetch and
    // nothing else (a fetch of an address the processor cannot reach is dropped).
    enum FramePrefetchAddress : int32_t {
        eFramePrefetchInstance,
        eFramePrefetchLOD,
        eFramePrefetchBatch,
        eFramePrefetchMaterial,
        eFramePrefetchVertexState,
        // From here on, one line each.
        eFramePrefetchVertexStateSlot,
        eFramePrefetchKeptConstants,
        eFramePrefetchMeshHandle,
        eFramePrefetchAgentNode,
        eFramePrefetchAddressCount
    };
    uintptr_t mFramePrefetchAddresses[eFramePrefetchAddressCount] = {};
    // The last member of the per-frame block. Room for the pointers of two materials inside
    // the object (one or two for nearly every object).
    SmallVector<std::unique_ptr<MaterialInstance>, 2> mMaterialInstances;
    // A kept object set that also binds a reflection texture: the buffer and the texture it
    // binds. Out of the per-frame block: only objects with a reflection read them.
    const K4EffectParameterBuffer* mpKeptReflectionBuffer = nullptr;
    const K4Texture* mpKeptReflectionTexture = nullptr;

    // --- Queries ---
    bool IsAlpha() const { return mbHasAlpha || mbForceAsAlpha || mbConstantAlpha; }
    // Whether the object's own alpha flag is set (not forced or constant alpha).
    bool HasAlphaFlag() const { return mbHasAlpha; }
    // Constant alpha whose product lies in [0, 1).
    bool IsBlendedConstantAlpha() const;
    bool IsAlphaOrForced() const { return mbConstantAlpha || mbForceAsAlpha; }
    // Whether alpha draws write depth: always when constant alpha, 3D alpha and depth write are
    // on and the constant alpha is exactly 0 or 1 (or not a number); else mbZWrite when forced
    // to alpha, else mbZWriteAlpha.
    bool GetAlphaDepthWrite() const;
    // The eight world corners of mCullBox under scale, node rotation and node translation (in
    // the fixed corner order), their centre, and when sphere is given the culling sphere in
    // world space. The radius factor is the largest absolute scale component, so a mirrored
    // axis never shrinks the sphere. Without a node the node transform is the identity.
    void GetWorldBounds(Vector3& center, Vector3 corners[8], Sphere* sphere);
    // mBoundingSphere moved by the node's world rotation and translation; radius unchanged.
    void GetWorldBoundingSphere(Sphere& out);

    // --- What other code asks of the object: its meshes, materials, light groups, animated
    // values and shadow lights, and its environment tile (RenderObject_MeshQueries.cpp) ---
    using VertexAnimationInstance = RenderObject_MeshVertexAnimationInstance;
    // The mesh of the first mesh instance; empty without instances.
    Handle<D3DMesh> GetFirstMesh() const;
    // The mesh handle of mesh instance index; null when there is no such instance.
    Handle<D3DMesh>* GetMeshHandle(int32_t index);
    // Makes mesh the object's first mesh, as its mesh key does (the empty handle drops it).
    void SetMeshHandle(const Handle<D3DMesh>& mesh) { OnMesh(mesh); }
    // Adds to out the mesh of each instance that is loaded, loading or present at its
    // location (a set holds each once); CollectVisibleMeshes only those of visible instances.
    void CollectMeshes(Set<Handle<D3DMesh>>& out);
    void CollectVisibleMeshes(Set<Handle<D3DMesh>>& out);
    // After the instances are brought up to date: adds the playback controller of each
    // material instance that has one. None has one yet (no material animation plays through a
    // controller), so out gains nothing.
    void CollectControllers(Set<PlaybackController*>& out);
    // After the instances are brought up to date: the material instance count and material
    // instance index (null out of range).
    int32_t GetMaterialCount();
    K4MaterialInstance* GetMaterial(int32_t index);
    // The material instance drawing batch batch of the first level's main batches of the
    // instance that shows mesh; null when no instance shows it, its mesh is not loaded or the
    // batch or its material is out of range.
    K4MaterialInstance* GetMaterialForBatch(const Handle<D3DMesh>& mesh, int32_t batch);
    // The first material instance made for material (the mesh's material resource), or null.
    K4MaterialInstance* FindMaterial(const Handle<PropertySet>& material);
    // out becomes a copy of mLightGroups (material name to light-group name).
    void GetLightGroups(Map<Symbol, Symbol>& out) const { out = mLightGroups; }
    int32_t GetLightEnvGroup() const { return mLightEnvGroup; }
    // Calls visit with context on every animated value the object holds: each legacy texture
    // record's parameter mixers, texture mixer and visibility mixer (those in use), then both
    // values of each vertex-animation instance of each mesh instance (those present).
    using AnimatedValueVisitor = void (*)(AnimationValueInterfaceBase* value, void* context);
    void VisitAnimatedValues(AnimatedValueVisitor visit, void* context);
    // After the instances are brought up to date: whether the object casts shadows for (or
    // receives shadows from) light. A named shadow light group decides alone: the light must be
    // in the group the name found when the instances were built (false when none was found or
    // it has gone since); without a name the object's own light groups answer (IsLitByLight).
    bool CastsShadowFor(const LightInstance* light);
    bool ReceivesShadowFrom(const LightInstance* light);
    // The environment-light shadow casting of a frame, asked while the lights collect their
    // casters (before the draw set-up): false while the object does not draw; otherwise its
    // instances, materials and batch effects are brought up to date for frame, the effects chosen
    // with lightMapFeatures (the flag the draw set-up chooses them with, so that the two never
    // undo each other), and the answer is whether it has mesh instances, takes part in
    // environment-light shadows and some batch draws into shadow maps.
    bool PrepareShadowCasting(GFXFrameContext& frame, bool lightMapFeatures);
    // The world bounds shadow casting works with: the cull box's eight corners and the cull
    // sphere as the culling queries place them (scale, node rotation and translation, and the
    // skeleton's "root" joint before them), the corners in the order (x, y, z) = (min,min,min),
    // (min,min,max), (min,max,max), (min,max,min), (max,min,min), (max,min,max), (max,max,max),
    // (max,max,min); the centre is the sphere's.
    struct ShadowBounds {
        Vector3 mCenter;
        Vector3 mCorners[8];
        Sphere mSphere;
    };
    void GetShadowBounds(ShadowBounds& out);
    // The light groups the object's shadows are cast in: its own group set and the groups of its
    // shadow-casting materials.
    uint32_t GetShadowLightGroups() const { return mLightEnvGroupsUsed; }
    // The stencil value the object's draws mark shadow receivers with: -1 without a
    // shadow-receive group name, that group's light-set mask while the name holds a group, 0
    // while it holds none.
    int32_t GetShadowReceiveStencilValue() const;
    // The agent's node (or the node listened to) was attached or detached: the object moves
    // onto the environment tile of that node, or onto none.
    void NodeParentChanged() override;
    // The node whose environment tile the object takes: the agent's node, else the node
    // listened to; null when neither.
    Node* GetEnvironmentTileNode() const;

    // --- Transform and probe sampling ---
    // Takes the node's new world transform while mMotionUpdateFrames is above 0: the previous
    // matrix keeps the last one, the matrices follow world, dirty bit 0x1 (kind 0), and one
    // motion frame is used up.
    void UpdateTransform(const Transform& world);
    // Where light probes are sampled: the skeleton node named mLightProbeNodeName (offset zero),
    // else the agent's node with mLightProbeOffset at the centre of mBoundingBox in x and z and
    // 80% up its height. Sets mpLightProbeNode when it is not set; the node, or null.
    Node* FindLightProbeNode();
    // The probe data the object is lit by: its environment tile's, placed by the tile's world
    // transform, else the scene's own, at the identity. Null when neither has any.
    const LightProbeData* FindLightProbeData(Transform& placement) const;
    // Samples the light probes at the probe node (mLightProbeOffset on it): the sample is
    // located again when dirty bit 0x80 is set or the point moved by more than
    // LightProbeSampling::kMoveThresholdSquared, then blended; a change marks dirty bit 0x8
    // (kind 2). The blended coefficients are added to each present entry of ambient (count
    // entries). False without probe data or when nothing changed.
    bool SampleProbeLighting(ProbeAmbientBlock* const* ambient = nullptr, int32_t count = 0);
    // The probe lighting of a frame with a light record: the object's ambient block of each
    // light-environment group it uses, the group's ambient with the sampled probes added,
    // written into this frame's constants and left in light.mpProbeAmbient. Nothing without
    // probe data.
    void PrepareProbeAmbient(const LightFrameContext& lightFrame, GFXFrameContext& context, LinearHeap& heap,
                             MeshLightData& light);

    // --- Skinned bounds ---
    // Brings the culling bounds up to date with the skeleton once per frame: fully from the
    // meshes' bone spheres, or (rootOnly, honoured only while mbCulling is set) by moving the
    // box with the skeleton's "root" joint. The parent object and the objects of followed or
    // following skeletons are updated first; their pending jobs become dependencies. asJob
    // submits the computation as a job (stored in mpSkinningJob) when a scheduler exists;
    // otherwise it runs here after waiting for the dependencies. A second call in the same
    // frame only waits for the pending job (synchronous callers) or returns. heap is the
    // frame's heap (unused while the job is a counted scheduler job).
    void UpdateBounds(bool rootOnly, bool asJob, LinearHeap* heap);
    // Poses the skeleton (root only or fully) and moves the culling bounds with it.
    void UpdateSkeletonBounds(bool rootOnly);
    // Builds instance's bone index map for skeleton (nothing when it was built for it already,
    // or when the mesh or the skeleton is not loaded).
    static void MapBonesToSkeleton(RenderObject_MeshInstance& instance, const Handle<Skeleton>& skeleton);
    // One mesh instance's share of a full update: each bone entry with vertices and a mapped
    // joint below matrixCount gives its sphere placed by that joint's matrix; the spheres grow
    // the instance's current bounds and box and sphere. The number of bones counted.
    static int32_t AccumulateBoneBounds(RenderObject_MeshInstance& instance, const Matrix4* matrices,
                                        int32_t matrixCount, BoundingBox& box, Sphere& sphere);
    // The root-only move: both corners of box moved by motion (not re-sorted), the sphere's
    // centre at their midpoint, its radius kept.
    static void MoveCullBounds(BoundingBox& box, Sphere& sphere, const Transform& motion);
    // Waits for mpSkinningJob (kept). The job reads the mesh instances and writes the culling
    // bounds, so the main thread calls this before it changes either.
    void WaitForBoundsJob();

    // --- Vertex-state instances ---
    using MeshVertexStateInstance = RenderObject_MeshVertexStateInstance;
    // The two default vertex states whose streams a copy gains when the mesh lacks vertex stream
    // 20 (the first) or 21 (the second); null (the default) adds nothing.
    static void SetDefaultVertexStates(K4GFXVertexState* first, K4GFXVertexState* second);
    // Builds instance's vertex-state instances, one per vertex state of mesh: a copy of each
    // (with the default streams it lacks and "NORMAL" 1 doubling "NORMAL" 0 without stream 5),
    // the processor ring pairs in slots 4-13 (mesh flag 0x10; outputs made once per instance),
    // the compute ring pairs in slots 0-3 (0x20), else the copy in slot 0. frame is where
    // buffer creation would be queued (buffers are made by the first frame that writes them).
    static void BuildVertexStateInstances(RenderObject_MeshInstance& instance, GFXFrameContext* frame,
                                          const K4MeshData& mesh);
    // For each of count output states: pairs[2i + 1] = base with output i's streams, "TEXCOORD" 6
    // doubling "TEXCOORD" 7; pairs[2i] = the same with "TEXCOORD" 6 reading the buffer and offset
    // that output (i - 1) mod count uses for "TEXCOORD" 7.
    static void MakeVertexStatePairs(MeshVertexStateRef* pairs, const MeshVertexStateRef* outputs,
                                     uint32_t count, K4GFXVertexState* base);
    // The compute ring's two output states over base's position, weight and index sources:
    // each with its own "TEXCOORD" 7 position buffer, and the normal-type outputs made in the
    // first and shared by the second.
    static void CreateComputeSkinningStates(RenderObject_MeshInstance& instance, GFXFrameContext* frame,
                                            MeshVertexStateRef (&states)[2], K4GFXVertexState* base);

    // --- Local transforms (camera-facing parts) ---
    // Floats a local transform's matrix takes: three rows of four (row r holds column r of the
    // row-vector matrix, so a row dotted with (v, 1) gives component r).
    static constexpr int32_t kLocalTransformFloats = 12;
    // The bone matrices of mesh's local transforms for a camera whose world matrix is camera
    // (rows 0-2 its axes), kLocalTransformFloats per entry into rows. A facing entry (type 1, 2
    // or 3: full facing, upright, about the object's rotated up axis) is scaled by the object's
    // scales, turned by its facing matrix and placed at its translation (scaled and turned by
    // the object), all in world space, then brought back into object space (inverse world
    // matrix and inverse effective scale), so the object's world matrix puts it where it
    // faces. A mode the mesh's flags (0x2, 0x4, 0x8) do not enable faces like the identity;
    // any other type uses the entry's transform as it is. Reads mWorldTransform,
    // mInverseWorldMatrix, mObjectScale, mOffsetScale, mAxisScale and mEffectiveScale.
    void ComputeLocalTransformRows(const K4MeshData& mesh, const Matrix4& camera, float* rows) const;
    // Per draw view, the local-transform rows for the view's camera (its own, else the agent's
    // view camera; a view without either gets none) handed to the frame's bone-matrix upload
    // into the view's local-transform parameters.
    void SetupLocalTransforms(const RenderObjectFrameParams& frame, const K4MeshData& mesh,
                              MeshDrawView* views, int32_t viewCount);

    // Recomputes mEffectiveScale, mEffectiveScaleMax and mbScaledUp, then marks bit 0x1 dirty
    // (kind 2).
    void RefreshEffectiveScale();
    // The scale the mesh is drawn at per axis (uniform, per-axis and offset scale), computed from
    // the fields themselves so that it holds before a refresh.
    Vector3 GetMeshScale() const;

    // --- Texture overrides (each marks kTextureOverrideDirty with kind 2) ---
    void SetTextureOverride(const Handle<K4Texture>& texture, const Symbol& name);
    void ClearTextureOverride(const Symbol& name);
    void SetTextureOverrideByIndex(const Handle<K4Texture>& texture, int32_t index);
    void ClearAllTextureOverrides();

    // --- Meshes ---
    Handle<D3DMesh> mhMesh;
    DCArray<Handle<D3DMesh>> mhMeshList;

    // --- Light-environment groups ---
    // The object's light selection of each group 0 to 7 its materials use (quality levels
    // above 1 only), in group order; mLightEnvGroupSlots[g] is the index of group g's, -1 none.
    std::vector<std::unique_ptr<ObjectLightSelection>> mLightEnvGroupInstances;
    int32_t mLightEnvGroupSlots[kMeshLightEnvSelectionGroups] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Bit g for every group 0 to 19 the object or a material names.
    uint32_t mLightEnvGroupMask = 0;

    // The culling weight of the agent's queries (read only where a culling hook takes them).
    float mOcclusionWeight = 1.0f;

    // --- Bounds (object space, unscaled) ---
    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    BoundingBox mCullBox;
    BoundingBox mPreviousCullBox;
    uint32_t mMaterialFlags = 0;
    uint32_t mPassMask = 0;

    // --- Render state ---
    CameraFacingTypes mCamFacingType;
    bool mbZTest = true;
    bool mbZWriteAlpha = false;
    bool mbZ3DAlpha = false;
    ZTestFunction mZFunc;
    bool mbForceAsAlpha = false;
    bool mbHasGlow = false;
    bool mbHasAlpha = false;

    // --- Scale ---
    float mObjectScale = 1.0f;
    Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
    Vector3 mEffectiveScale{1.0f, 1.0f, 1.0f};
    bool mbScaledUp = false;

    Color mConstantEmission{0.0f, 0.0f, 0.0f, 1.0f};
    float mLegacyShaderParam = 0.0f;
    bool mbResetLightGroups = false;
    float mShaderValuePrevious = 0.0f;
    Color mObjectColor{0.0f, 0.0f, 0.0f, 1.0f};
    // mObjectColor's red, green and blue in linear space (gamma 2.2), and the three values it
    // was worked out from, bit for bit: MakeObjectParameters works it out again only when the
    // colour differs from them, however the colour was set.
    mutable Vector3 mLinearObjectColor{0.0f, 0.0f, 0.0f};
    mutable Vector3 mLinearObjectColorSource{0.0f, 0.0f, 0.0f};
    bool mbShadowUsesLowestLOD = false;
    bool mbAlphaListSwitch = false;

    // --- Legacy lighting and probes ---
    Map<Symbol, Symbol> mLightGroups;
    Symbol mShadowCastLightGroupName;
    // The scene's groups of the two shadow group names, looked up (never made) when the light
    // group instances are built; the object is in the group's shadow-caster (or -receiver) list
    // while the pointer holds it. Null when the name is empty, had no group then, or the group
    // has gone since.
    WeakPtr<LightGroup> mpShadowCastLightGroup;
    WeakPtr<LightGroup> mpShadowReceiveLightGroup;
    Symbol mLightProbeNodeName;
    Vector3 mLightProbeOffset;
    Vector3 mLightProbeSamplePos;
    float mSceneLightScale = 0.0f;
    float mEnvironmentReflectionScale = 0.0f;
    bool mbUseLightProbes = false;
    Symbol mEnlightenSystemName;
    uint32_t mLightEnvGroupsUsed = 0;

    // --- Shadows ---
    bool mbEnvLightShadows = true;
    bool mbCastShadows = false;
    bool mbRecieveShadowsDoublesided = false;
    float mRecShadowsIntensity = 1.0f;

    // --- Fog ---
    bool mbFogOverride = false;
    bool mbFogEnabled = false;
    Color mFogColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mFogNear = 10.0f;
    float mFogFar = 100.0f;
    bool mbFXColorActive = false;

    // --- Toon outline and lines ---
    bool mSSLineEnable = false;
    bool mbLineOptionA = false;
    bool mbLineOptionB = false;
    bool mbLineOptionC = false;
    float mShaderParam0 = 0.0f;
    float mShaderParam1 = 0.0f;
    float mShaderParam2 = 0.0f;
    bool mbShaderSwitch0 = false;
    bool mbShaderSwitch1 = false;

    // --- Constant alpha (negative mAlphaStreamValue: off) ---
    float mAlphaStreamValue = -1.0f;
    float mAlphaMultiply = 1.0f;
    bool mbConstantAlpha = false;

    // --- Placement ---
    Transform mWorldTransform;
    Matrix4 mInverseWorldMatrix;
    Matrix4 mPreviousWorldMatrix;

    // --- Debug drawing and text fitting ---
    int32_t mDebugRender = eMeshRender_Solid;
    bool mbDebugRenderBoneBounds = false;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBitangents = false;
    bool mbShowBounds = false;
    Vector3 mOffsetPosition;
    Vector3 mOffsetScale{1.0f, 1.0f, 1.0f};

    // --- Texture overrides ---
    Map<Symbol, Handle<K4Texture>> mTextureOverrides;
    Map<int32_t, Handle<K4Texture>> mTextureOverridesByIndex;
    Set<Symbol> mClearedTextureOverrides;

    // --- Mesh, texture and material instances (the lists are in the per-frame block) ---
    // Rebuilds the texture table from the loaded meshes of mMeshInstanceList: one entry per
    // texture type and resource; marks bit 0x4 dirty (kind 2).
    void BuildTextureInstances();
    // Unregisters every texture instance from the texture it observes, then empties the table.
    void ClearTextureInstances();
    TextureInstance& AppendTextureInstance();
    // Removes instance's texture-changed delegate from a texture's ring; true when one was
    // there.
    static bool UnregisterTextureCallback(Callbacks& callbacks, TextureInstance* instance);
    // Rebuilds the material table: one instance per material resource of the loaded meshes, set
    // up with the material update parameters. The per-object material keys live in the attached
    // agent's property set (none while the object has no agent).
    void BuildMaterialInstances();
    int32_t FindOrAddMaterialInstance(const Handle<PropertySet>& agentProperties,
                                      const K4MeshMaterial& material);
    void ClearMaterialInstances();
    // Releases material instance index; the last index destroys them all. True when index + 1
    // reaches the instance count.
    bool ReleaseMaterialInstanceStep(int32_t index);
    // mLightEnvGroupsUsed from mLightEnvGroupSet and the shadow-casting materials' groups.
    void ComputeLightEnvGroupsUsed();
    // The property sets the bound materials depend on (their runtime-property sets, with those
    // of nested materials) become parents of sceneProperties, after its existing parents;
    // sets no longer collected stop being parents. mMaterialPropertyParents holds the sets
    // added. Nothing without a loaded scene-properties set.
    void UpdateMaterialPropertyParents(const Handle<PropertySet>& sceneProperties);
    // Makes mMaterialPropertyParents equal to collected: sets no longer collected stop being
    // parents of sceneProperties, new ones become parents after its existing ones.
    void SetMaterialPropertyParents(const Handle<PropertySet>& sceneProperties,
                                    const Set<Handle<PropertySet>>& collected);
    // Removes every set of mMaterialPropertyParents from the agent's scene-properties parents
    // and empties it; true when there was one.
    bool DropMaterialPropertyParents();
    // The per-frame material update: with dropParents (the quality level changed) the
    // property-set parents are dropped, which counts as a change; every material instance
    // checks its binding against the update parameters, a new binding counting as a change. On
    // a change the parents are collected again, the materials receive their keys' values and,
    // with a lighting version above 0, the light-environment group instances are rebuilt.
    // Clears dirty bit 0x100. frame is where parameter uploads would go. True on a change.
    bool UpdateMaterialInstances(GFXFrameContext* frame, bool dropParents);
    // The outline and line values the material instances take each frame.
    K4MaterialDrawInputs MakeMaterialDrawInputs() const;
    // Hands every material instance this frame's values: the outline colour and line values,
    // mShaderValue (bit for bit) and the dirty mask; frame (may be null) receives the uploads.
    void UpdateMaterialFrameValues(GFXFrameContext* frame);
    // Tells every material whether the constant alpha blends, then marks 0x11 dirty (kind 2).
    void UpdateMaterialFade();
    // Places every material instance's parameter group, constant sections and value section in
    // mMaterialParameterData, makes a new mpMaterialParameters for the constant sections
    // (types 28 and 29 bound at their 64-word aligned offsets), makes the material property
    // sets the parents of sceneProperties, works out the mesh instances' render flags,
    // mMaterialFlags, the levels' line-vertex descriptions and scene counts 0 and 2. The
    // material instances are added to owners (when given).
    void LayOutMaterialParameters(GFXFrameContext* frame, const Handle<PropertySet>& sceneProperties,
                                  Set<const void*>* owners);
    // The global camera-input switch the occlusion step reads: on exactly when on is set and
    // the camera-input preference gate is open.
    static void SetCameraInputSwitch(bool on);
    static bool GetCameraInputSwitch();
    Set<Handle<PropertySet>> mMaterialPropertyParents;
    // The material update parameters as a set-up request.
    K4MaterialSetupRequest MakeMaterialSetupRequest() const;
    bool HasMaterialOverride(K4MaterialInstance* instance, const Handle<PropertySet>& material) override;
    void InvalidateLighting() override;
    void NotifyMaterialInstances(int32_t value) override;

    // --- Mesh instances and batches ---
    using MeshLODInstance = RenderObject_MeshLODInstance;
    using TriangleSetInstance = RenderObject_MeshTriangleSetInstance;
    // Brings the instances up to date with the meshes (rebuilt when the quality level or the
    // lighting version changed, or the present meshes differ from the instances); false when
    // some mesh handle's resource failed to load. A new quality level sets
    // mbQualityChangePending. Makes mpObjectParameters when missing; a
    // rebuild lays out the material parameters, writes the batch records, runs the texture
    // override and light-map key callbacks, adds the object and its instances to owners (a
    // local set when null) and, unless skipKeyCallbacks, lets the agent's property set call
    // their key callbacks; then every material instance gets its per-frame values. frame (may
    // be null) is where parameter data and effect preloads go. The instances listen to the
    // attached agent's property set and parent the meshes' property sets to its
    // scene-properties set (neither while the object has no agent).
    bool EnsureMeshInstances(GFXFrameContext* frame, bool skipKeyCallbacks,
                             Set<const void*>* owners = nullptr);
    // EnsureMeshInstances past its check that nothing changed (every frame asks, nearly
    // always of instances already up to date).
    bool RefreshMeshInstances(GFXFrameContext* frame, bool skipKeyCallbacks, Set<const void*>* owners);
    // The same without a frame context or an owner set.
    bool EnsureMeshInstances(bool skipKeyCallbacks) { return EnsureMeshInstances(nullptr, skipKeyCallbacks); }
    // EnsureMeshInstances when the object is attached to an agent (after a mesh key changed).
    void RebuildAttachedInstances();
    // The attached agent's property set and scene-properties set; empty without an agent.
    Handle<PropertySet> AgentPropertiesHandle() const;
    Handle<PropertySet> ScenePropertiesHandle() const;
    void AddMeshInstance(const Handle<D3DMesh>& mesh, std::vector<D3DMesh*>& present,
                         const Handle<PropertySet>& agentProperties,
                         const Handle<PropertySet>& sceneProperties);
    void SetUpMeshInstance(MeshInstance& instance, const Handle<PropertySet>& agentProperties,
                           const Handle<PropertySet>& sceneProperties);
    // One storage block for the level's parameter group and its batch instances' groups (the
    // level's first, then list 0's and list 1's batches), each laid out for its types.
    static void LayOutLevelParameters(MeshLODInstance& level);
    void ReleaseMeshInstance(MeshInstance& instance);
    // A mesh in use is being destroyed: its instances are released, the material table
    // cleared and everything marked dirty.
    void OnMeshDestroyed(D3DMesh& mesh);
    // The union of the initialised instances' bounds becomes the object's and the culling
    // bounds; the deformable flag follows the instances; everything is marked dirty.
    void BuildBatchBounds();
    // Writes the batch records (index in its list, start index, primitives, adjacency start,
    // base index; one 64-word aligned record per batch instance, in the order instance, level,
    // list 0 then list 1, batch) into a new mpBatchParameters and binds each batch instance's
    // type 23 to its record; then the bounds as BuildBatchBounds. frame (may be null) receives
    // the records as this frame's data of the buffer; without one they are written into the
    // buffer's CPU copy.
    void BuildBatchParameters(GFXFrameContext* frame);
    // Chooses every batch instance's effect of each pass kind for effect quality quality and
    // sets its feature key, the mesh instances' and the object's pass masks; lightMapFeatures
    // adds the light-map texture feature to the levels that have a light map. Clears dirty bit
    // 0x20 and keeps lightMapFeatures in mbLightMapFeatures. The shadow-casting groups
    // (mLightEnvGroupsUsed) are worked out again first.
    void SelectBatchEffects(int32_t quality, bool lightMapFeatures);
    // One batch instance's effects: all null, then for each pass entry of the material's
    // compiled variant with a pass kind below 12 and the blend class of the material's blend
    // mode (the shadow map only for a shadow-casting material, no effect type the running
    // platform excludes) the cache's effect for the batch's feature key; the kinds found are
    // ORed into passMask. No material variant: no effects.
    static void ChooseBatchEffects(K4EffectCache* cache, TriangleSetInstance& batchInstance,
                                   const K4MeshBatch& batch, const K4MeshData& data,
                                   const MeshLODInstance& level, const MaterialInstance* material,
                                   int32_t quality, bool lightMapFeatures, uint32_t& passMask);
    // ORs mRenderDirty into every level and batch instance.
    void MergeDirtyFlags();
    MeshInstance* FindMeshInstance(const Symbol& meshName);
    // Effect quality of a quality level: 0, 1, 2 and 4 keep their number, every other gives 3.
    static int32_t EffectQualityOf(int32_t qualityLevel);

    // Asks the effect cache to prepare the programs each loaded mesh lists for the effect
    // quality of the current level (its first preload record of that quality; the dynamic
    // features of priority 0 or less); the frame waits for the creations still running.
    void PreloadMeshEffects(GFXFrameContext* frame);

    // --- Batch submission ---
    // What every batch of one list of a drawn level shares: made once per list, so that a batch's
    // call hands over one record rather than a dozen arguments. Every pointer but mpMesh and mpViews
    // is set; mpMesh is the instance's loaded mesh, looked up (and marked used) by the caller.
    struct BatchListDraw {
        const RenderObjectFrameParams* mpFrame = nullptr;
        D3DMesh* mpMesh = nullptr;
        K4GFXVertexState* mpVertexState = nullptr;
        MeshInstance* mpMeshInstance = nullptr;
        MeshLODInstance* mpLODInstance = nullptr;
        const EffectParameterSet* mpLODParameters = nullptr;
        const MeshLightData* mpLightData = nullptr;
        MeshDrawView* mpViews = nullptr;
        int32_t mViewCount = 0;
        int32_t mListIndex = 0;
        uint32_t mPassMask = 0;
        int32_t mSkinningMode = 0;
    };
    // Records one batch of a level into the passes of every draw view that can see it: drops
    // views whose passes or light-environment groups miss the batch and (unless the mesh skips
    // per-batch culling) views whose object-space planes leave its scaled sphere outside;
    // refreshes the batch's cached texture bindings and render state when their dirty bits say
    // so; then adds per view the draws of the batch's passes (depth pre-pass, G-buffer, stencil
    // marks, main, shadow, linear depth, glow, outline), each with its render-state changes,
    // program and sort key; in a view with line data for the batch (DrawMeshLineInstance), the
    // dispatch generating its lines and the indirect draws of those lines. A batch whose material is
    // unmapped, not laid out or not ready adds nothing; a missing effect drops the draws that need it.
    // list.mListIndex 1 names the shadow batches; the order is the batch index + 2; skinning mode 2
    // adds each view's local transforms. Where the object is seen through another camera than the
    // view's (the agent's view camera in a view without one), every draw of the view gets a camera
    // block of that camera for its pass, so it projects as the agent sees it.
    void SubmitMeshBatch(const BatchListDraw& list, int32_t batchIndex, const K4MeshBatch& batch,
                         TriangleSetInstance& batchInstance);
    // SubmitMeshBatch's phases, on the stack of one call (RenderObject_MeshSubmit.cpp).
    struct BatchSubmission;
    // Works out batchInstance's render state, draw flags and draw settings from the object's
    // settings and material's blend mode and state (outline: the batch draws a toon outline),
    // and clears its render-state dirty bit.
    void RefreshBatchDrawSettings(TriangleSetInstance& batchInstance, const MaterialInstance& material,
                                  const K4MeshBatch& batch, bool outline) const;

    // --- Drawing a mesh instance and its level of detail ---
    // Draws mesh instance instanceIndex in every view entry that shows it: chooses the level for
    // lodMeasure, the skinning mode and ring slot, the vertex state, drops the entries whose
    // visibility results hide the instance, starts the instance's lines and draws the level
    // with every pass type. mainCamera and skeleton may be null. Nothing for a hidden instance,
    // a mesh not loaded or without levels, or a level that draws nothing.
    void DrawMeshInstance(const RenderObjectFrameParams& frame, Camera* mainCamera, int32_t instanceIndex,
                          const MeshLightData& lightData, const MeshViewEntry* entries, int32_t entryCount,
                          SkeletonInstance* skeleton, float lodMeasure);
    // The instance's generated lines of this frame, for the draw views of kind 0, 5 or 6 within
    // the line reach (MeshLineInstances::Reach, the object's bounding radius allowed for) that
    // has the lines pass: a draw-argument buffer of five words per main batch, per main batch
    // that generates lines the dynamic vertex buffer the lines are generated into (GPU-written,
    // the level's line-vertex layout) with its line-generation parameters, and the dispatch
    // that clears the argument buffer first. A view without the lines pass takes no buffers. A
    // batch whose line vertex count does not fit 32 bits gets no lines; a view gets no line
    // data when the clearing dispatch cannot be recorded or its program is not made yet. Sets
    // mbLinesGenerated when a view got lines. Nothing without a position source and a texture-coordinate or
    // colour stream. Returns the reach.
    float DrawMeshLineInstance(const RenderObjectFrameParams& frame, Camera* mainCamera,
                               MeshInstance& meshInstance, int32_t viewCount, SkeletonInstance* skeleton,
                               K4GFXVertexState* vertexState, MeshDrawView* views,
                               MeshLODInstance& lodInstance, const K4MeshLOD& lod);
    // DrawMeshLineInstance's phases, on the stack of one call (MeshLineInstances.cpp).
    struct LineInstanceFrame;
    // The object's shared parameters of a frame: one group binding the object constants
    // (mpObjectParameters), kept across frames and remade (the old one retired) when the buffer
    // changes; made on heap when it cannot be kept. Empty without the buffer. The answer lives
    // until the kept set is remade or the frame's heap is reset. Inline: every object asks every
    // frame, and steady frames answer the kept set.
    const EffectParameterSet& ObjectFrameParameters(LinearHeap& heap, uint32_t frame, K4Texture* reflection) {
        const K4EffectParameterBuffer* buffer = mpObjectParameters.Get();
        if (reflection == nullptr && buffer != nullptr && buffer == mpKeptObjectBuffer &&
            mKeptObjectParameters.IsBuilt()) {
            mKeptObjectParameters.MarkRecorded(frame);
            return mKeptObjectParameters.Get();
        }
        return RebuildObjectFrameParameters(heap, frame, reflection);
    }
    // ObjectFrameParameters when the kept set does not bind the current buffer and reflection
    // texture.
    const EffectParameterSet& RebuildObjectFrameParameters(LinearHeap& heap, uint32_t frame,
                                                           K4Texture* reflection);
    // The skinning work, the level's constants, the shadow batches' cull data and every batch
    // of lod for the passes of passMask (list 0 without the shadow map, list 1 only it). The
    // instance's ring counter is already reduced for skinningMode's ring. Defined inline beside
    // its one caller, DrawMeshInstance: callable from that file only.
    void DrawMeshLODInstance(const RenderObjectFrameParams& frame, uint32_t passMask,
                             K4GFXVertexState* vertexState, D3DMesh& loadedMesh, const K4MeshLOD& lod,
                             MeshInstance& meshInstance, MeshLODInstance& lodInstance, MeshDrawView* views,
                             int32_t viewCount, SkeletonInstance* skeleton, const MeshLightData& lightData,
                             int32_t skinningMode);
    // Skinning on the GPU: mode 2 hands the level's 3x4 bone matrices to the frame's bone-matrix
    // upload with parameters; mode 3 fills the instance's bone buffer and adds the compute
    // dispatch that writes the ring slot's skinned streams, reading parameters (the level's)
    // and a group of its own binding the object's constants (mpObjectParameters).
    void SetupGPUSkinning(const RenderObjectFrameParams& frame, const K4MeshLOD& lod,
                          MeshInstance& meshInstance, MeshLODInstance& lodInstance,
                          SkeletonInstance* skeleton, EffectParameterSet& parameters, int32_t skinningMode);

    // --- Light groups (lighting version 0) and light-environment groups (other versions) ---
    using LightGroupInstance = RenderObject_MeshLightGroupInstance;
    // One entry per light group the materials use: a material's light group key mapped through
    // mLightGroups, else "default" (with KeepDefaultLightGroup) or the most used mapped group
    // (entered into mLightGroups); the main batches take their material's entry. Each entry's
    // group is the scene's of that name, made when missing, and lists the object as lit by it;
    // the two shadow group names find the scene's groups of those names (none are made), which
    // list the object as a shadow caster or receiver.
    void BuildLightGroupInstances();
    // The object leaves the lists of its shadow-receive group, its shadow-cast group and its
    // entries' groups (those still there), in that order; the entries are dropped.
    void ReleaseLightGroupInstances();
    void RefreshLightGroupBounds();
    // Without the scene's light manager nothing. Otherwise mLightEnvGroupMask from the object's
    // and the materials' groups, the materials' light blocks unbound, and at quality levels
    // above 1 one light selection per group 0 to 7 in use, attached to the manager, whose
    // block the materials of that group bind.
    void BuildLightEnvGroupInstances();
    // Detaches and drops the selections; every slot becomes -1.
    void ReleaseLightEnvGroupInstances();
    // Each selection chooses its lights in the frame's light record and, when its choice
    // changed, writes its block for this frame.
    void UpdateLightEnvGroupInstances(const LightFrameContext& record, GFXFrameContext* context,
                                      const Vector3& centre, bool lightmapped);
    // Whether the group of some light group entry holds light.
    bool IsLitByLight(const LightInstance* light) const;
    // Each light group instance's older-model lights of this frame: the selection from the
    // scene's group of its name and the "BufferLights" block written from it (cleared when the
    // group has no light that is on), bound in a kept set; for a group with batches that carry
    // a light texture, the lightmapped block beside it. The block is selected and written
    // again only when a light of the group changed, objectMatrix (which places the object's
    // points in the world) moved, or marked (the object's lighting or light-group bounds changed).
    void UpdateOlderModelLights(const RenderObjectFrameParams& params, const Matrix4& objectMatrix,
                                bool marked);
    // The object's own scene constants ("BufferScene", count words) for a frame in which its
    // fog overrides the scene's or it turns the scene's colour effect off: words hold the
    // scene's block on entry. With fog: the fog colour (linear under a lighting version), the
    // fog start and 1 / max(far - start, 1e-6) of the object's fog, colour and distances 0
    // while its fog is off. With clearColorEffect: no colour-plane colour.
    void WriteOwnSceneConstants(uint32_t* words, int32_t count, bool fog, bool clearColorEffect) const;
    // What this object's draws add to its older-model light blocks, with the scene's settings:
    // objectMatrix; as the ambient, the object's emission colour times its emission intensity,
    // plus the scene's "Ambient Color" (colours linear under a lighting version); with light
    // probes on and a sample taken, the sample's four coefficients at the scene's "LightEnv
    // Intensity" times the object's scene light scale, with the scene's "LightEnv Saturation"
    // and "LightEnv Tint". The lightmapped block (batches with a light texture) takes the
    // emission alone and no probe, and counts only lights marked dynamic on light maps.
    void FillOlderModelDrawLighting(const SceneRenderSettings& scene, const Matrix4& objectMatrix,
                                    bool lightmapped, LightGroupConstants::DrawLighting& out) const;
    // Every light group's buffer waits for the frames that drew with it before it goes.
    void StampLightGroupBuffers() const;

    std::vector<LightGroupInstance> mLightGroupInstances;

    // --- Parameter buffers (those frames read are in the per-frame block) ---
    // One allocation for the material instances' parameter groups, replaced by each material
    // layout (the instances keep their own copies of the constant sections and values).
    BinaryBuffer mMaterialParameterData;
    // The batch records (type 23) of all batch instances; replaced by BuildBatchParameters.
    // Frames read the records through the batches' groups, never through this pointer.
    Ptr<K4EffectParameterBuffer> mpBatchParameters;

    // --- Agent properties (set by the key callbacks) ---
    MeshSceneEnlightenData mEnlightenData;

    // --- Baked lighting and legacy texture animation ---
    // One animated texture of older resources: the animated values addressing the texture by
    // name, blended by one mixer per texture-transform parameter and one each for the texture
    // and its visibility (null until a value uses them), and the values written last. Records
    // live until the object goes; their mixers keep a controller's entries until it ends.
    struct LegacyTextureAnimatedValues {
        static constexpr int32_t kParameterCount = 13;
        Symbol mName;
        Symbol mKeyBase;
        std::unique_ptr<AnimationMixerBase> mpParameterMixers[kParameterCount];
        std::unique_ptr<AnimationMixerBase> mpTextureMixer;
        std::unique_ptr<AnimationMixerBase> mpVisibilityMixer;
        // "Scale U" and "Scale V" start at 1, every other parameter at 0.
        float mParameterValues[kParameterCount] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f,
                                                   0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        bool mbVisible = true;
    };
    // The light quality of a quality level: 0 and 1 keep their number, 4 gives 3, any other 2.
    static int32_t LightmapQualityOf(int32_t qualityLevel);
    // The light-map key's callback: every level loses its light map, then each entry of the
    // current light quality gives one to its mesh's level (the later of two entries for one
    // level wins); an entry for a mesh not shown or a level that does not exist is ignored.
    // Nothing before the instances are built (the callback runs again after each build).
    void ApplyLightmapData(const MeshSceneLightmapData& data);
    // The light-map key's callback on this object (it checks the value's type).
    std::unique_ptr<FunctionBase> MakeLightmapDataCallback();
    void GetEnlightenData(MeshSceneEnlightenData& out) const { out = mEnlightenData; }
    // For the named mesh's material map: the light-environment group of each entry (-1 for a
    // material in no group), each group's bit set in mask. Nothing when the mesh has no
    // instance.
    void GetBatchLightEnvGroups(const Symbol& meshName, uint32_t& mask, DCArray<int32_t>& groups);
    // Takes an animated value of kinds 16 to 31 played under controller: false (and nothing
    // kept) for a value without a name, one no material texture is named by, a kind without a
    // mixer slot, or a value whose type the slot cannot blend (parameters are floats, the
    // texture a String, the visibility a bool).
    bool AddLegacyTextureAnimation(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>& value);
    // Other render values (kinds 64 to 96) are declined: false, value cleared.
    bool AddOtherAnimatedValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>& value);
    // controller ended: its entries leave every mixer of the records.
    void RemoveLegacyTextureController(PlaybackController* controller);
    // Once per frame after the controllers advanced: writes each record's parameters, texture and
    // visibility into the agent's runtime property set.
    void ApplyLegacyTextureAnimation();

    std::vector<LegacyTextureAnimatedValues> mLegacyTextureAnimatedValues;

    // --- Probe sampling: the node light probes are sampled at, once found, and the object's
    // sample (made at its first sampling, kept for the object's life) ---
    Ptr<Node> mpLightProbeNode;
    std::unique_ptr<LightProbeSample> mpLightProbeSample;

private:
    // Registers the key callbacks of the agent's properties for lightingVersion's key set.
    void RegisterPropertyCallbacks(PropertySet& props, int32_t lightingVersion);

    // Key callbacks, one per followed key.
    void OnMesh(const Handle<D3DMesh>& mesh);
    void OnMeshList(const DCArray<Handle<D3DMesh>>& meshes);
    void OnCameraFacing(bool on) { mbCameraFacing = on; }
    void OnCameraFacingType(const CameraFacingTypes& type) { mCamFacingType = type; }
    void OnGlobalScale(float scale);
    void OnAxisScale(const Vector3& scale);
    void OnDepthTest(bool on);
    void OnDepthWrite(bool on);
    void OnDepthWriteAlpha(bool on);
    void On3DAlpha(bool on);
    void OnTextureOverrides(const Map<String, String>& overrides);
    void OnConstantAlpha(float alpha);
    void OnAlphaFactor(float factor);
    void OnColorWrite(bool on);
    void OnForceAsAlpha(bool on);
    void OnDepthTestFunction(const ZTestFunction& function);
    void OnCull(bool on) { mbCulling = on; }
    void OnMotionBlur(bool on) { mbMotionBlur = on; }
    void OnToonOutline(bool on);
    void OnToonOutlineColor(const Color& color) { mToonOutlineColor = color; }
    void OnToonOutlineColorOn(bool on) { mbOverrideToonOutlineColor = on; }
    void OnLineFalloff(float value) { mNPRLineFalloff = value; }
    void OnLineAlphaFalloff(float value) { mNPRLineAlphaFalloff = value; }
    void OnLineBias(float value) { mNPRLineBias = value; }
    void OnLineAlphaBias(float value) { mNPRLineAlphaBias = value; }
    void OnLineFalloffOverride(float value) { mNPRLineFalloffBiasOverride = value; }
    void OnLineAlphaFalloffOverride(float value) { mNPRLineAlphaFalloffBiasOverride = value; }
    void OnScreenSpaceLines(bool on);
    void OnFXColor(bool on) { mbFXColorActive = on; }
    void OnEmissionColor(const Color& color);
    void OnEmissionIntensity(float intensity);
    void OnLineOptionA(bool on);
    void OnLineOptionB(bool on);
    void OnLineOptionC(bool on);
    void OnStaticMesh(bool on);
    void OnCategoryFlag400000(bool on) { SetRenderCategoryFlags(0x400000, on); }
    void OnCategoryFlag800000(bool on) { SetRenderCategoryFlags(0x800000, on); }
    void OnStencilWrite(const EnumRenderMaskWrite& mark);
    void OnStencilTest(const EnumRenderMaskTest& mark);
    void OnLightGroupReset(bool on);
    void OnShaderParam0(float value);
    void OnShaderParam1(float value);
    void OnShaderParam2(float value);
    void OnShaderSwitch0(bool on);
    void OnShaderSwitch1(bool on);
    void OnLightProbes(bool on);
    void OnEnvironmentReflections(bool on);
    void OnLightProbeNode(const Symbol& name);
    void OnSceneLightScale(float scale);
    void OnReflectionScale(float scale);
    void OnDepthRange(bool on);
    void OnLODScale(float scale) { mLODScale = scale; }
    void OnLODBias(int32_t bias) { mLODBias = bias; }
    void OnMaterialValue(float value);
    void OnObjectColor(const Color& color);
    void OnDrawLines(bool on);
    // A change of the culling bounds' weight (the record holds it).
    void OnOcclusion(float weight) {
        mOcclusionWeight = weight > 0.0f ? weight : 0.0f;
        NoteChange(1);
    }
    void OnShadowLowestLOD(bool on);
    void OnAlphaList(bool on);
    void OnViewCameraAgent(const String& name);
    void OnFogOverride(bool on);
    void OnFogEnabled(bool on);
    void OnFogColor(const Color& color);
    void OnFogNear(float value);
    void OnFogFar(float value);
    // Legacy lighting.
    void OnLegacyShading(float value);
    void OnLightGroups(const Map<Symbol, Symbol>& groups);
    void OnShadowCastGroup(const Symbol& name);
    void OnShadowReceiveGroup(const Symbol& name);
    void OnCastShadow(bool on) { mbCastShadows = on; }
    void OnReceiveShadows(bool on);
    void OnReceiveShadowIntensity(float value);
    void OnDecalShadows(bool on);
    void OnDoubleSidedShadows(bool on);
    // Light environments.
    void OnLightEnvGroup(const EnumK4LightEnvGroup& group);
    void OnLightEnvGroupSet(const FlagsK4LightEnvGroupSet& groups);
    void OnEnvLightShadows(bool on) { mbEnvLightShadows = on; }
    void OnEnlightenData(const MeshSceneEnlightenData& data);
    void OnEnlightenSystem(const Symbol& name);

    // The world transform of the node listened to, or the identity.
    Transform GetNodeWorldTransform();
};

ENGINE_TYPE_NAME(RenderObject_Mesh);
