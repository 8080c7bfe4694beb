#include "Render/Device/K4Texture.h"

#include "../../Meta/Stream/MetaSerializeTestSupport.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Thread/Thread.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "GFXDevice_Null.h"
#include "HandMadeTextureFile.h"
#include "Meta/Reflection/MetaOperations.h"
#include "PlatformClock.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/TextureFuzzCheck.h"
#include "RenderDeviceTestSupport.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MetaSerializeTestSupport;
using namespace hand_made_texture;

struct TextureFileTest : ::testing::Test {
    GFXDevice_Null device;
    void SetUp() override {
        GFXPlatformInitialize(&device);
        K4Texture::SetQuality(0);
        K4Texture::SetMemoryTightQuery(nullptr);
    }
    void TearDown() override {
        K4Texture::SetQuality(0);
        GFXPlatformShutdown();
    }
    MetaClassDescription* Type() { return GetMetaClassDescription<K4Texture>(); }

    // Reads a texture from file. The texture streams from the file's bytes later, so they
    // stay alive as long as the test.
    std::vector<std::unique_ptr<ByteVector>> mFiles;
    // The reason the last Read's refusal recorded for its load (empty when none).
    std::string mReason;
    ReadResult Read(const ByteVector& file, K4Texture* texture, MetaClassDescription* type) {
        LoadRefusalScope refusal;
        mFiles.push_back(std::make_unique<ByteVector>(file));
        ReadResult read;
        Ptr<DataStream> buffer =
            CreateBufferStream(Symbol("K4TextureTest"), mFiles.back()->data(), mFiles.back()->size());
        MetaStream stream;
        if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
            ADD_FAILURE() << "the fixture's header was refused";
            return read;
        }
        read.mResult = MetaSerializeTestSupport::Serialize(texture, type, stream);
        mReason = refusal.GetReason();
        stream.Close();
        return read;
    }
};

TEST_F(TextureFileTest, HandMadeFileReadsStreamsAndWritesBackIdentically) {
    K4Texture texture;
    const ByteVector file = SmallFile();
    const ReadResult read = Read(file, &texture, Type());
    ASSERT_EQ(MetaOpResult_Succeed, read.mResult);
    EXPECT_EQ(9, texture.mVersion);
    EXPECT_EQ("hand", std::string(texture.mName.c_str()));
    EXPECT_EQ(3u, texture.mNumMipLevels); // the file's count, down to 1 x 1
    EXPECT_EQ(3u, texture.GetRegions().size());
    EXPECT_EQ(3, texture.mMemory.mCategory); // a standard texture
    EXPECT_EQ(0u, texture.mNumSurfacesLoaded);
    EXPECT_FALSE(texture.HasGPUResource()); // nothing uploaded by the read
    EXPECT_TRUE(texture.IsStreaming());

    texture.EnsureFullyLoaded();
    EXPECT_EQ(3u, texture.mNumSurfacesLoaded);
    EXPECT_FALSE(texture.IsStreaming());
    for (uint32_t mip = 0; mip < 3; ++mip) {
        TextureLock lock;
        ASSERT_TRUE(texture.ReadBackSurface(mip, 0, lock));
        EXPECT_EQ(0x10 + 8 * (2 - mip), lock.mpData[0]) << mip;
        texture.UnlockSurface(lock);
    }

    const WriteResult written = Write(&texture, Type());
    ASSERT_EQ(MetaOpResult_Succeed, written.mResult);
    // The texture's own bytes are the fixture's; the writer's class table lists every class it
    // met, so the files are compared past their tables.
    EXPECT_EQ(Hex(Section1(file)), Hex(Section1(written.mFile)).substr(0, Hex(Section1(file)).size()));
    const ByteVector tail(written.mFile.end() - 24, written.mFile.end());
    EXPECT_EQ(SmallSection3(), tail);
}

TEST_F(TextureFileTest, HeaderDefaultsAndAnEmptyTotal) {
    // A region header's mip count 0 reads as 1 and its slice pitch 0 as its data size.
    K4Texture texture;
    ByteVector section1 = Members(Desc{1, 4, 4});
    PutRegions(section1, 8, {{0, 0, 0, 8, 8, 0}});
    ASSERT_EQ(MetaOpResult_Succeed, Read(File(section1, ByteVector(8, 7)), &texture, Type()).mResult);
    ASSERT_EQ(1u, texture.GetRegions().size());
    EXPECT_EQ(1, texture.GetRegions()[0].mMipCount);
    EXPECT_EQ(8, texture.GetRegions()[0].mSlicePitch);

    // A total size of 0: no data stream, complete at once.
    K4Texture empty;
    section1 = Members(Desc{1, 4, 4});
    PutRegions(section1, 0, {});
    ASSERT_EQ(MetaOpResult_Succeed, Read(File(section1, {}), &empty, Type()).mResult);
    EXPECT_FALSE(empty.IsStreaming());
    EXPECT_TRUE(empty.IsFullyLoaded());
}

TEST_F(TextureFileTest, CorruptFilesFailCleanly) {
    struct Case {
        const char* mWhat;
        Desc mDesc;
        int32_t mTotal;
        std::vector<Region> mRegions;
        int32_t mCount;
        uint32_t mData;
        const char* mReason; // the reason the refusal records
    };
    const Desc ok;
    Desc bc = ok;
    bc.mFormat = 24; // no entry in the format table
    Desc wide = ok;
    wide.mWidth = 1u << 20;
    Desc mips = ok;
    mips.mMips = 40;
    Desc pastChain = ok;
    pastChain.mMips = 4; // 4 x 4 goes down to 1 x 1 in 3 mips
    Desc huge = ok;
    huge.mWidth = huge.mHeight = 65536;
    huge.mMips = 16;
    const std::vector<Region> one = {{0, 0, 1, 8, 8, 8}};
    const char* negative = "a negative region count, auxiliary count or data size";
    const char* pitches = "region 0's pitches or size do not hold its surface";
    const char* huge65536 = "65536 x 65536 x 1 is past the side limit of 16384";
    const Case cases[] = {
        {"more regions than bytes", ok, 8, one, 100000000, 8,
         "100000000 regions and 0 auxiliary records, more than the bytes left hold"},
        {"negative region count", ok, 8, one, -1, 8, negative},
        {"negative total", ok, -8, one, kRegionsGiven, 8, negative},
        {"total past the data", ok, 64, one, kRegionsGiven, 8,
         "the texture's data runs past the end of the file"},
        {"regions past the total", ok, 4, one, kRegionsGiven, 8,
         "the regions take more bytes than the texture's data"},
        {"face outside the layout",
         ok,
         8,
         {{1, 0, 1, 8, 8, 8}},
         kRegionsGiven,
         8,
         "region 0 (face 1, mip 0) is outside the texture's faces or mips"},
        {"mip outside the chain",
         ok,
         8,
         {{0, 3, 1, 8, 8, 8}},
         kRegionsGiven,
         8,
         "region 0 (face 0, mip 3) is outside the texture's faces or mips"},
        {"negative mip",
         ok,
         8,
         {{0, -1, 1, 8, 8, 8}},
         kRegionsGiven,
         8,
         "region 0 (face 0, mip -1) is outside the texture's faces or mips"},
        {"several mips in one region",
         ok,
         16,
         {{0, 0, 2, 16, 8, 8}},
         kRegionsGiven,
         16,
         "region 0 (face 0, mip 0) is outside the texture's faces or mips"},
        {"pitch below the row", ok, 8, {{0, 0, 1, 8, 4, 8}}, kRegionsGiven, 8, pitches},
        {"rows past the slice", ok, 8, {{0, 0, 1, 8, 8, 4}}, kRegionsGiven, 8, pitches},
        {"slice past the data", ok, 8, {{0, 0, 1, 4, 8, 8}}, kRegionsGiven, 8, pitches},
        {"huge pitch", ok, 8, {{0, 0, 1, 8, 0x7FFFFFFF, 0x7FFFFFFF}}, kRegionsGiven, 8, pitches},
        {"format outside the table", bc, 8, one, kRegionsGiven, 8, "surface format 24 has no block size"},
        {"side past the limit", wide, 8, one, kRegionsGiven, 8,
         "1048576 x 4 x 1 is past the side limit of 16384"},
        {"mip count past the limit", mips, 8, one, kRegionsGiven, 8, "40 mips for 4 x 4"},
        {"mips past the 1 x 1 mip", pastChain, 8, one, kRegionsGiven, 8, "4 mips for 4 x 4"},
        // A description no device texture can have is refused with or without regions.
        {"65536 x 65536 with 16 mips", huge, 8, one, kRegionsGiven, 8, huge65536},
        {"65536 x 65536 with 16 mips, no regions", huge, 0, {}, kRegionsGiven, 0, huge65536},
    };
    for (const Case& c : cases) {
        ByteVector section1 = Members(c.mDesc);
        PutRegions(section1, c.mTotal, c.mRegions, c.mCount);
        K4Texture texture;
        const ReadResult read = Read(File(section1, ByteVector(c.mData, 1)), &texture, Type());
        EXPECT_NE(MetaOpResult_Succeed, read.mResult) << c.mWhat;
        EXPECT_EQ(mReason, c.mReason) << c.mWhat;
        EXPECT_TRUE(texture.GetRegions().empty()) << c.mWhat;
        EXPECT_FALSE(texture.IsStreaming()) << c.mWhat;
        texture.EnsureFullyLoaded();
        EXPECT_FALSE(texture.HasGPUResource()) << c.mWhat;
    }
}

