/*
 * Stores a bucket's particles for one of sixteen vertex formats and carries them from spawn to
 * draw. AddParticles turns spawn records into entries; each frame StepFrame gathers the step's
 * input and hands RunFrameJob to PrepareDraw, and that job simulates the entries and submits the
 * vertex jobs. FinishFrame then issues the draws and replays the calls the step recorded. The
 * entries, mStepInput and mAgentCalls are shared between the main path and the job, so they must
 * not be changed while the job runs. The tables at the end map a format number to its class.
 */
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"

#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Particles/Affectors/ParticleAffectorGroup.h"
#include "GameEngine/Particles/Buckets/ParticleBucketFormat.h"
#include "GameEngine/Particles/Kernels/ParticleVertexJob.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Particles/Resources/ParticleProperties.h"
#include "Render/Effects/Binding/RenderJobCounter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

// The constructor passes the bucket's own array to BuildVertexDeclaration, where an array
// parameter is only a pointer, so the compiler would not notice differing sizes there.
static_assert(ParticleBucket::kMaxVertexAttributes == ParticleBucketFormat::kMaxVertexAttributes);

namespace {

// The time by which a new particle is advanced must exceed this.
constexpr float kMinAgeOffset = 1e-6f;

// NaN needs its own case: std::clamp would return it, and the samplers convert the result to an
// index.
float ClampFraction(float fraction) {
    return std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
}

// Records that found no room leave their blocks' live counts.
void DropSpawnRecords(const ParticleSpawnRecord* records, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (ParticleSharedParams* block = records[i].mpShared;
            block != nullptr && block->miLiveParticles > 0) {
            --block->miLiveParticles;
        }
    }
}

// The common fields of a new entry from its record; the overlap test and the advance follow.
void FillEntryHead(ParticleEntryHead& entry, const ParticleSpawnRecord& record, const float spriteSize[2],
                   float animationCount) {
    entry.mpParams = record.mpShared;
    // All four channels are stored at half value, alpha included: 1.0 becomes 0.5. The samplers
    // return the stored value as it is.
    entry.mColor =
        Color(record.mColor.r * 0.5f, record.mColor.g * 0.5f, record.mColor.b * 0.5f, record.mColor.a * 0.5f);
    entry.mPosition = record.mPosition;
    entry.mVelocity = record.mVelocity;
    entry.mLifetime = record.mLife;
    entry.mAnimationRate = record.mSpriteRate;
    entry.mBounce = record.mRandom[0];
    entry.mOscillation = record.mRandom[1];
    entry.mOscillationFrequency = record.mRandom[2];
    entry.mAnimationIndex = record.mSpriteAnimation;
    entry.mAttachmentIndex = record.mSpawnIndex;
    entry.mSize = Vector2(record.mSize[0] * spriteSize[0], record.mSize[1] * spriteSize[1]);
    // The radius follows the longer side: a size of 2 by 3 with mParticleParam 0.5 gives 1.5. The
    // overlap test in AddParticles relies on it.
    entry.mRadius =
        (entry.mSize.x - entry.mSize.y >= 0.0f ? entry.mSize.x : entry.mSize.y) * record.mParticleParam;
    // Addresses the middle of the animation's row: index 1 of 4 gives 1.5 / 4 = 0.375. The caller
    // passes a count of at least 1, so this never divides by zero.
    entry.mAnimationRow = (static_cast<float>(record.mAnimationIndex) + 0.5f) / animationCount;
    entry.mAge = record.mAgeOffset;
}

// A template because it serves both stored entries and the blended head of SampleParticleLerp.
// Each output may be null. With a local space the position and velocity are brought to world
// space, while the size stays unscaled by its matrix.
template <typename Entry>
void WriteSample(const Entry& entry, const ParticleSharedParams* space, Vector3* position, Vector3* velocity,
                 float size[2], Color* color) {
    if (position != nullptr) {
        *position = space != nullptr ? space->mWorld.TransformPoint(entry.mPosition) : entry.mPosition;
    }
    if (velocity != nullptr) {
        *velocity = space != nullptr ? space->mWorld.TransformDirection(entry.mVelocity) : entry.mVelocity;
    }
    if (size != nullptr) {
        size[0] = entry.mSize.x;
        size[1] = entry.mSize.y;
    }
    if (color != nullptr) {
        *color = entry.mColor;
    }
}

