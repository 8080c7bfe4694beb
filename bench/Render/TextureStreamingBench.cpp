// Texture streaming and the dynamic resource cache on the null device, each beside a reference
// in the same run:
//
//   TextureStreaming/K4Texture      64 textures of 512 x 512 DXT1 with full chains read from
//                                   in-memory files and streamed to full residency
//   TextureStreaming/Reference      the same bytes read from the same streams and copied into
//                                   device textures of the same shape, mip by mip
//   BufferCacheReuse/GFXBufferCache acquiring a cached dynamic buffer and returning it
//   BufferCacheReuse/Reference      find, erase and insert of the same keys in a
//                                   std::unordered_multimap
//
// Read the results as ratios: streaming should keep at least 0.7x the reference's throughput
// (at most about 1.4x its time); the cache at most 2x the multimap's time.
#include "GFXDevice_Null.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kTextures = 64;

// One 512 x 512 DXT1 file with a full chain, written by the engine.
std::vector<uint8_t> TextureFile() {
    K4Texture texture;
    K4TextureCreateParams params;
    params.mFormat = eSurface_DXT1;
    params.mWidth = params.mHeight = 512;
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

void TextureStreaming(benchmark::State& state) {
    GFXDevice_Null device;
    device.SetKeepCallLog(false);
    GFXPlatformInitialize(&device);
    const std::vector<uint8_t> file = TextureFile();
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kTextures; ++i) {
            Ptr<DataStream> source =
                CreateBufferStream(Symbol("bench"), const_cast<uint8_t*>(file.data()), file.size());
            MetaStream stream;
            stream.Attach(source, MetaStream::eMetaStream_Read, nullptr);
            K4Texture texture;
            K4Texture::MetaSerialize(&texture, GetMetaClassDescription<K4Texture>(), nullptr, &stream);
            stream.Close();
            texture.EnsureFullyLoaded();
            benchmark::DoNotOptimize(texture.mNumSurfacesLoaded);
        }
        bytes += file.size() * kTextures;
    }
    GFXPlatformShutdown();
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(TextureStreaming)->Name("TextureStreaming/K4Texture")->Unit(benchmark::kMillisecond);

void TextureStreamingReference(benchmark::State& state) {
    GFXDevice_Null device;
    device.SetKeepCallLog(false);
    GFXPlatformInitialize(&device);
    const std::vector<uint8_t> file = TextureFile();
    GFXPlatformShutdown();
    const uint32_t mips = K4TextureGPU::MipCountForSize(eSurface_DXT1, 512, 512);
    uint64_t bytes = 0;
    std::vector<uint8_t> data(file.size());
    for (auto _ : state) {
        for (int32_t i = 0; i < kTextures; ++i) {
            Ptr<DataStream> source =
                CreateBufferStream(Symbol("bench"), const_cast<uint8_t*>(file.data()), file.size());
            DataStreamOp op;
            op.mpBuffer = data.data();
            op.mLength = static_cast<uint32_t>(data.size());
            source->Read(op);
            GFXTextureDesc desc;
            desc.mFormat = GFXFormat::DXT1;
            desc.mWidth = desc.mHeight = 512;
            desc.mMipCount = mips;
            const GFXTexture texture = device.CreateTexture(desc, nullptr);
            uint64_t offset = 0;
            for (uint32_t mip = 0; mip < mips; ++mip) {
                const uint32_t blocks = std::max(1u, (512u >> mip) / 4);
                GFXSubresourceData sub;
                sub.mpData = data.data() + offset;
                sub.mRowPitch = blocks * 8;
                sub.mSlicePitch = blocks * blocks * 8;
                device.UpdateTexture(texture, mip, nullptr, sub);
                offset += sub.mSlicePitch;
            }
            device.Release(texture);
        }
        bytes += file.size() * kTextures;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(TextureStreamingReference)->Name("TextureStreaming/Reference")->Unit(benchmark::kMillisecond);

void BufferCacheReuse(benchmark::State& state) {
    GFXDevice_Null device;
    device.SetKeepCallLog(false);
    GFXPlatformInitialize(&device);
    GFXBufferCache::Create();
    GFXBufferCache* cache = GFXBufferCache::Get();
    GFXBufferCache::BufferKey key;
    key.mFormat = 1;
    key.mRequestFlags = 1;
    key.mUsage = 0x1;
    key.mCount = 256;
    GFXBufferCache::FrameList frame;
    GFXBufferCache::BufferResult out;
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
BENCHMARK(BufferCacheReuse)->Name("BufferCacheReuse/GFXBufferCache");

void BufferCacheReuseReference(benchmark::State& state) {
    std::unordered_multimap<uint32_t, void*> table;
    table.reserve(10177);
    int marker = 0;
    const uint32_t hash = GFXBufferCache::HashKey(0, &marker, sizeof marker);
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
BENCHMARK(BufferCacheReuseReference)->Name("BufferCacheReuse/Reference");

} // namespace
