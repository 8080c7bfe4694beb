// A bucket's frame in a frame being built: the simulation job submitted to the job scheduler
// steps the particles and then writes their vertices with one job per view; the bytes do not
// depend on how many workers run the jobs (each vertex job draws from its own copies of the
// random streams), for sprites and for a subdivided strip. Once the frame has waited for its
// jobs, each view of a bucket drawn with a sprite sheet or a material gets its draw, on the null
// device: the program of the bucket's look (the sheet's, or the material's main pass) over the
// vertices its vertex job wrote, two triangles for each particle drawn, or for a strip one
// triangle strip over its vertex pairs.
#include "Engine/GameEngine/Particles/ParticleEmitterTestSupport.h"
#include "Engine/GameEngine/Particles/ParticleTestFrame.h"

#include "Core/Job/JobScheduler.h"
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Particles/Buckets/ParticleBucketFormat.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Overlay/ParticleSprite.h"
#include "Render/RenderTypeRegistration.h"
#include "Support/ScratchAreaForTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace particle_frame_jobs_test {

using particle_emitter_test_support::EmitterFixture;
using particle_test_frame::ParticleTestFrame;

class ParticleFrameJobsTest : public EmitterFixture {
protected:
    void TearDown() override {
        JobScheduler::Destroy();
        mhMaterial = Handle<PropertySet>();
        EmitterFixture::TearDown();
    }

    ParticleSpawnRecord Record(ParticleSharedParams* block, const Vector3& position, float life) {
        ParticleSpawnRecord record;
        record.mpShared = block;
        record.mPosition = position;
        record.mVelocity = Vector3(0.5f, 0.0f, 0.0f);
        record.mLife = life;
        record.mSize[0] = 1.0f;
        record.mSize[1] = 1.0f;
        record.mParticleParam = 1.0f;
        record.mColor = Color(1.0f, 0.5f, 0.25f, 1.0f);
        ++block->miLiveParticles;
        return record;
    }

    // A new bucket drawn with a material, its particles in front of the camera: sprites of
    // format 0, or a strip of the oriented strip format 6.
    template <int32_t N = 0>
    ParticleBucketImpl<N>* MakeBucket(ParticleSharedParams* block) {
        if (mhMaterial.IsEmpty()) {
            mhMaterial = Handle<PropertySet>(CacheLoaded("frame_jobs_material.prop", new PropertySet()));
        }
        ParticleBucketDesc desc;
        desc.mbExclusive = true;
        desc.mpExclusive = block;
        desc.mhMaterial = mhMaterial;
        desc.mSortMode = 1;
        if (N == 6) {
            desc.mGeometryType = 4;
            desc.mbFormatFlagB = true;
        }
        desc.mQualityLevel = mpScene->GetParticleManager()->GetQualityLevel();
        auto* bucket =
            static_cast<ParticleBucketImpl<N>*>(mpScene->GetParticleManager()->FindOrCreateBucket(desc));
        EXPECT_EQ(bucket->mFormatIndex, N);
        bucket->mBounds = BoundingBox(Vector3(-2.0f, -2.0f, 8.0f), Vector3(2.0f, 2.0f, 12.0f));
        return bucket;
    }

    // The vertex bytes of the first of two views of a frame over the three particles, with no
    // scheduler (workers 0) or with that many workers; both views write the same bytes.
    template <int32_t N>
    std::vector<uint8_t> FrameBytes(ParticleSharedParams* block, uint32_t workers, int64_t vertices) {
        if (workers > 0) {
            EXPECT_TRUE(JobScheduler::Create(workers));
        }
        block->mSeedA = 0x1234567u;
        block->mSeedB = 0x89ABCDEu;
        ParticleBucketImpl<N>* bucket = MakeBucket<N>(block);
        const ParticleSpawnRecord records[] = {Record(block, Vector3(-1.0f, 0.0f, 10.0f), 5.0f),
                                               Record(block, Vector3(0.0f, 1.0f, 10.0f), 5.0f),
                                               Record(block, Vector3(1.0f, -1.0f, 9.0f), 5.0f)};
        bucket->AddParticles(records, 3);
        ParticleTestFrame frame(2);
        bucket->StepFrame(frame.mViews, frame.mParams, 0.1f);
        frame.mJobs.End();

        EXPECT_EQ(frame.mJobs.GetCounter().GetPending(), 0) << "every job ended its unit";
        const ParticleBucket::FrameJob* job = bucket->GetFrameJob();
        std::vector<uint8_t> bytes;
        if (job == nullptr || job->mViewCount != 2) {
            ADD_FAILURE() << "no frame job of two views";
            JobScheduler::Destroy();
            return bytes;
        }
        EXPECT_EQ(bucket->GetDrawnCount(), 3);
        // The particles moved by the step before their vertices were written.
        EXPECT_FLOAT_EQ(bucket->GetEntries()[0].mPosition.x, -1.0f + 0.5f * 0.1f);
        for (int32_t v = 0; v < 2; ++v) {
            const ParticleBucket::FrameView& view = job->mpViews[v];
            EXPECT_EQ(view.mpView, frame.GetView(v));
            EXPECT_EQ(view.mDrawnCount, 3);
            EXPECT_EQ(view.mVertexCapacity, vertices);
        }
        const size_t size = static_cast<size_t>(vertices) * ParticleBucketFormat::GetVertexSize(N);
        const auto* first = reinterpret_cast<const uint8_t*>(job->mpViews[0].mVertexJob.mpVertices);
        const auto* second = reinterpret_cast<const uint8_t*>(job->mpViews[1].mVertexJob.mpVertices);
        bytes.assign(first, first + size);
        EXPECT_EQ(std::memcmp(first, second, size), 0) << "both views draw the same";
        bucket->RemoveEmitterParticles(block);
        JobScheduler::Destroy();
        return bytes;
    }

