// Reading a 64 MB chunked container (64 KB chunks) of game-like data (text and mesh
// vertices, deflating about as well as real assets) beside plain loops over the same chunks
// in the same run:
//
//   ContainerRead/<subject>/64         whole-chunk reads of the whole payload with the job
//                                      scheduler on 1, 2 and 8 processors ("OneWorker",
//                                      "TwoWorkers", "EightWorkers"), and 16 KB reads through
//                                      the decoded-chunk cache ("PartialReads"), beside one
//                                      thread inflating every chunk with libdeflate
//                                      ("Reference")
//   ContainerStored/<subject>/64       the same payload with every chunk stored, read whole on
//                                      1 and 8 processors, beside a memcpy of it
//   ContainerEnciphered/<subject>/64   the enciphered container read whole on 1 and 8
//                                      processors, beside one thread deciphering then
//                                      inflating every chunk
//
// Goals, as time ratios (lower is faster): OneWorker <= 1.11, TwoWorkers <= 0.56,
// EightWorkers <= 0.2; stored <= 2.0; enciphered OneWorker <= 1.11.
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/CryptoKeys.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds one synthetic 64 MB payload, wraps it in three containers (deflated, stored, enciphered),
// and times reading each one back through the container stream against a single-threaded loop over
// the same bytes. Payload and containers are made on first use and kept in function-local statics,
// so the repeated calls the benchmark library makes share them and building falls outside the
// timed loops. GetContainer supplies the bytes to both sides: the inflating references walk the
// chunk offsets in its header, while ReadContainer hands the bytes to DataStream_Container::Open.
// SchedulerScope swaps the process-wide job scheduler around a container read, so the container
// must be fetched before the scope begins.
constexpr uint32_t kMegabytes = 64;
constexpr uint32_t kPayloadBytes = kMegabytes << 20;
// The payload is exactly 1024 chunks of this size, so there is no short last chunk. The reference
// loops depend on that: they expect kChunkSize bytes out of each chunk and take a stored length
// equal to kChunkSize to mean raw bytes.
constexpr uint32_t kChunkSize = 0x10000;
// A quarter of a chunk, so a partial pass makes 4096 reads, four to each chunk.
constexpr uint32_t kPartialReadBytes = 0x4000;
// Used both for the engine's cipher key and for the cipher that BM_DecipherInflateReference keys
// itself; the two must match or that reference would inflate garbage.
const uint8_t kKey[] = {0x5A, 0x17, 0xC3, 0x88, 0x02, 0xEE, 0x41, 0x9D, 0x30, 0x6B};

// The initializer of a local static does the work, so it runs once however many benchmarks call
// this. SchedulerScope may later replace the scheduler, and further calls here leave that
// replacement alone.
void EnsureEngine() {
    static const bool made = [] {
        Thread::InitializeRegistry();
        SyncEventPool::Create();
        AsyncLoadingHeap::Create();
        CVAllocatorsInitialize();
        // A scheduler that already exists is kept.
        if (!JobScheduler::Exists()) {
            JobScheduler::Create();
        }
        // The key goes in before the global cipher is released and made again, so that the cipher
        // is set up with kKey in place.
        CryptoKeys::SetCipherKey(kKey, sizeof(kKey));
        Blowfish::ReleaseGlobal();
        Blowfish::InitGlobal();
        return true;
    }();
    (void)made;
}