// A side x side DXT1 chain down to 1 x 1 (10 mips for 512), smallest first; side a power of two.
ByteVector LargeFile(int32_t type, uint32_t& totalOut, uint32_t side = 512) {
    Desc desc;
    desc.mWidth = desc.mHeight = side;
    desc.mMips = 1;
    while ((side >> (desc.mMips - 1)) > 1) {
        ++desc.mMips;
    }
    desc.mType = type;
    ByteVector section1 = Members(desc);
    std::vector<Region> regions;
    uint32_t total = 0;
    for (int32_t mip = static_cast<int32_t>(desc.mMips) - 1; mip >= 0; --mip) {
        const uint32_t blocks = std::max(1u, (side >> mip) / 4);
        const int32_t pitch = static_cast<int32_t>(blocks * 8);
        const int32_t size = pitch * static_cast<int32_t>(blocks);
        regions.push_back({0, mip, 1, size, pitch, size});
        total += static_cast<uint32_t>(size);
    }
    PutRegions(section1, static_cast<int32_t>(total), regions);
    totalOut = total;
    ByteVector data(total);
    for (uint32_t i = 0; i < total; ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    return File(section1, data);
}

TEST_F(TextureFileTest, StreamsSmallestMipsFirstInBatches) {
    uint32_t total = 0;
    const ByteVector file = LargeFile(15, total);
    K4Texture texture;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, &texture, Type()).mResult);
    texture.EnsureFullyLoaded();
    EXPECT_EQ(10u, texture.mNumSurfacesLoaded);
    // Mips 9 to 1 (1 x 1 up to 256 x 256: 8 + 8 + 8 + 32 + 128 + 512 + 2048 + 8192 + 32768 bytes)
    // add up while the batch is below 64 KiB; the 128 KiB top mip is one read.
    const std::vector<uint32_t> expected = {8 + 8 + 8 + 32 + 128 + 512 + 2048 + 8192 + 32768, 131072};
    EXPECT_EQ(expected, texture.GetReadSizes());
    uint32_t sum = 0;
    for (uint32_t size : texture.GetReadSizes()) {
        sum += size;
    }
    EXPECT_EQ(total, sum);
    TextureLock lock;
    ASSERT_TRUE(texture.ReadBackSurface(0, 0, lock));
    const uint32_t top = total - 131072;
    EXPECT_EQ(static_cast<uint8_t>(top * 7), lock.mpData[0]);
    EXPECT_EQ(static_cast<uint8_t>((top + 131071) * 7), lock.mpData[131071]);
    texture.UnlockSurface(lock);

    // Under memory pressure each read takes one region.
    K4Texture::SetMemoryTightQuery([] { return true; });
    K4Texture tight;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, &tight, Type()).mResult);
    tight.EnsureFullyLoaded();
    EXPECT_EQ(10u, tight.GetReadSizes().size());

    // A file with regions for the smallest mips only: the device texture holds just those.
    K4Texture::SetMemoryTightQuery(nullptr);
    Desc huge;
    huge.mWidth = huge.mHeight = 16384;
    huge.mMips = 15;
    ByteVector section1 = Members(huge);
    PutRegions(section1, 8, {{0, 14, 1, 8, 8, 8}});
    K4Texture partial;
    ASSERT_EQ(MetaOpResult_Succeed, Read(File(section1, ByteVector(8, 3)), &partial, Type()).mResult);
    partial.EnsureFullyLoaded();
    EXPECT_EQ(1u, partial.mNumSurfacesLoaded);
    EXPECT_EQ(1u, partial.mNumMipLevelsAllocated);
    EXPECT_LT(device.GetAllocatedBytes(), 1u << 20);
}

TEST_F(TextureFileTest, QualityLeavesOutTopMipsExceptForEnvironmentMaps) {
    uint32_t total = 0;
    struct Case {
        int32_t mType;
        int32_t mQuality;
        uint32_t mLoaded;
    };
    const Case cases[] = {{15, 2, 8}, {12, 2, 10}, {15, 50, 1}, {15, -3, 10}, {14, 4, 10}};
    for (const Case& c : cases) {
        K4Texture::SetQuality(c.mQuality);
        K4Texture texture;
        ASSERT_EQ(MetaOpResult_Succeed, Read(LargeFile(c.mType, total), &texture, Type()).mResult);
        EXPECT_EQ(c.mLoaded, texture.GetMaxLoadableSurfaces());
        texture.EnsureFullyLoaded();
        EXPECT_EQ(c.mLoaded, texture.mNumSurfacesLoaded) << c.mType << " " << c.mQuality;
        EXPECT_FALSE(texture.IsStreaming());
    }
}

