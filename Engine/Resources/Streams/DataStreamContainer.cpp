#include "Resources/Streams/DataStreamContainer.h"

#include "Core/Crypto/Blowfish.h"
#include "Core/Job/JobScheduler.h"
#include "Core/LittleEndian.h"
#include "Core/Memory/AsanPoison.h"
#include "Core/Memory/CVAllocator.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Resources/Streams/DataStreamContainerCache.h"
#include "Resources/Streams/DataStreamJobs.h"
#include "Resources/Streams/DiskCache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Chunks in flight at once while a container is written.
constexpr uint32_t kMaxChunksInFlight = 128;
// Stored bytes fetched by one read of deflated whole chunks; longer runs are split into
// groups, so that the decoders start once the first group has arrived and a group's read
// buffer fits a block of the read pool.
constexpr uint64_t kGroupReadBytes = 0x100000;
// Groups a synchronous read keeps in flight: the next group is issued once the oldest one is
// decoded, so that its buffer is back in the pool. Each group holds enough chunks to keep
// every worker busy; eight keep eight workers fed while the oldest group finishes.
constexpr uint32_t kGroupsInFlight = 8;
// Free blocks the read pool keeps: the groups of two synchronous reads at once.
constexpr uint32_t kReadPoolBlocks = 2 * kGroupsInFlight;
// The read pool's small blocks: room for the stored bytes of one 64 KB chunk (a partial-chunk
// read through the chunk cache) or of a short group. Many readers at once each hold one while
// their chunks decode (a loader reading a hundred resources on job threads), so the pool
// keeps more of them; their memory together stays below that of the large blocks.
constexpr uint64_t kSmallReadBytes = 0x20000;
constexpr uint32_t kSmallReadPoolBlocks = 64;
// Query word for kind and location only.
constexpr uint32_t kQueryKindAndLocation = 6;
constexpr uint32_t kChunkedHeaderLength = 20;
constexpr uint32_t kUncompressedHeaderLength = 12;

// The chunk table is read in pieces of this many bytes (a multiple of 8); room for this many
// offsets is made before the first piece, the rest as they arrive.
constexpr uint32_t kTablePieceBytes = 4096;
constexpr uint64_t kTableFirstStep = 8192;

// The longest stored form a chunk of C bytes may have: deflate with fixed codes expands
// literals by at most 1/8, plus block headers. Anything longer is not a chunk of this
// container.
uint64_t MaxStoredLength(uint32_t chunkSize) {
    return uint64_t{chunkSize} + (chunkSize >> 3) + 64;
}

void StoreU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void StoreU64(uint8_t* p, uint64_t value) {
    StoreU32(p, static_cast<uint32_t>(value));
    StoreU32(p + 4, static_cast<uint32_t>(value >> 32));
}

// A synchronous read that succeeds only when all length bytes arrive.
bool ReadExact(DataStream& stream, uint64_t offset, void* buffer, uint32_t length) {
    DataStreamOp op;
    op.mpBuffer = static_cast<uint8_t*>(buffer);
    op.mLength = length;
    op.mOffset = offset;
    return stream.Read(op) && op.mDoneCount == length;
}

bool WriteExact(DataStream& stream, uint64_t offset, const void* buffer, uint32_t length, void* waitContext) {
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer));
    op.mLength = length;
    op.mOffset = offset;
    op.mpWaitContext = waitContext;
    return stream.Write(op) && op.mDoneCount == length;
}

// Buffers of the container's own making (chunk buffers of the writer, AsyncRead buffers)
// come from the default allocator; before the allocators are installed
// (tools, tests) from a heap allocator of this file.
CVAllocator* ContainerAllocator() {
    if (CVAllocator* allocator = GetDefaultAllocator()) {
        return allocator;
    }
    static CVAllocator_Default fallback;
    return &fallback;
}

// The buffers of chunk reads: blocks that go back to a free list instead of the heap, so that
// reading does not fault fresh pages in (nor map and unmap them) for every read. Two sizes:
// small blocks of kSmallReadBytes for reads up to that length, large blocks of
// kGroupReadBytes for longer groups; requests longer than a large block go to the heap.
// Every block starts with a header that says which of the three it is. The read jobs free
// their buffers on whatever thread releases them, so the free lists are locked. Free blocks
// are poisoned under ASan.
class GroupReadPool final : public CVAllocator {
public:
    GroupReadPool() = default;
    GroupReadPool(const GroupReadPool&) = delete;
    GroupReadPool& operator=(const GroupReadPool&) = delete;

    // Lives in static storage and is never destroyed, so that a read job released during
    // process exit can still give its buffer back.
    static GroupReadPool& Get() {
        alignas(GroupReadPool) static unsigned char storage[sizeof(GroupReadPool)];
        static GroupReadPool* const pool = new (storage) GroupReadPool;
        return *pool;
    }

    void* Alloc(uint64_t size, uint64_t alignment) override {
        if (alignment > kHeaderBytes || size > UINT64_MAX - kHeaderBytes) {
            return nullptr;
        }
        const uint8_t kind = size <= kSmallReadBytes ? kSmall : size <= kGroupReadBytes ? kLarge : kHeap;
        if (kind != kHeap) {
            FreeList& list = mLists[kind - 1];
            CriticalSectionScope scope(&mLock);
            if (list.mCount != 0) {
                uint8_t* const block = list.mBlocks[--list.mCount];
                ENGINE_ASAN_UNPOISON(block, BlockBytes(kind));
                return block;
            }
        }
        auto* const raw = static_cast<uint8_t*>(
            mHeap.Alloc((kind != kHeap ? BlockBytes(kind) : size) + kHeaderBytes, kHeaderBytes));
        if (raw == nullptr) {
            return nullptr;
        }
        raw[0] = kind;
        return raw + kHeaderBytes;
    }