// Game-like bytes: 256 KB stretches of script-like text (words drawn from a small
// vocabulary, numbers) alternating with stretches of mesh data (vertex position, normal and
// texture coordinate on a gently noisy grid, then 16-bit triangle indices).
std::vector<uint8_t> GameData() {
    // The text repeats these words constantly, which gives deflate plenty of matches to find.
    static const char* const kWords[] = {
        "local", "function", "end",    "if",   "then",   "return", "entity", "position",
        "door",  "state",    "closed", "open", "player", "camera", "dialog", "anim",
        "sound", "volume",   "=",      "(",    ")",      "{",      "}",      ",",
        "chore", "agent",    "scene",  "walk", "box",    "true",   "false",  "nil",
    };
    std::vector<uint8_t> out;
    out.reserve(kPayloadBytes);
    // A fixed seed gives the same payload on each run, so results stay comparable. It must not be
    // zero: the xorshift steps below would then return zero forever.
    uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    // Four chunks long, so a chunk holds either text or mesh data and never a mix. The payload is
    // 256 stretches, text first.
    constexpr size_t kStretch = 256 << 10;
    bool text = true;
    while (out.size() < kPayloadBytes) {
        const size_t end = std::min<size_t>(out.size() + kStretch, kPayloadBytes);
        if (text) {
            while (out.size() < end) {
                // One draw decides the whole step: the word from its remainder, then higher bits
                // for whether a number follows, which number, and whether the separator is a
                // newline.
                const uint32_t r = next();
                const char* word = kWords[r % std::size(kWords)];
                out.insert(out.end(), word, word + std::strlen(word));
                if ((r >> 8) % 7 == 0) {
                    const std::string number = std::to_string((r >> 12) % 10000);
                    out.push_back(' ');
                    out.insert(out.end(), number.begin(), number.end());
                }
                out.push_back((r >> 20) % 9 == 0 ? '\n' : ' ');
            }
        } else {
            uint32_t vertex = 0;
            // A vertex is eight floats, 32 bytes. A 262144-byte stretch takes 4096 vertices
            // (131072 bytes), 4096 bytes of indices, then 3968 more vertices (126976 bytes), which
            // fills it exactly.
            while (out.size() + 32 <= end) {
                float v[8];
                const float x = static_cast<float>(vertex % 64);
                const float z = static_cast<float>(vertex / 64 % 64);
                v[0] = x * 0.25f;
                // Noise below 1/64 in the height alone; the other components are constant or
                // follow from the grid position, so they repeat from vertex to vertex.
                v[1] = static_cast<float>(next() % 1024) / 65536.0f;
                v[2] = z * 0.25f;
                v[3] = 0.0f;
                v[4] = 1.0f;
                v[5] = 0.0f;
                v[6] = x / 64.0f;
                v[7] = z / 64.0f;
                const auto* bytes = reinterpret_cast<const uint8_t*>(v);
                out.insert(out.end(), bytes, bytes + sizeof(v));
                ++vertex;
                // The 64 x 64 grid is complete after 4096 vertices, and x and z start over from
                // zero after the indices.
                if (vertex % 4096 == 0) {
                    for (uint16_t i = 0; i < 2048 && out.size() + 2 <= end; ++i) {
                        // Two triangles per group of four vertices: i = 0 to 5 gives 0, 1, 2, 1,
                        // 2, 3, and i = 6 starts the next group at 4. The largest value, at i =
                        // 2047, is 341 * 4 + 1 = 1365, well within 16 bits.
                        const uint16_t index =
                            static_cast<uint16_t>(i / 6 * 4 + (i % 6 < 3 ? i % 6 : (i % 6) - 2));
                        out.push_back(static_cast<uint8_t>(index));
                        out.push_back(static_cast<uint8_t>(index >> 8));
                    }
                }
            }
        }
        // The text loop stops only once it has reached or passed the end, so this cuts off a word
        // or number that ran over. The space fill matters only if a changed stretch size leaves a
        // mesh stretch short.
        out.resize(end, 0x20);
        text = !text;
    }
    return out;
}

// Both the source of the containers and the expected result of ReadContainer, so it must stay
// unchanged after it is built.
const std::vector<uint8_t>& Payload() {
    static const std::vector<uint8_t> payload = GameData();
    return payload;
}

Ptr<DataStream> MemoryStreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("bench-payload"), nullptr);
    DataStreamOp op;
    // DataStreamOp carries one non-const pointer for reads and writes alike, hence the cast; here
    // the bytes are the source of a write.
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

// A container of the payload as a byte vector, with its validated header.
struct Container {
    std::vector<uint8_t> mBytes;
    // Its chunk offsets count from the start of mBytes, and chunk i lies between offsets i and i +
    // 1. Only the references use it; ReadContainer works from mBytes.
    DataStreamContainerHeader mHeader;
};

// The values index the array in GetContainer, so a new kind needs a larger array there.
enum ContainerKind { kDeflated, kStored, kEnciphered };

