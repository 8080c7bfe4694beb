// The vertex job of one view: vertex bytes of a sprite, a quad, a streak, a three-particle
// strip and its subdivided form (plain and in the oriented strip format), oriented sprite and
// quad bytes and an oriented subdivided strip worked out by hand, draw order in
// the written vertices, jitter reseeded every job, the pull by age, the quad's oscillation and
// orientation, the strip's steps, coordinate, jitter and pull, the segment count that picks
// the strip writer, and the ways it draws nothing (culled, short strips, no scratch room) while
// still finishing its counter and giving the scratch mark back.
#include "GameEngine/Particles/Kernels/ParticleVertexJob.h"

#include "Core/Thread/Thread.h"
#include "Core/Thread/ThreadScratch.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Particles/Buckets/ParticleBucketFormat.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleEmitter.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "Render/Effects/Binding/RenderJobCounter.h"
#include "Support/ScratchAreaForTest.h"

#include "Engine/GameEngine/Particles/Kernels/ParticleKernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace particle_vertex_job_test {

// The colour word of bytes r, g, b, a in memory order.
float ColourWord(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t bytes[4] = {r, g, b, a};
    float word = 0.0f;
    std::memcpy(&word, bytes, 4);
    return word;
}

class ParticleVertexJobTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        mpScene = MakeScene("vertexjob.scene");
        mpBlock = particle_kernel_test_support::MakePlainDrawBlock();
    }
    void TearDown() override {
        mpBlock = nullptr;
        SceneFixture::TearDown();
    }

    template <int32_t N>
    ParticleBucketImpl<N>* MakeBucket(int32_t geometry, bool exclusive = false) {
        ParticleBucketDesc desc;
        desc.mGeometryType = geometry;
        desc.mbExclusive = true;
        desc.mbFormatFlagB = (N & 2) != 0;
        if (exclusive) {
            desc.mpExclusive = mpBlock;
        }
        ParticleBucket* bucket = mpScene->GetParticleManager()->FindOrCreateBucket(desc);
        EXPECT_EQ(bucket->mFormatIndex, N);
        bucket->mbInstanced = false;
        return static_cast<ParticleBucketImpl<N>*>(bucket);
    }

    // A particle of the fixture: at (1, 2, -5), size 2 x 3, half its life of 2 gone... a quarter.
    template <int32_t N>
    typename ParticleBucketImpl<N>::ParticleEntry& AddParticle(ParticleBucketImpl<N>* bucket) {
        auto& entry = *bucket->GetEntries().AppendDefault();
        entry.mpParams = mpBlock;
        entry.mPosition = Vector3(1.0f, 2.0f, -5.0f);
        entry.mSize = Vector2(2.0f, 3.0f);
        entry.mColor = Color(1.0f, 0.5f, 0.0f, 1.0f);
        entry.mAge = 0.5f;
        entry.mLifetime = 2.0f;
        entry.mAnimationRow = 0.5f;
        entry.mAnimationRate = 4.0f;
        return entry;
    }

    // Runs the job of bucket's format with the room the frame reserves (four vertices per entry,
    // or the strip's pairs); returns the floats.
    template <int32_t N>
    std::vector<float> Run(ParticleBucketImpl<N>* bucket, int32_t* drawn = nullptr) {
        const ParticleSharedParams* current = bucket->mDesc.mpExclusive.Get();
        const int64_t budget = ParticleBucket::ComputeVertexBudget(
            bucket->mDesc.mGeometryType, 0, bucket->GetEntries().GetSize(),
            current != nullptr ? current->GetStripSubdivisions(bucket->mDesc.mQualityLevel) : 0);
        const size_t floats = static_cast<size_t>(std::max<int64_t>(budget, 4)) *
                              static_cast<size_t>(ParticleBucketFormat::GetVertexSize(N) / 4);
        std::vector<float> vertices(floats + 1, 1234.5f);
        RenderJobCounter counter;
        counter.AddPending();
        int32_t count = -1;
        ParticleVertexJob job;
        job.mpJobCounter = &counter;
        job.mpBucket = bucket;
        job.mpVertices = vertices.data();
        job.mpDrawnCount = &count;
        const int32_t mark = ThreadScratchGetMark();
        GetParticleVertexJobFunction(N)(&job, nullptr);
        EXPECT_EQ(ThreadScratchGetMark(), mark) << "the scratch mark is given back";
        EXPECT_EQ(counter.GetPending(), 0) << "the job finishes its counter";
        EXPECT_EQ(counter.GetFailed(), 0);
        EXPECT_EQ(bucket->mDrawnCount, count);
        EXPECT_EQ(vertices.back(), 1234.5f) << "written past the reserved vertices";
        if (drawn != nullptr) {
            *drawn = count;
        }
        return vertices;
    }

    static void ExpectBytes(const std::vector<float>& actual, const std::vector<float>& expected,
                            const char* what) {
        ASSERT_GE(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < expected.size(); ++i) {
            uint32_t a = 0;
            uint32_t e = 0;
            std::memcpy(&a, &actual[i], 4);
            std::memcpy(&e, &expected[i], 4);
            EXPECT_EQ(a, e) << what << ": word " << i << " is " << actual[i] << ", expected " << expected[i];
        }
    }

    // The draw records come from the thread's scratch area, as on an engine thread.
    test::ScratchAreaForTest mScratch;
    Scene* mpScene = nullptr;
    Ptr<ParticleSharedParams> mpBlock;
};

