/*
 * Translates offsets and lengths within a view into those of its source. Lengths are cut in view
 * positions, before the start is added, and each sum or difference is checked first so that
 * unsigned arithmetic cannot wrap. With limit 0 no cut is made, and stopping at the source's end
 * is left to the source.
 */
#include "Resources/Streams/DataStreamWindow.h"

namespace {

constexpr uint64_t kMax = ~uint64_t{0};

// Cuts a request of length bytes at position to a view with limit (0: none).
uint64_t CutToLimit(uint64_t position, uint64_t length, uint64_t limit) {
    if (limit == 0) {
        return length;
    }
    if (position >= limit) {
        return 0;
    }
    return length < limit - position ? length : limit - position;
}

} // namespace

DataStreamOp DataStreamWindow::MapRequest(const DataStreamOp& op) const {
    DataStreamOp mapped = op;
    uint64_t length = CutToLimit(op.mOffset, op.mLength, mLimit);
    // Tests whether the sum would pass kMax without forming it, since the sum itself would wrap to
    // a small, valid-looking offset.
    if (op.mOffset > kMax - mStart) {
        // Past the last position a 64-bit offset can name: nothing to reach.
        mapped.mOffset = kMax;
        length = 0;
    } else {
        mapped.mOffset = op.mOffset + mStart;
    }
    // Cutting never lengthens a request, so narrowing back to 32 bits loses nothing.
    mapped.mLength = static_cast<uint32_t>(length);
    mapped.mDoneCount = 0;
    return mapped;
}

DataStreamCopyOp DataStreamWindow::MapCopy(const DataStreamCopyOp& op) const {
    DataStreamCopyOp mapped = op;
    mapped.mLength = CutToLimit(op.mSrcOffset, op.mLength, mLimit);
    if (op.mSrcOffset > kMax - mStart) {
        mapped.mSrcOffset = kMax;
        mapped.mLength = 0;
    } else {
        mapped.mSrcOffset = op.mSrcOffset + mStart;
    }
    mapped.mCopiedCount = 0;
    return mapped;
}

uint64_t BytesRemaining(uint64_t end, uint64_t position, uint64_t limit) {
    const uint64_t remaining = position > end ? 0 : end - position;
    return limit != 0 && remaining >= limit ? limit : remaining;
}

uint64_t DataStreamWindow::VisibleSize(uint64_t sourceSize) const {
    return BytesRemaining(sourceSize, mStart, mLimit);
}

bool DataStreamWindow::SubWindow(uint64_t offset, uint64_t length, DataStreamWindow& out) const {
    uint64_t limit = length;
    if (offset > kMax - mStart) {
        return false;
    }
    if (mLimit != 0) {
        if (offset >= mLimit) {
            return false;
        }
        const uint64_t available = mLimit - offset;
        // A length of 0 must become a real count here, or the new window would run to the source's
        // end, beyond this view. With limit 50 and offset 40, lengths 0 and 30 both give 10.
        limit = (length == 0 || length > available) ? available : length;
    }
    out.mStart = mStart + offset;
    out.mLimit = limit;
    return true;
}