// Each container lives on the heap behind a static pointer, so the returned reference stays valid
// while other kinds are built.
const Container& GetContainer(ContainerKind kind) {
    static std::unique_ptr<Container> made[3];
    if (!made[kind]) {
        EnsureEngine();
        made[kind] = std::make_unique<Container>();
        DataStreamContainerParams params;
        params.mpSrcStream = MemoryStreamOf(Payload());
        params.mpDstStream = CreateMemoryStream(Symbol("bench-container"), nullptr);
        params.mChunkSize = kChunkSize;
        // Compression stays on for all three kinds. The stored one differs by its compression
        // kind, and the enciphered one is deflated too, which is why its reference deciphers
        // before it inflates.
        params.mbCompress = true;
        params.mbEncrypt = kind == kEnciphered;
        params.mCompressionKind = kind == kStored ? 1 : 0;
        const uint64_t length = DataStream_Container::Create(params);
        made[kind]->mBytes.resize(length);
        DataStreamOp op;
        op.mpBuffer = made[kind]->mBytes.data();
        op.mLength = static_cast<uint32_t>(length);
        params.mpDstStream->Read(op);
        const Ptr<DataStream> source =
            CreateBufferStream(Symbol("bench-check"), made[kind]->mBytes.data(), length);
        DataStream_Container::ReadHeader(source, 0, made[kind]->mHeader);
    }
    return *made[kind];
}

// Runs the body with the scheduler on processors processors, then restores the default
// scheduler. The chunk cache goes first: its entries hold jobs of the old scheduler.
class SchedulerScope {
public:
    // EnsureEngine comes first so that its one-time setup cannot happen later, inside the scope.
    explicit SchedulerScope(uint32_t processors) {
        EnsureEngine();
        DataStreamContainerCache::Destroy();
        JobScheduler::Destroy();
        JobScheduler::Create(processors);
    }
    ~SchedulerScope() {
        // The body may have filled the cache with jobs of the scoped scheduler, so the cache is
        // dropped before that scheduler here too. Streams opened in the scope should be gone by
        // now; ReadContainer declares its own after the scope object, so they are destroyed
        // earlier.
        DataStreamContainerCache::Destroy();
        JobScheduler::Destroy();
        JobScheduler::Create();
    }
};

// --- Plain references on one thread ---