TEST_F(ParticleVertexJobTest, SpriteQuadAndStreakBytes) {
    // Template of the fixture particle: position (1, 2, -5) and w 0; rotation 0 with size 2 x 3
    // gives (2, -(0 x 3) = -0, 0, 3); life 0.5 / 2; row 0.5; without a sprite frame A is the age
    // and frame B the rate; colour (1, 0.5, 0, 1) at full fade packs 255, 127, 0, 255.
    const float colour = ColourWord(255, 127, 0, 255);
    auto vertex = [&](float x, float y, float z, float cx, float cy) {
        return std::vector<float>{x,     y,    z,    0.0f, 2.0f,   -0.0f, 0.0f, 3.0f,
                                  0.25f, 0.5f, 0.5f, 4.0f, colour, cx,    cy};
    };
    auto join = [](std::initializer_list<std::vector<float>> parts) {
        std::vector<float> out;
        for (const auto& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };

    // Sprite: all four corners at the particle's position.
    auto* sprite = MakeBucket<0>(1);
    AddParticle(sprite);
    int32_t drawn = 0;
    ExpectBytes(Run(sprite, &drawn),
                join({vertex(1, 2, -5, -1, -1), vertex(1, 2, -5, 1, -1), vertex(1, 2, -5, 1, 1),
                      vertex(1, 2, -5, -1, 1)}),
                "sprite");
    EXPECT_EQ(drawn, 1);

    // Quad with oscillation 0.5, X = 2, Y = 3: offsets (-2, -3, 0), (2 - 1, 1.5 - 3, 1), (2, 3, 0),
    // (1 - 2, 3 - 1.5, 1).
    auto* quad = MakeBucket<0>(2);
    AddParticle(quad).mOscillation = 0.5f;
    ExpectBytes(Run(quad),
                join({vertex(-1, -1, -5, -1, -1), vertex(2, 0.5f, -4, 1, -1), vertex(3, 5, -5, 1, 1),
                      vertex(0, 3.5f, -4, -1, 1)}),
                "quad");

    // Streak (format 1): the template gains the axis (the velocity) and the axis scale.
    auto* streak = MakeBucket<1>(3);
    auto& entry = AddParticle(streak);
    entry.mVelocity = Vector3(0.0f, 4.0f, -1.0f);
    entry.mAxisScale = 0.75f;
    auto streakVertex = [&](float cx, float cy) {
        return std::vector<float>{1,    2, -5,     0, 2, -0.0f, 0,     3,  0.25f, 0.5f,
                                  0.5f, 4, colour, 0, 4, -1,    0.75f, cx, cy};
    };
    ExpectBytes(Run(streak),
                join({streakVertex(-1, -1), streakVertex(1, -1), streakVertex(1, 1), streakVertex(-1, 1)}),
                "streak");
}

TEST_F(ParticleVertexJobTest, OrientedSpriteAndQuadBytes) {
    // Format 2 (3D orientation): the template's angle is the rotation offset alone (0), so the
    // matrix is (2, -0, 0, 3) whatever the particle's turn; the orientation follows the colour
    // word, then the corner pair, 19 floats a vertex. A half turn about z, (0, 0, 1, 0), turns
    // an offset (x, y, z) into (-x, -y, z) exactly.
    const float colour = ColourWord(255, 127, 0, 255);
    auto vertex = [&](float x, float y, float z, float cx, float cy) {
        return std::vector<float>{x,    y,    z,      0.0f, 2.0f, -0.0f, 0.0f, 3.0f, 0.25f, 0.5f,
                                  0.5f, 4.0f, colour, 0.0f, 0.0f, 1.0f,  0.0f, cx,   cy};
    };
    auto join = [](std::initializer_list<std::vector<float>> parts) {
        std::vector<float> out;
        for (const auto& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };

    // Sprite: the orientation is carried for the programs; the corners share the position.
    auto* sprite = MakeBucket<2>(1);
    AddParticle(sprite).mOrientation = Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
    ExpectBytes(Run(sprite),
                join({vertex(1, 2, -5, -1, -1), vertex(1, 2, -5, 1, -1), vertex(1, 2, -5, 1, 1),
                      vertex(1, 2, -5, -1, 1)}),
                "oriented sprite");

    // Quad with oscillation 0.5: the offsets (-2, -3, 0), (1, -1.5, 1), (2, 3, 0), (-1, 1.5, 1)
    // turned to (2, 3, 0), (-1, 1.5, 1), (-2, -3, 0), (1, -1.5, 1), from (1, 2, -5).
    auto* quad = MakeBucket<2>(2);
    auto& entry = AddParticle(quad);
    entry.mOscillation = 0.5f;
    entry.mOrientation = Quaternion(0.0f, 0.0f, 1.0f, 0.0f);
    ExpectBytes(Run(quad),
                join({vertex(3, 5, -5, -1, -1), vertex(0, 3.5f, -4, 1, -1), vertex(-1, -1, -5, 1, 1),
                      vertex(2, 0.5f, -4, -1, 1)}),
                "oriented quad");
}

TEST_F(ParticleVertexJobTest, VerticesFollowTheDrawOrder) {
    auto* bucket = MakeBucket<0>(1); // sorted by distance
    AddParticle(bucket).mPosition = Vector3(0.0f, 0.0f, -3.0f);
    AddParticle(bucket).mPosition = Vector3(0.0f, 0.0f, -9.0f);
    AddParticle(bucket).mPosition = Vector3(0.0f, 0.0f, -400.0f); // past the far cull distance
    int32_t drawn = 0;
    const std::vector<float> out = Run(bucket, &drawn);
    ASSERT_EQ(drawn, 2);
    EXPECT_EQ(out[2], -9.0f) << "far particle first";
    EXPECT_EQ(out[15 * 4 + 2], -3.0f);
    EXPECT_EQ(out[15 * 8], 1234.5f) << "nothing written for the culled particle";
}

TEST_F(ParticleVertexJobTest, JitterIsReseededEveryJob) {
    auto* bucket = MakeBucket<0>(1, true);
    AddParticle(bucket);
    AddParticle(bucket).mPosition = Vector3(1.0f, 2.0f, -6.0f);
    const RandomXorShift streams[2] = {bucket->mRandom[0], bucket->mRandom[1]};

    // Amplitude 0 (the default): positions as they are.
    std::vector<float> out = Run(bucket);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], -6.0f);

    mpBlock->mGeometryTurbulence = 0.5f;
    mpBlock->mSeedA = 777u;
    out = Run(bucket);
    // Three draws per particle from (777, 777^2, 777^3, 777^4), in draw order, x then y then z.
    RandomXorShift random;
    random.Seed(777u, 0, 0, 0);
    const Vector3 first(1.0f, 2.0f, -6.0f);
    for (int32_t particle = 0; particle < 2; ++particle) {
        const Vector3 p = particle == 0 ? first : Vector3(1.0f, 2.0f, -5.0f);
        const float* v = &out[static_cast<size_t>(particle) * 60];
        const float coordinates[3] = {p.x, p.y, p.z};
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float shift = (static_cast<float>(random.Next()) * 4.656613e-10f - 1.0f) * 0.5f;
            EXPECT_EQ(v[axis], coordinates[axis] + shift) << particle << " " << axis;
            EXPECT_LE(std::fabs(v[axis] - coordinates[axis]), 0.5f);
        }
    }
    EXPECT_EQ(Run(bucket), out) << "the same seeds give the same offsets every frame";
    EXPECT_EQ(bucket->mRandom[0], streams[0]) << "the bucket's streams are not advanced";
    EXPECT_EQ(bucket->mRandom[1], streams[1]);
}

