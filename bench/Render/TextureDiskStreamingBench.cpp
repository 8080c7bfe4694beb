// Streaming textures from files on disk: what the main thread of a game pays to bring 100
// textures in, beside reading the same files synchronously on the main thread, in one run:
//
//   TextureDiskStreaming/EngineSynchronousRead
//                                          the engine's own synchronous path, as a game takes
//                                          it when it reads a texture at once (a chore locking
//                                          its resources): in a frame of the main thread, each
//                                          texture's handle is loaded and locked, which reads
//                                          the file's description on the main thread and then
//                                          has the texture fully loaded there (it parks the
//                                          render thread, starts each read of its surfaces and
//                                          waits for it, and uploads them), with the render
//                                          thread running as a game has it
//   TextureDiskStreaming/PlainSynchronousRead
//                                          100 files of 256 x 256 RGBA8 textures with full
//                                          chains, each opened and read whole with one plain
//                                          stream read on the main thread and its texels copied
//                                          into a device texture of the same shape, mip by mip:
//                                          the least a synchronous read could cost
//   TextureDiskStreaming/MainThread        the same files loaded as a scene's preload asks for
//                                          them: each texture's handle asked of the
//                                          asynchronous loader (due now), which opens the file
//                                          on the main thread, reads the description on a job
//                                          thread and finishes it in the main thread's
//                                          per-frame update, whose after-load step asks for the
//                                          surfaces; the render thread's passes start the reads
//                                          as jobs and upload in their completions
//   TextureDiskStreaming/MainThreadAsDependencies
//                                          the same textures met as the handles of one resource
//                                          that refers to them (as a mesh does), which alone is
//                                          asked of the loader: the textures load at once as
//                                          its dependencies, opened and read on the job thread
//                                          that reads it, and are finished on the main thread
//   TextureDiskStreaming/IdleFrames/10     10 of the same paced frames with nothing to load:
//                                          what the main thread pays for its frames anyway
//                                          (mostly the system's cost of each wait between
//                                          frames), beside which a loader row's time per frame
//                                          reads as what loading adds
//
// In both loader rows the main thread meanwhile runs frames paced at 60 per second, as a
// game's are: it begins and hands over a frame, runs the loader's update and its job
// callbacks, and sleeps until the next frame is due, until every texture is complete.
//
// All rows count the main thread's CPU time (Google Benchmark's CPU column measures the thread
// running the loop), so the loader rows give what loading and streaming cost the frames that
// load, wherever the rest of the work runs. Goal: at most 0.2x the synchronous read's time,
// medians of five (--benchmark_repetitions=5). The engine's synchronous read holds the main
// thread for its whole real time (it waits for the read jobs and for the render thread to
// park, and no frame runs meanwhile), so its real time is what it takes of the main thread;
// its CPU time is the stricter reference. A loader row's real time is the frames it takes,
// paced; its counters give the frames of a pass ("frames") and, from five more passes after
// the timed ones (the split reads the thread's clock, which the timed passes do not pay for),
// the main thread's CPU time per pass in milliseconds spent in the loader requests
// ("requests_ms"), in beginning and handing over the frames ("frames_ms"), in the loader's
// update, the job callbacks and the check for the end ("update_ms"), and in the waits between
// frames ("waits_ms": the system's cost of putting the thread to sleep and waking it, which a
// game pays every frame whatever it loads).
//
// The files are written once into a temporary folder; after the first pass they are in the
// system's file cache, so the rows measure the engine's work rather than the disk. Each row
// runs one untimed pass first, so that the timed passes are the steady state of a game that
// keeps loading rather than the first touches of fresh memory. Each engine pass ends (untimed)
// by unloading every texture; the render thread deletes them in its next passes.
#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "GFXDevice_Null.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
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
#include <thread>
#include <vector>

#include <time.h>

// A resource that refers to textures by name, as a mesh refers to its textures: reading it on a
// job thread loads each texture at once as its dependency (textures preload at once), and it
// holds their handles.
struct TextureSetBenchResource {
    std::vector<String> mNames;
    std::vector<HandleBase> mTextures;

