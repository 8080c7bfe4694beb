// The particle step beside a plain reference in the same run, over 10,000, 100,000 and
// 1,000,000 particles with no affectors:
// - ParticleStep/Group0 and ParticleStep/Group2: SimulateParticleStep over the entries of
//   format 0 (planar rotation) and format 2 (quaternion orientation): aging, death by swap,
//   acceleration, motion, linear and quadratic drag, rotation, bounds.
// - ParticleStep/Reference0 and ParticleStep/Reference2: one float array per field the step
//   reads or writes, the same arithmetic and the same swap on death.
// Lifetimes are long enough that no particle dies during a run; every entry is stepped once
// per iteration. The counter "HeapAllocations" of a group is the number of blocks the engine
// heap handed out over the timed steps (0: no step allocates).
#include "Core/Math/Quaternion.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Kernels/ParticleSimulation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace particle_step_bench {

// The engine's step over whole entries is timed against a hand-written step over separate float
// arrays. MakeEntries and the Arrays constructor fill both sides from the same formulas, and the
// constants here feed both the shared parameter block and StepArrays. Neither side is reset
// between iterations, so particles keep moving and each step starts where the previous one ended.
// Sizes gives the four benchmarks the same particle counts. A change to the start values or to the
// arithmetic has to be made on both sides.
constexpr float kDt = 1.0f / 30.0f;
const Vector3 kAcceleration(0.0f, -9.8f, 0.0f);
constexpr float kLinearDrag = 0.5f;
constexpr float kQuadraticDrag = 0.01f;

// One block carries the acceleration and both drags, and all entries of a run point to it, so
// these values are not stored per particle.
Ptr<ParticleSharedParams> MakeBlock() {
    Ptr<ParticleSharedParams> block(new ParticleSharedParams());
    block->mAcceleration = kAcceleration;
    block->mSimParam16 = kLinearDrag;
    block->mSimParam17 = kQuadraticDrag;
    return block;
}

// Start values depend on the index alone, so runs repeat exactly. They must match the Arrays
// constructor term by term.
template <class Entry>
std::vector<Entry> MakeEntries(const Ptr<ParticleSharedParams>& block, int32_t count) {
    std::vector<Entry> entries(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        Entry& e = entries[static_cast<size_t>(i)];
        e.mpParams = block;
        const float f = static_cast<float>(i);
        e.mPosition = Vector3(std::sin(f), std::cos(f), f * 1e-4f);
        e.mVelocity = Vector3(std::cos(f * 0.7f), 2.0f, std::sin(f * 0.3f));
        // At 1/30 s a step, a life of 1e9 s would take some 3e10 steps to run out.
        e.mLifetime = 1e9f;
        e.mRadius = 0.5f;
        e.mBounce = 1.0f;
        // Decided at compile time: an entry type has one of the two rotation fields, and the
        // branch that names the other is discarded without being compiled for it.
        if constexpr (std::is_base_of_v<ParticleEntryLayout<2>, Entry>) {
            e.mAngularVelocity = Vector3(0.1f, 0.2f, 0.3f);
        } else {
            e.mRotationSpeed = 1.0f;
        }
    }
    return entries;
}

template <class Entry>
void StepEntries(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const Ptr<ParticleSharedParams> block = MakeBlock();
    std::vector<Entry> entries = MakeEntries<Entry>(block, count);
    ParticleStepInput input;
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        // A fresh copy for each step, so that a count lowered by deaths could not carry over into
        // the next iteration.
        int32_t n = count;
        const BoundingBox bounds = SimulateParticleStep(entries.data(), n, input, kDt);
        // Keeps the returned bounds in use; otherwise the compiler could drop work whose result
        // nobody reads.
        benchmark::DoNotOptimize(bounds);
    }
    // Read before the measurement ends. The entries were built before it began, so their
    // allocations are not in the count.
    state.counters["HeapAllocations"] = static_cast<double>(EngineHeap::GetMeasuredAllocations());
    EngineHeap::EndPeakMeasure();
    state.SetItemsProcessed(state.iterations() * count);
}

// One float array per field.
struct Arrays {
    std::vector<float> px, py, pz, vx, vy, vz, age, life, radius;
    // Planar rotation, filled when oriented is false; the quaternion and angular velocity arrays
    // below are filled when it is true.
    std::vector<float> rot, rotSpeed;
    std::vector<float> qx, qy, qz, qw, wx, wy, wz;

    Arrays(int32_t count, bool oriented) {
        for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &age, &life, &radius}) {
            a->resize(static_cast<size_t>(count));
        }
        for (std::vector<float>* a : {&qx, &qy, &qz, &qw, &wx, &wy, &wz, &rot, &rotSpeed}) {
            // Sizes one rotation set and leaves the other empty. With oriented true, qx compares
            // true == true and gets count elements, while rot compares true == false and gets
            // none.
            a->resize(oriented == (a != &rot && a != &rotSpeed) ? static_cast<size_t>(count) : 0);
        }
        for (int32_t i = 0; i < count; ++i) {
            const size_t k = static_cast<size_t>(i);
            const float f = static_cast<float>(i);
            px[k] = std::sin(f);
            py[k] = std::cos(f);
            pz[k] = f * 1e-4f;
            vx[k] = std::cos(f * 0.7f);
            vy[k] = 2.0f;
            vz[k] = std::sin(f * 0.3f);
            life[k] = 1e9f;
            radius[k] = 0.5f;
            if (oriented) {
                // resize has already zeroed the new elements, so setting w alone makes the
                // identity rotation. Ages start at 0 for the same reason.
                qw[k] = 1.0f;
                wx[k] = 0.1f;
                wy[k] = 0.2f;
                wz[k] = 0.3f;
            } else {
                rotSpeed[k] = 1.0f;
            }
        }
    }

    // The flag must be the one the arrays were built with, because the other rotation set is empty
    // and indexing it would run out of bounds. Moving the last particle onto itself changes
    // nothing.
    void MoveLast(size_t to, size_t last, bool oriented) {
        for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &age, &life, &radius}) {
            (*a)[to] = (*a)[last];
        }
        if (oriented) {
            for (std::vector<float>* a : {&qx, &qy, &qz, &qw, &wx, &wy, &wz}) {
                (*a)[to] = (*a)[last];
            }
        } else {
            rot[to] = rot[last];
            rotSpeed[to] = rotSpeed[last];
        }
    }
};

