// DataStream_Container: the chunked container, the engine's one compressed and enciphered
// file form, and the read-only stream over its payload.
//
// A container cuts its payload into chunks of C bytes (the last one zero-padded), encodes
// every chunk by itself (stored, or raw deflate) and, optionally, enciphers it; a table of
// 64-bit chunk offsets after the header says where each stored chunk lies, so any payload
// range reads without decoding the rest. Little-endian; the magic is a uint32, so the file
// holds its characters in reverse order:
//
//   "CVCZ" / "CVCE"   magic, C, n, offsets[n + 1], chunks          (E: chunks enciphered)
//   "CVCz" / "CVCe"   magic, kind, C, n, offsets[n + 1], chunks    (kind 0 deflate, 1 stored)
//   "CVCN"            magic, uint64 L, L payload bytes             (uncompressed)
//
// offsets[i] is where chunk i's stored bytes start (from the container's first byte),
// offsets[n] the container's length. A chunk whose stored length equals C is stored as it
// is, any other is raw deflate that inflates to exactly C bytes. Enciphering covers the
// whole 8-byte blocks of a stored chunk; its tail stays plain.
//
// Invariant of an opened container: the header was validated before use (1 <= C, n <=
// 0xFFFFF, kind 0 or 1, offsets increasing from the header's end up to the source's
// length, every stored chunk at most as long as a deflate of C bytes can be), so a reader
// never indexes past the table or asks for an absurd amount of memory.
//
// Threads: Create and Open run on the calling thread; reads of container streams may come
// from any thread (chunk decoding runs as jobs). DataStreamContainerImpl::mLock guards the
// chunk-slot table and the active stream.
#pragma once

#include "Core/Job/JobHandle.h"
#include "Core/Memory/GrowableArray.h"
#include "Core/Ptr.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include "CriticalSection.h"

#include <atomic>
#include <cstdint>

class DataStream_Container;
struct ContainerCacheEntry;

// Magics as stored integers.
constexpr uint32_t kContainerMagicCompressed = 0x4356435A;     // "CVCZ"
constexpr uint32_t kContainerMagicEncrypted = 0x43564345;      // "CVCE"
constexpr uint32_t kContainerMagicCompressedKind = 0x4356437A; // "CVCz"
constexpr uint32_t kContainerMagicEncryptedKind = 0x43564365;  // "CVCe"
constexpr uint32_t kContainerMagicUncompressed = 0x4356434E;   // "CVCN"
// Largest chunk size and chunk count a container may have.
constexpr uint32_t kContainerMaxChunkSize = 0xFFFFF;
constexpr uint32_t kContainerMaxChunkCount = 0xFFFFF;

// What DataStream_Container::Create writes, filled by the caller.
struct DataStreamContainerParams {
    // Receives the container.
    Ptr<DataStream> mpDstStream;
    // The payload, read whole from its start.
    Ptr<DataStream> mpSrcStream;
    // Where the container begins in the destination; offsets are relative to it.
    uint64_t mDstOffset = 0;
    // C: uncompressed bytes per chunk, 1 .. 0xFFFFF.
    uint32_t mChunkSize = 0x10000;
    // Encode chunks (deflate when shorter, else stored).
    bool mbCompress = false;
    // Encipher chunks with the engine's block cipher.
    bool mbEncrypt = false;
    // 0 deflate where it helps, 1 store every chunk; a non-zero kind with compression on
    // writes the lower-case magic with a kind field.
    uint32_t mCompressionKind = 0;
};

// Handed to the writer's progress callback: phase 0 before the first chunk, 1 after each.
struct DataStreamContainerProgress {
    uint64_t mUserValue = 0;
    const char* mpTitle = "Compressing DataStream";
    const char* mpText = "";
    int32_t mChunksDone = 0;
    int32_t mChunkCount = 0;
    int32_t mPhase = 0;
    int32_t mReserved = 0;
};
using DataStreamContainerProgressCallback = void (*)(const DataStreamContainerProgress& progress);

