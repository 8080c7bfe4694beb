// The effect cache over packages built with the package tool's writer, on the null device:
// effect and program lookups with their aliases, bucket counts, package priorities and
// versions, creation jobs (shared shaders, failures and their count), eviction and preload
// generations. Key resolution is pinned through the tables' seam, so these cases test the
// cache's own rules.
#include "Render/Effects/K4EffectCache.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectProgram.h"
#include "Render/Effects/EffectShader.h"
#include "Render/Effects/EffectShaderBlob.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/ShaderPackageLoader.h"
#include "Render/Frame/RenderConfig.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Job/JobScheduler.h"
#include "GFXDevice_Null.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace W = ShaderPackageWriter;

constexpr uint32_t kComputeType = 200;

// Static bit 0 resolves away, as does dynamic bit 0; effect type t has t % 16 dynamic features.
void ResolveStatic(uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
    out[0] = requested[0] & ~1u;
    out[1] = requested[1];
}
uint32_t ResolveDynamic(uint32_t, const uint32_t[2], uint32_t requested, int32_t) {
    return requested & ~1u;
}
int32_t CountDynamic(uint32_t type, const uint32_t[2], int32_t) {
    return static_cast<int32_t>(type % 16);
}
bool IsCompute(uint32_t type) {
    return type == kComputeType;
}
// PC's answers at render quality 0: levels 0 and 1 selected, level 0 current.
int32_t CurrentQuality() {
    return 0;
}
uint32_t SelectedQualities() {
    return 0x3;
}

const char* const kVertexText = "#version 450\nin vec3 in_POSITION0;\nvoid main() {}\n";
const char* const kPixelText = "#version 450\nvoid main() {}\n";

W::Shader MakeShader(uint32_t kind, const char* text, bool ours = true) {
    W::Shader shader;
    shader.mKind = kind;
    shader.mMask[0] = 1u << kind;
    shader.mBlob = W::BuildBlob(kind, kind == 0 ? 1 : 0, {W::Binding{3, 4, 3, 255, 0}}, text, ours);
    return shader;
}

// A graphics program of one pass per entry of shaders ({vertex, pixel} record indexes).
W::Program MakeProgram(uint32_t type, uint32_t dynamicKey, uint32_t quality,
                       std::vector<std::pair<int32_t, int32_t>> passes) {
    W::Program program;
    program.mEffectType = type;
    program.mFeatures[1] = dynamicKey << 22;
    program.mFeatures[2] = dynamicKey >> 10;
    program.mQuality = quality;
    for (const auto& [vertex, pixel] : passes) {
        W::Pass pass;
        pass.mShaders[0] = vertex;
        pass.mShaders[1] = pixel;
        program.mPasses.push_back(pass);
    }
    return program;
}

Ptr<DataStream> StreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

Ptr<DataStream> PackageStream(const W::Package& package) {
    return StreamOf(W::WrapInContainer(W::BuildContents(package)));
}

struct K4EffectCacheTest : ::testing::Test {
    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    std::vector<std::string> mFaults;

    void SetUp() override {
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        mDevice.SetFaultHandler([this](const std::string& message) { mFaults.push_back(message); });
        ASSERT_TRUE(JobScheduler::Create(2));
        mSeam.mpResolveStaticKey = &ResolveStatic;
        mSeam.mpResolveDynamicKey = &ResolveDynamic;
        mSeam.mpCountDynamicFeatures = &CountDynamic;
        mSeam.mpIsComputeEffect = &IsCompute;
        mSeam.mpGetCurrentQuality = &CurrentQuality;
        mSeam.mpGetSelectedQualityMask = &SelectedQualities;
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
    }
    void TearDown() override {
        if (K4EffectCache::Get() != nullptr) {
            Cache().WaitForPendingJobs();
            Cache().Validate();
        }
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
        EXPECT_EQ(0u, mDevice.GetLiveObjectCount());
        EXPECT_TRUE(mFaults.empty()) << mFaults.front();
    }

    K4EffectCache& Cache() { return *K4EffectCache::Get(); }
    K4EffectCacheEffect* Effect(uint32_t type, uint32_t quality, uint32_t word0 = 0) {
        const uint32_t key[2] = {word0, 0};
        return Cache().GetEffect(type, key, 0, static_cast<int32_t>(quality));
    }
    // Requests the program and waits for its creation.
    K4EffectCacheProgram* Create(uint32_t type, uint32_t quality, uint32_t dynamicKey, uint32_t frame = 1) {
        K4EffectCacheProgram* program =
            Cache().GetProgram(nullptr, frame, Effect(type, quality), dynamicKey, "test");
        Cache().WaitForProgram(program);
        return program;
    }
    W::Package Basic() {
        W::Package package;
        package.mShaders = {MakeShader(0, kVertexText), MakeShader(1, kPixelText)};
        package.mPrograms = {MakeProgram(10, 0, 0, {{0, 1}})};
        return package;
    }
};

TEST_F(K4EffectCacheTest, BucketCountsFollowTheDynamicFeatureCount) {
    const std::pair<int32_t, uint16_t> cases[] = {{0, 2},  {1, 2},  {2, 2},   {3, 11},  {4, 11},  {5, 37},
                                                  {6, 37}, {7, 67}, {8, 131}, {9, 131}, {30, 131}};
    for (const auto& [features, buckets] : cases) {
        EXPECT_EQ(buckets, K4EffectCache::BucketCountForFeatures(features)) << features;
        EXPECT_EQ(buckets, Effect(static_cast<uint32_t>(features % 16 + 16 * features), 0)->mBucketCount);
    }
}

TEST_F(K4EffectCacheTest, RequestedKeysThatResolveAlikeShareOneEffectAndBecomeAliases) {
    K4EffectCacheEffect* canonical = Effect(5, 0, 0x10);
    EXPECT_EQ(1, Cache().GetEffectCount());
    EXPECT_EQ(1, Cache().GetEffectKeyCount());
    // {0x11} resolves to {0x10}: the same entry, entered once more under the requested key.
    EXPECT_EQ(canonical, Effect(5, 0, 0x11));
    EXPECT_EQ(1, Cache().GetEffectCount());
    EXPECT_EQ(2, Cache().GetEffectKeyCount());
    EXPECT_EQ(canonical, Effect(5, 0, 0x11));
    EXPECT_EQ(2, Cache().GetEffectKeyCount());
    // Type, quality and material key each make another effect.
    EXPECT_NE(canonical, Effect(6, 0, 0x10));
    EXPECT_NE(canonical, Effect(5, 1, 0x10));
    const uint32_t key[2] = {0x10, 0};
    EXPECT_NE(canonical, Cache().GetEffect(5, key, 7, 0));
    EXPECT_EQ(4, Cache().GetEffectCount());
    // Quality -1 is the current level.
    K4EffectCacheEffect* current = Cache().GetEffect(5, key, 0, -1);
    EXPECT_EQ(K4EffectCacheTables::GetCurrentQuality(), current->mQuality);
}