TEST_F(ParticleVertexJobTest, PullGrowsWithAge) {
    auto* bucket = MakeBucket<0>(1, true);
    bucket->mDesc.mSortMode = eParticleSortMode_None;
    AddParticle(bucket).mAge = 0.0f;
    AddParticle(bucket).mAge = 2.0f;
    AddParticle(bucket).mAge = 1.0f;
    mpBlock->mSimParam10 = 0.5f; // pull strength, times the default scale 1
    // No emitter and no target: the pull target is the origin.
    const std::vector<float> out = Run(bucket);
    EXPECT_EQ(Vector3(out[0], out[1], out[2]), Vector3(1.0f, 2.0f, -5.0f)) << "age 0 is not pulled";
    EXPECT_EQ(Vector3(out[60], out[61], out[62]), Vector3(0.5f, 1.0f, -2.5f)) << "end of life: w = 0.5";
    EXPECT_EQ(Vector3(out[120], out[121], out[122]), Vector3(0.75f, 1.5f, -3.75f)) << "half way: w = 0.25";
}

TEST_F(ParticleVertexJobTest, EmitterSpacePullTakesTheTargetsWorldPosition) {
    // An emitter-space bucket whose emitter sits at (100, 0, 0) in the world, its offset
    // (the strip start point in its space) at (0, 4, 0). The pull target is the target node's
    // world position as it stands, not brought into the emitter's space; without a target it is
    // the strip start point. Pull 0.5, particles at (1, 2, -5) at ages 0, 1 and 2 of 2.
    ParticleEmitter emitter;
    emitter.mPositionOffset = Vector3(0.0f, 4.0f, 0.0f);
    mpBlock->mpEmitter = &emitter;
    mpBlock->mWorld.SetTranslation(Vector3(100.0f, 0.0f, 0.0f));
    mpBlock->mWorldInverse.SetTranslation(Vector3(-100.0f, 0.0f, 0.0f));
    mpBlock->mSimParam10 = 0.5f;
    ParticleBucketDesc desc;
    desc.mGeometryType = 1;
    desc.mbExclusive = true;
    desc.mpExclusive = mpBlock;
    desc.mpLocalSpace = mpBlock;
    desc.mSortMode = eParticleSortMode_None;
    auto* bucket =
        static_cast<ParticleBucketImpl<0>*>(mpScene->GetParticleManager()->FindOrCreateBucket(desc));
    ASSERT_EQ(bucket->mFormatIndex, 0);
    for (const float age : {0.0f, 1.0f, 2.0f}) {
        AddParticle(bucket).mAge = age;
    }
    const auto pulled = [](const Vector3& p, const Vector3& target, float w) { return p + (target - p) * w; };
    const Vector3 p(1.0f, 2.0f, -5.0f);

    Ptr<Node> target(new Node());
    target->SetWorldPosition(Vector3(8.0f, 0.0f, -9.0f), false);
    mpBlock->mpTargetNode = target;
    std::vector<float> out = Run(bucket);
    mpBlock->mpTargetNode = nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        const float w = 0.25f * static_cast<float>(i);
        EXPECT_EQ(Vector3(out[60 * i], out[60 * i + 1], out[60 * i + 2]),
                  pulled(p, Vector3(8.0f, 0.0f, -9.0f), w))
            << "toward the target's world position, age " << i;
    }
    out = Run(bucket);
    mpBlock->mpEmitter = nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        const float w = 0.25f * static_cast<float>(i);
        EXPECT_EQ(Vector3(out[60 * i], out[60 * i + 1], out[60 * i + 2]),
                  pulled(p, Vector3(0.0f, 4.0f, 0.0f), w))
            << "toward the strip start point, age " << i;
    }
}

TEST_F(ParticleVertexJobTest, QuadCornersFoldAndTurn) {
    // Oscillation 1 brings vertices 1 and 3 to p + (0, 0, X).
    auto* folded = MakeBucket<0>(2);
    AddParticle(folded).mOscillation = 1.0f;
    std::vector<float> out = Run(folded);
    EXPECT_EQ(Vector3(out[15], out[16], out[17]), Vector3(1.0f, 2.0f, -3.0f));
    EXPECT_EQ(Vector3(out[45], out[46], out[47]), Vector3(1.0f, 2.0f, -3.0f));

    // Format 2 (oriented): identity gives the format-0 corners; a quarter turn about z turns them.
    auto* oriented = MakeBucket<2>(2);
    auto& entry = AddParticle(oriented);
    out = Run(oriented);
    EXPECT_EQ(Vector3(out[0], out[1], out[2]), Vector3(-1.0f, -1.0f, -5.0f));
    EXPECT_EQ(Vector3(out[38], out[39], out[40]), Vector3(3.0f, 5.0f, -5.0f));
    const float h = std::sqrt(0.5f);
    entry.mOrientation = Quaternion(0.0f, 0.0f, h, h);
    out = Run(oriented);
    // (2, 3, 0) turned a quarter about z is (-3, 2, 0).
    EXPECT_NEAR(out[38], 1.0f - 3.0f, 1e-5f);
    EXPECT_NEAR(out[39], 2.0f + 2.0f, 1e-5f);
    EXPECT_NEAR(out[40], -5.0f, 1e-5f);
}

TEST_F(ParticleVertexJobTest, DrawsNothingButStillFinishes) {
    int32_t drawn = -1;
    auto* culled = MakeBucket<0>(1);
    AddParticle(culled).mPosition = Vector3(0.0f, 0.0f, 10.0f); // behind the viewer
    std::vector<float> out = Run(culled, &drawn);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(out[0], 1234.5f);

    // No scratch room for the draw records: nothing drawn for this view, no heap taken.
    auto* bucket = MakeBucket<0>(1);
    AddParticle(bucket);
    ThreadScratchLock();
    out = Run(bucket, &drawn);
    ThreadScratchUnlock();
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(out[0], 1234.5f);
    Run(bucket, &drawn);
    EXPECT_EQ(drawn, 1) << "the next view with room draws";
}