    // The location the texture names are resolved in; set by the benchmark before any load.
    static inline ResourceAddress sFolder;
    static constexpr uint32_t kMaxTextures = 1000;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* self = static_cast<TextureSetBenchResource*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        uint32_t count = static_cast<uint32_t>(self->mNames.size());
        if (stream->SerializeUInt32(&count) != 4 || count > kMaxTextures) {
            return MetaOpResult_Error;
        }
        if (stream->GetMode() == MetaStream::eMetaStream_Write) {
            for (String& name : self->mNames) {
                stream->SerializeString(&name);
            }
            return MetaOpResult_Succeed;
        }
        self->mNames.clear();
        self->mTextures.clear();
        for (uint32_t i = 0; i < count; ++i) {
            String name;
            if (stream->SerializeString(&name) == 0) {
                return MetaOpResult_Error;
            }
            self->mNames.push_back(name);
            HandleBase texture = HandleObjectCache::FindOrCreateInfo(sFolder.MakeChild(Symbol(name.c_str())),
                                                                     GetMetaClassDescription<K4Texture>());
            texture.GetHandleObjectInfo()->LoadOrQueue(stream);
            self->mTextures.push_back(texture);
        }
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<TextureSetBenchResource>& meta) {
        meta.Extension("texsetbench")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &TextureSetBenchResource::Serialize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};
ENGINE_TYPE_NAME_AS(TextureSetBenchResource, "TextureSetBenchResource");

namespace texture_disk_bench {

namespace fs = std::filesystem;

constexpr int32_t kFiles = 100;
constexpr uint32_t kSide = 256;
// A game's frame at 60 frames per second.
constexpr std::chrono::nanoseconds kFramePeriod{16666667};
// Frames a pass may take before it counts as failed (a minute of frames).
constexpr int32_t kMaxFrames = 3600;

// The calling thread's CPU time in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Where a loader pass's main-thread CPU time went, in seconds, summed over passes.
struct MainThreadShares {
    double mRequests = 0.0;
    double mFrames = 0.0;
    double mUpdate = 0.0;
    double mWaits = 0.0;
};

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
            mTextNames.emplace_back(name.c_str());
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
    std::vector<String> mTextNames;
    uint64_t mFileBytes = 0;
    Ptr<ResourceConcreteLocation> mpLocation;
};

// Over a DiskWorld: what a running game has for loading (the job scheduler and its callback
// queues, the handle-object cache with a record per file, the asynchronous loader) and the
// render thread, multithreaded; torn down in the engine's order. With asDependencies, a
// resource naming every texture is written beside them and is what each pass asks for.
class GameWorld {
public:
    GameWorld(DiskWorld& disk, bool asDependencies) {
        Thread::InitializeRegistry();
        mMadeEvents = SyncEventPool::Create();
        // The loading heap and the allocators stay for the rest of the run, as other benchmarks
        // leave them.
        AsyncLoadingHeap::Create();
        CVAllocatorsInitialize();
        mMadeScheduler = !JobScheduler::Exists() && JobScheduler::Create(4);
        mMadeCallbacks = JobCallbacks::Get() == nullptr && JobCallbacks::Create();
        HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        AsyncLoadManager::Initialize();
        const ResourceAddress folder = disk.mpLocation->GetAddress();
        for (const Symbol& name : disk.mNames) {
            mTextures.push_back(HandleObjectCache::FindOrCreateInfo(folder.MakeChild(name),
                                                                    GetMetaClassDescription<K4Texture>()));
        }
        if (asDependencies) {
            TextureSetBenchResource::sFolder = folder;
            TextureSetBenchResource set;
            set.mNames = disk.mTextNames;
            const char* const name = "textures.texsetbench";
            Ptr<DataStream> file =
                disk.mpLocation->CreateResourceStream(String(name), ResourceConcreteLocation::kOpenWrite);
            MetaStream stream;
            const bool compress = false;
            if (file && stream.Attach(file, MetaStream::eMetaStream_Write, &compress)) {
                Meta::SerializeObject(&stream, &set, GetMetaClassDescription<TextureSetBenchResource>());
                stream.Close();
                mRequested.push_back(HandleObjectCache::FindOrCreateInfo(
                    folder.MakeChild(Symbol(name)), GetMetaClassDescription<TextureSetBenchResource>()));
            }
        } else {
            mRequested = mTextures;
        }
        RenderThread::SetMultithreaded(true);
        RenderThread::Start();
        RenderThread::Resume();
    }
    ~GameWorld() {
        Unload();
        RenderThread::Stop();
        AsyncLoadManager::Shutdown();
        mRequested.clear();
        mTextures.clear();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        if (mMadeCallbacks) {
            JobCallbacks::Destroy();
        }
        if (mMadeScheduler) {
            JobScheduler::Destroy();
        }
        if (mMadeEvents) {
            SyncEventPool::Destroy();
        }
    }
    GameWorld(const GameWorld&) = delete;
    GameWorld& operator=(const GameWorld&) = delete;

