// DataStreamAppendStream: the read-only concatenation of several streams, read in order as
// one. Finished serialized files are handed out as append streams of their sections.
//
// Invariant: a position is located by walking the parts and subtracting their sizes; the last
// part takes any remaining position. Reads past the last part succeed with what exists.
// Parts are never append streams themselves when added through CreateAppendStream (their
// parts are taken instead).
//
// Threads: parts are added while one thread builds the stream; after that it does not change
// and any thread may read it.
#pragma once

#include "Core/Ptr.h"
#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <cstdint>

class DataStreamAppendStream final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamAppendStream)

public:
    explicit DataStreamAppendStream(const ResourceAddress& address);
    ~DataStreamAppendStream() override;

    // When every part is memory-backed (kind 3) and the caller gives a buffer, the transfer
    // is a plain memory copy and runs directly, as the memory streams' own reads do; otherwise
    // the base class runs it as a job.
    bool Read(DataStreamOp& op) override;
    // Reads the parts in turn with their own DoRead; a failed or short part read is false.
    bool DoRead(DataStreamOp& op) override;
    // False: append streams are read-only.
    bool DoWrite(DataStreamOp& op) override;
    // The sum of the parts' sizes, kind 4, sub-kind the first part's kind (its sub-kind when
    // that part is a composite too).
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
    // One DataStream::Copy per part touched.
    bool Copy(DataStreamCopyOp& op) override;
    // A new append stream with this stream's parts, then other (other's parts when it is an
    // append stream).
    void CreateAppendStream(Ptr<DataStream>& out, const Ptr<DataStream>& other) override;

    // Adds a part at the end; a null part is ignored. False when the part table cannot grow.
    bool AddPart(const Ptr<DataStream>& part);
    int32_t GetPartCount() const { return mPartCount; }
    // Part index, or null outside.
    Ptr<DataStream> GetPart(int32_t index) const;

private:
    // The parts in reading order: mPartCount constructed entries in a heap block of
    // mPartCapacity; the block grows by max(10, capacity) entries when full.
    Ptr<DataStream>* mpParts = nullptr;
    int32_t mPartCount = 0;
    int32_t mPartCapacity = 0;
    // Every part added so far reports kind 3 (memory, buffer and null streams and their views).
    bool mbMemoryOnly = true;
};