float Lerp(float a, float b, float f) {
    return a + (b - a) * f;
}

} // namespace

template <int32_t N>
ParticleBucketImpl<N>::ParticleBucketImpl(Ptr<Scene> scene, ParticleManager* manager, bool instanced)
    : ParticleBucket(std::move(scene), manager, instanced) {
    // The declaration must be written before the next line hashes it.
    mVertexAttributeCount = ParticleBucketFormat::BuildVertexDeclaration(N, mVertexAttributes);
    mVertexLayoutKey = ParticleBucketFormat::HashVertexDeclaration(mVertexAttributes, mVertexAttributeCount);
}

template <int32_t N>
ParticleBucketImpl<N>::~ParticleBucketImpl() = default;

template <int32_t N>
void ParticleBucketImpl<N>::AddParticles(const ParticleSpawnRecord* records, int32_t count) {
    // Even an empty batch resets the idle time that StepFrame adds up while there are no entries.
    mIdleTime = 0.0f;
    if (records == nullptr || count < 0) {
        count = 0;
    }
    // One row is assumed when there is no properties resource or it holds no animations.
    float animationCount = 1.0f;
    if (!mDesc.mhProperties.IsEmpty()) {
        if (ParticleProperties* properties = mDesc.mhProperties.GetObject();
            properties != nullptr && properties->mAnimations.GetSize() > 0) {
            animationCount = static_cast<float>(properties->mAnimations.GetSize());
        }
    }
    const Vector3 force = mpAffectorGroup != nullptr ? mpAffectorGroup->GetForce() : Vector3();

    // One growth to the reserved or needed count, at least doubling the storage: emitters hand
    // a large spawn over in chunks, and growing by each chunk alone would copy the entries once
    // a chunk. The loop below copes when the growth was refused.
    const int64_t capacity = mEntries.GetCapacity();
    // The sum is made in 64 bits so that it cannot overflow. With capacity 100, 90 entries, 30
    // records and no larger requested count, 120 are needed and the target is 200, unless
    // kMaxEntries is lower.
    const int64_t needed = std::max<int64_t>(mRequestedCount, int64_t{mEntries.GetSize()} + count);
    if (capacity < needed) {
        const int64_t target = std::min<int64_t>(std::max(needed, capacity * 2), kMaxEntries);
        if (target > capacity) {
            mEntries.AdjustCapacity(static_cast<int32_t>(target - capacity));
        }
    }

    for (int32_t r = 0; r < count; ++r) {
        const ParticleSpawnRecord& record = records[r];
        ParticleEntry* entry = mEntries.GetSize() < kMaxEntries ? mEntries.AppendDefault() : nullptr;
        if (entry == nullptr) {
            // The current record is dropped along with all that follow; entries appended earlier
            // in the batch stay.
            DropSpawnRecords(records + r, count - r);
            break;
        }
        // Must come first: the overlap test reads the position, radius and lifetime set here, and
        // the advance starts from the position and velocity.
        FillEntryHead(*entry, record, mSpriteSize, animationCount);
        const ParticleSharedParams* block = record.mpShared;

        // A particle born where a live one is starts at the end of its life.
        if (block != nullptr && block->mbAvoidOverlap) {
            // Looks at the whole bucket, other emitters' particles and earlier records of this
            // batch included, so the cost of a batch grows with its size times the entry count.
            // Entries at the end of their life do not block a birth, nor does one that was itself
            // ended here.
            for (const ParticleEntry& other : mEntries) {
                if (&other == entry || !(other.mLifetime > other.mAge)) {
                    continue;
                }
                const Vector3 d = other.mPosition - entry->mPosition;
                const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Particles that just touch do not overlap: radii 1 and 1.5 collide at distance
                // 2.4 but not at 2.5. Written as a negation, the test also counts a NaN distance
                // as an overlap.
                if (!(distance >= other.mRadius + entry->mRadius)) {
                    entry->mAge = entry->mLifetime;
                    break;
                }
            }
        }

        // The group decides which rotation fields the entry has, so the choice is made at compile
        // time. Groups 0 and 1 turn by one angle, 2 and 3 by a quaternion; 1 and 3 also carry an
        // axis scale, so group 3 takes both of the later branches.
        if constexpr (kGroup == 0 || kGroup == 1) {
            entry->mRotation = record.mRotation2D;
            entry->mRotationSpeed = record.mAngularSpeed2D;
        }
        if constexpr (kGroup == 1 || kGroup == 3) {
            entry->mAxisScale = record.mBlockFloat;
        }
        if constexpr (kGroup == 2 || kGroup == 3) {
            entry->mOrientation = record.mRotation3D;
            entry->mAngularVelocity = record.mAngularVelocity3D;
        }

        // The part of this frame the particle has already lived.
        const float g = record.mAgeOffset;
        if (g > kMinAgeOffset) {
            const float s = block != nullptr ? block->mAccelerationScale : 1.0f;
            const float half = g * g * 0.5f;
            // The position is advanced before the velocity because it needs the velocity at birth.
            // With velocity 10, force -10, g 0.1 and scale 1 it moves 1 - 0.05 = 0.95, and the
            // velocity then becomes 9.
            entry->mPosition = Vector3(entry->mPosition.x + entry->mVelocity.x * g + force.x * half * s,
                                       entry->mPosition.y + entry->mVelocity.y * g + force.y * half * s,
                                       entry->mPosition.z + entry->mVelocity.z * g + force.z * half * s);
            entry->mVelocity = Vector3(entry->mVelocity.x + force.x * g, entry->mVelocity.y + force.y * g,
                                       entry->mVelocity.z + force.z * g);
            if constexpr (kGroup == 0 || kGroup == 1) {
                entry->mRotation += g * entry->mRotationSpeed;
            } else {
                Quaternion turn;
                turn.SetEuler(g * entry->mAngularVelocity.x, g * entry->mAngularVelocity.y,
                              g * entry->mAngularVelocity.z);
                entry->mOrientation = entry->mOrientation * turn;
                // Brings the product back to unit length, which rounding would otherwise wear
                // away.
                entry->mOrientation.Normalize();
            }
        }
    }
}