    void Free(void* block) override {
        if (block == nullptr) {
            return;
        }
        uint8_t* const raw = static_cast<uint8_t*>(block) - kHeaderBytes;
        const uint8_t kind = raw[0];
        if (kind == kSmall || kind == kLarge) {
            FreeList& list = mLists[kind - 1];
            CriticalSectionScope scope(&mLock);
            if (list.mCount < list.mCapacity) {
                ENGINE_ASAN_POISON(block, BlockBytes(kind));
                list.mBlocks[list.mCount++] = static_cast<uint8_t*>(block);
                return;
            }
        }
        mHeap.Free(raw);
    }

private:
    static constexpr uint64_t kHeaderBytes = 64;
    // Block kinds, as the header's first byte records them.
    static constexpr uint8_t kHeap = 0;
    static constexpr uint8_t kLarge = 1;
    static constexpr uint8_t kSmall = 2;

    static uint64_t BlockBytes(uint8_t kind) { return kind == kSmall ? kSmallReadBytes : kGroupReadBytes; }

    struct FreeList {
        explicit FreeList(uint32_t capacity) : mCapacity(capacity) {}
        // The free blocks (as handed out, after their header). mLock.
        uint8_t* mBlocks[kSmallReadPoolBlocks] = {};
        uint32_t mCount = 0;
        uint32_t mCapacity;
    };
    static_assert(kReadPoolBlocks <= kSmallReadPoolBlocks);

    CVAllocator_Default mHeap;
    CriticalSection mLock{4000};
    // Large blocks first, then small ones (index kind - 1).
    FreeList mLists[2] = {FreeList(kReadPoolBlocks), FreeList(kSmallReadPoolBlocks)};
};

// The end of a run of stored chunks read straight into the caller's buffer (and deciphered
// there when the container is enciphered): once the jobs it depends on have succeeded and
// the read brought every byte, it reports the run's bytes as delivered; a short read is a
// data error.
class ContainerStoredRunJob final : public DataStreamJob {
public:
    ContainerStoredRunJob(uint8_t* buffer, uint32_t length, DataStreamPriority priority, float time)
        : DataStreamJob(eDataStreamJobClass_Parallel, priority, time, 0, eJobKind_StoreDependencies) {
        mResult.mpBuffer = buffer;
        mResult.mLength = length;
    }

    Job* Execute(JobWorker*) override {
        mResult.mDoneCount = 0;
        const int32_t status = GetDependencyStatus();
        if (status != eDataStreamJob_Ok) {
            SetResultCode(status);
            return nullptr;
        }
        // A single dependency is the read (or the decipher job that passes its record on);
        // deciphers of several chunks have checked their ranges themselves.
        const DataStreamOp* const read = GetDependencyOp();
        if (read != nullptr && read->mDoneCount < mResult.mLength) {
            SetResultCode(eDataStreamJob_DataError);
            return nullptr;
        }
        mResult.mDoneCount = mResult.mLength;
        SetResultCode(eDataStreamJob_Ok);
        return nullptr;
    }
};

// The kind code a container reports for the stream beneath it.
void QueryKind(DataStream* stream, int32_t& kind, uint64_t& location) {
    DataStreamInfo info;
    if (stream != nullptr) {
        stream->GetInfo(info, kQueryKindAndLocation);
    }
    kind = info.mKind == DataStreamInfo::kKindComposite ? info.mSubKind : info.mKind;
    location = info.mLocation;
}

// The start of a chunk's encoding pipeline: its result is the chunk the writer read, C
// bytes (the last chunk zero-padded), so that the encoder and the cipher both see the whole
// chunk. It runs in the parallel job class, so that the encoders that follow it spread
// over the workers.
class ContainerChunkSourceJob final : public DataStreamJob {
public:
    ContainerChunkSourceJob(uint8_t* buffer, uint32_t chunkSize)
        : DataStreamJob(eDataStreamJobClass_Parallel, 1, 0.0f, 0, 0) {
        mResult.mpBuffer = buffer;
        mResult.mLength = chunkSize;
        mResult.mDoneCount = chunkSize;
    }

    Job* Execute(JobWorker*) override {
        SetResultCode(eDataStreamJob_Ok);
        return nullptr;
    }
};

// The job an asynchronous chunked read returns: it waits for every chunk job and adds up
// what they delivered into its copy of the request. Status: the issue error, else the last
// non-zero status of a chunk job.
class DataStreamContainerTask final : public DataStreamJob {
public:
    explicit DataStreamContainerTask(const DataStreamOp& op)
        : DataStreamJob(eDataStreamJobClass_Parallel, op.mPriority, op.mfOrderTime, 0, 0) {
        mResult = op;
        mResult.mDoneCount = 0;
    }

    // The buffer the task allocates when the request has none; freed with the task.
    uint8_t* AllocateBuffer(CVAllocator* allocator, uint32_t length) {
        uint8_t* buffer = AllocateOwnBuffer(allocator, length);
        if (buffer != nullptr) {
            mResult.mpBuffer = buffer;
            mResult.mpAllocator = GetOwnAllocator();
        }
        return buffer;
    }

    Job* Execute(JobWorker*) override {
        int32_t status = mError;
        for (const JobHandleBase& handle : mHandles) {
            const int32_t jobStatus = JobScheduler::GetMaxJobResult(handle);
            const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(handle));
            if (jobStatus != eDataStreamJob_Ok) {
                status = jobStatus;
            } else if (result != nullptr) {
                mResult.mDoneCount += result->mDoneCount;
            }
        }
        // The chunk jobs are done with the buffer: let them go now rather than with the task.
        mHandles.clear();
        SetResultCode(status);
        return nullptr;
    }

    int32_t mError = 0;
    std::vector<JobHandleBase> mHandles;
};

} // namespace

// --- Chunk work ---

// What one chunked read issues: the jobs that deliver its bytes, the bytes already copied
// from finished cached chunks, and the first error met while issuing.
struct DataStream_Container::ChunkWork {
    std::vector<JobHandleBase> mHandles;
    uint32_t mDoneCount = 0;
    int32_t mError = 0;
    DataStreamPriority mPriority = 1;
    float mfOrderTime = 0.0f;
    // Set by a synchronous read, which may wait while it issues: at most kGroupsInFlight
    // group reads are then in flight (see GroupReadPool).
    bool mbBoundGroups = false;
    void* mpWaitContext = nullptr;
    // Where the handles of each group in flight end in mHandles, oldest first, and how many
    // leading handles have been waited for already.
    size_t mGroupEnds[kGroupsInFlight] = {};
    uint32_t mGroupCount = 0;
    size_t mWaitedCount = 0;