// A lock of a texture still streaming completes it first; the lock is remembered until
// UnlockHeld, which writes what was locked for writing.
TEST_F(TextureFileTest, LockingAStreamingTextureCompletesItFirst) {
    K4Texture texture;
    ASSERT_EQ(MetaOpResult_Succeed, Read(SmallFile(), &texture, Type()).mResult);
    ASSERT_TRUE(texture.IsStreaming());
    TextureLockRequest request;
    request.mbWrite = true;
    TextureLock lock;
    ASSERT_TRUE(texture.LockSurface(lock, request));
    EXPECT_FALSE(texture.IsStreaming());
    EXPECT_EQ(3u, texture.mNumSurfacesLoaded);
    EXPECT_TRUE(texture.IsLockHeld());
    EXPECT_EQ(eSurface_DXT1, lock.mFormat) << "format -1 is the texture's";
    EXPECT_EQ(8, lock.mRowPitch); // one 4 x 4 block of 64 bits
    EXPECT_EQ(8, lock.mSlicePitch);
    ASSERT_NE(nullptr, lock.mpData);
    TextureLock second;
    EXPECT_FALSE(texture.LockSurface(second, request)) << "one lock at a time";
    std::memset(lock.mpData, 0xAB, 8);
    texture.UnlockHeld();
    EXPECT_FALSE(texture.IsLockHeld());
    TextureLock back;
    ASSERT_TRUE(texture.ReadBackSurface(0, 0, back));
    EXPECT_EQ(0xAB, back.mpData[0]);
    EXPECT_EQ(0xAB, back.mpData[7]);
    texture.UnlockSurface(back);
    texture.UnlockHeld(); // nothing held: nothing happens

    // Quality 2 leaves the two top mips out of the device texture: locking one is empty.
    K4Texture::SetQuality(2);
    uint32_t total = 0;
    K4Texture reduced;
    ASSERT_EQ(MetaOpResult_Succeed, Read(LargeFile(15, total), &reduced, Type()).mResult);
    for (const int32_t mip : {0, 1}) {
        request.mMip = mip;
        EXPECT_FALSE(reduced.LockSurface(lock, request)) << mip;
        EXPECT_EQ(nullptr, lock.mpData) << mip;
        EXPECT_FALSE(reduced.IsLockHeld()) << mip;
    }
    EXPECT_FALSE(reduced.IsStreaming()) << "completed before the range was known";
    request.mMip = 2;
    ASSERT_TRUE(reduced.LockSurface(lock, request));
    EXPECT_EQ(32 * 8, lock.mRowPitch); // 128 x 128 DXT1: 32 blocks of 8 bytes a row
    EXPECT_EQ(32 * 32 * 8, lock.mSlicePitch);
    reduced.UnlockHeld();
}

// Fills every surface of an 8 x 8 texture of one byte per texel with mip * 16 + row.
bool MakeSource(K4Texture& texture, int32_t format, int32_t usage) {
    K4TextureCreateParams params;
    params.mFormat = format;
    params.mUsage = usage;
    params.mWidth = params.mHeight = 8;
    params.mMipCount = 4;
    params.mName = Symbol("source");
    if (!texture.CreateFromParams(params)) {
        return false;
    }
    for (uint32_t mip = 0; mip < 4; ++mip) {
        const uint32_t side = 8u >> mip;
        std::vector<uint8_t> rows(side * side);
        for (uint32_t row = 0; row < side; ++row) {
            std::memset(rows.data() + row * side, static_cast<int>(mip * 16 + row), side);
        }
        if (!texture.WriteSurface(mip, 0, rows.data(), side, side * side, side, side, 1)) {
            return false;
        }
    }
    return true;
}

TEST_F(TextureFileTest, CopyFromCopiesSurfacesAndHints) {
    for (const int32_t usage : {int32_t{eResourceUsage_Static}, int32_t{eResourceUsage_System}}) {
        K4Texture source;
        ASSERT_TRUE(MakeSource(source, eSurface_A8, usage)) << usage;
        source.mName = "hints";
        source.mType = 4;
        source.mSwizzle.mSwizzle[0] = 3;
        source.mSpecularGlossExponent = 2.5f;
        source.mHDRLightmapScale = 3.5f;
        source.mAlphaMode = 1;
        source.mColorMode = 2;
        source.mSamplerState.mData = 0x1234;

        K4Texture copy;
        // L8 asked of an A8 texture keeps A8; at most 2 of the source's 4 mips.
        ASSERT_TRUE(copy.CopyFrom(source, eSurface_L8, 2)) << usage;
        EXPECT_EQ(eSurface_A8, copy.mSurfaceFormat);
        EXPECT_EQ(2u, copy.mNumMipLevels);
        EXPECT_EQ(8u, copy.mWidth);
        EXPECT_EQ(usage, copy.mResourceUsage);
        EXPECT_EQ("hints", std::string(copy.mName.c_str()));
        EXPECT_EQ(4, copy.mType);
        EXPECT_EQ(3, copy.mSwizzle.mSwizzle[0]);
        EXPECT_EQ(2.5f, copy.mSpecularGlossExponent);
        EXPECT_EQ(3.5f, copy.mHDRLightmapScale);
        EXPECT_EQ(1, copy.mAlphaMode);
        EXPECT_EQ(2, copy.mColorMode);
        EXPECT_EQ(0x1234u, copy.mSamplerState.mData);
        for (uint32_t mip = 0; mip < 2; ++mip) {
            TextureLock lock;
            ASSERT_TRUE(copy.ReadBackSurface(mip, 0, lock)) << mip;
            const uint32_t side = 8u >> mip;
            for (uint32_t row = 0; row < side; ++row) {
                EXPECT_EQ(mip * 16 + row, lock.mpData[row * static_cast<uint32_t>(lock.mRowPitch) + side - 1])
                    << usage << " " << mip << " " << row;
            }
            copy.UnlockSurface(lock);
        }
        // Rows are copied as they are: another format is refused, the copy left as it was.
        EXPECT_FALSE(copy.CopyFrom(source, eSurface_RGBA8, 4));
        EXPECT_EQ(eSurface_A8, copy.mSurfaceFormat);
        EXPECT_EQ(2u, copy.mNumMipLevels);
        EXPECT_TRUE(copy.HasGPUResource());
        EXPECT_FALSE(copy.CopyFrom(copy, -1, 4)) << "itself";
    }
}

TEST_F(TextureFileTest, RequestsStopAtWhatWasAskedFor) {
    uint32_t total = 0;
    K4Texture texture;
    ASSERT_EQ(MetaOpResult_Succeed, Read(LargeFile(15, total), &texture, Type()).mResult);
    // Requiring 3 mips reads at least those; asking only reads in a later frame.
    ASSERT_TRUE(texture.RequireMips(3.0f));
    EXPECT_GE(texture.mNumSurfacesLoaded, 3u);
    EXPECT_TRUE(texture.IsStreaming());
    const uint32_t loaded = texture.mNumSurfacesLoaded;
    EXPECT_TRUE(texture.RequestMips(2.0f)); // already there
    EXPECT_EQ(loaded, texture.mNumSurfacesLoaded);
    texture.Unload();
    EXPECT_TRUE(texture.IsEmpty());
    EXPECT_FALSE(texture.HasGPUResource());
    EXPECT_EQ(-1, texture.mSurfaceFormat);
}

// A clock whose counter moves 1 ms at every reading: the 3 ms budget of the global texture
// requests then ends after a known number of textures, whatever the machine's speed.
struct MillisecondPerReadClock : PlatformClock {
    uint64_t mTicks = 0;
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(mTicks / 1000); }
    uint64_t GetCounter() override { return mTicks += 1000; }
    uint64_t GetCounterFrequency() override { return 1000000; }
};

struct TextureResidencyTest : TextureFileTest {
    LinearHeap mHeap{0x10000};
    GFXFrameContext* mpContext = nullptr;
    int32_t mShortfall[2] = {-1, -1};
    GFXRenderStatistics mStatistics;
    MillisecondPerReadClock mClock;

    void SetUp() override {
        TextureFileTest::SetUp();
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 9u, 1u);
        PlatformSetClock(&mClock);
    }
    void TearDown() override {
        PlatformSetClock(nullptr);
        GFXFrameContext::ClearGlobalTextureRequests();
        mpContext->~GFXFrameContext();
        TextureFileTest::TearDown();
    }
    int32_t Execute(bool forced) { return mpContext->Execute(device, mShortfall, mStatistics, forced, 4, 0); }
    std::unique_ptr<K4Texture> Streaming() {
        uint32_t total = 0;
        auto texture = std::make_unique<K4Texture>();
        EXPECT_EQ(MetaOpResult_Succeed, Read(LargeFile(15, total), texture.get(), Type()).mResult);
        return texture;
    }
};