TEST_F(K4EffectCacheTest, ProgramLookupsFindCanonicalProgramsAndNeverAddOne) {
    W::Package package = Basic();
    package.mPrograms.push_back(MakeProgram(10, 4, 0, {{0, 1}}));
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    EXPECT_EQ(2, Cache().GetProgramCount(eEffectProgram_Idle));
    K4EffectCacheEffect* effect = Effect(10, 0);
    K4EffectCacheProgram* program = Cache().FindProgram(effect, 0, false);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(eEffectProgram_Idle, program->GetState());
    // Dynamic key 1 resolves to 0; key 5 to 4; key 2 has no program.
    EXPECT_EQ(program, Cache().FindProgram(effect, 1, false));
    EXPECT_NE(nullptr, Cache().FindProgram(effect, 5, false));
    EXPECT_EQ(nullptr, Cache().FindProgram(effect, 2, false));
    EXPECT_EQ(nullptr, Cache().FindProgram(nullptr, 0, false));
    // An effect no package describes is added empty; its lookups find nothing.
    EXPECT_EQ(nullptr, Cache().FindProgram(Effect(11, 0), 0, false));
    EXPECT_EQ(2, Cache().GetProgramCount(eEffectProgram_Idle));
}

TEST_F(K4EffectCacheTest, VersionsAndContainersDecideWhetherAPackageLoads) {
    W::Package package = Basic();
    package.mVersion = 199;
    EXPECT_FALSE(Cache().LoadPackage(PackageStream(package)));
    // Not a container: the contents alone.
    package.mVersion = 198;
    EXPECT_FALSE(Cache().LoadPackage(StreamOf(W::BuildContents(package))));
    EXPECT_EQ(0, Cache().GetProgramCount(eEffectProgram_Idle));
    EXPECT_EQ(0, Cache().GetEffectCount());
    EXPECT_TRUE(Cache().LoadPackage(PackageStream(package)));
    EXPECT_EQ(1, Cache().GetProgramCount(eEffectProgram_Idle));
}

TEST_F(K4EffectCacheTest, OnlySelectedQualitiesAddPrograms) {
    const uint32_t selected = K4EffectCacheTables::GetSelectedQualityMask();
    W::Package package = Basic();
    package.mPrograms.clear();
    for (uint32_t quality = 0; quality < 5; ++quality) {
        package.mPrograms.push_back(MakeProgram(10, 0, quality, {{0, 1}}));
    }
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    int32_t expected = 0;
    for (uint32_t quality = 0; quality < 5; ++quality) {
        const bool wanted = (selected >> quality & 1u) != 0;
        expected += wanted ? 1 : 0;
        EXPECT_EQ(wanted, Cache().FindProgram(Effect(10, quality), 0, false) != nullptr) << quality;
    }
    EXPECT_EQ(expected, Cache().GetProgramCount(eEffectProgram_Idle));
}

TEST_F(K4EffectCacheTest, TheHigherPriorityPackageProvidesAProgramAndEachPackageLoadsOnce) {
    W::Package one = Basic();
    W::Package two = Basic();
    two.mPrograms[0].mPasses.push_back(two.mPrograms[0].mPasses[0]);
    two.mPrograms.push_back(MakeProgram(10, 8, 0, {{0, 1}}));
    std::vector<K4EffectCache::PackageFile> files(2);
    files[0].mName = Symbol("low.k4fxpack");
    files[0].mPriority = -1;
    files[0].mpStream = PackageStream(one);
    files[1].mName = Symbol("high.k4fxpack");
    files[1].mPriority = 20;
    files[1].mpStream = PackageStream(two);
    Cache().LoadPackageFiles(files);
    K4EffectCacheProgram* program = Cache().FindProgram(Effect(10, 0), 0, false);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(2, program->mPassCount);
    EXPECT_NE(nullptr, Cache().FindProgram(Effect(10, 0), 8, false));
    EXPECT_EQ(2u, K4EffectCache::GetLoadedPackages().size());
    // A second run reads nothing again.
    files[0].mpStream = PackageStream(one);
    files[1].mpStream = PackageStream(two);
    Cache().LoadPackageFiles(files);
    EXPECT_EQ(2u, K4EffectCache::GetLoadedPackages().size());
    EXPECT_EQ(2, Cache().GetProgramCount(eEffectProgram_Idle));
}

