// ParticleBucket: the render object that holds and draws the particles of every emitter that
// shares one look (one ParticleBucketDesc). Emitters never draw themselves: each asks the
// scene's particle manager for a bucket matching its description, registers as a user of it,
// reserves room and pushes its new particles into it. The manager owns its buckets and deletes
// one once no emitter uses it and it has been empty for more than five seconds.
//
// ParticleBucket is the base of the per-format classes ParticleBucketImpl<N> (one per particle
// vertex format, chosen by Create from the description and the renderer's lighting version);
// it keeps the copied description, the counters the manager and emitters read, the vertex
// declaration the format fills in and the draw set-up shared by all formats.
//
// Invariants: a bucket is in its scene's render-object list from construction to destruction
// (category eCategory_Particles; its render layer is the description's mRenderLayer) and in
// its manager's bucket list from Create until the
// manager deletes it; mhMaterial holds a lock while set.
//
// Threads: main thread (Create, the manager's sweep, PrepareFrame, FinishFrame); a frame's
// simulation job steps the particles and submits the vertex jobs, which write only their own
// views' vertex memory and drawn counts (and mDrawnCount, all the same value).
#pragma once

#include "Core/Job/Job.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/RandomXorShift.h"
#include "Core/Memory/BinaryBuffer.h"
#include "GameEngine/Particles/Buckets/ParticleBucketDesc.h"
#include "GameEngine/Particles/Buckets/ParticleSpawnRecord.h"
#include "GameEngine/Particles/Kernels/ParticleVertexJob.h"
#include "GameEngine/Particles/ParticleList.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderDraw.h"

#include <cstdint>
#include <memory>

struct K4EffectCacheEffect;
class K4EffectParameterBuffer;
class K4MaterialInstance;
class ParticleSprite;
class ParticleManager;
class ParticleAffectorGroup;
class LightGroupInstance;
class ObjectLightSelection;
class RenderJobCounter;
class RenderSceneView;
class GFXFrameContext;
struct Frustum;
struct LightFrameContext;

class ParticleBucket : public RenderObjectInterface, public ParticleMemberLink<ParticleBucket> {
public:
    // Draw categories.
    enum DrawCategory : int32_t {
        eDrawCategory_Opaque = 6,
        eDrawCategory_Blended = 10,
        eDrawCategory_BlendedSeparateAlpha = 14,
    };
    // Blend classes of a blend mode.
    enum BlendClass : int32_t {
        eBlendClass_Opaque = 0,
        eBlendClass_Additive = 2,
        eBlendClass_Alpha = 3,
    };
    // Primitive kinds of a finished draw.
    enum PrimitiveKind : int32_t {
        ePrimitive_TriangleList = 4,
        ePrimitive_TriangleStrip = 5,
        ePrimitive_Points = 7,
    };
    // What one draw of n particles asks of the device (kind 0: nothing to draw).
    struct DrawCounts {
        int32_t mKind = 0;
        int64_t mPrimitiveCount = 0;
        int64_t mInstanceCount = 0;
        // Index range, inclusive; -1 when the draw is not indexed.
        int64_t mIndexEnd = -1;
    };
    // Draw-flag bits (the programs' dynamic features): of mDrawFlags1, 0 the older model's rim
    // light and 3 the lit programs of a bucket without a material; the key light and its forward
    // shadows, which only materials shade; the material's linear depth fetch.
    static constexpr uint32_t kDrawFlagRimLight = 0x1;
    static constexpr uint32_t kDrawFlagLit = 0x8;
    static constexpr uint32_t kDrawFlagsKeyLight = 0x60;
    static constexpr uint32_t kDrawFlagLinearDepthFetch = 1u << 22;
    // Bits of the render object's dirty mask the bucket reads: its lighting, its programs and its
    // material.
    static constexpr uint32_t kDirtyLighting = 0x8;
    static constexpr uint32_t kDirtyEffects = 0x20;
    static constexpr uint32_t kDirtyMaterial = 0x100;

    static constexpr float kIdleSecondsBeforeDelete = 5.0f;
    static constexpr int32_t kMaxVertexAttributes = 12;

    // Makes the bucket for desc in manager's scene: picks the format and the draw set-up.
    // The caller links it into its bucket list.
    static ParticleBucket* Create(const ParticleBucketDesc& desc, ParticleManager* manager);

    ~ParticleBucket() override;

    bool IsUnused() const { return mUserCount == 0 && mIdleTime > kIdleSecondsBeforeDelete; }
    void AddUser() { ++mUserCount; }
    void RemoveUser() { --mUserCount; }
    void AddParticleRequest(int32_t delta) { mRequestedCount += delta; }
    int32_t GetUserCount() const { return mUserCount; }