TEST_F(TextureResidencyTest, GlobalRequestsStreamNewestFirstWithinThreeMilliseconds) {
    std::vector<std::unique_ptr<K4Texture>> textures;
    for (int i = 0; i < 5; ++i) {
        textures.push_back(Streaming());
        ASSERT_TRUE(mpContext->RequestTextureResidency(textures.back().get(), 0, 3.0f));
        EXPECT_EQ(9u, textures.back()->GetLastUsedFrame());
    }
    EXPECT_EQ(0, mpContext->GetResidencyRequestCount());
    ASSERT_EQ(5, GFXFrameContext::GetGlobalTextureRequestCount());

    // Readings at 1 and 2 ms stream the two newest; from 3 ms on the rest are only marked.
    K4Texture::AdvanceRequestCounter();
    const uint32_t pass = K4Texture::GetRequestCounter();
    GFXFrameContext::ProcessGlobalTextureRequests(pass);
    const std::vector<bool> streamed = {false, false, false, true, true};
    for (size_t i = 0; i < textures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(textures[i]->WasRequested());
        EXPECT_EQ(streamed[i], textures[i]->mNumSurfacesLoaded >= 3);
        EXPECT_EQ(streamed[i] ? 0 : 1, textures[i]->mGlobalRequestCount);
    }
    // Once per pass: the same pass streams nothing more; the next takes the next two.
    GFXFrameContext::ProcessGlobalTextureRequests(pass);
    EXPECT_EQ(3, GFXFrameContext::GetGlobalTextureRequestCount());
    K4Texture::AdvanceRequestCounter();
    GFXFrameContext::ProcessGlobalTextureRequests(K4Texture::GetRequestCounter());
    EXPECT_EQ(1, GFXFrameContext::GetGlobalTextureRequestCount());
    EXPECT_GE(textures[1]->mNumSurfacesLoaded, 3u);
    EXPECT_EQ(0u, textures[0]->mNumSurfacesLoaded);

    // A cancelled or destroyed texture leaves the array.
    mpContext->CancelTextureRequests(textures[0].get());
    EXPECT_EQ(0, textures[0]->mGlobalRequestCount);
    EXPECT_EQ(0, GFXFrameContext::GetGlobalTextureRequestCount());
    auto doomed = Streaming();
    ASSERT_TRUE(mpContext->RequestTextureResidency(doomed.get(), 0, 1.0f));
    ASSERT_TRUE(mpContext->RequestTextureResidency(doomed.get(), 0, 2.0f));
    EXPECT_EQ(2, doomed->mGlobalRequestCount);
    doomed.reset();
    EXPECT_EQ(0, GFXFrameContext::GetGlobalTextureRequestCount());
}

// A clock that holds whoever reads it while its gate is closed: a pass over the global
// requests, which reads it under the requests' lock, stays inside that pass meanwhile.
struct GatedClock : PlatformClock {
    std::atomic<bool> mOpen{true};
    std::atomic<bool> mHolding{false};
    std::atomic<uint64_t> mTicks{0};
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(mTicks.load() / 1000); }
    uint64_t GetCounter() override {
        while (!mOpen.load()) {
            mHolding = true;
            PlatformSleep(1);
        }
        return mTicks += 1000;
    }
    uint64_t GetCounterFrequency() override { return 1000000; }
};

// A thread asking for a texture's surfaces (the main thread finishing a load) does not wait
// for a pass that streams the global requests; what it asks for is streamed by the next pass.
TEST_F(TextureResidencyTest, AskingDoesNotWaitForAPassThatStreams) {
    auto streamed = Streaming();
    auto asked = Streaming();
    ASSERT_TRUE(GFXFrameContext::RequestGlobalTextureResidency(streamed.get(), 3.0f));
    GatedClock clock;
    clock.mOpen = false;
    PlatformSetClock(&clock);
    K4Texture::AdvanceRequestCounter();
    std::thread pass([] { GFXFrameContext::ProcessGlobalTextureRequests(K4Texture::GetRequestCounter()); });
    for (int32_t i = 0; i < 5000 && !clock.mHolding.load(); ++i) {
        PlatformSleep(1);
    }
    ASSERT_TRUE(clock.mHolding.load());
    std::atomic<bool> returned{false};
    std::thread asker([&] {
        GFXFrameContext::RequestGlobalTextureResidency(asked.get(), 3.0f);
        returned = true;
    });
    for (int32_t i = 0; i < 5000 && !returned.load(); ++i) {
        PlatformSleep(1);
    }
    EXPECT_TRUE(returned.load()) << "the request waited for the pass";
    clock.mOpen = true;
    pass.join();
    asker.join();
    PlatformSetClock(&mClock);
    EXPECT_GE(streamed->mNumSurfacesLoaded, 3u);
    EXPECT_EQ(0u, asked->mNumSurfacesLoaded);
    EXPECT_EQ(1, asked->mGlobalRequestCount);
    EXPECT_EQ(1, GFXFrameContext::GetGlobalTextureRequestCount());
    K4Texture::AdvanceRequestCounter();
    GFXFrameContext::ProcessGlobalTextureRequests(K4Texture::GetRequestCounter());
    EXPECT_GE(asked->mNumSurfacesLoaded, 3u);
    EXPECT_EQ(0, asked->mGlobalRequestCount);
    EXPECT_EQ(0, GFXFrameContext::GetGlobalTextureRequestCount());
}

TEST_F(TextureResidencyTest, FrameRequestsLoadBeforeTheFrameDraws) {
    // Nothing to ask of a texture fully loaded (not streaming) or empty.
    K4Texture plain;
    plain.mWidth = plain.mHeight = 4;
    plain.mNumMipLevels = 1;
    EXPECT_FALSE(mpContext->RequestTextureResidency(&plain, 2, 1.0f));
    auto empty = Streaming();
    empty->Unload();
    EXPECT_FALSE(mpContext->RequestTextureResidency(empty.get(), 2, 1.0f));
    EXPECT_EQ(0, mpContext->GetResidencyRequestCount());

    // Kind 1 requires the mips of its priority; kind 2 every surface. Each texture's global
    // request goes with its frame request. The frame is not ready while requests remain; the
    // next execution finds the surfaces there and drops them.
    auto some = Streaming();
    auto all = Streaming();
    ASSERT_TRUE(mpContext->RequestTextureResidency(all.get(), 0, 1.0f));
    ASSERT_TRUE(mpContext->RequestTextureResidency(some.get(), 1, 2.0f));
    ASSERT_TRUE(mpContext->RequestTextureResidency(all.get(), 2, 0.0f));
    EXPECT_EQ(2, mpContext->GetResidencyRequestCount());
    EXPECT_EQ(1, all->mFrameRequestCount);
    EXPECT_EQ(1, all->mGlobalRequestCount);
    EXPECT_EQ(1, Execute(false));
    EXPECT_EQ(0, all->mGlobalRequestCount);
    EXPECT_GE(some->mNumSurfacesLoaded, 2u);
    EXPECT_LT(some->mNumSurfacesLoaded, 10u);
    EXPECT_EQ(10u, all->mNumSurfacesLoaded);
    EXPECT_EQ(0, Execute(false));
    EXPECT_EQ(0, mpContext->GetResidencyRequestCount());
    EXPECT_EQ(0, some->mFrameRequestCount);
    EXPECT_EQ(0, all->mFrameRequestCount);
    EXPECT_EQ(0, mShortfall[0]);

    // Forced (the render thread's own frame): every surface at once, done in one execution.
    auto forced = Streaming();
    ASSERT_TRUE(mpContext->RequestTextureResidency(forced.get(), 1, 1.0f));
    EXPECT_EQ(0, Execute(true));
    EXPECT_EQ(10u, forced->mNumSurfacesLoaded);
    EXPECT_EQ(0, forced->mFrameRequestCount);

    // Cancelled before execution: nothing loads.
    auto cancelled = Streaming();
    ASSERT_TRUE(mpContext->RequestTextureResidency(cancelled.get(), 2, 1.0f));
    mpContext->CancelTextureRequests(cancelled.get());
    EXPECT_EQ(0, cancelled->mFrameRequestCount);
    EXPECT_EQ(0, Execute(false));
    EXPECT_EQ(0u, cancelled->mNumSurfacesLoaded);
}