// Returns how many entries remain, not how many were removed. The last entry fills each gap, so
// the order of the entries is not kept.
template <int32_t N>
int32_t ParticleBucketImpl<N>::RemoveEmitterParticles(ParticleSharedParams* shared) {
    int32_t i = 0;
    while (i < mEntries.GetSize()) {
        if (mEntries[i].mpParams.Get() != shared) {
            ++i;
            continue;
        }
        --mRequestedCount;
        // Done while the entry still refers to the block, before the move below overwrites that
        // reference.
        if (shared != nullptr && shared->miLiveParticles > 0) {
            --shared->miLiveParticles;
        }
        const int32_t last = mEntries.GetSize() - 1;
        if (i != last) {
            // i stays where it is, because the entry moved in has not been checked yet. Removing A
            // from A, B, A first puts the last A into slot 0, removes that one too, and leaves B.
            mEntries[i] = std::move(mEntries[last]);
        }
        mEntries.PopBack();
    }
    // The loop takes one off for each removal and may pass zero when fewer were requested than
    // removed.
    mRequestedCount = std::max(0, mRequestedCount);
    return mEntries.GetSize();
}

// Picks the nearest entry in storage order, whatever its age. An empty bucket returns 0 and leaves
// the outputs untouched.
template <int32_t N>
int32_t ParticleBucketImpl<N>::SampleParticle(float fraction, Vector3* position, Vector3* velocity,
                                              float size[2], Color* color) const {
    const int32_t n = mEntries.GetSize();
    if (n == 0) {
        return 0;
    }
    // Adding a half before the floor rounds to the nearest index: with 5 entries, 0.6 gives 2.9
    // and entry 2, 0.7 gives 3.3 and entry 3. The clamp below covers float rounding at large
    // counts.
    const float at = static_cast<float>(n - 1) * ClampFraction(fraction) + 0.5f;
    const int32_t i = std::clamp(static_cast<int32_t>(std::floor(at)), 0, n - 1);
    WriteSample(mEntries[i], mDesc.mpLocalSpace.Get(), position, velocity, size, color);
    return 1;
}

