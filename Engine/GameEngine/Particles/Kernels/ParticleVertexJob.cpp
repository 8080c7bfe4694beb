/*
 * Fills a bucket's vertex memory for one view as a job. It gathers the settings all particles
 * share, builds the draw order in thread scratch memory, then writes either four vertices per
 * particle or, for strip geometry, hands the records to a strip writer. The drawn count is
 * published afterwards and the job counter is finished last. The function is a template over the
 * vertex format, and a table at the end picks the instance for a format number.
 */
#include "GameEngine/Particles/Kernels/ParticleVertexJob.h"

#include "Core/Thread/ThreadScratch.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/Kernels/ParticleDrawOrder.h"
#include "GameEngine/Particles/Kernels/ParticleDrawParams.h"
#include "GameEngine/Particles/Kernels/ParticleStripVertices.h"
#include "GameEngine/Particles/Kernels/ParticleVertexTemplate.h"
#include "Render/Effects/Binding/RenderJobCounter.h"

#include <atomic>
#include <cstring>

namespace particle_vertex_job {
namespace {

// Scales a 32-bit draw to 0..2; taking 1 off then gives -1..1, so jitter here is the full distance
// to either side.
constexpr float kJitterScale = 4.656613e-10f; // 2^-31
// Goes round the quad from corner to corner. The offsets in WriteParticles use the same order, and
// the two must stay in step.
constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

// What every particle of one job shares.
struct JobSetup {
    // Both streams are copies that the job advances for itself, leaving the bucket's own
    // untouched, so jobs for several views do not disturb each other.
    RandomXorShift mPositionRandom;
    RandomXorShift mAttributeRandom;
    const ParticleSharedParams* mpEmitterSpace = nullptr;
    Vector3 mPullTarget;
    float mJitter = 0.0f;
    float mPullStrength = 0.0f;
    // What the strip writers take (the pull target and emitter-space block too).
    ParticleStripInputs mStrip;
};

JobSetup SetUp(const ParticleBucket& bucket) {
    JobSetup setup;
    // These states only last when there is no current block; otherwise both streams are reseeded
    // below.
    setup.mPositionRandom = bucket.mRandom[0];
    setup.mAttributeRandom = bucket.mRandom[1];
    setup.mpEmitterSpace = bucket.mDesc.mpLocalSpace.Get();
    setup.mStrip.mpEmitterSpace = setup.mpEmitterSpace;
    Vector3 stripStart;
    const ParticleSharedParams* current = bucket.mDesc.mpExclusive.Get();
    // Without a block, jitter and pull strength stay 0 and the strip inputs keep a null mpCurrent,
    // which makes the strip writers return false.
    if (current == nullptr) {
        setup.mPullTarget = stripStart;
        return setup;
    }
    setup.mStrip.mpCurrent = current;
    if (const ParticleEmitter* emitter = current->mpEmitter; emitter != nullptr) {
        // An emitter-space bucket takes its start and axis from the emitter's offsets, the axis
        // being +z turned by the rotation offset. A world-space bucket takes the last position and
        // the emit direction.
        if (setup.mpEmitterSpace != nullptr) {
            stripStart = emitter->mPositionOffset;
            setup.mStrip.mJitterAxis =
                Vector3::RotateByQuaternion(Vector3(0.0f, 0.0f, 1.0f), emitter->mRotationOffset);
        } else {
            stripStart = emitter->mLastPosition;
            setup.mStrip.mJitterAxis = emitter->mEmitDirection;
        }
    }
    setup.mStrip.mStripStart = stripStart;
    setup.mStrip.mbAttach = ParticleDrawParams::StripAttach(*current);
    setup.mJitter = ParticleDrawParams::StripJitter(*current);
    // Seeding from the block makes the random sequence repeat on each run with the same seeds, so
    // a particle keeps its jitter as long as its place in the draw sequence does not change.
    setup.mPositionRandom.Seed(current->mSeedA, 0, 0, 0);
    setup.mAttributeRandom.Seed(current->mSeedB, 0, 0, 0);
    setup.mPullStrength = ParticleDrawParams::PullStrength(*current);
    // The frame's preparation brought the target node's transform up to date.
    Node* target = current->mpTargetNode.Get();
    // With no target node the pull draws toward the strip start.
    setup.mPullTarget = target != nullptr ? target->GetWorldPosition() : stripStart;
    setup.mStrip.mPullTarget = setup.mPullTarget;
    return setup;
}

// The particle's position after jitter, pull and the move toward its block's offset point.
Vector3 PlaceParticle(Vector3 p, const ParticleEntryHead& entry, JobSetup& setup) {
    const float age = entry.mLifetime != 0.0f ? entry.mAge / entry.mLifetime : 1.0f;
    if (setup.mJitter > 0.0f) {
        // One statement per axis fixes the draw order as x, y, z. A draw of 2^31 gives 1 - 1 = 0,
        // no shift. Without jitter the stream is not advanced.
        p.x += (static_cast<float>(setup.mPositionRandom.Next()) * kJitterScale - 1.0f) * setup.mJitter;
        p.y += (static_cast<float>(setup.mPositionRandom.Next()) * kJitterScale - 1.0f) * setup.mJitter;
        p.z += (static_cast<float>(setup.mPositionRandom.Next()) * kJitterScale - 1.0f) * setup.mJitter;
    }
    // Grows with age: halfway through its life, at strength 0.5, a particle has gone 0.25 of the
    // way to the target. A lifetime of 0 counts as fully aged.
    const float pull = age * setup.mPullStrength;
    p = Vector3(p.x + (setup.mPullTarget.x - p.x) * pull, p.y + (setup.mPullTarget.y - p.y) * pull,
                p.z + (setup.mPullTarget.z - p.z) * pull);

    // Comes last, so the block's offset point acts on the jittered and pulled position.
    return MoveTowardOffsetPoint(p, *entry.mpParams, setup.mpEmitterSpace);
}

template <int32_t N>
void WriteParticles(const ParticleVertexJob& job, const ParticleBucketImpl<N>& bucket,
                    const ParticleSortRecord* records, uint32_t count, bool quadCorners, JobSetup& setup) {
    constexpr int32_t kTemplate = GetParticleTemplateFloats(N);
    constexpr int32_t kVertex = kTemplate + 2;
    const auto* entries = bucket.GetEntries().Data();
    float templateWords[kMaxParticleTemplateFloats];
    float* out = job.mpVertices;
    for (uint32_t r = 0; r < count; ++r) {
        const auto& entry = entries[records[r].mEntryIndex];
        // One fill serves all four corners, so they share any random attributes. Animation runs on
        // the particle's own age here, where strips use emitter time, and the strip coordinate is
        // 0.
        FillParticleVertexTemplate<N>(templateWords, entry, job.mpAnimationSource, records[r].mFadeDepth,
                                      entry.mAge, 0.0f, setup.mAttributeRandom, setup.mpEmitterSpace);
        const Vector3 p =
            PlaceParticle(Vector3(templateWords[0], templateWords[1], templateWords[2]), entry, setup);
        Vector3 offsets[4];
        // When set, the corners are spread out here; otherwise all four vertices keep the centre
        // and differ only in their two corner floats.
        if (quadCorners) {
            const float size = ParticleDrawParams::SizeScale(*entry.mpParams);
            const float x = size * entry.mSize.x;
            const float y = size * entry.mSize.y;
            // Folds the quad along the diagonal from corner 0 to corner 2, which stay fixed, while
            // corners 1 and 3 move toward the centre and rise in z. With x = 2, y = 1 and t = 0.5
            // corner 1 is (1, -0.5, 1) and corner 3 is (-1, 0.5, 1); t = 0 gives a flat rectangle.
            const float t = entry.mOscillation;
            offsets[0] = Vector3(-x, -y, 0.0f);
            offsets[1] = Vector3(x - t * x, t * y - y, t * x);
            offsets[2] = Vector3(x, y, 0.0f);
            offsets[3] = Vector3(t * x - x, y - t * y, t * x);
            // Only formats with bit 1 set read an orientation. It turns the offsets after the fold
            // and before the centre is added, so the quad rotates about its own centre.
            if constexpr ((N & 2) != 0) {
                for (Vector3& offset : offsets) {
                    offset = Vector3::RotateByQuaternion(offset, entry.mOrientation);
                }
            }
        }
        for (int32_t k = 0; k < 4; ++k) {
            // The copy brings the unmoved position along, so the corner has to be written over
            // words 0 to 2 afterwards.
            std::memcpy(out, templateWords, sizeof(float) * kTemplate);
            const Vector3 corner = quadCorners ? p + offsets[k] : p;
            out[0] = corner.x;
            out[1] = corner.y;
            out[2] = corner.z;
            out[kTemplate] = kCorners[k][0];
            out[kTemplate + 1] = kCorners[k][1];
            out += kVertex;
        }
    }
}

} // namespace
} // namespace particle_vertex_job

