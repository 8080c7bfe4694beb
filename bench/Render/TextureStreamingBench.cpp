// Texture streaming and the dynamic resource cache on the null device, each beside a reference
// in the same run:
//
//   TextureStreaming/K4Texture      64 textures of 512 x 512 DXT1 with full chains, members of
//                                   an archive held in memory, each read as a texture and
//                                   streamed to full residency
//   TextureStreaming/Reference      the same members read whole with one plain stream read,
//                                   and their texel bytes copied into device textures of the
//                                   same shape, mip by mip
//   BufferCacheReuse/GFXBufferCache acquiring a cached dynamic buffer and returning it
//   BufferCacheReuse/Reference      find, erase and insert of the same key in a
//                                   std::unordered_multimap
//
// Both run in rounds, reference and subject alternating, so that a busy machine slows both
// alike; the program prints the ratio of each round and of the best times over the rounds.
// Read the results as ratios: streaming should keep at least 0.7x the reference's throughput
// (at most about 1.43x its time); the cache at most 2x the multimap's time.
//
// The cache benchmarks keep a second thread alive, as the allocation benchmarks do, so that
// glibc's allocator in the reference pays for its locks as it does in the engine.
//
// No job scheduler runs here, so a texture's reads complete as they are issued, on the
// calling thread, as they do for a texture loaded whole.
#include "BenchSupport.h"
#include "GFXDevice_Null.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Resources/BenchArchive.h"
#include "Resources/Locations/CVArchive2.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kTextures = 64;
constexpr uint32_t kSize = 512;
constexpr int32_t kRounds = 5;

// One 512 x 512 DXT1 file with a full chain, written by the engine (the platform must be up).
std::vector<uint8_t> TextureFile() {
    K4Texture texture;
    K4TextureCreateParams params;
    params.mFormat = eSurface_DXT1;
    params.mWidth = params.mHeight = kSize;
    texture.CreateFromParams(params);
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("bench texture"), nullptr);
    MetaStream stream;
    const bool compress = false;
    stream.Attach(memory, MetaStream::eMetaStream_Write, &compress);
    K4Texture::MetaSerialize(&texture, GetMetaClassDescription<K4Texture>(), nullptr, &stream);
    stream.Close();
    std::vector<uint8_t> bytes(memory->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    memory->Read(op);
    return bytes;
}

// Bytes of DXT1 mip `mip` of a kSize x kSize texture, and its row pitch.
uint32_t MipRowPitch(uint32_t mip) {
    return std::max(1u, (kSize >> mip) / 4) * 8;
}
uint32_t MipBytes(uint32_t mip) {
    const uint32_t blocks = std::max(1u, (kSize >> mip) / 4);
    return blocks * blocks * 8;
}

// The null device with the platform over it, and an archive in memory whose kTextures
// members are the same texture file under different names.
class StreamingWorld {
public:
    StreamingWorld() {
        mDevice.SetKeepCallLog(false);
        GFXPlatformInitialize(&mDevice);
        const std::vector<uint8_t> texture = TextureFile();
        mMemberBytes = texture.size();
        std::vector<bench::ArchiveMember> members;
        for (int32_t i = 0; i < kTextures; ++i) {
            std::string name = "streamed_" + std::to_string(i) + ".d3dtx";
            mNames.emplace_back(name.c_str());
            members.push_back({std::move(name), texture});
        }
        mArchiveFile = bench::UncompressedContainer(bench::ArchivePayload(std::move(members)));
        mpArchive = CVArchive2::Create(
            CreateBufferStream(Symbol("texture bench archive"), mArchiveFile.data(), mArchiveFile.size()));
    }
    ~StreamingWorld() {
        mpArchive.reset();
        GFXPlatformShutdown();
    }
    StreamingWorld(const StreamingWorld&) = delete;
    StreamingWorld& operator=(const StreamingWorld&) = delete;

    bool IsReady() const { return mpArchive != nullptr && mpArchive->IsOpen(); }

    GFXDevice_Null mDevice;
    std::vector<uint8_t> mArchiveFile;
    std::unique_ptr<CVArchive2> mpArchive;
    std::vector<Symbol> mNames;
    uint64_t mMemberBytes = 0;
};

