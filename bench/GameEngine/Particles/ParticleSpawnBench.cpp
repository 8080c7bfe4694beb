// Particle spawning beside a plain reference in the same run:
// - ParticleSpawn/Emitter: one emitter spawning 10,000 particles a frame (box volume, a cone of
//   (90, 45) degrees, a two-colour palette lerped by index) through ParticleEmitter::Advance,
//   the update Update runs once the emitter's resources are loaded; its records go to the
//   scene's bucket, and the frame's particles are purged outside the timing.
// - ParticleSpawn/Reference: a loop filling the same spawn records with the same draws and
//   arithmetic from flat settings into a buffer made once.
// The counter "HeapAllocations" of the emitter is the number of blocks the engine heap handed
// out in the timed updates (the purges between them are not counted; 0: no update allocates).
#include "Core/Math/Matrix4.h"
#include "Core/Math/RandomXorShift.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Particles/Buckets/ParticleBucket.h"
#include "GameEngine/Particles/Buckets/ParticleSpawnRecord.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"
#include "Support/ScratchAreaForTest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace particle_spawn_bench {

// Two benchmarks time the same spawn work on equal settings. SpawnWorld builds a scene, an agent
// and an emitter configured field by field, and SpawnEmitter advances that emitter one frame per
// iteration. Reference keeps the same values in FlatSettings and writes records in one loop,
// Frame. Its random state and particle index carry on from frame to frame, so iterations are not
// identical. The values are written out twice, so a setting changed on one side has to change on
// the other or the timings stop being comparable.
constexpr int32_t kPerFrame = 10000;
constexpr float kFrame = 1.0f / 30.0f;
// 10,000 particles times 30 frames is 300,000 a second, so one step of kFrame is due 10,000
// particles. The same number serves as the particle count of the shared block and as the index
// cycle of Reference.
constexpr float kRate = static_cast<float>(kPerFrame) * 30.0f;
constexpr uint32_t kSeed = 7;

// The settings both sides use.
const Vector3 kBoxMin(-1.0f, -0.5f, -2.0f);
const Vector3 kBoxMax(1.0f, 0.5f, 2.0f);
const Color kColorA(1.0f, 0.5f, 0.25f, 1.0f);
const Color kColorB(0.0f, 0.25f, 1.0f, 0.5f);

// The scene is owned by the unique_ptr, while the emitter is a raw pointer that the destructor
// frees. The emitter is attached before its settings are written, because they go partly into the
// shared block fetched from it.
struct SpawnWorld {
    std::unique_ptr<Scene> mpScene;
    Agent* mpAgent = nullptr;
    ParticleEmitter* mpEmitter = nullptr;

    SpawnWorld() {
        bench::EnsureHandleCache();
        mpScene = std::make_unique<Scene>();
        mpScene->SetNameRaw(String("particle_bench.scene"));
        mpScene->AddAgent(String("fx"), Handle<PropertySet>());
        mpAgent = Agent::Create(String("fx"), mpScene.get(), false);
        mpEmitter = new ParticleEmitter();
        mpEmitter->Attach(mpAgent, Handle<PropertySet>(), false);
        ParticleEmitter& e = *mpEmitter;
        ParticleSharedParams& shared = *e.GetShared();
        // Has to equal Reference::miMax, since the index fraction that drives the palette depends
        // on the length of the cycle.
        shared.miCount = static_cast<int32_t>(kRate);
        e.mSpawnRate = kRate;
        e.mRateRandomMin = 1.0f;
        e.mRateRandomMax = 1.0f;
        // Equal bounds give one life of a second, far longer than a frame, so no particle is
        // already dead when it is spawned.
        e.mLifeMin = 1.0f;
        e.mLifeMax = 1.0f;
        e.mSpeedMin = 1.0f;
        e.mSpeedMax = 2.0f;
        e.mSizeMin = 0.1f;
        e.mSizeMax = 0.2f;
        e.mSizeScaleX = 1.0f;
        e.mSizeScaleY = 1.0f;
        e.mSpawnShape = 1;
        e.mSpawnBoxMin = kBoxMin;
        e.mSpawnBoxMax = kBoxMax;
        e.mSpawnAngle[0] = 90.0f;
        e.mSpawnAngle[1] = 45.0f;
        // Runs after both angles are written straight into their fields, so that the cone is
        // computed from the new values.
        e.UpdateSpawnCone();
        e.mColorType = 5;
        // Emptied first so that the palette holds exactly the two colours pushed next, matching
        // the two-entry array of the reference.
        e.mColors.ClearElements();
        e.mColors.Push(kColorA);
        e.mColors.Push(kColorB);
        e.mbRandomStartFraction = false;
        e.SetRandomSeed(static_cast<int>(kSeed));
        e.SetEnabled(true);
    }
    // The emitter is detached and deleted in the body, which runs before the members are
    // destroyed, so the scene and its agent still exist at that point.
    ~SpawnWorld() {
        mpEmitter->Detach();
        delete mpEmitter;
    }
};