template <int32_t N>
bool ParticleBucketImpl<N>::SampleParticleLerp(float fraction, Vector3* position, Vector3* velocity,
                                               float size[2], Color* color) const {
    const int32_t n = mEntries.GetSize();
    if (n == 0) {
        return false;
    }
    // With 5 entries a fraction of 0.6 gives 2.4, a blend of entries 2 and 3 with weight 0.4 on
    // the latter.
    const float x = static_cast<float>(n - 1) * ClampFraction(fraction);
    const int32_t i = static_cast<int32_t>(std::floor(x));
    // There is no next entry to blend with at fraction 1 or with a single particle; the call then
    // returns false and writes nothing, so callers must check the result.
    if (i + 1 >= n) {
        return false;
    }
    const float f = x - static_cast<float>(i);
    const ParticleEntry& a = mEntries[i];
    const ParticleEntry& b = mEntries[i + 1];
    // Only the four fields WriteSample reads are blended; the others keep their defaults.
    ParticleEntryHead blend;
    blend.mPosition = Vector3(Lerp(a.mPosition.x, b.mPosition.x, f), Lerp(a.mPosition.y, b.mPosition.y, f),
                              Lerp(a.mPosition.z, b.mPosition.z, f));
    blend.mVelocity = Vector3(Lerp(a.mVelocity.x, b.mVelocity.x, f), Lerp(a.mVelocity.y, b.mVelocity.y, f),
                              Lerp(a.mVelocity.z, b.mVelocity.z, f));
    blend.mSize = Vector2(Lerp(a.mSize.x, b.mSize.x, f), Lerp(a.mSize.y, b.mSize.y, f));
    blend.mColor = Color(Lerp(a.mColor.r, b.mColor.r, f), Lerp(a.mColor.g, b.mColor.g, f),
                         Lerp(a.mColor.b, b.mColor.b, f), Lerp(a.mColor.a, b.mColor.a, f));
    WriteSample(blend, mDesc.mpLocalSpace.Get(), position, velocity, size, color);
    return true;
}

template <int32_t N>
void ParticleBucketImpl<N>::PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) {
    StepFrame(views, params, GameEngine::GetFrameDelta());
}

template <int32_t N>
void ParticleBucketImpl<N>::StepFrame(const RenderObjectViewList& views,
                                      const RenderObjectFrameParams& params, float frameDelta) {
    // Cleared before any return below, so that a frame without a job leaves IssueFrameDraws
    // nothing to draw.
    mDrawnCount = 0;
    mpFrameJob = nullptr;
    // Calls a step recorded without reaching FinishFrame (a frame whose job context could not
    // take the callback) go now: the frame build waited for that step's jobs.
    mAgentCalls.Replay();
    if (mEntries.IsEmpty()) {
        mIdleTime += frameDelta;
        return;
    }
    // An exclusive block takes precedence over the local-space one when both are set.
    ParticleSharedParams* current = mDesc.mpExclusive ? mDesc.mpExclusive.Get() : mDesc.mpLocalSpace.Get();
    GatherParticleStepInput(current, mDesc.mpLocalSpace.Get() != nullptr, mStepInput);
    // mStepInput outlives the frame, so without this reset a bucket with no affector group would
    // keep the view of an earlier step.
    mStepInput.mAffectors = ParticleAffectorView();
    if (mpAffectorGroup != nullptr) {
        mpAffectorGroup->GetView(mStepInput.mAffectors);
    }
    mStepInput.mpLocalSpace = mDesc.mpLocalSpace.Get();
    mStepInput.mpCalls = &mAgentCalls;
    // The job handed over here reads mStepInput, which is why the input is filled in above. When
    // preparation is refused, the bucket gives up all its particles.
    if (!PrepareDraw(views, params, GetParticleCount(), frameDelta, &RunFrameJob,
                     GetParticleVertexJobFunction(N))) {
        mEntries.Truncate(0);
        return;
    }
    // Without a frame being built (no renderer) the particles still live their lives, here.
    const ParticleManager* manager = GetManager();
    if ((params.mpRenderFrame == nullptr || params.mpJobContext == nullptr) && manager != nullptr &&
        manager->IsEnabled() && manager->GetQualityLevel() == mDesc.mQualityLevel) {
        // A step of zero, below zero or NaN leaves the particles as they are.
        const float dt = ComputeTimeStep(frameDelta, GetScene());
        if (dt > 0.0f) {
            Simulate(dt);
        }
        // No FinishFrame has to be awaited here: the step ran on this thread and its calls are
        // complete.
        mAgentCalls.Replay();
    }
}

// Must run after the frame's jobs have ended: the draws need the views' drawn counts, and the
// replay needs the complete list of calls.
template <int32_t N>
void ParticleBucketImpl<N>::FinishFrame() {
    IssueFrameDraws();
    mAgentCalls.Replay();
}

