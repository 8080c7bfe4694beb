// MetaStream throughput beside plain references in the same run:
//
//   MetaStreamWrite/<subject>/1000000        one million uint32 written through the typed
//                                            operation and the file closed in memory, beside
//                                            a memcpy of the same 4 MB ("Reference")
//   MetaStreamRead/<subject>/1000000         the same file attached and read back value by
//                                            value, beside a memcpy of the same bytes
//   MetaStreamTypedRead/<subject>/1000000    the typed read loop alone beside a plain reader
//                                            with a 512-byte buffer over the same bytes
//   MetaStreamCompressedClose/<subject>/...  closing a write stream whose 8 MB section is
//                                            compressed: eight job-scheduler processors beside
//                                            one ("Reference")
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Measures MetaStream in pairs, each engine path beside a plain loop over the same data, so the
// results are read as ratios within one run. Values supplies identical input to both sides, and
// WriteValues turns it into the finished in-memory file that the read benchmarks attach to.
// Benchmarks that touch MetaStream call EnsureThreads before anything else, while the plain ones
// need no engine services. CompressedClose stands apart: it replaces the global job scheduler for
// its run and puts a default one back for whatever runs next.
constexpr int64_t kValueCount = 1000000;
constexpr size_t kCompressedBytes = 8 << 20;

// The function-local static runs the set-up once per process, however many benchmarks call this.
// It therefore won't bring back a scheduler that is destroyed later; code that destroys it must
// create the next one itself.
void EnsureThreads() {
    static const bool made = [] {
        Thread::InitializeRegistry();
        SyncEventPool::Create();
        AsyncLoadingHeap::Create();
        if (!JobScheduler::Exists()) {
            JobScheduler::Create();
        }
        return true;
    }();
    (void)made;
}

// kValueCount pseudo-random values.
std::vector<uint32_t> Values(int64_t) {
    // The size comes from kValueCount and the argument is ignored, while callers loop up to
    // state.range(0). The registered Arg must therefore stay equal to kValueCount, or the loops
    // and the byte counts no longer match the data.
    std::vector<uint32_t> values(kValueCount);
    uint32_t state = 12345;
    for (uint32_t& value : values) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run; the
        // first value is 3554416254.
        state = state * 1103515245u + 12345u;
        value = state;
    }
    return values;
}

// A finished file holding count uint32 values in section 1.
Ptr<DataStream> WriteValues(const std::vector<uint32_t>& values) {
    MetaStream meta;
    meta.BeginWrite(nullptr, nullptr);
    // Iterates by value because SerializeUInt32 takes a pointer to non-const, and the same call
    // stores into its argument when the stream is reading.
    for (uint32_t value : values) {
        meta.SerializeUInt32(&value);
    }
    Ptr<DataStream> file;
    meta.CloseToDataStream(file);
    return file;
}

void BM_WriteReference(benchmark::State& state) {
    const std::vector<uint32_t> values = Values(state.range(0));
    std::vector<uint32_t> copy(values.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), values.data(), values.size() * sizeof(uint32_t));
        // Exposing the pointer and then clobbering memory makes the copy observable, so the
        // compiler can't drop the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}