// The validated header of a container, as Open reads it (exposed for the tests and the
// fuzz target).
struct DataStreamContainerHeader {
    uint32_t mMagic = 0;
    uint32_t mCompressionKind = 0;
    // 0 for an uncompressed ("CVCN") container.
    uint32_t mChunkSize = 0;
    uint32_t mChunkCount = 0;
    bool mbEncrypted = false;
    // Chunked: where the container starts in the source. Uncompressed: where the payload
    // starts.
    uint64_t mBaseOffset = 0;
    // Uncompressed: the payload length L. Chunked: the container's length (offsets[n]).
    uint64_t mLength = 0;
    // Chunked: the n + 1 chunk offsets, relative to mBaseOffset.
    GrowableArray<uint64_t> mChunkOffsets;
};

// The shared state of all container streams opened over one container, and of the cache
// entries that hold its decoded chunks. Reference-counted (atomic); deleted at 0.
class DataStreamContainerImpl {
public:
    // Takes the header's offsets; IsComplete tells whether the chunk slots could be made.
    explicit DataStreamContainerImpl(DataStreamContainerHeader&& header, const Ptr<DataStream>& source);
    ~DataStreamContainerImpl();
    DataStreamContainerImpl(const DataStreamContainerImpl&) = delete;
    DataStreamContainerImpl& operator=(const DataStreamContainerImpl&) = delete;

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // The stream chunk bytes come from now (a new reference), read under mLock.
    Ptr<DataStream> GetActiveStream();
    // Makes stream the active stream and refreshes mSrcKind / mSrcLocation.
    void SetActiveStream(const Ptr<DataStream>& stream);
    // Takes the state back from the disk cache (when it holds it), makes the source the active
    // stream again (kind and location read anew) and marks the disk cache as holding nothing.
    // Called when the last container stream on the state closes and when an archive restores
    // its source. Returns true.
    bool Reset();

    bool IsComplete() const { return !mChunkOffsets.empty() && mChunkEntries.size() == GetChunkCount(); }
    uint32_t GetChunkCount() const { return static_cast<uint32_t>(mChunkOffsets.size() - 1); }
    // Stored length of chunk i (< n).
    uint64_t GetStoredLength(uint32_t i) const { return mChunkOffsets[i + 1] - mChunkOffsets[i]; }

    std::atomic<int32_t> mRefCount{0};
    // Set at Open; never changes.
    Ptr<DataStream> mpSrcStream;
    // mLock.
    Ptr<DataStream> mpActiveStream;
    int32_t mSrcKind = -1;
    uint64_t mSrcLocation = 0;
    // Fixed at Open.
    uint64_t mBaseOffset = 0;
    uint64_t mPayloadLength = 0;
    uint32_t mCompressionKind = 0;
    uint32_t mChunkSize = 0;
    // Shift of C when C is a power of two, else -1 (division then).
    int32_t mChunkShift = -1;
    GrowableArray<uint64_t> mChunkOffsets;
    bool mbEncrypted = false;
    std::atomic<int32_t> mStreamCount{0};
    // -1 when the disk cache holds nothing for it, else 1 or 2. mLock.
    int32_t mDiskCacheMode = -1;
    // One slot per chunk: the cache entry holding it decoded, or null. mLock.
    GrowableArray<ContainerCacheEntry*> mChunkEntries;
    CriticalSection mLock{4000};
};

// The read-only stream over a container's payload. Every stream over one container shares
// one DataStreamContainerImpl; a stream sees the payload from mViewStart, mViewSize bytes
// (0: to the end).
class DataStream_Container final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStream_Container)