    // Appends count records (copied) and resets the idle time.
    virtual void AddParticles(const ParticleSpawnRecord* records, int32_t count);
    // Removes the particles of the emitter whose block is shared; the remaining count.
    virtual int32_t RemoveEmitterParticles(ParticleSharedParams* shared);
    virtual int32_t GetParticleCount() const;
    virtual int32_t GetDrawnCount() const { return mDrawnCount; }
    // The particle nearest to fraction (0..1) of the array: 1 with the outputs written (size
    // is the pair of its sizes; any output may be null), 0 when there is none.
    virtual int32_t SampleParticle(float fraction, Vector3* position, Vector3* velocity, float size[2],
                                   Color* color) const;
    // The same, interpolated between the two neighbours of the fraction.
    virtual bool SampleParticleLerp(float fraction, Vector3* position, Vector3* velocity, float size[2],
                                    Color* color) const;

    // One view the frame's jobs write for (frame heap, 16-aligned): the vertex job of the view
    // (its view matrix has the bucket's local-to-world folded in; its vertex memory has room
    // for mVertexCapacity vertices of the format), the view, and the particles that job drew,
    // which the view's draw takes as its count once the frame's jobs are done. mDraw is the
    // view's draw without its counts (program, parameters, render state, sort key and the
    // vertex state whose memory the job writes); it has no program when the view draws
    // nothing (its vertices then lie on the frame heap).
    struct alignas(16) FrameView {
        ParticleVertexJob mVertexJob;
        RenderSceneView* mpView = nullptr;
        int64_t mVertexCapacity = 0;
        int32_t mDrawnCount = 0;
        int32_t mPass = 0;
        RenderDraw mDraw;
        // The view's glow draw (pass 17) and linear-depth draw (pass 16), made like mDraw; no
        // program when the view has no such draw.
        RenderDraw mGlowDraw;
        RenderDraw mDepthDraw;
    };
    // The record of a frame's simulation job (frame heap). The job ends one unit of
    // mpCounter, which PrepareDraw added for it, whatever it does; before that it adds one
    // unit for each vertex job it submits (each vertex job ends its own).
    struct FrameJob {
        ParticleBucket* mpBucket = nullptr;
        RenderJobCounter* mpCounter = nullptr;
        // Seconds the particles age this frame.
        float mTimeStep = 0.0f;
        // The vertex job of the bucket's format, run once per view after the step.
        GenericJobFunction mpVertexJobFunction = nullptr;
        int32_t mViewCount = 0;
        FrameView* mpViews = nullptr;
    };

    // The frame's draw driver for count particles: false when the particles are to be dropped
    // (the quality level moved away from the bucket's); true otherwise. With a frame being
    // built (params' render frame and job context), it collects the views whose camera sees
    // the bounds and reserves, for each, vertex memory for max(requested, count) particles
    // (ComputeVertexBudget) and a vertex job of vertexJob; it makes the job record on the frame
    // heap and submits simulate with it (SubmitFrameJob), counted on the frame's render-job
    // counter. Views whose memory cannot be reserved are left out. Geometry "None" collects no
    // view and still submits (the particles age); with views but neither a sprite nor a
    // material, no job is submitted and the particles stay. It also asks the job context to
    // call the bucket's FinishFrame once the frame's jobs are done.
    bool PrepareDraw(const RenderObjectViewList& views, const RenderObjectFrameParams& params, int32_t count,
                     float frameDelta, GenericJobFunction simulate, GenericJobFunction vertexJob = nullptr);
    // Submits a particle job (class 1, priority 0 at the current total game time) and releases
    // its handle; without a job scheduler the job runs at once on the calling thread.
    static void SubmitFrameJob(GenericJobFunction function, void* userData);
    // The second half of a simulation job, after its step: when the bucket still has particles,
    // one vertex job per view, each counted on the frame's counter before it is submitted.
    static void SubmitVertexJobs(const FrameJob& job, int32_t particleCount);
    // Runs on the main thread once the frame's jobs are done (the job context's end callback):
    // issues the frame's draws (IssueFrameDraws).
    virtual void FinishFrame() { IssueFrameDraws(); }
    // Each view whose vertex job drew particles gets its draw in its pass, with the counts of
    // the drawn particles (ComputeDrawCounts; sprites and quads in runs of at most
    // kQuadsPerDraw through the shared quad indices). Main thread, after the frame's wait.
    void IssueFrameDraws();
    // Quads one draw over the shared quad indices takes (16-bit indices).
    static constexpr int32_t kQuadsPerDraw = 16384;
    // The job record of the frame being built (its views' slots hold the vertices and the drawn
    // counts once the frame's jobs are done): null when the last PrepareDraw submitted nothing.
    // It lives on the frame heap: read it only between the frame's wait and the heap's reset.
    const FrameJob* GetFrameJob() const { return mpFrameJob; }