// A package whose description block claims impossible counts adds nothing, and is named with the
// reason once, whatever the number of resource runs that meet it.
TEST_F(K4EffectCacheTest, ARefusedPackageIsNamedOnceWithTheReason) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("refused_package_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Header: magic, version, P = 2^32 - 1 programs, S = 2^31 - 1 shaders, a block of 32 bytes.
    std::vector<uint8_t> contents;
    for (const uint32_t word :
         {0x844FF3C8u, 198u, 0xFFFFFFFFu, 0x7FFFFFFFu, 52u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) {
        for (int shift = 0; shift < 32; shift += 8) {
            contents.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    const std::vector<uint8_t> package = W::WrapInContainer(contents);
    std::ofstream(folder / "broken.k4fxpack", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
        Symbol("<RefusedPackage>/"), String(folder.string().c_str()), false);
    ASSERT_TRUE(location);

    std::vector<std::string> lines;
    ForgetReportedLoadRefusals();
    SetLoadRefusalSink(
        [](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
        &lines);
    for (int32_t run = 0; run < 3; ++run) {
        std::vector<K4EffectCache::PackageFile> files(1);
        files[0].mName = Symbol("broken.k4fxpack");
        files[0].mpLocation = location.Get();
        Cache().LoadPackageFiles(files);
    }
    SetLoadRefusalSink(nullptr, nullptr);
    ForgetReportedLoadRefusals();
    EXPECT_EQ(lines, std::vector<std::string>{
                         "broken.k4fxpack: 2147483647 shaders, more than the description block holds\n"});
    EXPECT_EQ(0, Cache().GetProgramCount(eEffectProgram_Idle));
    const std::vector<Symbol> loaded = K4EffectCache::GetLoadedPackages();
    EXPECT_EQ(std::find(loaded.begin(), loaded.end(), Symbol("broken.k4fxpack")), loaded.end());
    std::filesystem::remove_all(folder);
}

TEST_F(K4EffectCacheTest, AToolWrittenPackageBecomesReadyOnTheNullDevice) {
    W::Package package = Basic();
    // A second pass whose shader slots are -1 and S: no shader there, and the program loads.
    package.mPrograms[0].mPasses.push_back(W::Pass());
    package.mPrograms[0].mPasses.back().mShaders[0] = 0;
    package.mPrograms[0].mPasses.back().mShaders[1] = 2;
    package.mPrograms[0].mOverrides.push_back(W::Override{4, 0x11, 0xFF});
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    K4EffectCacheProgram* program = Create(10, 0, 0);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(eEffectProgram_Ready, program->GetState());
    EXPECT_EQ(0, program->mJobOwner.mResult.load());
    ASSERT_EQ(2, program->mPassCount);
    EXPECT_EQ(nullptr, program->mpPasses[1].mpShaders[1]);
    EXPECT_EQ(1, program->mOverrideCount);
    EXPECT_EQ(0x11u, program->mpOverrides[0].mValue);
    for (int32_t pass = 0; pass < 2; ++pass) {
        const EffectProgram* object = program->mpPasses[pass].mpPlatformProgram;
        ASSERT_NE(nullptr, object);
        EXPECT_TRUE(object->GetShader(GFXShaderStage::Vertex));
        EXPECT_EQ(4u, object->GetBinding(3).mVertexSize);
        EXPECT_EQ(3u, object->GetBinding(3).mVertexSlot);
    }
    EXPECT_TRUE(program->mpPasses[0].mpPlatformProgram->GetShader(GFXShaderStage::Pixel));
    EXPECT_FALSE(program->mpPasses[1].mpPlatformProgram->GetShader(GFXShaderStage::Pixel));
    // The union of the shaders' masks.
    EXPECT_EQ(3u, program->mMask[0]);
    // A request for a ready program starts nothing.
    EXPECT_TRUE(Cache().RequestCreate(nullptr, program, 0.0f, 1, "again").IsEmpty());
    K4EffectCacheStats stats;
    Cache().GetStats(stats);
    EXPECT_EQ(0, stats.mPending);
    EXPECT_EQ(1, stats.mReadyOrCreating);
    EXPECT_EQ(-1, stats.mReserved);
}

// A shader index past S (or below -1) names bytes the package does not hold: the whole
// package is refused and adds nothing, also the programs before the bad one.
TEST_F(K4EffectCacheTest, AShaderIndexOutsideTheRecordsRefusesThePackage) {
    for (const int32_t index : {3, -2, 1000}) {
        W::Package package = Basic();
        package.mPrograms.push_back(MakeProgram(11, 0, 0, {{0, index}}));
        EXPECT_FALSE(Cache().LoadPackage(PackageStream(package))) << index;
        EXPECT_EQ(0, Cache().GetShaderCount()) << index;
        EXPECT_EQ(0, Cache().GetEffectCount()) << index;
        EXPECT_EQ(0, Cache().GetProgramCount(eEffectProgram_Idle)) << index;
    }
}

TEST_F(K4EffectCacheTest, AComputeProgramBecomesReadyWithoutAProgramObject) {
    W::Package package;
    package.mShaders = {MakeShader(3, "#version 450\nlayout(local_size_x = 8) in;\nvoid main() {}\n")};
    W::Program program = MakeProgram(kComputeType, 0, 0, {});
    program.mbCompute = true;
    W::Pass pass;
    pass.mGroupSize[0] = 8;
    pass.mShaders[0] = 0;
    program.mPasses.push_back(pass);
    package.mPrograms.push_back(program);
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    K4EffectCacheProgram* compute = Create(kComputeType, 0, 0);
    ASSERT_NE(nullptr, compute);
    EXPECT_EQ(eEffectProgram_Ready, compute->GetState());
    EXPECT_EQ(nullptr, compute->mpPasses[0].mpPlatformProgram);
    ASSERT_NE(nullptr, compute->mpPasses[0].mpShaders[0]->mpPlatformShader);
    K4EffectCache::PassInfo info;
    ASSERT_TRUE(Cache().GetPassInfo(compute, 0, info));
    EXPECT_EQ(8u, info.mGroupSize[0]);
    EXPECT_FALSE(Cache().GetPassInfo(compute, 1, info));
}

TEST_F(K4EffectCacheTest, ProgramsSharingAShaderCreateItOnceAndReleaseItWithTheLast) {
    W::Package package = Basic();
    // Program 4 names the vertex shader in two passes.
    package.mPrograms.push_back(MakeProgram(10, 4, 0, {{0, 1}, {0, -1}}));
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    EXPECT_EQ(2, Cache().GetShaderCount());
    K4EffectCacheProgram* first = Create(10, 0, 0);
    K4EffectCacheProgram* second = Create(10, 0, 4);
    ASSERT_EQ(eEffectProgram_Ready, first->GetState());
    ASSERT_EQ(eEffectProgram_Ready, second->GetState());
    K4EffectCacheShader* vertex = first->mpPasses[0].mpShaders[0];
    EXPECT_EQ(vertex, second->mpPasses[1].mpShaders[0]);
    EXPECT_EQ(3, vertex->mRefCount.load());
    EXPECT_EQ(2, first->mpPasses[0].mpShaders[1]->mRefCount.load());
    const EffectShader* object = vertex->mpPlatformShader;
    EXPECT_EQ(object, second->mpPasses[0].mpPlatformProgram->GetVertexShader());
    // The first program is evicted (used long ago); the second keeps the shader.
    second->mLastUsedFrame = 5000;
    first->mLastUsedFrame = 1;
    Cache().Update(2000, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Idle, first->GetState());
    EXPECT_EQ(eEffectProgram_Ready, second->GetState());
    EXPECT_EQ(2, vertex->mRefCount.load());
    EXPECT_EQ(object, vertex->mpPlatformShader);
    Cache().ReleaseAllPrograms();
    EXPECT_EQ(0, vertex->mRefCount.load());
    EXPECT_EQ(nullptr, vertex->mpPlatformShader);
    EXPECT_EQ(0u, mDevice.GetLiveObjectCount());
    // The next request makes them again.
    EXPECT_EQ(eEffectProgram_Ready, Create(10, 0, 0)->GetState());
    EXPECT_NE(nullptr, vertex->mpPlatformShader);
}

TEST_F(K4EffectCacheTest, AForeignBlobFailsAndLookupsStopAfterTheThirdFailure) {
    W::Package package = Basic();
    package.mShaders[0] = MakeShader(0, "DXBC not ours", false);
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    K4EffectCacheProgram* program = Create(10, 0, 0);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(eEffectProgram_Failed, program->GetState());
    EXPECT_EQ(3, program->mJobOwner.mResult.load());
    EXPECT_EQ(1, program->mAttempts);
    EXPECT_EQ(nullptr, program->mpPasses[0].mpPlatformProgram);
    for (int32_t attempt = 2; attempt <= 3; ++attempt) {
        EXPECT_EQ(program, Cache().FindProgram(Effect(10, 0), 0, false));
        ASSERT_TRUE(Cache().Resubmit(program));
        Cache().WaitForProgram(program);
        EXPECT_EQ(attempt, program->mAttempts);
        EXPECT_EQ(eEffectProgram_Failed, program->GetState());
    }
    EXPECT_FALSE(Cache().Resubmit(program));
    EXPECT_EQ(nullptr, Cache().FindProgram(Effect(10, 0), 0, false));
    // The failed attempts hold nothing: the pixel shader's object went with each retry.
    EXPECT_EQ(1, program->mpPasses[0].mpShaders[1]->mRefCount.load());
}

TEST_F(K4EffectCacheTest, UnreadableBytecodeFailsWithNoData) {
    W::Package package = Basic();
    package.mShaders[1].mBlob.clear(); // size 0: the read produces nothing
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    K4EffectCacheProgram* program = Create(10, 0, 0);
    EXPECT_EQ(eEffectProgram_Failed, program->GetState());
    EXPECT_EQ(2, program->mJobOwner.mResult.load());
}

TEST_F(K4EffectCacheTest, EvictionKeepsAProgramUsed599FramesAgoAndReleasesOneUsed600FramesAgo) {
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(Basic())));
    K4EffectCacheProgram* program = Create(10, 0, 0, 1000);
    ASSERT_EQ(eEffectProgram_Ready, program->GetState());
    Cache().Update(1599, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Ready, program->GetState());
    Cache().Update(1600, 0, 0); // a count of 0 releases nothing
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Ready, program->GetState());
    Cache().BeginPreload(); // nor does anything while preloading
    Cache().Update(1600, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Ready, program->GetState());
    Cache().EndPreload();
    Cache().Update(1600, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Idle, program->GetState());
    EXPECT_EQ(nullptr, program->mpPasses[0].mpPlatformProgram);
}

// A ready program listed out of order, or listed under a state it no longer has, fails the
// check.
TEST_F(K4EffectCacheTest, ValidateFindsAReadyListOutOfOrderAndAProgramOutsideItsStatesList) {
    W::Package package = Basic();
    package.mPrograms.push_back(MakeProgram(10, 4, 0, {{0, 1}}));
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    Create(10, 0, 0, 10);
    Create(10, 0, 4, 20);
    Cache().Validate();
    const std::vector<K4EffectCacheProgram*> ready = Cache().GetPrograms(eEffectProgram_Ready);
    ASSERT_EQ(2u, ready.size());
    const uint32_t listed = ready[0]->mListedFrame;
    ready[0]->mListedFrame = ready[1]->mListedFrame + 1;
    EXPECT_CHECK_FAILS(Cache().Validate(), "the ready list runs from the least to the most recently listed");
    ready[0]->mListedFrame = listed;
    ready[1]->mState = eEffectProgram_Idle;
    EXPECT_CHECK_FAILS(Cache().Validate(), "a program is in exactly the list of its state");
    ready[1]->mState = eEffectProgram_Ready;
    Cache().Validate();
}

TEST_F(K4EffectCacheTest, APreloadedProgramSurvivesEvictionUntilANormalLookupOrANewGeneration) {
    W::Package package = Basic();
    package.mPrograms.push_back(MakeProgram(10, 4, 0, {{0, 1}}));
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    EXPECT_EQ(1, Cache().GetPreloadGeneration());
    Cache().BeginPreload();
    EXPECT_EQ(2, Cache().GetPreloadGeneration());
    // Both programs are preloaded (features: dynamic key 0 and 4).
    const uint32_t first[3] = {};
    const uint32_t second[3] = {0, 4u << 22, 0};
    JobHandleBase handle;
    ASSERT_TRUE(Cache().PreloadProgram(10, first, 0, "Preload", 0.0f, 1, &handle));
    ASSERT_TRUE(Cache().PreloadProgram(10, second, 0, "Preload", 0.0f, 1, nullptr));
    Cache().EndPreload();
    K4EffectCacheProgram* kept = Cache().FindProgram(Effect(10, 0), 4, true);
    K4EffectCacheProgram* looked = Cache().FindProgram(Effect(10, 0), 0, true);
    ASSERT_NE(nullptr, kept);
    ASSERT_NE(nullptr, looked);
    Cache().WaitForProgram(kept);
    Cache().WaitForProgram(looked);
    ASSERT_EQ(eEffectProgram_Ready, kept->GetState());
    ASSERT_EQ(eEffectProgram_Ready, looked->GetState());
    // A preload lookup outside preloading leaves the generation as it was.
    EXPECT_EQ(2, kept->mPreloadGeneration.load());
    Cache().Update(100000, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Ready, kept->GetState());
    EXPECT_EQ(eEffectProgram_Ready, looked->GetState());
    // A normal lookup clears one program's generation: it is evicted, the other stays.
    EXPECT_EQ(looked, Cache().FindProgram(Effect(10, 0), 0, false));
    EXPECT_EQ(0, looked->mPreloadGeneration.load());
    Cache().Update(100000, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Idle, looked->GetState());
    EXPECT_EQ(eEffectProgram_Ready, kept->GetState());
    // A new generation unpins the other.
    Cache().BeginPreload();
    Cache().EndPreload();
    Cache().Update(100000, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Idle, kept->GetState());
    // A program missing from the effect: false.
    const uint32_t missing[3] = {0, 2u << 22, 0};
    EXPECT_FALSE(Cache().PreloadProgram(10, missing, 0, "Preload", 0.0f, 1, nullptr));
}

// A lookup through a slot that keeps the ready program answers from it: the same program, its
// last-used frame stamped, no move in the ready list. Another effect or dynamic key, a program
// no longer ready, or one pinned by a preload is looked up in full and kept instead.
TEST_F(K4EffectCacheTest, ASlotKeepsTheReadyProgramUntilItsEffectKeyOrStateChanges) {
    W::Package package = Basic();
    package.mPrograms.push_back(MakeProgram(10, 4, 0, {{0, 1}}));
    package.mPrograms.push_back(MakeProgram(11, 0, 0, {{0, 1}}));
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    K4EffectCacheProgramSlot slot;
    K4EffectCacheProgram* first = Cache().GetProgram(nullptr, 10, Effect(10, 0), 0, "test", slot);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, slot.mpProgram);
    Cache().WaitForProgram(first);
    K4EffectCacheProgram* other = Create(10, 0, 4, 11);
    ASSERT_EQ(eEffectProgram_Ready, first->GetState());
    ASSERT_EQ(eEffectProgram_Ready, other->GetState());
    const std::vector<K4EffectCacheProgram*> order = {first, other};
    ASSERT_EQ(order, Cache().GetPrograms(eEffectProgram_Ready));

    // Kept: answered from the slot (a full lookup would move it behind the other).
    EXPECT_EQ(first, Cache().GetProgram(nullptr, 12, Effect(10, 0), 0, "test", slot));
    EXPECT_EQ(12u, first->mLastUsedFrame.load());
    EXPECT_EQ(order, Cache().GetPrograms(eEffectProgram_Ready));
    const uint32_t generation = slot.mGeneration;
    EXPECT_NE(0u, generation);

    // Another dynamic key, then another effect: looked up in full and kept.
    EXPECT_EQ(other, Cache().GetProgram(nullptr, 13, Effect(10, 0), 4, "test", slot));
    EXPECT_EQ(other, slot.mpProgram);
    EXPECT_EQ(4u, slot.mDynamicKey);
    K4EffectCacheProgram* third = Cache().GetProgram(nullptr, 14, Effect(11, 0), 1, "test", slot);
    ASSERT_NE(nullptr, third);
    EXPECT_NE(other, third);
    EXPECT_EQ(third, slot.mpProgram);
    Cache().WaitForProgram(third);
    EXPECT_EQ(third, Cache().GetProgram(nullptr, 15, Effect(11, 0), 1, "test", slot))
        << "a requested key that resolved to another is kept under the requested one";

    // Released (evicted or all released): the slot's lookup requests the creation again.
    Cache().ReleaseAllPrograms();
    ASSERT_EQ(eEffectProgram_Idle, third->GetState());
    EXPECT_EQ(third, Cache().GetProgram(nullptr, 16, Effect(11, 0), 1, "test", slot));
    EXPECT_NE(eEffectProgram_Idle, third->GetState());
    Cache().WaitForProgram(third);
    EXPECT_EQ(eEffectProgram_Ready, third->GetState());

    // A preload pins the program; the slot's next lookup is a full one and unpins it.
    Cache().BeginPreload();
    const uint32_t features[3] = {};
    ASSERT_TRUE(Cache().PreloadProgram(11, features, 0, "Preload", 0.0f, 1, nullptr));
    Cache().EndPreload();
    ASSERT_NE(0, third->mPreloadGeneration.load());
    EXPECT_EQ(third, Cache().GetProgram(nullptr, 17, Effect(11, 0), 1, "test", slot));
    EXPECT_EQ(0, third->mPreloadGeneration.load());
}

