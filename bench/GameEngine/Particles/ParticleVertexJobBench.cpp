// The sprite vertex job beside a plain reference in the same run, for 10,000 and 100,000
// particles of format 0 (sort mode None, one visible block, every particle drawn):
// - ParticleVertexJob/Job: the job of format 0 over a bucket's entries.
// - ParticleVertexJob/Reference: a loop over one float array per field the job reads, doing the
//   same arithmetic (fade depth and cull test, distance fades, sine and cosine, colour packing,
//   pull and offset) and writing the same four vertices per particle.
// The counter "HeapAllocations" of the job is the number of blocks the engine heap handed out
// over the timed runs (0: no run allocates).
#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/ThreadScratch.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Kernels/ParticleVertexJob.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace particle_vertex_job_bench {

// Vertex building by the engine's job is timed against a flat loop that produces 15 floats for
// each of four corners per particle. Particles generates one repeatable set of inputs; Reference
// reads its arrays directly, while Job first copies them into the entries of a scene's bucket.
// Inputs and output buffers are prepared before the timed loops, so these measure the vertex work
// alone. Job then checks that no particle was culled and empties the bucket for the next run.
constexpr int32_t kFloatsPerParticle = 4 * 15;

// Repeatable scatter from 0 up to, but not including, scale: i = 1 gives 0.919 * scale and i = 2
// gives 0.838 * scale. Any 1,000 consecutive indices hit 1,000 different values. The product i *
// 7919 overflows a 32-bit int above i = 271,181, well past the sizes used here.
float Jittered(int32_t i, float scale) {
    return static_cast<float>((i * 7919) % 1000) * 0.001f * scale;
}

// The particles both sides draw: spread in front of an identity view.
struct Particles {
    std::vector<float> px, py, pz, sx, sy, rotation, age, life, row, rate, r, g, b, a, radius;
    explicit Particles(int32_t n) {
        for (auto* v :
             {&px, &py, &pz, &sx, &sy, &rotation, &age, &life, &row, &rate, &r, &g, &b, &a, &radius}) {
            v->resize(static_cast<size_t>(n));
        }
        for (int32_t i = 0; i < n; ++i) {
            const auto k = static_cast<size_t>(i);
            // The fields use shifted indices (i, i + 1, i + 2 and so on), so that one particle
            // does not get the same fraction in all of them.
            px[k] = Jittered(i, 10.0f) - 5.0f;
            py[k] = Jittered(i + 1, 10.0f) - 5.0f;
            // Depths run from 2 to just under 52 in front of the view, inside the cull range of
            // the reference, so both sides draw all n particles.
            pz[k] = -2.0f - Jittered(i + 2, 50.0f);
            sx[k] = 0.1f + Jittered(i + 3, 0.2f);
            sy[k] = sx[k];
            rotation[k] = Jittered(i + 4, 6.0f);
            life[k] = 2.0f;
            // Always below the life of 2, which keeps the life fraction under 1.
            age[k] = Jittered(i + 5, 2.0f);
            row[k] = 0.5f;
            rate[k] = 10.0f;
            r[k] = 0.5f;
            g[k] = 0.25f;
            b[k] = 0.125f;
            a[k] = 0.5f;
            radius[k] = sx[k];
        }
    }
};

// Replaces the thread's scratch area when too little of it is free. Anything still held in the old
// area is lost, so this belongs before the work starts, and there it also keeps the creation out
// of the timing.
void EnsureScratch(uint64_t bytes) {
    if (ThreadScratchGetFree() < bytes) {
        ThreadScratchDestroy();
        ThreadScratchCreate(bytes + 4096);
    }
}

// Clamps to 0..1 and then truncates, so 0.5 becomes 127 and 1 becomes 255. NaN fails the first
// comparison and becomes 0.
uint8_t Pack(float x) {
    const float low = x > 0.0f ? x : 0.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(255.0f * (low >= 1.0f ? 1.0f : low)));
}