TEST_F(TextureResidencyTest, TouchingAStreamingTextureAsksForEverySurface) {
    auto texture = Streaming();
    texture->TouchForFrame(mpContext);
    texture->TouchForFrame(mpContext); // each touch asks again; the execution drops what is there
    EXPECT_EQ(2, mpContext->GetResidencyRequestCount());
    EXPECT_EQ(2, texture->mFrameRequestCount);
    EXPECT_EQ(9u, texture->GetLastUsedFrame());
    EXPECT_EQ(0u, texture->mNumSurfacesLoaded);
    EXPECT_EQ(1, Execute(false));
    EXPECT_EQ(10u, texture->mNumSurfacesLoaded);
    EXPECT_EQ(0, Execute(false));
    EXPECT_EQ(0, texture->mFrameRequestCount);
}

// Reads as jobs of the scheduler, completed as callbacks of the main thread's queue (no render
// thread runs): nothing arrives until the queue is drained or a caller waits.
struct TextureAsyncReadTest : TextureFileTest {
    void SetUp() override {
        TextureFileTest::SetUp();
        ASSERT_TRUE(JobScheduler::Create(2));
        ASSERT_TRUE(JobCallbacks::Create());
    }
    void TearDown() override {
        JobCallbacks::Destroy();
        JobScheduler::Destroy();
        TextureFileTest::TearDown();
    }
    // Drains the main queue until the texture has no read in flight.
    static void DrainUntilIdle(K4Texture& texture) {
        for (int32_t i = 0; i < 5000 && texture.IsReadPending(); ++i) {
            JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
            if (texture.IsReadPending()) {
                PlatformSleep(1);
            }
        }
    }
};

TEST_F(TextureAsyncReadTest, ReadsCompleteAsCallbacksSmallestMipsFirst) {
    uint32_t total = 0;
    const ByteVector file = LargeFile(15, total);
    K4Texture texture;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, &texture, Type()).mResult);
    // Requiring 3 mips issues one read of the three smallest and returns at once.
    ASSERT_TRUE(texture.RequireMips(3.0f));
    EXPECT_TRUE(texture.IsReadPending());
    EXPECT_EQ(0u, texture.mNumSurfacesLoaded);
    DrainUntilIdle(texture);
    EXPECT_FALSE(texture.IsReadPending());
    EXPECT_EQ(3u, texture.mNumSurfacesLoaded);
    EXPECT_TRUE(texture.IsStreaming()); // only asked for more: no read in the same frame
    // Loading it whole waits for each read, running its completion here: the 64 KiB batches
    // of the synchronous reads.
    texture.EnsureFullyLoaded();
    EXPECT_EQ(10u, texture.mNumSurfacesLoaded);
    EXPECT_FALSE(texture.IsStreaming());
    const std::vector<uint32_t> sizes = {8 + 8 + 8, 32 + 128 + 512 + 2048 + 8192 + 32768, 131072};
    EXPECT_EQ(sizes, texture.GetReadSizes());
    TextureLock lock;
    ASSERT_TRUE(texture.ReadBackSurface(0, 0, lock));
    const uint32_t top = total - 131072;
    EXPECT_EQ(static_cast<uint8_t>(top * 7), lock.mpData[0]);
    EXPECT_EQ(static_cast<uint8_t>((top + 131071) * 7), lock.mpData[131071]);
    texture.UnlockSurface(lock);

    // A new frame's request goes on from where the last read stopped: the completion of each
    // read starts the next while the request asks for more.
    K4Texture asked;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, &asked, Type()).mResult);
    ASSERT_TRUE(asked.RequireMips(9.0f)); // requires 9, asks for 10
    DrainUntilIdle(asked);
    EXPECT_EQ(9u, asked.mNumSurfacesLoaded);
    K4Texture::AdvanceRequestCounter();
    ASSERT_TRUE(asked.RequestMips(10.0f));
    DrainUntilIdle(asked);
    EXPECT_EQ(10u, asked.mNumSurfacesLoaded);
    EXPECT_FALSE(asked.IsStreaming());
}

// Surfaces only requested stream one batch for a request within its frame; once a frame has
// passed since the request, each completion starts the next read until they are all in, even
// when a read completes within the frame it was started in.
TEST_F(TextureAsyncReadTest, RequestedSurfacesStreamOnOnceAFrameHasPassedSinceTheRequest) {
    uint32_t total = 0;
    const ByteVector file = LargeFile(15, total, 1024); // batches of 43704, 131072 and 524288 bytes
    K4Texture texture;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, &texture, Type()).mResult);
    ASSERT_TRUE(texture.RequestMips(11.0f));
    ASSERT_TRUE(texture.IsReadPending());
    // The frame ends before the first completion runs; the second and third complete in the
    // next frame, the frame the second was started in.
    K4Texture::AdvanceRequestCounter();
    DrainUntilIdle(texture);
    EXPECT_EQ(11u, texture.mNumSurfacesLoaded);
    EXPECT_FALSE(texture.IsStreaming());
    const std::vector<uint32_t> sizes = {43704, 131072, 524288};
    EXPECT_EQ(sizes, texture.GetReadSizes());

    // Asked and completed within one frame: one batch, then nothing until the next request.
    K4Texture again;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, &again, Type()).mResult);
    ASSERT_TRUE(again.RequestMips(11.0f));
    DrainUntilIdle(again);
    EXPECT_EQ(9u, again.mNumSurfacesLoaded);
    EXPECT_TRUE(again.IsStreaming());
}

TEST_F(TextureAsyncReadTest, ATextureGoneWithAReadInFlightDropsIt) {
    uint32_t total = 0;
    const ByteVector file = LargeFile(15, total);
    for (const bool destroy : {false, true}) {
        auto texture = std::make_unique<K4Texture>();
        ASSERT_EQ(MetaOpResult_Succeed, Read(file, texture.get(), Type()).mResult);
        ASSERT_TRUE(texture->RequireMips(10.0f));
        ASSERT_TRUE(texture->IsReadPending());
        if (destroy) {
            texture.reset();
        } else {
            texture->Unload();
            EXPECT_FALSE(texture->IsReadPending());
            EXPECT_EQ(0u, texture->mNumSurfacesLoaded);
            EXPECT_FALSE(texture->HasGPUResource());
        }
        // Nothing of the dropped read is left to run.
        JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
        EXPECT_EQ(0, JobCallbacks::Get()->GetQueuedCount(JobCallbacks::kMainQueue));
    }
}