    // Before a group is issued: waits for the oldest group when the limit is reached.
    void MakeRoomForGroup() {
        if (!mbBoundGroups || mGroupCount < kGroupsInFlight) {
            return;
        }
        const size_t end = mGroupEnds[0];
        for (; mWaitedCount < end; ++mWaitedCount) {
            JobScheduler::Wait(mHandles[mWaitedCount], static_cast<JobWorker*>(mpWaitContext));
        }
        std::move(mGroupEnds + 1, mGroupEnds + mGroupCount, mGroupEnds);
        --mGroupCount;
    }
    // After a group is issued.
    void AddGroup() {
        if (mbBoundGroups) {
            mGroupEnds[mGroupCount++] = mHandles.size();
        }
    }
};

namespace {

// The read of the stored bytes of chunks [first, first + count), and the decipher and decode
// job of each into output (count chunks of C) or, when output is null, into a buffer of the
// cache. Returns the decode handles.
void IssueDecode(DataStreamContainerImpl& impl, const Ptr<DataStream>& active, uint32_t first, uint32_t count,
                 uint8_t* output, CVAllocator* decodeAllocator, DataStreamPriority priority, float time,
                 std::vector<JobHandleBase>& out) {
    const uint64_t begin = impl.mChunkOffsets[first];
    DataStreamOp read;
    read.mpAllocator = &GroupReadPool::Get();
    read.mLength = static_cast<uint32_t>(impl.mChunkOffsets[first + count] - begin);
    read.mOffset = impl.mBaseOffset + begin;
    read.mFlags = DataStreamOp::kFlagContainerChunk;
    read.mPriority = priority;
    read.mfOrderTime = time;
    const JobHandleBase readHandle = active->AsyncRead(read);
    for (uint32_t j = first; j < first + count; ++j) {
        const uint32_t inputOffset = static_cast<uint32_t>(impl.mChunkOffsets[j] - begin);
        const uint32_t stored = static_cast<uint32_t>(impl.GetStoredLength(j));
        JobHandleBase dependency = readHandle;
        if (impl.mbEncrypted) {
            DecryptJob::Request decrypt;
            decrypt.mPriority = priority;
            decrypt.mfOrderTime = time;
            decrypt.mOffset = inputOffset;
            decrypt.mLength = stored;
            dependency = DecryptJob::Submit(readHandle, decrypt);
        }
        DecompressJob::Request decode;
        decode.mCompressionKind = 0;
        decode.mpAllocator = decodeAllocator;
        decode.mpOutputBuffer = output != nullptr ? output + uint64_t{j - first} * impl.mChunkSize : nullptr;
        decode.mCompressedSize = stored;
        decode.mOutputSize = impl.mChunkSize;
        decode.mInputOffset = inputOffset;
        decode.mPriority = priority;
        decode.mfOrderTime = time;
        out.push_back(DecompressJob::Submit(dependency, decode));
    }
}

// A run of stored chunks [first, first + count), read straight into output (they lie one
// after the other in the container as in the payload) and deciphered there chunk by chunk;
// one job at the end reports the run.
JobHandleBase IssueStoredRun(DataStreamContainerImpl& impl, const Ptr<DataStream>& active, uint32_t first,
                             uint32_t count, uint8_t* output, DataStreamPriority priority, float time,
                             void* waitContext) {
    const uint32_t length = count * impl.mChunkSize;
    DataStreamOp read;
    read.mpBuffer = output;
    read.mLength = length;
    read.mOffset = impl.mBaseOffset + impl.mChunkOffsets[first];
    read.mFlags = DataStreamOp::kFlagContainerChunk;
    read.mPriority = priority;
    read.mfOrderTime = time;
    JobHandleBase last = active->AsyncRead(read);
    if (impl.mbEncrypted) {
        std::vector<JobHandleBase> deciphers;
        deciphers.reserve(count);
        for (uint32_t j = 0; j < count; ++j) {
            DecryptJob::Request decrypt;
            decrypt.mPriority = priority;
            decrypt.mfOrderTime = time;
            decrypt.mOffset = uint64_t{j} * impl.mChunkSize;
            decrypt.mLength = impl.mChunkSize;
            deciphers.push_back(DecryptJob::Submit(last, decrypt));
        }
        if (!JobHandleBase::Gather(last, deciphers.data(), deciphers.size())) {
            // The jobs issued write into output: they finish before the failure is reported.
            for (const JobHandleBase& decipher : deciphers) {
                JobScheduler::Wait(decipher, static_cast<JobWorker*>(waitContext));
            }
            return JobScheduler::GetStaticJob(eDataStreamJob_AllocFailed);
        }
    }
    auto* const job = new (std::nothrow) ContainerStoredRunJob(output, length, priority, time);
    if (job == nullptr) {
        JobScheduler::Wait(last, static_cast<JobWorker*>(waitContext));
        return JobScheduler::GetStaticJob(eDataStreamJob_AllocFailed);
    }
    JobHandleBase handle = JobHandleBase::AdoptJob(job);
    JobScheduler::SubmitJobWithDependencies(job, last, true);
    return handle;
}

} // namespace

