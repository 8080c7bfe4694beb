// The timed runs the asynchronous-loader benchmarks share, over the handles of a world that
// the benchmark builds (memory location or archive on disk):
//   RunReference         every record loaded one after another through HandleObjectInfo::Load
//   RunLoader            every record requested from the loader, all due now, then
//                        AsyncLoadManager::Update until every one is attached (wall time)
//   RunLoaderMainThread  the same load, timing only the main thread's own work: the LoadAsync
//                        calls and the Update calls that finished something (manual time)
// Each iteration first unloads every record (untimed); a record left unloaded at the end
// marks the run as failed. Items processed: the records, state.range(0) per iteration.
//
// Threads: main thread; the loader reads on job threads.
#pragma once

#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

// The serialized form of object, as the engine writes a resource (sections stored).
inline std::vector<uint8_t> SerializedResourceBytes(void* object, MetaClassDescription* type) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("async bench bytes"), nullptr);
    MetaStream meta;
    const bool compress = false;
    meta.Attach(stream, MetaStream::eMetaStream_Write, &compress);
    Meta::SerializeObject(&meta, object, type);
    meta.Close();
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Read(op);
    return bytes;
}

inline void UnloadAll(std::vector<HandleBase>& handles) {
    for (HandleBase& handle : handles) {
        handle.GetHandleObjectInfo()->UnloadObject();
    }
}

inline bool AllLoaded(const std::vector<HandleBase>& handles) {
    for (const HandleBase& handle : handles) {
        if (handle.GetHandleObjectInfo()->GetObjectPointer() == nullptr) {
            return false;
        }
    }
    return true;
}

// The end of every run: the check that everything loaded and the item count.
inline void FinishLoadRun(benchmark::State& state, const std::vector<HandleBase>& handles) {
    if (!AllLoaded(handles)) {
        state.SkipWithError("a resource did not load");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One pass of each side: every record loaded one after another, or requested from the
// loader (all due now) with Update called until every one is attached.
inline void LoadOneByOne(std::vector<HandleBase>& handles) {
    for (HandleBase& handle : handles) {
        handle.GetHandleObjectInfo()->Load(BlowfishPtr());
    }
}

inline void LoadThroughLoader(std::vector<HandleBase>& handles) {
    AsyncLoadRequest request; // due now: everything is finished as soon as it is read
    for (HandleBase& handle : handles) {
        AsyncLoadManager::LoadAsync(handle, request);
    }
    // The main thread finishes what has completed while the jobs read the rest.
    while (AsyncLoadManager::GetPendingCount() != 0 || AsyncLoadManager::GetCompletedCount() != 0) {
        AsyncLoadManager::Update();
    }
}

inline void RunReference(benchmark::State& state, std::vector<HandleBase>& handles) {
    for (auto _ : state) {
        state.PauseTiming();
        UnloadAll(handles);
        state.ResumeTiming();
        LoadOneByOne(handles);
    }
    FinishLoadRun(state, handles);
}

inline void RunLoader(benchmark::State& state, std::vector<HandleBase>& handles) {
    for (auto _ : state) {
        state.PauseTiming();
        UnloadAll(handles);
        state.ResumeTiming();
        LoadThroughLoader(handles);
    }
    FinishLoadRun(state, handles);
}

inline void RunLoaderMainThread(benchmark::State& state, std::vector<HandleBase>& handles) {
    AsyncLoadRequest request;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        UnloadAll(handles);
        Clock::duration spent{};
        Clock::time_point start = Clock::now();
        for (HandleBase& handle : handles) {
            AsyncLoadManager::LoadAsync(handle, request);
        }
        spent += Clock::now() - start;
        while (AsyncLoadManager::GetPendingCount() != 0 || AsyncLoadManager::GetCompletedCount() != 0) {
            if (AsyncLoadManager::GetCompletedCount() == 0) {
                std::this_thread::yield();
                continue;
            }
            start = Clock::now();
            AsyncLoadManager::Update();
            spent += Clock::now() - start;
        }
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    FinishLoadRun(state, handles);
}

} // namespace bench