TEST_F(TextureFileTest, DescriptionNamesAndOperations) {
    MetaClassDescription* type = Type();
    EXPECT_STREQ("d3dtx", type->mpExtension);
    K4Texture texture;
    const String name("named");
    EXPECT_EQ(MetaOpResult_Succeed,
              Meta::PerformOperation(&texture, type, nullptr, MetaOperation_SetObjectName,
                                     const_cast<String*>(&name)));
    EXPECT_EQ("named", std::string(texture.mName.c_str()));
    float length = 0.0f;
    Meta::PerformOperation(&texture, type, nullptr, MetaOperation_GetLength, &length);
    EXPECT_EQ(-1.0f, length);
    // Copy-construct through the description leaves the target as it was.
    K4Texture target;
    target.mWidth = 77;
    type->mpObjectFunctions->mpCopyConstruct(&target, &texture);
    EXPECT_EQ(77u, target.mWidth);
    // Defaults.
    EXPECT_EQ(2, texture.mPlatform.mVal);
    EXPECT_EQ(15, texture.mType);
    EXPECT_EQ(-1, texture.mSurfaceFormat);
    EXPECT_EQ(1u, texture.mDepth);
    EXPECT_EQ(3, texture.mSwizzle.mSwizzle[3]);

    // The surface format's names: "eSurface_RGBA8" is 10 though listed right after
    // "eSurface_ARGB8" (0); "eSurface_R8" is 14 and listed last. Names are pushed on the
    // front, so the walk reads them last-listed first.
    const MetaMemberDescription* format = MetaClassDescription::FindMember(type, "mSurfaceFormat");
    ASSERT_NE(nullptr, format);
    std::vector<std::pair<std::string, int32_t>> names;
    for (const MetaEnumDescription* entry = format->mpEnumDescriptions; entry != nullptr;
         entry = entry->mpNext) {
        names.insert(names.begin(), {entry->mpName, entry->mValue});
    }
    ASSERT_EQ(52u, names.size());
    EXPECT_EQ((std::pair<std::string, int32_t>{"eSurface_ARGB8", 0}), names[1]);
    EXPECT_EQ((std::pair<std::string, int32_t>{"eSurface_RGBA8", 10}), names[2]);
    EXPECT_EQ((std::pair<std::string, int32_t>{"eSurface_R8", 14}), names.back());
    for (const auto& [text, value] : names) {
        EXPECT_NE(12, value) << text;
    }
    // A stored format 12, which has no name, loads unchanged: the member is a plain int32.
    Desc unnamed;
    unnamed.mFormat = 12;
    unnamed.mMips = 1;
    ByteVector section1 = Members(unnamed);
    PutRegions(section1, 0, {});
    K4Texture loaded;
    ASSERT_EQ(MetaOpResult_Succeed, Read(File(section1, {}), &loaded, type).mResult);
    EXPECT_EQ(12, loaded.mSurfaceFormat);
}

TEST_F(TextureFileTest, BuiltInTextures) {
    K4Texture solid;
    const float colour[4] = {1.5f, 0.5f, -1.0f, 1.0f};
    ASSERT_TRUE(solid.CreateSolidColor(colour, eTextureLayout_Cube));
    EXPECT_EQ(6u, solid.GetSurfacesPerMip());
    TextureLock lock;
    ASSERT_TRUE(solid.ReadBackSurface(0, 5, lock));
    EXPECT_EQ(255, lock.mpData[0]);
    EXPECT_EQ(127, lock.mpData[1]);
    EXPECT_EQ(0, lock.mpData[2]);
    solid.UnlockSurface(lock);

    K4Texture toon;
    const float from[4] = {0, 0, 0, 1};
    const float to[4] = {1, 1, 1, 1};
    ASSERT_TRUE(toon.CreateToonGradient(from, to, 3));
    EXPECT_EQ(14, toon.mType);
    ASSERT_TRUE(toon.ReadBackSurface(0, 0, lock));
    // u = 22: texels 0-21 step 0, 22-43 step 1 (half), 44-63 step 2.
    EXPECT_EQ(0, lock.mpData[21 * 4]);
    EXPECT_EQ(127, lock.mpData[22 * 4]);
    EXPECT_EQ(255, lock.mpData[44 * 4]);
    toon.UnlockSurface(lock);
}

// A cube map of 8 x 8 RGBA8 with 3 mips: six faces of mip 2, then of mip 1, then of mip 0.
ByteVector CubeFile() {
    Desc desc;
    desc.mWidth = desc.mHeight = 8;
    desc.mFormat = eSurface_RGBA8;
    desc.mLayout = eTextureLayout_Cube;
    ByteVector section1 = Members(desc);
    std::vector<Region> regions;
    int32_t total = 0;
    for (int32_t mip = 2; mip >= 0; --mip) {
        const int32_t side = 8 >> mip;
        for (int32_t face = 0; face < 6; ++face) {
            regions.push_back({face, mip, 1, side * side * 4, side * 4, side * side * 4});
            total += side * side * 4;
        }
    }
    PutRegions(section1, total, regions);
    ByteVector data(static_cast<size_t>(total));
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    return File(section1, data);
}

std::vector<std::pair<const char*, ByteVector>> TextureSeeds() {
    ByteVector corrupt = Members(Desc());
    PutRegions(corrupt, 8, {{0, 5, 1, 8, 8, 8}});
    return {{"hand-dxt1-3mips", SmallFile()},
            {"hand-cube-3mips", CubeFile()},
            {"hand-bad-mip", File(corrupt, ByteVector(8, 1))}};
}

TEST_F(TextureFileTest, CubeRegionsComeSmallestMipFirstFaceByFace) {
    K4Texture texture;
    ASSERT_EQ(MetaOpResult_Succeed, Read(CubeFile(), &texture, Type()).mResult);
    texture.EnsureFullyLoaded();
    EXPECT_EQ(18u, texture.mNumSurfacesLoaded);
    const WriteResult written = Write(&texture, Type());
    ASSERT_EQ(MetaOpResult_Succeed, written.mResult);
    K4Texture again;
    ASSERT_EQ(MetaOpResult_Succeed, Read(written.mFile, &again, Type()).mResult);
    ASSERT_EQ(18u, again.GetRegions().size());
    for (size_t i = 0; i < 18; ++i) {
        EXPECT_EQ(static_cast<int32_t>(2 - i / 6), again.GetRegions()[i].mMipIndex) << i;
        EXPECT_EQ(static_cast<int32_t>(i % 6), again.GetRegions()[i].mFaceIndex) << i;
        EXPECT_EQ(0, again.GetRegions()[i].mPitch % 4);
    }
}

// The fuzz target's checks over its corpus and mutations of it, on a capped device.
struct TextureFuzzReplay : ::testing::Test {
    GFXDevice_Null device;
    void SetUp() override {
        device.SetMemoryCap(64ull << 20);
        GFXPlatformInitialize(&device);
    }
    void TearDown() override { GFXPlatformShutdown(); }
};

TEST_F(TextureFuzzReplay, CorpusAndMutations) {
    for (const auto& [name, input] : TextureSeeds()) {
        EXPECT_EQ(nullptr, TextureFuzzCheck(input.data(), input.size())) << name;
    }
    test::ReplayFuzzCorpus("Texture", TextureFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Texture", 51, 1500, TextureFuzzCheck);
}

// Writes the seed files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST(TextureFuzzSeeds, DISABLED_WriteSeedCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    for (const auto& [name, input] : TextureSeeds()) {
        std::ofstream out(std::string(ENGINE_FUZZ_CORPUS_DIR) + "/Texture/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
}

} // namespace