// A program used only through its slot stays where it was listed; eviction moves it to the
// tail when it meets it, so it is not released and does not shield an unused program listed
// after it. Without slots the 600-frame rule is unchanged.
TEST_F(K4EffectCacheTest, EvictionKeepsAProgramUsedThroughItsSlotAndPassesItForOldOnes) {
    W::Package package = Basic();
    package.mPrograms.push_back(MakeProgram(10, 4, 0, {{0, 1}}));
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    K4EffectCacheProgramSlot slot;
    K4EffectCacheProgram* kept = Cache().GetProgram(nullptr, 1000, Effect(10, 0), 0, "test", slot);
    Cache().WaitForProgram(kept);
    K4EffectCacheProgram* unused = Create(10, 0, 4, 1000);
    ASSERT_EQ(eEffectProgram_Ready, kept->GetState());
    ASSERT_EQ(eEffectProgram_Ready, unused->GetState());
    EXPECT_EQ(kept, Cache().GetPrograms(eEffectProgram_Ready).front());

    for (uint32_t frame = 1001; frame <= 1700; frame += 100) {
        EXPECT_EQ(kept, Cache().GetProgram(nullptr, frame, Effect(10, 0), 0, "test", slot));
    }
    EXPECT_EQ(kept, Cache().GetPrograms(eEffectProgram_Ready).front()) << "slot lookups do not move it";
    Cache().Update(1599, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Ready, unused->GetState()) << "599 frames";
    Cache().Update(1701, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Ready, kept->GetState());
    EXPECT_EQ(eEffectProgram_Idle, unused->GetState());
    EXPECT_EQ(std::vector<K4EffectCacheProgram*>{kept}, Cache().GetPrograms(eEffectProgram_Ready));

    // Once the slot's lookups stop (the last at 1601), the kept program goes 600 frames later.
    Cache().Update(2200, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Ready, kept->GetState());
    Cache().Update(2201, 0, 50);
    Cache().Validate();
    EXPECT_EQ(eEffectProgram_Idle, kept->GetState());
}