// The flat settings of the reference: every value the emitter reads while spawning.
struct FlatSettings {
    // Scales of 1 and amounts of 0 do not change a result, but the loop still reads them and does
    // the arithmetic, which is part of the cost being compared.
    float mLifeMin = 1.0f, mLifeMax = 1.0f, mLifeScale = 1.0f, mLifeModifier = 1.0f;
    // With mSizeRandom at 1 the size comes from the random draw; the size by index is computed as
    // well and then blended out.
    float mSizeMin = 0.1f, mSizeMax = 0.2f, mSizeRandom = 1.0f, mSizeModifier = 1.0f, mEffectScale = 1.0f;
    float mSizeScaleX = 1.0f, mSizeScaleY = 1.0f;
    float mSpeedMin = 1.0f, mSpeedMax = 2.0f, mSpeedModifier = 1.0f, mScaleIndependence = 0.0f;
    float mIntensityMin = 1.0f, mIntensityMax = 1.0f, mIntensityModifier = 1.0f;
    float mAlphaMin = 1.0f, mAlphaMax = 1.0f, mAlphaRandom = 1.0f, mAlphaModifier = 1.0f;
    float mRandom1Min = 1.0f, mRandom1Max = 1.0f, mRandom2Min = 0.0f, mRandom2Max = 0.0f;
    float mRandom3Min = 0.0f, mRandom3Max = 0.0f;
    float mTintAmount = 0.0f, mInheritVelocity = 0.0f, mTurbulenceSwitch = 0.0f, mParticleParam = 1.0f;
    float mRotationModifier = 1.0f, mRotationAxisX = 1.0f, mSpinAxisX = 1.0f;
    Color mTint{1.0f, 1.0f, 1.0f, 1.0f};
    float mSweep[3] = {1.0f, 1.0f, 1.0f};
    float mSweepOffset[3] = {0.0f, 0.0f, 0.0f};
    // At 1 the ordered part of the sweep is multiplied by 0, and a position depends on its random
    // draws alone.
    float mRandomness[3] = {1.0f, 1.0f, 1.0f};
    float mTaper[3] = {0.0f, 0.0f, 0.0f};
    // A fill of 1 keeps the drawn position, while 0 would put one axis of each particle on a face
    // of the box.
    float mFill = 1.0f, mOrderRandomness = 0.0f, mCycles = 1.0f;
    // The properties animations a particle chooses from (the emitter's list: one entry).
    uint32_t mAnimationCount = 1;
    float mSpriteRate = 10.0f, mSpriteRateScale = 1.0f, mParentInfluence = 0.0f;
    // What the box takes from a source: no extra velocity, unit scale.
    Vector3 mSourceVelocity;
    float mSourceScale[2] = {1.0f, 1.0f};
    Vector3 mHalfExtent;
    Vector3 mCentre;
    // The cone values here are placeholders that SpawnReference overwrites. The direction weight
    // stays 0, which leaves the cone direction unblended.
    float mConeCos = 1.0f, mConeRatioX = 0.0f, mConeRatioY = 0.0f, mDirectionWeight = 0.0f;
    Color mColors[2];
    Vector3 mVelocity;
    Vector3 mTurbulenceVelocity;
    Matrix4 mWorld;
    Matrix4 mWorldPrevious;
};

// Rounds towards minus infinity, so negative input wraps upwards: -0.25 gives 0.75, where
// truncation would give -0.25.
float Frac(float v) {
    return v - std::floor(v);
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Linear ramp over p from -1 to 1, with a as the value at the low end and e at the high end. A b
// of 0 gives 1 everywhere; a b of 1 gives 1 at p = -1 and falls to 0 at p = 1; a b of -1 does the
// reverse.
float Taper(float b, float p) {
    const float a = 1.0f - (1.0f - b) * std::fabs(b) * 0.5f;
    const float e = 1.0f - (1.0f + b) * std::fabs(b) * 0.5f;
    return a + (e - a) * (p + 1.0f) * 0.5f;
}

// Treats v as a row vector and leaves out the translation in row 3, so a caller that transforms a
// point has to add that row itself.
Vector3 TransformDirection(const Matrix4& m, const Vector3& v) {
    return {v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0), v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
            v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2)};
}