template <int32_t N>
void ParticleBucketImpl<N>::Simulate(float dt) {
    // The step updates count to the entries it kept at the front of the array, and Truncate cuts
    // off the rest.
    int32_t count = mEntries.GetSize();
    mBounds = SimulateParticleStep(mEntries.Data(), count, mStepInput, dt);
    mEntries.Truncate(count);
}

template <int32_t N>
void ParticleBucketImpl<N>::RunFrameJob(void* frameJob, JobWorker*) {
    auto* job = static_cast<FrameJob*>(frameJob);
    // The cast holds because StepFrame passes the RunFrameJob of its own format, so the bucket is
    // of this very class.
    auto* bucket = static_cast<ParticleBucketImpl*>(job->mpBucket);
    // A NaN step is not greater than 0: the particles stay where they are and still draw.
    if (job->mTimeStep > 0.0f) {
        bucket->Simulate(job->mTimeStep);
    }
    // The count is read after the simulation: if 3 of 10 particles ended, vertices are made for 7.
    SubmitVertexJobs(*job, bucket->GetParticleCount());
    // Reported last, so that the counter cannot show this job as done before its vertex jobs are
    // submitted.
    job->mpCounter->FinishOne(true);
}

// The member definitions live in this file, so each format must be instantiated here for other
// files to link against it. A further format would also need the factory sequence and the
// description table below extended.
template class ParticleBucketImpl<0>;
template class ParticleBucketImpl<1>;
template class ParticleBucketImpl<2>;
template class ParticleBucketImpl<3>;
template class ParticleBucketImpl<4>;
template class ParticleBucketImpl<5>;
template class ParticleBucketImpl<6>;
template class ParticleBucketImpl<7>;
template class ParticleBucketImpl<8>;
template class ParticleBucketImpl<9>;
template class ParticleBucketImpl<10>;
template class ParticleBucketImpl<11>;
template class ParticleBucketImpl<12>;
template class ParticleBucketImpl<13>;
template class ParticleBucketImpl<14>;
template class ParticleBucketImpl<15>;

namespace {

template <int32_t N>
ParticleBucket* NewBucketOfFormat(Ptr<Scene> scene, ParticleManager* manager, bool instanced) {
    return new ParticleBucketImpl<N>(std::move(scene), manager, instanced);
}

template <int32_t N>
MetaClassDescription* GetEntryArrayDescription() {
    return GetMetaClassDescription<typename ParticleBucketImpl<N>::EntryArray>();
}

using BucketFactory = ParticleBucket* (*)(Ptr<Scene>, ParticleManager*, bool);

// The pack expands in order, so a factory's index is its format number.
template <int32_t... N>
constexpr std::array<BucketFactory, sizeof...(N)> MakeFactories(std::integer_sequence<int32_t, N...>) {
    return {&NewBucketOfFormat<N>...};
}

constexpr auto kBucketFactories = MakeFactories(std::make_integer_sequence<int32_t, 16>());

} // namespace

// Written by hand, so entry N must stay the getter of format N. Storing functions puts off asking
// for a description until one is called.
const ParticleEntryArrayDescriptionGetter kParticleEntryArrayDescriptions[16] = {
    &GetEntryArrayDescription<0>,  &GetEntryArrayDescription<1>,  &GetEntryArrayDescription<2>,
    &GetEntryArrayDescription<3>,  &GetEntryArrayDescription<4>,  &GetEntryArrayDescription<5>,
    &GetEntryArrayDescription<6>,  &GetEntryArrayDescription<7>,  &GetEntryArrayDescription<8>,
    &GetEntryArrayDescription<9>,  &GetEntryArrayDescription<10>, &GetEntryArrayDescription<11>,
    &GetEntryArrayDescription<12>, &GetEntryArrayDescription<13>, &GetEntryArrayDescription<14>,
    &GetEntryArrayDescription<15>,
};

ParticleBucket* NewParticleBucketImpl(int32_t format, Ptr<Scene> scene, ParticleManager* manager,
                                      bool instanced) {
    // The mask keeps the index inside the table for any input: 21 selects format 5 and -1 selects
    // 15. The bucket comes from a plain new, so the caller has to take ownership.
    return kBucketFactories[static_cast<size_t>(format & 15)](std::move(scene), manager, instanced);
}