// Steps all live particles in place and lowers count for each death. The return value is the box
// around the survivors, padded by their radii. With no survivors the box stays inverted, its low
// corner above its high one.
template <bool Oriented>
BoundingBox StepArrays(Arrays& s, int32_t& count) {
    // Starting from the float limits in reverse lets the first particle set both corners without a
    // special case.
    Vector3 lo(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    Vector3 hi(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    int32_t i = 0;
    while (i < count) {
        const size_t k = static_cast<size_t>(i);
        s.age[k] += kDt;
        if (s.age[k] >= s.life[k]) {
            // The last particle takes the freed slot and has not been stepped yet, so the loop
            // continues without advancing i and handles the same slot again.
            s.MoveLast(k, static_cast<size_t>(count - 1), Oriented);
            --count;
            continue;
        }
        // Acceleration comes first, the move uses the new velocity, and drag follows the move. In
        // the first step vy goes from 2 to about 1.673, y rises by about 0.056, and linear drag
        // then leaves about 1.618.
        float vx = s.vx[k] + kAcceleration.x * kDt;
        float vy = s.vy[k] + kAcceleration.y * kDt;
        float vz = s.vz[k] + kAcceleration.z * kDt;
        s.px[k] += vx * kDt;
        s.py[k] += vy * kDt;
        s.pz[k] += vz * kDt;
        // Divides by the radius, so that must not be 0. With a radius of 0.5 the factor is -1/30,
        // a loss of about 3.3% per step.
        const float linear = -kLinearDrag * kDt / s.radius[k];
        vx += vx * linear;
        vy += vy * linear;
        vz += vz * linear;
        const float squared = vx * vx + vy * vy + vz * vz;
        // Substitutes 1 for a speed near zero so that the division further down stays defined.
        const float speed = squared < 1e-20f ? 1.0f : std::sqrt(squared);
        const float f = s.radius[k] * 0.28905f * kQuadraticDrag * speed * speed;
        // Quadratic drag may slow a particle but not reverse it. With a radius of 0.5, f is about
        // 0.00145 * speed²; it reaches the speed itself near 692, and from there on the particle
        // is stopped. NaN and infinite speeds also end in the zero branch.
        if (f < speed && speed > 0.0f && std::isfinite(speed) && speed < 1e30f) {
            const float scale = f / speed;
            vx -= vx * scale;
            vy -= vy * scale;
            vz -= vz * scale;
        } else {
            vx = vy = vz = 0.0f;
        }
        s.vx[k] = vx;
        s.vy[k] = vy;
        s.vz[k] = vz;
        if constexpr (Oriented) {
            Quaternion turn;
            turn.SetEuler(kDt * s.wx[k], kDt * s.wy[k], kDt * s.wz[k]);
            Quaternion q = Quaternion(s.qx[k], s.qy[k], s.qz[k], s.qw[k]) * turn;
            // Small errors of the product would add up over many iterations, so the length is
            // brought back to 1 after each turn.
            q.Normalize();
            s.qx[k] = q.x;
            s.qy[k] = q.y;
            s.qz[k] = q.z;
            s.qw[k] = q.w;
        } else {
            s.rot[k] += s.rotSpeed[k] * kDt;
        }
        const float e = s.radius[k];
        lo = Vector3(std::min(lo.x, s.px[k] - e), std::min(lo.y, s.py[k] - e), std::min(lo.z, s.pz[k] - e));
        hi = Vector3(std::max(hi.x, s.px[k] + e), std::max(hi.y, s.py[k] + e), std::max(hi.z, s.pz[k] + e));
        // Reached by survivors alone; a death leaves through the continue above.
        ++i;
    }
    return BoundingBox(lo, hi);
}

// Building the arrays happens before the loop and is not timed. As in StepEntries, the count is
// renewed for each step while the particle state runs on.
template <bool Oriented>
void StepReference(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    Arrays arrays(count, Oriented);
    for (auto _ : state) {
        int32_t n = count;
        const BoundingBox bounds = StepArrays<Oriented>(arrays, n);
        benchmark::DoNotOptimize(bounds);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Applied to all four registrations, so a group and its reference always run at equal sizes.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(StepEntries<ParticleBucketImpl<0>::ParticleEntry>)->Name("ParticleStep/Group0")->Apply(Sizes);
BENCHMARK(StepReference<false>)->Name("ParticleStep/Reference0")->Apply(Sizes);
BENCHMARK(StepEntries<ParticleBucketImpl<2>::ParticleEntry>)->Name("ParticleStep/Group2")->Apply(Sizes);
BENCHMARK(StepReference<true>)->Name("ParticleStep/Reference2")->Apply(Sizes);

} // namespace particle_step_bench