// N must be the bucket's real format, because the bucket is cast to ParticleBucketImpl<N> without
// a check. userData must point to a ParticleVertexJob.
template <int32_t N>
void RunParticleVertexJob(void* userData, JobWorker* /*worker*/) {
    using namespace particle_vertex_job;
    // Opened before the records are allocated, so it stays open for as long as they are read.
    const ThreadScratchScope scratch;
    const auto& job = *static_cast<const ParticleVertexJob*>(userData);
    auto& bucket = *static_cast<ParticleBucketImpl<N>*>(job.mpBucket);
    const int32_t geometry = bucket.mDesc.mGeometryType;
    const int32_t entryCount = bucket.GetEntries().GetSize();

    JobSetup setup = SetUp(bucket);
    int32_t drawn = 0;
    // Sized for the case that every entry is drawn. If the allocation gives null, nothing is
    // written and the drawn count stays 0, but the job still reports and finishes.
    auto* records = static_cast<ParticleSortRecord*>(ThreadScratchAlloc(
        static_cast<uint64_t>(entryCount) * sizeof(ParticleSortRecord), alignof(ParticleSortRecord)));
    const bool strip = geometry == eParticleGeometry_Strip || geometry == eParticleGeometry_StripFacing;
    if (records != nullptr) {
        ParticleDrawOrderParams order;
        order.mGeometryType = geometry;
        order.mSortMode = bucket.mDesc.mSortMode;
        order.mpCurrent = bucket.mDesc.mpExclusive.Get();
        order.mViewMatrix = job.mViewMatrix;
        const uint32_t count = BuildParticleDrawOrder(order, bucket.GetEntries().Data(), entryCount, records);
        if (!strip) {
            // Instanced quads and the other non-strip shapes get the bare centre in all four
            // vertices.
            const bool quadCorners = geometry == eParticleGeometry_Quad && !bucket.mbInstanced;
            WriteParticles<N>(job, bucket, records, count, quadCorners, setup);
            drawn = static_cast<int32_t>(count);
        } else if constexpr ((N & 4) != 0) {
            // Only the strip formats are ever made for strip geometry.
            setup.mStrip.mpAnimationSource = job.mpAnimationSource;
            // The frame reserved the vertex memory with the same segment count.
            const ParticleSharedParams* current = setup.mStrip.mpCurrent;
            // A result of 0 or less selects the plain writer, which gives one pair per particle.
            const int32_t segments =
                current != nullptr ? current->GetStripSubdivisions(bucket.mDesc.mQualityLevel) : 0;
            const bool written =
                segments > 0
                    ? WriteParticleSubdividedStripVertices<N>(
                          setup.mStrip, bucket.GetEntries().Data(), job.mpVertices, records, count,
                          static_cast<uint32_t>(segments), setup.mPositionRandom, setup.mAttributeRandom)
                    : WriteParticleStripVertices<N>(setup.mStrip, bucket.GetEntries().Data(), job.mpVertices,
                                                    records, count, setup.mPositionRandom,
                                                    setup.mAttributeRandom);
            // Counts particles, not vertex pairs, even for a subdivided strip; a strip of fewer
            // than two records leaves it at 0.
            if (written) {
                drawn = static_cast<int32_t>(count);
            }
        }
    }
    // Every view's job of the bucket stores here; the frame reads it after all of them.
    std::atomic_ref<int32_t>(bucket.mDrawnCount).store(drawn, std::memory_order_relaxed);
    if (job.mpDrawnCount != nullptr) {
        *job.mpDrawnCount = drawn;
    }
    // Finishing comes last, once the vertices and both counts are written, and is reached on every
    // path so that the counter does not miss a job.
    if (job.mpJobCounter != nullptr) {
        job.mpJobCounter->FinishOne(true);
    }
}