// A slot lookup racing the eviction of its long-unused program (render thread) either keeps the
// program ready or has it created again: it never answers with a program eviction released and
// leaves it idle, which would skip its draws and never request it again until the next frame.
TEST_F(K4EffectCacheTest, ASlotLookupRacingEvictionNeverAnswersAReleasedProgram) {
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(Basic())));
    K4EffectCacheEffect* effect = Effect(10, 0);
    K4EffectCacheProgramSlot slot;
    K4EffectCacheProgram* program = Cache().GetProgram(nullptr, 1, effect, 0, "test", slot);
    ASSERT_NE(nullptr, program);
    for (uint32_t round = 0; round < 1000; ++round) {
        // Ready, last used kEvictionAge + 100 frames before now.
        const uint32_t used = 1 + round * 1000;
        const uint32_t now = used + K4EffectCache::kEvictionAge + 100;
        ASSERT_EQ(program, Cache().GetProgram(nullptr, used, effect, 0, "test"));
        Cache().WaitForProgram(program);
        ASSERT_EQ(eEffectProgram_Ready, program->GetState());
        std::atomic<int32_t> started{0};
        std::thread evictor([&] {
            started.fetch_add(1);
            while (started.load() < 2) {
            }
            Cache().Update(now, 0, 50);
        });
        started.fetch_add(1);
        while (started.load() < 2) {
        }
        K4EffectCacheProgram* answered = Cache().GetProgram(nullptr, now, effect, 0, "test", slot);
        evictor.join();
        ASSERT_EQ(program, answered);
        ASSERT_NE(eEffectProgram_Idle, program->GetState()) << "round " << round;
        Cache().WaitForProgram(program);
        // Another draw's slot in the same frame finds the program stamped already and answers
        // without stamping again, racing another eviction: the stamp of this frame keeps it.
        K4EffectCacheProgramSlot sameFrame;
        ASSERT_EQ(program, Cache().GetProgram(nullptr, now, effect, 0, "test", sameFrame));
        std::thread second([&] { Cache().Update(now, 0, 50); });
        answered = Cache().GetProgram(nullptr, now, effect, 0, "test", sameFrame);
        second.join();
        ASSERT_EQ(program, answered);
        ASSERT_EQ(eEffectProgram_Ready, program->GetState()) << "round " << round;
        ASSERT_EQ(now, program->mLastUsedFrame.load());
    }
}

// Programs live as long as their cache: a slot filled before the cache was destroyed and made
// again never reaches the old program (under AddressSanitizer that would be a use after free).
TEST_F(K4EffectCacheTest, ASlotOfADestroyedCacheLooksUpInTheNewOne) {
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(Basic())));
    K4EffectCacheProgramSlot slot;
    K4EffectCacheProgram* old = Create(10, 0, 0);
    ASSERT_EQ(old, Cache().GetProgram(nullptr, 1, Effect(10, 0), 0, "test", slot));
    const uint32_t generation = slot.mGeneration;
    K4EffectCache::Destroy();
    K4EffectCache::Create();
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(Basic())));
    K4EffectCacheProgram* fresh = Cache().GetProgram(nullptr, 2, Effect(10, 0), 0, "test", slot);
    ASSERT_NE(nullptr, fresh);
    EXPECT_NE(generation, slot.mGeneration);
    EXPECT_EQ(fresh, slot.mpProgram);
    EXPECT_EQ(fresh, Cache().FindProgram(Effect(10, 0), 0, false));
    Cache().WaitForProgram(fresh);
}

TEST_F(K4EffectCacheTest, TheStatusListingNamesEveryProgramOrThoseMatchingTheFilter) {
    EffectTables::Initialize(); // the names come from the tables
    W::Package package = Basic();
    package.mPrograms.push_back(MakeProgram(11, 0, 0, {{0, 1}}));
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    char name[128];
    ASSERT_GT(Cache().GetProgramName(Cache().FindProgram(Effect(11, 0), 0, false), name, sizeof(name)), 0);
    EXPECT_EQ(2u, Cache().PrintStatus("").size());
    const std::vector<std::string> matching = Cache().PrintStatus(name);
    ASSERT_EQ(1u, matching.size());
    EXPECT_EQ(name, matching[0]);
    EXPECT_TRUE(Cache().PrintStatus("no such program*").empty());
}

TEST_F(K4EffectCacheTest, TheGenerationWrapsPast65535ToOne) {
    for (int32_t i = 0; i < 65534; ++i) {
        Cache().BeginPreload();
    }
    EXPECT_EQ(65535, Cache().GetPreloadGeneration());
    Cache().BeginPreload();
    EXPECT_EQ(1, Cache().GetPreloadGeneration());
    Cache().EndPreload();
}

TEST(K4EffectDrawResultNameTest, Names) {
    const char* const names[] = {
        "success",   "no program",          "no vertex state",         "no effect pass",
        "not ready", "no platform program", "no platform vertex state"};
    for (int32_t code = 0; code < 7; ++code) {
        EXPECT_STREQ(names[code], K4EffectDrawResultName(code));
    }
    EXPECT_STREQ("", K4EffectDrawResultName(7));
    EXPECT_STREQ("", K4EffectDrawResultName(-1));
}

TEST_F(K4EffectCacheTest, InterningALayoutTwiceGivesOneCopy) {
    GFXPlatformVertexLayout layout;
    layout.mVertexBufferCount = 1;
    layout.mStrides[0] = 12;
    const GFXPlatformVertexLayout* first = Cache().InternVertexLayout(layout);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(&layout, first);
    // A stride beyond the buffer count is not part of the layout.
    layout.mStrides[5] = 99;
    EXPECT_EQ(first, Cache().InternVertexLayout(layout));
    layout.mStrides[0] = 16;
    EXPECT_NE(first, Cache().InternVertexLayout(layout));
}

} // namespace

namespace {

// The tables' own answers (no seam) with and without a render configuration.
struct K4EffectCacheConfigurationTest : ::testing::Test {
    GFXDevice_Null mDevice;
    void SetUp() override {
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        ASSERT_TRUE(JobScheduler::Create(2));
        EffectTables::Initialize();
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
    }
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        JobScheduler::Destroy();
    }
};