void BM_InflateReference(benchmark::State& state) {
    const Container& container = GetContainer(kDeflated);
    std::vector<uint8_t> out(kPayloadBytes);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    const GrowableArray<uint64_t>& offsets = container.mHeader.mChunkOffsets;
    for (auto _ : state) {
        // There is one more offset than there are chunks, the last marking the end of the data.
        // Writing the test as i + 1 < size also avoids unsigned wraparound if the list were empty.
        for (size_t i = 0; i + 1 < offsets.size(); ++i) {
            const uint8_t* in = container.mBytes.data() + offsets[i];
            const size_t stored = offsets[i + 1] - offsets[i];
            uint8_t* dst = out.data() + i * kChunkSize;
            // A chunk that takes up its full size is held raw and is only copied. For example, a
            // gap of 30000 between offsets means deflated data, and a gap of 65536 means a plain
            // copy.
            if (stored == kChunkSize) {
                std::memcpy(dst, in, kChunkSize);
            } else if (libdeflate_deflate_decompress(inflater, in, stored, dst, kChunkSize, nullptr) !=
                       LIBDEFLATE_SUCCESS) {
                state.SkipWithError("inflate failed");
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    libdeflate_free_decompressor(inflater);
    state.SetBytesProcessed(state.iterations() * int64_t{kPayloadBytes});
}

// Copies the payload itself, with no container or engine setup involved, as the floor for reading
// stored chunks.
void BM_MemcpyReference(benchmark::State& state) {
    const std::vector<uint8_t>& payload = Payload();
    std::vector<uint8_t> out(kPayloadBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), payload.data(), kPayloadBytes);
        // Makes the compiler treat the buffer as used, so that it cannot drop a copy whose result
        // nobody reads.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPayloadBytes});
}

void BM_DecipherInflateReference(benchmark::State& state) {
    const Container& container = GetContainer(kEnciphered);
    std::vector<uint8_t> out(kPayloadBytes);
    std::vector<uint8_t> scratch(kChunkSize);
    Blowfish cipher;
    cipher.SetKey(kKey, sizeof(kKey));
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    const GrowableArray<uint64_t>& offsets = container.mHeader.mChunkOffsets;
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < offsets.size(); ++i) {
            const size_t stored = offsets[i + 1] - offsets[i];
            uint8_t* dst = out.data() + i * kChunkSize;
            // Deciphering works in place. A raw chunk can therefore be deciphered right where it
            // belongs, while a deflated one needs the scratch buffer because inflating cannot read
            // from its own output.
            uint8_t* work = stored == kChunkSize ? dst : scratch.data();
            std::memcpy(work, container.mBytes.data() + offsets[i], stored);
            // Blowfish works on 8-byte blocks, so the length is rounded down and a tail of up to 7
            // bytes is used as it was copied: of 30005 stored bytes, 30000 are deciphered and 5
            // are left alone.
            cipher.DecryptBuffer(work, static_cast<uint32_t>(stored & ~size_t{7}));
            if (stored != kChunkSize && libdeflate_deflate_decompress(inflater, work, stored, dst, kChunkSize,
                                                                      nullptr) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("inflate failed");
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    libdeflate_free_decompressor(inflater);
    state.SetBytesProcessed(state.iterations() * int64_t{kPayloadBytes});
}

// --- The container stream ---

// Reads the whole payload of the container over an in-memory source, kPartialReadBytes at a
// time when partial is set, else in one read of whole chunks.
void ReadContainer(benchmark::State& state, ContainerKind kind, uint32_t processors, bool partial) {
    // Fetched before the scheduler is swapped, so a first call builds the container on the default
    // scheduler. The cast is there because the buffer stream is given a mutable pointer.
    Container& container = const_cast<Container&>(GetContainer(kind));
    SchedulerScope scheduler(processors);
    const Ptr<DataStream> source =
        CreateBufferStream(Symbol("bench-source"), container.mBytes.data(), container.mBytes.size());
    std::vector<uint8_t> out(kPayloadBytes);
    for (auto _ : state) {
        // A new stream per pass, so partial reads decode every chunk once more.
        const Ptr<DataStream> stream = DataStream_Container::Open(source);
        // Both steps divide the payload evenly, so no read crosses its end and a count other than
        // step is a real failure.
        const uint32_t step = partial ? kPartialReadBytes : kPayloadBytes;
        for (uint64_t at = 0; at < kPayloadBytes; at += step) {
            DataStreamOp op;
            op.mpBuffer = out.data() + at;
            op.mLength = step;
            op.mOffset = at;
            if (!stream || !stream->Read(op) || op.mDoneCount != step) {
                state.SkipWithError("container read failed");
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Checked after the timed loop, so the comparison costs nothing in the result. It covers the
    // bytes left by the last pass.
    if (std::memcmp(out.data(), Payload().data(), kPayloadBytes) != 0) {
        state.SkipWithError("the container gave other bytes");
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPayloadBytes});
}

void BM_ReadOneWorker(benchmark::State& state) {
    ReadContainer(state, kDeflated, 1, false);
}
void BM_ReadTwoWorkers(benchmark::State& state) {
    ReadContainer(state, kDeflated, 2, false);
}
void BM_ReadEightWorkers(benchmark::State& state) {
    ReadContainer(state, kDeflated, 8, false);
}
// Runs on 8 processors like EightWorkers, so the two differ only in the size of the reads.
void BM_ReadPartial(benchmark::State& state) {
    ReadContainer(state, kDeflated, 8, true);
}
void BM_StoredOneWorker(benchmark::State& state) {
    ReadContainer(state, kStored, 1, false);
}
void BM_StoredEightWorkers(benchmark::State& state) {
    ReadContainer(state, kStored, 8, false);
}
void BM_EncipheredOneWorker(benchmark::State& state) {
    ReadContainer(state, kEnciphered, 1, false);
}
void BM_EncipheredEightWorkers(benchmark::State& state) {
    ReadContainer(state, kEnciphered, 8, false);
}

} // namespace

// The argument only puts the size into the name; no benchmark body reads it. Real time is needed
// because the container reads do work on other threads, which the calling thread's CPU time would
// miss, and the references use it too so that the ratios compare like with like.
BENCHMARK(BM_InflateReference)
    ->Name("ContainerRead/Reference")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadOneWorker)
    ->Name("ContainerRead/OneWorker")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadTwoWorkers)
    ->Name("ContainerRead/TwoWorkers")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadEightWorkers)
    ->Name("ContainerRead/EightWorkers")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadPartial)
    ->Name("ContainerRead/PartialReads")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyReference)
    ->Name("ContainerStored/Reference")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StoredOneWorker)
    ->Name("ContainerStored/OneWorker")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_StoredEightWorkers)
    ->Name("ContainerStored/EightWorkers")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecipherInflateReference)
    ->Name("ContainerEnciphered/Reference")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EncipheredOneWorker)
    ->Name("ContainerEnciphered/OneWorker")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EncipheredEightWorkers)
    ->Name("ContainerEnciphered/EightWorkers")
    ->Arg(kMegabytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