void DataStream_Container::IssueChunkWork(ChunkWork& work, uint64_t position, uint32_t length,
                                          uint8_t* buffer) const {
    DataStreamContainerImpl& impl = *mpImpl;
    const uint32_t chunkSize = impl.mChunkSize;
    const uint32_t chunkCount = impl.GetChunkCount();
    uint64_t chunk = impl.mChunkShift >= 0 ? position >> impl.mChunkShift : position / chunkSize;
    uint32_t offset = static_cast<uint32_t>(position - chunk * chunkSize);
    const Ptr<DataStream> active = impl.GetActiveStream();
    DataStreamContainerCache* cache = nullptr;

    while (length > 0 && chunk < chunkCount) {
        const uint32_t index = static_cast<uint32_t>(chunk);
        const uint32_t need = std::min(length, chunkSize - offset);
        if (offset == 0 && need == chunkSize) {
            // Whole chunks, decoded straight into the buffer: a run of stored chunks is read
            // there directly, deflated ones in groups of reads of their stored bytes.
            const uint32_t end =
                index + static_cast<uint32_t>(std::min<uint64_t>(length / chunkSize, chunkCount - index));
            const bool stored = impl.GetStoredLength(index) == chunkSize;
            uint32_t next = index + 1;
            if (stored) {
                while (next < end && impl.GetStoredLength(next) == chunkSize) {
                    ++next;
                }
                work.mHandles.push_back(IssueStoredRun(impl, active, index, next - index, buffer,
                                                       work.mPriority, work.mfOrderTime, work.mpWaitContext));
            } else {
                const uint64_t begin = impl.mChunkOffsets[index];
                while (next < end && impl.GetStoredLength(next) != chunkSize &&
                       impl.mChunkOffsets[next + 1] - begin <= kGroupReadBytes) {
                    ++next;
                }
                work.MakeRoomForGroup();
                IssueDecode(impl, active, index, next - index, buffer, nullptr, work.mPriority,
                            work.mfOrderTime, work.mHandles);
                work.AddGroup();
            }
            const uint32_t count = next - index;
            chunk += count;
            buffer += uint64_t{count} * chunkSize;
            length -= count * chunkSize;
            continue;
        }

        // Part of a chunk: through the cache of decoded chunks.
        if (cache == nullptr) {
            cache = DataStreamContainerCache::GetOrCreate();
            if (cache == nullptr) {
                work.mError = eDataStreamJob_AllocFailed;
                return;
            }
        }
        ContainerCacheEntry* entry = nullptr;
        JobHandleBase decoded;
        {
            CriticalSectionScope scope(&impl.mLock);
            entry = impl.mChunkEntries[index];
            if (entry != nullptr) {
                decoded = entry->mJob;
            }
        }
        if (entry != nullptr) {
            cache->Touch(entry);
        }
        if (entry != nullptr && JobScheduler::IsJobHandleComplete(decoded)) {
            // A finished decode: served here, no job.
            const int32_t status = JobScheduler::GetMaxJobResult(decoded);
            const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(decoded));
            if (status != eDataStreamJob_Ok) {
                work.mError = status;
                return;
            }
            if (result == nullptr || result->mpBuffer == nullptr || result->mDoneCount < offset ||
                result->mDoneCount - offset < need) {
                work.mError = eDataStreamJob_DataError;
                return;
            }
            std::memcpy(buffer, result->mpBuffer + offset, need);
            work.mDoneCount += need;
        } else {
            if (entry != nullptr) {
                // Another read is decoding it: hurry it along.
                JobScheduler::RaiseJobPriority(decoded, work.mPriority, work.mfOrderTime);
            } else {
                std::vector<JobHandleBase> decode;
                IssueDecode(impl, active, index, 1, nullptr, cache, work.mPriority, work.mfOrderTime, decode);
                decoded = cache->Install(mpImpl, index, decode.front());
            }
            CopyJob::Request copy;
            copy.mpOutputBuffer = buffer;
            copy.mSrcOffset = offset;
            copy.mSize = need;
            copy.mPriority = work.mPriority;
            copy.mfOrderTime = work.mfOrderTime;
            work.mHandles.push_back(CopyJob::Submit(decoded, copy));
        }
        offset = 0;
        buffer += need;
        length -= need;
        ++chunk;
    }
}

// --- DataStreamContainerImpl ---

DataStreamContainerImpl::DataStreamContainerImpl(DataStreamContainerHeader&& header,
                                                 const Ptr<DataStream>& source)
    : mpSrcStream(source), mBaseOffset(header.mBaseOffset), mCompressionKind(header.mCompressionKind),
      mChunkSize(header.mChunkSize), mChunkOffsets(std::move(header.mChunkOffsets)),
      mbEncrypted(header.mbEncrypted) {
    if (mChunkSize == 0) {
        mPayloadLength = header.mLength;
        mChunkOffsets.Release();
        mChunkOffsets.Append(0);
    } else {
        mPayloadLength = uint64_t{mChunkSize} * GetChunkCount();
        if ((mChunkSize & (mChunkSize - 1)) == 0) {
            mChunkShift = std::countr_zero(mChunkSize);
        }
    }
    if (!mChunkOffsets.empty()) {
        mChunkEntries.Resize(GetChunkCount(), nullptr);
    }
    mpActiveStream = source;
    QueryKind(source.Get(), mSrcKind, mSrcLocation);
}

DataStreamContainerImpl::~DataStreamContainerImpl() = default;