    // The per-format frame step with an explicit time (PrepareFrame passes the frame delta):
    // the drawn count starts at 0, an empty bucket counts idle time, and a bucket whose
    // PrepareDraw answers false drops its particles. The base has no particles and does
    // nothing. Without views, what a frame does to the bucket without a renderer.
    virtual void StepFrame(const RenderObjectViewList& views, const RenderObjectFrameParams& params,
                           float frameDelta);
    void StepFrame(const RenderObjectFrameParams& params, float frameDelta) {
        StepFrame(RenderObjectViewList(), params, frameDelta);
    }
    // The frame job while particles neither move nor draw: it ends its counter unit.
    static void FinishFrameJob(void* frameJob, JobWorker* worker);

    // --- The pieces of the factory and draw set-up, as pure functions ---
    // The vertex format index (0..15) of a description: bit 0 streak geometry or flag A, bit
    // 1 flag B, bit 2 strips, bit 3 lit (lighting version and mbLit, or a lit material).
    static int32_t ChooseFormat(const ParticleBucketDesc& desc, int32_t lightingVersion, bool materialLit);
    static bool ChooseInstancing(const ParticleBucketDesc& desc, bool instancingCapable);
    static BlendClass GetBlendClass(int32_t blendMode);
    // The light-environment group as drawn: -2 gives -1, anything else clamped to 0..19.
    static int32_t ClampLightEnvGroup(int32_t group);
    // Vertices a view needs for max(requested, count) particles, in 64 bits: four a particle
    // (an instanced bucket too: the vertex job writes four), or two a strip point.
    static int64_t ComputeVertexBudget(int32_t geometryType, int32_t requested, int32_t count,
                                       int32_t subdivisions);
    // The device counts of a draw of n particles.
    static DrawCounts ComputeDrawCounts(int32_t geometryType, bool instanced, bool pointExpansion, int64_t n,
                                        int32_t subdivisions);
    // The main pass of a draw: the alpha pass before the resolve (9) for a blended bucket
    // below the frame's alpha-layer split, else the alpha pass (10).
    static int32_t ChooseMainPass(int32_t drawCategory, int32_t layer, int32_t alphaSplit);
    // The time a frame's particles age: the frame delta (at most 1 second) times the scene's
    // time scale, 0 while the scene is not active.
    static float ComputeTimeStep(float frameDelta, const Scene* scene);
    // Whether bounds (bucket space, carried to world space by localToWorld when given) may
    // be seen through frustum: the camera's box test (Camera::IsBoxInFrustum), except that a
    // NaN plane of a degenerate camera culls nothing.
    static bool BoundsMeetFrustum(const BoundingBox& bounds, const Matrix4* localToWorld,
                                  const Frustum& frustum);
    // The static feature word of the bucket's programs: without a material 0x800 for effect
    // option A and 0x80 (soft depth) for a shadow caster or separate alpha; then 0x600 for the
    // axis geometries (Streak, StripFacing), else 0x1000 for flag B (0x3000 when the properties
    // have a fourth texture), else 0x200 for flag A; and 0x4000 for the strips.
    static uint32_t ComputeEffectFeatures(const ParticleBucketDesc& desc, bool material,
                                          bool propertiesTexture3);
    // The packed render state of a bucket: its blend mode, no culling, and by draw category
    // depth writes (opaque), separate alpha without depth (14) or colour writes of red, green
    // and blue only (10); the mask test's stencil fields unless the test is 1.
    static void ComputeRenderState(const ParticleBucketDesc& desc, int32_t blendMode, int32_t drawCategory,
                                   uint32_t out[3]);
    // Effect types of the three scene passes (main, glow, linear depth).
    static constexpr int32_t kEffectSlotCount = 3;
    // The largest vertex budget a view may take.
    static constexpr int64_t kMaxViewVertices = int64_t{1} << 26;

    // The description the bucket was made from (the manager's working copy), and the lock
    // it holds on its material while set.
    ParticleBucketDesc mDesc;
    HandleLock<PropertySet> mMaterialLock;
    bool MatchesDescription(const ParticleBucketDesc& desc) const {
        return !mDesc.mbExclusive && mDesc.Matches(desc);
    }