namespace {

// Streaming from the main thread while the render thread holds the device parks it: every
// context call is made by the token's holder (the fixture's guard reports any other).
using TextureStreamingThreadTest = render_test::RenderThreadFixture;

TEST_F(TextureStreamingThreadTest, StreamingFromAnotherThreadParksTheRenderThread) {
    RenderThread::Start();
    RenderThread::Resume();
    SubmitOne();
    K4Texture texture;
    const ByteVector file = SmallFile();
    Ptr<DataStream> buffer =
        CreateBufferStream(Symbol("K4TextureTest"), const_cast<uint8_t*>(file.data()), file.size());
    MetaStream stream;
    ASSERT_TRUE(stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr));
    ASSERT_EQ(MetaOpResult_Succeed,
              K4Texture::MetaSerialize(&texture, GetMetaClassDescription<K4Texture>(), nullptr, &stream));
    stream.Close();
    texture.EnsureFullyLoaded();
    EXPECT_EQ(3u, texture.mNumSurfacesLoaded);
    SubmitOne(); // the render thread runs again
    texture.Unload();
}

} // namespace

namespace {

// Textures of the handle-object cache loaded through their resources while the render thread
// runs frames: loading asks the frame being built for residency, and the render thread's
// passes stream the reads in, each completed on its callback queue.
struct TextureReloadTest : render_test::RenderThreadFixture {
    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
    std::unique_ptr<HandleObjectCache> mpCache;