void DataStreamContainerImpl::Release() {
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

Ptr<DataStream> DataStreamContainerImpl::GetActiveStream() {
    CriticalSectionScope scope(&mLock);
    return mpActiveStream;
}

void DataStreamContainerImpl::SetActiveStream(const Ptr<DataStream>& stream) {
    int32_t kind = -1;
    uint64_t location = 0;
    QueryKind(stream.Get(), kind, location);
    Ptr<DataStream> old;
    {
        CriticalSectionScope scope(&mLock);
        old = std::move(mpActiveStream);
        mpActiveStream = stream;
        mSrcKind = kind;
        mSrcLocation = location;
    }
}

// --- Header ---

bool DataStream_Container::ReadHeader(const Ptr<DataStream>& source, uint64_t offset,
                                      DataStreamContainerHeader& header) {
    header = DataStreamContainerHeader();
    if (!source) {
        return false;
    }
    const uint64_t sourceSize = source->GetSize();
    if (offset > sourceSize) {
        return false;
    }
    const uint64_t available = sourceSize - offset;
    uint8_t fixed[16];
    if (available < 4 || !ReadExact(*source, offset, fixed, 4)) {
        return false;
    }
    const uint32_t magic = LoadLittleEndian32(fixed);
    header.mMagic = magic;

    if (magic == kContainerMagicUncompressed) {
        if (available < kUncompressedHeaderLength || !ReadExact(*source, offset + 4, fixed, 8)) {
            return false;
        }
        header.mLength = LoadLittleEndian64(fixed);
        header.mBaseOffset = offset + kUncompressedHeaderLength;
        // The payload must be there.
        return header.mLength <= available - kUncompressedHeaderLength;
    }

    bool hasKind = false;
    switch (magic) {
    case kContainerMagicCompressed:
        break;
    case kContainerMagicEncrypted:
        header.mbEncrypted = true;
        break;
    case kContainerMagicCompressedKind:
        hasKind = true;
        break;
    case kContainerMagicEncryptedKind:
        hasKind = true;
        header.mbEncrypted = true;
        break;
    default:
        return false;
    }
    const uint32_t fixedLength = kChunkedHeaderLength - 8 + (hasKind ? 4 : 0);
    if (available < fixedLength || !ReadExact(*source, offset + 4, fixed, fixedLength - 4)) {
        return false;
    }
    const uint8_t* field = fixed;
    if (hasKind) {
        header.mCompressionKind = LoadLittleEndian32(field);
        field += 4;
        if (header.mCompressionKind > 1) {
            return false;
        }
    }
    header.mChunkSize = LoadLittleEndian32(field);
    header.mChunkCount = LoadLittleEndian32(field + 4);
    if (header.mChunkSize < 1 || header.mChunkSize > kContainerMaxChunkSize || header.mChunkCount < 1 ||
        header.mChunkCount > kContainerMaxChunkCount) {
        return false;
    }
    // The table must lie in the source before anything is allocated for it.
    const uint64_t tableLength = (uint64_t{header.mChunkCount} + 1) * 8;
    const uint64_t headerLength = fixedLength + tableLength;
    if (headerLength > available) {
        return false;
    }
    // Read in pieces and kept as they arrive: the source may itself be a container whose
    // length is only a claim. A table of up to kTableFirstStep entries is made at once.
    if (!header.mChunkOffsets.Reserve(std::min<uint64_t>(tableLength / 8, kTableFirstStep))) {
        return false;
    }
    uint8_t piece[kTablePieceBytes];
    for (uint64_t done = 0; done < tableLength;) {
        const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(tableLength - done, sizeof(piece)));
        if (!ReadExact(*source, offset + fixedLength + done, piece, take)) {
            return false;
        }
        for (uint32_t at = 0; at < take; at += 8) {
            if (!header.mChunkOffsets.Append(LoadLittleEndian64(piece + at))) {
                return false;
            }
        }
        done += take;
    }
    const uint64_t maxStored = MaxStoredLength(header.mChunkSize);
    if (header.mChunkOffsets[0] < headerLength || header.mChunkOffsets[header.mChunkCount] > available) {
        return false;
    }
    for (uint32_t i = 0; i < header.mChunkCount; ++i) {
        const uint64_t begin = header.mChunkOffsets[i];
        const uint64_t end = header.mChunkOffsets[i + 1];
        if (end <= begin || end - begin > maxStored) {
            return false;
        }
    }
    header.mBaseOffset = offset;
    header.mLength = header.mChunkOffsets[header.mChunkCount];
    return true;
}

Ptr<DataStream> DataStream_Container::Open(const Ptr<DataStream>& source, uint64_t offset,
                                           uint64_t* lengthOut) {
    DataStreamContainerHeader header;
    if (!ReadHeader(source, offset, header)) {
        return nullptr;
    }
    const uint64_t length = header.mLength;
    auto* impl = new (std::nothrow) DataStreamContainerImpl(std::move(header), source);
    if (impl == nullptr) {
        return nullptr;
    }
    impl->AddRef();
    if (!impl->IsComplete()) {
        impl->Release();
        return nullptr;
    }
    Ptr<DataStream> stream(new DataStream_Container(source->GetResourceAddress(), impl, 0, 0));
    // The stream holds its own reference (or there is no stream and the record goes).
    impl->Release();
    if (stream && lengthOut != nullptr) {
        *lengthOut = length;
    }
    return stream;
}

// --- Writer ---

namespace {

// One chunk in flight: the last job of its pipeline and the buffer of C bytes the chunk was
// read into.
struct WriterChunk {
    JobHandleBase mLast;
    uint8_t* mpBuffer = nullptr;
};

// The ring of chunks in flight. Whatever way the writer leaves, every job is waited for
// before the buffers it uses are freed.
class WriterRing {
public:
    explicit WriterRing(void* waitContext) : mpWaitContext(waitContext) {}
    ~WriterRing() {
        while (!Empty()) {
            JobScheduler::Wait(Front().mLast, static_cast<JobWorker*>(mpWaitContext));
            PopFront();
        }
    }
    WriterRing(const WriterRing&) = delete;
    WriterRing& operator=(const WriterRing&) = delete;

    bool Empty() const { return mCount == 0; }
    bool Full() const { return mCount == kMaxChunksInFlight; }
    WriterChunk& PushBack() { return mSlots[(mFirst + mCount++) % kMaxChunksInFlight]; }
    WriterChunk& Front() { return mSlots[mFirst]; }
    // Releases the oldest chunk's jobs and frees its buffer; its jobs must be complete.
    void PopFront() {
        WriterChunk& chunk = mSlots[mFirst];
        chunk.mLast.Release();
        ContainerAllocator()->Free(chunk.mpBuffer);
        chunk.mpBuffer = nullptr;
        mFirst = (mFirst + 1) % kMaxChunksInFlight;
        --mCount;
    }

private:
    void* mpWaitContext;
    WriterChunk mSlots[kMaxChunksInFlight];
    uint32_t mFirst = 0;
    uint32_t mCount = 0;
};

uint64_t WriteUncompressed(const DataStreamContainerParams& params, uint64_t length, void* waitContext) {
    uint8_t header[kUncompressedHeaderLength];
    StoreU32(header, kContainerMagicUncompressed);
    StoreU64(header + 4, length);
    if (!WriteExact(*params.mpDstStream, params.mDstOffset, header, sizeof(header), waitContext)) {
        return 0;
    }
    if (length == 0) {
        return kUncompressedHeaderLength;
    }
    DataStreamCopyOp copy;
    copy.mpDestStream = params.mpDstStream;
    copy.mDestOffset = params.mDstOffset + kUncompressedHeaderLength;
    copy.mLength = length;
    copy.mpWaitContext = waitContext;
    if (!params.mpSrcStream->Copy(copy) || copy.mCopiedCount != length) {
        return 0;
    }
    return kUncompressedHeaderLength + length;
}

} // namespace