// A vector too short to divide by is returned as it is, which avoids a division by zero.
Vector3 Normalised(Vector3 v) {
    const float vv = Vector3::Dot(v, v);
    return vv >= 1e-20f ? v * (1.0f / std::sqrt(vv)) : v;
}

struct Reference {
    RandomXorShift mRandom;
    FlatSettings mFlat;
    // Must hold at least n records before Frame(dt, n) runs, because Frame writes by index without
    // a size check.
    std::vector<ParticleSpawnRecord> mRecords;
    int32_t miIndex = 0;
    int32_t miMax = static_cast<int32_t>(kRate);

    // The factor is about 2^-32, so a 32-bit draw lands between 0 and x; the largest draws round
    // up to x itself. One draw is spent even when x is 0.
    float UpTo(float x) { return static_cast<float>(mRandom.Next()) * 2.3283064e-10f * x; }
    // Equal bounds still consume a draw. Skipping it as a shortcut would shift the values that
    // follow in the sequence.
    float Range(float a, float b) { return a + UpTo(b - a); }

    // Spreads n births evenly over the frame, oldest first. For n = 10,000 the first particle has
    // frac 0.0001 and an age of 0.9999 dt, and the last has frac 1 and an age of about 0. miMax
    // must be above 1, as miMax - 1 is a divisor.
    void Frame(float dt, int32_t n) {
        const FlatSettings& f = mFlat;
        const float step = dt / static_cast<float>(n);
        float t = dt;
        const float invJ = 1.0f / static_cast<float>(miMax - 1);
        const float invN = 1.0f / static_cast<float>(n);
        const float jf = static_cast<float>(miMax);
        Quaternion secondRotation;
        secondRotation.SetEuler(1.5707964f, 0.0f, 0.0f);
        // Counts the records written, not the loop turns, so a skipped particle leaves no gap in
        // the buffer.
        int32_t count = 0;
        for (int32_t i = 0; i < n; ++i) {
            const float frac = 1.0f - static_cast<float>(n - i - 1) * invN;
            t -= step;
            const float indexFrac = static_cast<float>(miIndex) * invJ;
            const float life = Range(f.mLifeMin, f.mLifeMax) * f.mLifeScale * f.mLifeModifier;
            const float sizeIdx = Lerp(f.mSizeMin, f.mSizeMax, indexFrac) * f.mEffectScale * f.mSizeModifier;
            const float sizeRnd = Range(f.mSizeMin, f.mSizeMax) * f.mEffectScale * f.mSizeModifier;
            const float size = Lerp(sizeIdx, sizeRnd, f.mSizeRandom);
            // Drops a particle that would be dead by the end of the frame or has no size. The
            // negated comparisons also reject NaN. The life and size draws are already spent, and
            // miIndex does not move on.
            if (!(t < life) || !(size > 0.0f)) {
                continue;
            }
            // Box: the sequence position, three swept axes, one snapped to a face by the fill,
            // then the taper.
            const float index = std::floor(UpTo(jf) + 0.5f);
            const float spawnIndex = static_cast<float>(miIndex);
            // Place in the sequence from 0 to 1. With no order randomness and one cycle, index
            // 75,000 of 300,000 gives 0.25.
            const float st = Frac(((index - spawnIndex) * f.mOrderRandomness + spawnIndex) / jf * f.mCycles);
            float ps[3];
            for (int a = 0; a < 3; ++a) {
                // One draw per axis, mapped to -1..1: a draw of 0.75 with the default sweep
                // becomes 2 * 0.75 - 1 = 0.5.
                const float r = UpTo(f.mSweep[a]);
                ps[a] = 2.0f * Frac(f.mSweep[a] * st * (1.0f - f.mRandomness[a]) + r * f.mRandomness[a] +
                                    f.mSweepOffset[a]) -
                        1.0f;
            }
            const uint32_t k = mRandom.Next() % 3u;
            // Rounds a fraction to 0 or 1, which the next statement turns into the face at -1 or
            // at 1: 0.3 picks the low face and 0.7 the high one. Both draws are made even when the
            // fill gives the face no weight.
            const float v = std::floor(
                Frac(UpTo(f.mSweep[k]) * f.mRandomness[k] + f.mSweep[k] * st * (1.0f - f.mRandomness[k])) +
                0.5f);
            ps[k] = (2.0f * v - 1.0f) * (1.0f - f.mFill) + f.mFill * ps[k];
            // The three factors are taken before any axis is scaled, because each axis is narrowed
            // by the factors of the other two.
            const float tx = Taper(f.mTaper[0], ps[0]);
            const float ty = Taper(f.mTaper[1], ps[1]);
            const float tz = Taper(f.mTaper[2], ps[2]);
            const Vector3 local(ps[0] * ty * tz * f.mHalfExtent.x + f.mCentre.x,
                                ps[1] * tx * tz * f.mHalfExtent.y + f.mCentre.y,
                                ps[2] * tx * ty * f.mHalfExtent.z + f.mCentre.z);
            // Cone about +z, blended towards the shape direction.
            const float z = UpTo(1.0f - f.mConeCos) + f.mConeCos;
            const float phi = static_cast<float>(mRandom.Next()) * 1.4629181e-9f;
            // Rounding can bring 1 - z * z just below zero, and the square root would then be NaN.
            const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
            // The ratios squash the round cone into an ellipse, which changes the length, hence
            // the normalising.
            const Vector3 cone =
                Normalised(Vector3(std::cos(phi) * r * f.mConeRatioX, std::sin(phi) * r * f.mConeRatioY, z));
            const Vector3 dir = cone + (Normalised(Vector3(ps[0], ps[1], ps[2])) - cone) * f.mDirectionWeight;

            ParticleSpawnRecord& record = mRecords[static_cast<size_t>(count++)];
            // The buffer is reused between frames, so the record is reset before its fields are
            // filled.
            record = ParticleSpawnRecord();
            const float intensity = Range(f.mIntensityMin, f.mIntensityMax) * f.mIntensityModifier;
            const float alphaRnd = Range(f.mAlphaMin, f.mAlphaMax);
            const float alpha = Lerp(Lerp(f.mAlphaMin, f.mAlphaMax, indexFrac), alphaRnd, f.mAlphaRandom);
            // Stays just short of 1 at the last index. Halfway through the cycle the two colours
            // blend to about (0.5, 0.375, 0.625, 0.75).
            const float b = (1.0f - 1e-6f) * indexFrac;
            const Color& ca = f.mColors[0];
            const Color& cb = f.mColors[1];
            record.mColor = Color(
                intensity * (ca.r + (cb.r - ca.r) * b) * Lerp(1.0f, f.mTint.r, f.mTintAmount),
                intensity * (ca.g + (cb.g - ca.g) * b) * Lerp(1.0f, f.mTint.g, f.mTintAmount),
                intensity * (ca.b + (cb.b - ca.b) * b) * Lerp(1.0f, f.mTint.b, f.mTintAmount),
                alpha * (ca.a + (cb.a - ca.a) * b) * Lerp(1.0f, f.mTint.a, f.mTintAmount) * f.mAlphaModifier);
            record.mRandom[0] = Range(f.mRandom1Min, f.mRandom1Max);
            record.mRandom[1] = 2.0f * Range(f.mRandom2Min, f.mRandom2Max);
            record.mRandom[2] = Range(f.mRandom3Min, f.mRandom3Max);
            const float speed = Range(f.mSpeedMin, f.mSpeedMax) * f.mSpeedModifier *
                                Lerp(f.mEffectScale, 1.0f, f.mScaleIndependence);
            // The count must not be 0, as it is a divisor. With one entry the result is 0, yet the
            // draw is still spent.
            record.mAnimationIndex = static_cast<int32_t>(mRandom.Next() % f.mAnimationCount);
            float spin = 0.0f;
            // The spin is 0, so the sign has no effect on motion, but the draw keeps its place in
            // the sequence.
            if (Range(0.0f, 1.0f) > 0.5f) {
                spin = -spin;
            }
            record.mRotation2D = 0.0f * f.mRotationModifier * f.mRotationAxisX;
            record.mAngularSpeed2D = spin * f.mSpinAxisX / life;
            record.mAngularVelocity3D = Vector3(0.0f, 0.0f, 0.0f);
            record.mSecondRotation = secondRotation;
            Matrix4 m;
            // Blends the previous and current world matrices element by element, so particles born
            // early in the frame sit nearer to where the emitter was.
            for (int32_t e = 0; e < 16; ++e) {
                m.mData[e] = Lerp(f.mWorldPrevious.mData[e], f.mWorld.mData[e], frac);
            }
            record.mVelocity = TransformDirection(m, dir) * speed + f.mVelocity * f.mInheritVelocity +
                               f.mSourceVelocity * f.mScaleIndependence +
                               f.mTurbulenceVelocity * (1.0f - f.mTurbulenceSwitch);
            record.mPosition = TransformDirection(m, local) + Vector3(m(3, 0), m(3, 1), m(3, 2));
            record.mSpriteRate = f.mSpriteRate * f.mSpriteRateScale;
            record.mParticleParam = f.mParticleParam;
            const float sizeX = size * f.mSizeScaleX;
            const float sizeY = size * f.mSizeScaleY;
            record.mSize[0] = Lerp(sizeX, sizeX * f.mSourceScale[0], f.mParentInfluence);
            record.mSize[1] = Lerp(sizeY, sizeY * f.mSourceScale[1], f.mParentInfluence);
            record.mLife = life;
            // Repeated subtraction of step can leave t slightly below zero at the last particle.
            record.mAgeOffset = t > 0.0f ? t : 0.0f;
            record.mSpawnIndex = miIndex;
            // The record keeps the index from before the increment. After 299,999 the index
            // returns to 0, which takes 30 frames of 10,000.
            if (++miIndex >= miMax) {
                miIndex -= miMax;
            }
        }
    }
};