void Reference(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const Particles p(n);
    std::vector<float> out(static_cast<size_t>(n) * kFloatsPerParticle);
    // Block values, as data to the loop.
    struct Flat {
        float nearCull = 0.5f, nearScale = 2.0f, farCull = 300.0f, farScale = 1.0f, alpha = 1.0f,
              intensity = 1.0f;
        float factor = 0.0f, offset = 0.0f, size = 1.0f, w = 0.0f, pull = 0.0f, offsetDistance = 0.0f;
        Color emitter{1.0f, 1.0f, 1.0f, 1.0f};
        Vector3 target, offsetPoint;
    } flat;
    // The address escapes here and the clobber below makes its contents unknown, so the zeros and
    // ones in flat cannot be folded into the loop.
    benchmark::DoNotOptimize(&flat);
    benchmark::ClobberMemory();
    // Runs around the quad, so neighbouring vertices share an edge.
    static constexpr float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (auto _ : state) {
        float* o = out.data();
        for (int32_t i = 0; i < n; ++i) {
            const auto k = static_cast<size_t>(i);
            // The view looks along -z, so negating z gives the distance, and the radius extends it
            // to the far side of the particle: z = -10 with a radius of 0.2 gives 10.2.
            const float depth = p.radius[k] - p.pz[k];
            // Written as a negated range so that a NaN depth is culled too. A culled particle does
            // not advance o, which keeps the output packed.
            if (!(flat.nearCull < depth && depth < flat.farCull)) {
                continue;
            }
            // Ramps up from the near limit: a depth of 0.75 gives (0.75 - 0.5) * 2 = 0.5, and from
            // 1.0 on the fade is full. The far fade falls over the last unit before 300.
            const float nearFade = std::fmin(std::fmax((depth - flat.nearCull) * flat.nearScale, 0.0f), 1.0f);
            const float farFade = std::fmin(std::fmax((flat.farCull - depth) * flat.farScale, 0.0f), 1.0f);
            const float fade = flat.alpha * (farFade * nearFade);
            const float angle = flat.factor * p.rotation[k] + flat.offset + p.rotation[k];
            const float sn = std::sin(angle);
            const float cs = std::cos(angle);
            const float sxk = flat.size * p.sx[k];
            const float syk = flat.size * p.sy[k];
            // Intensity goes into the colour bytes and the fade into alpha alone. These inputs
            // pack to 127, 63, 31 and 127.
            const uint8_t bytes[4] = {Pack(flat.intensity * flat.emitter.r * p.r[k]),
                                      Pack(flat.intensity * flat.emitter.g * p.g[k]),
                                      Pack(flat.intensity * flat.emitter.b * p.b[k]),
                                      Pack(fade * p.a[k] * flat.emitter.a)};
            float colour = 0.0f;
            // Copies the four bytes bit for bit into one float slot; a numeric conversion would
            // change them.
            std::memcpy(&colour, bytes, 4);
            const float lifeFraction = p.age[k] / p.life[k];
            const float weight = lifeFraction * flat.pull;
            Vector3 pos(p.px[k], p.py[k], p.pz[k]);
            pos = pos + (flat.target - pos) * weight;
            const Vector3 d = flat.offsetPoint - pos;
            const float l2 = Vector3::Dot(d, d);
            // Falls back to 1 when the particle sits on the offset point, where there is no
            // direction to normalise.
            const float length = l2 >= 1e-20f ? std::sqrt(l2) : 1.0f;
            pos = pos + d * (1.0f / length) * flat.offsetDistance;
            // The 13 values common to the four corners. Floats 4 to 7 are the rotated and scaled
            // sprite axes; the corner pair added below completes the 15.
            const float vertex[13] = {pos.x,       pos.y,     pos.z,    flat.w,       cs * sxk,
                                      -(sn * syk), sn * sxk,  cs * syk, lifeFraction, p.row[k],
                                      p.age[k],    p.rate[k], colour};
            for (int32_t c = 0; c < 4; ++c) {
                std::memcpy(o, vertex, sizeof(vertex));
                o[13] = kCorners[c][0];
                o[14] = kCorners[c][1];
                o += 15;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The scene whose bucket the job reads, shared by the job's runs.
struct JobScene {
    Scene mScene;
    JobScene() { mScene.SetNameRaw(String("vertex_job_bench.scene")); }
};

void Job(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    bench::EnsureHandleCache();
    Scene& scene = bench::Shared<JobScene>().mScene;
    // Three 32-bit integers per particle, 1.2 million bytes for 100,000. Done before the heap
    // measurement begins, so that the area itself is not counted.
    EnsureScratch(static_cast<uint64_t>(n) * sizeof(int32_t) * 3);
    ParticleBucketDesc desc;
    desc.mSortMode = 1;
    desc.mbExclusive = true;
    // The cast is unchecked and relies on the description yielding a bucket of format 0, the same
    // format asked for when the job function is fetched below.
    auto* bucket = static_cast<ParticleBucketImpl<0>*>(scene.GetParticleManager()->FindOrCreateBucket(desc));
    Ptr<ParticleSharedParams> block(new ParticleSharedParams());
    block->mSimParam3 = 0.0f;
    const Particles p(n);
    for (int32_t i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(i);
        // The reference is used within this turn alone, since a later append may move the entries.
        auto& e = *bucket->GetEntries().AppendDefault();
        e.mpParams = block;
        e.mPosition = Vector3(p.px[k], p.py[k], p.pz[k]);
        e.mSize = Vector2(p.sx[k], p.sy[k]);
        e.mRotation = p.rotation[k];
        e.mAge = p.age[k];
        e.mLifetime = p.life[k];
        e.mAnimationRow = p.row[k];
        e.mAnimationRate = p.rate[k];
        e.mColor = Color(p.r[k], p.g[k], p.b[k], p.a[k]);
        e.mRadius = p.radius[k];
    }
    std::vector<float> out(static_cast<size_t>(n) * kFloatsPerParticle);
    int32_t drawn = 0;
    ParticleVertexJob job;
    job.mpBucket = bucket;
    job.mpVertices = out.data();
    // The job reports its count through this pointer, so drawn has to stay alive for as long as
    // the job runs.
    job.mpDrawnCount = &drawn;
    const GenericJobFunction run = GetParticleVertexJobFunction(0);
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        run(&job, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["HeapAllocations"] = static_cast<double>(EngineHeap::GetMeasuredAllocations());
    EngineHeap::EndPeakMeasure();
    // Culled particles would make the job look faster than the reference, so a run that drew fewer
    // than n is reported as an error. The count tested is the one left by the last iteration.
    if (drawn != n) {
        state.SkipWithError("the job did not draw every particle");
    }
    // The scene outlives this run, and a later one may find the same bucket. Entries left behind
    // would be drawn again and overrun a vertex buffer sized for n particles.
    bucket->GetEntries().Truncate(0);
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace particle_vertex_job_bench

BENCHMARK(particle_vertex_job_bench::Reference)
    ->Name("ParticleVertexJob/Reference")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(particle_vertex_job_bench::Job)
    ->Name("ParticleVertexJob/Job")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