void BM_WriteMetaStream(benchmark::State& state) {
    EnsureThreads();
    const std::vector<uint32_t> values = Values(state.range(0));
    for (auto _ : state) {
        // Building the stream, writing every value, closing it and releasing the previous result
        // all fall inside the timed loop.
        Ptr<DataStream> file = WriteValues(values);
        benchmark::DoNotOptimize(file.Get());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}

void BM_ReadMetaStream(benchmark::State& state) {
    EnsureThreads();
    const std::vector<uint32_t> values = Values(state.range(0));
    // Written once before timing; each iteration then attaches a new MetaStream to this same file,
    // and that attach is part of the measured time.
    Ptr<DataStream> file = WriteValues(values);
    for (auto _ : state) {
        MetaStream meta;
        meta.Attach(file, MetaStream::eMetaStream_Read, nullptr);
        uint32_t sum = 0;
        for (int64_t i = 0; i < state.range(0); ++i) {
            uint32_t value = 0;
            meta.SerializeUInt32(&value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}

// The plain buffered reader: 512 bytes copied from the source at a time, then one value at a
// time out of the buffer.
class PlainReader {
public:
    // Keeps only the pointer, so the bytes must outlive the reader.
    PlainReader(const uint8_t* data, uint64_t size) : mpData(data), mSize(size) {}

    bool ReadUInt32(uint32_t& value) {
        // mIndex never passes mFill, so the unsigned difference can't wrap. With 512 a multiple of
        // 4, a full buffer gives exactly 128 values before the next refill.
        if (mFill - mIndex < 4) {
            if (!Refill()) {
                return false;
            }
        }
        std::memcpy(&value, mBuffer + mIndex, 4);
        mIndex += 4;
        return true;
    }

private:
    // Kept out of line so that the per-value path stays a compare, a copy and an add.
    __attribute__((noinline)) bool Refill() {
        const uint64_t left = mSize - mPosition;
        // The last block may be short: 4,000,000 bytes make 7812 full refills and one of 256
        // bytes.
        const uint32_t take = static_cast<uint32_t>(left < sizeof(mBuffer) ? left : sizeof(mBuffer));
        // Fewer than 4 bytes can't hold a value, so this counts as the end and leaves the reader's
        // state unchanged.
        if (take < 4) {
            return false;
        }
        std::memcpy(mBuffer, mpData + mPosition, take);
        mPosition += take;
        mIndex = 0;
        mFill = take;
        return true;
    }

    const uint8_t* mpData;
    uint64_t mSize;
    uint64_t mPosition = 0;
    uint32_t mIndex = 0;
    uint32_t mFill = 0;
    uint8_t mBuffer[512];
};

void BM_ReadReference(benchmark::State& state) {
    const std::vector<uint32_t> values = Values(state.range(0));
    std::vector<uint32_t> copy(values.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), values.data(), values.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}

void BM_TypedReadReference(benchmark::State& state) {
    const std::vector<uint32_t> values = Values(state.range(0));
    for (auto _ : state) {
        PlainReader reader(reinterpret_cast<const uint8_t*>(values.data()), values.size() * 4);
        uint32_t sum = 0;
        for (int64_t i = 0; i < state.range(0); ++i) {
            uint32_t value = 0;
            reader.ReadUInt32(value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TypedReadMetaStream(benchmark::State& state) {
    EnsureThreads();
    const std::vector<uint32_t> values = Values(state.range(0));
    Ptr<DataStream> file = WriteValues(values);
    MetaStream meta;
    for (auto _ : state) {
        // Attach and Close are kept off the clock, leaving just the value loop to compare with
        // PlainReader.
        state.PauseTiming();
        meta.Attach(file, MetaStream::eMetaStream_Read, nullptr);
        state.ResumeTiming();
        uint32_t sum = 0;
        for (int64_t i = 0; i < state.range(0); ++i) {
            uint32_t value = 0;
            meta.SerializeUInt32(&value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        meta.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Closing a compressed write with the scheduler built for processors processors. The
// scheduler is rebuilt for the run and left with the default count afterwards.
void CompressedClose(benchmark::State& state, uint32_t processors) {
    // Must come before Destroy: it guarantees that a scheduler exists, and uses up the one-time
    // set-up before the scheduler is replaced.
    EnsureThreads();
    JobScheduler::Destroy();
    JobScheduler::Create(processors);
    std::vector<uint8_t> bytes(kCompressedBytes);
    uint32_t random = 7;
    for (size_t i = 0; i < bytes.size(); ++i) {
        random = random * 1103515245u + 12345u;
        // Every third byte is random and the rest hold i >> 9, constant over 512 positions, so the
        // data compresses only in part. For example, byte 999 is random and byte 1000 is 1.
        bytes[i] = (i % 3 == 0) ? static_cast<uint8_t>(random >> 24) : static_cast<uint8_t>(i >> 9);
    }
    const bool compress = true;
    for (auto _ : state) {
        state.PauseTiming();
        Ptr<DataStream> target = CreateMemoryStream(Symbol("compressed close"), 0x100000, nullptr);
        MetaStream meta;
        // The flag is passed by address; the other Attach calls here pass null in its place.
        meta.Attach(target, MetaStream::eMetaStream_Write, &compress);
        meta.SerializeBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(meta.Close());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    // EnsureThreads won't run its set-up again, so the default scheduler has to be restored here
    // for later benchmarks.
    JobScheduler::Destroy();
    JobScheduler::Create();
}

void BM_CompressedCloseReference(benchmark::State& state) {
    CompressedClose(state, 1);
}

void BM_CompressedCloseEightWorkers(benchmark::State& state) {
    CompressedClose(state, 8);
}

} // namespace

BENCHMARK(BM_WriteReference)->Name("MetaStreamWrite/Reference")->Arg(kValueCount);
BENCHMARK(BM_WriteMetaStream)->Name("MetaStreamWrite/MetaStream")->Arg(kValueCount);
BENCHMARK(BM_ReadReference)->Name("MetaStreamRead/Reference")->Arg(kValueCount);
BENCHMARK(BM_ReadMetaStream)->Name("MetaStreamRead/MetaStream")->Arg(kValueCount);
BENCHMARK(BM_TypedReadReference)->Name("MetaStreamTypedRead/Reference")->Arg(kValueCount);
BENCHMARK(BM_TypedReadMetaStream)->Name("MetaStreamTypedRead/MetaStream")->Arg(kValueCount);
// Wall-clock time is needed because compression may run on scheduler threads, whose work the main
// thread's CPU time would miss. The Arg feeds only the byte count; the buffer is sized from
// kCompressedBytes directly.
BENCHMARK(BM_CompressedCloseReference)
    ->Name("MetaStreamCompressedClose/Reference")
    ->Arg(kCompressedBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CompressedCloseEightWorkers)
    ->Name("MetaStreamCompressedClose/EightWorkers")
    ->Arg(kCompressedBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