uint64_t DataStream_Container::Create(const DataStreamContainerParams& params, void* waitContext,
                                      DataStreamContainerProgressCallback progress, uint64_t userValue) {
    if (!params.mpDstStream || !params.mpSrcStream) {
        return 0;
    }
    const uint64_t length = params.mpSrcStream->GetSize();
    if (!params.mbCompress && !params.mbEncrypt) {
        return WriteUncompressed(params, length, waitContext);
    }

    // Refuse what a reader would reject: chunk size and count out of range, an unknown kind,
    // or enciphering without a key (the chunks would go out plain under an enciphered magic).
    const uint32_t chunkSize = params.mChunkSize;
    if (chunkSize < 1 || chunkSize > kContainerMaxChunkSize ||
        (params.mbCompress && params.mCompressionKind > 1)) {
        return 0;
    }
    const uint64_t chunkCount64 = length / chunkSize + (length % chunkSize != 0 ? 1 : 0);
    if (chunkCount64 < 1 || chunkCount64 > kContainerMaxChunkCount) {
        return 0;
    }
    if (params.mbEncrypt) {
        const BlowfishPtr context = GetDefaultCipherKeyContext();
        if (!context || !context->HasKey()) {
            return 0;
        }
    }
    const uint32_t chunkCount = static_cast<uint32_t>(chunkCount64);
    const bool hasKind = params.mbCompress && params.mCompressionKind != 0;
    const uint32_t fixedLength = kChunkedHeaderLength - 8 + (hasKind ? 4 : 0);
    const uint64_t headerLength = fixedLength + (uint64_t{chunkCount} + 1) * 8;

    std::vector<uint64_t> offsets(uint64_t{chunkCount} + 1, 0);
    CVAllocator* allocator = ContainerAllocator();
    DataStreamContainerProgress report;
    report.mUserValue = userValue;
    report.mChunkCount = static_cast<int32_t>(chunkCount);
    if (progress != nullptr) {
        progress(report);
    }

    uint64_t output = headerLength;
    uint32_t issued = 0;
    uint32_t finished = 0;
    WriterRing ring(waitContext);
    while (finished < chunkCount) {
        // Issue chunks while there is room.
        while (issued < chunkCount && !ring.Full()) {
            const uint64_t start = uint64_t{issued} * chunkSize;
            const uint32_t payload = static_cast<uint32_t>(std::min<uint64_t>(chunkSize, length - start));
            auto* buffer = static_cast<uint8_t*>(allocator->Alloc(chunkSize, 4));
            if (buffer == nullptr) {
                return 0;
            }
            std::memset(buffer + payload, 0, chunkSize - payload);
            WriterChunk& chunk = ring.PushBack();
            chunk.mpBuffer = buffer;
            // The source is read here, on the writing thread, while the workers encode the
            // chunks before it.
            DataStreamOp read;
            read.mpBuffer = buffer;
            read.mLength = payload;
            read.mOffset = start;
            read.mPriority = 1;
            read.mpWaitContext = waitContext;
            if (!params.mpSrcStream->Read(read) || read.mDoneCount != payload) {
                return 0;
            }
            auto* source = new (std::nothrow) ContainerChunkSourceJob(buffer, chunkSize);
            if (source == nullptr) {
                return 0;
            }
            JobHandleBase last = JobHandleBase::AdoptJob(source);
            JobScheduler::SubmitJob(source, true);
            if (params.mbCompress) {
                CompressJob::Request compress;
                compress.mCompressionKind = static_cast<int32_t>(params.mCompressionKind);
                compress.mpAllocator = allocator;
                compress.mInputSize = chunkSize;
                last = CompressJob::Submit(last, compress);
            }
            if (params.mbEncrypt) {
                last = EncryptJob::Submit(last, EncryptJob::Request());
            }
            chunk.mLast = std::move(last);
            ++issued;
        }

        // Finish the oldest chunk: check every step of it and write its bytes in order.
        WriterChunk& chunk = ring.Front();
        const int32_t status = JobScheduler::Wait(chunk.mLast, static_cast<JobWorker*>(waitContext));
        const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(chunk.mLast));
        if (status != eDataStreamJob_Ok || result == nullptr || result->mpBuffer == nullptr) {
            return 0;
        }
        // A chunk passed through unencoded is the whole padded buffer; an encoded one is
        // shorter than C.
        const uint32_t stored = result->mpBuffer == chunk.mpBuffer ? chunkSize : result->mDoneCount;
        if (stored == 0 || stored > chunkSize ||
            !WriteExact(*params.mpDstStream, params.mDstOffset + output, result->mpBuffer, stored,
                        waitContext)) {
            return 0;
        }
        offsets[finished] = output;
        output += stored;
        ring.PopFront();
        ++finished;
        report.mChunksDone = static_cast<int32_t>(finished);
        report.mPhase = 1;
        if (progress != nullptr) {
            progress(report);
        }
    }
    offsets[chunkCount] = output;

    std::vector<uint8_t> header(headerLength);
    uint32_t magic = params.mbEncrypt ? kContainerMagicEncrypted : kContainerMagicCompressed;
    if (hasKind) {
        magic += 0x20;
    }
    uint8_t* field = header.data();
    StoreU32(field, magic);
    field += 4;
    if (hasKind) {
        StoreU32(field, params.mCompressionKind);
        field += 4;
    }
    StoreU32(field, chunkSize);
    StoreU32(field + 4, chunkCount);
    field += 8;
    for (uint64_t offset : offsets) {
        StoreU64(field, offset);
        field += 8;
    }
    if (!WriteExact(*params.mpDstStream, params.mDstOffset, header.data(),
                    static_cast<uint32_t>(headerLength), waitContext)) {
        return 0;
    }
    return output;
}

