// DataStreamNull: the empty stream. Its size is always 0; reads and writes transfer nothing
// and succeed. Used where a resource exists but holds no bytes (empty archive entries, empty
// buffers, empty copies).
//
// Threads: stateless beyond the base class; any thread.
#pragma once

#include "Resources/Streams/DataStream.h"
#include "Resources/Streams/DataStreamFactory.h"

class DataStreamNull final : public DataStream {
    DATA_STREAM_POOL_ALLOCATED(DataStreamNull)

public:
    explicit DataStreamNull(const ResourceAddress& address);
    ~DataStreamNull() override;

    // 0 bytes done, true.
    bool DoRead(DataStreamOp& op) override;
    bool DoWrite(DataStreamOp& op) override;
    // Kind 3 (memory), size 0.
    void GetInfo(DataStreamInfo& info, uint32_t query) override;
};
