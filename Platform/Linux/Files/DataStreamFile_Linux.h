// DataStreamFile_Linux: the DataStream over one open file of the file system. Transfers are
// positioned (pread/pwrite), so streams that share one open file through sub-streams, and I/O
// jobs running on several workers, never move a shared file pointer.
//
// A stream sees a window of its file: the file position of its offset 0 and a length (0 means
// to the end of the file). Sub-streams share the open file through FileHandle_Linux, a counted
// record closed by the last stream that holds it.
//
// Threads: any thread may use a stream; the record's count changes atomically. Truncate is not
// coordinated with transfers running on the same file.
#pragma once

#include "DataStreamFile.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <atomic>
#include <cstdint>

// One open file shared by the streams over it.
struct FileHandle_Linux {
    // The longest path text kept (the path as the caller passed it, cut).
    static constexpr uint32_t kMaxPathLength = 4095;

    std::atomic<int32_t> mRefCount{1};
    int mDescriptor = -1;
    // Position of this file's data on its medium: 0 for every file opened here; added to the
    // ordering key of read requests and reported as the stream's location.
    uint64_t mBasePosition = 0;
    // The file's size as the open's own status check found it, which answers the first size
    // query of any stream over the file without another system call; -1 once that query took
    // it, after a write or truncation through the file, and for scratch files. Later queries
    // ask the system, so they see what writers did since.
    std::atomic<int64_t> mOpenedSize{-1};
    // Why the first failed write through the file failed (static text); null until one did.
    std::atomic<const char*> mpWriteFailure{nullptr};
    // Empty for scratch files.
    char mPath[kMaxPathLength + 1] = {};

    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    // Closes the file and frees the record with the last reference.
    void Release();
};

class DataStreamFile_Linux final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamFile_Linux)

public:
    // Takes over one reference of handle.
    DataStreamFile_Linux(const ResourceAddress& address, FileHandle_Linux* handle, int32_t kind,
                         uint64_t windowStart, uint64_t windowLength);
    ~DataStreamFile_Linux() override;

    bool Read(DataStreamOp& op) override;
    bool DoRead(DataStreamOp& op) override;
    bool DoWrite(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
    void CreateSubStream(Ptr<DataStream>& out, const ResourceAddress& address, uint64_t offset,
                         uint64_t length) override;
    bool Truncate(uint64_t newSize) override;
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;
    const char* GetWriteFailure() const override;

    uint64_t GetWindowStart() const { return mWindowStart; }
    uint64_t GetWindowLength() const { return mWindowLength; }

private:
    // The file position and byte count of a request: the window's start is added, and the
    // count is cut at the window's end (to 0 at or past it).
    bool MapRequest(const DataStreamOp& op, uint64_t& position, uint64_t& count) const;
    // Keeps reason as the file's write failure (the first one stays) and records it on the
    // calling thread; false, for the failing call to return.
    bool FailWrite(const char* reason);

    FileHandle_Linux* mpHandle;
    int mDescriptor;
    int32_t mKind;
    uint64_t mWindowStart;
    uint64_t mWindowLength;
};