TEST_F(K4EffectCacheConfigurationTest, NoConfigurationAddsNoProgramsButThePackageStillCountsAsLoaded) {
    W::Package package;
    package.mShaders = {MakeShader(0, kVertexText), MakeShader(1, kPixelText)};
    for (uint32_t quality = 0; quality < 5; ++quality) {
        package.mPrograms.push_back(MakeProgram(10, 0, quality, {{0, 1}}));
    }
    std::vector<K4EffectCache::PackageFile> files(1);
    files[0].mName = Symbol("shaders.k4fxpack");
    files[0].mpStream = PackageStream(package);
    K4EffectCache::Get()->LoadPackageFiles(files);
    EXPECT_EQ(0, K4EffectCache::Get()->GetProgramCount(eEffectProgram_Idle));
    EXPECT_EQ(1u, K4EffectCache::GetLoadedPackages().size());

    // PC at render quality 0 selects effect levels 0 and 1, and level 0 is current.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    EXPECT_EQ(0, K4EffectCacheTables::GetCurrentQuality());
    ASSERT_TRUE(K4EffectCache::Get()->LoadPackage(PackageStream(package)));
    EXPECT_EQ(2, K4EffectCache::Get()->GetProgramCount(eEffectProgram_Idle));
    K4EffectCacheProgram* program = K4EffectCache::Get()->GetDefaultProgram(nullptr, 1, 10, "test");
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(0, K4EffectCache::Get()->WaitForProgram(program));
    EXPECT_EQ(eEffectProgram_Ready, program->GetState());
    char name[128];
    EXPECT_GT(K4EffectCache::Get()->GetProgramName(program, name, sizeof(name)), 0);
    EXPECT_EQ(0, std::string(name).find(EffectTables::GetEffectTypeName(10)));
}

TEST_F(K4EffectCacheConfigurationTest, WithoutAConfigurationQualityMinusOneIsLevel3) {
    const uint32_t none[2] = {};
    EXPECT_EQ(3, K4EffectCache::Get()->GetEffect(10, none, 0, -1)->mQuality);
}

} // namespace

namespace {

Ptr<DataStream> FileStream(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.empty() ? Ptr<DataStream>() : StreamOf(bytes);
}

// The package the tool wrote at build time from Shaders/basic.manifest.
TEST_F(K4EffectCacheConfigurationTest, APackageTheToolWroteLoadsAndItsProgramBecomesReady) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    Ptr<DataStream> stream = FileStream(ENGINE_TEST_SHADER_PACKAGE);
    ASSERT_TRUE(stream);
    Ptr<DataStream> contents;
    ShaderPackageDescription description;
    ASSERT_TRUE(ShaderPackageLoader::ReadDescription(stream, contents, description));
    ASSERT_EQ(2u, description.mShaders.size());
    // The vertex blob records what its declarations read: POSITION0 (bit 0), TEXCOORD0 (bit 6),
    // and the camera buffer at its id with the table's size; the pixel blob its texture.
    std::vector<uint8_t> blob(description.mShaders[0].mSize);
    DataStreamOp op;
    op.mpBuffer = blob.data();
    op.mLength = static_cast<uint32_t>(blob.size());
    op.mOffset = description.mShaders[0].mOffset;
    ASSERT_TRUE(contents->Read(op));
    EffectShaderBlobInfo info;
    ASSERT_TRUE(EffectShaderBlob::Read(blob.data(), blob.size(), 0, info));
    EXPECT_EQ((1ull << 0) | (1ull << 6), info.mVertexInputMask);
    const int32_t camera = 0;
    ASSERT_STREQ("BufferCamera", EffectParameterGetDesc(camera).mpName);
    EXPECT_EQ(static_cast<uint32_t>((EffectParameterGetDesc(camera).mSize + 3) / 4 * 4),
              info.mBindings[camera].mSizeWords);
    EXPECT_EQ(1u << camera, description.mShaders[0].mMask[0]);
    EXPECT_TRUE(info.mbOurCode);
    EXPECT_NE(std::string::npos, std::string(info.mpText, info.mTextSize).find("uniform K4_BufferCamera"));
    EXPECT_EQ(1u << ((61 + 3) % 32), description.mShaders[1].mMask[(61 + 3) / 32]);

    ASSERT_TRUE(K4EffectCache::Get()->LoadPackage(stream));
    EXPECT_EQ(2, K4EffectCache::Get()->GetProgramCount(eEffectProgram_Idle));
    K4EffectCacheProgram* program = K4EffectCache::Get()->GetDefaultProgram(nullptr, 1, 10, "test");
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(0, K4EffectCache::Get()->WaitForProgram(program));
    EXPECT_EQ(eEffectProgram_Ready, program->GetState());
    const EffectProgram* object = program->mpPasses[0].mpPlatformProgram;
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(3u, object->GetBinding(61 + 3).mPixelSlot);
    EXPECT_EQ(3u, object->GetBinding(61 + 3).mPixelSamplerSlot);
    EXPECT_EQ(0u, object->GetBinding(camera).mVertexSlot);
    EXPECT_EQ(1, program->mOverrideCount);
}

