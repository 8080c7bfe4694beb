// Streaming textures from files on disk: what the main thread pays when the render thread's
// read jobs bring the surfaces in, beside reading the same files on the main thread, in one run:
//
//   TextureDiskStreaming/SynchronousRead   100 files of 256 x 256 RGBA8 textures with full
//                                          chains, each read whole with one plain stream read
//                                          on the main thread and its texels copied into a
//                                          device texture of the same shape, mip by mip
//   TextureDiskStreaming/MainThread        the same files read as textures on the main thread
//                                          (their descriptions only; the after-load operation
//                                          asks for their surfaces), then frames that ask again
//                                          for the textures still streaming, handed to the
//                                          render thread until every texture is
//                                          complete: the render thread's passes issue the reads
//                                          as jobs of the scheduler and complete them on its
//                                          own queue
//
// Both rows report the main thread's CPU time (Google Benchmark's CPU column measures the
// thread running the loop), so the second is what streaming costs the frames that load.
// Goal: MainThread at most 0.2x SynchronousRead, medians of five
// (--benchmark_repetitions=5). The files are written once into a temporary folder; after the
// first pass they are in the system's file cache, so both rows measure the engine's work
// rather than the disk.
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "GFXDevice_Null.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "PlatformClock.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "ResourceDirectory.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace texture_disk_bench {

namespace fs = std::filesystem;

constexpr int32_t kFiles = 100;
constexpr uint32_t kSide = 256;