    // Lighting. With a lighting version: the per-object light selection of the bucket's group
    // (0..7) at the quality levels without a per-light table (2 and up), attached to the scene's
    // light manager from Create to destruction; null otherwise. Without one: the older model's
    // instance of the scene light group mLightGroupName (null without a name), whose lights the
    // "BufferLights" block mpOlderLightBlock holds (zero with a white ambient without a group).
    std::unique_ptr<ObjectLightSelection> mpLightSelection;
    std::unique_ptr<LightGroupInstance> mpLightGroupInstance;
    std::unique_ptr<float[]> mpOlderLightBlock;
    // Parameter groups the bucket fills itself (bit 5 "BufferLights" without a lighting version,
    // bit 10 the particle constants).
    uint32_t mParameterGroupMask = 0;
    ParticleAffectorGroup* mpAffectorGroup = nullptr;
    float mSpriteSize[2] = {1.0f, 1.0f};
    // Seconds the bucket has been empty.
    float mIdleTime = 0.0f;
    int32_t mUserCount = 0;
    int32_t mRequestedCount = 0;
    int32_t mDrawnCount = 0;
    BoundingBox mBounds;
    int32_t mDrawCategory = eDrawCategory_Opaque;
    int32_t mFormatIndex = 0;
    // The blend mode drawn (the sprite's for -1; 0 opaque without a sprite).
    int32_t mDrawBlendMode = 0;
    uint32_t mDrawFlags0 = 0;
    uint32_t mDrawFlags1 = 0;
    RandomXorShift mRandom[2];
    bool mbInstanced = false;
    // The packed render state of every draw (field 29 set per view).
    uint32_t mRenderState[3] = {};
    // The effects of the three scene passes, selected for mEffectsQuality (-2: not yet).
    K4EffectCacheEffect* mpEffects[kEffectSlotCount] = {};
    int32_t mEffectsQuality = -2;
    // The vertex declaration of the bucket's format ({0, -1, 0} past the count) and its layout
    // key; written once by the per-format constructor.
    K4GFXVertexState::AttributeDesc mVertexAttributes[kMaxVertexAttributes];
    int32_t mVertexAttributeCount = 0;
    uint32_t mVertexLayoutKey = 0;

    ParticleManager* GetManager() const { return mpManager; }
    Scene* GetBucketScene() const { return GetScene(); }

protected:
    ParticleBucket(Ptr<Scene> scene, ParticleManager* manager, bool instanced);

    FrameJob* mpFrameJob = nullptr;

private:
    // The instance of the material the bucket draws with (its particle-domain variant for the
    // current quality), its parameter group's storage and constant buffer, and the last frame
    // that drew with them (what they replace is retired with it).
    std::unique_ptr<K4MaterialInstance> mpMaterialInstance;
    BinaryBuffer mMaterialStorage;
    Ptr<K4EffectParameterBuffer> mpMaterialBuffer;
    uint32_t mLastDrawnFrame = 0;
    bool mbMaterialUpdated = false;
    // The newest frame whose draws were prepared: what the draws bind (the light selection's
    // buffer) is freed only once that frame has run.
    uint32_t mLastPreparedFrame = 0;

    // The lighting every view's draw of a frame takes (frame heap; ParticleBucketLighting.cpp):
    // the light-environment blocks of the bucket's group and of its tile in the frame's light
    // record, whether the draws bind the light selection's block, and the record and the group
    // (clamped; -1 for none) whose per-view parameters each view adds.
    struct FrameLighting {
        EffectParameterSet mParameters;
        const LightFrameContext* mpRecord = nullptr;
        int32_t mGroup = -1;
        bool mbBindSelection = false;
    };
    // The older model's lights: when the instance's selection is dirty or the object's lighting
    // was marked (dirty bit 3), the instance joins its scene group if it has none, chooses again
    // and rewrites mpOlderLightBlock, whose rim flag becomes bit 0 of mDrawFlags1.
    void UpdateOlderLights();
    // The light-environment blocks of the frame (with a lighting version, for a lit bucket or one
    // with a material) and, at the quality levels without a per-light table, the light
    // selection chosen again around the bucket's centre in world space with its block written.
    void PrepareFrameLighting(const RenderObjectFrameParams& params, bool material, FrameLighting& out);
    // The view's own light parameters (its light grid) for a group 0..7 after out's.
    static void AppendViewLighting(const FrameLighting& lighting, RenderSceneView& view,
                                   EffectParameterSet& parameters);

    void CopyDescription(const ParticleBucketDesc& desc);
    // Selects mpEffects for the current quality: the sprite sheet's programs of the bucket's
    // features, or the programs of the material's particle passes (the material instance bound
    // first; a material that cannot bind yet is tried again at the next frame). The effects stay
    // null without an effect cache.
    void SelectEffects(bool material);
    // Makes out's draw for its view (program, parameters, render state, sort key) and reserves
    // its vertex memory of vertexCount vertices in the frame's dynamic draw data: that memory,
    // or null, with out's draw left without a program, when any of it cannot be had.
    float* PrepareViewDraw(FrameView& out, const RenderObjectFrameParams& params,
                           const ParticleSprite* sprite, int32_t pass, int64_t vertexCount,
                           const FrameLighting& lighting);
    // Asks for the textures the draws read (the properties' four and the material's) for the
    // frame.
    void TouchTextures(GFXFrameContext* context, bool material) const;
    ParticleManager* mpManager = nullptr;
};
