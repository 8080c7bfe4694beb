// DataStreamWindow: the range arithmetic that every view of a stream shares. A view sees the
// bytes [start, start + limit) of its source (to the source's end when limit is 0); requests
// are cut to the view and moved by start, and a view of a view is clipped to the outer view,
// so no view ever reaches source bytes its parent view does not see. Positions are 64-bit and
// saturate instead of wrapping.
#pragma once

#include "Resources/Streams/DataStream.h"

#include <cstdint>

// The bytes from position to end (0 when position is past end), at most limit when limit is
// not 0: what a view that starts at position and covers limit bytes shows of a source that
// ends at end.
uint64_t BytesRemaining(uint64_t end, uint64_t position, uint64_t limit);

struct DataStreamWindow {
    uint64_t mStart = 0;
    // Bytes the view covers; 0 means to the end of the source.
    uint64_t mLimit = 0;

    // A copy of op cut to the view and moved into the source; its done count is 0.
    DataStreamOp MapRequest(const DataStreamOp& op) const;
    // The same for a copy request (the source offset and length).
    DataStreamCopyOp MapCopy(const DataStreamCopyOp& op) const;
    // The bytes the view shows of a source of sourceSize bytes.
    uint64_t VisibleSize(uint64_t sourceSize) const;
    // The window of [offset, offset + length) of this view (length 0: to the view's end),
    // clipped to the view, in source positions; false when that range is empty.
    bool SubWindow(uint64_t offset, uint64_t length, DataStreamWindow& out) const;
};