    bool IsReady() const { return !mRequested.empty(); }

    // One pass: every requested resource asked of the loader, then frames until every texture
    // is loaded and streamed in whole; the frames it took, or -1 when a minute of frames ran
    // out. With shares, the main thread's CPU time of each part of the pass is added to it.
    int32_t LoadAndStream(MainThreadShares* shares) {
        // The split costs clock readings of its own: a pass that is timed takes none.
        const auto mark = [shares](double MainThreadShares::*part, double& since) {
            if (shares != nullptr) {
                const double now = ThreadSeconds();
                shares->*part += now - since;
                since = now;
            }
        };
        double since = shares != nullptr ? ThreadSeconds() : 0.0;
        AsyncLoadRequest request; // due now
        for (HandleBase& handle : mRequested) {
            AsyncLoadManager::LoadAsync(handle, request);
        }
        mark(&MainThreadShares::mRequests, since);
        auto due = std::chrono::steady_clock::now();
        for (int32_t frame = 1; frame <= kMaxFrames; ++frame) {
            RenderThread::BeginFrame();
            RenderThread::SubmitFrame();
            mark(&MainThreadShares::mFrames, since);
            AsyncLoadManager::Update();
            JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
            const bool done = AllStreamed();
            mark(&MainThreadShares::mUpdate, since);
            if (done) {
                return frame;
            }
            due += kFramePeriod;
            std::this_thread::sleep_until(due);
            mark(&MainThreadShares::mWaits, since);
        }
        return -1;
    }
    // count frames as a pass runs them, with nothing to load: what a game's main thread pays
    // for its frames whatever it loads.
    void RunFrames(int32_t count) {
        auto due = std::chrono::steady_clock::now();
        for (int32_t frame = 1; frame <= count; ++frame) {
            RenderThread::BeginFrame();
            RenderThread::SubmitFrame();
            AsyncLoadManager::Update();
            JobCallbacks::Get()->RunPending(JobCallbacks::kMainQueue);
            benchmark::DoNotOptimize(AllStreamed());
            if (frame < count) {
                due += kFramePeriod;
                std::this_thread::sleep_until(due);
            }
        }
    }
    // One pass of the engine's synchronous read: in one frame of the main thread, each
    // texture's handle loaded and locked as a chore locks its resources (the load reads the
    // description on this thread; the texture's lock has it fully loaded here). False when a
    // texture did not load or is not complete after it.
    bool LoadSynchronously() {
        MetaClassDescription* const type = GetMetaClassDescription<Handle<K4Texture>>();
        RenderThread::BeginFrame();
        bool loaded = true;
        for (HandleBase& handle : mTextures) {
            Handle<K4Texture> texture(handle);
            loaded = Meta::PerformOperation(&texture, type, nullptr, MetaOperation_LoadAndLockResources,
                                            nullptr) == 1 &&
                     loaded;
        }
        RenderThread::SubmitFrame();
        return loaded && AllStreamed();
    }
    // Drops every resource; the render thread deletes the textures in its next passes.
    void Unload() {
        for (std::vector<HandleBase>* handles : {&mRequested, &mTextures}) {
            for (HandleBase& handle : *handles) {
                handle.GetHandleObjectInfo()->UnloadObject();
            }
        }
    }

private:
    bool AllStreamed() const {
        for (const HandleBase& handle : mTextures) {
            const auto* texture =
                static_cast<const K4Texture*>(handle.GetHandleObjectInfo()->GetObjectPointer());
            if (texture == nullptr || !texture->IsFullyLoaded()) {
                return false;
            }
        }
        return true;
    }

    bool mMadeEvents = false;
    bool mMadeScheduler = false;
    bool mMadeCallbacks = false;
    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<HandleBase> mTextures;
    std::vector<HandleBase> mRequested;
};