TEST_F(ParticleVertexJobTest, ViewsOfOneBucketRunSideBySide) {
    // Jitter and both colour variances draw from the streams; four jobs at once each draw what
    // one job draws alone.
    auto* bucket = MakeBucket<0>(1, true);
    for (int32_t i = 0; i < 64; ++i) {
        AddParticle(bucket).mPosition =
            Vector3(0.25f * static_cast<float>(i), 1.0f, -2.0f - static_cast<float>(i));
    }
    mpBlock->mGeometryTurbulence = 0.25f;
    mpBlock->mNoiseAmountA = 0.5f;
    mpBlock->mNoiseAmountB = 0.5f;
    mpBlock->mSeedA = 99u;
    mpBlock->mSeedB = 12345u;
    const std::vector<float> alone = Run(bucket);

    constexpr int32_t kViews = 4;
    std::vector<std::vector<float>> outputs(kViews, std::vector<float>(alone.size(), 1234.5f));
    std::vector<ParticleVertexJob> jobs(kViews);
    int32_t drawn[kViews] = {};
    RenderJobCounter counter;
    std::vector<std::thread> threads;
    for (int32_t v = 0; v < kViews; ++v) {
        counter.AddPending();
        jobs[v].mpJobCounter = &counter;
        jobs[v].mpBucket = bucket;
        jobs[v].mpVertices = outputs[v].data();
        jobs[v].mpDrawnCount = &drawn[v];
    }
    for (int32_t v = 0; v < kViews; ++v) {
        threads.emplace_back([&jobs, v] {
            // A worker of its own: a thread context with a scratch area.
            Thread::RegisterExternalThread();
            ThreadScratchCreate(1 << 16);
            GetParticleVertexJobFunction(0)(&jobs[v], nullptr);
            Thread::UnregisterExternalThread(Thread::GetCurrentContext());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter.GetPending(), 0);
    for (int32_t v = 0; v < kViews; ++v) {
        EXPECT_EQ(drawn[v], 64) << v;
        EXPECT_EQ(outputs[v], alone) << v;
    }
    EXPECT_EQ(bucket->mDrawnCount, 64);
}

// Strips: one vertex pair per particle, the template then the side floats (0, -1), (0, 1).
class ParticleStripTest : public ParticleVertexJobTest {
protected:
    // An empty strip bucket of format N (StripFacing where N has the axis bit) with the block as
    // its current block, drawn in entry order, without attach unless a test sets it.
    template <int32_t N>
    ParticleBucketImpl<N>* MakeStrip() {
        auto* strip = MakeBucket<N>((N & 1) != 0 ? 5 : 4, true);
        strip->GetEntries().ClearElements();
        strip->mDesc.mSortMode = eParticleSortMode_None;
        mpBlock->mbSimFlagA = false;
        return strip;
    }
    template <int32_t N>
    void AddAt(ParticleBucketImpl<N>* strip, std::initializer_list<Vector3> points) {
        for (const Vector3& p : points) {
            AddParticle(strip).mPosition = p;
        }
    }
    // Position of vertex pair k in format N's output.
    template <int32_t N>
    static Vector3 PairPosition(const std::vector<float>& out, size_t k) {
        const size_t vertex = static_cast<size_t>(ParticleBucketFormat::GetVertexSize(N) / 4);
        return Vector3(out[2 * k * vertex], out[2 * k * vertex + 1], out[2 * k * vertex + 2]);
    }
    // The strip coordinate of pair k (the float before the side floats).
    template <int32_t N>
    static float PairCoordinate(const std::vector<float>& out, size_t k) {
        const size_t vertex = static_cast<size_t>(ParticleBucketFormat::GetVertexSize(N) / 4);
        return out[2 * k * vertex + vertex - 3];
    }
    // The three-particle strip of the byte fixtures: format 4 (or the oriented format 6),
    // attached, texture scale 0.5, scroll speed 0.5 at emitter time 2.25, particles at
    // (0, 3, -2), (0, 3, -4), (12, 3, -9).
    template <int32_t N = 4>
    ParticleBucketImpl<N>* MakeThreeParticleStrip() {
        auto* strip = MakeStrip<N>();
        mpBlock->mbSimFlagA = true;
        mpBlock->mSimParam8 = 0.5f;
        mpBlock->mSimParam9 = 0.5f;
        mpBlock->mClock = 2.25f;
        AddAt(strip, {Vector3(0.0f, 3.0f, -2.0f), Vector3(0.0f, 3.0f, -4.0f), Vector3(12.0f, 3.0f, -9.0f)});
        return strip;
    }
    // Vertex pairs written before the untouched fill.
    template <int32_t N>
    static size_t PairsWritten(const std::vector<float>& out) {
        const size_t pair = 2 * static_cast<size_t>(ParticleBucketFormat::GetVertexSize(N) / 4);
        size_t k = 0;
        while ((k + 1) * pair <= out.size() && out[k * pair] != 1234.5f) {
            ++k;
        }
        return k;
    }
};

TEST_F(ParticleStripTest, ThreeParticleStripBytes) {
    // Format 4, attached, texture scale 0.5, scroll fmod(2.25 x 0.5, 1) = 0.125. No emitter: the
    // strip starts at the origin. The first two particles lie along -z, so the last unit step is
    // (0, 0, -1) and the previous point (0, 0, 1). Point 0 is attached to the origin (step 1),
    // point 1 at (0, 3, -4) (step 5), point 2 at (12, 3, -9) (step 13): lengths 1, 6, 19, strip
    // parameters 0, 0.5, 1, coordinates 0.5 + 0.125, 6 x 0.5 - 0.5 + 0.5 + 0.125 and
    // 19 x 0.5 - 1 + 1 + 0.125.
    auto* strip = MakeThreeParticleStrip();
    const float colour = ColourWord(255, 127, 0, 255);
    // Template: w 0; size 2 x 3 unrotated; life 0.25, row 0.5; animation time 0 and rate 4.
    auto pair = [&](float x, float y, float z, float v) {
        return std::vector<float>{x, y, z, 0, 2, -0.0f, 0, 3, 0.25f, 0.5f, 0, 4, colour, v, 0, -1,
                                  x, y, z, 0, 2, -0.0f, 0, 3, 0.25f, 0.5f, 0, 4, colour, v, 0, 1};
    };
    std::vector<float> expected = pair(0, 0, 0, 0.625f);
    for (const auto& next : {pair(0, 3, -4, 3.125f), pair(12, 3, -9, 9.625f)}) {
        expected.insert(expected.end(), next.begin(), next.end());
    }
    int32_t drawn = 0;
    const std::vector<float> out = Run(strip, &drawn);
    EXPECT_EQ(drawn, 3) << "particles, not vertices";
    ExpectBytes(out, expected, "strip");
    EXPECT_EQ(out[expected.size()], 1234.5f) << "two vertices per particle";
}

TEST_F(ParticleStripTest, ShortStripsAndNoBlockDrawNothing) {
    int32_t drawn = -1;
    auto* one = MakeStrip<4>();
    AddParticle(one);
    EXPECT_EQ(Run(one, &drawn)[0], 1234.5f);
    EXPECT_EQ(drawn, 0);

    auto* unowned = MakeBucket<4>(4); // no current block
    AddParticle(unowned);
    AddParticle(unowned).mPosition = Vector3(0.0f, 0.0f, -7.0f);
    EXPECT_EQ(Run(unowned, &drawn)[0], 1234.5f);
    EXPECT_EQ(drawn, 0);
}

TEST_F(ParticleStripTest, StepsAndStripCoordinates) {
    // Texture scale 1 makes the coordinate the length so far; scale -1 (the default) makes it the
    // strip parameter. The strip starts at the origin, unattached.
    struct Case {
        const char* what;
        float scale;
        std::vector<Vector3> points;
        std::vector<float> coordinates;
    };
    const Case cases[] = {
        // Last unit step (0, 0, -1): the first step runs from (0, 0, 1) to (0, 0, -3), length 4.
        {"unattached first step counts", 1.0f, {{0, 0, -3}, {0, 0, -7}}, {4, 8}},
        // The first two at one place: no unit step, the strip starts at the origin (length 3);
        // the degenerate step adds 1; then a 3-4-5 step.
        {"degenerate step adds 1", 1.0f, {{0, 0, -3}, {0, 0, -3}, {4, 0, -6}}, {3, 4, 9}},
        {"parameter without a scale", -1.0f, {{0, 0, -3}, {0, 0, -3}, {4, 0, -6}}, {0, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        mpBlock->mSimParam8 = c.scale;
        auto* strip = MakeStrip<4>();
        for (const Vector3& p : c.points) {
            AddParticle(strip).mPosition = p;
        }
        const std::vector<float> out = Run(strip);
        for (size_t k = 0; k < c.coordinates.size(); ++k) {
            EXPECT_EQ(PairCoordinate<4>(out, k), c.coordinates[k]) << c.what << ", pair " << k;
            EXPECT_EQ(PairPosition<4>(out, k), c.points[k]) << c.what << ", pair " << k;
        }
    }
}

TEST_F(ParticleStripTest, DirectionKeepsAcrossDegenerateSteps) {
    // Format 5 carries the strip direction as the facing axis: the raw step, unchanged by a
    // degenerate step. The first step runs from the origin (no unit step from two particles at
    // one place).
    auto* strip = MakeStrip<5>();
    AddAt(strip, {Vector3(0, 0, -3), Vector3(0, 0, -3), Vector3(4, 0, -3)});
    const std::vector<float> out = Run(strip);
    constexpr size_t kVertex = 20;
    const Vector3 expected[3] = {Vector3(0, 0, -3), Vector3(0, 0, -3), Vector3(4, 0, 0)};
    for (size_t k = 0; k < 3; ++k) {
        const float* v = &out[2 * k * kVertex];
        EXPECT_EQ(Vector3(v[13], v[14], v[15]), expected[k]) << k;
        EXPECT_EQ(Vector3(v[kVertex + 13], v[kVertex + 14], v[kVertex + 15]), expected[k]) << k;
        EXPECT_EQ(v[18], 0.0f);
        EXPECT_EQ(v[19], -1.0f);
        EXPECT_EQ(v[kVertex + 19], 1.0f);
    }
}

TEST_F(ParticleStripTest, JitterOnlyInnerEntries) {
    // Amplitude 0.5, seed 31: the three draws (x, y, z) of the one inner point move it by
    // j - j x (the last unit step), here (0, 0, -1) from the first two particles.
    mpBlock->mGeometryTurbulence = 0.5f;
    mpBlock->mSeedA = 31u;
    RandomXorShift random;
    random.Seed(31u, 0, 0, 0);
    float j[3];
    for (float& value : j) {
        value = (static_cast<float>(random.Next()) * 2.3283064e-10f - 0.5f) * 0.5f;
    }
    auto* strip = MakeStrip<4>();
    AddAt(strip, {Vector3(0, 0, -3), Vector3(0, 0, -5), Vector3(0, 0, -7)});
    std::vector<float> out = Run(strip);
    EXPECT_EQ(PairPosition<4>(out, 0), Vector3(0, 0, -3));
    EXPECT_EQ(PairPosition<4>(out, 1), Vector3(0.0f + (j[0] - j[0] * 0.0f), 0.0f + (j[1] - j[1] * 0.0f),
                                               -5.0f + (j[2] - j[2] * -1.0f)));
    EXPECT_EQ(PairPosition<4>(out, 2), Vector3(0, 0, -7));

    // Entry 1 culled (behind the viewer): entries 0, 2, 3 are drawn, n = 3, so none is inner
    // (entry 3 is past n - 1) and their strip parameters are 0, 1 and 1.5.
    auto* culled = MakeStrip<4>();
    AddAt(culled, {Vector3(0, 0, -3), Vector3(0, 0, 10), Vector3(0, 0, -5), Vector3(0, 0, -6)});
    int32_t drawn = 0;
    out = Run(culled, &drawn);
    EXPECT_EQ(drawn, 3);
    const Vector3 kept[3] = {Vector3(0, 0, -3), Vector3(0, 0, -5), Vector3(0, 0, -6)};
    const float parameters[3] = {0.0f, 1.0f, 1.5f};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(PairPosition<4>(out, k), kept[k]) << k;
        EXPECT_EQ(PairCoordinate<4>(out, k), parameters[k]) << k;
    }
}

TEST_F(ParticleStripTest, PullByStripParameterOrByAge) {
    // Pull 0.5 toward the origin (no target, no emitter); ages 2, 1, 0 of a life of 2.
    struct Case {
        const char* what;
        float pullByAge;
        Vector3 expected[3];
    };
    const Case cases[] = {
        // Weights 0, 0.25, 0.5 by strip parameter.
        {"by strip parameter", 0.0f, {{0, 0, -4}, {0, 3, -6}, {4, 0, -4}}},
        // Weights 0.5, 0.25, 0 by life fraction.
        {"by age", 1.0f, {{0, 0, -2}, {0, 3, -6}, {8, 0, -8}}},
    };
    for (const Case& c : cases) {
        auto* strip = MakeStrip<4>();
        mpBlock->mSimParam10 = 0.5f;
        mpBlock->mSpawnRateScale = c.pullByAge;
        AddAt(strip, {Vector3(0, 0, -4), Vector3(0, 4, -8), Vector3(8, 0, -8)});
        auto& entries = strip->GetEntries();
        for (int32_t i = 0; i < 3; ++i) {
            entries[i].mAge = 2.0f - static_cast<float>(i);
        }
        const std::vector<float> out = Run(strip);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(PairPosition<4>(out, k), c.expected[k]) << c.what << ", pair " << k;
        }
    }
}

TEST_F(ParticleStripTest, AttachesToTheEmitterAndStartsOnItsAxis) {
    // A world-space strip starts at the emitter's last position, and its direction starts as the
    // emitter's direction. The first two particles at one place give no unit step, so the
    // attached first point makes a degenerate step (length 1) and keeps that direction.
    ParticleEmitter emitter;
    emitter.mLastPosition = Vector3(1.0f, 2.0f, -3.0f);
    emitter.mEmitDirection = Vector3(0.0f, 0.0f, 1.0f);
    mpBlock->mpEmitter = &emitter;
    mpBlock->mSimParam8 = 1.0f; // coordinates are lengths
    auto* strip = MakeStrip<5>();
    mpBlock->mbSimFlagA = true;
    AddAt(strip, {Vector3(1, 2, -8), Vector3(1, 2, -8), Vector3(1, 2, -10)});
    const std::vector<float> out = Run(strip);
    mpBlock->mpEmitter = nullptr;
    constexpr size_t kVertex = 20;
    EXPECT_EQ(PairPosition<5>(out, 0), Vector3(1, 2, -3)) << "attached";
    EXPECT_EQ(Vector3(out[13], out[14], out[15]), Vector3(0, 0, 1)) << "the emitter's axis";
    EXPECT_EQ(out[17], 1.0f) << "a degenerate step counts 1";
    // Only the first point is attached: the second is at its own place, a step of 5 away.
    EXPECT_EQ(PairPosition<5>(out, 1), Vector3(1, 2, -8));
    EXPECT_EQ(Vector3(out[2 * kVertex + 13], out[2 * kVertex + 14], out[2 * kVertex + 15]),
              Vector3(0, 0, -5));
    EXPECT_EQ(out[2 * kVertex + 17], 6.0f);
}

TEST_F(ParticleStripTest, SubdividedThreeParticleStripBytes) {
    // The three-particle strip above with one segment: t = 0 and 0.5 in each gap, then the
    // closing pair, 2 x 2 + 1 pairs. Gap 0 runs from the attached origin (P0 = P1 = 0) toward
    // (0, 3, -4) and (12, 3, -9): a = (6, -3, 1.5), b = (-6, 4.5, -3.5), c = (0, 1.5, -2), d = 0,
    // so t = 0.5 lies at (-0.75, 1.5, -1.6875). Gap 1 (P0 = (0, 3, -2), P1 = (0, 3, -4),
    // P2 = P3 = (12, 3, -9)): a = (-12, 0, 4), b = (18, 0, -5.5), c = (6, 0, -3.5), d = P1, so
    // t = 0.5 lies at (6, 3, -6.625). The closing pair is the last particle itself. The first
    // step runs from (0, 0, 1) (start minus the first unit step), length 1; the others are the
    // distances between the pairs, and each coordinate is the length so far x 0.5 + 0.125.
    auto* strip = MakeThreeParticleStrip();
    mpBlock->mStripSubdivisions = 1.0f;
    const float colour = ColourWord(255, 127, 0, 255);
    auto pair = [&](float x, float y, float z, float length) {
        const float v = length * 0.5f + 0.125f;
        return std::vector<float>{x, y, z, 0, 2, -0.0f, 0, 3, 0.25f, 0.5f, 0, 4, colour, v, 0, -1,
                                  x, y, z, 0, 2, -0.0f, 0, 3, 0.25f, 0.5f, 0, 4, colour, v, 0, 1};
    };
    // Squared steps: 0.75² + 1.5² + 1.6875², 0.75² + 1.5² + 2.3125², 6² + 2.625², 6² + 2.375².
    const float length1 = 1.0f;
    const float length2 = length1 + std::sqrt(5.66015625f);
    const float length3 = length2 + std::sqrt(8.16015625f);
    const float length4 = length3 + std::sqrt(42.890625f);
    const float length5 = length4 + std::sqrt(41.640625f);
    std::vector<float> expected;
    for (const auto& next :
         {pair(0, 0, 0, length1), pair(-0.75f, 1.5f, -1.6875f, length2), pair(0, 3, -4, length3),
          pair(6, 3, -6.625f, length4), pair(12, 3, -9, length5)}) {
        expected.insert(expected.end(), next.begin(), next.end());
    }
    int32_t drawn = 0;
    const std::vector<float> out = Run(strip, &drawn);
    EXPECT_EQ(drawn, 3) << "particles, not pairs";
    ExpectBytes(out, expected, "subdivided strip");
    EXPECT_EQ(out[expected.size()], 1234.5f) << "(n - 1)(S + 1) + 1 pairs";
}

TEST_F(ParticleStripTest, OrientedThreeParticleStripBytes) {
    // The three-particle strip in format 6 (orientation, strip coordinate; 20 floats a vertex):
    // the points, lengths and coordinates of the format-4 fixtures above, with each pair's
    // orientation after its colour word. The plain strip copies each particle's own; the
    // subdivided one (one segment) keeps the first particle of each gap for both of the gap's
    // pairs, and the closing pair is the last particle's.
    const float colour = ColourWord(255, 127, 0, 255);
    const Quaternion turns[3] = {Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Quaternion(0.0f, 0.0f, 0.6f, 0.8f),
                                 Quaternion(0.6f, 0.0f, 0.0f, 0.8f)};
    auto pair = [&](float x, float y, float z, const Quaternion& q, float v) {
        std::vector<float> out;
        for (const float side : {-1.0f, 1.0f}) {
            out.insert(out.end(), {x, y, z,      0,   2,   -0.0f, 0,   3, 0.25f, 0.5f,
                                   0, 4, colour, q.x, q.y, q.z,   q.w, v, 0,     side});
        }
        return out;
    };
    auto join = [](std::initializer_list<std::vector<float>> parts) {
        std::vector<float> out;
        for (const auto& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const auto make = [&](float subdivisions) {
        auto* strip = MakeThreeParticleStrip<6>();
        mpBlock->mStripSubdivisions = subdivisions;
        for (int32_t i = 0; i < 3; ++i) {
            strip->GetEntries()[i].mOrientation = turns[i];
        }
        return strip;
    };

    int32_t drawn = 0;
    std::vector<float> out = Run(make(0.0f), &drawn);
    EXPECT_EQ(drawn, 3);
    std::vector<float> expected = join({pair(0, 0, 0, turns[0], 0.625f), pair(0, 3, -4, turns[1], 3.125f),
                                        pair(12, 3, -9, turns[2], 9.625f)});
    ExpectBytes(out, expected, "oriented strip");
    EXPECT_EQ(out[expected.size()], 1234.5f) << "two vertices per particle";

    const float length1 = 1.0f;
    const float length2 = length1 + std::sqrt(5.66015625f);
    const float length3 = length2 + std::sqrt(8.16015625f);
    const float length4 = length3 + std::sqrt(42.890625f);
    const float length5 = length4 + std::sqrt(41.640625f);
    auto coordinate = [](float length) { return length * 0.5f + 0.125f; };
    out = Run(make(1.0f), &drawn);
    EXPECT_EQ(drawn, 3);
    expected = join({pair(0, 0, 0, turns[0], coordinate(length1)),
                     pair(-0.75f, 1.5f, -1.6875f, turns[0], coordinate(length2)),
                     pair(0, 3, -4, turns[1], coordinate(length3)),
                     pair(6, 3, -6.625f, turns[1], coordinate(length4)),
                     pair(12, 3, -9, turns[2], coordinate(length5))});
    ExpectBytes(out, expected, "oriented subdivided strip");
    EXPECT_EQ(out[expected.size()], 1234.5f) << "(n - 1)(S + 1) + 1 pairs";
}

TEST_F(ParticleStripTest, SubdividedCoincidentParticlesMakeDegenerateSteps) {
    // Format 5 carries the strip direction as the facing axis. One segment, unattached, texture
    // scale 1 (coordinates are lengths). Three particles at p = (0, 0, -3), then q = (4, 0, -3).
    // The first two give no unit step, so the strip starts at the origin. Gap 0's control points
    // all lie at p; gap 1 (P0 = P1 = P2 = p, P3 = q) runs a = (2, 0, 0), b = (-2, 0, 0), c = 0,
    // so t = 0.5 lies at p + (-0.25, 0, 0); gap 2 (P2 = P3 = q) runs a = (-4, 0, 0),
    // b = (6, 0, 0), c = (2, 0, 0), so t = 0.5 lies at p + (2, 0, 0); the closing pair sits on q.
    struct Pair {
        Vector3 position;
        Vector3 direction;
        float length;
    };
    const Pair pairs[] = {
        {{0, 0, -3}, {0, 0, -3}, 3.0f},           // from the origin
        {{0, 0, -3}, {0, 0, -3}, 4.0f},           // degenerate: adds 1, keeps the direction
        {{0, 0, -3}, {0, 0, -3}, 5.0f},           // degenerate again
        {{-0.25f, 0, -3}, {-0.25f, 0, 0}, 5.25f}, // the curve's dip before the last particle
        {{0, 0, -3}, {0.25f, 0, 0}, 5.5f},        // back on the third particle
        {{2, 0, -3}, {2, 0, 0}, 7.5f},
        {{4, 0, -3}, {2, 0, 0}, 9.5f}, // closing: the raw step
    };
    mpBlock->mSimParam8 = 1.0f;
    mpBlock->mStripSubdivisions = 1.0f;
    auto* strip = MakeStrip<5>();
    AddAt(strip, {Vector3(0, 0, -3), Vector3(0, 0, -3), Vector3(0, 0, -3), Vector3(4, 0, -3)});
    int32_t drawn = 0;
    const std::vector<float> out = Run(strip, &drawn);
    EXPECT_EQ(drawn, 4);
    ASSERT_EQ(PairsWritten<5>(out), 7u);
    constexpr size_t kVertex = 20;
    for (size_t k = 0; k < 7; ++k) {
        const float* v = &out[2 * k * kVertex];
        EXPECT_EQ(PairPosition<5>(out, k), pairs[k].position) << k;
        EXPECT_EQ(Vector3(v[13], v[14], v[15]), pairs[k].direction) << k;
        EXPECT_EQ(v[kVertex + 13], v[13]) << k;
        EXPECT_EQ(PairCoordinate<5>(out, k), pairs[k].length) << k;
    }
}

TEST_F(ParticleStripTest, SubdividedOrientedStripBytes) {
    // Format 6 (orientation, strip coordinate): two particles, one segment, S + 2 = 3 pairs.
    // With P0 = P1 = (0, 0, -4) and P2 = P3 = (4, 0, -4) the curve's midpoint is (2, 0, -4).
    // The pair at t = 0.5 blends colour, size, lifetime, rate and age, and keeps the first
    // particle's row and orientation; the closing pair is the second particle's. Untiled
    // coordinates: pair index / 3, then 1.
    auto* strip = MakeStrip<6>();
    mpBlock->mStripSubdivisions = 1.0f;
    auto& first = AddParticle(strip);
    first.mPosition = Vector3(0.0f, 0.0f, -4.0f);
    first.mSize = Vector2(2.0f, 2.0f);
    first.mOrientation = Quaternion(0.0f, 0.0f, 0.6f, 0.8f);
    auto& second = AddParticle(strip);
    second.mPosition = Vector3(4.0f, 0.0f, -4.0f);
    second.mSize = Vector2(4.0f, 6.0f);
    second.mColor = Color(0.0f, 1.0f, 0.5f, 0.5f);
    second.mAge = 1.5f;
    second.mAnimationRate = 8.0f;
    second.mAnimationRow = 0.25f;
    second.mOrientation = Quaternion(0.6f, 0.0f, 0.0f, 0.8f);
    auto pair = [](std::vector<float> words) {
        std::vector<float> out = words;
        out.insert(out.end(), {0, -1});
        out.insert(out.end(), words.begin(), words.end());
        out.insert(out.end(), {0, 1});
        return out;
    };
    std::vector<float> expected;
    for (const auto& next : {
             // (255, 127, 0, 255): colour (1, 0.5, 0, 1); life 0.5 / 2.
             pair({0, 0, -4, 0, 2, -0.0f, 0, 2, 0.25f, 0.5f, 0, 4, ColourWord(255, 127, 0, 255), 0, 0, 0.6f,
                   0.8f, 0.0f}),
             // Colour (0.5, 0.75, 0.25, 0.75), size 3 x 4, age 1 of 2, rate 6.
             pair({2, 0, -4, 0, 3, -0.0f, 0, 4, 0.5f, 0.5f, 0, 6, ColourWord(127, 191, 63, 191), 0, 0, 0.6f,
                   0.8f, 1.0f / 3.0f}),
             pair({4, 0, -4, 0, 4, -0.0f, 0, 6, 0.75f, 0.25f, 0, 8, ColourWord(0, 255, 127, 127), 0.6f, 0, 0,
                   0.8f, 1.0f}),
         }) {
        expected.insert(expected.end(), next.begin(), next.end());
    }
    int32_t drawn = 0;
    const std::vector<float> out = Run(strip, &drawn);
    EXPECT_EQ(drawn, 2);
    ExpectBytes(out, expected, "oriented subdivided strip");
    EXPECT_EQ(PairsWritten<6>(out), 3u);
}

TEST_F(ParticleStripTest, SegmentCountPicksTheWriter) {
    // Segments = floor(subdivisions x the factor of the bucket's quality level + 0.5); 0 takes
    // the plain writer (one pair a particle), otherwise (n - 1)(S + 1) + 1 pairs.
    struct Case {
        const char* what;
        float subdivisions;
        float factors[3];
        int32_t qualityLevel;
        size_t pairs;
    };
    const Case cases[] = {
        {"3 x 0.5 gives 2", 3.0f, {0.5f, 1.0f, 1.0f}, 0, 7},
        {"3 x 0.1 rounds to 0", 3.0f, {0.1f, 1.0f, 1.0f}, 0, 3},
        {"3 x 0.49 gives 1", 3.0f, {0.49f, 1.0f, 1.0f}, 0, 5},
        {"the quality level picks its factor", 3.0f, {1.0f, 1.0f, 0.5f}, 2, 7},
        {"no subdivisions", 0.0f, {1.0f, 1.0f, 1.0f}, 0, 3},
    };
    for (const Case& c : cases) {
        mpBlock->mStripSubdivisions = c.subdivisions;
        std::copy(std::begin(c.factors), std::end(c.factors), mpBlock->mStripSubdivisionsQuality);
        auto* strip = MakeStrip<4>();
        strip->mDesc.mQualityLevel = c.qualityLevel;
        AddAt(strip, {Vector3(0, 0, -3), Vector3(0, 0, -5), Vector3(0, 0, -7)});
        int32_t drawn = 0;
        const std::vector<float> out = Run(strip, &drawn);
        EXPECT_EQ(drawn, 3) << c.what;
        ASSERT_EQ(PairsWritten<4>(out), c.pairs) << c.what;
        EXPECT_EQ(PairPosition<4>(out, c.pairs - 1), Vector3(0, 0, -7))
            << c.what << ": the last particle closes";
        EXPECT_EQ(PairCoordinate<4>(out, c.pairs - 1), 1.0f) << c.what;
    }
}

TEST_F(ParticleStripTest, SubdividedPullByIndexOverCountOrByAge) {
    // Pull 0.5 toward the origin, one segment; ages 2, 1, 0 of a life of 2. Pair 0 lies on the
    // first particle, pair 2 (t = 0 of gap 1) on the second, pair 4 closes on the third.
    struct Case {
        const char* what;
        float pullByAge;
        Vector3 expected[3];
    };
    // By index the weight is the entry index over n (not n - 1) times the pull; the closing
    // pair takes the full pull whatever its index.
    const float w = 1.0f * (1.0f / 3.0f) * 0.5f;
    const Case cases[] = {
        {"by index", 0.0f, {{0, 0, -4}, {0, 4 + (0 - 4) * w, -8 + (0 - -8) * w}, {4, 0, -4}}},
        // By age each gap takes its first particle's life fraction; the closing pair its own.
        {"by age", 1.0f, {{0, 0, -2}, {0, 3, -6}, {8, 0, -8}}},
    };
    for (const Case& c : cases) {
        auto* strip = MakeStrip<4>();
        mpBlock->mStripSubdivisions = 1.0f;
        mpBlock->mSimParam10 = 0.5f;
        mpBlock->mSpawnRateScale = c.pullByAge;
        AddAt(strip, {Vector3(0, 0, -4), Vector3(0, 4, -8), Vector3(8, 0, -8)});
        auto& entries = strip->GetEntries();
        for (int32_t i = 0; i < 3; ++i) {
            entries[i].mAge = 2.0f - static_cast<float>(i);
        }
        const std::vector<float> out = Run(strip);
        ASSERT_EQ(PairsWritten<4>(out), 5u) << c.what;
        EXPECT_EQ(PairPosition<4>(out, 0), c.expected[0]) << c.what;
        EXPECT_EQ(PairPosition<4>(out, 2), c.expected[1]) << c.what;
        EXPECT_EQ(PairPosition<4>(out, 4), c.expected[2]) << c.what;
    }
}

TEST_F(ParticleStripTest, SubdividedOffsetsStayWithTheirParticles) {
    // Amplitude 0.5, seed 31, no emitter (jitter axis (0, 1, 0)). The first six draws are the
    // offsets of the second and third particles, u x 0.5 x (1 - axis): nothing along y. The
    // second particle keeps its offset into gap 1, where it is the curve's start; the first
    // particle never has one, and the closing pair ignores the last particle's.
    mpBlock->mGeometryTurbulence = 0.5f;
    mpBlock->mSeedA = 31u;
    mpBlock->mStripSubdivisions = 1.0f;
    RandomXorShift random;
    random.Seed(31u, 0, 0, 0);
    float offset[3];
    const float axis[3] = {0.0f, 1.0f, 0.0f};
    for (int32_t i = 0; i < 3; ++i) {
        const float u = static_cast<float>(random.Next()) * 2.3283064e-10f - 0.5f;
        offset[i] = u * 0.5f * (1.0f - axis[i]);
    }
    auto* strip = MakeStrip<4>();
    AddAt(strip, {Vector3(0, 0, -3), Vector3(0, 1, -5), Vector3(2, 0, -7)});
    const std::vector<float> out = Run(strip);
    ASSERT_EQ(PairsWritten<4>(out), 5u);
    EXPECT_EQ(PairPosition<4>(out, 0), Vector3(0, 0, -3));
    EXPECT_EQ(PairPosition<4>(out, 2), Vector3(0.0f + offset[0], 1.0f, -5.0f + offset[2]));
    EXPECT_NE(offset[0], 0.0f);
    EXPECT_EQ(PairPosition<4>(out, 4), Vector3(2, 0, -7));
    EXPECT_EQ(Run(strip), out) << "reseeded: the same offsets every frame";
}

} // namespace particle_vertex_job_test
