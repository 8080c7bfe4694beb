// ParticleBucketImpl<N>: the bucket of particle format N (0..15, see ParticleBucketFormat.h).
// It owns the live particles as one contiguous array of entries of its format group
// (ParticleEntry.h), in no particular order: a removed particle's place is taken by the last
// one. Emitters append what they spawn (AddParticles), drop their own on a reset
// (RemoveEmitterParticles) and sample it as a spawn source; the frame step hands the array to
// the frame's simulation job, which steps it and then submits the vertex jobs of the views.
//
// A spawn record becomes an entry field by field:
//
//   record                  entry                     record                entry
//   colour                  mColor (x 0.5)            life                  mLifetime
//   position, velocity      mPosition, mVelocity      sprite rate           mAnimationRate
//   particle parameter      radius factor             random values 0..2    mBounce, mOscillation,
//   2D angular speed        mRotationSpeed                                  mOscillationFrequency
//   2D rotation             mRotation                 block float           mAxisScale
//   3D rotation             mOrientation              age offset            mAge
//   3D angular velocity     mAngularVelocity          animation index       mAnimationRow
//   size (x sprite size)    mSize                     sprite animation      mAnimationIndex
//                                                     spawn index           mAttachmentIndex
//
// Each group keeps only the fields its layout has. mRadius is the larger of the two sizes times
// the radius factor; mAnimationRow is (index + 0.5) / the properties' animation count (1 when
// the bucket has no loaded properties or they hold no animation).
//
// Invariants: at most kMaxEntries entries; every entry holds one reference to its block, and
// every entry this bucket removes lowers that block's live count (never below 0).
//
// Threads: main thread, never while the frame's jobs for the bucket run (the frame build waits
// for them before it touches a bucket again; FinishFrame runs after that wait). The simulation
// job (one worker) steps the entries and records agent calls; the vertex jobs only read them.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Buckets/ParticleEntry.h"
#include "GameEngine/Particles/Kernels/ParticleConstraintChain.h"
#include "GameEngine/Particles/Kernels/ParticleSimulation.h"

#include <cstdint>

template <int32_t N>
class ParticleBucketImpl final : public ParticleBucket {
    static_assert(N >= 0 && N < 16);

public:
    static constexpr int32_t kFormat = N;
    static constexpr int32_t kGroup = N % 4;
    // The most particles a bucket holds; what an emitter spawns past it is dropped.
    static constexpr int32_t kMaxEntries = 1 << 20;

    using Layout = ParticleEntryLayout<kGroup>;
    // The entry of this format: its group's layout under the format's own registered name.
    struct ParticleEntry : Layout {
        ENGINE_NESTED_TYPE_NAME(ParticleBucketImpl, ParticleEntry);
        static void DescribeMeta(MetaClassBuilder<ParticleEntry>& meta) { meta.DefaultObjectFunctions(); }
    };
    static_assert(sizeof(ParticleEntry) == sizeof(Layout));
    using EntryArray = DCArray<ParticleEntry>;

    ParticleBucketImpl(Ptr<Scene> scene, ParticleManager* manager, bool instanced);
    ~ParticleBucketImpl() override;

    void AddParticles(const ParticleSpawnRecord* records, int32_t count) override;
    int32_t RemoveEmitterParticles(ParticleSharedParams* shared) override;
    int32_t GetParticleCount() const override { return mEntries.GetSize(); }
    // The entry nearest to fraction (clamped to 0..1) of the array; positions and velocities
    // of a bucket in emitter space come out in world space. The colour is the stored half.
    int32_t SampleParticle(float fraction, Vector3* position, Vector3* velocity, float size[2],
                           Color* color) const override;
    // The same, interpolated between the entry below fraction and the next; false when there
    // is no next entry (a fraction of 1 or a single entry).
    bool SampleParticleLerp(float fraction, Vector3* position, Vector3* velocity, float size[2],
                            Color* color) const override;
    void PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) override;
    void StepFrame(const RenderObjectViewList& views, const RenderObjectFrameParams& params,
                   float frameDelta) override;
    using ParticleBucket::StepFrame;
    // After the frame's jobs: the agent calls the step recorded reach their agents, in order.
    void FinishFrame() override;

    // Lays the particles out as the chain of their emitter (ParticleConstraintChain.h) for a
    // step of dt; false when there is no chain to lay out.
    bool ApplyConstraint(const ParticleChainParams& chain, float dt) {
        return ApplyParticleChain(chain, mEntries.Data(), mEntries.GetSize(), dt);
    }

    // One simulation step of dt seconds (ParticleSimulation.h) with the inputs the last frame
    // step gathered; the agent calls wait in GetAgentCalls for the main thread.
    void Simulate(float dt);
    ParticleStepInput& GetStepInput() { return mStepInput; }
    ParticleAgentCallList& GetAgentCalls() { return mAgentCalls; }

    const EntryArray& GetEntries() const { return mEntries; }
    EntryArray& GetEntries() { return mEntries; }

private:
    static void RunFrameJob(void* frameJob, JobWorker* worker);

    EntryArray mEntries;
    ParticleStepInput mStepInput;
    ParticleAgentCallList mAgentCalls;
};

ENGINE_VALUE_TEMPLATE_TYPE_NAME(ParticleBucketImpl);

extern template class ParticleBucketImpl<0>;
extern template class ParticleBucketImpl<1>;
extern template class ParticleBucketImpl<2>;
extern template class ParticleBucketImpl<3>;
extern template class ParticleBucketImpl<4>;
extern template class ParticleBucketImpl<5>;
extern template class ParticleBucketImpl<6>;
extern template class ParticleBucketImpl<7>;
extern template class ParticleBucketImpl<8>;
extern template class ParticleBucketImpl<9>;
extern template class ParticleBucketImpl<10>;
extern template class ParticleBucketImpl<11>;
extern template class ParticleBucketImpl<12>;
extern template class ParticleBucketImpl<13>;
extern template class ParticleBucketImpl<14>;
extern template class ParticleBucketImpl<15>;

// A new bucket of format (0..15; anything else is taken modulo 16) for scene.
ParticleBucket* NewParticleBucketImpl(int32_t format, Ptr<Scene> scene, ParticleManager* manager,
                                      bool instanced);

// The descriptions of the sixteen entry arrays, DCArray<ParticleBucketImpl<N>::ParticleEntry>
// in N order, each built on this first request (start-up builds none of them).
using ParticleEntryArrayDescriptionGetter = MetaClassDescription* (*)();
extern const ParticleEntryArrayDescriptionGetter kParticleEntryArrayDescriptions[16];