public:
    DataStream_Container(const ResourceAddress& address, DataStreamContainerImpl* impl, uint64_t viewStart,
                         uint64_t viewSize);
    ~DataStream_Container() override;

    // Writes a container as params describe and returns its length (header plus chunks, or
    // 12 plus the payload). Returns 0 on failure: a null stream, a chunk size or kind out of
    // range, an empty or too long chunked payload, a failed read, encode or write. The wait
    // context is passed to every wait; progress may be null. Runs on the calling thread;
    // the chunks are encoded as jobs in parallel and written in order.
    static uint64_t Create(const DataStreamContainerParams& params, void* waitContext = nullptr,
                           DataStreamContainerProgressCallback progress = nullptr, uint64_t userValue = 0);

    // Reads and validates the header at offset of source; fills header. False for anything
    // that is not a sound container.
    static bool ReadHeader(const Ptr<DataStream>& source, uint64_t offset, DataStreamContainerHeader& header);

    // A container stream over the payload of the container at offset of source, or null
    // when the header is rejected. lengthOut, when given, receives the payload length of an
    // uncompressed container or the total length of a chunked one.
    static Ptr<DataStream> Open(const Ptr<DataStream>& source, uint64_t offset = 0,
                                uint64_t* lengthOut = nullptr);

    bool Read(DataStreamOp& op) override;
    bool DoRead(DataStreamOp& op) override;
    bool DoWrite(DataStreamOp& op) override;
    // Size: C x n of a chunked container, L of an uncompressed one, fitted to the view.
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
    void CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                         uint64_t length) override;
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;

    // Queries and controls; for a stream that is not a container they return the value in
    // parentheses and do nothing.
    // Stored bytes behind a payload range (length).
    static uint64_t GetCompressedSize(const Ptr<DataStream>& stream, uint64_t offset, uint64_t length);
    // (2)
    static int32_t GetCompressionKind(const Ptr<DataStream>& stream);
    // (false) A chunked container whose length is less than C x n.
    static bool IsCompressed(const Ptr<DataStream>& stream);
    // (false)
    static bool IsEncrypted(const Ptr<DataStream>& stream);
    // (false) While the active stream is the source: mode 0 makes an in-memory copy of the
    // source the active stream; another mode (1 synchronous, 2 in the background) asks the
    // disk cache for a copy, and the mode is recorded only when the cache takes the request
    // (a missing or disabled cache refuses: the source stays, nothing is pending). True for
    // any container.
    static bool SetSourceCaching(const Ptr<DataStream>& stream, int32_t mode);
    // Makes the source the active stream again; the disk cache drops the container's entry.
    static void RestoreSource(const Ptr<DataStream>& stream);
    // (false) Whether the disk cache holds a waiting or running copy.
    static bool IsSourceCachePending(const Ptr<DataStream>& stream);
    // (false) Mode 2 becomes 1 and the disk cache moves a waiting copy to its synchronous
    // queue; true then.
    static bool PromoteSourceCache(const Ptr<DataStream>& stream);
    // Called by the disk cache: the source, or its finished copy, becomes the active
    // stream. False for a null record.
    static bool UseSourceStream(DataStreamContainerImpl* impl);
    static bool UseCachedStream(DataStreamContainerImpl* impl, const Ptr<DataStream>& stream);

    DataStreamContainerImpl* GetImpl() const { return mpImpl; }
    uint64_t GetViewStart() const { return mViewStart; }
    uint64_t GetViewSize() const { return mViewSize; }

private:
    // The container behind stream, or null.
    static DataStream_Container* AsContainer(const Ptr<DataStream>& stream);
    // Cuts op to the view and to the payload: the payload position and the fitted length.
    void FitToView(const DataStreamOp& op, uint64_t& position, uint32_t& length) const;
    // The chunk work of a chunked read (see the source).
    struct ChunkWork;
    void IssueChunkWork(ChunkWork& work, uint64_t position, uint32_t length, uint8_t* buffer) const;

    DataStreamContainerImpl* mpImpl;
    uint64_t mViewStart;
    uint64_t mViewSize;
};