void SpawnReference(benchmark::State& state) {
    Reference reference;
    reference.mRandom.Seed(kSeed, 0, 0, 0);
    reference.mRecords.resize(kPerFrame);
    FlatSettings& f = reference.mFlat;
    f.mHalfExtent = (kBoxMax - kBoxMin) * 0.25f;
    f.mCentre = (kBoxMax + kBoxMin) * 0.5f;
    // The factor turns a full angle in degrees into half of it in radians: 90 degrees gives 0.785
    // and a cosine of about 0.707. The second ratio below is 45 / 90 = 0.5.
    f.mConeCos = std::cos(90.0f * 0.008726646f);
    f.mConeRatioX = 1.0f;
    f.mConeRatioY = 0.5f;
    f.mColors[0] = kColorA;
    f.mColors[1] = kColorB;
    // The settings are data to the loop, as the emitter's are.
    benchmark::DoNotOptimize(&f);
    // Works with the line above: once the address has escaped, the compiler must assume the values
    // changed and cannot fold the neutral scales away.
    benchmark::ClobberMemory();
    for (auto _ : state) {
        reference.Frame(kFrame, kPerFrame);
        benchmark::DoNotOptimize(reference.mRecords.data());
        benchmark::ClobberMemory();
    }
    // Counting kPerFrame per iteration is right because these settings make Frame skip no
    // particle: t stays below the life of 1 and sizes start at 0.1.
    state.SetItemsProcessed(state.iterations() * kPerFrame);
}