// The engine's effects package as built into the sample: at render quality 0 (levels 0 and 1
// selected) the Mesh effect's programs without and with a first texture (static feature 0x10),
// each also with the mesh batch feature (static 0x100) and with DECAL_APPLY (dynamic 0x1000),
// become ready, reading the camera and object buffers in the vertex stage and the main material
// buffer (one colour, 4 words) in the pixel stage; the textured one also its first material
// texture (parameter 117) at unit 56.
TEST_F(K4EffectCacheConfigurationTest, TheEffectsPackageGivesTheMeshEffectItsUnlitPrograms) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    Ptr<DataStream> stream = FileStream(ENGINE_EFFECTS_SHADER_PACKAGE);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(K4EffectCache::Get()->LoadPackage(stream));
    // At the two selected levels: the Mesh effect's eight programs, the three simple utility
    // effects' four (with and without vertex colour and clip plane), the copy's one, the final
    // resolve's and the colour merge's one each, the final colour effect's six variants, the three
    // multisampled scene resolves, and the glow rows' nine (four prepares, the blur, the composite
    // and three multisampled resolves) and the text effect's two (with and without vertex colour);
    // the decal G-buffer, emissive and glow effects' one each, the mesh G-buffer pass's two (the
    // package lists it for the Mesh effect's eight keys, which the G-buffer effect's features fold
    // into two), the mesh glow pass's two (listed for the same eight keys and folded the same way),
    // the G-buffer resolve and its three multisampled variants, the post material's
    // final colour variant and the movie's one; the temporal resolve's four (one single-sampled,
    // three multisampled), the sun shafts' one, the depth of field's seven (the prepare, the
    // combined blurs and the separate ones) and the final colour's eighteen with depth of field
    // (three quality bits a level keeps, the combined or separate blurs, alone, with the levels
    // and with the post material's tint), bokeh's seven (the argument clear, the sprite compute
    // writing triangles and the one writing points, and the sprites' draw as triangles or points,
    // each without and with chromatic aberration) and the depth reduction's four levels; at level 0 alone,
    // the lit material's sixteen Mesh programs (with and without its group's lights and key light, the mesh
    // batch feature and DECAL_APPLY) and the final colour's eighteen with bokeh added (the level
    // bokeh is drawn at); at level 1 alone, its sixteen deferred Mesh programs, its G-buffer pass's
    // eight (the G-buffer effect folds the features it does not take) and the deferred lighting
    // compute programs (full and quarter size); at both levels the deferred light filter and the
    // light clustering compute program; at both levels the particle effect's ninety (ten feature
    // words of the sprite sheet, each alone, with soft depth, with smooth animation and with both,
    // the same ten for the flat-colour particle material, and the sprite sheet's forty again lit
    // through ENV_LIGHTING), FX_Null's one, the shadow trace's eight (alone and with ambient
    // occlusion of three sizes, each also multisampled), the deferred shadow filters' two, the mesh
    // shadow map's four (the unlit and lit material keys, each into one view's map and into the
    // cascades' rows), the depth copy's one and the shadow-caster culling's one; at level 1 alone
    // the directional shadow apply and the static/dynamic blend, four each (with and without
    // SHADOW_APPLY_TILE and SHADOW_APPLY_MODULATED); at level 0 alone, the twelve EVSM conversions
    // of shadow maps (six programs by mode and blur, each writing an atlas layer from one depth
    // map or two) and the cascades' split and box compute programs; at both levels the shadow
    // filter's four (the resolve, with and without history, and the two blurs); at both levels the
    // G-buffer down-sample's one.
    EXPECT_EQ(2 * (1 + 8 + 3 * 4 + 1 + 1 + 1 + 6 + 3 + 9 + 2 + 3 + 2 + 2 + 4 + 1 + 1 + 4 + 1 + 1 + 7 + 18 +
                   7 + 4 + 90 + 1 + 8 + 2 + 4 + 1 + 1) +
                  2 * 4 + 16 + 18 + 16 + 8 + 2 + 2 + 8 + 12 + 2,
              K4EffectCache::Get()->GetProgramCount(eEffectProgram_Idle));
    constexpr uint32_t kMeshType = 0;
    constexpr int32_t kCamera = 0;
    constexpr int32_t kObject = 3;
    constexpr int32_t kMaterialMain = 29;
    constexpr uint32_t kMaterialTexture0 = 117;
    for (const uint32_t features : {0u, 0x10u, 0x100u, 0x110u})
        for (const uint32_t dynamic : {0u, 0x1000u}) {
            SCOPED_TRACE(features);
            SCOPED_TRACE(dynamic);
            const uint32_t key[2] = {features, 0};
            K4EffectCacheEffect* effect = K4EffectCache::Get()->GetEffect(kMeshType, key, 0, 0);
            ASSERT_NE(nullptr, effect);
            K4EffectCacheProgram* program =
                K4EffectCache::Get()->GetProgram(nullptr, 1, effect, dynamic, "test");
            ASSERT_NE(nullptr, program);
            EXPECT_EQ(0, K4EffectCache::Get()->WaitForProgram(program));
            ASSERT_EQ(eEffectProgram_Ready, program->GetState());
            ASSERT_EQ(1, program->mPassCount);
            const EffectProgram* object = program->mpPasses[0].mpPlatformProgram;
            ASSERT_NE(nullptr, object);
            EXPECT_EQ(static_cast<uint32_t>(kCamera), object->GetBinding(kCamera).mVertexSlot);
            EXPECT_EQ(static_cast<uint32_t>(kObject), object->GetBinding(kObject).mVertexSlot);
            EXPECT_EQ(static_cast<uint32_t>(kObject), object->GetBinding(kObject).mPixelSlot);
            EXPECT_EQ(static_cast<uint32_t>(kMaterialMain), object->GetBinding(kMaterialMain).mPixelSlot);
            EXPECT_EQ(4u, object->GetBinding(kMaterialMain).mPixelSize);
            EXPECT_EQ((features & 0x10u) != 0 ? 56u : static_cast<uint32_t>(kEffectShaderNoSlot),
                      object->GetBinding(kMaterialTexture0).mPixelSlot);
        }
}

} // namespace

namespace {

// A vertex state of positions and normals in one interleaved buffer, with 16- and 32-bit
// index buffers.
K4GFXVertexState* MakeVertexState() {
    auto* state = new K4GFXVertexState();
    state->AdjustRefCount(1);
    const K4GFXVertexState::AttributeDesc attributes[2] = {{3, 0, 0}, {3, 1, 0}};
    state->AddInterleavedBuffer(4, attributes, 2, 0, 0, 0, nullptr);
    state->SetIndexBuffer(0, K4GFXBuffer::CreateIndexBuffer(3, 16, 0));
    state->SetIndexBuffer(1, K4GFXBuffer::CreateIndexBuffer(3, 17, 0));
    return state;
}

TEST_F(K4EffectCacheTest, VertexStatesAreKeptPerShaderStateIndexBufferAndOffset) {
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(Basic())));
    K4EffectCacheProgram* program = Create(10, 0, 0);
    ASSERT_EQ(eEffectProgram_Ready, program->GetState());
    const EffectProgram* object = program->mpPasses[0].mpPlatformProgram;
    K4GFXVertexState* state = MakeVertexState();
    const uint32_t stride = state->GetVertexBuffer(0)->mStride;
    ASSERT_EQ(24u, stride);

    const GFXVertexStateRecord* first = Cache().GetVertexState(object, state, 0, 0, 10);
    ASSERT_NE(nullptr, first);
    // The shader reads positions only: one stream, one element, a layout.
    EXPECT_TRUE(first->mLayout);
    EXPECT_EQ(1u, first->mStreamCount);
    EXPECT_EQ(stride, first->mStrides[0]);
    EXPECT_EQ(0u, first->mOffsets[0]);
    EXPECT_EQ(first, Cache().GetVertexState(object, state, 0, 0, 11));
    EXPECT_EQ(1, Cache().GetVertexStateCount());
    // Another index-buffer number and another vertex offset each make an entry.
    const GFXVertexStateRecord* second = Cache().GetVertexState(object, state, 1, 0, 11);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    const GFXVertexStateRecord* offset = Cache().GetVertexState(object, state, 0, 5, 11);
    ASSERT_NE(nullptr, offset);
    EXPECT_EQ(5 * stride, offset->mOffsets[0]);
    EXPECT_EQ(3, Cache().GetVertexStateCount());
    K4EffectCacheStats stats;
    Cache().GetStats(stats);
    EXPECT_EQ(3, stats.mVertexStates);
    EXPECT_EQ(nullptr, Cache().GetVertexState(nullptr, state, 0, 0, 11));
    // Releasing the vertex state drops its entries and their input layouts.
    state->AdjustRefCount(-1);
    EXPECT_EQ(0, Cache().GetVertexStateCount());
}

// Draws make vertex-state entries on the render thread while the main thread reads the cache's
// figures (the pending count it waits on each frame): the count read is always one the entries
// had, never past them, and every entry counts once made (under the thread sanitizer: no race
// on the entries).
TEST_F(K4EffectCacheTest, TheVertexStateCountIsReadWhileDrawsAddEntries) {
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(Basic())));
    K4EffectCacheProgram* program = Create(10, 0, 0);
    ASSERT_EQ(eEffectProgram_Ready, program->GetState());
    const EffectProgram* object = program->mpPasses[0].mpPlatformProgram;
    K4GFXVertexState* state = MakeVertexState();
    constexpr int32_t kEntries = 300;
    std::atomic<int32_t> made{0};
    std::atomic<bool> finished{false};
    std::thread draws([&] {
        for (int32_t offset = 0; offset < kEntries; ++offset) {
            if (Cache().GetVertexState(object, state, 0, static_cast<uint32_t>(offset), 1) != nullptr) {
                made.fetch_add(1);
            }
        }
        finished.store(true);
    });
    int32_t last = 0;
    bool ordered = true;
    while (!finished.load()) {
        K4EffectCacheStats stats;
        Cache().GetStats(stats);
        const int32_t count = Cache().GetVertexStateCount();
        ordered = ordered && stats.mVertexStates >= last && count >= stats.mVertexStates && count <= kEntries;
        last = count;
    }
    draws.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(kEntries, made.load());
    EXPECT_EQ(kEntries, Cache().GetVertexStateCount());
    state->AdjustRefCount(-1);
    EXPECT_EQ(0, Cache().GetVertexStateCount());
}