// One 256 x 256 RGBA8 texture file with a full chain, written by the engine (the platform must
// be up); its texels are a pattern, so that no two mips are alike.
std::vector<uint8_t> TextureFile() {
    K4Texture texture;
    K4TextureCreateParams params;
    params.mFormat = eSurface_RGBA8;
    params.mWidth = params.mHeight = kSide;
    texture.CreateFromParams(params);
    for (uint32_t mip = 0; mip < texture.mNumMipLevels; ++mip) {
        const uint32_t side = std::max(kSide >> mip, 1u);
        std::vector<uint8_t> texels(uint64_t{side} * side * 4);
        for (size_t i = 0; i < texels.size(); ++i) {
            texels[i] = static_cast<uint8_t>(i * 7 + mip);
        }
        texture.WriteSurface(mip, 0, texels.data(), side * 4, side * side * 4, side * 4, side, 1);
    }
    Ptr<DataStream> memory = CreateMemoryStream(Symbol("disk bench texture"), nullptr);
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

// The null device with the platform over it, and a folder of kFiles texture files read
// through a directory location.
class DiskWorld {
public:
    DiskWorld() {
        mDevice.SetKeepCallLog(false);
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        mFolder = fs::temp_directory_path() / ("engine_texture_disk_" + std::to_string(stamp));
        fs::create_directories(mFolder);
        const std::vector<uint8_t> file = TextureFile();
        mFileBytes = file.size();
        for (int32_t i = 0; i < kFiles; ++i) {
            const std::string name = "streamed_" + std::to_string(i) + ".d3dtx";
            std::ofstream out(mFolder / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            mNames.emplace_back(name.c_str());
        }
        mpLocation = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<TextureDisk>/"), String(mFolder.string().c_str()), false);
    }
    ~DiskWorld() {
        ResourceConcreteLocation* location = mpLocation.Get();
        mpLocation = nullptr;
        delete location;
        ResourceDirectory::ReleaseAll();
        fs::remove_all(mFolder);
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
    }
    DiskWorld(const DiskWorld&) = delete;
    DiskWorld& operator=(const DiskWorld&) = delete;

    bool IsReady() const { return static_cast<bool>(mpLocation); }
    Ptr<DataStream> Open(const Symbol& name) {
        return mpLocation->OpenResource(name, ResourceConcreteLocation::kOpenRead, 0);
    }

    GFXDevice_Null mDevice;
    fs::path mFolder;
    std::vector<Symbol> mNames;
    uint64_t mFileBytes = 0;
    Ptr<ResourceConcreteLocation> mpLocation;
};

void SynchronousRead(benchmark::State& state) {
    DiskWorld world;
    if (!world.IsReady()) {
        state.SkipWithError("the folder location did not open");
        return;
    }
    const uint32_t mips = K4TextureGPU::MipCountForSize(eSurface_RGBA8, kSide, kSide);
    uint64_t texelBytes = 0;
    for (uint32_t mip = 0; mip < mips; ++mip) {
        const uint64_t side = std::max(kSide >> mip, 1u);
        texelBytes += side * side * 4;
    }
    // The file ends with the texels, smallest mip first.
    const uint64_t texelStart = world.mFileBytes - texelBytes;
    std::vector<uint8_t> data(world.mFileBytes);
    GFXTextureDesc desc;
    desc.mFormat = GFXFormat::RGBA8;
    desc.mWidth = desc.mHeight = kSide;
    desc.mMipCount = mips;
    for (auto _ : state) {
        for (const Symbol& name : world.mNames) {
            const Ptr<DataStream> file = world.Open(name);
            DataStreamOp op;
            op.mpBuffer = data.data();
            op.mLength = static_cast<uint32_t>(data.size());
            if (!file || !file->Read(op) || op.mDoneCount != data.size()) {
                state.SkipWithError("a file did not read");
                return;
            }
            const GFXTexture texture = world.mDevice.CreateTexture(desc, nullptr);
            uint64_t offset = texelStart;
            for (uint32_t mip = mips; mip-- > 0;) {
                const uint32_t side = std::max(kSide >> mip, 1u);
                GFXSubresourceData sub;
                sub.mpData = data.data() + offset;
                sub.mRowPitch = side * 4;
                sub.mSlicePitch = side * side * 4;
                world.mDevice.UpdateTexture(texture, mip, nullptr, sub);
                offset += sub.mSlicePitch;
            }
            world.mDevice.Release(texture);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(world.mFileBytes * kFiles * state.iterations()));
}

void MainThread(benchmark::State& state) {
    DiskWorld world;
    if (!world.IsReady()) {
        state.SkipWithError("the folder location did not open");
        return;
    }
    const bool madeScheduler = !JobScheduler::Exists() && JobScheduler::Create(4);
    const bool madeCallbacks = JobCallbacks::Get() == nullptr && JobCallbacks::Create();
    // The render thread runs the frames (and the reads' completions) on its own thread.
    RenderThread::SetMultithreaded(true);
    RenderThread::Start();
    RenderThread::Resume();
    MetaClassDescription* type = GetMetaClassDescription<K4Texture>();
    std::vector<std::unique_ptr<K4Texture>> textures;
    bool failed = false;
    const char* why = "";
    for (auto _ : state) {
        RenderThread::BeginFrame();
        for (const Symbol& name : world.mNames) {
            auto texture = std::make_unique<K4Texture>();
            MetaStream stream;
            if (!stream.Attach(world.Open(name), MetaStream::eMetaStream_Read, nullptr) ||
                Meta::PerformOperation(texture.get(), type, nullptr, MetaOperation_Serialize, &stream) !=
                    MetaOpResult_Succeed ||
                Meta::PerformOperation(texture.get(), type, nullptr, MetaOperation_SerializeSecondPass,
                                       &stream) != MetaOpResult_Succeed) {
                failed = true;
                why = "a texture did not read";
            }
            stream.Close();
            textures.push_back(std::move(texture));
        }
        RenderThread::SubmitFrame();
        // Frames until every texture is complete (a minute at most); each render-thread pass
        // streams what the requests ask for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const bool complete =
                std::all_of(textures.begin(), textures.end(),
                            [](const std::unique_ptr<K4Texture>& t) { return t->IsFullyLoaded(); });
            if (complete || failed || std::chrono::steady_clock::now() > deadline) {
                if (!failed && !complete) {
                    failed = true;
                    why = "a texture did not stream in within a minute";
                }
                break;
            }
            // Each frame asks again for the surfaces of the textures still streaming, as a scene
            // that keeps them in view does: a request of the global array, streamed by the
            // render thread's next pass.
            RenderThread::BeginFrame();
            GFXFrameContext* context = RenderThread::GetCurrentFrameContext();
            for (const std::unique_ptr<K4Texture>& texture : textures) {
                if (!texture->IsFullyLoaded()) {
                    context->RequestTextureResidency(texture.get(), 0,
                                                     static_cast<float>(texture->mNumMipLevels));
                }
            }
            RenderThread::SubmitFrame();
        }
        state.PauseTiming();
        RenderThread::Suspend();
        textures.clear();
        RenderThread::Resume();
        state.ResumeTiming();
        if (failed) {
            break;
        }
    }
    RenderThread::Stop();
    if (madeCallbacks) {
        JobCallbacks::Destroy();
    }
    if (madeScheduler) {
        JobScheduler::Destroy();
    }
    if (failed) {
        state.SkipWithError(why);
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(world.mFileBytes * kFiles * state.iterations()));
}

BENCHMARK(SynchronousRead)->Name("TextureDiskStreaming/SynchronousRead")->Unit(benchmark::kMillisecond);
BENCHMARK(MainThread)->Name("TextureDiskStreaming/MainThread")->Unit(benchmark::kMillisecond);

} // namespace texture_disk_bench