void TextureStreaming(benchmark::State& state) {
    StreamingWorld world;
    if (!world.IsReady()) {
        state.SkipWithError("the archive did not open");
        return;
    }
    const uint32_t mips = K4TextureGPU::MipCountForSize(eSurface_DXT1, kSize, kSize);
    for (auto _ : state) {
        for (const Symbol& name : world.mNames) {
            MetaStream stream;
            stream.Attach(world.mpArchive->OpenMember(name), MetaStream::eMetaStream_Read, nullptr);
            K4Texture texture;
            K4Texture::MetaSerialize(&texture, GetMetaClassDescription<K4Texture>(), nullptr, &stream);
            stream.Close();
            texture.EnsureFullyLoaded();
            if (texture.mNumSurfacesLoaded != mips) {
                state.SkipWithError("a texture did not reach full residency");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(world.mMemberBytes * kTextures * state.iterations()));
}

void TextureStreamingReference(benchmark::State& state) {
    StreamingWorld world;
    if (!world.IsReady()) {
        state.SkipWithError("the archive did not open");
        return;
    }
    const uint32_t mips = K4TextureGPU::MipCountForSize(eSurface_DXT1, kSize, kSize);
    uint64_t texelBytes = 0;
    for (uint32_t mip = 0; mip < mips; ++mip) {
        texelBytes += MipBytes(mip);
    }
    // The file ends with the texels, smallest mip first.
    const uint64_t texelStart = world.mMemberBytes - texelBytes;
    std::vector<uint8_t> data(world.mMemberBytes);
    GFXTextureDesc desc;
    desc.mFormat = GFXFormat::DXT1;
    desc.mWidth = desc.mHeight = kSize;
    desc.mMipCount = mips;
    for (auto _ : state) {
        for (const Symbol& name : world.mNames) {
            const Ptr<DataStream> member = world.mpArchive->OpenMember(name);
            DataStreamOp op;
            op.mpBuffer = data.data();
            op.mLength = static_cast<uint32_t>(data.size());
            if (!member || !member->Read(op) || op.mDoneCount != data.size()) {
                state.SkipWithError("a member did not read");
                return;
            }
            const GFXTexture texture = world.mDevice.CreateTexture(desc, nullptr);
            uint64_t offset = texelStart;
            for (uint32_t mip = mips; mip-- > 0;) {
                GFXSubresourceData sub;
                sub.mpData = data.data() + offset;
                sub.mRowPitch = MipRowPitch(mip);
                sub.mSlicePitch = MipBytes(mip);
                world.mDevice.UpdateTexture(texture, mip, nullptr, sub);
                offset += sub.mSlicePitch;
            }
            world.mDevice.Release(texture);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(world.mMemberBytes * kTextures * state.iterations()));
}

// The words of the key the cache hashes, as AcquireBuffer builds them.
GFXBufferCache::BufferKey CacheKey() {
    GFXBufferCache::BufferKey key;
    key.mFormat = 1;
    key.mRequestFlags = 1;
    key.mUsage = 0x1;
    key.mCount = 256;
    return key;
}

void BufferCacheReuse(benchmark::State& state) {
    bench::EnsureSecondThread();
    GFXDevice_Null device;
    device.SetKeepCallLog(false);
    GFXPlatformInitialize(&device);
    GFXBufferCache::Create();
    GFXBufferCache* cache = GFXBufferCache::Get();
    const GFXBufferCache::BufferKey key = CacheKey();
    GFXBufferCache::FrameList frame;
    GFXBufferCache::BufferResult out;
    // The first acquire creates the entry; every timed one reuses it.
    cache->AcquireBuffer(frame, nullptr, out, key);
    cache->ReturnFrameList(frame, 0);
    for (auto _ : state) {
        cache->AcquireBuffer(frame, nullptr, out, key);
        benchmark::DoNotOptimize(out.mpBuffer);
        cache->ReturnFrameList(frame, 0);
    }
    GFXBufferCache::Destroy();
    GFXPlatformShutdown();
    state.SetItemsProcessed(state.iterations());
}

void BufferCacheReuseReference(benchmark::State& state) {
    bench::EnsureSecondThread();
    std::unordered_multimap<uint32_t, void*> table;
    table.reserve(10177);
    const GFXBufferCache::BufferKey key = CacheKey();
    const uint32_t words[5] = {key.mFormat, key.mRequestFlags, key.mUsage, key.mCount, key.mStride};
    const uint32_t hash = GFXBufferCache::HashKey(0, words, sizeof words);
    int marker = 0;
    table.emplace(hash, &marker);
    for (auto _ : state) {
        auto it = table.find(hash);
        void* value = it->second;
        table.erase(it);
        benchmark::DoNotOptimize(value);
        table.emplace(hash, value);
    }
    state.SetItemsProcessed(state.iterations());
}

// Reference and subject alternate, round by round.
const bool kRegistered = [] {
    for (int32_t round = 0; round < kRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("TextureStreaming/Reference" + suffix).c_str(),
                                     TextureStreamingReference)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("TextureStreaming/K4Texture" + suffix).c_str(), TextureStreaming)
            ->Unit(benchmark::kMillisecond);
    }
    for (int32_t round = 0; round < kRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BufferCacheReuse/Reference" + suffix).c_str(),
                                     BufferCacheReuseReference);
        benchmark::RegisterBenchmark(("BufferCacheReuse/GFXBufferCache" + suffix).c_str(), BufferCacheReuse);
    }
    return true;
}();

} // namespace