// One instance for each format from 0 to 15, the same set the table below indexes.
template void RunParticleVertexJob<0>(void*, JobWorker*);
template void RunParticleVertexJob<1>(void*, JobWorker*);
template void RunParticleVertexJob<2>(void*, JobWorker*);
template void RunParticleVertexJob<3>(void*, JobWorker*);
template void RunParticleVertexJob<4>(void*, JobWorker*);
template void RunParticleVertexJob<5>(void*, JobWorker*);
template void RunParticleVertexJob<6>(void*, JobWorker*);
template void RunParticleVertexJob<7>(void*, JobWorker*);
template void RunParticleVertexJob<8>(void*, JobWorker*);
template void RunParticleVertexJob<9>(void*, JobWorker*);
template void RunParticleVertexJob<10>(void*, JobWorker*);
template void RunParticleVertexJob<11>(void*, JobWorker*);
template void RunParticleVertexJob<12>(void*, JobWorker*);
template void RunParticleVertexJob<13>(void*, JobWorker*);
template void RunParticleVertexJob<14>(void*, JobWorker*);
template void RunParticleVertexJob<15>(void*, JobWorker*);

GenericJobFunction GetParticleVertexJobFunction(int32_t format) {
    // Entry i must be the instance for format i, since that number decides how the job casts the
    // bucket.
    static constexpr GenericJobFunction kFunctions[16] = {
        &RunParticleVertexJob<0>,  &RunParticleVertexJob<1>,  &RunParticleVertexJob<2>,
        &RunParticleVertexJob<3>,  &RunParticleVertexJob<4>,  &RunParticleVertexJob<5>,
        &RunParticleVertexJob<6>,  &RunParticleVertexJob<7>,  &RunParticleVertexJob<8>,
        &RunParticleVertexJob<9>,  &RunParticleVertexJob<10>, &RunParticleVertexJob<11>,
        &RunParticleVertexJob<12>, &RunParticleVertexJob<13>, &RunParticleVertexJob<14>,
        &RunParticleVertexJob<15>,
    };
    // The mask keeps the index inside the table: 17 picks entry 1, and -1 picks entry 15.
    return kFunctions[format & 15];
}