    void SetUp() override {
        RenderThreadFixture::SetUp();
        K4Texture::SetQuality(0);
        ASSERT_TRUE(JobScheduler::Create(2));
        ASSERT_TRUE(JobCallbacks::Create());
        HandleObjectInfo::SetGameFrameQuery(&handle_test::ReadTestFrame);
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<TextureReload>/");
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        RenderThread::Start();
        RenderThread::Resume();
    }
    void TearDown() override {
        mpCache.reset(); // the textures go to the render thread's deferred deletion
        RenderThreadFixture::TearDown();
        HandleObjectCache::DestroyTable();
        mpLocation.reset();
        HandleObjectInfo::SetGameFrameQuery(nullptr);
        JobCallbacks::Destroy();
        JobScheduler::Destroy();
        K4Texture::SetQuality(0);
    }
    // Runs frames until the texture streamed all it may, or 5 s passed. The render thread
    // streams: the texture is looked at only while it is parked.
    void StreamIn(K4Texture& texture) {
        for (int32_t i = 0; i < 2500; ++i) {
            RenderThread::Suspend();
            const bool done = texture.mNumSurfacesLoaded >= texture.GetMaxLoadableSurfaces();
            RenderThread::Resume();
            if (done) {
                break;
            }
            SubmitOne();
            PlatformSleep(2);
        }
    }
};

TEST_F(TextureReloadTest, AReloadAfterAQualityChangeTakesTheNewQuality) {
    uint32_t total = 0;
    const std::vector<uint8_t> file = LargeFile(15, total);
    mpLocation->Put("wall.d3dtx", file);
    mpLocation->Put("held.d3dtx", file);
    mpLocation->Put("seen.d3dtx", file);
    Handle<K4Texture> wall("wall.d3dtx");
    Handle<K4Texture> held("held.d3dtx");
    Handle<K4Texture> seen("seen.d3dtx");
    K4Texture* first = wall.GetObject();
    ASSERT_NE(nullptr, first);
    // Loading read the description only and asked the frame for the surfaces.
    EXPECT_EQ(0u, first->mNumSurfacesLoaded);
    EXPECT_EQ(1, first->mGlobalRequestCount);
    StreamIn(*first);
    RenderThread::Suspend();
    EXPECT_EQ(10u, first->mNumSurfacesLoaded);
    EXPECT_EQ(10u, first->mNumMipLevelsAllocated);
    EXPECT_FALSE(first->IsStreaming());
    RenderThread::Resume();
    K4Texture* heldTexture = held.GetObject();
    ASSERT_NE(nullptr, heldTexture);
    StreamIn(*heldTexture);
    ASSERT_NE(nullptr, seen.GetObject());

    // Quality 2 unloads the textures neither locked nor used in this game frame.
    held.GetHandleObjectInfo()->ModifyLockCount(1);
    ++handle_test::TestFrame();
    ASSERT_NE(nullptr, seen.GetObject()); // used in the new frame
    RenderDevice::SetTextureQuality(2);
    EXPECT_EQ(2, K4Texture::GetQuality());
    EXPECT_FALSE(wall.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(held.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_TRUE(seen.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
    RenderThread::Suspend();
    EXPECT_EQ(10u, heldTexture->mNumSurfacesLoaded) << "kept as it was";
    RenderThread::Resume();

    // Loaded again, the texture streams in under the new limit: the two top mips stay out.
    K4Texture* again = wall.GetObject();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(8u, again->GetMaxLoadableSurfaces());
    StreamIn(*again);
    RenderThread::Suspend();
    EXPECT_EQ(8u, again->mNumSurfacesLoaded);
    EXPECT_EQ(8u, again->mNumMipLevelsAllocated);
    EXPECT_EQ(10u, again->mNumMipLevels);
    EXPECT_FALSE(again->IsStreaming());
    TextureLock lock;
    ASSERT_TRUE(again->ReadBackSurface(2, 0, lock)); // 128 x 128, the largest now held
    EXPECT_EQ(32 * 8, lock.mRowPitch);
    again->UnlockSurface(lock);
    RenderThread::Resume();
    held.GetHandleObjectInfo()->ModifyLockCount(-1);
}

// A texture read on a loading thread (no frame is built there) still asks for its surfaces:
// its after-load request goes to the global requests, and the render thread's passes stream it
// through read jobs whose completions run on the render thread. The loading thread and the
// main thread read nothing of the region data themselves.
TEST_F(TextureReloadTest, ATextureReadOnALoadingThreadStreamsThroughTheRenderThreadsReadJobs) {
    uint32_t total = 0;
    const std::vector<uint8_t> file = LargeFile(15, total);
    K4Texture texture;
    int32_t result = -1;
    std::thread loader([&] {
        Ptr<DataStream> bytes =
            CreateBufferStream(Symbol("loaded elsewhere"), const_cast<uint8_t*>(file.data()), file.size());
        MetaStream stream;
        if (!stream.Attach(bytes, MetaStream::eMetaStream_Read, nullptr)) {
            return;
        }
        MetaClassDescription* type = GetMetaClassDescription<K4Texture>();
        result = Meta::PerformOperation(&texture, type, nullptr, MetaOperation_Serialize, &stream);
        if (result == MetaOpResult_Succeed) {
            result =
                Meta::PerformOperation(&texture, type, nullptr, MetaOperation_SerializeSecondPass, &stream);
        }
        stream.Close();
    });
    loader.join();
    ASSERT_EQ(MetaOpResult_Succeed, result);
    EXPECT_EQ(0u, texture.mNumSurfacesLoaded);
    EXPECT_EQ(1, texture.mGlobalRequestCount);
    EXPECT_TRUE(texture.GetReadSizes().empty()) << "nothing read while loading";
    StreamIn(texture);
    RenderThread::Suspend();
    EXPECT_EQ(10u, texture.mNumSurfacesLoaded);
    EXPECT_FALSE(texture.IsStreaming());
    EXPECT_EQ(0, texture.mGlobalRequestCount);
    // Requested mips stream a batch a pass, at most 64 KiB each, smallest first.
    const std::vector<uint32_t> sizes = {8 + 8 + 8 + 32 + 128 + 512 + 2048 + 8192 + 32768, 131072};
    EXPECT_EQ(sizes, texture.GetReadSizes());
    RenderThread::Resume();
    texture.Unload();
}

// A texture file in memory whose reads note the thread they run on once Watch was called (the
// region reads, which come after the description was read).
class ThreadNotingStream final : public DataStream {
public:
    explicit ThreadNotingStream(const std::vector<uint8_t>& bytes)
        : DataStream(ResourceAddress()), mBytes(bytes) {}
    bool DoRead(DataStreamOp& op) override {
        if (op.mOffset > mBytes.size() || op.mLength > mBytes.size() - op.mOffset) {
            return false;
        }
        std::memcpy(op.mpBuffer, mBytes.data() + op.mOffset, op.mLength);
        op.mDoneCount = op.mLength;
        if (mWatching.load()) {
            std::lock_guard<std::mutex> lock(mLock);
            mThreads.push_back(std::this_thread::get_id());
        }
        return true;
    }
    bool DoWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override {
        info.mSize = mBytes.size();
        info.mKind = DataStreamInfo::kKindMemory;
    }
    void Watch() { mWatching = true; }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mLock);
        return mThreads;
    }

private:
    const std::vector<uint8_t>& mBytes;
    std::atomic<bool> mWatching{false};
    std::mutex mLock;
    std::vector<std::thread::id> mThreads;
};

// A thread without the device (the main thread while the render thread runs, or a loading
// thread) that asks a texture for its surfaces only starts a read job: the region data is read
// on the scheduler's threads, the completions upload on the render thread, and the render
// thread is never parked for it. The asking thread asks again in every frame, as a texture in
// view is asked for (surfaces only requested stream a batch per frame that asks); the main
// thread hands frames over and looks at the texture through its published state only.
TEST_F(TextureReloadTest, RequestsOffTheDeviceStreamThroughReadJobsWithoutParkingTheRenderThread) {
    struct Case {
        const char* mName;
        bool mOnLoadingThread;
        bool mRequire; // RequireMips (a request that waits) rather than RequestMips
    };
    const Case cases[] = {
        {"main thread, mips requested", false, false},
        {"loading thread, mips requested", true, false},
        {"loading thread, mips required", true, true},
    };
    uint32_t total = 0;
    const std::vector<uint8_t> file = LargeFile(15, total);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const int32_t parksBefore = RenderThread::GetSuspendCount();
        Ptr<DataStream> holder(new ThreadNotingStream(file));
        auto* noting = static_cast<ThreadNotingStream*>(holder.Get());
        K4Texture texture;
        std::atomic<int32_t> frames{0};
        std::atomic<bool> refused{false};
        std::thread::id asker;
        auto ask = [&] {
            if (!(c.mRequire ? texture.RequireMips(10.0f) : texture.RequestMips(10.0f))) {
                refused = true;
            }
        };
        auto readAndAsk = [&] {
            asker = std::this_thread::get_id();
            MetaStream stream;
            if (!stream.Attach(holder, MetaStream::eMetaStream_Read, nullptr) ||
                K4Texture::MetaSerialize(&texture, GetMetaClassDescription<K4Texture>(), nullptr, &stream) !=
                    MetaOpResult_Succeed) {
                refused = true;
                return;
            }
            stream.Close();
            noting->Watch();
            ask();
        };
        std::thread loader;
        if (c.mOnLoadingThread) {
            loader = std::thread([&] {
                readAndAsk();
                // Again in every frame handed over, until the texture is complete.
                for (int32_t seen = 0; !refused.load() && !texture.IsFullyLoaded();) {
                    if (frames.load() == seen) {
                        PlatformSleep(1);
                        continue;
                    }
                    seen = frames.load();
                    ask();
                }
            });
        } else {
            readAndAsk();
        }
        // The first request started the first read before any frame was handed over.
        for (int32_t i = 0; i < 2500 && noting->Threads().empty() && !refused.load(); ++i) {
            PlatformSleep(2);
        }
        EXPECT_FALSE(noting->Threads().empty()) << "the request started no read";
        for (int32_t i = 0; i < 2500 && !texture.IsFullyLoaded() && !refused.load(); ++i) {
            SubmitOne();
            ++frames;
            if (!c.mOnLoadingThread) {
                ask();
            }
            PlatformSleep(2);
        }
        if (loader.joinable()) {
            loader.join();
        }
        ASSERT_FALSE(refused.load());
        ASSERT_TRUE(texture.IsFullyLoaded());
        EXPECT_EQ(parksBefore, RenderThread::GetSuspendCount()) << "the render thread was parked";
        const std::vector<std::thread::id> readers = noting->Threads();
        EXPECT_EQ(2u, readers.size());
        for (const std::thread::id reader : readers) {
            EXPECT_NE(asker, reader) << "a region was read on the asking thread";
            EXPECT_NE(std::this_thread::get_id(), reader) << "a region was read on the main thread";
        }

        // What arrived is the file's data, in 64 KiB batches, smallest mips first.
        RenderThread::Suspend();
        EXPECT_EQ(10u, texture.mNumSurfacesLoaded);
        const std::vector<uint32_t> sizes = {8 + 8 + 8 + 32 + 128 + 512 + 2048 + 8192 + 32768, 131072};
        EXPECT_EQ(sizes, texture.GetReadSizes());
        TextureLock lock;
        ASSERT_TRUE(texture.ReadBackSurface(0, 0, lock));
        const uint32_t top = total - 131072;
        EXPECT_EQ(static_cast<uint8_t>(top * 7), lock.mpData[0]);
        EXPECT_EQ(static_cast<uint8_t>((top + 131071) * 7), lock.mpData[131071]);
        texture.UnlockSurface(lock);
        RenderThread::Resume();
        texture.Unload();
    }
}

// Notes each call of a texture's change ring: on which thread it came and whether the
// texture's deletion was queued yet (it is on no deletion list until then).
struct GoneObserver {
    int32_t mCalls = 0;
    bool mbOnMainThread = false;
    int32_t mListIndex = -2;
    void OnGone(K4Texture& texture) {
        ++mCalls;
        mbOnMainThread = IsMainThread();
        mListIndex = texture.GetListIndex();
    }
};

// The cache drops a texture on the main thread: its observers hear of it there, before the
// deletion goes to the render thread, and the render thread's deletion calls no one.
TEST_F(TextureReloadTest, ObserversHearOfADroppedTextureOnTheDroppingThread) {
    uint32_t total = 0;
    mpLocation->Put("seen.d3dtx", LargeFile(15, total));
    Handle<K4Texture> seen("seen.d3dtx");
    K4Texture* texture = seen.GetObject();
    ASSERT_NE(nullptr, texture);
    const int32_t listBefore = texture->GetListIndex();
    GoneObserver observer;
    texture->mChangeCallbacks.AddCallback(MakeMethodDelegate(&observer, &GoneObserver::OnGone));

    ASSERT_TRUE(HandleObjectCache::Unload(seen));
    EXPECT_EQ(1, observer.mCalls);
    EXPECT_TRUE(observer.mbOnMainThread);
    EXPECT_EQ(listBefore, observer.mListIndex) << "told before its deletion was queued";
    // The render thread deletes it in its frames and calls no one.
    for (int32_t i = 0; i < 6; ++i) {
        SubmitOne();
    }
    RenderThread::Sync();
    EXPECT_EQ(1, observer.mCalls);
}

} // namespace