TEST_F(K4EffectCacheTest, AShaderReadingNoAttributeGetsAStateWithoutALayout) {
    W::Package package = Basic();
    package.mShaders[0].mBlob = W::BuildBlob(0, 0, {}, kVertexText);
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    K4EffectCacheProgram* program = Create(10, 0, 0);
    K4GFXVertexState* state = MakeVertexState();
    const GFXVertexStateRecord* record =
        Cache().GetVertexState(program->mpPasses[0].mpPlatformProgram, state, 0, 0, 1);
    ASSERT_NE(nullptr, record);
    EXPECT_FALSE(record->mLayout);
    EXPECT_EQ(0u, record->mStreamCount);
    // Releasing the program's shaders drops the entries made for its vertex shader.
    Cache().ReleaseAllPrograms();
    EXPECT_EQ(0, Cache().GetVertexStateCount());
    state->AdjustRefCount(-1);
}

TEST_F(K4EffectCacheTest, TheSweepStartsAt512EntriesAndExamines32) {
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(Basic())));
    K4EffectCacheProgram* program = Create(10, 0, 0);
    const EffectProgram* object = program->mpPasses[0].mpPlatformProgram;
    K4GFXVertexState* state = MakeVertexState();
    for (uint32_t offset = 0; offset < 511; ++offset) {
        ASSERT_NE(nullptr, Cache().GetVertexState(object, state, 0, offset, 0));
    }
    Cache().Update(1000, 1000, 0);
    Cache().Validate();
    EXPECT_EQ(511, Cache().GetVertexStateCount());
    ASSERT_NE(nullptr, Cache().GetVertexState(object, state, 0, 511, 0));
    // Entries used 119 frames ago stay; at 120 the sweep releases the 32 it examines.
    Cache().Update(119, 119, 0);
    Cache().Validate();
    EXPECT_EQ(512, Cache().GetVertexStateCount());
    Cache().Update(120, 120, 0);
    Cache().Validate();
    EXPECT_EQ(480, Cache().GetVertexStateCount());
    state->AdjustRefCount(-1);
    EXPECT_EQ(0, Cache().GetVertexStateCount());
}

} // namespace

namespace {

// FNV-1 as the key's definition states it, one item at a time.
uint32_t PlainEffectKeyHash(uint32_t type, int32_t quality, uint64_t material, const uint32_t key[2]) {
    std::vector<uint32_t> items = {type, type >> 8, static_cast<uint32_t>(quality)};
    for (int32_t shift = 56; shift >= 0; shift -= 8) {
        items.push_back(static_cast<uint32_t>(material >> shift) & 0xFF);
    }
    for (int32_t word = 0; word < 2; ++word) {
        for (int32_t shift = 24; shift >= 0; shift -= 8) {
            items.push_back(key[word] >> shift & 0xFF);
        }
    }
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t item : items) {
        hash = hash * 16777619u ^ item;
    }
    return hash;
}

TEST(K4EffectCacheHashTest, TheKeyHashIsFnv1OverTheKeyItems) {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int32_t round = 0; round < 2000; ++round) {
        const uint64_t bits = next();
        // Zero fields and zero bytes in every mix.
        const uint32_t key[2] = {(bits & 1) != 0 ? 0u : static_cast<uint32_t>(next() & 0xFF00FF0F),
                                 (bits & 2) != 0 ? 0u : static_cast<uint32_t>(next() >> 40)};
        const uint64_t material = (bits & 4) != 0 ? 0 : next() & 0xFF0000FF00FF00FFull;
        const uint32_t type = static_cast<uint32_t>(next() % 300);
        const int32_t quality = static_cast<int32_t>(next() % 6) - 1;
        ASSERT_EQ(PlainEffectKeyHash(type, quality, material, key),
                  K4EffectCache::HashEffectKey(type, quality, material, key))
            << round;
    }
    const uint32_t none[2] = {};
    EXPECT_EQ(PlainEffectKeyHash(0, 0, 0, none), K4EffectCache::HashEffectKey(0, 0, 0, none));
}

} // namespace

namespace {

TEST(K4EffectCacheHashTest, ProgramBucketsAreTheKeyModuloTheCount) {
    for (uint16_t count : {2, 11, 37, 67, 131}) {
        K4EffectCacheEffect effect;
        effect.mBucketCount = count;
        effect.mBucketMagic = ~uint64_t{0} / count + 1;
        for (uint32_t key : {0u, 1u, 130u, 131u, 0x3FFFFFFFu, 0xFFFFFFFFu, 123456789u}) {
            EXPECT_EQ(key % count, effect.BucketOf(key)) << key << " " << count;
        }
    }
}

} // namespace

namespace {

// A frame that asked for a failing program waits for its creation and, when the frame comes
// back, resubmits it, until the third failure.
TEST_F(K4EffectCacheTest, TheFrameThatAskedForAFailingProgramRetriesItUntilTheThirdFailure) {
    W::Package package = Basic();
    package.mShaders[0] = MakeShader(0, "DXBC not ours", false);
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    LinearHeap heap(LinearHeap::kDefaultPageSize);
    GFXFrameContext frame(heap, 1, 0);
    K4EffectCacheProgram* program = Cache().GetProgram(&frame, 1, Effect(10, 0), 0, "test");
    ASSERT_NE(nullptr, program);
    for (int32_t attempt = 1; attempt <= 3; ++attempt) {
        Cache().WaitForProgram(program);
        ASSERT_EQ(attempt, program->mAttempts);
        int32_t shortfall[2] = {};
        GFXRenderStatistics statistics;
        // The counter is down: the frame goes back to the main thread for its follow-up.
        EXPECT_EQ(-1, frame.Execute(mDevice, shortfall, statistics, false, 0, 0));
        ASSERT_TRUE(frame.HasCompletions());
        frame.RunCompletionCallbacks();
    }
    // The third failure ends the retries: the frame waits for nothing more.
    Cache().WaitForProgram(program);
    EXPECT_EQ(3, program->mAttempts);
    EXPECT_EQ(eEffectProgram_Failed, program->GetState());
    EXPECT_FALSE(frame.HasCompletions());
    EXPECT_EQ(nullptr, Cache().GetProgram(&frame, 2, Effect(10, 0), 0, "test"));
}

} // namespace

namespace {

// Ten passes of three shaders of their own: thirty shader jobs before the program job.
TEST_F(K4EffectCacheTest, AProgramMayWaitForMoreThan24ShaderJobs) {
    W::Package package;
    W::Program program = MakeProgram(10, 0, 0, {});
    for (int32_t pass = 0; pass < 10; ++pass) {
        package.mShaders.push_back(MakeShader(0, kVertexText));
        package.mShaders.push_back(MakeShader(1, kPixelText));
        package.mShaders.push_back(MakeShader(2, kPixelText));
        W::Pass record;
        for (int32_t slot = 0; slot < 3; ++slot) {
            record.mShaders[slot] = 3 * pass + slot;
        }
        program.mPasses.push_back(record);
    }
    package.mPrograms.push_back(program);
    ASSERT_TRUE(Cache().LoadPackage(PackageStream(package)));
    EXPECT_EQ(30, Cache().GetShaderCount());
    K4EffectCacheProgram* created = Create(10, 0, 0);
    ASSERT_EQ(eEffectProgram_Ready, created->GetState());
    for (int32_t pass = 0; pass < 10; ++pass) {
        const EffectProgram* object = created->mpPasses[pass].mpPlatformProgram;
        ASSERT_NE(nullptr, object);
        EXPECT_TRUE(object->GetShader(GFXShaderStage::Geometry));
    }
}

} // namespace