    Handle<PropertySet> mhMaterial;
    // The engine's main thread has a scratch area: the jobs run here without a scheduler.
    test::ScratchAreaForTest mScratch;
};

TEST_F(ParticleFrameJobsTest, VertexBytesDoNotDependOnTheWorkerCount) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    ParticleSharedParams* block = emitter->GetShared();
    // Jitter makes every vertex job draw from the position stream, colour and alpha variances
    // from the attribute stream.
    block->mGeometryTurbulence = 0.25f;
    block->mGeometryTurbulenceScale = 1.0f;
    block->mNoiseAmountA = 0.5f;
    block->mNoiseAmountB = 0.25f;
    // Shown between 0.5 and 300 in front of the viewer.
    block->mbDrawFlag = true;
    block->mRampA = {1.0f, 0.5f, 2.0f};
    block->mRampB = {299.0f, 300.0f, 1.0f};
    ASSERT_FALSE(JobScheduler::Exists());

    // 0: no scheduler (the jobs run where they are submitted), then one and four workers.
    // Sprites: four vertices a particle. The strip, subdivided twice: (3 - 1) x 3 + 1 pairs.
    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "subdivided strip" : "sprites");
        block->mStripSubdivisions = strip ? 2.0f : 0.0f;
        std::vector<std::vector<uint8_t>> runs;
        for (uint32_t workers : {0u, 1u, 4u}) {
            SCOPED_TRACE(workers);
            runs.push_back(strip ? FrameBytes<6>(block, workers, 14) : FrameBytes<0>(block, workers, 12));
            ASSERT_FALSE(runs.back().empty());
        }
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_EQ(runs[2], runs[0]);
    }
}

// The flat-colour particle material's programs.
constexpr uint64_t kColorMaterialKey = 0xC010;

// A job context that cannot take the bucket's end callback (its heap has no room): the step still
// runs, but no view gets a vertex job, since nothing would draw them, and the bucket keeps no
// frame job pointing into the frame's heap.
TEST_F(ParticleFrameJobsTest, WithoutItsEndCallbackTheStepRunsAloneAndNoViewIsWritten) {
    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    ParticleSharedParams* block = emitter->GetShared();
    block->mbDrawFlag = true;
    block->mRampA = {1.0f, 0.5f, 2.0f};
    block->mRampB = {299.0f, 300.0f, 1.0f};
    ParticleBucketImpl<0>* bucket = MakeBucket(block);
    const ParticleSpawnRecord records[] = {Record(block, Vector3(0.0f, 0.0f, 10.0f), 5.0f)};
    bucket->AddParticles(records, 1);
    ParticleTestFrame frame(2);
    // Every page this heap would make is past what the engine heap hands out.
    LinearHeap full(uint64_t{1} << 60);
    RenderJobContext jobs(full);
    jobs.Begin();
    ASSERT_FALSE(jobs.AddEndCallback([](void*) {}, nullptr));
    frame.mParams.mpJobContext = &jobs;
    bucket->StepFrame(frame.mViews, frame.mParams, 0.1f);
    jobs.End();
    EXPECT_EQ(jobs.GetCounter().GetPending(), 0) << "the step ended its unit";
    EXPECT_EQ(bucket->GetFrameJob(), nullptr);
    EXPECT_EQ(bucket->GetDrawnCount(), 0) << "no vertex job ran";
    EXPECT_FLOAT_EQ(bucket->GetEntries()[0].mPosition.x, 0.5f * 0.1f) << "the step ran";
}