void PlainSynchronousRead(benchmark::State& state) {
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
    auto pass = [&]() {
        for (const Symbol& name : world.mNames) {
            const Ptr<DataStream> file = world.Open(name);
            DataStreamOp op;
            op.mpBuffer = data.data();
            op.mLength = static_cast<uint32_t>(data.size());
            if (!file || !file->Read(op) || op.mDoneCount != data.size()) {
                return false;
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
        return true;
    };
    if (!pass()) {
        state.SkipWithError("a file did not read");
        return;
    }
    for (auto _ : state) {
        if (!pass()) {
            state.SkipWithError("a file did not read");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(world.mFileBytes * kFiles * state.iterations()));
}

void EngineSynchronousRead(benchmark::State& state) {
    DiskWorld disk;
    if (!disk.IsReady()) {
        state.SkipWithError("the folder location did not open");
        return;
    }
    GameWorld game(disk, false);
    const char* const failed = "a texture did not load synchronously";
    if (!game.IsReady() || !game.LoadSynchronously()) {
        state.SkipWithError(failed);
        return;
    }
    game.Unload();
    int64_t suspends = 0;
    for (auto _ : state) {
        const int32_t suspendsBefore = RenderThread::GetSuspendCount();
        const bool loaded = game.LoadSynchronously();
        suspends += RenderThread::GetSuspendCount() - suspendsBefore;
        state.PauseTiming();
        game.Unload();
        state.ResumeTiming();
        if (!loaded) {
            state.SkipWithError(failed);
            return;
        }
    }
    // How often a pass parked the render thread.
    state.counters["suspends"] =
        benchmark::Counter(static_cast<double>(suspends), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(disk.mFileBytes * kFiles * state.iterations()));
}

void RunLoaderPasses(benchmark::State& state, bool asDependencies) {
    DiskWorld disk;
    if (!disk.IsReady()) {
        state.SkipWithError("the folder location did not open");
        return;
    }
    GameWorld game(disk, asDependencies);
    const char* const failed = "a texture did not load or did not stream in within a minute of frames";
    if (!game.IsReady() || game.LoadAndStream(nullptr) < 0) {
        state.SkipWithError(failed);
        return;
    }
    game.Unload();
    int64_t frames = 0;
    for (auto _ : state) {
        const int32_t taken = game.LoadAndStream(nullptr);
        state.PauseTiming();
        game.Unload();
        state.ResumeTiming();
        if (taken < 0) {
            state.SkipWithError(failed);
            return;
        }
        frames += taken;
    }
    // The split of the main thread's time, from passes of their own after the timed ones.
    constexpr int32_t kSplitPasses = 5;
    MainThreadShares shares;
    for (int32_t i = 0; i < kSplitPasses; ++i) {
        if (game.LoadAndStream(&shares) < 0) {
            state.SkipWithError(failed);
            return;
        }
        game.Unload();
    }
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["requests_ms"] = shares.mRequests * 1e3 / kSplitPasses;
    state.counters["frames_ms"] = shares.mFrames * 1e3 / kSplitPasses;
    state.counters["update_ms"] = shares.mUpdate * 1e3 / kSplitPasses;
    state.counters["waits_ms"] = shares.mWaits * 1e3 / kSplitPasses;
    state.SetBytesProcessed(static_cast<int64_t>(disk.mFileBytes * kFiles * state.iterations()));
}

void IdleFrames(benchmark::State& state) {
    DiskWorld disk;
    if (!disk.IsReady()) {
        state.SkipWithError("the folder location did not open");
        return;
    }
    GameWorld game(disk, false);
    game.RunFrames(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        game.RunFrames(static_cast<int32_t>(state.range(0)));
    }
    state.counters["frames"] = static_cast<double>(state.range(0));
}

void MainThread(benchmark::State& state) {
    RunLoaderPasses(state, false);
}

void MainThreadAsDependencies(benchmark::State& state) {
    RunLoaderPasses(state, true);
}

BENCHMARK(EngineSynchronousRead)
    ->Name("TextureDiskStreaming/EngineSynchronousRead")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSynchronousRead)
    ->Name("TextureDiskStreaming/PlainSynchronousRead")
    ->Unit(benchmark::kMillisecond);
// A loader pass takes a few paced frames of real time for a millisecond or two of the main
// thread's: a fixed count keeps a run short.
BENCHMARK(MainThread)->Name("TextureDiskStreaming/MainThread")->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(MainThreadAsDependencies)
    ->Name("TextureDiskStreaming/MainThreadAsDependencies")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IdleFrames)
    ->Name("TextureDiskStreaming/IdleFrames")
    ->Arg(10)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace texture_disk_bench