void SpawnEmitter(benchmark::State& state) {
    // The records are built in the thread's scratch area, as on an engine thread.
    test::ScratchAreaForTest scratch;
    ParticleEmitter& emitter = *bench::Shared<SpawnWorld>().mpEmitter;
    int64_t spawned = 0;
    int64_t allocations = 0;
    EngineHeap::BeginPeakMeasure();
    for (auto _ : state) {
        // Read anew in each iteration so that the difference covers one Advance and leaves out
        // whatever the purge does.
        const int64_t before = EngineHeap::GetMeasuredAllocations();
        emitter.Advance(kFrame);
        state.PauseTiming();
        allocations += EngineHeap::GetMeasuredAllocations() - before;
        // Items are counted from what the emitter reports, not assumed to be 10,000 a frame.
        spawned += emitter.TakeSpawnCounter();
        // Without the purge, records would pile up in the bucket from one iteration to the next
        // and later frames would run against a fuller bucket.
        if (ParticleBucket* bucket = emitter.GetBucket()) {
            bucket->RemoveEmitterParticles(emitter.GetShared());
        }
        state.ResumeTiming();
    }
    EngineHeap::EndPeakMeasure();
    state.counters["HeapAllocations"] = static_cast<double>(allocations);
    state.SetItemsProcessed(spawned);
}

} // namespace particle_spawn_bench

BENCHMARK(particle_spawn_bench::SpawnReference)
    ->Name("ParticleSpawn/Reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(particle_spawn_bench::SpawnEmitter)->Name("ParticleSpawn/Emitter")->Unit(benchmark::kMicrosecond);