TEST_F(ParticleFrameJobsTest, EachViewDrawsItsParticlesOnceTheFramesJobsAreDone) {
    // The null device with the frame's buffers and dynamic draw data, and an effect cache whose
    // package holds a plain program of the particle effect.
    RegisterRenderTypes();
    EffectParameterTableInitialize();
    GFXDevice_Null device;
    device.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
    GFXPlatformInitialize(&device);
    K4GFXResource::CreateManager();
    ASSERT_TRUE(GFXBufferCache::Create());
    GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
    // The render utility's shared quad indices, which the particles' draws take.
    RenderUtility::Initialize();
    K4EffectCacheTables::Seam seam;
    render_object_test::FillPlainEffectSeam(seam);
    K4EffectCacheTables::SetSeam(&seam);
    K4EffectCache::SetDevice(&device);
    K4EffectCache::Create();
    // The sprite sheet's program (material key 0) and the flat-colour material's.
    ShaderPackageWriter::Package package = render_object_test::MakePassKindPackage(eEffectType_Particle, 1);
    package.mPrograms.push_back(package.mPrograms[0]);
    package.mPrograms.back().mMaterialKey = kColorMaterialKey;
    // The material's strip program: 3D-oriented strips (static features 0x1000 and 0x4000).
    package.mPrograms.push_back(package.mPrograms.back());
    package.mPrograms.back().mFeatures[0] = 0x5000;
    ASSERT_TRUE(render_object_test::LoadEffectPackage(package));
    ASSERT_TRUE(JobScheduler::Create(2));
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
    MaterialDescriptionTablesInitialize();

    ParticleEmitter* emitter = MakeEmitter();
    ASSERT_NE(emitter, nullptr);
    ParticleSharedParams* block = emitter->GetShared();
    block->mbDrawFlag = true;
    block->mRampA = {1.0f, 0.5f, 2.0f};
    block->mRampB = {299.0f, 300.0f, 1.0f};
    auto* sprite = new ParticleSprite();
    sprite->mhTexture[0] = Handle<K4Texture>(CacheLoaded("frame_jobs_sheet.d3dtx", new K4Texture()));
    const Handle<ParticleSprite> sheet(CacheLoaded("frame_jobs_sheet.sprite", sprite));
    // A particle material whose main pass is the flat-colour one.
    K4MaterialData data;
    K4MaterialCompiledData* compiled = render_object_test::AppendBindableVariant(data);
    data.mDomain = eMaterialDomain_Particle;
    K4MaterialPassData main;
    main.mPassType = 12;
    main.mMaterialCrc = kColorMaterialKey;
    compiled->mPasses.Push(main);
    CacheLoaded("frame_jobs_color.prop", new PropertySet());
    render_object_test::SetMaterialData(PropertySet::LoadSet(Handle<PropertySet>("frame_jobs_color.prop")),
                                        data);

    const auto passDraws = [](RenderSceneView* view) {
        std::vector<const RenderDraw*> draws;
        for (const RenderDraw* draw = view->GetPass(eRenderPass_Main_Alpha)->GetDrawList().mpDraws;
             draw != nullptr; draw = draw->mpNext) {
            draws.push_back(draw);
        }
        return draws;
    };
    // The looks: the sheet's sprites, the material's sprites (format 0), and the material's
    // strip (the oriented strip format 6), plain and subdivided once. Three particles make
    // three quads of four vertices and two triangles from the first vertex (18 indices, the
    // highest 11), or a strip of 2 x 3 vertices (4 triangles), or of 2 x 5 pairs (8 triangles).
    struct Look {
        const char* what;
        bool material;
        bool strip;
        float subdivisions;
        int32_t format;
        int32_t primitive;
        uint32_t count;
        uint32_t highest;
    };
    const Look looks[] = {
        {"sprite sheet", false, false, 0.0f, 0, ParticleBucket::ePrimitive_TriangleList, 18, 11},
        {"material", true, false, 0.0f, 0, ParticleBucket::ePrimitive_TriangleList, 18, 11},
        {"material strip", true, true, 0.0f, 6, ParticleBucket::ePrimitive_TriangleStrip, 6, 5},
        {"subdivided material strip", true, true, 1.0f, 6, ParticleBucket::ePrimitive_TriangleStrip, 10, 9},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.what);
        const bool material = look.material;
        block->mStripSubdivisions = look.subdivisions;
        ParticleBucketDesc desc;
        desc.mbExclusive = true;
        desc.mpExclusive = block;
        if (material) {
            desc.mhMaterial = Handle<PropertySet>("frame_jobs_color.prop");
        } else {
            desc.mhSprite = sheet;
        }
        if (look.strip) {
            desc.mGeometryType = 4;
            desc.mbFormatFlagB = true;
        }
        desc.mBlendMode = 2;
        desc.mSortMode = 1;
        desc.mQualityLevel = mpScene->GetParticleManager()->GetQualityLevel();
        ParticleBucket* bucket = mpScene->GetParticleManager()->FindOrCreateBucket(desc);
        ASSERT_EQ(bucket->mFormatIndex, look.format);
        bucket->mBounds = BoundingBox(Vector3(-2.0f, -2.0f, 8.0f), Vector3(2.0f, 2.0f, 12.0f));
        const ParticleSpawnRecord records[] = {Record(block, Vector3(-1.0f, 0.0f, 10.0f), 5.0f),
                                               Record(block, Vector3(0.0f, 1.0f, 10.0f), 5.0f),
                                               Record(block, Vector3(1.0f, -1.0f, 9.0f), 5.0f)};
        bucket->AddParticles(records, 3);

        // The first frame asks for the program; once it is made, the next frame draws with it.
        for (int32_t frameNumber = 0; frameNumber < 2; ++frameNumber) {
            SCOPED_TRACE(frameNumber);
            LinearHeap contextHeap(0x40000);
            auto* context = contextHeap.NewObject<GFXFrameContext>(contextHeap, 5u + frameNumber, 2u);
            ParticleTestFrame frame(2, context);
            bucket->StepFrame(frame.mViews, frame.mParams, 0.0f);
            // Nothing is drawn while the jobs may still run.
            for (int32_t v = 0; v < 2; ++v) {
                EXPECT_TRUE(passDraws(frame.GetView(v)).empty());
            }
            frame.mJobs.End();
            const ParticleBucket::FrameJob* job = bucket->GetFrameJob();
            ASSERT_NE(job, nullptr);
            ASSERT_EQ(job->mViewCount, 2);
            if (frameNumber == 0) {
                K4EffectCache::Get()->WaitForPendingJobs();
                frame.mpFrame->GetUtilityDrawList().Return();
                continue;
            }
            for (int32_t v = 0; v < 2; ++v) {
                const std::vector<const RenderDraw*> draws = passDraws(frame.GetView(v));
                ASSERT_EQ(draws.size(), 1u) << "view " << v;
                const RenderDraw& draw = *draws[0];
                EXPECT_NE(draw.mpProgram, nullptr);
                EXPECT_NE(draw.mpVertexState, nullptr);
                EXPECT_EQ(draw.mPrimitiveType, look.primitive);
                EXPECT_EQ(draw.mCount, look.count);
                EXPECT_EQ(draw.mBaseVertex, 0);
                EXPECT_EQ(draw.mHighestIndex, look.highest);
                // Additive blending, never culled, no depth writes.
                EXPECT_EQ(RenderStateFields::GetField(draw.mRenderState, eRenderState_CullMode), 0u);
                EXPECT_EQ(RenderStateFields::GetField(draw.mRenderState, eRenderState_DepthWrite), 0u);
                EXPECT_EQ(job->mpViews[v].mDrawnCount, 3);
            }
            frame.mpFrame->GetUtilityDrawList().Return();
        }
        // The program of the look: the sheet's, or that of the material's main pass.
        const uint32_t features[2] = {look.strip ? 0x5000u : 0u, 0u};
        EXPECT_EQ(bucket->mpEffects[0], K4EffectCache::Get()->GetEffect(eEffectType_Particle, features,
                                                                        material ? kColorMaterialKey : 0, 0));
        bucket->RemoveEmitterParticles(block);
    }

    JobScheduler::Destroy();
    K4EffectCache::Get()->WaitForPendingJobs();
    K4EffectCache::Destroy();
    K4EffectCache::SetDevice(nullptr);
    K4EffectCacheTables::SetSeam(nullptr);
    RenderConfig::ClearTestAnswers();
    RenderUtility::ReleaseResources();
    RenderUtility::Shutdown();
    GFXFrameContext::SetParameterBufferSource(nullptr);
    GFXBufferCache::Destroy();
    K4GFXResource::DestroyManager();
    GFXPlatformShutdown();
}

} // namespace particle_frame_jobs_test