bool DataStreamContainerImpl::Reset() {
    if (DiskCache* cache = DiskCache::Get()) {
        cache->RemoveContainer(this);
    }
    SetActiveStream(mpSrcStream);
    CriticalSectionScope scope(&mLock);
    mDiskCacheMode = -1;
    return true;
}

// --- DataStream_Container ---

DataStream_Container::DataStream_Container(const ResourceAddress& address, DataStreamContainerImpl* impl,
                                           uint64_t viewStart, uint64_t viewSize)
    : DataStream(address), mpImpl(impl), mViewStart(viewStart), mViewSize(viewSize) {
    mpImpl->AddRef();
    mpImpl->mStreamCount.fetch_add(1, std::memory_order_acq_rel);
}

DataStream_Container::~DataStream_Container() {
    if (mpImpl->mStreamCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The last stream: the disk cache forgets the container, the source comes back, and
        // the decoded chunks' entries go to the least-recently-used end to be reused first.
        mpImpl->Reset();
        if (DataStreamContainerCache* cache = DataStreamContainerCache::Get()) {
            cache->ReleaseRecord(mpImpl);
        }
    }
    mpImpl->Release();
}

void DataStream_Container::FitToView(const DataStreamOp& op, uint64_t& position, uint32_t& length) const {
    length = op.mLength;
    if (mViewSize != 0) {
        length = op.mOffset >= mViewSize
                     ? 0
                     : static_cast<uint32_t>(std::min<uint64_t>(length, mViewSize - op.mOffset));
    }
    // Positions past the payload (or past 2^64) see nothing.
    const uint64_t payload = mpImpl->mPayloadLength;
    if (op.mOffset > payload || mViewStart > payload - op.mOffset) {
        position = payload;
        length = 0;
        return;
    }
    position = mViewStart + op.mOffset;
    length = static_cast<uint32_t>(std::min<uint64_t>(length, payload - position));
}

bool DataStream_Container::Read(DataStreamOp& op) {
    uint64_t position = 0;
    uint32_t length = 0;
    FitToView(op, position, length);
    op.mDoneCount = 0;
    if (mpImpl->mChunkSize == 0) {
        if (length == 0) {
            return true;
        }
        DataStreamOp copy = op;
        copy.mOffset = mpImpl->mBaseOffset + position;
        copy.mLength = length;
        const Ptr<DataStream> active = mpImpl->GetActiveStream();
        const bool ok = active->Read(copy);
        op.mDoneCount = copy.mDoneCount;
        return ok;
    }
    if (length == 0) {
        return true;
    }
    if (op.mpBuffer == nullptr) {
        return false;
    }
    ChunkWork work;
    work.mPriority = op.mPriority;
    work.mfOrderTime = op.mfOrderTime;
    work.mbBoundGroups = true;
    work.mpWaitContext = op.mpWaitContext;
    IssueChunkWork(work, position, length, op.mpBuffer);
    // Jobs already issued write into the caller's buffer: they are waited for even when the
    // read has failed.
    bool ok = work.mError == 0;
    uint32_t done = work.mDoneCount;
    if (!work.mHandles.empty()) {
        JobHandleBase all;
        if (JobHandleBase::Gather(all, work.mHandles.data(), work.mHandles.size())) {
            JobScheduler::Wait(all, static_cast<JobWorker*>(op.mpWaitContext));
        } else {
            ok = false;
            for (const JobHandleBase& handle : work.mHandles) {
                JobScheduler::Wait(handle, static_cast<JobWorker*>(op.mpWaitContext));
            }
        }
        for (const JobHandleBase& handle : work.mHandles) {
            const auto* result = static_cast<const DataStreamOp*>(JobScheduler::GetJobResult(handle));
            if (JobScheduler::GetMaxJobResult(handle) != eDataStreamJob_Ok || result == nullptr) {
                ok = false;
            } else {
                done += result->mDoneCount;
            }
        }
    }
    op.mDoneCount = done;
    return ok;
}

JobHandle<DataStreamOp> DataStream_Container::AsyncRead(DataStreamOp& op) {
    uint64_t position = 0;
    uint32_t length = 0;
    FitToView(op, position, length);
    if (mpImpl->mChunkSize == 0) {
        DataStreamOp copy = op;
        copy.mOffset = mpImpl->mBaseOffset + position;
        copy.mLength = length;
        const Ptr<DataStream> active = mpImpl->GetActiveStream();
        return active->AsyncRead(copy);
    }
    auto* task = new (std::nothrow) DataStreamContainerTask(op);
    if (task == nullptr) {
        return JobHandle<DataStreamOp>(JobScheduler::GetStaticJob(eDataStreamJob_AllocFailed));
    }
    JobHandle<DataStreamOp> handle(JobHandleBase::AdoptJob(task));
    uint8_t* buffer = op.mpBuffer;
    if (buffer == nullptr && length != 0) {
        buffer =
            task->AllocateBuffer(op.mpAllocator != nullptr ? op.mpAllocator : ContainerAllocator(), length);
    }
    ChunkWork work;
    work.mPriority = op.mPriority;
    work.mfOrderTime = op.mfOrderTime;
    work.mpWaitContext = op.mpWaitContext;
    if (length != 0 && buffer == nullptr) {
        // The task still runs, and reports the failed allocation.
        work.mError = eDataStreamJob_AllocFailed;
    } else if (length != 0) {
        IssueChunkWork(work, position, length, buffer);
    }
    task->mError = work.mError;
    task->mHandles = work.mHandles;
    // Bytes served from finished cached chunks count as delivered.
    auto* result = static_cast<DataStreamOp*>(task->GetResult());
    result->mDoneCount = work.mDoneCount;
    JobHandleBase dependencies;
    if (!work.mHandles.empty() &&
        !JobHandleBase::Gather(dependencies, work.mHandles.data(), work.mHandles.size())) {
        // Without the combined handle the task waits for nothing: run it after each job by
        // hand instead.
        for (const JobHandleBase& h : work.mHandles) {
            JobScheduler::Wait(h, static_cast<JobWorker*>(op.mpWaitContext));
        }
    }
    JobScheduler::SubmitJobWithDependencies(task, dependencies, false);
    return handle;
}

