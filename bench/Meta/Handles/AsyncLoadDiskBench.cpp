// The asynchronous loader on the case it exists for, beside loading one by one in the same run:
// 1,000 resources of 16 to 256 KB (game-like bytes, sizes spread evenly on a log scale), the
// members of one archive whose file is a deflated container of 64 KB chunks in a directory
// location on disk. The archive is written once per run into a temporary folder; after the
// first pass its file is in the system's file cache, so the reads measure the engine's work
// (opening members, inflating chunks, deserializing) rather than the disk.
//
//   AsyncLoadDisk/Reference/1000         every resource loaded one after another on the main
//                                        thread through HandleObjectInfo::Load
//   AsyncLoadDisk/Loader/1000            the same resources requested from the asynchronous
//                                        loader, all due now, then AsyncLoadManager::Update
//                                        until every one is attached (wall time)
//   AsyncLoadDisk/LoaderMainThread/1000  the same load, timing only the main thread's own
//                                        work: the LoadAsync calls and the Update calls that
//                                        finished something (what frames pay)
//
// The job scheduler runs with 8 thread groups (each group runs one read at a time), unless
// another benchmark of the run made it first; the label names the count. Each iteration first
// unloads every record (untimed). Goals: Loader at most 0.5x the reference, LoaderMainThread
// at most 0.2x.
//
// Every benchmark makes its own world (and with it its own scheduler), then loads everything
// once, untimed, the way it is about to be timed, before its timed iterations. A first pass on
// fresh threads pays for the memory those threads touch for the first time: the resources'
// buffers come from the system heap of the thread that deserializes them, and page faults on
// fresh pages cost far more than the load itself (measured: 0.45 to 0.55 s of faults on the
// loader's job threads against 6 ms on the main thread, whose heap the previous pass warmed).
// A loader pass takes about 0.3 s, so a run of one timed iteration would measure only that
// cold pass against a reference averaged over warm ones; the warm-up makes both sides the
// steady state of a game that keeps loading.
#include "BenchSupport.h"
#include "Meta/Handles/AsyncLoadBenchRuns.h"
#include "Resources/BenchArchive.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "ResourceDirectory.h"
#include "Resources/Locations/ResourceConcreteLocation_Directory.h"
#include "Resources/Locations/ResourceLocation_CVArchive.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A resource whose content is its bytes, read and written through the MetaStream.
struct DiskBenchResource {
    std::vector<uint8_t> mBytes;

    static constexpr uint32_t kMaxBytes = 1u << 20;

    static int32_t Serialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        auto* self = static_cast<DiskBenchResource*>(object);
        auto* stream = static_cast<MetaStream*>(userData);
        uint32_t length = static_cast<uint32_t>(self->mBytes.size());
        if (stream->SerializeUInt32(&length) != 4 || length > kMaxBytes) {
            return MetaOpResult_Error;
        }
        if (stream->GetMode() == MetaStream::eMetaStream_Read) {
            self->mBytes.resize(length);
        }
        if (length != 0 && stream->SerializeBytes(self->mBytes.data(), length) != length) {
            return MetaOpResult_Error;
        }
        return MetaOpResult_Succeed;
    }

    static void DescribeMeta(MetaClassBuilder<DiskBenchResource>& meta) {
        meta.Extension("diskbenchres")
            .DefaultObjectFunctions()
            .Operation<MetaOperation_Serialize, &DiskBenchResource::Serialize>()
            .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
            .Operation<MetaOperation_AddToCache, &Meta::DefaultAddToCache>()
            .Operation<MetaOperation_RemoveFromCache, &Meta::DefaultRemoveFromCache>()
            .Operation<MetaOperation_Destroy, &Meta::DefaultDestroy>();
    }
};

} // namespace

ENGINE_TYPE_NAME_AS(DiskBenchResource, "DiskBenchResource");

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kGroups = 8;
constexpr uint32_t kMinBytes = 16 << 10;
constexpr uint32_t kMaxBytes = 256 << 10;

uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Script-like text with numbers: deflates to about a third, as real text assets do.
std::vector<uint8_t> GameBytes(uint32_t size, uint32_t& state) {
    static const char* const kWords[] = {
        "local", "function", "end",    "if",   "then",   "return", "entity", "position",
        "door",  "state",    "closed", "open", "player", "camera", "dialog", "anim",
        "sound", "volume",   "=",      "(",    ")",      "{",      "}",      ",",
    };
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    while (out.size() < size) {
        const uint32_t r = NextRandom(state);
        const char* word = kWords[r % (sizeof(kWords) / sizeof(kWords[0]))];
        out.insert(out.end(), word, word + std::strlen(word));
        if ((r >> 8) % 5 == 0) {
            const std::string number = std::to_string((r >> 12) % 100000);
            out.push_back(' ');
            out.insert(out.end(), number.begin(), number.end());
        }
        out.push_back((r >> 20) % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

using bench::ArchiveMember;
using bench::ArchivePayload;

// The archive file: the payload in a deflated container of 64 KB chunks.
std::vector<uint8_t> DeflatedContainer(const std::vector<uint8_t>& payload) {
    DataStreamContainerParams params;
    params.mpSrcStream = CreateMemoryStream(Symbol("disk bench payload"), nullptr);
    DataStreamOp write;
    write.mpBuffer = const_cast<uint8_t*>(payload.data());
    write.mLength = static_cast<uint32_t>(payload.size());
    params.mpSrcStream->Write(write);
    params.mpDstStream = CreateMemoryStream(Symbol("disk bench container"), nullptr);
    params.mChunkSize = 0x10000;
    params.mbCompress = true;
    const uint64_t length = DataStream_Container::Create(params);
    std::vector<uint8_t> bytes(length);
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mLength = static_cast<uint32_t>(length);
    params.mpDstStream->Read(read);
    return bytes;
}

// Engine, scheduler, the folder with the archive, the locations, the cache, the loader and
// count records, torn down in the engine's order.
class DiskBenchWorld {
public:
    explicit DiskBenchWorld(int64_t count) {
        bench::EnsureSecondThread();
        Thread::InitializeRegistry();
        mMadeEvents = SyncEventPool::Create();
        // The loading heap and the allocators stay for the rest of the run, as other
        // benchmarks leave them.
        AsyncLoadingHeap::Create();
        CVAllocatorsInitialize();
        if (!JobScheduler::Exists()) {
            mMadeScheduler = JobScheduler::Create(kGroups);
        }
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        mFolder = fs::temp_directory_path() / ("engine_asyncload_disk_" + std::to_string(stamp));
        fs::remove_all(mFolder);
        fs::create_directories(mFolder);

        std::vector<ArchiveMember> members;
        uint32_t state = 0x2545F491u;
        const double span = std::log(static_cast<double>(kMaxBytes) / kMinBytes);
        for (int64_t i = 0; i < count; ++i) {
            const double fraction = static_cast<double>(NextRandom(state) % 10000) / 10000.0;
            const auto size = static_cast<uint32_t>(kMinBytes * std::exp(span * fraction));
            DiskBenchResource object;
            object.mBytes = GameBytes(size, state);
            char name[48];
            std::snprintf(name, sizeof(name), "disk_%lld.diskbenchres", static_cast<long long>(i));
            members.push_back({name, bench::SerializedResourceBytes(
                                         &object, GetMetaClassDescription<DiskBenchResource>())});
            mNames.emplace_back(name);
        }
        const std::vector<uint8_t> file = DeflatedContainer(ArchivePayload(std::move(members)));
        {
            std::ofstream out(mFolder / "data.arc", std::ios::binary);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        mFileBytes = file.size();

        mpFolderLocation = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<AsyncLoadDisk>/"), String(mFolder.string().c_str()), false);
        if (mpFolderLocation) {
            const Ptr<DataStream> archiveFile =
                mpFolderLocation->OpenResource(Symbol("data.arc"), ResourceConcreteLocation::kOpenRead, 0);
            mpArchiveLocation = ResourceLocation_CVArchive::Create(
                Symbol("<AsyncLoadDiskPack>/"), archiveFile, ResourceLocation_CVArchive::kCacheNone,
                mpFolderLocation->GetAddress());
        }
        HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        AsyncLoadManager::Initialize();
        if (mpArchiveLocation) {
            for (const Symbol& name : mNames) {
                mHandles.push_back(
                    HandleObjectCache::FindOrCreateInfo(mpArchiveLocation->GetAddress().MakeChild(name),
                                                        GetMetaClassDescription<DiskBenchResource>()));
            }
        }
    }
    ~DiskBenchWorld() {
        AsyncLoadManager::Shutdown();
        mHandles.clear();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
        // Locations are not deleted by their counts: the code that made them destroys them.
        ResourceConcreteLocation* archive = mpArchiveLocation.Get();
        ResourceConcreteLocation* folder = mpFolderLocation.Get();
        mpArchiveLocation = nullptr;
        mpFolderLocation = nullptr;
        delete archive;
        delete folder;
        ResourceDirectory::ReleaseAll();
        fs::remove_all(mFolder);
        if (mMadeScheduler) {
            // The chunk cache first: its entries hold jobs of this scheduler.
            DataStreamContainerCache::Destroy();
            JobScheduler::Destroy();
        }
        if (mMadeEvents) {
            SyncEventPool::Destroy();
        }
    }
    DiskBenchWorld(const DiskBenchWorld&) = delete;
    DiskBenchWorld& operator=(const DiskBenchWorld&) = delete;

    bool IsReady() const { return !mHandles.empty(); }
    std::vector<HandleBase>& Handles() { return mHandles; }
    std::string Label() const {
        return std::to_string(JobScheduler::GetGroupCount()) + " groups, archive " +
               std::to_string(mFileBytes >> 20) + " MB";
    }

private:
    bool mMadeEvents = false;
    bool mMadeScheduler = false;
    fs::path mFolder;
    uint64_t mFileBytes = 0;
    std::vector<Symbol> mNames;
    Ptr<ResourceConcreteLocation> mpFolderLocation;
    Ptr<ResourceConcreteLocation> mpArchiveLocation;
    std::unique_ptr<HandleObjectCache> mpCache;
    std::vector<HandleBase> mHandles;
};

// One untimed pass of what the benchmark times: every record loaded one by one (reference),
// or through the loader, then unloaded.
void WarmUp(std::vector<HandleBase>& handles, bool throughLoader) {
    bench::UnloadAll(handles);
    if (throughLoader) {
        bench::LoadThroughLoader(handles);
    } else {
        bench::LoadOneByOne(handles);
    }
    bench::UnloadAll(handles);
}

void BM_DiskReference(benchmark::State& state) {
    DiskBenchWorld world(state.range(0));
    if (!world.IsReady()) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    WarmUp(world.Handles(), false);
    bench::RunReference(state, world.Handles());
    state.SetLabel(world.Label());
}

void BM_DiskLoader(benchmark::State& state) {
    DiskBenchWorld world(state.range(0));
    if (!world.IsReady()) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    WarmUp(world.Handles(), true);
    bench::RunLoader(state, world.Handles());
    state.SetLabel(world.Label());
}

void BM_DiskLoaderMainThread(benchmark::State& state) {
    DiskBenchWorld world(state.range(0));
    if (!world.IsReady()) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    WarmUp(world.Handles(), true);
    bench::RunLoaderMainThread(state, world.Handles());
    state.SetLabel(world.Label());
}

} // namespace

BENCHMARK(BM_DiskReference)->Name("AsyncLoadDisk/Reference")->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskLoader)->Name("AsyncLoadDisk/Loader")->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiskLoaderMainThread)
    ->Name("AsyncLoadDisk/LoaderMainThread")
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