bool DataStream_Container::DoRead(DataStreamOp& op) {
    op.mDoneCount = 0;
    return false;
}

bool DataStream_Container::DoWrite(DataStreamOp& op) {
    op.mDoneCount = 0;
    return false;
}

void DataStream_Container::GetInfo(DataStreamInfo& info, uint32_t) {
    uint64_t size = mpImpl->mPayloadLength;
    size = size > mViewStart ? size - mViewStart : 0;
    if (mViewSize != 0 && size > mViewSize) {
        size = mViewSize;
    }
    info.mSize = size;
    CriticalSectionScope scope(&mpImpl->mLock);
    info.mKind = mpImpl->mSrcKind;
    info.mLocation = mpImpl->mSrcLocation + mViewStart;
}

void DataStream_Container::CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address,
                                           uint64_t offset, uint64_t length) {
    // Clipped to this view, so that a sub-range never sees bytes this view does not.
    uint64_t limit = length;
    bool empty = offset > UINT64_MAX - mViewStart;
    if (mViewSize != 0) {
        if (offset >= mViewSize) {
            empty = true;
        } else {
            const uint64_t available = mViewSize - offset;
            limit = (length == 0 || length > available) ? available : length;
        }
    }
    if (empty) {
        out = CreateNullStream(address);
        return;
    }
    out = Ptr<DataStream>(new DataStream_Container(address, mpImpl, mViewStart + offset, limit));
}

// --- Queries and controls ---

DataStream_Container* DataStream_Container::AsContainer(const Ptr<DataStream>& stream) {
    return dynamic_cast<DataStream_Container*>(stream.Get());
}

uint64_t DataStream_Container::GetCompressedSize(const Ptr<DataStream>& stream, uint64_t offset,
                                                 uint64_t length) {
    DataStream_Container* container = AsContainer(stream);
    if (container == nullptr || container->mpImpl->mChunkSize == 0) {
        return length;
    }
    const DataStreamContainerImpl& impl = *container->mpImpl;
    const uint64_t chunkSize = impl.mChunkSize;
    if (offset > UINT64_MAX - container->mViewStart) {
        return 0;
    }
    uint64_t position = offset + container->mViewStart;
    uint64_t chunk = position / chunkSize;
    uint64_t inChunk = position % chunkSize;
    uint64_t total = 0;
    while (length > 0 && chunk < impl.GetChunkCount()) {
        const uint64_t part = std::min(length, chunkSize - inChunk);
        total += part * impl.GetStoredLength(static_cast<uint32_t>(chunk)) / chunkSize;
        length -= part;
        inChunk = 0;
        ++chunk;
    }
    return total;
}

int32_t DataStream_Container::GetCompressionKind(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    return container == nullptr ? 2 : static_cast<int32_t>(container->mpImpl->mCompressionKind);
}

bool DataStream_Container::IsCompressed(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (container == nullptr || container->mpImpl->mChunkSize == 0) {
        return false;
    }
    const DataStreamContainerImpl& impl = *container->mpImpl;
    return impl.mChunkOffsets.back() < impl.mPayloadLength;
}

bool DataStream_Container::IsEncrypted(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    return container != nullptr && container->mpImpl->mbEncrypted;
}

bool DataStream_Container::SetSourceCaching(const Ptr<DataStream>& stream, int32_t mode) {
    DataStream_Container* container = AsContainer(stream);
    if (container == nullptr) {
        return false;
    }
    DataStreamContainerImpl& impl = *container->mpImpl;
    if (impl.GetActiveStream() != impl.mpSrcStream) {
        return true;
    }
    if (mode != 0) {
        // The disk cache copies the source and switches the container to the copy later; a
        // cache that is missing or disabled refuses, and the source stays active with no
        // caching in progress.
        DiskCache* cache = DiskCache::Get();
        DiskCacheRequest request;
        request.mKey = impl.mpSrcStream->GetResourceAddress().GetResourceName();
        request.mpSource = impl.mpSrcStream;
        request.miMode = mode;
        if (cache != nullptr && cache->Add(&impl, request)) {
            CriticalSectionScope scope(&impl.mLock);
            impl.mDiskCacheMode = mode;
        }
        return true;
    }
    const Ptr<DataStream> copy = CreateMemoryCopy(impl.mpSrcStream);
    if (copy) {
        impl.SetActiveStream(copy);
    }
    return true;
}

void DataStream_Container::RestoreSource(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (container == nullptr) {
        return;
    }
    container->mpImpl->Reset();
}

bool DataStream_Container::IsSourceCachePending(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    DiskCache* cache = DiskCache::Get();
    return container != nullptr && cache != nullptr && cache->IsPending(container->mpImpl);
}

bool DataStream_Container::PromoteSourceCache(const Ptr<DataStream>& stream) {
    DataStream_Container* container = AsContainer(stream);
    if (container == nullptr) {
        return false;
    }
    {
        CriticalSectionScope scope(&container->mpImpl->mLock);
        if (container->mpImpl->mDiskCacheMode != 2) {
            return false;
        }
        container->mpImpl->mDiskCacheMode = 1;
    }
    if (DiskCache* cache = DiskCache::Get()) {
        cache->Promote(container->mpImpl);
    }
    return true;
}

bool DataStream_Container::UseSourceStream(DataStreamContainerImpl* impl) {
    if (impl == nullptr) {
        return false;
    }
    impl->SetActiveStream(impl->mpSrcStream);
    return true;
}

bool DataStream_Container::UseCachedStream(DataStreamContainerImpl* impl, const Ptr<DataStream>& stream) {
    if (impl == nullptr) {
        return false;
    }
    // A missing copy leaves the source in use rather than a null stream.
    impl->SetActiveStream(stream ? stream : impl->mpSrcStream);
    return true;
}
